/*
 * Makes the controls that forms build through the kit. Each builder asks the owner to make the
 * component with its name and parent, then sets its mode, caption and bounds, and returns it for
 * the caller to hook. TControlRows makes controls only through the kit, or through the kit's owner
 * for its panel. It passes its current parent and top, fills a left or width of 0 from its own
 * copy of the layout, and moves the top after each row, so each row's place depends on the rows
 * made before it. At, Sheet or Group must set the parent before the first row, since the parent
 * starts null.
 */
#include "console/ControlKit.h"

#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"
#include "ui/components/ExtListViewManagement.h"

using namespace ui;

TTabSheet* TControlKit::Sheet(const std::string& name, TPageControl* pages, const std::string& caption) const {
  auto* sheet = owner_.Make<TTabSheet>(name, pages);
  sheet->SetCaption(caption);
  return sheet;
}

// Captions are compared exactly, with letter case counting, and the first match wins. The sheet
// made when none matches has no name, so a second call with the same caption finds it instead of
// making another.
TTabSheet* TControlKit::SheetOf(TPageControl* pages, const std::string& caption) const {
  for (int i = 0; i < pages->PageCount(); ++i)
    if (pages->Pages(i)->Caption() == caption) return pages->Pages(i);
  return Sheet("", pages, caption);
}

TLabel* TControlKit::Label(const std::string& name, TWinControl* parent, const std::string& caption, int x, int y,
                           int width, int height) const {
  auto* label = owner_.Make<TLabel>(name, parent);
  label->SetCaption(caption);
  label->SetBounds(x, y, width, height);
  return label;
}

TEdit* TControlKit::Edit(const std::string& name, TWinControl* parent, int x, int y, int width, int height) const {
  auto* edit = owner_.Make<TEdit>(name, parent);
  edit->SetBounds(x, y, width, height);
  return edit;
}

TAdvancedEdit* TControlKit::NumberEdit(const std::string& name, TWinControl* parent, int x, int y, int width,
                                       int height) const {
  auto* edit = owner_.Make<TAdvancedEdit>(name, parent);
  edit->EditMode = ctNumber;
  edit->SetBounds(x, y, width, height);
  return edit;
}

TAdvancedEdit* TControlKit::TimeEdit(const std::string& name, TWinControl* parent, int x, int y, int width,
                                     int height) const {
  auto* edit = owner_.Make<TAdvancedEdit>(name, parent);
  edit->EditMode = ctFilter;
  // The filter limits only which characters can be typed; nothing here checks that the text forms
  // a time.
  edit->EditFilter = "0123456789:";
  edit->SetBounds(x, y, width, height);
  return edit;
}

TMemo* TControlKit::Memo(const std::string& name, TWinControl* parent, int x, int y, int width, int height) const {
  auto* memo = owner_.Make<TMemo>(name, parent);
  memo->SetBounds(x, y, width, height);
  return memo;
}

TCheckBox* TControlKit::Check(const std::string& name, TWinControl* parent, const std::string& caption, int x, int y,
                              int width, int height) const {
  auto* box = owner_.Make<TCheckBox>(name, parent);
  box->SetCaption(caption);
  box->SetBounds(x, y, width, height);
  return box;
}

TRadioButton* TControlKit::Radio(const std::string& name, TWinControl* parent, const std::string& caption, int x,
                                 int y, int width, int height) const {
  auto* radio = owner_.Make<TRadioButton>(name, parent);
  radio->SetCaption(caption);
  radio->SetBounds(x, y, width, height);
  return radio;
}

TComboBox* TControlKit::Combo(const std::string& name, TWinControl* parent, std::vector<std::string> items, int x,
                              int y, int width, int height) const {
  auto* combo = owner_.Make<TComboBox>(name, parent);
  combo->SetStyle(csDropDownList);
  combo->SetItems(std::move(items));
  combo->SetBounds(x, y, width, height);
  return combo;
}

TComboBox* TControlKit::EditCombo(const std::string& name, TWinControl* parent, std::vector<std::string> items,
                                  int x, int y, int width, int height) const {
  auto* combo = owner_.Make<TComboBox>(name, parent);
  combo->SetStyle(csDropDown);
  combo->SetItems(std::move(items));
  combo->SetBounds(x, y, width, height);
  return combo;
}

TGroupBox* TControlKit::Group(const std::string& name, TWinControl* parent, const std::string& caption, int x, int y,
                              int width, int height) const {
  auto* group = owner_.Make<TGroupBox>(name, parent);
  group->SetCaption(caption);
  group->SetBounds(x, y, width, height);
  return group;
}

TButton* TControlKit::Button(const std::string& name, TWinControl* parent, const std::string& caption, int x, int y,
                             int width, int height) const {
  auto* button = owner_.Make<TButton>(name, parent);
  button->SetCaption(caption);
  button->SetBounds(x, y, width, height);
  return button;
}

void TControlKit::ListButtons(TCustomExtListViewManagement* list, const std::string& name, TWinControl* parent, int x,
                              int y, bool upDown) const {
  // The lambda captures x by reference and moves it 86 to the right after each button (80 wide
  // plus a 6 gap), so the order of the calls below is the order from left to right: from x = 10,
  // Add sits at 10, Edit at 96, Delete at 182, Up at 268 and Down at 354.
  const auto button = [&](const char* suffix, const char* caption) {
    TButton* b = Button(name + suffix, parent, caption, x, y, 80, 25);
    x += 86;
    return b;
  };
  list->SetButtonAdd(button("AddButton", "Add..."));
  list->SetButtonEdit(button("EditButton", "Edit..."));
  list->SetButtonDelete(button("DeleteButton", "Delete"));
  if (upDown) {
    list->SetButtonUp(button("UpButton", "Up"));
    list->SetButtonDown(button("DownButton", "Down"));
  }
}

