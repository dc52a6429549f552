// The rule language of the black and white lists: the parse of rule lines,
// one rule file on a message (classes, options, compound rules, failures),
// the chain of global, domain and account files on an installation, and
// the editors' tables.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "contentfilter/ContentFilterUnit.h"
#include "contentfilter/ContentScan.h"
#include "contentfilter/FilterConditions.h"
#include "contentfilter/FilterRules.h"
#include "foundation/FileUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace {

// Each table line goes through ParseRuleAction first; only lines it reports as rlPrefixed then go
// through ParseRuleCondition, which splits off field, operator, negation and flags and leaves the
// bare value in the line.
TEST(RuleLineParse, LinesAndPrefixes) {
  struct Case {
    const char* line;  // as prepared (comments gone, trimmed)
    // Expected return of ParseRuleAction: rlPrefixed or rlSimple here, rlSection in the next test.
    std::uint8_t kind;
    // A line without its own "n:" or "n(...)" prefix takes the current class, so "S~example.com"
    // expects 3.
    std::uint8_t ruleClass;
    // The text between the parentheses after the class digit, without the brackets; "0(S" shows a
    // missing closing bracket still yields "S".
    std::string options;
    // For prefixed conditions:
    int field = -1;
    int op = -1;
    bool negated = false;
    // Bits from the $, % and # characters of the prefix: "B$" gives 1, and "$%#" together give 7.
    std::uint8_t flags = 0;
    std::string value;
    std::string condition = "";  // for simple rules
  };
  // Any value works as long as it differs from the explicit classes in the table, so a line that
  // wrongly took the current class would show up.
  const std::uint8_t current = 3;  // the class set by an earlier section line
  // Rows such as "ab$cd" (prefixed, flag 1, value empty) and "abcd$e" (simple) show that a $ as
  // the third character makes a prefix, while a $ as the fifth does not.
  const Case cases[] = {
      {"S~example.com", rlPrefixed, 3, "", cfSender, coIsOneOf, false, 0, "example.com"},
      {"1:B!~free", rlPrefixed, 1, "", cfBody, coIsNoneOf, true, 0, "free"},
      {"2(C,F:x@y.test):I=10.0.0.1", rlPrefixed, 2, "C,F:x@y.test", cfRemoteIP, coIs, false, 0, "10.0.0.1"},
      {"1(C) S~x", rlPrefixed, 1, "C", cfSender, coIsOneOf, false, 0, "x"},
      {"~Subject: hello", rlPrefixed, 3, "", cfCustomHeader, coIsOneOf, false, 0, "Subject: hello"},
      {"H^Subject: (buy|sell)", rlPrefixed, 3, "", cfCustomHeader, coRegex, false, 0, "Subject: (buy|sell)"},
      {"H!^x", rlPrefixed, 3, "", cfCustomHeader, coNotRegex, true, 0, "x"},
      {"R{postmaster", rlPrefixed, 3, "", cfRecipients, coStartsWith, false, 0, "postmaster"},
      {"R!{postmaster", rlPrefixed, 3, "", cfRecipients, coNotStartsWith, true, 0, "postmaster"},
      {"S}@spam.test", rlPrefixed, 3, "", cfSender, coEndsWith, false, 0, "@spam.test"},
      {"S!}@spam.test", rlPrefixed, 3, "", cfSender, coNotEndsWith, true, 0, "@spam.test"},
      {"A&exts.dat", rlPrefixed, 3, "", cfAttachmentName, coInGroup, false, 0, "exts.dat"},
      {"A!&exts.dat", rlPrefixed, 3, "", cfAttachmentName, coNotInGroup, true, 0, "exts.dat"},
      {"S!=a@b.test", rlPrefixed, 3, "", cfSender, coIsNot, true, 0, "a@b.test"},
      {"G=1000", rlPrefixed, 3, "", cfSizeAtLeast, coIs, false, 0, "1000"},
      {"L=500", rlPrefixed, 3, "", cfSizeAtMost, coIs, false, 0, "500"},
      {"0:*~", rlPrefixed, 0, "", cfAlways, coIsOneOf, false, 0, ""},
      {"M=", rlPrefixed, 3, "", cfIsSpam, coIs, false, 0, ""},
      {"T=", rlPrefixed, 3, "", cfSmtpAuth, coIs, false, 0, ""},
      {"P~dynamic", rlPrefixed, 3, "", cfRemoteHostName, coIsOneOf, false, 0, "dynamic"},
      {"Y~X-Spam", rlPrefixed, 3, "", cfHeaderBlock, coIsOneOf, false, 0, "X-Spam"},
      {"B$%#~Money", rlPrefixed, 3, "", cfBody, coIsOneOf, false, 7, "Money"},
      // A later field letter wins; letters in lower case are no fields.
      {"SB~x", rlPrefixed, 3, "", cfBody, coIsOneOf, false, 0, "x"},
      {"s~x", rlPrefixed, 3, "", cfCustomHeader, coIsOneOf, false, 0, "x"},
      // The editor's six-character prefix with every option ticked.
      {"B$%#!~Money", rlPrefixed, 3, "", cfBody, coIsNoneOf, true, 7, "Money"},
      {"S$%#!=a@b.test", rlPrefixed, 3, "", cfSender, coIsNot, true, 7, "a@b.test"},
      // No operator among six characters: "contains one of", five go.
      {"S!abcdef", rlPrefixed, 3, "", cfSender, coIsNoneOf, true, 0, "def"},
      {"B$", rlPrefixed, 3, "", cfBody, coIsOneOf, false, 1, ""},
      {"ab$cd", rlPrefixed, 3, "", cfCustomHeader, coIsOneOf, false, 1, ""},
      // Simple conditions.
      {"user@example.com", rlSimple, 3, "", -1, -1, false, 0, "", "user@example.com"},
      {"4:@example.com", rlSimple, 4, "", -1, -1, false, 0, "", "@example.com"},
      {"abcd$e", rlSimple, 3, "", -1, -1, false, 0, "", "abcd$e"},
      {"1:", rlSimple, 3, "", -1, -1, false, 0, "", "1:"},
      {"5:x@y.test", rlSimple, 3, "", -1, -1, false, 0, "", "5:x@y.test"},
      {"0(S", rlSimple, 0, "S", -1, -1, false, 0, "", ""},
      {"2(B)", rlSimple, 2, "B", -1, -1, false, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    // The out-of-range 99 and the "stale" options prove that ParseRuleAction writes both outputs
    // on every line, not just on lines that carry a class.
    std::uint8_t ruleClass = 99, currentClass = current;
    std::string options = "stale";
    EXPECT_EQ(ParseRuleAction(line, ruleClass, currentClass, options), c.kind);
    EXPECT_EQ(ruleClass, c.ruleClass);
    // Only a bare section digit may change the current class; no line of this table is one.
    EXPECT_EQ(currentClass, current);
    EXPECT_EQ(options, c.options);
    // Simple rules have no prefix to split, so the line left by ParseRuleAction is the whole
    // condition.
    if (c.kind == rlSimple) {
      EXPECT_EQ(line, c.condition);
      continue;
    }
    std::uint8_t field = 0, op = 0, flags = 0;
    bool negated = false;
    // The line is consumed in place: after the call it holds only the value, which is compared
    // below.
    ParseRuleCondition(line, field, op, negated, flags);
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(op, c.op);
    EXPECT_EQ(negated, c.negated);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(line, c.value);
  }
}

// A lone digit 0 to 4 is a section line that sets the current class for later lines, while "5" is
// read as a simple rule and leaves the class alone; PrepareRuleLine then trims, drops comments,
// unescapes "##" and cuts long lines.
TEST(RuleLineParse, SectionLinesAndPreparation) {
  for (char digit = '0'; digit <= '4'; ++digit) {
    std::string line(1, digit);
    std::uint8_t ruleClass = 9, currentClass = 9;
    std::string options;
    EXPECT_EQ(ParseRuleAction(line, ruleClass, currentClass, options), rlSection);
    // For example, the line "2" sets currentClass to 2.
    EXPECT_EQ(currentClass, digit - '0');
  }
  std::string five = "5";
  std::uint8_t ruleClass = 0, currentClass = 2;
  std::string options;
  // The result of this check depends on 5 being out of the class range 0 to 4.
  EXPECT_EQ(ParseRuleAction(five, ruleClass, currentClass, options), rlSimple);
  EXPECT_EQ(currentClass, 2);

  // A "#" starts a comment that runs to the end, and the whitespace around what remains is
  // trimmed.
  EXPECT_EQ(PrepareRuleLine("  S~x.test   # a comment  "), "S~x.test");
  // A doubled "#" is an escaped literal "#", not a comment start.
  EXPECT_EQ(PrepareRuleLine("B##~x"), "B#~x");
  // A block comment is removed, and the space after it goes with the trim.
  EXPECT_EQ(PrepareRuleLine("/* all */ *~"), "*~");
  // 300 bytes are cut to the limit. In the next check, 254 bytes plus a two-byte character make
  // 256; a cut at 255 would fall inside that character, so the character goes whole and 254 bytes
  // remain.
  EXPECT_EQ(PrepareRuleLine(std::string(300, 'a')).size(), kRuleLineLength);
  // A cut never splits a character.
  EXPECT_EQ(PrepareRuleLine(std::string(254, 'a') + "\xC3\xA9").size(), 254u);
}

// The editor's item and function tables must agree with the parser: every prefix the editor writes
// has to parse back to the row it came from, or a saved rule would reopen as a different row.
TEST(RuleEditorTables, RowsAndCaptions) {
  // Every Item row with a field maps back to itself through its field.
  for (int row = 0; row < kRuleItemCount; ++row) {
    SCOPED_TRACE(row);
    // Only rows with a field (Field >= 0) have a prefix letter to check.
    if (kRuleItems[row].Field >= 0) {
      EXPECT_EQ(RuleFieldToItem(kRuleItems[row].Field), row);
      EXPECT_FALSE(RuleFieldCaption(kRuleItems[row].Field).empty());
      // The prefix letter reads back as the row's field.
      std::string line = ItemToRulePrefix(row) + "~v";
      std::uint8_t field = 0, op = 0, flags = 0;
      bool negated = false;
      ParseRuleCondition(line, field, op, negated, flags);
      EXPECT_EQ(field, kRuleItems[row].Field);
    }
  }
  // The field-to-row lookup and the caption lookup are separate: cfSubject maps to row 0 yet has
  // no caption of its own.
  EXPECT_EQ(RuleFieldToItem(cfSubject), 0);
  EXPECT_EQ(RuleFieldCaption(cfHeaderBlock), "Any header");
  EXPECT_EQ(RuleFieldCaption(cfSubject), "");
  // The item table's caption and RuleFieldCaption are distinct texts, and the test pins both
  // spellings, which differ in case.
  EXPECT_EQ(std::string(kRuleItems[1].Caption), "Any Header");
  // Every Function row's character reads back as an operator of that row.
  for (int row = 0; row < kRuleFunctionCount; ++row) {
    SCOPED_TRACE(row);
    for (bool negate : {false, true}) {
      std::string line = std::string(negate ? "S!" : "S") + FunctionToRulePrefix(row) + "v";
      std::uint8_t field = 0, op = 0, flags = 0;
      bool negated = false;
      ParseRuleCondition(line, field, op, negated, flags);
      EXPECT_EQ(RuleMatchToFunction(op), row);
      EXPECT_EQ(IsNegativeOperator(op), negate);
    }
  }
  EXPECT_EQ(RuleMatchToFunction(coContains), 0);
  EXPECT_EQ(RuleMatchCaption(coContains), "Contains string");
  // Negative operators reuse the caption of their positive row, as coNotRegex and coNotInGroup
  // show.
  EXPECT_EQ(RuleMatchCaption(coNotRegex), "Regex");
  EXPECT_EQ(RuleMatchCaption(coNotInGroup), "Contains string from file");
  // Indices past the tables give empty text instead of failing.
  EXPECT_EQ(RuleMatchCaption(14), "");
  EXPECT_EQ(ItemToRulePrefix(15), "");
  EXPECT_EQ(FunctionToRulePrefix(6), "");
  // Both flags start true, so the checks prove RuleItemInputs clears them: a simple row takes only
  // a string, while a section row or an unknown row takes neither input.
  bool function = true, string = true;
  RuleItemInputs(kRuleItemSimple, function, string);
  EXPECT_FALSE(function);
  EXPECT_TRUE(string);
  RuleItemInputs(kRuleItemSection, function, string);
  EXPECT_FALSE(function || string);
  RuleItemInputs(99, function, string);
  EXPECT_FALSE(function || string);
}

// An installation with the domains "example.com" (primary) and "other.org"
// and the accounts john and mary at example.com and bob at other.org.
class RuleFileTest : public ::testing::Test {
 protected:
  // Each test gets a fresh installation: mail goes under the temp folder, so account filter files
  // are written through Mailbox() as mail/<domain>/<alias>/filter.dat.
  void SetUp() override {
    dir.WithSettingsLoaded().WithTempFolder().WithDomain("example.com").WithDomain("other.org").WithDomainQuery();
    ServerSettings().SetMailPath(dir.Native("mail/"));
    // The last argument is each user's list index: john 1, mary 7 and bob 0; the chain tests
    // depend on these numbers.
    AddUser("example.com", "john", 1);
    AddUser("example.com", "mary", 7);
    AddUser("other.org", "bob", 0);
    // Empty services mean no delivery hooks from an earlier test can fire.
    SetMessageEngineServices({});
  }
  // ForwardOptionsSendCopies installs lambdas that capture a local vector by reference; resetting
  // here keeps them from being called after that vector is gone.
  void TearDown() override { SetMessageEngineServices({}); }

  // Saves a user whose alias, mailbox and folder all follow the alias, with listIndex stored as
  // BWListMode; the chain reads that mode to pick antispam/<index>.dat, so mary's 7 selects
  // 00007.dat.
  void AddUser(const std::string& domain, const std::string& alias, std::uint16_t listIndex) {
    TAccountRecord r;
    r.SetU_Type(static_cast<std::uint8_t>(TAccountType::User));
    r.SetAliases(alias);
    r.SetMailbox(alias);
    // The folder path uses backslashes: domain, then alias, then a trailing separator.
    r.SetMailboxFolder(domain + "\\" + alias + "\\");
    r.SetBWListMode(listIndex);
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount(domain, r, number, ""));
  }

  // Writes a file under config/ and returns its path, overwriting any earlier file of that name.
  std::string Config(const std::string& name, const std::string& text) {
    return dir.write("config/" + name, text);
  }
  // Writes under mail/, the path set as the mail path in SetUp.
  std::string Mailbox(const std::string& name, const std::string& text) {
    return dir.write("mail/" + name, text);
  }

  // A message from sender to the recipients with this subject and body.
  TSMTPConnection Message(const std::string& sender, const std::string& recipients,
                          const std::string& body = "Hello there\r\n", const std::string& subject = "Greetings") {
    TSMTPConnection m;
    m.Sender = sender;
    // Recipients are passed as a ";"-separated list, as the multi-recipient chain tests do.
    SetRecipientList(m, recipients);
    // The subject is repeated in an X-Test header so header rules can be tested on a header other
    // than Subject, and the body ends with the terminating ".\r\n" line.
    const std::string text = "From: " + sender + "\r\nTo: " + recipients + "\r\nSubject: " + subject +
                             "\r\nX-Test: " + subject + "\r\n\r\n" + body + ".\r\n";
    // A counter gives every message its own file, so building a second message never overwrites
    // the first.
    m.MessageFile = dir.write("msg" + std::to_string(++messages_) + ".eml", text);
    // The full text length is what the G and L size rules compare: even with a "hi" body the text
    // is well over 10 bytes, so G=10 matches and L=10 does not.
    m.MessageSize = static_cast<std::uint32_t>(text.size());
    m.HasRemoteIP = true;
    // Simple IP rules test this address: "192.0.2.*" matches it and "198.51.100.*" does not.
    m.RemoteIP = "192.0.2.10";
    return m;
  }

  // One global rule file on the message.
  std::uint8_t Global(const std::string& rules, TSMTPConnection& m, std::uint8_t& deleteFlag,
                      const std::string& bypass = "") {
    // The global file is rewritten on every call, and deleteFlag is reset, so one test can try
    // many rule texts in turn; the result is 1 to accept and 0 to reject.
    const std::string file = Config("filter.dat", rules);
    deleteFlag = 0;
    return ApplyRuleFile(m, file, deleteFlag, bypass, kRuleLevelGlobal);
  }

  testsupport::TestInstallation dir;

 private:
  int messages_ = 0;
};

