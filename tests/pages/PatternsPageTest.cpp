// The patterns page: the "groups.dat" block format read and written, the
// page's life cycle on a fixture locally and through the control service,
// and its place in the main window (written at once, Apply left alone).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "pages/misc/PatternsFile.h"
#include "pages/misc/PatternsForm.h"
#include "platform/PreferenceStore.h"
#include "support/MainWindow.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

using Groups = std::vector<TGroupObject>;

// A group is a name line, then item lines, then a blank line. The name is the line with its first
// and last characters dropped and is cut to 255 bytes. Items are trimmed and kept with CR LF ends.
// After a blank line, the next non-blank line names a new group. In the one-or-two-character case,
// "[]" gives the name "" and the line "q" gives another "".
TEST(PatternGroupsFormat, ReadsBlocksAsTheServerFileHoldsThem) {
  const std::string longName(300, 'n');
  struct Case {
    const char* what;
    std::string text;
    Groups groups;
  } cases[] = {
      {"empty file", "", {}},
      {"blank lines only", "\r\n \r\n\t\n", {}},
      {"two blocks, CR LF", "[local]\r\n127.0.0.1\r\n10.*.*.*\r\n\r\n[friends]\r\n*@example.com\r\n\r\n",
       {{"local", "127.0.0.1\r\n10.*.*.*\r\n"}, {"friends", "*@example.com\r\n"}}},
      {"last block without a blank line, LF ends", "[a]\nx\n\n[b]\ny", {{"a", "x\r\n"}, {"b", "y\r\n"}}},
      {"blank line inside items starts a new group named by the next line", "[a]\r\nx\r\n\r\n<y>\r\nz\r\n",
       {{"a", "x\r\n"}, {"y", "z\r\n"}}},
      {"items trimmed per line", "[a]\r\n   x   \r\n\t[b]\t\r\n", {{"a", "x\r\n[b]\r\n"}}},
      {"first and last characters dropped whatever they are", "xnamex\r\n", {{"name", ""}}},
      {"name line of one or two characters gives an empty name", "[]\r\n\r\nq\r\n", {{"", ""}, {"", ""}}},
      {"group without items", "[none]\r\n\r\n\r\n[b]\r\nx\r\n", {{"none", ""}, {"b", "x\r\n"}}},
      {"name cut to 255 bytes", "[" + longName + "]\r\nx\r\n", {{std::string(255, 'n'), "x\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParsePatternGroups(c.text), c.groups);
  }
}

// Each group is written as "[name]", its non-blank trimmed items and an empty line. A group with
// no items gets one more empty line, as "[]\r\n\r\n\r\n" shows, and that still reads back as one
// empty group.
TEST(PatternGroupsFormat, WritesNameLineTrimmedItemsAndAnEmptyLine) {
  EXPECT_EQ(PatternGroupsText({}), "");
  EXPECT_EQ(PatternGroupsText({{"a", "x\r\ny\r\n"}, {"", ""}, {"b", "\r\n  z \r\n\r\n"}}),
            "[a]\r\nx\r\ny\r\n\r\n"
            "[]\r\n\r\n\r\n"
            "[b]\r\nz\r\n\r\n");
  // What is written reads back as the same groups.
  const Groups groups{{"a", "x\r\ny\r\n"}, {"", ""}, {"c d", "{lists/x.txt}\r\n"}};
  EXPECT_EQ(ParsePatternGroups(PatternGroupsText(groups)), groups);
}

// Each item line is followed by "; ". The 40 addresses give far more than 127 characters, so the
// column is cut there.
TEST(PatternGroupsFormat, ItemsColumnJoinsLinesAndShowsAtMost127Characters) {
  EXPECT_EQ(PatternItemsColumn("a\r\nb\r\n"), "a; b; ");
  std::string many;
  for (int i = 0; i < 40; ++i) many += "10.0.0." + std::to_string(i) + "\r\n";
  const std::string shown = PatternItemsColumn(many);
  EXPECT_EQ(shown.size(), 127u);
  EXPECT_EQ(shown.substr(0, 20), "10.0.0.0; 10.0.0.1; ");
}

// As an administrator may leave the file: LF ends, padded items, a last
// block without its blank line.
constexpr char kPatternsFixture[] =
    "[local]\n  127.0.0.1  \n192.168.*.*\n\n"
    "[friends]\r\n*@example.com\r\n[local]\r\n\r\n"
    "[tail]\r\n{lists/tail.txt}";

// The page and its item dialog are made directly on the application, without a main window.
class PatternsPageTest : public PagesFixture {
 protected:
  PatternsPageTest() {
    page = app->Make<TPatternsForm>("");
    dialog = app->Make<TPatternItemForm>("");
  }
  void ExpectPattern(const std::string& name, const std::vector<std::string>& items) {
    prompts->ExpectModal("TPatternItemForm", [=](ui::TForm& form) {
      auto& d = dynamic_cast<TPatternItemForm&>(form);
      d.NameEdit->SetText(name);
      d.ItemsMemo->SetLines(items);
      d.OKButton->Click();
    });
  }
  // Types a name before cancelling, so keeping the typed text on Cancel would show up in the list.
  void ExpectCancelAfterTyping() {
    prompts->ExpectModal("TPatternItemForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TPatternItemForm&>(form);
      d.NameEdit->SetText("typed");
      d.CancelButton->Click();
    });
  }
  void Select(int index) { page->List->SetItemIndex(index); }
  void Settle() { app->ProcessMessages(); }

  TPatternsForm* page = nullptr;
  TPatternItemForm* dialog = nullptr;
};

// The same edits are made on a file read locally and on one read remotely, and both must give the
// same bytes. The fixture reads as three groups: "local", "friends" and "tail". Because no blank
// line follows the friends items, "[local]" becomes an item of "friends" and not a new group.
TEST_F(PatternsPageTest, LifeCycleWritesTheSameFileLocallyAndRemotely) {
  const std::string expected =
      "[local]\r\n127.0.0.1\r\n192.168.*.*\r\n\r\n"
      "[friends]\r\n*@example.com\r\n[local]\r\n\r\n"
      "[]\r\n\r\n\r\n"
      "[new]\r\nfirst\r\nsecond\r\n\r\n";
  std::string results[2];
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    WriteConfig(remote, "groups.dat", kPatternsFixture);
    page->ResetLoaded();
    page->FormShow();
    ASSERT_EQ(page->List->Objects().Count(), 3);
    EXPECT_EQ(page->List->Item(0)->Caption(), "local");
    EXPECT_EQ(page->List->Item(0)->SubItems(), (std::vector<std::string>{"127.0.0.1; 192.168.*.*; "}));
    EXPECT_EQ(page->List->Item(0)->ImageIndex(), 42);

    // Cancel leaves the group and writes nothing.
    const int savesBefore = page->SavesDone();
    Select(0);
    ExpectCancelAfterTyping();
    page->List->EditItem();
    ExpectCancelAfterTyping();
    page->List->AddItem();
    Settle();
    EXPECT_EQ(page->SavesDone(), savesBefore);
    EXPECT_EQ(page->List->Objects()[0]->Name, "local");
    EXPECT_EQ(page->List->Objects().Count(), 3);

    // An empty name is taken as it is; the memo's lines become the items.
    ExpectPattern("", {});
    page->List->AddItem();
    ExpectPattern("new", {"  first", "second  "});
    page->List->AddItem();
    // The tail group goes.
    Select(2);
    // Both adds were appended after "tail", so index 2 is still the tail group.
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    page->List->DeleteItem();
    Settle();
    EXPECT_GT(page->SavesDone(), savesBefore);
    results[remote] = testsupport::TempDir::read(Config(remote, "groups.dat"));
    EXPECT_EQ(results[remote], expected);
  }
  // The local and remote files must hold the same bytes.
  EXPECT_EQ(results[0], results[1]);
}

// The edit dialog opens with the group's name and one memo line per item. Renaming rewrites the
// file, and deleting the only group removes the file entirely.
TEST_F(PatternsPageTest, EditShowsTheGroupAndTheLastDeleteRemovesTheFile) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    WriteConfig(remote, "groups.dat", "[only]\r\na\r\nb\r\n\r\n");
    page->ResetLoaded();
    page->FormShow();
    ASSERT_EQ(page->List->Objects().Count(), 1);
    Select(0);
    prompts->ExpectModal("TPatternItemForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TPatternItemForm&>(form);
      EXPECT_EQ(d.Caption(), "Pattern");
      EXPECT_EQ(d.NameEdit->Text(), "only");
      EXPECT_EQ(d.ItemsMemo->Lines(), (std::vector<std::string>{"a", "b"}));
      d.NameEdit->SetText("renamed");
      d.OKButton->Click();
    });
    page->List->EditItem();
    Settle();
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "groups.dat")), "[renamed]\r\na\r\nb\r\n\r\n");
    EXPECT_EQ(page->List->Item(0)->Caption(), "renamed");

    Select(0);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    page->List->DeleteItem();
    Settle();
    EXPECT_FALSE(fs::exists(Config(remote, "groups.dat")));
  }
}

