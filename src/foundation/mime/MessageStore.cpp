/*
 * Stores message files so they appear complete or not at all. StoreMessageFile makes sure the
 * folder exists and sweeps it for stale temporaries at most once per period. It then creates an
 * exclusive hidden temporary, lets the caller's writer fill it and fsyncs it. Finally it claims a
 * free unique name with a no-replace rename (or a hard link) and syncs the folder.
 * StoreMessageText and StoreMessageCopy are writers handed to it, and MoveMessageInto first tries
 * renaming the source itself. The only shared state is the per-process sweep table behind its own
 * mutex.
 */
#include "foundation/mime/MessageStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"

namespace {

// Compared without regard to case by IsStoreTemporaryName, so ".TM$" counts as well.
constexpr std::string_view kMessageStoreTemporaryEnd = ".tm$";
// Candidates tried for a free final name: as many as UniqueFileName tries.
constexpr int kMessageStoreNameAttempts = 10000;

// Owns one descriptor and closes it on destruction unless it is negative; copying is deleted so
// the descriptor is closed exactly once.
struct MessageStoreFd {
  explicit MessageStoreFd(int fd) : fd(fd) {}
  ~MessageStoreFd() {
    if (fd >= 0) ::close(fd);
  }
  MessageStoreFd(const MessageStoreFd&) = delete;
  MessageStoreFd& operator=(const MessageStoreFd&) = delete;
  int fd;
};

// A fresh hidden temporary in folder (server form, with its separator),
// created exclusively with mode 0600; its server path, or empty.
std::string MessageStoreCreateTemporary(const std::string& folder) {
  // Up to 100 random names; when getrandom fails, the process id, the attempt and the steady clock
  // are mixed instead, giving ".msg" plus 16 hex digits plus ".tm$", a form IsStoreTemporaryName
  // accepts.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t r = 0;
    if (::getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
      r = static_cast<std::uint64_t>(::getpid()) * 1000003u + static_cast<std::uint64_t>(attempt) +
          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    char name[40];
    std::snprintf(name, sizeof name, ".msg%016llx.tm$", static_cast<unsigned long long>(r));
    const std::string path = folder + name;
    // O_EXCL fails on a name that exists, and O_NOFOLLOW refuses a symbolic link planted at it;
    // the descriptor is closed at once because the writer opens the file again itself.
    const int fd = ::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a name clash is retried; any other error, such as a missing folder or no permission,
    // ends the search.
    if (errno != EEXIST) return {};
  }
  return {};
}

// Renames the complete temporary to a free unique name; the name or empty.
std::string MessageStoreClaim(const std::string& temporary, const std::string& folder, const std::string& extension) {
  const std::string from = NativePath(temporary);
  // Each round asks NextUniqueFileName for the next counter value, so a taken name (EEXIST) simply
  // moves on to the next candidate.
  for (int attempt = 0; attempt < kMessageStoreNameAttempts; ++attempt) {
    const std::string name = NextUniqueFileName(folder, extension);
    const std::string to = NativePath(name);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return name;
    if (errno == EEXIST) continue;
    // EINVAL or ENOSYS mean the no-replace flag is not supported here and lead to the link
    // fallback; any other error (EXDEV across file systems, for one) gives an empty result, which
    // makes MoveMessageInto copy instead.
    if (errno != EINVAL && errno != ENOSYS) return {};
    // File systems without no-replace renames: a hard link fails just as
    // atomically when the name is taken.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

// Reopens the path, because the writer closed its own descriptor, and fsyncs it so the bytes are
// on disk before the rename makes them visible; false when open, fsync or close fails.
bool MessageStoreFlush(const std::string& path) {
  const int fd = ::open(NativePath(path).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// Loops over partial writes and retries on EINTR; a write of 0 bytes counts as a failure so the
// loop cannot spin forever.
bool MessageStoreWriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Every store sweeps its folder, but not more often than kStoreSweepSeconds:
// a mailbox folder may hold many thousand files.
void MessageStoreSweepNow(const std::string& folder) {
  // Function-local statics: one table per process, keyed by the folder text with its separator.
  static std::mutex mutex;
  static std::map<std::string, std::chrono::steady_clock::time_point> swept;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> guard(mutex);
    const auto at = swept.find(folder);
    // The test and the update happen under one lock, so only one of several threads storing into
    // the same folder sweeps in each period; the sweep itself runs after the lock is released.
    if (at != swept.end() && now - at->second < std::chrono::seconds(kStoreSweepSeconds)) return;
    // The table stays small: folders not swept for an hour are forgotten.
    if (swept.size() > 4096) std::erase_if(swept, [&](const auto& entry) {
        return now - entry.second >= std::chrono::seconds(kStoreSweepSeconds);
      });
    swept[folder] = now;
  }
  // Uses the default age, kStaleTemporarySeconds, so only leftovers at least a day old are
  // removed.
  RemoveStaleStoreTemporaries(folder);
}

}  // namespace

// The name must be longer than the suffix and start with ".": ".x.tm$" qualifies, while ".tm$"
// alone and "a.tm$" do not.
bool IsStoreTemporaryName(std::string_view name) {
  return name.size() > kMessageStoreTemporaryEnd.size() && name.front() == '.' &&
         SameText(name.substr(name.size() - kMessageStoreTemporaryEnd.size()), kMessageStoreTemporaryEnd);
}

std::string StoreMessageFile(const std::string& folder, const std::string& extension,
                             const std::function<bool(const std::string& temporary)>& write) {
  if (folder.empty() || !ForceDirs(folder)) return {};
  const std::string dir = IncludeSlash(folder);
  // The sweep runs before the temporary is created; a fresh file is far younger than the stale age
  // in any case.
  MessageStoreSweepNow(dir);
  const std::string temporary = MessageStoreCreateTemporary(dir);
  if (temporary.empty()) return {};
  bool ok = false;
  // A writer that throws is logged and treated as a failure, so nothing escapes to the caller; the
  // flush runs only when the writer returned true.
  try {
    ok = write(temporary) && MessageStoreFlush(temporary);
  } catch (...) {
    LogCaughtException("Writing a message file");
    ok = false;
  }
  const std::string name = ok ? MessageStoreClaim(temporary, dir, extension) : std::string();
  if (name.empty()) {
    ::unlink(NativePath(temporary).c_str());
    return {};
  }
  // Syncs the folder itself so the new directory entry made by the rename is durable too.
  SyncNativeFolder(NativePath(dir));
  return name;
}

std::string StoreMessageText(const std::string& folder, const std::string& extension, std::string_view bytes) {
  // bytes is captured as a view; that is enough because StoreMessageFile calls the writer before
  // it returns.
  return StoreMessageFile(folder, extension, [bytes](const std::string& temporary) {
    const int fd = ::open(NativePath(temporary).c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    MessageStoreFd closer(fd);
    return MessageStoreWriteAll(fd, bytes.data(), bytes.size());
  });
}

std::string StoreMessageCopy(const std::string& folder, const std::string& extension, const std::string& source) {
  return StoreMessageFile(folder, extension, [&source](const std::string& temporary) {
    // The source is opened without O_NOFOLLOW, so a link is followed, but fstat on the opened
    // descriptor refuses anything that is not a regular file.
    MessageStoreFd in(::open(NativePath(source).c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return false;
    struct stat st{};
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    MessageStoreFd out(::open(NativePath(temporary).c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (out.fd < 0) return false;
    std::vector<char> buffer(65536);
    for (;;) {
      const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      // End of file ends the copy with success, so an empty source stores an empty message.
      if (n == 0) return true;
      if (!MessageStoreWriteAll(out.fd, buffer.data(), static_cast<std::size_t>(n))) return false;
    }
  });
}

std::string MoveMessageInto(const std::string& source, const std::string& folder, const std::string& extension) {
  if (folder.empty() || !ForceDirs(folder)) return {};
  const std::string dir = IncludeSlash(folder);
  MessageStoreSweepNow(dir);
  // A rename is atomic already: the file is complete before it moves.
  const std::string name = MessageStoreClaim(source, dir, extension);
  if (!name.empty()) {
    SyncNativeFolder(NativePath(dir));
    return name;
  }
  const std::string copy = StoreMessageCopy(dir, extension, source);
  // The source is deleted only after the copy has been stored; when the copy fails the source
  // stays.
  if (!copy.empty()) ::unlink(NativePath(source).c_str());
  return copy;
}

int RemoveStaleStoreTemporaries(const std::string& folder, std::int64_t maxAgeSeconds) {
  const std::string native = NativePath(folder);
  // An empty folder text means the current directory; the unique_ptr closes the stream on every
  // return.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native.empty() ? "." : native.c_str()), ::closedir);
  if (!dir) return 0;
  // The directory descriptor makes fstatat, openat and unlinkat resolve names inside the folder
  // that was opened.
  const int dirFd = ::dirfd(dir.get());
  std::vector<std::string> stale;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir.get())) {
    // Names are collected first and deleted after the listing, so removals do not interfere with
    // readdir.
    if (!IsStoreTemporaryName(entry->d_name)) continue;
    struct stat st{};
    // AT_SYMLINK_NOFOLLOW looks at the entry itself, so links and folders with a temporary's name
    // are skipped.
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // Age is taken from the last write; with the default of 86,400 seconds a file written 23 hours
    // ago stays.
    if (now - st.st_mtime >= maxAgeSeconds) stale.emplace_back(entry->d_name);
  }
  int removed = 0;
  for (const std::string& name : stale) {
    // The whole-file replace holds its temporary locked while it writes, and
    // a copy gives it the source's old time: a held one is left alone.
    MessageStoreFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // A file already gone fails the open, and one locked by a writer fails the non-blocking lock;
    // both are skipped.
    if (fd.fd < 0 || ::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) continue;
    // The file is unlinked while this lock is held; only successful unlinks are counted.
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}
