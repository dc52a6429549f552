// The account defaults files: the keys and what they set, the choice of the
// file, and the data-access wrapper's local branch.
#include "store/accounts/AccountDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "foundation/SystemUnit.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/TestInstallation.h"

namespace {

// Passed as the current date to every Apply call, so the expiry keys give fixed results that do
// not depend on the clock: "ExpiresInDays=30" must give 46030 and "DomainExpiresInDays=10" must
// give 46010.
constexpr double kToday = 46000;  // a whole day number

// One case per key line: the text handed to ApplyAccountDefaults, an optional setup of the record
// first, and a check of the record afterwards.
struct AccountCase {
  std::string line;
  std::function<void(TAccountRecord&)> before;  // may be empty
  // Checks only the fields the case is about; the lines that must set nothing instead compare the
  // whole record with a default-built one.
  std::function<bool(const TAccountRecord&)> holds;
};

// Each case starts from a default-built record, so an expectation such as ServiceFlags() == 0x02
// also shows that no other flag bit was set. The "before" setups show whether a key overwrites an
// earlier value, keeps it, or only adds bits to it.
TEST(AccountDefaultsTest, AccountKeysSetTheirFields) {
  // Worked values: "MegabyteSendLimit=70000" leaves 70000 - 65536 = 4464. "NumberSendLimit=70000"
  // stores 1 in the high part and 4464 in the low part. "ExpiresIfInactive=90" over 0xFFFF must
  // yield 90 << 16 = 5898240, so the low 16 bits are cleared and the days go in the upper half. A
  // 200-character "AuthModeValue" keeps only 116 characters.
  const AccountCase cases[] = {
      // Keys whose names and targets cross.
      {"RespondWith=3", {}, [](const TAccountRecord& r) { return r.RespondMode() == 3 && r.RespondWith().empty(); }},
      {"RespondWithFile=auto.txt", {},
       [](const TAccountRecord& r) { return r.RespondWith() == "auto.txt" && r.RespondMode() == 0; }},
      {"Responder=2", {}, [](const TAccountRecord& r) { return r.RespondMode() == 2; }},
      {"AntiSpamIndex=4", {}, [](const TAccountRecord& r) { return r.BWListMode() == 4; }},
      {"SpamFilter=1", {}, [](const TAccountRecord& r) { return r.BWListMode() == 2; }},
      {"SpamFilter=0", [](TAccountRecord& r) { r.SetBWListMode(5); },
       [](const TAccountRecord& r) { return r.BWListMode() == 5; }},
      // Mailbox type: the dialog's order mapped onto the stored one; IMAP4
      // stored as given.
      {"mailboxtype=1", {}, [](const TAccountRecord& r) { return r.MailboxType() == 2; }},
      {"MailboxType=2", {}, [](const TAccountRecord& r) { return r.MailboxType() == 1; }},
      {"MailboxType=0", [](TAccountRecord& r) { r.SetMailboxType(2); },
       [](const TAccountRecord& r) { return r.MailboxType() == 0; }},
      {"MailboxType=7", [](TAccountRecord& r) { r.SetMailboxType(1); },
       [](const TAccountRecord& r) { return r.MailboxType() == 1; }},
      {"IMAP4=1", {}, [](const TAccountRecord& r) { return r.MailboxType() == 1; }},
      // Texts, the empty text, and a text cut to its field.
      {"ForwardTo=a@b.c", {}, [](const TAccountRecord& r) { return r.ForwardTo() == "a@b.c"; }},
      {"ForwardTo=\"\"", [](TAccountRecord& r) { r.SetForwardTo("old"); },
       [](const TAccountRecord& r) { return r.ForwardTo().empty(); }},
      {"ForwardTo=", [](TAccountRecord& r) { r.SetForwardTo("old"); },
       [](const TAccountRecord& r) { return r.ForwardTo() == "old"; }},
      {"IncomingCopy= in@x.y ", {}, [](const TAccountRecord& r) { return r.IncomingCopy() == "in@x.y"; }},
      {"OutgoingCopy=out@x.y", {}, [](const TAccountRecord& r) { return r.OutgoingCopy() == "out@x.y"; }},
      {"ValidityWarningFile=warn.txt", {}, [](const TAccountRecord& r) { return r.ValidityWarningFile() == "warn.txt"; }},
      {"AuthModeValue=corp;alice", {}, [](const TAccountRecord& r) { return r.AuthModeValue() == "corp;alice"; }},
      {"AuthModeValue=" + std::string(200, 'v'), {},
       [](const TAccountRecord& r) { return r.AuthModeValue() == std::string(116, 'v'); }},
      // Numbers and flags.
      {"LimitMailboxSize=1", {}, [](const TAccountRecord& r) { return r.LimitMailboxSize(); }},
      {"LimitMailboxSize=2", [](TAccountRecord& r) { r.SetLimitMailboxSize(true); },
       [](const TAccountRecord& r) { return !r.LimitMailboxSize(); }},
      {"LimitMailboxSizeValue=20480", {}, [](const TAccountRecord& r) { return r.MailboxSizeLimit() == 20480; }},
      {"MegabyteSendLimit=70000", {}, [](const TAccountRecord& r) { return r.MegabyteSendLimit() == 70000 - 65536; }},
      {"NumberSendLimit=70000", {},
       [](const TAccountRecord& r) { return r.NumberSendLimitHigh() == 1 && r.NumberSendLimitLow() == 70000 - 65536; }},
      {"MaxMessageSize=abc", [](TAccountRecord& r) { r.SetMaxMessageSize(9); },
       [](const TAccountRecord& r) { return r.MaxMessageSize() == 0; }},
      {"DeleteMailOlder=1", {}, [](const TAccountRecord& r) { return r.DeleteMailOlder(); }},
      {"DeleteMailOlderValue=30", {}, [](const TAccountRecord& r) { return r.DeleteMailOlderValue() == 30; }},
      {"ExpiresIfInactive=90", [](TAccountRecord& r) { r.SetExpiryDays(0xFFFF); },
       [](const TAccountRecord& r) { return r.ExpiryDays() == (90u << 16); }},
      {"DeleteAccountWhenExpired=1", {}, [](const TAccountRecord& r) { return r.DeleteAccountWhenExpired(); }},
      {"ExpiresInDays=30", {},
       [](const TAccountRecord& r) { return r.ExpiresOn() && r.ValidTill() == kToday + 30; }},
      {"XEnvelopeTo=1", {}, [](const TAccountRecord& r) { return r.XEnvelopeTo(); }},
      {"NoMailingList=1", {}, [](const TAccountRecord& r) { return r.NoMailingList(); }},
      {"AuthMode=2", {}, [](const TAccountRecord& r) { return r.AuthMode() == 2; }},
      {"SpamFolderMode=3", {}, [](const TAccountRecord& r) { return r.SpamFolderMode() == 3; }},
      // Services access: opposite senses, bits only ever set.
      {"LocalMailOnly=1", {}, [](const TAccountRecord& r) { return r.ServiceFlags() == 0x01; }},
      {"LocalMailOnly=0", [](TAccountRecord& r) { r.SetServiceFlags(0x01); },
       [](const TAccountRecord& r) { return r.ServiceFlags() == 0x01; }},
      {"ServicesAccessSMTP=0", {}, [](const TAccountRecord& r) { return r.ServiceFlags() == 0x02; }},
      {"ServicesAccessSMTP=1", [](TAccountRecord& r) { r.SetServiceFlags(0x02); },
       [](const TAccountRecord& r) { return r.ServiceFlags() == 0x02; }},
      {"ServicesAccessPOP3IMAP=0", {}, [](const TAccountRecord& r) { return r.ServiceFlags() == 0x04; }},
      {"ServicesAccessIM=0", {}, [](const TAccountRecord& r) { return r.ServiceFlags() == 0x08; }},
      {"ServicesAccessWebMail=0", {}, [](const TAccountRecord& r) { return r.ServiceFlags() == 0x10; }},
      {"ServicesAccessInstantAntiSpam=0", {}, [](const TAccountRecord& r) { return r.ServiceFlags() == 0x20; }},
      {"ServicesAccessCalendar=0", {}, [](const TAccountRecord& r) { return r.ServiceFlags() == 0x40; }},
      {"ServicesAccessChallengeResponse=0", {}, [](const TAccountRecord& r) { return r.ServiceFlags() == 0x80; }},
      {"ServicesAccessAV=1", {}, [](const TAccountRecord& r) { return r.ServiceFlags2() == 0x01; }},
      {"ServicesAccessAV=0", {}, [](const TAccountRecord& r) { return r.ServiceFlags2() == 0; }},
      {"ServicesAccessSIP=0", [](TAccountRecord& r) { r.SetServiceFlags2(0x01); },
       [](const TAccountRecord& r) { return r.ServiceFlags2() == 0x03; }},
      // Lines that set nothing: comments, unknown keys, domain keys, no "=".
      {"# ForwardTo=x", {}, [](const TAccountRecord& r) { return r == TAccountRecord(); }},
      {"Unknown=1", {}, [](const TAccountRecord& r) { return r == TAccountRecord(); }},
      {"DomainAV=1", {}, [](const TAccountRecord& r) { return r == TAccountRecord(); }},
      {"ForwardTo", {}, [](const TAccountRecord& r) { return r == TAccountRecord(); }},
  };
  // Each failing case is reported with its line through SCOPED_TRACE, since one test covers every
  // key.
  for (const AccountCase& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh record for each case, so one case's writes cannot reach the next case's check.
    TAccountRecord record;
    // An empty std::function is false here, so cases without a setup skip the call.
    if (c.before) c.before(record);
    // A single line is handed over as the whole text; the same call takes a full multi-line file
    // in the test below.
    ApplyAccountDefaults(c.line, record, kToday);
    EXPECT_TRUE(c.holds(record));
  }
}

// There is no setup member: every domain case starts from a default-built TDomainRecord.
struct DomainCase {
  const char* line;
  std::function<bool(const TDomainRecord&)> holds;
};

// Account keys such as "ForwardTo" and "ServicesAccessSMTP" must leave a domain record equal to a
// default one, just as "DomainAV=1" leaves an account record untouched in the test above.
TEST(AccountDefaultsTest, DomainKeysSetTheirFields) {
  const DomainCase cases[] = {
      {"AdministratorAlias=postmaster;admin",
       [](const TDomainRecord& r) { return r.AdministratorAlias() == "postmaster;admin"; }},
      {"AdministratorEmail=boss@x.y", [](const TDomainRecord& r) { return r.AdministratorEmail() == "boss@x.y"; }},
      {"InfoToAdmin=1", [](const TDomainRecord& r) { return r.InfoToAdmin(); }},
      {"ForwardUnknown=2", [](const TDomainRecord& r) { return r.ForwardUnknown() == 2; }},
      {"ForwardUnknownTo=catch@x.y", [](const TDomainRecord& r) { return r.ForwardUnknownTo() == "catch@x.y"; }},
      {"DomainAdminLimit=12", [](const TDomainRecord& r) { return r.DomainAdminLimit() == 12; }},
      {"DomainDiskQuota=1000", [](const TDomainRecord& r) { return r.DomainDiskQuota() == 1000; }},
      {"DomainMailboxSize=2000", [](const TDomainRecord& r) { return r.DomainMailboxSize() == 2000; }},
      {"DomainMBLimit=30", [](const TDomainRecord& r) { return r.DomainMBLimit() == 30; }},
      {"DomainNumberLimit=40", [](const TDomainRecord& r) { return r.DomainNumberLimit() == 40; }},
      {"DomainMaxMessageSize=50", [](const TDomainRecord& r) { return r.DomainMaxMessageSize() == 50; }},
      {"DomainMIAS=1", [](const TDomainRecord& r) { return r.DomainMIAS(); }},
      {"DomainAV=1", [](const TDomainRecord& r) { return r.DomainServices() == kDomainServiceAntiVirus; }},
      {"DomainSIP=1", [](const TDomainRecord& r) { return r.DomainServices() == kDomainServiceSIP; }},
      {"DomainSIP=0", [](const TDomainRecord& r) { return r.DomainServices() == 0; }},
      {"DomainGW=1", [](const TDomainRecord& r) { return r.DomainGW(); }},
      {"DomainIM=1", [](const TDomainRecord& r) { return r.DomainIM(); }},
      {"DomainChallengeResponse=1", [](const TDomainRecord& r) { return r.DomainChallengeResponse(); }},
      {"DomainExpiresInDays=10",
       [](const TDomainRecord& r) { return r.DomainExpires() && r.DomainExpiresOn() == kToday + 10; }},
      {"DeleteDomainWhenExpired=1", [](const TDomainRecord& r) { return r.DeleteDomainWhenExpired(); }},
      {"DomainNotifyBeforeExpiration=1", [](const TDomainRecord& r) { return r.DomainNotifyBeforeExpiration(); }},
      {"DomainNotifyBeforeExpirationValue=7",
       [](const TDomainRecord& r) { return r.DomainNotifyBeforeExpirationValue() == 7; }},
      {"ForwardTo=a@b.c", [](const TDomainRecord& r) { return r == TDomainRecord(); }},
      {"ServicesAccessSMTP=0", [](const TDomainRecord& r) { return r == TDomainRecord(); }},
  };
  for (const DomainCase& c : cases) {
    SCOPED_TRACE(c.line);
    TDomainRecord record;
    // With kToday as the date, "DomainExpiresInDays=10" expects DomainExpiresOn() == 46010.
    ApplyDomainDefaults(c.line, record, kToday);
    EXPECT_TRUE(c.holds(record));
  }
}

TEST(AccountDefaultsTest, WholeFileAppliesInOrderWithCommentsAndLineEnds) {
  const std::string text =
      "; not a key line\r\n"
      "\r\n"
      "ForwardTo=first@x.y\r\n"
      "  forwardto = second@x.y  # the later line wins\r\n"
      "MaxMessageSize=100\n"
      "ServicesAccessSMTP=0\n"
      "ServicesAccessIM=0";  // no line end at the end
  TAccountRecord record;
  ApplyAccountDefaults(text, record, kToday);
  EXPECT_EQ(record.ForwardTo(), "second@x.y");
  EXPECT_EQ(record.MaxMessageSize(), 100);
  // 0x02 | 0x08 = 0x0A: the SMTP and IM bits come from two separate lines and accumulate rather
  // than replace each other.
  EXPECT_EQ(record.ServiceFlags(), 0x02 | 0x08);
  // Empty and odd texts leave the record alone.
  for (const std::string& odd : {std::string(), std::string("\n\n\r\n"), std::string("="), std::string(3, '\0'),
                                std::string("==\"\"")}) {
    // Covers no text, only line ends, a lone "=", three NUL bytes, and "==\"\"" with an empty key.
    // None of them may change a field set beforehand.
    TAccountRecord untouched;
    untouched.SetForwardTo("kept");
    ApplyAccountDefaults(odd, untouched, kToday);
    EXPECT_EQ(untouched.ForwardTo(), "kept");
  }
}

// An installation with its settings loaded and only "example.com" added to the domain list; each
// test writes the default.ini files it needs.
class AccountDefaultsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_.WithSettingsLoaded();
    AddDomainToList("example.com");
  }
  testsupport::TestInstallation install_;
};

