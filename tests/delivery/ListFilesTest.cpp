// The list files and rules the list thread and the distribution share:
// member rights, database sources, dead-address files and their removal,
// digest files and the personalization of a posted message.
#include "delivery/ListFiles.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "delivery/ListFixture.h"
#include "delivery/NotificationStringsUnit.h"
#include "foundation/FileUnit.h"
#include "message/SMTPConnection.h"
#include "store/accounts/MemberFile.h"
#include "support/ReportingChild.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The table reads as bits: 1 receive, 2 post, 4 digest. A line value of 0, blank, padded 0 or no
// number defers to the list default, and a default of 0 means receive and post without digest. For
// example, "5" is 1+4, so it gives receive and digest but not post. With "x" and default 2, the
// line counts as 0, so the default 2 gives post alone.
TEST(ListRights, MemberHasRightFollowsTheLineThenTheListThenReceiveAndPost) {
  struct TCase {
    const char* rights;
    int defaultRights;
    bool receive, post, digest;
  } const cases[] = {
      {"", 0, true, true, false},     // nothing anywhere: receive and post
      {"0", 0, true, true, false},
      {"", 1, true, false, false},    // the list's default: receive only
      {" 0 ", 1, true, false, false},
      {"5", 0, true, false, true},    // digest receive only
      {"5", 3, true, false, true},    // the line wins over the default
      {"2", 1, false, true, false},   // post only
      {"7", 0, true, true, true},
      {"x", 2, false, true, false},   // not a number counts as 0
  };
  for (const TCase& c : cases) {
    // The trace names the rights text and the default, so a failing expectation shows which row
    // broke.
    SCOPED_TRACE(std::string("rights '") + c.rights + "' default " + std::to_string(c.defaultRights));
    EXPECT_EQ(MemberHasRight(c.rights, kListRightReceive, c.defaultRights), c.receive);
    EXPECT_EQ(MemberHasRight(c.rights, kListRightPost, c.defaultRights), c.post);
    EXPECT_EQ(MemberHasRight(c.rights, kListRightDigest, c.defaultRights), c.digest);
  }
}

// Comma-separated fields before the query are trimmed and joined with ';' into the connection
// string. The query runs from "SELECT" to the first bare ';', and "|;" inside it stands for a
// literal ';'. Any comma fields after that ';' join the connection too. Here "Srv , pg" becomes
// ";Srv;pg" at the end of the connection string.
TEST(ListDatabaseSource, SplitsConnectionAndQueryAndRestoresSemicolons) {
  std::string connection, sql;
  ASSERT_TRUE(ParseDatabaseSource(" Driver=SQLite3 , UID=u,PWD=p,SELECT email, name FROM m WHERE a = 1|;Srv , pg",
                                  connection, sql));
  EXPECT_EQ(connection, "Driver=SQLite3;UID=u;PWD=p;Srv;pg");
  EXPECT_EQ(sql, "SELECT email, name FROM m WHERE a = 1;");
  // A source with no SELECT part is refused, even when it has several fields.
  EXPECT_FALSE(ParseDatabaseSource("dsn,user,pw;server", connection, sql)) << "no query";
  EXPECT_FALSE(ParseDatabaseSource("", connection, sql));
}

// RemovalSet lowers the case, drops angle brackets and skips blank lines. It wraps every address
// in ';' so a lookup can match ";addr;" whole. RemoveMemberLines then drops each line whose bare
// address, in lower case, is in the set, whatever its display name or rights fields. The other
// lines keep their CRLF.
TEST(ListRemovals, RemovalSetAndMemberLinesCompareBareAddressesWithoutCase) {
  const std::string set = RemovalSet("Ann@Remote.Example\r\n\r\n<bob@b.org>\n");
  EXPECT_EQ(set, ";ann@remote.example;bob@b.org;");
  EXPECT_EQ(RemoveMemberLines("Ann Smith <ANN@remote.example>;5;x=1\r\ncarl@c.net\r\nbob@b.org;2\r\n", set),
            "carl@c.net\r\n");
}

