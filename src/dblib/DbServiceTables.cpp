/*
 * Backs the log table, the sender-challenge store and database mailing lists with SQL run through
 * the sessions that StorageSession or SessionFor return, so each statement goes to the connection
 * text its caller passes. Challenge rows are keyed by a trimmed, lower-cased sender and owner
 * address of at most 255 bytes, and adding a pair deletes its old row first. A challenge-list
 * condition is turned by TConditionParser into SQL built only from fixed keywords and three column
 * names, each quoted value going into the parameter list in order. Mailing-list export runs the
 * administrator's query as all-text columns, and removal rebuilds a DELETE from the table and
 * first column that query names.
 */
#include "dblib/DbServiceTables.h"

#include <cctype>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "dblib/DbLibraryState.h"

namespace {

TSqlValue DbServiceTablesText(const std::string& text) { return TSqlValue::Text(text); }

// Today as a Julian day number (1970-01-01 is day 2,440,588).
std::int64_t JulianDayToday() {
  using namespace std::chrono;
  // Whole days since 1970-01-01 by the system clock, floored so a moment before the epoch falls on
  // the earlier day; day 0 becomes 2440588 after the offset.
  const auto days = floor<std::chrono::days>(system_clock::now()).time_since_epoch().count();
  return std::int64_t(days) + 2440588;
}

std::string Address(const std::string& text) { return DbCut(LowerCase(Trim(text)), 255); }

// ---- Challenge-list conditions ----

struct TToken {
  // End marks the token after the last character; Symbol text is always one of =, <>, ( or ).
  enum class Kind { End, Word, String, Symbol } kind = Kind::End;
  std::string text;
};

// Recursive descent over Or := And {OR And}, And := Not {AND Not}, Not := NOT Not | ( Or ) |
// Comparison, with one token of lookahead in token_ that the constructor loads. The SQL it returns
// never copies text from the input: values go to params_ and columns are written in fixed
// spellings.
class TConditionParser {
 public:
  TConditionParser(const std::string& text, std::vector<TSqlValue>& params) : text_(text), params_(params) {
    Advance();
  }

  std::string Parse() {
    // A leading WHERE is optional; blank input or "WHERE" alone gives an empty string, which
    // ChallengeWhereClause turns into no clause.
    if (token_.kind == TToken::Kind::Word && Upper(token_.text) == "WHERE") Advance();
    if (token_.kind == TToken::Kind::End) return {};
    std::string sql = Or(0);
    // Leftover tokens, as the ")" in "SndEmail = 'a')", mean the input was not one whole
    // expression.
    if (token_.kind != TToken::Kind::End) Fail();
    return sql;
  }

 private:
  // Each NOT or "(" adds one level; nesting deeper than 32 raises instead of recursing further.
  static constexpr int kMaxDepth = 32;

  [[noreturn]] static void Fail() { throw std::runtime_error("Unsupported challenge list condition"); }

  static std::string Upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }

  // Keywords match in any case: "or", "Or" and "OR" are the same word.
  bool IsWord(const char* word) const { return token_.kind == TToken::Kind::Word && Upper(token_.text) == word; }
  bool IsSymbol(const char* symbol) const { return token_.kind == TToken::Kind::Symbol && token_.text == symbol; }

