#pragma once
// TRouteForm, the "Route" dialog of the routing page: source, destination
// and host name of one route. Made once at start-up and shown modally; Esc
// closes it as Cancel. On show the source edit has the focus with its text
// selected. The "..." buttons beside source and destination open the account
// picker for a domain or an account (when the console has one) and put the
// choice, without brackets, into their edit; Cancel there leaves the edit.
#include "ui/UI.h"

class TRouteForm : public ui::TForm {
 public:
  explicit TRouteForm(ui::TComponent* owner);
  ~TRouteForm() override;
  UI_CLASS(TRouteForm)

  void FormShow(ui::TComponent* Sender);
  // The "..." buttons of the source and the destination.
  void ItemButtonClick(ui::TComponent* Sender);
  void ValueButtonClick(ui::TComponent* Sender);

  ui::TGroupBox* RouteGroup = nullptr;
  ui::TEdit* SourceEdit = nullptr;
  ui::TButton* SourceButton = nullptr;
  ui::TEdit* DestEdit = nullptr;
  ui::TButton* DestButton = nullptr;
  ui::TEdit* HostEdit = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog while it exists; nullptr otherwise.
TRouteForm* RouteForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& RouteFormRow();
