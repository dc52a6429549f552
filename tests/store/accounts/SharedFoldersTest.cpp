// Public IMAP folders: names found in "sharedimap.dat", the folders behind
// them kept inside the owner's mailbox, folder listings, and a saved group's
// public folder and access list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/DomainStore.h"
#include "store/accounts/FolderRights.h"
#include "store/accounts/GroupAccountSync.h"
#include "store/accounts/SharedFolders.h"
#include "store/accounts/UserGroups.h"

namespace {

using accounttest::MakeAccount;
using accounttest::TAccountInstallation;

class SharedFoldersTest : public ::testing::Test {
 protected:
  // Every test starts with no save hooks, groupware disabled, and the user john, whose IMAP rules
  // name the folder "work".
  SharedFoldersTest() {
    SetAccountSaveHooks({});
    ServerSettings().SetGroupWareDisabled(true);
    User("john", "work;0");
  }
  // Resets the sync and group hooks that a test may install, so they do not carry over into the
  // next test.
  ~SharedFoldersTest() override {
    SetGroupAccountSync({});
    SetDomainGroupHooks({});
  }
  // Number -1 makes SaveAccount add a new account. Its mailbox folder is the domain and the alias,
  // with backslashes.
  void User(const std::string& alias, const std::string& imapRules) {
    TAccountRecord r = MakeAccount(TAccountType::User, alias, alias, "pw");
    r.SetMailboxFolder("example.com\\" + alias + "\\");
    r.SetIMAPRules(imapRules);
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount("example.com", r, number, "admin"));
  }
  // Replaces the whole public-folder list.
  void Shared(const std::string& text) { installation_.Write("config/sharedimap.dat", text); }
  // A server path below the mail root.
  std::string Mail(const std::string& relative) const { return ServerSettings().MailPath() + relative; }
  bool IsFolder(const std::string& relative) const {
    return std::filesystem::is_directory(installation_.Native("mail/" + relative));
  }

  TAccountInstallation installation_;
};

TEST_F(SharedFoldersTest, PublicNamesAreFoundAsAWholeFolderName) {
  Shared("# public folders\r\n john@example.com\\Projects ; Team ; example.com;other.org \r\n"
         "x@example.com;;\r\nmary@example.com/a/b;Team Two\n");
  struct Case {
    const char* name;
    bool shared;
    const char* line;
  } cases[] = {
      {"Team", true, "john@example.com\\Projects ; Team ; example.com;other.org"},
      {"TEAM", true, "john@example.com\\Projects ; Team ; example.com;other.org"},
      {"team\\sub", true, "john@example.com\\Projects ; Team ; example.com;other.org"},
      {"team/sub/deeper", true, "john@example.com\\Projects ; Team ; example.com;other.org"},
      {"Teams", false, ""},
      {"Team Two\\x", true, "mary@example.com/a/b;Team Two"},
      {"", false, ""},  // a line without a public name names nothing
      {"\\x", false, ""},
  };
  // Matching ignores case. A name is matched as a whole or followed by "\" or "/", so "Teams"
  // fails while "team/sub/deeper" matches. The empty public name matches neither "" nor "\x".
  for (const Case& c : cases) {
    std::string line;
    EXPECT_EQ(FindSharedFolderLine(c.name, line), c.shared) << c.name;
    EXPECT_EQ(IsSharedFolder(c.name), c.shared) << c.name;
    if (c.shared) {
      EXPECT_EQ(line, c.line) << c.name;
    }
  }
  std::string owner, name, restriction, folder;
  // The owner ends at the first slash, and the folder part keeps the rest with "/" turned into "\"
  // and the trailing space trimmed. The name is trimmed, and the restriction is everything after
  // the second ";", trimmed only at its ends, so the inner " ;" stays.
  SplitSharedFolderLine("mary@example.com/a/b ;Team Two; x ;y", owner, name, restriction, folder);
  EXPECT_EQ(owner, "mary@example.com");
  EXPECT_EQ(folder, "a\\b");
  EXPECT_EQ(name, "Team Two");
  EXPECT_EQ(restriction, "x ;y");
  // An empty list and a missing file both share nothing.
  Shared("");
  EXPECT_FALSE(IsSharedFolder("Team"));
  std::filesystem::remove(installation_.Native("config/sharedimap.dat"));
  EXPECT_FALSE(IsSharedFolder("Team"));
}