  // Skips spaces and control bytes (up to 32), then reads one token: a word of letters, digits and
  // underscores, a quoted string, <> or !=, or one of = ( ). Any other byte raises; at the end of
  // input token_ stays End.
  void Advance() {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= 32) ++pos_;
    token_ = {};
    if (pos_ >= text_.size()) return;
    const char c = text_[pos_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) ++pos_;
      token_ = {TToken::Kind::Word, text_.substr(start, pos_ - start)};
    } else if (c == '\'') {
      std::string value;
      ++pos_;
      for (;;) {
        // A string with no closing quote raises.
        if (pos_ >= text_.size()) Fail();
        if (text_[pos_] == '\'') {
          // A doubled quote inside a string is one quote: 'it''s' reads as it's.
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            value += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        value += text_[pos_++];
      }
      token_ = {TToken::Kind::String, value};
    } else if (text_.compare(pos_, 2, "<>") == 0 || text_.compare(pos_, 2, "!=") == 0) {
      // != is stored as <>, so the output uses one spelling of the operator.
      token_ = {TToken::Kind::Symbol, "<>"};
      pos_ += 2;
    } else if (c == '=' || c == '(' || c == ')') {
      token_ = {TToken::Kind::Symbol, std::string(1, c)};
      ++pos_;
    } else {
      Fail();
    }
  }

  // The output keeps the input's order and parentheses, so SQL's own precedence (AND before OR)
  // groups it as this parser did: "a AND b OR c" stays (a AND b) OR c.
  std::string Or(int depth) {
    std::string sql = And(depth);
    while (IsWord("OR")) {
      Advance();
      sql += " OR " + And(depth);
    }
    return sql;
  }

  std::string And(int depth) {
    std::string sql = Not(depth);
    while (IsWord("AND")) {
      Advance();
      sql += " AND " + Not(depth);
    }
    return sql;
  }

  std::string Not(int depth) {
    if (depth > kMaxDepth) Fail();
    if (IsWord("NOT")) {
      Advance();
      return "NOT " + Not(depth + 1);
    }
    if (IsSymbol("(")) {
      Advance();
      std::string inner = Or(depth + 1);
      if (!IsSymbol(")")) Fail();
      Advance();
      return "(" + inner + ")";
    }
    return Comparison();
  }

  // Accepts only column, operator, quoted value. The column is matched case-insensitively and
  // written canonically, and the value is appended to params_ so its place matches the ? returned;
  // sndemail like 'a%' gives "SndEmail LIKE ?" and pushes a%.
  std::string Comparison() {
    if (token_.kind != TToken::Kind::Word) Fail();
    const std::string column = Upper(token_.text);
    std::string name;
    if (column == "SNDAUTHORIZED") {
      name = "SndAuthorized";
    } else if (column == "SNDEMAIL") {
      name = "SndEmail";
    } else if (column == "SNDOWNER") {
      name = "SndOwner";
    } else {
      Fail();
    }
    Advance();
    std::string op;
    if (IsSymbol("=") || IsSymbol("<>")) {
      op = token_.text;
    } else if (IsWord("LIKE")) {
      op = "LIKE";
    } else {
      Fail();
    }
    Advance();
    if (token_.kind != TToken::Kind::String) Fail();
    params_.push_back(DbServiceTablesText(token_.text));
    Advance();
    return name + " " + op + " ?";
  }

  // References: the condition and parameter list must outlive the parser, as they do for the
  // temporary in ChallengeWhereClause.
  const std::string& text_;
  std::vector<TSqlValue>& params_;
  std::size_t pos_ = 0;
  TToken token_;
};

// ---- Database mailing lists ----

std::string UrlEncode(const std::string& value) {
  static const char* const digits = "0123456789ABCDEF";
  std::string result;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '@' || c == '~') {
      result += char(c);
    } else if (c == ' ') {
      result += '+';
    } else {
      result += '%';
      result += digits[c >> 4];
      result += digits[c & 15];
    }
  }
  return result;
}

// An identifier of the list's own query, possibly qualified ("db.table").
bool IsIdentifier(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') return false;
  }
  return true;
}

// Expects an upper-cased text and accepts a match only with whitespace or a text end on both
// sides, so FROM inside FROM_DATE is passed over; punctuation does not count as a separator.
std::size_t FindWord(const std::string& upper, const std::string& word, std::size_t from = 0) {
  std::size_t at = from;
  while ((at = upper.find(word, at)) != std::string::npos) {
    const bool before = at == 0 || static_cast<unsigned char>(upper[at - 1]) <= 32;
    const std::size_t end = at + word.size();
    const bool after = end >= upper.size() || static_cast<unsigned char>(upper[end]) <= 32;
    if (before && after) return at;
    at = end;
  }
  return std::string::npos;
}

}  // namespace

// Creates the table on account storage, while DbWriteLogLine writes to whatever connection its
// caller names; the widths here match the DbCut limits used there.
bool DbCreateLogTables() {
  StorageSession().Execute(
      "CREATE TABLE server_log (log_kind INTEGER NOT NULL, log_level INTEGER NOT NULL, node VARCHAR(64) NOT NULL, "
      "source VARCHAR(64) NOT NULL, log_id VARCHAR(16) NOT NULL, log_time VARCHAR(19) NOT NULL, "
      "log_text VARCHAR(255) NOT NULL)");
  return true;
}

bool DbDropLogTables() {
  StorageSession().Execute("DROP TABLE server_log");
  return true;
}

void DbWriteLogLine(const std::string& connection, std::int32_t kind, std::int32_t level, const std::string& node,
                    const std::string& source, const std::string& id, const std::string& time,
                    const std::string& text) {
  // Each text is cut to its column width at a UTF-8 boundary, so an over-long field is shortened
  // rather than passed to the driver at full length.
  SessionFor(connection).Execute(
      "INSERT INTO server_log (log_kind, log_level, node, source, log_id, log_time, log_text) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {TSqlValue::Int(kind), TSqlValue::Int(level), DbServiceTablesText(DbCut(node, 64)), DbServiceTablesText(DbCut(source, 64)),
       DbServiceTablesText(DbCut(id, 16)), DbServiceTablesText(DbCut(time, 19)), DbServiceTablesText(DbCut(text, 255))});
}

