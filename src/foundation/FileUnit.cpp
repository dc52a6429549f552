#include "foundation/FileUnit.h"

#include "foundation/FileHandle.h"
#include "foundation/StringUnit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- small text helpers --------------------------------------------------

bool FileStartsWithNoCase(const std::string& text, std::size_t at, const std::string& prefix) {
  if (text.size() < at + prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (LowerCase(text[at + i]) != LowerCase(prefix[i])) return false;
  return true;
}

std::size_t FindNoCase(const std::string& text, const std::string& needle) {
  for (std::size_t at = 0; at + needle.size() <= text.size(); ++at)
    if (FileStartsWithNoCase(text, at, needle)) return at;
  return std::string::npos;
}

// "\" -> "/", and a drive letter before a separator dropped.
std::string SeparatorsToNative(const std::string& serverPath) {
  std::string p = serverPath;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
      p[2] == '/')
    p.erase(0, 2);
  return p;
}

std::string WithTrailingSlash(std::string native) {
  if (!native.empty() && native.back() != '/') native += '/';
  return native;
}

// Parent folder of a native path ("" when it has none).
std::string ParentOf(const std::string& native) {
  std::string p = native;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string BaseNameOf(const std::string& native) {
  auto slash = native.rfind('/');
  return slash == std::string::npos ? native : native.substr(slash + 1);
}

// Windows file masks: "*" any run, "?" any one character, letter case
// ignored, "*.*" every name (also names without a dot). Iterative with one
// backtrack point, so no pattern can make it explode.
bool MaskMatches(const std::string& name, const std::string& mask) {
  if (mask.empty() || mask == "*.*" || mask == "*") return true;
  std::size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || LowerCase(mask[m]) == LowerCase(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// ---- descriptors ---------------------------------------------------------

struct DirCloser {
  void operator()(DIR* d) const {
    if (d) ::closedir(d);
  }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool FileWriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// ---- atomic replacement --------------------------------------------------

// The temporary of a whole-file replace: "." + the target's name (at most
// 100 bytes) + "." + 16 hexadecimal digits + ".tm$". Hidden, and never
// ".tmp" or ".imap", so that a leftover in a mailbox or queue folder is not
// taken for a message; backups leave "*.tm$" out. Earlier versions ended
// the same form in ".tmp"; their leftovers are swept as well.
constexpr char kReplaceTempEnd[] = ".tm$";
constexpr char kOldReplaceTempEnd[] = ".tmp";
// A leftover is only swept when no save holds it (a killed process's lock
// is gone) and it has not been written for this long, which also covers the
// moment between a temporary's creation and its lock.
constexpr std::time_t kReplaceTempMinAge = 60;
// Each target's folder is swept at most this often per process.
constexpr std::int64_t kReplaceSweepSeconds = 600;

// A fresh file next to target, created exclusively and locked (a sweep
// leaves a locked temporary alone); its name goes to tempName. New files
// get 0666 less the umask, like any created file.
int FileCreateTempBeside(const std::string& target, mode_t mode, std::string& tempName) {
  std::string dir = ParentOf(target);
  std::string base = BaseNameOf(target).substr(0, 100);
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t r = 0;
    if (::getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
      r = static_cast<uint64_t>(::getpid()) * 1000003u + static_cast<uint64_t>(attempt);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx%s", static_cast<unsigned long long>(r), kReplaceTempEnd);
    tempName = (dir.empty() ? std::string() : WithTrailingSlash(dir)) + "." + base + suffix;
    int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      (void)::flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    if (errno != EEXIST) return fd;
  }
  return -1;
}

// True when name is a replace temporary of a target named base.
bool IsReplaceTempOf(const std::string& name, const std::string& base) {
  const std::string prefix = "." + base.substr(0, 100) + ".";
  if (name.size() != prefix.size() + 16 + 4 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + 16; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  const std::string end = name.substr(prefix.size() + 16);
  return end == kReplaceTempEnd || end == kOldReplaceTempEnd;
}

// Removes the temporaries at least minAge seconds old that killed saves of
// target left beside it; one a save still writes is locked and stays.
void RemoveReplaceTempsOlderThan(const std::string& target, std::time_t minAge) {
  const std::string dir = ParentOf(target);
  const std::string base = BaseNameOf(target);
  DirHandle folder(::opendir(dir.empty() ? "." : dir.c_str()));
  if (!folder) return;
  const int dirFd = ::dirfd(folder.get());
  std::vector<std::string> names;
  while (dirent* e = ::readdir(folder.get()))
    if (IsReplaceTempOf(e->d_name, base)) names.emplace_back(e->d_name);
  const std::time_t now = std::time(nullptr);
  for (const std::string& name : names) {
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    TFileHandle closer(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < minAge) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) continue;  // a save still writes it
    ::unlinkat(dirFd, name.c_str(), 0);
  }
}

// Removes the temporaries that killed saves of target left beside it, at
// most once every kReplaceSweepSeconds per target.
void SweepReplaceTemps(const std::string& target) {
  {
    static std::mutex mutex;
    static std::map<std::string, std::time_t> swept;
    const std::time_t now = std::time(nullptr);
    std::lock_guard<std::mutex> guard(mutex);
    const auto at = swept.find(target);
    if (at != swept.end() && now - at->second < kReplaceSweepSeconds && now >= at->second) return;
    if (swept.size() > 4096) swept.clear();
    swept[target] = now;
  }
  RemoveReplaceTempsOlderThan(target, kReplaceTempMinAge);
}

// Where a write to native really goes: through a symbolic link to the file
// it names, as a plain write would, so that the link itself survives.
std::string WriteTarget(const std::string& native) {
  struct stat st;
  if (::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    fs::path resolved = fs::canonical(native, ec);
    if (!ec) return resolved.string();
  }
  return native;
}

// Replaces target with what fill writes into a temporary beside it. With
// noReplace an existing target makes it fail. The file gets keepMode when
// given (>= 0); otherwise the old file's mode and owner carry over, and a
// new file gets 0666 less the umask.
template <typename Fill>
bool ReplaceFile(const std::string& target, bool noReplace, int keepMode, Fill fill) {
  struct stat old;
  bool hadOld = ::stat(target.c_str(), &old) == 0;
  if (hadOld && noReplace) return false;
  std::string temp;
  int fd = FileCreateTempBeside(target, hadOld || keepMode >= 0 ? 0600 : 0666, temp);
  if (fd < 0) return false;
  bool ok = fill(fd);
  if (ok && keepMode >= 0) {
    ok = ::fchmod(fd, static_cast<mode_t>(keepMode)) == 0;
  } else if (ok && hadOld) {
    ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    if (ok && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
      (void)!::fchown(fd, old.st_uid, old.st_gid);  // best effort: only root may give files away
  }
  if (ok) ok = ::fsync(fd) == 0;
  // The temporary stays open, and so locked, until it has its final name:
  // a sweep of another process never takes it away mid-save.
  TFileHandle closer(fd);
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The new name is durable only once the folder's entries are.
  const std::string folder = ParentOf(target);
  if (!noReplace) {
    ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    if (ok) SyncNativeFolder(folder);
  } else if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    SyncNativeFolder(folder);
  } else {
    // File systems without no-replace renames: a hard link fails just as
    // atomically when the name is taken.
    ok = errno == EINVAL && ::link(temp.c_str(), target.c_str()) == 0;
    ::unlink(temp.c_str());
    if (ok) SyncNativeFolder(folder);
  }
  if (ok) SweepReplaceTemps(target);
  return ok;
}

// ---- folders -------------------------------------------------------------

bool IsDirNative(const std::string& native) {
  struct stat st;
  return !native.empty() && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirsNative(const std::string& native) {
  if (native.empty()) return false;
  if (IsDirNative(native)) return true;
  std::error_code ec;
  fs::create_directories(native, ec);
  return IsDirNative(native);
}

// Empties the folder open on dirFd as DeleteDirTree describes; the folder
// itself is removed by the caller.
void DeleteEntries(int dirFd, const std::string& mask, bool recurse) {
  int listFd = ::dup(dirFd);
  if (listFd < 0) return;
  DirHandle dir(::fdopendir(listFd));
  if (!dir) {
    ::close(listFd);
    return;
  }
  // Names first, deletes after: removing entries while reading the
  // directory stream may skip others.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (MaskMatches(name, mask)) names.push_back(name);
  }
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!recurse) continue;
      int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      {
        TFileHandle closer(sub);
        DeleteEntries(sub, mask, recurse);
      }
      ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(dirFd, name.c_str(), 0);
    }
  }
}

bool CopyEntry(const std::string& from, const std::string& to, bool move);

bool CopyTreeNative(const std::string& source, const std::string& target, bool recurse, bool move) {
  ForceDirsNative(target);
  DirHandle dir(::opendir(source.c_str()));
  if (!dir) return true;  // nothing to copy
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir.get())) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  dir.reset();
  bool ok = true;
  for (const std::string& name : names) {
    std::string from = source + name;
    std::string to = target + name;
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (recurse) ok = CopyTreeNative(from + "/", to + "/", recurse, move) && ok;
    } else {
      ok = CopyEntry(from, to, move) && ok;
    }
  }
  return ok;
}

