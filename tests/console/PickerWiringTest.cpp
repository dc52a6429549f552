// Where the user reaches the pickers from the main window: the report
// address's "Select...", the dial-up "Schedule...", and the search dialog
// behind "Find..." with its criteria kept in the console preferences.
#include <gtest/gtest.h>

#include <string>

#include "console/ShellFixture.h"
#include "console/forms/AccountSearchForm.h"
#include "console/forms/AccountSelectForm.h"
#include "console/forms/ScheduleForm.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/TServerSettings.h"

using namespace ui;

namespace {

// The fake checks the arguments of each call and records the value it was given. It appends ";"
// and the answer when one is set, or returns false to act as a cancelled pick.
class TRecordingPicker : public IAccountPicker {
 public:
  bool SelectItem(const std::string& domain, std::string& value, bool multi, int kinds) override {
    ++calls;
    EXPECT_EQ(domain, "");
    EXPECT_TRUE(multi);
    EXPECT_EQ(kinds, TAccountSelectForm::kPickAccount);
    current = value;
    if (!answer) return false;
    value += ";" + *answer;
    return true;
  }
  int calls = 0;
  std::string current;
  std::optional<std::string> answer;
};

class PickerWiring : public testsupport::MainWindowFixture {};

// The edit's text goes to the picker, and what the picker returns goes back into the edit. A
// cancelled pick leaves the text unchanged, though the picker is still called.
TEST_F(PickerWiring, ReportAddressSelectAddsTheChosenAccounts) {
  TConfigForm* form = ShowMainWindow();
  TRecordingPicker picker;
  form->Services.SetPicker(&picker);
  auto* edit = form->Find<TEdit>("ReportAddressEdit");
  auto* button = form->Find<TButton>("SMSelectButton");
  ASSERT_TRUE(edit && button);
  edit->SetText("ops@example.com");
  picker.answer = "alice@example.com";
  button->Click();
  EXPECT_EQ(picker.current, "ops@example.com");
  EXPECT_EQ(edit->Text(), "ops@example.com;alice@example.com");
  picker.answer.reset();
  button->Click();
  EXPECT_EQ(edit->Text(), "ops@example.com;alice@example.com");
  EXPECT_EQ(picker.calls, 2);
}

// Creating the select form makes it the picker of both the main window's services and the shell's,
// and freeing it takes it away from both.
TEST_F(PickerWiring, ThePickerFormIsTheConsolesPickerWhileItExists) {
  TConfigForm* form = ShowMainWindow();
  EXPECT_FALSE(form->Services.HasPicker());
  auto* picker = app->CreateForm<TAccountSelectForm>();
  EXPECT_EQ(&form->Services.Picker(), picker);
  EXPECT_EQ(&ShellServices().Picker(), picker);
  picker->Free();
  EXPECT_FALSE(form->Services.HasPicker());
  EXPECT_FALSE(ShellServices().HasPicker());
}

TEST_F(PickerWiring, DialUpScheduleIsEditedAndApplied) {
  TConfigForm* form = ShowMainWindow();
  app->CreateForm<TScheduleForm>();
  auto* button = form->Find<TButton>("OtherScheduleButton");
  ASSERT_NE(button, nullptr);
  form->Find<TRadioButton>("RASConnect")->SetChecked(true);
  // The schedule is saved first so the cancelled run can be checked byte for byte.
  TScheduleRecord before = ServerSettings().DialSchedule();
  // The dial-up dialog's "Schedule...": Cancel there, then Cancel of the
  // dialog, change nothing.
  prompts->ExpectModal("TOtherConnForm", [this](TForm& dialog) {
    prompts->ExpectModal("TScheduleForm", [](TForm& f) { f.Find<TButton>("CancelButton")->Click(); });
    dialog.Find<TButton>("ConnectScheduleButton")->Click();
    dialog.Find<TButton>("CancelButton")->Click();
  });
  button->Click();
  EXPECT_EQ(ServerSettings().DialSchedule().Bytes(), before.Bytes());
  // OK of both stores the edited schedule and applies it.
  prompts->ExpectModal("TOtherConnForm", [this](TForm& dialog) {
    // OK in the task dialog adds one item, then OK in the schedule dialog and in the dial-up
    // dialog stores it.
    prompts->ExpectModal("TScheduleForm", [this](TForm& f) {
      prompts->ExpectModal("TScheduleTaskForm", [](TForm& task) { task.Find<TButton>("OKButton")->Click(); });
      f.Find<TButton>("AddButton")->Click();
      f.Find<TButton>("OKButton")->Click();
    });
    dialog.Find<TButton>("ConnectScheduleButton")->Click();
    dialog.Find<TButton>("OKButton")->Click();
  });
  button->Click();
  prompts->Verify();
  EXPECT_EQ(ServerSettings().DialSchedule().ItemCount(), before.ItemCount() + 1);
  // The Apply button is off after the second run, so the schedule was applied at once and not left
  // waiting for Apply.
  EXPECT_FALSE(form->ApplyButton->Enabled());
  EXPECT_FALSE(form->OperationFailed);
}

TEST_F(PickerWiring, SearchDialogKeepsTheLastCriteriaInThePreferences) {
  TConfigForm* form = ShowMainWindow();
  auto* search = app->CreateForm<TAccountSearchForm>();
  form->Prefs.Record.SetFindUser("ali");
  form->Prefs.Record.SetFindDomain("example.com");
  form->Prefs.Record.SetAccountType(1);
  EXPECT_EQ(TAccountSearchForm::AccountTypeCode(), 7);
  // The sentinel values show that Cancel writes nothing to the outputs.
  std::string account = "x", domains = "y";
  int type = 99;
  // Cancel keeps everything.
  prompts->ExpectModal("TAccountSearchForm", [&](TForm& f) {
    EXPECT_EQ(search->AccountEdit->Text(), "ali");
    EXPECT_EQ(search->DomainsEdit->Text(), "example.com");
    EXPECT_EQ(search->AccountTypeBox->Text(), "Group");
    EXPECT_EQ(f.ActiveControl(), search->AccountEdit);
    search->AccountEdit->TextFromUser("bob");
    // Escape cancels the dialog, so the typed "bob" reaches neither the output nor the
    // preferences.
    EXPECT_TRUE(f.DialogKey(VK_ESCAPE, {}));
  });
  EXPECT_FALSE(search->Execute(account, domains, type));
  EXPECT_EQ(account, "x");
  EXPECT_EQ(form->Prefs.Record.FindUser(), "ali");
  // Find stores them, the texts cut to 127 bytes.
  prompts->ExpectModal("TAccountSearchForm", [&](TForm&) {
    search->AccountEdit->TextFromUser(std::string(200, 'b'));
    search->AccountTypeBox->ItemIndexFromUser(kAccountTypeAny);
    search->FindButton->Click();
  });
  EXPECT_TRUE(search->Execute(account, domains, type));
  // The 200 typed bytes come back cut to 127. The domains come unchanged from the preferences, and
  // the "any" type is returned as -1.
  EXPECT_EQ(account, std::string(127, 'b'));
  EXPECT_EQ(domains, "example.com");
  EXPECT_EQ(type, -1);
  EXPECT_EQ(form->Prefs.Record.FindUser(), std::string(127, 'b'));
  EXPECT_EQ(form->Prefs.Record.AccountType(), kAccountTypeAny);
}

}  // namespace
