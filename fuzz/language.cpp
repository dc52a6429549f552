// Language files and toolbar texts: any file applies without fault to a form
// holding every translated kind, never blanks a caption, never announces a
// combo box change, never gives a message text other format sequences than
// it had, and renames navigation nodes only with non-empty titles. Any
// toolbar text reads back the same after it is written.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "console/LanguageFiles.h"
#include "console/NavigationTree.h"
#include "console/TLocalizationStrings.h"
#include "console/ToolbarItems.h"
#include "foundation/XMLUnit.h"
#include "ui/UI.h"
#include "ui/components/AdvancedHeaderList.h"
#include "ui/components/DynPanel.h"

namespace {

// The shared state for every run: the form and the two controls the checks read, and ComboChanges,
// which counts the combo box's OnChange calls since the last reset.
struct TTrialForm {
  ui::TForm* Form = nullptr;
  ui::TComboBox* Combo = nullptr;
  ui::TTreeView* Tree = nullptr;
  int ComboChanges = 0;
};

class TFuzzLanguageForm : public ui::TForm {
 public:
  using ui::TForm::TForm;
  UI_CLASS(TFuzzLanguageForm)
};

// Builds the form once, on the first call, and keeps it for all later runs. The OnChange handler
// counts through Trial() rather than a captured copy, so it adds to this same static object.
TTrialForm& Trial() {
  static ui::TApplication app;
  static TTrialForm trial = [] {
    TTrialForm t;
    t.Form = app.CreateForm<TFuzzLanguageForm>();
    t.Form->SetName("FuzzForm");
    t.Form->SetCaption("Form");
    t.Form->Make<ui::TLabel>("Label", t.Form);
    t.Form->Make<ui::TButton>("Button", t.Form);
    t.Form->Make<ui::TMenuItem>("MenuItem");
    t.Form->Make<ui::TDynPanel>("DynPanel", t.Form);
    auto* header = t.Form->Make<TAdvancedHeaderList>("HeaderList", t.Form);
    header->SetHeaderSections({{"One", 50, 0}, {"Two", 50, 0}});
    auto* list = t.Form->Make<ui::TListView>("ListView", t.Form);
    list->AddColumn("A", 40);
    t.Combo = t.Form->Make<ui::TComboBox>("Combo", t.Form);
    t.Combo->OnChange = [](ui::TComponent*) { ++Trial().ComboChanges; };
    t.Tree = t.Form->Make<ui::TTreeView>("Tree", t.Form);
    return t;
  }();
  return trial;
}

// Passed once to RegisterString by the target, then compared after each import against "%s%d";
// ResetTrial puts this text back before every run.
std::string g_message = "Connecting to %s (%d)...";

// Sets every caption, the combo box, its counter, the tree and the message back to fixed values,
// because the form is static and would otherwise carry one input's changes into the next.
void ResetTrial(TTrialForm& t) {
  for (int i = 0; i < t.Form->ComponentCount(); ++i)
    if (auto* control = dynamic_cast<ui::TControl*>(t.Form->Components(i))) control->SetCaption("Text");
  t.Form->Find<ui::TMenuItem>("MenuItem")->SetCaption("Item");
  t.Form->Find<ui::TDynPanel>("DynPanel")->SetButtonCaption("Panel");
  t.Combo->SetItems({"a", "b", "c"});
  t.Combo->SetItemIndex(1);
  // Zeroed after the items and index are set, so change events caused by the reset itself are not
  // counted against the import.
  t.ComboChanges = 0;
  t.Tree->Clear();
  TXMLObject menu;
  // Two nested nodes, A holding B, for ApplyNavigationTitles to rename; the callback returns 0 for
  // each node.
  menu.LoadFromString("<N ID=\"A\" TITLE=\"a\"><N ID=\"B\" TITLE=\"b\"/></N>");
  AddNavigationNodes(menu, nullptr, *t.Tree, [](const std::string&, bool) { return 0; });
  g_message = "Connecting to %s (%d)...";
}

}  // namespace

CORVANE_FUZZ_TARGET(language) {
  // A static initializer, so the string is registered only once per process.
  static const bool registered = (RegisterString("fuzzmessage", g_message), true);
  (void)registered;
  TTrialForm& t = Trial();
  ResetTrial(t);
  const std::string_view text = fuzz::AsText(data, size);
  const std::string file = fuzz::WriteScratchFile("language/trial.lng", text);
  (void)ImportLanguageFile(file, ui::Application(), true);
  for (const char* name : {"Label", "Button"}) CORVANE_FUZZ_CHECK(!t.Form->Find<ui::TControl>(name)->Caption().empty());
  CORVANE_FUZZ_CHECK(!t.Form->Caption().empty());
  CORVANE_FUZZ_CHECK(!t.Form->Find<ui::TMenuItem>("MenuItem")->Caption().empty());
  CORVANE_FUZZ_CHECK(t.ComboChanges == 0);
  CORVANE_FUZZ_CHECK(SameFormatSequences("%s%d", g_message));

  (void)ApplyNavigationTitles(text, *t.Tree);
  // Every node must keep a record whose title is non-empty and no longer than kNodeTextMax,
  // whatever titles the text offered.
  t.Tree->ForEachNode([](ui::TTreeNode* node) {
    const TNavigationNode* record = NavigationRecord(node);
    CORVANE_FUZZ_CHECK(record && !record->Title.empty() && record->Title.size() <= kNodeTextMax);
  });
  (void)CollectNavigationTitles(*t.Tree);
  (void)LanguageCaptionFromFirstLine(text.substr(0, text.find('\n')));

  const std::vector<TToolbarItem> items = ParseToolbarItems(text);
  CORVANE_FUZZ_CHECK(ParseToolbarItems(ToolbarItemsText(items)) == items);
  return 0;
}