// One non-folder entry of a tree copy; links are copied as links.
bool CopyEntry(const std::string& from, const std::string& to, bool move) {
  if (move) return FileMove(from, to);
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    fs::path link = fs::read_symlink(from, ec);
    if (ec) return false;
    // Overwrite as a copy would: the new link replaces whatever had the name.
    std::string temp = ParentOf(to) + "/." + BaseNameOf(to).substr(0, 100) + ".link.tmp";
    ::unlink(temp.c_str());
    if (::symlink(link.c_str(), temp.c_str()) != 0) return false;
    if (::rename(temp.c_str(), to.c_str()) != 0) {
      ::unlink(temp.c_str());
      return false;
    }
    return true;
  }
  return FileCopy(from, to, false);
}

// ---- special folders -----------------------------------------------------

std::mutex gSpecialMutex;
std::string gWindowsRoot = "/etc/";
std::string gSystemRoot = "/etc/";
std::string gFallbackTemp;  // a unique private folder when the usual one is taken

// The private temporary folder: $TMPDIR/corvane-<uid>/, 0700, ours. A name
// that someone else holds (or a link) is never used; then a unique folder
// made for this process takes its place.
std::string PrivateTempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string root = (base && *base) ? base : "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::string folder = root + "/corvane-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
  struct stat st;
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return "";
    return folder + "/";
  }
  std::lock_guard<std::mutex> lock(gSpecialMutex);
  if (gFallbackTemp.empty() || !IsDirNative(gFallbackTemp)) {
    std::string pattern = root + "/corvane-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return "";
    gFallbackTemp = std::string(buf.data()) + "/";
  }
  return gFallbackTemp;
}

