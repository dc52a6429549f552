// The SIP rules and gateways pages with their dialogs: load, edit and save
// through the SIP models locally and over the remote session, the deleted
// and refused files, and the dialogs' texts and enabling rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "pages/sip/SIPConditionForm.h"
#include "pages/sip/SIPGatewayForm.h"
#include "pages/sip/SIPGatewaysForm.h"
#include "pages/sip/SIPRuleForm.h"
#include "pages/sip/SIPRulesForm.h"
#include "store/settings/ServerSettingsState.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

// Builds a rules file with the model's own writer, so the fixture has the format the page reads;
// only title and active are set, and the rest keeps TSIPRule's defaults.
std::string RulesFile(const std::vector<std::pair<std::string, bool>>& rules) {
  TSIPRules list;
  for (const auto& [title, active] : rules) {
    TSIPRule rule;
    rule.Title = title;
    rule.Active = active;
    list.push_back(rule);
  }
  return TSIPRulesObject::ToXML(list);
}

std::vector<std::string> Titles(const TSIPRules& rules) {
  std::vector<std::string> out;
  for (const TSIPRule& rule : rules) out.push_back(rule.Title);
  return out;
}

// Reads the file back into rules with the model's parser, so tests compare rules, not XML bytes.
TSIPRules ReadRules(const std::string& path) {
  TSIPRules rules;
  TSIPRulesObject::FromXML(testsupport::TempDir::read(path), rules);
  return rules;
}

class SIPRulesPageTest : public PagesFixture {
 protected:
  // The rule and condition dialogs are made too, because the page and the rule dialog open them as
  // modal forms.
  SIPRulesPageTest() {
    page = app->Make<TSIPRulesForm>("");
    app->Make<TSIPRuleForm>("");
    app->Make<TSIPConditionForm>("");
  }
  // The user fills the rule dialog's title (and optionally more) and chooses OK.
  void ExpectRule(const std::string& title, std::function<void(TSIPRuleForm&)> more = nullptr) {
    // Fills the title, lets more set other controls, then clicks OK so the page takes the result.
    prompts->ExpectModal("TSIPRuleForm", [=](ui::TForm& form) {
      auto& dialog = dynamic_cast<TSIPRuleForm&>(form);
      dialog.TitleEdit->SetText(title);
      if (more) more(dialog);
      dialog.OKButton->Click();
    });
  }
  // ResetLoaded forces a fresh read from the local file or over the remote session.
  void Load(bool remote) {
    UseRemote(remote);
    page->ResetLoaded();
    page->FormShow();
  }
  TSIPRulesForm* page = nullptr;
};

