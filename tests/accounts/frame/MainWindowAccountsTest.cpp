// The accounts frame in the console: made by the main block after the
// forms, placed in the main window's AccountsPanel, reached from the
// navigation tree's "Domains and Accounts" node and from the Accounts menu,
// with the user account page plugged in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "accounts/dialogs/AccountDefaultsForm.h"
#include "accounts/frame/AccountTreeRules.h"
#include "accounts/frame/ConfigFormAccounts.h"
#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/forms/ConsoleMain.h"
#include "platform/PreferenceStore.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "foundation/StructureUnit.h"
#include "foundation/FileUnit.h"
#include "store/settings/PathResolution.h"
#include "support/AccountsFrameHost.h"
#include "support/MainWindow.h"
#include "support/TempDir.h"
#include "support/ui/ScriptedPrompts.h"

namespace {

class MainWindowAccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = std::make_unique<accounttest::TAccountInstallation>();
    for (const char* alias : {"alice", "bob"}) {
      std::int32_t number = -1;
      ASSERT_TRUE(SaveAccount("example.com", accounttest::MakeAccount(TAccountType::User, alias, alias, "pw"),
                              number, ""));
    }
    ASSERT_TRUE(SaveServerSettings());
    install_->CopyFixture("../../data/xml/menu.xml", "xml/menu.xml");
    SetConsolePreferenceStore(&preferences_);
    ShellServices() = TShellServices{};
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    RegisterAccountsFrame();
    ConsoleForms().CreateForms(*app_);
    main_ = app_->MainForm();
    ASSERT_NE(main_, nullptr);
    main_->Show();
    app_->ProcessMessages();
  }

  void TearDown() override {
    prompts_.reset();
    FreeConsoleForms(*app_);
    app_.reset();
    ConsoleForms().SetAccountsFrameFactory(nullptr);
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
    install_.reset();
  }

  TFrameAccounts* Frame() const { return dynamic_cast<TFrameAccounts*>(&PageHost().HostServices().Accounts()); }

  void Settle() {
    ASSERT_TRUE(testsupport::SettleUntilIdle(*app_, [this] { return Frame()->Loading(); })) << "the frame did not finish loading";
  }

  std::unique_ptr<accounttest::TAccountInstallation> install_;
  MemoryPreferenceStore preferences_;
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TForm* main_ = nullptr;
};

TEST_F(MainWindowAccountsTest, TheNavigationNodeShowsTheFrameWithItsTree) {
  TFrameAccounts* frame = Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Accounts->Parent(), PageHost().ContentPanelNamed("AccountsPanel"));
  EXPECT_FALSE(frame->TreeLoaded());

  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
  EXPECT_EQ(PageHost().CurrentContentControl(), PageHost().ContentPanelNamed("AccountsPanel"));
  EXPECT_TRUE(frame->TreeLoaded());
  ASSERT_EQ(frame->UserPanelBox->TopCount(), 3);
  // The first domain is shown, and the menu follows.
  EXPECT_TRUE(main_->Find<ui::TMenuItem>("DeleteItem")->Enabled());
  EXPECT_TRUE(main_->Find<ui::TMenuItem>("NewUserItem")->Enabled());
  EXPECT_FALSE(main_->Find<ui::TMenuItem>("CopyItem")->Enabled());
  EXPECT_FALSE(main_->Find<ui::TMenuItem>("MakePrimaryItem")->Enabled());

  frame->UserPanelBox->TopNode(0)->Expand(false);
  Settle();
  ui::TTreeNode* users = frame->UserPanelBox->TopNode(0)->Item(0);
  ASSERT_EQ(users->Count(), 2);
  frame->UserPanelBox->Select(users->Item(1));
  EXPECT_TRUE(main_->Find<ui::TMenuItem>("CopyItem")->Enabled());
  EXPECT_TRUE(main_->Find<ui::TMenuItem>("UsersMailboxItem")->Enabled());
  EXPECT_EQ(main_->Find<ui::TMenuItem>("StatisticsItem")->Tag, 2);
  // The user's own page shows the account.
  EXPECT_TRUE(frame->PageControlOf(kPageUser)->Visible());
  EXPECT_EQ(frame->Find<ui::TEdit>("MailboxEdit")->Text(), "bob");
  EXPECT_EQ(frame->Find<ui::TEdit>("UserAliasEdit")->Text(), "bob");

  // Shown again, the tree is not rebuilt.
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "ServicesPanel"));
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
  EXPECT_EQ(frame->UserPanelBox->Selected(), users->Item(1));

  // A reload of the configuration rebuilds the tree shown at once ...
  testsupport::ReloadAll(*main_);
  EXPECT_TRUE(frame->TreeLoaded());
  EXPECT_EQ(frame->UserPanelBox->TopNode(0)->Item(0)->Count(), 0);
  // ... and one not shown at the next entry.
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "ServicesPanel"));
  testsupport::ReloadAll(*main_);
  EXPECT_FALSE(frame->TreeLoaded());
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
  EXPECT_TRUE(frame->TreeLoaded());
}

