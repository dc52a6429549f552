// The folder rules of an IMAP mailbox ("rules.dat"): which folder a message
// goes to, public folders and their post right, rules switched off, and
// targets that would leave the mailbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "contentfilter/FolderRules.h"
#include "delivery/IMAPMailbox.h"
#include "foundation/FileUnit.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/settings/ServerSettingsState.h"
#include "support/TestInstallation.h"

namespace {

class FolderRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.WithSettingsLoaded().WithTempFolder().WithDomain("example.com");
    // The mail path points into the test installation, so every folder the rules resolve lies
    // under dir and can be compared with dir.Native.
    ServerSettings().SetMailPath(dir.Native("mail/"));
    // Empty services are installed before each test, which also undoes the IMAP delivery test's
    // own services if that test stopped at a failed ASSERT before its closing reset.
    SetMessageEngineServices({});
    std::filesystem::create_directories(dir.Native("mail/example.com/john/Lists"));
    std::filesystem::create_directories(dir.Native("mail/example.com/john/Work"));
    std::filesystem::create_directories(dir.Native("mail/example.com/mary/Projects"));
    // Maps the public name Team to mary's Projects folder; the "=" cases expect a Team target to
    // resolve there.
    dir.write("config/sharedimap.dat", "mary@example.com\\Projects;Team\r\n");
    dir.write("mail/example.com/mary/acl.dat", "anyone,team=lr\r\nboss@example.com,team=lrp\r\n");
    account.SetMailboxFolder("example.com\\john\\");
    // ";0" is the setting most cases use; the case with "Lists;!" shows a value that switches the
    // rules off, so no folder is chosen.
    account.SetIMAPRules(";0");
  }

  // Builds a connection whose message file holds the headers, a blank line, the body and the
  // closing dot line; MessageSize counts every byte of that text. Every call writes the same
  // msg.eml, so an earlier connection's file is overwritten.
  TSMTPConnection Message(const std::string& sender, const std::string& subject, const std::string& body) {
    TSMTPConnection m;
    m.Sender = sender;
    const std::string text = "From: " + sender + "\r\nTo: john@example.com\r\nSubject: " + subject +
                             "\r\n\r\n" + body + "\r\n.\r\n";
    m.MessageFile = dir.write("msg.eml", text);
    m.MessageSize = static_cast<std::uint32_t>(text.size());
    return m;
  }



  testsupport::TestInstallation dir;
  TAccountRecord account;
};