bool DbCreateChallengeTables(const std::string& connection) {
  TOdbcSession& s = SessionFor(connection);
  InTransaction(s, [&] {
    s.Execute(
        "CREATE TABLE sender_challenge (SndEmail VARCHAR(255) NOT NULL, SndOwner VARCHAR(255) NOT NULL, "
        "SndFolder VARCHAR(255) NOT NULL, SndAuthorized VARCHAR(16) NOT NULL, SndDate INTEGER NOT NULL)");
    s.Execute("CREATE INDEX sender_challenge_pair ON sender_challenge (SndEmail, SndOwner)");
  });
  return true;
}

bool DbDropChallengeTables(const std::string& connection) {
  SessionFor(connection).Execute("DROP TABLE sender_challenge");
  return true;
}

bool DbFindChallenge(const std::string& connection, const std::string& sender, const std::string& owner,
                     std::string& folderKey, std::string& status) {
  // Asks for one row; DbAddChallenge keeps one row per pair.
  const auto rows = SessionFor(connection).Query(
      "SELECT SndFolder, SndAuthorized FROM sender_challenge WHERE SndEmail = ? AND SndOwner = ?",
      {DbServiceTablesText(Address(sender)), DbServiceTablesText(Address(owner))}, {TSqlColumn::Text, TSqlColumn::Text}, 1);
  // An unknown pair returns false and leaves folderKey and status untouched.
  if (rows.empty()) return false;
  folderKey = rows[0][0].bytes;
  status = rows[0][1].bytes;
  return true;
}

bool DbAddChallenge(const std::string& connection, const std::string& sender, const std::string& owner,
                    const std::string& folderKey, const std::string& status) {
  const std::string from = Address(sender);
  const std::string to = Address(owner);
  // An address that is blank after trimming stores nothing and returns false.
  if (from.empty() || to.empty()) return false;
  TOdbcSession& s = SessionFor(connection);
  return InTransaction(s, [&] {
    // One entry per pair: adding a known pair renews it.
    s.Execute("DELETE FROM sender_challenge WHERE SndEmail = ? AND SndOwner = ?", {DbServiceTablesText(from), DbServiceTablesText(to)});
    // SndDate gets today's Julian day, which DbChallengeList sorts by first.
    s.Execute(
        "INSERT INTO sender_challenge (SndEmail, SndOwner, SndFolder, SndAuthorized, SndDate) VALUES (?, ?, ?, ?, ?)",
        {DbServiceTablesText(from), DbServiceTablesText(to), DbServiceTablesText(DbCut(folderKey, 255)), DbServiceTablesText(DbCut(status, 16)),
         TSqlValue::Int(JulianDayToday())});
    return true;
  });
}

bool DbSetChallenge(const std::string& connection, const std::string& sender, const std::string& owner,
                    const std::string& status) {
  // Changes only an existing row: an unknown pair affects 0 rows and returns false.
  return SessionFor(connection).Execute(
             "UPDATE sender_challenge SET SndAuthorized = ? WHERE SndEmail = ? AND SndOwner = ?",
             {DbServiceTablesText(DbCut(status, 16)), DbServiceTablesText(Address(sender)), DbServiceTablesText(Address(owner))}) > 0;
}

// Parameters are appended to params in the order their ? appear in the returned clause.
std::string ChallengeWhereClause(const std::string& condition, std::vector<TSqlValue>& params) {
  const std::string clause = TConditionParser(condition, params).Parse();
  return clause.empty() ? std::string() : " WHERE " + clause;
}

std::string DbChallengeList(const std::string& connection, const std::string& condition, std::int32_t maxRows) {
  std::vector<TSqlValue> params;
  const std::string where = ChallengeWhereClause(condition, params);
  const auto rows = SessionFor(connection).Query(
      "SELECT SndEmail, SndDate, SndFolder, SndAuthorized, SndOwner FROM sender_challenge" + where +
          " ORDER BY SndDate, SndEmail, SndOwner",
      params, {TSqlColumn::Text, TSqlColumn::Int, TSqlColumn::Text, TSqlColumn::Text, TSqlColumn::Text},
      maxRows > 0 ? std::size_t(maxRows) : 0);
  std::string list;
  for (const TSqlRow& row : rows) {
    // One line per row, e.g. "a@x;2460000;key;status;b@y\n", with the date as its Julian day
    // number.
    list += row[0].bytes + ";" + std::to_string(row[1].number) + ";" + row[2].bytes + ";" + row[3].bytes + ";" +
            row[4].bytes + "\n";
  }
  return list;
}

// Takes owner before sender, unlike the other challenge calls; both are normalised as in
// DbAddChallenge.
bool DbDeleteChallenge(const std::string& connection, const std::string& owner, const std::string& sender) {
  return SessionFor(connection).Execute("DELETE FROM sender_challenge WHERE SndEmail = ? AND SndOwner = ?",
                                        {DbServiceTablesText(Address(sender)), DbServiceTablesText(Address(owner))}) > 0;
}

