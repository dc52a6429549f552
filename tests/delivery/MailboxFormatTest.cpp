// Converting mailboxes between the POP3-style and the IMAP layout, and the
// block-wise copy into a plain IMAP message file.
#include "delivery/DeliveryEngineWiring.h"
#include "delivery/MailboxFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "delivery/Delivery.h"
#include "foundation/FileUnit.h"
#include "message/MessageEngineServices.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountSave.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::TempDir;

// The names of the files with the extension in a folder, sorted.
std::vector<std::string> FilesWith(const std::string& folder, const std::string& extension) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overload makes a missing or unreadable folder give an empty list instead of
  // throwing, so a test can ask about a folder the conversion removed or never made.
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file() && entry.path().extension() == extension)
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The content of the only file with the extension in a folder.
std::string OnlyFile(const std::string& folder, const std::string& extension) {
  const auto names = FilesWith(folder, extension);
  EXPECT_EQ(names.size(), 1u) << folder << " *" << extension;
  // When the count is not one, the EXPECT above records the failure, and the empty string makes
  // the caller's comparison fail too, rather than reading names[0] of an empty list.
  return names.size() == 1 ? TempDir::read(folder + "/" + names[0]) : std::string();
}

// kStuffed is a message as a POP3 file keeps it: a line starting with a dot gets a second dot, and
// a lone "." line ends the message. kPlain is what the IMAP copy must give: "..\r\n" becomes
// ".\r\n", "..leading" becomes ".leading", and the final "\r\n.\r\n" is gone, so the file ends
// with "end".
const char* const kStuffed = "Subject: dots\r\n\r\n..\r\n..leading\r\nend\r\n.\r\n";
const char* const kPlain = "Subject: dots\r\n\r\n.\r\n.leading\r\nend";

TEST(CopyAsIMAPFile, DropsStuffedDotsAndTheEndLine) {
  // These cases fix how the end is cut. A file longer than five bytes loses its last five bytes
  // whatever they are ("abcdef" gives "a"). A file of five bytes or fewer keeps them all, yet a
  // dot right after LF is still removed ("ab\r\n." gives "ab\r\n"). A dot after a lone CR, or
  // inside a line, stays.
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"message", kStuffed, kPlain},
      {"five bytes whole", "ab\r\n.", "ab\r\n"},  // dot after LF still unstuffed
      {"five plain bytes", "abcde", "abcde"},
      {"six bytes", "abcdef", "a"},
      {"empty", "", ""},
      {"dot not after LF kept", "a.b\r.c\r\n.\r\n", "a.b\r.c"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.write("in.tmp", c.in);
    ASSERT_TRUE(CopyAsIMAPFile(dir.file("out.imap"), source));
    EXPECT_EQ(TempDir::read(dir.file("out.imap")), c.out);
  }
}

TEST(CopyAsIMAPFile, DotAtABlockBoundary) {
  // The source is kBlock - 1 'q' bytes, the chosen byte, then ".x\r\n.\r\n", so the dot is the
  // first byte after kBlock bytes and the byte that decides its fate lies before that boundary.
  // After '\n' the output continues with "x", after 'a' it continues with ".x", and the trailing
  // "\r\n.\r\n" is cut in both cases.
  constexpr std::size_t kBlock = 64 * 1024;
  const struct {
    const char* name;
    char lastOfFirstBlock;
    std::string secondBlockStart;
  } cases[] = {
      {"after LF dropped", '\n', "x"},
      {"after other byte kept", 'a', ".x"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string first(kBlock - 1, 'q');
    first += c.lastOfFirstBlock;
    const std::string source = dir.write("big.tmp", first + ".x\r\n.\r\n");
    ASSERT_TRUE(CopyAsIMAPFile(dir.file("big.imap"), source));
    EXPECT_TRUE(TempDir::read(dir.file("big.imap")) == first + c.secondBlockStart);
  }
}

TEST(CopyAsIMAPFile, Failures) {
  TempDir dir;
  // A missing source or one that is no file: false, and no target is left.
  fs::create_directories(dir.file("folder.tmp"));
  // Both sources are tried against the same target name, so the second round also fails if the
  // first left out.imap behind.
  for (const char* source : {"missing.tmp", "folder.tmp"}) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(CopyAsIMAPFile(dir.file("out.imap"), dir.file(source)));
    EXPECT_FALSE(fs::exists(dir.file("out.imap")));
  }
  // A missing target folder is created.
  const std::string source = dir.write("m.tmp", kStuffed);
  EXPECT_TRUE(CopyAsIMAPFile(dir.file("new/inbox/m.imap"), source));
  EXPECT_EQ(TempDir::read(dir.file("new/inbox/m.imap")), kPlain);
  // A target that cannot be created.
  EXPECT_FALSE(CopyAsIMAPFile(dir.file("m.tmp/x.imap"), source));
}

