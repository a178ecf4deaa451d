/*
 * Keeps an Outlook profile in one SQLite file: folders, items with their properties, recipients,
 * user properties and attachments, and named settings such as the store uid. Create builds a new
 * file under a private name and links it into place. Open validates an existing file and migrates
 * it if it is older. LoadItem reads an item whole inside one read transaction. SaveItem writes it
 * inside one transaction, touching only the rows that differ from what is stored. Entry IDs are
 * hex text made of a kind prefix, the store uid and the row id. StoreCall turns store exceptions
 * into HRESULTs for callers that expect codes.
 */
#include "platform/outlook/store.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <set>

#include "platform/com/unknown.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/storeschema.h"
#include "platform/win/folders.h"
#include "platform/win/guid.h"
#include "platform/win/text.h"

namespace outlook {
namespace {

// The piece size for streaming attachment content between a file and the store, so a large
// attachment is never held in memory whole.
constexpr int kBlobChunk = 64 * 1024;

// Local wall-clock time as an OLE date. tm_gmtoff shifts the UTC seconds by the local offset; at
// UTC+2, for example, 7200 seconds are added before conversion.
double NowOleDate() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return com::OleDateFromTime(t + local.tm_gmtoff);
}

// Bool is stored as 0 or 1 and Date as its double. Any other type, empty and null included, binds
// SQL NULL. The kind column stored beside the value tells ColumnVariant how to read it back.
void BindVariant(sql::Statement& st, int index, const com::Variant& v) {
  switch (v.Type()) {
    case com::VarType::Int:
      st.Bind(index, static_cast<std::int64_t>(v.AsInt()));
      break;
    case com::VarType::Bool:
      st.Bind(index, static_cast<std::int64_t>(v.AsBool() ? 1 : 0));
      break;
    case com::VarType::Double:
      st.Bind(index, v.AsDouble());
      break;
    case com::VarType::Date:
      st.Bind(index, v.AsDate());
      break;
    case com::VarType::Text:
      st.Bind(index, v.AsText());
      break;
    default:
      st.BindNull(index);
  }
}

// The inverse of BindVariant, driven by the stored kind. A Null kind gives a null variant, and an
// unlisted kind gives an empty one. Int values are narrowed to 32 bits.
com::Variant ColumnVariant(sql::Statement& st, int kindColumn, int valueColumn) {
  switch (static_cast<com::VarType>(st.Int(kindColumn))) {
    case com::VarType::Int:
      return com::Variant(static_cast<std::int32_t>(st.Int(valueColumn)));
    case com::VarType::Bool:
      return com::Variant(st.Int(valueColumn) != 0);
    case com::VarType::Double:
      return com::Variant(st.Double(valueColumn));
    case com::VarType::Date:
      return com::Variant::FromDate(st.Double(valueColumn));
    case com::VarType::Text:
      return com::Variant(st.Text(valueColumn));
    case com::VarType::Null:
      return com::Variant::Null();
    default:
      return com::Variant();
  }
}

// Object references cannot be written to a row, so SaveProps neither writes such a property nor
// keeps a stored value under its name.
bool Storable(const com::Variant& v) {
  return v.Type() != com::VarType::Dispatch && v.Type() != com::VarType::Unknown;
}

// Raises only a–f, so an entry ID given in lower case finds the same row as its upper-case form.
// Other characters pass through unchanged.
std::string UpperHex(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Reads a row in kFolderColumns order. A NULL parent (the root) and a NULL default_folder both
// come out as 0.
FolderRecord ReadFolder(sql::Statement& st) {
  FolderRecord f;
  f.id = st.Int(0);
  f.entryId = st.Text(1);
  f.parentId = st.IsNull(2) ? 0 : st.Int(2);
  f.name = st.Text(3);
  f.defaultItemType = static_cast<int>(st.Int(4));
  f.defaultFolder = st.IsNull(5) ? 0 : static_cast<int>(st.Int(5));
  return f;
}

struct DefaultFolderEntry {
  int number;
  const char* name;
  int itemType;
};

// The folders every new profile starts with, each created as a child of the root. Each has the
// number DefaultFolder looks up and the item type it holds by default.
constexpr DefaultFolderEntry kDefaultFolders[] = {
    {olFolderInbox, "Inbox", olMailItem},           {olFolderOutbox, "Outbox", olMailItem},
    {olFolderSentMail, "Sent Items", olMailItem},   {olFolderDeletedItems, "Deleted Items", olMailItem},
    {olFolderDrafts, "Drafts", olMailItem},         {olFolderCalendar, "Calendar", olAppointmentItem},
    {olFolderContacts, "Contacts", olContactItem},  {olFolderJournal, "Journal", olJournalItem},
    {olFolderNotes, "Notes", olNoteItem},           {olFolderTasks, "Tasks", olTaskItem},
};


constexpr const char* kFolderColumns = "SELECT id, entry_id, parent_id, name, default_item_type, default_folder FROM folders ";

// A null failure is allowed: only the returned code then carries the error.
void Fill(OpenFailure* failure, HRESULT code, const std::string& path, const std::string& why) {
  if (failure) {
    failure->code = code;
    failure->message = "profile \"" + path + "\": " + why;
  }
}

}  // namespace

// Busy and locked map to MAPI_E_BUSY. A damaged file or one that is not a database maps to
// MAPI_E_CORRUPT_DATA, which Open turns into its "damaged or foreign file" text. Anything not
// listed becomes E_FAIL.
HRESULT CodeOfStoreError(int sqliteCode) {
  switch (sqliteCode) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return MAPI_E_BUSY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return MAPI_E_CORRUPT_DATA;
    case SQLITE_NOMEM:
      return E_OUTOFMEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return E_ACCESSDENIED;
    case SQLITE_CANTOPEN:
      return MAPI_E_NOT_FOUND;
    default:
      return E_FAIL;
  }
}

