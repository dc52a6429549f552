// IMAP server replies as the download client reads them: any bytes give
// items no longer than their line, a tagged line found at the same place
// whether the reply comes whole or in pieces, sizes and counts that are
// never below -1, and local folder names that never leave the mailbox.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "download/IMAPResponse.h"

namespace {

// Feeds the text in pieces of `step` bytes; the tagged line's status and
// the length fed when it was first seen (0 when never).
std::size_t TaggedAfter(const std::string& text, std::size_t step, std::string& status) {
  std::string fed;
  std::size_t scan = 0;
  for (std::size_t at = 0; at < text.size(); at += step) {
    fed += text.substr(at, step);
    if (FindIMAPTaggedLine(fed, "a007", scan, status)) return fed.size();
    CORVANE_FUZZ_CHECK(scan <= fed.size());
  }
  return 0;
}

bool LeavesTheMailbox(const std::string& local) {
  if (local.find('\0') != std::string::npos || local.find(':') != std::string::npos) return true;
  std::size_t at = 0;
  while (at <= local.size()) {
    std::size_t end = local.find_first_of("\\/", at);
    if (end == std::string::npos) end = local.size();
    const std::string part = local.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return !local.empty();
    at = end + 1;
  }
  return false;
}

}  // namespace

CORVANE_FUZZ_TARGET(imap_response) {
  const std::string text(fuzz::AsText(data, size));

  for (int index = 0; index < 7; ++index) CORVANE_FUZZ_CHECK(IMAPResponseItem(text, index).size() <= text.size());

  std::string wholeStatus, pieceStatus, oddStatus;
  const std::size_t whole = TaggedAfter(text, text.empty() ? 1 : text.size(), wholeStatus);
  const std::size_t pieces = TaggedAfter(text, 1, pieceStatus);
  const std::size_t odd = TaggedAfter(text, 13, oddStatus);
  CORVANE_FUZZ_CHECK((whole == 0) == (pieces == 0));
  CORVANE_FUZZ_CHECK((whole == 0) == (odd == 0));
  if (whole != 0) {
    CORVANE_FUZZ_CHECK(wholeStatus == pieceStatus);
    CORVANE_FUZZ_CHECK(wholeStatus == oddStatus);
  }

  std::string greeting;
  IMAPGreetingComplete(text, greeting);
  CORVANE_FUZZ_CHECK(greeting.size() <= text.size());
  CORVANE_FUZZ_CHECK(IMAPLiteralSize(text) >= -1);
  CORVANE_FUZZ_CHECK(IMAPExistsCount(text) >= -1);
  CORVANE_FUZZ_CHECK(IMAPFetchUid(text).size() <= text.size());

  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    const std::string line = text.substr(at, lf - at);
    at = lf + 1;
    std::string raw, delimiter;
    if (!ParseIMAPListLine(line, raw, delimiter)) continue;
    const std::string local = IMAPLocalFolderName(raw, delimiter);
    CORVANE_FUZZ_CHECK(!LeavesTheMailbox(local));
    const std::string key = IMAPUidKey(local, "1");
    CORVANE_FUZZ_CHECK(key.find(' ') == std::string::npos);
  }

  std::string argument;
  if (IMAPLoginArgument(text, argument)) {
    CORVANE_FUZZ_CHECK(argument.find('\r') == std::string::npos && argument.find('\n') == std::string::npos);
  }
  return 0;
}
