// IMAP access lists: the rights a user gets from "acl.dat" (own line,
// "anyone", groups and nested groups, a file that is missing or cannot be
// read), and edits that leave every other line as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/accounts/AccountFixture.h"
#include "store/accounts/FolderRights.h"

namespace {

using accounttest::MakeAccount;
using accounttest::TAccountInstallation;

class FolderRightsTest : public ::testing::Test {
 protected:
  // Runs before each test body, after the installation member exists. The account save hooks are
  // replaced by an empty set and groupware is switched off, so the SaveAccount calls below run
  // with neither.
  FolderRightsTest() {
    SetAccountSaveHooks({});
    ServerSettings().SetGroupWareDisabled(true);
  }
  // Saves a group account named name in example.com with its member source set to
  // "groups\<name>.txt", then writes members to config/groups/<name>.txt. A member line in
  // brackets names another group, as in the cases below.
  void Group(const std::string& name, const std::string& members) {
    TAccountRecord r = MakeAccount(TAccountType::Group, name);
    r.SetMembersSource("groups\\" + name + ".txt");
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount("example.com", r, number, "admin"));
    installation_.Write("config/groups/" + name + ".txt", members);
  }
  std::string Acl() const { return installation_.Native("mail/acl.dat"); }

  TAccountInstallation installation_;
};

TEST_F(FolderRightsTest, RightsOfAUserFromTheLinesInOrder) {
  // crew -> team -> crew is a cycle; john is in team, mary in crew only.
  Group("team", "john@example.com;0\r\n[crew@example.com]\r\n");
  Group("crew", "[team@example.com]\r\nmary@example.com\r\n");
  Group("loop", "[loop@example.com]\r\n");
  // found is what ReadFolderRights returns, and rights is what it leaves in its output. A missing
  // file gives false with all nine letters, while an unreadable or empty file gives false with
  // none. A pair cut short after "=" still counts as found, with empty rights.
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file; "/": a folder in its place
    const char* folder;
    const char* user;
    bool found;
    const char* rights;
  } cases[] = {
      {"no file: nothing restricts", nullptr, "inbox", "john@example.com", false, "lrswipcda"},
      {"unreadable file grants nothing", "/", "inbox", "john@example.com", false, ""},
      {"empty file", "", "inbox", "john@example.com", false, ""},
      {"own line", "john@example.com,inbox=lrs,work=l\r\n", "work", "john@example.com", true, "l"},
      {"\";\" separators and upper-case letters", "JOHN@example.com;Inbox=LR\r\n", "inbox", "john@example.com", true,
       "lr"},
      {"the user compared as passed", "john@example.com,inbox=lr\r\n", "inbox", "John@example.com", false, ""},
      {"a folder above", "john@example.com,work=lw\r\n", "work/2024\\q1", "john@example.com", true, "lw"},
      {"\"*\" when the folder is not named", "john@example.com,other=l,*=lr\r\n", "inbox", "john@example.com", true,
       "lr"},
      {"the folder wins over \"*\"", "john@example.com,*=lr,inbox=l\r\n", "inbox", "john@example.com", true, "l"},
      {"anyone before the user's line stands", "anyone,inbox=lr\r\njohn@example.com,other=lrs\r\n", "inbox",
       "john@example.com", true, "lr"},
      {"the user's \"*\" over anyone", "anyone,inbox=lr\r\njohn@example.com,*=l\r\n", "inbox", "john@example.com", true,
       "l"},
      {"anyone's \"*\" after anyone's folder", "anyone,inbox=l\r\nanyone,*=lrswi\r\n", "inbox", "x@y.z", true, "l"},
      {"the user's line ends the reading", "john@example.com,other=l\r\nanyone,inbox=lr\r\n", "inbox",
       "john@example.com", false, ""},
      {"others' lines are skipped", "mary@example.com,inbox=lrswipcda\r\nanyone,*=l\r\n", "inbox", "john@example.com",
       true, "l"},
      {"through a group", "[team@example.com],inbox=lrsw\r\n", "inbox", "john@example.com", true, "lrsw"},
      {"through a nested group", "[crew@example.com],inbox=lrswi\r\n", "inbox", "john@example.com", true, "lrswi"},
      {"not in the group", "[team@example.com],inbox=lrsw\r\nanyone,inbox=l\r\n", "inbox", "x@other.org", true, "l"},
      {"a group that names itself", "[loop@example.com],inbox=lrsw\r\n", "inbox", "john@example.com", false, ""},
      {"a reply cut short", "john@example.com,inbox=", "inbox", "john@example.com", true, ""},
  };
  // Each case starts with no acl.dat. remove_all also clears the folder that the "/" case puts in
  // its place, and a nullptr file leaves the path empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Acl());
    if (c.file && std::string(c.file) == "/") std::filesystem::create_directories(Acl());
    else if (c.file) installation_.Write("mail/acl.dat", c.file);
    // Every expected rights value differs from "stale", so each case checks that the output is
    // overwritten even when nothing is found.
    std::string rights = "stale";
    EXPECT_EQ(ReadFolderRights(Acl(), c.folder, c.user, rights), c.found);
    EXPECT_EQ(rights, c.rights);
  }
}

