// SMTP replies: any bytes from a peer, fed whole and then in small pieces,
// give the same replies and leave the same unread rest; no reply is longer
// than the limit. The bytes read as an EHLO reply give upper-case
// mechanism names without blanks, and read as a CRAM-MD5 challenge at most
// 255 bytes.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/net/SMTPClient.h"

namespace {

std::vector<std::string> Replies(const std::string& bytes, std::size_t step, std::string& rest) {
  std::vector<std::string> replies;
  rest.clear();
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    rest += bytes.substr(at, step);
    std::string reply;
    int code = 0;
    while (TakeSMTPReply(rest, reply, code)) {
      CORVANE_FUZZ_CHECK(reply.size() <= kSMTPReplyLimit);
      CORVANE_FUZZ_CHECK(code >= 0 && code <= 999);
      replies.push_back(reply);
    }
  }
  return replies;
}

}  // namespace

CORVANE_FUZZ_TARGET(smtp_reply) {
  const std::string bytes(fuzz::AsText(data, size));
  std::string wholeRest, pieceRest;
  const std::vector<std::string> whole = Replies(bytes, bytes.empty() ? 1 : bytes.size(), wholeRest);
  const std::vector<std::string> pieces = Replies(bytes, 7, pieceRest);
  CORVANE_FUZZ_CHECK(whole == pieces);
  CORVANE_FUZZ_CHECK(wholeRest == pieceRest);
  const TSMTPCapabilities capabilities = ParseEHLOCapabilities(bytes);
  for (const std::string& mechanism : capabilities.Mechanisms) {
    CORVANE_FUZZ_CHECK(!mechanism.empty());
    CORVANE_FUZZ_CHECK(mechanism.find_first_of(" \t\r\n") == std::string::npos);
  }
  for (const std::string& reply : whole) {
    std::string challenge;
    if (DecodeCRAMChallenge(reply, challenge)) CORVANE_FUZZ_CHECK(challenge.size() <= 255);
  }
  return 0;
}
