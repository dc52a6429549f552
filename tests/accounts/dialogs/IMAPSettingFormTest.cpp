// The "Rules" dialog: the rule line each input combination writes and the
// list text it shows, a rules file that goes through the dialog unchanged,
// the direct-delivery flag in the IMAP options text, editing, and the
// folder list and rules locally and through the control service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "accounts/dialogs/IMAPSettingForm.h"
#include "foundation/FileUnit.h"
#include "pages/PagesFixture.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerSettingsState.h"

namespace {

namespace fs = std::filesystem;

class IMAPSettingFormTest : public pagestest::PagesFixture {
 protected:
  IMAPSettingFormTest() {
    // The console's own mail folder, inside its installation.
    ServerSettings().SetMailPath(console.Install() + "mail/");
    dialog = app->Make<TIMAPSettingForm>("");
  }

  // The rules file of alice's mailbox under the mail root in use, its folder
  // made, with sub-folders "Lists" and "Sales".
  std::string RulesFile() {
    std::string folder;
    MailboxPath("example.com\\alice\\", false, "", folder);
    fs::create_directories(NativePath(folder + "Lists"));
    fs::create_directories(NativePath(folder + "Sales"));
    return folder + "rules.dat";
  }
  // Opens the dialog; the handler plays the user. True on OK.
  bool Run(const std::string& rulesFile, std::string& options, const std::function<void(TIMAPSettingForm&)>& user) {
    prompts->ExpectModal("TIMAPSettingForm", [&](ui::TForm& form) { user(dynamic_cast<TIMAPSettingForm&>(form)); });
    return dialog->Execute("alice <alice@example.com>", rulesFile, options);
  }
  std::vector<std::string> ListTexts() const {
    std::vector<std::string> texts;
    for (int i = 0; i < dialog->RuleList->Count(); ++i) texts.push_back(dialog->RuleList->Item(i)->Caption());
    return texts;
  }

