// The loaded plug-in list run over a message (CheckStaticFilters): which
// entry decides, the reply each kind of refusal gives, where the run stops,
// and a list that follows its file, also while a plug-in is still working.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "contentfilter/FilterPlugins.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace {

// One block as the external filters page writes it.
std::string PluginRunBlock(const std::string& title, const std::string& library, const std::string& message = "",
                           const std::string& smtpMessage = "", int enabled = 1) {
  // Each block has a bracketed title, the page's five keys in its order, CRLF line ends and a
  // trailing blank line, so blocks can simply be concatenated. Enabled defaults to 1.
  return "[" + title + "]\r\nTitle=" + title + "\r\nFilter=" + library + "\r\nMessage=" + message +
         "\r\nEnabled=" + std::to_string(enabled) + "\r\nSMTPMessage=" + smtpMessage + "\r\n\r\n";
}

// The From name is Q-encoded UTF-8, and the mode header picks the test plug-in's behaviour. The
// plain entry point receives the decoded names, as the second test shows.
std::string PluginRunMessage(const std::string& mode) {
  return "From: =?utf-8?Q?Ann_L=C3=A9?= <ann@remote.example>\r\nTo: Bob <bob@example.com>\r\n"
         "X-Test-Plugin: " + mode + "\r\nSubject: s\r\n\r\nbody\r\n.\r\n";
}

class FilterPluginRun : public ::testing::Test {
 protected:
  // FollowFilterPluginsFile sets the process-wide list back to following staticfilters.dat, which
  // an explicit LoadFilterPlugins in an earlier test may have pinned.
  void SetUp() override {
    dir_.WithConfigFolder();
    FollowFilterPluginsFile();
  }
  // Freeing and then following again keeps a list pinned by the last test, or its loaded
  // libraries, from reaching the next test.
  void TearDown() override {
    FreeFilterPlugins(nullptr);
    FollowFilterPluginsFile();
  }
  void List(const std::string& text) { dir_.Write("config/staticfilters.dat", text); }

  testsupport::TestInstallation dir_;
};