// Store errors keep their meaning through CodeOfStoreError, and a ComError keeps its own code.
// Allocation failure becomes E_OUTOFMEMORY, and any other standard exception becomes E_FAIL.
HRESULT StoreCall(const std::function<void()>& body) {
  try {
    body();
    return S_OK;
  } catch (const sql::StoreError& e) {
    return CodeOfStoreError(e.Code());
  } catch (const com::ComError& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return E_FAIL;  // nothing the store does may escape a caller that expects a code
  }
}

// A store without a store_uid setting falls back to 32 '0' characters, the same length as a real
// uid, so entry IDs keep their shape.
ProfileStore::ProfileStore(sql::Database db) : db_(std::move(db)) {
  storeUid_ = Setting("store_uid").value_or(std::string(32, '0'));
}

HRESULT ProfileStore::Create(const std::string& path, OpenFailure* failure) {
  // This check gives a clear message early. The link below still catches a profile made between
  // this check and the link.
  if (win::FileExists(path)) {
    Fill(failure, MAPI_E_COLLISION, path, "a profile of that name exists");
    return MAPI_E_COLLISION;
  }
  if (!win::CreateDirectories(win::FolderOf(path))) {
    Fill(failure, E_ACCESSDENIED, path, "cannot create its folder");
    return E_ACCESSDENIED;
  }
  // Built under a private name and linked into place, so no process ever opens a half-made
  // profile and two creators cannot both win.
  std::string temp = path + ".new-" + std::to_string(::getpid()) + "-" + win::GuidToString(win::NewGuid());
  HRESULT hr = StoreCall([&] {
    sql::Database db(temp, sql::Database::Mode::Create);
    schema::Configure(db);
    db.Exec("PRAGMA application_id = " + std::to_string(schema::kApplicationId));
    // WAL journal mode is recorded in the database file itself, so later opens use it without
    // setting it again.
    db.Exec("PRAGMA journal_mode = WAL");
    schema::Migrate(db);
    sql::Transaction tx(db);
    std::string uid = win::GuidToString(win::NewGuid());
    std::string hex;
    // The GUID text with its braces and dashes removed becomes the store uid that every entry ID
    // embeds.
    for (char c : uid)
      if (c != '{' && c != '}' && c != '-') hex += c;
    sql::Statement(db, "INSERT INTO settings(name, value) VALUES('store_uid', ?)").Bind(1, hex).Run();
    // The root takes id 1 explicitly because each default folder below names parent 1.
    sql::Statement(db, "INSERT INTO folders(id, entry_id, parent_id, name, default_item_type) "
                       "VALUES(1, NULL, NULL, 'Personal Folders', 0)")
        .Run();
    for (const DefaultFolderEntry& folder : kDefaultFolders) {
      sql::Statement(db, "INSERT INTO folders(parent_id, name, default_item_type, default_folder) VALUES(1, ?, ?, ?)")
          .Bind(1, folder.name)
          .Bind(2, folder.itemType)
          .Bind(3, folder.number)
          .Run();
    }
    // Entry IDs follow from the store identity and the row.
    sql::Statement ids(db, "SELECT id FROM folders");
    // The ids are collected before any update, so the SELECT is not still being stepped while its
    // table changes.
    std::vector<std::int64_t> rows;
    while (ids.Step()) rows.push_back(ids.Int(0));
    for (std::int64_t id : rows) {
      char tail[16];
      // The folder entry ID is "00000001" + uid + the id as at least eight upper-case hex digits;
      // id 11, for example, ends in "0000000B". This is the same form MakeEntryId('F', id) gives.
      std::snprintf(tail, sizeof tail, "%08llX", static_cast<unsigned long long>(id));
      sql::Statement(db, "UPDATE folders SET entry_id = ? WHERE id = ?")
          .Bind(1, "00000001" + hex + tail)
          .Bind(2, id)
          .Run();
    }
    sql::Statement(db, "INSERT INTO shortcut_groups(ordinal, name, view_type) VALUES(1, 'Shortcuts', 0)").Run();
    tx.Commit();
  });
  // The temporary file is removed and nothing was placed at path, so a failed creation leaves no
  // profile behind.
  if (FAILED(hr)) {
    ::unlink(temp.c_str());
    Fill(failure, hr, path, "cannot be created");
    return hr;
  }
  // link does not replace an existing file: it fails with EEXIST when another creator got there
  // first, so exactly one creator wins. errno is saved before unlink can change it. The temporary
  // name is removed either way, leaving the profile only under its final name.
  int linked = ::link(temp.c_str(), path.c_str());
  int err = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    HRESULT code = err == EEXIST ? MAPI_E_COLLISION : E_ACCESSDENIED;
    Fill(failure, code, path, err == EEXIST ? "a profile of that name exists" : "cannot be put in place");
    return code;
  }
  return S_OK;
}

