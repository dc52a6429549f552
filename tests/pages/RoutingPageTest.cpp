// The routing page and, through it, the data-file page pattern: the life
// cycle on a fixture file locally and remotely, the missing, unreadable and
// unwritable file, the order of queued saves, and the route line format.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "pages/services/RedirectFile.h"
#include "pages/services/RedirectForm.h"
#include "pages/services/RouteForm.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

// A file as an administrator leaves it: LF and CR LF line ends, blanks around
// fields, blank lines, a comment-like line, a route with four ";"-fields.
constexpr char kFixture[] =
    "  example.com = relay.example.net ; keep-me ; mx.example.net  \r\n"
    "\r\n"
    "user@example.org=other@example.net\n"
    "   \n"
    "#not a comment=x;;\r\n"
    "*.test=sink@example.com;m2;h2;dropped\r\n";

class RoutingPageTest : public PagesFixture {
 protected:
  RoutingPageTest() {
    page = app->Make<TRedirectForm>("");
    route = app->Make<TRouteForm>("");
  }

  // The user answers the route dialog with OK and these texts.
  void ExpectRoute(const std::string& source, const std::string& dest, const std::string& host) {
    prompts->ExpectModal("TRouteForm", [=](ui::TForm& form) {
      auto& dialog = dynamic_cast<TRouteForm&>(form);
      dialog.SourceEdit->SetText(source);
      dialog.DestEdit->SetText(dest);
      dialog.HostEdit->SetText(host);
      dialog.OKButton->Click();
    });
  }
  void ExpectCancel() {
    prompts->ExpectModal("TRouteForm", [](ui::TForm& form) {
      dynamic_cast<TRouteForm&>(form).CancelButton->Click();
    });
  }
  void Select(int index) { page->List->SetItemIndex(index); }
  // Runs the posted page-save messages, as the event loop does.
  void Settle() { app->ProcessMessages(); }
  std::vector<std::string> Sources() const {
    std::vector<std::string> out;
    for (int i = 0; i < page->List->Objects().Count(); ++i) out.push_back(page->List->Objects()[i]->Source);
    return out;
  }

  TRedirectForm* page = nullptr;
  TRouteForm* route = nullptr;
};

// Load, add, edit, delete, move and save, the same way in both modes; the
// two files come out byte for byte the same.
TEST_F(RoutingPageTest, LifeCycleWritesTheSameFileLocallyAndRemotely) {
  const std::string expected =
      "example.com=relay.example.net;keep-me;smtp.example.net\r\n"
      "user@example.org=other@example.net;;\r\n"
      "new.example=dest@example.com;;\r\n"
      "*.test=sink@example.com;m2;h2\r\n";
  std::string results[2];
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    WriteConfig(remote, "redirect.dat", kFixture);
    page->ResetLoaded();
    page->FormShow();
    EXPECT_EQ(page->Remote, remote);
    ASSERT_EQ(Sources(), (std::vector<std::string>{"example.com", "user@example.org", "#not a comment", "*.test"}));
    EXPECT_EQ(page->List->Item(0)->Caption(), "example.com");
    EXPECT_EQ(page->List->Item(0)->SubItems(), (std::vector<std::string>{"relay.example.net", "mx.example.net"}));

    // A second show does not read again.
    WriteConfig(remote, "redirect.dat", "changed=elsewhere;;\r\n");
    page->FormShow();
    EXPECT_EQ(page->List->Objects().Count(), 4);

    // Cancelled add and edit write nothing.
    const int savesBefore = page->SavesDone();
    ExpectCancel();
    page->List->AddItem();
    Select(0);
    ExpectCancel();
    page->List->EditItem();
    Settle();
    EXPECT_EQ(page->SavesDone(), savesBefore);
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "redirect.dat")), "changed=elsewhere;;\r\n");

    // Edit keeps the middle field the dialog does not show.
    Select(0);
    ExpectRoute("example.com", "relay.example.net", "smtp.example.net");
    page->List->EditItem();
    // Add appends; "No" to a delete keeps the row; "Yes" removes it.
    ExpectRoute("new.example", "dest@example.com", "");
    page->List->AddItem();
    Select(2);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrNo, "Question");
    page->List->DeleteItem();
    EXPECT_EQ(page->List->Objects().Count(), 5);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    page->List->DeleteItem();
    // The new route moves up twice, then down once.
    Select(3);
    page->List->MoveItemUp();
    page->List->MoveItemUp();
    page->List->MoveItemDown();
    Settle();
    // Remotely the changes made while a write waits share the next write.
    EXPECT_GT(page->SavesDone(), savesBefore);
    results[remote] = testsupport::TempDir::read(Config(remote, "redirect.dat"));
    EXPECT_EQ(results[remote], expected);
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(RoutingPageTest, MissingFileStartsEmptyAndTheLastDeleteRemovesIt) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    fs::remove(Config(remote, "redirect.dat"));
    page->ResetLoaded();
    page->FormShow();
    EXPECT_EQ(page->LastLoad(), TFetchResult::Missing);
    EXPECT_FALSE(page->ReadOnly());
    EXPECT_EQ(page->List->Count(), 0);
    EXPECT_TRUE(page->AddButton->Enabled());

    ExpectRoute("a.example", "b.example", "");
    page->List->AddItem();
    Settle();
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "redirect.dat")), "a.example=b.example;;\r\n");

    Select(0);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes);
    page->List->DeleteItem();
    Settle();
    EXPECT_FALSE(fs::exists(Config(remote, "redirect.dat")));
    // The next load shows the empty list again.
    page->ResetLoaded();
    page->FormShow();
    EXPECT_EQ(page->List->Count(), 0);
  }
}

