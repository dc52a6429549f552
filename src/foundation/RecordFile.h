#pragma once
// The shared pieces of the stores that keep fixed-size records one after
// another in a file ("users.cfg", "remote.cfg"): whole-buffer reads and
// writes over descriptors, keeping a torn last record before a write covers
// it, and the test that a path named by a record lies inside a folder.
// Writers hold the folder's TFileLock (FileLock.h) and open the record file
// only once it is held, so a rewrite's rename never leaves a writer on the
// old file.
//
// KeepTornTail: when the file's size is not a whole number of records, the
// bytes after the last whole record (all that is left of a cut append) are
// copied to a private file "<file>.torn-XXXXXX" (mode 0600: they may hold a
// password) beside it, and an error log line under `source` says where.
// True when there was nothing to keep or it was kept.
//
// IsStrictlyBelow: the server path, with every symbolic link of its existing
// part resolved, lies strictly below the (resolved) root folder. Relative
// paths and empty roots are never below anything. A delete that passes the
// test must still not follow a link in the last component (unlink does not).
//
// Nothing here throws; descriptors are the caller's.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Exactly `length` bytes at `at` (pread/pwrite, retried on EINTR); false on
// an error or a short file.
bool ReadAllAt(int fd, std::uint8_t* data, std::size_t length, off_t at);
bool WriteAllAt(int fd, const std::uint8_t* data, std::size_t length, off_t at);
// Writes at the current position.
bool AppendAll(int fd, const std::uint8_t* data, std::size_t length);
// Copies `length` bytes from the current position of `in` to that of `out`.
bool CopyBytes(int in, int out, std::int64_t length);

bool KeepTornTail(int fd, const std::string& nativeFile, std::int64_t size, std::size_t recordSize,
                  const std::string& source);

// Deletes the temporaries that killed rewrites of nativeFile left beside it:
// regular files named nativeFile + infix + six characters that mkstemp
// chooses (letters and digits). Only under the folder's TFileLock, which
// no live rewrite holds meanwhile; the number deleted.
int RemoveRewriteLeftovers(const std::string& nativeFile, const std::string& infix);

bool IsStrictlyBelow(const std::string& serverPath, const std::string& rootFolder);
