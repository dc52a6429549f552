// Group members: nested and wildcard membership that ends on cycles, the
// rewriting of member lines, and the store's follow-ups reaching them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/DomainStore.h"
#include "store/accounts/UserGroups.h"

namespace {

using accounttest::MakeAccount;
using accounttest::TAccountInstallation;

// Each test starts with the account save hooks cleared and groupware disabled. The destructor
// clears the group sync and domain group hooks, so callbacks that capture one test's locals never
// run in a later test.
class UserGroupsTest : public ::testing::Test {
 protected:
  UserGroupsTest() {
    // With empty save hooks, saving or deleting an account reaches no group follow-up; only
    // TheStoreFollowUpsRenameAndRemoveMembers installs them.
    SetAccountSaveHooks({});
    ServerSettings().SetGroupWareDisabled(true);
  }
  ~UserGroupsTest() override {
    SetGroupAccountSync({});
    SetDomainGroupHooks({});
  }

  // A group of example.com whose members file is config/groups/<name>.txt.
  void Group(const std::string& name, const std::string& members, bool publicFolder = false,
             TAccountType type = TAccountType::Group, const std::string& domain = "example.com") {
    // The members source is stored as the relative path "groups\\<name>.txt", and the tests read
    // and write that file as config/groups/<name>.txt.
    TAccountRecord r = MakeAccount(type, name);
    r.SetMembersSource("groups\\" + name + ".txt");
    r.SetPublicFolder(publicFolder);
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount(domain, r, number, "admin"));
    // An empty members string writes no file at all, which is how "nofile" stays without one;
    // "empty" gets its blank-line file written afterwards.
    if (!members.empty()) installation_.Write("config/groups/" + name + ".txt", members);
  }
  // A full name, when one is given, shows in expanded listings as "Full Name <alias@domain>";
  // without one the bare address is listed.
  void User(const std::string& alias, const std::string& domain, const std::string& fullName = "") {
    TAccountRecord r = MakeAccount(TAccountType::User, alias, alias, "pw");
    r.SetFullName(fullName);
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount(domain, r, number, "admin"));
  }
  // Gives back the raw file text, so expectations compare exact bytes, line endings included.
  std::string Members(const std::string& name) { return installation_.Read("config/groups/" + name + ".txt"); }

  TAccountInstallation installation_;
};

TEST_F(UserGroupsTest, NestedWildcardAndDomainMembersEndOnCycles) {
  // team -> crew -> squad -> team is a cycle of three; team also names itself.
  Group("team", "John@Example.com;3\r\n[crew@example.com];0\r\n*@other.org;4\r\n[third.net]\r\n[team@example.com]\r\n");
  // crew names squad and squad names team, so a nested search started at team comes back to team
  // and must stop there rather than loop.
  Group("crew", "[squad@example.com]\nmary@example.com;2\n");
  Group("squad", "[team@example.com]\npete@example.com;1\n");
  Group("empty", "");
  Group("nofile", "");
  installation_.Write("config/groups/empty.txt", "\r\n  \r\n");

  struct Case {
    const char* address;
    const char* group;
    bool recursive;
    bool member;
    const char* rights;
  } cases[] = {
      {"john@example.com", "[team@example.com]", true, true, "3"},
      {"John Doe <JOHN@example.com>", "team@example.com", true, true, "3"},
      {"mary@example.com", "[team@example.com]", true, true, "0"},  // the rights of the group line
      {"mary@example.com", "[team@example.com]", false, false, ""},
      {"pete@example.com", "[team@example.com]", true, true, "0"},  // two levels down
      {"anyone@other.org", "[team@example.com]", true, true, "4"},
      {"tom@third.net", "[team@example.com]", true, true, ""},
      {"nobody@example.com", "[team@example.com]", true, false, ""},
      {"nobody@example.com", "[squad@example.com]", true, false, ""},
      {"john@example.com", "[squad@example.com]", true, true, ""},  // squad -> team
      {"crew@example.com", "[team@example.com]", false, true, "0"},
      {"john@example.com", "[empty@example.com]", true, false, ""},
      {"john@example.com", "[nofile@example.com]", true, false, ""},
      {"john@example.com", "[missing@example.com]", true, false, ""},
      {"", "[team@example.com]", true, false, ""},
  };
  // Rights start as "unset", so every member case proves that the call wrote them, including with
  // an empty value.
  for (const Case& c : cases) {
    std::string rights = "unset";
    EXPECT_EQ(IsAddressInGroup(c.address, c.group, c.recursive, &rights), c.member)
        << c.address << " in " << c.group << (c.recursive ? " (nested)" : "");
    if (c.member) {
      EXPECT_EQ(rights, c.rights) << c.address;
    }
  }
  // A pattern as the address is matched against the member lines.
  EXPECT_TRUE(IsGroupMember("[team@example.com]", nullptr, "*@example.com", nullptr, true, false));
  EXPECT_FALSE(IsGroupMember("[crew@example.com]", nullptr, "*@other.org", nullptr, true, false));
}