TEST_F(RuleFileTest, GlobalClassesAndConditions) {
  struct Case {
    const char* what;
    std::string rules;
    std::string sender;
    std::string body;
    // ApplyRuleFile's return: 0 rejects, 1 accepts; class 2 deletes through deleteFlag yet still
    // returns 1.
    std::uint8_t result;
    // Class 3 sets IsSpam, class 1 sets SpamChecked, and class 2 sets deleteFlag; class 4 accepts
    // and sets none of them.
    bool isSpam = false;
    bool spamChecked = false;
    bool deleted = false;
  };
  // In "AND binds tighter", *~ is true and M= is false (the message is not yet spam), so true OR
  // (false AND false) is true and the message is rejected; OR first would give (true OR false) AND
  // false, which is false, and the message would be accepted. In the six-character row,
  // PrepareRuleLine turns "##" into "#", so the prefix becomes "B$%#!~": a case-sensitive "Money"
  // is absent from "money", the negated rule matches, and the message is rejected.
  const Case cases[] = {
      {"section 0 rejects a sender containing the name", "0\nS~spammer.test\n", "x@mail.spammer.test", "hi\r\n", 0},
      {"section 0, sender not containing it", "0\nS~spammer.test\n", "x@else.test", "hi\r\n", 1},
      {"section 1 whitelists it", "1\nS~spammer.test\n", "x@spammer.test", "hi\r\n", 1, false, true},
      {"class 3 body marks spam", "3:B~lottery\n", "x@else.test", "you won the LOTTERY\r\n", 1, true},
      {"class 3 negated body marks the others", "3:B!~lottery\n", "x@else.test", "plain\r\n", 1, true},
      {"class 3 negated body, word present", "3:B!~lottery\n", "x@else.test", "lottery\r\n", 1, false},
      {"class 2 deletes", "2:S=x@else.test\n", "x@else.test", "hi\r\n", 1, false, false, true},
      {"class 4 accepts and does nothing else", "4:*~\n0:*~\n", "x@else.test", "hi\r\n", 1},
      {"the first match decides", "1:*~\n0:*~\n", "x@else.test", "hi\r\n", 1, false, true},
      {"C goes on: a later rule still rejects", "1(C):*~\n0:S~bad.test\n", "x@bad.test", "hi\r\n", 0, false, true},
      {"C goes on, nothing later matches", "1(C):*~\n0:S~bad.test\n", "x@good.test", "hi\r\n", 1, false, true},
      {"S goes on with result 1", "0(S):*~\n3:*~\n", "x@else.test", "hi\r\n", 1, true},
      {"R reads the value", "1(R:0):*~\n", "x@else.test", "hi\r\n", 0, false, true},
      {"R of 1", "0(R:1):*~\n", "x@else.test", "hi\r\n", 1},
      {"items after S are not read", "0(S,R:0):*~\n", "x@else.test", "hi\r\n", 1},
      {"simple @domain", "0\n@partner.test\n", "Bob@Partner.test", "hi\r\n", 0},
      {"simple *@domain", "0\n*@partner.test\n", "bob@partner.test", "hi\r\n", 0},
      {"simple domain without @", "0\npartner.test\n", "bob@partner.test", "hi\r\n", 0},
      {"simple address in brackets", "0\n<bob@partner.test>\n", "bob@partner.test", "hi\r\n", 0},
      {"simple rule, other domain", "0\n@partner.test\n", "bob@else.test", "hi\r\n", 1},
      {"simple IP pattern", "0\n192.0.2.*\n", "x@else.test", "hi\r\n", 0},
      {"simple group reference", "0\n[Friends]\n", "x@friend.test", "hi\r\n", 0},
      {"simple group reference, not a member", "0\n[Friends]\n", "x@else.test", "hi\r\n", 1},
      {"simple IP pattern, other network", "0\n198.51.100.*\n", "x@else.test", "hi\r\n", 1},
      {"header rule", "0:~Subject: cheap\n", "x@else.test", "hi\r\n", 1},
      {"header rule with the H letter", "0:H~X-Test: greet\n", "x@else.test", "hi\r\n", 0},
      {"any header", "0:Y~x-test: greetings\n", "x@else.test", "hi\r\n", 0},
      {"case-sensitive body", "0:B$~Lottery\n", "x@else.test", "lottery\r\n", 1},
      {"whole words", "0:B%~lot\n", "x@else.test", "lottery\r\n", 1},
      {"six-character prefix as the editor writes it", "0:B$%##!~Money\n", "x@else.test", "money\r\n", 0},
      {"size at least", "0:G=10\n", "x@else.test", "hi\r\n", 0},
      {"size at most", "0:L=10\n", "x@else.test", "hi\r\n", 1},
      {"a bad regular expression does not match, later lines apply", "0:S^([\n3:*~\n", "x@else.test", "hi\r\n", 1,
       true},
      {"an empty condition never matches", "0(B)\n3:*~\n", "x@else.test", "hi\r\n", 1, true},
      {"comments and blank lines", "# 0:*~\n\n   \n1:*~ // all\n", "x@else.test", "hi\r\n", 1, false, true},
      {"compound AND, both", "0:B~free{(0)=& S~spam.test\n", "x@spam.test", "free\r\n", 0},
      {"compound AND, one", "0:B~free{(0)=& S~spam.test\n", "x@else.test", "free\r\n", 1},
      {"compound OR, one", "0:B~free{(0)=| S~spam.test\n", "x@else.test", "free\r\n", 0},
      {"compound, AND binds tighter", "0:*~{(0)=| M={(0)=& M=\n", "x@else.test", "hi\r\n", 0},
  };
  // Defines the [Friends] group used by the simple group-reference rows.
  Config("groups.dat", "[Friends]\n@friend.test\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSMTPConnection m = Message(c.sender, "a@example.com", c.body);
    std::uint8_t deleteFlag = 0;
    EXPECT_EQ(Global(c.rules, m, deleteFlag), c.result);
    EXPECT_EQ(m.IsSpam, c.isSpam);
    EXPECT_EQ(m.SpamChecked, c.spamChecked);
    EXPECT_EQ(deleteFlag != 0, c.deleted);
    // A class-3 hit sets bit 128 of SpamFlags and SpamClass 1 together with IsSpam.
    if (c.isSpam) {
      EXPECT_EQ(m.SpamFlags & 128, 128);
      EXPECT_EQ(m.SpamClass, 1);
    }
  }
}