// The window's pickers, list-file buttons and statistics commands reach the
// frame's fields by what they hold: each is an edit of the frame, and what a
// command puts in is what the edit shows.
TEST_F(MainWindowAccountsTest, EveryFieldTheWindowReachesIsAnEditOfTheFrame) {
  TFrameAccounts* frame = Frame();
  ASSERT_NE(frame, nullptr);
  // The alias of the account shown follows its kind: a user's aliases.
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
  frame->UserPanelBox->TopNode(0)->Expand(false);
  Settle();
  frame->UserPanelBox->Select(frame->UserPanelBox->TopNode(0)->Item(0)->Item(1));
  std::string alias;
  ASSERT_TRUE(frame->FieldText(TFrameField::ShownAlias, alias));
  EXPECT_EQ(alias, "bob");

  using F = TFrameField;
  const TFrameField fields[] = {
      F::DomainName,        F::DomainFolder,    F::DomainExpires,  F::UserAlias,      F::MailboxPath,
      F::ValidTill,         F::RespondPeriodFrom, F::RespondPeriodTo, F::RespondWith,  F::ListFile,
      F::SubListFile,       F::ListServHelp,    F::ListServerList, F::Allow,          F::Leave,
      F::ValidityFile,      F::TextFileN,
  };
  for (TFrameField field : fields) {
    SCOPED_TRACE(static_cast<int>(field));
    const std::string text = "value " + std::to_string(static_cast<int>(field));
    ASSERT_TRUE(frame->SetFieldText(field, text));
    std::string read;
    ASSERT_TRUE(frame->FieldText(field, read));
    EXPECT_EQ(read, text);
  }
  std::string untouched = "kept";
  EXPECT_FALSE(frame->FieldText(TFrameField::None, untouched));
  EXPECT_FALSE(frame->SetFieldText(TFrameField::None, "x"));
  EXPECT_EQ(untouched, "kept");
}

// The settings' switches reach the domain page's controls by what they
// govern: each switch turns its own controls off and on, and no other.
TEST_F(MainWindowAccountsTest, EachSettingsSwitchReachesTheDomainControlsItGovernsAndNoOther) {
  TFrameAccounts* frame = Frame();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
  using S = TDomainSwitch;
  const struct {
    TDomainSwitch which;
    std::vector<std::string> controls;  // sorted
  } cases[] = {
      {S::AccountDefaults, {"AccountDefButton"}},
      {S::DiskQuota, {"DiskQuotaEdit"}},
      {S::UserLimits,
       {"DisableAllUsers", "DomainMBLimit", "DomainMailboxSize", "DomainMaxMsgLimit", "DomainNumberLimit"}},
      {S::Expiration, {"DomainExpires", "DomainExpiresButton", "DomainExpiresEdit"}},
      {S::HeaderFooter, {"DomainHeadFootButton"}},
      {S::DomainKey, {"DomainKeyActive"}},
      {S::BoundIP, {"DomainIP"}},
      {S::Hostname, {"DomainHost"}},
  };
  std::vector<ui::TControl*> controls;
  for (int i = 0; i < frame->ComponentCount(); ++i)
    if (auto* control = dynamic_cast<ui::TControl*>(frame->Components(i))) controls.push_back(control);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.controls.front());
    for (ui::TControl* control : controls) control->SetEnabled(true);
    frame->EnableDomainControls(c.which, false);
    std::vector<std::string> off;
    for (ui::TControl* control : controls)
      if (!control->Enabled()) off.push_back(control->Name());
    std::sort(off.begin(), off.end());
    EXPECT_EQ(off, c.controls);
    frame->EnableDomainControls(c.which, true);
    for (ui::TControl* control : controls) EXPECT_TRUE(control->Enabled()) << control->Name();
  }
}

