/*
 * Keeps mail accounts and domains in SQL tables through the shared storage session. mail_accounts
 * holds each account's fixed-size record image, beside columns copied out of it for lookups.
 * mail_aliases has one row per alias, mail_domains holds each domain's record, address list and
 * list order, and mail_counters hands out account row numbers. Domain names are compared through
 * DomainKey (trimmed, lower case), and multi-statement writes run inside InTransaction. User
 * passwords are kept only in encoded form in the password column: DbSaveUsers clears the field in
 * the image, and DecodeAccountRow writes the decoded text back into the record on every read.
 */
#include "dblib/DbAccountTables.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>

#include "dblib/DbAccountFilter.h"
#include "dblib/DbLibraryState.h"
#include "foundation/AccountRecordFields.h"
#include "foundation/crypto/StoredPassword.h"

namespace {

// The account record's fields the tables index, from its layout table.
using F = TAccountFieldId;
// References into the record layout table; for string fields, offset is the length byte and the
// text follows it, at most capacity bytes.
constexpr const TAccountField& kTypeField = AccountField(F::U_Type);
constexpr const TAccountField& kFullNameField = AccountField(F::FullName);
constexpr const TAccountField& kAliasesField = AccountField(F::Aliases);
constexpr const TAccountField& kMailboxField = AccountField(F::Mailbox);
constexpr const TAccountField& kPasswordField = AccountField(F::Password);
constexpr std::uint8_t kUserAccountType = static_cast<std::uint8_t>(TAccountType::User);
// Domain list entry: name string[94], binding flag in the last byte.
constexpr std::size_t kDomainNameMax = 94;

// Column order matters: IdsOf reads row[0], and DecodeAccountRow reads row[1] as the domain,
// row[2] as the stored password and row[3] as the image.
const char* const kAccountColumns = "m.id, m.domain_name, m.password, m.image";
const std::vector<TSqlColumn> kAccountColumnKinds{TSqlColumn::Int, TSqlColumn::Text, TSqlColumn::Text,
                                                  TSqlColumn::Blob};
// Accounts in the order of the domain list, then of their row numbers.
const char* const kDomainOrder =
    " ORDER BY COALESCE((SELECT d.list_order FROM mail_domains d WHERE d.name = m.domain_name), 2147483647), m.id";

std::string ShortString(const std::uint8_t* record, const TAccountField& f) {
  // The length byte is capped at the field's capacity, so at most capacity bytes are read whatever
  // the byte holds.
  const std::size_t length = std::min<std::size_t>(record[f.offset], f.capacity);
  return std::string(reinterpret_cast<const char*>(record + f.offset + 1), length);
}

// Writes string[max] at `offset`, clearing the whole field first.
void PutShortString(std::uint8_t* record, std::size_t offset, std::size_t max, const std::string& text) {
  const std::string cut = DbCut(text, max);
  // max + 1 bytes cover the length byte and the whole text area, so no tail of a longer earlier
  // value remains.
  std::memset(record + offset, 0, max + 1);
  record[offset] = std::uint8_t(cut.size());
  std::memcpy(record + offset + 1, cut.data(), cut.size());
}

void PutShortString(std::uint8_t* record, const TAccountField& f, const std::string& text) {
  PutShortString(record, f.offset, f.capacity, text);
}

TSqlValue Text(const std::string& text) { return TSqlValue::Text(text); }
TSqlValue Int(std::int64_t value) { return TSqlValue::Int(value); }

// " Example.COM " and "example.com" give the same key and so the same rows.
std::string DomainKey(const std::string& name) { return LowerCase(Trim(name)); }

// A domain name the list can hold.
bool ValidDomainName(const std::string& name) { return !name.empty() && name.size() <= kDomainNameMax; }

// Fills `record` from a row of kAccountColumns: the image with the user's
// password put back in plain.
void DecodeAccountRow(const TSqlRow& row, std::uint8_t* record, std::string* domain) {
  const std::string& image = row[3].bytes;
  // An image of any other length throws instead of being copied into the caller's record.
  if (image.size() != kDbAccountSize) throw std::runtime_error("Damaged account record in the database");
  // Work is done on a copy, so the caller's record is untouched if password decoding throws.
  std::uint8_t copy[kDbAccountSize];
  std::memcpy(copy, image.data(), kDbAccountSize);
  // Only user accounts carry a password; other types return the image as stored.
  if (copy[kTypeField.offset] == kUserAccountType) {
    std::string plain;
    if (!DecodeStoredPassword(row[2].bytes, plain, DbState().PasswordKey)) {
      throw std::runtime_error("Damaged account password in the database");
    }
    PutShortString(copy, kPasswordField, plain);
  }
  std::memcpy(record, copy, kDbAccountSize);
  if (domain) *domain = row[1].bytes;
}

std::vector<TSqlRow> AccountRows(const std::string& where, const std::vector<TSqlValue>& params,
                                 const std::string& order = " ORDER BY m.id") {
  return StorageSession().Query(std::string("SELECT ") + kAccountColumns + " FROM mail_accounts m " + where + order,
                                params, kAccountColumnKinds);
}

std::vector<std::int32_t> IdsOf(const std::vector<TSqlRow>& rows) {
  std::vector<std::int32_t> ids;
  for (const TSqlRow& row : rows) ids.push_back(std::int32_t(row[0].number));
  return ids;
}

// The aliases of the list held by accounts of the domain, as row numbers in
// order.
std::vector<std::int32_t> AccountsWithAlias(const std::string& domain, const std::string& aliases) {
  // The set merges accounts holding several of the aliases and yields each once, in ascending
  // row-number order.
  std::set<std::int32_t> ids;
  for (const std::string& alias : DbListItems(aliases)) {
    const auto rows = StorageSession().Query(
        "SELECT account_id FROM mail_aliases WHERE domain_name = ? AND alias_name = ?",
        {Text(DomainKey(domain)), Text(alias)}, {TSqlColumn::Int});
    for (std::int32_t id : IdsOf(rows)) ids.insert(id);
  }
  return {ids.begin(), ids.end()};
}

std::int64_t CountAccounts(const std::string& domain) {
  const auto rows = StorageSession().Query("SELECT COUNT(*) FROM mail_accounts WHERE domain_name = ?",
                                           {Text(DomainKey(domain))}, {TSqlColumn::Int});
  return rows.empty() ? 0 : rows[0][0].number;
}

std::int32_t NextAccountId(TOdbcSession& s) {
  // The counter is incremented first and then read within the caller's transaction, so each new
  // account gets the next number. No updated row means the counter row was never created.
  if (s.Execute("UPDATE mail_counters SET counter_value = counter_value + 1 WHERE name = ?", {Text("account")}) != 1) {
    throw std::runtime_error("The account counter is missing; create the tables first");
  }
  const auto rows =
      s.Query("SELECT counter_value FROM mail_counters WHERE name = ?", {Text("account")}, {TSqlColumn::Int});
  // Values outside 1..INT32_MAX are refused so the cast cannot wrap.
  if (rows.empty() || rows[0][0].number <= 0 || rows[0][0].number > std::numeric_limits<std::int32_t>::max()) {
    throw std::runtime_error("The account counter is damaged");
  }
  return std::int32_t(rows[0][0].number);
}

void InsertAliases(TOdbcSession& s, std::int32_t id, const std::string& domain, const std::string& aliases) {
  std::set<std::string> seen;
  for (const std::string& alias : DbListItems(aliases)) {
    // A repeated alias in the list is inserted once.
    if (!seen.insert(alias).second) continue;
    s.Execute("INSERT INTO mail_aliases (account_id, domain_name, alias_name) VALUES (?, ?, ?)",
              {Int(id), Text(domain), Text(alias)});
  }
}

std::vector<std::string> IpItems(const std::string& list) { return DbListItems(list); }

}  // namespace

