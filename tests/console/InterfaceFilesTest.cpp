// Interface files on the main window: what an item hides, moves and skips,
// the forced application that undoes a file, names that would leave the
// interface folder, the mode items and the status bar's mode text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/InterfaceFiles.h"
#include "console/MessageTexts.h"
#include "foundation/LogUnit.h"
#include "console/ShellFixture.h"
#include "support/LogCapture.h"

using namespace ui;

namespace {

using testsupport::LogCapture;

class InterfaceFiles : public testsupport::MainWindowFixture {};

TEST_F(InterfaceFiles, ItemsHideMoveAndSkipWhatTheyDoNotFit) {
  TConfigForm* form = ShowMainWindow();
  auto* pages = form->Make<TPageControl>("ExpertPages", form->ContentPanel);
  auto* sheet = form->Make<TTabSheet>("ExpertSheet", pages);
  auto* other = app->CreateForm<TForm>();
  other->SetName("OtherForm");
  auto* otherButton = other->Make<TButton>("OtherButton", other);
  form->ApplyButton->SetBounds(12, 7, 90, 26);

  WriteInterface("trial.xml",
                 // lower-case TYPE, only WIDTH: width and visibility change, nothing else
                 "<ITEM TYPE=\"control\" ID=\"ApplyButton\" INVISIBLE=\"true\" WIDTH=\"50\"/>\n"
                 "<ITEM TYPE=\"CONTROL\" ID=\"TitleLabel\" LEFT=\"abc\" TOP=\"\"/>\n"
                 "<ITEM TYPE=\"MENUITEM\" ID=\"CopyItem\" INVISIBLE=\"TRUE\"/>\n"
                 "<ITEM TYPE=\"SHEET\" ID=\"ExpertSheet\" INVISIBLE=\"TRUE\"/>\n"
                 "<ITEM TYPE=\"NODE\" ID=\"MigrationPanel\" INVISIBLE=\"TRUE\"/>\n"
                 "<ITEM TYPE=\"NODE\" ID=\"BackupPanel\"/>\n"
                 "<ITEM TYPE=\"CONTROL\" ID=\"OtherForm.OtherButton\" INVISIBLE=\"TRUE\"/>\n"
                 // a menu item named as a control, a control as a sheet: skipped
                 "<ITEM TYPE=\"CONTROL\" ID=\"PasteItem\" INVISIBLE=\"TRUE\"/>\n"
                 "<ITEM TYPE=\"SHEET\" ID=\"TitlePanel\" INVISIBLE=\"TRUE\"/>\n"
                 // unknown names, an empty ID and an unknown TYPE: skipped
                 "<ITEM TYPE=\"CONTROL\" ID=\"NoSuchControl\" INVISIBLE=\"TRUE\"/>\n"
                 "<ITEM TYPE=\"MENUITEM\" ID=\"\" INVISIBLE=\"TRUE\"/>\n"
                 "<ITEM TYPE=\"WINDOW\" ID=\"DeleteItem\" INVISIBLE=\"TRUE\"/>\n");
  form->ApplyInterfaceFile("trial.xml", false, true);

  EXPECT_FALSE(form->ApplyButton->Visible());
  EXPECT_EQ(form->ApplyButton->Width(), 50);
  EXPECT_EQ(form->ApplyButton->Left(), 12);
  EXPECT_EQ(form->ApplyButton->Height(), 26);
  EXPECT_TRUE(form->TitleLabel->Visible());
  EXPECT_EQ(form->TitleLabel->Left(), 0);  // not a number
  EXPECT_EQ(form->TitleLabel->Top(), 12);  // empty: kept
  EXPECT_FALSE(form->CopyItem->Visible());
  EXPECT_FALSE(sheet->TabVisible());
  EXPECT_FALSE(otherButton->Visible());
  EXPECT_TRUE(form->PasteItem->Visible());
  EXPECT_TRUE(form->TitlePanel->Visible());
  EXPECT_TRUE(form->DeleteItem->Visible());
  EXPECT_FALSE(NodeShown(form, "MigrationPanel"));
  EXPECT_TRUE(NodeShown(form, "BackupPanel"));
  EXPECT_TRUE(NodeShown(form, "SIPPanel"));

  // Forced, everything listed shows again.
  form->ApplyInterfaceFile("trial.xml", true, true);
  EXPECT_TRUE(form->ApplyButton->Visible());
  EXPECT_TRUE(form->CopyItem->Visible());
  EXPECT_TRUE(sheet->TabVisible());
  EXPECT_TRUE(otherButton->Visible());
  EXPECT_TRUE(NodeShown(form, "MigrationPanel"));

  // A missing or empty file applies nothing.
  WriteInterface("empty.xml", "");
  form->ApplyInterfaceFile("missing.xml", false, true);
  form->ApplyInterfaceFile("empty.xml", false, true);
  EXPECT_TRUE(form->CopyItem->Visible());
}

TEST_F(InterfaceFiles, NamesOutsideTheInterfaceFolderAreRefusedForAdvanced) {
  const std::string folder = install.path().string() + "/";
  const std::string advanced = folder + "xml\\interface\\advanced.xml";
  EXPECT_EQ(InterfaceFilePath(folder, ""), advanced);
  EXPECT_EQ(InterfaceFilePath(folder, "basic.xml"), folder + "xml\\interface\\basic.xml");
  for (const std::string& name : std::vector<std::string>{"/etc/passwd", "\\server\\share\\x.xml", "../basic.xml", "..\\basic.xml",
                                 "C:\\interface.xml", "sub/basic.xml", "..", std::string("a\0b.xml", 7)}) {
    LogCapture log;
    EXPECT_EQ(InterfaceFilePath(folder, name), advanced) << name;
    EXPECT_TRUE(log.Contains("Interface file name refused")) << name;
  }

  // The name comes from the settings record, which a remote server sends.
  WriteInterface("advanced.xml", "<ITEM TYPE=\"MENUITEM\" ID=\"CutItem\" INVISIBLE=\"TRUE\"/>\n");
  std::filesystem::create_directories(install.path() / "outside");
  std::ofstream(install.path() / "outside" / "evil.xml")
      << "<INTERFACE><ITEM TYPE=\"MENUITEM\" ID=\"ExitItem\" INVISIBLE=\"TRUE\"/></INTERFACE>";
  ServerSettings().SetInterfaceFile("../../outside/evil.xml");
  LogCapture log;
  TConfigForm* form = ShowMainWindow();
  EXPECT_TRUE(form->ExitItem->Visible());
  EXPECT_FALSE(form->CutItem->Visible());
  EXPECT_TRUE(log.Contains("Interface file name refused"));
}

TEST_F(InterfaceFiles, ModesSwitchFilesAndTheStatusBarShowsTheMode) {
  WriteInterface("advanced.xml", "<ITEM TYPE=\"MENUITEM\" ID=\"PasteItem\" INVISIBLE=\"TRUE\"/>\n");
  WriteInterface("basic.xml",
                 "<ITEM TYPE=\"MENUITEM\" ID=\"CopyItem\" INVISIBLE=\"TRUE\"/>\n"
                 "<ITEM TYPE=\"NODE\" ID=\"SIPPanel\" INVISIBLE=\"TRUE\"/>\n");
  WriteInterface("custom.xml", "<ITEM TYPE=\"MENUITEM\" ID=\"CutItem\" INVISIBLE=\"TRUE\"/>\n");
  TConfigForm* form = ShowMainWindow();
  // An empty stored name applies "advanced.xml".
  EXPECT_FALSE(form->PasteItem->Visible());
  EXPECT_TRUE(form->AdvancedMode->Checked());
  EXPECT_EQ(form->StatusBar->Panels().at(2).Text, MessageTexts::cAdvancedInterface);
  EXPECT_FALSE(form->ApplyButton->Enabled());

  // From the empty name to Basic, what "advanced.xml" hid is not shown first.
  form->BasicMode->Click();
  EXPECT_EQ(ServerSettings().InterfaceFile(), "basic.xml");
  EXPECT_TRUE(form->BasicMode->Checked());
  EXPECT_FALSE(form->AdvancedMode->Checked());
  EXPECT_FALSE(form->CopyItem->Visible());
  EXPECT_FALSE(form->PasteItem->Visible());
  EXPECT_FALSE(NodeShown(form, "SIPPanel"));
  EXPECT_TRUE(form->ApplyButton->Enabled());
  EXPECT_EQ(form->StatusBar->Panels().at(2).Text, MessageTexts::cBasicInterface);

  // Back to Advanced: everything "basic.xml" lists shows again first.
  form->ApplyButton->SetEnabled(false);
  form->AdvancedMode->Click();
  EXPECT_EQ(ServerSettings().InterfaceFile(), "advanced.xml");
  EXPECT_TRUE(form->CopyItem->Visible());
  EXPECT_TRUE(NodeShown(form, "SIPPanel"));
  EXPECT_FALSE(form->PasteItem->Visible());
  EXPECT_EQ(form->StatusBar->Panels().at(2).Text, MessageTexts::cAdvancedInterface);

  // The checked mode again: nothing changes, but Apply is enabled.
  form->ApplyButton->SetEnabled(false);
  form->PasteItem->SetVisible(true);
  form->AdvancedMode->Click();
  EXPECT_TRUE(form->PasteItem->Visible());
  EXPECT_TRUE(form->ApplyButton->Enabled());

  // Settings loaded with another name: -1 follows it without marking a change.
  form->ApplyButton->SetEnabled(false);
  ServerSettings().SetInterfaceFile("custom.xml");
  form->SetInterfaceMode(-1);
  EXPECT_TRUE(form->CustomMode->Checked());
  EXPECT_FALSE(form->CutItem->Visible());
  EXPECT_FALSE(form->ApplyButton->Enabled());
  EXPECT_EQ(form->StatusBar->Panels().at(2).Text, MessageTexts::cCustomInterface);

  // Ctrl+F8 reads the stored file again from disk.
  WriteInterface("custom.xml", "<ITEM TYPE=\"MENUITEM\" ID=\"DeleteItem\" INVISIBLE=\"TRUE\"/>\n");
  EXPECT_TRUE(form->IsShortCut(ShortCut(VK_F1 + 7, ssCtrl)));
  EXPECT_FALSE(form->DeleteItem->Visible());
}

TEST(InterfaceModeNames, StoredNamesSelectTheirModeExactly) {
  struct Case {
    std::string name;
    int mode;
  };
  for (const Case& c : {Case{"basic.xml", 1}, Case{"custom.xml", 2}, Case{"advanced.xml", 0}, Case{"", 0},
                        Case{"Basic.xml", 0}, Case{"mine.xml", 0}})
    EXPECT_EQ(InterfaceModeOfFileName(c.name), c.mode) << c.name;
  EXPECT_EQ(InterfaceModeFileName(1), "basic.xml");
  EXPECT_EQ(InterfaceModeFileName(3), "");
}

}  // namespace
