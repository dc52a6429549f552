#pragma once
// TFileHandle owns one file descriptor and closes it when it goes out of
// scope; -1 means none. For the units that read or write files through
// POSIX descriptors instead of whole-file helpers.
#include <unistd.h>

class TFileHandle {
 public:
  explicit TFileHandle(int fd) : fd_(fd) {}
  ~TFileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};