TEST_F(FolderRulesTest, FirstHoldingRuleChoosesTheFolder) {
  // Lines starting with "#" are passed over and the first rule that holds wins. A rule whose
  // folder does not exist stops the scan with false even when a later rule would hold. Targets
  // starting with "..", a separator or a drive are skipped and the scan goes on, and so are lines
  // lacking a target or a condition.
  struct Case {
    const char* name;
    const char* rules;
    const char* sender;
    const char* imapRules;
    bool result;
    const char* folder;  // relative to john's mailbox; "-" the emptied folder; "=" mary's Projects
  } cases[] = {
      {"local folder", "# lists\r\nLists;S~lists.test\r\nWork;S~\r\n", "news@lists.test", ";0", true, "Lists/"},
      {"no rule holds", "Lists;S~lists.test\r\n", "a@other.test", ";0", false, ""},
      {"missing folder ends the scan", "Nowhere;S~lists.test\r\nWork;S~lists.test\r\n", "x@lists.test", ";0",
       false, ""},
      {"slashes name nested folders", "Lists/;S~lists.test\r\n", "x@lists.test", ";0", true, "Lists/"},
      {"rules switched off", "Lists;S~lists.test\r\n", "x@lists.test", "Lists;!", false, ""},
      {"dot-dot target skipped", "..\\mary\\Projects;S~lists.test\r\nWork;S~lists.test\r\n", "x@lists.test",
       ";0", true, "Work/"},
      {"separator and drive skipped", "\\tmp;S~x\r\nc:\\tmp;S~x\r\nLists;S~x\r\n", "x@lists.test", ";0", true,
       "Lists/"},
      {"public folder without post right", "Team;S~lists.test\r\n", "x@lists.test", ";0", true, "-"},
      {"public folder with post right", "Team;S~example.com\r\n", "boss@example.com", ";0", true, "="},
      {"lines without target or condition", ";S~x\r\nLists\r\nWork;\r\nLists;S~x\r\n", "x@lists.test", ";0",
       true, "Lists/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("mail/example.com/john/rules.dat", c.rules);
    account.SetIMAPRules(c.imapRules);
    const TSMTPConnection m = Message(c.sender, "Hi", "Body text");
    // Seeding "stale" shows the folder is written in every case: john's mailbox root when no rule
    // is applied, an empty string for a public folder without the post right.
    std::string folder = "stale";
    EXPECT_EQ(ApplyFolderRules(account, m, c.sender, folder), c.result);
    // The "-" case compares the raw string, because an empty result has no path to normalise.
    if (std::string(c.folder) == "-") EXPECT_EQ(folder, "");
    else if (std::string(c.folder) == "=")
      EXPECT_EQ(NativePath(folder), dir.Native("mail/example.com/mary/Projects/"));
    else EXPECT_EQ(NativePath(folder), dir.Native("mail/example.com/john/" + std::string(c.folder)));
  }
}

// The header rule names a header the message does not carry, so it never holds; the body rule then
// decides between Lists and the later sender rule.
TEST_F(FolderRulesTest, HeaderAndBodyRulesOnOneMessage) {
  dir.write("mail/example.com/john/rules.dat", "Work;Y~X-Nothing\r\nLists;B~unsubscribe\r\nWork;S~lists.test\r\n");
  TSMTPConnection m = Message("x@lists.test", "Weekly", "To unsubscribe write back");
  // Kept to check that evaluating header and body rules leaves the connection's sender as it was.
  const std::string before = m.Sender.str();
  std::string folder;
  EXPECT_TRUE(ApplyFolderRules(account, m, "x@lists.test", folder));
  EXPECT_EQ(NativePath(folder), dir.Native("mail/example.com/john/Lists/"));
  EXPECT_EQ(m.Sender.str(), before);
  // The new message rewrites msg.eml without "unsubscribe", so only the third rule holds.
  m = Message("x@lists.test", "Weekly", "Nothing to see");
  EXPECT_TRUE(ApplyFolderRules(account, m, "x@lists.test", folder));
  EXPECT_EQ(NativePath(folder), dir.Native("mail/example.com/john/Work/"));
}

// Without rules.dat the result is false with the folder set to the mailbox root; a
// default-constructed account, with no mailbox folder set, gives false and an empty folder.
TEST_F(FolderRulesTest, NoFileOrNoMailboxGivesFalse) {
  std::string folder;
  EXPECT_FALSE(ApplyFolderRules(account, Message("a@b.test", "s", "b"), "a@b.test", folder));
  EXPECT_EQ(NativePath(folder), dir.Native("mail/example.com/john/"));
  TAccountRecord none;
  EXPECT_FALSE(ApplyFolderRules(none, Message("a@b.test", "s", "b"), "a@b.test", folder));
  EXPECT_EQ(folder, "");
}

// The IMAP half of the mailbox store asks the rules for the folder: a
// plain ".imap" file lands there with the folder's flags emptied; a public
// folder the sender may not post to leaves the message in the inbox.
TEST_F(FolderRulesTest, IMAPDeliveryStoresInTheFolderTheRulesPick) {
  TMessageEngineServices services;
  // Delivery reaches the rules only through the engine services, so the test installs
  // ApplyFolderRules here and clears it again at the end.
  services.ApplyFolderRules = ApplyFolderRules;
  SetMessageEngineServices(services);
  account.SetMailboxType(1);
  dir.write("mail/example.com/john/rules.dat", "Team;S~team.test\r\nLists;S~lists.test\r\n");
  // Seeded with a line so the later check shows that delivery into Lists empties this file.
  dir.write("mail/example.com/john/Lists/flagsext.dat", "1 \\Seen\r\n");
  // Lists only ".imap" files; the error_code overload makes a folder that does not exist, such as
  // an inbox nothing was written to, give an empty list instead of throwing.
  const auto files = [&](const std::string& relative) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(dir.Native(relative), error))
      if (e.path().extension() == ".imap") names.push_back(e.path().string());
    return names;
  };
  // The body line starts with two dots; the stored file is expected to hold it with one.
  ASSERT_TRUE(DeliverToIMAPMailbox(Message("news@lists.test", "Weekly", "..dotted line"), "news@lists.test", account, false));
  const auto lists = files("mail/example.com/john/Lists");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_NE(testsupport::TempDir::read(lists[0]).find("\r\n.dotted line"), std::string::npos);
  EXPECT_EQ(dir.Read("mail/example.com/john/Lists/flagsext.dat"), "");
  // A message the rules place in a folder must not also reach the inbox.
  EXPECT_TRUE(files("mail/example.com/john/inbox").empty());

  // The sender matches the Team rule but has no post right, so the message stays in john's inbox
  // and mary's Projects stays empty.
  ASSERT_TRUE(DeliverToIMAPMailbox(Message("x@team.test", "Hi", "Body"), "x@team.test", account, false));
  EXPECT_EQ(files("mail/example.com/john/inbox").size(), 1u);
  EXPECT_TRUE(files("mail/example.com/mary/Projects").empty());
  SetMessageEngineServices({});
}

}  // namespace
