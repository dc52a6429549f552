// A received message scored by the spam rule engine: any bytes parse into
// the texts the rules read (headers, decoded parts, URIs, the date) and are
// scored with a rule set that has a rule of every kind. The total stays a
// number within its cap, and every rule has its hit flag.
#include <cmath>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "antispam/SpamAssassinProcessUnit.h"
#include "antispam/SpamAssassinUnit.h"
#include "antispam/SpamEvalTests.h"

namespace {

// Rules of each kind, the eval tests that need no network among them.
constexpr const char* kRules =
    "use_surbl 0\nuse_bayes 0\nuse_rbl 0\nrequired_hits 5\n"
    "body F_BODY /cheap (?:things|pills)/i\nscore F_BODY 1.5\n"
    "rawbody F_RAW /<span style=\"display:\\s*none\">/i\nscore F_RAW 1\n"
    "uri F_URI /^https?:\\/\\/[^\\/]*example/i\nscore F_URI 0.5\n"
    "full F_FULL /^Received: from [^\\n]*unknown/m\nscore F_FULL 0.3\n"
    "header F_SUBJ Subject =~ /\\$\\d+/\nscore F_SUBJ 2\n"
    "header F_FROM_ADDR From:addr =~ /^sales\\@/i\nscore F_FROM_ADDR 0.4\n"
    "header F_FROM_NAME From:name =~ /Team/\nscore F_FROM_NAME 0.1\n"
    "header F_RAW_SUBJ Subject:raw =~ /=\\?utf-8\\?/i\nscore F_RAW_SUBJ 0.1\n"
    "header F_EXISTS exists:X-Mailer\nscore F_EXISTS 0.2\n"
    "header F_ALL ALL =~ /^X-Spam-/m\nscore F_ALL 0.2\n"
    "header F_TOCC ToCc =~ /undisclosed/i\nscore F_TOCC 0.2\n"
    "header F_MSGID MESSAGEID =~ /\\@localhost/\nscore F_MSGID 0.2\n"
    "header F_DATE eval:check_for_shifted_date('-6', '-3')\nscore F_DATE 0.7\n"
    "body F_HTML eval:check_for_mime_html()\nscore F_HTML 0.3\n"
    "body F_HTML_ONLY eval:check_for_mime_html_only()\nscore F_HTML_ONLY 0.3\n"
    "body F_HTML_TAG eval:html_tag_exists('iframe')\nscore F_HTML_TAG 0.3\n"
    "body F_HTML_TEST eval:html_test('title_text')\nscore F_HTML_TEST 0.3\n"
    "header F_TO_SUBJ eval:check_for_to_in_subject('user')\nscore F_TO_SUBJ 0.3\n"
    "header F_CAPS eval:subject_is_all_caps()\nscore F_CAPS 0.3\n"
    "header F_ILLEGAL eval:check_illegal_chars('Subject', '0.2', '2')\nscore F_ILLEGAL 0.3\n"
    "header F_FARAWAY eval:check_for_faraway_charset_in_headers()\nscore F_FARAWAY 0.3\n"
    "body F_BAYES eval:check_bayes('0.9', '1.0')\nscore F_BAYES 3\n"
    "meta F_META (F_BODY && !F_HTML) || F_URI == 0\nscore F_META 0.5\n"
    "meta _F_HIDDEN F_SUBJ || F_FROM_ADDR\nscore _F_HIDDEN 1\n";

std::shared_ptr<const TSARuleSet> Rules() {
  static const std::shared_ptr<const TSARuleSet> rules = [] {
    RegisterSpamEvalTests();
    auto set = std::make_shared<TSARuleSet>();
    ParseSpamAssassinText(*set, kRules);
    ApplyLoadDefaults(*set);
    return set;
  }();
  return rules;
}

}  // namespace

CORVANE_FUZZ_TARGET(spam_message) {
  const std::string file = fuzz::WriteScratchFile("message.tmp", fuzz::AsText(data, size));
  TSAScoreContext context;
  context.MaxBodyBytes = 64 * 1024;
  context.BayesProbability = 0.95;
  context.Sender = "sender@example.com";
  context.RelayAddress = "192.0.2.7";
  TSAMessageRecord record;
  const double total = ScoreSpamAssassinWith(Rules(), file, context, false, &record);
  CORVANE_FUZZ_CHECK(std::isfinite(total) && total <= 1000);
  CORVANE_FUZZ_CHECK(record.HitFlags.size() == Rules()->Rules.size());
  CORVANE_FUZZ_CHECK(record.UnknownEvalTests == 0);
  return 0;
}