// The first argument selects the record kind: true fills an account record and false fills a
// domain record. When the fourth argument is true, the file named by the fifth is read.
TEST_F(AccountDefaultsFileTest, DomainFileReplacesTheGlobalOne) {
  install_.Write("config/default.ini", "ForwardTo=global@x.y\nMaxMessageSize=5\n");
  install_.Write("config/example.com/default.ini", "MaxMessageSize=7\n");

  TAccountRecord other;
  LoadAccountDefaults(true, "other.org", other.Bytes(), false, "");
  EXPECT_EQ(other.ForwardTo(), "global@x.y");
  EXPECT_EQ(other.MaxMessageSize(), 5);

  // The domain's own file only: the global key is not merged in.
  TAccountRecord own;
  // The mixed-case name must still find config/example.com/default.ini. Only its MaxMessageSize 7
  // applies, and ForwardTo stays empty.
  LoadAccountDefaults(true, "Example.COM", own.Bytes(), false, "");
  EXPECT_EQ(own.ForwardTo(), "");
  EXPECT_EQ(own.MaxMessageSize(), 7);

  // A domain name that is not a plain folder name never leaves the config
  // folder: the global file applies.
  install_.Write("default.ini", "MaxMessageSize=99\n");
  TAccountRecord escaped;
  LoadAccountDefaults(true, "..", escaped.Bytes(), false, "");
  EXPECT_EQ(escaped.MaxMessageSize(), 5);

  // A domain run reads the same file's domain keys.
  install_.Write("config/default.ini", "DomainNotifyBeforeExpirationValue=7\nDomainExpiresInDays=3\nForwardTo=x\n");
  TDomainRecord domain;
  LoadAccountDefaults(false, "", domain.Bytes(), false, "");
  EXPECT_EQ(domain.DomainNotifyBeforeExpirationValue(), 7);
  EXPECT_TRUE(domain.DomainExpires());
  // The file load takes the current local date cut to a whole day, not kToday, so the expected
  // date is built the same way.
  EXPECT_EQ(domain.DomainExpiresOn(), std::floor(LocalDateTimeNow()) + 3);
}