bool DbCreateAccountTables() {
  TOdbcSession& s = StorageSession();
  const std::string blob = s.BlobType();
  // Tables, indexes and the counter row start together at 0, so the first account saved gets
  // number 1.
  InTransaction(s, [&] {
    s.Execute(
        "CREATE TABLE mail_domains (name VARCHAR(95) NOT NULL PRIMARY KEY, list_order INTEGER NOT NULL, "
        "ip_list VARCHAR(255) NOT NULL, image " +
        blob + ")");
    s.Execute(
        "CREATE TABLE mail_accounts (id INTEGER NOT NULL PRIMARY KEY, domain_name VARCHAR(95) NOT NULL, "
        "account_type INTEGER NOT NULL, mailbox VARCHAR(127) NOT NULL, full_name VARCHAR(255) NOT NULL, "
        "password VARCHAR(255) NOT NULL, image " +
        blob + " NOT NULL)");
    s.Execute("CREATE INDEX mail_accounts_domain ON mail_accounts (domain_name, id)");
    s.Execute("CREATE INDEX mail_accounts_mailbox ON mail_accounts (mailbox)");
    s.Execute(
        "CREATE TABLE mail_aliases (account_id INTEGER NOT NULL, domain_name VARCHAR(95) NOT NULL, "
        "alias_name VARCHAR(255) NOT NULL)");
    s.Execute("CREATE INDEX mail_aliases_lookup ON mail_aliases (domain_name, alias_name)");
    s.Execute("CREATE INDEX mail_aliases_account ON mail_aliases (account_id)");
    s.Execute(
        "CREATE TABLE mail_counters (name VARCHAR(32) NOT NULL PRIMARY KEY, counter_value INTEGER NOT NULL)");
    s.Execute("INSERT INTO mail_counters (name, counter_value) VALUES (?, 0)", {Text("account")});
  });
  return true;
}

