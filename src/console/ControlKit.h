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
// the items and no row selected; NumberEdit is an edit that takes digits
// only (ctNumber); BrowseButton is the "..." button that chooses what an
// edit holds: it narrows the edit by its own width and sits at its right.
#include <string>
#include <vector>

class TAdvancedEdit;

namespace ui {
class TButton;
class TCheckBox;
class TComboBox;
class TComponent;
class TEdit;
class TGroupBox;
class TLabel;
class TMemo;
class TPageControl;
class TPanel;
class TRadioButton;
class TTabSheet;
class TWinControl;
}  // namespace ui

class TControlKit {
 public:
  explicit TControlKit(ui::TComponent& owner) : owner_(owner) {}

  ui::TComponent& Owner() const { return owner_; }

  ui::TTabSheet* Sheet(const std::string& name, ui::TPageControl* pages, const std::string& caption) const;
  ui::TLabel* Label(const std::string& name, ui::TWinControl* parent, const std::string& caption, int x, int y,
                    int width, int height) const;
  ui::TEdit* Edit(const std::string& name, ui::TWinControl* parent, int x, int y, int width, int height) const;
  TAdvancedEdit* NumberEdit(const std::string& name, ui::TWinControl* parent, int x, int y, int width,
                            int height) const;
  ui::TMemo* Memo(const std::string& name, ui::TWinControl* parent, int x, int y, int width, int height) const;
  ui::TCheckBox* Check(const std::string& name, ui::TWinControl* parent, const std::string& caption, int x, int y,
                       int width, int height) const;
  ui::TRadioButton* Radio(const std::string& name, ui::TWinControl* parent, const std::string& caption, int x, int y,
                          int width, int height) const;
  ui::TComboBox* Combo(const std::string& name, ui::TWinControl* parent, std::vector<std::string> items, int x,
                       int y, int width, int height) const;
  ui::TGroupBox* Group(const std::string& name, ui::TWinControl* parent, const std::string& caption, int x, int y,
                       int width, int height) const;
  ui::TButton* Button(const std::string& name, ui::TWinControl* parent, const std::string& caption, int x, int y,
                      int width, int height) const;
  ui::TButton* BrowseButton(const std::string& name, ui::TWinControl* parent, ui::TEdit* beside) const;

 private:
  ui::TComponent& owner_;
};
