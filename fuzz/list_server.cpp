// A list server's command lines are outside input, and so is its ".cfl"
// file. The selector byte picks the reading: 0-127 the input is command
// lines and a member file (first line the command, the rest the file), the
// rest the input is a ".cfl" file. Commands never let the password into
// their arguments; member rewrites never add lines; a black and white list
// edit adds at most its one line, and only for a listable address; a
// ".cfl" file of any bytes takes a new request and hands it back once, and
// never takes a second one for a subscriber that waits already.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "contentfilter/FilterRules.h"
#include "delivery/ListServer.h"
#include "foundation/StringUnit.h"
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
    // Typed text quotes no password: no word of the text is the password
    // once punctuation around it is taken off.
    const std::string redacted = RedactListServerPassword(input, "S3cret");
    CORVANE_FUZZ_CHECK(redacted.size() <= input.size());
    // Nothing left holds it, not even inside a word or an item.
    CORVANE_FUZZ_CHECK(RedactListServerPassword(redacted, "S3cret") == redacted);
    for (std::string word; const std::string& piece : SplitLines(redacted)) {
      for (std::size_t at = 0; at <= piece.size(); ++at) {
        if (at < piece.size() && piece[at] != ' ' && piece[at] != '\t' && piece[at] != '\v' && piece[at] != '\f') {
          word += piece[at];
          continue;
        }
        const std::size_t first = word.find_first_not_of("<>()[]{},;:.!?\"'");
        const std::size_t last = word.find_last_not_of("<>()[]{},;:.!?\"'");
        CORVANE_FUZZ_CHECK(first == std::string::npos || !SameText(word.substr(first, last - first + 1), "s3cret"));
        word.clear();
      }
    }
    const std::string email = line.substr(0, 64);
    if (IsListableAddress(email)) {
      CORVANE_FUZZ_CHECK(email.find_first_of("\r\n ") == std::string::npos);
      // The line it makes is a plain sender condition naming the address.
      std::string condition = PrepareRuleLine("0:" + email);
      std::uint8_t ruleClass = 9, currentClass = 4;
      std::string options;
      CORVANE_FUZZ_CHECK(ParseRuleAction(condition, ruleClass, currentClass, options) == rlSimple);
      CORVANE_FUZZ_CHECK(ruleClass == 0 && options.empty() && SameText(Trim(condition), email));
      const std::string edited = EditBlackWhiteText(file, email, (selector & 1) != 0, false);
      CORVANE_FUZZ_CHECK(ListServerLineBreaks(edited) <= ListServerLineBreaks(file) + 2);
    }
    CORVANE_FUZZ_CHECK(ListServerLineBreaks(AppendMemberText(file, "a@b.test")) <= ListServerLineBreaks(file) + 2);
    return 0;
  }
  const std::string cfl = fuzz::WriteScratchFile("lists.cfl", input);
  const double now = 46000.5;
  (void)CheckPendingConfirmation(cfl, "a@b.test", input.substr(0, 300), (selector & 1) != 0, now);
  // A subscriber the file already has waiting gets no second record.
  const TPendingAdd added = AddPendingConfirmation(cfl, "a@b.test", "news@b.test", "token-fresh-0123456789", now);
  CORVANE_FUZZ_CHECK(added != TPendingAdd::Failed);
  if (added == TPendingAdd::Added)
    CORVANE_FUZZ_CHECK(CheckPendingConfirmation(cfl, "a@b.test", "re: token-fresh-0123456789", false, now).has_value());
  const TPendingAdd again = AddPendingConfirmation(cfl, "a@b.test", "news@b.test", "token-again-0123456789", now);
  CORVANE_FUZZ_CHECK(again != TPendingAdd::Failed);
  if (again == TPendingAdd::Added)
    CORVANE_FUZZ_CHECK(AddPendingConfirmation(cfl, "A@B.test", "NEWS@b.test", "token-third-0123456789", now) ==
                       TPendingAdd::AlreadyPending);
  return 0;
}
