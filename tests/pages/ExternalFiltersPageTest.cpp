// The external filters page: "staticfilters.dat" read through the server's
// own reader and written back block by block, locally and remotely, what
// the reader makes of the blocks on the next load, and the filter dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "foundation/FileUnit.h"
#include "pages/contentfilter/ExternalFilterItemForm.h"
#include "pages/contentfilter/ExternalFiltersForm.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

// Two blocks as the page writes them.
constexpr char kExternalFiltersFixture[] =
    "[Virus check]\r\nTitle=Virus check\r\nFilter=/opt/filters/av.so\r\nMessage=Infected\r\nEnabled=1\r\n"
    "SMTPMessage=550 5.7.1 Virus found\r\n\r\n"
    "[Size]\r\nTitle=Size\r\nFilter=size.so\r\nMessage=Too big\r\nEnabled=0\r\nSMTPMessage=\r\n\r\n";

std::vector<std::string> ExternalFilterTempCopies() {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(NativePath(GetConsoleTempDir()), error))
    if (entry.is_regular_file()) found.push_back(entry.path().string());
  return found;
}

class ExternalFiltersPageTest : public PagesFixture {
 protected:
  ExternalFiltersPageTest() {
    page = app->Make<TExternalFiltersForm>("");
    dialog = app->Make<TExternalFilterItemForm>("");
  }

  // The user answers the dialog with OK and these values.
  void ExpectFilter(const std::string& title, const std::string& module, const std::string& message,
                    const std::string& smtp, bool enabled) {
    prompts->ExpectModal("TExternalFilterItemForm", [=](ui::TForm& form) {
      auto& d = dynamic_cast<TExternalFilterItemForm&>(form);
      d.TitleEdit->SetText(title);
      d.ModuleEdit->SetText(module);
      d.MessageEdit->SetText(message);
      d.SMTPMessageEdit->SetText(smtp);
      d.EnabledBox->SetChecked(enabled);
      d.OKButton->Click();
    });
  }
  void Load() {
    page->ResetLoaded();
    page->FormShow();
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> out;
    for (int i = 0; i < page->List->Objects().Count(); ++i) out.push_back(page->List->Objects()[i]->Title);
    return out;
  }

  TExternalFiltersForm* page = nullptr;
  TExternalFilterItemForm* dialog = nullptr;
};

// Load, an edit that changes nothing the file shows, and a move there and
// back write the fixture again byte for byte, in both modes; remotely no
// temporary copy stays behind.
TEST_F(ExternalFiltersPageTest, RoundTripKeepsTheFileByteForByte) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    WriteConfig(remote, "staticfilters.dat", kExternalFiltersFixture);
    Load();
    EXPECT_EQ(page->LastLoad(), TFetchResult::Ok);
    ASSERT_EQ(Titles(), (std::vector<std::string>{"Virus check", "Size"}));
    EXPECT_EQ(page->List->Item(0)->Caption(), "Virus check");
    EXPECT_EQ(page->List->Item(0)->SubItems(), (std::vector<std::string>{"/opt/filters/av.so"}));
    EXPECT_EQ(page->List->Objects()[0]->Library, nullptr);
    if (remote) {
      EXPECT_EQ(ExternalFilterTempCopies(), std::vector<std::string>{});
    }

    page->List->SetItemIndex(1);
    prompts->ExpectModal("TExternalFilterItemForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TExternalFilterItemForm&>(form);
      EXPECT_EQ(d.TitleEdit->Text(), "Size");
      EXPECT_EQ(d.ModuleEdit->Text(), "size.so");
      EXPECT_EQ(d.MessageEdit->Text(), "Too big");
      EXPECT_FALSE(d.EnabledBox->Checked());
      d.OKButton->Click();
    });
    page->List->EditItem();
    page->List->MoveItemUp();
    page->List->MoveItemDown();
    app->ProcessMessages();
    EXPECT_GT(page->SavesDone(), 0);
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "staticfilters.dat")), kExternalFiltersFixture);
  }
}

