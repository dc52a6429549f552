/*
 * Tests for the attachment engine, which extracts a stored message's parts to files and rewrites
 * the message to remove, replace or rename them. Each test writes a message file into its own temp
 * folder, then either extracts it with ExtractAttachments and checks each entry's name, file, size
 * and flags, or marks entries and calls RemoveMarkedAttachments. Other tests strip through
 * StripAttachments, which goes through the message services, so those tests wire the engine in
 * first. After a rewrite, a fresh extraction into a separate folder shows what the message now
 * holds. TearDown resets the services so wiring never carries into the next test.
 */
#include "message/Attachments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// The attachment engine's part of the program's wiring: removal and the
// names join the message services.
void WireAttachmentEngine() {
  // Starts from the services now in place, so only the two attachment hooks change and any other
  // member keeps its value.
  TMessageEngineServices services = MessageEngineServices();
  services.RemoveAttachments = RemoveAttachmentsByName;
  services.AttachmentNames = GetAttachmentNames;
  SetMessageEngineServices(services);
}


// Fixtures are only read here; each test writes the text into its own temp file, so a rewrite
// never touches the shared data.
std::string Fixture(const std::string& name) {
  return TempDir::read(testsupport::DataPath("mail/attachments/" + name));
}

class Attachments : public ::testing::Test {
 protected:
  // SetUp never creates "out": extraction makes the folder itself. Every call in these tests
  // passes a folder that ends in "/".
  void SetUp() override { folder = dir.file("out") + "/"; }
  // An empty service set undoes the wiring done by Strip or by the template test.
  void TearDown() override { SetMessageEngineServices({}); }

  // Extracts the message file into the test's folder.
  TAttachmentList Extract(const std::string& file, bool allParts = false, bool overwrite = false) {
    TAttachmentList list;
    // The tag -1 is stored on every entry, as the first test checks. The fifth argument is passed
    // false here; a test below shows that true makes even the generated-name part stay out.
    ExtractAttachments(file, -1, folder, list, allParts, false, overwrite);
    return list;
  }
  // Name -> content of every extracted file.
  static std::map<std::string, std::string> Contents(const TAttachmentList& list) {
    std::map<std::string, std::string> out;
    // Keyed by name, so a second entry with the same name would hide the first; callers use it
    // only where the names differ.
    for (const auto& entry : list) out[entry->Name] = TempDir::read(entry->ExtractedFile);
    return out;
  }
  static std::vector<std::string> Names(const TAttachmentList& list) {
    std::vector<std::string> names;
    for (const auto& entry : list) names.push_back(entry->Name);
    return names;
  }
  // The names a fresh extraction of the message finds (into a folder of
  // its own).
  std::vector<std::string> NamesNow(const std::string& file) {
    // A folder of its own keeps files already in the test folder from forcing prefixed names, and
    // it goes away with the TempDir.
    TempDir other;
    TAttachmentList list;
    ExtractAttachments(file, -1, other.path().string() + "/", list, false, false, false);
    return Names(list);
  }
  // Strips through the engine services, as the content filter does.
  static void Strip(const std::string& file, const std::string& name, const std::string& pattern) {
    // StripAttachments reaches the engine only through the services, so every strip wires them
    // again after a possible reset.
    WireAttachmentEngine();
    TSMTPConnection record;
    record.MessageFile = file;
    // Only MessageFile is set on the connection record; the strip rewrites that file in place.
    EXPECT_TRUE(StripAttachments(record, name, pattern));
  }

  TempDir dir;
  std::string folder;
};

