#pragma once
// The storage a parameterised store test runs in: the files, database
// storage on the embedded SQLite, or database storage on a PostgreSQL server
// shared by the test process. Both databases go through the database
// library and ODBC, so a test that passes on one and fails on the other
// points at SQL or types only one of them accepts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "support/PostgresServer.h"

namespace storetest {

enum class TStorage { Files, Database, Postgres };

inline bool InDatabase(TStorage storage) { return storage != TStorage::Files; }

inline const char* StorageText(TStorage storage) {
  switch (storage) {
    case TStorage::Files:
      return "Files";
    case TStorage::Database:
      return "Database";
    case TStorage::Postgres:
      return "Postgres";
  }
  return "?";
}

inline void PrintTo(TStorage storage, std::ostream* out) { *out << StorageText(storage); }

inline std::string StorageName(const ::testing::TestParamInfo<TStorage>& info) { return StorageText(info.param); }

inline auto AllStorages() { return ::testing::Values(TStorage::Files, TStorage::Database, TStorage::Postgres); }

// The connection text of the test's database: the SQLite file for Database,
// the shared server for Postgres. Empty, with the reason, when the server
// cannot start.
inline std::string DatabaseConnectionFor(TStorage storage, const std::string& sqliteFile, std::string& whyNot) {
  if (storage != TStorage::Postgres) return testsupport::SqliteConnectionString(sqliteFile);
  testsupport::PostgresServer* server = testsupport::PostgresServer::Shared(whyNot);
  if (!server) {
    whyNot = "PostgreSQL skipped: " + whyNot;
    return {};
  }
  return server->ConnectionString();
}

// For SetUp when the test's database is not there: the test is skipped,
// except in CI runs (CI=true), which must cover every storage and fail.
inline void DatabaseMissing(const std::string& whyNot) {
  const char* ci = std::getenv("CI");
  if (ci && std::string(ci) == "true") FAIL() << whyNot;
  GTEST_SKIP() << whyNot;
}

}  // namespace storetest
