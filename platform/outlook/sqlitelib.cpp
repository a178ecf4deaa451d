#include "platform/outlook/sqlitelib.h"

#include <mutex>

#include "platform/win/lazylibrary.h"

namespace outlook::sql {
namespace {

// The name the library is installed under by the package the project builds with.
constexpr const char* kLibrary = "libsqlite3.so.0";

SqliteLib api;
const SqliteLib* loaded = nullptr;
std::string problem;

template <class Function>
bool Resolve(void* library, const char* symbol, Function& function) {
  return lazylib::Resolve(library, kLibrary, symbol, function, problem);
}

void Load() {
  void* library = lazylib::Open(kLibrary, "libsqlite3-0", problem);
  if (!library) return;
  const bool all = Resolve(library, "sqlite3_bind_blob64", api.bind_blob64) &&
                   Resolve(library, "sqlite3_bind_double", api.bind_double) &&
                   Resolve(library, "sqlite3_bind_int64", api.bind_int64) &&
                   Resolve(library, "sqlite3_bind_null", api.bind_null) &&
                   Resolve(library, "sqlite3_bind_text64", api.bind_text64) &&
                   Resolve(library, "sqlite3_bind_zeroblob64", api.bind_zeroblob64) &&
                   Resolve(library, "sqlite3_blob_bytes", api.blob_bytes) &&
                   Resolve(library, "sqlite3_blob_close", api.blob_close) &&
                   Resolve(library, "sqlite3_blob_open", api.blob_open) &&
                   Resolve(library, "sqlite3_blob_read", api.blob_read) &&
                   Resolve(library, "sqlite3_blob_write", api.blob_write) &&
                   Resolve(library, "sqlite3_busy_timeout", api.busy_timeout) &&
                   Resolve(library, "sqlite3_changes", api.changes) &&
                   Resolve(library, "sqlite3_clear_bindings", api.clear_bindings) &&
                   Resolve(library, "sqlite3_close_v2", api.close_v2) &&
                   Resolve(library, "sqlite3_column_blob", api.column_blob) &&
                   Resolve(library, "sqlite3_column_bytes", api.column_bytes) &&
                   Resolve(library, "sqlite3_column_double", api.column_double) &&
                   Resolve(library, "sqlite3_column_int64", api.column_int64) &&
                   Resolve(library, "sqlite3_column_text", api.column_text) &&
                   Resolve(library, "sqlite3_column_type", api.column_type) &&
                   Resolve(library, "sqlite3_errmsg", api.errmsg) &&
                   Resolve(library, "sqlite3_errstr", api.errstr) &&
                   Resolve(library, "sqlite3_exec", api.exec) &&
                   Resolve(library, "sqlite3_extended_result_codes", api.extended_result_codes) &&
                   Resolve(library, "sqlite3_finalize", api.finalize) &&
                   Resolve(library, "sqlite3_free", api.free) &&
                   Resolve(library, "sqlite3_get_autocommit", api.get_autocommit) &&
                   Resolve(library, "sqlite3_last_insert_rowid", api.last_insert_rowid) &&
                   Resolve(library, "sqlite3_open_v2", api.open_v2) &&
                   Resolve(library, "sqlite3_prepare_v3", api.prepare_v3) &&
                   Resolve(library, "sqlite3_reset", api.reset) &&
                   Resolve(library, "sqlite3_step", api.step);
  if (all) loaded = &api;
}

}  // namespace

const SqliteLib* LibSqlite() {
  static std::once_flag once;
  std::call_once(once, Load);
  return loaded;
}

const std::string& SqliteLoadProblem() { return problem; }

}  // namespace outlook::sql
