// Language files: writing every text of the console and reading it back, the
// checks that keep an odd file from harming the console, the Languages menu
// built from the installation's language folder, choosing a language while
// settings are on screen, and the "exportlanguage" switch of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "console/LanguageFiles.h"
#include "console/MessageTexts.h"
#include "console/NavigationTree.h"
#include "console/ShellFixture.h"
#include "console/TLocalizationStrings.h"
#include "console/forms/ConfigForm.h"
#include "foundation/FileUnit.h"
#include "foundation/XMLUnit.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "ui/components/AdvancedHeaderList.h"
#include "ui/components/DynPanel.h"
#include "ui/components/ExtListViewManagement.h"

using namespace ui;

namespace {

using testsupport::MainWindowFixture;

// Every translatable text of the application, the registered message texts
// and the node titles, by a readable key.
std::map<std::string, std::string> ConsoleTexts(const TComponent& application, const TTreeView* tree) {
  // Keys are "Form.caption", "Form.Component", "Form.Component.hint", "string.Key" and "node.ID",
  // so before and after snapshots compare text by text.
  std::map<std::string, std::string> texts;
  for (int i = 0; i < application.ComponentCount(); ++i) {
    const TComponent* form = application.Components(i);
    // Keys are built from names, so unnamed top-level components cannot take part.
    if (form->Name().empty()) continue;
    if (auto* control = dynamic_cast<const TControl*>(form)) texts[form->Name() + ".caption"] = control->Caption();
    for (int j = 0; j < form->ComponentCount(); ++j) {
      const TComponent* c = form->Components(j);
      // An empty kind means LanguageItemClass does not treat the component as translatable.
      // Unnamed components are skipped too, as they would have no key.
      const std::string kind = LanguageItemClass(*c);
      if (kind.empty() || c->Name().empty()) continue;
      const std::string key = form->Name() + "." + c->Name();
      // Menu items carry only a caption and a hint, so the control branches below are skipped for
      // them.
      if (auto* item = dynamic_cast<const TMenuItem*>(c)) {
        texts[key] = item->Caption();
        texts[key + ".hint"] = item->Hint();
        continue;
      }
      // The cast assumes every non-menu component that LanguageItemClass names is a TControl.
      texts[key + ".hint"] = static_cast<const TControl*>(c)->Hint();
      if (auto* box = dynamic_cast<const TComboBox*>(c)) texts[key] = box->ItemsText();
      else if (auto* list = dynamic_cast<const TListView*>(c)) {
        // Column captions are joined with a trailing "|" each, so two columns "First" and "Second"
        // give "First|Second|".
        for (int k = 0; k < list->ColumnCount(); ++k) texts[key] += list->Column(k).Caption + "|";
      } else if (auto* header = dynamic_cast<const TAdvancedHeaderList*>(c)) {
        for (const THeaderSection& s : header->HeaderSections()) texts[key] += s.Text + "|";
      } else if (auto* panel = dynamic_cast<const TDynPanel*>(c)) texts[key] = panel->ButtonCaption();
      else texts[key] = static_cast<const TControl*>(c)->Caption();
    }
  }
  // emplace keeps a key already filled from a component; Text points at the registered string, so
  // the live value is read.
  for (const TLocalizationEntry& entry : GlobalLocalizationStrings().Items())
    texts.emplace("string." + entry.Key, *entry.Text);
  // The tree may be null; only nodes that carry a navigation record give a title.
  if (tree)
    tree->ForEachNode([&](TTreeNode* node) {
      if (const TNavigationNode* record = NavigationRecord(node)) texts["node." + record->ID] = record->Title;
    });
  return texts;
}

// Replaces every non-empty text by another one (format sequences kept).
void Scramble(TComponent& application, TTreeView* tree) {
  for (int i = 0; i < application.ComponentCount(); ++i) {
    TComponent* form = application.Components(i);
    if (form->Name().empty()) continue;
    // An empty caption stays empty, so it still equals the snapshot even though the file would not
    // restore it.
    if (auto* control = dynamic_cast<TControl*>(form); control && !control->Caption().empty())
      control->SetCaption("~");
    for (int j = 0; j < form->ComponentCount(); ++j) {
      TComponent* c = form->Components(j);
      // Only what the file holds: a component written with its text.
      TXMLObject written;
      WriteComponentItem(written, *c);
      if (written.Children().empty()) continue;
      if (auto* item = dynamic_cast<TMenuItem*>(c)) {
        if (!item->Caption().empty()) item->SetCaption("~");
        // The hint is scrambled even when empty, because import sets hints even when the file
        // leaves them out, as the odd-file cases below show.
        item->SetHint("~");
        continue;
      }
      auto* control = static_cast<TControl*>(c);
      control->SetHint("~");
      if (auto* box = dynamic_cast<TComboBox*>(c)) {
        // An empty combo is left alone; otherwise it gets the same number of "~" items, so the
        // item count survives.
        if (box->Count() > 0) box->SetItems(std::vector<std::string>(static_cast<std::size_t>(box->Count()), "~"));
      } else if (auto* list = dynamic_cast<TListView*>(c)) {
        for (int k = 0; k < list->ColumnCount(); ++k) list->SetColumnCaption(k, "~");
      } else if (auto* header = dynamic_cast<TAdvancedHeaderList*>(c)) {
        // The sections are copied, changed and set back as a whole.
        auto sections = header->HeaderSections();
        for (auto& s : sections) s.Text = "~";
        header->SetHeaderSections(sections);
      } else if (auto* panel = dynamic_cast<TDynPanel*>(c)) {
        if (!panel->ButtonCaption().empty()) panel->SetButtonCaption("~");
      } else if (!control->Caption().empty()) {
        control->SetCaption("~");
      }
    }
  }
  // " ~" is appended rather than replacing the text, so every format sequence stays. Import
  // refuses message texts whose sequences differ.
  for (const TLocalizationEntry& entry : GlobalLocalizationStrings().Items()) *entry.Text += " ~";
  if (tree)
    tree->ForEachNode([](TTreeNode* node) {
      if (TNavigationNode* record = NavigationRecord(node)) record->Title = "~";
    });
}

class LanguageFiles : public MainWindowFixture {
 protected:
  // The language folder is xml/lang under the fixture's installation.
  std::string LangFolder() const { return (install.path() / "xml" / "lang").string(); }
  // Writes a file below the language folder, creating any subfolders, and returns its full path
  // for the tests to compare against.
  std::string Write(const std::string& relative, const std::string& text) {
    const auto path = install.path() / "xml" / "lang" / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
};

TEST_F(LanguageFiles, ExportThenImportGivesBackEveryTextOfTheConsole) {
  TConfigForm* form = ShowMainWindow();
  form->LanguageFiles.Choose("");  // nothing to apply; the keys are not needed for this
  RegisterConsoleStrings();        // every message text takes part (harmless when already there)
  // Snapshot of every text before the round trip.
  const auto before = ConsoleTexts(*app, form->NodeMenu);
  // More than 300 texts makes sure the comparison is not trivially passing on an almost empty
  // console.
  ASSERT_GT(before.size(), 300u);

  std::string menuItems;
  // Called with false, it fills menuItems, which the export then takes along so node titles are
  // written too.
  form->ApplyLanguageXml(false, menuItems);
  const std::string file = install.file("all.lng");
  ASSERT_TRUE(ExportLanguageFile(file, *app, true, menuItems));
  // Restores the texts as well as checking them: the message texts are the
  // whole program's.
  Scramble(*app, form->NodeMenu);
  // Import restores the component and message texts. The node titles come back through
  // ApplyLanguageXml, which is given the file's text.
  ASSERT_TRUE(ImportLanguageFile(file, *app, true));
  std::string text = LoadFileToString(file);
  form->ApplyLanguageXml(true, text);

  const auto after = ConsoleTexts(*app, form->NodeMenu);
  std::vector<std::string> cut;
  // at() also requires every key of the snapshot to still exist after the round trip.
  for (const auto& [key, value] : before) {
    SCOPED_TRACE(key);
    if (after.at(key) == value) continue;
    // The only texts allowed to differ: values the file keeps in an
    // attribute and cuts at 255 bytes of their escaped form.
    EXPECT_GT(XMLEscape(value).size(), kXMLMaxValueLength) << "was: " << value << " now: " << after.at(key);
    cut.push_back(key);
  }
  // Today no text of the console is that long; a new one shows up here.
  EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
}

// A small form with one control of each kind, for the odd files below.
class TLangTrialForm : public TForm {
 public:
  // One label with a hint, one combo at index 2 whose changes are counted, one two-column list
  // view and one menu item without a parent, covering each kind a language file can address.
  explicit TLangTrialForm(TComponent* owner) : TForm(owner) {
    SetName("LangTrialForm");
    SetCaption("Trial");
    Label = Make<TLabel>("Label", this);
    Label->SetCaption("Label");
    Label->SetHint("Label hint");
    Combo = Make<TComboBox>("Combo", this);
    Combo->SetItems({"one", "two", "three"});
    Combo->SetItemIndex(2);
    // Import must not fire OnChange; each case expects this count to stay 0.
    Combo->OnChange = [this](TComponent*) { ++ComboChanges; };
    List = Make<TExtListViewManagement<int>>("List", this);
    List->AddColumn("First", 40);
    List->AddColumn("Second", 40);
    Item = Make<TMenuItem>("Item");
    Item->SetCaption("Item");
  }
  UI_CLASS(TLangTrialForm)
  TLabel* Label;
  TComboBox* Combo;
  TExtListViewManagement<int>* List;
  TMenuItem* Item;
  int ComboChanges = 0;
};

// A global message text with a %s and a %d, registered below so language files can replace it.
std::string g_trialMessage = "Connecting to %s (%d)...";

TEST_F(LanguageFiles, OddFilesChangeOnlyWhatTheyMayAndNeverBlankTheConsole) {
  // The static makes registration happen once, however often the test body runs; the comma
  // expression only yields a value to initialise it with.
  static const bool registered = (RegisterString("LangTrialMessage", g_trialMessage), true);
  (void)registered;
  struct Case {
    const char* name;
    const char* items;    // inside the FORM element
    const char* strings;  // inside STRINGS/STRING
    std::string label, labelHint, combo, columns, item, message;
    int comboIndex;
  };
  // In the third case the label keeps "Label" but its hint becomes empty. In the fourth, the
  // list's empty lines are skipped, "A" and "B" fill the two columns, and "C" and "D" are dropped;
  // the combo's single item moves its index from 2 to 0.
  const Case cases[] = {
      {"a well-formed item of each kind", R"(<ITEM ID="Label" CLASS="tlabel" CAPTION="Etikett" HINT="Tipp"/>
<ITEM ID="Combo" CLASS="tcombobox" ITEMSTEXT="eins&#13;&#10;zwei&#13;&#10;drei"/>
<ITEM ID="List" CLASS="tcustomlistview" ITEMSTEXT="Erste&#13;&#10;Zweite"/>
<ITEM ID="Item" CLASS="tmenuitem" CAPTION="Eintrag"/>)",
       R"(<ITEM ID="langtrialmessage" VALUE="Verbinde %s (%d)..."/>)", "Etikett", "Tipp", "eins\r\nzwei\r\ndrei",
       "Erste|Zweite|", "Eintrag", "Verbinde %s (%d)...", 2},
      {"a CLASS that names another kind changes nothing",
       R"(<ITEM ID="Label" CLASS="tcombobox" ITEMSTEXT="a&#13;&#10;b" HINT="x"/>
<ITEM ID="Combo" CLASS="tlabel" CAPTION="combo"/>
<ITEM ID="List" CLASS="tbutton" CAPTION="list"/>
<ITEM ID="Item" CLASS="tlabel" CAPTION="item"/>)",
       "", "Label", "Label hint", "one\r\ntwo\r\nthree", "First|Second|", "Item", "Connecting to %s (%d)...", 2},
      {"a missing caption keeps the caption, a missing hint empties the hint",
       R"(<ITEM ID="Label" CLASS="tlabel"/><ITEM ID="Item" CLASS="tmenuitem" CAPTION=""/>)", "", "Label", "",
       "one\r\ntwo\r\nthree", "First|Second|", "Item", "Connecting to %s (%d)...", 2},
      {"lines beyond the columns are ignored, empty lines shift the rest",
       R"(<ITEM ID="List" CLASS="tcustomlistview" ITEMSTEXT="&#13;&#10;A&#13;&#10;&#13;&#10;B&#13;&#10;C&#13;&#10;D"/>
<ITEM ID="Combo" CLASS="tcombobox" ITEMSTEXT="only"/>)",
       "", "Label", "Label hint", "only", "A|B|", "Item", "Connecting to %s (%d)...", 0},
      {"a message text with other format sequences is not taken", "",
       R"(<ITEM ID="langtrialmessage" VALUE="%d then %s"/>)", "Label", "Label hint", "one\r\ntwo\r\nthree",
       "First|Second|", "Item", "Connecting to %s (%d)...", 2},
      {"a message text with a sequence less is not taken either", "",
       R"(<ITEM ID="langtrialmessage" VALUE="Verbinde %s...%%"/>)", "Label", "Label hint", "one\r\ntwo\r\nthree",
       "First|Second|", "Item", "Connecting to %s (%d)...", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case may replace the message text, so it is reset before each one.
    g_trialMessage = "Connecting to %s (%d)...";
    // A fresh trial form per case, freed at the end of the loop, so one case's changes cannot leak
    // into the next.
    auto* trial = app->CreateForm<TLangTrialForm>();
    const std::string file = install.file("trial.lng");
    // A FORM with an unknown ID comes first and must change nothing. The STRING ID values are
    // lower case, yet they match the registered "LangTrialMessage".
    std::ofstream(file) << "<?xml version=\"1.0\"?>\n<APPLICATION><FORMS>\n"
                        << "<FORM ID=\"TNoSuchForm\"><ITEM ID=\"Label\" CLASS=\"tlabel\" CAPTION=\"wrong\"/></FORM>\n"
                        << "<FORM ID=\"TLangTrialForm\">" << c.items << "</FORM>\n</FORMS>\n"
                        << "<STRINGS><STRING ID=\"TStrings\">" << c.strings << "</STRING></STRINGS></APPLICATION>\n";
    testsupport::LogCapture log;
    // Import reports success for every case, including those where the file changes nothing.
    EXPECT_TRUE(ImportLanguageFile(file, *app, true));
    EXPECT_EQ(trial->Label->Caption(), c.label);
    EXPECT_EQ(trial->Label->Hint(), c.labelHint);
    EXPECT_EQ(trial->Combo->ItemsText(), c.combo);
    EXPECT_EQ(trial->Combo->ItemIndex(), c.comboIndex);
    EXPECT_EQ(trial->ComboChanges, 0);
    std::string columns;
    for (int k = 0; k < trial->List->ColumnCount(); ++k) columns += trial->List->Column(k).Caption + "|";
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(trial->Item->Caption(), c.item);
    EXPECT_EQ(g_trialMessage, c.message);
    EXPECT_EQ(trial->Caption(), "Trial");  // the form element has no caption
    // The warning about a mismatched kind is expected exactly when the case's name mentions CLASS,
    // which ties the log check to the case table.
    EXPECT_EQ(log.Contains("name a kind their component is not"), std::string(c.name).find("CLASS") != std::string::npos);
    trial->Free();
  }
  g_trialMessage = "Connecting to %s (%d)...";

