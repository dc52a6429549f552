#include "console/ControlKit.h"

#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"

using namespace ui;

TTabSheet* TControlKit::Sheet(const std::string& name, TPageControl* pages, const std::string& caption) const {
  auto* sheet = owner_.Make<TTabSheet>(name, pages);
  sheet->SetCaption(caption);
  return sheet;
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

TButton* TControlKit::BrowseButton(const std::string& name, TWinControl* parent, TEdit* beside) const {
  beside->SetWidth(beside->Width() - 32);
  return Button(name, parent, "...", beside->Left() + beside->Width() + 6, beside->Top(), 26, 23);
}