TButton* TControlKit::BrowseButton(const std::string& name, TWinControl* parent, TEdit* beside) const {
  // The edit loses 32, the button's 26 plus a 6 gap, so the button fills the edit's old right end:
  // an edit at Left 100 and Width 200 becomes 168 wide and the button spans 274 to 300. The
  // position comes from the edit's bounds, so `parent` should be the edit's own parent; each call
  // narrows the edit again.
  beside->SetWidth(beside->Width() - 32);
  return Button(name, parent, "...", beside->Left() + beside->Width() + 6, beside->Top(), 26, 23);
}

TPanel* TControlKit::Panel(const std::string& name, TWinControl* parent, TAlign align) const {
  auto* panel = owner_.Make<TPanel>(name, parent);
  panel->SetBevelOuter(bvNone);
  panel->SetAlign(align);
  return panel;
}

TMenuItem* TControlKit::MenuItem(const std::string& name, TMenuItem* parent, const std::string& caption) const {
  // The item is made with no parent control; Add appends it to the parent item's list.
  auto* item = owner_.Make<TMenuItem>(name);
  item->SetCaption(caption);
  parent->Add(item);
  return item;
}

TTabSheet* TControlRows::Sheet(const std::string& name, TPageControl* pages, const std::string& caption, int top) {
  // The sheet is made first and the cursor then moves onto it, so the rows that follow go on the
  // new sheet from `top`.
  TTabSheet* sheet = kit_.Sheet(name, pages, caption);
  At(sheet, top);
  return sheet;
}

TGroupBox* TControlRows::Group(const std::string& name, TWinControl* parent, const std::string& caption, int x,
                               int y, int width, int height, int top) {
  TGroupBox* group = kit_.Group(name, parent, caption, x, y, width, height);
  At(group, top);
  return group;
}

void TControlRows::CaptionLabel(const char* caption, int fieldLeft) const {
  if (!caption) return;
  // The label ends LabelGap before the field: with LabelLeft 10, LabelGap 10 and a field at 120 it
  // spans 10 to 110. It sits 4 below the row's top and does not move the top.
  kit_.Label("", parent_, caption, layout_.LabelLeft, top_ + 4, fieldLeft - layout_.LabelGap - layout_.LabelLeft, 17);
}

TAdvancedEdit* TControlRows::Number(const std::string& name, const char* caption, int width, int left) {
  // A left of 0 means the layout's FieldLeft; the width has no default, so each number row gives
  // its own. The label and the field share the row's top, which moves by FieldStep only after both
  // are placed, e.g. from 20 to 50 with the default step.
  left = left ? left : layout_.FieldLeft;
  CaptionLabel(caption, left);
  TAdvancedEdit* edit = kit_.NumberEdit(name, parent_, left, top_, width, 23);
  top_ += layout_.FieldStep;
  return edit;
}

TComboBox* TControlRows::Combo(const std::string& name, const char* caption, std::vector<std::string> items, int left,
                               int width) {
  left = left ? left : layout_.FieldLeft;
  CaptionLabel(caption, left);
  TComboBox* combo = kit_.Combo(name, parent_, std::move(items), left, top_, width ? width : layout_.FieldWidth, 23);
  top_ += layout_.FieldStep;
  return combo;
}

TComboBox* TControlRows::EditCombo(const std::string& name, const char* caption, std::vector<std::string> items,
                                   int left, int width) {
  left = left ? left : layout_.FieldLeft;
  CaptionLabel(caption, left);
  TComboBox* combo =
      kit_.EditCombo(name, parent_, std::move(items), left, top_, width ? width : layout_.FieldWidth, 23);
  top_ += layout_.FieldStep;
  return combo;
}

TCheckBox* TControlRows::Check(const std::string& name, const std::string& caption, int left, int width) {
  // A check row has no label, falls back on CheckLeft and CheckWidth, and moves the top by
  // CheckStep (26 by default) rather than FieldStep.
  TCheckBox* box = kit_.Check(name, parent_, caption, left ? left : layout_.CheckLeft, top_,
                              width ? width : layout_.CheckWidth, 21);
  top_ += layout_.CheckStep;
  return box;
}

TPanel* TControlRows::Panel(int x, int width, int height) {
  // The panel has no name, and its x is taken as given rather than from the layout. The top moves
  // by the panel's own height with no step added, so the next row starts right at its bottom edge.
  auto* panel = kit_.Owner().Make<TPanel>("", parent_);
  panel->SetBevelOuter(bvNone);
  panel->SetBounds(x, top_, width, height);
  top_ += height;
  return panel;
}

TPanel* TControlKit::Panel(const std::string& name, TWinControl* parent, int x, int y, int width, int height) const {
  auto* panel = owner_.Make<TPanel>(name, parent);
  panel->SetBevelOuter(bvNone);
  panel->SetBounds(x, y, width, height);
  return panel;
}

TSpeedButton* TControlKit::SpeedButton(const std::string& name, TWinControl* parent, const std::string& caption, int x,
                                       int y, int width, int height) const {
  auto* button = owner_.Make<TSpeedButton>(name, parent);
  button->SetCaption(caption);
  button->SetBounds(x, y, width, height);
  return button;
}

TAdvancedEdit* TControlKit::DateEdit(const std::string& name, TWinControl* parent, int x, int y, int width,
                                     int height) const {
  auto* edit = owner_.Make<TAdvancedEdit>(name, parent);
  edit->EditMode = ctFilter;
  // As with the time edit, only the characters are limited; their order is not checked here.
  edit->EditFilter = "0123456789-/";
  edit->SetBounds(x, y, width, height);
  return edit;
}
