#pragma once
// SQLite, loaded when the first store is opened rather than when the program starts: a command
// that never opens the mailbox (`vlr config`, `vlr login`) starts without it. Only the store's
// thin layer (sqlite.cpp) calls it.
#include <sqlite3.h>

#include <string>

namespace outlook::sql {

struct SqliteLib {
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

// The library, loaded once; nullptr when it cannot be, with the reason in SqliteLoadProblem().
// Its functions may be called only after a non-null answer.
const SqliteLib* LibSqlite();
const std::string& SqliteLoadProblem();

}  // namespace outlook::sql
