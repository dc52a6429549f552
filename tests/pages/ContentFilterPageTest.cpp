// The content-filter page and its export/import dialog: the list of
// content.xml locally and over the remote session, every change written at
// once, the files it must not replace, and filters copied through a
// contentfilter.xml file.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "contentfilter/ContentFilterUnit.h"
#include "pages/contentfilter/ContentExportImportForm.h"
#include "pages/contentfilter/ContentFilterForm.h"
#include "store/settings/ServerSettingsState.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

TContentFilterItem Filter(const std::string& title, bool active, std::int32_t id = 0) {
  TContentFilterItem filter;
  filter.Title = title;
  filter.Active = active ? 1 : 0;
  filter.ID = id;
  TContentFilterCondition condition;
  condition.Kind = ckField;
  condition.Field = cfSubject;
  condition.Operator = coContains;
  condition.Value = title;
  filter.Conditions.push_back(condition);
  filter.Actions.MarkSpam = 1;
  return filter;
}

TContentFilters Filters(const std::vector<std::pair<std::string, bool>>& rows) {
  TContentFilters filters;
  std::int32_t id = 0;
  for (const auto& [title, active] : rows) filters.push_back(Filter(title, active, ++id));
  return filters;
}

std::vector<std::string> ContentFilterPageTitles(const TContentFilters& filters) {
  std::vector<std::string> titles;
  for (const TContentFilterItem& f : filters) titles.push_back(f.Title);
  return titles;
}

TContentFilters ReadFilters(const std::string& path) {
  TContentFilters filters;
  LoadContentFilters(path, filters);
  return filters;
}

class ContentFilterPageTest : public PagesFixture {
 protected:
  ContentFilterPageTest() {
    page = app->Make<TContentFilterForm>("");
    app->Make<TContentExportImportForm>("");
    // The user's part in the filter dialog, one answer per opening.
    page->EditFilter = [this](TContentFilterItem& filter, bool conditionsOnly) {
      shown.push_back(filter);
      EXPECT_FALSE(conditionsOnly);
      if (edits.empty()) {
        ADD_FAILURE() << "the filter dialog opened unexpectedly";
        return false;
      }
      auto edit = std::move(edits.front());
      edits.pop_front();
      return edit(filter);
    };
  }
  ~ContentFilterPageTest() override {
    EXPECT_TRUE(edits.empty()) << "the filter dialog did not open as often as expected";
    ServerSettings().SetSafeConfirm(false);
  }
  void Load(bool remote) {
    UseRemote(remote);
    page->ResetLoaded();
    page->FormShow();
  }
  // The dialog answers OK with `title` (and whatever `more` changes).
  void ExpectEdit(const std::string& title, std::function<void(TContentFilterItem&)> more = nullptr) {
    edits.push_back([=](TContentFilterItem& f) {
      f.Title = title;
      if (more) more(f);
      return true;
    });
  }
  void ExpectCancel() {
    edits.push_back([](TContentFilterItem& f) {
      f.Title = "never stored";
      return false;
    });
  }
  std::string ContentFile(bool remote) const { return Config(remote, "content.xml"); }
  size_t Puts() const { return server.RequestsOf(kCmdPutFile).size(); }

  TContentFilterForm* page = nullptr;
  std::deque<std::function<bool(TContentFilterItem&)>> edits;
  std::vector<TContentFilterItem> shown;
};

// A file the writer produced (every condition field and action group) goes
// through the page and comes back byte for byte, locally and remotely.
TEST_F(ContentFilterPageTest, WhatThePageSavesReadsBackIdentical) {
  const std::string fixture = testsupport::TempDir::read(testsupport::DataPath("contentfilter/content.xml"));
  TContentFilters expected;
  ASSERT_TRUE(ReadContentFiltersText(fixture, expected));
  ASSERT_EQ(ContentFiltersText(expected), fixture);
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "content.xml", fixture);
    Load(remote);
    EXPECT_EQ(page->LoadedFilters, expected);
    EXPECT_EQ(page->Filters->Items(), ContentFilterPageTitles(expected));
    for (int i = 0; i < page->Filters->Count(); ++i) EXPECT_EQ(page->Filters->Checked(i), expected[i].Active != 0);
    // Two ticks that end where they began: two writes, the same file.
    const size_t puts = Puts();
    const bool was = page->Filters->Checked(0);
    page->Filters->CheckedFromUser(0, !was);
    EXPECT_EQ(ReadFilters(ContentFile(remote))[0].Active, was ? 0 : 1);
    page->Filters->CheckedFromUser(0, was);
    EXPECT_EQ(testsupport::TempDir::read(ContentFile(remote)), fixture);
    if (remote) {
      EXPECT_EQ(Puts(), puts + 2);
    }
    // And what it wrote loads again to the same list.
    Load(remote);
    EXPECT_EQ(page->LoadedFilters, expected);
  }
}

