/*
 * Packs files into one package and unpacks them again. A package is an optional header, then
 * entries. The header is the four magic bytes, a 32-bit little-endian options size, a compress
 * flag byte and a 32-bit version. Each entry is a name length byte, the name, a 32-bit size and
 * that many data bytes, a zlib stream when the flag is set. Writing threads one TWriter through
 * AddFolder and AddFile, into a temporary file renamed over the package or onto the end of an
 * existing one; reading goes through TPackageReader: Open parses the header, each Next steps to an
 * entry, ReadData streams its bytes.
 */
#include "foundation/DataPackage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"

namespace {

// Buffer size for every copy, deflate and inflate step, and the most ReadData hands the sink at
// once.
constexpr std::size_t kChunk = 64 * 1024;
// Open takes a file that does not start with these bytes as a headerless package whose first entry
// sits at the start offset; CreateDataPackage writes the same four bytes literally.
constexpr char kMagic[4] = {'Q', 'P', 'K', 'G'};

// Bytes of a name as they may appear in a log line: control characters
// would let a name forge lines of its own.
std::string Printable(const std::string& name) {
  // Only the first 300 bytes go into the log line.
  std::string out = name.substr(0, 300);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return out;
}

// Every package message goes to the SYSTEM summary log at error level.
void LogPackage(const std::string& text) { WriteLog(LogThreadId(), LogError, "SYSTEM", kLogSummary, text); }

// Every 32-bit number in the format is stored low byte first.
std::uint32_t LE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Zero bytes written counts as failure, so a device that accepts nothing cannot keep the loop
// going.
bool DataPackageWriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to size bytes; the count read (less only at the end of the file).
ssize_t ReadFull(int fd, void* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // Any error other than EINTR gives -1 and the bytes read before it are not reported.
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Splits on ';', trims each item and drops empty ones: "a; ;b;" gives {"a", "b"}; start equal to
// the size still runs once so the text after the last ';' is taken.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = Trim(text.substr(start, end - start));
    if (!item.empty()) items.push_back(item);
    start = end + 1;
  }
  return items;
}

// A lone "/" stays, so the root remains the root: "/a//" becomes "/a".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// -- Writing ----------------------------------------------------------------

struct TWriter {
  // The package descriptor; entries are appended at its current position.
  int fd = -1;
  bool compress = false;
  bool ok = true;       // every entry went in
  bool broken = false;  // the package itself could not be written
  // Identity of the package file itself, so AddFolder skips it when the packed folder holds the
  // package.
  dev_t packageDev = 0;
  ino_t packageIno = 0;
  // Put in front of every stored name.
  std::string prefix;
  // Lowercased wildcard patterns matched against each file's own name.
  std::vector<std::string> excluded;
  // 0 means no size limit; larger files are skipped silently, unlike LeaveOut.
  std::int64_t maxSize = 0;
  // 0 means no age limit; files modified before this time are skipped.
  std::time_t minTime = 0;
  bool recursive = false;
  bool deleteAfter = false;
  // The caller's hook, which may be empty; AddFile tests it before each call.
  const TPackageProgress* progress = nullptr;
  bool stopped = false;  // the progress hook stopped the work: no package
};

// Clearing ok makes CreateDataPackage return false while the package with its other entries is
// still kept.
void LeaveOut(TWriter& w, const std::string& name, const char* why) {
  w.ok = false;
  LogPackage(std::string("Package entry left out, ") + why + ": \"" + Printable(name) + "\"");
}

// Drops a half-written entry: the package is cut back to where it started.
bool RollBack(TWriter& w, off_t entryStart) {
  // The position is set back as well because the next entry is written at the current position; if
  // either step fails the package is marked broken.
  if (::ftruncate(w.fd, entryStart) != 0 || ::lseek(w.fd, entryStart, SEEK_SET) != entryStart) {
    w.broken = true;
    return false;
  }
  return true;
}