// out is reset first so that it is null on every failure path.
HRESULT ProfileStore::Open(const std::string& path, std::unique_ptr<ProfileStore>& out, OpenFailure* failure) {
  out.reset();
  if (!win::FileExists(path)) {
    Fill(failure, MAPI_E_NOT_FOUND, path, "no such profile file");
    return MAPI_E_NOT_FOUND;
  }
  std::string message;
  HRESULT hr = StoreCall([&] {
    sql::Database db(path, sql::Database::Mode::OpenExisting);
    // Validate may set its own reason in message. That reason wins over the generic texts used
    // after a failure.
    HRESULT valid = schema::Validate(db, message);
    if (FAILED(valid)) com::Throw(valid);
    schema::Configure(db);
    // Only a schema older than kSchemaVersion is migrated on open.
    if (schema::Version(db) < kSchemaVersion) schema::Migrate(db);
    out.reset(new ProfileStore(std::move(db)));
  });
  if (FAILED(hr)) {
    out.reset();
    if (message.empty()) message = hr == MAPI_E_CORRUPT_DATA ? "not an Outlook profile store (damaged or foreign file)"
                                                             : "cannot be opened";
    Fill(failure, hr, path, message);
  }
  return hr;
}

// Kind 'F' gets the prefix "00000001"; every other kind gets "00000000". The id follows as at
// least eight upper-case hex digits, so item 26 gives "00000000" + uid + "0000001A".
std::string ProfileStore::MakeEntryId(char kind, std::int64_t id) const {
  char tail[16];
  std::snprintf(tail, sizeof tail, "%08llX", static_cast<unsigned long long>(id));
  return std::string(kind == 'F' ? "00000001" : "00000000") + storeUid_ + tail;
}

// Reads only the first matching row. A new profile has each default-folder number on one folder
// only.
std::optional<FolderRecord> ProfileStore::DefaultFolder(int number) {
  sql::Statement st(db_, std::string(kFolderColumns) + "WHERE default_folder = ?");
  st.Bind(1, number);
  if (!st.Step()) return std::nullopt;
  return ReadFolder(st);
}

std::optional<FolderRecord> ProfileStore::FolderById(std::int64_t id) {
  sql::Statement st(db_, std::string(kFolderColumns) + "WHERE id = ?");
  st.Bind(1, id);
  if (!st.Step()) return std::nullopt;
  return ReadFolder(st);
}

std::optional<FolderRecord> ProfileStore::FolderByEntryId(std::string_view entryId) {
  sql::Statement st(db_, std::string(kFolderColumns) + "WHERE entry_id = ?");
  st.Bind(1, UpperHex(entryId));
  if (!st.Step()) return std::nullopt;
  return ReadFolder(st);
}

std::vector<FolderRecord> ProfileStore::ChildFolders(std::int64_t parentId) {
  // coalesce maps the root's NULL parent to 0, so ChildFolders(0) lists the parentless folders in
  // id order.
  sql::Statement st(db_, std::string(kFolderColumns) + "WHERE coalesce(parent_id, 0) = ? ORDER BY id");
  st.Bind(1, parentId);
  std::vector<FolderRecord> out;
  while (st.Step()) out.push_back(ReadFolder(st));
  return out;
}

FolderRecord ProfileStore::RootFolder() {
  // Returns the lowest-id folder without a parent. A store with no such folder is treated as
  // damaged.
  sql::Statement st(db_, std::string(kFolderColumns) + "WHERE parent_id IS NULL ORDER BY id LIMIT 1");
  if (!st.Step()) com::Throw(MAPI_E_CORRUPT_DATA);
  return ReadFolder(st);
}