TEST_F(SharedFoldersTest, TheFolderBehindANameStaysInTheOwnersMailbox) {
  Shared("john@example.com\\Projects;Team\r\njohn@example.com;Mine\r\nghost@Example.com;Ghost\r\n"
         "john@example.com\\..\\..\\etc;Escape\r\n");
  struct Case {
    const char* name;
    std::string path;
    const char* created;  // "" none
  } cases[] = {
      {"Team", Mail("example.com\\john\\Projects\\"), "example.com/john/Projects"},
      {"team/a\\b", Mail("example.com\\john\\Projects\\") + "a\\b\\", ""},
      {"Mine", Mail("example.com\\john\\work\\"), "example.com/john/work"},  // the account's IMAP folder
      {"Ghost", Mail("example.com\\ghost\\inbox\\"), "example.com/ghost/inbox"},  // no such account
      {"Escape", Mail("example.com\\john\\inbox\\"), ""},  // the owner folder may not climb out
      {"Team\\..\\..\\mary", "", ""},
      {"Team\\.\\x", "", ""},
      {"Team\\c:x", "", ""},
      {"Nothing", "", ""},
  };
  for (const Case& c : cases) {
    // Preset to "stale", so each case where an empty path is expected shows the call clears its
    // output.
    std::string path = "stale";
    GetSharedFolderPath(c.name, path);
    EXPECT_EQ(path, c.path) << c.name;
    // A non-empty "created" means the call must also create the folder. A subfolder path such as
    // "team/a\b" is only computed, as the final check on Projects/a shows.
    if (*c.created) {
      EXPECT_TRUE(IsFolder(c.created)) << c.name;
    }
  }
  EXPECT_FALSE(IsFolder("example.com/john/Projects/a"));
}

TEST_F(SharedFoldersTest, RightsOnAPublicFolderComeFromTheOwnersAccessList) {
  Shared("john@example.com\\Projects;Team\r\n");
  // acl.dat in the owner's mailbox holds one line per identity and public name. It has no line for
  // mary on Team, so her rights come from the "anyone" line.
  installation_.Write("mail/example.com/john/acl.dat", "anyone,team=lr\r\nmary@example.com,other=lrswi\r\n");
  std::string rights = "stale";
  EXPECT_TRUE(GetSharedFolderRights("Team\\sub", "mary@example.com", rights));
  EXPECT_EQ(rights, "lr");
  rights = "stale";
  // For a name that is not shared, the call fails and leaves the output as it was.
  EXPECT_FALSE(GetSharedFolderRights("Other", "mary@example.com", rights));
  EXPECT_EQ(rights, "stale");
  std::filesystem::remove(installation_.Native("mail/example.com/john/acl.dat"));
  // Without acl.dat the call still fails, yet it fills the output with the full rights string.
  EXPECT_FALSE(GetSharedFolderRights("Team", "mary@example.com", rights));
  EXPECT_EQ(rights, "lrswipcda");
}

TEST_F(SharedFoldersTest, ListsTheFoldersOfAMailboxAndThePublicOnes) {
  // ".hidden" and "~tmp" are not listed, the file is skipped, and the "loop" link inside work is
  // not followed. inbox itself does not appear, only its subfolders. The names are sorted, so
  // "Projects" comes before "inbox".
  for (const char* folder : {"inbox/b", "inbox/a/deep", "inbox/.hidden", "inbox/~tmp", "work", "Projects/x"})
    std::filesystem::create_directories(installation_.Native("mail/example.com/john/" + std::string(folder)));
  installation_.Write("mail/example.com/john/inbox/file.txt", "");
  std::filesystem::create_directory_symlink(installation_.Native("mail/example.com/john"),
                                            installation_.Native("mail/example.com/john/work/loop"));
  const std::string rules = Mail("example.com\\john\\rules.dat");
  EXPECT_EQ(ListMailboxFolders(rules, "", false), "Projects;Projects\\x;inbox\\a;inbox\\a\\deep;inbox\\b;work;");
  EXPECT_EQ(ListMailboxFolders(rules, "inbox", false), "inbox\\a;inbox\\a\\deep;inbox\\b;");
  // A prefix lists the folder itself, with backslashes, and everything below it.
  EXPECT_EQ(ListMailboxFolders(rules, "inbox/a", false), "inbox\\a;inbox\\a\\deep;");
  // A prefix with ".." is returned as it is, with nothing listed.
  EXPECT_EQ(ListMailboxFolders(rules, "..", false), "..;");
  Shared("john@example.com\\Projects;Team\r\nnobody@example.com\\x;Empty\r\n");
  // With the last argument true, the public names follow the mailbox folders. Team's subfolders
  // are taken from the owner's Projects folder, and "Empty" is listed although its owner has no
  // account.
  EXPECT_EQ(ListMailboxFolders(rules, "work", true), "work;Team;Team\\x;Empty;");
}

