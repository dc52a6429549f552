/*
 * Wraps one ODBC connection: the constructor allocates an environment and connection handle,
 * connects without prompting and sets the dialect from the DBMS name, and Handles frees them in
 * reverse order. Execute, Query and QueryAllText each open a TStatement that binds copied
 * parameters, runs the SQL directly, reads columns with SQLGetData in chunks and frees its handle
 * on every exit. Each failing checked call becomes a TOdbcError with the diagnostic text, the
 * connection text and its password values masked, and the first SQLSTATE. Begin turns autocommit
 * off until Commit or Rollback turns it back on. A positional "DSN;UID;PWD;Server" text is
 * expanded by OdbcConnectionString.
 */
#include "dblib/OdbcSession.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "foundation/StringUnit.h"

namespace {

// SQL_SUCCESS_WITH_INFO counts as success; its warnings are not read.
bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The connection string split into its attributes (braced values kept as
// written, braces removed).
std::vector<std::pair<std::string, std::string>> SplitAttributes(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> result;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t eq = text.find('=', i);
    if (eq == std::string::npos) break;
    std::string key = text.substr(i, eq - i);
    std::string value;
    std::size_t j = eq + 1;
    if (j < text.size() && text[j] == '{') {
      ++j;
      while (j < text.size()) {
        if (text[j] == '}') {
          if (j + 1 < text.size() && text[j + 1] == '}') {
            value += '}';
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        value += text[j++];
      }
      const std::size_t semi = text.find(';', j);
      i = semi == std::string::npos ? text.size() : semi + 1;
    } else {
      const std::size_t semi = text.find(';', j);
      value = text.substr(j, semi == std::string::npos ? std::string::npos : semi - j);
      i = semi == std::string::npos ? text.size() : semi + 1;
    }
    const std::size_t first = key.find_first_not_of(" \t");
    key = first == std::string::npos ? std::string() : key.substr(first);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    result.emplace_back(LowerCase(key), value);
  }
  return result;
}

// Replaces every secret of the connection text in a driver message.
std::string HideSecrets(std::string message, const std::string& connection) {
  // Masks the whole connection text as well as each pwd or password value; a secret shorter than
  // two characters is left alone, so a one-character password does not star out every such letter.
  std::vector<std::string> secrets{connection};
  for (const auto& [key, value] : SplitAttributes(connection)) {
    if (key == "pwd" || key == "password") secrets.push_back(value);
  }
  for (const std::string& secret : secrets) {
    if (secret.size() < 2) continue;
    std::size_t at = 0;
    while ((at = message.find(secret, at)) != std::string::npos) {
      message.replace(at, secret.size(), "*****");
      // Searching resumes past the inserted stars, so they are never scanned again.
      at += 5;
    }
  }
  return message;
}

// The diagnostic records of a handle as one text, and the first SQLSTATE.
std::pair<std::string, std::string> Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string text;
  std::string firstState;
  for (SQLSMALLINT record = 1; record <= 8; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length);
    if (!Succeeded(rc)) break;
    if (firstState.empty()) firstState = reinterpret_cast<const char*>(state);
    if (!text.empty()) text += " ";
    text += reinterpret_cast<const char*>(message);
  }
  if (text.empty()) text = "ODBC call failed";
  return {text, firstState};
}

}  // namespace

struct TOdbcSession::Handles {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
  std::string connection;  // kept only to hide it from messages

