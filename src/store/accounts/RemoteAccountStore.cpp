/*
 * Keeps the remote download accounts as fixed-size, scrambled records in "remote.cfg", each
 * addressed by its number. Reads open the file without any lock. WriteLocked and RemoveLocked run
 * under TRemoteFileLocks, which WriteLocked takes itself and DeleteRemoteAccount takes around
 * RemoveLocked and DeleteDataFiles. An append first copies a torn tail aside, and a delete
 * rewrites the whole file through a temporary and a rename. Both tell the POP3 service afterwards.
 */
#include "store/accounts/RemoteAccountStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "foundation/FileHandle.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/FileLock.h"
#include "foundation/RecordFile.h"
#include "foundation/StructureUnit.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServiceNotify.h"
#include "store/accounts/TRemoteAccountRecord.h"

namespace {

constexpr std::size_t kRecordSize = kRemoteRemoteAccountRecordSize;
constexpr const char* kLogSource = "Remote accounts";
// The empty extension stands for the data file itself, followed by its three side files.
constexpr const char* kSideFileExtensions[] = {"", ".hdr", ".dom", ".rt"};

std::string NativeFileName() { return NativePath(ConfigFolder() + std::string(kRemoteAccountsFileName)); }

// Integer division leaves a torn tail out: a 3,700-byte file holds 2 records (3,656 bytes) and a
// 44-byte tail.
std::int64_t RecordCountOf(std::int64_t size) { return size / static_cast<std::int64_t>(kRecordSize); }

// Multiplying in off_t keeps the offsets of large record numbers from overflowing 32-bit
// arithmetic.
off_t RecordOffset(std::int64_t number) { return static_cast<off_t>(number) * static_cast<off_t>(kRecordSize); }

// Lock 0 for the threads of this process, the lock file for the services.
class TRemoteFileLocks {
 public:
  // Members are built in declaration order, so process lock 0 is taken before the lock file and
  // released after it; Held reports only on the lock file.
  TRemoteFileLocks() : file_(NativeFileName() + ".lock") {}
  bool Held() const { return file_.Held(); }