TEST_F(AccountDefaultsFileTest, GivenFileMissingFileAndShortRecord) {
  const std::string options = install_.Write("group.conf.dat", "ForwardTo=group@x.y\n");
  install_.Write("config/example.com/default.ini", "ForwardTo=domain@x.y\n");
  TAccountRecord record;
  LoadAccountDefaults(true, "example.com", record.Bytes(), true, options);
  EXPECT_EQ(record.ForwardTo(), "group@x.y");

  // Nothing to read: the record stays as it was.
  TAccountRecord untouched;
  untouched.SetForwardTo("kept");
  // An empty domain with no given file looks for config/default.ini, which this test has not
  // written yet, so nothing applies.
  LoadAccountDefaults(true, "", untouched.Bytes(), false, "");
  // A given file that does not exist leaves the record as it was as well.
  LoadAccountDefaults(true, "", untouched.Bytes(), true, install_.Native("missing.ini"));
  EXPECT_EQ(untouched.ForwardTo(), "kept");

  // A record too short for its kind is not touched.
  install_.Write("config/default.ini", "DomainMIAS=1\n");
  TAccountRecord small;
  // 100 bytes for a domain run and 1169 for an account run are both too short for their kind. The
  // DomainMIAS line must not be written into either, so the record stays equal to a default one.
  LoadAccountDefaults(false, "", std::span<std::uint8_t>(small.Bytes()).first(100), false, "");
  LoadAccountDefaults(true, "", std::span<std::uint8_t>(small.Bytes()).first(1169), false, "");
  EXPECT_EQ(small, TAccountRecord());
}

