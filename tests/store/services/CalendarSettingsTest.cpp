// The calendar settings file: what is written reads back the same, keys and
// values as the service and older consoles write them, the database type
// that overrides the file, and a file that could not be read is never
// written over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "store/services/CalendarSettings.h"
#include "support/TestInstallation.h"

namespace {

// Each test starts and ends with the settings reset, so values set through the shared
// CalendarSettings() object in one test never reach the next.
class CalendarSettingsTest : public ::testing::Test {
 protected:
  CalendarSettingsTest() { ResetCalendarSettings(); }
  ~CalendarSettingsTest() override { ResetCalendarSettings(); }

  // This is the native path of the settings file inside the temporary installation. Tests pass it
  // when they load or save an explicit path rather than the default one.
  std::string Path() const { return installation.Native("calendar/calendar.dat"); }
  // The reset comes first, so only the written text decides what is read. EXPECT_EQ is used
  // because ASSERT_* cannot leave a function that returns a value, and the caller still gets the
  // settings to check.
  const TCalendarSettings& Load(const std::string& text) {
    ResetCalendarSettings();
    installation.Write("calendar/calendar.dat", text);
    EXPECT_EQ(LoadCalendarSettings(), TFetchResult::Ok);
    return CalendarSettings();
  }

  testsupport::TestInstallation installation;
};

TEST_F(CalendarSettingsTest, WhatIsWrittenReadsBackTheSame) {
  TCalendarSettings& s = CalendarSettings();
  s.DBOptions = {true, false};
  s.AutoCreate = false;
  // The double "=", the empty field after ";;" and the "|" all have to come back verbatim. A key
  // is split from its value only at the first "=".
  s.ConnectionString = "Driver=PG;Server=db;Pwd=a=b==c;;0|extra=1";  // "=" in the password
  s.CalendarSender = "calendar@example.com";
  // The "#" stays part of the value, as the expected file shows, so a value is never cut at a
  // comment mark.
  s.CalendarFrom = "Calendar \xC3\xA9v\xC3\xA9nements # not a comment";
  s.CalendarAnonymous = false;
  s.CalendarAttachments = "files\\att\\";
  // A negative cache survives both save and load. Only values above 1024 are cut on reading, as
  // the read test shows.
  s.Cache = -7;
  s.CalendarSourceDSN = "DSN=old;UID=x";
  s.CalendarDestDSN = "DSN=new";
  ASSERT_TRUE(SaveCalendarSettings());
  // The file holds one key=value line per setting with CRLF endings, in a fixed key order.
  // DBOptions becomes the MagicQuotes and ODBCCursors lines, and every flag is written as 1 or 0.
  EXPECT_EQ(installation.Read("calendar/calendar.dat"),
            "MagicQuotes=1\r\nODBCCursors=0\r\nAutoCreate=0\r\n"
            "ConnectionString=Driver=PG;Server=db;Pwd=a=b==c;;0|extra=1\r\n"
            "CalendarSender=calendar@example.com\r\n"
            "CalendarFrom=Calendar \xC3\xA9v\xC3\xA9nements # not a comment\r\n"
            "CalendarAnonymous=0\r\nCalendarAttachments=files\\att\\\r\nCache=-7\r\n"
            "CalendarSourceDSN=DSN=old;UID=x\r\nCalendarDestDSN=DSN=new\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the connection text may hold a password

  // The saved values are copied before the reset, which empties the shared object.
  const TCalendarSettings written = s;
  ResetCalendarSettings();
  EXPECT_EQ(LoadCalendarSettings(Path()), TFetchResult::Ok);
  TCalendarSettings read = CalendarSettings();
  // AttachmentsFolder is worked out on load. A relative CalendarAttachments is joined to the
  // install folder plus "calendar\\", so "files\\att\\" gives "<install>calendar\\files\\att\\".
  EXPECT_EQ(read.AttachmentsFolder, installation.Install() + "calendar\\files\\att\\");
  read.AttachmentsFolder = written.AttachmentsFolder;  // derived, not stored
  // The comparison runs over every remaining field, so any value lost or changed by the save and
  // load fails here.
  EXPECT_TRUE(read == written);

  // A line break in a text would start a line of its own.
  CalendarSettings().CalendarSender = "a\r\nCache=1";
  ASSERT_TRUE(SaveCalendarSettings(Path()));
  ResetCalendarSettings();
  LoadCalendarSettings(Path());
  // CR and LF each become a blank, giving two spaces, so "Cache=1" stays inside the sender text.
  EXPECT_EQ(CalendarSettings().CalendarSender, "a  Cache=1");
  // Cache still holds the -7 saved earlier, which shows the embedded "Cache=1" was not read as a
  // line of its own.
  EXPECT_EQ(CalendarSettings().Cache, -7);
}

TEST_F(CalendarSettingsTest, ReadsKeysAndValuesAsTheFileHoldsThem) {
  // At 300 characters this text is longer than the 255 that a read value keeps.
  const std::string longText(300, 'x');
  struct Case {
    const char* name;
    std::string file;
    bool calendarInDatabase;
    bool magicQuotes, odbcCursors, autoCreate;
    std::string connection;
    std::int32_t cache;
    int type;
  } cases[] = {
      {"defaults from an empty file", "", false, false, true, true, "TarnwickCalendar", 64, 0},
      {"key in any case, only 1 sets a flag", "magicquotes=1\r\nODBCCURSORS=true\r\nAutoCreate = 2\n", false, true,
       false, false, "TarnwickCalendar", 64, 0},
      {"empty value and no \"=\" keep the value", "ConnectionString=\r\nConnectionString\r\nCache=\r\n", false, false,
       true, true, "TarnwickCalendar", 64, 0},
      {"everything after the first \"=\"", "ConnectionString = DSN=cal;PWD=p=w \r\n", false, false, true, true,
       "DSN=cal;PWD=p=w", 64, 0},
      {"cache above 1024", "Cache=5000\r\n", false, false, true, true, "TarnwickCalendar", 1024, 0},
      {"bad number", "Cache=many\r\nAutoCreate=x\r\n", false, false, true, false, "TarnwickCalendar", 0, 0},
      {"type 3 from the connection text", "MagicQuotes=0\r\nODBCCursors=0\r\nConnectionString=a;b;c;d;3;f|x;x;x;x;0\r\n",
       false, true, true, true, "a;b;c;d;3;f|x;x;x;x;0", 64, 3},
      {"fifth field only before the bar", "MagicQuotes=1\r\nODBCCursors=0\r\nConnectionString=a;b|c;d;3\r\n", false,
       true, false, true, "a;b|c;d;3", 64, 0},
      {"fifth field 0 and the record's type", "MagicQuotes=1\r\nODBCCursors=0\r\nConnectionString=a;b;c;d;0\r\n",
       true, false, true, true, "a;b;c;d;0", 64, 1},
      {"text cut to 255", "ConnectionString=" + longText + "\r\n", false, false, true, true, longText.substr(0, 255),
       64, 0},
  };
  // Defaults from an empty file are MagicQuotes off, ODBCCursors on, AutoCreate on, cache 64 and
  // type 0. A flag is set only by the exact value "1", and a bad number gives 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server's calendar-in-database flag is set for each case, because the last case expects
    // type 1 only while it is on.
    ServerSettings().SetCalendarInDatabase(c.calendarInDatabase);
    const TCalendarSettings& s = Load(c.file);
    EXPECT_EQ(s.DBOptions.MagicQuotes, c.magicQuotes);
    EXPECT_EQ(s.DBOptions.ODBCCursors, c.odbcCursors);
    EXPECT_EQ(s.AutoCreate, c.autoCreate);
    EXPECT_EQ(s.ConnectionString, c.connection);
    EXPECT_EQ(s.Cache, c.cache);
    // The type comes from the fifth ";" field of the connection text before any "|". In
    // "a;b;c;d;3;f|…" that field is 3, while "a;b|c;d;3" has no fifth field before the bar and
    // gives 0. Where the type is nonzero, the expected flags differ from the file's MagicQuotes
    // and ODBCCursors lines.
    EXPECT_EQ(s.DatabaseType, c.type);
  }
}

// A relative folder is placed under "<install>calendar\\". "d:\\att" and "/srv/att/" are kept as
// given, with a backslash added only where no separator ends the text.
TEST_F(CalendarSettingsTest, TheAttachmentsFolderFollowsTheCalendarFolder) {
  EXPECT_EQ(Load("").AttachmentsFolder, installation.Install() + "calendar\\attachments\\");
  EXPECT_EQ(Load("CalendarAttachments=files\\").AttachmentsFolder, installation.Install() + "calendar\\files\\");
  EXPECT_EQ(Load("CalendarAttachments=d:\\att").AttachmentsFolder, "d:\\att\\");
  EXPECT_EQ(Load("CalendarAttachments=/srv/att/").AttachmentsFolder, "/srv/att/");
  // The folder of "path.dat" wins over the install folder.
  SetCalendarFolder("/srv/calendar");
  // The chosen folder gets a backslash appended, even though it is written with slashes.
  EXPECT_EQ(ResolveCalendarFolder(), "/srv/calendar\\");
  ResetCalendarSettings();
  // No file exists under the new folder, so the load reports Missing. The attachments folder is
  // still derived from the calendar folder.
  EXPECT_EQ(LoadCalendarSettings(), TFetchResult::Missing);
  EXPECT_EQ(CalendarSettings().AttachmentsFolder, "/srv/calendar\\attachments\\");
}

TEST_F(CalendarSettingsTest, AFileThatCouldNotBeReadIsNotWrittenOver) {
  ServerSettings().SetCalendarInDatabase(false);
  CalendarSettings().CalendarSender = "kept@example.com";
  // A missing file keeps every value and may then be written, its folder made.
  EXPECT_EQ(LoadCalendarSettings(), TFetchResult::Missing);
  EXPECT_EQ(CalendarSettings().CalendarSender, "kept@example.com");
  // Saving after a Missing load succeeds and creates the calendar folder that did not exist yet.
  EXPECT_TRUE(SaveCalendarSettings());
  EXPECT_TRUE(installation.Exists("calendar/calendar.dat"));

  // A directory standing at the file's path makes the read fail outright instead of reporting
  // Missing.
  const std::string blocked = installation.Native("blocked/calendar.dat");
  std::filesystem::create_directories(blocked);
  EXPECT_EQ(LoadCalendarSettings(blocked), TFetchResult::Failed);
  // The result of the last load is kept and can be read back later through
  // CalendarSettingsLoadResult.
  EXPECT_EQ(CalendarSettingsLoadResult(), TFetchResult::Failed);
  EXPECT_EQ(CalendarSettings().CalendarSender, "kept@example.com");
  // A failed load leaves every value as it was, including ODBCCursors at its default of true.
  EXPECT_EQ(CalendarSettings().DBOptions.ODBCCursors, true);
  // Saving to the path whose load failed is refused, so the directory stays untouched.
  EXPECT_FALSE(SaveCalendarSettings(blocked));
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  // Another path may be written; so may the same one after a load that went well.
  EXPECT_TRUE(SaveCalendarSettings(Path()));
  EXPECT_EQ(LoadCalendarSettings(Path()), TFetchResult::Ok);
  EXPECT_FALSE(SaveCalendarSettings(blocked));  // a directory stays unwritable
}

// Fifty tokens are drawn, each must be 32 lowercase hex digits, and a set of size 50 shows that
// none repeats.
TEST(RandomHexToken, GivesThirtyTwoLowerCaseHexDigitsThatDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string token = RandomHexToken();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
