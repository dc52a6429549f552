#include "accounts/frame/ConfigFormAccounts.h"

#include "accounts/frame/DomainPage.h"
#include "accounts/pages/AccountPageKit.h"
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
    // The file fields' buttons open their files through the main window's
    // list-file handlers.
    for (const TFileButton& file : FileButtons) {
      if (file.Browse) file.Button->OnClick = [this](ui::TComponent* s) { form_.ListFileButtonClick(s); };
      else file.Button->OnClick = [this](ui::TComponent* s) { form_.ListFileViewClick(s); };
    }
  }
  ~TConsoleFrameAccounts() override {
    form_.Services.SetAccounts(nullptr);
    pages_.clear();  // each page unregisters itself
  }

 private:
  TConfigForm& form_;
  std::vector<std::unique_ptr<IAccountPage>> pages_;
};

}  // namespace

TDataAccess& TConfigFormAccountsHost::Data() { return form_.Data; }
ui::TForm& TConfigFormAccountsHost::MessageForm() { return form_; }
ui::TWinControl* TConfigFormAccountsHost::AccountsPanel() { return form_.AccountsPanel; }
void TConfigFormAccountsHost::EnableDeleteItem(bool on) { form_.EnableDeleteItem(on); }
void TConfigFormAccountsHost::EnableNewAccountItems(bool on) { form_.EnableNewAccountItems(on); }
void TConfigFormAccountsHost::EnableCopyCutItems(bool on) { form_.EnableCopyCutItems(on); }
void TConfigFormAccountsHost::EnableStatisticsItem(bool on, int tag) { form_.EnableStatisticsItem(on, tag); }
void TConfigFormAccountsHost::EnableUserItems(bool on) { form_.EnableUserItems(on); }
void TConfigFormAccountsHost::EnableMakePrimaryItem(bool on) { form_.EnableMakePrimaryItem(on); }
std::int32_t TConfigFormAccountsHost::SavedTreeWidth() const { return form_.Prefs.Record.UserPanelWidth(); }
void TConfigFormAccountsHost::SaveTreeWidth(std::int32_t width) { form_.Prefs.Record.SetUserPanelWidth(width); }

bool TConfigFormAccountsHost::CheckConfigFileChanged() { return form_.CheckConfigFileChanged(); }
void TConfigFormAccountsHost::ApplySettings() { form_.ApplySettings(true, false); }
void TConfigFormAccountsHost::ShowAccountsPanel() { form_.ShowPanel("AccountsPanel", form_.AccountsPanel, false); }
bool TConfigFormAccountsHost::SettingChecked(const std::string& name) const {
  auto* box = dynamic_cast<ui::TCheckBox*>(form_.FindComponent(name));
  return box && box->Checked();
}

void RegisterAccountsFrame() {
  ConsoleForms().SetAccountsFrameFactory([](ui::TApplication& app, TConfigForm& main) -> IAccountsFrame* {
    return new TConsoleFrameAccounts(&app, main);
  });
}
