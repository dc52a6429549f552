/*
 * Tests the eval functions that rule files call by name. Run builds a rule set from text, parses a
 * message file into the member record under a scoring context, and calls RunEvalTest with a bare
 * filter. The filter carries only the function name in HeaderName and its arguments, so each case
 * checks one function alone. The record outlives Run, so tests can inspect remembered SPF,
 * DomainKeys and DNS results or rerun tests on it. The block list tests point the process resolver
 * at a local dnsmasq or at a responder that never answers.
 */
#include "antispam/SpamEvalTests.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/net/DNSQueryCache.h"
#include "support/DnsResponder.h"
#include "support/TempDir.h"

namespace {

// One eval rule run on the fixture message: the rule-file lines it needs,
// the test and its arguments, the scoring context, and whether it hits.
struct TEvalCase {
  const char* rules;
  const char* function;
  const char* arguments;
  const TSAScoreContext* context;
  bool hit;
};

// The "\xff" "cd" split is needed because a hex escape would otherwise swallow the following hex
// letters. X-Odd carries the control bytes that check_illegal_chars measures. The subject contains
// the To address's local part in lower case, and the Date line is the one the shifted-date tests
// read.
const char* const kMessage =
    "From: \"Shop\" <SALES@Shop.Example.org>\r\n"
    "To: Alice@example.com\r\n"
    "Subject: alice, CHEAP offer\r\n"
    "X-Odd: ab\x01\x02\xff" "cd\r\n"
    "Date: Mon, 14 Dec 2026 18:30:15 +0000\r\n"
    "Content-Type: multipart/alternative; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
    "--b1\r\nContent-Type: text/html\r\n\r\n<html><BODY><b>bold</b><img src=x/></BODY></html>\r\n"
    "--b1--\r\n";

class SpamEval : public ::testing::Test {
 protected:
  // Parses the message with the rules and runs one eval test.
  bool Run(const std::string& rules, const std::string& function, const std::string& arguments,
           TSAScoreContext context = {}, const std::string& message = kMessage) {
    auto set = std::make_shared<TSARuleSet>();
    // use_surbl 0 comes first so a rules text can turn URI lists back on with its own later line.
    ParseSpamAssassinText(*set, "use_surbl 0\n" + rules);
    ApplyLoadDefaults(*set);
    // The record is cleared on each call so no remembered lookup result carries over from the
    // previous run.
    record = TSAMessageRecord{};
    record.Rules = set;
    EXPECT_TRUE(ParseSpamMessage(dir.write("msg.tmp", message), record, context));
    TSAFilter rule;
    rule.HeaderName = function;
    rule.Arguments = arguments;
    return RunEvalTest(record, rule);
  }
  testsupport::TempDir dir;
  TSAMessageRecord record;
};

TEST(SpamEvalArguments, SplitTrimAndQuotes) {
  // Arguments are split at commas and trimmed. Single quotes are stripped but double quotes stay.
  // Empty fields are kept, while empty input gives no fields.
  EXPECT_EQ(SpamEvalArguments("a , 'b' ,,"), (std::vector<std::string>{"a", "b", "", ""}));
  EXPECT_EQ(SpamEvalArguments(" 'From' , 0.5, 3 "), (std::vector<std::string>{"From", "0.5", "3"}));
  EXPECT_EQ(SpamEvalArguments("\"html\""), (std::vector<std::string>{"\"html\""}));
  EXPECT_TRUE(SpamEvalArguments("").empty());
}

TEST_F(SpamEval, MessageTests) {
  TSAScoreContext html;
  html.HtmlParts = 1;
  html.TextParts = 1;
  TSAScoreContext htmlOnly;
  htmlOnly.HtmlParts = 1;
  // HTML tests read the part counts from the context: without one nothing is HTML, and html_only
  // fails while a text part exists. html_tag_exists needs a whole tag name and ignores case, so
  // "bod" misses and BODY matches "body". List patterns match without case and with * and ?
  // wildcards, and unwhitelist_from cancels an earlier whitelist_from. check_illegal_chars hits
  // with ratio 0.3 and count 3, but not with ratio 0.5 or count 4. An unknown function is simply
  // no hit.
  const TEvalCase cases[] = {
      {"", "check_for_mime_html", "", &html, true},
      {"", "check_for_mime_html", "", nullptr, false},
      {"", "html_test", "'html'", &html, true},
      {"", "html_test", "\"html\"", &html, false},
      {"", "check_for_mime_html_only", "", &html, false},
      {"", "check_for_mime_html_only", "", &htmlOnly, true},
      {"", "html_tag_exists", "body", &html, true},
      {"", "html_tag_exists", "img", &html, true},
      {"", "html_tag_exists", "bod", &html, false},
      {"", "html_tag_exists", "", &html, false},
      {"", "check_for_to_in_subject", "", nullptr, true},
      {"", "subject_is_all_caps", "", nullptr, false},
      {"", "check_illegal_chars", "'X-Odd', 0.3, 3", nullptr, true},
      {"", "check_illegal_chars", "'X-Odd', 0.5, 3", nullptr, false},
      {"", "check_illegal_chars", "'X-Odd', 0.1, 4", nullptr, false},
      {"", "check_illegal_chars", "'Missing', 0, 0", nullptr, false},
      {"whitelist_from *@shop.example.org\n", "check_from_in_whitelist", "", nullptr, true},
      {"whitelist_from *@shop.example.org\n", "check_to_in_whitelist", "", nullptr, false},
      {"whitelist_from *@shop.example.org\nunwhitelist_from *@shop.example.org\n", "check_from_in_whitelist", "",
       nullptr, false},
      {"blacklist_from sales@*\n", "check_from_in_blacklist", "", nullptr, true},
      {"blacklist_to al?ce@example.com\n", "check_to_in_blacklist", "", nullptr, true},
      {"whitelist_to bob@example.com\n", "check_to_in_whitelist", "", nullptr, false},
      {"more_spam_to *@example.com\n", "check_to_in_more_spam", "", nullptr, true},
      {"all_spam_to alice@*\n", "check_to_in_all_spam", "", nullptr, true},
      {"", "check_domainkeys_signall", "", nullptr, false},
      {"", "no_such_test", "", nullptr, false},
  };
  for (const TEvalCase& c : cases)
    EXPECT_EQ(Run(c.rules, c.function, c.arguments, c.context ? *c.context : TSAScoreContext{}), c.hit)
        << c.function << "(" << c.arguments << ") " << c.rules;
}

TEST_F(SpamEval, SubjectCapsBayesAndDates) {
  const std::string head = "From: a@example.org\r\nTo: b@example.org\r\nSubject: ";
  // Several capital words hit, while a single capital word or a subject of digits only does not.
  EXPECT_TRUE(Run("", "subject_is_all_caps", "", {}, head + "BUY 1000 NOW\r\n\r\nx\r\n"));
  EXPECT_FALSE(Run("", "subject_is_all_caps", "", {}, head + "NINELETTR\r\n\r\nx\r\n"));
  EXPECT_FALSE(Run("", "subject_is_all_caps", "", {}, head + "1234567890\r\n\r\nx\r\n"));

  TSAScoreContext context;
  for (const double p : {0.95, 1.0}) {
    context.BayesProbability = p;
    // A probability inside the inclusive range, including exactly 1.0, hits unless use_bayes turns
    // Bayes off; missing bounds never hit.
    EXPECT_TRUE(Run("", "check_bayes", "0.9, 1.0", context)) << p;
    EXPECT_FALSE(Run("use_bayes 0\n", "check_bayes", "0.9, 1.0", context)) << p;
  }
  context.BayesProbability = 0.5;
  EXPECT_FALSE(Run("", "check_bayes", "0.9, 1.0", context));
  EXPECT_FALSE(Run("", "check_bayes", "", context));

  // The message is dated 18:30 on 14 Dec 2026; the tests see its distance
  // from now in whole hours.
  EXPECT_TRUE(Run("", "check_for_shifted_date", "0, 0"));
  // A message five hours and one minute ahead counts as 5 whole hours, a positive distance. The
  // inclusive ranges 3 to 6 and 4 to 5 hit, while 0 to 4, a reversed 5 to 0 and negative bounds do
  // not.
  record.CurrentTime = record.MessageDate - 5 * 3600 - 60;  // five hours ahead
  TSAFilter rule;
  rule.HeaderName = "check_for_shifted_date";
  for (const auto& [arguments, hit] : std::initializer_list<std::pair<const char*, bool>>{
           {"3, 6", true}, {"5, 0", false}, {"4, 5", true}, {"0, 4", false}, {"-6, -3", false}}) {
    rule.Arguments = arguments;
    EXPECT_EQ(RunEvalTest(record, rule), hit) << arguments;
  }
  // An unreadable Date header never hits, even for the range 0 to 0.
  EXPECT_FALSE(Run("", "check_for_shifted_date", "0, 0", {}, head + "x\r\nDate: someday\r\n\r\nx\r\n"));
}

TEST_F(SpamEval, FarawayCharsets) {
  TSAScoreContext context;
  context.Charset = "koi8r";
  // Without ok_locales every charset is accepted. With "en", koi8r counts as faraway but iso88592
  // does not.
  EXPECT_FALSE(Run("", "check_for_faraway_charset_in_headers", "", context));
  EXPECT_TRUE(Run("ok_locales en\n", "check_for_faraway_charset_in_headers", "", context));
  context.Charset = "iso88592";
  EXPECT_FALSE(Run("ok_locales en\n", "check_for_faraway_charset_in_headers", "", context));
}

TEST_F(SpamEval, SpfAndDomainKeysAreAskedOncePerMessage) {
  TSAScoreContext context;
  // Without a relay address SPF is not asked at all.
  EXPECT_FALSE(Run("use_spf 1\n", "check_for_spf_pass", "", context));
  // SpfResult stays -1, meaning no lookup was made.
  EXPECT_EQ(record.SpfResult, -1);
  // A remembered result serves every SPF test of the message.
  context.RelayAddress = "192.0.2.1";
  Run("use_spf 0\n", "check_for_spf_pass", "", context);
  EXPECT_EQ(record.SpfResult, -1);
  // The shared set is copied and switched on, and a result is planted in the record, so each SPF
  // test reads the remembered value instead of asking. Here the value 3 hits only the fail test.
  auto set = std::make_shared<TSARuleSet>(*record.Rules);
  set->Settings.UseSPF = 1;
  record.Rules = set;
  record.SpfResult = 3;
  TSAFilter rule;
  for (const auto& [function, hit] : std::initializer_list<std::pair<const char*, bool>>{
           {"check_for_spf_fail", true}, {"check_for_spf_pass", false}, {"check_for_spf_softfail", false}}) {
    rule.HeaderName = function;
    EXPECT_EQ(RunEvalTest(record, rule), hit) << function;
  }
  // An unsigned message: status 3, neither verified nor signed.
  EXPECT_FALSE(Run("use_domainkeys 1\n", "check_domainkeys_verified", ""));
  EXPECT_EQ(record.DomainKeysStatus, 3);
  EXPECT_FALSE(Run("use_domainkeys 0\n", "check_domainkeys_signed", ""));
  EXPECT_EQ(record.DomainKeysStatus, -1);
}

// The process's resolver points at one loop-back server for the test.
class ProcessServer {
 public:
  // Points the process resolver at one server for this object's lifetime. The destructor clears it
  // and calls DNSBackOff().Success() so back-off state from this test does not carry into the
  // next.
  explicit ProcessServer(const std::string& server) {
    auto settings = std::make_shared<TResolverSettings>();
    SetupDNSServers(*settings, server, 1, false, nullptr, 1);
    SetProcessResolverSettings(settings);
  }
  ~ProcessServer() {
    SetProcessResolverSettings(nullptr);
    DNSBackOff().Success();
  }
};

class SpamBlockLists : public SpamEval {
 protected:
  void SetUp() override {
    if (testsupport::DnsmasqBinary().empty()) GTEST_SKIP() << "dnsmasq is not installed";
    dnsmasq_ = std::make_unique<testsupport::DnsmasqServer>(std::vector<std::string>{
        "--host-record=2.0.0.127.bl.test,127.0.0.6", "--host-record=2.0.0.127.bl.test,127.0.0.16",
        "--txt-record=2.0.0.127.bl.test,Listed by bl.test",
        // URI lists: a base domain, a reversed address and a resolved host.
        "--host-record=shop.example.uri.test,127.0.0.2", "--host-record=10.2.0.192.uri.test,127.0.0.4",
        "--host-record=www.host.test,192.0.2.10", "--host-record=7.0.0.10.uri.test,127.0.0.8"});
    ASSERT_TRUE(dnsmasq_->ok()) << "dnsmasq did not start";
    process_ = std::make_unique<ProcessServer>(dnsmasq_->server());
  }
  void TearDown() override {
    process_.reset();
    dnsmasq_.reset();
  }
  std::unique_ptr<testsupport::DnsmasqServer> dnsmasq_;
  std::unique_ptr<ProcessServer> process_;
};

TEST_F(SpamBlockLists, ListedNotListedSubTestsAndSets) {
  TSAScoreContext listed;
  listed.RelayAddress = "127.0.0.2";
  TSAScoreContext clean;
  clean.RelayAddress = "127.0.0.3";
  const TEvalCase cases[] = {
      {"use_rbl 1\n", "check_rbl", "'set', 'bl.test.'", &listed, true},
      {"use_rbl 1\n", "check_rbl", "'set', 'bl.test'", &clean, false},
      {"use_rbl 0\n", "check_rbl", "'set', 'bl.test'", &listed, false},
      {"use_rbl 1\n", "check_rbl", "'set', 'bl.test'", nullptr, false},
      {"use_rbl 1\n", "check_rbl", "'set', 'bl.test', '2'", &listed, true},
      {"use_rbl 1\n", "check_rbl", "'set', 'bl.test', '8'", &listed, false},
      {"use_rbl 1\n", "check_rbl", "'set', 'bl.test', '127.0.0.6'", &listed, true},
      {"use_rbl 1\n", "check_rbl", "'set', 'bl.test', '127.0.0.4'", &listed, false},
      {"use_rbl 1\n", "check_rbl", "'set', 'bl.test', '127.0.0.16'", &listed, true},
      {"use_rbl 1\n", "check_rbl_txt", "'set', 'bl.test', 'listed BY bl.test'", &listed, true},
      {"use_rbl 1\n", "check_rbl_txt", "'set', 'none.test'", &listed, false},
  };
  for (const TEvalCase& c : cases)
    EXPECT_EQ(Run(c.rules, c.function, c.arguments, c.context ? *c.context : TSAScoreContext{}), c.hit)
        << c.function << "(" << c.arguments << ")";

  // Answers are remembered for the set, and check_rbl_sub sees only those
  // of rules that ran before it in table order.
  TSAMessageRecord scored;
  auto rules = std::make_shared<TSARuleSet>();
  ParseSpamAssassinText(*rules,
                        "use_surbl 0\nuse_bayes 0\nuse_rbl 1\n"
                        "header SUB_EARLY eval:check_rbl_sub('bl', '127.0.0.6')\n"
                        "header MAIN eval:check_rbl('bl', 'bl.test')\n"
                        "header SUB_LATE eval:check_rbl_sub('bl', '127.0.0.6')\n"
                        "header SUB_OTHER eval:check_rbl_sub('bl', '127.0.0.4')\n");
  ApplyLoadDefaults(*rules);
  // Registration lets the scorer resolve the eval names in the rule set before scoring runs the
  // rules in table order.
  RegisterSpamEvalTests();
  ScoreSpamAssassinWith(rules, dir.write("msg.tmp", kMessage), listed, false, &scored);
  // HitFlags is indexed by rule position, so the lookup goes through FindSpamAssassinRule on the
  // same set.
  const auto hits = [&](const char* name) { return scored.HitFlags[FindSpamAssassinRule(*rules, name)] != 0; };
  EXPECT_FALSE(hits("SUB_EARLY"));
  EXPECT_TRUE(hits("MAIN"));
  EXPECT_TRUE(hits("SUB_LATE"));
  EXPECT_FALSE(hits("SUB_OTHER"));
  ASSERT_EQ(scored.DnsResults.size(), 2u);
  EXPECT_EQ(scored.DnsResults[0].SetName, "bl");
}

TEST_F(SpamBlockLists, UriListsStopAtTheFirstUriWithAnswers) {
  const std::string message =
      "From: a@example.org\r\nSubject: links\r\n\r\n"
      "see http://user@www.host.test:8080/a then http://10.0.0.7/x and http://www.shop.example/b\r\n";
  TSAScoreContext context;
  context.RelayAddress = "198.51.100.7";
  // uridnsbl resolves each host and checks its address, while urirhsbl checks the base domain
  // itself.
  const std::string lists = "use_surbl 1\nuridnsbl URI_HOST uri.test. A 4\nurirhsbl URI_BASE uri.test. A\n";
  struct Case {
    const char* rules;
    const char* function;
    const char* arguments;
    bool hit;
  } cases[] = {
      // Base domains: host.test and the address 10.0.0.7 come before
      // shop.example; 10.0.0.7 answers first with 127.0.0.8.
      {"", "check_spamcop_uri_rbl", "'uri.test', '8'", true},
      {"", "check_spamcop_uri_rbl", "'uri.test', '2'", false},
      // A resolved host: www.host.test is 192.0.2.10, listed as 127.0.0.4.
      {"", "check_uridnsbl", "'URI_HOST'", true},
      {"", "check_uridnsbl", "'URI_BASE'", true},
      {"", "check_uridnsbl", "'NOT_THERE'", false},
      {"use_surbl 0\n", "check_spamcop_uri_rbl", "'uri.test'", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(lists + c.rules, c.function, c.arguments, context, message), c.hit)
        << c.function << "(" << c.arguments << ") " << c.rules;
  // Without a relay address no list is asked.
  EXPECT_FALSE(Run(lists, "check_spamcop_uri_rbl", "'uri.test'", {}, message));
}

TEST_F(SpamEval, ASilentBlockListIsNoHit) {
  // The responder answers nothing, so every lookup runs into its timeout.
  testsupport::DnsResponder silent([](const std::string&) { return std::vector<testsupport::TDatagramOut>{}; });
  ASSERT_TRUE(silent.ok());
  ProcessServer process(silent.server());
  TSAScoreContext context;
  context.RelayAddress = "127.0.0.2";
  EXPECT_FALSE(Run("use_rbl 1\n", "check_rbl", "'set', 'bl.test'", context));
  // A query was sent but no answer came, so nothing is remembered and the rule does not hit.
  EXPECT_TRUE(record.DnsResults.empty());
  EXPECT_GE(silent.queries(), 1);
}

}  // namespace