bool DbExportMembers(const std::string& connection, const std::string& sql, const std::string& fileName,
                     const std::string& fields) {
  // A blank query or empty file name writes nothing and returns false.
  if (Trim(sql).empty() || fileName.empty()) return false;
  std::vector<std::string> names;
  const auto rows = SessionFor(connection).QueryAllText(sql, names);
  // The requested fields by their column.
  std::vector<std::pair<std::string, int>> wanted;
  // Splits fields at ";"; empty names, from doubled or trailing separators, are skipped.
  std::size_t start = 0;
  while (start <= fields.size()) {
    const std::size_t semi = fields.find(';', start);
    const std::string name = Trim(fields.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (!name.empty()) {
      int column = -1;
      for (std::size_t c = 0; c < names.size(); ++c) {
        // Names match case-insensitively and the last matching column wins; an unknown name keeps
        // -1 and is written as "name=" with no value.
        if (SameText(names[c], name)) column = int(c);
      }
      wanted.emplace_back(name, column);
    }
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  // The file is replaced, not appended to, and opened before any line is written.
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Cannot write the member file");
  for (const TSqlRow& row : rows) {
    // The address is always the first column of the query.
    if (row.empty()) continue;
    // A member line is one line: an address never carries line breaks.
    std::string address;
    for (char c : Trim(row[0].bytes)) {
      if (c != '\r' && c != '\n') address += c;
    }
    if (address.empty()) continue;
    std::string line = address;
    if (!wanted.empty()) {
      // With fields "name;city" a line reads "bob@x;;name=Bob+Smith&city=Paris".
      line += ";;";
      for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (i > 0) line += '&';
        const int column = wanted[i].second;
        line += wanted[i].first + "=" + (column >= 0 ? UrlEncode(row[std::size_t(column)].bytes) : std::string());
      }
    }
    // Lines end with CR LF whatever the platform.
    out << line << "\r\n";
  }
  // Flushing before the check makes a failed write raise instead of returning true.
  out.flush();
  if (!out) throw std::runtime_error("Cannot write the member file");
  return true;
}

bool DbRemoveMember(const std::string& connection, const std::string& sql, const std::string& address) {
  // The address is compared lower-cased on both sides, so case in the table does not matter.
  const std::string bare = LowerCase(Trim(address));
  if (bare.empty()) return false;
  // The list's query names the table and the address column; the delete is
  // built from those names and the address goes in as a parameter.
  const std::string text = Trim(sql);
  std::string upper = text;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // The trimmed query must start with SELECT as a whole word.
  if (FindWord(upper, "SELECT") != 0) throw std::runtime_error("The list query is not a SELECT");
  const std::size_t from = FindWord(upper, "FROM");
  if (from == std::string::npos) throw std::runtime_error("The list query names no table");
  // The column is the first select item, cut at the first comma and then the first blank, so
  // "email AS addr, name" gives email.
  std::string column = Trim(text.substr(6, from - 6));
  column = Trim(column.substr(0, column.find(',')));
  const std::size_t blank = column.find_first_of(" \t");
  if (blank != std::string::npos) column = column.substr(0, blank);  // "col AS name"
  // The table is the first run of non-blank, non-comma bytes after FROM.
  std::size_t tableStart = from + 4;
  while (tableStart < text.size() && static_cast<unsigned char>(text[tableStart]) <= 32) ++tableStart;
  std::size_t tableEnd = tableStart;
  while (tableEnd < text.size() && static_cast<unsigned char>(text[tableEnd]) > 32 && text[tableEnd] != ',') ++tableEnd;
  const std::string table = text.substr(tableStart, tableEnd - tableStart);
  if (!IsIdentifier(column) || !IsIdentifier(table)) throw std::runtime_error("Unsupported list query");
  std::string condition;
  // WHERE is sought only after the table, and the condition runs to the first ORDER, GROUP or
  // LIMIT word; "SELECT email FROM members WHERE active = 1 ORDER BY email" yields "DELETE FROM
  // members WHERE LOWER(email) = ? AND (active = 1)".
  const std::size_t where = FindWord(upper, "WHERE", tableEnd);
  if (where != std::string::npos) {
    std::size_t end = text.size();
    for (const char* tail : {"ORDER", "GROUP", "LIMIT"}) end = std::min(end, FindWord(upper, tail, where));
    condition = Trim(text.substr(where + 5, end - where - 5));
  }
  std::string statement = "DELETE FROM " + table + " WHERE LOWER(" + column + ") = ?";
  if (!condition.empty()) statement += " AND (" + condition + ")";
  return SessionFor(connection).Execute(statement, {DbServiceTablesText(bare)}) > 0;
}
