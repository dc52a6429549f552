#include "store/accounts/AccountSave.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/FileLock.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/ListToken.h"
#include "foundation/LogUnit.h"
#include "foundation/RecordFile.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "store/accounts/AccountFile.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/AccountSideFiles.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/DomainList.h"
#include "store/data/DatabaseLibrary.h"
#include "store/accounts/LdapSync.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServiceNotify.h"

namespace {

constexpr int kLdapAdd = 0;
constexpr int kLdapModify = 1;
constexpr int kLdapDelete = 2;

std::mutex gSaveHooksMutex;
// The directory mirror is the store's own, so it runs in every program that
// saves accounts; the other follow-ups belong to libraries above the store.
TAccountSaveHooks& SaveHookSlot() {
  static TAccountSaveHooks hooks = [] {
    TAccountSaveHooks h;
    h.SyncAccountToLDAP = [](const TAccountRecord& record, const std::string& domain, int mode) {
      SyncAccountToLDAP(record, domain, mode);
    };
    return h;
  }();
  return hooks;
}

class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Reset(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool LdapSyncOn() {
  const TServerSettings& s = ServerSettings();
  return s.LDAPSharedAddressBook() && s.LDAPActive();
}

std::string NativeFolderOf(const std::string& fileName) {
  const std::string native = NativePath(fileName);
  const std::size_t slash = native.rfind('/');
  return slash == std::string::npos ? std::string(".") : native.substr(0, slash);
}

// ---- deleting inside the roots --------------------------------------------

bool InsideMailOrConfig(const std::string& serverPath) {
  return IsStrictlyBelow(serverPath, ServerSettings().MailPath()) || IsStrictlyBelow(serverPath, ConfigFolder());
}

// Mailbox trees live below the mail root only: a folder below the config
// folder would be another domain's account store.
bool InsideMail(const std::string& serverPath) {
  return IsStrictlyBelow(serverPath, ServerSettings().MailPath());
}

void LogRefusedDelete(const std::string& what, const std::string& path) {
  WriteLog(LogThreadId(), LogError, "Accounts", kLogSummary,
           what + " " + path + " is outside the folders it may be in and was not deleted");
}

// A file named by an account record, below the mail root or config folder.
void DeleteConfinedFile(const std::string& serverPath) {
  if (serverPath.empty()) return;
  if (!InsideMailOrConfig(serverPath)) {
    LogRefusedDelete("File", serverPath);
    return;
  }
  ::unlink(NativePath(serverPath).c_str());
}

// A folder as the file system finds it: every symbolic link of its existing
// part resolved, no "." or ".." left; empty for a relative or unusable path.
std::filesystem::path ResolvedAccountFolder(const std::string& serverPath) {
  std::error_code error;
  const std::filesystem::path native(NativePath(serverPath));
  if (!native.is_absolute()) return {};
  std::filesystem::path resolved = std::filesystem::weakly_canonical(native, error);
  if (error) return {};
  resolved = resolved.lexically_normal();
  // "a/b/" and "a/b" are one folder.
  if (!resolved.has_filename() && resolved.has_parent_path() && resolved != resolved.root_path())
    resolved = resolved.parent_path();
  return resolved;
}

// True when `folder` is `root` or lies inside it.
bool AccountFolderWithin(const std::filesystem::path& folder, const std::filesystem::path& root) {
  auto f = folder.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f)
    if (f == folder.end() || *f != *r) return false;
  return true;
}

// The stored folders as one deletion sees them: those of the accounts
// still stored, but not those of `address` itself (its alias in its domain),
// whose own folder is the one to go.
class TKeptLookup {
 public:
  using TFolders = TStoredMailboxFolders::TFolders;
  using TEntry = TFolders::value_type;

  TKeptLookup(const TFolders& folders, const std::string& address) : folders_(folders) {
    std::string alias;
    if (!address.empty()) SplitAddress(address, alias, ownDomain_);
    if (!address.empty()) own_.emplace(alias);
  }

  // The entry whose folder is `folder` itself; null when none.
  const TEntry* Exactly(const std::filesystem::path& folder) const {
    const auto [from, to] = folders_.equal_range(folder);
    for (auto it = from; it != to; ++it)
      if (Kept(it->second)) return &*it;
    return nullptr;
  }
  // The entry whose folder is `folder` or holds it; null when none.
  const TEntry* Holding(std::filesystem::path folder) const {
    for (;;) {
      if (const TEntry* found = Exactly(folder)) return found;
      if (!folder.has_relative_path()) return nullptr;
      folder = folder.parent_path();
    }
  }
  // True when a kept folder is `folder` or lies inside it. Paths sort by
  // their components, so the folders inside one follow it together.
  bool AnyWithin(const std::filesystem::path& folder) const {
    for (auto it = folders_.lower_bound(folder); it != folders_.end() && AccountFolderWithin(it->first, folder); ++it)
      if (Kept(it->second)) return true;
    return false;
  }