TEST_F(UserGroupsTest, ListingExpandsNestedGroupsAndDomainsOnce) {
  User("tom", "third.net", "Tom Tit");
  User("hidden", "third.net");
  Group("team", "john@example.com;3\r\n[crew@example.com]\r\n[third.net]\r\n[team@example.com]\r\n");
  Group("crew", "[team@example.com]\nmary@example.com;2\n");
  std::vector<std::string> list;
  // Called with a list and no address, the call collects the member lines and returns true.
  EXPECT_TRUE(IsGroupMember("[team@example.com]", &list, "", nullptr, true, false));
  EXPECT_EQ(list, (std::vector<std::string>{"john@example.com;3", "mary@example.com;2", "Tom Tit <tom@third.net>",
                                            "hidden@third.net"}));
  list.clear();
  EXPECT_TRUE(IsGroupMember("[team@example.com]", &list, "", nullptr, false, false));
  EXPECT_EQ(list, (std::vector<std::string>{"john@example.com;3", "[crew@example.com]", "Tom Tit <tom@third.net>",
                                            "hidden@third.net"}));
}

// ListMemberGroups joins "group;rights" entries with CRLF. It names only groups whose own file
// lists the address, and only accounts of type Group, so john's line in the mailing list "news"
// does not appear.
TEST_F(UserGroupsTest, MemberGroupsAndListedAddresses) {
  Group("team", "john@example.com;3\r\n[crew@example.com]\r\n");
  Group("crew", "mary@example.com;2\r\njohn@example.com;4\r\n");
  Group("news", "john@example.com\r\n", false, TAccountType::MailingList);
  EXPECT_EQ(ListMemberGroups("john@example.com"), "team@example.com;3\r\ncrew@example.com;4");
  EXPECT_EQ(ListMemberGroups("mary@example.com"), "crew@example.com;2");  // not through nesting
  EXPECT_EQ(ListMemberGroups("nobody@example.com"), "");

  // Entries are split on ';' with spaces trimmed. An entry can be an address, a bare domain, or a
  // bracketed group or mailing list whose members count; mary is found through team's [crew] line.
  EXPECT_TRUE(IsAddressListed("mary@example.com", "x@y.z; [team@example.com]"));
  EXPECT_TRUE(IsAddressListed("mary@example.com", " ;example.com"));  // a bare domain
  EXPECT_TRUE(IsAddressListed("mary@example.com", "[news@example.com];MARY@example.com"));
  EXPECT_TRUE(IsAddressListed("john@example.com", "[news@example.com]"));
  // other.org does not match example.com, news does not list mary, and the empty entries left by
  // ";;" match nothing.
  EXPECT_FALSE(IsAddressListed("mary@example.com", "other.org;[news@example.com];;"));
  EXPECT_FALSE(IsAddressListed("", "example.com"));
}

