#include "accounts/frame/ConfigFormAccounts.h"

#include "accounts/dialogs/AccessControlListForm.h"
#include "accounts/dialogs/AccountDefaultsForm.h"
#include "accounts/dialogs/AccountDeleteForm.h"
#include "accounts/dialogs/CatalogForm.h"
#include "accounts/dialogs/CatalogItemForm.h"
#include "accounts/dialogs/DomainAdminForm.h"
#include "accounts/dialogs/GWAccountForm.h"
#include "accounts/dialogs/GlobalGWForm.h"
#include "accounts/dialogs/IMAPSettingForm.h"
#include "accounts/dialogs/SharedFolderItemForm.h"
#include "accounts/dialogs/SharedFoldersForm.h"
#include "accounts/dialogs/WinNTUsersForm.h"

#include "accounts/frame/DomainPage.h"
#include "accounts/pages/AccountPageKit.h"
#include "accounts/pages/ListMembersForm.h"
#include "accounts/pages/RemoteAccountPage.h"
#include "accounts/pages/UserAccountPage.h"
#include "accounts/pages/UserGroupsForm.h"
#include "console/forms/AccountSearchForm.h"
#include "console/PageHost.h"
#include "console/TConsolePreferences.h"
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
  TConsoleFrameAccounts(ui::TComponent* owner, IPageHost& host)
      : THostHolder{std::make_unique<TConfigFormAccountsHost>(host)}, TFrameAccounts(owner, *Host), host_(host) {
    // The Delete key in the tree deletes, as the menu item does.
    UserPanelBox->OnKeyDown = [this](ui::TComponent* s, std::uint16_t& key, ui::TShiftState shift) {
      host_.UserPanelBoxKeyDown(s, key, shift);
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
    // The file fields' buttons open their files through the main window's
    // list-file handlers.
    for (const TFileButton& file : FileButtons) {
      if (file.Browse) file.Button->OnClick = [this](ui::TComponent* s) { host_.ListFileButtonClick(s); };
      else file.Button->OnClick = [this](ui::TComponent* s) { host_.ListFileViewClick(s); };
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
        host_.HostServices().Page(TSettingsPageKind::BlackWhite).OpenList("", 69, sheet);
        return;
      }
    }
    if (sheet) host_.ListFileViewClick(sheet);
  }
  void EditDomainRights(const std::string& fileName, const std::string& fallbackFileName) override {
    DomainAdminForm().EditRights(fileName, fallbackFileName);
  }
  ~TConsoleFrameAccounts() override {
    host_.HostServices().SetAccounts(nullptr);
    pages_.clear();  // each page unregisters itself
  }

 private:
  // The account kinds' "B&&W List" sheets in the order they are tried, and
  // their "Active" boxes.
  static constexpr const char* kBWAccountSheets[] = {"BWUserSheet",    "BWListSheet", "BWListServSheet",
                                                     "BWCatalogSheet", "BWExecSheet", "BWNotifySheet",
                                                     "BWStaticSheet",  "BWGroupSheet"};
  void BindBlackWhiteSheets() {
    // Choosing a sheet may show a list; switching a list's "Active" box
    // changes what its buttons allow. A page's own sheet handler (the
    // "Members" and "Groups" panels) runs first. The pages without one give
    // the chosen sheet the focus through the main window; the user, mailing
    // list and group pages' own handlers do that themselves.
    for (int kind = 0; kind < kPageKindCount; ++kind)
      if (ui::TPageControl* pages = PageControlOf(kind)) {
        ui::TNotifyEvent change = pages->OnChange;
        const bool focus = kind != kPageUser && kind != kPageMailingList && kind != kPageGroup;
        pages->OnChange = [this, change, focus](ui::TComponent* s) {
          if (focus) host_.PageControlFocusChange(s);
          if (change) change(s);
          BWDomainSheetShow();
        };
      }
    for (const char* name : {"UserBW", "ListBW", "ListServBW", "CatalogBW", "ExecBW", "NotifyBW", "GroupBW", "StaticBW"})
      if (auto* box = Find<ui::TCheckBox>(name)) {
        ui::TNotifyEvent change = box->OnChange;
        box->OnChange = [this, change](ui::TComponent* s) {
          if (change) change(s);
          host_.HostServices().Page(TSettingsPageKind::BlackWhite).RefreshButtons();
        };
      }
  }

  IPageHost& host_;
  std::vector<std::unique_ptr<IAccountPage>> pages_;
};

}  // namespace