  // Disconnects before freeing the connection handle, and frees it before the environment. This
  // also runs when the constructor throws part way, because handles_ is already built then.
  ~Handles() {
    if (connected) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  [[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle) const {
    auto [text, state] = Diagnostics(type, handle);
    throw TOdbcError(HideSecrets(text, connection), state);
  }

  void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) const {
    if (!Succeeded(rc)) Fail(type, handle);
  }
};

namespace {

// One statement handle, freed on every exit.
class TStatement {
 public:
  // A failed allocation is reported from the connection handle, as no statement handle exists yet.
  TStatement(SQLHDBC dbc, const TOdbcSession::Handles& owner) : owner_(owner) {
    owner_.Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_), SQL_HANDLE_DBC, dbc);
  }
  ~TStatement() { SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  SQLHSTMT get() const { return stmt_; }
  void Check(SQLRETURN rc) const { owner_.Check(rc, SQL_HANDLE_STMT, stmt_); }

  // Binds the parameters (they must outlive the execution) and runs the
  // statement.
  void Run(const std::string& sql, std::vector<TSqlValue>& params) {
    // Indicators are sized once before any bind, so no reallocation moves an address the driver
    // holds while the statement runs.
    indicators_.assign(params.size(), 0);
    for (std::size_t i = 0; i < params.size(); ++i) {
      TSqlValue& p = params[i];
      const SQLUSMALLINT number = SQLUSMALLINT(i + 1);
      SQLLEN& ind = indicators_[i];
      switch (p.kind) {
        case TSqlValue::Kind::Int:
          ind = 0;
          // Integers are always bound as 64-bit signed values.
          Check(SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &p.number, 0, &ind));
          break;
        case TSqlValue::Kind::Text:
          ind = SQLLEN(p.bytes.size());
          // An empty text is bound with column size 1 and length 0.
          Check(SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                 std::max<SQLULEN>(1, p.bytes.size()), 0, p.bytes.data(), SQLLEN(p.bytes.size()),
                                 &ind));
          break;
        case TSqlValue::Kind::Blob:
          ind = SQLLEN(p.bytes.size());
          Check(SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY,
                                 std::max<SQLULEN>(1, p.bytes.size()), 0, p.bytes.data(), SQLLEN(p.bytes.size()),
                                 &ind));
          break;
        case TSqlValue::Kind::Null:
          // SQL_NULL_DATA in the indicator sends NULL; no buffer is needed.
          ind = SQL_NULL_DATA;
          Check(SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &ind));
          break;
      }
    }
    const SQLRETURN rc =
        SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQLINTEGER(sql.size()));
    // A searched UPDATE or DELETE that matched nothing reports "no data".
    if (rc != SQL_NO_DATA) Check(rc);
  }

  // One column of the current row; bytes read in pieces of any length.
  TSqlValue Read(SQLUSMALLINT column, TSqlColumn kind) {
    if (kind == TSqlColumn::Int) {
      SQLBIGINT value = 0;
      SQLLEN ind = 0;
      Check(SQLGetData(stmt_, column, SQL_C_SBIGINT, &value, sizeof value, &ind));
      // A NULL integer column becomes the default TSqlValue.
      return ind == SQL_NULL_DATA ? TSqlValue{} : TSqlValue::Int(value);
    }
    const bool text = kind == TSqlColumn::Text;
    const SQLSMALLINT type = text ? SQL_C_CHAR : SQL_C_BINARY;
    std::string result;
    char buffer[4096];
    for (;;) {
      SQLLEN ind = 0;
      const SQLRETURN rc = SQLGetData(stmt_, column, type, buffer, sizeof buffer, &ind);
      if (rc == SQL_NO_DATA) break;
      Check(rc);
      // A NULL column becomes the default TSqlValue, not an empty text.
      if (ind == SQL_NULL_DATA) return {};
      // Only the part that fits came: the buffer minus the text's NUL.
      const std::size_t room = text ? sizeof buffer - 1 : sizeof buffer;
      // SQL_NO_TOTAL or a length above the room means more remains: a 10000-byte text arrives as
      // 4095, 4095 and 1810 bytes, the last call's length fitting.
      const bool partial = ind == SQL_NO_TOTAL || std::size_t(ind) > room;
      result.append(buffer, partial ? room : std::size_t(ind));
      if (!partial) break;
    }
    return text ? TSqlValue::Text(std::move(result)) : TSqlValue::Blob(std::move(result));
  }

 private:
  const TOdbcSession::Handles& owner_;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  std::vector<SQLLEN> indicators_;
};

}  // namespace

// handles_ is made first, so a throw at any later step still frees what was allocated.
TOdbcSession::TOdbcSession(const std::string& connection) : handles_(std::make_unique<Handles>()) {
  Handles& h = *handles_;
  h.connection = connection;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env))) {
    throw TOdbcError("ODBC environment not available", "");
  }
  h.Check(SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          SQL_HANDLE_ENV, h.env);
  h.Check(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc), SQL_HANDLE_ENV, h.env);
  // A 10-second login timeout; its result is ignored, so a driver without it still connects.
  SQLSetConnectAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
  const std::string text = OdbcConnectionString(connection);
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  h.Check(SQLDriverConnect(h.dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                           SQLSMALLINT(text.size()), out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, h.dbc);
  // Set only after a successful connect, so the destructor disconnects a live connection only.
  h.connected = true;
  SQLCHAR name[128] = {};
  SQLSMALLINT nameLength = 0;
  // Any other DBMS name, or a failed query of it, keeps the dialect's default value.
  if (Succeeded(SQLGetInfo(h.dbc, SQL_DBMS_NAME, name, sizeof name, &nameLength))) {
    const std::string dbms = LowerCase(reinterpret_cast<const char*>(name));
    if (dbms.find("sqlite") != std::string::npos) {
      dialect_ = TSqlDialect::SQLite;
    } else if (dbms.find("postgres") != std::string::npos) {
      dialect_ = TSqlDialect::PostgreSQL;
    }
  }
}

TOdbcSession::~TOdbcSession() = default;

std::string TOdbcSession::BlobType() const { return dialect_ == TSqlDialect::PostgreSQL ? "BYTEA" : "BLOB"; }

