#pragma once
// Data packages: one file that carries many files under relative names,
// each stored or deflated with zlib (RFC 1950). Configuration backups, the
// catalog server and the content filter's extraction of attached packages
// use them.
//
// Format (integers little-endian): "QPKG", a 32-bit size of the options
// block (the writer stores 5), the options (byte 0: 1 = every entry's data
// is a zlib stream; bytes 1-4: the name format version, the writer stores
// 2), then entries to the end of the file. An entry is its name (version 2
// and later: a length byte and that many bytes; before: a fixed 256-byte
// field of a length byte and up to 255 bytes), a 32-bit data size and the
// data. Names use "\" separators; a reader also takes "/". A name that is
// empty after trimming ends the package. A file without the magic is a
// package without header: from its start, stored, 256-byte names.
//
// Limits and failures (nothing throws; results are booleans):
// - Writer: a stored name longer than 255 bytes and a file of 4 GiB or more
//   cannot be written in this format; such a file is left out and logged
//   (never cut, never wrapped), and so is a file whose compression failed or
//   that shrank while it was read; the result is then false, the rest of
//   the package is still written. A file that cannot be opened is skipped
//   without a word, as the format's other writers do. A failed write of the
//   package itself gives false and leaves no half package: a new package is
//   made in a temporary file beside it and renamed at the end, an append is
//   cut back to the package's old length. Entries stream through 64 KiB
//   buffers (a compressed entry's size is written after its data), so
//   memory stays flat for any file size. Symbolic links in the source tree
//   are not followed, and the package file itself is never packed.
// - Reader: every size read from a package is checked against the bytes the
//   file has left before anything is read or allocated; a compressed entry
//   is inflated as a stream. ExtractDataPackage first walks the whole
//   package (names, sizes, and every compressed entry inflated to its end)
//   and writes nothing when that finds it damaged; then it writes file by
//   file, each through a temporary file renamed over the old one, so a file
//   is either the old or the new one. Files the package does not carry
//   stay as they were.
// - Names from a package are outside input: an absolute name, a drive
//   letter, a NUL byte, a name that climbs out of where it may go and a name
//   whose folders pass through a symbolic link are refused, logged and
//   skipped; the other entries go on and the result is false. Where names
//   may leave the target (the configuration restore, whose backup stores the
//   installation's other folders as "..\name\"), ".." may climb to the
//   target's parent folder but never above it.
// - New files are made mode 0600 (a backup holds passwords and keys); a
//   replaced file keeps its old mode.
//
// - Progress: the packing and unpacking functions take an optional hook
//   that hears of every complete file (see TPackageProgress). While a
//   package is packed or checked the hook may stop the work between two
//   files: a new package is then not made (an append is cut back, as for a
//   failed write) and an unpacking writes nothing. Once the unpacking writes
//   files its hook can no longer stop it, so a target is never left half
//   old, half new by a stop.
//
// Threads: any thread; the functions share no state.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr std::uint32_t kDataPackageVersion = 2;

// What a progress hook is told about: a file packed, an entry of a package
// checked (its data inflated), or a file unpacked (written or refused).
enum class TPackageStep { Packed, Checked, Unpacked };
// Called on the working thread after each complete file with its entry
// name. Returning false stops the work where a stop is allowed (above);
// the function then gives false.
using TPackageProgress = std::function<bool(TPackageStep step, const std::string& name)>;
inline constexpr std::size_t kDataPackageOldNameField = 256;

struct TPackageEntry {
  std::string Name;             // as stored, "/" turned into "\"
  std::uint64_t DataOffset = 0; // offset of the data in the file
  std::uint32_t Size = 0;       // bytes of data in the file
};

// Walks a package entry by entry. Open reads the header; Next gives the
// next entry (skipping the data of the one before when it was not read);
// ReadData streams the current entry's data, inflated when the package is
// compressed, to a sink (which may refuse, ending the read with false).
// A false Next with an empty Error() is the end of the package.
class TPackageReader {
 public:
  TPackageReader() = default;
  ~TPackageReader();
  TPackageReader(const TPackageReader&) = delete;
  TPackageReader& operator=(const TPackageReader&) = delete;

  bool Open(const std::string& packageFile, std::int64_t startOffset);
  bool Next(TPackageEntry& entry);
  bool ReadData(const std::function<bool(const std::uint8_t* data, std::size_t size)>& sink);

  bool Compressed() const { return compressed_; }
  std::uint32_t Version() const { return version_; }
  const std::string& Error() const { return error_; }

 private:
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size);
  bool Fail(const std::string& why);

  int fd_ = -1;
  std::uint64_t fileSize_ = 0;
  std::uint64_t position_ = 0;  // where the next entry starts
  bool compressed_ = false;
  std::uint32_t version_ = 0;
  bool haveEntry_ = false;
  TPackageEntry entry_;
  std::string error_;
};

// Checks the whole package as ExtractDataPackage does before it writes;
// false with the reason when it is damaged. entries receives the count.
// A stop by the hook gives false with the error "stopped".
bool CheckDataPackage(const std::string& packageFile, std::int64_t startOffset, std::string& error,
                      std::size_t* entries = nullptr, const TPackageProgress& progress = {});

// Packs a folder (every file; sub-folders with recursive) or one file into
// the package, appended to an existing package with append (which must
// exist). Stored names are prefix + the path below the folder (or the file
// name). excluded: ";"-separated "*"/"?" patterns matched against the lower
// case file name; maxSize (bytes) and maxAgeDays leave out larger and older
// files, 0 = no limit. deleteAfter deletes each source file once packed.
bool CreateDataPackage(const std::string& packageFile, const std::string& source, bool append,
                       const std::string& prefix, bool compress, const std::string& excluded, bool recursive,
                       std::int64_t maxSize, std::int32_t maxAgeDays, bool deleteAfter,
                       const TPackageProgress& progress = {});

// Unpacks the package (starting at startOffset in the file) into the target
// folder, created when missing. wanted: ";"-list of entry names to take
// (compared in lower case), empty for all. An existing file is replaced
// only with overwrite, or when keptNames (names each enclosed in ";") is
// given and does not name it. mayLeaveTarget lets ".." names reach the
// target's parent folder (see above). False when the package cannot be
// opened or is damaged (nothing written), the target cannot be made, or an
// entry was refused or could not be written.
bool ExtractDataPackage(const std::string& packageFile, const std::string& target, bool overwrite,
                        const std::string& keptNames, std::int64_t startOffset, const std::string& wanted,
                        bool mayLeaveTarget, const TPackageProgress& progress = {});

// Where an entry name puts its file, relative to the target: the folder
// components and the file name last. aboveTarget: relative to the target's
// parent instead (only with mayLeaveTarget). False with the reason for a
// name that is refused. targetName is the target folder's own name, so that
// "..\config\x" unpacked into "config" stays inside it.
bool ResolvePackageName(const std::string& name, const std::string& targetName, bool mayLeaveTarget,
                        std::vector<std::string>& components, bool& aboveTarget, std::string& why);
