#include "platform/outlook/sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <mutex>
#include <utility>

#include "platform/win/lazylibrary.h"

namespace {

// SQLite, loaded when the first store is opened rather than when the program starts: a command
// that never opens the mailbox (`vlr config`, `vlr login`) starts without it.
struct SqliteApi {
  decltype(&::sqlite3_bind_blob64) bind_blob64;
  decltype(&::sqlite3_bind_double) bind_double;
  decltype(&::sqlite3_bind_int64) bind_int64;
  decltype(&::sqlite3_bind_null) bind_null;
  decltype(&::sqlite3_bind_text64) bind_text64;
  decltype(&::sqlite3_bind_zeroblob64) bind_zeroblob64;
  decltype(&::sqlite3_blob_bytes) blob_bytes;
  decltype(&::sqlite3_blob_close) blob_close;
  decltype(&::sqlite3_blob_open) blob_open;
  decltype(&::sqlite3_blob_read) blob_read;
  decltype(&::sqlite3_blob_write) blob_write;
  decltype(&::sqlite3_busy_timeout) busy_timeout;
  decltype(&::sqlite3_changes) changes;
  decltype(&::sqlite3_clear_bindings) clear_bindings;
  decltype(&::sqlite3_close_v2) close_v2;
  decltype(&::sqlite3_column_blob) column_blob;
  decltype(&::sqlite3_column_bytes) column_bytes;
  decltype(&::sqlite3_column_double) column_double;
  decltype(&::sqlite3_column_int64) column_int64;
  decltype(&::sqlite3_column_text) column_text;
  decltype(&::sqlite3_column_type) column_type;
  decltype(&::sqlite3_errmsg) errmsg;
  decltype(&::sqlite3_errstr) errstr;
  decltype(&::sqlite3_exec) exec;
  decltype(&::sqlite3_extended_result_codes) extended_result_codes;
  decltype(&::sqlite3_finalize) finalize;
  decltype(&::sqlite3_free) free;
  decltype(&::sqlite3_get_autocommit) get_autocommit;
  decltype(&::sqlite3_last_insert_rowid) last_insert_rowid;
  decltype(&::sqlite3_open_v2) open_v2;
  decltype(&::sqlite3_prepare_v3) prepare_v3;
  decltype(&::sqlite3_reset) reset;
  decltype(&::sqlite3_step) step;
};

SqliteApi api;
std::string loadProblem;

bool LoadSqlite() {
  void* library = lazylib::Open("libsqlite3.so.0", "libsqlite3-0", loadProblem);
  if (!library) return false;
  const auto Resolve = [&](const char* symbol, auto& function) {
    return lazylib::Resolve(library, "libsqlite3.so.0", symbol, function, loadProblem);
  };
  return Resolve("sqlite3_bind_blob64", api.bind_blob64) &&
         Resolve("sqlite3_bind_double", api.bind_double) &&
         Resolve("sqlite3_bind_int64", api.bind_int64) &&
         Resolve("sqlite3_bind_null", api.bind_null) &&
         Resolve("sqlite3_bind_text64", api.bind_text64) &&
         Resolve("sqlite3_bind_zeroblob64", api.bind_zeroblob64) &&
         Resolve("sqlite3_blob_bytes", api.blob_bytes) &&
         Resolve("sqlite3_blob_close", api.blob_close) &&
         Resolve("sqlite3_blob_open", api.blob_open) &&
         Resolve("sqlite3_blob_read", api.blob_read) &&
         Resolve("sqlite3_blob_write", api.blob_write) &&
         Resolve("sqlite3_busy_timeout", api.busy_timeout) &&
         Resolve("sqlite3_changes", api.changes) &&
         Resolve("sqlite3_clear_bindings", api.clear_bindings) &&
         Resolve("sqlite3_close_v2", api.close_v2) &&
         Resolve("sqlite3_column_blob", api.column_blob) &&
         Resolve("sqlite3_column_bytes", api.column_bytes) &&
         Resolve("sqlite3_column_double", api.column_double) &&
         Resolve("sqlite3_column_int64", api.column_int64) &&
         Resolve("sqlite3_column_text", api.column_text) &&
         Resolve("sqlite3_column_type", api.column_type) &&
         Resolve("sqlite3_errmsg", api.errmsg) &&
         Resolve("sqlite3_errstr", api.errstr) &&
         Resolve("sqlite3_exec", api.exec) &&
         Resolve("sqlite3_extended_result_codes", api.extended_result_codes) &&
         Resolve("sqlite3_finalize", api.finalize) &&
         Resolve("sqlite3_free", api.free) &&
         Resolve("sqlite3_get_autocommit", api.get_autocommit) &&
         Resolve("sqlite3_last_insert_rowid", api.last_insert_rowid) &&
         Resolve("sqlite3_open_v2", api.open_v2) &&
         Resolve("sqlite3_prepare_v3", api.prepare_v3) &&
         Resolve("sqlite3_reset", api.reset) &&
         Resolve("sqlite3_step", api.step);
}

// The library's functions; only called once a store is open, and so once they were loaded.
const SqliteApi& Sqlite() { return api; }

// Loads the library once; false, with loadProblem saying why, when it cannot be.
bool SqliteLoaded() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] { loaded = LoadSqlite(); });
  return loaded;
}

}  // namespace

