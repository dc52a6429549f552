// The FTP configuration file: a full site with every list reads and writes
// back byte for byte, the reading rules on small files, the unchanged-file
// skip, the legacy name, the owner-only write and a refused write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/FileUnit.h"
#include "pages/ftp/FTPConstUnit.h"
#include "store/settings/ServerPaths.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Reads the shared site fixture from the test data folder; each test writes it into its own
// temporary folder before loading, so the fixture itself is never loaded or overwritten.
std::string FixtureText() {
  return testsupport::TempDir::read((fs::path(CORVANE_TEST_DATA) / "ftp" / "ftpserver.dat").string());
}

// Encloses a body in the FTP root element; the reader only fills the model from text under that
// root, as the test on files without it shows.
std::string Wrap(const std::string& body) { return "<FTP>" + body + "</FTP>"; }

class FTPModelTest : public ::testing::Test {
 protected:
  // The site and task lists and the file stamp are shared state; clearing both here keeps the
  // unchanged-file skip from an earlier test from turning this test's first load into a no-op.
  FTPModelTest() {
    ClearFTPServices();
    FTPFileStamp().reset();
  }
  // Clears again so the next test, in this file or another, starts with an empty model and no
  // remembered file.
  ~FTPModelTest() override {
    ClearFTPServices();
    FTPFileStamp().reset();
  }
  testsupport::TempDir dir;
};

// The fixture holds one site with every list filled plus two tasks; saving must reproduce it
// exactly, so every field the reader keeps must also be written in the same order and spelling.
TEST_F(FTPModelTest, FullSiteWithEveryListRoundTripsByteForByte) {
  const std::string original = FixtureText();
  dir.write("in.dat", original);
  ASSERT_TRUE(LoadFTPServices(dir.file("in.dat")));
  ASSERT_EQ(FTPServices().size(), 1u);
  const TFTPService& site = FTPServices()[0];
  EXPECT_EQ(site.Name, "Main & Co");
  EXPECT_EQ(site.Welcome, "Welcome to <Main>");
  EXPECT_EQ(site.IP, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  ASSERT_EQ(site.Access.size(), 2u);
  // The quote inside the password checks that attribute escaping survives both reading and
  // writing.
  EXPECT_EQ(site.Access[0].Pass, "s3cr\"t");
  // 4294967295 is the largest 32-bit unsigned value; it must read without wrapping or clamping.
  EXPECT_EQ(site.Access[0].Options.DownloadAmountLimit, 4294967295u);
  // A negative ratio must keep its sign through the reader.
  EXPECT_EQ(site.Access[0].Options.UploadDownloadRatio, -2);
  EXPECT_EQ(site.Access[0].Permissions[0].Size, 1536u);
  EXPECT_TRUE(site.Access[0].Permissions[0].Inherit);
  EXPECT_FALSE(site.Access[0].Permissions[1].Inherit);
  EXPECT_TRUE(site.Groups[0].Integrated);
  ASSERT_EQ(FTPSyncTasks().size(), 2u);
  EXPECT_EQ(FTPSyncTasks()[0].Pass, "m&p");
  // FTPTimeParts splits the stored time of day into hours and minutes.
  int hours = 0, minutes = 0;
  FTPTimeParts(FTPSyncTasks()[0].At, hours, minutes);
  // Combining as hours times 100 plus minutes turns 7 and 5 into 705, the 07:05 the fixture holds.
  EXPECT_EQ(hours * 100 + minutes, 705);

  // The write covers both the sites and the task list, since the tasks share this file.
  ASSERT_TRUE(SaveFTPServices(dir.file("out.dat")));
  EXPECT_EQ(testsupport::TempDir::read(dir.file("out.dat")), original);
  // It holds passwords: owner-only.
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("out.dat").c_str(), &info), 0);
  // Masking with 0777 keeps only the permission bits, so 0600 means read and write for the owner
  // and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Each case reads a small file, checks the model, checks fragments of the written text, and then
