/*
 * Builds the SIP gateway dialog with three tabs and a file-wide instance pointer. Showing loads
 * `Gateway` into the controls. Closing writes the controls back, whatever button closed it. The
 * restricted and target user fields are ';'-joined strings: they are split into rows of the two
 * lists on show and joined again on close. Add and Delete bypass the lists' own row handling:
 * AddUsers and DeleteUsers change the row objects directly, then post a message whose handler
 * refreshes both lists.
 */
#include "pages/sip/SIPGatewayForm.h"

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"

using namespace ui;
using SIPGatewayFormUnit::TUserObject;

namespace {

// Set last in the constructor and cleared only by the same object's destructor.
TSIPGatewayForm* sipGatewayFormInstance = nullptr;

// The list-refill message (WM_USER + 10) the dialog posts after the users
// lists changed by more than one row.
constexpr std::uint32_t kRefillListsMessage = 0x40A;
// The gateway dialog shows this expiry for a gateway that has none.
constexpr std::int32_t kShownDefaultExpire = 60;
// Picker kinds: domains, accounts and groups.
constexpr int kPickUsers = 1 | 2 | 4;

std::int32_t NumberBeforeColon(const std::string& text) {
  // Reads up to the first ':', or the whole text when there is none, then trims it. For example,
  // "60:30" gives 60 and " 15 " gives 15.
  return static_cast<std::int32_t>(StrToNum(Trim(text.substr(0, text.find(':')))));
}

std::string JoinUsers(const TSIPGatewayForm::TUserList& list) {
  std::string text;
  for (int i = 0; i < list.Objects().Count(); ++i) {
    // Puts ';' only between entries: rows "a" and "b" give "a;b", and an empty list gives "".
    if (!text.empty()) text += ';';
    text += list.Objects()[i]->User;
  }
  return text;
}

}  // namespace

TSIPGatewayForm* SIPGatewayForm() { return sipGatewayFormInstance; }

int SIPUserImage(const std::string& entry) {
  // Gives 2 for an entry not wrapped in brackets. A bracketed entry gives 43 if it has an '@' and
  // 0 if not. For example, "bob" gives 2, "[x@y]" gives 43 and "[grp]" gives 0.
  const bool bracketed = entry.size() >= 2 && entry.front() == '[' && entry.back() == ']';
  if (!bracketed) return 2;
  return entry.find('@') != std::string::npos ? 43 : 0;
}

// Splits the stored ';' form that JoinUsers writes into one entry per row.
std::vector<std::string> SIPUserEntries(const std::string& list) {
  TStringArray items;
  SplitToArray(list, ';', items, true);
  return items;
}

namespace {

// A list of users with its "Add..." and "Delete" buttons below it.
TSIPGatewayForm::TUserList* UserList(const TControlKit& kit, TWinControl* parent, const std::string& name, int y,
                                     int height, TButton*& add, TButton*& del) {
  // The list leaves 36 pixels below it, where the 25-high buttons sit at height − 30. Multi-select
  // lets Delete remove several rows at once.
  auto* list = kit.List<TUserObject>(name, parent, {{"User", 300}}, 10, y, 364, height - 36);
  list->SetMultiSelect(true);
  UseWindowImages(*list);
  add = kit.Button(name + "AddButton", parent, "Add...", 10, y + height - 30, 90, 25);
  del = kit.Button(name + "DeleteButton", parent, "Delete", 106, y + height - 30, 90, 25);
  // Tying the buttons to the list is what raises the OnItemAdd and OnItemDelete handlers set
  // below.
  list->SetButtonAdd(add);
  list->SetButtonDelete(del);
  return list;
}

}  // namespace