class ConvertMailbox : public ::testing::Test {
 protected:
  std::string Box() const { return dir.path().string() + "/box/"; }
  std::string In(const std::string& name) const { return dir.path().string() + "/box/" + name; }
  TempDir dir;
};

// From the calls below: the first flag picks the direction (false to the IMAP layout, true back to
// POP3 files), the second only reports whether there is something to convert, and the third
// includes the subfolders as well as the root.
TEST_F(ConvertMailbox, ToIMAPAndBackAgain) {
  dir.write("box/x.tmp", kStuffed);
  dir.write("box/~spam/s.tmp", "Subject: spam\r\n\r\nbuy\r\n.\r\n");
  dir.write("box/Work/w.tmp", "Subject: work\r\n\r\nnow\r\n.\r\n");
  // Not message folders: left alone.
  dir.write("box/~sent/t.tmp", kStuffed);
  dir.write("box/.trash/h.tmp", kStuffed);

  // Root .tmp files move into inbox/ as .imap, the ~spam and Work files become .imap where they
  // are, and the ~sent and .trash files keep their .tmp names.
  ASSERT_TRUE(ConvertMailboxFormat(Box(), false, false, true));
  EXPECT_TRUE(FilesWith(Box(), ".tmp").empty());
  EXPECT_TRUE(FilesWith(Box(), ".imap").empty());
  EXPECT_EQ(OnlyFile(In("inbox"), ".imap"), kPlain);
  EXPECT_EQ(OnlyFile(In("~spam"), ".imap"), "Subject: spam\r\n\r\nbuy");
  EXPECT_EQ(OnlyFile(In("Work"), ".imap"), "Subject: work\r\n\r\nnow");
  EXPECT_EQ(FilesWith(In("~sent"), ".tmp"), std::vector<std::string>{"t.tmp"});
  EXPECT_EQ(FilesWith(In(".trash"), ".tmp"), std::vector<std::string>{"h.tmp"});

  // The way back restores the stuffed dots and the end line, so the root file equals kStuffed
  // again and inbox/ holds no message file of either kind; folder files stay in their folder.
  ASSERT_TRUE(ConvertMailboxFormat(Box(), true, false, true));
  EXPECT_EQ(OnlyFile(Box(), ".tmp"), kStuffed);
  EXPECT_TRUE(FilesWith(In("inbox"), ".imap").empty());
  EXPECT_TRUE(FilesWith(In("inbox"), ".tmp").empty());
  EXPECT_EQ(OnlyFile(In("~spam"), ".tmp"), "Subject: spam\r\n\r\nbuy\r\n.\r\n");
  EXPECT_EQ(OnlyFile(In("Work"), ".tmp"), "Subject: work\r\n\r\nnow\r\n.\r\n");
}

TEST_F(ConvertMailbox, ToPOP3NamesAndOnlyInboxWithoutAllFolders) {
  // The name before its last '-', plus ".tmp", becomes the root file. The leading dot is doubled
  // and "\r\n.\r\n" is appended, so ".\r\nx" becomes "..\r\nx\r\n.\r\n".
  dir.write("box/inbox/20260101-17.imap", ".\r\nx");
  dir.write("box/Work/w.imap", "kept");
  // With the third flag false only inbox/ is converted, so Work/w.imap keeps its name.
  ASSERT_TRUE(ConvertMailboxFormat(Box(), true, false, false));
  // The name up to its last "-" names the POP3 file, now in the root.
  EXPECT_EQ(FilesWith(Box(), ".tmp"), std::vector<std::string>{"20260101.tmp"});
  EXPECT_EQ(TempDir::read(In("20260101.tmp")), "..\r\nx\r\n.\r\n");
  EXPECT_EQ(FilesWith(In("Work"), ".imap"), std::vector<std::string>{"w.imap"});
}

TEST_F(ConvertMailbox, CheckOnlyChangesNothing) {
  fs::create_directories(Box());
  EXPECT_FALSE(ConvertMailboxFormat(Box(), false, true, true));
  EXPECT_FALSE(ConvertMailboxFormat(Box(), true, true, true));
  EXPECT_FALSE(fs::exists(In("inbox")));

  dir.write("box/~spam/s.tmp", kStuffed);
  // A .tmp file in ~spam counts only when subfolders are included. Toward POP3 there is still
  // nothing to do, because no .imap file exists, and the file stays where it is.
  EXPECT_TRUE(ConvertMailboxFormat(Box(), false, true, true));
  EXPECT_FALSE(ConvertMailboxFormat(Box(), false, true, false));  // not in the root
  EXPECT_FALSE(ConvertMailboxFormat(Box(), true, true, true));    // no IMAP files
  EXPECT_EQ(FilesWith(In("~spam"), ".tmp"), std::vector<std::string>{"s.tmp"});
  EXPECT_FALSE(fs::exists(In("inbox")));
}