// checks that what was written reads back equal and writes the same text again.
TEST_F(FTPModelTest, ReadingRulesAsWrittenBack) {
  struct Case {
    const char* name;
    std::string input;
    std::function<void(const std::vector<TFTPService>&, const std::vector<TFTPSyncTask>&)> check;
    std::vector<std::string> written;  // parts the written file holds
  };
  // The cases are independent: each reads into fresh local vectors instead of the shared model.
  const std::vector<Case> cases = {
      {"a site without a passive range gets the default range",
       Wrap("<HOST><NAME>a</NAME></HOST>"),
       [](const auto& s, const auto&) {
         // 4048 and 5191 are filled in when the site names no range, and they are then written out
         // explicitly.
         EXPECT_EQ(s[0].PassiveRangeFrom, 4048);
         EXPECT_EQ(s[0].PassiveRangeTo, 5191);
       },
       {"<PASSIVERANGEFROM>4048</PASSIVERANGEFROM>\r\n<PASSIVERANGETO>5191</PASSIVERANGETO>\r\n"}},
      {"a permission with only a path has every flag and is not inherited",
       Wrap("<HOST><ACCESS><ITEM><USER>u</USER><PERMISSIONS><ITEM PATH=\"/x/\"/></PERMISSIONS></ITEM></ACCESS></HOST>"),
       [](const auto& s, const auto&) {
         const TFTPPermission& p = s[0].Access[0].Permissions[0];
         EXPECT_TRUE(p.Read && p.Rename && p.Write && p.Delete && p.Append && p.List && p.Access && p.MakeDir &&
                     p.RemoveDir);
         // A bare permission item reads as not inherited, and it is written back with NOTINHERIT
         // set to 1.
         EXPECT_FALSE(p.Inherit);
         EXPECT_EQ(p.Size, 0u);
       },
       {"<ITEM PATH=\"/x/\" NOTINHERIT=\"1\" READ=\"1\" RENAME=\"1\" WRITE=\"1\" DELETE=\"1\" APPEND=\"1\" LIST=\"1\" "
        "ACCESS=\"1\" MAKEDIR=\"1\" REMOVEDIR=\"1\" SIZE=\"0\"/>"}},
      {"a schedule without days runs every day; a task without a schedule never",
       Wrap("<SYNC><ITEM><SCHEDULE EVERY=\"5\"/></ITEM><ITEM><DESCRIPTION>n</DESCRIPTION></ITEM></SYNC>"),
       [](const auto&, const auto& t) {
         // Index 0 is Sunday, matching the SU to SA order in the written text; a SCHEDULE element
         // without day attributes turns every day on.
         EXPECT_EQ(t[0].Days, (std::array<bool, 7>{true, true, true, true, true, true, true}));
         // Without a SCHEDULE element all seven days stay off, and the written schedule is all
         // zeros with AT 0:0.
         EXPECT_EQ(t[1].Days, (std::array<bool, 7>{}));
       },
       {"SU=\"1\" MO=\"1\" TU=\"1\" WE=\"1\" TH=\"1\" FR=\"1\" SA=\"1\" EVERY=\"5\"",
        "SU=\"0\" MO=\"0\" TU=\"0\" WE=\"0\" TH=\"0\" FR=\"0\" SA=\"0\" EVERY=\"0\" TYPE=\"0\" AT=\"0:0\""}},
      {"07:05 reads from 07:05 and 25:00 or 10:60 as midnight",
       Wrap("<SYNC><ITEM><SCHEDULE AT=\"07:05\"/></ITEM><ITEM><SCHEDULE AT=\"25:00\"/></ITEM>"
            "<ITEM><SCHEDULE AT=\"10:60\"/></ITEM></SYNC>"),
       [](const auto&, const auto& t) {
         // FTPTimeOf builds the same floating-point value from hours and minutes, hence the double
         // comparison; it is written back without leading zeros as 7:5.
         EXPECT_DOUBLE_EQ(t[0].At, FTPTimeOf(7, 5));
         // Hour 25 and minute 60 are both out of range, so each time falls back to 0, written as
         // 0:0.
         EXPECT_EQ(t[1].At, 0.0);
         EXPECT_EQ(t[2].At, 0.0);
       },
       {"AT=\"7:5\"", "AT=\"0:0\""}},
      {"names are lower-cased and paths made virtual; * stays",
       Wrap("<HOST><ALIAS><ITEM SOURCE=\"Pub\\Files\" DEST=\"D:\\Pub\\\"/></ALIAS>"
            "<ACCESS><ITEM><USER>Admin</USER><NAME>Ann Admin</NAME><PERMISSIONS><ITEM PATH=\"*\"/>"
            "<ITEM PATH=\"Docs\\Old\"/></PERMISSIONS></ITEM></ACCESS>"
            "<GROUPS><ITEM><NAME>Staff</NAME></ITEM></GROUPS></HOST>"),
       [](const auto& s, const auto&) {
         // The backslash source Pub\Files becomes the lower-case, slash-separated /pub/files/ with
         // leading and trailing slashes.
         EXPECT_EQ(s[0].Alias[0].Source, "/pub/files/");
         // The destination is a local path and is kept exactly as written, case and backslashes
         // included.
         EXPECT_EQ(s[0].Alias[0].Dest, "D:\\Pub\\");
         EXPECT_EQ(s[0].Access[0].User, "admin");
         EXPECT_EQ(s[0].Access[0].Name, "Ann Admin");
         // The wildcard path is left alone rather than made virtual.
         EXPECT_EQ(s[0].Access[0].Permissions[0].Path, "*");
         EXPECT_EQ(s[0].Access[0].Permissions[1].Path, "/docs/old/");
         EXPECT_EQ(s[0].Groups[0].Name, "staff");
       },
       {"<USER>admin</USER>", "<NAME>staff</NAME>", "SOURCE=\"/pub/files/\""}},
      {"tasks inside a site join the task list and go back under FTP",
       Wrap("<HOST><NAME>a</NAME><SYNC><ITEM><DESCRIPTION>inner</DESCRIPTION></ITEM></SYNC></HOST>"
            "<SYNC><ITEM><DESCRIPTION>outer</DESCRIPTION></ITEM></SYNC>"),
       [](const auto& s, const auto& t) {
         ASSERT_EQ(s.size(), 1u);
         ASSERT_EQ(t.size(), 2u);
         EXPECT_EQ(t[0].Description, "inner");
         EXPECT_EQ(t[1].Description, "outer");
       },
       {"</HOST>\r\n<SYNC><ITEM><DESCRIPTION>inner</DESCRIPTION>"}},
      {"a group name longer than 63 is cut, a site path gets its slash",
       Wrap("<HOST><PATH>C:\\ftp</PATH><ACCESS><ITEM><GROUP>" + std::string(70, 'g') +
            "</GROUP></ITEM></ACCESS></HOST>"),
       [](const auto& s, const auto&) {
         // 70 characters in, 63 kept.
         EXPECT_EQ(s[0].Access[0].Group, std::string(63, 'g'));
         // A site path without a trailing backslash gets one.
         EXPECT_EQ(s[0].Path, "C:\\ftp\\");
       },
       {"<GROUP>" + std::string(63, 'g') + "</GROUP>"}},
      {"numbers take their leading digits, element flags only 1, attribute flags any non-zero byte",
       Wrap("<HOST><MAXUSERS>12abc</MAXUSERS><LOGGING>2</LOGGING><REQUIREOTP>1</REQUIREOTP>"
            "<IPACCESS><ITEM IP=\"x\" IPMODE=\"257\"/></IPACCESS></HOST>"
            "<SYNC><ITEM><SOURCE TYPE=\"2\" RECURSIVE=\"256\"/><SCHEDULE SU=\"3\" MO=\"0\"/></ITEM></SYNC>"),
       [](const auto& s, const auto& t) {
         // Only the leading digits count, so "12abc" reads as 12 and is written back as 12.
         EXPECT_EQ(s[0].MaxUsers, 12);
         // An element flag is true only for the text 1, so 2 reads as false.
         EXPECT_FALSE(s[0].Logging);
         EXPECT_TRUE(s[0].RequireOTP);
         // 257 is 256 plus 1, so its low byte gives 1.
         EXPECT_EQ(s[0].IPAccess[0].IPMode, 1);
         EXPECT_EQ(t[0].SourceType, 2);
         EXPECT_FALSE(t[0].Recursive);  // low byte 0
         // SU="3" is a non-zero byte, so Sunday is on and is written back as 1.
         EXPECT_TRUE(t[0].Days[0]);
         EXPECT_FALSE(t[0].Days[1]);
       },
       {"<MAXUSERS>12</MAXUSERS>", "<LOGGING>0</LOGGING>", "SU=\"1\" MO=\"0\""}},
      {"empty texts are written as empty elements and empty attributes left out",
       Wrap("<HOST/><SYNC><ITEM/></SYNC>"),
       [](const auto& s, const auto& t) {
         // Self-closing HOST and ITEM elements still produce one site and one task, each with
         // default values.
         ASSERT_EQ(s.size(), 1u);
         ASSERT_EQ(t.size(), 1u);
       },
       {"<NAME/>\r\n<DESCRIPTION/>\r\n<PATH/>\r\n<WELCOME/>", "<IP/>\r\n<ALIAS/>\r\n<IPACCESS/>\r\n<ACCESS/>",
        "<SOURCE TYPE=\"0\" RECURSIVE=\"0\"/>", "<DESTINATION/>"}},
  };
  for (const Case& c : cases) {
    // Labels any failure in this pass with the case's name.
    SCOPED_TRACE(c.name);
    std::vector<TFTPService> services;
    std::vector<TFTPSyncTask> tasks;
    ASSERT_TRUE(FTPServicesFromXML(c.input, services, tasks));
    c.check(services, tasks);
    const std::string written = FTPServicesToXML(services, tasks);
    // On a miss the whole written text is printed to show what was produced.
    for (const std::string& part : c.written) EXPECT_NE(written.find(part), std::string::npos) << written;
    // What was written reads back as the same model and writes the same text.
    std::vector<TFTPService> again;
    std::vector<TFTPSyncTask> againTasks;
    ASSERT_TRUE(FTPServicesFromXML(written, again, againTasks));
    // Comparing whole vectors relies on equality operators for the site and task types.
    EXPECT_EQ(again, services);
    EXPECT_EQ(againTasks, tasks);
    // The second write must equal the first, so writing is stable after one read and write.
    EXPECT_EQ(FTPServicesToXML(again, againTasks), written);
  }
}