// A switch of the settings redoes the domain page's enabling, but the domain
// was not edited: its Save button stays as it was, off or on.
TEST_F(MainWindowAccountsTest, ASettingsSwitchLeavesTheDomainsSaveButtonAsItWas) {
  TFrameAccounts* frame = Frame();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
  Settle();
  ASSERT_TRUE(frame->DomainPanel->Visible());
  auto* expiration = main_->Find<ui::TCheckBox>("UseDomainExpiration");
  ASSERT_NE(expiration, nullptr);
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited" : "unchanged");
    if (edited) frame->Find<ui::TEdit>("DescriptionEdit")->SetText("changed");
    ASSERT_EQ(frame->SaveDomainButton->Enabled(), edited);
    expiration->SetChecked(!expiration->Checked());
    PageHost().ConfigChange(expiration);
    EXPECT_EQ(frame->Find<ui::TControl>("DomainExpires")->Enabled(), expiration->Checked());
    EXPECT_EQ(frame->SaveDomainButton->Enabled(), edited);
  }
}

// The console's start on the accounts page (its "--page" picture) shows the
// first domain opened and its first user on the user's page.
TEST_F(MainWindowAccountsTest, TheStartOnTheAccountsPageOpensTheFirstUserOfTheFirstDomain) {
  ASSERT_TRUE(ShowNavigationPage(*app_, *main_, "AccountsPanel"));
  TFrameAccounts* frame = Frame();
  ASSERT_NE(frame, nullptr);
  ui::TTreeNode* domain = frame->UserPanelBox->TopNode(0);
  EXPECT_TRUE(domain->Expanded());
  ASSERT_GT(domain->Count(), 0);
  ASSERT_EQ(domain->Item(0)->Count(), 2);
  EXPECT_EQ(frame->UserPanelBox->Selected(), domain->Item(0)->Item(0));
  EXPECT_EQ(frame->Find<ui::TEdit>("UserAliasEdit")->Text(), "alice");
}

// The start on a node that opens a new domain or account (the "--page"
// picture of "New User" ...) shows that new form, not the first user.
TEST_F(MainWindowAccountsTest, TheStartOnANewNodeShowsTheNewForm) {
  const std::string nodes[] = {"NEWDOMAIN",     "NEWACCOUNT(0)", "NEWACCOUNT(1)", "NEWACCOUNT(2)", "NEWACCOUNT(3)",
                               "NEWACCOUNT(4)", "NEWACCOUNT(5)", "NEWACCOUNT(6)", "NEWACCOUNT(7)", "NEWACCOUNT(8)"};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(nodes[i]);
    ASSERT_TRUE(ShowNavigationPage(*app_, *main_, nodes[i]));
    TFrameAccounts* frame = Frame();
    ASSERT_NE(frame, nullptr);
    if (i == 0) {
      EXPECT_TRUE(frame->DomainPanel->Visible());
      EXPECT_TRUE(frame->NewDomain());
      EXPECT_EQ(frame->DomainNameEdit->Text(), "");
      continue;
    }
    const int kind = kAccountCategories[std::size_t(i - 1)].PageKind;
    EXPECT_TRUE(frame->NewAccount());
    EXPECT_EQ(frame->AccountKind(), kind);
    ASSERT_NE(frame->PageControlOf(kind), nullptr);
    EXPECT_TRUE(frame->PageControlOf(kind)->Visible());
    EXPECT_NE(frame->Find<ui::TEdit>("UserAliasEdit")->Text(), "alice");
  }
}