namespace outlook::sql {

Database::Database(const std::string& path, Mode mode) : path_(path) {
  if (!SqliteLoaded()) throw StoreError(SQLITE_CANTOPEN, loadProblem);
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (mode == Mode::Create) {
    flags |= SQLITE_OPEN_CREATE;
    // The mailbox is private: made 0600 here, whatever the umask (its -wal and -shm files take
    // the same mode from it).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
  }
  int rc = Sqlite().open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? Sqlite().errmsg(db_) : Sqlite().errstr(rc);
    Close();
    throw StoreError(rc & 0xFF, message);
  }
  Sqlite().extended_result_codes(db_, 0);
}

Database::~Database() { Close(); }

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), path_(std::move(other.path_)), idle_(std::move(other.idle_)) {
  other.idle_.clear();
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    Close();
    db_ = std::exchange(other.db_, nullptr);
    path_ = std::move(other.path_);
    idle_ = std::move(other.idle_);
    other.idle_.clear();
  }
  return *this;
}

void Database::Close() noexcept {
  for (auto& [sql, statements] : idle_)
    for (sqlite3_stmt* stmt : statements) Sqlite().finalize(stmt);
  idle_.clear();
  if (db_) {
    // Statements in use are RAII objects that die before their connection.
    Sqlite().close_v2(db_);
    db_ = nullptr;
  }
}

namespace {
// Statements whose text is made afresh each time (lists of ids) would only fill the cache.
constexpr std::size_t kMaxKeptTexts = 256;
}  // namespace

