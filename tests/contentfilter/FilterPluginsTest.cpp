// The plug-in list "staticfilters.dat": what its reader makes of the blocks
// the page writes and of hand-written ones, the process-wide list, and which
// libraries it loads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "contentfilter/FilterPluginCalls.h"
#include "contentfilter/FilterPlugins.h"
#include "message/SMTPConnection.h"
#include "platform/DynamicLibrary.h"
#include "support/LogCapture.h"
#include "support/TestInstallation.h"

using FiltersUnit::TFilterObject;
using FiltersUnit::TFilterPluginList;

namespace {

// One entry's text fields and switch, copied out so whole lists can be compared as plain values.
struct FilterPluginRow {
  std::string Title, Path, Message, SMTPMessage;
  int Enabled;
};

std::vector<FilterPluginRow> FilterPluginRows(const TFilterPluginList& list) {
  std::vector<FilterPluginRow> rows;
  for (int i = 0; i < list.Count(); ++i) {
    const TFilterObject& e = *list[i];
    rows.push_back({e.Title, e.Path, e.Message, e.SMTPMessage, e.Enabled});
  }
  return rows;
}

// The sizes are asserted first so the loop never indexes past the shorter list. Each field is then
// checked with the entry's index in the trace.
void ExpectFilterPluginRows(const std::vector<FilterPluginRow>& want, const TFilterPluginList& list) {
  const auto got = FilterPluginRows(list);
  ASSERT_EQ(want.size(), got.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(want[i].Title, got[i].Title);
    EXPECT_EQ(want[i].Path, got[i].Path);
    EXPECT_EQ(want[i].Message, got[i].Message);
    EXPECT_EQ(want[i].SMTPMessage, got[i].SMTPMessage);
    EXPECT_EQ(want[i].Enabled, got[i].Enabled);
  }
}

class FilterPluginsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir.WithConfigFolder(); }
  // Frees the process-wide list so one test's loaded list cannot reach the next.
  void TearDown() override { FreeFilterPlugins(nullptr); }

  testsupport::TestInstallation dir;
};