// Add, insert, edit, tick, move and delete, each written at once; the same
// steps give the same file locally and remotely.
TEST_F(ContentFilterPageTest, EachChangeIsWrittenAtOnceLocallyAndRemotely) {
  std::string results[2];
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "content.xml", ContentFiltersText(Filters({{"first", true}, {"second", false}, {"third", true}})));
    Load(remote);
    EXPECT_EQ(page->Remote, remote);
    ASSERT_EQ(page->ShownCount, 3);
    EXPECT_EQ(page->Filters->ItemIndex(), 0);
    EXPECT_FALSE(page->UpButton->Enabled());
    EXPECT_TRUE(page->DownButton->Enabled());
    EXPECT_TRUE(page->ExportButton->Enabled());

    // A plain add offers a cleared filter, on and rejecting, and appends it.
    shown.clear();
    ExpectEdit("appended");
    page->AddButton->Click();
    ASSERT_EQ(shown.size(), 1u);
    TContentFilterItem fresh;
    fresh.Active = 1;
    fresh.Actions.Reject = 1;
    EXPECT_EQ(shown[0], fresh);
    TContentFilters onDisk = ReadFilters(ContentFile(remote));
    ASSERT_EQ(ContentFilterPageTitles(onDisk), (std::vector<std::string>{"first", "second", "third", "appended"}));
    EXPECT_EQ(onDisk[3].Actions.ProcessNext, 0);  // written as STOP 1
    EXPECT_NE(testsupport::TempDir::read(ContentFile(remote)).find("<STOP>1</STOP>"), std::string::npos);
    EXPECT_EQ(page->Filters->ItemIndex(), 3);

    // With Ctrl the new filter goes before the selected one.
    page->Filters->SetItemIndex(1);
    page->AddButton->MouseDown(ui::mbLeft, ui::ssCtrl, 1, 1);
    ExpectEdit("inserted");
    page->AddButton->Click();
    EXPECT_EQ(page->Filters->ItemIndex(), 1);
    EXPECT_EQ(ContentFilterPageTitles(ReadFilters(ContentFile(remote))),
              (std::vector<std::string>{"first", "inserted", "second", "third", "appended"}));

    // Edit hands the dialog the stored filter and stores what it returns.
    page->Filters->SetItemIndex(2);
    shown.clear();
    ExpectEdit("second, edited", [](TContentFilterItem& f) { f.Conditions.clear(); });
    page->EditButton->Click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], Filter("second", false, 2));
    EXPECT_TRUE(ReadFilters(ContentFile(remote))[2].Conditions.empty());
    EXPECT_EQ(page->Filters->ItemIndex(), 2);

    // A tick writes that filter's flag alone.
    const TContentFilters beforeTick = ReadFilters(ContentFile(remote));
    page->Filters->CheckedFromUser(0, false);
    TContentFilters afterTick = ReadFilters(ContentFile(remote));
    EXPECT_EQ(afterTick[0].Active, 0);
    afterTick[0].Active = 1;
    EXPECT_EQ(afterTick, beforeTick);

    // Up and Down exchange neighbours, one write per moved filter.
    page->Filters->SetItemIndex(3);
    size_t puts = Puts();
    page->UpButton->Click();
    if (remote) {
      EXPECT_EQ(Puts(), puts + 2);
    }
    EXPECT_EQ(page->Filters->ItemIndex(), 2);
    EXPECT_EQ(page->Filters->Items()[2], "third");
    EXPECT_EQ(page->Filters->Items()[3], "second, edited");
    EXPECT_FALSE(page->Filters->Checked(3));
    page->Filters->SetItemIndex(0);
    page->DownButton->Click();
    EXPECT_EQ(page->Filters->ItemIndex(), 1);
    EXPECT_EQ(ContentFilterPageTitles(ReadFilters(ContentFile(remote))),
              (std::vector<std::string>{"inserted", "first", "third", "second, edited", "appended"}));
    EXPECT_EQ(page->Filters->Items(), ContentFilterPageTitles(page->LoadedFilters));

    // "No" keeps the filter; "Yes" removes it and the new bottom row is selected.
    page->Filters->SetItemIndex(4);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrNo, "Question");
    page->DeleteButton->Click();
    EXPECT_EQ(page->ShownCount, 5);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    page->DeleteButton->Click();
    EXPECT_EQ(page->Filters->ItemIndex(), 3);

    results[remote] = testsupport::TempDir::read(ContentFile(remote));
    EXPECT_EQ(ReadFilters(ContentFile(remote)), page->LoadedFilters);
    EXPECT_EQ(ContentFilterPageTitles(page->LoadedFilters), (std::vector<std::string>{"inserted", "first", "third", "second, edited"}));
  }
  EXPECT_EQ(results[0], results[1]);
}