// The same edits locally and remotely give the same file; each step writes.
TEST_F(SIPRulesPageTest, EditsWriteTheRulesFileAtOnceLocallyAndRemotely) {
  // One file per mode, compared at the end.
  std::string results[2];
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "siprules.dat", RulesFile({{"first", true}, {"second", false}, {"third", true}}));
    Load(remote);
    EXPECT_EQ(page->Remote, remote);
    ASSERT_EQ(page->Filters->Items(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_TRUE(page->Filters->Checked(0));
    EXPECT_FALSE(page->Filters->Checked(1));
    // Loading selects the first rule, so Up is off and Down is on.
    EXPECT_EQ(page->Filters->ItemIndex(), 0);
    EXPECT_FALSE(page->UpButton->Enabled());
    EXPECT_TRUE(page->DownButton->Enabled());

    // A plain add appends a fresh rule: active, no conditions, "Accept".
    ExpectRule("appended");
    page->AddButton->Click();
    // The add is on disk at once, with no Apply, so the file is read right after the click.
    TSIPRules onDisk = ReadRules(Config(remote, "siprules.dat"));
    ASSERT_EQ(Titles(onDisk), (std::vector<std::string>{"first", "second", "third", "appended"}));
    EXPECT_TRUE(onDisk[3].Active);
    EXPECT_TRUE(onDisk[3].Conditions.empty());
    EXPECT_EQ(onDisk[3].Action, 0);
    EXPECT_FALSE(onDisk[3].Next || onDisk[3].UseGW || onDisk[3].Respond || onDisk[3].UseTarget);
    // The selection follows the new rule to the end, index 3.
    EXPECT_EQ(page->Filters->ItemIndex(), 3);

    // With Ctrl, the rule goes before the selected third rule.
    page->Filters->SetItemIndex(2);
    // Ctrl held on mouse down, before the click, makes the next click insert instead of append.
    page->AddButton->MouseDown(ui::mbLeft, ui::ssCtrl, 1, 1);
    ExpectRule("inserted");
    page->AddButton->Click();
    // The inserted rule takes index 2 and stays selected; the list is now first, second, inserted,
    // third, appended.
    EXPECT_EQ(page->Filters->ItemIndex(), 2);

    // Unticking a rule writes it inactive.
    page->Filters->SetChecked(0, false);
    // Unticking writes the file at once, as adds do.
    EXPECT_FALSE(ReadRules(Config(remote, "siprules.dat"))[0].Active);

    // Edit keeps what the dialog has no control for; Cancel writes nothing.
    page->Filters->SetItemIndex(1);
    // Type 1 becomes Action 1 in the file, as checked below; the rule's inactive state comes
    // through the edit unchanged.
    ExpectRule("second, edited", [](TSIPRuleForm& d) { d.TypeList->SetItemIndex(1); });
    page->EditButton->Click();
    const std::string before = testsupport::TempDir::read(Config(remote, "siprules.dat"));
    // Cancel after changing the title must leave the file as it was.
    prompts->ExpectModal("TSIPRuleForm", [](ui::TForm& form) {
      auto& dialog = dynamic_cast<TSIPRuleForm&>(form);
      dialog.TitleEdit->SetText("never");
      dialog.CancelButton->Click();
    });
    page->EditButton->Click();
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "siprules.dat")), before);

    // Up exchanges the rule with the one before; "No" keeps a rule, "Yes" removes it.
    page->Filters->SetItemIndex(2);
    page->UpButton->Click();
    EXPECT_EQ(page->Filters->ItemIndex(), 1);
    page->Filters->SetItemIndex(4);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrNo, "Question");
    page->DeleteButton->Click();
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    page->DeleteButton->Click();
    EXPECT_EQ(page->Filters->ItemIndex(), 3);  // the new last line

    results[remote] = testsupport::TempDir::read(Config(remote, "siprules.dat"));
    const TSIPRules rules = ReadRules(Config(remote, "siprules.dat"));
    EXPECT_EQ(Titles(rules), (std::vector<std::string>{"first", "inserted", "second, edited", "third"}));
    EXPECT_EQ(rules[2].Action, 1);
    EXPECT_FALSE(rules[2].Active);
  }
  // Both modes write the same bytes.
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(SIPRulesPageTest, DeletingTheOnlyRuleDeletesTheFile) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "siprules.dat", RulesFile({{"only", true}}));
    Load(remote);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes);
    // Yes to deleting the single rule removes the file instead of writing an empty one, and with
    // no rows Edit and Delete turn off.
    page->DeleteButton->Click();
    EXPECT_FALSE(fs::exists(Config(remote, "siprules.dat")));
    EXPECT_FALSE(page->EditButton->Enabled());
    EXPECT_FALSE(page->DeleteButton->Enabled());
    Load(remote);
    EXPECT_EQ(page->Filters->Count(), 0);
    // The reload finds no file and reports Missing, with an empty list.
    EXPECT_EQ(page->LastLoad(), TFetchResult::Missing);
  }
}

TEST_F(SIPRulesPageTest, SafeConfirmationMakesNoTheDefaultAnswer) {
  WriteConfig(false, "siprules.dat", RulesFile({{"a", true}}));
  Load(false);
  for (bool safe : {false, true}) {
    SCOPED_TRACE(safe ? "safe" : "plain");
    // Safe confirmation changes only the default button of the delete question; "No" is answered
    // each time, so the rule is still there for the second pass.
    ServerSettings().SetSafeConfirm(safe);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrNo);
    page->DeleteButton->Click();
    EXPECT_EQ(prompts->Messages().back().Default, safe ? ui::mrNo : ui::mrYes);
  }
  // The setting is global, so it is set back for the tests that follow.
  ServerSettings().SetSafeConfirm(false);
}

