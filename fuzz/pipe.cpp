// A service's answers on its command channel: any byte stream, cut anywhere,
// reads as length-prefixed messages without fault, and no declared length
// makes the reader set aside more than arrived.
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/PipeUnit.h"

namespace {

// The client end of a connected socket pair, read as a service's channel.
class TFuzzPipe : public TPipe {
 public:
  explicit TFuzzPipe(int handle) { fd_ = handle; }
};

}  // namespace

CORVANE_FUZZ_TARGET(pipe) {
  static const bool configured = [] {
    SetPipeIOTimeout(2000);
    return true;
  }();
  (void)configured;
  const std::uint8_t selector = fuzz::TakeSelector(data, size);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
  const std::string bytes(fuzz::AsText(data, size));
  // The service side writes everything, then closes, as one that stops
  // half-way through an answer does.
  std::thread service([&bytes, handle = ends[1]] {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t put = send(handle, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    close(handle);
  });
  {
    TFuzzPipe pipe(ends[0]);
    std::string text;
    if (selector & 1) {
      while (pipe.ReadBytes(text, selector)) CORVANE_FUZZ_CHECK(text.size() <= selector);
    } else {
      while (pipe.ReadMessage(text)) CORVANE_FUZZ_CHECK(text.size() <= bytes.size());
      CORVANE_FUZZ_CHECK(text.size() <= bytes.size());
    }
  }
  service.join();
  return 0;
}
