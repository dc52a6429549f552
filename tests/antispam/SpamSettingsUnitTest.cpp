/*
 * Tests the spam.dat settings text: writing every key in a fixed order, reading it back with
 * per-form normalisation, and loading or saving the file through LoadSaveSpamSettings, where mode
 * 0 reads and mode 1 writes. The text tests work on plain TSpamSettings values. The file tests go
 * through the process-wide settings, the SettingsRead engine hook and the spam folder sources, all
 * of which the fixture's TearDown restores after each test.
 */
#include "antispam/SpamEngineServices.h"
#include "antispam/SpamSettingsUnit.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/TempDir.h"

namespace {

// The file a fresh installation writes: every key, in order, with its default.
const char* const kDefaultFile =
    "SpamBayesian=1\r\nSpamBayesianNoTag=0\r\nSpamBayesianIgnoreMissing=1\r\nSpamPercentage=90\r\n"
    "AddSubject=1\r\nAddSubjectString=[Spam]\r\nOutgoingRules=0\r\nAutoIndexing=0\r\n"
    "IndexGenuinePercentage=30\r\nIndexSpamPercentage=99\r\nArchiveIndexedMessages=1\r\n"
    "IgnoreMessagesLarger=96\r\nMessageBalance=100\r\nMaxIndexMessagesPerDay=1000\r\nIndexUsers=\r\n"
    "BypassLocalIPs=1\r\nWordStopList=fw;re\r\nUseSpamFolder=0\r\nDeleteSpamMailOlder=3\r\nSpamUseIMAP=1\r\n"
    "SpamBypassNonUsers=1\r\nSpamBypassGroupware=1\r\nSpamCustomUsers=1\r\nSpamIMAPFolder=Spam\r\n"
    "SpamCustomLow=9\r\nSpamCustomMedium=6\r\nSpamCustomHigh=3\r\nSpamMaxThreads=8\r\n"
    "SkipIndexingForCharsets=gb2312;big5\r\nCharsetSpam=1\r\nMissingCharset=1\r\nSpamUpdate=0\r\n"
    "SpamUpdateDays=0\r\nSpamUpdateTime=0:00\r\nSpamUseCustomDB=1\r\n"
    "SpamUpdateURL=http://update.example.com/update/spam.xml\r\nSpamUpdateProxy=\r\nSpamFilterRecords=7,0,1\r\n"
    "SpamHTMLPartsOnly=1\r\nSpamHTMLExternalURL=1\r\nSpamHTMLNoText=1\r\nSpamHTMLScript=1\r\nSpamHTMLEqual=1\r\n"
    "SpamBlankMail=1\r\nSpamHTMLOtherFilters=\r\nSpamChallenge=0\r\nSpamChallengeLocalDomains=0\r\n"
    "SpamChallengeAddOutgoing=1\r\nSpamChallengeMarked=0\r\nSpamChallengeUnMarked=0\r\nSpamChallengeManual=0\r\n"
    "SpamChallengeExpires=7\r\nSpamChallengeURL=\r\nSpamChallengeConnection=TarnwickSpamChallenge\r\n"
    "SpamChallengeEmailFrom=<>\r\nSpamChallengeMailFrom=\"Challenge Response\" <challenge@example.com>\r\n"
    "SpamChallengePerc=0\r\nSpamChallengeSpam=90\r\nSpamChallengeGenuine=30\r\nSpamChallengeSeparateUsers=0\r\n"
    "SpamChallengeSAPerc=0\r\nSpamChallengeSASpam=3\r\nSpamChallengeSAGenuine=2\r\nSpamChallengeGroupWare=1\r\n"
    "SpamChallengeSendOnce=1\r\nSpamChallengeFont=Arial\r\nSpamChallengeFontSize=22\r\nSpamAssassinEnabled=1\r\n"
    "SpamAssassinMarked=1\r\nSpamAssassinRulesPath=\r\nSpamAssassinReporting=0\r\nSpamAssassinNoCustom=0\r\n"
    "SpamAssassinMaxScore=10\r\nSpamMaxText=4\r\nSAScore=1\r\nSAQuarantine=0\r\nSAQuarantineScore=7.00\r\n"
    "SADelete=0\r\nSADeleteScore=10.00\r\nSAScoreValue=3.00\r\nQuarantineAddress=\r\nSpamGLActive=0\r\n"
    "SpamGLAllow=120\r\nSpamGLPending=4\r\nSpamGLAuthorized=30\r\nSpamGLResponse=\r\nSpamGLMode=0\r\n"
    "SpamGLDisconnect=1\r\nCharsetSpamScore=3.00\r\nMissingCharsetScore=3.00\r\nSpamHTMLPartsOnlyScore=2.00\r\n"
    "SpamHTMLExternalURLScore=2.00\r\nSpamHTMLNoTextScore=2.00\r\nSpamHTMLScriptScore=2.00\r\n"
    "SpamHTMLEqualScore=2.00\r\nSpamHTMLOtherFiltersScore=2.00\r\nSpamBlankMailScore=1.00\r\nSpamHashActive=0\r\n"
    "SpamHashScore=3.00\r\nSpamHashThreshold=10\r\nSpamHashThresholdExpire=10\r\nSpamHashExpire=360\r\n";

// Restores the process-wide settings and folder after each test.
class SpamSettingsFile : public ::testing::Test {
 protected:
  // ResolveSpamFolder runs after the sources are cleared, so a folder resolved by one test does
  // not carry over to the next.
  void TearDown() override {
    SetSpamSettings(TSpamSettings{});
    SetSpamEngineServices({});
    SetSpamFolderSources("", "");
    ResolveSpamFolder();
  }
  testsupport::TempDir dir;
};

TEST(SpamSettingsText, DefaultsGiveEveryKeyInOrder) {
  EXPECT_EQ(SpamSettingsText(TSpamSettings{}), kDefaultFile);
}

TEST(SpamSettingsText, ReadingTheDefaultFileGivesTheDefaults) {
  // Each changed field differs from its default, so the test fails unless reading the file sets
  // every one of them back.
  TSpamSettings changed;
  changed.SpamBayesian = false;
  changed.WordStopList = ";x;";
  changed.SpamPercentage = 0.5;
  changed.SpamUpdateTime = 0.5;
  ReadSpamSettingsText(kDefaultFile, changed);
  EXPECT_EQ(changed, TSpamSettings{});
}

TEST(SpamSettingsText, EveryFormSurvivesARoundTrip) {
  TSpamSettings s;
  s.SpamBayesian = false;
  // SpamPercentage is a fraction written as a whole percent (0.29 as 29), SpamUpdateTime a
  // fraction of a day written as H:MM, and SpamAssassinMaxScore is in hundredths written as whole
  // points (1200 as 12).
  s.SpamPercentage = 0.29;
  s.AddSubjectString = "*** SPAM %s ***";
  s.OutgoingRules = 2;
  s.IndexGenuinePercentage = -5;
  s.IndexUsers = ";a@b.test;c@d.test;";
  s.WordStopList = ";fw;re;x;";
  // 4000000000 is above the signed 32-bit range, so this checks that the large value survives
  // writing and reading.
  s.DeleteSpamMailOlder = 4000000000u;
  s.SkipIndexingForCharsets = "koi8-r";
  // 0x41 is written in decimal, as 65.
  s.SpamUpdateDays = 0x41;
  // 7:05 is 7 * 60 + 5 = 425 minutes, stored as 425 / 1440 of a day.
  s.SpamUpdateTime = (7 * 60 + 5) / 1440.0;
  s.SpamChallengeConnection = "dsn;user;pass=word;host;0";
  s.SpamAssassinMaxScore = 1200;
  s.SAQuarantineScore = 7.5;
  s.SADeleteScore = -1.25;
  s.QuarantineAddress = "q1@x.test;q2@x.test";
  s.SpamGLMode = 3;
  s.SpamHashExpire = 0;

  const std::string text = SpamSettingsText(s);
  TSpamSettings back;
  ReadSpamSettingsText(text, back);
  // Doubles compare after the file's own precision.
  EXPECT_DOUBLE_EQ(back.SpamPercentage, 0.29);
  EXPECT_DOUBLE_EQ(back.SpamUpdateTime, s.SpamUpdateTime);
  // Copying the two doubles back lets the whole-struct comparison check every other field exactly.
  back.SpamPercentage = s.SpamPercentage;
  back.SpamUpdateTime = s.SpamUpdateTime;
  EXPECT_EQ(back, s);
  // Writing the read-back values gives the same text, so a second round trip changes nothing.
  EXPECT_EQ(SpamSettingsText(back), text);
  // WordStopList is written without its outer semicolons, although it is held with them.
  for (const char* line : {"SpamPercentage=29\r\n", "WordStopList=fw;re;x\r\n", "SpamUpdateTime=7:05\r\n",
                           "SpamAssassinMaxScore=12\r\n", "SADeleteScore=-1.25\r\n", "SpamUpdateDays=65\r\n",
                           "DeleteSpamMailOlder=4000000000\r\n", "SpamChallengeConnection=dsn;user;pass=word;host;0\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(SpamSettingsText, ValuesAreNormalisedByTheirForm) {
  // Each row reads one line into default settings and shows one field. Keys ignore case and spaces
  // around the equals sign; stop words and index users are trimmed, lowered and wrapped in
  // semicolons, while charsets keep their case and get no outer semicolons; a decimal comma is
  // accepted; 2 and yes both clear a flag; a malformed or too large number gives 0, but $ reads
  // hex ($10 is 16); SpamGLMode keeps the low byte (258 is 256 + 2); a line without an equals sign
  // or with an unknown key is ignored.
  struct Case {
    const char* line;
    // Each row's function turns its field into text; doubles are scaled and rounded first, so the
    // string compare does not depend on how floats print.
    std::string (*shown)(const TSpamSettings&);
    const char* expected;
  } cases[] = {
      {"spampercentage = 75", [](const TSpamSettings& s) { return std::to_string(std::lround(s.SpamPercentage * 1000)); }, "750"},
      {"WordStopList= FW ; re ;x ", [](const TSpamSettings& s) { return s.WordStopList; }, ";fw;re;x;"},
      {"IndexUsers=User@Example.TEST", [](const TSpamSettings& s) { return s.IndexUsers; }, ";user@example.test;"},
      {"SkipIndexingForCharsets= GB2312 ; Big5 ", [](const TSpamSettings& s) { return s.SkipIndexingForCharsets; }, "GB2312;Big5"},
      {"SpamAssassinMaxScore=12", [](const TSpamSettings& s) { return std::to_string(s.SpamAssassinMaxScore); }, "1200"},
      {"SAQuarantineScore=7,5", [](const TSpamSettings& s) { return std::to_string(s.SAQuarantineScore); }, "7.500000"},
      {"SAQuarantineScore=7.5", [](const TSpamSettings& s) { return std::to_string(s.SAQuarantineScore); }, "7.500000"},
      {"SADeleteScore=-2,25", [](const TSpamSettings& s) { return std::to_string(s.SADeleteScore); }, "-2.250000"},
      {"SpamBayesian=2", [](const TSpamSettings& s) { return std::to_string(s.SpamBayesian); }, "0"},
      {"SpamBayesian=yes", [](const TSpamSettings& s) { return std::to_string(s.SpamBayesian); }, "0"},
      {"SpamChallenge=1", [](const TSpamSettings& s) { return std::to_string(s.SpamChallenge); }, "1"},
      {"SpamMaxThreads=12abc", [](const TSpamSettings& s) { return std::to_string(s.SpamMaxThreads); }, "0"},
      {"SpamMaxThreads=$10", [](const TSpamSettings& s) { return std::to_string(s.SpamMaxThreads); }, "16"},
      {"SpamMaxThreads=99999999999", [](const TSpamSettings& s) { return std::to_string(s.SpamMaxThreads); }, "0"},
      {"SpamGLMode=258", [](const TSpamSettings& s) { return std::to_string(s.SpamGLMode); }, "2"},
      {"SpamUpdateTime=23:59", [](const TSpamSettings& s) { return std::to_string(std::lround(s.SpamUpdateTime * 1440)); }, "1439"},
      // Not a time of day: the previous value (midnight) stays.
      {"SpamUpdateTime=24:00", [](const TSpamSettings& s) { return std::to_string(s.SpamUpdateTime); }, "0.000000"},
      {"SpamUpdateTime=7:60", [](const TSpamSettings& s) { return std::to_string(s.SpamUpdateTime); }, "0.000000"},
      {"AddSubjectString=", [](const TSpamSettings& s) { return s.AddSubjectString; }, "[Spam]"},
      {"AddSubjectString=a=b = c", [](const TSpamSettings& s) { return s.AddSubjectString; }, "a=b = c"},
      {"AddSubjectString [x]", [](const TSpamSettings& s) { return s.AddSubjectString; }, "[Spam]"},
      {"NoSuchKey=1", [](const TSpamSettings& s) { return SpamSettingsText(s); }, kDefaultFile},
  };
  for (const Case& c : cases) {
    TSpamSettings s;
    ReadSpamSettingsText(c.line, s);
    EXPECT_EQ(c.shown(s), c.expected) << c.line;
  }
}

TEST(SpamSettingsText, LaterLinesWinAndLineEndsMayBeLFOrCRLF) {
  TSpamSettings s;
  // The first line ends in LF alone, an empty line sits in the middle, the key's case differs and
  // the last line has no line end; all are read, and the later SpamIMAPFolder wins.
  ReadSpamSettingsText("SpamIMAPFolder=First\nSpamMaxThreads=3\r\n\r\nSPAMIMAPFOLDER=Second\r\nSpamGLAllow=60", s);
  EXPECT_EQ(s.SpamIMAPFolder, "Second");
  EXPECT_EQ(s.SpamMaxThreads, 3);
  EXPECT_EQ(s.SpamGLAllow, 60);
}

TEST(SpamSettingsText, ALineBreakInAValueCannotAddASetting) {
  TSpamSettings s;
  // The CR and LF in the value are each written as a space, so the text stays on one line and
  // SpamChallenge keeps its default.
  s.AddSubjectString = "[Spam]\r\nSpamChallenge=1";
  const std::string text = SpamSettingsText(s);
  TSpamSettings back;
  ReadSpamSettingsText(text, back);
  EXPECT_FALSE(back.SpamChallenge);
  EXPECT_EQ(back.AddSubjectString, "[Spam]  SpamChallenge=1");
}

TEST_F(SpamSettingsFile, AFileSetsOnlyTheKeysItNames) {
  // The file names only SpamPercentage, so the SpamIMAPFolder set beforehand must survive the
  // read.
  const std::string file = dir.write("spam.dat", "SpamPercentage=75\r\n");
  TSpamSettings before;
  before.SpamIMAPFolder = "Junk";
  SetSpamSettings(before);
  int reads = 0;
  // The hook counts reads, showing it fires once per load whether or not the file exists.
  SetSpamEngineServices({.SettingsRead = [&reads] { ++reads; }, .MarkHeaders = {}});
  EXPECT_TRUE(LoadSaveSpamSettings(file, 0));
  EXPECT_DOUBLE_EQ(SpamSettings()->SpamPercentage, 0.75);
  EXPECT_EQ(SpamSettings()->SpamIMAPFolder, "Junk");
  EXPECT_EQ(reads, 1);
  // A missing file changes nothing, but the rules are still reloaded.
  EXPECT_FALSE(LoadSaveSpamSettings(dir.file("missing.dat"), 0));
  EXPECT_DOUBLE_EQ(SpamSettings()->SpamPercentage, 0.75);
  EXPECT_EQ(reads, 2);
  // An empty file is read and changes nothing.
  EXPECT_TRUE(LoadSaveSpamSettings(dir.write("empty.dat", ""), 0));
  EXPECT_EQ(SpamSettings()->SpamIMAPFolder, "Junk");
  // Mode 2 returns false even for a file that exists and has just been read.
  EXPECT_FALSE(LoadSaveSpamSettings(file, 2));
}

TEST_F(SpamSettingsFile, WritingGivesAPrivateFileReplacedWhole) {
  // The old file is 50000 bytes with mode 0644, so the checks below show the write replaces it
  // whole and narrows it to owner-only 0600.
  const std::string file = dir.write("spam.dat", std::string(50000, 'x'));
  ::chmod(file.c_str(), 0644);
  TSpamSettings s;
  s.SpamChallengeConnection = "dsn;sa;secret;host;0";
  SetSpamSettings(s);
  ASSERT_TRUE(LoadSaveSpamSettings(file, 1));
  EXPECT_EQ(testsupport::TempDir::read(file), SpamSettingsText(s));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Missing parent folders are created, and the new file is 0600 as well.
  const std::string fresh = dir.file("new/folder/spam.dat");
  ASSERT_TRUE(LoadSaveSpamSettings(fresh, 1));
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SpamSettingsFile, AnEmptyNameUsesTheSpamFolder) {
  // With no folder sources set there is no folder, and saving under an empty name fails.
  EXPECT_EQ(ResolveSpamFolder(), "");
  EXPECT_FALSE(LoadSaveSpamSettings("", 1));

  const std::string install = dir.path().string() + "/";
  SetSpamFolderSources(install, "");
  EXPECT_EQ(SpamFolder(), "");  // resolved only when asked
  TSpamSettings s;
  s.SpamGLAllow = 77;
  SetSpamSettings(s);
  ASSERT_TRUE(LoadSaveSpamSettings("", 1));
  // The install source gives install plus spam\\, and the file lands in that spam subfolder.
  EXPECT_EQ(SpamFolder(), install + "spam\\");
  EXPECT_NE(testsupport::TempDir::read(dir.file("spam/spam.dat")).find("SpamGLAllow=77\r\n"), std::string::npos);

  const std::string shared = dir.path().string() + "/shared";
  dir.write("shared/spam.dat", "SpamGLAllow=5\r\n");
  // When both sources are set the shared one is used, and reading from it loads its SpamGLAllow of
  // 5.
  SetSpamFolderSources(install, shared);
  ASSERT_TRUE(LoadSaveSpamSettings("", 0));
  EXPECT_EQ(SpamFolder(), shared + "\\");
  EXPECT_EQ(SpamSettings()->SpamGLAllow, 5);
}

}  // namespace
