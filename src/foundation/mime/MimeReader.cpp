#include "foundation/mime/MimeReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/FileUnit.h"

TMessageReader::TMessageReader(const std::string& fileName, std::size_t chunkSize)
    : buffer_(chunkSize == 0 ? 1 : chunkSize) {
  if (!fileName.empty()) fd_ = ::open(NativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) eof_ = true;
}

TMessageReader::~TMessageReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool TMessageReader::Fill() {
  pos_ = len_ = 0;
  if (eof_) return false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      len_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed_ = true;
    eof_ = true;
    return false;
  }
}

// The first CR or LF in buffer_[from, stop), or stop. Looked for a window at
// a time, so that a file of lone CRs does not send the LF search to the end
// of the buffer for every line.
std::size_t TMessageReader::TerminatorOrStop(std::size_t from, std::size_t stop) const {
  constexpr std::size_t kWindow = 256;
  const char* const data = buffer_.data();
  while (from < stop) {
    const std::size_t size = std::min(kWindow, stop - from);
    const char* const window = data + from;
    const void* lf = std::memchr(window, '\n', size);
    const std::size_t lfAt = lf ? std::size_t(static_cast<const char*>(lf) - window) : size;
    const void* cr = std::memchr(window, '\r', lfAt);
    if (cr) return from + std::size_t(static_cast<const char*>(cr) - window);
    if (lf) return from + lfAt;
    from += size;
  }
  return stop;
}

bool TMessageReader::AtEnd() { return pos_ == len_ && !Fill(); }

bool TMessageReader::ReadLine(std::string& line) {
  line.clear();
  continues_ = splitPending_;
  splitPending_ = false;
  if (AtEnd()) {
    continues_ = false;
    return false;
  }
  for (;;) {
    if (pos_ == len_ && !Fill()) return true;  // the last line has no terminator
    const char c = buffer_[pos_];
    if (c == '\n') {
      ++pos_;
      ++offset_;
      return true;
    }
    if (c == '\r') {
      ++pos_;
      ++offset_;
      if ((pos_ < len_ || Fill()) && buffer_[pos_] == '\n') {
        ++pos_;
        ++offset_;
      }
      return true;
    }
    if (line.size() == MimeMaxLineLength) {
      splitPending_ = true;
      return true;
    }
    // Take the run of ordinary bytes up to a terminator, the end of the
    // buffer or the line limit in one step.
    const std::size_t room = MimeMaxLineLength - line.size();
    const std::size_t stop = (len_ - pos_ < room) ? len_ : pos_ + room;
    const std::size_t end = TerminatorOrStop(pos_, stop);
    line.append(buffer_.data() + pos_, end - pos_);
    offset_ += end - pos_;
    pos_ = end;
  }
}