bool DbDropAccountTables() {
  TOdbcSession& s = StorageSession();
  InTransaction(s, [&] {
    // Aliases go first, then accounts, domains and the counter.
    for (const char* table : {"mail_aliases", "mail_accounts", "mail_domains", "mail_counters"}) {
      s.Execute(std::string("DROP TABLE ") + table);
    }
  });
  return true;
}

bool DbGetLocalUser(const std::string& address, std::uint8_t* record) {
  // rfind splits at the last '@', so a local part holding '@' stays whole.
  const std::size_t at = address.rfind('@');
  if (at == std::string::npos) return false;
  const std::string local = LowerCase(Trim(address.substr(0, at)));
  const std::string domain = DomainKey(address.substr(at + 1));
  if (local.empty() || domain.empty()) return false;
  // The account is found by alias only, not by mailbox name; with several matches the lowest row
  // number wins.
  const auto rows = AccountRows(
      "JOIN mail_aliases a ON a.account_id = m.id WHERE a.domain_name = ? AND a.alias_name = ?",
      {Text(domain), Text(local)});
  if (rows.empty()) return false;
  DecodeAccountRow(rows[0], record, nullptr);
  return true;
}

std::vector<std::int32_t> DbAuthenticationCandidates(const std::string& login, bool fullAddress) {
  const std::string text = LowerCase(Trim(login));
  std::vector<std::int32_t> result;
  // add appends only ids not yet present, so each id keeps its first place.
  auto add = [&](const std::vector<std::int32_t>& ids) {
    for (std::int32_t id : ids) {
      if (std::find(result.begin(), result.end(), id) == result.end()) result.push_back(id);
    }
  };
  const std::size_t at = text.rfind('@');
  TOdbcSession& s = StorageSession();
  // userType comes from a constant and is spliced into the SQL text; the login parts are bound as
  // values.
  const std::string userType = std::to_string(kUserAccountType);
  if (at != std::string::npos) {
    const std::string local = text.substr(0, at);
    const std::string domain = text.substr(at + 1);
    // The login's own domain first: by alias or by mailbox.
    add(IdsOf(s.Query(
        "SELECT DISTINCT m.id FROM mail_accounts m LEFT JOIN mail_aliases a ON a.account_id = m.id "
        "WHERE m.domain_name = ? AND m.account_type = " + userType + " AND (m.mailbox = ? OR a.alias_name = ?) "
        "ORDER BY m.id",
        {Text(domain), Text(local), Text(local)}, {TSqlColumn::Int})));
    // With fullAddress only the domain-qualified match counts. Without it, the whole login, '@'
    // and domain included, is then tried as a mailbox name in every domain.
    if (fullAddress) return result;
  } else if (fullAddress) {
    return result;
  }
  // Then every domain: the login as a mailbox name.
  add(IdsOf(s.Query("SELECT m.id FROM mail_accounts m WHERE m.account_type = " + userType +
                        " AND m.mailbox = ?" + kDomainOrder,
                    {Text(text)}, {TSqlColumn::Int})));
  return result;
}