// The name check and the insert share one transaction, so no other writer can slip in between.
// NOCASE ignores case for ASCII letters only: "Inbox" and "inbox" collide under one parent.
FolderRecord ProfileStore::AddFolder(std::int64_t parentId, std::string_view name, int defaultItemType) {
  sql::Transaction tx(db_);
  sql::Statement exists(db_, "SELECT count(*) FROM folders WHERE parent_id = ? AND name = ? COLLATE NOCASE");
  exists.Bind(1, parentId).Bind(2, name);
  if (exists.Step() && exists.Int(0) > 0) com::Throw(MAPI_E_COLLISION);
  sql::Statement(db_, "INSERT INTO folders(parent_id, name, default_item_type) VALUES(?, ?, ?)")
      .Bind(1, parentId)
      .Bind(2, name)
      .Bind(3, defaultItemType)
      .Run();
  std::int64_t id = db_.LastInsertId();
  // The entry ID contains the new row id, so it can only be written after the insert, inside the
  // same transaction.
  sql::Statement(db_, "UPDATE folders SET entry_id = ? WHERE id = ?").Bind(1, MakeEntryId('F', id)).Bind(2, id).Run();
  tx.Commit();
  // Read back through FolderById, so the returned record is exactly what the store holds.
  return *FolderById(id);
}

std::int64_t ProfileStore::CountItems(std::int64_t folderId) {
  sql::Statement st(db_, "SELECT count(*) FROM items WHERE folder_id = ?");
  st.Bind(1, folderId);
  return st.Step() ? st.Int(0) : 0;
}

std::vector<std::int64_t> ProfileStore::ItemIds(std::int64_t folderId) {
  sql::Statement st(db_, "SELECT id FROM items WHERE folder_id = ? ORDER BY id");
  st.Bind(1, folderId);
  std::vector<std::int64_t> out;
  while (st.Step()) out.push_back(st.Int(0));
  return out;
}

namespace {

// The SELECT of a query's ids (or their count), and its parameters bound from 1.
struct QuerySql {
  std::string text;
  int next = 1;
};

// Each test adds an IN subquery on the named property, so all tests must hold. An item without
// that property matches neither "=" nor "<>". One equality test, for example, gives "... folder_id
// = ? AND id IN (SELECT item_id FROM item_props WHERE name = ? AND value = ?)".
QuerySql QueryText(const ItemQuery& q, const char* what) {
  std::string sql = std::string("SELECT ") + what + " FROM items WHERE folder_id = ?";
  for (const ItemQuery::Test& t : q.where)
    sql += std::string(" AND id IN (SELECT item_id FROM ") + (t.userProp ? "user_props" : "item_props") +
           " WHERE name = ? AND value " + (t.equal ? "= ?" : "<> ?") + ")";
  // Items are sorted by one built-in property's value, with id breaking ties so the order is
  // stable. Items lacking the property have a NULL key, which SQLite sorts first in ascending
  // order. An id list without an order is sorted by id, and a count is not sorted.
  if (q.order)
    sql += std::string(" ORDER BY (SELECT value FROM item_props WHERE item_id = items.id AND name = ?)") +
           (q.order->descending ? " DESC" : "") + ", id";
  else if (std::string_view(what) == "id")
    sql += " ORDER BY id";
  return {sql};
}

// Binds in the order QueryText placed its placeholders: the folder, then a name and a value for
// each test, then the order's property name. Two tests and an order, for example, use parameters 1
// to 6.
void BindQuery(sql::Statement& st, const ItemQuery& q, bool withOrder) {
  int i = 1;
  st.Bind(i++, q.folderId);
  for (const ItemQuery::Test& t : q.where) {
    st.Bind(i++, t.name);
    BindVariant(st, i++, t.value);
  }
  if (withOrder && q.order) st.Bind(i++, q.order->name);
}

}  // namespace

// The order is dropped from a copy because count(*) needs none, and its property name would
// otherwise have no placeholder to bind to.
std::int64_t ProfileStore::CountItems(const ItemQuery& query) {
  ItemQuery unordered = query;
  unordered.order.reset();
  sql::Statement st(db_, QueryText(unordered, "count(*)").text);
  BindQuery(st, unordered, false);
  return st.Step() ? st.Int(0) : 0;
}

std::vector<std::int64_t> ProfileStore::ItemIds(const ItemQuery& query) {
  sql::Statement st(db_, QueryText(query, "id").text);
  BindQuery(st, query, true);
  std::vector<std::int64_t> out;
  while (st.Step()) out.push_back(st.Int(0));
  return out;
}

std::optional<std::int64_t> ProfileStore::ItemIdAt(const ItemQuery& query, std::int64_t position) {
  if (position < 0) return std::nullopt;
  // After the negative check, the position is written into the SQL as a number. Position 0 is the
  // first item in query order, and a position past the end gives nullopt.
  sql::Statement st(db_, QueryText(query, "id").text + " LIMIT 1 OFFSET " + std::to_string(position));
  BindQuery(st, query, true);
  if (!st.Step()) return std::nullopt;
  return st.Int(0);
}

// True when any item in the folder has a user property of that name, whatever its value.
bool ProfileStore::HasUserProp(std::int64_t folderId, std::string_view name) {
  sql::Statement st(db_,
                    "SELECT 1 FROM user_props WHERE name = ? AND item_id IN (SELECT id FROM items WHERE folder_id = ?) "
                    "LIMIT 1");
  st.Bind(1, name);
  st.Bind(2, folderId);
  return st.Step();
}

