/*
 * Checks how the installation folder and the folders built from it are found, and what
 * install-level files change: the -InstallDir switch in several written forms, path.dat lines, the
 * product info XML, the server title file, the time zone offset text and the run folder. Most
 * tests create a TestInstallation and then call LoadServerPaths, which reads the files the test
 * placed there. The switch test instead resets path and settings state itself before each case and
 * once more at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/PipeUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/XMLUnit.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServiceControl.h"
#include "support/TestInstallation.h"

namespace {

using testsupport::TestInstallation;

// Sets the process's arguments for one test and gives back an empty command
// line afterwards.
class CommandLine {
 public:
  // argv starts with "console" as the program name and then points into arguments_, which lives as
  // long as this object.
  explicit CommandLine(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
    std::vector<const char*> argv{"console"};
    for (const std::string& a : arguments_) argv.push_back(a.c_str());
    SetCommandLine(static_cast<int>(argv.size()), argv.data());
  }
  // Leaves a command line holding only the program name, so later tests see no switches.
  ~CommandLine() {
    const char* argv[] = {"console"};
    SetCommandLine(1, argv);
  }

 private:
  std::vector<std::string> arguments_;
};

struct SwitchCase {
  std::vector<std::string> arguments;
  std::string install;  // expected; empty means the program's own folder
};

TEST(ServerPathsTest, InstallFolderComesFromTheSwitchInEveryWrittenForm) {
  // The switch is found in any case after one or two "-" or "/", and a missing trailing separator
  // is added. An empty value, a switch without "=", or one without a leading "-" or "/" leaves the
  // program's own folder.
  const std::vector<SwitchCase> cases = {
      {{"-InstallDir=D:\\Srv"}, "D:\\Srv\\"},
      {{"/installdir=D:\\Srv"}, "D:\\Srv\\"},
      {{"--InstallDir=D:\\Srv\\"}, "D:\\Srv\\"},
      {{"//INSTALLDIR=D:\\Srv"}, "D:\\Srv\\"},
      {{"-other", "-InstallDir=/srv/corvane/"}, "/srv/corvane/"},
      {{"-InstallDir="}, ""},
      {{"-InstallDir"}, ""},
      {{"InstallDir=D:\\Srv"}, ""},
      {{}, ""},
  };
  for (const SwitchCase& c : cases) {
    std::string shown = c.arguments.empty() ? "(none)" : c.arguments.back();
    SCOPED_TRACE(shown);
    // Both states are reset before each case, because an install folder that is already set is
    // kept by LoadServerPaths, as the next test shows.
    ResetServerPaths();
    ResetServerSettingsState();
    CommandLine commandLine(c.arguments);
    LoadServerPaths();
    const std::string install = c.install.empty() ? ProgramFolder() : c.install;
    EXPECT_EQ(InstallFolder(), install);
    // The config, html and run folders are the install folder plus a fixed name and "\\", even
    // when the install folder ends in "/".
    EXPECT_EQ(ConfigFolder(), install + "config\\");
    EXPECT_EQ(HtmlFolder(), install + "html\\");
    EXPECT_EQ(ServerRunFolder(), install + "run\\");
  }
  ResetServerPaths();
  ResetServerSettingsState();
}

TEST(ServerPathsTest, AnInstallFolderAlreadySetIsKept) {
  TestInstallation installation;
  CommandLine commandLine({"-InstallDir=D:\\Other"});
  LoadServerPaths();
  // The TestInstallation has already set the install folder, so the switch on the command line has
  // no effect.
  EXPECT_EQ(InstallFolder(), installation.Install());
}

TEST(ServerPathsTest, ServiceSocketsAndProgramsFollowTheInstallation) {
  TestInstallation installation;
  LoadServerPaths();
  const std::string install = NativePath(InstallFolder());
  // The service folders come back in native form without a trailing separator, hence the "/" added
  // before comparing. They are cleared afterwards so other tests start with them unset.
  EXPECT_EQ(ServiceRunFolder() + "/", install + "run/");
  EXPECT_EQ(ServiceInstallFolder() + "/", install);
  SetServiceRunFolder("");
  SetServiceInstallFolder("");
}

TEST(ServerPathsTest, RecordFoldersGetTheInstallFolderInFront) {
  TestInstallation installation;
  // The delimiter is set to "/" first to show that LoadServerPaths sets it back to "\\" and builds
  // the temp, mail and logs folders under the install folder.
  ServerSettings().SetPathDelimiter('/');
  LoadServerPaths();
  const std::string install = installation.Install();
  EXPECT_EQ(ServerSettings().PathDelimiter(), '\\');
  EXPECT_EQ(ServerSettings().TempPath(), install + "temp\\");
  EXPECT_EQ(ServerSettings().MailPath(), install + "mail\\");
  EXPECT_EQ(ServerSettings().LogsPath(), install + "logs\\");
}

TEST(ServerPathsTest, PathFileOverridesFoldersByLineNumber) {
  TestInstallation installation;
  installation.CopyFixture("store/pathdat/path.dat", "path.dat");
  LoadServerPaths();

  // Each value comes from a fixed line of path.dat, and an empty line still holds its place, so
  // the lines after it keep their meaning.
  EXPECT_EQ(ConfigFolder(), installation.Install() + "config\\");  // line 1 is only a comment
  EXPECT_EQ(HtmlFolder(), "\\\\fileserver\\mailhtml\\");
  EXPECT_EQ(ServerID(), "node7");
  EXPECT_EQ(SpamFolderOverride(), "spam\\");
  EXPECT_EQ(CalendarFolder(), "D:\\Calendar/");  // a trailing "/" is kept
  EXPECT_EQ(ForwardFolderOverride(), "");        // empty line 8 still counts
  EXPECT_EQ(RetryFolderOverride(), "retry\\");
  EXPECT_EQ(BindAddressOverride(), "10.0.0.1;10.0.0.2");
  EXPECT_EQ(OutgoingBindAddress(), "10.0.0.9");
  EXPECT_EQ(HostNameOverride(), "mx.example.org");
}

TEST(ServerPathsTest, PathFileWithOnlyTheFourthLineSetsOnlyTheServerID) {
  TestInstallation installation;
  installation.CopyFixture("store/serverid/path.dat", "path.dat");
  LoadServerPaths();
  // Only the server ID changes; the folders keep their defaults and the overrides stay empty.
  EXPECT_EQ(ServerID(), "node-b");
  EXPECT_EQ(ConfigFolder(), installation.Install() + "config\\");
  EXPECT_EQ(HtmlFolder(), installation.Install() + "html\\");
  EXPECT_EQ(SpamFolderOverride(), "");
  EXPECT_EQ(HostNameOverride(), "");
}

TEST(ServerPathsTest, PathCfgWithoutPathDatIsRenamedAndRead) {
  TestInstallation installation;
  installation.CopyFixture("store/serverid/path.dat", "path.cfg");
  // When only path.cfg exists, it is renamed to path.dat and then read, so the ID is taken and the
  // old name no longer exists.
  LoadServerPaths();
  EXPECT_EQ(ServerID(), "node-b");
  EXPECT_TRUE(installation.Exists("path.dat"));
  EXPECT_FALSE(installation.Exists("path.cfg"));
}

TEST(ServerPathsTest, PathFileWithCrLfLinesAndAConfigFolderMovesTheTitleFile) {
  TestInstallation installation;
  const std::string shared = installation.Install() + "shared\\";
  installation.Write("path.dat", shared + "\r\n\r\n\r\n node-c \r\n");
  installation.Write("shared/servertitle.dat", "Shared title\r\n");
  LoadServerPaths();
  EXPECT_EQ(ConfigFolder(), shared);
  EXPECT_EQ(ServerID(), "node-c");
  EXPECT_EQ(ServerTitle(), "Shared title");
}

TEST(ServerPathsTest, ProductPrefixComesDecodedFromTheInfoFile) {
  TestInstallation installation;
  installation.CopyFixture("store/xml/info.xml", "xml/info.xml");
  LoadServerPaths();
  ASSERT_NE(ProductInfo(), nullptr);
  ASSERT_FALSE(ProductInfo()->Children().empty());
  EXPECT_EQ(ProductInfo()->Children().front()->Name(), "INFO");
  EXPECT_EQ(ProductPrefix(), "Corvane & Co");

  // Without the file there is no document.
  LoadProductInfoFile(installation.Install() + "xml\\missing.xml");
  EXPECT_EQ(ProductInfo(), nullptr);
}

TEST(ServerPathsTest, InfoFileWithoutPrefixGivesAnEmptyPrefix) {
  TestInstallation installation;
  installation.Write("xml/info.xml", "<INFO><NAME>x</NAME></INFO>");
  LoadServerPaths();
  EXPECT_NE(ProductInfo(), nullptr);
  EXPECT_EQ(ProductPrefix(), "");
}

TEST(ServerPathsTest, ServerTitleFileGivesTitleAndTrimmedAddressNames) {
  TestInstallation installation;
  installation.Write("config/servertitle.dat",
                     "  Main title  \r\n"
                     "10.0.0.1  =  mx1.example.com # the first node\r\n"
                     "a line without an equals sign\r\n"
                     "10.0.0.2=mx2.example.com");
  // A stale entry is set first, to show that reading the title file replaces the list.
  SetServerTitles({{"192.0.2.1", "stale"}});
  LoadServerPaths();
  EXPECT_EQ(ServerTitle(), "  Main title  ");  // the first line is taken as it stands
  // Lines after the first that hold "=" become address and name pairs, trimmed on both sides with
  // text after "#" dropped; a line without "=" is skipped.
  auto titles = ServerTitles();
  ASSERT_EQ(titles->size(), 2u);
  EXPECT_EQ((*titles)[0].Address, "10.0.0.1");
  EXPECT_EQ((*titles)[0].Name, "mx1.example.com");
  EXPECT_EQ((*titles)[1].Address, "10.0.0.2");
  EXPECT_EQ((*titles)[1].Name, "mx2.example.com");
}

TEST(ServerPathsTest, MissingServerTitleFileKeepsTheDefaultTitleAndTheList) {
  TestInstallation installation;
  SetServerTitles({{"192.0.2.1", "kept"}});
  LoadServerPaths();
  // Without a title file, the title stays the built-in default and the list set beforehand is
  // kept.
  EXPECT_EQ(ServerTitle(), "Corvane 8.5.0-8");
  ASSERT_EQ(ServerTitles()->size(), 1u);
  EXPECT_EQ((*ServerTitles())[0].Name, "kept");
}

TEST(ServerPathsTest, ServerTitleFileWithAnEmptyFirstLineKeepsTheDefaultTitle) {
  TestInstallation installation;
  installation.Write("config/servertitle.dat", "\r\n10.0.0.1=mx1\r\n");
  LoadServerPaths();
  // An empty first line leaves the default title in place, while the list still ends up with one
  // entry.
  EXPECT_EQ(ServerTitle(), "Corvane 8.5.0-8");
  EXPECT_EQ(ServerTitles()->size(), 1u);
}

TEST(ServerPathsTest, TimeZoneOffsetIsSignHoursAndMinutes) {
  struct ZoneCase {
    const char* tz;
    const char* text;
  };
  // POSIX zone strings give the offset west of UTC, so the signs flip.
  const ZoneCase cases[] = {
      {"UTC0", "+0000"}, {"EST5", "-0500"}, {"IST-5:30", "+0530"}, {"NPT-5:45", "+0545"}, {"NST3:30", "-0330"},
  };
  const char* old = std::getenv("TZ");
  // TZ is saved here and restored after the loop, and tzset rereads it, so later tests get the
  // process's zone back.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    tzset();
    // "IST-5:30" lies 5 h 30 min east of UTC and gives "+0530"; minutes are kept and not rounded
    // to whole hours.
    UpdateTimeZoneOffset();
    EXPECT_EQ(TimeZoneOffsetText(), c.text);
  }
  if (saved)
    setenv("TZ", saved->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(ServerPathsTest, RunFolderCanBeMovedAndGivenBack) {
  TestInstallation installation;
  EXPECT_EQ(ServerRunFolder(), installation.Install() + "run\\");
  SetServerRunFolder("/run/corvane");
  // A "\\" is added to the given folder even when it is written with "/", and an empty value goes
  // back to the installation's run folder.
  EXPECT_EQ(ServerRunFolder(), "/run/corvane\\");
  SetServerRunFolder("");
  EXPECT_EQ(ServerRunFolder(), installation.Install() + "run\\");
}

}  // namespace