  // Files that are no language file at all change nothing and say false.
  auto* trial = app->CreateForm<TLangTrialForm>();
  std::ofstream(install.file("text.lng")) << "just some words\n";
  std::ofstream(install.file("empty.lng"));
  // A missing file, plain text, an empty file and an empty name must all return false and leave
  // the form as it was.
  for (const std::string& name : {install.file("missing.lng"), install.file("text.lng"), install.file("empty.lng"),
                                  std::string()}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ImportLanguageFile(name, *app, true));
  }
  EXPECT_EQ(trial->Label->Caption(), "Label");
  EXPECT_EQ(trial->Combo->ItemIndex(), 2);
}

TEST_F(LanguageFiles, TheLanguagesMenuListsTheFilesWithACaptionLineAtAnyDepth) {
  // The caption line must be the first line. The nested French file uses single quotes and CRLF;
  // plain.lng has it on its second line and is left out. nocaption.lng lacks the caption,
  // dot-named folders and files are skipped, the empty file is skipped, and zulu.lng has no line
  // break yet is listed.
  Write("german.lng", "<?lang caption=\"Deutsch\"?>\n<APPLICATION/>\n");
  Write("more/nested/french.xml", "<?lang caption='Fran\xc3\xa7" "ais' ?>\r\n<APPLICATION/>\n");
  Write("more/plain.lng", "<?xml version=\"1.0\"?>\n<?lang caption=\"Second line\"?>\n<APPLICATION/>\n");
  Write("more/nocaption.lng", "<?lang version=\"1\"?>\n");
  Write(".hidden/secret.lng", "<?lang caption=\"Hidden\"?>\n");
  Write(".dotfile.lng", "<?lang caption=\"Dot\"?>\n");
  Write("empty.lng", "");
  Write("zulu.lng", "<?lang caption=\"Zulu\"?>");  // no line break at all
  const std::string chosen = (install.path() / "xml" / "lang" / "zulu.lng").string();
  // A stored preference record naming zulu.lng is written before the window shows, so the Zulu
  // item starts checked.
  TConsolePreferences record;
  record.SetLanguageFile(chosen);
  preferences.WriteBinary(std::string(kConsolePreferencesKey), "Settings",
                          std::string(reinterpret_cast<const char*>(record.Bytes().data()), record.Bytes().size()));

  TConfigForm* form = ShowMainWindow();
  std::vector<std::string> captions;
  for (int i = 0; i < form->LanguageMenu->Count(); ++i) captions.push_back(form->LanguageMenu->Items(i)->Caption());
  EXPECT_EQ(captions, (std::vector<std::string>{"Load language...", "-", "Default", "Deutsch", "Fran\xc3\xa7" "ais",
                                                "Zulu"}));
  // Four languages: "Default" with an empty file name first, then the three listed files, so index
  // 2 is the nested French one.
  ASSERT_EQ(form->LanguageFiles.Languages().size(), 4u);
  EXPECT_EQ(form->LanguageFiles.Languages()[0].FileName, "");
  EXPECT_EQ(form->LanguageFiles.Languages()[2].FileName,
            (install.path() / "xml" / "lang" / "more" / "nested" / "french.xml").string());
  EXPECT_FALSE(form->LanguageMenu->Items(2)->Checked());
  EXPECT_TRUE(form->LanguageMenu->Items(5)->Checked());
}