  TIMAPSettingForm* dialog = nullptr;
};

TEST_F(IMAPSettingFormTest, EachInputCombinationWritesItsLineAndListsItsText) {
  struct Case {
    int item;
    int function;
    bool caseSensitive, wholeWord, parseXML, negated;
    std::string text;
    int folder;  // row of the folder list, -1 none
    std::string line;
    std::string listText;
  };
  dialog->FolderList->SetItems({"Inbox", "Sales", "Lists"});
  const std::vector<Case> cases = {
      {3, 0, false, false, false, false, "offer", 1, "Sales;B~offer", "If Body Contains string 'offer' Move to <Sales>"},
      // The function's prefix is written though its input is off.
      {5, 0, false, false, false, false, "100000", 0, "Inbox;G~100000", "If Size greater  '100000' Move to <Inbox>"},
      {0, 0, false, false, false, false, "", 0, "Inbox;*~", "If All   Move to <Inbox>"},
      {7, 3, false, false, false, false, "", 2, "Lists;M}", "If Spam   Move to <Lists>"},
      {3, 1, true, true, true, true, "^x+$", 0, "Inbox;B$%#!^^x+$", "If Body Regex NOT '^x+$' Move to <Inbox>"},
      {2, 4, false, false, false, false, "Subject: hi", 0, "Inbox;=Subject: hi",
       "If Specified header Is string 'Subject: hi' Move to <Inbox>"},
      {1, 2, false, false, false, false, "x", 0, "Inbox;Y{x", "If Any header Starts with 'x' Move to <Inbox>"},
      {4, 5, false, false, false, true, "list.txt", 0, "Inbox;A!&list.txt",
       "If Attachment Contains string from file NOT 'list.txt' Move to <Inbox>"},
      {6, 0, false, false, false, false, "10", 0, "Inbox;L~10", "If Size lower  '10' Move to <Inbox>"},
      {8, 0, false, false, false, false, "10.0.0.1", 0, "Inbox;I~10.0.0.1",
       "If IP address Contains string '10.0.0.1' Move to <Inbox>"},
      {9, 3, false, false, false, false, "@x.org", 0, "Inbox;S}@x.org", "If SMTP sender Ends with '@x.org' Move to <Inbox>"},
      {10, 0, false, false, false, false, "bob", 0, "Inbox;R~bob", "If SMTP recipient Contains string 'bob' Move to <Inbox>"},
      // No folder chosen: an empty name before the ";"; a long string is
      // cut to 32 characters in the list only.
      {3, 0, false, false, false, false, "ä123456789012345678901234567890123456789", -1,
       ";B~ä123456789012345678901234567890123456789", "If Body Contains string 'ä1234567890123456789012345678901' Move to <>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    dialog->ItemCombo->SetItemIndex(c.item);
    dialog->FunctionCombo->SetItemIndex(c.function);
    dialog->CaseBox->SetChecked(c.caseSensitive);
    dialog->WholeWordBox->SetChecked(c.wholeWord);
    dialog->ParseXMLBox->SetChecked(c.parseXML);
    dialog->NotBox->SetChecked(c.negated);
    dialog->StringEdit->SetText(c.text);
    dialog->FolderList->SetItemIndex(c.folder);
    EXPECT_EQ(dialog->ComposeRule(), c.line);
    EXPECT_EQ(TIMAPSettingForm::RuleListText(c.line), c.listText);
  }
}

TEST_F(IMAPSettingFormTest, ARulesFileGoesThroughLoadAndOKByteForByte) {
  const std::string rules = RulesFile();
  const std::string fixture =
      "Sales;B~offer;discount\r\nLists;Y$%!{List-Id:\r\nInbox;G~100000\r\nTeam;S}@partner.example\r\n";
  ASSERT_TRUE(SaveStringToFile(fixture, rules));
  std::string options = "Inbox";
  ASSERT_TRUE(Run(rules, options, [&](TIMAPSettingForm& form) {
    EXPECT_EQ(form.Caption(), "Rules - alice <alice@example.com>");
    EXPECT_EQ(form.RuleList->Count(), 4);
    // The first rule is shown; its folder is selected without regard to case.
    EXPECT_EQ(form.StringEdit->Text(), "offer;discount");
    EXPECT_EQ(form.ItemCombo->ItemIndex(), 3);
    EXPECT_EQ(form.FolderList->Items()[form.FolderList->ItemIndex()], "Sales");
    // A rule whose folder is not listed shows none selected.
    form.RuleList->SetItemIndex(3);
    EXPECT_EQ(form.FolderList->ItemIndex(), -1);
    form.RuleList->SetItemIndex(1);
    EXPECT_TRUE(form.CaseBox->Checked());
    EXPECT_TRUE(form.WholeWordBox->Checked());
    EXPECT_TRUE(form.NotBox->Checked());
    EXPECT_FALSE(form.ParseXMLBox->Visible());  // only for "Body"
    EXPECT_EQ(form.FunctionCombo->ItemIndex(), 2);
    form.OKButton->Click();
  }));
  EXPECT_EQ(testsupport::TempDir::read(NativePath(rules)), fixture);
  EXPECT_EQ(options, "Inbox");
}

TEST_F(IMAPSettingFormTest, BlankLinesGoAndRowNEditsTheNthRule) {
  const std::string rules = RulesFile();
  ASSERT_TRUE(SaveStringToFile("\r\n  Sales;B~one  \n\n\r\nLists;B~two\r\n", rules));
  std::string options;
  ASSERT_TRUE(Run(rules, options, [&](TIMAPSettingForm& form) {
    ASSERT_EQ(form.RuleList->Count(), 2);
    form.RuleList->SetItemIndex(1);
    form.EditButton->Click();
    EXPECT_TRUE(form.Editing());
    EXPECT_FALSE(form.DeleteButton->Enabled());
    EXPECT_FALSE(form.AddButton->Enabled());
    form.StringEdit->SetText("TWO");
    form.EditButton->Click();
    EXPECT_FALSE(form.Editing());
    form.OKButton->Click();
  }));
  EXPECT_EQ(testsupport::TempDir::read(NativePath(rules)), "Sales;B~one\r\nLists;B~TWO\r\n");
}

TEST_F(IMAPSettingFormTest, AddEditDeleteAndOKWhileEditingCommitsTheRule) {
  const std::string rules = RulesFile();
  std::string options;
  ASSERT_TRUE(Run(rules, options, [&](TIMAPSettingForm& form) {
    // No rules: the list starts empty, Edit and Delete are off.
    EXPECT_EQ(form.RuleList->Count(), 0);
    EXPECT_FALSE(form.EditButton->Enabled());
    EXPECT_FALSE(form.StringEdit->Enabled());
    form.AddButton->Click();
    EXPECT_TRUE(form.Adding());
    EXPECT_EQ(form.FolderList->ItemIndex(), 0);
    form.ItemCombo->SetItemIndex(3);
    EXPECT_TRUE(form.ParseXMLBox->Visible());
    EXPECT_TRUE(form.StringEdit->Enabled());
    form.StringEdit->SetText("first");
    form.AddButton->Click();
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"If Body Contains string 'first' Move to <Inbox>"}));
    // A click on the list cancels an addition without storing it.
    form.AddButton->Click();
    form.StringEdit->SetText("dropped");
    form.RuleListClick();
    EXPECT_FALSE(form.Editing());
    EXPECT_EQ(form.RuleList->Count(), 1);
    // Delete asks; the answer No keeps the rule.
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrNo, "Question");
    form.DeleteButton->Click();
    EXPECT_EQ(form.RuleList->Count(), 1);
    // "Size greater": the string stays, the function goes off.
    form.AddButton->Click();
    form.ItemCombo->SetItemIndex(5);
    EXPECT_FALSE(form.FunctionCombo->Enabled());
    EXPECT_TRUE(form.StringEdit->Enabled());
    form.StringEdit->SetText("100000");
    form.FolderList->SetItemIndex(form.FolderList->IndexOf("Lists"));
    // OK while adding commits the rule first.
    form.OKButton->Click();
  }));
  EXPECT_EQ(testsupport::TempDir::read(NativePath(rules)), "Inbox;B~first\r\nLists;G~100000\r\n");

  // Delete "Yes" on the last row; the list then shows the previous one.
  ASSERT_TRUE(Run(rules, options, [&](TIMAPSettingForm& form) {
    form.RuleList->SetItemIndex(1);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    form.DeleteButton->Click();
    EXPECT_EQ(form.RuleList->ItemIndex(), 0);
    EXPECT_EQ(form.StringEdit->Text(), "first");
    form.OKButton->Click();
  }));
  EXPECT_EQ(testsupport::TempDir::read(NativePath(rules)), "Inbox;B~first\r\n");
}