std::string ProgramFolderNative() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  return WithTrailingSlash(exe.parent_path().string());
}

std::string TrimControl(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

}  // namespace

// ---- paths ---------------------------------------------------------------

std::string NativePath(const std::string& serverPath) {
  std::string p = SeparatorsToNative(serverPath);
  static const std::string kDriversEtc = "drivers/etc/";
  if (FindNoCase(p, kDriversEtc) == std::string::npos) return p;
  std::string sys;
  {
    std::lock_guard<std::mutex> lock(gSpecialMutex);
    sys = WithTrailingSlash(SeparatorsToNative(gSystemRoot));
  }
  if (p.compare(0, sys.size(), sys) == 0 && FileStartsWithNoCase(p, sys.size(), kDriversEtc))
    p = "/etc/" + p.substr(sys.size() + kDriversEtc.size());
  return p;
}

std::string ServerPath(const std::string& nativePath) {
  std::string p = nativePath;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// ---- whole files ---------------------------------------------------------

std::string LoadFileToString(const std::string& fileName, bool deleteAfter, bool* ioError) {
  if (ioError) *ioError = false;
  if (fileName.empty() || fileName.size() > kMaxFileName) return "";
  std::string native = NativePath(fileName);
  // Non-blocking so that a pipe or device under the name cannot hang us;
  // only regular files are read.
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Only a file that is not there reads as empty without a word.
    if (ioError && errno != ENOENT && errno != ENOTDIR) *ioError = true;
    return "";
  }
  TFileHandle closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (ioError) *ioError = true;
    if (S_ISDIR(st.st_mode)) errno = EISDIR;
    return "";
  }
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (ioError) *ioError = true;
      return "";
    }
    if (n == 0) break;  // the file shrank meanwhile
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
  if (deleteAfter) ::unlink(native.c_str());
  return data;
}

