// The welcome message of a new account, as the console's account save
// writes it.
#include "delivery/WelcomeMessage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountSave.h"
#include "store/settings/ServerSettingsState.h"

namespace {

using accounttest::MakeAccount;
using accounttest::TAccountInstallation;

const char* const kWelcome =
    "From: postmaster@%%Recipient_Domain%%\r\n"
    "To: %%Recipient_Email%%\r\n"
    "Subject: Welcome\r\n"
    "\r\n"
    "Hello %%Recipient_Alias%%, your address is %%Sender_Email%%.\r\n"
    ".\r\n";

class WelcomeMessage : public ::testing::Test {
 protected:
  TAccountRecord User(const std::string& alias, int mailboxType = 0) {
    TAccountRecord r = MakeAccount(TAccountType::User, alias + ";second", alias, "pw");
    r.SetMailboxFolder("example.com\\" + alias + "\\");
    // Mailbox type 0 gets welcome.tmp in the mailbox folder, type 1 welcome.imap in its inbox.
    r.SetMailboxType(static_cast<std::uint8_t>(mailboxType));
    return r;
  }
  std::string Mailbox(const std::string& relative) const { return installation.Mail() + "example.com/" + relative; }
  TAccountInstallation installation;
};

TEST_F(WelcomeMessage, NewAccountSavedFindsItsExpandedWelcomeMessage) {
  // The list skips the "#" line and reads both "other.org=other.txt" and "example.com
  // welcome.txt", so a space also works as the separator.
  installation.Write("config/messages.dat", "# welcome texts\r\nother.org=other.txt\r\nexample.com welcome.txt\r\n");
  installation.Write("config/welcome.txt", kWelcome);
  ServerSettings().SetWelcomeMessages(true);
  TAccountSaveHooks hooks = AccountSaveHooks();
  // SaveAccount writes a welcome message only through this hook; it is reset at the end so later
  // tests save without it.
  hooks.CreateWelcomeMessage = CreateWelcomeMessage;
  SetAccountSaveHooks(hooks);

  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("example.com", User("ann"), number, "admin"));
  EXPECT_EQ(testsupport::TempDir::read(Mailbox("ann/welcome.tmp")),
            "From: postmaster@example.com\r\nTo: ann@example.com\r\nSubject: Welcome\r\n\r\n"
            "Hello ann, your address is ann@example.com.\r\n.\r\n");
  // The template itself stays as it was.
  EXPECT_EQ(installation.Read("config/welcome.txt"), kWelcome);
  SetAccountSaveHooks({});
}

TEST_F(WelcomeMessage, ListDecidesWhichFileAndWhere) {
  const std::string messages = installation.Config() + "messages.dat";
  installation.Write("config/plain.txt", "Subject: plain\r\n\r\nno variables\r\n.\r\n");

  // No entry for the domain: nothing written.
  installation.Write("config/messages.dat", "other.org=plain.txt\r\n");
  CreateWelcomeMessage(messages, "example.com", User("bob"));
  EXPECT_FALSE(std::filesystem::exists(Mailbox("bob")));

  // "*" matches every domain; an IMAP account gets it in its inbox.
  installation.Write("config/messages.dat", "/* all */ * = plain.txt\r\n");
  CreateWelcomeMessage(messages, "example.com", User("cid", 1));
  EXPECT_EQ(testsupport::TempDir::read(Mailbox("cid/inbox/welcome.imap")),
            "Subject: plain\r\n\r\nno variables\r\n.\r\n");

  // A missing file, or one outside the config folder, gives an empty message.
  for (const char* name : {"missing.txt", "../../etc/passwd"}) {
    SCOPED_TRACE(name);
    installation.Write("config/messages.dat", std::string("example.com=") + name + "\r\n");
    std::filesystem::remove_all(Mailbox("dan"));
    CreateWelcomeMessage(messages, "example.com", User("dan"));
    // The file exists even though nothing was read into it.
    EXPECT_TRUE(std::filesystem::exists(Mailbox("dan/welcome.tmp")));
    EXPECT_EQ(testsupport::TempDir::read(Mailbox("dan/welcome.tmp")), "");
  }

  // No list, no domain: nothing.
  CreateWelcomeMessage(installation.Config() + "none.dat", "example.com", User("eve"));
  // An empty domain writes nothing, even with a list that holds an example.com entry.
  CreateWelcomeMessage(messages, "", User("eve"));
  EXPECT_FALSE(std::filesystem::exists(Mailbox("eve")));
}

}  // namespace
