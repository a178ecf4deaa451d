#pragma once
// The profile store's file: its schema with the steps that bring an older file up to date, how a
// connection to it is set up, and the checks that tell a profile store of ours from any other
// SQLite file.
#include <string>

#include "platform/outlook/sqlite.h"
#include "platform/win/hresult.h"

namespace outlook::schema {

// "VLRO" in the file header tells our profiles from any other SQLite file.
inline constexpr int kApplicationId = 0x564C524F;

// The file's schema version (PRAGMA user_version).
int Version(sql::Database& db);
// Brings the schema up to date inside one write transaction; another process may have done it
// meanwhile, so the version is read again under the lock.
void Migrate(sql::Database& db);
// The connection as every user of the store has it: the busy wait, foreign keys, the log.
void Configure(sql::Database& db);
// The checks that decide whether a file is ours, made before anything is written to it:
// MAPI_E_CORRUPT_DATA for a file that is not, MAPI_E_VERSION for a newer schema.
HRESULT Validate(sql::Database& db, std::string& message);

}  // namespace outlook::schema
