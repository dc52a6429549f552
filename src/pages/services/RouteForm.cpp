#include "pages/services/RouteForm.h"

#include <string>

#include "console/PageHost.h"
#include "console/PageRow.h"
#include "foundation/StringUnit.h"

using namespace ui;

namespace {

TRouteForm* routeFormInstance = nullptr;

// Picker kinds: domains and accounts.
constexpr int kPickDomainsAndAccounts = 1 | 2;

void PickInto(TEdit* edit) {
  IPageHost& main = PageHost();
  if (!main.HostServices().HasPicker()) return;
  std::string value = edit->Text();
  if (main.HostServices().Picker().SelectItem("", value, false, kPickDomainsAndAccounts))
    edit->SetText(StripBrackets(value));
}

}  // namespace

TRouteForm* RouteForm() { return routeFormInstance; }

TRouteForm::TRouteForm(TComponent* owner) : TForm(owner) {
  SetName("RouteForm");
  SetCaption("Route");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 380, 190);
  RouteGroup = Make<TGroupBox>("RouteGroup", this);
  RouteGroup->SetCaption("Route");
  RouteGroup->SetBounds(8, 8, 364, 132);
  int top = 22;
  auto row = [&](const char* label, const char* editName, const char* buttonName, TButton** button) {
    auto* l = Make<TLabel>("", RouteGroup);
    l->SetCaption(label);
    l->SetBounds(10, top + 4, 90, 17);
    auto* e = Make<TEdit>(editName, RouteGroup);
    e->SetBounds(100, top, buttonName ? 220 : 252, 23);
    if (buttonName) {
      *button = Make<TButton>(buttonName, RouteGroup);
      (*button)->SetCaption("...");
      (*button)->SetBounds(326, top, 26, 23);
    }
    top += 34;
    return e;
  };
  SourceEdit = row("Source:", "SourceEdit", "SourceButton", &SourceButton);
  DestEdit = row("Destination:", "DestEdit", "DestButton", &DestButton);
  HostEdit = row("Hostname:", "HostEdit", nullptr, nullptr);
  SourceButton->OnClick = [this](TComponent* s) { ItemButtonClick(s); };
  DestButton->OnClick = [this](TComponent* s) { ValueButtonClick(s); };
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(212, 152, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(296, 152, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  routeFormInstance = this;
}

TRouteForm::~TRouteForm() {
  if (routeFormInstance == this) routeFormInstance = nullptr;
}

void TRouteForm::FormShow(TComponent*) {
  IPageHost& main = PageHost();
  const bool picker = main.HostServices().HasPicker();
  SourceButton->SetEnabled(picker);
  DestButton->SetEnabled(picker);
  SourceEdit->SetFocus();
  SourceEdit->SelectAll();
}

void TRouteForm::ItemButtonClick(TComponent*) { PickInto(SourceEdit); }

void TRouteForm::ValueButtonClick(TComponent*) { PickInto(DestEdit); }

const TPageRow& RouteFormRow() {
  static const TPageRow row{.FormName = "TRouteForm", .CreationRank = 94, .Factory = MakeConsoleForm<TRouteForm>};
  return row;
}