std::optional<std::int64_t> ProfileStore::ItemIdByEntryId(std::string_view entryId) {
  sql::Statement st(db_, "SELECT id FROM items WHERE entry_id = ?");
  // The caller's text is raised so that a lower-case entry ID finds the same row.
  st.Bind(1, UpperHex(entryId));
  if (!st.Step()) return std::nullopt;
  return st.Int(0);
}

std::optional<ItemRecord> ProfileStore::LoadItem(std::int64_t id) {
  // One read transaction: a writer in another process cannot hand us half an item.
  sql::Transaction tx(db_, sql::Transaction::Kind::Read);
  sql::Statement st(db_, "SELECT id, entry_id, folder_id, class, message_class, created, modified FROM items WHERE id = ?");
  st.Bind(1, id);
  if (!st.Step()) return std::nullopt;
  ItemRecord item;
  item.id = st.Int(0);
  item.entryId = st.Text(1);
  item.folderId = st.Int(2);
  item.objectClass = static_cast<int>(st.Int(3));
  item.messageClass = st.Text(4);
  item.created = st.Double(5);
  item.modified = st.Double(6);
  LoadItemParts(item);
  tx.Commit();
  return item;
}

std::optional<ItemRecord> ProfileStore::LoadItemByEntryId(std::string_view entryId) {
  std::optional<std::int64_t> id = ItemIdByEntryId(entryId);
  if (!id) return std::nullopt;
  return LoadItem(*id);
}

// Recipients, attachments and user properties are read in ordinal order, so their positions
// survive a save and reload. An attachment's size comes from length(content), without reading the
// content itself.
void ProfileStore::LoadItemParts(ItemRecord& item) {
  sql::Statement props(db_, "SELECT name, kind, value FROM item_props WHERE item_id = ?");
  props.Bind(1, item.id);
  while (props.Step()) item.props[props.Text(0)] = ColumnVariant(props, 1, 2);

  sql::Statement recips(db_,
                        "SELECT type, name, resolved, address_type, address, display_type, entry_id "
                        "FROM recipients WHERE item_id = ? ORDER BY ordinal");
  recips.Bind(1, item.id);
  while (recips.Step()) {
    auto r = std::make_shared<RecipientRecord>();
    r->type = static_cast<int>(recips.Int(0));
    r->name = recips.Text(1);
    r->resolved = recips.Int(2) != 0;
    r->addressType = recips.Text(3);
    r->address = recips.Text(4);
    r->displayType = static_cast<int>(recips.Int(5));
    r->entryId = recips.Text(6);
    item.recipients.push_back(std::move(r));
  }

  sql::Statement atts(db_,
                      "SELECT id, type, file_name, display_name, path_name, position, length(content) "
                      "FROM attachments WHERE item_id = ? ORDER BY ordinal");
  atts.Bind(1, item.id);
  while (atts.Step()) {
    auto a = std::make_shared<AttachmentRecord>();
    a->id = atts.Int(0);
    a->type = static_cast<int>(atts.Int(1));
    a->fileName = atts.Text(2);
    a->displayName = atts.Text(3);
    a->pathName = atts.Text(4);
    a->position = static_cast<int>(atts.Int(5));
    a->size = atts.Int(6);
    item.attachments.push_back(std::move(a));
  }

  sql::Statement ups(db_, "SELECT name, type, kind, value FROM user_props WHERE item_id = ? ORDER BY ordinal");
  ups.Bind(1, item.id);
  while (ups.Step()) {
    auto u = std::make_shared<UserPropRecord>();
    u->name = ups.Text(0);
    u->type = static_cast<int>(ups.Int(1));
    u->value = ColumnVariant(ups, 2, 3);
    item.userProps.push_back(std::move(u));
  }
}