TEST_F(LanguageFiles, ChoosingALanguageKeepsTheChoicesOnScreenAndApplyThenStoresNothingNew) {
  TConfigForm* form = ShowMainWindow();
  // Every combo box of the settings shows its second row, and that is stored.
  std::vector<TComboBox*> boxes;
  // The settings' choices are taken to be the combo boxes with more than one row and an OnChange
  // handler.
  for (int i = 0; i < form->ComponentCount(); ++i)
    if (auto* box = dynamic_cast<TComboBox*>(form->Components(i)); box && box->Count() > 1 && box->OnChange)
      boxes.push_back(box);
  ASSERT_FALSE(boxes.empty());
  // Changing the rows marks a change, which is what enables Apply.
  for (TComboBox* box : boxes) box->SetItemIndex(1);
  ASSERT_TRUE(form->ApplyButton->Enabled());
  form->ApplySettings(false, false);
  ASSERT_FALSE(form->OperationFailed);
  // What the settings show now (a choice the record cannot keep went back).
  std::vector<int> shown;
  for (TComboBox* box : boxes) shown.push_back(box->ItemIndex());
  // At least one box must have kept row 1, or the later comparison would show nothing.
  ASSERT_NE(std::count(shown.begin(), shown.end(), 1), 0);
  const std::string settingsFile = install.file("config/settings.cfg");
  const std::string stored = LoadFileToString(settingsFile);
  ASSERT_FALSE(stored.empty());

  // A translation of every text, picked from the menu.
  std::string menuItems;
  // The export holds the current English texts, so after adding the caption line the "translation"
  // equals what is on screen.
  form->ApplyLanguageXml(false, menuItems);
  const std::string file = Write("same.lng", "");
  ASSERT_TRUE(ExportLanguageFile(file, *app, true, menuItems));
  std::string text = LoadFileToString(file);
  SaveStringToFile("<?lang caption=\"Same\"?>\r\n" + text, file);
  form->LanguageFiles.LoadLanguageList();
  // Load language, divider, Default and the new "Same" item.
  ASSERT_EQ(form->LanguageMenu->Count(), 4);
  form->LanguageMenu->Items(3)->Click();

  EXPECT_EQ(form->LanguageFiles.ChosenFile(), file);
  EXPECT_EQ(form->Prefs.Record.LanguageFile(), file);
  EXPECT_TRUE(form->LanguageMenu->Items(3)->Checked());
  // Switching language must leave every combo on the row it showed before.
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(boxes[i]->Name());
    EXPECT_EQ(boxes[i]->ItemIndex(), shown[i]);
  }
  // A language switch does not count as a settings change, and applying again writes byte for byte
  // the same settings file.
  EXPECT_FALSE(form->ApplyButton->Enabled());
  form->ApplySettings(false, false);
  EXPECT_TRUE(LoadFileToString(settingsFile) == stored);

  // "Default" applies nothing now and forgets the file for the next start.
  form->LanguageMenu->Items(2)->Click();
  EXPECT_EQ(form->Prefs.Record.LanguageFile(), "");
  EXPECT_TRUE(form->LanguageMenu->Items(2)->Checked());
  EXPECT_FALSE(form->LanguageMenu->Items(3)->Checked());
}

