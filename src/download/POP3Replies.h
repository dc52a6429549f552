#pragma once
// Reading what a POP3 server answers: the reply texts of the download
// client and the receive loop of one retrieved message.
//
// Everything here works on bytes as received; NUL and 8-bit bytes are kept
// as they are and never end a text. Nothing throws or allocates beyond the
// returned texts and the receiver's one buffer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

// A single-line read gives up when this many bytes came without CR LF.
inline constexpr std::size_t kPOP3LineLimit = 1000;
// A multi-line reply (CAPA, UIDL) longer than this ends the session: a
// server streaming without end must not exhaust memory.
inline constexpr std::size_t kPOP3MultiLineLimit = 32u * 1024u * 1024u;
// A STAT count above this is treated as unreadable.
inline constexpr int kPOP3MaxMessageCount = 10000000;

// True when a single-line reply is complete: the text ends with CR LF.
bool POP3LineComplete(std::string_view text);
// True when a multi-line reply is complete: the text ends with CR LF "."
// CR LF (the first line's CR LF counts, so "+OK" CR LF "." CR LF is
// complete), or it begins with "-ERR" (any case) and holds a CR LF.
bool POP3MultiLineComplete(std::string_view text);
// The status word: the text up to its first CR LF, then up to its first
// blank, in upper case ("+OK", "-ERR", or whatever the peer sent).
std::string POP3StatusWord(std::string_view reply);
// True when the reply begins with "+OK" in any case.
bool POP3ReplyOK(std::string_view reply);
// The greeting's APOP timestamp: from the first "<" of its first line to
// the next ">", both included; empty when the first line holds no such
// pair.
std::string POP3ApopTimestamp(std::string_view greeting);
// The message count of a STAT reply: its second blank-separated field as a
// decimal number. -1 when the field is missing, not a plain number, or
// above kPOP3MaxMessageCount.
int POP3StatCount(std::string_view reply);
// The sizes of a LIST reply without argument: each line after the status
// line that holds a message number and a size (decimal, blank-separated,
// each at most 18 digits), by message number. Lines that do not read so
// are passed over; the "." line ends the list.
std::map<int, std::int64_t> POP3ListSizes(std::string_view reply);

// The receive loop of one RETR: collects the bytes behind the status line
// in one 65,536-byte buffer and hands them on in buffer-sized blocks until
// the end marker (CR LF "." CR LF, or "." CR LF as the very first bytes) has
// been taken. The output is the bytes exactly as transferred, dot-stuffing
// and the closing "." line included; bytes that arrive behind the marker
// are not part of the message and are dropped. The marker is found
// wherever the receives split it, also across the buffer boundary, because
// the last 4 bytes of a full buffer stay in the buffer.
class TPOP3MessageReceiver {
 public:
  static constexpr std::size_t kBufferSize = 65536;
  static constexpr std::size_t kReceiveSize = 2048;
  // Gets each block; false stops the receiver with WriteFailed.
  using TWriter = std::function<bool(const char* data, std::size_t size)>;
  enum class TResult { NeedMore, Done, WriteFailed, TooLarge };

  explicit TPOP3MessageReceiver(TWriter writer);

  // Starts a new message (the buffer and the limit are kept).
  void Reset();
  // The most message bytes taken; 0 (the default) takes any number.
  void SetLimit(std::uint64_t bytes) { limit_ = bytes; }
  // Where the next receive goes and how much it may take: at most
  // kReceiveSize and never more than the buffer has free.
  char* ReceiveArea();
  std::size_t ReceiveSpace() const;
  // n bytes were received into ReceiveArea.
  TResult Received(std::size_t n);
  // Feeds bytes from elsewhere (the rest of the status line's receive, a
  // test) in receive-sized pieces; stops at Done or WriteFailed.
  TResult Feed(std::string_view bytes);

  // Bytes handed to the writer so far.
  std::uint64_t Written() const { return written_; }
  // Bytes dropped behind the marker.
  std::size_t Dropped() const { return dropped_; }
  TResult Result() const { return result_; }

 private:
  TResult Flush(std::size_t size);

  TWriter writer_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t streamStart_ = 0;  // stream offset of buffer_[0]
  std::uint64_t written_ = 0;
  std::size_t dropped_ = 0;
  std::uint64_t limit_ = 0;
  TResult result_ = TResult::NeedMore;
};
