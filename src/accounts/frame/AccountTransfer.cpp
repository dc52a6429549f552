/*
 * Reads and writes the comma-separated export lines and carries out account and domain export and
 * import through the data-access wrappers. For export, FindInit opens a domain's list, FindNext
 * loads each record into record_ (asking for the whole record when remote or in database storage),
 * and BuildExportLine joins five fields, the last being the Base64 backup. For import, New clears
 * the record, FillImportedAccount fills it from a line, and Save moves a user's mailbox folder if
 * another account holds it and then stores the record. The object keeps the mailbox folders in use
 * and each domain's folder as caches filled at first use; Save adds each stored account to the
 * first. TDomainObject::Save adds a name to the domain list, writes a default record and takes the
 * name back off the list if any step fails.
 */
#include "accounts/frame/AccountTransfer.h"

#include <charconv>
#include <cstring>

#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/mime/Base64.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "store/accounts/DomainList.h"
#include "store/data/AccountsFrameState.h"
#include "store/data/DataAccess.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerSettingsStore.h"

namespace {

// Only a value with a comma is quoted, so values without commas keep their quotes as they are. For
// example, a,"b" becomes "a,""b""".
std::string AccountExportValue(const std::string& value) {
  if (value.find(',') == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// The bytes Trim takes off.
bool IsAccountExportBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The quoted form of the field starting at `at` (its opening quote): true
// with the text and the position after the field's comma (or the end) when
// the closing quote ends the field and the text holds a comma.
bool ReadQuotedAccountField(std::string_view line, std::size_t at, std::string& text, std::size_t& next) {
  text.clear();
  // Starts after the opening quote.
  std::size_t i = at + 1;
  while (i < line.size()) {
    if (line[i] != '"') {
      text += line[i++];
      continue;
    }
    // A doubled quote is one literal quote: "" adds ".
    if (i + 1 < line.size() && line[i + 1] == '"') {
      text += '"';
      i += 2;
      continue;
    }
    // A single quote closes the value. Blanks after it are skipped, and anything but a comma or
    // the line end makes the caller read the field as plain text.
    std::size_t k = i + 1;
    while (k < line.size() && IsAccountExportBlank(line[k])) ++k;
    if (k < line.size() && line[k] != ',') return false;
    // Quoted text without a comma is read as plain, so a written value such as "x" keeps its
    // quotes.
    if (text.find(',') == std::string::npos) return false;
    next = k < line.size() ? k + 1 : line.size();
    return true;
  }
  // No closing quote, so the field is read as plain text.
  return false;
}

}  // namespace

std::string JoinAccountExportLine(const TAccountExportFields& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    line += AccountExportValue(fields[i]);
  }
  return line;
}

TAccountExportFields SplitAccountImportLine(std::string_view text) {
  TAccountExportFields fields;
  // Trimming the whole line removes its CR LF and any outer blanks before fields are cut.
  const std::string trimmed = Trim(text);
  const std::string_view line = trimmed;
  std::size_t at = 0;
  // Stops after five fields, ignoring later text, and stops early once `at` passes the end, which
  // leaves the remaining fields empty.
  for (std::size_t f = 0; f < fields.size() && at < line.size(); ++f) {
    std::size_t start = at;
    while (start < line.size() && IsAccountExportBlank(line[start])) ++start;
    std::size_t next = 0;
    // If the quoted read fails, the field is read as plain text from `at`. Trim then drops the
    // same leading blanks.
    if (start < line.size() && line[start] == '"' && ReadQuotedAccountField(line, start, fields[f], next)) {
      at = next;
      continue;
    }
    const std::size_t comma = line.find(',', at);
    const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    // For example, the line " a , b" gives "a" and "b", and the other three fields stay empty.
    fields[f] = Trim(line.substr(at, end - at));
    // A line that ends at this field leaves the rest empty; a line that ends
    // with a comma does too.
    at = comma == std::string_view::npos ? line.size() + 1 : comma + 1;
  }
  return fields;
}

std::string AccountBackupText(const TAccountRecord& record) {
  const auto bytes = record.Bytes();
  return Base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool RestoreAccountBackup(std::string_view text, TAccountRecord& record) {
  const std::string bytes = Base64Decode(text);
  // Text that decodes to any other length leaves the record as it was.
  if (bytes.size() != kAccountRecordSize) return false;
  std::memcpy(record.Bytes().data(), bytes.data(), bytes.size());
  return true;
}

std::string AccountImportDomain(std::string_view field) {
  const std::size_t at = field.rfind('@');
  if (at == std::string_view::npos) return {};
  return LowerCase(Trim(field.substr(at + 1)));
}

std::uint8_t AccountExportType(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts no sign and no blanks, and the end check rejects trailing text. So "-1",
  // "7x" and "300" all give 0.
  if (error != std::errc() || end != text.data() + text.size() || value > 255) return 0;
  return static_cast<std::uint8_t>(value);
}

// -- The account object --

TAccountObject::TAccountObject(TDataAccess& data) : data_(data) {}

// Closes an enumeration that is still open.
TAccountObject::~TAccountObject() { FindDone(); }

bool TAccountObject::FindInit(const std::string& domain) {
  // Closes any earlier list first so the cursor is never opened twice.
  FindDone();
  domain_ = domain;
  // The flag is cleared before the call so that a failure the wrappers report counts even when the
  // call returns true.
  data_.OperationFailed = false;
  enumerating_ = data_.ServerOpenAccountList(cursor_, domain, "", 1, 0) && !data_.OperationFailed;
  return enumerating_;
}

bool TAccountObject::FindNext() {
  // ServerNextAccount returns true at the end of the list.
  if (!enumerating_ || data_.ServerNextAccount(cursor_)) return false;
  record_ = cursor_.Record;
  // A listing from a database or a server carries only part of a record:
  // the export takes the whole of it.
  if (data_.Remote() || ServerSettings().StorageMode() == kStorageDatabase) {
    TAccountRecord full;
    data_.OperationFailed = false;
    // The whole record is fetched by the first alias and the domain FindInit stored. A failed
    // fetch ends the walk for the caller just as the end of the list does.
    if (!data_.ServerGetAccountByAddress(FirstListItem(record_.Aliases()) + "@" + domain_, full) ||
        data_.OperationFailed)
      return false;
    record_ = full;
  }
  return true;
}

void TAccountObject::FindDone() {
  if (!enumerating_) return;
  enumerating_ = false;
  data_.ServerCloseAccountList(cursor_);
}

std::string TAccountObject::GetProperty(const std::string& name) const {
  return CompareText(name, kAccountBackupProperty) == 0 ? AccountBackupText(record_) : std::string();
}

void TAccountObject::SetProperty(const std::string& name, const std::string& value) {
  // The restore's result is ignored: a backup that fails to decode leaves the record unchanged.
  if (CompareText(name, kAccountBackupProperty) == 0) RestoreAccountBackup(value, record_);
}

void TAccountObject::New(const std::string& address) {
  address_ = address;
  // The address is kept only for Save, which takes the domain from it.
  record_ = TAccountRecord();
}

namespace {

// A mailbox folder as the server resolves it (below the mail root unless
// absolute, "\" separators, a final "\"), in lower case: folders are
// compared as the server's file system may, without regard to case.
std::string ComparableMailbox(const std::string& folder) {
  // A blank folder gives an empty string, and callers treat that as having no folder. Such
  // accounts therefore never clash with one another.
  if (Trim(folder).empty()) return {};
  std::string path;
  MailboxPath(folder, false, "", path);
  return LowerCase(path);
}

bool MailboxWithin(const std::string& folder, const std::string& root) {
  // A plain prefix test. An empty root is refused because it would match every folder.
  return !root.empty() && folder.size() >= root.size() && folder.compare(0, root.size(), root) == 0;
}

}  // namespace

bool MailboxFolderStored(TDataAccess& data, const std::string& folder) {
  const std::string wanted = ComparableMailbox(folder);
  if (wanted.empty()) return false;
  bool found = false;
  // Stops at the first match in any domain and skips domains whose list cannot be opened.
  for (int i = 0; i < GetDomainCount() && !found; ++i) {
    TAccountCursor cursor;
    if (!data.ServerOpenAccountList(cursor, GetDomainName(i), "", 1, 0)) continue;
    while (!found && !data.ServerNextAccount(cursor))
      found = cursor.Record.IsUser() && ComparableMailbox(cursor.Record.MailboxFolder()) == wanted;
    data.ServerCloseAccountList(cursor);
  }
  return found;
}

const std::vector<TAccountObject::TUsedMailbox>& TAccountObject::UsedMailboxes() {
  // The flag is set before reading, so the list is built at most once per object even when some
  // domain's list fails to open.
  if (usedMailboxesRead_) return usedMailboxes_;
  usedMailboxesRead_ = true;
  // Read once per import; each account stored since is added by Save.
  for (int i = 0; i < GetDomainCount(); ++i) {
    const std::string domain = GetDomainName(i);
    TAccountCursor cursor;
    if (!data_.ServerOpenAccountList(cursor, domain, "", 1, 0)) continue;
    while (!data_.ServerNextAccount(cursor)) {
      const TAccountRecord& record = cursor.Record;
      if (!record.IsUser()) continue;
      // Accounts without a folder are left out.
      if (std::string folder = ComparableMailbox(record.MailboxFolder()); !folder.empty())
        usedMailboxes_.push_back({std::move(folder), domain, record.Aliases()});
    }
    data_.ServerCloseAccountList(cursor);
  }
  return usedMailboxes_;
}

void TAccountObject::ClaimMailboxFolder(const std::string& domain) {
  // Only user accounts have a mailbox folder to claim.
  if (!record_.IsUser()) return;
  const std::string folder = ComparableMailbox(record_.MailboxFolder());
  if (folder.empty()) return;
  bool foreign = false;
  int domainIndex = -1;
  // The import's own domain is skipped, and its index is kept for the new folder name. The folder
  // is foreign if it lies under another domain's name below the mail root or under that domain's
  // own folder, for example "b.com\joe\" when importing into a.com while b.com exists.
  for (int i = 0; i < GetDomainCount() && !foreign; ++i) {
    const std::string name = GetDomainName(i);
    if (name == domain) {
      domainIndex = i;
      continue;
    }
    foreign = MailboxWithin(folder, ComparableMailbox(name + "\\")) ||
              MailboxWithin(folder, ComparableMailbox(DomainFolderOf(i)));
  }
  // Next, a folder already used by another address is foreign. The same domain with matching
  // aliases counts as the same account.
  for (const TUsedMailbox& used : UsedMailboxes()) {
    if (foreign) break;
    const bool sameAddress = used.Domain == domain && AliasListsMatch(used.Aliases, record_.Aliases(), false);
    foreign = used.Folder == folder && !sameAddress;
  }
  if (!foreign) return;
  std::string fresh;
  // When the domain is not in the list, an empty domain folder is passed.
  MakeMailboxFolderName(domain, record_.Aliases(), domainIndex >= 0 ? DomainFolderOf(domainIndex) : "", fresh);
  record_.SetMailboxFolder(fresh);
}

std::string TAccountObject::DomainFolderOf(int index) {
  const std::string name = GetDomainName(index);
  if (const auto found = domainFolders_.find(name); found != domainFolders_.end()) return found->second;
  TDomainRecord record;
  // The earlier flag is saved so the caller still sees an earlier failure, and this read's own
  // failure is added to it.
  const bool failed = data_.OperationFailed;
  data_.OperationFailed = false;
  data_.ServerGetDomainRecord(record, index, false);
  // A read that failed is asked again for the next account.
  if (!data_.OperationFailed) domainFolders_.emplace(name, record.DomainFolder());
  data_.OperationFailed = data_.OperationFailed || failed;
  // After a failed read, this returns the folder of the default-constructed record.
  return record.DomainFolder();
}

bool TAccountObject::Save() {
  const std::string domain = AccountImportDomain(address_);
  ClaimMailboxFolder(domain);
  // NewAccount is set only for this save and restored afterwards, so the frame's own flag is left
  // as it was.
  const bool wasNew = data_.Frame.NewAccount;
  data_.Frame.NewAccount = true;
  data_.OperationFailed = false;
  data_.ServerSaveAccount(domain, record_, -1);
  data_.Frame.NewAccount = wasNew;
  if (data_.OperationFailed) return false;
  // The cache is extended only once it has been read. Before that, the first read gets this
  // account from the server.
  if (record_.IsUser() && usedMailboxesRead_)
    if (std::string folder = ComparableMailbox(record_.MailboxFolder()); !folder.empty())
      usedMailboxes_.push_back({std::move(folder), domain, record_.Aliases()});
  return true;
}

namespace {
// The part of a full name the line carries.
std::string AccountExportName(const TAccountRecord& record) {
  const std::string name = record.FullName();
  // Without a ";", find returns npos and the whole name is kept.
  return name.substr(0, name.find(';'));
}
}  // namespace

std::string BuildExportLine(TAccountObject& accounts, const std::string& domain) {
  const TAccountRecord& record = accounts.Data();
  TAccountExportFields fields;
  fields[0] = record.Aliases() + "@" + domain;
  fields[1] = AccountExportName(record);
  fields[2] = std::to_string(record.U_Type());
  // Only user accounts export their password.
  fields[3] = record.IsUser() ? record.Password() : std::string();
  fields[4] = accounts.GetProperty(kAccountBackupProperty);
  return JoinAccountExportLine(fields);
}

void FillImportedAccount(TAccountObject& accounts, TDataAccess& data, std::string_view line) {
  TAccountRecord& record = accounts.Data();
  const TAccountExportFields fields = SplitAccountImportLine(line);
  // An empty first field leaves the record as it was.
  if (fields[0].empty()) return;
  const std::string alias = Trim(fields[0].substr(0, fields[0].find('@')));
  // Order matters here: zeros, then the defaults, then the backup, which overwrites every byte
  // when it decodes, then the line's own fields.
  record = TAccountRecord();
  if (ServerSettings().UseAccountDefaults()) data.ServerConvertAccountOptions(1, "", "", record.Bytes());
  if (!fields[4].empty()) accounts.SetProperty(kAccountBackupProperty, fields[4]);
  // A field that only repeats what the backup restored leaves it alone: the
  // line holds the full name up to its first ";" and trimmed values, and
  // writing those over the record would lose the rest of them.
  if (!alias.empty() && alias != Trim(record.Aliases())) record.SetAliases(alias);
  if (!fields[1].empty() && fields[1] != Trim(AccountExportName(record))) record.SetFullName(fields[1]);
  if (!fields[3].empty() && fields[3] != Trim(record.Password())) record.SetPassword(fields[3]);
  // The type is always written when present, even over the backup's type, and text that is not a
  // valid type becomes 0.
  if (!fields[2].empty()) record.SetU_Type(AccountExportType(fields[2]));
}

// -- The domain object --

TDomainObject::TDomainObject(TDataAccess& data, std::function<bool()> storeSettings)
    : data_(data), storeSettings_(std::move(storeSettings)) {}

// The name is normalised here, so Save's tests and the list see the trimmed, lower-case form.
void TDomainObject::New(const std::string& name) { name_ = LowerCase(Trim(name)); }

bool TDomainObject::Save() {
  // The name becomes a folder of the server: the same test as the domain page's.
  if (name_.empty() || !IsValidDomainName(name_) || name_ == "." || name_ == ".." || IsLocalDomain(name_))
    return false;
  // The count before the add is the index the record is written to and removed from.
  const int at = GetDomainCount();
  if (!AddDomainToList(name_, 1)) return false;
  data_.OperationFailed = false;
  data_.ServerNotifyDomainCreated(name_);
  // The default record is written only when the server accepted the new domain.
  if (!data_.OperationFailed) {
    TDomainRecord record;
    record.SetAdministratorAlias(kDefaultReservedNames);
    data_.ServerPutDomainRecord(record, at, true);
  }
  // Settings are stored locally only, and a failed store counts as a failure of the save.
  if (!data_.OperationFailed && !data_.Remote() && storeSettings_ && !storeSettings_()) data_.OperationFailed = true;
  if (data_.OperationFailed) {
    // Any failure takes the name back off the list.
    RemoveDomainFromList(at);
    return false;
  }
  return true;
}