TEST_F(FilterPluginsTest, ReadsTheBlocksAsThePageAndHandsWriteThem) {
  // Two blocks as the page saves them: a section header, the five keys, CRLF line ends and a blank
  // line after each.
  const std::string pageWritten =
      "[Virus check]\r\nTitle=Virus check\r\nFilter=c:\\filters\\av.dll\r\nMessage=Infected\r\nEnabled=1\r\n"
      "SMTPMessage=550 5.7.1 Virus found\r\n\r\n"
      "[Size]\r\nTitle=Size\r\nFilter=size.so\r\nMessage=\r\nEnabled=0\r\nSMTPMessage=\r\n\r\n";
  const std::string longMessage(300, 'm');
  // In the merge case, Draft's Enabled=0 survives Real's Enabled=1, because a value other than 0
  // leaves the flag as it is. Real's Title and Filter still replace Draft's empty ones.
  struct Case {
    const char* name;
    // In the comment case, "#" and "//" start a comment, "##" keeps one literal "#", and the rest
    // is trimmed. In the length case "Message=" takes 8 of the 255 bytes read, leaving 247 'm'.
    std::string file;
    std::vector<FilterPluginRow> rows;
  } cases[] = {
      {"page-written blocks", pageWritten,
       {{"Virus check", "c:\\filters\\av.dll", "Infected", "550 5.7.1 Virus found", 1},
        {"Size", "size.so", "", "", 0}}},
      {"block without Enabled= loads enabled", "Title=Hand\nFilter=hand.so\n", {{"Hand", "hand.so", "", "", 1}}},
      {"only 0 switches off, keys in any case", "TITLE=A\nfilter=a.so\nenabled=yes\n\nTitle=B\nFILTER=b.so\nENABLED=0\n",
       {{"A", "a.so", "", "", 1}, {"B", "b.so", "", "", 0}}},
      {"block without a module merges into the next",
       "[Draft]\r\nTitle=Draft\r\nFilter=\r\nMessage=Draft text\r\nEnabled=0\r\nSMTPMessage=\r\n\r\n"
       "[Real]\r\nTitle=Real\r\nFilter=real.so\r\nEnabled=1\r\n\r\n",
       {{"Real", "real.so", "Draft text", "", 0}}},
      {"last block without a module is dropped", "Title=A\nFilter=a.so\n\nTitle=B\nMessage=x\n", {{"A", "a.so", "", "", 1}}},
      {"comments and blanks stripped", "  Title=Spam #1 check  \nFilter= spam.so // the spam one\nMessage=Not ## here\n",
       {{"Spam", "spam.so", "Not # here", "", 1}}},
      {"comment-only line ends a block", "Title=A\nFilter=a.so\n# next\nTitle=B\nFilter=b.so\n",
       {{"A", "a.so", "", "", 1}, {"B", "b.so", "", "", 1}}},
      {"several blank lines between blocks", "\n\nFilter=a.so\n\n\n\nFilter=b.so\n\n\n",
       {{"", "a.so", "", "", 1}, {"", "b.so", "", "", 1}}},
      {"other lines ignored", "[x]\nPath=z.so\nFilter=a.so\nEnabled 0\n", {{"", "a.so", "", "", 1}}},
      {"a line is read up to 255 bytes", "Filter=a.so\nMessage=" + longMessage + "\n",
       {{"", "a.so", std::string(255 - 8, 'm'), "", 1}}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("config/list.dat", c.file);
    TFilterPluginList list;
    // With true the reader fills the given list with text only and loads no library, as the end of
    // the install-folder test confirms.
    LoadFilterPlugins(&list, path, true);
    ExpectFilterPluginRows(c.rows, list);
    // Loading into a caller's list never sets up the process-wide one.
    EXPECT_FALSE(FilterPluginsLoaded());
  }
}

TEST_F(FilterPluginsTest, AGivenListIsEmptiedFirstAndAMissingFileLeavesItEmpty) {
  TFilterPluginList list;
  LoadFilterPlugins(&list, dir.write("config/a.dat", "Filter=a.so\n\nFilter=b.so\n"), true);
  ASSERT_EQ(2, list.Count());
  // Reloading into the same list replaces its entries instead of appending: the two entries become
  // one.
  LoadFilterPlugins(&list, dir.write("config/a.dat", "Filter=c.so\n"), true);
  ExpectFilterPluginRows({{"", "c.so", "", "", 1}}, list);
  // A missing file is not an error; the list just ends up empty.
  LoadFilterPlugins(&list, dir.Native("config/missing.dat"), true);
  EXPECT_EQ(0, list.Count());
  // Freeing the emptied list returns false, since there is nothing to release.
  EXPECT_FALSE(FreeFilterPlugins(&list));
}

TEST_F(FilterPluginsTest, TheProcessWideListComesFromTheConfigFolderAndGoesWhenEmpty) {
  EXPECT_FALSE(FilterPluginsLoaded());
  dir.write("config/staticfilters.dat", "Title=One\nFilter=one.so\n\n");
  // A null list and an empty path read staticfilters.dat from the installation's config folder
  // into the process-wide list.
  LoadFilterPlugins(nullptr, "", true);
  ASSERT_TRUE(FilterPluginsLoaded());
  ASSERT_NE(nullptr, FilterPlugins());
  ExpectFilterPluginRows({{"One", "one.so", "", "", 1}}, *FilterPlugins());

  // A file without a plug-in leaves no list at all, not an empty one.
  dir.write("config/staticfilters.dat", "Title=Draft\nFilter=\n\n");
  LoadFilterPlugins(nullptr, "", true);
  // The earlier one-entry list is gone as well, not kept beside the empty result.
  EXPECT_FALSE(FilterPluginsLoaded());

  // Loading the draft-only file again with no list present still leaves none. The next load, with
  // one.so, creates a list.
  LoadFilterPlugins(nullptr, "", true);
  dir.write("config/staticfilters.dat", "Filter=one.so\n");
  LoadFilterPlugins(nullptr, "", true);
  // Free returns true only when it released a list; the second call finds none.
  EXPECT_TRUE(FreeFilterPlugins(nullptr));
  EXPECT_FALSE(FreeFilterPlugins(nullptr));
  EXPECT_FALSE(FilterPluginsLoaded());
}

TEST_F(FilterPluginsTest, LoadsOnlyLibrariesWithAnEntryPointAndNeverOutsideTheInstallFolder) {
  // Relative library names are resolved against the installation folder, so a copy is placed in
  // its filters subfolder.
  std::filesystem::create_directories(dir.path() / "filters");
  std::filesystem::copy_file(CORVANE_TEST_FILTER_PLUGIN, dir.path() / "filters" / "plugin.so");
  // A copy beside the install folder that a relative name could only reach
  // through "..".
  const std::string outside = dir.path().string() + "-outside.so";
  std::filesystem::copy_file(CORVANE_TEST_FILTER_PLUGIN, outside, std::filesystem::copy_options::overwrite_existing);
  // The name climbs out with ".." and back into the sibling copy, so the library really exists and
  // only the folder rule can refuse it.
  const std::string outsideName = "../" + dir.path().filename().string() + "-outside.so";
  // Five one-line blocks in the order of the cases below: absolute, relative, no entry points,
  // missing, and leaving the folder.
  const std::string file = std::string("Filter=") + CORVANE_TEST_FILTER_PLUGIN + "\n\nFilter=filters/plugin.so\n\n" +
                           "Filter=" + CORVANE_TEST_FILTER_PLUGIN_NONE + "\n\nFilter=filters/missing.so\n\n" +
                           "Filter=" + outsideName + "\n";
  const std::string path = dir.write("config/list.dat", file);

  testsupport::LogCapture log;
  TFilterPluginList list;
  // With false the reader tries to load every entry's library.
  LoadFilterPlugins(&list, path, false);
  // The outside copy is needed only while the list is read.
  std::filesystem::remove(outside);
  ASSERT_EQ(5, list.Count());
  struct Case {
    const char* name;
    bool loaded;
  } cases[] = {{"absolute path", true},
               {"relative to the install folder", true},
               {"no entry point: unloaded again", false},
               {"missing library", false},
               {"leaving the install folder", false}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(cases[i].name);
    const TFilterObject& e = *list[i];
    // Each kept library has both entry points set, and each refused or unloadable entry has all
    // three fields null.
    EXPECT_EQ(cases[i].loaded, e.Library != nullptr);
    EXPECT_EQ(cases[i].loaded, e.FilterProc != nullptr);
    EXPECT_EQ(cases[i].loaded, e.FilterProc2 != nullptr);
  }
  EXPECT_TRUE(log.Contains("LoadLibrary")) << "a library that cannot be loaded is reported";
  EXPECT_TRUE(log.Contains("missing.so"));

  // The page's copy never loads a library.
  LoadFilterPlugins(&list, path, true);
  ASSERT_EQ(5, list.Count());
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(nullptr, list[i]->Library);
}

// A name inside the installation folder may not reach a library outside it
// through a link, and no library that anyone but root or the service's user
// could have changed is loaded, whatever its name.
TEST_F(FilterPluginsTest, LinksOutOfTheFolderAndLibrariesOthersCanChangeAreRefused) {
  namespace fs = std::filesystem;
  const fs::path filters = dir.path() / "filters";
  fs::create_directories(filters);
  const fs::path outside = dir.path().string() + "-elsewhere";
  fs::create_directories(outside);
  fs::copy_file(CORVANE_TEST_FILTER_PLUGIN, outside / "evil.so", fs::copy_options::overwrite_existing);
  fs::copy_file(CORVANE_TEST_FILTER_PLUGIN, filters / "plugin.so");
  // "link" is a folder link and evil.so a file link, both pointing outside the installation, while
  // alias.so points to a file inside it.
  fs::create_directory_symlink(outside, filters / "link");
  fs::create_symlink(outside / "evil.so", filters / "evil.so");
  fs::create_symlink(filters / "plugin.so", filters / "alias.so");
  const struct {
    const char* file;
    fs::perms perms;
  } copies[] = {{"others.so", fs::perms(0757)}, {"group.so", fs::perms(0775)}, {"plain.so", fs::perms(0755)}};
  // The modes are set after copying: 0757 and 0775 leave a write bit for others or for the group,
  // while 0755 leaves none.
  for (const auto& c : copies) {
    fs::copy_file(CORVANE_TEST_FILTER_PLUGIN, filters / c.file);
    fs::permissions(filters / c.file, c.perms);
  }
  fs::copy_file(CORVANE_TEST_FILTER_PLUGIN, filters / "stranger.so");
  // The ownership case applies only if chown succeeds, which needs privilege, and the new owner is
  // not the effective user. Otherwise stranger.so is expected to load like plain.so.
  const bool chowned = ::chown((filters / "stranger.so").c_str(), 65534, 65534) == 0 && ::geteuid() != 65534;

  const struct {
    std::string name;
    bool loaded;
  } cases[] = {
      {"filters/link/evil.so", false},       // a folder link out of the installation
      {"filters/evil.so", false},            // a file link out of it
      {"filters/alias.so", true},            // a link that stays inside
      {"filters/others.so", false},          // writable by others
      {"filters/group.so", false},           // writable by the group
      {"filters/plain.so", true},
      {(filters / "others.so").string(), false},  // an absolute name is held to the same rule
      {(outside / "evil.so").string(), true},     // and may lie anywhere
      {(filters / "link" / "evil.so").string(), true},
      {"filters/stranger.so", !chowned},     // owned by another user
  };
  std::string file;
  // Each name becomes its own block, so the entries line up with the cases by index.
  for (const auto& c : cases) file += "Filter=" + c.name + "\n\n";
  const std::string path = dir.write("config/list.dat", file);
  testsupport::LogCapture log;
  TFilterPluginList list;
  LoadFilterPlugins(&list, path, false);
  // Refused libraries still leave entries in the list, only without a library.
  ASSERT_EQ(static_cast<int>(std::size(cases)), list.Count());
  for (int i = 0; i < list.Count(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(cases[i].loaded, list[i]->Library != nullptr);
  }
  // Each refusal is logged with its reason, and the link refusal names the path the name resolves
  // to.
  EXPECT_TRUE(log.Contains("filters/link/evil.so refused: it resolves to"));
  EXPECT_TRUE(log.Contains("others.so refused: it is writable by its group or by others"));
  if (chowned) {
    EXPECT_TRUE(log.Contains("stranger.so refused: it is not owned by root or the service's user"));
  }

  // A library a rule names for one call is held to the same rule.
  TSMTPConnection record;
  record.MessageFile = dir.write("msg.tmp", "Subject: x\r\n\r\nbody\r\n");
  bool verdict = false;
  // RunFilterLibrary applies the same checks before loading for one call, so a library others can
  // write is refused.
  EXPECT_FALSE(RunFilterLibrary(record, (filters / "others.so").string(), true, verdict));
  // plain.so loads, and the message has no mode header, so the plug-in passes.
  EXPECT_TRUE(RunFilterLibrary(record, (filters / "plain.so").string(), true, verdict));
  // The outside folder lies beside the installation folder, so it is removed here.
  fs::remove_all(outside);
}

}  // namespace