// "0:H=X-Test: " is 12 bytes: with 204 more the line is 216 bytes and whole, but with 254 more it
// is 266 bytes, past the 255-byte limit, so "tail" is lost and the exact match fails.
TEST_F(RuleFileTest, OverLongLinesAreCut) {
  std::uint8_t deleteFlag = 0;
  // A rule that is the header exactly matches while it fits; past 255
  // bytes its end is not read, and the cut value is no longer the header.
  const std::string fits = std::string(200, 'x') + "tail";
  TSMTPConnection shortOne = Message("a@else.test", "a@example.com", "hi\r\n", fits);
  EXPECT_EQ(Global("0:H=X-Test: " + fits + "\n", shortOne, deleteFlag), 0);
  const std::string tooLong = std::string(250, 'x') + "tail";
  TSMTPConnection longOne = Message("a@else.test", "a@example.com", "hi\r\n", tooLong);
  EXPECT_EQ(Global("0:H=X-Test: " + tooLong + "\n", longOne, deleteFlag), 1);
}

TEST_F(RuleFileTest, CompoundTextThatDoesNotCompileKeepsTheLastResult) {
  TSMTPConnection m = Message("a@else.test", "a@example.com");
  TRuleEvaluation evaluation;
  // An empty file name with no prescan is enough to evaluate a compound text directly.
  BeginRuleEvaluation(evaluation, m, "", false);
  // *~ is true and M= is false, so the OR gives 1.
  EXPECT_EQ(EvaluateCompoundRule(m, "*~{(0)=| M=", evaluation), 1);
  // Cut to 255 bytes, the joined words end inside a word: the last
  // sub-condition (false) stands, though the whole OR would be true.
  std::string line = "*~";
  // 2 + 30 × 9 = 272 bytes, over the 255-byte cut.
  for (int i = 0; i < 30; ++i) line += "{(0)=| M=";
  EXPECT_EQ(EvaluateCompoundRule(m, line, evaluation), 0);
}