// Cancel in the filter dialog changes and writes nothing.
TEST_F(ContentFilterPageTest, ACancelledDialogLeavesListAndFileAlone) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    const std::string file = ContentFiltersText(Filters({{"a", true}, {"b", false}}));
    WriteConfig(remote, "content.xml", file);
    Load(remote);
    const TContentFilters before = page->LoadedFilters;
    const size_t puts = Puts();
    page->Filters->SetItemIndex(1);
    ExpectCancel();
    page->EditButton->Click();
    ExpectCancel();
    page->AddButton->Click();
    page->AddButton->MouseDown(ui::mbLeft, ui::ssCtrl, 1, 1);
    ExpectCancel();
    page->AddButton->Click();
    EXPECT_EQ(page->LoadedFilters, before);
    EXPECT_EQ(page->Filters->Items(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(page->Filters->ItemIndex(), 1);
    EXPECT_EQ(testsupport::TempDir::read(ContentFile(remote)), file);
    EXPECT_EQ(Puts(), puts);
  }
}

// Adding to an empty list creates the file; with Ctrl and no selection the
// filter is appended. Deleting the last filter deletes the file again.
TEST_F(ContentFilterPageTest, TheFirstFilterMakesTheFileAndTheLastOneTakesItAway) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    Load(remote);
    EXPECT_EQ(page->LastLoad(), TFetchResult::Missing);
    EXPECT_EQ(page->ShownCount, 0);
    EXPECT_EQ(page->Filters->ItemIndex(), -1);
    EXPECT_TRUE(page->AddButton->Enabled());
    EXPECT_FALSE(page->EditButton->Enabled() || page->DeleteButton->Enabled() || page->ExportButton->Enabled());
    page->AddButton->MouseDown(ui::mbLeft, ui::ssCtrl, 1, 1);
    ExpectEdit("only");
    page->AddButton->Click();
    EXPECT_EQ(ContentFilterPageTitles(ReadFilters(ContentFile(remote))), std::vector<std::string>{"only"});
    EXPECT_EQ(page->Filters->ItemIndex(), 0);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes);
    page->DeleteButton->Click();
    EXPECT_FALSE(fs::exists(ContentFile(remote)));
    EXPECT_EQ(page->Filters->ItemIndex(), -1);
    EXPECT_FALSE(page->DeleteButton->Enabled());
  }
}

TEST_F(ContentFilterPageTest, SafeConfirmationMakesNoTheDefaultAnswer) {
  WriteConfig(false, "content.xml", ContentFiltersText(Filters({{"a", true}})));
  Load(false);
  for (bool safe : {false, true}) {
    SCOPED_TRACE(safe ? "safe" : "plain");
    ServerSettings().SetSafeConfirm(safe);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrNo);
    page->DeleteButton->Click();
    EXPECT_EQ(prompts->Messages().back().Default, safe ? ui::mrNo : ui::mrYes);
  }
  // The Delete key asks the same question.
  prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes);
  std::uint16_t key = ui::VK_DELETE;
  page->FiltersKeyDown(page->Filters, key, 0);
  EXPECT_EQ(page->ShownCount, 0);
}