// An id of 0 means a new item, and the return value says whether one was made. All rows are
// written in one transaction. The record takes its new ids and times only after the commit, so a
// throw leaves the caller's record unchanged.
bool ProfileStore::SaveItem(ItemRecord& item) {
  const bool isNew = item.id == 0;
  const double now = NowOleDate();
  std::int64_t id = item.id;
  std::string entryId = item.entryId;
  std::vector<std::pair<AttachmentRecord*, std::int64_t>> newAttachments;

  sql::Transaction tx(db_);
  if (isNew) {
    sql::Statement(db_, "INSERT INTO items(folder_id, class, message_class, created, modified) VALUES(?, ?, ?, ?, ?)")
        .Bind(1, item.folderId)
        .Bind(2, item.objectClass)
        .Bind(3, item.messageClass)
        .Bind(4, now)
        .Bind(5, now)
        .Run();
    id = db_.LastInsertId();
    // The entry ID needs the row id, so a second statement sets it within the same transaction.
    entryId = MakeEntryId('I', id);
    sql::Statement(db_, "UPDATE items SET entry_id = ? WHERE id = ?").Bind(1, entryId).Bind(2, id).Run();
  } else {
    sql::Statement st(db_, "UPDATE items SET folder_id = ?, class = ?, message_class = ?, modified = ? WHERE id = ?");
    st.Bind(1, item.folderId).Bind(2, item.objectClass).Bind(3, item.messageClass).Bind(4, now).Bind(5, id).Run();
    if (db_.Changes() == 0) com::Throw(MAPI_E_OBJECT_DELETED);  // deleted meanwhile, here or elsewhere
  }

  SaveProps(id, item.props, isNew);
  SaveRecipients(id, item.recipients, isNew);
  SaveUserProps(id, item.userProps, isNew);
  // Collects each new attachment record with its row id. Those records are changed only after the
  // commit below.
  SaveAttachments(id, item.attachments, newAttachments);
  tx.Commit();

  // Only now that the store holds it does the record take the ids.
  item.id = id;
  item.entryId = entryId;
  if (isNew) item.created = now;
  item.modified = now;
  for (auto& [a, rowid] : newAttachments) {
    a->id = rowid;
    // A new attachment's size is taken from its file or in-memory content. That source is then
    // dropped, and from here on its content is read from the store.
    a->size = a->file ? a->file->Size() : a->content ? static_cast<std::int64_t>(a->content->size()) : 0;
    a->content.reset();
    a->file.reset();
  }
  return isNew;
}

// The parts of an item are written as LoadItemParts reads them, and only where they differ from
// what the store holds: a sync saves every receipt, and rewriting rows that did not change (their
// index entries with them) was most of its time.
void ProfileStore::SaveProps(std::int64_t id, const std::map<std::string, com::Variant>& props, bool isNew) {
  // stored starts as what the store holds, and each name met in props is removed from it, so the
  // names left after the loop are the ones to delete. For example, with stored {A, B} and props {A
  // changed, C}: A is rewritten, C is inserted and B is deleted.
  std::map<std::string, com::Variant> stored;
  if (!isNew) {
    sql::Statement st(db_, "SELECT name, kind, value FROM item_props WHERE item_id = ?");
    st.Bind(1, id);
    while (st.Step()) stored[st.Text(0)] = ColumnVariant(st, 1, 2);
  }
  sql::Statement put(db_, "INSERT OR REPLACE INTO item_props(item_id, name, kind, value) VALUES(?, ?, ?, ?)");
  for (const auto& [name, value] : props) {
    // Skipped before lookup, so a stored value under this name stays in stored and is deleted
    // below.
    if (!Storable(value)) continue;
    const auto there = stored.find(name);
    const bool same = there != stored.end() && there->second == value;
    if (there != stored.end()) stored.erase(there);
    if (same) continue;
    // One prepared statement serves every property, reset before it is rebound.
    put.Reset();
    put.Bind(1, id).Bind(2, name).Bind(3, static_cast<int>(value.Type()));
    BindVariant(put, 4, value);
    put.Run();
  }
  sql::Statement gone(db_, "DELETE FROM item_props WHERE item_id = ? AND name = ?");
  for (const auto& [name, value] : stored) {
    gone.Reset();
    gone.Bind(1, id).Bind(2, name).Run();
  }
}

namespace {

// Field-by-field equality, used by SaveOrdered to skip rows that did not change.
bool operator==(const RecipientRecord& a, const RecipientRecord& b) {
  return a.type == b.type && a.name == b.name && a.resolved == b.resolved && a.addressType == b.addressType &&
         a.address == b.address && a.displayType == b.displayType && a.entryId == b.entryId;
}

bool operator==(const UserPropRecord& a, const UserPropRecord& b) {
  return a.name == b.name && a.type == b.type && a.value == b.value;
}

// Rows kept by ordinal (1, 2, ...): `write` puts row `ordinal` in place, then the rows beyond
// the list go. `stored` is what the store holds, in order.
template <class Record, class Write>
void SaveOrdered(sql::Database& db, const char* table, std::int64_t id,
                 const std::vector<std::shared_ptr<Record>>& rows, const std::vector<Record>& stored, Write&& write) {
  // Rows are compared by position. Inserting a recipient at the front shifts every ordinal, so all
  // later rows are rewritten; appending one writes only the new row.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (i >= stored.size() || !(stored[i] == *rows[i])) write(static_cast<int>(i + 1), *rows[i]);
  // With 3 stored rows and a list of 1, for example, the rows with ordinals 2 and 3 are deleted.
  if (stored.size() > rows.size())
    sql::Statement(db, std::string("DELETE FROM ") + table + " WHERE item_id = ? AND ordinal > ?")
        .Bind(1, id)
        .Bind(2, static_cast<std::int64_t>(rows.size()))
        .Run();
}

}  // namespace