namespace {

// The whole-file replace of SaveStringToFile, with the mode the new file
// gets (keepMode < 0: the old file's, or 0666 less the umask).
bool ReplaceWithText(const std::string& native, const std::string& text, int keepMode) {
  std::string target = WriteTarget(native);
  auto fill = [&](int fd) { return FileWriteAll(fd, text.data(), text.size()); };
  if (ReplaceFile(target, false, keepMode, fill)) return true;
  std::string parent = ParentOf(target);
  if (parent.empty() || IsDirNative(parent) || !ForceDirsNative(parent)) return false;
  return ReplaceFile(target, false, keepMode, fill);
}

}  // namespace

bool SaveStringToFile(const std::string& text, const std::string& fileName, bool deleteIfEmpty,
                      bool append) {
  if (fileName.empty() || fileName.size() > kMaxFileName) return false;
  std::string native = NativePath(fileName);
  if (deleteIfEmpty && text.empty()) return ::unlink(native.c_str()) == 0;

  if (append) {
    auto openAppend = [&] {
      return ::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    };
    int fd = openAppend();
    if (fd < 0 && ForceDirsNative(ParentOf(native))) fd = openAppend();
    if (fd < 0) return false;
    bool ok = FileWriteAll(fd, text.data(), text.size());
    if (::close(fd) != 0) ok = false;
    return ok;
  }

  return ReplaceWithText(native, text, -1);
}

// ---- folders and file facts ----------------------------------------------

std::string IncludeSlash(const std::string& path, bool withSlash, bool convertSlashes) {
  if (path.empty()) return path;
  std::string p = path;
  if (convertSlashes)
    for (char& c : p)
      if (c == '/') c = '\\';
  if (p.back() != '\\' && p.back() != '/') p += '\\';
  if (!withSlash) p.pop_back();
  return p;
}

bool DirExists(const std::string& path) { return IsDirNative(NativePath(path)); }

bool IsAbsolutePath(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos);
}

bool ForceDirs(const std::string& path) {
  if (path.size() > kMaxFileName) return false;
  return ForceDirsNative(NativePath(path));
}

bool DeleteDirTree(const std::string& folder, const std::string& mask, bool recurse) {
  if (folder.empty()) return false;
  std::string native = NativePath(folder);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  {
    TFileHandle closer(fd);
    DeleteEntries(fd, mask.empty() ? "*.*" : mask, recurse);
  }
  return ::rmdir(native.c_str()) == 0;
}

bool CopyDirTree(const std::string& source, const std::string& target, const std::string& subPath,
                 bool recurse, bool move) {
  // A missing separator between a folder and its sub-path would name
  // another folder ("target" + "sub" = "targetsub").
  std::string sub = NativePath(subPath);
  std::string from = WithTrailingSlash(NativePath(source));
  std::string to = WithTrailingSlash(NativePath(target));
  if (!sub.empty()) {
    from = WithTrailingSlash(from + sub);
    to = WithTrailingSlash(to + sub);
  }
  return CopyTreeNative(from, to, recurse, move);
}

