// The item and value input dialog: what each flag combination shows, what
// comes back on OK and Cancel, the "..." buttons' file, folder and picker
// browsing with their order and the cut to 255 bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/ShellServices.h"
#include "console/forms/InputFieldsForm.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/Application.h"

using namespace ui;

namespace {

// A picker that notes its calls and answers as told.
class TInputFieldsFormRecordingPicker : public IAccountPicker {
 public:
  bool SelectItem(const std::string& domain, std::string& value, bool multi, int kinds) override {
    calls.push_back({domain, value, multi, kinds});
    if (!answer) return false;
    value = *answer;
    return true;
  }
  struct TCall {
    std::string domain, current;
    bool multi;
    int kinds;
  };
  std::vector<TCall> calls;
  std::optional<std::string> answer;
};

class InputFields : public ::testing::Test {
 protected:
  InputFields() {
    ShellServices().SetPicker(&picker);
    form = app.CreateForm<TInputFieldsForm>();
  }
  ~InputFields() override { ShellServices().SetPicker(nullptr); }

  TApplication app;
  testsupport::ScriptedPrompts prompts{app};
  TInputFieldsFormRecordingPicker picker;
  TInputFieldsForm* form = nullptr;
};

TEST_F(InputFields, EachFlagCombinationShowsItsRows) {
  struct TCase {
    std::uint16_t flags;
    bool value, select, itemButton, valueButton, password;
    int selectTop;  // where the select row sits while open
  } cases[] = {
      {0, true, false, false, false, false, 80},
      {1, false, false, false, false, false, 80},
      {2, true, true, false, false, false, 80},
      {3, false, true, false, false, false, 50},
      {129, false, false, true, false, false, 80},
      {1024, true, false, false, true, false, 80},
      {2048, true, false, false, true, false, 80},
      {4096, true, false, false, false, true, 80},
      {4116, true, false, true, false, true, 80},
      {kInputItemDomain, true, false, true, false, false, 80},
      {kInputValueDomain, true, false, false, true, false, 80},
      {kInputNoValue | kInputValueAccount, false, false, false, false, false, 80},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.flags);
    prompts.ExpectModal("TInputFieldsForm", [&](TForm& f) {
      EXPECT_EQ(f.Caption(), "Time Server");
      EXPECT_EQ(form->InputGroup->Caption(), "Time Server");
      EXPECT_EQ(form->ItemLabel->Caption(), "Host:");
      EXPECT_EQ(form->ValueLabel->Caption(), "Port:");
      EXPECT_EQ(form->ValueEdit->Visible(), c.value);
      EXPECT_EQ(form->ValueLabel->Visible(), c.value);
      EXPECT_EQ(form->SelectBox->Visible(), c.select);
      EXPECT_EQ(form->SelectLabel->Visible(), c.select);
      EXPECT_EQ(form->ItemButton->Visible(), c.itemButton);
      EXPECT_EQ(form->ValueButton->Visible(), c.valueButton);
      EXPECT_EQ(form->ValueEdit->PasswordChar(), c.password ? U'*' : 0);
      EXPECT_EQ(form->ItemEdit->Width(), 337 - (c.itemButton ? 20 : 0));
      EXPECT_EQ(form->ValueEdit->Width(), 337 - (c.valueButton ? 20 : 0));
      EXPECT_EQ(form->SelectBox->Top(), c.selectTop);
      EXPECT_EQ(form->ActiveControl(), form->ItemEdit);
      form->OKButton->Click();
    });
    std::string item = "a", value = "b";
    int index = 0;
    EXPECT_TRUE(form->EditItemValue(item, value, "Time Server", "Host", "Port", c.flags, "Mode", "One\r\nTwo", &index));
    // The select row is back in its own place.
    EXPECT_EQ(form->SelectBox->Top(), 80);
    prompts.Verify();
  }
}