// A missing file loads as an empty, writable list, and the first add creates the file.
TEST_F(PatternsPageTest, MissingFileGivesAnEmptyListThatAnAddCreates) {
  fs::remove(Config(false, "groups.dat"));
  page->ResetLoaded();
  page->FormShow();
  EXPECT_EQ(page->List->Count(), 0);
  EXPECT_FALSE(page->ReadOnly());
  ExpectPattern("g", {"x"});
  page->List->AddItem();
  Settle();
  EXPECT_EQ(testsupport::TempDir::read(Config(false, "groups.dat")), "[g]\r\nx\r\n\r\n");
}

// The menu file holds one Advanced node with the PatternsPanel item, the panel the test later
// shows by name.
class PatternsMainWindowTest : public PagesFixture {
 protected:
  PatternsMainWindowTest() {
    fs::create_directories(console.Native("xml/interface"));
    std::ofstream(console.Native("xml/menu.xml"))
        << "<?xml version=\"1.0\"?>\n<MENU>\n<NODE ID=\"Advanced\" TITLE=\"Advanced\">\n"
           "<ITEM ID=\"PatternsPanel\" TITLE=\"Patterns\" TYPE=\"PANEL\"/>\n</NODE>\n</MENU>\n";
    SetConsolePreferenceStore(&preferences);
    main = pagestest::MakeProgramForms(*app);
    page = app->Find<TPatternsForm>("PatternsForm");
  }
  ~PatternsMainWindowTest() override {
    prompts.reset();
    app.reset();
    SetConsolePreferenceStore(nullptr);
  }
  MemoryPreferenceStore preferences;
  ui::TForm* main = nullptr;
  TPatternsForm* page = nullptr;
};