// Folder rules put a folder name and ";" before each line; their prescan
// drops it and collects the content rules of every line and sub-condition.
TEST_F(RuleFileTest, PrescanOfFolderRulesCollectsContentKeys) {
  TSMTPConnection m = Message("a@else.test", "a@example.com", "win the LOTTERY today\r\n");
  // The line "no folder B~win" has no ";" for a folder name, and its key "win" is never collected
  // (the lookup gives -1); "today" comes from the sub-condition after "{(0)=&".
  const std::string rules =
      Config("rules.dat", "Spam;3:B~lottery\nOffers;H~Subject: x{(0)=& B!~today\nno folder B~win\nNews;S~x\n");
  TContentFilterRecord state;
  // The last argument selects folder rules, so each line's "name;" part is dropped before its
  // rules are read.
  PrescanRuleFile(m, rules, state, true);
  EXPECT_EQ(state.KeysReady, 1);
  EXPECT_EQ(state.ScanDone, 1);
  // The lookup returns 1 for a key whose condition holds in the scan, 0 for one that does not (the
  // body contains "today", so "none of today" fails), and -1 for a key never collected.
  EXPECT_EQ(FindSearchKeyHit(state, cfBody, coIsOneOf, "lottery", 0), 1);
  EXPECT_EQ(FindSearchKeyHit(state, cfBody, coIsNoneOf, "today", 0), 0);
  EXPECT_EQ(FindSearchKeyHit(state, cfBody, coIsOneOf, "win", 0), -1);
  // A condition of those lines is answered from the same scan.
  TRuleEvaluation evaluation;
  // Passing the same file with true lets MatchRule answer content conditions from the prescan
  // instead of reading the body again.
  BeginRuleEvaluation(evaluation, m, rules, true);
  EXPECT_EQ(MatchRule(m, rlPrefixed, "B~lottery", evaluation), 1);
  EXPECT_TRUE(evaluation.Prescanned);
  // The subject "Greetings" lacks "x", so the AND fails before its body half matters.
  EXPECT_EQ(MatchRule(m, rlPrefixed, "H~Subject: x{(0)=& B!~today", evaluation), 0);
  // A file without content rules runs no scan.
  TContentFilterRecord none;
  // Only sender rules: with no content key to look for, ScanDone stays 0.
  PrescanRuleFile(m, Config("plain.dat", "Inbox;S~x\n"), none, true);
  EXPECT_EQ(none.ScanDone, 0);
}

