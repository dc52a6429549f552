#pragma once
// A small C++ layer over one ODBC connection, for the database library.
//
// Every statement runs with bound parameters: the SQL texts are our own
// constants (or an administrator's configured query) and every value goes
// in as a parameter, never into the SQL text.
//
// Failures raise TOdbcError with the driver's diagnostic text (the
// connection text, which holds a password, is never part of it) and its
// SQLSTATE. A connection is owned by one TOdbcSession and freed with it.
// Not thread-safe: the library serialises its calls.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

class TOdbcError : public std::runtime_error {
 public:
  TOdbcError(const std::string& message, std::string state) : std::runtime_error(message), state_(std::move(state)) {}
  // Five-character SQLSTATE, "" when none was reported.
  const std::string& State() const { return state_; }
  // The connection itself is broken (SQLSTATE class 08).
  bool ConnectionLost() const { return state_.rfind("08", 0) == 0; }

 private:
  std::string state_;
};

// A parameter or a column value.
struct TSqlValue {
  enum class Kind { Null, Int, Text, Blob };
  Kind kind = Kind::Null;
  std::int64_t number = 0;
  std::string bytes;  // text or blob

  static TSqlValue Int(std::int64_t value) { return {Kind::Int, value, {}}; }
  static TSqlValue Text(std::string value) { return {Kind::Text, 0, std::move(value)}; }
  static TSqlValue Blob(std::string value) { return {Kind::Blob, 0, std::move(value)}; }
  bool IsNull() const { return kind == Kind::Null; }
};

using TSqlRow = std::vector<TSqlValue>;

// How the columns of a result are read.
enum class TSqlColumn { Int, Text, Blob };

// The SQL flavours whose table definitions differ.
enum class TSqlDialect { SQLite, PostgreSQL, Other };

class TOdbcSession {
 public:
  // Opens a connection; raises TOdbcError when it cannot.
  explicit TOdbcSession(const std::string& connection);
  ~TOdbcSession();
  TOdbcSession(const TOdbcSession&) = delete;
  TOdbcSession& operator=(const TOdbcSession&) = delete;

  TSqlDialect Dialect() const { return dialect_; }
  // Column type of record images in this database.
  std::string BlobType() const;

  // Runs a statement; the number of rows it changed (0 when unknown).
  std::int64_t Execute(const std::string& sql, const std::vector<TSqlValue>& params = {});
  // Runs a query and reads every row, the columns as `columns` says; at most
  // maxRows rows when maxRows > 0.
  std::vector<TSqlRow> Query(const std::string& sql, const std::vector<TSqlValue>& params,
                             const std::vector<TSqlColumn>& columns, std::size_t maxRows = 0);
  // Runs a query and reads every column of every row as text, with the
  // column names (for an administrator's own query).
  std::vector<TSqlRow> QueryAllText(const std::string& sql, std::vector<std::string>& names);

  // Transactions: Begin switches auto-commit off, Commit/Rollback end the
  // transaction and switch it back on.
  void Begin();
  void Commit();
  void Rollback();

 // The driver handles; defined where the ODBC headers are included.
  struct Handles;

 private:
  std::unique_ptr<Handles> handles_;
  TSqlDialect dialect_ = TSqlDialect::Other;
};

// Runs `work` inside a transaction: committed when it returns, rolled back
// when it raises (the exception goes on).
template <typename Work>
auto InTransaction(TOdbcSession& session, Work&& work) {
  session.Begin();
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      session.Commit();
    } else {
      auto result = work();
      session.Commit();
      return result;
    }
  } catch (...) {
    try {
      session.Rollback();
    } catch (...) {
    }
    throw;
  }
}

// An ODBC connection string from a connection text: a text whose first
// ";"-item holds "=" is one already ("Driver=...;Database=..."); otherwise it is the positional
// form "data source;user;password;server;syntax", turned into DSN, UID, PWD
// and Server attributes (the syntax item is not needed by ODBC). The items
// are split at ";", so none can add an attribute; the values are not braced
// because the drivers (SQLite, PostgreSQL) do not take braced values.
std::string OdbcConnectionString(const std::string& text);
// The value of one attribute of a connection text (the key in any case),
// "" when it has none.
std::string OdbcAttribute(const std::string& connection, const std::string& key);
