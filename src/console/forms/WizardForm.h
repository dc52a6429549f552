#pragma once
// TWizardForm: the wizards in the console. Two faces:
// - the wizard list, placed into the main window's WizardPanel: the wizards
//   of the wizard folder as large icons, loaded the first time the panel is
//   entered (the page kind Wizard: FormShow is EnsureWizardList); a double
//   click opens that wizard;
// - the wizard window itself, modal: the page a step produced, with the
//   controls of its form fields below it, and "< Back", "Next >" and
//   "Cancel". In debug mode the program text shows beside it with "Load
//   Debug Code" (run the edited text) and "Page Source".
// The steps and what they carry are TWizardSession's (console/WizardEngine.h);
// this form shows them. The page shows read-only in the browser control,
// without its form controls; each field the page's forms offer gets a native
// control of its own (edit, password edit, memo, check box, radio buttons of
// one name together, drop-down list), and Next carries their values on.
// Hidden fields are carried unchanged; buttons show no control.
//
// A step's program runs on the engine's thread (TBackgroundTask): meanwhile
// the console shows the busy cursor and the buttons are disabled; Cancel and
// Esc close the window at once, and a result that comes after that is
// dropped. The page's requests to the console (reload the accounts, reload
// the settings, mark the settings changed) are carried out when its step
// ends.
//
// The browser also shows the web-page nodes of the navigation tree
// (IWizards::NavigateUrl): it is lent to the main window's URLPanel and
// comes back into the window when a wizard opens. A local page is read
// from its file; the browser fetches nothing from the network, so an
// address on the network shows as a link text.
//
// Everything runs on the user-interface thread.
#include <memory>
#include <string>
#include <vector>

#include "console/HtmlFormReader.h"
#include "console/ShellServices.h"
#include "console/WizardEngine.h"
#include "ui/UI.h"

namespace ui {
class TBackgroundTask;
}

inline constexpr std::uint32_t kWizardStepMessage = 0x520;

class TWizardForm : public ui::TForm, public ISettingsPage, public IWizards {
 public:
  explicit TWizardForm(ui::TComponent* owner);
  ~TWizardForm() override;
  UI_CLASS(TWizardForm)
  void AfterConstruction() override;

  ui::TComponent* Form() const override { return const_cast<TWizardForm*>(this); }
  void FormShow() override { EnsureWizardList(); }
  void NavigateUrl(const std::string& url) override;

  void LoadWizards(bool clear);
  void FillWizardList();
  void EnsureWizardList();
  // Opens the first wizard of that ID (an unknown one: an empty page) modally.
  void OpenWizard(const std::string& id);
  void StartWizard(const std::string& code);
  void NextButtonClick(ui::TComponent* Sender);
  void BackButtonClick(ui::TComponent* Sender);
  void CancelButtonClick(ui::TComponent* Sender);
  void LoadDebugButtonClick(ui::TComponent* Sender);
  void SourceButtonClick(ui::TComponent* Sender);
  void WizardListDblClick(ui::TComponent* Sender);

  // The engine the steps run in (the embedded PHP engine unless a test
  // gives another); not owned.
  void SetScriptEngine(IScriptEngine* engine) { engine_ = engine; }
  // A step is running.
  bool StepBusy() const;
  const TWizardSession& Session() const { return session_; }
  const std::vector<TWizardGroup>& Groups() const { return groups_; }
  const std::string& PageHtml() const { return html_; }
  // The field controls of the page shown, in the order of its forms.
  struct TFieldControl {
    std::size_t Form;
    std::size_t Element;
    ui::TControl* Control;
  };
  const std::vector<TFieldControl>& FieldControls() const { return fields_; }
  // The forms of the page as they stand now, with what the user entered.
  TWizardForms CurrentForms() const;

  ui::TListView* WizardList = nullptr;  // in the main window's WizardPanel
  ui::TPanel* BrowserPanel = nullptr;
  ui::TWebBrowser* WebBrowser = nullptr;
  ui::TPanel* FieldsPanel = nullptr;
  ui::TPanel* DebugPanel = nullptr;
  ui::TMemo* CodeEdit = nullptr;
  ui::TButton* LoadDebugButton = nullptr;
  ui::TButton* SourceButton = nullptr;
  ui::TSplitter* DebugSplitter = nullptr;
  ui::TPanel* ButtonsPanel = nullptr;
  ui::TLabel* BusyLabel = nullptr;
  ui::TButton* BackButton = nullptr;
  ui::TButton* NextButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  void WindowShow();
  void WindowClose();
  void Run(TScriptRequest request);
  void StepDone(const TScriptResult& result, unsigned generation);
  void ShowPage(const TWizardPage& page);
  void BuildFieldControls();
  void ClearFieldControls();
  void UpdateButtons();
  void DoActions(const std::vector<TWizardAction>& actions);
  void TakeBrowserBack();

  std::vector<TWizardGroup> groups_;
  bool loaded_ = false;
  TWizard wizard_;  // the one opened
  TWizardSession session_;
  IScriptEngine* engine_ = nullptr;
  std::unique_ptr<ui::TBackgroundTask> task_;
  unsigned generation_ = 0;       // of the step whose result counts
  bool open_ = false;             // the window shows
  bool busy_ = false;
  std::unique_ptr<TScriptRequest> pending_;  // waits for a dropped step to end
  std::string html_;
  std::vector<THtmlForm> forms_;
  std::vector<TFieldControl> fields_;
  std::vector<ui::TComponent*> fieldComponents_;
  bool browserLent_ = false;
  int fieldCounter_ = 0;
};

TWizardForm* WizardForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& WizardFormRow();