// Streams the source through deflate; the compressed length, or -1 when the
// source or zlib failed (the package is fine), -2 when the package write
// failed.
std::int64_t DeflateInto(TWriter& w, int source, std::uint64_t expected) {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return -1;
  std::vector<std::uint8_t> in(kChunk), out(kChunk);
  std::uint64_t readTotal = 0, written = 0;
  int flush = Z_NO_FLUSH;
  std::int64_t result = 0;
  do {
    const ssize_t n = ReadFull(source, in.data(), in.size());
    if (n < 0) {
      result = -1;
      break;
    }
    readTotal += static_cast<std::uint64_t>(n);
    // A short read means the end of the file, so that chunk goes in with Z_FINISH; a file of an
    // exact multiple of kChunk finishes on the following read of 0 bytes.
    flush = static_cast<std::size_t>(n) < in.size() ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    // deflate is called again while it fills the whole output buffer, since it may hold more
    // output.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      if (deflate(&z, flush) == Z_STREAM_ERROR) {
        result = -1;
        break;
      }
      const std::size_t have = out.size() - z.avail_out;
      written += have;
      // The compressed length has to fit the entry's 32-bit size field; beyond it the entry is
      // dropped as a failure of the source.
      if (written > std::numeric_limits<std::uint32_t>::max()) {
        result = -1;
        break;
      }
      if (have > 0 && !DataPackageWriteAll(w.fd, out.data(), have)) {
        result = -2;
        break;
      }
    } while (z.avail_out == 0);
  } while (result == 0 && flush != Z_FINISH);
  deflateEnd(&z);
  if (result != 0) return result;
  if (readTotal != expected) return -1;  // the file changed while it was read
  return static_cast<std::int64_t>(written);
}

void AddFile(TWriter& w, const std::string& path, const std::string& storedName) {
  // O_NOFOLLOW refuses a link put in the file's place after AddFolder's lstat, and fstat checks
  // again that it is a regular file.
  const int source = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (source < 0) return;  // unreadable: nothing added
  struct stat st{};
  if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(source);
    return;
  }
  const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
  bool added = false;
  if (storedName.size() > 255) {
    LeaveOut(w, storedName, "the name is longer than 255 bytes");
  } else if (fileSize > std::numeric_limits<std::uint32_t>::max()) {
    LeaveOut(w, storedName, "the file is 4 GiB or larger");
  } else {
    // Start of the entry, kept so RollBack can cut a failed entry away.
    const off_t entryStart = ::lseek(w.fd, 0, SEEK_CUR);
    // Length byte, name and size field: a 10-byte name gives 15 bytes.
    std::vector<std::uint8_t> head(1 + storedName.size() + 4);
    head[0] = static_cast<std::uint8_t>(storedName.size());
    std::memcpy(head.data() + 1, storedName.data(), storedName.size());
    // The source size goes in first; for a compressed entry it is overwritten below with the
    // deflated length.
    PutLE32(head.data() + 1 + storedName.size(), static_cast<std::uint32_t>(fileSize));
    if (entryStart < 0 || !DataPackageWriteAll(w.fd, head.data(), head.size())) {
      w.broken = true;
    } else if (w.compress) {
      const std::int64_t size = DeflateInto(w, source, fileSize);
      if (size == -2) {
        w.broken = true;
      } else if (size < 0) {
        if (RollBack(w, entryStart)) LeaveOut(w, storedName, "it could not be read and compressed whole");
      } else {
        // The size goes in front of the data, known only now.
        std::uint8_t sizeBytes[4];
        PutLE32(sizeBytes, static_cast<std::uint32_t>(size));
        // The size field follows the length byte and the name: for a 10-byte name it lies at
        // entryStart + 11.
        const off_t sizeAt = entryStart + static_cast<off_t>(1 + storedName.size());
        // pwrite leaves the file position at the end of the data, where the next entry goes.
        if (::pwrite(w.fd, sizeBytes, 4, sizeAt) != 4) w.broken = true;
        else added = true;
      }
    } else {
      std::vector<std::uint8_t> buffer(kChunk);
      std::uint64_t left = fileSize;
      // At most the size already written is copied, so a file that grew contributes only its first
      // fileSize bytes.
      while (left > 0 && !w.broken) {
        const ssize_t n =
            ReadFull(source, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk)));
        // A read error or an early end leaves left above 0, which rolls the entry back below.
        if (n <= 0) break;
        if (!DataPackageWriteAll(w.fd, buffer.data(), static_cast<std::size_t>(n))) w.broken = true;
        left -= static_cast<std::uint64_t>(n);
      }
      if (w.broken) {
      } else if (left > 0) {
        // The file shrank while it was read: its size is already written.
        if (RollBack(w, entryStart)) LeaveOut(w, storedName, "it could not be read whole");
      } else {
        added = true;
      }
    }
  }
  ::close(source);
  // The source is removed only after its entry went in whole.
  if (added && w.deleteAfter) ::unlink(path.c_str());
  // A hook returning false sets stopped; AddFolder checks it before the next name, and
  // CreateDataPackage then drops the whole package.
  if (added && *w.progress && !(*w.progress)(TPackageStep::Packed, storedName)) w.stopped = true;
}

