// The access mode dialog: how a stored value is shown and what each row
// writes, the list edit's rules, Cancel, the picker behind "...", and the
// main window's "Access mode..." buttons that reach it.
#include <gtest/gtest.h>

#include <string>

#include "console/ShellFixture.h"
#include "console/forms/AccessModeForm.h"
#include "console/forms/AccountSelectForm.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/TServerSettings.h"

using namespace ui;

namespace {

class TAnsweringPicker : public IAccountPicker {
 public:
  bool SelectItem(const std::string&, std::string& value, bool multi, int kinds) override {
    EXPECT_TRUE(multi);
    EXPECT_EQ(kinds, TAccountSelectForm::kPickDomain | TAccountSelectForm::kPickAccount |
                         TAccountSelectForm::kPickGroup);
    value = value.empty() ? "[example.com]" : value + ";[team@example.com]";
    return true;
  }
};

class AccessModeDialog : public testsupport::MainWindowFixture {};

TEST_F(AccessModeDialog, StoredValuesShowTheirRowAndRowsWriteTheirValue) {
  ShowMainWindow();
  app->CreateForm<TAccessModeForm>();
  struct Case {
    std::int32_t stored;
    int shownBefore;  // the row the combo showed before
    int expectedRow;
    std::int32_t written;  // by OK without a change
    bool listEnabled;
  };
  const Case cases[] = {
      {0, 2, 0, 0, false},   {3, 0, 1, 3, true},     {5, 0, 2, 5, false},  {9, 0, 3, 9, false},
      {1, 0, 4, 1, false},   {2, 3, 0, 0, false},    // bit 0 clear: all accounts
      {7, 3, 3, 9, false},   // two of the bits: the row shown before stays
      {0x103, 0, 1, 3, true},  // only the low byte counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    AccessModeForm()->ModeList->SetItemIndex(c.shownBefore);
    std::int32_t mode = c.stored;
    std::string list = "x@example.com";
    prompts->ExpectModal("TAccessModeForm", [&](TForm& f) {
      auto& d = static_cast<TAccessModeForm&>(f);
      EXPECT_EQ(d.ModeList->ItemIndex(), c.expectedRow);
      EXPECT_EQ(d.GroupEdit->Enabled(), c.listEnabled);
      EXPECT_EQ(d.SelectButton->Enabled(), c.listEnabled);
      EXPECT_EQ(d.GroupEdit->Text(), "x@example.com");
      d.OKButton->Click();
    });
    EXPECT_TRUE(EditAccessMode(mode, list));
    EXPECT_EQ(mode, c.written);
    EXPECT_EQ(list, "x@example.com");  // kept whatever the row
  }
  for (int row = 0; row < 5; ++row) EXPECT_EQ(TAccessModeForm::ValueRow(TAccessModeForm::RowValue(row)), row);
}

TEST_F(AccessModeDialog, CancelAndEscapeLeaveTheCallersPairAndSelectAppends) {
  TConfigForm* form = ShowMainWindow();
  TAnsweringPicker picker;
  form->Services.SetPicker(&picker);
  std::int32_t mode = 5;
  std::string list = "a@example.com";
  prompts->ExpectModal("TAccessModeForm", [](TForm& f) {
    auto& d = static_cast<TAccessModeForm&>(f);
    d.ModeList->ItemIndexFromUser(1);
    d.GroupEdit->TextFromUser("changed");
    d.CancelButton->Click();
  });
  EXPECT_FALSE(EditAccessMode(mode, list));
  EXPECT_EQ(mode, 5);
  EXPECT_EQ(list, "a@example.com");
  // The dialog's own pair was recomputed at the close all the same.
  EXPECT_EQ(AccessModeForm()->AccessModeValue, 3);
  prompts->ExpectModal("TAccessModeForm", [](TForm& f) { EXPECT_TRUE(f.DialogKey(VK_ESCAPE, {})); });
  EXPECT_FALSE(EditAccessMode(mode, list));
  prompts->ExpectModal("TAccessModeForm", [](TForm& f) {
    auto& d = static_cast<TAccessModeForm&>(f);
    d.ModeList->ItemIndexFromUser(1);
    d.SelectButton->Click();
    d.OKButton->Click();
  });
  EXPECT_TRUE(EditAccessMode(mode, list, 30));
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(list, "a@example.com;[team@example.co");  // cut to the caller's field
  form->Services.SetPicker(nullptr);
}

TEST_F(AccessModeDialog, MainWindowButtonsEditTheirFeaturesPair) {
  TConfigForm* form = ShowMainWindow();
  struct Case {
    const char* button;
    const char* checkBox;  // the feature's switch, which enables the button
    const char* checked;
  };
  for (const Case& c : {Case{"IMModeButton", "IMActive", "1"}, Case{"CalendarModeButton", "CalendaringActive", "1"}}) {
    SCOPED_TRACE(c.button);
    auto* button = form->Find<TButton>(c.button);
    ASSERT_NE(button, nullptr);
    if (auto* box = form->Find<TCheckBox>(c.checkBox)) box->SetChecked(true);
    prompts->ExpectModal("TAccessModeForm", [](TForm& f) {
      auto& d = static_cast<TAccessModeForm&>(f);
      d.ModeList->ItemIndexFromUser(3);
      d.OKButton->Click();
    });
    button->Click();
    prompts->Verify();
  }
  EXPECT_EQ(ServerSettings().IMAccessMode(), 9);
  EXPECT_EQ(ServerSettings().GroupWareAccessMode(), 9);
  EXPECT_FALSE(form->ApplyButton->Enabled());
  // Cancel stores nothing.
  prompts->ExpectModal("TAccessModeForm", [](TForm& f) {
    static_cast<TAccessModeForm&>(f).ModeList->ItemIndexFromUser(0);
    static_cast<TAccessModeForm&>(f).CancelButton->Click();
  });
  form->Find<TButton>("IMModeButton")->Click();
  EXPECT_EQ(ServerSettings().IMAccessMode(), 9);
}

}  // namespace