class ListFiles : public listtest::ListFixture {};

// The ".rem" holds John's address in capitals, yet his named line with rights goes. The two other
// lines stay in their order.
TEST_F(ListFiles, ARemFileInAnotherLetterCaseRemovesTheMemberAndIsGone) {
  Members("John <john@example.com>;1\r\nmary@example.com\r\nm1@remote.example\r\n");
  installation_.Write("config/news.txt.rem", "JOHN@Example.COM\r\n");
  const std::string base = installation_.Native("config/news.txt");
  EXPECT_TRUE(ApplyRemoveFile(base, false));
  EXPECT_EQ(TempDir::read(base), "mary@example.com\r\nm1@remote.example\r\n");
  EXPECT_FALSE(fs::exists(base + ".rem"));
  // Once applied, the ".rem" is deleted, so a second call has nothing to read and answers false.
  EXPECT_FALSE(ApplyRemoveFile(base, false)) << "nothing left to apply";
}

// When the member file cannot be read, ApplyRemoveFile answers false and leaves the ".rem" as it
// was. The removal can then run on a later call.
TEST_F(ListFiles, RemovalsWaitWhileTheMemberFileCannotBeRead) {
  // A folder stands where the member file should be: it cannot be read.
  fs::create_directories(installation_.Native("config/news.txt"));
  installation_.Write("config/news.txt.rem", "john@example.com\r\n");
  EXPECT_FALSE(ApplyRemoveFile(installation_.Native("config/news.txt"), false));
  EXPECT_EQ(TempDir::read(installation_.Native("config/news.txt.rem")), "john@example.com\r\n");
}

TEST_F(ListFiles, DeadAddressesAppendToTheListFileOfTheRecord) {
  TSMTPConnection record;
  // A record without a ListFile has no ".rem" to write to, so nothing is appended.
  EXPECT_FALSE(AppendDeadAddresses(record, "a@example.com")) << "not a list message";
  record.ListFile = installation_.Native("lists/news.txt");
  record.Recipients = "<x@example.com>;<Y@example.com>;";
  // The two calls together leave each address once and in this order. First comes the given
  // address, with its display name and empty items dropped. Then come the record's recipients,
  // with their brackets removed and their letter case kept.
  EXPECT_TRUE(AppendDeadAddresses(record, "Ann <a@example.com>;; "));
  EXPECT_TRUE(AppendDeadAddresses(record, ""));
  EXPECT_EQ(TempDir::read(installation_.Native("lists/news.txt.rem")),
            "a@example.com\r\nx@example.com\r\nY@example.com\r\n");
  // The dead-address file lies under mail/<domain>/<alias>/. An alias holding ".." yields an empty
  // path rather than one outside the mail folder.
  EXPECT_EQ(NativePath(DeadAddressesFile("example.com", "news")), installation_.Native("mail/example.com/news/deadaddresses"));
  EXPECT_EQ(DeadAddressesFile("example.com", "../x"), "") << "an alias never leaves the mail folder";
}

