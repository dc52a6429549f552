#pragma once
// A throw-away PostgreSQL server for tests of the database library: a new
// cluster in a private temporary folder (initdb), started on 127.0.0.1 with
// a free port and a password login, stopped (immediate shutdown) and removed
// by the destructor. When the test runs as root the cluster belongs to the
// "postgres" system user (the server refuses to run as root).
//
// A fresh cluster is a copy of one made once per build tree (initdb is
// slow); its files live in the build folder's "tests/pg-cluster-template".
//
// Start returns null and says why when the server programs, the ODBC driver
// or that user are missing, or the server does not come up; callers skip.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace testsupport {

class PostgresServer {
 public:
  static std::unique_ptr<PostgresServer> Start(std::string& whyNot);
  // One server for the whole test process, started on the first call and
  // stopped when the process ends; null with the reason (the same reason on
  // every later call) when it cannot start. Tests sharing it clean up the
  // tables they made.
  static PostgresServer* Shared(std::string& whyNot);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // ODBC connection string of the server's "postgres" database.
  std::string ConnectionString() const;
  const std::string& Password() const { return password_; }

 private:
  PostgresServer() = default;
  // Runs a program, by default as the server's user.
  bool Run(const std::string& commandLine, bool asServerUser = true) const;
  bool MakeCluster(std::string& whyNot);
  // Waits until the server started in the background takes connections;
  // false when it ended or did not get there in time.
  bool WaitUntilReady() const;

  TempDir dir_;
  std::string bin_;
  std::string runAs_;  // "runuser -u postgres -- " when running as root
  std::string password_;
  int port_ = 0;
  bool started_ = false;
};

// ODBC connection string of a SQLite database file through the SQLite ODBC
// driver (by its registered name when odbcinst knows it, else by path).
std::string SqliteConnectionString(const std::string& file);

// The two database back ends the database library's tests run on.
enum class TBackend { SQLite, PostgreSQL };
std::string BackendName(const testing::TestParamInfo<TBackend>& info);
// The connection string of a back end: a SQLite file at `sqliteFile`, or the
// shared PostgreSQL server; empty, with the reason in whyNot, when the
// server cannot be had.
std::string BackendConnection(TBackend backend, const std::string& sqliteFile, std::string& whyNot);

}  // namespace testsupport
