#include "pages/tools/IMServiceItemForm.h"

#include <initializer_list>
#include <string>

#include "console/ControlKit.h"
#include "console/PageRow.h"
#include "foundation/StringUnit.h"

using namespace ui;

namespace {

TIMServiceItemForm* instance = nullptr;

constexpr int kLabelLeft = 10;
constexpr int kFieldLeft = 100;
constexpr int kFieldWidth = 240;
constexpr int kRowHeight = 30;

}  // namespace

TIMServiceItemForm* IMServiceItemForm() { return instance; }

TIMServiceItemForm::TIMServiceItemForm(TComponent* owner) : TForm(owner) {
  SetName("IMServiceItemForm");
  SetCaption("Instant Messaging Service");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 376, 330);

  int top = 0;
  const TControlKit kit(*this);
  const auto edit = [&](TGroupBox* group, const char* caption, const char* name, int width = kFieldWidth) {
    kit.Label("", group, caption, kLabelLeft, top + 4, kFieldLeft - kLabelLeft, 17);
    auto* e = Make<TEdit>(name, group);
    e->SetMaxLength(kIMServiceEditLength);
    e->SetBounds(kFieldLeft, top, width, 23);
    top += kRowHeight;
    return e;
  };
  const auto combo = [&](TGroupBox* group, const char* caption, const char* name,
                         std::initializer_list<const char*> items) {
    kit.Label("", group, caption, kLabelLeft, top + 4, kFieldLeft - kLabelLeft, 17);
    auto* c = Make<TComboBox>(name, group);
    c->SetStyle(csDropDown);
    for (const char* item : items) c->AddItem(item);
    c->SetBounds(kFieldLeft, top, kFieldWidth, 23);
    top += kRowHeight;
    return c;
  };

  ServiceGroup = Make<TGroupBox>("ServiceGroup", this);
  ServiceGroup->SetCaption("Service");
  ServiceGroup->SetBounds(8, 8, 360, 142);
  top = 20;
  DescEdit = edit(ServiceGroup, "Description:", "DescEdit");
  ServiceEdit = edit(ServiceGroup, "Service:", "ServiceEdit");
  CategoryEdit = combo(ServiceGroup, "Category:", "CategoryEdit", {"conference", "service"});
  TypeEdit = combo(ServiceGroup, "Type:", "TypeEdit", {"private", "public", "icq", "aim", "yahoo", "msn"});

  OtherGroup = Make<TGroupBox>("OtherGroup", this);
  OtherGroup->SetCaption("Other");
  OtherGroup->SetBounds(8, 156, 360, 112);
  top = 20;
  NSEdit = edit(OtherGroup, "Namespace:", "NSEdit");
  const int moduleTop = top;
  ModuleEdit = edit(OtherGroup, "Module:", "ModuleEdit", kFieldWidth - 30);
  ItemButton = Make<TButton>("ItemButton", OtherGroup);
  ItemButton->SetCaption("...");
  ItemButton->SetBounds(kFieldLeft + kFieldWidth - 26, moduleTop, 26, 23);
  ItemButton->OnClick = [this](TComponent* s) { ItemButtonClick(s); };
  BrowseEdit = combo(OtherGroup, "Browse:", "BrowseEdit", {"private", "public"});

  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(208, 276, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(292, 276, 75, 25);
  // A service without a name would be written under an empty header, and
  // its settings would then be read as the next service's.
  ServiceEdit->OnChange = [this](TComponent*) { OKButton->SetEnabled(!Trim(ServiceEdit->Text()).empty()); };
  OKButton->SetEnabled(false);
  OnShow = [this](TComponent* s) { FormShow(s); };
  instance = this;
}

TIMServiceItemForm::~TIMServiceItemForm() {
  if (instance == this) instance = nullptr;
}

void TIMServiceItemForm::Clear() {
  for (TEdit* e : {DescEdit, ServiceEdit, NSEdit, ModuleEdit}) e->SetText("");
  for (TComboBox* c : {CategoryEdit, TypeEdit, BrowseEdit}) c->SetText("");
}

void TIMServiceItemForm::FormShow(TComponent*) {
  OKButton->SetEnabled(!Trim(ServiceEdit->Text()).empty());
  ServiceEdit->SetFocus();
  ServiceEdit->SelectAll();
}

void TIMServiceItemForm::ItemButtonClick(TComponent*) {
  TOpenDialog dialog(nullptr);
  dialog.Filter = "All files (*.*)|*.*";
  if (dialog.Execute() && !dialog.FileName.empty()) ModuleEdit->SetText(dialog.FileName);
}

const TPageRow& IMServiceItemFormRow() {
  static const TPageRow row{
      .FormName = "TIMServiceItemForm", .CreationRank = 76, .Factory = MakeConsoleForm<TIMServiceItemForm>};
  return row;
}
