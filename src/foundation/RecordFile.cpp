/*
 * Low-level descriptor helpers for the record stores. The read, write and append loops retry on
 * EINTR until the whole buffer is moved, and CopyBytes is built on AppendAll. KeepTornTail saves
 * the bytes after the last whole record to a private file and logs where they went.
 * RemoveRewriteLeftovers deletes abandoned mkstemp temporaries beside a file, and IsStrictlyBelow
 * compares resolved paths component by component.
 */
#include "foundation/RecordFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"

namespace {

// One 1 MiB buffer is allocated on each CopyBytes call.
constexpr std::size_t kRecordFileCopyBlock = 1 << 20;

// The path with every symbolic link of its existing part resolved; empty on
// failure or for a relative path.
std::filesystem::path Resolved(const std::string& serverPath) {
  std::error_code error;
  std::filesystem::path native(NativePath(serverPath));
  // A relative path is rejected, so the result never depends on the current directory.
  if (!native.is_absolute()) return {};
  std::filesystem::path resolved = std::filesystem::weakly_canonical(native, error);
  if (error) return {};
  return resolved.lexically_normal();
}

}  // namespace

bool ReadAllAt(int fd, std::uint8_t* data, std::size_t length, off_t at) {
  while (length > 0) {
    const ssize_t n = ::pread(fd, data, length, at);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means end of file for pread, so a short file gives false instead of looping
    // forever.
    if (n <= 0) return false;
    data += n;
    at += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAllAt(int fd, const std::uint8_t* data, std::size_t length, off_t at) {
  while (length > 0) {
    const ssize_t n = ::pwrite(fd, data, length, at);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 is taken as failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    data += n;
    at += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool AppendAll(int fd, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool CopyBytes(int in, int out, std::int64_t length) {
  std::vector<std::uint8_t> buffer(kRecordFileCopyBlock);
  while (length > 0) {
    // Reads at most one block: 3 MiB + 10 bytes goes as three full blocks, then 10 bytes.
    const std::size_t want = length < static_cast<std::int64_t>(buffer.size()) ? static_cast<std::size_t>(length)
                                                                                 : buffer.size();
    const ssize_t n = ::read(in, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    // A source that ends before `length` bytes are copied gives false, and `out` keeps what was
    // already written.
    if (n <= 0) return false;
    if (!AppendAll(out, buffer.data(), static_cast<std::size_t>(n))) return false;
    length -= n;
  }
  return true;
}

bool KeepTornTail(int fd, const std::string& nativeFile, std::int64_t size, std::size_t recordSize,
                  const std::string& source) {
  const auto record = static_cast<std::int64_t>(recordSize);
  // The tail starts after the last whole record: size 1000 with 300-byte records gives whole 900
  // and a 100-byte tail read from offset 900.
  const std::int64_t whole = (size / record) * record;
  const auto length = static_cast<std::size_t>(size - whole);
  if (length == 0) return true;
  std::vector<std::uint8_t> tail(length);
  if (!ReadAllAt(fd, tail.data(), length, static_cast<off_t>(whole))) return false;
  std::string keep = nativeFile + ".torn-XXXXXX";
  // mkstemp replaces the six X characters in `keep` itself, so the logged name is the real file.
  const int out = ::mkstemp(keep.data());  // mode 0600: the bytes may hold a password
  if (out < 0) return false;
  // The tail is synced before the log line claims it was kept.
  const bool ok = AppendAll(out, tail.data(), length) && ::fsync(out) == 0;
  ::close(out);
  if (!ok) {
    ::unlink(keep.c_str());
    return false;
  }
  WriteLog(LogThreadId(), LogError, source, kLogSummary,
           "A partial record of " + std::to_string(length) + " bytes at the end of " + nativeFile + " was kept in " +
               keep);
  return true;
}

int RemoveRewriteLeftovers(const std::string& nativeFile, const std::string& infix) {
  const std::size_t slash = nativeFile.rfind('/');
  // A file directly under the root, such as "/users.cfg", has its slash at 0; the max keeps the
  // folder "/" rather than empty.
  const std::string folder = slash == std::string::npos ? "." : nativeFile.substr(0, std::max<std::size_t>(slash, 1));
  const std::string prefix = (slash == std::string::npos ? nativeFile : nativeFile.substr(slash + 1)) + infix;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return 0;
  const int dirFd = ::dirfd(dir.get());
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    // Only names exactly six characters longer than the prefix can be mkstemp results.
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    bool random = true;
    for (const char c : name.substr(prefix.size())) random = random && std::isalnum(static_cast<unsigned char>(c));
    struct stat st {};
    // Links and non-regular entries are never collected, because of AT_SYMLINK_NOFOLLOW and
    // S_ISREG.
    if (random && ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      leftovers.emplace_back(name);
  }
  // Deletion waits until the directory scan ends, so readdir never runs over a directory that is
  // being changed.
  int removed = 0;
  for (const std::string& name : leftovers)
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
  return removed;
}

bool IsStrictlyBelow(const std::string& serverPath, const std::string& rootFolder) {
  if (rootFolder.empty() || serverPath.empty()) return false;
  const std::filesystem::path path = Resolved(serverPath);
  const std::filesystem::path base = Resolved(rootFolder);
  if (path.empty() || base.empty()) return false;
  // Whole components are compared, not string prefixes, so "/a/bc" is not below "/a/b".
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b) {
    if (b->empty()) continue;  // the trailing separator of a folder
    if (p == path.end() || *p != *b) return false;
    ++p;
  }
  // At least one non-empty component must follow the root, so the root is never below itself.
  for (; p != path.end(); ++p)
    if (!p->empty()) return true;
  return false;
}