// Shown in its panel, the page loads the file. An add writes the file at once while Apply stays
// off. ReloadAll then reads a file changed on disk.
TEST_F(PatternsMainWindowTest, LoadsInItsPanelAndWritesWithoutEnablingApply) {
  ASSERT_NE(main, nullptr);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(PatternItemForm(), nullptr);
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::Patterns), page);
  EXPECT_EQ(page->ContentPanel->ParentForm(), main);

  console.Write("config/groups.dat", "[a]\r\nx\r\n\r\n");
  main->Show();
  PageHost().ShowPanel("PatternsPanel", nullptr, false);
  EXPECT_TRUE(page->Loaded);
  ASSERT_EQ(page->List->Count(), 1);

  // Apply is turned off first, so seeing it still off afterwards shows the add did not enable it.
  main->Find<ui::TButton>("ApplyButton")->SetEnabled(false);
  prompts->ExpectModal("TPatternItemForm", [](ui::TForm& form) {
    auto& d = dynamic_cast<TPatternItemForm&>(form);
    d.NameEdit->SetText("b");
    d.ItemsMemo->SetLines({"y"});
    d.OKButton->Click();
  });
  page->List->AddItem();
  app->ProcessMessages();
  EXPECT_EQ(console.Read("config/groups.dat"), "[a]\r\nx\r\n\r\n[b]\r\ny\r\n\r\n");
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());

  // The file is replaced on disk; only the reload makes the page show "z" instead of "a" and "b".
  console.Write("config/groups.dat", "[z]\r\n\r\n");
  testsupport::ReloadAll(*main);
  ASSERT_EQ(page->List->Count(), 1);
  EXPECT_EQ(page->List->Objects()[0]->Name, "z");
}

}  // namespace