TDataAccess& TConfigFormAccountsHost::Data() { return *host_.DataAccess(); }
ui::TForm& TConfigFormAccountsHost::MessageForm() { return *host_.HostForm(); }
ui::TWinControl* TConfigFormAccountsHost::AccountsPanel() { return host_.ContentPanelNamed("AccountsPanel"); }
ui::TImageList* TConfigFormAccountsHost::SharedImages() { return host_.FunctionImages(); }
void TConfigFormAccountsHost::EnableDeleteItem(bool on) { host_.EnableDeleteItem(on); }
void TConfigFormAccountsHost::EnableNewAccountItems(bool on) { host_.EnableNewAccountItems(on); }
void TConfigFormAccountsHost::EnableCopyCutItems(bool on) { host_.EnableCopyCutItems(on); }
void TConfigFormAccountsHost::EnableStatisticsItem(bool on, int tag) { host_.EnableStatisticsItem(on, tag); }
void TConfigFormAccountsHost::EnableUserItems(bool on) { host_.EnableUserItems(on); }
void TConfigFormAccountsHost::EnableMakePrimaryItem(bool on) { host_.EnableMakePrimaryItem(on); }
void TConfigFormAccountsHost::EnablePasteItem(bool on) { host_.EnablePasteItem(on); }
ui::TMenuItem* TConfigFormAccountsHost::PopupAccountsMenu(int x, int y) { return host_.PopupAccountsMenu(x, y); }

std::int32_t TConfigFormAccountsHost::SavedTreeWidth() const {
  const TConsolePreferences* prefs = host_.ConsolePreferences();
  return prefs ? prefs->UserPanelWidth() : 0;
}

void TConfigFormAccountsHost::SaveTreeWidth(std::int32_t width) {
  if (TConsolePreferences* prefs = host_.ConsolePreferences()) prefs->SetUserPanelWidth(width);
}

bool TConfigFormAccountsHost::CheckConfigFileChanged() { return host_.CheckConfigFileChanged(); }

bool TConfigFormAccountsHost::ApplySettings() {
  host_.ApplySettings(true, false);
  return !host_.DataAccess()->OperationFailed;
}

void TConfigFormAccountsHost::ReloadAll() { host_.RefreshItemClick(nullptr); }

void TConfigFormAccountsHost::ShowAccountsPanel() {
  ui::TPanel* panel = host_.ContentPanelNamed("AccountsPanel");
  if (host_.CurrentContentControl() != panel) host_.ShowPanel("AccountsPanel", panel, false);
}

void TConfigFormAccountsHost::ShowUserQueue(const std::string& address, int folder) {
  IMonitor& monitor = host_.HostServices().Monitor();
  monitor.SelectMailboxQueue(address, folder);
  // The queue view reads the mailbox again when it shows.
  monitor.ResetLoaded();
  host_.ShowPanel("MessageQueuePanel", nullptr, false);
}

bool TConfigFormAccountsHost::SettingChecked(const std::string& name) const {
  ui::TForm* form = host_.HostForm();
  auto* box = form ? dynamic_cast<ui::TCheckBox*>(form->FindComponent(name)) : nullptr;
  return box && box->Checked();
}

void RegisterAccountsFrame() {
  ConsoleForms().Register(AccountDeleteFormRow());
  ConsoleForms().Register(DomainAdminFormRow());
  // The members panel and the member dialog are made with the other forms,
  // before the frame whose pages show the panel.
  ConsoleForms().Register(ListMembersFormRow());
  ConsoleForms().Register(MemberItemFormRow());
  ConsoleForms().Register(CatalogFormRow());
  ConsoleForms().Register(CatalogItemFormRow());
  ConsoleForms().Register(IMAPSettingFormRow());
  ConsoleForms().Register(SharedFoldersFormRow());
  ConsoleForms().Register(AccessControlListFormRow());
  ConsoleForms().Register(SharedFolderItemFormRow());
  ConsoleForms().Register(GlobalGWFormRow());
  ConsoleForms().Register(GWAccountFormRow());
  ConsoleForms().Register(UserGroupsFormRow());
  ConsoleForms().Register(AccountDefaultsFormRow());
  ConsoleForms().Register(WinNTUsersFormRow());
  ConsoleForms().SetAccountsFrameFactory([](ui::TApplication& app, IPageHost& host) -> IAccountsFrame* {
    return new TConsoleFrameAccounts(&app, host);
  });
}
