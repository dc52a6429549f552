/*
 * Runs the SIP gateways page as a data-file page whose text is the XML of one gateway model, which
 * is kept in a function-local static and shared through SIPGatewayModel(). Loading reads the text
 * into the model and turns each gateway's settings into a row. Saving copies the rows back into
 * the model and writes its XML. Adding and editing use the one gateway dialog on a copy, taken
 * back only after OK; Save... and Load... move the same XML to and from a chosen local file.
 */
#include "pages/sip/SIPGatewaysForm.h"

#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/ListLayouts.h"
#include "foundation/StringUnit.h"
#include "pages/sip/SIPGatewayForm.h"
#include "store/services/ServiceNames.h"

using namespace ui;

namespace {

// Made on first need and kept until exit; every path that writes into it creates it first if it is
// still null, while the readers check for null.
std::unique_ptr<TSIPGateways>& Model() {
  static std::unique_ptr<TSIPGateways> model;
  return model;
}

constexpr int kGatewayImage = 45;
constexpr char kAllFilesFilter[] = "All files (*.*)|*.*";

// "No" or "Yes" from the console's translatable pair.
std::string SIPGatewaysFormYesNoText(bool value) { return Trim(GetToken(MessageTexts::AD_GV_Bool, value ? 1 : 0, '\n')); }

}  // namespace

TSIPGateways* SIPGatewayModel() { return Model().get(); }

TSIPGatewaysForm::TSIPGatewaysForm(TComponent* owner)
    : TDataFilePage<TSIPGatewayStruct>(owner, {&SIPGatewaysFormRow(),
                                               "sipgateways.dat",
                                               "SIP Gateways",
                                               "GatewayPanel",
                                               "SIPGatewayList",
                                               {{"Title", 140}, {"Server", 140}, {"User", 110}, {"Active", 60},
                                                {"Registered", 80}},
                                               true,
                                      TRowImages::Main}) {
  SetName("SIPGatewaysForm");
  // Rows sort themselves (AutoSort below), so manual ordering is switched off: the up and down
  // buttons are hidden and unhooked from the list.
  UpButton->SetVisible(false);
  DownButton->SetVisible(false);
  List->SetButtonUp(nullptr);
  List->SetButtonDown(nullptr);
  FileButton->SetVisible(false);
  SaveButton = AddBarButton("SaveButton", "Save...");
  LoadButton = AddBarButton("LoadButton", "Load...");
  SaveButton->OnClick = [this](TComponent* s) { SaveButtonClick(s); };
  LoadButton->OnClick = [this](TComponent* s) { LoadButtonClick(s); };
  SaveDialog = Make<TSaveDialog>("SaveDialog", this);
  SaveDialog->Filter = kAllFilesFilter;
  OpenDialog = Make<TOpenDialog>("OpenDialog", this);
  OpenDialog->Filter = kAllFilesFilter;
  List->AutoSort = true;
  List->AutoSaveLayout(&ConsoleListLayouts());
  // The question is answered, and then the file written, whatever the answer.
  List->OnItemDelete = [this](TComponent*, TSIPGatewayStruct*, bool& del) {
    del = ConfirmItemRemoval(this, MessageTexts::cDelete);
    PostSave();
  };
}

TWinControl* TSIPGatewaysForm::HostControl(IPageHost& main) {
  GatewaysSheet = HostSheet(main, "GatewaysSheet", "Gateways", {{"RulesSheet", "Rules"}});
  return GatewaysSheet;
}

TSIPGatewayForm& TSIPGatewaysForm::GatewayDialog() {
  if (TSIPGatewayForm* form = SIPGatewayForm()) return *form;
  return *Make<TSIPGatewayForm>("");
}

void TSIPGatewaysForm::RowsFromText(const std::string& text) {
  if (!Model()) Model() = std::make_unique<TSIPGateways>();
  Model()->ReadXML(text);
  FillList();
}

// The const_cast lets the rows be copied into the model first, so the XML is what the list shows;
// an empty list, or no model, gives empty text.
std::string TSIPGatewaysForm::RowsToText() const {
  const_cast<TSIPGatewaysForm*>(this)->CopyRowsToModel();
  if (List->Objects().Count() == 0 || !Model()) return {};
  return Model()->ToXML();
}

