/*
 * Builds the "Public Folders" page, a form whose panel holds a one-selection report list of
 * TGWAccount rows with Add, Edit and Delete buttons. AfterConstruction moves that panel into a
 * sheet of the host's GroupWare panel and registers the form as the GlobalGW settings page, and
 * the destructor undoes that registration. FormShow reads the folders once per reload through
 * LoadGlobalFolders. Add and Edit go through the shared GWAccountForm dialog, and Delete asks
 * first, then ends the group's publication. ReportGroupWareFailure and the page row are the file's
 * free functions.
 */
#include "accounts/dialogs/GlobalGWForm.h"

#include "accounts/dialogs/GWAccountForm.h"
#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/ListLayouts.h"
#include "store/remote/CommandErrors.h"

using namespace ui;

namespace {

// Also the prefix of the page control's name: "GroupWarePanel" + "Pages".
constexpr const char* kGlobalGWPanel = "GroupWarePanel";
constexpr const char* kGlobalGWSheetName = "GWGlobalSheet";
constexpr const char* kGlobalGWSheetCaption = "Public Folders";

// The sheet of the GroupWare panel's page control (the main window makes
// it with the "General" sheet of the panel's settings); made here when the
// panel has none yet.
TTabSheet* GlobalGWSheet(IPageHost& main) {
  // Without the named panel or a host form this returns null, and the caller leaves the list panel
  // on its own form.
  TPanel* panel = main.ContentPanelNamed(kGlobalGWPanel);
  TForm* form = main.HostForm();
  if (!panel || !form) return nullptr;
  // Looking the sheet up first makes repeated calls return the same sheet instead of making a
  // second one with the same name.
  if (auto* existing = form->Find<TTabSheet>(kGlobalGWSheetName)) return existing;
  const std::string pagesName = std::string(kGlobalGWPanel) + "Pages";
  auto* pages = form->Find<TPageControl>(pagesName);
  if (!pages) {
    pages = form->Make<TPageControl>(pagesName, panel);
    pages->SetAlign(alClient);
  }
  auto* sheet = form->Make<TTabSheet>(kGlobalGWSheetName, pages);
  sheet->SetCaption(kGlobalGWSheetCaption);
  // Only a page control with no active page shows the new sheet, so an existing "General" sheet
  // stays in front.
  if (!pages->ActivePage()) pages->SetActivePage(sheet);
  return sheet;
}

}  // namespace

// `reported` is the counter taken before the sequence. If it is 4 and a failed exchange raised it
// to 5, that exchange already showed its error and nothing more appears. If it is still 4, this
// box is the only report.
void ReportGroupWareFailure(TComponent* owner, std::uint64_t reported) {
  if (CommandErrorsReported() != reported) return;
  TMessageBoxRequest request;
  request.Owner = owner;
  request.Text = MessageTexts::cCommandError;
  request.Caption = "Error";
  request.Kind = TMsgKind::Error;
  Application().Dialogs().MessageBox(request);
}

TGlobalGWForm::TGlobalGWForm(TComponent* owner) : TForm(owner) {
  SetName("GlobalGWForm");
  SetCaption(kGlobalGWSheetCaption);
  SetBounds(0, 0, 560, 400);
  GlobalAccountsPanel = Make<TPanel>("GlobalAccountsPanel", this);
  GlobalAccountsPanel->SetBevelOuter(bvNone);
  GlobalAccountsPanel->SetAlign(alClient);
  // A nameless bottom strip, 37 pixels high, that ListButtons fills with the list's buttons.
  auto* buttons = Make<TPanel>("", GlobalAccountsPanel);
  buttons->SetBevelOuter(bvNone);
  buttons->SetAlign(alBottom);
  buttons->SetHeight(37);
  const TControlKit kit(*this);
  GWAccountList = kit.List<TGWAccount>("GWAccountList", GlobalAccountsPanel,
                                       {{"Account", 160}, {"Name", 160}, {"Access mode", 150}}, 0, 0, 500, 300);
  GWAccountList->SetAlign(alClient);
  GWAccountList->SetViewStyle(vsReport);
  GWAccountList->SetMultiSelect(false);
  UseWindowImages(*GWAccountList);
  kit.ListButtons(GWAccountList, "GWAccount", buttons, 0, 6, false);
  // The buttons are fetched by name after ListButtons has made them. A name that does not match
  // leaves the field null.
  AddButton = Find<TButton>("GWAccountAddButton");
  EditButton = Find<TButton>("GWAccountEditButton");
  DeleteButton = Find<TButton>("GWAccountDeleteButton");
  // Image 1 for every row, and the caption and sub-items follow the column order: owner, then
  // title, then share mode.
  GWAccountList->OnItemDisplay = [](TComponent*, TGWAccount* row, int& image, std::string& caption,
                                    std::vector<std::string>& sub) {
    image = 1;
    caption = row->Owner;
    sub = {row->Title, row->ShareMode};
  };
  // The handler fills `row` only on success. A row left empty is what a cancelled or id-less add
  // produces.
  GWAccountList->OnItemAdd = [this](TComponent* s, std::unique_ptr<TGWAccount>& row) { GWAccountListItemAdd(s, row); };
  GWAccountList->OnItemEdit = [this](TComponent* s, TGWAccount* row) { GWAccountListItemEdit(s, row); };
  GWAccountList->OnItemDelete = [this](TComponent* s, TGWAccount* row, bool& del) {
    GWAccountListItemDelete(s, row, del);
  };
}

