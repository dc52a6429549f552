/*
 * Takes an flock on a lock file, making its folder when the first open finds it missing;
 * TFileEditLock pairs the global guard with a lock on the file's ".lck" companion.
 */
#include "foundation/FileLock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/FileUnit.h"

TFileLock::TFileLock(const std::string& nativeLockFile, bool wait) {
  if (nativeLockFile.empty()) return;
  auto openLock = [&] { return ::open(nativeLockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); };
  fd_ = openLock();
  // Only ENOENT is retried, after making the parent folders; a name with no folder part, or
  // directly under the root, is not retried.
  if (fd_ < 0 && errno == ENOENT) {
    const std::size_t slash = nativeLockFile.rfind('/');
    if (slash != std::string::npos && slash > 0 && ForceDirs(nativeLockFile.substr(0, slash))) fd_ = openLock();
  }
  if (fd_ < 0) return;
  int rc;
  // An interrupted wait is retried; any other failure closes the file, so Held() reads false.
  do rc = ::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

TFileLock::~TFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool TFileLock::NamesFile(const std::string& nativeLockFile) const {
  struct stat held {}, named {};
  return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::lstat(nativeLockFile.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

TFileEditLock::TFileEditLock(const std::string& fileName, int globalLock)
    : global_(globalLock), file_(fileName.empty() ? std::string() : NativePath(fileName) + ".lck") {}
