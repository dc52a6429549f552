// A message posted to a mailing list is outside input: its first line is
// taken as the subject of an approval reply, the rest as the message text
// with "{{name}}" placeholders, a member line's data, a ".rem" file and a
// member file. A reply names at most one plain file; placeholders expand
// without adding lines or running anything; removals only take lines out.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "delivery/ListDistribution.h"
#include "delivery/ListFiles.h"
#include "message/SMTPConnection.h"

namespace {

std::size_t CountLineBreaks(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

}  // namespace

CORVANE_FUZZ_TARGET(list_message) {
  const std::string input(fuzz::AsText(data, size));
  const std::size_t lf = input.find('\n');
  const std::string subject = input.substr(0, lf);
  const std::string body = lf == std::string::npos ? std::string() : input.substr(lf + 1);

  std::string name;
  bool discard = false;
  if (ParseApprovalReply(subject, "pw", name, discard)) {
    CORVANE_FUZZ_CHECK(!name.empty());
    CORVANE_FUZZ_CHECK(name.find_first_of("\\/:") == std::string::npos && name.find("..") == std::string::npos);
  }
  for (const bool server : {false, true}) (void)DecideModeration(body.substr(0, 64), subject, "pw", server, true);
  (void)SubjectWithoutPassword(subject, "pw");
  std::string prefix, headers;
  SplitSubjectAndHeaders(subject, prefix, headers);
  (void)PrefixedSubject(body.substr(0, 200), prefix);

  const std::vector<std::string> names = CollectPlaceholderNames(body);
  CORVANE_FUZZ_CHECK(names.size() <= kMaxListPlaceholders);
  for (const std::string& n : names) CORVANE_FUZZ_CHECK(!n.empty());
  TSMTPConnection record;
  record.Sender = "<a@b.test>";
  const std::string personal = PersonalizeText(body, names, "&" + subject + "&", record);
  CORVANE_FUZZ_CHECK(CountLineBreaks(personal) == CountLineBreaks(body));

  const std::string set = RemovalSet(body);
  CORVANE_FUZZ_CHECK(set.front() == ';' && set.back() == ';');
  const std::string kept = RemoveMemberLines(subject + "\n" + body, set);
  CORVANE_FUZZ_CHECK(kept.size() <= subject.size() + body.size() + 2 * (CountLineBreaks(body) + 2));
  (void)FindMemberInText(body, subject, 0);
  return 0;
}