 private:
  GlobalLockGuard global_{0};
  TFileLock file_;
};

// Opens the regular file for reading and writing, creating it 0600; -1 when
// it is anything else (a link is not followed).
int OpenForWrite(const std::string& native, struct stat& info) {
  const int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  // fstat on the open descriptor checks the file actually opened and refuses a folder, FIFO or
  // device. fchmod then forces 0600 on a file that already existed with a wider mode, because the
  // create mode applies only to a new file.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fchmod(fd, 0600);  // the file holds passwords
  return fd;
}

bool WriteLocked(const TRemoteAccountImage& record, std::int32_t number) {
  TRemoteFileLocks locks;
  if (!locks.Held()) return false;
  const std::string native = NativeFileName();
  struct stat info {};
  TFileHandle fd(OpenForWrite(native, info));
  if (fd.get() < 0) return false;
  const std::int64_t count = RecordCountOf(info.st_size);
  // For an append with a 3,700-byte file the count is 2, so number -1 becomes 2 and the record
  // goes at offset 3,656, over the 44 bytes that KeepTornTail has copied aside; the INT32_MAX
  // check keeps the new number representable.
  if (number == -1 || number == count) {
    if (count >= INT32_MAX) return false;
    number = static_cast<std::int32_t>(count);
    if (!KeepTornTail(fd.get(), native, info.st_size, kRecordSize, kLogSource)) return false;
  } else if (number < 0 || number > count) {
    return false;
  }
  // Scrambling works on a copy, so the caller's record stays plain; fdatasync makes the record
  // durable before true is returned.
  TRemoteAccountImage image = record;
  XorScramble(image, 0);
  return WriteAllAt(fd.get(), image.data(), image.size(), RecordOffset(number)) && ::fdatasync(fd.get()) == 0;
}

// Rewrites "remote.cfg" without record `number`, which comes back
// descrambled in `deleted`.
bool RemoveLocked(std::int32_t number, TRemoteAccountImage& deleted) {
  // The caller must already hold TRemoteFileLocks, as DeleteRemoteAccount does.
  const std::string native = NativeFileName();
  TFileHandle in(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (in.get() < 0) return false;
  struct stat info {};
  if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::int64_t count = RecordCountOf(info.st_size);
  if (number < 0 || number >= count) return false;
  // The new file holds whole records only; a torn tail is kept aside.
  if (!KeepTornTail(in.get(), native, info.st_size, kRecordSize, kLogSource)) return false;

  // The folder's lock is held: a temporary beside the file is a killed
  // rewrite's.
  RemoveRewriteLeftovers(native, ".tmp-");
  std::string temporary = native + ".tmp-XXXXXX";
  const int out = ::mkstemp(temporary.data());  // mode 0600, in the same folder
  if (out < 0) return false;
  const auto size = static_cast<std::int64_t>(kRecordSize);
  // For count 3 and number 1 this copies bytes 0 to 1,827, reads the deleted record from offset
  // 1,828, seeks to 3,656 and copies the last 1,828 bytes; nothing past the whole records is
  // copied.
  bool ok = CopyBytes(in.get(), out, number * size);
  ok = ok && ReadAllAt(in.get(), deleted.data(), deleted.size(), RecordOffset(number));
  ok = ok && ::lseek(in.get(), RecordOffset(number + 1), SEEK_SET) == RecordOffset(number + 1);
  ok = ok && CopyBytes(in.get(), out, (count - number - 1) * size);
  ok = ok && ::fsync(out) == 0;
  // close runs even after an earlier failure, so the descriptor is not left open, and a failed
  // close also fails the rewrite.
  ok = ::close(out) == 0 && ok;
  // rename puts the new file in place in one step. On any failure the temporary is unlinked and
  // the old file stays as it was.
  ok = ok && ::rename(temporary.c_str(), native.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself durable; `deleted` is descrambled only after the
  // rewrite has succeeded.
  SyncNativeFolder(native.substr(0, native.rfind('/')));
  XorScramble(deleted, 0);
  return true;
}

// The data file and its side files, each only inside the config folder.
void DeleteDataFiles(const TRemoteAccountRecord& record) {
  const std::string dataFile = record.RemoteDataFile();
  if (dataFile.empty()) return;
  std::string path;
  ResolveConfigPath(dataFile, "", path);
  // ResolveConfigPath leaves the path empty for a data file outside the config folder, and then
  // nothing is deleted.
  if (path.empty()) {
    WriteLog(LogThreadId(), LogError, kLogSource, kLogSummary,
             "The data file " + dataFile + " of a deleted remote account leaves the config folder; it was not deleted");
    return;
  }
  for (const char* extension : kSideFileExtensions) {
    const std::string file = path + extension;
    // Each file is checked on its own. lstat means a log line is written only for an outside file
    // that exists, and a dangling link counts as existing.
    if (!IsStrictlyBelow(file, ConfigFolder())) {
      struct stat info {};
      if (::lstat(NativePath(file).c_str(), &info) == 0)
        WriteLog(LogThreadId(), LogError, kLogSource, kLogSummary,
                 "File " + file + " is outside the config folder and was not deleted");
      continue;
    }
    ::unlink(NativePath(file).c_str());  // a link itself goes, never its target
  }
}

void NotifyPOP3() { NotifyService(kServicePOP3, smReload, rlConfiguration, 0); }

}  // namespace

std::int32_t ReadRemoteAccount(TRemoteAccountImage& record, std::int32_t number) {
  TFileHandle fd(::open(NativeFileName().c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return 0;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  const std::int64_t count = RecordCountOf(info.st_size);
  // A count above INT32_MAX is reported as INT32_MAX.
  const std::int32_t result = count > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(count);
  // A number outside the records, negative ones included, returns the count and leaves `record`
  // untouched.
  if (number < 0 || number >= result) return result;
  TRemoteAccountImage image{};
  if (!ReadAllAt(fd.get(), image.data(), image.size(), RecordOffset(number))) return result;
  XorScramble(image, 0);
  // `record` is assigned only after a complete read, so a short read leaves it as it was.
  record = image;
  return result;
}

bool WriteRemoteAccount(const TRemoteAccountImage& record, std::int32_t number) {
  const bool written = WriteLocked(record, number);
  // The POP3 service is notified whether or not the write succeeded.
  NotifyPOP3();
  return written;
}

bool DeleteRemoteAccount(std::int32_t number) {
  bool deleted = false;
  {
    TRemoteFileLocks locks;
    TRemoteAccountImage image{};
    if (locks.Held() && RemoveLocked(number, image)) {
      deleted = true;
      DeleteDataFiles(TRemoteAccountRecord(image));
    }
  }
  NotifyPOP3();
  return deleted;
}