TEST_F(LanguageFiles, AChosenFileIsAppliedAtTheNextStartAndAMissingOneChangesNothing) {
  // A translation made by exporting and changing a handful of texts.
  const std::string file = Write("de/german.lng", LoadFileToString(std::string(CORVANE_TEST_DATA) + "/console/lang/german.lng"));
  // The message texts are globals that outlive the application and are overwritten by the import.
  // They are kept here to put English back between starts, so the second start proves the file is
  // applied again.
  const std::string englishServer = MessageTexts::cLocalServer, englishDefault = MessageTexts::cMenuLangDefault,
                    englishConnecting = MessageTexts::cConnecting, englishDivider = MessageTexts::ToolbarDivider;
  auto restoreEnglish = [&] {
    MessageTexts::cLocalServer = englishServer;
    MessageTexts::cMenuLangDefault = englishDefault;
    MessageTexts::cConnecting = englishConnecting;
    MessageTexts::ToolbarDivider = englishDivider;
  };
  {
    TConfigForm* form = ShowMainWindow();
    EXPECT_EQ(form->ApplyButton->Caption(), "Apply");
    ASSERT_EQ(form->LanguageMenu->Count(), 4);
    EXPECT_EQ(form->LanguageMenu->Items(3)->Caption(), "Deutsch (Test)");
    // With the Backup node current, the title label shows that node's title, so it must follow the
    // translated title.
    form->SetCurrentNode(form->FindNodeById("BackupPanel"));
    form->LanguageMenu->Items(3)->Click();
    EXPECT_EQ(form->TitleLabel->Caption(), "Sicherung");
    EXPECT_EQ(form->ApplyButton->Caption(), "Anwenden");
    EXPECT_EQ(form->OptionsMenu->Caption(), "&Optionen");
    EXPECT_EQ(form->ServicesList->Column(1).Caption, "Zustand");
    // Column 3 stays English because the file has no text for it.
    EXPECT_EQ(form->ServicesList->Column(3).Caption, "Connections");  // not in the file
    EXPECT_EQ(NavigationRecord(form->FindNodeById("BackupPanel"))->Title, "Sicherung");
    EXPECT_EQ(form->FindNodeById("BackupPanel")->Text(), "Sicherung");
    EXPECT_EQ(form->StatusBar->Panels()[0].Text, "Lokaler Server");
    EXPECT_EQ(MessageTexts::cConnecting, "Verbinde mit %s...");
    // The prompts are built on the application, so they go first; destroying the application saves
    // the preferences, including the chosen file.
    prompts.reset();
    app.reset();  // saves the preferences
  }
  restoreEnglish();
  // A new application and prompts stand for the next start of the console.
  app = std::make_unique<TApplication>();
  prompts = std::make_unique<testsupport::ScriptedPrompts>(*app);
  {
    TConfigForm* form = ShowMainWindow();
    EXPECT_EQ(form->ApplyButton->Caption(), "Anwenden");
    EXPECT_EQ(MessageTexts::cLocalServer, "Lokaler Server");
    EXPECT_TRUE(form->LanguageMenu->Items(3)->Checked());
    prompts.reset();
    app.reset();
  }
  restoreEnglish();

  // The file went away: the console starts in its own texts, quietly.
  std::filesystem::remove(file);
  app = std::make_unique<TApplication>();
  prompts = std::make_unique<testsupport::ScriptedPrompts>(*app);
  TConfigForm* form = ShowMainWindow();
  EXPECT_EQ(form->ApplyButton->Caption(), "Apply");
  // The choice is kept even though the file is gone, and no message is shown about it.
  EXPECT_EQ(form->LanguageFiles.ChosenFile(), file);
  EXPECT_TRUE(prompts->Messages().empty());
}