TEST_F(FolderRightsTest, EditsRewriteOnlyTheIdentitysLine) {
  // head holds a comment line and a line with ";" and LF only. Every expected file begins with it
  // byte for byte, so lines of other identities are never rewritten.
  const std::string head = "# kept;as it is \r\nmary@example.com;inbox=LR\n";
  installation_.Write("mail/acl.dat", head + "John@example.com,Inbox=lr,work=l\r\nlast@other.org,a=b");
  // Steps share one file and run in order. written is what SetFolderRights returns, and file is
  // the whole expected content, used only when written is true.
  struct Step {
    const char* name;
    const char* folder;
    const char* identity;
    bool remove;
    const char* rights;
    bool written;
    std::string file;
  } steps[] = {
      {"add letters", "inbox", "john@example.com", false, "+w", true,
       head + "john@example.com,work=l,inbox=lrw\r\nlast@other.org,a=b"},
      {"take letters", "INBOX", "john@example.com", false, "-r", true,
       head + "john@example.com,work=l,INBOX=lw\r\nlast@other.org,a=b"},
      {"remove a pair", "inbox", "john@example.com", true, "", true, head + "john@example.com,work=l\r\nlast@other.org,a=b"},
      {"remove an absent pair", "inbox", "john@example.com", true, "", true,
       head + "john@example.com,work=l\r\nlast@other.org,a=b"},
      {"the last pair takes the line", "work", "john@example.com", true, "", true, head + "last@other.org,a=b"},
      {"a new identity, completed", "Sales/2024", "bob", false, "LR", true,
       head + "last@other.org,a=b\r\nbob@example.com,Sales\\2024=lr\r\n"},
      {"a group, completed inside its brackets", "inbox", "[team]", false, "+l", true,
       head + "last@other.org,a=b\r\nbob@example.com,Sales\\2024=lr\r\n[team@example.com],inbox=l\r\n"},
      {"rights that would add a pair", "inbox", "bob", false, "lr,x=lrswipcda", false, ""},
      {"a folder with \"=\"", "a=b", "bob", false, "l", false, ""},
      {"an identity with a line break", "inbox", "bob\r\nanyone", false, "l", false, ""},
  };
  // expected keeps the content of the last write, so a refused step (the last three) must leave
  // the file exactly as the step before left it. The accepted steps show the edited pair moved to
  // the end of its line, with the folder and identity as passed, "/" written as "\", and the
  // rights letters in lower case.
  std::string expected;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(SetFolderRights(s.folder, s.identity, Acl(), s.remove, s.rights), s.written);
    if (s.written) expected = s.file;
    EXPECT_EQ(installation_.Read("mail/acl.dat"), expected);
  }
}

// On a missing file, a removal succeeds without creating one. An edit creates the file with the
// identity as passed and, for "-l" on no letters, an empty rights value. A folder at the path
// makes the edit fail and stays a folder.
TEST_F(FolderRightsTest, EditsOfAMissingOrUnreadableFile) {
  EXPECT_TRUE(SetFolderRights("inbox", "anyone", Acl(), true, ""));
  EXPECT_FALSE(installation_.Exists("mail/acl.dat"));  // removing nothing makes no file
  EXPECT_TRUE(SetFolderRights("inbox", "ANYONE", Acl(), false, "-l"));
  EXPECT_EQ(installation_.Read("mail/acl.dat"), "ANYONE,inbox=\r\n");
  std::filesystem::remove(Acl());
  std::filesystem::create_directories(Acl());
  EXPECT_FALSE(SetFolderRights("inbox", "anyone", Acl(), false, "l"));
  EXPECT_TRUE(std::filesystem::is_directory(Acl()));
}

TEST_F(FolderRightsTest, IdentitiesAreCompletedAndChecked) {
  // john and the group team exist, so with mustExist "john" and "[team]" pass the check. "nobody"
  // and john in another domain fail it and give an empty result.
  TAccountRecord john = MakeAccount(TAccountType::User, "john", "john", "pw");
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("example.com", john, number, "admin"));
  Group("team", "");
  struct Case {
    const char* identity;
    bool mustExist;
    const char* out;
  } cases[] = {
      {"anyone", true, "anyone"},        {" Anyone ", false, "Anyone"},
      {" john ", false, "john@example.com"}, {"john", true, "john@example.com"},
      {"nobody", false, "nobody@example.com"}, {"nobody", true, ""},
      {"john@other.org", true, ""},      {"[team]", true, "[team@example.com]"},
      {"", false, ""},
  };
  // Blanks around the identity are trimmed, "anyone" keeps the case it was given, and a bare name
  // gets "@example.com", inside the brackets for a group.
  for (const Case& c : cases) {
    std::string out = "stale";
    NormalizeAclIdentity(c.identity, c.mustExist, out);
    EXPECT_EQ(out, c.out) << "'" << c.identity << "'" << (c.mustExist ? " must exist" : "");
  }
}

// GroupLevelRights maps level codes 0 to 4 to rights strings, with 3 and 4 giving the same
// letters. Blanks and anything after ";" are dropped, so " 2 ;x" reads as 2, while "02", "5", "x"
// and an empty code map to nothing.
TEST(GroupLevelRights, EachLevelAndTheRest) {
  const char* levels[][2] = {{"0", "lrs"},     {"1", "lrswipcd"}, {"2", "lrswipcda"}, {"3", "lrswipc"},
                             {"4", "lrswipc"}, {" 2 ;x", "lrswipcda"}, {"5", ""},        {"", ""},
                             {"x", ""},        {"02", ""}};
  for (const auto& l : levels) EXPECT_EQ(GroupLevelRights(l[0]), l[1]) << "'" << l[0] << "'";
}

}  // namespace