// A file that cannot be read, that is not a content-filter file, or a
// refused fetch: the error is shown, the list is empty and the page writes
// nothing, so the file stays as it was.
TEST_F(ContentFilterPageTest, AFileThePageCannotReadIsNeverReplaced) {
  struct Case {
    const char* name;
    bool remote;
    std::function<void()> prepare;
    std::string error;
  };
  const std::string junk = "this is no list of filters\r\n";
  const std::vector<Case> cases = {
      {"local folder in its place", false, [&] { fs::create_directories(ContentFile(false)); },
       MessageTexts::cCommandErr},
      {"local text that is no filter file", false, [&] { WriteConfig(false, "content.xml", junk); },
       MessageTexts::cCommandErr},
      {"local other XML document", false, [&] { WriteConfig(false, "content.xml", "<RULES><RULE/></RULES>"); },
       MessageTexts::cCommandErr},
      {"remote text that is no filter file", true, [&] { WriteConfig(true, "content.xml", junk); },
       MessageTexts::cCommandErr},
      {"remote fetch refused", true,
       [&] {
         WriteConfig(true, "content.xml", junk);
         server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(5); });
       },
       MessageTexts::cCommandTCPErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseRemote(c.remote);
    c.prepare();
    const std::string before = fs::is_regular_file(ContentFile(c.remote)) ? testsupport::TempDir::read(ContentFile(c.remote)) : "";
    prompts->ExpectMessage(c.error, ui::mrOk, "Error");
    Load(c.remote);
    EXPECT_TRUE(page->ReadOnly());
    EXPECT_EQ(page->ShownCount, 0);
    EXPECT_FALSE(page->AddButton->Enabled() || page->ImportButton->Enabled() || page->Filters->Enabled());
    const size_t puts = Puts();
    page->AddButtonClick(nullptr);  // even when reached, nothing is edited or written
    page->ImportButtonClick(nullptr);
    page->SaveFile();
    EXPECT_EQ(Puts(), puts);
    if (fs::is_directory(ContentFile(c.remote))) {
      fs::remove(ContentFile(c.remote));
    } else {
      EXPECT_EQ(testsupport::TempDir::read(ContentFile(c.remote)), before);
      fs::remove(ContentFile(c.remote));
    }
    server.On(kCmdGetFile, nullptr);
  }
  // An empty filter list is a file like any other.
  WriteConfig(false, "content.xml", ContentFiltersText({}));
  Load(false);
  EXPECT_FALSE(page->ReadOnly());
  EXPECT_TRUE(page->AddButton->Enabled());
}

// A write that fails is shown; the list keeps the change and the next
// change writes it with everything else.
TEST_F(ContentFilterPageTest, AFailedWriteIsShownAndNothingIsLost) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "content.xml", ContentFiltersText(Filters({{"kept", true}})));
    Load(remote);
    if (remote) {
      server.On(kCmdPutFile, [](const std::string&) { return pagestest::StatusReply(5); });
    } else {
      // A folder where the file goes: the replacement cannot be renamed there.
      fs::remove(ContentFile(false));
      fs::create_directories(ContentFile(false) + "/in-the-way");
    }
    prompts->ExpectMessage(remote ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr, ui::mrOk, "Error");
    ExpectEdit("added while refused");
    page->AddButton->Click();
    EXPECT_EQ(page->Filters->Items(), (std::vector<std::string>{"kept", "added while refused"}));
    if (remote)
      server.On(kCmdPutFile, nullptr);
    else
      fs::remove_all(ContentFile(false));
    page->Filters->CheckedFromUser(0, false);
    const TContentFilters onDisk = ReadFilters(ContentFile(remote));
    EXPECT_EQ(ContentFilterPageTitles(onDisk), (std::vector<std::string>{"kept", "added while refused"}));
    EXPECT_EQ(onDisk[0].Active, 0);
  }
}

