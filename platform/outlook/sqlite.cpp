#include "platform/outlook/sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <utility>

namespace outlook::sql {

Database::Database(const std::string& path, Mode mode) : path_(path) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (mode == Mode::Create) {
    flags |= SQLITE_OPEN_CREATE;
    // The mailbox is private: made 0600 here, whatever the umask (its -wal and -shm files take
    // the same mode from it).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
  }
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    Close();
    throw StoreError(rc & 0xFF, message);
  }
  sqlite3_extended_result_codes(db_, 0);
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
    for (sqlite3_stmt* stmt : statements) sqlite3_finalize(stmt);
  idle_.clear();
  if (db_) {
    // Statements in use are RAII objects that die before their connection.
    sqlite3_close_v2(db_);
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
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                    nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  return stmt;
}

void Database::Give(const std::string& sql, sqlite3_stmt* stmt) noexcept {
  // Reset at once: a statement left mid-way would hold its read transaction open.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  auto found = idle_.find(sql);
  if (found == idle_.end() && idle_.size() >= kMaxKeptTexts) {
    sqlite3_finalize(stmt);
    return;
  }
  try {
    idle_[sql].push_back(stmt);
  } catch (...) {
    sqlite3_finalize(stmt);
  }
}

void Database::Fail(int code) const {
  throw StoreError(code & 0xFF, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
}

void Database::Exec(std::string_view sql) {
  std::string text(sql);
  char* error = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw StoreError(rc & 0xFF, message);
  }
}

std::int64_t Database::QueryInt(std::string_view sql) {
  Statement st(*this, sql);
  return st.Step() ? st.Int(0) : 0;
}

std::int64_t Database::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int Database::Changes() const { return sqlite3_changes(db_); }

void Database::SetBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

Statement::Statement(Database& db, std::string_view sql) : db_(db), sql_(sql), stmt_(db.Take(sql_)) {}

Statement::~Statement() {
  if (stmt_) db_.Give(sql_, stmt_);
}

Statement& Statement::Bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

Statement& Statement::Bind(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

Statement& Statement::BindBlob(int index, const void* data, std::size_t size) {
  // A zero-length blob must still be a blob, not NULL.
  static const char kEmpty = 0;
  int rc = sqlite3_bind_blob64(stmt_, index, size ? data : &kEmpty, size, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

Statement& Statement::BindZeroBlob(int index, std::int64_t size) {
  int rc = sqlite3_bind_zeroblob64(stmt_, index, static_cast<sqlite3_uint64>(size));
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

Statement& Statement::BindNull(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) db_.Fail(rc);
  return *this;
}

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.Fail(rc);
}

void Statement::Run() {
  while (Step()) {
  }
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

int Statement::ColumnType(int column) const { return sqlite3_column_type(stmt_, column); }

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::Double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

std::string Statement::Blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

Transaction::Transaction(Database& db, Kind kind) : db_(db) {
  // A read inside a read the caller holds (a listing of many items) is part of it.
  if (kind == Kind::Read && !sqlite3_get_autocommit(db_.Handle())) {
    done_ = true;
    return;
  }
  Statement(db_, kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN").Run();
}

Transaction::~Transaction() {
  if (!done_) sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  if (done_) return;
  Statement(db_, "COMMIT").Run();
  done_ = true;
}

BlobWriter::BlobWriter(Database& db, const char* table, const char* column, std::int64_t rowid) : db_(db) {
  int rc = sqlite3_blob_open(db.Handle(), "main", table, column, rowid, 1, &blob_);
  if (rc != SQLITE_OK) db_.Fail(rc);
}

BlobWriter::~BlobWriter() { sqlite3_blob_close(blob_); }

void BlobWriter::Write(const void* bytes, int length, std::int64_t offset) {
  int rc = sqlite3_blob_write(blob_, bytes, length, static_cast<int>(offset));
  if (rc != SQLITE_OK) db_.Fail(rc);
}

BlobReader::BlobReader(Database& db, const char* table, const char* column, std::int64_t rowid) : db_(db) {
  int rc = sqlite3_blob_open(db.Handle(), "main", table, column, rowid, 0, &blob_);
  if (rc != SQLITE_OK) db_.Fail(rc);
}

BlobReader::~BlobReader() { sqlite3_blob_close(blob_); }

std::int64_t BlobReader::Size() const { return sqlite3_blob_bytes(blob_); }

void BlobReader::Read(void* buffer, int length, std::int64_t offset) {
  int rc = sqlite3_blob_read(blob_, buffer, length, static_cast<int>(offset));
  if (rc != SQLITE_OK) db_.Fail(rc);
}

}  // namespace outlook::sql
