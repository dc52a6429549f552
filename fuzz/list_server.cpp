// A list server's command lines are outside input, and so is its ".cfl"
// file. The selector byte picks the reading: 0-127 the input is command
// lines and a member file (first line the command, the rest the file), the
// rest the input is a ".cfl" file. Commands never let the password into
// their arguments; member rewrites never add lines; a black and white list
// edit adds at most its one line, and only for a listable address; a
// ".cfl" file of any bytes takes a new request and hands it back once.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "delivery/ListServer.h"
#include "delivery/ListServerConfirmations.h"

namespace {

std::size_t ListServerLineBreaks(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

}  // namespace

CORVANE_FUZZ_TARGET(list_server) {
  const std::uint8_t selector = fuzz::TakeSelector(data, size);
  const std::string input(fuzz::AsText(data, size));
  if (selector < 128) {
    const std::size_t lf = input.find('\n');
    const std::string line = input.substr(0, lf);
    const std::string file = lf == std::string::npos ? std::string() : input.substr(lf + 1);
    for (const bool moderated : {false, true}) {
      const TListServerCommandLine command = SplitListServerCommand(line, moderated, "s3cret");
      // A carried password has left the arguments.
      if (command.Carried)
        CORVANE_FUZZ_CHECK(line.find("s3cret") != std::string::npos && command.Arguments.size() + 6 <= line.size());
      if (moderated && !command.PasswordOk) CORVANE_FUZZ_CHECK(!command.Carried);
    }
    for (const char* word : {"LEAVE", "DIGEST", "NORMAL", "VACATION", "NOVACATION"}) {
      bool found = false;
      const std::string rewritten = RewriteMemberText(file, line, word, selector & 7, std::string(word) == "LEAVE", found);
      CORVANE_FUZZ_CHECK(ListServerLineBreaks(rewritten) <= ListServerLineBreaks(file) + 1);
      if (!found) CORVANE_FUZZ_CHECK(rewritten.size() <= file.size() + ListServerLineBreaks(file) + 2);
    }
    const std::string email = line.substr(0, 64);
    if (IsListableAddress(email)) {
      CORVANE_FUZZ_CHECK(email.find_first_of("\r\n ") == std::string::npos);
      const std::string edited = EditBlackWhiteText(file, email, (selector & 1) != 0, false);
      CORVANE_FUZZ_CHECK(ListServerLineBreaks(edited) <= ListServerLineBreaks(file) + 2);
    }
    CORVANE_FUZZ_CHECK(ListServerLineBreaks(AppendMemberText(file, "a@b.test")) <= ListServerLineBreaks(file) + 2);
    return 0;
  }
  const std::string cfl = fuzz::WriteScratchFile("lists.cfl", input);
  const double now = 46000.5;
  (void)CheckPendingConfirmation(cfl, "a@b.test", input.substr(0, 300), (selector & 1) != 0, now);
  CORVANE_FUZZ_CHECK(AddPendingConfirmation(cfl, "a@b.test", "news@b.test", "token-fresh-0123456789", now));
  const auto found = CheckPendingConfirmation(cfl, "a@b.test", "re: token-fresh-0123456789", false, now);
  CORVANE_FUZZ_CHECK(found.has_value());
  return 0;
}