// With the remote flag false, TDataAccess takes the local branch. The first argument of
// ServerConvertAccountOptions is 1 for an account record and 0 for a domain record.
TEST_F(AccountDefaultsFileTest, DataAccessAppliesThemLocally) {
  bool remote = false;
  TDataAccess data(&remote);
  install_.Write("config/default.ini", "ServicesAccessSMTP=0\nDomainMIAS=1\n");
  install_.Write("config/example.com/default.ini", "ServicesAccessIM=0\n");
  const std::string options = install_.Write("options.ini", "XEnvelopeTo=1\n");

  TAccountRecord record;
  // Only example.com's own file applies, so the result is 0x08 (IM) and not 0x0A; the global SMTP
  // line is not merged in.
  data.ServerConvertAccountOptions(1, "example.com", "", record.Bytes());
  EXPECT_EQ(record.ServiceFlags(), 0x08);
  // With a given options file and no domain, the same record gets XEnvelopeTo from options.ini.
  data.ServerConvertAccountOptions(1, "", options, record.Bytes());
  EXPECT_TRUE(record.XEnvelopeTo());
  TDomainRecord domain;
  // A domain run with no domain and no file reads the global file, whose DomainMIAS=1 line
  // applies.
  data.ServerConvertAccountOptions(0, "", "", domain.Bytes());
  EXPECT_TRUE(domain.DomainMIAS());
  // None of the three local calls may set the failure flag.
  EXPECT_FALSE(data.OperationFailed);
}

}  // namespace