TEST_F(MainWindowAccountsTest, ARefusedValueNamesItsFieldAndBringsItToTheFront) {
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
  TFrameAccounts* frame = Frame();
  frame->UserPanelBox->TopNode(0)->Expand(false);
  Settle();
  ui::TTreeNode* users = frame->UserPanelBox->TopNode(0)->Item(0);
  ASSERT_EQ(users->Count(), 2);
  frame->UserPanelBox->Select(users->Item(1));
  auto* pages = frame->Find<ui::TPageControl>("UserPageControl");
  ASSERT_NE(pages, nullptr);
  struct Case {
    const char* field;
    const char* text;
    std::string message;
  } cases[] = {
      {"MaxMessageSize", "-5", "Max message size (MB): '-5' is not in the valid integer range of (0..2097151)."},
      {"NumberSendLimit", "-1",
       "Send out messages limit (#/Day): '-1' is not in the valid integer range of (0..4294967295)."},
      // The alias check keeps its text; the focus goes to the field.
      {"UserAliasEdit", "bob@example.com", MessageTexts::cInvalidChar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    pages->SetActivePageIndex(0);
    main_->SetActiveControl(frame->UserPanelBox);
    auto* edit = frame->Find<ui::TCustomEdit>(c.field);
    ASSERT_NE(edit, nullptr);
    edit->TextFromUser(c.text);
    prompts_->ExpectMessage(c.message, ui::mrOk, "Warning");
    EXPECT_FALSE(frame->SaveUserButtonClick());
    prompts_->Verify();
    EXPECT_EQ(main_->ActiveControl(), edit);
    for (ui::TControl* p = edit; p; p = p->Parent()) {
      if (auto* sheet = dynamic_cast<ui::TTabSheet*>(p)) {
        EXPECT_EQ(pages->ActivePage(), sheet);
      }
    }
    frame->ClearPageModified();
    frame->UserPanelBox->Select(users->Item(0));
    frame->UserPanelBox->Select(users->Item(1));
  }
  TAccountRecord bob;
  ASSERT_TRUE(FindAccount("bob@example.com", bob, true));
  EXPECT_GE(bob.MaxMessageSize(), 0);
  EXPECT_EQ(FirstListItem(bob.Aliases()), "bob");

  // The domain page's numbers the same way.
  frame->UserPanelBox->Select(frame->UserPanelBox->TopNode(1));
  auto* quota = frame->Find<ui::TCustomEdit>("DomainMaxMsgLimit");
  ASSERT_NE(quota, nullptr);
  quota->TextFromUser("-5");
  prompts_->ExpectMessage("User max message size (MB): '-5' is not in the valid integer range of (0..2097151).",
                          ui::mrOk, "Warning");
  EXPECT_FALSE(frame->SaveDomainButtonClick());
  prompts_->Verify();
  EXPECT_EQ(main_->ActiveControl(), quota);
  frame->ClearPageModified();
}

TEST_F(MainWindowAccountsTest, ASaveShowsTheNewNameInTheHeaderAndTheTreeShowsItsImages) {
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
  TFrameAccounts* frame = Frame();
  // The node images are indexes into the main window's shared image list,
  // which holds a picture at every index the tree uses.
  ASSERT_EQ(frame->UserPanelBox->Images(), PageHost().FunctionImages());
  frame->UserPanelBox->TopNode(0)->Expand(false);
  Settle();
  std::vector<ui::TTreeNode*> nodes = {frame->UserPanelBox->TopNode(0), frame->UserPanelBox->TopNode(1)};
  for (int c = 0; c < frame->UserPanelBox->TopNode(0)->Count(); ++c) {
    ui::TTreeNode* category = frame->UserPanelBox->TopNode(0)->Item(c);
    nodes.push_back(category);
    for (int a = 0; a < category->Count(); ++a) nodes.push_back(category->Item(a));
  }
  for (ui::TTreeNode* node : nodes) {
    EXPECT_GE(node->ImageIndex(), 0) << node->Text();
    EXPECT_LT(node->ImageIndex(), PageHost().FunctionImages()->Count()) << node->Text();
  }

  ui::TTreeNode* bob = frame->UserPanelBox->TopNode(0)->Item(0)->Item(1);
  frame->UserPanelBox->Select(bob);
  EXPECT_EQ(frame->UserLabel->Caption(), " <bob@example.com>");  // no full name yet
  frame->Find<ui::TCustomEdit>("NameEdit")->TextFromUser("Robert Builder");
  ASSERT_TRUE(frame->SaveUserButtonClick());
  EXPECT_EQ(frame->UserLabel->Caption(), "Robert Builder <bob@example.com>");
}

TEST_F(MainWindowAccountsTest, FindRunsTheFramesSearch) {
  int asked = 0;
  Frame()->SearchDialog = [&asked](TFrameAccounts::TSearchCriteria&) {
    ++asked;
    return false;
  };
  main_->Find<ui::TMenuItem>("FindItem")->Click();
  EXPECT_EQ(asked, 1);
}

TEST_F(MainWindowAccountsTest, FindAsksTheSearchDialogAndFiltersTheTree) {
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
  Settle();
  TFrameAccounts* frame = Frame();
  prompts_->ExpectModal("TAccountSearchForm", [](ui::TForm& f) {
    f.Find<ui::TEdit>("AccountEdit")->TextFromUser("bob");
    f.Find<ui::TComboBox>("AccountTypeBox")->ItemIndexFromUser(0);
    f.Find<ui::TButton>("FindButton")->Click();
  });
  main_->Find<ui::TMenuItem>("FindItem")->Click();
  Settle();
  prompts_->Verify();
  EXPECT_EQ(frame->AccountFilter(), "bob");
  EXPECT_EQ((*PageHost().ConsolePreferences()).FindUser(), "bob");
  EXPECT_EQ((*PageHost().ConsolePreferences()).AccountType(), 0);
}

TEST_F(MainWindowAccountsTest, TheAccountsMenuAndTheTreeReachTheTreeCommands) {
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
  TFrameAccounts* frame = Frame();
  frame->UserPanelBox->TopNode(0)->Expand(false);
  Settle();
  ui::TTreeNode* users = frame->UserPanelBox->TopNode(0)->Item(0);
  ASSERT_EQ(users->Count(), 2);

  // Copy enables Paste; New Group opens a group page in the node's domain.
  frame->UserPanelBox->Select(users->Item(1));
  EXPECT_FALSE(main_->Find<ui::TMenuItem>("PasteItem")->Enabled());
  main_->Find<ui::TMenuItem>("CopyItem")->Click();
  EXPECT_TRUE(main_->Find<ui::TMenuItem>("PasteItem")->Enabled());
  main_->Find<ui::TMenuItem>("NewUserGroup")->Click();
  EXPECT_EQ(frame->AccountKind(), kPageGroup);
  EXPECT_TRUE(frame->NewAccount());
  EXPECT_EQ(PageHost().CurrentContentControl(), PageHost().ContentPanelNamed("AccountsPanel"));

  // The Delete key of the tree deletes after the question.
  frame->UserPanelBox->Select(users->Item(1));
  prompts_->ExpectModal("TAccountDeleteForm", [](ui::TForm& f) { f.SetModalResult(ui::mrYes); });
  std::uint16_t key = ui::VK_DELETE;
  frame->UserPanelBox->OnKeyDown(frame->UserPanelBox, key, {});
  prompts_->Verify();
  TAccountRecord record;
  EXPECT_FALSE(FindAccount("bob@example.com", record, true));
  EXPECT_TRUE(FindAccount("alice@example.com", record, true));

  // "User's Spam Folder..." shows the user's queue.
  frame->UserPanelBox->Select(users->Item(0));
  main_->Find<ui::TMenuItem>("UsersSpamFolderItem")->Click();
  ASSERT_NE(PageHost().CurrentContentControl(), nullptr);
  EXPECT_EQ(PageHost().CurrentContentControl()->Name(), "MessageQueuePanel");
}

// The items of a pop-up menu and of the menu item it stands for: caption,
// enabled, shown and sub-items, one line each.
std::vector<std::string> MenuLines(const ui::TMenuItem& item) {
  std::vector<std::string> lines;
  for (int i = 0; i < item.Count(); ++i) {
    const ui::TMenuItem* sub = item.Items(i);
    lines.push_back(sub->Caption() + (sub->Enabled() ? " on" : " off") + (sub->Visible() ? "" : " hidden"));
    for (const std::string& line : MenuLines(*sub)) lines.push_back("  " + line);
  }
  return lines;
}

ui::TMenuItem* MenuItemCaptioned(ui::TPopupMenu& menu, const std::string& caption) {
  for (int i = 0; i < menu.Items()->Count(); ++i)
    if (menu.Items()->Items(i)->Caption() == caption) return menu.Items()->Items(i);
  ADD_FAILURE() << "no item " << caption;
  return nullptr;
}

// The tree's right button: the node under the pointer is selected first (the
// question about the page left, then its page), then the main window's
// Accounts menu shows with its own items as its rules enable them; once the
// menu closed the selection handler runs again and then the item chosen.
TEST_F(MainWindowAccountsTest, RightClickingANodeSelectsItThenShowsTheAccountsMenu) {
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
  TFrameAccounts* frame = Frame();
  ui::TTreeNode* domain = frame->UserPanelBox->TopNode(0);
  domain->Expand(false);
  Settle();
  ui::TTreeNode* alice = domain->Item(0)->Item(0);
  ui::TTreeNode* bob = domain->Item(0)->Item(1);
  auto* accountsMenu = main_->Find<ui::TMenuItem>("AccountsMenu");
  frame->UserPanelBox->Select(alice);
  frame->Find<ui::TCustomEdit>("NameEdit")->TextFromUser("Alice Changed");
  ASSERT_TRUE(frame->PageModified());

  // The question first; bob's page shows before the menu does, and the menu
  // is the Accounts menu as it stands for bob. Copy runs once it closed.
  prompts_->ExpectMessage(MessageTexts::cLeave, ui::mrNo);
  prompts_->ExpectPopup([&](ui::TPopupMenu& menu) {
    EXPECT_EQ(frame->CurrentNode(), bob);
    EXPECT_EQ(frame->Find<ui::TEdit>("UserAliasEdit")->Text(), "bob");
    EXPECT_EQ(MenuLines(*menu.Items()), MenuLines(*accountsMenu));
    for (const char* on : {"Copy", "Cut", "Delete", "New User", "User's Mailbox..."})
      EXPECT_TRUE(MenuItemCaptioned(menu, on)->Enabled()) << on;
    EXPECT_FALSE(MenuItemCaptioned(menu, "Paste")->Enabled());
    MenuItemCaptioned(menu, "Copy")->Click();
    EXPECT_FALSE(main_->Find<ui::TMenuItem>("PasteItem")->Enabled()) << "nothing runs while the menu is open";
  });
  frame->UserPanelBoxRightClick(bob);
  prompts_->Verify();
  EXPECT_EQ(frame->UserPanelBox->Selected(), bob);
  EXPECT_EQ(frame->CopiedKind(), kPageUser);
  EXPECT_EQ(frame->CopiedAccount().PrimaryAlias(), "bob");
  EXPECT_TRUE(main_->Find<ui::TMenuItem>("PasteItem")->Enabled());

  // Outside any node: nothing selected, so only what needs no account.
  prompts_->ExpectPopup([&](ui::TPopupMenu& menu) {
    EXPECT_EQ(frame->CurrentNode(), nullptr);
    for (const char* off : {"Copy", "Cut", "Delete", "User's Mailbox..."})
      EXPECT_FALSE(MenuItemCaptioned(menu, off)->Enabled()) << off;
    for (const char* on : {"New User", "Paste"}) EXPECT_TRUE(MenuItemCaptioned(menu, on)->Enabled()) << on;
  });
  frame->UserPanelBoxRightClick(nullptr);
  prompts_->Verify();

  // A New item chosen runs after the release's selection handler, so its new
  // page stays.
  prompts_->ExpectPopup([&](ui::TPopupMenu& menu) { MenuItemCaptioned(menu, "New Executable")->Click(); });
  frame->UserPanelBoxRightClick(alice);
  prompts_->Verify();
  EXPECT_EQ(frame->AccountKind(), kPageExecutable);
  EXPECT_TRUE(frame->NewAccount());

  // A page left with changes: the question comes at the press and again at
  // the release, as the selection handler runs each time.
  frame->UserPanelBox->Select(alice);
  frame->Find<ui::TCustomEdit>("NameEdit")->TextFromUser("Alice Again");
  ASSERT_TRUE(frame->PageModified());
  prompts_->ExpectMessage(MessageTexts::cLeave, ui::mrCancel);
  prompts_->ExpectPopup([](ui::TPopupMenu&) {});
  prompts_->ExpectMessage(MessageTexts::cLeave, ui::mrNo);
  frame->UserPanelBoxRightClick(bob);
  prompts_->Verify();
  EXPECT_FALSE(frame->PageModified());
}

// Delete, Copy, Cut and Make Primary act on the tree's selection: they are
// enabled by it only while the accounts page shows, so "Delete" on another
// page deletes nothing.
TEST_F(MainWindowAccountsTest, TheSelectionCommandsActOnTheTreeOnlyWhileItShows) {
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
  TFrameAccounts* frame = Frame();
  frame->UserPanelBox->TopNode(0)->Expand(false);
  Settle();
  ui::TTreeNode* bob = frame->UserPanelBox->TopNode(0)->Item(0)->Item(1);
  auto item = [this](const char* name) { return main_->Find<ui::TMenuItem>(name); };
  const auto enabled = [&](std::initializer_list<const char*> names) {
    std::vector<std::string> on;
    for (const char* name : names)
      if (item(name)->Enabled()) on.emplace_back(name);
    return on;
  };
  const std::vector<std::string> none;
  frame->UserPanelBox->Select(bob);
  EXPECT_EQ(enabled({"DeleteItem", "CopyItem", "CutItem"}), (std::vector<std::string>{"DeleteItem", "CopyItem", "CutItem"}));

  // On the SMTP Server page the tree's selection is out of sight.
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "SMTPServerPanel"));
  EXPECT_EQ(enabled({"DeleteItem", "CopyItem", "CutItem", "MakePrimaryItem"}), none);
  item("DeleteItem")->Click();  // disabled: nothing asks, nothing goes
  item("CutItem")->Click();
  TAccountRecord record;
  EXPECT_TRUE(FindAccount("bob@example.com", record, true));
  EXPECT_FALSE(item("PasteItem")->Enabled());

  // Back on the accounts page they follow the selection again.
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
  EXPECT_EQ(frame->UserPanelBox->Selected(), bob);
  EXPECT_EQ(enabled({"DeleteItem", "CopyItem", "CutItem"}), (std::vector<std::string>{"DeleteItem", "CopyItem", "CutItem"}));

  // Make Primary likewise, for a domain that is not the primary one.
  frame->UserPanelBox->Select(frame->UserPanelBox->TopNode(1));
  EXPECT_TRUE(item("MakePrimaryItem")->Enabled());
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "ServicesPanel"));
  EXPECT_EQ(enabled({"DeleteItem", "MakePrimaryItem"}), none);
  item("MakePrimaryItem")->Click();
  EXPECT_EQ(GetDomainName(0), "example.com");
}

