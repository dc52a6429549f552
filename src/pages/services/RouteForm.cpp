/*
 * Builds the Route dialog in code and keeps a file-level pointer to the last one constructed.
 * RouteForm() returns that pointer, and the destructor clears it only if it still points at this
 * instance. OK and Cancel end the modal loop through their ModalResult. FormShow enables the two
 * browse buttons only when the host offers a picker, and PickInto checks for the picker again
 * before each pick.
 */
#include "pages/services/RouteForm.h"

#include <string>

#include "console/ControlKit.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "foundation/StringUnit.h"

using namespace ui;

namespace {

// Set by the constructor and cleared by the destructor. A second dialog would replace the first
// here, and the first one's destructor would then leave the pointer alone.
TRouteForm* routeFormInstance = nullptr;

// Picker kinds: domains and accounts.
constexpr int kPickDomainsAndAccounts = 1 | 2;

void PickInto(TEdit* edit) {
  IPageHost& main = PageHost();
  if (!main.HostServices().HasPicker()) return;
  // The current text is handed to the picker through value, which also carries the choice back;
  // StripBrackets is applied to that choice only.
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
  const TControlKit kit(*this);
  TControlRows rows(kit, {.LabelGap = 0, .FieldLeft = 100, .FieldWidth = 252, .FieldStep = 34});
  RouteGroup = rows.Group("RouteGroup", this, "Route", 8, 8, 364, 132, 22);
  SourceEdit = rows.Field("SourceEdit", "Source:");
  SourceButton = kit.BrowseButton("SourceButton", RouteGroup, SourceEdit);
  DestEdit = rows.Field("DestEdit", "Destination:");
  DestButton = kit.BrowseButton("DestButton", RouteGroup, DestEdit);
  HostEdit = rows.Field("HostEdit", "Hostname:");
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
  // Checked on every show, since whether a picker is present is read from the host each time
  // rather than at construction.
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