TEST_F(UserGroupsTest, UpdateGroupMemberRewritesFromTheLastLine) {
  // written is the call's result and after is the exact file text it must leave. Lines are
  // rewritten with CRLF even when the file used LF.
  struct Case {
    const char* name;
    const char* before;
    const char* member;
    bool removeOnly;
    const char* newMember;
    bool written;
    const char* after;
  } cases[] = {
      {"remove the last of two", "a@x.com;1\r\nb@x.com;2\r\na@x.com;3\r\n", "A@x.com", true, "", true,
       "a@x.com;1\r\nb@x.com;2\r\n"},
      {"remove absent", "a@x.com;1\r\n", "z@x.com", true, "", false, "a@x.com;1\r\n"},
      {"remove a domain", "a@x.com;1\r\nb@y.com\r\n*@x.com;2\r\n", "*@x.com", true, "", true, "b@y.com\r\n"},
      {"add with rights", "a@x.com;1\n", "b@x.com;3", false, "", true, "a@x.com;1\r\nb@x.com;3\r\n"},
      {"add without rights", "", "b@x.com", false, "", true, "b@x.com;4\r\n"},
      {"rename one keeps its rights", "a@x.com;1\r\nb@x.com;2\r\n", "a@x.com", false, "z@x.com", true,
       "b@x.com;2\r\nz@x.com;1\r\n"},
      {"rename a domain", "a@old.com;1\r\n[g@old.com];2\r\nb@new.com;3\r\nc@old.com\r\n*@old.com;0\r\n", "*@old.com",
       false, "*@new.com", true, "b@new.com;3\r\na@new.com;1\r\n[g@new.com];2\r\nc@new.com;4\r\n*@new.com;0\r\n"},
      // A rewritten line keeps its parameters; lines not touched stay as
      // they stood, parameters and padding included.
      {"rename keeps the parameters", " b@x.com ; 2 ;Floor=3&\r\na@x.com;1;Dept=Sales%20Team&\r\n", "a@x.com", false,
       "z@x.com", true, "b@x.com ; 2 ;Floor=3&\r\nz@x.com;1;Dept=Sales%20Team&\r\n"},
      {"new rights keep the parameters", "a@x.com;1;Dept=x&\r\n", "a@x.com;2", false, "", true,
       "a@x.com;2;Dept=x&\r\n"},
  };
  TAccountRecord team = MakeAccount(TAccountType::Group, "team");
  team.SetMembersSource("groups\\team.txt");
  team.SetPublicFolderRights(4);
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("example.com", team, number, "admin"));
  for (const Case& c : cases) {
    // Each case writes its own before text, so no case depends on the file left by the one before
    // it.
    installation_.Write("config/groups/team.txt", c.before);
    EXPECT_EQ(UpdateGroupMember(c.member, "[team@example.com]", c.removeOnly, c.newMember), c.written) << c.name;
    EXPECT_EQ(Members("team"), c.after) << c.name;
  }
  // An unknown group and an empty member both return false.
  EXPECT_FALSE(UpdateGroupMember("a@x.com", "[nobody@example.com]", false));
  EXPECT_FALSE(UpdateGroupMember("", "[team@example.com]", false));
}

// A directory stands where the members file should be, so reading fails. The update must then
// return false and leave the directory in place instead of writing a new file over it, and a
// nested check finds no members.
TEST_F(UserGroupsTest, AnUnreadableMembersFileIsNeverRewritten) {
  Group("team", "");
  std::filesystem::create_directories(installation_.Native("config/groups/team.txt"));
  EXPECT_FALSE(UpdateGroupMember("a@x.com", "[team@example.com]", false));
  EXPECT_TRUE(std::filesystem::is_directory(installation_.Native("config/groups/team.txt")));
  EXPECT_FALSE(IsAddressInGroup("a@x.com", "[team@example.com]", true));
}