TEST_F(IMAPSettingFormTest, DirectDeliveryFlagInTheOptionsText) {
  struct Case {
    std::string stored;
    bool shown;          // the box as shown
    std::string hidden;  // the options text while the dialog is open
    bool tick;           // the box as the user leaves it
    std::string result;
  };
  const std::vector<Case> cases = {
      {"Inbox;1", true, "Inbox", true, "Inbox;1"},
      {"Inbox;1", true, "Inbox", false, "Inbox"},
      {"Inbox; x1y1 ", true, "Inbox;xy1", true, "Inbox;xy11"},
      {"Inbox;x", false, "Inbox;x", true, "Inbox;x1"},
      {"Work", false, "Work", true, "Work;1"},
      {"", false, "", false, ""},
  };
  const std::string rules = RulesFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string options = c.stored;
    ASSERT_TRUE(Run(rules, options, [&](TIMAPSettingForm& form) {
      EXPECT_EQ(form.DirectDeliveryBox->Checked(), c.shown);
      EXPECT_EQ(form.IMAPMailboxEdit->Text(), c.hidden);
      form.DirectDeliveryBox->SetChecked(c.tick);
      form.OKButton->Click();
    }));
    EXPECT_EQ(options, c.result);
  }
  // Cancel changes neither the text nor the file.
  ASSERT_TRUE(SaveStringToFile("Inbox;B~x\r\n", rules));
  std::string options = "Inbox;1";
  EXPECT_FALSE(Run(rules, options, [&](TIMAPSettingForm& form) {
    form.DirectDeliveryBox->SetChecked(false);
    form.AddButton->Click();
    form.StringEdit->SetText("new");
    form.AddButton->Click();
    form.CancelButton->Click();
  }));
  EXPECT_EQ(options, "Inbox;1");
  EXPECT_EQ(testsupport::TempDir::read(NativePath(rules)), "Inbox;B~x\r\n");
}