TEST_F(InputFields, OkWritesBackWhatShowsAndCancelNothing) {
  prompts.ExpectModal("TInputFieldsForm", [&](TForm&) {
    EXPECT_EQ(form->ItemEdit->Text(), "ntp.example");
    EXPECT_EQ(form->SelectBox->Items(), (std::vector<std::string>{"TCP", "UDP"}));
    EXPECT_EQ(form->SelectBox->ItemIndex(), 1);
    EXPECT_EQ(form->SelectLabel->Caption(), "Protocol:");
    form->ItemEdit->TextFromUser("time.example");
    form->ValueEdit->TextFromUser("ignored: hidden");
    form->SelectBox->ItemIndexFromUser(0);
    form->OKButton->Click();
  });
  std::string item = "ntp.example", value = "kept";
  int index = 1;
  EXPECT_TRUE(form->EditItemValue(item, value, "Server", "Host", "Port", kInputNoValue | kInputSelect, "Protocol",
                                  "TCP\nUDP", &index));
  EXPECT_EQ(item, "time.example");
  EXPECT_EQ(value, "kept");  // the value row was hidden
  EXPECT_EQ(index, 0);

  prompts.ExpectModal("TInputFieldsForm", [&](TForm& f) {
    form->ItemEdit->TextFromUser("changed");
    form->SelectBox->ItemIndexFromUser(1);
    EXPECT_TRUE(f.DialogKey(VK_ESCAPE, {}));  // Esc is Cancel
  });
  EXPECT_FALSE(form->EditItemValue(item, value, "Server", "Host", "Port", kInputSelect, "Protocol", "TCP\nUDP",
                                   &index));
  EXPECT_EQ(item, "time.example");
  EXPECT_EQ(index, 0);

  // Longer texts come back cut to 255 bytes, on a character boundary.
  prompts.ExpectModal("TInputFieldsForm", [&](TForm&) {
    form->ItemEdit->TextFromUser(std::string(254, 'i') + "é");
    form->ValueEdit->TextFromUser(std::string(300, 'v'));
    form->OKButton->Click();
  });
  EXPECT_TRUE(form->EditItemValue(item, value, "Server", "Host", "Port", 0));
  EXPECT_EQ(item, std::string(254, 'i'));
  EXPECT_EQ(value, std::string(255, 'v'));

  // The form's own buffers, emptied before an Add.
  form->ItemBuffer = "x";
  form->ValueBuffer = "y";
  form->ClearFields();
  prompts.ExpectModal("TInputFieldsForm", [&](TForm&) {
    EXPECT_EQ(form->ItemEdit->Text(), "");
    EXPECT_EQ(form->ValueEdit->Text(), "");
    form->CancelButton->Click();
  });
  EXPECT_FALSE(form->EditItemValue(form->ItemBuffer, form->ValueBuffer, "Alias", "Alias", "Value", 0));
}

TEST_F(InputFields, BrowseButtonsRunTheirDialogsInOrderAndTheLastAnswerWins) {
  // Item row: file, folder and the picker for groups or domains.
  prompts.ExpectModal("TInputFieldsForm", [&](TForm&) {
    form->ItemEdit->TextFromUser("start");
    prompts.ExpectOpenFile("/srv/file.txt").ExpectFolder("/srv/dir");
    picker.answer = "[staff@example.com]";
    form->ItemButton->Click();
    EXPECT_EQ(form->ItemEdit->Text(), "[staff@example.com]");
    // Everything cancelled: the edit stays.
    prompts.ExpectOpenFile(std::nullopt).ExpectFolder(std::nullopt);
    picker.answer.reset();
    form->ItemButton->Click();
    EXPECT_EQ(form->ItemEdit->Text(), "[staff@example.com]");
    // Only the folder answers: its text with a trailing "\".
    prompts.ExpectOpenFile(std::nullopt).ExpectFolder("/srv/dir");
    form->ItemButton->Click();
    EXPECT_EQ(form->ItemEdit->Text(), "/srv/dir\\");
    form->OKButton->Click();
  });
  std::string item, value;
  form->EditItemValue(item, value, "Path", "Item", "Value",
                      kInputItemFile | kInputItemFolder | kInputItemGroup | kInputItemDomain);
  ASSERT_EQ(picker.calls.size(), 3u);
  // The picker gets no domain, the chosen text so far (the folder's) as
  // current text, multi-selection, and the row's kinds.
  EXPECT_EQ(picker.calls[0].domain, "");
  EXPECT_EQ(picker.calls[0].current, "/srv/dir\\");
  EXPECT_TRUE(picker.calls[0].multi);
  EXPECT_EQ(picker.calls[0].kinds, 4 | 1);
  EXPECT_EQ(picker.calls[1].current, "");
  EXPECT_EQ(picker.calls[2].current, "/srv/dir\\");

  // Value row: accounts, cut to 255 bytes; a password value.
  picker.calls.clear();
  picker.answer = std::string(300, 'a');
  prompts.ExpectModal("TInputFieldsForm", [&](TForm&) {
    form->ValueButton->Click();
    EXPECT_EQ(form->ValueEdit->Text(), std::string(255, 'a'));
    form->OKButton->Click();
  });
  form->EditItemValue(item, value, "Gateway", "Item", "Value", kInputValueAccount | kInputValueGroup);
  ASSERT_EQ(picker.calls.size(), 1u);
  EXPECT_EQ(picker.calls[0].kinds, 2 | 4);

  // A domain bit alone shows the button, which opens nothing.
  picker.calls.clear();
  prompts.ExpectModal("TInputFieldsForm", [&](TForm&) {
    form->ValueEdit->TextFromUser("keep");
    form->ValueButton->Click();
    EXPECT_EQ(form->ValueEdit->Text(), "keep");
    form->OKButton->Click();
  });
  form->EditItemValue(item, value, "Domain", "Item", "Value", kInputValueDomain);
  EXPECT_TRUE(picker.calls.empty());
}

}  // namespace
