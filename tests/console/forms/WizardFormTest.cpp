// The wizard window in a main window on the form model: the wizard list of
// the wizard panel, the example wizard clicked through with its fields as
// controls, the page's requests to the console, a step dropped by Cancel,
// and the browser lent to the web-page panel.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "console/ShellFixture.h"
#include "console/forms/WizardForm.h"

namespace fs = std::filesystem;
using namespace ui;

namespace {

struct WizardFormRecordingAccounts : IAccountsFrame {
  int reloads = 0;
  std::vector<bool> loadedMarks;
  void ReloadAccountsTree() override { ++reloads; }
  void SetTreeLoaded(bool loaded) override { loadedMarks.push_back(loaded); }
  int settingsReloads = 0;  // a settings reload clears the search filter first
  void SetSearchFilter(bool clear) override { settingsReloads += clear; }
};

// An engine that holds every run until the test lets it go.
struct GateEngine : IScriptEngine {
  std::mutex lock;
  std::condition_variable wake;
  bool open = false;
  int runs = 0;
  std::vector<std::pair<std::string, std::string>> calls;
  TScriptResult Run(const TScriptRequest&) override {
    std::unique_lock<std::mutex> hold(lock);
    ++runs;
    wake.wait(hold, [this] { return open; });
    TScriptResult r;
    r.Ran = true;
    r.Output = "<p>run " + std::to_string(runs) + "</p>";
    r.Calls = calls;
    return r;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> hold(lock);
      open = true;
    }
    wake.notify_all();
  }
};

class WizardWindow : public testsupport::MainWindowFixture {
 protected:
  WizardWindow() {
    fs::copy(fs::path(CORVANE_TEST_DATA) / "wizards", install.path() / "wizards", fs::copy_options::recursive);
    main = ShowMainWindow();
    main->Services.SetAccounts(&accounts);
    wizard = app->CreateForm<TWizardForm>();
  }
  void WaitForStep() {
    for (int i = 0; i < 5000 && wizard->StepBusy(); ++i) {
      app->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(wizard->StepBusy());
  }
  // The field control labelled `label` (the check box's own caption).
  TControl* Field(const std::string& label) {
    const std::vector<THtmlForm> forms = ReadHtmlForms(wizard->PageHtml());
    for (const auto& f : wizard->FieldControls()) {
      const THtmlFormElement& e = forms[f.Form].Elements[f.Element];
      if (e.Label == label || e.Name == label) return f.Control;
    }
    ADD_FAILURE() << "no field " << label;
    return nullptr;
  }
  void Click(TButton* button) {
    ASSERT_TRUE(button->Enabled()) << button->Name();
    button->Click();
    WaitForStep();
  }

  WizardFormRecordingAccounts accounts;
  TConfigForm* main = nullptr;
  TWizardForm* wizard = nullptr;
};

}  // namespace

TEST_F(WizardWindow, TheExampleWizardRunsFromTheWizardPanel) {
  main->ShowPanel("WizardPanel", nullptr, false);
  ASSERT_EQ(wizard->WizardList->Parent(), main->ContentPanelNamed("WizardPanel"));
  ASSERT_EQ(wizard->WizardList->Count(), 3);
  EXPECT_EQ(wizard->WizardList->Item(0)->Caption(), "Example & test");
  EXPECT_EQ(wizard->WizardList->Item(0)->ImageIndex(), 3);
  // Entering the panel again does not read the folder again.
  fs::remove(install.path() / "wizards" / "example.xml");
  main->ShowPanel("WizardPanel", nullptr, false);
  EXPECT_EQ(wizard->WizardList->Count(), 3);

  prompts->ExpectModal("WizardForm", [&](TForm&) {
    WaitForStep();
    EXPECT_EQ(wizard->Caption(), "Example & test");
    EXPECT_TRUE(wizard->DebugPanel->Visible());
    EXPECT_NE(wizard->WebBrowser->Text().find("New mailbox"), std::string::npos);
    EXPECT_EQ(wizard->WebBrowser->Text().find("<input"), std::string::npos);
    EXPECT_FALSE(wizard->BackButton->Enabled());
    auto* user = dynamic_cast<TEdit*>(Field("User name"));
    auto* notify = dynamic_cast<TCheckBox*>(Field("notify"));
    ASSERT_TRUE(user && notify);
    user->SetText("bob");
    notify->SetChecked(true);
    Click(wizard->NextButton);
    EXPECT_NE(wizard->WebBrowser->Text().find("User: bob; notify: 1; note set: no"), std::string::npos)
        << wizard->PageHtml();

    Click(wizard->BackButton);
    user = dynamic_cast<TEdit*>(Field("User name"));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->Text(), "bob");
    EXPECT_TRUE(dynamic_cast<TCheckBox*>(Field("notify"))->Checked());
    Click(wizard->NextButton);

    auto* quota = dynamic_cast<TComboBox*>(Field("quota"));
    ASSERT_NE(quota, nullptr);
    EXPECT_EQ(quota->ItemIndex(), 1);
    quota->SetItemIndex(0);
    EXPECT_FALSE(main->ApplyButton->Enabled());
    Click(wizard->NextButton);
    EXPECT_NE(wizard->WebBrowser->Text().find("Done: bob 10"), std::string::npos) << wizard->PageHtml();
    EXPECT_EQ(wizard->NextButton->Caption(), "Finish");
    EXPECT_FALSE(wizard->CancelButton->Enabled());
    EXPECT_TRUE(wizard->FieldControls().empty());
    // The page asked to reload the accounts (not shown: marked) and marked
    // the settings changed.
    EXPECT_EQ(accounts.reloads, 0);
    EXPECT_EQ(accounts.loadedMarks, std::vector<bool>{false});
    EXPECT_TRUE(main->ApplyButton->Enabled());
    wizard->NextButton->Click();  // the last page's Next closes
    EXPECT_EQ(wizard->ModalResult(), mrOk);
  });
  wizard->WizardList->SetItemIndex(0);
  wizard->WizardList->DblClick();
  prompts->Verify();
}