void ProfileStore::SaveRecipients(std::int64_t id, const std::vector<std::shared_ptr<RecipientRecord>>& recipients,
                                  bool isNew) {
  // Read in ordinal order, so index i lines up with ordinal i + 1 as SaveOrdered expects.
  std::vector<RecipientRecord> stored;
  if (!isNew) {
    sql::Statement st(db_,
                      "SELECT type, name, resolved, address_type, address, display_type, entry_id "
                      "FROM recipients WHERE item_id = ? ORDER BY ordinal");
    st.Bind(1, id);
    while (st.Step())
      stored.push_back({static_cast<int>(st.Int(0)), st.Text(1), st.Int(2) != 0, st.Text(3), st.Text(4),
                        static_cast<int>(st.Int(5)), st.Text(6)});
  }
  sql::Statement put(db_,
                     "INSERT OR REPLACE INTO recipients(item_id, ordinal, type, name, resolved, address_type, address, "
                     "display_type, entry_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
  SaveOrdered(db_, "recipients", id, recipients, stored, [&](int ordinal, const RecipientRecord& r) {
    put.Reset();
    // resolved is stored as 0 or 1; LoadItemParts reads any nonzero value as true.
    put.Bind(1, id)
        .Bind(2, ordinal)
        .Bind(3, r.type)
        .Bind(4, r.name)
        .Bind(5, r.resolved ? 1 : 0)
        .Bind(6, r.addressType)
        .Bind(7, r.address)
        .Bind(8, r.displayType)
        .Bind(9, r.entryId)
        .Run();
  });
}

void ProfileStore::SaveUserProps(std::int64_t id, const std::vector<std::shared_ptr<UserPropRecord>>& userProps,
                                 bool isNew) {
  std::vector<UserPropRecord> stored;
  if (!isNew) {
    sql::Statement st(db_, "SELECT name, type, kind, value FROM user_props WHERE item_id = ? ORDER BY ordinal");
    st.Bind(1, id);
    while (st.Step()) stored.push_back({st.Text(0), static_cast<int>(st.Int(1)), ColumnVariant(st, 2, 3)});
  }
  sql::Statement put(db_,
                     "INSERT OR REPLACE INTO user_props(item_id, ordinal, name, type, kind, value) VALUES(?, ?, ?, ?, ?, ?)");
  SaveOrdered(db_, "user_props", id, userProps, stored, [&](int ordinal, const UserPropRecord& u) {
    put.Reset();
    // The variant's type is stored as its kind, so ColumnVariant can rebuild the same type.
    put.Bind(1, id).Bind(2, ordinal).Bind(3, u.name).Bind(4, u.type).Bind(5, static_cast<int>(u.value.Type()));
    BindVariant(put, 6, u.value);
    put.Run();
  });
}

// Stored content is never rewritten; rows that left the item go.
void ProfileStore::SaveAttachments(std::int64_t id, const std::vector<std::shared_ptr<AttachmentRecord>>& attachments,
                                   std::vector<std::pair<AttachmentRecord*, std::int64_t>>& newAttachments) {
  // ordinal counts every attachment in list order, kept and new alike, starting at 1. A record
  // with a nonzero id is already stored, and this item's rows whose ids are not in kept are
  // deleted first.
  int ordinal = 0;
  std::set<std::int64_t> kept;
  for (const auto& a : attachments)
    if (a->id) kept.insert(a->id);
  {
    sql::Statement rows(db_, "SELECT id FROM attachments WHERE item_id = ?");
    rows.Bind(1, id);
    std::vector<std::int64_t> gone;
    while (rows.Step())
      if (!kept.count(rows.Int(0))) gone.push_back(rows.Int(0));
    for (std::int64_t g : gone) sql::Statement(db_, "DELETE FROM attachments WHERE id = ?").Bind(1, g).Run();
  }
  for (const auto& a : attachments) {
    ++ordinal;
    if (a->id) {
      // A kept attachment must still be this item's. If it was deleted meanwhile,
      // MAPI_E_OBJECT_DELETED is thrown before the commit.
      sql::Statement there(db_, "SELECT 1 FROM attachments WHERE id = ? AND item_id = ?");
      if (!there.Bind(1, a->id).Bind(2, id).Step()) com::Throw(MAPI_E_OBJECT_DELETED);
      // Only a row whose details changed is written: SQLite rewrites a row whole, the stored
      // content with it, and a save must not read a large attachment into memory.
      sql::Statement(db_,
                     "UPDATE attachments SET ordinal = ?1, type = ?2, file_name = ?3, display_name = ?4, "
                     "path_name = ?5, position = ?6 WHERE id = ?7 AND item_id = ?8 AND (ordinal IS NOT ?1 OR "
                     "type IS NOT ?2 OR file_name IS NOT ?3 OR display_name IS NOT ?4 OR path_name IS NOT ?5 OR "
                     "position IS NOT ?6)")
          .Bind(1, ordinal)
          .Bind(2, a->type)
          .Bind(3, a->fileName)
          .Bind(4, a->displayName)
          .Bind(5, a->pathName)
          .Bind(6, a->position)
          .Bind(7, a->id)
          .Bind(8, id)
          .Run();
      continue;
    }
    // With neither content nor a file, an empty blob is stored.
    const std::string& content = a->content ? *a->content : std::string();
    sql::Statement insert(db_,
                          "INSERT INTO attachments(item_id, ordinal, type, file_name, display_name, path_name, position, "
                          "content) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, id).Bind(2, ordinal).Bind(3, a->type).Bind(4, a->fileName).Bind(5, a->displayName);
    insert.Bind(6, a->pathName).Bind(7, a->position);
    // A file source reserves a zero-filled blob of the file's size and writes into it piece by
    // piece through the blob handle, so the file is never held in memory whole.
    if (a->file)
      insert.BindZeroBlob(8, a->file->Size());  // filled below, piece by piece
    else
      insert.BindBlob(8, content.data(), content.size());
    insert.Run();
    const std::int64_t rowid = db_.LastInsertId();
    if (a->file) {
      sql::BlobWriter blob(db_, "attachments", "content", rowid);
      std::int64_t offset = 0;
      // offset advances by each piece written. If the file ends early, Read throws and the save is
      // not committed.
      a->file->Read([&](const char* bytes, std::size_t n) {
        blob.Write(bytes, static_cast<int>(n), offset);
        offset += static_cast<std::int64_t>(n);
      });
    }
    // Pointers into the caller's records, which SaveItem updates only after the commit.
    newAttachments.emplace_back(a.get(), rowid);
  }
}

void ProfileStore::MoveItem(std::int64_t id, std::int64_t folderId) {
  sql::Transaction tx(db_);
  sql::Statement(db_, "UPDATE items SET folder_id = ?, modified = ? WHERE id = ?")
      .Bind(1, folderId)
      .Bind(2, NowOleDate())
      .Bind(3, id)
      .Run();
  // No changed row means the item is gone, here or in another process.
  if (db_.Changes() == 0) com::Throw(MAPI_E_OBJECT_DELETED);
  tx.Commit();
}

void ProfileStore::DeleteItem(std::int64_t id) {
  sql::Transaction tx(db_);
  sql::Statement(db_, "DELETE FROM items WHERE id = ?").Bind(1, id).Run();
  tx.Commit();
}

// Owns fd_ and closes it when destroyed.
AttachedFile::~AttachedFile() { ::close(fd_); }

// Streams the size_ recorded when the file was attached, in kBlobChunk pieces read with pread at
// explicit offsets. EINTR is retried, and a short read just advances the offset. For example,
// 150000 bytes are read as 65536, 65536 and then 18928.
void AttachedFile::Read(const std::function<void(const char*, std::size_t)>& sink) const {
  std::string buffer(kBlobChunk, '\0');
  for (std::int64_t offset = 0; offset < size_;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kBlobChunk, size_ - offset));
    const ssize_t n = ::pread(fd_, buffer.data(), want, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) com::Throw(HRESULT_FROM_WIN32(ERROR_READ_FAULT));  // it shrank since it was attached
    sink(buffer.data(), static_cast<std::size_t>(n));
    offset += n;
  }
}