TEST(ConsoleProgramLanguage, ExportLanguageWritesEveryTextAndEndsWithoutAWindow) {
  testsupport::TempDir temp;
  const std::string install = temp.file("demo");
  std::filesystem::create_directories(install + "/xml");
  // A minimal menu with one node, so the export has a node title to write.
  std::ofstream(install + "/xml/menu.xml") << "<MENU><NODE ID=\"BackupPanel\" TITLE=\"Backup\" TYPE=\"PANEL\"/></MENU>\n";
  const std::string out = temp.file("console.lng");
  // The program runs from the temporary folder with its configuration and runtime folders inside
  // it and Qt's offscreen platform; its output is discarded.
  const std::string command = "cd " + temp.path().string() + " && XDG_CONFIG_HOME=" + temp.file("config-home") +
                              " XDG_RUNTIME_DIR=" + temp.file("runtime") + " QT_QPA_PLATFORM=offscreen '" +
                              CORVANE_CONSOLE_PROGRAM + "' -exportlanguage '" + out + "' '-InstallDir=" + install +
                              "' >/dev/null 2>&1";
  std::filesystem::create_directories(temp.file("runtime"));
  // The runtime folder gets owner-only permissions, as an XDG runtime directory is expected to
  // have.
  std::filesystem::permissions(temp.file("runtime"), std::filesystem::perms::owner_all);
  const int status = std::system(command.c_str());
  // The process must end by exiting, not by a signal, and with status 0.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = LoadFileToString(out);
  // rfind at position 0 checks that the file starts with the XML declaration.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  // A form element, a control with its class and caption, a second form, a lower-case message key
  // and the node from menu.xml together show that every kind of text was written.
  for (const char* part : {"<FORM ID=\"TConfigForm\"", "ID=\"ApplyButton\" CLASS=\"tbutton\" CAPTION=\"Apply\"",
                           "<FORM ID=\"TCustomizeToolbarForm\"", "ID=\"cmenulangdefault\" VALUE=\"Default\"",
                           "<ITEM ID=\"BackupPanel\" TITLE=\"Backup\"/>"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  // The preferences were not saved.
  EXPECT_FALSE(std::filesystem::exists(temp.file("config-home/corvane/preferences.ini")));
}

}  // namespace
