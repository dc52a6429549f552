/*
 * Reads a domain's accounts, either from the domain's users file through TAccountFileReader or
 * from the database library, as AccountDatabaseMode chooses on each call. Single lookups, the list
 * cursor and the questions across domains all follow this split. In file mode the scans test
 * scrambled fields in place and decode a whole record only for a match. A cursor's record may
 * point into the reader's buffer, so it must be settled before that buffer is reused or freed.
 */
#include "store/accounts/AccountStore.h"

#include <vector>

#include "foundation/StringUnit.h"
#include "store/accounts/AccountFile.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// Offsets and capacities from the field table let the file-mode scans read the mailbox and full
// name straight out of a scrambled image, without decoding the record.
constexpr std::size_t kMailboxOffset = AccountField(TAccountFieldId::Mailbox).offset;
constexpr std::size_t kMailboxCapacity = AccountField(TAccountFieldId::Mailbox).capacity;
constexpr std::size_t kFullNameOffset = AccountField(TAccountFieldId::FullName).offset;
constexpr std::size_t kFullNameCapacity = AccountField(TAccountFieldId::FullName).capacity;
// The user type as stored, compared with the record's first unscrambled byte.
constexpr std::uint8_t kUserTypeByte = static_cast<std::uint8_t>(TAccountType::User);



