#include "foundation/FileLock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/FileUnit.h"

TFileLock::TFileLock(const std::string& nativeLockFile) {
  if (nativeLockFile.empty()) return;
  auto openLock = [&] { return ::open(nativeLockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); };
  fd_ = openLock();
  if (fd_ < 0 && errno == ENOENT) {
    const std::size_t slash = nativeLockFile.rfind('/');
    if (slash != std::string::npos && slash > 0 && ForceDirs(nativeLockFile.substr(0, slash))) fd_ = openLock();
  }
  if (fd_ < 0) return;
  int rc;
  do rc = ::flock(fd_, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

TFileLock::~TFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

TFileEditLock::TFileEditLock(const std::string& fileName, int globalLock)
    : global_(globalLock), file_(fileName.empty() ? std::string() : NativePath(fileName) + ".lck") {}