TEST_F(SharedFoldersTest, AGroupsPublicFolderFollowsItsMembers) {
  // The group's old line differs from the group's name only in case and has no line ending; it
  // must still be replaced.
  const std::string others = "# our folders\r\njohn@example.com\\Projects;Team;example.com\r\nTEAM@example.com;Old";
  Shared(others + "\r\nmary@example.com;Mary\n");
  const std::vector<TMemberLine> members = {{"a@example.com;0", "a@example.com", "0", ""},
                                            {"[crew@example.com];2", "[crew@example.com]", "2", ""},
                                            {"b@example.com;9", "b@example.com", "9", ""}};
  // The expected file keeps the comment and the other lines with their own line endings, drops the
  // old group line, and appends the new one with "\r\n".
  EXPECT_TRUE(SetGroupSharedFolder("team@example.com", "Sales", members, false));
  EXPECT_EQ(installation_.Read("config/sharedimap.dat"),
            "# our folders\r\njohn@example.com\\Projects;Team;example.com\r\nmary@example.com;Mary\n"
            "team@example.com;Sales\r\n");
  // The acl lines run in reverse member order, and an "anyone" line with empty rights comes last.
  // The levels map as follows: 9 gives no rights, 2 gives "lrswipcda", and 0 gives "lrs".
  EXPECT_EQ(installation_.Read("mail/example.com/team/acl.dat"),
            "b@example.com,Sales=\r\n[crew@example.com],Sales=lrswipcda\r\na@example.com,Sales=lrs\r\n"
            "anyone,Sales=\r\n");

  // Passing true removes the group's line and its acl.dat.
  EXPECT_TRUE(SetGroupSharedFolder("team@example.com", "Sales", members, true));
  EXPECT_EQ(installation_.Read("config/sharedimap.dat"),
            "# our folders\r\njohn@example.com\\Projects;Team;example.com\r\nmary@example.com;Mary\n");
  EXPECT_FALSE(installation_.Exists("mail/example.com/team/acl.dat"));

  Shared("team@example.com;Sales\r\n");
  // When no line is left, the list file itself is removed.
  EXPECT_TRUE(SetGroupSharedFolder("team@example.com", "Sales", {}, true));
  EXPECT_FALSE(installation_.Exists("config/sharedimap.dat"));  // no line left

  // An empty group, a blank public name and ".." as the group's local part are all refused.
  EXPECT_FALSE(SetGroupSharedFolder("", "Sales", members, false));
  EXPECT_FALSE(SetGroupSharedFolder("team@example.com", " ", members, false));
  EXPECT_FALSE(SetGroupSharedFolder("..@example.com", "Sales", members, false));
  // With a directory where the list file belongs, the call fails before any acl.dat is written.
  std::filesystem::create_directories(installation_.Native("config/sharedimap.dat"));
  EXPECT_FALSE(SetGroupSharedFolder("team@example.com", "Sales", members, false));
  EXPECT_FALSE(installation_.Exists("mail/example.com/team/acl.dat"));
}

TEST_F(SharedFoldersTest, ASavedGroupReachesTheSharedFoldersAndItsRights) {
  // Wires the save and sync hooks to the real group functions, so that saving a group updates the
  // public-folder list and its acl.
  TAccountSaveHooks hooks = AccountSaveHooks();
  hooks.RenameGroupMemberEverywhere = RenameGroupMemberEverywhere;
  hooks.RemoveMemberEverywhere = RemoveMemberEverywhere;
  hooks.UpdateGroupAccount = UpdateGroupAccount;
  SetAccountSaveHooks(hooks);
  SetDomainGroupHooks({.RenameMember = RenameGroupMemberEverywhere, .RemoveMember = RemoveMemberEverywhere});
  SetGroupAccountSync({.GroupWare = SyncGroupWareGroupAsSuperUser, .SharedFolder = SyncGroupSharedFolder});
  TAccountRecord team = MakeAccount(TAccountType::Group, "team");
  // Only the part before ";" becomes the public name "Sales".
  team.SetFullName("Sales;ignored");
  team.SetMembersSource("groups\\team.txt");
  team.SetPublicFolder(true);
  installation_.Write("config/groups/team.txt", "[crew@example.com];3\r\nboss@example.com;2\r\n");
  installation_.Write("config/groups/crew.txt", "mary@example.com;1\r\n");
  TAccountRecord crew = MakeAccount(TAccountType::Group, "crew");
  crew.SetMembersSource("groups\\crew.txt");
  std::int32_t number = -1;
  // crew is saved before team, whose members file refers to it.
  ASSERT_TRUE(SaveAccount("example.com", crew, number, "admin"));
  number = -1;
  ASSERT_TRUE(SaveAccount("example.com", team, number, "admin"));
  EXPECT_EQ(installation_.Read("config/sharedimap.dat"), "team@example.com;Sales\r\n");
  struct Case {
    const char* user;
    bool found;
    const char* rights;
  } cases[] = {
      {"boss@example.com", true, "lrswipcda"},
      {"mary@example.com", true, "lrswipc"},  // through crew
      {"john@example.com", true, ""},         // anyone
  };
  for (const Case& c : cases) {
    std::string rights;
    EXPECT_EQ(GetSharedFolderRights("Sales\\reports", c.user, rights), c.found) << c.user;
    EXPECT_EQ(rights, c.rights) << c.user;
  }
  // A new member reaches the access list; a deleted group leaves.
  ASSERT_TRUE(UpdateGroupMember("john@example.com;0", "[team@example.com]", false));
  std::string rights;
  EXPECT_TRUE(GetSharedFolderRights("Sales", "john@example.com", rights));
  EXPECT_EQ(rights, "lrs");
  // Deleting the group removes its line, its acl.dat and, with no line left, the list file.
  ASSERT_TRUE(DeleteAccount("example.com", FindAccountIndex("example.com", "team"), "admin"));
  EXPECT_FALSE(installation_.Exists("config/sharedimap.dat"));
  EXPECT_FALSE(installation_.Exists("mail/example.com/team/acl.dat"));
  EXPECT_FALSE(IsSharedFolder("Sales"));
}

}  // namespace