// The read transaction keeps the blob stable while it is streamed. 70000 bytes, for example, reach
// sink as 65536 and then 4464.
void ProfileStore::ReadAttachment(std::int64_t attachmentId, const std::function<void(const char*, std::size_t)>& sink) {
  sql::Transaction tx(db_, sql::Transaction::Kind::Read);
  sql::BlobReader blob(db_, "attachments", "content", attachmentId);
  std::int64_t size = blob.Size();
  std::string buffer(kBlobChunk, '\0');
  for (std::int64_t offset = 0; offset < size;) {
    int n = static_cast<int>(std::min<std::int64_t>(kBlobChunk, size - offset));
    blob.Read(buffer.data(), n, offset);
    sink(buffer.data(), static_cast<std::size_t>(n));
    offset += n;
  }
  tx.Commit();
}

std::optional<std::string> ProfileStore::Setting(std::string_view name) {
  sql::Statement st(db_, "SELECT value FROM settings WHERE name = ?");
  st.Bind(1, name);
  // A missing setting gives nullopt, which is distinct from a setting stored with an empty value.
  if (!st.Step()) return std::nullopt;
  return st.Text(0);
}

void ProfileStore::SetSetting(std::string_view name, std::string_view value) {
  sql::Transaction tx(db_);
  // Sets the value, or overwrites it if the name already exists.
  sql::Statement(db_, "INSERT OR REPLACE INTO settings(name, value) VALUES(?, ?)").Bind(1, name).Bind(2, value).Run();
  tx.Commit();
}

void ProfileStore::RemoveSetting(std::string_view name) {
  sql::Transaction tx(db_);
  sql::Statement(db_, "DELETE FROM settings WHERE name = ?").Bind(1, name).Run();
  tx.Commit();
}

}  // namespace outlook