// Only the file's own content is compared below; the in-memory edits stand for what the page
// copied into the model after the first load.
TEST_F(FTPModelTest, AnUnchangedFileIsNotReadAgainAndKeepsTheModel) {
  dir.write("ftp.dat", FixtureText());
  ASSERT_TRUE(LoadFTPServices(dir.file("ftp.dat")));
  // What the page copied in since stays while the file is unchanged.
  FTPServices()[0].Name = "changed in memory";
  FTPSyncTasks().clear();
  // A second load of the unchanged file returns false and leaves both lists exactly as edited in
  // memory.
  EXPECT_FALSE(LoadFTPServices(dir.file("ftp.dat")));
  EXPECT_EQ(FTPServices()[0].Name, "changed in memory");
  EXPECT_TRUE(FTPSyncTasks().empty());
  // A changed file is read again.
  dir.write("ftp.dat", Wrap("<HOST><NAME>other site</NAME></HOST>"));
  ASSERT_TRUE(LoadFTPServices(dir.file("ftp.dat")));
  EXPECT_EQ(FTPServices()[0].Name, "other site");
}

TEST_F(FTPModelTest, MissingFileOrNoFTPElementEmptiesTheModel) {
  // The three contents are an empty file, a file with another root element, and five bytes that
  // start with a NUL before "<FTP"; the length argument keeps the NUL in the string.
  for (const std::string& content : {std::string(), std::string("<OTHER><HOST/></OTHER>"), std::string("\0<FTP", 5)}) {
    SCOPED_TRACE(content);
    // The stamp is reset so each pass really reads its file.
    FTPFileStamp().reset();
    // Two sites are put in first so the emptying can be seen.
    FTPServices().resize(2);
    dir.write("odd.dat", content);
    EXPECT_FALSE(LoadFTPServices(dir.file("odd.dat")));
    EXPECT_TRUE(FTPServices().empty());
  }
  FTPServices().resize(2);
  // A file that does not exist empties the model the same way.
  EXPECT_FALSE(LoadFTPServices(dir.file("missing.dat")));
  EXPECT_TRUE(FTPServices().empty());
}

