/*
 * Keeps a list server's pending subscription requests as fixed-size records in a ".cfl" file.
 * AddPendingConfirmation and CheckPendingConfirmation each take global lock kListFilesLock and
 * then an exclusive flock on the file, so other threads and processes only ever see whole records.
 * Adding reuses the first expired or used slot, or appends at the end, and refuses a second live
 * request from the same subscriber for the same list. Checking takes the first live record whose
 * token appears in the subject, marks it used and returns its member line and list address.
 */
#include "delivery/ListServerConfirmations.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>

#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "store/accounts/MemberFile.h"
#include "store/accounts/TAccountRecord.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"

namespace {

// The open, flocked ".cfl" file; closed (and unlocked) when it goes.
class TConfirmationFile {
 public:
  // O_NOFOLLOW refuses a symbolic link as the last path component. If the lock cannot be had, the
  // descriptor is closed, so Open reports false instead of handing out an unlocked file.
  TConfirmationFile(const std::string& fileName, bool create) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    fd_ = ::open(NativePath(fileName).c_str(), flags, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~TConfirmationFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  TConfirmationFile(const TConfirmationFile&) = delete;
  TConfirmationFile& operator=(const TConfirmationFile&) = delete;

  bool Open() const { return fd_ >= 0; }
  // Whole records only; a short tail is not a record.
  std::int64_t Count() const {
    // A size of two and a half records counts as 2, so a torn tail is never read, and an append at
    // slot 2 overwrites it.
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    return size < 0 ? 0 : static_cast<std::int64_t>(size) / static_cast<std::int64_t>(kPendingConfirmationSize);
  }
  bool Read(std::int64_t index, TPendingConfirmation& record) const {
    return ::pread(fd_, record.data(), kPendingConfirmationSize, Offset(index)) ==
           static_cast<ssize_t>(kPendingConfirmationSize);
  }
  // The data is synced before success is reported, so a record reported as written survives a
  // crash. A short write or a failed sync both count as failure.
  bool Write(std::int64_t index, const TPendingConfirmation& record) const {
    return ::pwrite(fd_, record.data(), kPendingConfirmationSize, Offset(index)) ==
               static_cast<ssize_t>(kPendingConfirmationSize) &&
           ::fdatasync(fd_) == 0;
  }

 private:
  static off_t Offset(std::int64_t index) {
    return static_cast<off_t>(index) * static_cast<off_t>(kPendingConfirmationSize);
  }
  int fd_ = -1;
};

// An empty alias never matches, so a requester without a readable address confirms nothing.
bool ConfirmationSameMailbox(const std::string& a, const std::string& b) {
  std::string aliasA, domainA, aliasB, domainB;
  SplitAddress(ExtractAddress(a, true), aliasA, domainA);
  SplitAddress(ExtractAddress(b, true), aliasB, domainB);
  return !aliasA.empty() && SameText(aliasA, aliasB) && SameText(domainA, domainB);
}

// The bare address of a member line's member, lower case.
std::string ConfirmationMember(const std::string& memberLine) {
  return LowerCase(ExtractAddress(Trim(GetToken(memberLine, 0, ';', false, true)), true));
}

// Rejects names that could step out of the config folder or carry a path: empty, ".", "..",
// separators, colons and NUL.
bool ConfirmationPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '\\' || c == '/' || c == ':' || c == '\0') return false;
  return true;
}

}  // namespace

// An empty result means there is no file; both callers then return failure or nothing.
std::string PendingConfirmationFile(const TAccountRecord& listServer) {
  const std::string listFile = Trim(GetToken(listServer.ListFile(), 0, ';', false, true));
  std::string path;
  if (!listFile.empty()) {
    ResolveConfigPath(listFile, "", path);
    return path.empty() ? std::string() : path + ".cfl";
  }
  const std::string alias = Trim(listServer.PrimaryAlias());
  if (!ConfirmationPlainName(alias)) return "";
  return ConfigFolder() + alias + ".cfl";
}

bool IsConfirmationExpired(double requestTime, double now) {
  // A used record holds 0; a damaged one may hold no number at all.
  if (!std::isfinite(requestTime) || requestTime <= 0) return true;
  // A record exactly at its lifetime's end still counts as live.
  return now > requestTime + kConfirmationLifetime;
}

TPendingAdd AddPendingConfirmation(const std::string& fileName, const std::string& memberLine,
                                   const std::string& listAddress, const std::string& token, double time) {
  if (fileName.empty()) return TPendingAdd::Failed;
  GlobalLockGuard lock(kListFilesLock);
  TConfirmationFile file(fileName, true);
  if (!file.Open()) return TPendingAdd::Failed;
  TPendingConfirmation fresh;
  fresh.SetMemberLine(memberLine);
  fresh.SetToken(token);
  fresh.SetListAddress(listAddress);
  fresh.SetRequestTime(time);
  const std::string subscriber = ConfirmationMember(fresh.MemberLine());
  const std::int64_t count = file.Count();
  // The slot starts past the end, which appends. The first expired or used record takes its place
  // instead. Unreadable records are neither reused nor compared.
  std::int64_t slot = count;
  TPendingConfirmation record;
  for (std::int64_t i = 0; i < count; ++i) {
    if (!file.Read(i, record)) continue;
    if (IsConfirmationExpired(record.RequestTime(), time)) {
      if (slot == count) slot = i;
      continue;
    }
    // A member line without a readable address skips the duplicate check.
    if (!subscriber.empty() && ConfirmationMember(record.MemberLine()) == subscriber &&
        SameText(record.ListAddress(), fresh.ListAddress()))
      return TPendingAdd::AlreadyPending;
  }
  return file.Write(slot, fresh) ? TPendingAdd::Added : TPendingAdd::Failed;
}

std::optional<TConfirmedSubscription> CheckPendingConfirmation(const std::string& fileName,
                                                               const std::string& requester,
                                                               const std::string& subject, bool userConfirmed,
                                                               double now) {
  // A missing file holds nothing pending, so the global lock is not taken.
  if (fileName.empty() || FileSizeOf(fileName) < 0) return std::nullopt;
  GlobalLockGuard lock(kListFilesLock);
  TConfirmationFile file(fileName, false);
  if (!file.Open()) return std::nullopt;
  const std::int64_t count = file.Count();
  TPendingConfirmation record;
  for (std::int64_t i = 0; i < count; ++i) {
    if (!file.Read(i, record) || IsConfirmationExpired(record.RequestTime(), now)) continue;
    const std::string token = record.Token();
    // Tokens shorter than kMinConfirmationToken are skipped, so a damaged record with a short or
    // empty token cannot match every subject.
    if (token.size() < kMinConfirmationToken || subject.find(token) == std::string::npos) continue;
    const std::string member = Trim(GetToken(record.MemberLine(), 0, ';', false, true));
    // When userConfirmed is false, any requester holding the token confirms.
    if (userConfirmed && !ConfirmationSameMailbox(requester, member)) continue;
    TConfirmedSubscription found{record.MemberLine(), record.ListAddress()};
    // Time 0 lets a token work only once and frees the slot for reuse. If this write fails,
    // nothing is confirmed.
    record.SetRequestTime(0);
    if (!file.Write(i, record)) return std::nullopt;
    return found;
  }
  return std::nullopt;
}