 private:
  bool Kept(const TStoredMailboxFolders::TFolder& stored) const {
    if (stored.Gone) return false;
    return !own_ || !SameText(stored.Domain, ownDomain_) || !own_->Matches(stored.Aliases, false);
  }

  const TFolders& folders_;
  std::string ownDomain_;
  std::optional<TAliasMatcher> own_;
};

void LogKeptMailbox(const TKeptLookup::TEntry& kept) {
  WriteLog(LogThreadId(), LogError, "Accounts", kLogSummary,
           "Folder " + kept.second.Shown + " is the mailbox of " + FirstListItem(kept.second.Aliases) + "@" +
               kept.second.Domain + " and was kept");
}

// Empties `folder` but for the kept folders inside it and the folders on the
// way to them; never follows a symbolic link.
void DeleteTreeKeeping(const std::filesystem::path& folder, const TKeptLookup& kept) {
  std::error_code error;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());
  for (const std::filesystem::path& entry : entries) {
    const std::filesystem::file_status status = std::filesystem::symlink_status(entry, error);
    if (error) continue;
    if (std::filesystem::is_directory(status)) {
      if (const TKeptLookup::TEntry* exact = kept.Exactly(entry)) {
        LogKeptMailbox(*exact);
        continue;
      }
      if (kept.AnyWithin(entry)) {
        DeleteTreeKeeping(entry, kept);
        continue;
      }
      // A name may hold a "\\", which a server path would read as a separator.
      std::filesystem::remove_all(entry, error);
      continue;
    }
    std::filesystem::remove(entry, error);
  }
}

void DeleteConfinedTree(const std::string& serverPath, bool (*inside)(const std::string&),
                        const TKeptLookup* kept = nullptr) {
  if (!inside(serverPath)) {
    LogRefusedDelete("Folder", serverPath);
    return;
  }
  const std::filesystem::path target = ResolvedAccountFolder(serverPath);
  bool partly = false;
  if (kept && !target.empty()) {
    // The folder is, or lies in, another account's mailbox: it stays whole.
    if (const TKeptLookup::TEntry* holding = kept->Holding(target)) {
      LogKeptMailbox(*holding);
      return;
    }
    partly = kept->AnyWithin(target);
  }
  if (!partly) {
    DeleteDirTree(serverPath, "", true);
    return;
  }
  // As DeleteDirTree: a folder that is itself a link is left alone.
  std::string native = NativePath(serverPath);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  std::error_code error;
  if (std::filesystem::is_symlink(native, error) || error) return;
  DeleteTreeKeeping(target, *kept);
}

// The key of one alias of a domain's account in TStoredMailboxFolders.
std::string StoredMailboxKey(const std::string& domain, const std::string& alias) {
  return LowerCase(domain) + "\n" + LowerCase(alias);
}