TEST_F(MainWindowAccountsTest, NewDomainFromTheMenuIsStoredByTheDomainPagesSave) {
  TFrameAccounts* frame = Frame();
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "ServicesPanel"));
  ASSERT_TRUE(main_->Find<ui::TMenuItem>("AddDomainItem")->Enabled());
  main_->Find<ui::TMenuItem>("AddDomainItem")->Click();
  // The accounts panel comes up with the empty domain page.
  EXPECT_EQ(PageHost().CurrentContentControl(), PageHost().ContentPanelNamed("AccountsPanel"));
  EXPECT_TRUE(frame->NewDomain());
  EXPECT_TRUE(frame->DomainPanel->Visible());
  EXPECT_EQ(frame->DomainNameEdit->Text(), "");
  EXPECT_FALSE(frame->DomainNameEdit->ReadOnly());
  frame->DomainNameEdit->TextFromUser("fresh.example");
  frame->Find<ui::TEdit>("DescriptionEdit")->TextFromUser("Fresh");
  ASSERT_TRUE(frame->SaveDomainButton->Enabled());
  frame->SaveDomainButton->Click();
  EXPECT_FALSE(frame->NewDomain());
  EXPECT_FALSE(frame->SaveDomainButton->Enabled());
  ASSERT_EQ(GetDomainCount(), 4);
  // Apply wrote the domain list: a fresh load finds the new domain.
  FreeDomainList();
  ASSERT_TRUE(LoadDomainList());
  EXPECT_EQ(GetDomainName(3), "fresh.example");
  TDomainRecord stored;
  ASSERT_TRUE(LoadDomainRecordByIndex(stored, 3));
  EXPECT_EQ(stored.Description(), "Fresh");
  EXPECT_EQ(frame->UserPanelBox->Selected()->Text(), "fresh.example");
}