// An absent file, a directory, an empty file, malformed lines and an unreadable file all accept
// with result 1 and leave no spam or delete marks.
TEST_F(RuleFileTest, MissingOrUnreadableFilesAccept) {
  TSMTPConnection m = Message("a@else.test", "a@example.com");
  std::uint8_t deleteFlag = 0;
  EXPECT_EQ(ApplyRuleFile(m, dir.file("config/none.dat"), deleteFlag, "", kRuleLevelGlobal), 1);
  // A directory under the rule file's name exists but cannot be read as a file.
  std::filesystem::create_directories(dir.path() / "config" / "folder.dat");
  EXPECT_EQ(ApplyRuleFile(m, dir.file("config/folder.dat"), deleteFlag, "", kRuleLevelGlobal), 1);
  EXPECT_EQ(Global("", m, deleteFlag), 1);
  static constexpr char kOdd[] = "\0\xff\r\n(\n0(\n0:\nx{(0)=\n0:{(0)=&\n~\n";
  // Passing the length keeps the embedded NUL, and "- 1" drops only the literal's terminator.
  EXPECT_EQ(Global(std::string(kOdd, sizeof kOdd - 1), m, deleteFlag), 1);
  // Root can read a file with mode 0, so the unreadable case runs only for other users.
  if (geteuid() != 0) {
    const std::string locked = Config("locked.dat", "0:*~\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    EXPECT_EQ(ApplyRuleFile(m, locked, deleteFlag, "", kRuleLevelGlobal), 1);
  }
  EXPECT_FALSE(m.IsSpam || m.SpamChecked || deleteFlag);
}

TEST_F(RuleFileTest, BypassListAcceptsWhatTheFileRejectsOrDeletes) {
  const std::string bypass = Config("gabypass.dat", "s:*@friend.test\n");
  std::uint8_t deleteFlag = 0;
  TSMTPConnection friendly = Message("a@friend.test", "a@example.com");
  // The listed sender turns the file's reject into an accept, while the unlisted one below is
  // still rejected.
  EXPECT_EQ(Global("0:*~\n", friendly, deleteFlag, bypass), 1);
  TSMTPConnection other = Message("a@else.test", "a@example.com");
  EXPECT_EQ(Global("0:*~\n", other, deleteFlag, bypass), 0);
  TSMTPConnection deleted = Message("a@friend.test", "a@example.com");
  // For a listed sender the delete is cleared (deleteFlag 0); a class-2 hit returns 1 in both
  // cases.
  EXPECT_EQ(Global("2:*~\n", deleted, deleteFlag, bypass), 1);
  EXPECT_EQ(deleteFlag, 0);
  TSMTPConnection otherDeleted = Message("a@else.test", "a@example.com");
  EXPECT_EQ(Global("2:*~\n", otherDeleted, deleteFlag, bypass), 1);
  EXPECT_EQ(deleteFlag, 1);
}

TEST_F(RuleFileTest, ForwardOptionsSendCopies) {
  struct Sent {
    std::string recipients;
    std::string sender;
    std::string file;
    std::string text;
    // True when the copy went through ForwardAsInstantMessage instead of DeliverMessage.
    bool instant;
  };
  std::vector<Sent> sent;
  TMessageEngineServices services;
  // The file is read at delivery time because the filter removes the temporary copy once it has
  // been sent.
  services.DeliverMessage = [&](TSMTPConnection& r, bool) {
    sent.push_back({r.Recipients, r.Sender, r.MessageFile, testsupport::TempDir::read(NativePath(r.MessageFile)),
                    false});
    return true;
  };
  services.ForwardAsInstantMessage = [&](TSMTPConnection& r, const std::string& targets, const std::string&, bool) {
    sent.push_back({targets, r.Sender, r.MessageFile, testsupport::TempDir::read(NativePath(r.MessageFile)), true});
  };
  SetMessageEngineServices(services);

  TSMTPConnection m = Message("a@else.test", "a@example.com");
  std::uint8_t deleteFlag = 0;
  EXPECT_EQ(Global("1(F:boss@example.com;%%Sender%%) *~\n", m, deleteFlag), 1);
  ASSERT_EQ(sent.size(), 1u);
  // Each recipient is put in angle brackets and followed by ";".
  EXPECT_EQ(sent[0].recipients, "<boss@example.com>;<a@else.test>;");
  // Without an M: option, the original message file is forwarded.
  EXPECT_EQ(sent[0].file, m.MessageFile.str());
  EXPECT_EQ(sent[0].sender, "a@else.test");

  sent.clear();
  EXPECT_EQ(Global("1(M:Subject:+Caught+%25%25Sender%25%25%0D%0A%0D%0A.dot,F:boss@example.com,I,F:im@example.com):*~\n", m,
                   deleteFlag),
            1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0].instant);
  EXPECT_TRUE(sent[1].instant);
  EXPECT_EQ(sent[1].recipients, "im@example.com");
  for (const Sent& s : sent) {
    // With M:, each copy is a new file built from that text, not the original.
    EXPECT_NE(s.file, m.MessageFile.str());
    // Every built copy starts with a Date header.
    EXPECT_EQ(s.text.rfind("Date: ", 0), 0u) << s.text;
    EXPECT_NE(s.text.find("\r\nSubject: Caught a@else.test\r\n\r\n..dot\r\n.\r\n"), std::string::npos) << s.text;
    // The temporary file is gone once the copy was sent.
    EXPECT_FALSE(std::filesystem::exists(NativePath(s.file)));
  }
}