TEST_F(IMAPSettingFormTest, FolderListLocallyAndThroughTheControlService) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    // Remotely the console knows the server's mail folder, the sandbox's.
    if (remote) ServerSettings().SetMailPath(IncludeSlash(sandbox.file("mail")));
    // Locally the public folders follow the mailbox's own. (The control
    // service runs in this process, where looking up a public folder's owner
    // would wait for the exchange that asks: remotely there are none.)
    console.Write("config/sharedimap.dat", remote ? "" : "bob@example.com\\Projects;Team\r\n");
    const std::string rules = RulesFile();
    ASSERT_TRUE(SaveStringToFile("Team;B~x\r\n", rules));
    std::string options;
    ASSERT_TRUE(Run(rules, options, [&](TIMAPSettingForm& form) {
      EXPECT_EQ(form.Remote, remote);
      if (remote) {
        EXPECT_EQ(form.FolderList->Items(), (std::vector<std::string>{"Inbox", "Lists", "Sales"}));
        EXPECT_EQ(form.FolderList->ItemIndex(), -1);
      } else {
        EXPECT_EQ(form.FolderList->Items(), (std::vector<std::string>{"Inbox", "Lists", "Sales", "Team"}));
        EXPECT_EQ(form.FolderList->ItemIndex(), 3);
      }
      form.AddButton->Click();
      form.FolderList->SetItemIndex(2);
      form.StringEdit->SetText(remote ? "remote" : "local");
      form.AddButton->Click();
      form.OKButton->Click();
    }));
    EXPECT_EQ(testsupport::TempDir::read(NativePath(rules)),
              std::string("Team;B~x\r\nSales;*~") + (remote ? "remote" : "local") + "\r\n");
  }
}

TEST_F(IMAPSettingFormTest, ARefusedWriteIsShownAndKeepsTheDialogOpen) {
  // The mailbox folder is a file: nothing can be written below it.
  std::string folder;
  MailboxPath("example.com\\blocked\\", false, "", folder);
  const fs::path blocked = fs::path(NativePath(folder)).parent_path();
  fs::create_directories(blocked.parent_path());
  { std::ofstream(blocked) << "not a folder"; }
  const std::string rules = folder + "rules.dat";
  std::string options = "Inbox";
  prompts->ExpectModal("TIMAPSettingForm", [](ui::TForm& form) {
    auto& dialog = dynamic_cast<TIMAPSettingForm&>(form);
    dialog.AddButton->Click();
    dialog.StringEdit->SetText("kept");
    dialog.DirectDeliveryBox->SetChecked(true);
    dialog.OKButton->Click();
  });
  prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
  // Still open, with the rule as typed.
  prompts->ExpectModal("TIMAPSettingForm", [](ui::TForm& form) {
    auto& dialog = dynamic_cast<TIMAPSettingForm&>(form);
    EXPECT_EQ(dialog.RulesText, "Inbox;*~kept\r\n");
    dialog.CancelButton->Click();
  });
  EXPECT_FALSE(dialog->Execute("blocked", rules, options));
  EXPECT_EQ(options, "Inbox");
}

TEST_F(IMAPSettingFormTest, AFailedFetchShowsNoRulesAndNeverWrites) {
  UseRemote(true);
  ServerSettings().SetMailPath(IncludeSlash(sandbox.file("mail")));
  const std::string rules = RulesFile();
  ASSERT_TRUE(SaveStringToFile("Sales;B~keep me\r\n", rules));
  server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(1); });
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  std::string options = "Inbox";
  ASSERT_TRUE(Run(rules, options, [&](TIMAPSettingForm& form) {
    EXPECT_TRUE(form.ReadOnly());
    EXPECT_EQ(form.RuleList->Count(), 0);
    EXPECT_FALSE(form.AddButton->Enabled());
    form.DirectDeliveryBox->SetChecked(true);
    form.OKButton->Click();
  }));
  EXPECT_EQ(options, "Inbox;1");
  EXPECT_EQ(testsupport::TempDir::read(NativePath(rules)), "Sales;B~keep me\r\n");
}

}  // namespace