TEST_F(FilterPluginRun, TheFirstRefusalDecidesWithItsReply) {
  const std::string ext = CORVANE_TEST_FILTER_PLUGIN;
  const std::string plain = CORVANE_TEST_FILTER_PLUGIN_PLAIN;
  const std::string none = CORVANE_TEST_FILTER_PLUGIN_NONE;
  struct Case {
    const char* name;
    std::string list;  // "-": no file
    const char* mode;
    std::int32_t result;
    std::string reply;
    const char* title;
  } cases[] = {
      {"no list", "-", "refuse", 0, "", ""},
      {"an empty list", "", "refuse", 0, "", ""},
      {"a passing plug-in", PluginRunBlock("Ext", ext), "", 0, "", ""},
      {"extended reply of three items", PluginRunBlock("Ext", ext, "", "451 later"), "full", 1,
       "550 5.7.1 Blocked by test", "Ext"},
      {"extended reply text alone", PluginRunBlock("Ext", ext), "text", 1, "554 5.7.1 Text only", "Ext"},
      {"extended refusal without items", PluginRunBlock("Ext", ext, "ignored", "451 4.7.1 Later"), "refuse", 1,
       "451 4.7.1 Later", "Ext"},
      {"plain refusal with no texts", PluginRunBlock("Plain", plain), "refuse", 1,
       "554 5.7.1 Message cannot be accepted, filter rejection", "Plain"},
      {"plain refusal with a message", PluginRunBlock("Plain", plain, "No thanks"), "refuse", 1,
       "554 5.7.1 No thanks", "Plain"},
      {"plain refusal with an SMTP reply", PluginRunBlock("Plain", plain, "No thanks", "550 go away"), "refuse", 1,
       "550 go away", "Plain"},
      {"a switched-off entry ends the run", PluginRunBlock("Off", ext, "", "", 0) + PluginRunBlock("Plain", plain),
       "refuse", 0, "", ""},
      {"a library without entry points ends the run", PluginRunBlock("None", none) + PluginRunBlock("Plain", plain),
       "refuse", 0, "", ""},
      {"a missing library ends the run", PluginRunBlock("Gone", "/nonexistent/x.so") + PluginRunBlock("Plain", plain),
       "refuse", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed before every case so "no list" really has none and each case reads only
    // its own blocks.
    std::filesystem::remove(dir_.Native("config/staticfilters.dat"));
    if (c.list != "-") List(c.list);
    const std::string file = dir_.Write("temp/msg.tmp", PluginRunMessage(c.mode));
    // Both start as "stale" so the passing cases prove CheckStaticFilters clears the reply and the
    // title.
    std::string reply = "stale", title = "stale";
    // Per the cases, a refusal's reply comes from the plug-in's own items first, then SMTPMessage,
    // then "554 5.7.1 " plus Message, then a fixed default. A switched-off entry, one without
    // entry points or a missing library ends the run as a pass, so the refusing Plain entry after
    // it is never asked.
    EXPECT_EQ(CheckStaticFilters(file, reply, &title), c.result);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(title, c.title);
  }
}

TEST_F(FilterPluginRun, EachPluginInTurnGetsTheMessagesHeadersOrItsPath) {
  // Both plug-ins pass, so each is called in list order and each appends its line to the same
  // ".calls" file.
  List(PluginRunBlock("Ext", CORVANE_TEST_FILTER_PLUGIN) + PluginRunBlock("Plain", CORVANE_TEST_FILTER_PLUGIN_PLAIN));
  // The extended plug-in passes it (no mode line), the plain one too.
  const std::string file =
      dir_.Write("temp/msg.tmp", "From: =?utf-8?Q?Ann_L=C3=A9?= <ann@remote.example>\r\nTo: Bob <bob@example.com>\r\n\r\nb\r\n.\r\n");
  std::string reply;
  EXPECT_EQ(CheckStaticFilters(file, reply), 0);
  // The extended entry gets only the file path and the end item. The plain one gets the decoded
  // From and To headers joined by " | ".
  EXPECT_EQ(testsupport::TempDir::read(file + ".calls"),
            "proc2 7=" + file + " 0=\nproc Ann Lé <ann@remote.example> | Bob <bob@example.com>\n");
}

TEST_F(FilterPluginRun, TheListFollowsItsFileAndAReloadWaitsForARunningPlugin) {
  List(PluginRunBlock("Ext", CORVANE_TEST_FILTER_PLUGIN));
  EXPECT_TRUE(RefreshFilterPlugins());
  const std::string held = dir_.Write("temp/held.tmp", PluginRunMessage("held"));
  std::int32_t result = 0;
  std::string reply;
  // The run goes on a second thread because the test plug-in blocks inside the call. The result
  // and reply it writes are read only after join.
  std::thread call([&] { result = CheckStaticFilters(held, reply); });
  // The plug-in notes its call first, then waits for the ".go" file.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Polls every 2 ms, for up to a minute, until the plug-in has recorded its call, so the list is
  // rewritten while the call is surely in progress.
  while (!std::filesystem::exists(held + ".calls") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(std::filesystem::exists(held + ".calls"));
  // Saved again while the plug-in works: the next use reads the new list,
  // which no longer names the library the running call is in.
  List("; no plug-ins any more\r\n");
  // The reread finds no plug-in and reports false, and it returns while the held call is still
  // inside the library.
  EXPECT_FALSE(RefreshFilterPlugins());
  // The empty ".go" file releases the held plug-in. It still refuses with its own reply although
  // the list no longer names it.
  dir_.Write("temp/held.tmp.go", "");
  call.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(reply, "550 5.7.1 Blocked by test");

  const std::string plain = dir_.Write("temp/plain.tmp", PluginRunMessage("refuse"));
  EXPECT_EQ(CheckStaticFilters(plain, reply), 0);
  List(PluginRunBlock("Plain", CORVANE_TEST_FILTER_PLUGIN_PLAIN));
  // With no RefreshFilterPlugins call in between, the run itself picks up the rewritten file, and
  // the Plain entry refuses.
  EXPECT_EQ(CheckStaticFilters(plain, reply), 1);

  // A list loaded on purpose stays as loaded.
  LoadFilterPlugins(nullptr, dir_.Native("config/none.dat"), false);
  // none.dat does not exist, so the explicit load leaves no list. Refreshing keeps it that way,
  // and the run passes although staticfilters.dat still names Plain.
  EXPECT_FALSE(RefreshFilterPlugins());
  EXPECT_EQ(CheckStaticFilters(plain, reply), 0);
}

}  // namespace