// What the reader makes of what was written or typed, on the next load.
TEST_F(ExternalFiltersPageTest, TheNextLoadReadsTheBlocksAsTheServerDoes) {
  struct Case {
    const char* name;
    std::string file;  // written by hand; empty: the entries below added on the page
    std::vector<std::vector<std::string>> added;  // title, module, message, enabled ("1"/"0")
    std::vector<std::string> titles;
    std::vector<std::string> messages;
    std::vector<int> enabled;
  } cases[] = {
      {"entry without a module joins the next, its switch too",
       "",
       {{"Draft", "", "Draft text", "0"}, {"Real", "real.so", "", "1"}},
       {"Real"},
       {""},  // the next block's own "Message=" line replaced the draft's
       {0}},  // "Enabled=1" leaves the draft's switch as it was
      {"hand-written block without Enabled= loads enabled",
       "Title=Hand\r\nFilter=hand.so\r\n\r\n",
       {},
       {"Hand"},
       {""},
       {1}},
      {"comment marks cut the text, a doubled one stays single",
       "",
       {{"Spam #1", "spam.so", "Rejected ## 5 // rest", "1"}},
       {"Spam"},
       {"Rejected # 5"},
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Config(false, "staticfilters.dat"));
    if (!c.file.empty()) WriteConfig(false, "staticfilters.dat", c.file);
    Load();
    for (const auto& entry : c.added) {
      ExpectFilter(entry[0], entry[1], entry[2], "", entry[3] == "1");
      page->List->AddItem();
    }
    app->ProcessMessages();
    Load();
    EXPECT_EQ(Titles(), c.titles);
    ASSERT_EQ(page->List->Objects().Count(), static_cast<int>(c.messages.size()));
    for (int i = 0; i < page->List->Objects().Count(); ++i) {
      EXPECT_EQ(page->List->Objects()[i]->Message, c.messages[i]);
      EXPECT_EQ(page->List->Objects()[i]->Enabled, c.enabled[i]);
    }
  }
}

TEST_F(ExternalFiltersPageTest, AddWritesTheSevenLinesAndTheLastDeleteRemovesTheFile) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    fs::remove(Config(remote, "staticfilters.dat"));
    Load();
    EXPECT_EQ(page->LastLoad(), TFetchResult::Missing);
    // Add starts from an empty dialog with "Enabled" ticked.
    dialog->TitleEdit->SetText("left over");
    dialog->EnabledBox->SetChecked(false);
    prompts->ExpectModal("TExternalFilterItemForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TExternalFilterItemForm&>(form);
      EXPECT_EQ(d.TitleEdit->Text(), "");
      EXPECT_TRUE(d.EnabledBox->Checked());
      d.TitleEdit->SetText("One");
      d.ModuleEdit->SetText("one.so");
      d.SMTPMessageEdit->SetText("554 5.7.1 No");
      d.OKButton->Click();
    });
    page->List->AddItem();
    app->ProcessMessages();
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "staticfilters.dat")),
              "[One]\r\nTitle=One\r\nFilter=one.so\r\nMessage=\r\nEnabled=1\r\nSMTPMessage=554 5.7.1 No\r\n\r\n");

    page->List->SetItemIndex(0);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    page->List->DeleteItem();
    app->ProcessMessages();
    EXPECT_FALSE(fs::exists(Config(remote, "staticfilters.dat")));
  }
}

TEST_F(ExternalFiltersPageTest, DialogTakesTheChosenModuleAndLimitsItsEdits) {
  EXPECT_EQ(dialog->Caption(), "External Filter");
  for (ui::TEdit* edit : {dialog->TitleEdit, dialog->ModuleEdit, dialog->MessageEdit, dialog->SMTPMessageEdit})
    EXPECT_EQ(edit->MaxLength(), 63);
  dialog->ModuleEdit->SetText("old.so");
  prompts->ExpectOpenFile("/opt/filters/new.so");
  dialog->ItemButton->Click();
  EXPECT_EQ(dialog->ModuleEdit->Text(), "/opt/filters/new.so");
  prompts->ExpectOpenFile(std::nullopt);
  dialog->ItemButton->Click();
  EXPECT_EQ(dialog->ModuleEdit->Text(), "/opt/filters/new.so");
  EXPECT_EQ(dialog->OpenDialog->Filter, "All files (*.*)|*.*");
}

}  // namespace