TEST_F(RuleFileTest, RuleFileExpansionsNeverIncludeFilesOrRunCommands) {
  // If the include were carried out, the X-Test value would be read from this file, whose text
  // matches the message.
  const std::string secret = dir.write("secret.txt", "Greetings;");
  TSMTPConnection m = Message("a@else.test", "a@example.com", "Greetings\r\n");
  // The same values do include the file for a content filter.
  ASSERT_EQ(MatchFieldCondition(m, cfCustomHeader, coIsOneOf, 0, "", "X-Test: %%Include " + secret + "%%"), 1);
  std::uint8_t deleteFlag = 0;
  EXPECT_EQ(Global("0:H~X-Test: %%Include " + secret + "%%\n", m, deleteFlag), 1);
  EXPECT_EQ(Global("0:B~%%Include " + secret + "%%\n", m, deleteFlag), 1);
  // The result stays 0, not the 1 that echo would print, so the command is not run.
  EXPECT_EQ(Global("0(R:%%Exec /bin/echo 1%%):*~\n", m, deleteFlag), 0);
  // Plain variables still expand.
  EXPECT_EQ(Global("0:H~X-Test: %%Subject%%\n", m, deleteFlag), 0);
}

// ---- the chain ----------------------------------------------------------------

TEST_F(RuleFileTest, ChainRunsGlobalDomainAndAccountFiles) {
  // The global file is read only while this switch is on.
  ServerSettings().SetGlobalAntiSpam(true);
  std::uint8_t deleteFlag = 0;

  // The global file accepts the sender, the domain file rejects it: the
  // domain file decides and john's own (accepting) file is never read.
  Config("filter.dat", "1:S~partner.test\n");
  Config("example.com/filter.dat", "0:S~partner.test\n");
  Mailbox("example.com/john/filter.dat", "1:*~\n");
  TSMTPConnection m = Message("x@partner.test", "john@example.com");
  // The domain file's reject decides; SpamChecked is still set, left by the global file's class-1
  // match.
  EXPECT_EQ(ApplyBlackWhiteFilters(m, deleteFlag), 0);
  EXPECT_TRUE(m.SpamChecked);

  // With two recipients of different domains the domain's class 0 marks its
  // own recipient, and the message goes on.
  TSMTPConnection two = Message("x@partner.test", "mary@example.com;bob@other.org");
  // With recipients in two domains, a domain's class 0 does not reject the message; it marks only
  // that domain's recipient DoNotDeliver, and bob, with no matching files, stays None.
  EXPECT_EQ(ApplyBlackWhiteFilters(two, deleteFlag), 1);
  EXPECT_EQ(GetRecipientStatus(two, 0), TRecipientStatus::DoNotDeliver);
  EXPECT_EQ(GetRecipientStatus(two, 1), TRecipientStatus::None);
  EXPECT_EQ(deleteFlag, 0);

  // The domain marks both of its recipients black, john's file then marks
  // him white: the later file wins for john, mary stays black.
  Config("filter.dat", "");
  Config("example.com/filter.dat", "3:S~partner.test\n");
  Mailbox("example.com/john/filter.dat", "1:*~\n");
  TSMTPConnection both = Message("x@partner.test", "john@example.com;mary@example.com");
  // john's account file comes after the domain file, so his NotSpam replaces the domain's Spam;
  // mary keeps Spam, and since the recipients differ, neither IsSpam nor SpamChecked is set on the
  // message.
  EXPECT_EQ(ApplyBlackWhiteFilters(both, deleteFlag), 1);
  EXPECT_EQ(GetRecipientStatus(both, 0), TRecipientStatus::NotSpam);
  EXPECT_EQ(GetRecipientStatus(both, 1), TRecipientStatus::Spam);
  EXPECT_FALSE(both.IsSpam || both.SpamChecked);

  // The same status on every recipient becomes the message's.
  Config("example.com/filter.dat", "");
  // mary (index 7) uses the shared numbered file; john still has his own "1:*~", so both
  // recipients are white and the message gets SpamChecked.
  Config("antispam/00007.dat", "1:*~\n");
  TSMTPConnection white = Message("x@partner.test", "john@example.com;mary@example.com");
  EXPECT_EQ(ApplyBlackWhiteFilters(white, deleteFlag), 1);
  EXPECT_TRUE(white.SpamChecked);
  // The account files are emptied so that nothing after the domain's class 2 overrides it; the
  // delete then covers every recipient, deleteFlag is set, and the result is still 1.
  Config("example.com/filter.dat", "2:*~\n");
  Mailbox("example.com/john/filter.dat", "");
  Config("antispam/00007.dat", "");
  TSMTPConnection gone = Message("x@partner.test", "john@example.com;mary@example.com");
  EXPECT_EQ(ApplyBlackWhiteFilters(gone, deleteFlag), 1);
  EXPECT_EQ(deleteFlag, 1);
}