std::int64_t TOdbcSession::Execute(const std::string& sql, const std::vector<TSqlValue>& params) {
  // The parameters are copied because Run binds them by address and the caller's are const.
  std::vector<TSqlValue> bound = params;
  TStatement stmt(handles_->dbc, *handles_);
  stmt.Run(sql, bound);
  SQLLEN rows = 0;
  // A failed or negative row count (ODBC's "unknown") is reported as 0.
  if (!Succeeded(SQLRowCount(stmt.get(), &rows)) || rows < 0) rows = 0;
  return rows;
}

std::vector<TSqlRow> TOdbcSession::Query(const std::string& sql, const std::vector<TSqlValue>& params,
                                         const std::vector<TSqlColumn>& columns, std::size_t maxRows) {
  std::vector<TSqlValue> bound = params;
  TStatement stmt(handles_->dbc, *handles_);
  stmt.Run(sql, bound);
  std::vector<TSqlRow> rows;
  for (;;) {
    // maxRows 0 means no limit; reaching the limit stops fetching without reading further rows.
    if (maxRows > 0 && rows.size() >= maxRows) break;
    const SQLRETURN rc = SQLFetch(stmt.get());
    if (rc == SQL_NO_DATA) break;
    stmt.Check(rc);
    TSqlRow row;
    row.reserve(columns.size());
    // Columns are read left to right, the order many ODBC drivers require for SQLGetData.
    for (std::size_t c = 0; c < columns.size(); ++c) row.push_back(stmt.Read(SQLUSMALLINT(c + 1), columns[c]));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Unlike Query, takes no parameters or limit, learns the column names from the result and reads
// every column as text; names is replaced.
std::vector<TSqlRow> TOdbcSession::QueryAllText(const std::string& sql, std::vector<std::string>& names) {
  std::vector<TSqlValue> none;
  TStatement stmt(handles_->dbc, *handles_);
  stmt.Run(sql, none);
  SQLSMALLINT count = 0;
  stmt.Check(SQLNumResultCols(stmt.get(), &count));
  names.clear();
  for (SQLSMALLINT c = 1; c <= count; ++c) {
    SQLCHAR name[256] = {};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    stmt.Check(SQLDescribeCol(stmt.get(), SQLUSMALLINT(c), name, sizeof name, &length, &type, &size, &digits,
                              &nullable));
    names.emplace_back(reinterpret_cast<const char*>(name));
  }
  std::vector<TSqlRow> rows;
  for (;;) {
    const SQLRETURN rc = SQLFetch(stmt.get());
    if (rc == SQL_NO_DATA) break;
    stmt.Check(rc);
    TSqlRow row;
    for (SQLSMALLINT c = 1; c <= count; ++c) row.push_back(stmt.Read(SQLUSMALLINT(c), TSqlColumn::Text));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Every statement after this belongs to one transaction until Commit or Rollback.
void TOdbcSession::Begin() {
  handles_->Check(SQLSetConnectAttr(handles_->dbc, SQL_ATTR_AUTOCOMMIT,
                                    reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_HANDLE_DBC, handles_->dbc);
}

void TOdbcSession::Commit() {
  Handles& h = *handles_;
  h.Check(SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_COMMIT), SQL_HANDLE_DBC, h.dbc);
  h.Check(SQLSetConnectAttr(h.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
          SQL_HANDLE_DBC, h.dbc);
}

void TOdbcSession::Rollback() {
  Handles& h = *handles_;
  // The rollback's result is ignored, so autocommit is still switched back on when it fails.
  SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_ROLLBACK);
  h.Check(SQLSetConnectAttr(h.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
          SQL_HANDLE_DBC, h.dbc);
}

// Expands a positional text first, so "Database" is found in either form; keys match
// case-insensitively, the first match wins, and a missing key gives an empty string.
std::string OdbcAttribute(const std::string& connection, const std::string& key) {
  const std::string wanted = LowerCase(key);
  for (const auto& [name, value] : SplitAttributes(OdbcConnectionString(connection))) {
    if (name == wanted) return value;
  }
  return {};
}

// Expands a positional text: "mail;admin;secret" gives "DSN=mail;UID=admin;PWD=secret", and an
// empty position is skipped, so "mail;;pw" gives "DSN=mail;PWD=pw".
std::string OdbcConnectionString(const std::string& text) {
  // A data source name holds no "=", while the first attribute of a
  // connection string does; a password with "=" stays positional.
  if (text.substr(0, text.find(';')).find('=') != std::string::npos) return text;
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t semi = text.find(';', start);
    items.push_back(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  // Padding to four makes missing trailing items empty; items after the fourth are ignored.
  items.resize(std::max<std::size_t>(items.size(), 4));
  static const char* const keys[] = {"DSN", "UID", "PWD", "Server"};
  std::string result;
  for (std::size_t i = 0; i < 4; ++i) {
    if (items[i].empty()) continue;
    if (!result.empty()) result += ';';
    result += std::string(keys[i]) + "=" + items[i];
  }
  return result;
}