// A load that failed (an unreadable file, a refused fetch) leaves the page
// read-only: nothing it holds may replace the server's file.
TEST_F(RoutingPageTest, FailedLoadMakesThePageReadOnlyAndNeverSaves) {
  struct Case {
    const char* what;
    bool remote;
  };
  for (const Case& c : {Case{"local: the name is a folder", false}, Case{"remote: the fetch is refused", true}}) {
    SCOPED_TRACE(c.what);
    UseRemote(c.remote);
    if (c.remote) {
      WriteConfig(true, "redirect.dat", "kept=route;;\r\n");
      server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(1); });
      prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
    } else {
      fs::create_directories(Config(false, "redirect.dat"));
      prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
    }
    page->ResetLoaded();
    page->FormShow();
    EXPECT_EQ(page->LastLoad(), TFetchResult::Failed);
    EXPECT_TRUE(page->ReadOnly());
    EXPECT_EQ(page->List->Count(), 0);
    EXPECT_FALSE(page->List->Enabled());
    EXPECT_FALSE(page->AddButton->Enabled());

    const size_t puts = server.RequestsOf(kCmdPutFile).size();
    page->PostSave();
    Settle();
    EXPECT_EQ(page->SavesDone(), 0);
    EXPECT_EQ(server.RequestsOf(kCmdPutFile).size(), puts);
    if (c.remote) {
      EXPECT_EQ(testsupport::TempDir::read(Config(true, "redirect.dat")), "kept=route;;\r\n");
      server.On(kCmdGetFile, nullptr);
    } else {
      EXPECT_TRUE(fs::is_directory(Config(false, "redirect.dat")));
      fs::remove(Config(false, "redirect.dat"));
    }
    // A good load lifts it.
    page->ResetLoaded();
    page->FormShow();
    EXPECT_FALSE(page->ReadOnly());
    EXPECT_TRUE(page->List->Enabled());
  }
}

// A refused write keeps the rows on screen, says so, and the next change
// writes them all.
TEST_F(RoutingPageTest, FailedSaveKeepsTheRowsAndTellsTheUser) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    WriteConfig(remote, "redirect.dat", "one=1;;\r\n");
    page->ResetLoaded();
    page->FormShow();
    const int saves = page->SavesDone();
    const std::string configFolder = remote ? sandbox.file("config") : console.Native("config");
    ExpectRoute("two", "2", "");
    if (remote) {
      server.On(kCmdPutFile, [](const std::string&) { return pagestest::StatusReply(1); });
      prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
    } else {
      // The config folder gives way to a plain file: nothing can be written there.
      fs::rename(configFolder, configFolder + ".away");
      std::ofstream(configFolder) << "in the way";
      prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
    }
    page->List->AddItem();
    Settle();
    EXPECT_EQ(page->SavesDone(), saves);
    EXPECT_EQ(Sources(), (std::vector<std::string>{"one", "two"}));

    if (remote) {
      server.On(kCmdPutFile, nullptr);
    } else {
      fs::remove(configFolder);
      fs::rename(configFolder + ".away", configFolder);
    }
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "redirect.dat")), "one=1;;\r\n");
    ExpectRoute("three", "3", "");
    page->List->AddItem();
    Settle();
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "redirect.dat")), "one=1;;\r\ntwo=2;;\r\nthree=3;;\r\n");
  }
}