// A rules file that could not be read, or a refused fetch, leaves the page
// read-only: no button writes, and the server keeps its file.
TEST_F(SIPRulesPageTest, AFailedLoadNeverBecomesAnEmptyFile) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    if (remote) {
      WriteConfig(true, "siprules.dat", RulesFile({{"kept", true}}));
      // StatusReply(5) makes the fetch fail remotely; locally a folder with the file's name makes
      // the read fail.
      server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(5); });
      prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
    } else {
      fs::create_directories(Config(false, "siprules.dat"));
      prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
    }
    Load(remote);
    EXPECT_TRUE(page->ReadOnly());
    EXPECT_FALSE(page->AddButton->Enabled());
    EXPECT_FALSE(page->LoadButton->Enabled());
    const size_t puts = server.RequestsOf(kCmdPutFile).size();
    // The handlers are called directly, past the disabled buttons.
    page->AddButtonClick(nullptr);  // even when reached, it writes nothing
    page->SaveFile();
    EXPECT_EQ(server.RequestsOf(kCmdPutFile).size(), puts);
    if (remote) {
      // The server's copy still holds its one rule.
      EXPECT_EQ(Titles(ReadRules(Config(true, "siprules.dat"))), std::vector<std::string>{"kept"});
      server.On(kCmdGetFile, nullptr);
    } else {
      EXPECT_TRUE(fs::is_directory(Config(false, "siprules.dat")));
      // The folder is removed so that later tests can write the file.
      fs::remove(Config(false, "siprules.dat"));
    }
  }
}

TEST_F(SIPRulesPageTest, SaveAndLoadGoThroughAChosenFile) {
  WriteConfig(false, "siprules.dat", RulesFile({{"server", true}}));
  Load(false);
  // The save dialog answers with this path, and the page reports FileSaved.
  const std::string exported = sandbox.file("exported.dat");
  prompts->ExpectSaveFile(exported).ExpectMessage(MessageTexts::cFileSaved, ui::mrOk, "Information");
  page->SaveButton->Click();
  // The export holds the rules the page shows.
  EXPECT_EQ(Titles(ReadRules(exported)), std::vector<std::string>{"server"});

  // Loaded rules show, but reach the server only with the next change.
  sandbox.write("other.dat", RulesFile({{"x", true}, {"y", false}}));
  // The open dialog answers with other.dat; the page shows its rules and reports FileLoaded.
  prompts->ExpectOpenFile(sandbox.file("other.dat")).ExpectMessage(MessageTexts::cFileLoaded, ui::mrOk);
  page->LoadButton->Click();
  EXPECT_EQ(page->Filters->Items(), (std::vector<std::string>{"x", "y"}));
  // The server file keeps the old rule until a change writes.
  EXPECT_EQ(Titles(ReadRules(Config(false, "siprules.dat"))), std::vector<std::string>{"server"});

  // A file that is not a rules file changes nothing.
  sandbox.write("broken.dat", "<RULES><RULE><TITLE>cut");
  // Cut-off XML raises an error message and keeps the list from the last good load.
  prompts->ExpectOpenFile(sandbox.file("broken.dat")).ExpectMessage(MessageTexts::cCommandErr, ui::mrOk);
  page->LoadButton->Click();
  EXPECT_EQ(page->Filters->Items(), (std::vector<std::string>{"x", "y"}));
}

// The condition list of the rule dialog: the "And / Or" group is off for a
// rule's first condition only; the texts are cut to their fields.
TEST_F(SIPRulesPageTest, RuleAndConditionDialogsCopyTheirFieldsAndCutLongTexts) {
  TSIPRuleForm* dialog = SIPRuleForm();
  ASSERT_NE(dialog, nullptr);
  // Starts from an empty rule marked active, so only the conditions added below count.
  dialog->Rule = TSIPRule{};
  dialog->Rule.Active = true;
  std::vector<bool> andOrEnabled;
  for (const char* comment : {"first", "second"}) {
    // Records whether And/Or was enabled when each condition dialog opened, then fills every
    // field, with texts longer than the fields allow.
    prompts->ExpectModal("TSIPConditionForm", [&, comment](ui::TForm& form) {
      auto& c = dynamic_cast<TSIPConditionForm&>(form);
      andOrEnabled.push_back(c.AndRadio->Enabled());
      c.CommentEdit->SetText(comment);
      c.OrRadio->SetChecked(true);
      c.Location->SetChecked(true);
      c.Source->SetItemIndex(2);
      c.Equal->SetChecked(true);
      // 300 and 200 characters are longer than kSIPText and kSIPShortText, as the size checks
      // below show.
      c.Equals->SetText(std::string(300, 'e'));
      c.ReplaceEdit->SetText(std::string(200, 'r'));
      c.OKButton->Click();
    });
    dialog->ConditionList->AddItem();
  }
  // Off for the first condition, on for the second.
  EXPECT_EQ(andOrEnabled, (std::vector<bool>{false, true}));
  dialog->TitleEdit->SetText(std::string(200, 't'));
  dialog->Gateway->SetChecked(true);
  dialog->GatewayEdit->SetText("provider");
  // Copies the controls and the condition list into Rule.
  dialog->ControlsToRule();
  const TSIPRule& rule = dialog->Rule;
  EXPECT_TRUE(rule.Active);
  // The 200-character title comes out kSIPShortText long.
  EXPECT_EQ(rule.Title.size(), kSIPShortText);
  ASSERT_EQ(rule.Conditions.size(), 2u);
  EXPECT_EQ(rule.Conditions[1].Comment, "second");
  EXPECT_TRUE(rule.Conditions[1].Or);
  EXPECT_EQ(rule.Conditions[1].Source, 2);
  EXPECT_EQ(rule.Conditions[1].Equals.size(), kSIPText);
  EXPECT_EQ(rule.Conditions[1].Replace.size(), kSIPShortText);
  // Ticking Gateway sets UseGW, with the name taken from its edit.
  EXPECT_TRUE(rule.UseGW);
  EXPECT_EQ(rule.Gateway, "provider");
}

