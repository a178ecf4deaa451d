#include "platform/outlook/storeschema.h"

#include <string>

#include "platform/outlook/codes.h"
#include "platform/outlook/store.h"

namespace outlook::schema {
namespace {

// A writer of another process is waited for this long before a store call gives up.
constexpr int kBusyTimeoutMs = 30000;

// Each step brings the schema from the previous version to `version`. Steps are never edited
// once released: a change of schema is a new step.
struct Migration {
  int version;
  const char* sql;
};

constexpr Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE settings(
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE folders(
  id INTEGER PRIMARY KEY,
  entry_id TEXT UNIQUE,
  parent_id INTEGER REFERENCES folders(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  default_item_type INTEGER NOT NULL,
  default_folder INTEGER UNIQUE
);
CREATE TABLE items(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entry_id TEXT UNIQUE,
  folder_id INTEGER NOT NULL REFERENCES folders(id),
  class INTEGER NOT NULL,
  message_class TEXT NOT NULL,
  created REAL NOT NULL,
  modified REAL NOT NULL
);
CREATE INDEX items_by_folder ON items(folder_id, id);
CREATE TABLE item_props(
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  kind INTEGER NOT NULL,
  value,
  PRIMARY KEY(item_id, name)
) WITHOUT ROWID;
CREATE TABLE recipients(
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  type INTEGER NOT NULL,
  name TEXT NOT NULL,
  resolved INTEGER NOT NULL,
  address_type TEXT NOT NULL,
  address TEXT NOT NULL,
  display_type INTEGER NOT NULL,
  entry_id TEXT NOT NULL,
  PRIMARY KEY(item_id, ordinal)
) WITHOUT ROWID;
CREATE TABLE attachments(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  type INTEGER NOT NULL,
  file_name TEXT NOT NULL,
  display_name TEXT NOT NULL,
  path_name TEXT NOT NULL,
  position INTEGER NOT NULL,
  content BLOB NOT NULL
);
CREATE INDEX attachments_by_item ON attachments(item_id, ordinal);
CREATE TABLE user_props(
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  name TEXT NOT NULL,
  type INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  value,
  PRIMARY KEY(item_id, ordinal)
) WITHOUT ROWID;
CREATE TABLE form_pages(
  message_class TEXT NOT NULL COLLATE NOCASE,
  ordinal INTEGER NOT NULL,
  page TEXT NOT NULL,
  PRIMARY KEY(message_class, ordinal)
) WITHOUT ROWID;
CREATE TABLE shortcut_groups(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ordinal INTEGER NOT NULL,
  name TEXT NOT NULL,
  view_type INTEGER NOT NULL
);
CREATE TABLE shortcuts(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  group_id INTEGER NOT NULL REFERENCES shortcut_groups(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  name TEXT NOT NULL,
  target_text TEXT NOT NULL,
  target_folder TEXT NOT NULL,
  icon TEXT NOT NULL
);
CREATE TABLE directory(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  display_name TEXT NOT NULL,
  alias TEXT NOT NULL,
  legacy_dn TEXT NOT NULL UNIQUE COLLATE NOCASE,
  display_type INTEGER NOT NULL,
  first_name TEXT NOT NULL,
  last_name TEXT NOT NULL
);
CREATE TABLE directory_proxies(
  entry INTEGER NOT NULL REFERENCES directory(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  proxy TEXT NOT NULL,
  PRIMARY KEY(entry, ordinal)
) WITHOUT ROWID;
CREATE TABLE directory_members(
  list INTEGER NOT NULL REFERENCES directory(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  member INTEGER NOT NULL REFERENCES directory(id) ON DELETE CASCADE,
  PRIMARY KEY(list, ordinal)
) WITHOUT ROWID;
)sql"},
    // Items found by a property (a receipt by its envelope id) without reading every item.
    {2, R"sql(
CREATE INDEX user_props_by_name ON user_props(name, value);
CREATE INDEX item_props_by_name ON item_props(name, value);
)sql"},
};

}  // namespace

int Version(sql::Database& db) { return static_cast<int>(db.QueryInt("PRAGMA user_version")); }

// Brings the schema up to date inside one write transaction; another process may have done it
// meanwhile, so the version is read again under the lock.
void Migrate(sql::Database& db) {
  sql::Transaction tx(db);
  int version = Version(db);
  for (const Migration& step : kMigrations) {
    if (step.version <= version) continue;
    db.Exec(step.sql);
    version = step.version;
  }
  db.Exec("PRAGMA user_version = " + std::to_string(version));
  tx.Commit();
}

void Configure(sql::Database& db) {
  db.SetBusyTimeout(kBusyTimeoutMs);
  db.Exec("PRAGMA foreign_keys = ON");
  // With the write-ahead log, NORMAL keeps the store whole through any crash; a power cut may
  // lose the last saves. FULL would wait for the disk at every item saved.
  db.Exec("PRAGMA synchronous = NORMAL");
}

// The checks that decide whether a file is ours, made before anything is written to it.
HRESULT Validate(sql::Database& db, std::string& message) {
  db.SetBusyTimeout(kBusyTimeoutMs);  // a writer of another process is waited for even here
  if (db.QueryInt("PRAGMA application_id") != kApplicationId ||
      db.QueryInt("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'items'") != 1) {
    message = "not an Outlook profile store";
    return MAPI_E_CORRUPT_DATA;
  }
  int version = Version(db);
  if (version > ProfileStore::kSchemaVersion) {
    message = "written by a newer version (schema " + std::to_string(version) + ", this build knows " +
              std::to_string(ProfileStore::kSchemaVersion) + ")";
    return MAPI_E_VERSION;
  }
  return S_OK;
}

}  // namespace outlook::schema