// A change made while a remote write waits for the server is written after
// it, with the rows as they are by then; the writes reach the server in order.
TEST_F(RoutingPageTest, SavesQueuedDuringARemoteWriteFollowInOrder) {
  UseRemote(true);
  WriteConfig(true, "redirect.dat", "one=1;;\r\n");
  page->FormShow();
  bool changed = false;
  SetCommandWaitPump([&] {
    if (!changed && !server.RequestsOf(kCmdPutFile).empty()) {
      changed = true;
      auto row = std::make_unique<TRedirObject>();
      row->Source = "late";
      page->List->Objects().Add(std::move(row));
      page->PostSave();
    }
    app->ProcessMessages();
  });
  ExpectRoute("two", "2", "");
  page->List->AddItem();
  Settle();
  ASSERT_TRUE(changed);
  const std::vector<std::string> puts = server.RequestsOf(kCmdPutFile);
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0].find("late"), std::string::npos);
  EXPECT_NE(puts[1].find("late=;;"), std::string::npos);
  EXPECT_EQ(testsupport::TempDir::read(Config(true, "redirect.dat")), "one=1;;\r\ntwo=2;;\r\nlate=;;\r\n");
}

// A save asked for before a reset writes nothing: the rows are those of the
// server read before.
TEST_F(RoutingPageTest, SaveAskedBeforeAResetIsDropped) {
  WriteConfig(false, "redirect.dat", "one=1;;\r\n");
  page->FormShow();
  page->PostSave();
  page->ResetLoaded();
  Settle();
  EXPECT_EQ(page->SavesDone(), 0);
}

TEST(RedirectFile, LinesReadAndWriteAsTheFormatSays) {
  const std::string longText(300, 'x');
  const std::string cutUtf8 = std::string(254, 'y') + "\xC3\xA9";  // the 2-byte letter would end at 256
  struct Case {
    std::string line;
    TRedirObject route;
    std::string written;
  } cases[] = {
      {"a=b", {"a", "b", "", ""}, "a=b;;"},
      {"  a  =  b ;  m ; h  ", {"a", "b", "m", "h"}, "a=b;m;h"},
      {"a=b;m;h;fourth;fifth", {"a", "b", "m", "h"}, "a=b;m;h"},
      {"a=b=c;m", {"a", "b=c", "m", ""}, "a=b=c;m;"},
      {"no-equals-sign", {"no-equals-sign", "", "", ""}, "no-equals-sign=;;"},
      {"=only-destination", {"", "only-destination", "", ""}, "=only-destination;;"},
      {"a=;;h", {"a", "", "", "h"}, "a=;;h"},
      {"#comment=x", {"#comment", "x", "", ""}, "#comment=x;;"},
      {longText + "=" + longText, {std::string(255, 'x'), std::string(255, 'x'), "", ""},
       std::string(255, 'x') + "=" + std::string(255, 'x') + ";;"},
      {cutUtf8 + "=d", {std::string(254, 'y'), "d", "", ""}, std::string(254, 'y') + "=d;;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    const TRedirObject route = ParseRedirectLine(c.line);
    EXPECT_EQ(route.Source, c.route.Source);
    EXPECT_EQ(route.Destination, c.route.Destination);
    EXPECT_EQ(route.Middle, c.route.Middle);
    EXPECT_EQ(route.Hostname, c.route.Hostname);
    EXPECT_EQ(RedirectLine(route), c.written);
    // What is written reads back as the same route.
    EXPECT_EQ(ParseRedirectLine(RedirectLine(route)), route);
  }
}

}  // namespace