sqlite3_stmt* Database::Take(const std::string& sql) {
  if (auto found = idle_.find(sql); found != idle_.end() && !found->second.empty()) {
    sqlite3_stmt* stmt = found->second.back();
    found->second.pop_back();
    return stmt;
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = Sqlite().prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                    nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  return stmt;
}

void Database::Give(const std::string& sql, sqlite3_stmt* stmt) noexcept {
  // Reset at once: a statement left mid-way would hold its read transaction open.
  Sqlite().reset(stmt);
  Sqlite().clear_bindings(stmt);
  auto found = idle_.find(sql);
  if (found == idle_.end() && idle_.size() >= kMaxKeptTexts) {
    Sqlite().finalize(stmt);
    return;
  }
  try {
    idle_[sql].push_back(stmt);
  } catch (...) {
    Sqlite().finalize(stmt);
  }
}

void Database::Fail(int code) const {
  throw StoreError(code & 0xFF, db_ ? Sqlite().errmsg(db_) : Sqlite().errstr(code));
}

void Database::Exec(std::string_view sql) {
  std::string text(sql);
  char* error = nullptr;
  int rc = Sqlite().exec(db_, text.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : Sqlite().errstr(rc);
    Sqlite().free(error);
    throw StoreError(rc & 0xFF, message);
  }
}

std::int64_t Database::QueryInt(std::string_view sql) {
  Statement st(*this, sql);
  return st.Step() ? st.Int(0) : 0;
}

std::int64_t Database::LastInsertId() const { return Sqlite().last_insert_rowid(db_); }

int Database::Changes() const { return Sqlite().changes(db_); }

void Database::SetBusyTimeout(int milliseconds) { Sqlite().busy_timeout(db_, milliseconds); }

bool Database::BeginSnapshot() noexcept {
  if (!db_ || !Sqlite().get_autocommit(db_) || Sqlite().exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    return false;
  // The read begins now, not at its first statement: what it sees is the store of this moment.
  Sqlite().exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  return true;
}

void Database::EndSnapshot() noexcept {
  if (db_) Sqlite().exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

Statement::Statement(Database& db, std::string_view sql) : db_(db), sql_(sql), stmt_(db.Take(sql_)) {}

Statement::~Statement() {
  if (stmt_) db_.Give(sql_, stmt_);
}

Statement& Statement::Bind(int index, std::int64_t value) {
  int rc = Sqlite().bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

Statement& Statement::Bind(int index, double value) {
  int rc = Sqlite().bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  int rc = Sqlite().bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

Statement& Statement::BindBlob(int index, const void* data, std::size_t size) {
  // A zero-length blob must still be a blob, not NULL.
  static const char kEmpty = 0;
  int rc = Sqlite().bind_blob64(stmt_, index, size ? data : &kEmpty, size, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

Statement& Statement::BindZeroBlob(int index, std::int64_t size) {
  int rc = Sqlite().bind_zeroblob64(stmt_, index, static_cast<sqlite3_uint64>(size));
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

Statement& Statement::BindNull(int index) {
  int rc = Sqlite().bind_null(stmt_, index);
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

bool Statement::Step() {
  int rc = Sqlite().step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.Fail(rc);
}

void Statement::Run() {
  while (Step()) {
  }
}

void Statement::Reset() {
  Sqlite().reset(stmt_);
  Sqlite().clear_bindings(stmt_);
}

bool Statement::IsNull(int column) const { return Sqlite().column_type(stmt_, column) == SQLITE_NULL; }

int Statement::ColumnType(int column) const { return Sqlite().column_type(stmt_, column); }

std::int64_t Statement::Int(int column) const { return Sqlite().column_int64(stmt_, column); }

double Statement::Double(int column) const { return Sqlite().column_double(stmt_, column); }

std::string Statement::Text(int column) const {
  const unsigned char* text = Sqlite().column_text(stmt_, column);
  int size = Sqlite().column_bytes(stmt_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

std::string Statement::Blob(int column) const {
  const void* data = Sqlite().column_blob(stmt_, column);
  int size = Sqlite().column_bytes(stmt_, column);
  return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

Transaction::Transaction(Database& db, Kind kind) : db_(db) {
  // A read inside a read the caller holds (a listing of many items) is part of it.
  if (kind == Kind::Read && !Sqlite().get_autocommit(db_.Handle())) {
    done_ = true;
    return;
  }
  Statement(db_, kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN").Run();
}

Transaction::~Transaction() {
  if (!done_) Sqlite().exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  if (done_) return;
  Statement(db_, "COMMIT").Run();
  done_ = true;
}

BlobWriter::BlobWriter(Database& db, const char* table, const char* column, std::int64_t rowid) : db_(db) {
  int rc = Sqlite().blob_open(db.Handle(), "main", table, column, rowid, 1, &blob_);
  if (rc != SQLITE_OK) db_.Fail(rc);
}

BlobWriter::~BlobWriter() { Sqlite().blob_close(blob_); }

void BlobWriter::Write(const void* bytes, int length, std::int64_t offset) {
  int rc = Sqlite().blob_write(blob_, bytes, length, static_cast<int>(offset));
  if (rc != SQLITE_OK) db_.Fail(rc);
}

BlobReader::BlobReader(Database& db, const char* table, const char* column, std::int64_t rowid) : db_(db) {
  int rc = Sqlite().blob_open(db.Handle(), "main", table, column, rowid, 0, &blob_);
  if (rc != SQLITE_OK) db_.Fail(rc);
}

BlobReader::~BlobReader() { Sqlite().blob_close(blob_); }

std::int64_t BlobReader::Size() const { return Sqlite().blob_bytes(blob_); }

void BlobReader::Read(void* buffer, int length, std::int64_t offset) {
  int rc = Sqlite().blob_read(blob_, buffer, length, static_cast<int>(offset));
  if (rc != SQLITE_OK) db_.Fail(rc);
}

}  // namespace outlook::sql
