#include "platform/outlook/sqlitelib.h"

#include "platform/win/lazylibrary.h"

namespace outlook::sql {
namespace {

constinit lazylib::Loader<SqliteLib> loader("libsqlite3.so.0", "libsqlite3-0");

bool Fill(lazylib::Loader<SqliteLib>& l, SqliteLib& api) {
  return l.Resolve("sqlite3_bind_blob64", api.bind_blob64) &&
         l.Resolve("sqlite3_bind_double", api.bind_double) &&
         l.Resolve("sqlite3_bind_int64", api.bind_int64) &&
         l.Resolve("sqlite3_bind_null", api.bind_null) &&
         l.Resolve("sqlite3_bind_text64", api.bind_text64) &&
         l.Resolve("sqlite3_bind_zeroblob64", api.bind_zeroblob64) &&
         l.Resolve("sqlite3_blob_bytes", api.blob_bytes) &&
         l.Resolve("sqlite3_blob_close", api.blob_close) &&
         l.Resolve("sqlite3_blob_open", api.blob_open) &&
         l.Resolve("sqlite3_blob_read", api.blob_read) &&
         l.Resolve("sqlite3_blob_write", api.blob_write) &&
         l.Resolve("sqlite3_busy_timeout", api.busy_timeout) &&
         l.Resolve("sqlite3_changes", api.changes) &&
         l.Resolve("sqlite3_clear_bindings", api.clear_bindings) &&
         l.Resolve("sqlite3_close_v2", api.close_v2) &&
         l.Resolve("sqlite3_column_blob", api.column_blob) &&
         l.Resolve("sqlite3_column_bytes", api.column_bytes) &&
         l.Resolve("sqlite3_column_double", api.column_double) &&
         l.Resolve("sqlite3_column_int64", api.column_int64) &&
         l.Resolve("sqlite3_column_text", api.column_text) &&
         l.Resolve("sqlite3_column_type", api.column_type) &&
         l.Resolve("sqlite3_errmsg", api.errmsg) &&
         l.Resolve("sqlite3_errstr", api.errstr) &&
         l.Resolve("sqlite3_exec", api.exec) &&
         l.Resolve("sqlite3_extended_result_codes", api.extended_result_codes) &&
         l.Resolve("sqlite3_finalize", api.finalize) &&
         l.Resolve("sqlite3_free", api.free) &&
         l.Resolve("sqlite3_get_autocommit", api.get_autocommit) &&
         l.Resolve("sqlite3_last_insert_rowid", api.last_insert_rowid) &&
         l.Resolve("sqlite3_open_v2", api.open_v2) &&
         l.Resolve("sqlite3_prepare_v3", api.prepare_v3) &&
         l.Resolve("sqlite3_reset", api.reset) &&
         l.Resolve("sqlite3_step", api.step);
}

}  // namespace

const SqliteLib* LibSqlite() { return loader.Get(Fill); }

const std::string& SqliteLoadProblem() { return loader.Problem(); }

}  // namespace outlook::sql