// Export writes the ticked filters into the chosen file; import appends the
// ticked filters of such a file, as stored, and writes content.xml.
TEST_F(ContentFilterPageTest, ExportThenImportASubset) {
  const TContentFilters original = Filters({{"one", true}, {"two", false}, {"three", true}});
  WriteConfig(false, "content.xml", ContentFiltersText(original));
  Load(false);
  const std::string exported = sandbox.file("out/contentfilter.xml");
  fs::create_directories(sandbox.file("out"));

  // The dialog starts with the active filters ticked; a cancelled file
  // dialog keeps it open, and the second OK writes.
  std::vector<bool> startTicks;
  auto* dialog = ContentExportImportForm();
  ASSERT_NE(dialog, nullptr);
  prompts->ExpectModal("TContentExportImportForm", [&](ui::TForm&) {
    EXPECT_EQ(dialog->Caption(), MessageTexts::cExportCaption);
    EXPECT_EQ(dialog->OKButton->Caption(), MessageTexts::cExport);
    EXPECT_FALSE(dialog->SelectAll->Checked());
    for (int i = 0; i < dialog->Filters->Count(); ++i) startTicks.push_back(dialog->Filters->Checked(i));
    dialog->Filters->SetChecked(0, false);
    dialog->Filters->SetChecked(1, true);
    dialog->OKButton->Click();
  });
  prompts->ExpectSaveFile(std::nullopt);
  prompts->ExpectModal("TContentExportImportForm", [&](ui::TForm&) { dialog->OKButton->Click(); });
  prompts->ExpectSaveFile(exported);
  prompts->ExpectMessage(MessageTexts::cFileSaved, ui::mrOk, "Information");
  page->ExportButton->Click();
  EXPECT_EQ(startTicks, (std::vector<bool>{true, false, true}));
  const TContentFilters file = ReadFilters(exported);
  EXPECT_EQ(file, (TContentFilters{original[1], original[2]}));

  // Import: "Select All" starts ticked, each row as its filter is active;
  // unticking "two" leaves "three" alone to import.
  prompts->ExpectOpenFile(exported);
  prompts->ExpectModal("TContentExportImportForm", [&](ui::TForm&) {
    EXPECT_EQ(dialog->Caption(), MessageTexts::cImportCaption);
    EXPECT_EQ(dialog->OKButton->Caption(), MessageTexts::cImport);
    EXPECT_TRUE(dialog->SelectAll->Checked());
    EXPECT_EQ(dialog->Filters->Items(), (std::vector<std::string>{"two", "three"}));
    EXPECT_FALSE(dialog->Filters->Checked(0));
    EXPECT_TRUE(dialog->Filters->Checked(1));
    dialog->OKButton->Click();
  });
  prompts->ExpectMessage(MessageTexts::cFileLoaded, ui::mrOk, "Information");
  page->Filters->SetItemIndex(1);
  page->ImportButton->Click();
  EXPECT_EQ(page->Filters->ItemIndex(), 1);
  TContentFilters expected = original;
  expected.push_back(original[2]);  // the same ID: nothing is renumbered
  EXPECT_EQ(page->LoadedFilters, expected);
  EXPECT_EQ(ReadFilters(ContentFile(false)), expected);

  // "Select All" ticks every row; importing the same file again appends both.
  prompts->ExpectOpenFile(exported);
  prompts->ExpectModal("TContentExportImportForm", [&](ui::TForm&) {
    dialog->SelectAll->SetChecked(false);
    dialog->SelectAll->SetChecked(true);
    dialog->OKButton->Click();
  });
  prompts->ExpectMessage(MessageTexts::cFileLoaded, ui::mrOk, "Information");
  page->ImportButton->Click();
  EXPECT_EQ(ContentFilterPageTitles(ReadFilters(ContentFile(false))),
            (std::vector<std::string>{"one", "two", "three", "three", "two", "three"}));
}