// A name from an address that becomes one path component.
bool IsPlainComponent(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

// ---- the file store ----------------------------------------------------------

// The lock file beside "users.cfg". Every read-modify-write of the file, in
// this process or another (the console in local mode and a running service
// share the folder), holds an exclusive lock on it; "users.cfg" is opened
// only after the lock is held, so a delete's rename never leaves a writer
// on the old file.
constexpr std::string_view kUsersLockName = "users.cfg.lock";

// Holds the domain folder's lock for the life of the object.
class TUsersFileLock : public TFileLock {
 public:
  explicit TUsersFileLock(const std::string& fileName)
      : TFileLock(NativeFolderOf(fileName) + "/" + std::string(kUsersLockName)) {}
};

// Writes the record at `number` (or appends when it is the record count or
// -1); isNew tells which. Under global lock 0 and the folder's lock.
bool WriteRecordFile(const std::string& fileName, const TAccountRecord& record, std::int32_t& number, bool& isNew) {
  TAccountRecord image;
  if (!EncodeAccountImage(record, image)) return false;
  GlobalLockGuard lock(0);
  TUsersFileLock fileLock(fileName);
  if (!fileLock.Held()) return false;
  const std::string native = NativePath(fileName);
  TFd fd(::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (fd.Get() < 0) return false;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  ::fchmod(fd.Get(), 0600);  // the file holds passwords
  const std::int64_t count = static_cast<std::int64_t>(info.st_size) / static_cast<std::int64_t>(kAccountRecordSize);
  if (number == -1 || number == count) {
    isNew = true;
    if (count >= INT32_MAX) return false;
    number = static_cast<std::int32_t>(count);
    // The new record goes over a torn tail.
    if (!KeepTornTail(fd.Get(), native, info.st_size, kAccountRecordSize, "Accounts")) return false;
  } else if (number < 0 || number > count) {
    return false;
  }
  const off_t at = static_cast<off_t>(number) * static_cast<off_t>(kAccountRecordSize);
  return WriteAllAt(fd.Get(), image.data(), kAccountRecordSize, at) && ::fdatasync(fd.Get()) == 0;
}

// Rewrites the file without record `number`; the deleted record comes back
// in `deleted`. Under global lock 0 (held by the caller) and the folder's
// lock.
bool RemoveRecordFromFile(const std::string& fileName, std::int32_t number, TAccountRecord& deleted) {
  TUsersFileLock fileLock(fileName);
  if (!fileLock.Held()) return false;
  const std::string native = NativePath(fileName);
  TFd in(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) return false;
  struct stat info {};
  if (::fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::int64_t count = static_cast<std::int64_t>(info.st_size) / static_cast<std::int64_t>(kAccountRecordSize);
  if (number < 0 || number >= count) return false;
  // The copy holds whole records only.
  if (!KeepTornTail(in.Get(), native, info.st_size, kAccountRecordSize, "Accounts")) return false;

  // The folder's lock is held: a temporary beside the file is a killed
  // rewrite's.
  RemoveRewriteLeftovers(native, ".tmp-");
  std::string temporary = native + ".tmp-XXXXXX";
  TFd out(::mkstemp(temporary.data()));  // mode 0600, in the same folder
  if (out.Get() < 0) return false;
  bool ok = ::fchmod(out.Get(), 0600) == 0 || errno == EPERM;
  const std::int64_t size = static_cast<std::int64_t>(kAccountRecordSize);
  std::uint8_t raw[kAccountRecordSize];
  ok = ok && CopyBytes(in.Get(), out.Get(), number * size);
  ok = ok && ::read(in.Get(), raw, sizeof raw) == static_cast<ssize_t>(sizeof raw);
  ok = ok && CopyBytes(in.Get(), out.Get(), (count - number - 1) * size);
  ok = ok && ::fsync(out.Get()) == 0;
  ok = ::close(out.Release()) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), native.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  SyncNativeFolder(NativeFolderOf(fileName));
  DecodeAccountImage(raw, deleted);
  return true;
}

void RunUserFollowUps(const TAccountSaveHooks& hooks, const std::string& domain, const TAccountRecord& record,
                      bool isNew, bool kindChanged, bool oldWasIMAP) {
  const TServerSettings& s = ServerSettings();
  if (s.WelcomeMessages() && isNew && !record.UseRemoteAddress() && hooks.CreateWelcomeMessage)
    hooks.CreateWelcomeMessage(ConfigFolder() + "messages.dat", domain, record);
  std::string folder;
  if (!record.MailboxFolder().empty()) MailboxPath(record.MailboxFolder(), false, "", folder);
  if (!folder.empty() && (record.RespondMode() & 2) == 0) ::unlink(NativePath(folder + "respond.dat").c_str());
  // Inactivity counts from the last login, or from now for an account
  // that never logged in since the expiry was set.
  if (const std::string active = AccountSideFile(record, kActiveFileName);
      !active.empty() && (record.ExpiryDays() >> 16) != 0 && FileSizeOf(active) < 0)
    TouchOrAgeFile(active, true);
  if (kindChanged && !folder.empty() && hooks.ConvertMailboxFormat &&
      hooks.ConvertMailboxFormat(folder, oldWasIMAP, true, true))
    hooks.ConvertMailboxFormat(folder, oldWasIMAP, false, true);
}

}  // namespace

void SetAccountSaveHooks(TAccountSaveHooks hooks) {
  std::lock_guard<std::mutex> lock(gSaveHooksMutex);
  SaveHookSlot() = std::move(hooks);
}

TAccountSaveHooks AccountSaveHooks() {
  std::lock_guard<std::mutex> lock(gSaveHooksMutex);
  return SaveHookSlot();
}

bool SaveAccount(const std::string& domain, const TAccountRecord& record, std::int32_t& number,
                 const std::string& author) {
  try {
    if (record.Aliases().empty()) return false;
    bool isNew = number == -1;
    TAccountRecord old;
    if (!isNew) ReadAccountRecord(domain, old, number);

    bool saved = false;
    if (!AccountDatabaseMode()) {
      const std::string fileName = UsersFileOf(domain);
      if (fileName.empty()) return false;
      saved = WriteRecordFile(fileName, record, number, isNew);
      ForgetCachedDomain(LowerCase(domain));
    } else {
      if (!DatabaseLibraryLoaded()) return false;
      saved = DBSaveUsers(domain, record.Bytes(), number);
      ForgetCachedDomain(LowerCase(domain));
      if (saved && !isNew && !ServerSettings().CachesOff())
        AccountCachePut(LowerCase(record.PrimaryAlias()), LowerCase(domain), record, TFileStamp{});
    }
    if (!saved) return false;

    const TAccountSaveHooks hooks = AccountSaveHooks();
    const std::string oldPrimary = old.PrimaryAlias();
    const std::string newPrimary = record.PrimaryAlias();
    const bool primaryChanged = !isNew && oldPrimary != newPrimary;
    LogConfigChange(author, isNew ? "created" : "updated", newPrimary + "@" + domain, isNew);
    if (primaryChanged && hooks.RenameGroupMemberEverywhere)
      hooks.RenameGroupMemberEverywhere(oldPrimary + "@" + domain, newPrimary + "@" + domain);
    if (record.IsUser()) {
      const bool kindChanged = !isNew && ((old.MailboxType() == 0) != (record.MailboxType() == 0));
      RunUserFollowUps(hooks, domain, record, isNew, kindChanged, old.MailboxType() != 0);
    }
    if (record.AccountType() == TAccountType::Group && hooks.UpdateGroupAccount) {
      if (primaryChanged) hooks.UpdateGroupAccount(domain, old, true);
      hooks.UpdateGroupAccount(domain, record, false);
    }
    if (LdapSyncOn() && hooks.SyncAccountToLDAP) {
      // The entry is named by the primary alias: a renamed account's old
      // entry goes, or the directory would keep both names.
      if (primaryChanged && old.IsUser() && !SameText(oldPrimary, newPrimary))
        hooks.SyncAccountToLDAP(old, domain, kLdapDelete);
      hooks.SyncAccountToLDAP(record, domain, isNew ? kLdapAdd : kLdapModify);
    }
    return true;
  } catch (...) {
    LogCaughtException("Saving account " + record.PrimaryAlias() + "@" + domain);
    return false;
  }
}

bool SaveAccountByAddress(const std::string& address, const TAccountRecord& record, const std::string& author) {
  std::string alias;
  std::string domain;
  SplitAddress(address, alias, domain);
  std::int32_t number = FindAccountIndex(domain, alias);
  return SaveAccount(domain, record, number, author);
}

bool DeleteAccount(const std::string& domain, std::int32_t number, const std::string& author) {
  try {
    if (number < 0) return false;
    TAccountRecord deleted;
    bool removed = false;
    if (!AccountDatabaseMode()) {
      const std::string fileName = UsersFileOf(domain);
      if (fileName.empty()) return false;
      GlobalLockGuard lock(0);
      removed = RemoveRecordFromFile(fileName, number, deleted);
      if (removed) {
        // Only once the record is gone for good: its files, and the line.
        DeleteAccountFiles(deleted);
        LogConfigChange(author, "deleted", deleted.PrimaryAlias() + "@" + domain, false);
      }
    } else {
      if (!DatabaseLibraryLoaded()) return false;
      // Row numbers are unique over all domains: only an account found in
      // this domain is deleted, and its files only once it is gone.
      if (DBGetUsers(domain, deleted.Bytes(), number) <= 0) return false;
      removed = DBDeleteUsers(domain, number);
      if (removed) DeleteAccountFiles(deleted);
    }
    ForgetCachedDomain(LowerCase(domain));
    if (!removed) return false;
    if (deleted.Aliases().empty()) return true;  // nothing known of the record

    const TAccountSaveHooks hooks = AccountSaveHooks();
    if (LdapSyncOn() && hooks.SyncAccountToLDAP) hooks.SyncAccountToLDAP(deleted, domain, kLdapDelete);
    if (hooks.RemoveMemberEverywhere) hooks.RemoveMemberEverywhere(deleted.PrimaryAlias() + "@" + domain);
    if (deleted.AccountType() == TAccountType::Group) {
      if (hooks.UpdateGroupAccount) hooks.UpdateGroupAccount(domain, deleted, true);
      std::string membersFile;
      ResolveConfigPath(FirstListItem(deleted.MembersSource()), "", membersFile);
      DeleteConfinedFile(membersFile);
    }
    return true;
  } catch (...) {
    LogCaughtException("Deleting account " + std::to_string(number) + " of " + domain);
    return false;
  }
}

void DeleteAccountFiles(const TAccountRecord& record) {
  std::string name;
  switch (record.AccountType()) {
    case TAccountType::Notification: name = record.NotifyFilterFile(); break;
    case TAccountType::StaticRoute: name = record.RouteFilterFile(); break;
    case TAccountType::Catalog: name = record.CatalogFile(); break;
    default: return;
  }
  std::string path;
  ResolveConfigPath(name, "", path);
  DeleteConfinedFile(path);
}

// ---- the folders stored accounts name ------------------------------------------

const TStoredMailboxFolders::TFolders& TStoredMailboxFolders::Folders() {
  if (read_) return folders_;
  read_ = true;
  for (int i = 0; i < GetDomainCount(); ++i) {
    const std::string domain = LowerCase(GetDomainName(i));
    TAccountCursor cursor;
    if (!OpenAccountList(domain, cursor, "", 1, 0)) continue;
    while (!NextAccount(cursor)) {
      const TAccountRecord record = cursor.Record;
      if (!record.IsUser() || Trim(record.MailboxFolder()).empty()) continue;
      std::string folder;
      MailboxPath(record.MailboxFolder(), false, "", folder);
      std::filesystem::path resolved = ResolvedAccountFolder(folder);
      if (resolved.empty()) continue;
      const auto at = folders_.emplace(std::move(resolved), TFolder{folder, domain, record.Aliases()});
      for (const std::string& alias : ListItems(at->second.Aliases))
        byAlias_.emplace(StoredMailboxKey(domain, alias), at);
    }
    CloseAccountList(cursor);
  }
  return folders_;
}

void TStoredMailboxFolders::ForgetAccount(const std::string& address) {
  std::string alias;
  std::string domain;
  SplitAddress(address, alias, domain);
  const TAliasMatcher matcher(alias);
  for (const std::string& item : ListItems(alias)) {
    const auto [from, to] = byAlias_.equal_range(StoredMailboxKey(domain, item));
    for (auto it = from; it != to; ++it)
      if (matcher.Matches(it->second->second.Aliases, false)) it->second->second.Gone = true;
  }
}

void TStoredMailboxFolders::ForgetDomain(const std::string& domain) {
  const std::string name = LowerCase(domain);
  for (auto& [folder, stored] : folders_)
    if (stored.Domain == name) stored.Gone = true;
}

bool DeleteAccountData(const std::string& mailboxFolder, const std::string& address) {
  TStoredMailboxFolders stored;
  return DeleteAccountData(mailboxFolder, address, stored);
}

bool DeleteAccountData(const std::string& mailboxFolder, const std::string& address, TStoredMailboxFolders& stored) {
  // The stored folders but the account's own, read only when a tree is to go.
  std::optional<TKeptLookup> lookup;
  const auto keptBut = [&](const std::string& own) -> const TKeptLookup& {
    return lookup.emplace(stored.Folders(), own);
  };
  try {
    if (!mailboxFolder.empty()) {
      if (!address.empty()) {
        std::string folder;
        MailboxPath(mailboxFolder, false, "", folder);
        // A drive root or a single name is never a mailbox to delete.
        std::string bare = Trim(folder);
        while (!bare.empty() && bare.back() == '\\') bare.pop_back();
        while (!bare.empty() && bare.front() == '\\') bare.erase(0, 1);
        if (!bare.empty() && bare.find('\\') != std::string::npos)
          DeleteConfinedTree(folder, InsideMail, &keptBut(address));
      } else {
        DeleteConfinedTree(mailboxFolder, InsideMail, &keptBut(""));
      }
    }
    if (address.empty()) return true;

    const TServerSettings& s = ServerSettings();
    if (!s.GroupWareDisabled()) {
      std::string session;
      if (CallGroupWare(session, "LoginUser", s.GroupwareSuperUser(), s.GroupwareSuperPassword(), "", "") &&
          !session.empty()) {
        std::string ignored;
        CallGroupWare(ignored, "DeleteOwner", session, address, "", "");
        CallGroupWare(ignored, "LogoutUser", session, "", "", "");
      }
    }

    std::string alias;
    std::string domain;
    SplitAddress(address, alias, domain);
    const std::string install = InstallFolder();
    if (!install.empty() && IsPlainComponent(alias) && IsPlainComponent(domain)) {
      const std::string root = install + "webmail\\users\\";
      const std::string folder = root + domain + "\\" + alias + "\\";
      if (IsStrictlyBelow(folder, root)) DeleteDirTree(folder, "", true);
      else LogRefusedDelete("Folder", folder);
    }
    return true;
  } catch (...) {
    LogCaughtException("Deleting the data of " + (address.empty() ? mailboxFolder : address));
    return true;
  }
}