TSIPGatewayForm::TSIPGatewayForm(TComponent* owner) : TForm(owner) {
  SetName("SIPGatewayForm");
  SetCaption("SIP Gateway");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 420, 430);
  PageControl = Make<TPageControl>("PageControl", this);
  PageControl->SetBounds(8, 8, 404, 370);
  const TControlKit kit(*this);
  TTabSheet* general = kit.Sheet("", PageControl, "General");
  TTabSheet* outgoing = kit.Sheet("", PageControl, "Outgoing Calls");
  TTabSheet* incoming = kit.Sheet("", PageControl, "Incoming Calls");

  TControlRows rows(kit, {.FieldLeft = 170, .FieldWidth = 200, .CheckWidth = 360});

  rows.Group("", general, "General", 6, 6, 384, 200, 20);
  ActiveBox = rows.Check("ActiveBox", "Active");
  TitleEdit = rows.Field("TitleEdit", "Title:");
  ServerEdit = rows.Field("ServerEdit", "Server:");
  UserEdit = rows.Field("UserEdit", "Username:");
  PassEdit = rows.Field("PassEdit", "Password:");
  PassEdit->SetPasswordChar(U'*');
  ProxyEdit = rows.Field("ProxyEdit", "Proxy:");
  rows.Group("", general, "Options", 6, 212, 384, 120, 20);
  ExpireEdit = rows.Field<TAdvancedEdit>("ExpireEdit", "Expire:");
  NoURIRewrite = rows.Check("NoURIRewrite", "Do not rewrite original URI");
  RewriteFrom = rows.Check("RewriteFrom", "Rewrite From header");

  rows.Group("", outgoing, "Outgoing Calls", 6, 6, 384, 110, 20);
  MaxCallsEdit = rows.Field<TAdvancedEdit>("MaxCallsEdit", "Max number of simultaneous calls:", 240, 80);
  FilterEdit = rows.Field("FilterEdit", "Number prefix:");
  ReplaceEdit = rows.Field("ReplaceEdit", "Replace number:");
  // The number edits take only digits and ':'. NumberBeforeColon then keeps just the part before
  // the first ':'.
  for (TAdvancedEdit* number : {ExpireEdit, MaxCallsEdit}) {
    number->EditMode = ctFilter;
    number->EditFilter = "0123456789:";
  }
  rows.Group("", outgoing, "Users", 6, 122, 384, 214, 20);
  RestrictUsers = rows.Check("RestrictUsers", "Restrict calls to users below");

  // The height fills what is left of the 214-high Users group below the check box, minus a 6-pixel
  // margin.
  OutList = UserList(kit, rows.Parent(), "OutList", rows.Top(), 214 - rows.Top() - 6, OutAddButton, OutDeleteButton);
  InList = UserList(kit, incoming, "InList", 6, 320, InAddButton, InDeleteButton);
  for (TUserList* list : {OutList, InList}) {
    list->OnItemDisplay = [](TComponent*, TUserObject* row, int& image, std::string& caption,
                             std::vector<std::string>&) {
      caption = row->User;
      image = SIPUserImage(row->User);
    };
    // The list's own add and delete do nothing: several rows come and go at once.
    list->OnItemAdd = [this, list](TComponent*, std::unique_ptr<TUserObject>&) { AddUsers(list); };
    // Clearing `del` stops the list removing the clicked row itself. DeleteUsers removes every
    // selected row instead.
    list->OnItemDelete = [this, list](TComponent*, TUserObject*, bool& del) {
      del = false;
      DeleteUsers(list);
    };
  }

  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(252, 392, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(336, 392, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnClose = [this](TComponent* s, TCloseAction&) { FormClose(s); };
  OnMessage(kRefillListsMessage, [this](TMessage&) { RefillLists(); });
  sipGatewayFormInstance = this;
}

TSIPGatewayForm::~TSIPGatewayForm() {
  if (sipGatewayFormInstance == this) sipGatewayFormInstance = nullptr;
}

void TSIPGatewayForm::FormShow(TComponent*) {
  PageControl->SetActivePageIndex(0);
  GatewayToControls();
  IPageHost& main = PageHost();
  // Add stays off without a picker. AddUsers checks again in case it is reached anyway.
  const bool picker = main.HostServices().HasPicker();
  OutAddButton->SetEnabled(picker);
  InAddButton->SetEnabled(picker);
  TitleEdit->SetFocus();
  TitleEdit->SelectAll();
}

void TSIPGatewayForm::FormClose(TComponent*) { ControlsToGateway(); }

void TSIPGatewayForm::GatewayToControls() {
  // A zero expiry is replaced in `Gateway` itself. Because the close always writes back, the
  // gateway leaves the dialog with 60.
  if (Gateway.Expire == 0) Gateway.Expire = kShownDefaultExpire;
  ActiveBox->SetChecked(Gateway.Active);
  TitleEdit->SetText(Gateway.Title);
  ServerEdit->SetText(Gateway.Server);
  UserEdit->SetText(Gateway.User);
  PassEdit->SetText(Gateway.Pass);
  ProxyEdit->SetText(Gateway.Proxy);
  ExpireEdit->SetValue(Gateway.Expire);
  NoURIRewrite->SetChecked(Gateway.KeepURI);
  RewriteFrom->SetChecked(Gateway.ReplaceFrom);
  MaxCallsEdit->SetValue(Gateway.MaxCalls);
  FilterEdit->SetText(Gateway.Prefix);
  ReplaceEdit->SetText(Gateway.Replace);
  RestrictUsers->SetChecked(Gateway.Restrict);
  // Each list is cleared, refilled from its own string field and then refreshed so the new rows
  // show.
  for (auto [list, text] : {std::pair{OutList, &Gateway.RestrictedUsers}, std::pair{InList, &Gateway.TargetUsers}}) {
    (void)list->Clear();
    for (const std::string& entry : SIPUserEntries(*text))
      list->Objects().Add(std::make_unique<TUserObject>(TUserObject{entry}));
    list->RefreshItems();
  }
}

void TSIPGatewayForm::ControlsToGateway() {
  Gateway.Active = ActiveBox->Checked();
  Gateway.Title = TitleEdit->Text();
  Gateway.Server = ServerEdit->Text();
  Gateway.User = UserEdit->Text();
  Gateway.Pass = PassEdit->Text();
  Gateway.Proxy = ProxyEdit->Text();
  Gateway.Expire = NumberBeforeColon(ExpireEdit->Text());
  Gateway.KeepURI = NoURIRewrite->Checked();
  Gateway.ReplaceFrom = RewriteFrom->Checked();
  Gateway.MaxCalls = NumberBeforeColon(MaxCallsEdit->Text());
  Gateway.Prefix = FilterEdit->Text();
  Gateway.Replace = ReplaceEdit->Text();
  Gateway.Restrict = RestrictUsers->Checked();
  // Saved in the lists' current row order.
  Gateway.RestrictedUsers = JoinUsers(*OutList);
  Gateway.TargetUsers = JoinUsers(*InList);
}

void TSIPGatewayForm::AddUsers(TUserList* list) {
  IPageHost& main = PageHost();
  if (!main.HostServices().HasPicker()) return;
  std::string value;
  // Returns early if the picker is closed without a choice. Its value can hold several
  // ';'-separated entries, and each one becomes a row.
  if (!main.HostServices().Picker().SelectItem("", value, true, kPickUsers)) return;
  for (const std::string& entry : SIPUserEntries(value))
    list->Objects().Add(std::make_unique<TUserObject>(TUserObject{entry}));
  // The refresh is posted, so it runs after the list's add event has returned, not inside it.
  PostMessage(kRefillListsMessage);
}

void TSIPGatewayForm::DeleteUsers(TUserList* list) {
  // Does nothing, and asks nothing, when no row is selected.
  if (list->SelCount() == 0) return;
  if (!ConfirmItemRemoval(this, MessageTexts::cDelete)) return;
  // Deletes from the last row down, so the rows still to check keep their indexes. With rows 1 and
  // 3 selected, removing 3 first leaves 1 where it was.
  for (int i = list->Count() - 1; i >= 0; --i)
    if (list->Item(i)->Selected()) list->Objects().Delete(i);
  PostMessage(kRefillListsMessage);
}

void TSIPGatewayForm::RefillLists() {
  // Both lists are refreshed, whichever one changed.
  OutList->RefreshItems();
  InList->RefreshItems();
}

const TPageRow& SIPGatewayFormRow() {
  static const TPageRow row{
      .FormName = "TSIPGatewayForm", .CreationRank = 91, .Factory = MakeConsoleForm<TSIPGatewayForm>};
  return row;
}
