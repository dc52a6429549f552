#pragma once
// The builders forms and pages make their controls with, one function per
// kind of control. Each makes the component under the kit's owner (which
// owns and frees it), gives it its name ("" leaves it unnamed), places it
// on `parent` and sets its caption and bounds exactly as given, so a form's
// layout code says only what goes where. Nothing is hooked: a form sets
// the events it needs on the control returned, after any initial value, so
// that setting that value does not look like a user's change.
//
// Kind-specific set-up: Combo makes a drop-down list (csDropDownList) with
// the items and no row selected, EditCombo the same list under an edit that
// also takes typed text (csDropDown); NumberEdit is an edit that takes digits
// only (ctNumber); BrowseButton is the "..." button that chooses what an
// edit holds: it narrows the edit by its own width and sits at its right.
// DateEdit is an edit that takes digits, "-" and "/" only (ctFilter).
//
// TControlRows is a placing cursor over a kit for forms that stack their
// rows down a sheet or a group box: it holds the parent the next row goes on
// and that row's top, and the measures the form's rows share (TRowLayout).
// A field row is a caption label (left at LabelLeft, 4 below the row's top,
// 17 high, ending LabelGap before the field) and then its field (23 high); a
// check row is a check box alone (21 high). Each row moves the top down by
// its step. A row may give its own field left and width; 0 takes the
// layout's. A null caption makes no label.
#include <string>
#include <vector>

#include "ui/UI.h"
#include "ui/components/ExtListViewManagement.h"

class TControlKit {
 public:
  explicit TControlKit(ui::TComponent& owner) : owner_(owner) {}

  ui::TComponent& Owner() const { return owner_; }

  ui::TTabSheet* Sheet(const std::string& name, ui::TPageControl* pages, const std::string& caption) const;
  // The sheet of `pages` with this caption; an unnamed one is added at the
  // end when there is none yet.
  ui::TTabSheet* SheetOf(ui::TPageControl* pages, const std::string& caption) const;
  ui::TLabel* Label(const std::string& name, ui::TWinControl* parent, const std::string& caption, int x, int y,
                    int width, int height) const;
  ui::TEdit* Edit(const std::string& name, ui::TWinControl* parent, int x, int y, int width, int height) const;
  TAdvancedEdit* NumberEdit(const std::string& name, ui::TWinControl* parent, int x, int y, int width,
                            int height) const;
  // An edit that takes a time of day: digits and ":" only.
  TAdvancedEdit* TimeEdit(const std::string& name, ui::TWinControl* parent, int x, int y, int width, int height) const;
  ui::TMemo* Memo(const std::string& name, ui::TWinControl* parent, int x, int y, int width, int height) const;
  ui::TCheckBox* Check(const std::string& name, ui::TWinControl* parent, const std::string& caption, int x, int y,
                       int width, int height) const;
  ui::TRadioButton* Radio(const std::string& name, ui::TWinControl* parent, const std::string& caption, int x, int y,
                          int width, int height) const;
  ui::TComboBox* Combo(const std::string& name, ui::TWinControl* parent, std::vector<std::string> items, int x,
                       int y, int width, int height) const;
  ui::TComboBox* EditCombo(const std::string& name, ui::TWinControl* parent, std::vector<std::string> items, int x,
                           int y, int width, int height) const;
  ui::TGroupBox* Group(const std::string& name, ui::TWinControl* parent, const std::string& caption, int x, int y,
                       int width, int height) const;
  ui::TButton* Button(const std::string& name, ui::TWinControl* parent, const std::string& caption, int x, int y,
                      int width, int height) const;
  ui::TButton* BrowseButton(const std::string& name, ui::TWinControl* parent, ui::TEdit* beside) const;
  // A borderless panel that fills its side of `parent` by `align`.
  ui::TPanel* Panel(const std::string& name, ui::TWinControl* parent, ui::TAlign align) const;
  // A menu item at the end of `parent`'s items ("-" makes a separator).
  ui::TMenuItem* MenuItem(const std::string& name, ui::TMenuItem* parent, const std::string& caption) const;
  // A list of rows of type Row with its columns (caption, width).
  template <class Row>
  TExtListViewManagement<Row>* List(const std::string& name, ui::TWinControl* parent,
                                    const std::vector<std::pair<const char*, int>>& columns, int x, int y, int width,
                                    int height) const {
    auto* list = owner_.Make<TExtListViewManagement<Row>>(name, parent);
    list->SetBounds(x, y, width, height);
    for (const auto& [caption, columnWidth] : columns) list->AddColumn(caption, columnWidth);
    return list;
  }
  // The button row of a list of rows: "Add...", "Edit...", "Delete" and,
  // with upDown, "Up" and "Down", named `name` + "AddButton", "EditButton",
  // "DeleteButton", "UpButton", "DownButton", 80 by 25 and 86 apart from x,
  // handed to the list as its buttons.
  void ListButtons(TCustomExtListViewManagement* list, const std::string& name, ui::TWinControl* parent, int x, int y,
                   bool upDown) const;
  // A borderless panel at these bounds, e.g. the own parent of radio
  // buttons that form one group.
  ui::TPanel* Panel(const std::string& name, ui::TWinControl* parent, int x, int y, int width, int height) const;
  ui::TSpeedButton* SpeedButton(const std::string& name, ui::TWinControl* parent, const std::string& caption, int x,
                                int y, int width, int height) const;
  // An edit that takes a date: digits, "-" and "/" only.
  TAdvancedEdit* DateEdit(const std::string& name, ui::TWinControl* parent, int x, int y, int width, int height) const;

