#include "accounts/frame/ConfigFormAccounts.h"

#include "accounts/dialogs/AccountDeleteForm.h"

#include "accounts/frame/DomainPage.h"
#include "accounts/pages/AccountPageKit.h"
#include "accounts/pages/ListMembersForm.h"
#include "accounts/pages/RemoteAccountPage.h"
#include "accounts/pages/UserAccountPage.h"
#include "console/forms/AccountSearchForm.h"
#include "console/forms/ConfigForm.h"
#include "console/forms/ConsoleMain.h"

namespace {

// Holds the host; a base before the frame, so that the host outlives the
// frame's own destructor, which stores the tree width through it.
struct THostHolder {
  std::unique_ptr<TConfigFormAccountsHost> Host;
};

// The frame with its host and its account pages (every kind's), freed
// together.
class TConsoleFrameAccounts : private THostHolder, public TFrameAccounts {
 public:
  TConsoleFrameAccounts(ui::TComponent* owner, TConfigForm& form)
      : THostHolder{std::make_unique<TConfigFormAccountsHost>(form)}, TFrameAccounts(owner, *Host), form_(form) {
    // The Delete key in the tree deletes, as the menu item does.
    UserPanelBox->OnKeyDown = [this](ui::TComponent* s, std::uint16_t& key, ui::TShiftState shift) {
      form_.UserPanelBoxKeyDown(s, key, shift);
    };
    // The find command asks through the console's search dialog.
    SearchDialog = [](TSearchCriteria& criteria) {
      TAccountSearchForm* dialog = AccountSearchForm();
      return dialog && dialog->Execute(criteria.AccountText, criteria.DomainText, criteria.AccountType);
    };
    pages_.push_back(std::make_unique<TDomainPage>(*this));
    pages_.push_back(std::make_unique<TUserAccountPage>(*this));
    pages_.push_back(std::make_unique<TGroupPage>(*this));
    pages_.push_back(std::make_unique<TMailingListPage>(*this));
    pages_.push_back(std::make_unique<TListServerPage>(*this));
    pages_.push_back(std::make_unique<TExecutablePage>(*this));
    pages_.push_back(std::make_unique<TRemoteAccountPage>(*this));
    pages_.push_back(std::make_unique<TStaticRoutePage>(*this));
    pages_.push_back(std::make_unique<TNotificationPage>(*this));
    pages_.push_back(std::make_unique<TCatalogPage>(*this));
    BindMailboxItems();
    // The file fields' buttons open their files through the main window's
    // list-file handlers.
    for (const TFileButton& file : FileButtons) {
      if (file.Browse) file.Button->OnClick = [this](ui::TComponent* s) { form_.ListFileButtonClick(s); };
      else file.Button->OnClick = [this](ui::TComponent* s) { form_.ListFileViewClick(s); };
    }
    BindBlackWhiteSheets();
  }
  // Opens the black and white list of the domain or account shown when its
  // "B&&W List" sheet is the active one: the sheet (Tag 28 for the domain,
  // 19 for an account) goes to the main window's list-file handler, which
  // docks the list page into it.
  void BWDomainSheetShow() override {
    ui::TTabSheet* sheet = nullptr;
    if (DomainPanel->Visible()) {
      auto* domainSheet = Find<ui::TTabSheet>("BWDomainSheet");
      if (domainSheet && DomainPageControl->ActivePage() == domainSheet) {
        sheet = domainSheet;
        sheet->Tag = 28;
      }
    } else {
      for (const char* name : kBWAccountSheets) {
        auto* accountSheet = Find<ui::TTabSheet>(name);
        ui::TPageControl* pages = accountSheet ? accountSheet->PageControl() : nullptr;
        if (!pages || !pages->Visible() || pages->ActivePage() != accountSheet) continue;
        sheet = accountSheet;
        sheet->Tag = 19;
        break;
      }
      // An account whose record could not be read shows no list.
      if (sheet && OpenedPosition() < 0) {
        form_.Services.Page(TSettingsPageKind::BlackWhite).OpenList("", 69, sheet);
        return;
      }
    }
    if (sheet) form_.ListFileViewClick(sheet);
  }
  ~TConsoleFrameAccounts() override {
    form_.Services.SetAccounts(nullptr);
    pages_.clear();  // each page unregisters itself
  }

 private:
  // The main window's mailbox items open the selected user's queue.
  void BindMailboxItems() {
    for (ui::TMenuItem* item : {form_.UsersMailboxItem, form_.UsersSpamFolderItem})
      item->OnClick = [this](ui::TComponent* s) { UserPanelBoxDblClick(s->Tag); };
  }