// Member, ".rem" and digest files hold people's addresses: whoever makes
// one (a delivery, the console, the list server) makes it the owner's
// alone, and a rewrite keeps the mode a file has.
TEST_F(ListFiles, ListFilesAreMadeTheOwnersAlone) {
  // Masking with perms::all keeps only the nine rwx bits, so 0600 means read and write for the
  // owner and nothing for group or others.
  const auto mode = [](const std::string& file) {
    return static_cast<unsigned>(fs::status(file).permissions() & fs::perms::all);
  };
  TSMTPConnection record;
  record.ListFile = installation_.Native("lists/news.txt");
  record.Recipients = "<x@example.com>;";
  ASSERT_TRUE(AppendDeadAddresses(record, ""));
  EXPECT_EQ(mode(installation_.Native("lists/news.txt.rem")), 0600u);

  // One digest append makes two files: the ".lst" index and the ".tmp" entries file that shares
  // its stem. Both are checked for mode 0600.
  ASSERT_TRUE(AppendToDigest(
      installation_.Write("temp/d.tmp", "From: a@x.org\r\nTo: news@example.com\r\nSubject: s\r\n\r\nt\r\n.\r\n"), List(),
      "example.com"));
  const auto index = testsupport::FilesEndingIn(installation_.Native("mail/example.com/news/"), ".lst");
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(mode(index[0]), 0600u);
  // The entries file is the index path with its four-character ".lst" replaced by ".tmp".
  EXPECT_EQ(mode(index[0].substr(0, index[0].size() - 4) + ".tmp"), 0600u);

  const std::string made = installation_.Native("config/made.txt");
  ASSERT_TRUE(WriteMemberFile(made, {ParseMemberLine("a@x.org;1")}));
  EXPECT_EQ(mode(made), 0600u);
  // The parsed line is written back with a trailing ';' after its rights field and a CRLF.
  EXPECT_EQ(TempDir::read(made), "a@x.org;1;\r\n");

  // The administrator's own mode stays.
  const std::string kept = installation_.Write("config/kept.txt", "a@x.org\r\nx@example.com\r\n");
  // Setting 0640 by hand before each rewrite shows that both WriteMemberFile and ApplyRemoveFile
  // keep an existing mode instead of forcing 0600.
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(WriteMemberFile(kept, {ParseMemberLine("a@x.org"), ParseMemberLine("x@example.com")}));
  EXPECT_EQ(mode(kept), 0640u);
  installation_.Write("config/kept.txt.rem", "x@example.com\r\n");
  ASSERT_TRUE(ApplyRemoveFile(kept, false));
  EXPECT_EQ(TempDir::read(kept), "a@x.org\r\n");
  EXPECT_EQ(mode(kept), 0640u);
}

// Both appends of one day share one index, named by the date, and one entries file.
TEST_F(ListFiles, TwoDigestEntriesOfOneDayAreNumberedOneAndTwo) {
  const TAccountRecord list = List();
  const std::string first = installation_.Write(
      "temp/d1.tmp", "From: Ann <a@x.org>\r\nTo: news@example.com\r\nSubject: =?utf-8?B?SMOkbGxv?=\r\n\r\none\r\n.\r\n");
  const std::string second = installation_.Write(
      "temp/d2.tmp",
      "From: b@x.org\r\nTo: news@example.com\r\nReply-To: r@x.org\r\nSubject: two\r\n\r\nsecond text\r\n.\r\n");
  ASSERT_TRUE(AppendToDigest(first, list, "example.com"));
  ASSERT_TRUE(AppendToDigest(second, list, "example.com"));
  const auto lst = testsupport::FilesEndingIn(installation_.Native("mail/example.com/news/"), ".lst");
  ASSERT_EQ(lst.size(), 1u);
  EXPECT_EQ(fs::path(lst[0]).filename().string().size(), 12u) << "YYYYMMDD.lst";
  // Each index line is the subject, decoded from its encoded word, followed by the From value in
  // brackets.
  EXPECT_EQ(TempDir::read(lst[0]), "H\xC3\xA4llo [Ann <a@x.org>]\r\ntwo [b@x.org]\r\n");
  const std::string entries = TempDir::read(lst[0].substr(0, lst[0].size() - 4) + ".tmp");
  const std::string line(28, '-');
  // Each entry opens with a block of 28 dashes, "Message n" and 28 dashes, then a blank line. The
  // From, To, Reply-To and Subject headers that are present follow, with the subject decoded. Then
  // comes the body without its final "." line, and a blank line closes the entry.
  EXPECT_EQ(entries, line + "\r\nMessage 1\r\n" + line + "\r\n\r\nFrom: Ann <a@x.org>\r\nTo: news@example.com\r\n" +
                         "Subject: H\xC3\xA4llo\r\n\r\none\r\n\r\n" + line + "\r\nMessage 2\r\n" + line +
                         "\r\n\r\nFrom: b@x.org\r\nTo: news@example.com\r\nReply-To: r@x.org\r\nSubject: two\r\n\r\n" +
                         "second text\r\n\r\n");
}

