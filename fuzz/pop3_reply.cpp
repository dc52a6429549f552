// POP3 replies: the status word, the APOP timestamp, the STAT count and the
// receive loop of one message. Any bytes: the count is -1 or within its
// limit, the timestamp is a "<...>" piece of the first line, and the message
// receiver writes the same bytes however the receives split them, ending at
// the first end marker.
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "download/POP3Replies.h"

namespace {

struct Outcome {
  std::string written;
  TPOP3MessageReceiver::TResult result = TPOP3MessageReceiver::TResult::NeedMore;
};

Outcome Receive(std::string_view bytes, std::size_t step, std::uint64_t limit = 0) {
  Outcome out;
  TPOP3MessageReceiver receiver([&out](const char* data, std::size_t size) {
    out.written.append(data, size);
    return true;
  });
  receiver.SetLimit(limit);
  for (std::size_t at = 0; at < bytes.size() && receiver.Result() == TPOP3MessageReceiver::TResult::NeedMore;) {
    const std::size_t n = std::min({step, bytes.size() - at, receiver.ReceiveSpace()});
    std::copy_n(bytes.data() + at, n, receiver.ReceiveArea());
    receiver.Received(n);
    at += n;
  }
  CORVANE_FUZZ_CHECK(receiver.Written() == out.written.size());
  out.result = receiver.Result();
  return out;
}

}  // namespace

CORVANE_FUZZ_TARGET(pop3_reply) {
  const std::uint8_t selector = fuzz::TakeSelector(data, size);
  const std::string_view bytes = fuzz::AsText(data, size);

  const int count = POP3StatCount(bytes);
  CORVANE_FUZZ_CHECK(count >= -1 && count <= kPOP3MaxMessageCount);
  const std::string timestamp = POP3ApopTimestamp(bytes);
  if (!timestamp.empty()) {
    CORVANE_FUZZ_CHECK(timestamp.front() == '<' && timestamp.back() == '>');
    CORVANE_FUZZ_CHECK(timestamp.find("\r\n") == std::string::npos);
    CORVANE_FUZZ_CHECK(bytes.find(timestamp) != std::string_view::npos);
  }
  const std::string word = POP3StatusWord(bytes);
  CORVANE_FUZZ_CHECK(word.find(' ') == std::string::npos && word.size() <= bytes.size());
  if (POP3ReplyOK(bytes)) CORVANE_FUZZ_CHECK(word.starts_with("+OK"));
  for (const auto& [number, listed] : POP3ListSizes(bytes))
    CORVANE_FUZZ_CHECK(number >= 1 && number <= kPOP3MaxMessageCount && listed >= 0);
  (void)POP3LineComplete(bytes);
  (void)POP3MultiLineComplete(bytes);

  // The receiver, whole and in pieces of 1 to 256 bytes.
  const Outcome whole = Receive(bytes, TPOP3MessageReceiver::kReceiveSize);
  const Outcome pieces = Receive(bytes, static_cast<std::size_t>(selector) + 1);
  CORVANE_FUZZ_CHECK(whole.result == pieces.result);
  CORVANE_FUZZ_CHECK(whole.written == pieces.written);
  if (whole.result == TPOP3MessageReceiver::TResult::Done) {
    CORVANE_FUZZ_CHECK(bytes.starts_with(whole.written));
    CORVANE_FUZZ_CHECK(whole.written.ends_with("\r\n.\r\n") || whole.written == ".\r\n");
    // The first marker ends the message.
    const std::string_view body(whole.written.data(), whole.written.size() - 3);
    CORVANE_FUZZ_CHECK(whole.written == ".\r\n" || body.find("\r\n.\r\n") == std::string_view::npos);
  } else {
    CORVANE_FUZZ_CHECK(bytes.find("\r\n.\r\n") == std::string_view::npos && !bytes.starts_with(".\r\n"));
  }
  // Bounded by a limit: never more than the limit and its marker handed on,
  // and a message within it comes whole as without the limit.
  const std::uint64_t limit = selector;
  const Outcome bounded = Receive(bytes, static_cast<std::size_t>(selector) + 1, limit);
  CORVANE_FUZZ_CHECK(bounded.written.size() <= limit + 5 || limit == 0);
  if (bounded.result == TPOP3MessageReceiver::TResult::Done) CORVANE_FUZZ_CHECK(bounded.written == whole.written);
  if (whole.result == TPOP3MessageReceiver::TResult::Done && (limit == 0 || whole.written.size() <= limit + 5))
    CORVANE_FUZZ_CHECK(bounded.result == TPOP3MessageReceiver::TResult::Done);
  return 0;
}