// Two collisions happen in one run. m.tmp is a folder, so the copy of m.imap cannot be written and
// the source must remain. n.tmp already exists in the root, so n.imap must land under another name
// without touching it. The call still answers true.
TEST_F(ConvertMailbox, NoMessageIsLostOrOverwritten) {
  // The copy of m.imap cannot be written (its name is taken by a folder):
  // the source stays.
  dir.write("box/inbox/m.imap", "lost?");
  fs::create_directories(In("inbox/m.tmp"));
  // n.imap becomes n.tmp, whose name the root has already.
  dir.write("box/inbox/n.imap", "second");
  dir.write("box/n.tmp", "first\r\n.\r\n");

  EXPECT_TRUE(ConvertMailboxFormat(Box(), true, false, true));
  EXPECT_EQ(TempDir::read(In("inbox/m.imap")), "lost?");
  EXPECT_EQ(TempDir::read(In("n.tmp")), "first\r\n.\r\n");
  const auto root = FilesWith(Box(), ".tmp");
  ASSERT_EQ(root.size(), 2u);
  std::vector<std::string> contents;
  for (const auto& name : root) contents.push_back(TempDir::read(In(name)));
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"first\r\n.\r\n", "second\r\n.\r\n"}));
}

// The account save converts the mailbox through the hook the program's
// start sets.
TEST(ConvertMailboxOnSave, ChangingTheMailboxTypeConvertsTheFiles) {
  // The services are saved here and restored at the end, with the hooks cleared, because both are
  // process-wide and would otherwise reach later tests.
  accounttest::TAccountInstallation installation;
  const TMessageEngineServices services = MessageEngineServices();
  testsupport::WireDeliveryEngine();
  TAccountSaveHooks hooks = AccountSaveHooks();
  hooks.ConvertMailboxFormat = ConvertMailboxFormat;
  SetAccountSaveHooks(hooks);

  TAccountRecord ann = accounttest::MakeAccount(TAccountType::User, "ann", "ann", "pw");
  ann.SetMailboxFolder("example.com\\ann\\");
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("example.com", ann, number, "admin"));
  const std::string box = installation.Mail() + "example.com/ann/";
  installation.Write("mail/example.com/ann/a.tmp", kStuffed);

  // Saving with type 1 runs the hook toward the IMAP layout, so the root .tmp ends up in inbox/ as
  // kPlain; saving with type 0 below brings kStuffed back to the root.
  ann.SetMailboxType(1);
  ASSERT_TRUE(SaveAccount("example.com", ann, number, "admin"));
  EXPECT_TRUE(FilesWith(box, ".tmp").empty());
  EXPECT_EQ(OnlyFile(box + "inbox", ".imap"), kPlain);

  ann.SetMailboxType(0);
  ASSERT_TRUE(SaveAccount("example.com", ann, number, "admin"));
  EXPECT_EQ(OnlyFile(box, ".tmp"), kStuffed);

  SetAccountSaveHooks({});
  SetMessageEngineServices(services);
}

}  // namespace

namespace {

TEST(IMAPMessageFiles, FlagsFileAndMessageNames) {
  testsupport::TempDir dir;
  const std::string folder = ServerPath(dir.file("box/inbox/Lists/"));
  // ResetFlagsFile creates the missing Lists/ folder with an empty flagsext.dat, and it also
  // empties an existing flagsext.dat that has content.
  ASSERT_TRUE(ResetFlagsFile(folder));
  EXPECT_EQ(testsupport::TempDir::read(dir.file("box/inbox/Lists/flagsext.dat")), "");
  dir.write("box/inbox/flagsext.dat", "1 \\Seen\r\n");
  ASSERT_TRUE(ResetFlagsFile(ServerPath(dir.file("box/inbox/"))));
  EXPECT_EQ(testsupport::TempDir::read(dir.file("box/inbox/flagsext.dat")), "");

  // With true, the given name just gets ".imap". With false, each call makes a new name that
  // starts with the folder and ends in ".imap", so two calls give different names.
  EXPECT_EQ(IMAPMessageFileName("x\\name", true), "x\\name.imap");
  const std::string first = IMAPMessageFileName(folder, false);
  const std::string second = IMAPMessageFileName(folder, false);
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.substr(first.size() - 5), ".imap");
  EXPECT_EQ(first.rfind(folder, 0), 0u);
}

}  // namespace