bool DbReadAccount(std::int32_t id, std::uint8_t* record, std::string* domain) {
  const auto rows = AccountRows("WHERE m.id = ?", {Int(id)});
  if (rows.empty()) return false;
  DecodeAccountRow(rows[0], record, domain);
  return true;
}

bool DbFindUserString(const std::string& text, std::uint8_t* record, std::string& domain) {
  // The text is matched literally: LIKE's own characters are escaped.
  const std::string pattern = DbLikeSubstringPattern(LowerCase(text));
  // full_name is stored lower-cased by DbSaveUsers, so the pattern is lower-cased too; the first
  // account in domain-list order wins.
  const auto rows = AccountRows("WHERE m.full_name LIKE ? ESCAPE '!'", {Text(pattern)}, kDomainOrder);
  if (rows.empty()) return false;
  DecodeAccountRow(rows[0], record, &domain);
  return true;
}

std::int32_t DbGetUsers(const std::string& domain, std::uint8_t* record, std::int32_t number, bool byPosition) {
  // Returns the domain's account count on success, 0 for an empty domain, and -1 when the position
  // or number finds no account.
  const std::int64_t count = CountAccounts(domain);
  if (count == 0) return 0;
  // Without byPosition, number is taken as the row number itself.
  std::int32_t id = number;
  if (byPosition) {
    std::vector<std::int32_t> ids;
    // Position n is the nth id of the domain in ascending order: ids {4, 9, 12} with number 1 give
    // row 9.
    DbAccountIds(domain, "", ids);
    if (number < 0 || std::size_t(number) >= ids.size()) return -1;
    id = ids[std::size_t(number)];
  }
  // The domain test keeps another domain's row number from being read through this one.
  const auto rows = AccountRows("WHERE m.id = ? AND m.domain_name = ?", {Int(id), Text(DomainKey(domain))});
  if (rows.empty()) return -1;
  DecodeAccountRow(rows[0], record, nullptr);
  // The count is capped at INT32_MAX before narrowing.
  return std::int32_t(std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t DbGetUsersIndex(const std::string& domain, const std::string& aliases) {
  const auto ids = AccountsWithAlias(domain, aliases);
  return ids.empty() ? -1 : ids.front();
}

bool DbAccountIds(const std::string& domain, const std::string& filter, std::vector<std::int32_t>& ids) {
  TDbAccountFilter parsed;
  if (!ParseDbAccountFilter(filter, parsed)) return false;
  const std::string key = DomainKey(domain);
  std::string where = "WHERE m.domain_name = ?";
  std::vector<TSqlValue> params{Text(key)};
  // Type -1 means no type test.
  if (parsed.Type >= 0) {
    where += " AND m.account_type = ?";
    params.push_back(Int(parsed.Type));
  }
  if (parsed.HasText) {
    // The text is a value, never SQL; its "%" and "_" match themselves.
    const std::string pattern = DbLikeSubstringPattern(LowerCase(parsed.Text));
    where +=
        " AND (m.full_name LIKE ? ESCAPE '!' OR m.id IN (SELECT a.account_id FROM mail_aliases a"
        " WHERE a.domain_name = ? AND a.alias_name LIKE ? ESCAPE '!'))";
    params.push_back(Text(pattern));
    params.push_back(Text(key));
    params.push_back(Text(pattern));
  }
  ids = IdsOf(StorageSession().Query("SELECT m.id FROM mail_accounts m " + where + " ORDER BY m.id", params,
                                     {TSqlColumn::Int}));
  return true;
}

std::vector<std::int32_t> DbGroupAliasAccounts(const std::string& domain) {
  // Each account of the domain with an alias matching "[%" is listed once, in ascending order.
  return IdsOf(StorageSession().Query(
      "SELECT DISTINCT account_id FROM mail_aliases WHERE domain_name = ? AND alias_name LIKE ? ORDER BY account_id",
      {Text(DomainKey(domain)), Text("[%")}, {TSqlColumn::Int}));
}

bool DbCheckNewAlias(const std::string& domain, const std::string& aliases) {
  // True when no account of the domain holds any of the aliases.
  return AccountsWithAlias(domain, aliases).empty();
}

bool DbCheckForMailbox(const std::string& mailbox, const std::string& password, const std::string& aliases,
                       bool boundDomains, const std::string& domain) {
  // True when some other user account with this mailbox name decodes to the same password; the
  // account itself is recognised by its aliases in its own domain.
  TOdbcSession& s = StorageSession();
  const std::string own = DomainKey(domain);
  // With bound domains only those sharing an address with the account's
  // domain can answer the same login.
  std::set<std::string> allowed;
  bool restricted = false;
  // An own domain with an empty address list leaves the search unrestricted.
  if (boundDomains) {
    const auto ownRows = s.Query("SELECT ip_list FROM mail_domains WHERE name = ?", {Text(own)}, {TSqlColumn::Text});
    const auto ownIps = ownRows.empty() ? std::vector<std::string>{} : IpItems(ownRows[0][0].bytes);
    if (!ownIps.empty()) {
      restricted = true;
      allowed.insert(own);
      for (const TSqlRow& row :
           s.Query("SELECT name, ip_list FROM mail_domains", {}, {TSqlColumn::Text, TSqlColumn::Text})) {
        for (const std::string& ip : IpItems(row[1].bytes)) {
          // A domain is allowed when it shares at least one address item with the account's
          // domain.
          if (std::find(ownIps.begin(), ownIps.end(), ip) != ownIps.end()) allowed.insert(row[0].bytes);
        }
      }
    }
  }
  // Accounts of the own domain holding one of the given aliases are treated as the account itself
  // and skipped below.
  const auto self = AccountsWithAlias(own, aliases);
  const auto rows = AccountRows("WHERE m.account_type = ? AND m.mailbox = ?",
                                {Int(kUserAccountType), Text(LowerCase(Trim(mailbox)))});
  for (const TSqlRow& row : rows) {
    const std::string& rowDomain = row[1].bytes;
    if (restricted && !allowed.count(rowDomain)) continue;
    if (rowDomain == own && std::find(self.begin(), self.end(), std::int32_t(row[0].number)) != self.end()) continue;
    std::string plain;
    // A stored password that fails to decode is passed over, not reported.
    if (DecodeStoredPassword(row[2].bytes, plain, DbState().PasswordKey) && plain == password) return true;
  }
  return false;
}

bool DbSaveUsers(const std::string& domain, const std::uint8_t* record, std::int32_t& number) {
  const std::string key = DomainKey(domain);
  // An invalid name throws rather than returning false.
  if (!ValidDomainName(key)) throw std::runtime_error("Invalid domain name");
  const std::uint8_t type = record[kTypeField.offset];
  std::uint8_t image[kDbAccountSize];
  std::memcpy(image, record, kDbAccountSize);
  std::string mailbox;
  std::string stored;
  if (type == kUserAccountType) {
    mailbox = LowerCase(Trim(ShortString(record, kMailboxField)));
    stored = EncodeStoredPassword(ShortString(record, kPasswordField), DbState().PasswordKey);
    // The password lives only in its stored form; the whole field is
    // cleared so no older, longer password survives in its tail.
    std::memset(image + kPasswordField.offset, 0, kPasswordField.size);
  }
  // full_name is lower-cased for the case-insensitive LIKE searches; the image keeps the original
  // case.
  const std::string fullName = LowerCase(ShortString(record, kFullNameField));
  const std::string aliases = ShortString(record, kAliasesField);
  const std::string blob(reinterpret_cast<const char*>(image), kDbAccountSize);
  TOdbcSession& s = StorageSession();
  return InTransaction(s, [&] {
    std::int32_t id = number;
    // A negative number asks for a new account with the next counter value. Any other number must
    // already exist in this domain or the update throws.
    if (number < 0) {
      id = NextAccountId(s);
      s.Execute(
          "INSERT INTO mail_accounts (id, domain_name, account_type, mailbox, full_name, password, image) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)",
          {Int(id), Text(key), Int(type), Text(mailbox), Text(fullName), Text(stored), TSqlValue::Blob(blob)});
    } else {
      const std::int64_t changed = s.Execute(
          "UPDATE mail_accounts SET account_type = ?, mailbox = ?, full_name = ?, password = ?, image = ? "
          "WHERE id = ? AND domain_name = ?",
          {Int(type), Text(mailbox), Text(fullName), Text(stored), TSqlValue::Blob(blob), Int(id), Text(key)});
      if (changed != 1) throw std::runtime_error("No account with that number in the domain");
      // Aliases are replaced, not merged: the old rows go, and InsertAliases writes the current
      // list.
      s.Execute("DELETE FROM mail_aliases WHERE account_id = ?", {Int(id)});
    }
    InsertAliases(s, id, key, aliases);
    // On success number holds the row number, new or given. Non-user accounts are stored with an
    // empty mailbox and password.
    number = id;
    return true;
  });
}

bool DbDeleteUsers(const std::string& domain, std::int32_t number) {
  TOdbcSession& s = StorageSession();
  return InTransaction(s, [&] {
    // Row numbers are unique over all domains: a number given with the wrong
    // domain must not reach another domain's account.
    if (s.Execute("DELETE FROM mail_accounts WHERE id = ? AND domain_name = ?", {Int(number), Text(DomainKey(domain))}) == 0)
      return false;
    // Aliases are removed only after the account row itself was deleted in this domain.
    s.Execute("DELETE FROM mail_aliases WHERE account_id = ?", {Int(number)});
    return true;
  });
}

std::int32_t DbGetDomainCount() {
  const auto rows = StorageSession().Query("SELECT COUNT(*) FROM mail_domains", {}, {TSqlColumn::Int});
  return rows.empty() ? 0 : std::int32_t(rows[0][0].number);
}

std::int32_t DbGetDomains(std::uint8_t* block, std::int32_t count) {
  if (count <= 0) return 0;
  const auto rows = StorageSession().Query("SELECT name, ip_list FROM mail_domains ORDER BY list_order, name", {},
                                           {TSqlColumn::Text, TSqlColumn::Text}, std::size_t(count));
  std::int32_t filled = 0;
  for (const TSqlRow& row : rows) {
    std::uint8_t* entry = block + std::size_t(filled) * kDbDomainEntrySize;
    std::memset(entry, 0, kDbDomainEntrySize);
    // The name sits at offset 0 as string[94]; the last byte is 1 when the domain has any address
    // list items, else 0.
    PutShortString(entry, 0, kDomainNameMax, row[0].bytes);
    entry[kDbDomainEntrySize - 1] = IpItems(row[1].bytes).empty() ? 0 : 1;
    ++filled;
  }
  return filled;
}

bool DbGetDomain(const std::string& name, std::uint8_t* record) {
  const auto rows =
      StorageSession().Query("SELECT image FROM mail_domains WHERE name = ?", {Text(DomainKey(name))}, {TSqlColumn::Blob});
  // A domain added by DbAddDomain has a NULL image and reads as not found.
  if (rows.empty() || rows[0][0].IsNull()) return false;
  if (rows[0][0].bytes.size() != kDbDomainSize) throw std::runtime_error("Damaged domain record in the database");
  std::memcpy(record, rows[0][0].bytes.data(), kDbDomainSize);
  return true;
}

namespace {

void InsertDomain(TOdbcSession& s, const std::string& key, const TSqlValue& image) {
  const auto rows = s.Query("SELECT MAX(list_order) FROM mail_domains", {}, {TSqlColumn::Int});
  // A new domain goes after all others: MAX(list_order) + 1, or 0 in an empty table.
  const std::int64_t order = rows.empty() || rows[0][0].IsNull() ? 0 : rows[0][0].number + 1;
  s.Execute("INSERT INTO mail_domains (name, list_order, ip_list, image) VALUES (?, ?, ?, ?)",
            {Text(key), Int(order), Text(""), image});
}

bool DomainExists(TOdbcSession& s, const std::string& key) {
  return !s.Query("SELECT name FROM mail_domains WHERE name = ?", {Text(key)}, {TSqlColumn::Text}).empty();
}

}  // namespace

bool DbSetDomain(const std::string& name, const std::uint8_t* record) {
  const std::string key = DomainKey(name);
  if (!ValidDomainName(key)) return false;
  const TSqlValue image = TSqlValue::Blob(std::string(reinterpret_cast<const char*>(record), kDbDomainSize));
  TOdbcSession& s = StorageSession();
  return InTransaction(s, [&] {
    // Update first; zero changed rows means the domain is new, and it is appended to the list.
    if (s.Execute("UPDATE mail_domains SET image = ? WHERE name = ?", {image, Text(key)}) == 0) {
      InsertDomain(s, key, image);
    }
    return true;
  });
}

bool DbAddDomain(const std::string& name) {
  const std::string key = DomainKey(name);
  if (!ValidDomainName(key)) return false;
  TOdbcSession& s = StorageSession();
  return InTransaction(s, [&] {
    // An existing domain is left untouched.
    if (!DomainExists(s, key)) InsertDomain(s, key, TSqlValue{});
    return true;
  });
}

bool DbDeleteDomain(const std::string& name) {
  const std::string key = DomainKey(name);
  TOdbcSession& s = StorageSession();
  return InTransaction(s, [&] {
    s.Execute("DELETE FROM mail_aliases WHERE domain_name = ?", {Text(key)});
    const std::int64_t accounts = s.Execute("DELETE FROM mail_accounts WHERE domain_name = ?", {Text(key)});
    // True when the domain row or any of its accounts existed.
    return s.Execute("DELETE FROM mail_domains WHERE name = ?", {Text(key)}) > 0 || accounts > 0;
  });
}

bool DbMakeDomainPrimary(const std::string& name) {
  const std::string key = DomainKey(name);
  TOdbcSession& s = StorageSession();
  return InTransaction(s, [&] {
    const auto rows =
        s.Query("SELECT name, list_order FROM mail_domains ORDER BY list_order, name", {}, {TSqlColumn::Text, TSqlColumn::Int});
    if (rows.empty()) return false;
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const TSqlRow& r) { return r[0].bytes == key; });
    if (it == rows.end()) return false;
    // Already first: nothing changes.
    if (it == rows.begin()) return true;
    // The two domains trade places, as the domain list does.
    const TSqlRow& first = rows.front();
    // With orders 0 for the first and 3 for the chosen domain, they become 3 and 0; the domains
    // between keep their places.
    s.Execute("UPDATE mail_domains SET list_order = ? WHERE name = ?", {Int((*it)[1].number), Text(first[0].bytes)});
    s.Execute("UPDATE mail_domains SET list_order = ? WHERE name = ?", {Int(first[1].number), Text(key)});
    return true;
  });
}