// Both the name and the patterns are lowercased, so excluding does not depend on case.
bool Excluded(const TWriter& w, const std::string& name) {
  const std::string lower = LowerCase(name);
  return std::any_of(w.excluded.begin(), w.excluded.end(),
                     [&](const std::string& pattern) { return WildcardMatch(lower, pattern); });
}

void AddFolder(TWriter& w, const std::string& base, const std::string& relative, int depth) {
  // Bounds recursion to 128 folder levels below the source.
  if (depth > 128) return;
  std::string native = base;
  // Relative paths use '\\' as stored names do; the file system path needs '/'. base already ends
  // with '/'.
  for (char c : relative) native += c == '\\' ? '/' : c;
  DIR* dir = ::opendir(native.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // Sorting gives the same entry order on every run.
  std::sort(names.begin(), names.end());
  std::vector<std::string> folders;
  // A folder's own files are packed before any of its subfolders.
  for (const std::string& name : names) {
    if (w.broken || w.stopped) return;
    struct stat st{};
    const std::string path = native + name;
    // lstat reports a symbolic link as a link, which the regular-file test below then skips.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(name);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;  // links, devices, sockets
    if (st.st_dev == w.packageDev && st.st_ino == w.packageIno) continue;
    if (Excluded(w, name)) continue;
    if (w.maxSize > 0 && st.st_size > w.maxSize) continue;
    if (w.minTime != 0 && st.st_mtime < w.minTime) continue;
    // For prefix "bk\\", relative "a\\" and name "x.txt" the stored name is "bk\\a\\x.txt".
    AddFile(w, path, w.prefix + relative + name);
  }
  if (!w.recursive) return;
  for (const std::string& name : folders) {
    if (w.broken || w.stopped) return;
    // The trailing '\\' lets the next level append names directly.
    AddFolder(w, base, relative + name + "\\", depth + 1);
  }
}

// A temporary file beside target, mode 0600, created exclusively.
int CreateTempIn(int dirFd, const std::string& base, std::string& name) {
  // Up to 16 names are tried when a name is taken; any other open error returns at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::uint64_t random = 0;
    // When getrandom fails the time and attempt number are mixed in instead.
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) random ^= static_cast<std::uint64_t>(std::time(nullptr)) + attempt;
    char suffix[24];
    // The low 48 bits as 12 hex digits: a value of 0x1f gives ".00000000001f.tmp".
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp", static_cast<unsigned long long>(random & 0xFFFFFFFFFFFFull));
    // At most 200 bytes of base plus the 17-byte suffix keeps the name within a 255-byte name
    // limit.
    name = (base.size() > 200 ? base.substr(0, 200) : base) + suffix;
    // O_EXCL means an existing file or link of that name is never opened.
    const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

// -- Reading ----------------------------------------------------------------

TPackageReader::~TPackageReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Once error_ is set, Next returns false for good, until Open is called again.
bool TPackageReader::Fail(const std::string& why) {
  error_ = why;
  return false;
}

bool TPackageReader::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  // Checked against the size taken at Open; written as a subtraction so offset + size cannot
  // overflow.
  if (offset > fileSize_ || size > fileSize_ - offset) return false;
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes, a file that shrank since Open, fails the read.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// May be called again on the same reader: the previous descriptor is closed and all state reset.
bool TPackageReader::Open(const std::string& packageFile, std::int64_t startOffset) {
  error_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(NativePath(packageFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return Fail("the package cannot be opened");
  struct stat st{};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return Fail("the package is not a regular file");
  fileSize_ = static_cast<std::uint64_t>(st.st_size);
  if (startOffset < 0 || static_cast<std::uint64_t>(startOffset) > fileSize_)
    return Fail("the start offset lies outside the file");
  position_ = static_cast<std::uint64_t>(startOffset);
  compressed_ = false;
  version_ = 0;
  haveEntry_ = false;
  std::uint8_t header[8];
  // Without the magic bytes the package is read as uncompressed version 0 from startOffset itself.
  if (ReadAt(position_, header, 8) && std::memcmp(header, kMagic, 4) == 0) {
    const std::uint32_t optionsSize = LE32(header + 4);
    // The 8-byte read above succeeded, so position_ + 8 is within the file and the subtraction
    // cannot wrap.
    if (optionsSize > fileSize_ - position_ - 8) return Fail("the options block runs past the end of the file");
    std::uint8_t options[5] = {};
    // Only the first 5 option bytes are read; a longer block is skipped whole below.
    if (!ReadAt(position_ + 8, options, std::min<std::size_t>(optionsSize, 5))) return Fail("the options cannot be read");
    // The first option byte is the compress flag; the version follows only when 5 bytes are there.
    compressed_ = optionsSize >= 1 && options[0] != 0;
    if (optionsSize >= 5) version_ = LE32(options + 1);
    position_ += 8 + optionsSize;
  }
  return true;
}

bool TPackageReader::Next(TPackageEntry& entry) {
  if (fd_ < 0 || !error_.empty()) return false;
  // Steps past the previous entry's data whether or not ReadData was called for it.
  if (haveEntry_) position_ = entry_.DataOffset + entry_.Size;
  haveEntry_ = false;
  if (position_ >= fileSize_) return false;  // the end
  std::string name;
  std::uint64_t at = position_;
  std::uint8_t length = 0;
  if (!ReadAt(at, &length, 1)) return Fail("an entry name is cut off");
  name.resize(length);
  if (length > 0 && !ReadAt(at + 1, name.data(), length)) return Fail("an entry name is cut off");
  // From version 2 a name takes only its length; older packages give every name a fixed field of
  // kDataPackageOldNameField bytes.
  if (version_ >= 2) {
    at += 1 + length;
  } else {
    if (fileSize_ - at < kDataPackageOldNameField) {
      // Old writers pad names; a shorter rest whose name is blank ends the package.
      if (Trim(name).empty()) return false;
      return Fail("an entry name is cut off");
    }
    at += kDataPackageOldNameField;
  }
  // A blank name is padding and ends the package without an error.
  if (Trim(name).empty()) return false;
  std::uint8_t sizeBytes[4];
  if (!ReadAt(at, sizeBytes, 4)) return Fail("the size of \"" + Printable(name) + "\" is cut off");
  at += 4;
  const std::uint32_t size = LE32(sizeBytes);
  // An entry whose data runs past the file end fails the package at once.
  if (size > fileSize_ - at) return Fail("the data of \"" + Printable(name) + "\" runs past the end of the file");
  // '/' in stored names becomes '\\', the separator ResolvePackageName and name matching expect.
  std::replace(name.begin(), name.end(), '/', '\\');
  entry_.Name = name;
  entry_.DataOffset = at;
  entry_.Size = size;
  haveEntry_ = true;
  entry = entry_;
  return true;
}

// Each call starts again at the entry's DataOffset; a sink returning false stops it with false but
// sets no error.
bool TPackageReader::ReadData(const std::function<bool(const std::uint8_t* data, std::size_t size)>& sink) {
  if (!haveEntry_) return false;
  std::vector<std::uint8_t> in(kChunk);
  std::uint64_t offset = entry_.DataOffset;
  std::uint64_t left = entry_.Size;
  if (!compressed_ || entry_.Size == 0) {
    // A compressed entry of size 0 is what older writers left when they
    // could not compress a file: an empty file.
    while (left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
      if (!ReadAt(offset, in.data(), n)) return Fail("the data of \"" + Printable(entry_.Name) + "\" cannot be read");
      // A sink returning false stops the copy without setting an error.
      if (!sink(in.data(), n)) return false;
      offset += n;
      left -= n;
    }
    return true;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Fail("out of memory");
  std::vector<std::uint8_t> out(kChunk);
  int rc = Z_OK;
  bool ok = true;
  while (ok && rc != Z_STREAM_END) {
    // New input is read only when inflate has used all of the last chunk.
    if (z.avail_in == 0 && left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
      if (!ReadAt(offset, in.data(), n)) {
        ok = Fail("the data of \"" + Printable(entry_.Name) + "\" cannot be read");
        break;
      }
      offset += n;
      left -= n;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR) {
      // No progress with a whole output buffer free: the input ran out.
      ok = Fail("the data of \"" + Printable(entry_.Name) + "\" ends before its zlib stream");
      break;
    }
    if (rc != Z_OK && rc != Z_STREAM_END) {
      ok = Fail("the data of \"" + Printable(entry_.Name) + "\" is not a valid zlib stream");
      break;
    }
    // Bytes after the end of the zlib stream are never looked at.
    const std::size_t have = out.size() - z.avail_out;
    if (have > 0 && !sink(out.data(), have)) ok = false;
  }
  inflateEnd(&z);
  return ok;
}

bool CheckDataPackage(const std::string& packageFile, std::int64_t startOffset, std::string& error,
                      std::size_t* entries, const TPackageProgress& progress) {
  TPackageReader reader;
  std::size_t count = 0;
  bool stopped = false;
  if (reader.Open(packageFile, startOffset)) {
    TPackageEntry entry;
    while (reader.Next(entry)) {
      ++count;
      // Only compressed packages have their data read, to prove each zlib stream; Next has already
      // checked every entry's bounds.
      if (reader.Compressed() && !reader.ReadData([](const std::uint8_t*, std::size_t) { return true; })) break;
      if (progress && !progress(TPackageStep::Checked, entry.Name)) {
        stopped = true;
        break;
      }
    }
  }
  error = reader.Error();
  // A stop by the hook counts as a failure, with "stopped" as the error.
  if (error.empty() && stopped) error = "stopped";
  // The count includes the entry whose data failed.
  if (entries) *entries = count;
  return error.empty();
}

bool ResolvePackageName(const std::string& name, const std::string& targetName, bool mayLeaveTarget,
                        std::vector<std::string>& components, bool& aboveTarget, std::string& why) {
  components.clear();
  aboveTarget = false;
  // The comma expression sets why and returns false.
  if (name.find('\0') != std::string::npos) return why = "the name holds a NUL byte", false;
  std::string path = name;
  std::replace(path.begin(), path.end(), '/', '\\');
  if (!path.empty() && path[0] == '\\') return why = "the name is absolute", false;
  if (path.find(':') != std::string::npos) return why = "the name holds a drive letter", false;
  // Position relative to the target's parent: the target's own name first.
  std::vector<std::string> stack{targetName};
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Climbing below the parent folder itself is refused, whatever mayLeaveTarget says.
      if (stack.empty()) return why = "the name climbs above the target's parent folder", false;
      stack.pop_back();
      continue;
    }
    stack.push_back(part);
  }
  // An empty name or one ending in '\\' names a folder, not a file.
  if (path.empty() || path.back() == '\\' || stack.empty()) return why = "the name does not name a file", false;
  // For target "out", "a\\..\\..\\out2\\f" ends as {out2, f}: outside, so with mayLeaveTarget it
  // becomes aboveTarget with components relative to the parent.
  if (stack.size() >= 2 && stack[0] == targetName) {
    components.assign(stack.begin() + 1, stack.end());
    return true;
  }
  if (!mayLeaveTarget) return why = "the name leaves the target folder", false;
  // A name that resolves to the target folder itself, such as "..\\out", names no file.
  if (stack.size() < 2 && stack[0] == targetName) return why = "the name does not name a file", false;
  aboveTarget = true;
  components = stack;
  return true;
}

bool CreateDataPackage(const std::string& packageFile, const std::string& source, bool append,
                       const std::string& prefix, bool compress, const std::string& excluded, bool recursive,
                       std::int64_t maxSize, std::int32_t maxAgeDays, bool deleteAfter,
                       const TPackageProgress& progress) {
  if (packageFile.empty() || source.empty()) return false;
  TWriter w;
  w.progress = &progress;
  w.compress = compress;
  w.prefix = prefix;
  for (const std::string& item : SplitList(excluded)) w.excluded.push_back(LowerCase(item));
  // A negative maxSize means no limit, like 0.
  w.maxSize = maxSize > 0 ? maxSize : 0;
  // For maxAgeDays 7 the cutoff is 604800 seconds before now.
  w.minTime = maxAgeDays > 0 ? std::time(nullptr) - static_cast<std::time_t>(maxAgeDays) * 86400 : 0;
  w.recursive = recursive;
  w.deleteAfter = deleteAfter;

  const std::string native = NativePath(packageFile);
  std::string folder = native, base = native;
  const std::size_t slash = native.rfind('/');
  // "/var/p.pkg" gives "/var" and "p.pkg", "p.pkg" gives ".", and "/p.pkg" gives "/".
  folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
  base = slash == std::string::npos ? native : native.substr(slash + 1);
  // A path ending in '/' names no file.
  if (base.empty()) return false;
  int dirFd = -1;
  std::string tempName;
  off_t oldSize = 0;
  // Appending writes no header: the entries go after the bytes already there, read under the
  // existing header.
  if (append) {
    w.fd = ::open(native.c_str(), O_WRONLY | O_CLOEXEC);
    if (w.fd < 0) return false;
    oldSize = ::lseek(w.fd, 0, SEEK_END);
    if (oldSize < 0) {
      ::close(w.fd);
      return false;
    }
  } else {
    // The temporary file sits in the package's own folder, so the rename below replaces the
    // package in one step.
    if (!ForceDirs(folder)) return false;
    dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    w.fd = CreateTempIn(dirFd, base, tempName);
    if (w.fd < 0) {
      ::close(dirFd);
      return false;
    }
    // Magic, an options size of 5, the compress flag and the version: 13 bytes.
    std::uint8_t header[13] = {'Q', 'P', 'K', 'G'};
    PutLE32(header + 4, 5);
    header[8] = compress ? 1 : 0;
    PutLE32(header + 9, kDataPackageVersion);
    if (!DataPackageWriteAll(w.fd, header, sizeof header)) w.broken = true;
  }
  struct stat self{};
  // If fstat fails the identity stays 0 and no file is skipped as the package.
  if (::fstat(w.fd, &self) == 0) {
    w.packageDev = self.st_dev;
    w.packageIno = self.st_ino;
  }

  const std::string sourceNative = NativePath(source);
  struct stat st{};
  if (!w.broken) {
    if (DirExists(source)) {
      // The folder path ends in exactly one '/', which AddFolder appends names to.
      AddFolder(w, IncludeSlash(WithoutTrailingSlash(sourceNative), false) + "/", "", 0);
    } else if (::stat(sourceNative.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      const std::size_t cut = sourceNative.rfind('/');
      // A single file is stored as the prefix plus its own name, without its folders.
      AddFile(w, sourceNative, prefix + (cut == std::string::npos ? sourceNative : sourceNative.substr(cut + 1)));
    }
  }
  // The data is flushed before the rename, so the renamed package holds it.
  if (!w.broken && !w.stopped && ::fsync(w.fd) != 0) w.broken = true;
  const bool drop = w.broken || w.stopped;
  if (append) {
    // Cutting back to the old size removes every entry this call appended.
    if (drop) (void)!::ftruncate(w.fd, oldSize);
    if (::close(w.fd) != 0) w.broken = true;
  } else {
    if (::close(w.fd) != 0) w.broken = true;
    // The rename happens only when nothing broke or stopped; it replaces any earlier package of
    // that name.
    if (!w.broken && !w.stopped && ::renameat(dirFd, tempName.c_str(), dirFd, base.c_str()) != 0) w.broken = true;
    if (w.broken || w.stopped) ::unlinkat(dirFd, tempName.c_str(), 0);
    else (void)::fsync(dirFd);
    ::close(dirFd);
  }
  if (w.broken) LogPackage("Package could not be written: \"" + Printable(packageFile) + "\"");
  else if (w.stopped) LogPackage("Package stopped before its end, not made: \"" + Printable(packageFile) + "\"");
  // Entries left out also give false, though the package is kept.
  return !w.broken && !w.stopped && w.ok;
}

namespace {

// Opens the folder of an entry below root, creating missing folders, never
// through a symbolic link. The folder's descriptor, or -1 with why set.
int OpenEntryFolder(int rootFd, const std::vector<std::string>& components, std::string& why) {
  // Working on a copy means closing fd in the loop never closes the caller's descriptor.
  int fd = ::dup(rootFd);
  // Every component but the last is a folder; the last is the file name.
  for (std::size_t i = 0; fd >= 0 && i + 1 < components.size(); ++i) {
    const char* part = components[i].c_str();
    // O_NOFOLLOW on each step means no folder is entered through a symbolic link.
    int next = ::openat(fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      // EEXIST, a folder made meanwhile, falls through to the second open.
      if (::mkdirat(fd, part, 0755) != 0 && errno != EEXIST) {
        why = "a folder cannot be created";
        ::close(fd);
        return -1;
      }
      next = ::openat(fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      why = errno == ELOOP || errno == ENOTDIR ? "the path passes through a symbolic link or a file"
                                               : "a folder cannot be opened";
      ::close(fd);
      return -1;
    }
    ::close(fd);
    fd = next;
  }
  return fd;
}

}  // namespace

bool ExtractDataPackage(const std::string& packageFile, const std::string& target, bool overwrite,
                        const std::string& keptNames, std::int64_t startOffset, const std::string& wanted,
                        bool mayLeaveTarget, const TPackageProgress& progress) {
  if (packageFile.empty() || target.empty()) return false;
  std::string error;
  // The whole package is checked first, with every compressed stream inflated, so a damaged
  // package writes nothing.
  if (!CheckDataPackage(packageFile, startOffset, error, nullptr, progress)) {
    LogPackage("Package not unpacked, " + error + ": \"" + Printable(packageFile) + "\"");
    return false;
  }
  const std::string targetNative = WithoutTrailingSlash(NativePath(IncludeSlash(target)));
  if (!ForceDirs(targetNative + "/")) return false;
  const std::size_t slash = targetNative.rfind('/');
  const std::string parent =
      slash == std::string::npos ? "." : (slash == 0 ? std::string("/") : targetNative.substr(0, slash));
  const std::string targetName = slash == std::string::npos ? targetNative : targetNative.substr(slash + 1);
  const int targetFd = ::open(targetNative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (targetFd < 0) return false;
  // The parent is opened only when entries may leave the target; if this open fails such entries
  // are refused one by one.
  const int parentFd = mayLeaveTarget ? ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;

  std::vector<std::string> wantedNames;
  // Wanted names are matched like entry names: lowercased and with '\\' as separator.
  for (const std::string& item : SplitList(wanted)) {
    std::string name = LowerCase(item);
    std::replace(name.begin(), name.end(), '/', '\\');
    wantedNames.push_back(name);
  }
  // The list is searched for ";name;", so it needs a ';' before its first name and after its last.
  const std::string kept = LowerCase(keptNames);

  TPackageReader reader;
  bool ok = reader.Open(packageFile, startOffset);
  TPackageEntry entry;
  while (ok && reader.Next(entry)) {
    const std::string lower = LowerCase(entry.Name);
    if (!wantedNames.empty() && std::find(wantedNames.begin(), wantedNames.end(), lower) == wantedNames.end())
      continue;
    std::vector<std::string> components;
    bool above = false;
    std::string why;
    const bool leaves = !ResolvePackageName(entry.Name, targetName, mayLeaveTarget, components, above, why);
    // A refused entry sets the error but the remaining entries are still unpacked.
    if (leaves || (above && parentFd < 0)) {
      LogPackage("Package entry refused, " + (why.empty() ? std::string("no parent folder") : why) + ": \"" +
                 Printable(entry.Name) + "\"");
      error = "refused";  // reported; the other entries still go on
      continue;
    }
    const int folderFd = OpenEntryFolder(above ? parentFd : targetFd, components, why);
    if (folderFd < 0) {
      LogPackage("Package entry refused, " + why + ": \"" + Printable(entry.Name) + "\"");
      error = "refused";
      continue;
    }
    const std::string& fileName = components.back();
    struct stat old{};
    // AT_SYMLINK_NOFOLLOW looks at a link itself; the rename below then replaces the link, not
    // what it points to.
    const bool exists = ::fstatat(folderFd, fileName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
      LogPackage("Package entry not written, a folder has its name: \"" + Printable(entry.Name) + "\"");
      error = "refused";
      ::close(folderFd);
      continue;
    }
    // Without overwrite an existing file is kept when keptNames is empty or lists it, and replaced
    // otherwise.
    if (exists && !overwrite && (kept.empty() || kept.find(";" + lower + ";") != std::string::npos)) {
      ::close(folderFd);
      continue;
    }
    std::string tempName;
    // The data goes to a temporary file beside the target name, so a failed entry never leaves a
    // half-written file under its real name.
    const int out = CreateTempIn(folderFd, fileName, tempName);
    bool written = out >= 0;
    if (written) {
      written = reader.ReadData([out](const std::uint8_t* data, std::size_t size) { return DataPackageWriteAll(out, data, size); });
      // Permission bits of a replaced regular file are carried over; new files keep the
      // temporary's 0600.
      if (written && exists && S_ISREG(old.st_mode)) written = ::fchmod(out, old.st_mode & 07777) == 0;
      if (::close(out) != 0) written = false;
      // The rename puts the whole new file in place in one step.
      if (written) written = ::renameat(folderFd, tempName.c_str(), folderFd, fileName.c_str()) == 0;
      if (!written) ::unlinkat(folderFd, tempName.c_str(), 0);
    }
    if (!written) {
      LogPackage("Package entry could not be written: \"" + Printable(entry.Name) + "\"");
      error = "unwritten";
    }
    ::close(folderFd);
    // Told, but no longer stoppable: the files written so far stay.
    if (progress) (void)progress(TPackageStep::Unpacked, entry.Name);
  }
  // A reader error replaces the per-entry error codes.
  if (!reader.Error().empty()) error = reader.Error();
  (void)::syncfs(targetFd);
  ::close(targetFd);
  if (parentFd >= 0) ::close(parentFd);
  // ok holds only the result of Open.
  return ok && error.empty();
}