// "Account Defaults..." of a domain whose name is international: the
// domain page shows the name's display form, the dialog edits the
// "default.ini" of the stored ("xn--") name's folder, which the server reads.
TEST_F(MainWindowAccountsTest, TheAccountDefaultsOfAnInternationalDomainAreItsStoredNamesFile) {
  install_->CopyFixture("../../data/xml/accountdefaults.xml", "xml/accountdefaults.xml");
  install_->WithDomain("xn--bcher-kva.example");
  ASSERT_TRUE(SaveDomainRecord(TDomainRecord(), GetDomainIndex("xn--bcher-kva.example", true), true, ""));
  ASSERT_TRUE(SaveServerSettings());
  install_->Write("config/xn--bcher-kva.example/default.ini", "ForwardTo=held@example.com\r\n");
  main_->Find<ui::TMenuItem>("RefreshItem")->Click();
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
  Settle();
  TFrameAccounts* frame = Frame();
  ui::TTreeNode* domain = nullptr;
  for (int i = 0; i < frame->UserPanelBox->TopCount(); ++i)
    if (frame->UserPanelBox->TopNode(i)->Text().find("b\u00fccher.example") != std::string::npos)
      domain = frame->UserPanelBox->TopNode(i);
  ASSERT_NE(domain, nullptr);
  frame->UserPanelBox->Select(domain);
  Settle();
  ASSERT_EQ(frame->DomainNameEdit->Text(), "b\u00fccher.example");
  prompts_->ExpectModal("AccountDefaultsForm", [](ui::TForm& form) {
    TOptionsEditor* editor = form.Find<TOptionsEditor>("AccountsEditor");
    ASSERT_NE(editor, nullptr);
    std::vector<std::string> values;
    for (int row = 0; row < editor->RowCount(); ++row)
      if (!editor->Value(row).empty()) values.push_back(editor->Value(row));
    EXPECT_EQ(values, std::vector<std::string>{"held@example.com"});
    for (int row = 0; row < editor->RowCount(); ++row)
      if (!editor->Value(row).empty()) editor->SetValue(row, "new@example.com");
    form.SetModalResult(ui::mrOk);
  });
  frame->Find<ui::TButton>("AccountDefButton")->Click();
  prompts_->Verify();
  EXPECT_EQ(testsupport::TempDir::read(install_->Native("config/xn--bcher-kva.example/default.ini")),
            "ForwardTo=new@example.com\r\n");
  EXPECT_FALSE(std::filesystem::exists(install_->Native("config/b\u00fccher.example")));
}

