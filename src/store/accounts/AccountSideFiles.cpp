/*
 * Reads and writes the fixed-size record images an account keeps as side files in its mailbox
 * folder, and measures the mailbox against its quota. AccountSideFile turns the account's
 * MailboxFolder into a path through MailboxPath. ReadImage and WriteImage then move exactly
 * Record::kSize bytes, so each accessor is one path lookup plus one whole-image transfer.
 * RecordUserAccess reads the access image, changes it and writes it back. CheckMailboxQuota picks
 * a limit from the account or its domain before it sizes the folder.
 */
#include "store/accounts/AccountSideFiles.h"

#include <sys/stat.h>

#include <cmath>
#include <ctime>

#include "foundation/FileUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// The record is reset first, so every false return leaves zeros. A file longer than kSize is
// accepted and only its first kSize bytes are overlaid. A 100-byte file, shorter than the 160 a
// user-access image needs, returns false with all zeros.
template <class Record>
bool ReadImage(const std::string& file, Record& record) {
  record = Record();
  if (file.empty()) return false;
  bool ioError = false;
  const std::string bytes = LoadFileToString(file, false, &ioError);
  if (ioError || bytes.size() < Record::kSize) return false;
  record.Overlay(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), Record::kSize));
  return true;
}

// Writes the record's image of exactly kSize bytes. An empty path, which AccountSideFile gives for
// an account without a mailbox folder, is refused before any write.
template <class Record>
bool WriteImage(const std::string& file, const Record& record) {
  if (file.empty()) return false;
  return SaveStringToFile(std::string(reinterpret_cast<const char*>(record.data()), Record::kSize), file);
}

}  // namespace

std::string AccountSideFile(const TAccountRecord& record, const std::string& name) {
  // Without a mailbox folder no path is built, and every caller here then skips its read or write.
  if (record.MailboxFolder().empty()) return {};
  std::string folder;
  MailboxPath(record.MailboxFolder(), false, "", folder);
  return folder.empty() ? std::string() : folder + name;
}

TUserAccessRecord ReadUserAccess(const TAccountRecord& record) {
  TUserAccessRecord access;
  ReadImage(AccountSideFile(record, kUserAccessFileName), access);
  return access;
}

void RecordUserAccess(const TAccountRecord& record, int kind, const std::string& text) {
  const std::string file = AccountSideFile(record, kUserAccessFileName);
  if (file.empty()) return;
  TUserAccessRecord access;
  // The result is ignored: a missing or short file starts from zeros, so slots of the other kinds
  // are written back as zeros.
  ReadImage(file, access);
  const double now = LocalDateTimeNow();
  switch (kind) {
    case kAccessSent: access.SetLastSent(now); break;
    case kAccessReceived: access.SetLastReceived(now); break;
    case kAccessLogin:
    case kAccessLoginKind3:
      access.SetLastLogin(now);
      if (!text.empty()) access.SetLastLoginText(text);
      // Kind 3 fills the common login slot above and also its own slot, with the same time and
      // text.
      if (kind == kAccessLoginKind3) {
        access.SetLastKind3(now);
        if (!text.empty()) access.SetLastKind3Text(text);
      }
      break;
    default: break;
  }
  WriteImage(file, access);
}

bool ReadDailySendCounters(const TAccountRecord& record, TDailySendCounters& counters) {
  return ReadImage(AccountSideFile(record, kDailySendFileName), counters);
}

bool WriteDailySendCounters(const TAccountRecord& record, const TDailySendCounters& counters) {
  return WriteImage(AccountSideFile(record, kDailySendFileName), counters);
}

int TouchOrAgeFile(const std::string& file, bool write, const std::string& text) {
  if (file.empty()) return 0;
  if (write) {
    SaveStringToFile(text, file);  // creates the folder when missing
    return 0;
  }
  struct stat info {};
  // A file that cannot be stat'ed, missing for one, counts as 0 days.
  if (::stat(NativePath(file).c_str(), &info) != 0) return 0;
  const std::time_t now = std::time(nullptr);
  // A modification time now or in the future gives 0 rather than a negative age.
  if (now <= info.st_mtime) return 0;
  // Whole days, rounded down: 302400 seconds (3.5 days) gives 3.
  return static_cast<int>((now - info.st_mtime) / 86400);
}

bool CheckMailboxQuota(const TAccountRecord& record, std::int64_t incomingBytes, const std::string& domain,
                       const TDomainRecord* domainRecord, int& percent) {
  percent = 0;
  const TServerSettings& settings = ServerSettings();
  std::int64_t limit = 0;
  if (record.LimitMailboxSize()) {
    limit = record.MailboxSizeLimit();
  } else if (settings.DomainUserLimits()) {
    if (domainRecord) {
      limit = domainRecord->DomainMailboxSize();
    } else {
      TDomainRecord stored;
      // A domain whose record cannot be loaded has no limit here, so the message is within quota.
      if (!LoadDomainRecord(domain, stored)) return true;
      limit = stored.DomainMailboxSize();
    }
  }
  if (limit <= 0) return true;
  std::int64_t size = 0, count = 0;
  std::string folder;
  MailboxPath(record.MailboxFolder(), false, "", folder);
  if (!record.MailboxFolder().empty() && !folder.empty()) GetFolderSize(folder, size, count, true, true);
  if (size < 0) size = 0;
  if (incomingBytes < 0) incomingBytes = 0;
  // Example: a folder of 1,000,000 bytes with 50,000 incoming gives 1,050,000 / 1024 = 1025 KB.
  // Against a limit of 1000 that is over quota, and percent = round(1025.39 * 100 / 1000) = 103.
  const std::int64_t totalKB = (size + incomingBytes) / 1024;
  if (settings.MailboxSizeWarning() != 0)
    percent = static_cast<int>(std::llround(static_cast<double>(size + incomingBytes) / 1024.0 * 100.0 /
                                            static_cast<double>(limit)));
  return totalKB <= limit;
}
