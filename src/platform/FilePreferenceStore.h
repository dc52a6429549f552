#pragma once
// FilePreferenceStore: a PreferenceStore kept in one private text file.
//
// Location. DefaultPreferenceFile() gives "$XDG_CONFIG_HOME/corvane/
// preferences.ini", with "$HOME/.config" (then the account's home folder)
// when XDG_CONFIG_HOME is unset or not absolute; empty when no home folder is
// known. Any other file can be given to the constructor (tests, a command-line
// override). File names are native paths.
//
// Format (one item a line, CR LF written, LF accepted):
//   # comment                      lines starting with "#" or ";", and empty
//                                  lines, are skipped
//   [\Software\Pellridge\App]      a key by its full path; every key of the
//                                  tree gets a line, so empty keys persist
//   Name=string:text               a value: escaped name, "=", kind, ":",
//   Count=integer:-12              encoded data. Kinds: string (escaped text),
//   Shown=boolean:true             integer (decimal), boolean (true/false),
//   Blob=binary:AAEC/w==           binary (Base64, RFC 4648, padded)
// Escapes in names and texts: "\\" backslash, "\=" equals sign (names), "\r",
// "\n", "\t", and "\xHH" for any other byte below 32 and for 127. All other
// bytes, UTF-8 included, stand as they are.
//
// Reading. The file is read when the store is created and again before an
// operation whenever its size, modification time (nanoseconds) or inode
// changed, so several programs can keep their own keys in one file. A file
// that is missing reads as an empty tree. A line that does not follow the
// format (value before the first key, unknown kind, bad escape, number or
// Base64) is skipped, and so are the values under a key line that cannot be
// read; every other line is read. A file with such lines, or one that is
// larger than kMaxPreferenceFileSize or cannot be read (which then reads as
// an empty tree), did not load cleanly: Corrupt() tells so, and the file is
// left untouched until the next change is stored. That change first copies
// the file as it is to "<file>.unread-XXXXXX" beside it (mode 0600, a name
// of its own), and is refused when the copy cannot be made.
//
// Writing. Every stored change, and every batch of them (PreferenceStore.h),
// rewrites the whole file atomically (temporary file beside it, flushed,
// renamed over the old one); the file is made mode 0600
// before any content is written, and missing folders are created with mode
// 0700. The preferences therefore never sit in a file that others can read,
// even for a moment. Paths longer than 255 bytes cannot be written (the
// file helpers' limit). Two programs that store
// a change at the same instant can still lose one of the two changes; the
// console writes its values at exit, in one batch, and single values when
// they change (an accepted certificate, a saved connection).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PreferenceStore.h"

// The largest preference file that is read.
inline constexpr std::int64_t kMaxPreferenceFileSize = 16 * 1024 * 1024;

// The per-user default location; empty when no home folder is known.
std::string DefaultPreferenceFile();

// The tree as file text, and back. ParsePreferenceText skips the lines that
// do not follow the format and sets *clean (when given) to whether there
// were none.
std::string FormatPreferenceText(const TPrefNode& root);
std::unique_ptr<TPrefNode> ParsePreferenceText(std::string_view text, bool* clean = nullptr);

class FilePreferenceStore : public PreferenceStore {
 public:
  explicit FilePreferenceStore(std::string fileName);

  const std::string& FileName() const { return fileName_; }
  // True while the file on disk did not load cleanly and has not been
  // replaced yet.
  bool Corrupt() const { return corrupt_; }

 protected:
  void Refresh() override;
  bool Commit() override;

 private:
  struct Stamp {
    bool exists = false;
    std::int64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  Stamp CurrentStamp() const;
  void Load();
  bool KeepCorruptCopy();

  std::string fileName_;
  std::optional<Stamp> loaded_;
  bool corrupt_ = false;
};