// Each row is a copy of a gateway's Settings, so edits to rows reach the model only through
// CopyRowsToModel.
void TSIPGatewaysForm::FillList() {
  (void)List->Clear();
  if (Model())
    for (const TSIPGateway& gateway : Model()->Gateways)
      List->Objects().Add(std::make_unique<TSIPGatewayStruct>(gateway.Settings));
  List->RefreshItems();
}

// Resizing to the row count drops gateways past the last row and appends default ones; kept
// gateways keep their other state and only Settings is overwritten by position. With 3 gateways
// and 2 rows the third goes.
void TSIPGatewaysForm::CopyRowsToModel() {
  if (!Model()) Model() = std::make_unique<TSIPGateways>();
  std::vector<TSIPGateway>& gateways = Model()->Gateways;
  const auto rows = static_cast<std::size_t>(List->Objects().Count());
  gateways.resize(rows);
  for (std::size_t i = 0; i < rows; ++i) gateways[i].Settings = *List->Objects()[static_cast<int>(i)];
}

void TSIPGatewaysForm::AfterSave() {
  PageHost().ReloadServices();
}

// Load... is enabled only while the list is enabled and the page writable; Save... only reads the
// list and is left as it is.
void TSIPGatewaysForm::UpdateEnabled() {
  TDataFilePage::UpdateEnabled();
  LoadButton->SetEnabled(ListEnabled() && !ReadOnly());
}

// A new gateway starts from defaults with Active and Restrict set; on Cancel row stays null and
// false is returned.
bool TSIPGatewaysForm::AddRow(std::unique_ptr<TSIPGatewayStruct>& row) {
  TSIPGatewayForm& dialog = GatewayDialog();
  dialog.Gateway = TSIPGatewayStruct{};
  dialog.Gateway.Active = true;
  dialog.Gateway.Restrict = true;
  if (dialog.ShowModal() != mrOk) return false;
  row = std::make_unique<TSIPGatewayStruct>(dialog.Gateway);
  return true;
}

bool TSIPGatewaysForm::EditRow(TSIPGatewayStruct& row) {
  TSIPGatewayForm& dialog = GatewayDialog();
  dialog.Gateway = row;
  if (dialog.ShowModal() != mrOk) return false;
  row = dialog.Gateway;
  return true;
}

// Every row gets the same image; the Yes/No texts come from the console's translatable pair.
void TSIPGatewaysForm::DisplayRow(TSIPGatewayStruct& row, int& image, std::string& caption,
                                  std::vector<std::string>& sub) {
  image = kGatewayImage;
  caption = row.Title;
  sub = {row.Server, row.User, SIPGatewaysFormYesNoText(row.Active),
         SIPGatewaysFormYesNoText(row.Registered && PageHost().ServiceSeenRunning(kServiceIM))};
}

void TSIPGatewaysForm::SaveButtonClick(TComponent*) {
  if (!SaveDialog->Execute()) return;
  CopyRowsToModel();
  // The model is non-null here because CopyRowsToModel creates it.
  if (Model()->SaveToFile(SaveDialog->FileName))
    ShowInformation(this, MessageTexts::cFileSaved);
  else
    ShowError(this, MessageTexts::cCommandErr);
}

void TSIPGatewaysForm::LoadButtonClick(TComponent*) {
  if (ReadOnly() || !OpenDialog->Execute()) return;
  if (!Model()) Model() = std::make_unique<TSIPGateways>();
  // The chosen file replaces the list, whatever the model read before.
  std::string text;
  if (LoadLocalFile(OpenDialog->FileName, text) == TFetchResult::Failed) {
    ShowError(this, MessageTexts::cCommandErr);
    return;
  }
  // A failed read returned above with the list unchanged; a readable file rebuilds the rows and
  // PostSave writes them to the server.
  Model()->ReadXML(text);
  FillList();
  PostSave();
  ShowInformation(this, MessageTexts::cFileLoaded);
}

const TPageRow& SIPGatewaysFormRow() {
  static const TPageRow row{.FormName = "TSIPGatewaysForm",
                            .CreationRank = 90,
                            .Factory = MakeConsoleForm<TSIPGatewaysForm>,
                            .Page = TSettingsPageKind::SIPGateways,
                            .Panel = "SIPPanel",
                            .PanelRank = 2,
                            .Reload = TReloadStep::ResetEnter,
                            .ReloadRank = 17};
  return row;
}