// The domain page's "..." buttons and the rights buttons reach what they
// open: the folder browser, the calendar, the rights dialog of the config
// folder's "domain.dat" from the settings page and a domain administrator's
// own from the user page.
TEST_F(MainWindowAccountsTest, TheDomainPageButtonsAndTheRightsButtonsOpenTheirDialogs) {
  ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
  Settle();
  TFrameAccounts* frame = Frame();
  frame->UserPanelBox->Select(frame->UserPanelBox->TopNode(1));
  ASSERT_TRUE(frame->DomainPanel->Visible());

  prompts_->ExpectFolder("/srv/mail2");
  frame->Find<ui::TButton>("DomainFolderPath")->Click();
  EXPECT_EQ(frame->Find<ui::TEdit>("DomainFolder")->Text(), "/srv/mail2\\");
  EXPECT_TRUE(frame->SaveDomainButton->Enabled());

  prompts_->ExpectModal("TDateForm", [](ui::TForm& dialog) {
    dialog.Find<ui::TMonthCalendar>("Calendar")->DateFromUser(std::chrono::year{2031} / 3 / 9);
    dialog.Find<ui::TButton>("OKButton")->Click();
  });
  frame->Find<ui::TButton>("DomainExpiresButton")->Click();
  EXPECT_EQ(frame->Find<ui::TEdit>("DomainExpiresEdit")->Text(), "2031/03/09");
  frame->SaveDomainButton->Click();

  // "Default Rights..." of the settings page: the config folder's file.
  std::ofstream(install_->Native("config/domain.dat"), std::ios::binary) << "RIGHTS=G\r\n";
  prompts_->ExpectModal("DomainAdminForm", [](ui::TForm& dialog) {
    EXPECT_TRUE(dialog.Find<ui::TCheckBox>("Group")->Checked());
    dialog.Find<ui::TCheckBox>("Exec")->SetChecked(true);
    dialog.Find<ui::TButton>("OKButton")->Click();
  });
  main_->Find<ui::TButton>("DomaniAdminButton")->Click();
  EXPECT_EQ(testsupport::TempDir::read(install_->Native("config/domain.dat")), "RIGHTS=GE\r\n");

  // "Rights..." of a domain administrator: the mailbox folder's own file,
  // read from the default while there is none.
  frame->UserPanelBox->TopNode(0)->Expand(false);
  Settle();
  frame->UserPanelBox->Select(frame->UserPanelBox->TopNode(0)->Item(0)->Item(0));
  auto* type = frame->Find<ui::TComboBox>("UserType");
  auto* rights = frame->Find<ui::TButton>("DomainIndexButton");
  EXPECT_FALSE(rights->Enabled());
  type->ItemIndexFromUser(1);
  ASSERT_TRUE(rights->Enabled());
  prompts_->ExpectModal("DomainAdminForm", [](ui::TForm& dialog) {
    EXPECT_TRUE(dialog.Find<ui::TCheckBox>("Exec")->Checked());
    dialog.Find<ui::TButton>("OKButton")->Click();
  });
  rights->Click();
  std::string mailbox;
  MailboxPath(Frame()->EditBuffer()->Account.MailboxFolder(), false, "", mailbox);
  EXPECT_EQ(testsupport::TempDir::read(NativePath(mailbox + "domain.dat")), "RIGHTS=GE\r\n");
}

}  // namespace
