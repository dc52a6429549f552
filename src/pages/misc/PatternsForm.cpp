/*
 * Provides the Patterns settings page, a data-file list of pattern groups kept in "groups.dat",
 * and the small dialog that edits one group. The page converts between file text and rows with the
 * PatternsFile functions. Each add or edit goes to TPatternItemForm::Execute through ItemDialog,
 * which reuses the registered dialog or creates one. Execute fills the dialog from the group,
 * shows it modally and writes back only on OK.
 */
#include "pages/misc/PatternsForm.h"

#include "console/forms/ListLayouts.h"
#include "pages/common/DataFileText.h"
#include "console/PageRow.h"

using namespace ui;

namespace {
constexpr int kGroupImage = 42;
// Set by the dialog's constructor and cleared by its destructor if it still points at it.
TPatternItemForm* patternItemFormInstance = nullptr;
}  // namespace

TPatternItemForm* PatternItemForm() { return patternItemFormInstance; }

TPatternItemForm::TPatternItemForm(TComponent* owner) : TForm(owner) {
  SetName("PatternItemForm");
  SetCaption("Pattern");
  SetBorderStyle(bsSizeToolWin);
  Position = poMainFormCenter;
  SetBounds(0, 0, 380, 330);
  PatternGroup = Make<TGroupBox>("PatternGroup", this);
  PatternGroup->SetCaption("Pattern");
  PatternGroup->SetBounds(8, 8, 364, 272);
  auto* nameLabel = Make<TLabel>("", PatternGroup);
  nameLabel->SetCaption("Name:");
  nameLabel->SetBounds(10, 24, 80, 17);
  NameEdit = Make<TEdit>("NameEdit", PatternGroup);
  NameEdit->SetBounds(10, 42, 344, 23);
  auto* itemsLabel = Make<TLabel>("", PatternGroup);
  itemsLabel->SetCaption("Items:");
  itemsLabel->SetBounds(10, 72, 80, 17);
  ItemsMemo = Make<TMemo>("ItemsMemo", PatternGroup);
  ItemsMemo->SetBounds(10, 90, 344, 172);
  ItemsMemo->SetWordWrap(false);
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(212, 292, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(296, 292, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  patternItemFormInstance = this;
}

TPatternItemForm::~TPatternItemForm() {
  if (patternItemFormInstance == this) patternItemFormInstance = nullptr;
}

void TPatternItemForm::FormShow(TComponent*) {
  NameEdit->SetFocus();
  NameEdit->SelectAll();
}

bool TPatternItemForm::Execute(TGroupObject* group, std::unique_ptr<TGroupObject>* created) {
  // An add passes no group, so a new one is made and filled; an edit writes into the caller's
  // group in place.
  auto fresh = group ? nullptr : std::make_unique<TGroupObject>();
  TGroupObject& target = group ? *group : *fresh;
  NameEdit->SetText(target.Name);
  ItemsMemo->SetText(target.Items);
  // On Cancel the group is untouched and a new group is discarded.
  if (ShowModal() != mrOk) return false;
  target.Name = CutField(NameEdit->Text());
  target.Items.clear();
  // Items are rebuilt from the memo line by line, each ending in CR LF, the form the file writer
  // and the items column expect.
  for (const std::string& line : ItemsMemo->Lines()) target.Items += line + "\r\n";
  // When given, created receives the new group; on an edit it receives null.
  if (created) *created = std::move(fresh);
  return true;
}

TPatternsForm::TPatternsForm(TComponent* owner)
    : TDataFilePage<TGroupObject>(owner, {&PatternsFormRow(),
                                          "groups.dat",
                                          "Patterns",
                                          "PatternsContent",
                                          "PatternsList",
                                          {{"Pattern", 200}, {"Items", 400}},
                                         false,
                                         TRowImages::Main}) {
  SetName("PatternsForm");
  // The rows are sorted by a header click, not put in order by hand: a
  // move on a sorted view would write another order than the one shown.
  HideMoveButtons();
  List->AutoSort = true;
  List->AutoSaveLayout(&ConsoleListLayouts());
}

void TPatternsForm::RowsFromText(const std::string& text) {
  // Each parsed group is added in file order; AutoSort then orders the view.
  for (TGroupObject& group : ParsePatternGroups(text))
    List->Objects().Add(std::make_unique<TGroupObject>(std::move(group)));
}

std::string TPatternsForm::RowsToText() const {
  std::string text;
  // Written in the list's object order, each block as PatternGroupBlock makes it.
  for (int i = 0; i < List->Objects().Count(); ++i) text += PatternGroupBlock(*List->Objects()[i]);
  return text;
}

TPatternItemForm& TPatternsForm::ItemDialog() {
  if (TPatternItemForm* form = PatternItemForm()) return *form;
  // Created on first use when none is registered; its constructor then registers it.
  return *Make<TPatternItemForm>("");
}

bool TPatternsForm::AddRow(std::unique_ptr<TGroupObject>& row) { return ItemDialog().Execute(nullptr, &row); }

bool TPatternsForm::EditRow(TGroupObject& row) { return ItemDialog().Execute(&row); }

void TPatternsForm::DisplayRow(TGroupObject& row, int& image, std::string& caption, std::vector<std::string>& sub) {
  image = kGroupImage;
  caption = row.Name;
  // The items column shows each CR LF as "; ", cut to 127 characters.
  sub = {PatternItemsColumn(row.Items)};
}

const TPageRow& PatternsFormRow() {
  // Besides creation, this row ties the page to its settings kind, its panels and its reload step.
  static const TPageRow row{.FormName = "TPatternsForm", .CreationRank = 57, .Factory = MakeConsoleForm<TPatternsForm>, .Page = TSettingsPageKind::Patterns, .Panel = "PatternsPanel", .AlsoPanel = "AdvancedPanel", .Reload = TReloadStep::ResetShow, .ReloadRank = 23};
  return row;
}

const TPageRow& PatternItemFormRow() {
  static const TPageRow row{.FormName = "TPatternItemForm", .CreationRank = 58, .Factory = MakeConsoleForm<TPatternItemForm>};
  return row;
}