TGlobalGWForm::~TGlobalGWForm() {
  // Only a form that registered itself clears the GlobalGW slot, so the host is never left
  // pointing at a destroyed page.
  if (registered_) PageHost().HostServices().SetPage(TSettingsPageKind::GlobalGW, nullptr);
}

void TGlobalGWForm::AfterConstruction() {
  // Clears Loaded so the first FormShow reads the service.
  ResetLoaded();
  if (IPageHost& main = PageHost(); HasPageHost()) {
    GWGlobalSheet = GlobalGWSheet(main);
    // With no sheet the panel stays on this form, but the page is still registered.
    if (GWGlobalSheet) GlobalAccountsPanel->SetParent(GWGlobalSheet);
    main.HostServices().SetPage(TSettingsPageKind::GlobalGW, this);
    registered_ = true;
  }
  // Restores and keeps the column widths in the console's shared layout store, before the base
  // class finishes construction.
  GWAccountList->AutoSaveLayout(&ConsoleListLayouts());
  TForm::AfterConstruction();
}

void TGlobalGWForm::FormShow() {
  if (!Loaded) {
    TBusyCursor busy;
    // Loaded before the calls: the service is asked once per reload, also
    // when it failed, and a show that comes while the calls wait does not
    // ask again.
    Loaded = true;
    LoadFolders();
  }
}

void TGlobalGWForm::LoadFolders() {
  TDataAccess* data = PageHost().DataAccess();
  std::vector<TGWAccount> folders;
  // With no data access the default TGWResult has Done false, so the method returns with the rows
  // as they were.
  const TGWResult result =
      data ? LoadGlobalFolders(ConsoleGroupWareCall(*data), GroupWareSuperUser(), folders) : TGWResult{};
  // Entering the page says nothing of a service that does not answer (none
  // may be installed); the user hears of it on acting on a folder.
  if (!result.Done) return;
  GWAccountList->Clear();
  // The old rows are cleared only after a successful read, and each folder is moved into its own
  // heap row owned by the list.
  for (TGWAccount& folder : folders) GWAccountList->Objects().Add(std::make_unique<TGWAccount>(std::move(folder)));
  GWAccountList->RefreshItems();
  // Re-evaluates the buttons against the new row set.
  GWAccountList->UpdateButtons();
}

void TGlobalGWForm::UnpublishFolder(const std::string& groupId) {
  TDataAccess* data = PageHost().DataAccess();
  // The counter is taken before the busy cursor and the calls, so any error an exchange of this
  // sequence shows raises it.
  const std::uint64_t reported = CommandErrorsReported();
  TBusyCursor busy;
  const TGWResult result =
      data ? UnpublishGlobalFolder(ConsoleGroupWareCall(*data), GroupWareSuperUser(), groupId) : TGWResult{};
  // Only a failed or impossible login is reported. Once logged in, the "AddGroup" result is not
  // examined, so nothing is reported after that.
  if (!result.Login) ReportGroupWareFailure(this, reported);
}

void TGlobalGWForm::GWAccountListItemAdd(TComponent*, std::unique_ptr<TGWAccount>& row) {
  TGWAccountForm& dialog = GWAccountForm();
  // The dialog is shared, so Clear drops whatever the last add or edit left in it.
  dialog.Clear();
  // A cancelled dialog, or a folder that got no group id, leaves `row` empty.
  if (dialog.ShowModal() != mrOk || dialog.Folder.GroupId.empty()) return;
  row = std::make_unique<TGWAccount>(dialog.Folder);
}

void TGlobalGWForm::GWAccountListItemEdit(TComponent*, TGWAccount* row) {
  TGWAccountForm& dialog = GWAccountForm();
  // The dialog edits a copy. The row is overwritten only when the user presses OK.
  dialog.Folder = *row;
  if (dialog.ShowModal() != mrOk) return;
  *row = dialog.Folder;
  GWAccountList->RefreshItems();
}

void TGlobalGWForm::GWAccountListItemDelete(TComponent*, TGWAccount* row, bool& Delete) {
  // The answer also tells the list whether to drop the row. When the user says no, the service is
  // not called.
  Delete = ConfirmItemRemoval(this, MessageTexts::cDelete);
  if (!Delete) return;
  const std::string groupId = row->GroupId;
  // The unpublish runs after the user confirms, and its failure does not stop the row from being
  // dropped.
  UnpublishFolder(groupId);
}

const TPageRow& GlobalGWFormRow() {
  // Built once on the first call. Panel matches kGlobalGWPanel, and ResetEnter is the reload step
  // that clears Loaded so the next entry reads again.
  static const TPageRow row{.FormName = "TGlobalGWForm",
                            .CreationRank = 95,
                            .Factory = MakeConsoleForm<TGlobalGWForm>,
                            .Page = TSettingsPageKind::GlobalGW,
                            .Panel = "GroupWarePanel",
                            .Reload = TReloadStep::ResetEnter,
                            .ReloadRank = 15};
  return row;
}