// The day's digest files of the list "news", index and entries.
class ListDigest : public ListFiles {
 protected:
  std::string Folder() const { return installation_.Native("mail/example.com/news/"); }
  std::string Index() const {
    const auto lst = testsupport::FilesEndingIn(Folder(), ".lst");
    return lst.size() == 1 ? lst[0] : std::string();
  }
  // The entries path is always derived from the index path, so the two never name different days.
  std::string Entries() const { return Index().substr(0, Index().size() - 4) + ".tmp"; }
  // Only full lines end in '\n', so a half-written last line is not counted.
  static int IndexLines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }
  // Head(n) is the exact block that opens entry n; searching for it tells whether entry n exists.
  static std::string Head(int n) {
    const std::string line(28, '-');
    return line + "\r\nMessage " + std::to_string(n) + "\r\n" + line + "\r\n\r\n";
  }
  // Every index line has its entry, numbered 1 to the line count, and no
  // entry is numbered past it.
  void ExpectIndexAndEntriesAgree() const {
    const std::string index = TempDir::read(Index());
    const std::string entries = TempDir::read(Entries());
    const int lines = IndexLines(index);
    EXPECT_TRUE(index.empty() || index.back() == '\n') << "a half index line is left";
    for (int n = 1; n <= lines; ++n) EXPECT_NE(entries.find(Head(n)), std::string::npos) << "no entry " << n;
    // Looking for Head(lines + 1) catches an entry written without its index line.
    EXPECT_EQ(entries.find(Head(lines + 1)), std::string::npos) << "an entry past the index";
  }
  std::string Posted(const std::string& subject) {
    // Each posted message has a 3000-character body, and the subject also names its temp file, so
    // every call writes a separate file.
    return installation_.Write("temp/" + subject + ".tmp", "From: a@x.org\r\nTo: news@example.com\r\nSubject: " +
                                                              subject + "\r\n\r\n" + std::string(3000, 'b') + "\r\n.\r\n");
  }
};

// Two good appends, then a simulated crash. The index gets a full "lost" line with no entry and a
// half line after it.
TEST_F(ListDigest, AnIndexLineWithoutItsEntryIsCutBeforeTheNextMessage) {
  const TAccountRecord list = List();
  ASSERT_TRUE(AppendToDigest(Posted("one"), list, "example.com"));
  ASSERT_TRUE(AppendToDigest(Posted("two"), list, "example.com"));
  // A process killed after writing the index line, another one in the
  // middle of it.
  SaveStringToFile("lost [a@x.org]\r\nhalf [a@", Index(), false, true);
  ASSERT_TRUE(AppendToDigest(Posted("three"), list, "example.com"));
  // The next append first cuts the index back to the lines that have entries. That drops "lost"
  // and the half line, so "three" becomes line and entry 3.
  EXPECT_EQ(TempDir::read(Index()), "one [a@x.org]\r\ntwo [a@x.org]\r\nthree [a@x.org]\r\n");
  ExpectIndexAndEntriesAgree();
  EXPECT_NE(TempDir::read(Entries()).find(Head(3) + "From: a@x.org\r\nTo: news@example.com\r\nSubject: three\r\n"),
            std::string::npos);

  // Texts replaced during the day leave the index alone.
  SetListServerText(ListServerTextId::clsMessageItem, "Nachricht %d");
  ASSERT_TRUE(AppendToDigest(Posted("four"), list, "example.com"));
  ASSERT_TRUE(AppendToDigest(Posted("five"), list, "example.com"));
  SetListServerText(ListServerTextId::clsMessageItem, "Message %d");
  EXPECT_EQ(IndexLines(TempDir::read(Index())), 5);
  // Entry 5 carries the German text, and the index still counts five lines. The numbering follows
  // the index line count, not the text that was in force.
  EXPECT_NE(TempDir::read(Entries()).find("\r\nNachricht 5\r\n"), std::string::npos);
}