TEST_F(SIPRulesPageTest, DialogEnablingRules) {
  TSIPRuleForm* rule = SIPRuleForm();
  struct RuleCase {
    bool gateway, respond, target;
  };
  // Each edit is enabled exactly when its box is ticked; setting the box is enough, with no click
  // handler called here.
  for (const RuleCase& c : {RuleCase{false, false, false}, RuleCase{true, false, true}, RuleCase{false, true, false}}) {
    rule->Gateway->SetChecked(c.gateway);
    rule->Respond->SetChecked(c.respond);
    rule->Target->SetChecked(c.target);
    EXPECT_EQ(rule->GatewayEdit->Enabled(), c.gateway);
    EXPECT_EQ(rule->ResponseEdit->Enabled(), c.respond);
    EXPECT_EQ(rule->TargetEdit->Enabled(), c.target);
  }

  TSIPConditionForm* cond = SIPConditionForm();
  struct CondCase {
    bool location, domain, equal, uri;
  };
  // Source and Address follow Location; LocalRadio also needs Address, and Equals also needs
  // Equal; FilterEdit and Redirect follow URI alone. In the first row Address stays ticked while
  // it is disabled.
  for (const CondCase& c : {CondCase{false, true, true, false}, CondCase{true, false, true, true},
                            CondCase{true, true, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.location << c.domain << c.equal << c.uri);
    cond->Location->SetChecked(c.location);
    cond->Address->SetChecked(c.domain);
    cond->Equal->SetChecked(c.equal);
    cond->URI->SetChecked(c.uri);
    EXPECT_EQ(cond->Source->Enabled(), c.location);
    EXPECT_EQ(cond->Address->Enabled(), c.location);
    EXPECT_EQ(cond->LocalRadio->Enabled(), c.location && c.domain);
    EXPECT_EQ(cond->Equals->Enabled(), c.location && c.equal);
    EXPECT_EQ(cond->FilterEdit->Enabled(), c.uri);
    EXPECT_EQ(cond->Redirect->Enabled(), c.uri);
  }
}

// -- Gateways ------------------------------------------------------------------

std::string GatewaysFile() {
  // Two gateways: the first carries fields the dialog has no control for (contact, replace-to) and
  // a runtime registered flag; the second has only a title and an expiry of 0.
  return "<GATEWAYS>\r\n<GATEWAY>\r\n<ACTIVE>1</ACTIVE>\r\n<TITLE>Provider</TITLE>\r\n"
         "<SERVER>sip.example.net</SERVER>\r\n<USER>alice</USER>\r\n<PASS>s3cret</PASS>\r\n"
         "<CONTACT>keep@example.com</CONTACT>\r\n<REPLACETO>1</REPLACETO>\r\n<_REGISTERED>1</_REGISTERED>\r\n"
         "</GATEWAY>\r\n<GATEWAY>\r\n<TITLE>Backup</TITLE>\r\n<EXPIRE>0</EXPIRE>\r\n</GATEWAY>\r\n</GATEWAYS>\r\n";
}

class SIPGatewaysPageTest : public PagesFixture {
 protected:
  // The gateway dialog is made for the page to open modally.
  SIPGatewaysPageTest() {
    page = app->Make<TSIPGatewaysForm>("");
    app->Make<TSIPGatewayForm>("");
  }
  void Load(bool remote) {
    UseRemote(remote);
    page->ResetLoaded();
    page->FormShow();
  }
  // Parses the written file with the model's reader so that fields can be checked one by one.
  TSIPGateways ReadBack(bool remote) {
    TSIPGateways model;
    model.ReadXML(testsupport::TempDir::read(Config(remote, "sipgateways.dat")));
    return model;
  }
  TSIPGatewaysForm* page = nullptr;
};

TEST_F(SIPGatewaysPageTest, EditsWriteThroughTheModelLocallyAndRemotely) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "sipgateways.dat", GatewaysFile());
    Load(remote);
    // Loading creates the shared gateway model.
    ASSERT_NE(SIPGatewayModel(), nullptr);
    ASSERT_EQ(page->List->Count(), 2);
    EXPECT_EQ(page->List->Item(0)->Caption(), "Provider");
    // Without the IM service seen running, nobody shows as registered.
    EXPECT_EQ(page->List->Item(0)->SubItems(), (std::vector<std::string>{"sip.example.net", "alice", "Yes", "No"}));
    // The test expects image 45 for this gateway.
    EXPECT_EQ(page->List->Item(0)->ImageIndex(), 45);

    // A new gateway: active, restricted, expiry 60.
    std::int32_t shownExpire = -1;
    prompts->ExpectModal("TSIPGatewayForm", [&](ui::TForm& form) {
      auto& d = dynamic_cast<TSIPGatewayForm&>(form);
      EXPECT_EQ(d.PageControl->ActivePageIndex(), 0);
      EXPECT_TRUE(d.ActiveBox->Checked());
      EXPECT_TRUE(d.RestrictUsers->Checked());
      // The dialog's expiry value is kept so it can be checked once the dialog closes.
      shownExpire = d.ExpireEdit->GetValue();
      d.TitleEdit->SetText("New");
      d.MaxCallsEdit->SetText("12:30");
      d.OKButton->Click();
    });
    page->List->AddItem();
    // Runs the posted save.
    app->ProcessMessages();
    EXPECT_EQ(shownExpire, 60);

    // Edit shows the model's default expiry for a gateway without one and
    // keeps the fields the dialog has no control for.
    page->List->SetItemIndex(0);
    prompts->ExpectModal("TSIPGatewayForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TSIPGatewayForm&>(form);
      // The password edit masks its text with "*".
      EXPECT_EQ(d.PassEdit->PasswordChar(), U'*');
      d.ServerEdit->SetText("sip2.example.net");
      d.OKButton->Click();
    });
    page->List->EditItem();
    page->List->SetItemIndex(1);
    prompts->ExpectModal("TSIPGatewayForm", [](ui::TForm& form) {
      // The second gateway's expiry of 0 in the file shows as 600.
      EXPECT_EQ(dynamic_cast<TSIPGatewayForm&>(form).ExpireEdit->GetValue(), 600);
      dynamic_cast<TSIPGatewayForm&>(form).CancelButton->Click();
    });
    page->List->EditItem();
    app->ProcessMessages();

    TSIPGateways back = ReadBack(remote);
    // The two gateways from the fixture plus the one added at the end.
    ASSERT_EQ(back.Gateways.size(), 3u);
    const TSIPGatewayStruct& first = back.Gateways[0].Settings;
    EXPECT_EQ(first.Server, "sip2.example.net");
    // Fields the edit did not touch survive the write, including those with no control.
    EXPECT_EQ(first.Pass, "s3cret");
    EXPECT_EQ(first.Contact, "keep@example.com");
    EXPECT_TRUE(first.ReplaceTo);
    // The console never claims a registration.
    EXPECT_FALSE(back.Gateways[0].RuntimeRegistered);
    const TSIPGatewayStruct& added = back.Gateways[2].Settings;
    EXPECT_EQ(added.Title, "New");
    EXPECT_TRUE(added.Active && added.Restrict);
    EXPECT_EQ(added.Expire, 60);
    EXPECT_EQ(added.MaxCalls, 12);  // ":" ends the number
    // Locally the file must be readable and writable by its owner alone (0600).
    if (!remote) {
      struct stat info {};
      ASSERT_EQ(::stat(Config(false, "sipgateways.dat").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
  }
}

TEST_F(SIPGatewaysPageTest, TheDeleteQuestionWritesEitherWayAndTheLastDeleteRemovesTheFile) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "sipgateways.dat", GatewaysFile());
    Load(remote);
    // Saves are counted from here, so a "No" answer must still add one write.
    const int saves = page->SavesDone();
    page->List->SetItemIndex(0);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrNo, "Question");
    page->List->DeleteItem();
    app->ProcessMessages();
    EXPECT_EQ(page->SavesDone(), saves + 1);
    // After "No" the file still holds both gateways.
    EXPECT_EQ(ReadBack(remote).Gateways.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      page->List->SetItemIndex(0);
      prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
      page->List->DeleteItem();
      app->ProcessMessages();
    }
    // Two "Yes" answers empty the list, and the last one removes the file.
    EXPECT_FALSE(fs::exists(Config(remote, "sipgateways.dat")));
  }
}