// Remotely the imported filters reach the server's content.xml in one put.
TEST_F(ContentFilterPageTest, AnImportIsWrittenToTheRemoteServer) {
  const TContentFilters original = Filters({{"there", true}});
  WriteConfig(true, "content.xml", ContentFiltersText(original));
  Load(true);
  const std::string file = sandbox.write("local/contentfilter.xml", ContentFiltersText(Filters({{"brought", false}})));
  const size_t puts = Puts();
  prompts->ExpectOpenFile(file);
  prompts->ExpectModal("TContentExportImportForm", [](ui::TForm& form) {
    auto& dialog = dynamic_cast<TContentExportImportForm&>(form);
    dialog.Filters->SetChecked(0, true);
    dialog.OKButton->Click();
  });
  prompts->ExpectMessage(MessageTexts::cFileLoaded, ui::mrOk, "Information");
  page->ImportButton->Click();
  EXPECT_EQ(Puts(), puts + 1);
  EXPECT_EQ(ContentFilterPageTitles(ReadFilters(ContentFile(true))), (std::vector<std::string>{"there", "brought"}));
  // A refused put is shown instead of the success message; the list keeps
  // the import for the next write.
  server.On(kCmdPutFile, [](const std::string&) { return pagestest::StatusReply(5); });
  prompts->ExpectOpenFile(file);
  prompts->ExpectModal("TContentExportImportForm", [](ui::TForm& form) {
    auto& dialog = dynamic_cast<TContentExportImportForm&>(form);
    dialog.Filters->SetChecked(0, true);
    dialog.OKButton->Click();
  });
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  page->ImportButton->Click();
  EXPECT_EQ(page->ShownCount, 3);
  server.On(kCmdPutFile, nullptr);
}

// Nothing ticked exports an empty filter list; Esc closes without a file.
TEST_F(ContentFilterPageTest, ExportEdges) {
  WriteConfig(false, "content.xml", ContentFiltersText(Filters({{"one", true}})));
  Load(false);
  auto* dialog = ContentExportImportForm();
  const std::string exported = sandbox.file("empty.xml");
  prompts->ExpectModal("TContentExportImportForm", [&](ui::TForm&) {
    dialog->Filters->SetChecked(0, false);
    dialog->OKButton->Click();
  });
  prompts->ExpectSaveFile(exported);
  prompts->ExpectMessage(MessageTexts::cFileSaved, ui::mrOk, "Information");
  page->ExportButton->Click();
  TContentFilters read;
  EXPECT_EQ(ReadContentFiltersFile(exported, read), TFetchResult::Ok);
  EXPECT_TRUE(read.empty());

  prompts->ExpectModal("TContentExportImportForm", [&](ui::TForm&) {
    char32_t key = ui::VK_ESCAPE;
    dialog->FormKeyPress(dialog, key);
  });
  page->ExportButton->Click();  // no message: nothing was saved

  // A file that cannot be written is shown and the dialog stays open.
  fs::create_directories(sandbox.file("folder.xml/x"));
  prompts->ExpectModal("TContentExportImportForm", [&](ui::TForm&) { dialog->OKButton->Click(); });
  prompts->ExpectSaveFile(sandbox.file("folder.xml"));
  prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
  prompts->ExpectModal("TContentExportImportForm", [&](ui::TForm&) {
    char32_t key = ui::VK_ESCAPE;
    dialog->FormKeyPress(dialog, key);
  });
  page->ExportButton->Click();
}

// An import file that cannot be read or holds no filter document is
// refused before the dialog shows; the list and content.xml stay as they were.
TEST_F(ContentFilterPageTest, AMalformedImportFileIsRefused) {
  const std::string content = ContentFiltersText(Filters({{"one", true}}));
  WriteConfig(false, "content.xml", content);
  Load(false);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"not-xml.xml", "definitely not a filter file"},
      {"empty.xml", ""},
      {"other.xml", "<FILTER><TITLE>loose</TITLE></FILTER>"},
      {"binary.xml", std::string("\xff\xfe<\0C\0", 6)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string path = sandbox.write("import/" + name, bytes);
    prompts->ExpectOpenFile(path);
    prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
    page->ImportButton->Click();
    EXPECT_EQ(ContentFilterPageTitles(page->LoadedFilters), std::vector<std::string>{"one"});
    EXPECT_EQ(testsupport::TempDir::read(ContentFile(false)), content);
  }
  SCOPED_TRACE("missing");
  prompts->ExpectOpenFile(sandbox.file("import/none.xml"));
  prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
  page->ImportButton->Click();
  // A cancelled open dialog does nothing at all.
  prompts->ExpectOpenFile(std::nullopt);
  page->ImportButton->Click();
  EXPECT_EQ(testsupport::TempDir::read(ContentFile(false)), content);
}

}  // namespace
