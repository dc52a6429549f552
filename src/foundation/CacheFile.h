#pragma once
// A small file of a cache, read and rewritten in place: for counters that
// change with every message, where a replace through a temporary (a new
// file, a rename and the old file's removal each time) cost more than the
// work it records.
//
// Only for files that every reader and writer opens under one lock of the
// caller's (a lock file of their folder), and whose format stops at its own
// end: a process killed between the write and the cut can leave the end of
// a longer old text behind a shorter new one. Nothing is flushed to disk:
// after a power cut a file may hold its old text or none. Never for
// settings or mail.
//
// The file (a server or native path) is opened, or created with 0666 less
// the umask, when the object is made; a symbolic link or anything but a
// regular file in its place is not opened (IsOpen false), and neither is a
// name longer than kMaxFileName. A missing folder is not created. Closed when
// the object goes. Nothing here throws; one thread per object.
#include <cstddef>
#include <string>
#include <string_view>

class TCacheFile {
 public:
  explicit TCacheFile(const std::string& fileName);
  ~TCacheFile();
  TCacheFile(const TCacheFile&) = delete;
  TCacheFile& operator=(const TCacheFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // At most maxBytes from the start of the file; empty for a new file. A
  // read error gives what was read before it and sets *ioError when given.
  std::string Read(std::size_t maxBytes, bool* ioError = nullptr);
  // The text from the start of the file, which is then cut to its length;
  // false when either failed (the file may then hold the text only in part).
  bool Rewrite(std::string_view text);

 private:
  int fd_ = -1;
};