// The names of the listed domains, in list order.
std::vector<std::string> ListedDomains() {
  // Empty names from the domain list are skipped, so the result may be shorter than
  // GetDomainCount.
  std::vector<std::string> names;
  const int count = GetDomainCount();
  for (int i = 0; i < count; ++i) {
    std::string name = GetDomainName(i);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

bool AccountDatabaseMode() { return ServerSettings().StorageMode() == kStorageDatabase; }
bool AccountDatabaseActive() { return AccountDatabaseMode() && DatabaseLibraryLoaded(); }

// ---- reading ---------------------------------------------------------------

std::int32_t ReadAccountRecord(const std::string& domain, TAccountRecord& record, std::int32_t number) {
  // Returns the account count, not success. With no library or no users file it returns 0 and an
  // empty record. A number out of range also leaves the record empty but still returns the count:
  // with 5 records, number 7 gives zeros and 5.
  record = TAccountRecord();
  if (AccountDatabaseMode()) {
    if (!DatabaseLibraryLoaded()) return 0;
    return DBGetUsers(domain, record.Bytes(), number);
  }
  TAccountFileReader reader;
  if (!reader.Open(UsersFileOf(domain), 1)) return 0;
  const std::int32_t count = reader.Count();
  if (number >= 0 && number < count && reader.Seek(number)) {
    if (const std::uint8_t* raw = reader.Next()) DecodeAccountImage(raw, record);
  }
  return count;
}

std::int32_t ReadRealAccountRecord(const std::string& domain, TAccountRecord& record, std::int32_t number) {
  if (!AccountDatabaseMode()) return ReadAccountRecord(domain, record, number);
  record = TAccountRecord();
  // Unlike ReadAccountRecord, a missing library gives -1 here, not 0.
  if (!DatabaseLibraryLoaded()) return -1;
  return DBGetUsersReal(domain, record.Bytes(), number);
}

// Database only. Walks the ids DBGetGroupAliasUsers lists, skips those whose record cannot be
// read, and returns the first whose alias list matches, copying it when record is given. It
// returns -1 for empty aliases, no match or file mode.
std::int32_t FindGroupAliasAccount(const std::string& domain, const std::string& aliases, TAccountRecord* record) {
  if (!AccountDatabaseActive()) return -1;
  const TAliasMatcher matcher(aliases);
  std::vector<std::int32_t> ids;
  if (matcher.Empty() || !DBGetGroupAliasUsers(domain, ids)) return -1;
  for (std::int32_t id : ids) {
    TAccountRecord candidate;
    if (DBGetUsers(domain, candidate.Bytes(), id) <= 0) continue;
    if (!matcher.Matches(candidate.Aliases(), true)) continue;
    if (record) *record = candidate;
    return id;
  }
  return -1;
}

std::int32_t FindAccountIndex(const std::string& domain, const std::string& aliases) {
  if (AccountDatabaseMode()) {
    if (!DatabaseLibraryLoaded()) return -1;
    const std::int32_t number = DBGetUsersIndex(domain, aliases);
    // When the index lookup misses, accounts reached through a group alias are searched next.
    return number >= 0 ? number : FindGroupAliasAccount(domain, aliases, nullptr);
  }
  const TAliasMatcher matcher(aliases);
  if (matcher.Empty()) return -1;
  TAccountFileReader reader;
  if (!reader.Open(UsersFileOf(domain))) return -1;
  TFieldBuffer field;
  while (const std::uint8_t* raw = reader.Next())
    if (matcher.Matches(ScrambledAliases(raw, field), true)) return reader.Position();
  return -1;
}

// ---- cursor ----------------------------------------------------------------

TAccountCursor::TAccountCursor() = default;
// Closing here settles the record, so a cursor dropped mid-list leaves no record pointing into a
// freed reader.
TAccountCursor::~TAccountCursor() { CloseAccountList(*this); }

std::string AccountTypeFilter(TAccountType type) {
  return "U_Type = " + std::to_string(static_cast<int>(type));
}

bool OpenAccountList(const std::string& domain, TAccountCursor& cursor, const std::string& filter,
                     std::uint8_t mode, std::int32_t skip) {
  // Every field is reset after any open list is closed, so a reused cursor keeps nothing of its
  // last domain, filter or position.
  CloseAccountList(cursor);
  cursor.Record = TAccountRecord();
  cursor.Position = -1;
  cursor.Count = 0;
  cursor.Domain.clear();
  cursor.Mode = mode;
  cursor.Filter = filter;
  cursor.Database = TDBCursor{};
  if (AccountDatabaseMode()) {
    if (!DatabaseLibraryLoaded()) return false;
    cursor.Database.Filter = filter;
    cursor.Database.Mode = mode;
    if (!DBInitUsers(domain, cursor.Database, -1, skip)) return false;
    cursor.Count = cursor.Database.Count;
    cursor.Domain = domain;
    cursor.Open = true;
    return true;
  }
  auto reader = std::make_unique<TAccountFileReader>();
  if (!reader->Open(UsersFileOf(domain))) return false;
  cursor.Count = reader->Count();
  // Skips only when record skip exists, that is when the count is at least skip + 1. With skip 3
  // and 10 records it seeks to 3 and sets Position to 2, so the first NextAccount gives record 3.
  // With only 3 records the list starts at record 0.
  if (skip > 0 && cursor.Count >= skip + 1 && reader->Seek(skip)) cursor.Position = skip - 1;
  cursor.File = std::move(reader);
  cursor.Domain = domain;
  cursor.Open = true;
  return true;
}

bool NextAccount(TAccountCursor& cursor) {
  // True means the end of the list, so callers loop while it returns false. A closed cursor is
  // always at its end.
  if (!cursor.Open) return true;
  if (cursor.File) {
    // The next read past the buffered records reuses the buffer under the
    // record produced last: it keeps a copy of its image first.
    if (cursor.File->Buffered() == 0) cursor.Record.Settle();
    const std::uint8_t* raw = cursor.File->Next();
    if (!raw) return true;
    // The fields read of the record before are fetched for the one after.
    if (cursor.File->Buffered() > 0) cursor.Record.PrefetchAlike(raw + kAccountRecordSize);
    cursor.Record.SetImage(raw);
    cursor.Position = cursor.File->Position();
    return false;
  }
  if (!DatabaseLibraryLoaded()) return true;
  // The database call follows the same convention: true ends the list.
  if (DBNextUser(cursor.Database, cursor.Record.Bytes())) return true;
  cursor.Position = cursor.Database.Position;
  return false;
}

void CloseAccountList(TAccountCursor& cursor) {
  if (!cursor.Open) return;
  cursor.Record.Settle();  // its image is in the reader's buffer
  if (cursor.File) cursor.File.reset();
  else if (DatabaseLibraryLoaded()) DBDoneUsers(cursor.Database);
  cursor.Open = false;
}

// ---- questions over the accounts --------------------------------------------

std::int32_t CountUserAccounts(const std::string& domain) {
  // An empty domain counts users in every listed domain; otherwise only the domain equal to it,
  // ignoring case. In database mode each record is also checked with IsUser after the type filter.
  const std::string wanted = LowerCase(domain);
  const std::string filter = AccountTypeFilter(TAccountType::User);
  std::int32_t count = 0;
  for (const std::string& name : ListedDomains()) {
    if (!wanted.empty() && LowerCase(name) != wanted) continue;
    if (AccountDatabaseMode()) {
      TAccountCursor cursor;
      if (!OpenAccountList(name, cursor, filter, 0, 0)) continue;
      while (!NextAccount(cursor))
        if (cursor.Record.IsUser()) ++count;
      continue;
    }
    // The type byte is all a count needs; no record is decoded.
    TAccountFileReader reader;
    if (!reader.Open(UsersFileOf(name))) continue;
    while (const std::uint8_t* raw = reader.Next())
      if (ScrambledByte(raw, 0) == kUserTypeByte) ++count;
  }
  return count;
}

bool IsAliasFree(const std::string& domain, const std::string& aliases) {
  if (AccountDatabaseMode()) {
    if (!DatabaseLibraryLoaded()) return true;
    return DBCheckNewAlias(domain, aliases) && FindGroupAliasAccount(domain, aliases, nullptr) < 0;
  }
  const TAliasMatcher matcher(aliases);
  TAccountFileReader reader;
  // An empty alias list or a domain without a users file counts as free. In database mode a
  // missing library does too.
  if (matcher.Empty() || !reader.Open(UsersFileOf(domain))) return true;
  TFieldBuffer field;
  while (const std::uint8_t* raw = reader.Next())
    if (matcher.Matches(ScrambledAliases(raw, field), true)) return false;
  return true;
}

bool IsDuplicateLogin(const std::string& mailbox, const std::string& password, const std::string& aliases,
                      const std::string& domain) {
  // With e-mail logins the address tells accounts apart, so no mailbox and password pair counts as
  // a duplicate.
  if (ServerSettings().EmailLogin()) return false;
  if (AccountDatabaseMode()) {
    if (!DatabaseLibraryLoaded()) return false;
    return DBCheckForMailbox(mailbox, password, aliases, FirstDomainHasBinding(), domain);
  }
  // In file mode a duplicate is a user account with this mailbox and password in a domain that
  // shares the login. In the account's own domain, an account matching aliases is itself and is
  // passed over.
  const std::string own = LowerCase(domain);
  std::string ownBinding;
  const int ownIndex = GetDomainIndex(own, true);
  if (ownIndex >= 0) GetDomainBinding(ownIndex, ownBinding);
  const TAliasMatcher itself(aliases);
  const std::vector<std::string> domains = ListedDomains();
  for (std::size_t i = 0; i < domains.size(); ++i) {
    const std::string& name = domains[i];
    const bool isOwn = LowerCase(name) == own;
    if (!ownBinding.empty() && !isOwn) {
      // With bound addresses only the domains reached on one of them share
      // the login.
      std::string binding;
      GetDomainBinding(static_cast<int>(i), binding);
      if (!AliasListsMatch(binding, ownBinding, false)) continue;
    }
    TAccountFileReader reader;
    if (!reader.Open(UsersFileOf(name))) continue;
    TFieldBuffer field;
    while (const std::uint8_t* raw = reader.Next()) {
      if (ScrambledByte(raw, 0) != kUserTypeByte) continue;
      if (!SameText(ScrambledView(raw, kMailboxOffset, kMailboxCapacity, field), mailbox)) continue;
      TAccountRecord record;
      DecodeAccountImage(raw, record);
      // The password is compared only after decoding, and only for records whose mailbox already
      // matched.
      if (record.Password() != password) continue;
      if (isOwn && itself.Matches(record.Aliases(), false)) continue;  // the account itself
      return true;
    }
  }
  return false;
}

bool FindAccountByName(const std::string& text, TAccountRecord& record, std::string& domain) {
  record = TAccountRecord();
  domain.clear();
  const std::string wanted = LowerCase(text);
  if (AccountDatabaseMode()) return DatabaseLibraryLoaded() && DBFindUserString(wanted, record.Bytes(), domain);
  for (const std::string& name : ListedDomains()) {
    TAccountFileReader reader;
    if (!reader.Open(UsersFileOf(name))) continue;
    TFieldBuffer field;
    while (const std::uint8_t* raw = reader.Next()) {
      // Both texts are lowercased, so the search is a case-insensitive substring match on the full
      // name: "ann" finds "Joanne Smith". The first match in domain-list order wins.
      if (LowerCase(ScrambledView(raw, kFullNameOffset, kFullNameCapacity, field)).find(wanted) == std::string::npos)
        continue;
      DecodeAccountImage(raw, record);
      domain = name;
      return true;
    }
  }
  return false;
}