 private:
  ui::TComponent& owner_;
};

struct TRowLayout {
  int LabelLeft = 10;
  int LabelGap = 10;
  int FieldLeft = 0;
  int FieldWidth = 0;
  int FieldStep = 30;
  int CheckLeft = 10;
  int CheckWidth = 0;
  int CheckStep = 26;
};

class TControlRows {
 public:
  TControlRows(const TControlKit& kit, const TRowLayout& layout) : kit_(kit), layout_(layout) {}

  ui::TWinControl* Parent() const { return parent_; }
  int Top() const { return top_; }
  // Later rows go on `parent`, the first of them at `top`.
  void At(ui::TWinControl* parent, int top) {
    parent_ = parent;
    top_ = top;
  }
  void Skip(int height) { top_ += height; }

  // A sheet of `pages`, or a group box on `parent`, made as the kit makes
  // it; later rows go on it from `top`.
  ui::TTabSheet* Sheet(const std::string& name, ui::TPageControl* pages, const std::string& caption, int top);
  ui::TGroupBox* Group(const std::string& name, ui::TWinControl* parent, const std::string& caption, int x, int y,
                       int width, int height, int top);

  // A field row whose field is a new control of kind E named `name`.
  template <class E = ui::TEdit>
  E* Field(const std::string& name, const char* caption, int left = 0, int width = 0) {
    left = left ? left : layout_.FieldLeft;
    CaptionLabel(caption, left);
    auto* field = kit_.Owner().template Make<E>(name, parent_);
    field->SetBounds(left, top_, width ? width : layout_.FieldWidth, 23);
    top_ += layout_.FieldStep;
    return field;
  }
  // A field row of an edit that takes digits only (ctNumber).
  TAdvancedEdit* Number(const std::string& name, const char* caption, int width, int left = 0);
  // A field row of a drop-down list with `items` and no row selected.
  ui::TComboBox* Combo(const std::string& name, const char* caption, std::vector<std::string> items, int left = 0,
                       int width = 0);
  // A field row of a drop-down list with `items` under an edit that also
  // takes typed text.
  ui::TComboBox* EditCombo(const std::string& name, const char* caption, std::vector<std::string> items,
                           int left = 0, int width = 0);
  // A check row.
  ui::TCheckBox* Check(const std::string& name, const std::string& caption, int left = 0, int width = 0);
  // A borderless panel at the row's top, from x, `width` by `height`: the
  // own parent of radio buttons that form one group.
  ui::TPanel* Panel(int x, int width, int height);

 private:
  void CaptionLabel(const char* caption, int fieldLeft) const;

  const TControlKit& kit_;
  TRowLayout layout_;
  ui::TWinControl* parent_ = nullptr;
  int top_ = 0;
};
