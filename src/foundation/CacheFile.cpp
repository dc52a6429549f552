/*
 * Keeps one descriptor for the object's whole life. The constructor keeps it only when fstat shows
 * a regular file. Read and Rewrite then work by offset with pread and pwrite, so the file position
 * never matters, and both do nothing useful while the descriptor is -1.
 */
#include "foundation/CacheFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/FileUnit.h"

TCacheFile::TCacheFile(const std::string& fileName) {
  if (fileName.empty() || fileName.size() > kMaxFileName) return;
  // O_NOFOLLOW makes the open fail when the name's last part is a symbolic link; the fstat check
  // below then drops anything that opened but is not a regular file.
  const int fd = ::open(NativePath(fileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

TCacheFile::~TCacheFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string TCacheFile::Read(std::size_t maxBytes, bool* ioError) {
  // The buffer takes its full size up front and is cut back to the bytes actually read, so
  // maxBytes 0 or an empty file gives an empty string.
  std::string text(maxBytes, '\0');
  std::size_t got = 0;
  while (fd_ >= 0 && got < maxBytes) {
    const ssize_t n = ::pread(fd_, text.data() + got, maxBytes - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && ioError) *ioError = true;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

bool TCacheFile::Rewrite(std::string_view text) {
  if (fd_ < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  // Cut after the write: a process killed in between leaves an old tail
  // behind the whole new text, never a file without it.
  struct stat st;
  if (::fstat(fd_, &st) != 0) return false;
  // ftruncate runs only when the size differs: a new text of the file's old length leaves it
  // untouched.
  return st.st_size == static_cast<off_t>(text.size()) || ::ftruncate(fd_, static_cast<off_t>(text.size())) == 0;
}