TEST_F(WizardWindow, CancelDropsARunningStepAndTheNextWizardWaitsForIt) {
  GateEngine gate;
  wizard->SetScriptEngine(&gate);
  wizard->EnsureWizardList();
  prompts->ExpectModal("WizardForm", [&](TForm&) {
    EXPECT_TRUE(wizard->StepBusy());
    EXPECT_FALSE(wizard->NextButton->Enabled());
    EXPECT_TRUE(wizard->CancelButton->Enabled()) << "a long step can always be left";
    EXPECT_TRUE(wizard->BusyLabel->Visible());
    wizard->CancelButton->Click();
  });
  wizard->OpenWizard("inline");
  // The wizard opens again while the dropped step still runs: its first
  // step follows once the dropped one ended, and only its page shows.
  prompts->ExpectModal("WizardForm", [&](TForm&) {
    EXPECT_TRUE(wizard->StepBusy());
    gate.Open();
    WaitForStep();
    EXPECT_EQ(gate.runs, 2);
    EXPECT_EQ(wizard->PageHtml(), "<p>run 2</p>");
    EXPECT_TRUE(wizard->NextButton->Enabled());
    uint16_t key = VK_ESCAPE;
    wizard->OnKeyDown(wizard, key, {});
  });
  wizard->OpenWizard("inline");
  prompts->Verify();
  EXPECT_EQ(wizard->ModalResult(), mrCancel);
}

TEST_F(WizardWindow, WebPageNodesBorrowTheBrowser) {
  std::ofstream(install.file("page.html")) << "<h1>Local page</h1>";
  const std::string address = fs::path(install.file("page.html")).string();
  prompts->ExpectMessage(address, mrOk);
  main->Services.Wizards().NavigateUrl("page.html");
  EXPECT_EQ(wizard->BrowserPanel->Parent(), main->URLPanel);
  EXPECT_EQ(wizard->WebBrowser->Text(), "<h1>Local page</h1>");
  prompts->ExpectMessage("https://example.org/a?b=<c>", mrOk);
  main->Services.Wizards().NavigateUrl("https://example.org/a?b=<c>");
  EXPECT_EQ(wizard->WebBrowser->Text(),
            "<p><a href=\"https://example.org/a?b=&lt;c&gt;\">https://example.org/a?b=&lt;c&gt;</a></p>");

  // Opening a wizard takes the browser back; an unknown one shows a blank page.
  GateEngine gate;
  gate.Open();
  wizard->SetScriptEngine(&gate);
  prompts->ExpectModal("WizardForm", [&](TForm&) {
    WaitForStep();
    EXPECT_EQ(wizard->BrowserPanel->Parent(), wizard);
    wizard->CancelButton->Click();
  });
  wizard->OpenWizard("no such wizard");
  prompts->Verify();
}

TEST_F(WizardWindow, PagesAskTheConsoleToReload) {
  GateEngine gate;
  gate.Open();
  gate.calls = {{"ReloadAccounts", ""}, {"RELOADCONFIG", "x"}, {"unknown", ""}};
  wizard->SetScriptEngine(&gate);
  // With the accounts panel shown the tree reloads at once, and so it does
  // within the settings reload.
  main->ShowPanel("AccountsPanel", nullptr, false);
  ASSERT_EQ(main->CurrentContent, main->AccountsPanel);
  const int before = accounts.reloads;
  prompts->ExpectModal("WizardForm", [&](TForm&) {
    WaitForStep();
    EXPECT_EQ(accounts.reloads, before + 2);
    EXPECT_EQ(accounts.settingsReloads, 1);
    wizard->CancelButton->Click();
  });
  wizard->OpenWizard("inline");
  prompts->Verify();
}