// nested.eml holds an unnamed HTML alternative, a PDF, a quoted-printable part in a deeper level
// and a forwarded message with its own attachment. They come out in message order.
TEST_F(Attachments, ExtractsTheNamedPartsOfEveryLevel) {
  const std::string file = dir.write("nested.tmp", Fixture("nested.eml"));
  const TAttachmentList list = Extract(file);
  ASSERT_EQ(list.size(), 4u);
  // The unnamed HTML alternative gets a generated name; the attachment of
  // the forwarded message is found through its enclosed header.
  EXPECT_TRUE(list[0]->Name.ends_with(".html")) << list[0]->Name;
  // As the loop below checks, the generated-name part is the only entry in this message that is
  // marked not removable.
  EXPECT_TRUE(list[0]->NotRemovable);
  EXPECT_EQ(TempDir::read(list[0]->ExtractedFile), "<p>Hello <b>Bob</b></p>\r\n");
  const std::map<std::string, std::string> contents = Contents(list);
  EXPECT_EQ(contents.at("report.pdf"), "%PDF-1.4\nfake report\n");
  // Quoted-printable with a soft break; the stored dot-stuffing undone.
  EXPECT_EQ(contents.at("inner.txt"), "caf\xC3\xA9 ok\r\n.dotted\r\n");
  EXPECT_EQ(contents.at("fwd.bin"), "forwarded bytes");
  for (const auto& entry : list) {
    SCOPED_TRACE(entry->Name);
    EXPECT_EQ(entry->MessageFile, file);
    EXPECT_EQ(entry->Tag, -1);
    EXPECT_EQ(entry->RemoveState, 0);
    // Size is the decoded byte count on disk, not the length of the encoded text in the message.
    EXPECT_EQ(entry->Size, static_cast<std::int32_t>(TempDir::read(entry->ExtractedFile).size()));
    EXPECT_EQ(fs::path(entry->ExtractedFile).parent_path(), fs::path(dir.file("out")));
    EXPECT_EQ(entry->NotRemovable, entry.get() == list[0].get());
  }
}

