#pragma once
// TSIPGatewayForm, the "SIP Gateway" dialog of the SIP gateways page: one
// gateway's settings (`Gateway`) on three tab sheets, "General", "Outgoing
// Calls" and "Incoming Calls". Made once at start-up and shown modally; Esc
// closes it as Cancel. On show the first sheet is active, an expiry of 0
// becomes 60 and the controls are filled from `Gateway`; on every close the
// controls are copied back into `Gateway` (the page takes it only after OK).
// The contact, the no-register and replace-To flags and the registered flag
// have no control and keep their values. Nothing is validated; the two
// number edits take digits and ":" only, and a ":" ends the number.
//
// The users lists ("Users" of outgoing calls: RESTRICTEDUSERS; "Incoming
// Calls": TARGETUSERS) hold one entry each row. "Add..." asks the account
// picker for domains, accounts and groups, several at once, and appends one
// row per ";"-separated part of the answer; "Delete" asks "Are you sure to
// remove this item?" and removes every selected row. Without a picker in the
// console "Add..." is off. Rows show image 43 for a bracketed address, 0 for
// a bracketed domain, 2 for anything else.
#include <string>

#include "store/services/SIPGateways.h"
#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"
#include "ui/components/ExtListViewManagement.h"

namespace SIPGatewayFormUnit {
struct TUserObject {
  std::string User;
};
}  // namespace SIPGatewayFormUnit

// The image of a user entry in the two lists.
int SIPUserImage(const std::string& entry);
// The entries of a ";"-list: trimmed, empty ones dropped.
std::vector<std::string> SIPUserEntries(const std::string& list);

class TSIPGatewayForm : public ui::TForm {
 public:
  using TUserList = TExtListViewManagement<SIPGatewayFormUnit::TUserObject>;

  explicit TSIPGatewayForm(ui::TComponent* owner);
  ~TSIPGatewayForm() override;
  UI_CLASS(TSIPGatewayForm)

  TSIPGatewayStruct Gateway;

  void FormShow(ui::TComponent* Sender);
  void FormClose(ui::TComponent* Sender);
  void GatewayToControls();
  void ControlsToGateway();

  ui::TPageControl* PageControl = nullptr;
  ui::TCheckBox* ActiveBox = nullptr;
  ui::TEdit* TitleEdit = nullptr;
  ui::TEdit* ServerEdit = nullptr;
  ui::TEdit* UserEdit = nullptr;
  ui::TEdit* PassEdit = nullptr;
  ui::TEdit* ProxyEdit = nullptr;
  TAdvancedEdit* ExpireEdit = nullptr;
  ui::TCheckBox* NoURIRewrite = nullptr;
  ui::TCheckBox* RewriteFrom = nullptr;
  TAdvancedEdit* MaxCallsEdit = nullptr;
  ui::TEdit* FilterEdit = nullptr;
  ui::TEdit* ReplaceEdit = nullptr;
  ui::TCheckBox* RestrictUsers = nullptr;
  TUserList* OutList = nullptr;
  TUserList* InList = nullptr;
  ui::TButton* OutAddButton = nullptr;
  ui::TButton* OutDeleteButton = nullptr;
  ui::TButton* InAddButton = nullptr;
  ui::TButton* InDeleteButton = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  void AddUsers(TUserList* list);
  void DeleteUsers(TUserList* list);
  void RefillLists();
};

// The dialog while it exists; nullptr otherwise.
TSIPGatewayForm* SIPGatewayForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& SIPGatewayFormRow();