TEST_F(RuleFileTest, ChainUsesTheSharedNumberedFileAndSkipsForeignRecipients) {
  std::uint8_t deleteFlag = 0;
  // mary (index 7) has no filter.dat of her own.
  Config("antispam/00007.dat", "3:S~partner.test\n");
  TSMTPConnection m = Message("x@partner.test", "mary@example.com;someone@foreign.test");
  // The foreign recipient is skipped and the message is accepted; mary is marked Spam by
  // 00007.dat.
  EXPECT_EQ(ApplyBlackWhiteFilters(m, deleteFlag), 1);
  EXPECT_EQ(GetRecipientStatus(m, 0), TRecipientStatus::Spam);
  // Her own file takes the place of the shared one.
  Mailbox("example.com/mary/filter.dat", "4:*~\n");
  TSMTPConnection own = Message("x@partner.test", "mary@example.com");
  EXPECT_EQ(ApplyBlackWhiteFilters(own, deleteFlag), 1);
  EXPECT_EQ(GetRecipientStatus(own, 0), TRecipientStatus::None);
  // bob's index is 0: no account rules, though a numbered file 0 exists.
  Config("antispam/00000.dat", "0:*~\n");
  TSMTPConnection bob = Message("x@partner.test", "bob@other.org");
  EXPECT_EQ(ApplyBlackWhiteFilters(bob, deleteFlag), 1);
  // Foreign recipients have no domain or account files.
  Config("foreign.test/filter.dat", "0:*~\n");
  TSMTPConnection foreign = Message("x@partner.test", "a@foreign.test");
  EXPECT_EQ(ApplyBlackWhiteFilters(foreign, deleteFlag), 1);
}