  // The account kinds' "B&&W List" sheets in the order they are tried, and
  // their "Active" boxes.
  static constexpr const char* kBWAccountSheets[] = {"BWUserSheet",    "BWListSheet", "BWListServSheet",
                                                     "BWCatalogSheet", "BWExecSheet", "BWNotifySheet",
                                                     "BWStaticSheet",  "BWGroupSheet"};
  void BindBlackWhiteSheets() {
    // Choosing a sheet may show a list; switching a list's "Active" box
    // changes what its buttons allow.
    for (int kind = 0; kind < kPageKindCount; ++kind)
      if (ui::TPageControl* pages = PageControlOf(kind))
        pages->OnChange = [this](ui::TComponent*) { BWDomainSheetShow(); };
    for (const char* name : {"UserBW", "ListBW", "ListServBW", "CatalogBW", "ExecBW", "NotifyBW", "GroupBW", "StaticBW"})
      if (auto* box = Find<ui::TCheckBox>(name)) {
        ui::TNotifyEvent change = box->OnChange;
        box->OnChange = [this, change](ui::TComponent* s) {
          if (change) change(s);
          form_.Services.Page(TSettingsPageKind::BlackWhite).RefreshButtons();
        };
      }
  }

  TConfigForm& form_;
  std::vector<std::unique_ptr<IAccountPage>> pages_;
};

}  // namespace

TDataAccess& TConfigFormAccountsHost::Data() { return form_.Data; }
ui::TForm& TConfigFormAccountsHost::MessageForm() { return form_; }
ui::TWinControl* TConfigFormAccountsHost::AccountsPanel() { return form_.AccountsPanel; }
ui::TImageList* TConfigFormAccountsHost::SharedImages() { return form_.ImageList; }
void TConfigFormAccountsHost::EnableDeleteItem(bool on) { form_.EnableDeleteItem(on); }
void TConfigFormAccountsHost::EnableNewAccountItems(bool on) { form_.EnableNewAccountItems(on); }
void TConfigFormAccountsHost::EnableCopyCutItems(bool on) { form_.EnableCopyCutItems(on); }
void TConfigFormAccountsHost::EnableStatisticsItem(bool on, int tag) { form_.EnableStatisticsItem(on, tag); }
void TConfigFormAccountsHost::EnableUserItems(bool on) { form_.EnableUserItems(on); }
void TConfigFormAccountsHost::EnableMakePrimaryItem(bool on) { form_.EnableMakePrimaryItem(on); }
void TConfigFormAccountsHost::EnablePasteItem(bool on) { form_.EnablePasteItem(on); }
bool TConfigFormAccountsHost::PasteItemEnabled() const { return form_.PasteItem && form_.PasteItem->Enabled(); }
std::int32_t TConfigFormAccountsHost::SavedTreeWidth() const { return form_.Prefs.Record.UserPanelWidth(); }
void TConfigFormAccountsHost::SaveTreeWidth(std::int32_t width) { form_.Prefs.Record.SetUserPanelWidth(width); }

bool TConfigFormAccountsHost::CheckConfigFileChanged() { return form_.CheckConfigFileChanged(); }

bool TConfigFormAccountsHost::ApplySettings() {
  form_.ApplySettings(true, false);
  return !form_.OperationFailed;
}

void TConfigFormAccountsHost::ReloadAll() { form_.RefreshItemClick(nullptr); }

void TConfigFormAccountsHost::ShowAccountsPanel() {
  if (form_.CurrentContent != form_.AccountsPanel) form_.ShowPanel("AccountsPanel", form_.AccountsPanel, false);
}

void TConfigFormAccountsHost::ShowUserQueue(const std::string& address, int folder) {
  IMonitor& monitor = form_.Services.Monitor();
  monitor.SelectMailboxQueue(address, folder);
  // The queue view reads the mailbox again when it shows.
  monitor.ResetLoaded();
  form_.ShowPanel("MessageQueuePanel", nullptr, false);
}

bool TConfigFormAccountsHost::SettingChecked(const std::string& name) const {
  auto* box = dynamic_cast<ui::TCheckBox*>(form_.FindComponent(name));
  return box && box->Checked();
}

void RegisterAccountsFrame() {
  ConsoleForms().Register("TAccountDeleteForm",
                          [](ui::TApplication& app) { return app.CreateForm<TAccountDeleteForm>(); });
  // The members panel and the member dialog are made with the other forms,
  // before the frame whose pages show the panel.
  ConsoleForms().Register("TListMembersForm", [](ui::TApplication& app) { return app.Make<TListMembersForm>(""); });
  ConsoleForms().Register("TMemberItemForm", [](ui::TApplication& app) { return app.Make<TMemberItemForm>(""); });
  ConsoleForms().SetAccountsFrameFactory([](ui::TApplication& app, TConfigForm& main) -> IAccountsFrame* {
    return new TConsoleFrameAccounts(&app, main);
  });
}
