#include "platform/outlook/sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <utility>

#include "platform/outlook/sqlitelib.h"

namespace outlook::sql {

Database::Database(const std::string& path, Mode mode) : path_(path) {
  if (!LibSqlite()) throw StoreError(SQLITE_CANTOPEN, SqliteLoadProblem());
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (mode == Mode::Create) {
    flags |= SQLITE_OPEN_CREATE;
    // The mailbox is private: made 0600 here, whatever the umask (its -wal and -shm files take
    // the same mode from it).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
  }
  int rc = LibSqlite()->open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? LibSqlite()->errmsg(db_) : LibSqlite()->errstr(rc);
    Close();
    throw StoreError(rc & 0xFF, message);
  }
  LibSqlite()->extended_result_codes(db_, 0);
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
    for (sqlite3_stmt* stmt : statements) LibSqlite()->finalize(stmt);
  idle_.clear();
  if (db_) {
    // Statements in use are RAII objects that die before their connection.
    LibSqlite()->close_v2(db_);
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
  const int rc = LibSqlite()->prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                    nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  return stmt;
}

void Database::Give(const std::string& sql, sqlite3_stmt* stmt) noexcept {
  // Reset at once: a statement left mid-way would hold its read transaction open.
  LibSqlite()->reset(stmt);
  LibSqlite()->clear_bindings(stmt);
  auto found = idle_.find(sql);
  if (found == idle_.end() && idle_.size() >= kMaxKeptTexts) {
    LibSqlite()->finalize(stmt);
    return;
  }
  try {
    idle_[sql].push_back(stmt);
  } catch (...) {
    LibSqlite()->finalize(stmt);
  }
}

void Database::Fail(int code) const {
  throw StoreError(code & 0xFF, db_ ? LibSqlite()->errmsg(db_) : LibSqlite()->errstr(code));
}

void Database::Exec(std::string_view sql) {
  std::string text(sql);
  char* error = nullptr;
  int rc = LibSqlite()->exec(db_, text.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : LibSqlite()->errstr(rc);
    LibSqlite()->free(error);
    throw StoreError(rc & 0xFF, message);
  }
}

std::int64_t Database::QueryInt(std::string_view sql) {
  Statement st(*this, sql);
  return st.Step() ? st.Int(0) : 0;
}

std::int64_t Database::LastInsertId() const { return LibSqlite()->last_insert_rowid(db_); }

int Database::Changes() const { return LibSqlite()->changes(db_); }

void Database::SetBusyTimeout(int milliseconds) { LibSqlite()->busy_timeout(db_, milliseconds); }

bool Database::BeginSnapshot() noexcept {
  if (!db_ || !LibSqlite()->get_autocommit(db_) || LibSqlite()->exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    return false;
  // The read begins now, not at its first statement: what it sees is the store of this moment.
  LibSqlite()->exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  return true;
}

void Database::EndSnapshot() noexcept {
  if (db_) LibSqlite()->exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

Statement::Statement(Database& db, std::string_view sql) : db_(db), sql_(sql), stmt_(db.Take(sql_)) {}

Statement::~Statement() {
  if (stmt_) db_.Give(sql_, stmt_);
}

Statement& Statement::Bind(int index, std::int64_t value) {
  int rc = LibSqlite()->bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

Statement& Statement::Bind(int index, double value) {
  int rc = LibSqlite()->bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  int rc = LibSqlite()->bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

Statement& Statement::BindBlob(int index, const void* data, std::size_t size) {
  // A zero-length blob must still be a blob, not NULL.
  static const char kEmpty = 0;
  int rc = LibSqlite()->bind_blob64(stmt_, index, size ? data : &kEmpty, size, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

Statement& Statement::BindZeroBlob(int index, std::int64_t size) {
  int rc = LibSqlite()->bind_zeroblob64(stmt_, index, static_cast<sqlite3_uint64>(size));
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

Statement& Statement::BindNull(int index) {
  int rc = LibSqlite()->bind_null(stmt_, index);
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

bool Statement::Step() {
  int rc = LibSqlite()->step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.Fail(rc);
}

void Statement::Run() {
  while (Step()) {
  }
}

void Statement::Reset() {
  LibSqlite()->reset(stmt_);
  LibSqlite()->clear_bindings(stmt_);
}

bool Statement::IsNull(int column) const { return LibSqlite()->column_type(stmt_, column) == SQLITE_NULL; }

int Statement::ColumnType(int column) const { return LibSqlite()->column_type(stmt_, column); }

std::int64_t Statement::Int(int column) const { return LibSqlite()->column_int64(stmt_, column); }

double Statement::Double(int column) const { return LibSqlite()->column_double(stmt_, column); }

std::string Statement::Text(int column) const {
  const unsigned char* text = LibSqlite()->column_text(stmt_, column);
  int size = LibSqlite()->column_bytes(stmt_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

std::string Statement::Blob(int column) const {
  const void* data = LibSqlite()->column_blob(stmt_, column);
  int size = LibSqlite()->column_bytes(stmt_, column);
  return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

Transaction::Transaction(Database& db, Kind kind) : db_(db) {
  // A read inside a read the caller holds (a listing of many items) is part of it.
  if (kind == Kind::Read && !LibSqlite()->get_autocommit(db_.Handle())) {
    done_ = true;
    return;
  }
  Statement(db_, kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN").Run();
}

Transaction::~Transaction() {
  if (!done_) LibSqlite()->exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  if (done_) return;
  Statement(db_, "COMMIT").Run();
  done_ = true;
}

BlobWriter::BlobWriter(Database& db, const char* table, const char* column, std::int64_t rowid) : db_(db) {
  int rc = LibSqlite()->blob_open(db.Handle(), "main", table, column, rowid, 1, &blob_);
  if (rc != SQLITE_OK) db_.Fail(rc);
}

BlobWriter::~BlobWriter() { LibSqlite()->blob_close(blob_); }

void BlobWriter::Write(const void* bytes, int length, std::int64_t offset) {
  int rc = LibSqlite()->blob_write(blob_, bytes, length, static_cast<int>(offset));
  if (rc != SQLITE_OK) db_.Fail(rc);
}

BlobReader::BlobReader(Database& db, const char* table, const char* column, std::int64_t rowid) : db_(db) {
  int rc = LibSqlite()->blob_open(db.Handle(), "main", table, column, rowid, 0, &blob_);
  if (rc != SQLITE_OK) db_.Fail(rc);
}

BlobReader::~BlobReader() { LibSqlite()->blob_close(blob_); }

std::int64_t BlobReader::Size() const { return LibSqlite()->blob_bytes(blob_); }

void BlobReader::Read(void* buffer, int length, std::int64_t offset) {
  int rc = LibSqlite()->blob_read(blob_, buffer, length, static_cast<int>(offset));
  if (rc != SQLITE_OK) db_.Fail(rc);
}

}  // namespace outlook::sql
