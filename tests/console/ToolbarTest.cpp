// The custom toolbar: its item text, the buttons built from it, what a click
// does, and the customisation dialog with the text it stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/NavigationImages.h"
#include "console/MessageTexts.h"
#include "console/NavigationTree.h"
#include "console/ShellFixture.h"
#include "console/ToolbarItems.h"
#include "console/forms/ConfigForm.h"
#include "console/forms/CustomizeToolbarForm.h"
#include "ui/components/DynPanel.h"

using namespace ui;

namespace {

using testsupport::MainWindowFixture;

// Each line holds caption; image index, optionally with |MENUIMAGES; type; value. Items compare as
// {caption, index, menu-images flag, type, value}, and the type comes back upper-cased.
TEST(ToolbarItems, LinesAndFieldsAreReadAsTheToolbarTextSaysAndWrittenBack) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<TToolbarItem> items;
  };
  const Case cases[] = {
      {"empty text", "", {}},
      {"a final line break starts no line", "A;1;panel;P\r\n", {{"A", 1, false, "PANEL", "P"}}},
      {"LF alone, fields trimmed, image list any case",
       " A ; 7 | menuimages ;  list ; Tools \nB;2|Other;URL;http://x/",
       {{"A", 7, true, "LIST", "Tools"}, {"B", 2, false, "URL", "http://x/"}}},
      {"an empty line inside is an empty item with image 0", "A;1;FUNCTION;X\r\n\r\nB;2;FUNCTION;Y",
       {{"A", 1, false, "FUNCTION", "X"}, {"", 0, false, "", ""}, {"B", 2, false, "FUNCTION", "Y"}}},
      {"missing or odd index gives 0; -1 stays", "A;;DIVIDER;\r\nB;x7;PANEL;P\r\nC;-1;DIVIDER;",
       {{"A", 0, false, "DIVIDER", ""}, {"B", 0, false, "PANEL", "P"}, {"C", -1, false, "DIVIDER", ""}}},
      {"a fifth field is dropped", "A;1;PANEL;P;extra", {{"A", 1, false, "PANEL", "P"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto items = ParseToolbarItems(c.text);
    EXPECT_EQ(items, c.items);
    // Writing the items and reading them back must give the same items, so nothing that parsing
    // keeps is lost by ToolbarItemsText.
    EXPECT_EQ(ParseToolbarItems(ToolbarItemsText(items)), items);
  }
  // Texts are cut to the record's sizes on a character boundary.
  const std::string longCaption(126, 'a');
  // The caption is 126 bytes of a and then a two-byte é; the cut drops the é whole and does not
  // split it. The 70-letter type is cut to kToolbarTypeMax.
  const auto items = ParseToolbarItems(longCaption + "\xc3\xa9;1;" + std::string(70, 't') + ";v");
  EXPECT_EQ(items[0].Caption, longCaption);
  EXPECT_EQ(items[0].Type.size(), kToolbarTypeMax);
  // A set flag is written as |MENUIMAGES after the index, and every line ends in CRLF.
  EXPECT_EQ(ToolbarItemLine({"Anti-Spam", 1, true, "PANEL", "AntiSpamPanel"}), "Anti-Spam;1|MENUIMAGES;PANEL;AntiSpamPanel\r\n");
  // A cut that ends on a blank leaves none behind, so the text written
  // reads back the same.
  const std::string cutOnBlank[] = {";;" + std::string(62, 't') + " x",
                                    std::string(126, 'c') + " c;1;PANEL;" + std::string(126, 'v') + " v"};
  // Worked: a type of 62 t, a blank and x is cut so that it ends on the blank; trimming removes
  // the blank, so 62 upper-cased letters remain and write back unchanged.
  for (const std::string& text : cutOnBlank) {
    const auto cut = ParseToolbarItems(text);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(ParseToolbarItems(ToolbarItemsText(cut)), cut) << text;
  }
  EXPECT_EQ(ParseToolbarItems(cutOnBlank[0])[0].Type, std::string(62, 'T'));
}

// Records the account commands that toolbar buttons run, in order, in place of the real account
// frame.
class RecordingAccounts : public IAccountsFrame {
 public:
  void AddDomainItemClick() override { calls.push_back("NewDomain"); }
  // The kind from NEWACCOUNT(n) is appended, so NEWACCOUNT(1) is recorded as NewAccount1.
  void NewUserItemClick(int kind) override { calls.push_back("NewAccount" + std::to_string(kind)); }
  std::vector<std::string> calls;
};

class Toolbar : public MainWindowFixture {
 protected:
  Toolbar() { ShellServices().SetAccounts(&accounts); }
  // What the toolbar shows, left to right: the hint, or "|" for a divider.
  static std::vector<std::string> Shown(TConfigForm* form) {
    std::vector<TControl*> controls;
    for (int i = 0; i < form->CustomToolbarPanel->ControlCount(); ++i)
      controls.push_back(form->CustomToolbarPanel->Controls(i));
    // Sorting by Left makes the list follow screen position, not the panel's child order.
    std::sort(controls.begin(), controls.end(), [](TControl* a, TControl* b) { return a->Left() < b->Left(); });
    std::vector<std::string> shown;
    // Any control that is a TAdvancedDivider shows as "|"; every other control shows its hint.
    for (TControl* c : controls) shown.push_back(dynamic_cast<TAdvancedDivider*>(c) ? "|" : c->Hint());
    return shown;
  }
  static TSpeedButton* Button(TConfigForm* form, const std::string& hint) {
    for (int i = 0; i < form->CustomToolbarPanel->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TSpeedButton*>(form->CustomToolbarPanel->Controls(i)); b && b->Hint() == hint)
        return b;
    return nullptr;
  }
  RecordingAccounts accounts;
};

TEST_F(Toolbar, AConsoleWithoutASavedToolbarShowsTheDefaultOne) {
  TConfigForm* form = ShowMainWindow();
  // With nothing saved, the preferences take the DefaultToolbar text.
  EXPECT_EQ(form->Prefs.ToolbarItems, MessageTexts::DefaultToolbar);
  EXPECT_EQ(Shown(form), (std::vector<std::string>{"|", "New Domain", "New User", "New Group", "New Mailing List",
                                                   "New List Server", "New Executable", "New Remote Account",
                                                   "New Static Route", "New Notification", "New Catalog", "|",
                                                   "Anti-Spam", "Anti-Virus", "Filtering"}));
  TSpeedButton* spam = Button(form, "Anti-Spam");
  // Items marked MENUIMAGES draw from SmallImageList and the others from ImageList, so New Group's
  // index 43 must lie inside ImageList.
  EXPECT_EQ(spam->Images(), form->SmallImageList);
  EXPECT_EQ(spam->ImageIndex(), 1);
  TSpeedButton* group = Button(form, "New Group");
  EXPECT_EQ(group->Images(), form->ImageList);
  EXPECT_EQ(group->ImageIndex(), 43);
  EXPECT_LT(43, form->ImageList->Count());
  // Every number the pages' rows name holds a picture of its own, not the
  // plain page the unused numbers show; the web sites' number is in the
  // tree's small images, after the tree's own icons.
  const std::string page = form->ImageList->Image(16);
  for (int index : {0, 1, 2, 14, 15, 39, 40, 41, 42, 43, 44, 45}) {
    SCOPED_TRACE(index);
    ASSERT_LT(index, form->ImageList->Count());
    EXPECT_NE(form->ImageList->Image(index), page);
  }
  ASSERT_LT(kNavigationWebSiteImage, form->SmallImageList->Count());
  // The web-site image in the small list and the server image in the large list must be the exact
  // pictures NavigationImageXPM builds.
  EXPECT_EQ(form->SmallImageList->Image(kNavigationWebSiteImage), NavigationImageXPM(niGlobe, 1));
  EXPECT_EQ(form->LargeImageList->Image(kNavigationServerImage), NavigationImageXPM(niServer, 2));
  EXPECT_EQ(group->Width(), 24);
  EXPECT_TRUE(group->Flat());
  // The panel's popup menu is ToolbarPopup, which holds the CustomizeItem used later in the next
  // test.
  EXPECT_EQ(form->CustomToolbarPanel->PopupMenu(), form->ToolbarPopup);
}

TEST_F(Toolbar, EachKindOfButtonDoesItsWork) {
  // A folder with a child, for LIST.
  std::ofstream(install.path() / "xml" / "menu.xml")
      << "<MENU><NODE ID=\"Tools\" TITLE=\"Tools\" TYPE=\"LIST\">"
         "<NODE ID=\"BackupPanel\" TITLE=\"Backup\" TYPE=\"PANEL\"/></NODE>"
         "<NODE ID=\"SIPPanel\" TITLE=\"SIP\" TYPE=\"PANEL\"/></MENU>\n";
  // menu.xml is written before the window exists, so the navigation tree is built from it.
  TConfigForm* form = ShowMainWindow();
  // Eight lines: PANEL, URL, LIST, LIST to a missing node, two FUNCTION lines, an empty line and
  // an unknown type. BuildToolbar rebuilds the buttons from this text.
  form->Prefs.ToolbarItems =
      "Backup;1|MENUIMAGES;PANEL;BackupPanel\r\nWeb;0;URL;https://example.invalid/\r\n"
      "Tools;0;LIST;Tools\r\nGone;0;LIST;NoSuchNode\r\nGroup;43;FUNCTION;NEWACCOUNT(1)\r\n"
      "Domain;0;FUNCTION;NEWDOMAIN\r\n\r\nOdd;0;SOMETHING;BackupPanel\r\n";
  form->BuildToolbar();
  // Each line gives one control, the empty one included, and none of them is a divider.
  ASSERT_EQ(Shown(form).size(), 8u);

  Button(form, "Backup")->Click();
  EXPECT_EQ(form->CurrentContent, form->ContentPanelNamed("BackupPanel"));

  Button(form, "Web")->Click();
  EXPECT_EQ(form->CurrentContent, form->URLPanel);
  EXPECT_EQ(form->URLLabel->Caption(), "https://example.invalid/");

  // Starting on another node shows that LIST moves the selection to its node and lists that node's
  // children.
  form->SetCurrentNode(form->FindNodeById("SIPPanel"));
  Button(form, "Tools")->Click();
  EXPECT_EQ(form->CurrentNode, form->FindNodeById("Tools"));
  EXPECT_EQ(form->CurrentContent, form->ChildrenNodes);
  ASSERT_EQ(form->ChildrenNodes->Count(), 1);
  EXPECT_EQ(form->ChildrenNodes->Item(0)->Caption(), "Backup");

  // A node that went away: the selection stays, its children show.
  form->SetCurrentNode(form->FindNodeById("SIPPanel"));
  Button(form, "Gone")->Click();
  // When the node is missing, the selection stays on SIP and the children view still shows.
  EXPECT_EQ(form->NodeMenu->Selected(), form->FindNodeById("SIPPanel"));
  EXPECT_EQ(form->CurrentContent, form->ChildrenNodes);

  Button(form, "Group")->Click();
  Button(form, "Domain")->Click();
  // NEWACCOUNT(1) reaches NewUserItemClick(1) and NEWDOMAIN reaches AddDomainItemClick, in click
  // order.
  EXPECT_EQ(accounts.calls, (std::vector<std::string>{"NewAccount1", "NewDomain"}));

  // The empty line and the unknown type make buttons that do nothing.
  TControl* shown = form->CurrentContent;
  Button(form, "")->Click();
  Button(form, "Odd")->Click();
  EXPECT_EQ(form->CurrentContent, shown);
  EXPECT_EQ(Button(form, "")->ImageIndex(), 0);
}

TEST_F(Toolbar, TheDialogComposesTheToolbarAndOKStoresItForTheNextStart) {
  TConfigForm* form = ShowMainWindow();
  // Starts from a divider and one function, so the dialog opens with two entries.
  form->Prefs.ToolbarItems = ";;DIVIDER;\r\nNew Domain;0;FUNCTION;NEWDOMAIN\r\n";
  form->BuildToolbar();

  // The callback runs while the dialog is modal and drives it as a user would.
  prompts->ExpectModal("TCustomizeToolbarForm", [](TForm& f) {
    auto& dialog = static_cast<TCustomizeToolbarForm&>(f);
    EXPECT_EQ(dialog.Caption(), "Tool Bar Customization");
    ASSERT_EQ(dialog.ComboView->Count(), 2);
    EXPECT_EQ(dialog.ComboView->Item(0)->Caption(), "Divider");
    // Dividers are listed with the caption Divider and no image (-1).
    EXPECT_EQ(dialog.ComboView->Item(0)->ImageIndex(), -1);
    // Remove and Select stay off until something is selected.
    EXPECT_FALSE(dialog.RemoveButton->Enabled());
    EXPECT_FALSE(dialog.SelectButton->Enabled());

    // Menu items: the visible nodes in pre-order.
    std::vector<std::string> nodes;
    for (int i = 0; i < dialog.ListView->Count(); ++i) nodes.push_back(dialog.ListView->Item(i)->Caption());
    EXPECT_EQ(nodes, (std::vector<std::string>{"Tools", "Backup", "Migration", "SIP"}));
    // Picking Backup enables Select, and Select adds Backup after the current entries.
    dialog.ListView->SetItemIndex(1);
    EXPECT_TRUE(dialog.SelectButton->Enabled());
    dialog.SelectButton->Click();

    // Functions: the FUNCTION lines of the default toolbar.
    dialog.MenuType->SetItemIndex(1);
    ASSERT_EQ(dialog.ListView->Count(), 10);
    EXPECT_EQ(dialog.ListView->Item(2)->Caption(), "New Group");
    dialog.ListView->SetItemIndex(2);
    dialog.ListView->DblClick();
    dialog.DividerButton->Click();
    // Double-click adds New Group as Select would, and the Divider button adds a divider; this
    // gives Divider, New Domain, Backup, New Group, Divider.
    ASSERT_EQ(dialog.ComboView->Count(), 5);

    // Up and down follow the place of the selected item.
    dialog.ComboView->SetItemIndex(0);
    EXPECT_FALSE(dialog.UpButton->Enabled());
    EXPECT_TRUE(dialog.DownButton->Enabled());
    dialog.ComboView->SetItemIndex(4);
    EXPECT_TRUE(dialog.UpButton->Enabled());
    EXPECT_FALSE(dialog.DownButton->Enabled());
    dialog.ComboView->SetItemIndex(3);  // New Group moves to the top
    // Three Up clicks move New Group from index 3 to 0: New Group, Divider, New Domain, Backup,
    // Divider.
    for (int i = 0; i < 3; ++i) dialog.UpButton->Click();
    EXPECT_EQ(dialog.ComboView->ItemIndex(), 0);
    EXPECT_EQ(dialog.ComboView->Item(0)->Caption(), "New Group");
    dialog.ComboView->SetItemIndex(2);  // New Domain goes
    // Removing index 2 drops New Domain, leaving New Group, Divider, Backup, Divider.
    dialog.RemoveButton->Click();
    dialog.OKButton->Click();
  });
  form->CustomizeToolbarItem->Click();
  prompts->Verify();
  // Dividers are written as Divider;-1, and the node picked from the tree is written with
  // |MENUIMAGES and index 0.
  EXPECT_EQ(form->Prefs.ToolbarItems,
            "New Group;43;FUNCTION;NEWACCOUNT(1)\r\nDivider;-1;DIVIDER;\r\nBackup;0|MENUIMAGES;PANEL;BackupPanel\r\n"
            "Divider;-1;DIVIDER;\r\n");
  EXPECT_EQ(Shown(form), (std::vector<std::string>{"New Group", "|", "Backup", "|"}));

  // Cancel, from the toolbar's own menu, changes nothing.
  prompts->ExpectModal("TCustomizeToolbarForm", [](TForm& f) {
    auto& dialog = static_cast<TCustomizeToolbarForm&>(f);
    dialog.ComboView->SetItemIndex(0);
    dialog.RemoveButton->Click();
    dialog.CancelButton->Click();
  });
  // This second route opens the same dialog from the toolbar's popup menu.
  form->CustomizeItem->Click();
  prompts->Verify();
  // Cancel drops the removal, so the four buttons remain.
  EXPECT_EQ(Shown(form), (std::vector<std::string>{"New Group", "|", "Backup", "|"}));

  // The next start shows the same buttons.
  prompts.reset();
  app.reset();
  app = std::make_unique<TApplication>();
  prompts = std::make_unique<testsupport::ScriptedPrompts>(*app);
  // A new application and window read the saved preferences, so the toolbar comes back from
  // storage.
  form = ShowMainWindow();
  EXPECT_EQ(Shown(form), (std::vector<std::string>{"New Group", "|", "Backup", "|"}));
  // The MENUIMAGES flag survives storage, so Backup still draws from the small list.
  EXPECT_EQ(Button(form, "Backup")->Images(), form->SmallImageList);
}

}  // namespace