TEST_F(RuleFileTest, GlobalSwitchGovernsTheGlobalFileOnly) {
  std::uint8_t deleteFlag = 0;
  Config("filter.dat", "0:*~\n");
  Config("example.com/filter.dat", "3:*~\n");
  // With the switch off, the global reject is skipped; the domain's class 3 marks john Spam, and
  // as the only recipient his status becomes the message's IsSpam.
  ServerSettings().SetGlobalAntiSpam(false);
  TSMTPConnection off = Message("x@partner.test", "john@example.com");
  EXPECT_EQ(ApplyBlackWhiteFilters(off, deleteFlag), 1);
  EXPECT_EQ(GetRecipientStatus(off, 0), TRecipientStatus::Spam);
  EXPECT_TRUE(off.IsSpam);
  ServerSettings().SetGlobalAntiSpam(true);
  TSMTPConnection on = Message("x@partner.test", "john@example.com");
  EXPECT_EQ(ApplyBlackWhiteFilters(on, deleteFlag), 0);
  // A sender in gabypass.dat passes the global file.
  Config("gabypass.dat", "@partner.test\n");
  TSMTPConnection listed = Message("x@partner.test", "john@example.com");
  EXPECT_EQ(ApplyBlackWhiteFilters(listed, deleteFlag), 1);
  // At the domain level a class-0 rule with one recipient rejects, unless
  // dabypass.dat lists the message.
  Config("filter.dat", "");
  Config("example.com/filter.dat", "0:*~\n");
  TSMTPConnection one = Message("x@partner.test", "john@example.com");
  EXPECT_EQ(ApplyBlackWhiteFilters(one, deleteFlag), 0);
  Config("dabypass.dat", "r:john@example.com\n");
  TSMTPConnection bypassed = Message("x@partner.test", "john@example.com");
  EXPECT_EQ(ApplyBlackWhiteFilters(bypassed, deleteFlag), 1);
}

}  // namespace