bool DbRenameDomain(const std::string& oldName, const std::string& newName) {
  const std::string from = DomainKey(oldName);
  const std::string to = DomainKey(newName);
  if (!ValidDomainName(to)) return false;
  if (from == to) return true;
  TOdbcSession& s = StorageSession();
  return InTransaction(s, [&] {
    // The check throws before any update is issued.
    if (DomainExists(s, to)) throw std::runtime_error("A domain with the new name exists");
    const std::int64_t renamed = s.Execute("UPDATE mail_domains SET name = ? WHERE name = ?", {Text(to), Text(from)});
    const std::int64_t accounts =
        s.Execute("UPDATE mail_accounts SET domain_name = ? WHERE domain_name = ?", {Text(to), Text(from)});
    s.Execute("UPDATE mail_aliases SET domain_name = ? WHERE domain_name = ?", {Text(to), Text(from)});
    // Alias rows follow the rename but do not count toward the result.
    return renamed > 0 || accounts > 0;
  });
}

void DbSetDomainIP(const std::string& name, const std::string& ipList) {
  // A single statement with no transaction; a name without a row changes nothing. The list is
  // trimmed and cut to 255 before it is stored.
  StorageSession().Execute("UPDATE mail_domains SET ip_list = ? WHERE name = ?",
                           {Text(DbCut(Trim(ipList), 255)), Text(DomainKey(name))});
}