TEST_F(UserGroupsTest, GroupsWithAPublicFolderReachGroupWareAndTheSharedFolders) {
  std::vector<std::string> calls;
  TGroupAccountSync sync;
  sync.GroupWare = [&](const TGroupAccountState& s) {
    calls.push_back("groupware " + s.Address + " " + s.Title + " " + std::to_string(s.Members.size()) +
                    (s.Remove ? " remove" : ""));
  };
  sync.SharedFolder = [&](const TGroupAccountState& s) {
    calls.push_back("folder " + s.Address + (s.Remove ? " remove" : ""));
  };
  // The lambdas capture calls by reference, which is why the fixture's destructor clears this sync
  // again.
  SetGroupAccountSync(sync);
  Group("team", "a@x.com;1\r\n", true);
  Group("crew", "a@x.com;1\r\n", false);
  // calls is not cleared after the two saves above, so the expected list also shows that saving
  // the groups recorded nothing.
  ServerSettings().SetGroupWareDisabled(false);
  EXPECT_TRUE(UpdateGroupMember("b@x.com", "[team@example.com]", false));
  EXPECT_TRUE(UpdateGroupMember("b@x.com", "[crew@example.com]", false));
  EXPECT_EQ(calls, (std::vector<std::string>{"groupware team@example.com team@example.com 2",
                                             "folder team@example.com"}));
  calls.clear();
  ServerSettings().SetGroupWareDisabled(true);
  TAccountRecord team;
  ASSERT_TRUE(FindAccount("team@example.com", team, false));
  // The last argument true marks the state as a removal. With groupware now disabled, only the
  // shared folder callback runs.
  UpdateGroupAccount("example.com", team, true);
  EXPECT_EQ(calls, (std::vector<std::string>{"folder team@example.com remove"}));
}

TEST_F(UserGroupsTest, TheStoreFollowUpsRenameAndRemoveMembers) {
  // Starts from the hooks that are installed now, which the constructor left empty, and adds the
  // three group follow-ups.
  TAccountSaveHooks hooks = AccountSaveHooks();
  hooks.RenameGroupMemberEverywhere = RenameGroupMemberEverywhere;
  hooks.RemoveMemberEverywhere = RemoveMemberEverywhere;
  hooks.UpdateGroupAccount = UpdateGroupAccount;
  SetAccountSaveHooks(hooks);
  // These domain hooks are what RenameDomain and DeleteDomainData below reach.
  SetDomainGroupHooks({.RenameMember = RenameGroupMemberEverywhere, .RemoveMember = RemoveMemberEverywhere});
  User("john", "example.com");
  User("mary", "example.com");
  Group("team", "john@example.com;3\r\nmary@example.com;1\r\nx@other.org;2\r\n");
  // A changed primary alias renames the member.
  std::int32_t number = FindAccountIndex("example.com", "john");
  TAccountRecord john = MakeAccount(TAccountType::User, "jack;john", "john", "pw");
  ASSERT_TRUE(SaveAccount("example.com", john, number, "admin"));
  EXPECT_EQ(Members("team"), "mary@example.com;1\r\nx@other.org;2\r\njack@example.com;3\r\n");
  // A deleted account leaves the group.
  ASSERT_TRUE(DeleteAccount("example.com", FindAccountIndex("example.com", "mary"), "admin"));
  // Deleting mary's account removes only her line.
  EXPECT_EQ(Members("team"), "x@other.org;2\r\njack@example.com;3\r\n");
  // A renamed domain, then a deleted one.
  ASSERT_TRUE(RenameDomain("other.org", "else.org"));
  EXPECT_EQ(Members("team"), "jack@example.com;3\r\nx@else.org;2\r\n");
  ASSERT_TRUE(DeleteDomainData(GetDomainIndex("else.org", true), "admin"));
  EXPECT_EQ(Members("team"), "jack@example.com;3\r\n");
}

}  // namespace