TEST_F(Attachments, NamesAreDecodedAndCannotLeaveTheFolder) {
  struct Case {
    const char* header;  // the part's naming header lines
    const char* name;    // the entry's name
    const char* entry;   // the file's name in the folder
  };
  // The cases cover a base64 encoded-word, a Q encoded-word in Latin-1 turned into UTF-8, an RFC
  // 2231 filename*, and path separators, drive colons and control bytes, which are all dropped.
  // For example, the Q case decodes to "../up", a control byte, quote, star, angle brackets, "?"
  // and "|" before ".txt"; dropping these leaves "..up.txt". A bare ".." keeps its entry name but
  // is stored on disk as "__".
  const Case cases[] = {
      {"Content-Type: text/plain; name=\"=?utf-8?B?w7xiZXIudHh0?=\"", "\xC3\xBC" "ber.txt", "\xC3\xBC" "ber.txt"},
      {"Content-Type: text/plain; name=\"=?iso-8859-1?Q?r=E9sum=E9.txt?=\"", "r\xC3\xA9sum\xC3\xA9.txt",
       "r\xC3\xA9sum\xC3\xA9.txt"},
      {"Content-Type: text/plain\r\nContent-Disposition: attachment; filename*=utf-8''na%C3%AFve.txt",
       "na\xC3\xAFve.txt", "na\xC3\xAFve.txt"},
      {"Content-Type: text/plain; name=\"../../etc/passwd\"", "....etcpasswd", "....etcpasswd"},
      {"Content-Type: text/plain; name=\"/etc/cron.d/job\"", "etccron.djob", "etccron.djob"},
      {"Content-Type: text/plain; name=\"C:\\\\Windows\\\\evil.exe\"", "CWindowsevil.exe", "CWindowsevil.exe"},
      {"Content-Type: text/plain; name=\"=?utf-8?Q?=2E=2E=2Fup=01=22'*<>=3F|.txt?=\"", "..up.txt", "..up.txt"},
      {"Content-Type: text/plain; name=\"..\"", "..", "__"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    TempDir out;
    // Each case gets a one-part multipart message ended by the stored "." line.
    const std::string file = dir.write("names.tmp", std::string("Subject: names\r\nContent-Type: multipart/mixed; "
                                                                "boundary=\"b\"\r\n\r\n--b\r\n") +
                                                        c.header + "\r\n\r\nbody\r\n--b--\r\n.\r\n");
    TAttachmentList list;
    ExtractAttachments(file, -1, out.path().string() + "/", list, false, false, false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->Name, c.name);
    EXPECT_EQ(list[0]->ExtractedFile, out.file(c.entry));
    EXPECT_EQ(TempDir::read(list[0]->ExtractedFile), "body\r\n");
    std::size_t inFolder = 0;
    // Exactly one file in the fresh folder shows that nothing was written elsewhere through the
    // name.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(out.path())) ++inFolder;
    EXPECT_EQ(inFolder, 1u);
  }
  // Bytes below 0x20 and the listed punctuation are removed, while bytes from 0x80 up stay, so
  // UTF-8 names survive.
  EXPECT_EQ(CleanAttachmentName(std::string("a\x01\x1f\"'*/:<>?\\|b\x80\xff", 16)), "ab\x80\xff");
}

TEST_F(Attachments, UUEncodedBlocks) {
  const std::string file = dir.write("uu.tmp", Fixture("uuencode-blocks.eml"));
  const TAttachmentList list = Extract(file);
  // Both uuencoded blocks sit in a plain text body and come out in message order.
  ASSERT_EQ(Names(list), (std::vector<std::string>{"fox.txt", "dot.bin"}));
  EXPECT_EQ(TempDir::read(list[0]->ExtractedFile), "The quick brown fox jumps over the lazy dog. 0123456789");
  // A line whose length character is "." is stored dot-stuffed.
  EXPECT_EQ(TempDir::read(list[1]->ExtractedFile), "fourteen bytes");
  // Entries from uuencoded blocks are marked not removable.
  EXPECT_TRUE(list[0]->NotRemovable);
  EXPECT_TRUE(list[1]->NotRemovable);
  // 55 is the length of the decoded text: 44 bytes for the sentence plus 11 for " 0123456789".
  EXPECT_EQ(list[0]->Size, 55);
}

TEST_F(Attachments, UnnamedPartsAndTheWholeMessageWithAllParts) {
  const std::string file = dir.write("unnamed.tmp", Fixture("unnamed.eml"));
  {
    const TAttachmentList list = Extract(file);
    // Without all parts, only the HTML part, which gets a generated name, is extracted.
    ASSERT_EQ(list.size(), 1u);  // only the HTML part
    EXPECT_TRUE(list[0]->Name.ends_with(".html"));
    TAttachmentList skipped;
    // With the sixth argument set, even that part is skipped and the list stays empty.
    ExtractAttachments(file, -1, dir.file("skip") + "/", skipped, false, true, false);
    EXPECT_TRUE(skipped.empty());
  }
  TempDir out;
  folder = out.path().string() + "/";
  // With all parts, the list holds four entries: the plain body under a generated ".tmp" name, the
  // binary part, the HTML part, and a copy of the whole message named after its file.
  const TAttachmentList list = Extract(file, true);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(list[0]->Name.ends_with(".tmp"));
  EXPECT_EQ(TempDir::read(list[0]->ExtractedFile), "plain body\r\n");
  // The explicit length keeps the leading NUL byte in the expected content.
  EXPECT_EQ(TempDir::read(list[1]->ExtractedFile), std::string("\x00\x01" "binary", 8));
  EXPECT_TRUE(list[2]->Name.ends_with(".html"));
  EXPECT_EQ(list[3]->Name, "unnamed.tmp");
  EXPECT_EQ(TempDir::read(list[3]->ExtractedFile), Fixture("unnamed.eml"));
  for (const auto& entry : list) EXPECT_TRUE(entry->NotRemovable) << entry->Name;

  // The body of a message that names no content type is no part of its
  // own: only the copy comes out.
  TempDir plain;
  folder = plain.path().string() + "/";
  // A message with no Content-Type yields only the copy of the message, not its body as a part.
  const TAttachmentList bare = Extract(dir.write("plain.tmp", "Subject: x\r\n\r\nhello\r\n.\r\n"), true);
  EXPECT_EQ(Names(bare), (std::vector<std::string>{"plain.tmp"}));
}

// The message has 205 parts, but extraction stops after 201 (f0 to f200) and then adds the copy,
// giving 202 entries. f201 to f204 are never written.
TEST_F(Attachments, AtMost201FilesComeOutOfOneMessage) {
  std::string message = "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  for (int i = 0; i < 205; ++i)
    message += "--b\r\nContent-Type: text/plain; name=\"f" + std::to_string(i) + ".txt\"\r\n\r\nx\r\n";
  message += "--b--\r\n";
  const TAttachmentList list = Extract(dir.write("many.tmp", message), true);
  // 201 parts, then the copy of the message.
  ASSERT_EQ(list.size(), 202u);
  EXPECT_EQ(list[200]->Name, "f200.txt");
  EXPECT_EQ(list[201]->Name, "many.tmp");
  EXPECT_FALSE(fs::exists(folder + "f201.txt"));
}

TEST_F(Attachments, ATakenNameGetsAUniquePrefixUnlessOverwriting) {
  const std::string file = dir.write("nested.tmp", Fixture("nested.eml"));
  fs::create_directories(folder);
  // A file already at report.pdf forces the extracted copy under a unique prefix.
  dir.write("out/report.pdf", "mine");
  {
    const TAttachmentList list = Extract(file);
    const auto report = std::find_if(list.begin(), list.end(), [](auto& e) { return e->Name == "report.pdf"; });
    ASSERT_NE(report, list.end());
    EXPECT_NE((*report)->ExtractedFile, folder + "report.pdf");
    // The unique name is the prefix, a dot and then the original name.
    EXPECT_TRUE((*report)->ExtractedFile.ends_with(".report.pdf"));
    EXPECT_EQ(TempDir::read((*report)->ExtractedFile), "%PDF-1.4\nfake report\n");
    EXPECT_EQ(TempDir::read(folder + "report.pdf"), "mine");
    // No reserved name is left behind: one file more per entry.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
    // The "+1" counts the "mine" file; any leftover placeholder would make the count higher.
    EXPECT_EQ(files, list.size() + 1);
  }
  // With overwrite set, the existing report.pdf is replaced by the extracted part.
  const TAttachmentList list = Extract(file, false, true);
  EXPECT_EQ(TempDir::read(folder + "report.pdf"), "%PDF-1.4\nfake report\n");

  // Two parts of one name never share a file without overwrite.
  TempDir out;
  folder = out.path().string() + "/";
  // Two parts both named a.txt go to two distinct files, each keeping its own content.
  const std::string twice = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain; "
                            "name=a.txt\r\n\r\none\r\n--b\r\nContent-Type: text/plain; name=a.txt\r\n\r\ntwo\r\n--b--\r\n";
  const TAttachmentList two = Extract(dir.write("twice.tmp", twice));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(TempDir::read(two[0]->ExtractedFile), "one\r\n");
  EXPECT_EQ(TempDir::read(two[1]->ExtractedFile), "two\r\n");
}

TEST_F(Attachments, OddStructures) {
  struct Case {
    const char* what;
    std::string message;
    std::vector<std::string> names;
  };
  // A 300-byte line is longer than extraction keeps; see the check at the end of the test.
  const std::string longLine(300, 'x');
  // Without a Content-Type, dash lines followed by part headers are still read as parts. A dash
  // line with no such header starts none. A missing inner close line is ended by the outer
  // delimiter. An empty file and a header without a body yield nothing.
  const Case cases[] = {
      {"undeclared multipart body",
       "Subject: none\r\n\r\nintro\r\n--xyz\r\nContent-Type: text/plain; name=\"a.txt\"\r\n\r\nA\r\n--xyz\r\n"
       "Content-Type: text/plain; name=\"b.txt\"\r\n\r\nB\r\n--xyz--\r\n.\r\n",
       {"a.txt", "b.txt"}},
      {"a dash line that starts no part", "Subject: none\r\n\r\n--not-a-delimiter\r\nplain text\r\n.\r\n", {}},
      {"inner level without its closing line",
       "Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\nContent-Type: multipart/mixed; boundary=i\r\n\r\n"
       "--i\r\nContent-Type: text/plain; name=in.txt\r\n\r\nin\r\n--o\r\nContent-Type: text/plain; name=late.txt\r\n"
       "\r\nlate\r\n--o--\r\n",
       {"in.txt", "late.txt"}},
      {"long body line", "Content-Type: text/plain; name=long.txt\r\n\r\n" + longLine + "\r\nend\r\n", {"long.txt"}},
      {"empty file", "", {}},
      {"header only", "Content-Type: multipart/mixed; boundary=b", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir out;
    folder = out.path().string() + "/";
    const TAttachmentList list = Extract(dir.write("odd.tmp", c.message));
    EXPECT_EQ(Names(list), c.names);
  }
  TempDir out;
  folder = out.path().string() + "/";
  const TAttachmentList list =
      Extract(dir.write("long.tmp", "Content-Type: text/plain; name=long.txt\r\n\r\n" + longLine + "\r\nend\r\n"));
  ASSERT_EQ(list.size(), 1u);
  // Extraction keeps the first 255 bytes of an over-long line, drops the rest, and carries on with
  // the next line.
  EXPECT_EQ(TempDir::read(list[0]->ExtractedFile), std::string(255, 'x') + "\r\nend\r\n");
}

TEST_F(Attachments, ExtractionTellsWhetherEveryPartWasWritten) {
  const std::string file = dir.write("mail/nested.tmp", Fixture("nested.eml"));
  const std::string plain = dir.write("mail/plain.tmp", "Subject: x\r\n\r\nno parts\r\n.\r\n");
  TAttachmentList list;
  // Returns true when every part was written. The plain message returns true as well with an empty
  // list.
  EXPECT_TRUE(ExtractAttachments(file, -1, folder, list, true, false, false));
  EXPECT_FALSE(list.empty());
  TAttachmentList none;
  EXPECT_TRUE(ExtractAttachments(plain, -1, folder, none, false, false, false));
  EXPECT_TRUE(none.empty());
  // The folder cannot take the files: a reader that must see every part
  // learns that it did not.
  TAttachmentList refused;
  // A regular file given as the folder makes extraction return false.
  EXPECT_FALSE(ExtractAttachments(file, -1, dir.write("taken", "x") + "/", refused, true, false, false));
}

TEST_F(Attachments, AMessageThatCannotBeOpened) {
  TAttachmentList list;
  // An unopenable message returns false, leaves the list empty and does not create the target
  // folder.
  EXPECT_FALSE(ExtractAttachments(dir.file("missing.tmp"), -1, folder, list, true, false, false));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(fs::exists(folder));

  auto entry = std::make_unique<TAttachmentObject>();
  entry->Name = "a.txt";
  entry->MessageFile = dir.file("missing.tmp");
  // In these tests RemoveState 2 marks an entry for removal, 1 marks one that cannot be removed,
  // and 0 leaves it alone.
  entry->RemoveState = 2;
  list.push_back(std::move(entry));
  // A rewrite of a message that is gone fails and creates no file at its path.
  EXPECT_FALSE(RemoveMarkedAttachments(list, false, false, ""));
  EXPECT_FALSE(fs::exists(dir.file("missing.tmp")));
  TAttachmentList none;
  // An empty list also returns false, as does a list where nothing is marked.
  EXPECT_FALSE(RemoveMarkedAttachments(none, false, true, ""));
}

TEST_F(Attachments, RefusedWrites) {
  const std::string file = dir.write("mail/nested.tmp", Fixture("nested.eml"));
  // A target that is a file, not a folder.
  folder = dir.write("taken", "x") + "/";
  EXPECT_TRUE(Extract(file).empty());
  // A message that opens but cannot be read stays as it is.
  fs::create_directories(dir.file("mail/folder.tmp"));
  TAttachmentList unreadable;
  unreadable.push_back(std::make_unique<TAttachmentObject>());
  unreadable[0]->MessageFile = dir.file("mail/folder.tmp");
  unreadable[0]->RemoveState = 2;
  EXPECT_FALSE(RemoveMarkedAttachments(unreadable, true, true, ""));
  EXPECT_TRUE(fs::is_directory(dir.file("mail/folder.tmp")));
  // Only nested.tmp and folder.tmp end in ".tmp"; a rewrite left behind would add a third.
  EXPECT_EQ(testsupport::FilesEndingIn(dir.file("mail"), ".tmp").size(), 2u);  // no new file left

  // Root ignores permission bits, so the checks below could not fail as intended.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  folder = dir.file("out") + "/";
  fs::create_directories(folder);
  // With a read-only folder no part can be written, so the list comes back empty.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(Extract(file).empty());
  fs::permissions(folder, fs::perms::owner_all);

  TAttachmentList list = Extract(file);
  for (auto& entry : list)
    if (entry->Name == "report.pdf") entry->RemoveState = 2;
  // A read-only mail folder blocks the rewrite, and the check below confirms the message is
  // unchanged byte for byte.
  fs::permissions(dir.file("mail"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(RemoveMarkedAttachments(list, false, false, ""));
  fs::permissions(dir.file("mail"), fs::perms::owner_all);
  EXPECT_EQ(TempDir::read(file), Fixture("nested.eml"));
}

// The message with the part of the name marked as infected, removed with
// a notice.
TEST_F(Attachments, RemovalWithNotice) {
  const std::string original = Fixture("nested.eml");
  const std::string file = dir.write("nested.tmp", original);
  TAttachmentList list = Extract(file);
  for (auto& entry : list)
    if (entry->Name == "inner.txt") {
      entry->RemoveState = 2;
      entry->VirusName = "EICAR-Test";
    }
  // before and after mark the original text up to the part's header and from the inner closing
  // line, so only the part itself may differ.
  ASSERT_TRUE(RemoveMarkedAttachments(list, false, false, ""));
  const std::string rewritten = TempDir::read(file);
  // The part inside the nested level is replaced in place; everything
  // before and after it stays as it was.
  const std::string before = original.substr(0, original.find("Content-Type: text/plain; name=\"inner.txt\""));
  const std::string after = original.substr(original.find("--deep--"));
  EXPECT_TRUE(rewritten.starts_with(before));
  EXPECT_TRUE(rewritten.ends_with(after));
  // The part becomes a 7bit text/plain notice built from the entry's Name and VirusName.
  EXPECT_EQ(rewritten.substr(before.size(), rewritten.size() - before.size() - after.size()),
            "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
            "Warning: antivirus system report\r\n"
            "There was a file infected with a virus in this message.\r\n"
            "The file inner.txt was removed by the antivirus system.\r\n"
            "The virus found was: EICAR-Test\r\n");
  // Three names remain: the HTML part, report.pdf and fwd.bin.
  EXPECT_EQ(NamesNow(file).size(), 3u);

  // An entry that cannot be removed keeps the message whole.
  for (auto& entry : list) entry->RemoveState = entry->Name == "report.pdf" ? 2 : 0;
  // One entry that cannot be removed makes the whole call fail, even though report.pdf is marked,
  // and the file stays as it was.
  list.back()->RemoveState = 1;
  EXPECT_FALSE(RemoveMarkedAttachments(list, false, false, ""));
  EXPECT_EQ(TempDir::read(file), rewritten);
  for (auto& entry : list) entry->RemoveState = 0;
  EXPECT_FALSE(RemoveMarkedAttachments(list, false, false, ""));
}

TEST_F(Attachments, ACleanedCopyTakesThePlaceOfThePart) {
  const std::string file = dir.write("nested.tmp", Fixture("nested.eml"));
  TAttachmentList list = Extract(file);
  for (auto& entry : list)
    if (entry->Name == "REPORT.PDF" || entry->Name == "report.pdf") {
      // The match ignores case, but the rewritten header keeps the name as the message spells it.
      entry->Name = "REPORT.PDF";  // names compare without regard to case
      entry->RemoveState = 2;
      entry->Cleaned = true;
      entry->CleanedFile = dir.write("cleaned.tmp", "repaired contents");
    }
  ASSERT_TRUE(RemoveMarkedAttachments(list, false, false, ""));
  const std::string rewritten = TempDir::read(file);
  // The cleaned file's bytes replace the part as base64 under an octet-stream type, followed
  // directly by the next delimiter.
  EXPECT_NE(rewritten.find("Content-Type: application/octet-stream; name=\"report.pdf\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\ncmVwYWlyZWQgY29udGVudHM=\r\n--outer\r\n"),
            std::string::npos);
  TempDir out;
  folder = out.path().string() + "/";
  EXPECT_EQ(Contents(Extract(file)).at("report.pdf"), "repaired contents");
}

TEST_F(Attachments, QuietRemovalByName) {
  const std::string original = Fixture("nested.eml");
  const std::string file = dir.write("nested.tmp", original);
  // An empty pattern removes the part with no notice. The name differs in case from the part's
  // name and still matches.
  Strip(file, "Report.PDF", "");
  const std::string rewritten = TempDir::read(file);
  EXPECT_EQ(rewritten.find("antivirus"), std::string::npos);
  EXPECT_EQ(rewritten.find("JVBER"), std::string::npos);
  // The alternative part keeps its generated boundary through the rewrite.
  EXPECT_NE(rewritten.find("--outer\r\nContent-Type: multipart/alternative; boundary=\"----=_"), std::string::npos);
  const std::vector<std::string> names = NamesNow(file);
  EXPECT_EQ(std::count(names.begin(), names.end(), "report.pdf"), 0);
  EXPECT_EQ(names.size(), 3u);
  // The closing delimiter, blank line and stored "." trailer are kept.
  EXPECT_TRUE(rewritten.ends_with("--outer--\r\n\r\n.\r\n"));

  // A name the message does not hold changes nothing.
  Strip(file, "other.doc", "");
  EXPECT_EQ(TempDir::read(file), rewritten);

  // The new header lines take the place of the old ones, so a body that
  // only its first "Content-" line makes a multipart stays one.
  const std::string undeclared =
      dir.write("undeclared.tmp", "Subject: none\r\n\r\n--xyz\r\nContent-Type: text/plain; name=a.txt\r\nX-Note: 1\r\n"
                                  "\r\nA\r\n--xyz\r\nContent-Type: text/plain; name=b.txt\r\n\r\nB\r\n--xyz--\r\n.\r\n");
  // Removing a.txt from a body that is multipart only because of its headers keeps b.txt findable.
  Strip(undeclared, "a.txt", "");
  EXPECT_EQ(NamesNow(undeclared), (std::vector<std::string>{"b.txt"}));
}

TEST_F(Attachments, RemoveAllQuietly) {
  const std::string file = dir.write("nested.tmp", Fixture("nested.eml"));
  // An empty name removes every removable part. The HTML alternative, which is not removable, and
  // the text bodies stay.
  Strip(file, "", "");
  const std::string rewritten = TempDir::read(file);
  // Only the unnamed HTML alternative is left to extract; the text stays.
  const std::vector<std::string> names = NamesNow(file);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].ends_with(".html"));
  EXPECT_NE(rewritten.find("Hello Bob\r\n"), std::string::npos);
  EXPECT_NE(rewritten.find("From: carol@example.net\r\n"), std::string::npos);

  const std::string uu = dir.write("uu.tmp", Fixture("uuencode-blocks.eml"));
  Strip(uu, "", "");
  // The uuencoded blocks are cut out and the text lines around them stay in order.
  EXPECT_EQ(TempDir::read(uu),
            "From: a@example.org\r\nSubject: uu blocks\r\nContent-Type: text/plain\r\n\r\nText before.\r\n"
            "Text between.\r\nText after.\r\n.\r\n");

  // A message whose whole body is the attachment keeps its own header.
  const std::string single = dir.write("single.tmp",
                                       "From: a@example.org\r\nSubject: s\r\nContent-Type: application/zip; "
                                       "name=\"a.zip\"\r\nContent-Transfer-Encoding: base64\r\n\r\nUEsDBA==\r\n.\r\n");
  // When the whole body is the attachment, the header keeps its other lines and its Content-Type
  // becomes a multipart/alternative with the encoded body gone.
  Strip(single, "a.zip", "");
  const std::string stripped = TempDir::read(single);
  EXPECT_TRUE(stripped.starts_with("From: a@example.org\r\nSubject: s\r\nContent-Type: multipart/alternative;"));
  EXPECT_EQ(stripped.find("UEsDBA"), std::string::npos);
  EXPECT_TRUE(stripped.ends_with("--\r\n.\r\n"));
}

TEST_F(Attachments, RenameByPattern) {
  const std::string original = Fixture("nested.eml");
  const std::string file = dir.write("nested.tmp", original);
  // With "*.txt", the "*" takes the old name, so report.pdf becomes report.pdf.txt in both name=
  // and filename=.
  Strip(file, "report.pdf", "*.txt");
  const std::map<std::string, std::string> contents = [&] {
    TempDir out;
    folder = out.path().string() + "/";
    return Contents(Extract(file));
  }();
  EXPECT_EQ(contents.count("report.pdf"), 0u);
  EXPECT_EQ(contents.at("report.pdf.txt"), "%PDF-1.4\nfake report\n");
  const std::string rewritten = TempDir::read(file);
  EXPECT_NE(rewritten.find("Content-Type: application/pdf; name=\"report.pdf.txt\"\r\n"), std::string::npos);
  EXPECT_NE(rewritten.find("Content-Disposition: attachment; filename=\"report.pdf.txt\"\r\n"), std::string::npos);

  // Without "*" the pattern is the new name; uuencoded blocks are renamed
  // on their "begin" line.
  const std::string uu = dir.write("uu.tmp", Fixture("uuencode-blocks.eml"));
  // A pattern without "*" is used as the new name as it stands.
  Strip(uu, "fox.txt", "renamed.txt");
  EXPECT_EQ(NamesNow(uu), (std::vector<std::string>{"renamed.txt", "dot.bin"}));

  // Only the first "*" is replaced: "old-*-*" with "a.doc" gives "old-a.doc-*".
  EXPECT_EQ(ApplyNamePattern("old-*-*", "a.doc"), "old-a.doc-*");
  EXPECT_EQ(ApplyNamePattern("fixed.bin", "a.doc"), "fixed.bin");
}

TEST_F(Attachments, LongLinesOfKeptPartsSurviveARewrite) {
  // 70000 bytes is above the 16-bit range; a kept part's line must be copied whole, unlike the
  // 255-byte cut on extraction.
  const std::string longLine(70000, 'y');
  const std::string message = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n" +
                              longLine + "\r\n--b\r\nContent-Type: text/plain; name=x.txt\r\n\r\nx\r\n--b--\r\n.\r\n";
  const std::string file = dir.write("long.tmp", message);
  Strip(file, "x.txt", "");
  const std::string rewritten = TempDir::read(file);
  EXPECT_NE(rewritten.find("\r\n\r\n" + longLine + "\r\n--b\r\n"), std::string::npos);
  // The remaining part is text/plain with no name, so a default extraction finds nothing.
  EXPECT_TRUE(NamesNow(file).empty());
}

TEST_F(Attachments, TemplateVariableListsTheNames) {
  // The scoped root is what TMPDIR names below; after expansion it must hold no extracted files.
  testsupport::ScopedTempRoot temp;
  WireAttachmentEngine();
  TSMTPConnection record;
  record.MessageFile = dir.write("nested.tmp", Fixture("nested.eml"));
  // The variable expands to the part names joined by ", " in extraction order.
  const std::string text = ExpandSystemVariables(record, "[%%AttachmentNames%%]");
  ASSERT_TRUE(text.starts_with("[")) << text;
  const std::string names = text.substr(1, text.size() - 2);
  // ends_with is used because the HTML part's name is generated.
  EXPECT_TRUE(names.ends_with(".html, report.pdf, inner.txt, fwd.bin")) << names;
  // The extracted files and their folder are gone.
  const std::string tempRoot = std::getenv("TMPDIR");
  // Every file and every "attachments-" folder used for the names must be gone from the temp root.
  for (const auto& e : fs::recursive_directory_iterator(tempRoot)) {
    EXPECT_FALSE(e.is_regular_file()) << e.path();
    EXPECT_EQ(e.path().filename().string().find("attachments-"), std::string::npos) << e.path();
  }
  // A missing message gives an empty string of names.
  EXPECT_EQ(GetAttachmentNames(dir.file("missing.tmp")), "");
}

}  // namespace