// Each writer reports every finished append and is killed once it has
// finished one and a varied number more, somewhere in the next: every round
// kills a writer at work, however busy the machine.
TEST_F(ListDigest, KilledWritersLeaveAnIndexThatAgreesWithTheEntries) {
  // There is one append before the rounds and one after. Over 12 rounds, steps cycles through 1,
  // 2, 3, 4, so finished reaches 3 × 10 = 30 and at least 32 index lines must remain.
  const TAccountRecord list = List();
  const std::string message = Posted("many");
  ASSERT_TRUE(AppendToDigest(message, list, "example.com"));
  int finished = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    testsupport::ReportingChild writer([&] { return AppendToDigest(message, list, "example.com"); });
    ASSERT_TRUE(writer.Started());
    const int steps = 1 + round % 4;
    ASSERT_TRUE(writer.WaitForSteps(steps)) << "the writer did not finish its appends";
    // Kill returns the wait status. WIFSIGNALED confirms the child died by the signal while still
    // appending, rather than by returning.
    const int status = writer.Kill();
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
    finished += steps;
  }
  // This append in the parent runs after the last kill. It must cut away whatever half state that
  // kill left before ExpectIndexAndEntriesAgree checks the files.
  ASSERT_TRUE(AppendToDigest(message, list, "example.com"));
  ExpectIndexAndEntriesAgree();
  // A finished append keeps its line; a killed one may have finished too.
  EXPECT_GE(IndexLines(TempDir::read(Index())), finished + 2);
}

// The marker path is a file that only a run "touch" command would create, so its absence proves no
// command ran.
TEST_F(ListFiles, PlaceholdersTakeMemberDataDecodedAndNeverRunAnything) {
  const std::string marker = installation_.Native("ran");
  const std::string text = "Subject: for {{Name}}\r\n\r\nDear {{ Name }} {{NAME}},{{Unknown}}!\r\n"
                           "{{%%Exec touch " + marker + "%%}}\r\n{{Dot}}\r\nno {{ end\r\n.\r\n";
  const std::vector<std::string> names = CollectPlaceholderNames(text);
  // Names are collected trimmed and in order, duplicates included. The %%Exec text is kept as a
  // plain name. The unclosed "{{ end" yields nothing.
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Name", "NAME", "Unknown", "%%Exec touch " + marker + "%%", "Dot"}));
  TSMTPConnection record;
  const std::string out =
      PersonalizeText(text, names, "&name=J%C3%B6rg+X&dot=.hidden&other={{Name}}&", record);
  // "{{ Name }}" is collected trimmed and so is no placeholder of its own
  // form; capitals find the small-letter data.
  EXPECT_NE(out.find("Subject: for J\xC3\xB6rg X\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Dear {{ Name }} J\xC3\xB6rg X,!\r\n"), std::string::npos) << out;
  // ".hidden" lands at the start of a line, so it is dot-stuffed to "..hidden" and cannot end the
  // message early.
  EXPECT_NE(out.find("\r\n..hidden\r\n"), std::string::npos) << "a value never makes a line of its own";
  EXPECT_NE(out.find("no {{ end\r\n.\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(marker)) << "a posted message ran a command";
  // MemberValue decodes the value, here percent-encoded braces, and finds the key between '&'
  // separators.
  EXPECT_EQ(MemberValue("&a=1&name=%7B%7BName%7D%7D&", "name"), "{{Name}}");
  // The inserted value spells a placeholder, yet it stays literal because output is not scanned a
  // second time.
  EXPECT_EQ(PersonalizeText("{{Name}}\r\n", {"Name"}, "&name=%7B%7BName%7D%7D&", record), "{{Name}}\r\n")
      << "an inserted value is not looked at again";
}

}  // namespace
