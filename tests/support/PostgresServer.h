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
//
// Starting a server takes a second or two, which a run of many test
// processes would pay once per test: under ctest one server serves the whole
// run (StartForRun before the first test that needs it, StopForRun after the
// last; the program in support/postgres_run), and each test process joins it
// with a fresh database of its own, so the tests stay independent.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace testsupport {

class PostgresServer {
 public:
  static std::unique_ptr<PostgresServer> Start(std::string& whyNot);
  // One server for the whole test process, made on the first call: a new
  // database on the run's server when the environment names one
  // (kRunStateVariable) and it is up, dropped when the process ends; else a
  // server of the process's own, stopped when the process ends. Null with the
  // reason (the same reason on every later call) when neither can be had.
  // Tests of one process share the database and clean up the tables they made.
  static PostgresServer* Shared(std::string& whyNot);

  // The environment variable that names the run's state file.
  static constexpr const char* kRunStateVariable = "CORVANE_POSTGRES_RUN";
  // Starts the run's server and describes it in stateFile (a server that an
  // interrupted run left behind is stopped first). A server that cannot start
  // is no failure: the state file is then missing, the tests start their own
  // or skip, as they would alone. False only when the state cannot be written.
  static bool StartForRun(const std::string& stateFile, std::string& whyNot);
  // Stops the server that stateFile describes and removes its files.
  static void StopForRun(const std::string& stateFile);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // ODBC connection string of the test process's database.
  std::string ConnectionString() const;
  const std::string& Password() const { return password_; }

 private:
  PostgresServer() = default;
  // Makes and starts a cluster in `folder`, which must exist and be empty.
  static std::unique_ptr<PostgresServer> Launch(const std::filesystem::path& folder, std::string& whyNot);
  // Joins the run's server that stateFile describes with a new database.
  static std::unique_ptr<PostgresServer> Join(const std::string& stateFile, std::string& whyNot);
  // Runs a program, by default as the server's user.
  bool Run(const std::string& commandLine, bool asServerUser = true) const;
  // Runs one SQL statement in the "postgres" database through psql.
  bool Sql(const std::string& statement) const;
  bool MakeCluster(std::string& whyNot);
  // Waits until the server started in the background takes connections;
  // false when it ended or did not get there in time.
  bool WaitUntilReady() const;
  // Stops the server of the cluster in folder_ and waits until it is gone.
  void Stop() const;

  std::unique_ptr<TempDir> dir_;  // the folder, when this object owns it
  std::filesystem::path folder_;
  std::string bin_;
  std::string runAs_;  // "runuser -u postgres -- " when running as root
  std::string password_;
  std::string passFile_;            // psql's password file, for Sql
  std::string database_ = "postgres";
  int port_ = 0;
  bool started_ = false;  // this object started the server and stops it
  bool joined_ = false;   // this object made database_ and drops it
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
