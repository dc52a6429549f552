/*
 * Parses POP3 replies and streams a RETR body to a writer. Free functions test whether a reply is
 * complete and read its status word, APOP timestamp, STAT count and LIST sizes.
 * TPOP3MessageReceiver fills a fixed buffer through ReceiveArea, ReceiveSpace and Received (or
 * Feed for bytes already at hand), passes the full buffer to the writer, finds the "\r\n.\r\n" end
 * marker even when receives split it, and stops at the size limit. Reset must run before each
 * message.
 */
#include "download/POP3Replies.h"

#include <algorithm>
#include <cstring>

#include "foundation/StringUnit.h"

namespace {

constexpr std::string_view kEndMarker = "\r\n.\r\n";

// Gives the whole text when it has no CR LF.
std::string_view FirstLine(std::string_view text) {
  const std::size_t end = text.find("\r\n");
  return end == std::string_view::npos ? text : text.substr(0, end);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

}  // namespace

bool POP3LineComplete(std::string_view text) { return text.ends_with("\r\n"); }

bool POP3MultiLineComplete(std::string_view text) {
  if (text.ends_with(kEndMarker)) return true;
  // An error reply is a single line, so "-ERR" with one CR LF is complete without the end marker.
  return StartsWithNoCase(text, "-ERR") && text.find("\r\n") != std::string_view::npos;
}

// For example, "+ok 2 320" gives "+OK".
std::string POP3StatusWord(std::string_view reply) {
  std::string_view word = FirstLine(reply);
  const std::size_t blank = word.find(' ');
  if (blank != std::string_view::npos) word = word.substr(0, blank);
  return UpperCase(word);
}

bool POP3ReplyOK(std::string_view reply) { return StartsWithNoCase(reply, "+OK"); }

// Gives the part from '<' to the first '>' after it, brackets included, or an empty string when
// either is missing.
std::string POP3ApopTimestamp(std::string_view greeting) {
  const std::string_view line = FirstLine(greeting);
  const std::size_t open = line.find('<');
  if (open == std::string_view::npos) return {};
  const std::size_t close = line.find('>', open);
  if (close == std::string_view::npos) return {};
  return std::string(line.substr(open, close - open + 1));
}

int POP3StatCount(std::string_view reply) {
  std::string_view line = FirstLine(reply);
  // Fields are separated by runs of blanks.
  std::size_t at = line.find(' ');
  if (at == std::string_view::npos) return -1;
  at = line.find_first_not_of(' ', at);
  if (at == std::string_view::npos) return -1;
  std::size_t end = line.find(' ', at);
  const std::string_view field = line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  // At most 9 digits, so the count cannot overflow an int; for example, "+OK  2 320" gives 2.
  if (field.empty() || field.size() > 9) return -1;
  int count = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return -1;
    count = count * 10 + (c - '0');
  }
  return count > kPOP3MaxMessageCount ? -1 : count;
}

namespace {

// A decimal number of 1 to `digits` digits, else -1.
std::int64_t DecimalField(std::string_view field, std::size_t digits) {
  if (field.empty() || field.size() > digits) return -1;
  std::int64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// Skips the status line and stops at the "." line. Malformed lines are skipped, so "1 120" gives
// sizes[1] = 120 and "x 5" adds nothing. Sizes up to 18 digits fit in int64.
std::map<int, std::int64_t> POP3ListSizes(std::string_view reply) {
  std::map<int, std::int64_t> sizes;
  std::size_t at = reply.find("\r\n");
  while (at != std::string_view::npos) {
    at += 2;
    const std::size_t end = reply.find("\r\n", at);
    std::string_view line = reply.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end;
    if (line == ".") break;
    while (line.starts_with(' ')) line.remove_prefix(1);
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    std::string_view rest = line.substr(blank);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    rest = rest.substr(0, rest.find(' '));
    const std::int64_t number = DecimalField(line.substr(0, blank), 9);
    const std::int64_t size = DecimalField(rest, 18);
    if (number < 1 || number > kPOP3MaxMessageCount || size < 0) continue;
    sizes[static_cast<int>(number)] = size;
  }
  return sizes;
}

TPOP3MessageReceiver::TPOP3MessageReceiver(TWriter writer) : writer_(std::move(writer)) {}

// Clears the counters of the last message but keeps the buffer.
void TPOP3MessageReceiver::Reset() {
  used_ = 0;
  streamStart_ = 0;
  written_ = 0;
  dropped_ = 0;
  result_ = TResult::NeedMore;
}

char* TPOP3MessageReceiver::ReceiveArea() {
  // Allocated at the first retrieval only, then kept for the session.
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
  return buffer_.get() + used_;
}

std::size_t TPOP3MessageReceiver::ReceiveSpace() const {
  // 0 once the message is done, too large or failed, so no further receive is asked for.
  if (result_ != TResult::NeedMore) return 0;
  return std::min(kReceiveSize, kBufferSize - used_);
}

TPOP3MessageReceiver::TResult TPOP3MessageReceiver::Flush(std::size_t size) {
  // Always writes from the buffer start; written_ grows only on success.
  if (size > 0 && !writer_(buffer_.get(), size)) return result_ = TResult::WriteFailed;
  written_ += size;
  return result_;
}

TPOP3MessageReceiver::TResult TPOP3MessageReceiver::Received(std::size_t n) {
  if (result_ != TResult::NeedMore) return result_;
  n = std::min(n, ReceiveSpace());
  const std::size_t before = used_;
  used_ += n;
  const std::string_view data(buffer_.get(), used_);
  // The status line's own CR LF stands in front of the stream, so an empty
  // message is "." CR LF at once.
  if (streamStart_ == 0 && data.starts_with(".\r\n")) {
    dropped_ = used_ - 3;
    result_ = TResult::Done;
    return Flush(3);
  }
  // A marker split by earlier receives begins at most 4 bytes back.
  const std::size_t from = before >= kEndMarker.size() - 1 ? before - (kEndMarker.size() - 1) : 0;
  const std::size_t marker = data.find(kEndMarker, from);
  // The marker may run past the limit: with a limit of 1000, a message is accepted when its marker
  // ends at byte 1005 or earlier.
  const std::uint64_t most = limit_ == 0 ? UINT64_MAX : limit_ + kEndMarker.size();
  if (marker != std::string_view::npos) {
    const std::size_t end = marker + kEndMarker.size();
    if (streamStart_ + end > most) return result_ = TResult::TooLarge;
    dropped_ = used_ - end;
    result_ = TResult::Done;
    return Flush(end);
  }
  if (streamStart_ + used_ > most) return result_ = TResult::TooLarge;
  // A full buffer is written except its last 4 bytes, which move to the front so that a marker
  // starting in them is still found.
  if (used_ == kBufferSize) {
    const std::size_t keep = kEndMarker.size() - 1;
    if (Flush(used_ - keep) != TResult::NeedMore) return result_;
    std::memmove(buffer_.get(), buffer_.get() + used_ - keep, keep);
    streamStart_ += used_ - keep;
    used_ = keep;
  }
  return result_;
}

TPOP3MessageReceiver::TResult TPOP3MessageReceiver::Feed(std::string_view bytes) {
  while (!bytes.empty() && result_ == TResult::NeedMore) {
    // Copies in pieces of at most ReceiveSpace, as a socket receive would deliver them.
    const std::size_t n = std::min(bytes.size(), ReceiveSpace());
    std::memcpy(ReceiveArea(), bytes.data(), n);
    bytes.remove_prefix(n);
    Received(n);
  }
  return result_;
}