TEST_F(SIPGatewaysPageTest, ARefusedFetchKeepsTheServersGateways) {
  UseRemote(true);
  WriteConfig(true, "sipgateways.dat", GatewaysFile());
  // StatusReply(1) refuses the fetch; the error prompt appears during Load.
  server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(1); });
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  Load(true);
  EXPECT_TRUE(page->ReadOnly());
  EXPECT_FALSE(page->LoadButton->Enabled());
  // A save asked for on a read-only page puts nothing and leaves the server's file byte for byte.
  page->PostSave();
  app->ProcessMessages();
  EXPECT_TRUE(server.RequestsOf(kCmdPutFile).empty());
  EXPECT_EQ(testsupport::TempDir::read(Config(true, "sipgateways.dat")), GatewaysFile());
  // nullptr drops the override for later requests.
  server.On(kCmdGetFile, nullptr);
}

TEST_F(SIPGatewaysPageTest, LoadReplacesTheListAndWritesItSaveLeavesTheServerFile) {
  WriteConfig(false, "sipgateways.dat", GatewaysFile());
  Load(false);
  const std::string exported = sandbox.file("gw.dat");
  // The export keeps the password and leaves the server file untouched.
  prompts->ExpectSaveFile(exported).ExpectMessage(MessageTexts::cFileSaved, ui::mrOk);
  page->SaveButton->Click();
  TSIPGateways saved;
  saved.ReadXML(testsupport::TempDir::read(exported));
  ASSERT_EQ(saved.Gateways.size(), 2u);
  EXPECT_EQ(saved.Gateways[0].Settings.Pass, "s3cret");
  EXPECT_EQ(testsupport::TempDir::read(Config(false, "sipgateways.dat")), GatewaysFile());

  sandbox.write("one.dat", "<GATEWAYS>\r\n<GATEWAY>\r\n<TITLE>Only</TITLE>\r\n</GATEWAY>\r\n</GATEWAYS>\r\n");
  // Loading the same file twice still gives one row: a load replaces the list rather than adding
  // to it.
  for (int twice = 0; twice < 2; ++twice) {
    prompts->ExpectOpenFile(sandbox.file("one.dat")).ExpectMessage(MessageTexts::cFileLoaded, ui::mrOk);
    page->LoadButton->Click();
    app->ProcessMessages();
    ASSERT_EQ(page->List->Count(), 1);
  }
  // Unlike the rules page, a load here writes the server file, which now holds only the loaded
  // gateway.
  ASSERT_EQ(ReadBack(false).Gateways.size(), 1u);
  EXPECT_EQ(ReadBack(false).Gateways[0].Settings.Title, "Only");
}

TEST(SIPGatewayUsersTest, EntriesAndTheirImages) {
  // Splits on ";", trims blanks around entries and drops empty ones.
  EXPECT_EQ(SIPUserEntries(" a@x.com ;;[dom.com]; [grp@dom.com] ;"),
            (std::vector<std::string>{"a@x.com", "[dom.com]", "[grp@dom.com]"}));
  struct Case {
    const char* entry;
    int image;
  };
  // The test expects 0 for a bracketed domain, 43 for a bracketed address, and 2 for a plain
  // address, an unclosed bracket and an empty entry.
  for (const Case& c : {Case{"[example.com]", 0}, Case{"[sales@example.com]", 43}, Case{"bob@example.com", 2},
                        Case{"[unclosed", 2}, Case{"", 2}}) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(SIPUserImage(c.entry), c.image);
  }
}

}  // namespace