bool FileCopy(const std::string& source, const std::string& target, bool failIfExists) {
  std::string from = NativePath(source);
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  TFileHandle closer(in);
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string to = WriteTarget(NativePath(target));
  return ReplaceFile(to, failIfExists, static_cast<int>(st.st_mode & 07777), [&](int out) {
    std::vector<char> buf(1 << 16);
    for (;;) {
      ssize_t n = ::read(in, buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) break;
      if (!FileWriteAll(out, buf.data(), static_cast<std::size_t>(n))) return false;
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::futimens(out, times) == 0;
  });
}

bool FileMove(const std::string& source, const std::string& target) {
  std::string from = NativePath(source);
  std::string to = NativePath(target);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  struct stat st;
  if (err == EINVAL && ::lstat(from.c_str(), &st) == 0) {
    // No no-replace rename on this file system: a hard link claims the
    // name atomically for files; folders fall back to a checked rename.
    if (!S_ISDIR(st.st_mode)) {
      if (::link(from.c_str(), to.c_str()) != 0) return false;
      return ::unlink(from.c_str()) == 0;
    }
    struct stat taken;
    if (::lstat(to.c_str(), &taken) == 0) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
  }
  if (err == EXDEV && ::lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (!FileCopy(source, target, true)) return false;
    return ::unlink(from.c_str()) == 0;
  }
  return false;
}

int64_t FileSizeOf(const std::string& fileName) {
  struct stat st;
  if (fileName.empty() || ::stat(NativePath(fileName).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t FileSizeOrZero(const std::string& fileName) {
  if (fileName.size() > kMaxFileName) return 0;
  int64_t size = FileSizeOf(fileName);
  return size < 0 ? 0 : size;
}

int32_t FileDateOf(const std::string& fileName) {
  if (fileName.empty() || fileName.size() > kMaxFileName) return 0;
  struct stat st;
  if (::stat(NativePath(fileName).c_str(), &st) != 0) return 0;
  std::tm t{};
  time_t secs = st.st_mtim.tv_sec;
  if (!::localtime_r(&secs, &t)) return 0;
  int year = t.tm_year + 1900;
  if (year < 1980) return (1 << 5 | 1) << 16;  // 1980-01-01 00:00:00
  if (year > 2107) year = 2107;
  uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  uint32_t time = static_cast<uint32_t>(t.tm_hour << 11 | t.tm_min << 5 | (t.tm_sec > 59 ? 59 : t.tm_sec) / 2);
  return static_cast<int32_t>(date << 16 | time);
}

// ---- special folders -----------------------------------------------------

std::string GetSpecialDir(int kind, bool noFallback) {
  std::string native;
  if (kind == kSpecialDirTemp) {
    native = PrivateTempFolder();
  } else if (kind == kSpecialDirWindows || kind == kSpecialDirSystem) {
    std::lock_guard<std::mutex> lock(gSpecialMutex);
    native = NativePath(TrimControl(kind == kSpecialDirWindows ? gWindowsRoot : gSystemRoot));
  }
  native = TrimControl(native);
  if (native.size() > kMaxFileName) native.clear();
  if (native.empty()) {
    if (noFallback) return "";
    native = ProgramFolderNative();
    if (native.empty()) return "";
  }
  return ServerPath(WithTrailingSlash(native));
}

std::string GetTempDir(bool noFallback) { return GetSpecialDir(kSpecialDirTemp, noFallback); }
std::string GetWindowsDir(bool noFallback) { return GetSpecialDir(kSpecialDirWindows, noFallback); }
std::string GetSystemDir(bool noFallback) { return GetSpecialDir(kSpecialDirSystem, noFallback); }
std::string GetConsoleTempDir() { return GetTempDir(); }

void SetSpecialDirRoot(int kind, const std::string& folder) {
  std::lock_guard<std::mutex> lock(gSpecialMutex);
  if (kind == kSpecialDirWindows) gWindowsRoot = folder;
  if (kind == kSpecialDirSystem) gSystemRoot = folder;
}


int64_t GetFreeDiskSpace(const std::string& path) {
  std::string native = path.empty() ? ProgramFolderNative() : NativePath(path);
  struct statvfs vfs;
  if (native.empty() || ::statvfs(native.c_str(), &vfs) != 0) return 0;
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

std::string ProgramFolder() { return ServerPath(ProgramFolderNative()); }

bool SyncNativeFolder(const std::string& nativeFolder) {
  const int fd = ::open(nativeFolder.empty() ? "." : nativeFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  ::close(fd);
  return rc == 0;
}

void RemoveSaveLeftovers(const std::string& fileName) {
  const std::string native = NativePath(fileName);
  if (!native.empty()) RemoveReplaceTempsOlderThan(native, 0);
}

bool SavePrivateStringToFile(const std::string& text, const std::string& fileName) {
  if (fileName.empty() || fileName.size() > kMaxFileName) return false;
  // The new file is 0600 from its first byte and takes the name whole: no
  // empty or readable file stands under the name meanwhile.
  return ReplaceWithText(NativePath(fileName), text, 0600);
}