TEST_F(FTPModelTest, WithoutANameTheLegacyFileTakesTheNewNameWhenFree) {
  // The configuration folder is global; it is saved here and restored at the end, which is reached
  // because every check before it is non-fatal.
  const std::string saved = ConfigFolder();
  // The trailing slash matters because the default file names are appended directly to the folder.
  SetConfigFolder(dir.path().string() + "/");
  dir.write("ftpserver.cfg", Wrap("<HOST><NAME>legacy</NAME></HOST>"));
  // An empty name makes the load use the default file in the configuration folder.
  EXPECT_TRUE(LoadFTPServices(""));
  EXPECT_EQ(FTPServices().at(0).Name, "legacy");
  // With no new-name file present, the legacy file is renamed to the new name and then read.
  EXPECT_FALSE(fs::exists(dir.file("ftpserver.cfg")));
  EXPECT_TRUE(fs::exists(dir.file("ftpserver.dat")));
  // With both present neither moves.
  dir.write("ftpserver.cfg", Wrap("<HOST><NAME>older</NAME></HOST>"));
  // Without this reset the unchanged .dat file would be skipped and the check below would not show
  // which file was read.
  FTPFileStamp().reset();
  EXPECT_TRUE(LoadFTPServices(""));
  // When both files exist, the new-name file is read and the legacy file is left in place.
  EXPECT_EQ(FTPServices().at(0).Name, "legacy");
  EXPECT_TRUE(fs::exists(dir.file("ftpserver.cfg")));
  SetConfigFolder(saved);
}

TEST_F(FTPModelTest, ARefusedWriteFailsAndKeepsTheModel) {
  // A folder in the file's place refuses the replace, whoever runs the test.
  fs::create_directories(dir.path() / "ftpserver.dat" / "inside");
  FTPServices().resize(1);
  EXPECT_FALSE(SaveFTPServices(dir.file("ftpserver.dat")));
  // After the failed save the model keeps its single site.
  EXPECT_EQ(FTPServices().size(), 1u);
  // The folder survives the failed save untouched.
  EXPECT_TRUE(fs::is_directory(dir.path() / "ftpserver.dat" / "inside"));
}

}  // namespace
