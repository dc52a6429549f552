/*
 * Drives the wizards: the list of wizards in the main window's panel and the modal wizard window.
 * Opening a wizard starts a session, WindowShow runs its first step, and each Next or Back turns
 * the session's request into a run on the background task. StepDone then shows the page, rebuilds
 * one native control per editable form field and carries out the page's actions. CurrentForms
 * reads those controls back into the forms for the next step. A generation counter, raised on each
 * run and on closing, makes a late result of a dropped step count for nothing.
 */
#include "console/forms/WizardForm.h"

#include <map>

#include "console/ControlKit.h"
#include "console/NavigationTree.h"
#include "console/PageRow.h"
#include "console/forms/ConfigForm.h"
#include "console/php/PhpScriptEngine.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/XMLUnit.h"
#include "store/settings/ServerPaths.h"
#include "ui/BackgroundTask.h"

using namespace ui;

namespace {

TWizardForm* instance = nullptr;

constexpr int kRowHeight = 27;
constexpr int kLabelWidth = 170;
constexpr int kMemoHeight = 64;

// An empty folder stays an empty string instead of being converted, so the folder helpers below
// still get an empty value when no preference is set.
std::string NativeFolder(const std::string& folder) { return folder.empty() ? folder : NativePath(folder); }

// Case-insensitive suffix test in which only the text's end is lowered, so tail must be given in
// lower case: "Page.HTML" matches ".html", and a text shorter than the tail never matches.
bool EndsWith(const std::string& text, const char* tail) {
  const std::string t(tail);
  if (text.size() < t.size()) return false;
  return LowerCase(std::string_view(text).substr(text.size() - t.size())) == t;
}

}  // namespace

TWizardForm* WizardForm() { return instance; }

TWizardForm::TWizardForm(TComponent* owner) : TForm(owner) {
  SetName("WizardForm");
  SetCaption("Wizard");
  Position = poMainFormCenter;
  SetBounds(0, 0, 640, 480);
  KeyPreview = true;

  WizardList = Make<TListView>("WizardList", this);
  WizardList->SetViewStyle(vsIcon);
  WizardList->SetAlign(alClient);
  WizardList->OnDblClick = [this](TComponent* s) { WizardListDblClick(s); };

  ButtonsPanel = Make<TPanel>("ButtonsPanel", this);
  ButtonsPanel->SetAlign(alBottom);
  ButtonsPanel->SetHeight(41);
  BusyLabel = Make<TLabel>("BusyLabel", ButtonsPanel);
  BusyLabel->SetCaption("Please wait...");
  BusyLabel->SetBounds(8, 12, 200, 17);
  BusyLabel->Hide();
  auto* right = Make<TPanel>("ButtonsRightPanel", ButtonsPanel);
  right->SetBevelOuter(bvNone);
  right->SetAlign(alRight);
  right->SetWidth(296);
  const TControlKit kit(*this);
  BackButton = kit.Button("BackButton", right, "< Back", 4, 8, 90, 25);
  BackButton->OnClick = [this](TComponent* s) { BackButtonClick(s); };
  NextButton = kit.Button("NextButton", right, "Next >", 98, 8, 90, 25);
  NextButton->SetDefault(true);
  NextButton->OnClick = [this](TComponent* s) { NextButtonClick(s); };
  CancelButton = kit.Button("CancelButton", right, "Cancel", 200, 8, 90, 25);
  CancelButton->OnClick = [this](TComponent* s) { CancelButtonClick(s); };

  DebugPanel = Make<TPanel>("DebugPanel", this);
  DebugPanel->SetAlign(alRight);
  DebugPanel->SetWidth(260);
  CodeEdit = Make<TMemo>("CodeEdit", DebugPanel);
  CodeEdit->SetAlign(alClient);
  CodeEdit->SetWordWrap(false);
  CodeEdit->WantTabs = true;
  auto* debugButtons = Make<TPanel>("DebugButtonsPanel", DebugPanel);
  debugButtons->SetAlign(alBottom);
  debugButtons->SetHeight(33);
  LoadDebugButton = Make<TButton>("LoadDebugButton", debugButtons);
  LoadDebugButton->SetCaption("Load Debug Code");
  LoadDebugButton->SetBounds(4, 4, 120, 25);
  LoadDebugButton->OnClick = [this](TComponent* s) { LoadDebugButtonClick(s); };
  SourceButton = Make<TButton>("SourceButton", debugButtons);
  SourceButton->SetCaption("Page Source");
  SourceButton->SetBounds(130, 4, 120, 25);
  SourceButton->OnClick = [this](TComponent* s) { SourceButtonClick(s); };
  DebugSplitter = Make<TSplitter>("DebugSplitter", this);
  DebugSplitter->SetAlign(alRight);

  FieldsPanel = Make<TPanel>("FieldsPanel", this);
  FieldsPanel->SetAlign(alBottom);
  // Starts collapsed and hidden; BuildFieldControls sizes and shows it only when a page has
  // fields.
  FieldsPanel->SetHeight(0);
  FieldsPanel->Hide();

  BrowserPanel = Make<TPanel>("BrowserPanel", this);
  BrowserPanel->SetAlign(alClient);
  WebBrowser = Make<TWebBrowser>("WebBrowser", BrowserPanel);
  WebBrowser->SetAlign(alClient);

  OnShow = [this](TComponent*) { WindowShow(); };
  // KeyPreview lets the form see Esc first; zeroing the key consumes it, and the window closes
  // with mrCancel, the same result as Cancel.
  OnKeyDown = [this](TComponent*, std::uint16_t& key, TShiftState) {
    if (key != VK_ESCAPE) return;
    key = 0;
    SetModalResult(mrCancel);
  };
  task_ = std::make_unique<TBackgroundTask>(*this, kWizardStepMessage);
  instance = this;
}

TWizardForm::~TWizardForm() {
  // The engine's thread may still run a step: wait for it before the form goes.
  task_.reset();
  // Clears the Wizard page, if one is registered, and the wizard service, so the main window keeps
  // no pointer to this form once it is gone.
  if (TConfigForm* main = ConfigForm()) {
    if (main->Services.HasPage(TSettingsPageKind::Wizard)) main->Services.SetPage(TSettingsPageKind::Wizard, nullptr);
    main->Services.SetWizards(nullptr);
  }
  if (instance == this) instance = nullptr;
}

void TWizardForm::AfterConstruction() {
  if (TConfigForm* main = ConfigForm()) {
    // The list lives in the main window's WizardPanel, not in this form, and shares that window's
    // large image list so icons added in FillWizardList show there; both services are registered
    // before the base class finishes construction.
    if (TPanel* panel = main->ContentPanelNamed("WizardPanel")) WizardList->SetParent(panel);
    WizardList->SetLargeImages(main->LargeImageList);
    main->Services.SetPage(TSettingsPageKind::Wizard, this);
    main->Services.SetWizards(this);
  }
  TForm::AfterConstruction();
}

// True while a step is being handled, or while the task thread still runs one, which after a close
// may be a dropped step whose result will be ignored.
bool TWizardForm::StepBusy() const { return busy_ || task_->Busy(); }

void TWizardForm::LoadWizards(bool clear) {
  if (clear) groups_.clear();
  std::string preference;
  if (TConfigForm* main = ConfigForm()) preference = main->Prefs.WizardDir;
  // The user's wizard folder preference and the install folder are both passed to pick the folder;
  // clear empties groups_ first, otherwise the existing groups are handed over as they are.
  LoadWizardFolder(WizardFolder(NativeFolder(preference), NativeFolder(InstallFolder())), groups_);
  loaded_ = true;
}

void TWizardForm::FillWizardList() {
  TConfigForm* main = ConfigForm();
  WizardList->BeginUpdate();
  WizardList->Clear();
  for (TWizardGroup& group : groups_) {
    for (TWizard& w : group.Wizards) {
      TListItem* item = WizardList->AddItem();
      item->SetCaption(w.Name);
      int image = w.IconIndex;
      // A wizard with its own icon file gets a new image in the main window's image list (image 0
      // without a main window); otherwise its IconIndex is used.
      if (!w.IconFile.empty()) image = main ? ::AddImageFromSpec(*main->LargeImageList, w.IconFile, "") : 0;
      item->SetImageIndex(image);
      // Data points into an element of groups_, so after groups_ changes the list must be refilled
      // before WizardListDblClick reads it.
      item->Data = &w;
    }
  }
  WizardList->EndUpdate();
}

void TWizardForm::EnsureWizardList() {
  // Loads only while no groups are known, so a folder with no wizards is searched again each time
  // the page is entered.
  if (!groups_.empty()) return;
  LoadWizards(false);
  FillWizardList();
}

void TWizardForm::WizardListDblClick(TComponent*) {
  TListItem* item = WizardList->Selected();
  if (!item || !item->Data) return;
  // Passes only the ID: OpenWizard looks the wizard up in groups_ again and works on its own copy.
  OpenWizard(static_cast<const TWizard*>(item->Data)->ID);
}

void TWizardForm::TakeBrowserBack() {
  // Acts only after NavigateUrl has lent the panel to the main window's URLPanel.
  if (!browserLent_) return;
  BrowserPanel->SetParent(this);
  BrowserPanel->SetAlign(alClient);
  browserLent_ = false;
  if (TConfigForm* main = ConfigForm()) {
    if (main->URLLabel) main->URLLabel->Show();
    main->LastURL.clear();  // the URL panel shows the page again when next chosen
  }
}

void TWizardForm::OpenWizard(const std::string& id) {
  // Reset first so that an unknown ID opens an empty wizard rather than the previous one.
  wizard_ = TWizard{};
  TakeBrowserBack();
  if (const TWizard* found = FindWizard(groups_, id)) wizard_ = *found;
  SetCaption(wizard_.Name);
  session_ = TWizardSession{};
  session_.Open(wizard_);
  if (wizard_.Debug) CodeEdit->SetText(wizard_.Code);
  // Blocks until the window closes; WindowShow starts the first step meanwhile, and the lines
  // below run only after the close.
  ShowModal();
  // Closing drops whatever step still runs.
  ++generation_;
  open_ = false;
  // A request queued behind a dropped step is discarded, the busy cursor taken in Run is released
  // once, and the field controls go with the page.
  pending_.reset();
  if (busy_) Application().EndBusy();
  busy_ = false;
  ClearFieldControls();
}

void TWizardForm::WindowShow() {
  DebugPanel->SetVisible(wizard_.Debug);
  DebugSplitter->SetVisible(wizard_.Debug);
  std::string php, install = NativeFolder(InstallFolder());
  if (TConfigForm* main = ConfigForm()) php = main->Prefs.PHPDir;
  // Configured only when no test engine is given; ConfigurePhpScriptEngine takes effect only
  // before the PHP engine first starts, so a later change of the PHP folder preference does not
  // reach it.
  if (!engine_) ConfigurePhpScriptEngine(PhpFolder(NativeFolder(php), install));
  open_ = true;
  // open_ is set before the step starts so that StepDone accepts its result.
  StartWizard(wizard_.Code);
}

void TWizardForm::StartWizard(const std::string& code) { Run(session_.BeginStart(code)); }

void TWizardForm::Run(TScriptRequest request) {
  // busy_ may already be true when a request follows a dropped step, so the busy cursor is taken
  // only once for the whole stretch of work.
  if (!busy_) Application().BeginBusy();
  busy_ = true;
  // Each run gets a new number, and only the result carrying the current one is shown: run 5
  // closed by Cancel becomes stale when OpenWizard raises the counter to 6.
  const unsigned generation = ++generation_;
  UpdateButtons();
  if (task_->Busy()) {  // a dropped step still runs; this one follows it
    pending_ = std::make_unique<TScriptRequest>(std::move(request));
    return;
  }
  IScriptEngine* engine = engine_ ? engine_ : &PhpScriptEngine();
  // The request and generation are captured by value for the thread, which hands back a TApply
  // that calls StepDone with the result.
  task_->Start([this, engine, request = std::move(request), generation](const std::atomic<bool>&) {
    TScriptResult result = engine->Run(request);
    return TBackgroundTask::TApply([this, result = std::move(result), generation] { StepDone(result, generation); });
  });
}

void TWizardForm::StepDone(const TScriptResult& result, unsigned generation) {
  if (pending_) {
    // The queued request was numbered when Run stored it: with generation_ at 5 it drops to 4 here
    // and Run brings it back to 5, and the dropped step's own result is ignored.
    TScriptRequest next = std::move(*pending_);
    pending_.reset();
    --generation_;  // Run counts it again
    Run(std::move(next));
    return;
  }
  // A stale result, or one arriving after the window closed, is dropped without touching busy_,
  // which the close already cleared.
  if (generation != generation_ || !open_) return;
  busy_ = false;
  Application().EndBusy();
  const TWizardPage page = session_.EndStep(result);
  ShowPage(page);
  DoActions(page.Actions);
  // Focus moves to Next only when the page asks for it and Next is still enabled after
  // UpdateButtons.
  if (page.FocusNext && NextButton->Enabled()) NextButton->SetFocus();
}

void TWizardForm::ShowPage(const TWizardPage& page) {
  html_ = page.Html;
  // The forms are parsed from the page before the browser gets its text, and the field controls
  // are then rebuilt from those forms.
  forms_ = ReadHtmlForms(html_);
  WebBrowser->SetText(PageText(html_));
  BuildFieldControls();
  UpdateButtons();
}

void TWizardForm::UpdateButtons() {
  BusyLabel->SetVisible(busy_);
  NextButton->SetCaption(session_.NextCaption);
  BackButton->SetCaption(session_.BackCaption);
  CancelButton->SetCaption(session_.CancelCaption);
  // While a step runs, Next, Back and Load Debug Code stay disabled whatever the session says.
  NextButton->SetEnabled(!busy_ && session_.NextEnabled);
  BackButton->SetEnabled(!busy_ && session_.BackEnabled);
  // A step that takes long can always be left.
  CancelButton->SetEnabled(busy_ || session_.CancelEnabled);
  LoadDebugButton->SetEnabled(!busy_);
}

void TWizardForm::ClearFieldControls() {
  // Freed in reverse creation order, so each radio button goes before the group panel it sits in.
  for (auto it = fieldComponents_.rbegin(); it != fieldComponents_.rend(); ++it) (*it)->Free();
  fieldComponents_.clear();
  fields_.clear();
  FieldsPanel->SetHeight(0);
  FieldsPanel->Hide();
}

void TWizardForm::BuildFieldControls() {
  ClearFieldControls();
  // Fields are laid out at least 400 wide even when the panel is narrower.
  const int width = std::max(FieldsPanel->Width(), 400);
  int top = 4;
  // Radio buttons are grouped by form index and field name, so radios of the same name in two
  // different forms form separate groups.
  std::map<std::pair<std::size_t, std::string>, TPanel*> radioGroups;
  // The counter is never reset, so control names stay unique across rebuilt pages.
  const auto name = [this](const char* kind) { return std::string(kind) + std::to_string(++fieldCounter_); };
  const auto remember = [this](TComponent* c) {
    fieldComponents_.push_back(c);
    return c;
  };
  for (std::size_t f = 0; f < forms_.size(); ++f) {
    for (std::size_t i = 0; i < forms_[f].Elements.size(); ++i) {
      const THtmlFormElement& e = forms_[f].Elements[i];
      if (!FormElementEditable(e)) continue;
      const std::string caption = e.Label.empty() ? e.Name : e.Label;
      TControl* control = nullptr;
      if (e.Kind == THtmlFieldKind::Radio) {
        TPanel*& group = radioGroups[{f, e.Name}];
        if (!group) {
          auto* label = Make<TLabel>(name("WizardFieldLabel"), FieldsPanel);
          remember(label);
          label->SetCaption(e.Name);
          label->SetBounds(8, top + 4, kLabelWidth - 8, 17);
          group = Make<TPanel>(name("WizardRadioGroup"), FieldsPanel);
          remember(group);
          group->SetBevelOuter(bvNone);
          group->SetBounds(kLabelWidth, top, width - kLabelWidth - 8, kRowHeight - 4);
          // Tag holds the x position of the group's next radio button; each button takes 124
          // pixels, so the third starts at 248.
          group->Tag = 0;
          top += kRowHeight;
        }
        auto* radio = Make<TRadioButton>(name("WizardField"), group);
        radio->SetCaption(e.Label.empty() ? e.Value : e.Label);
        radio->SetBounds(static_cast<int>(group->Tag), 2, 120, 19);
        group->Tag += 124;
        radio->SetChecked(e.Checked);
        control = radio;
      } else {
        const bool box = e.Kind == THtmlFieldKind::CheckBox;
        if (!box) {
          auto* label = Make<TLabel>(name("WizardFieldLabel"), FieldsPanel);
          remember(label);
          label->SetCaption(caption);
          label->SetBounds(8, top + 4, kLabelWidth - 8, 17);
        }
        // Check boxes carry their own caption and start at the left edge; other fields sit to the
        // right of a 170-wide label, so with width 400 an edit is 222 wide and a check box 384.
        const int left = box ? 8 : kLabelWidth, w = width - left - 8;
        switch (e.Kind) {
          case THtmlFieldKind::CheckBox: {
            auto* check = Make<TCheckBox>(name("WizardField"), FieldsPanel);
            check->SetCaption(caption);
            check->SetChecked(e.Checked);
            check->SetBounds(left, top, w, 21);
            control = check;
            break;
          }
          case THtmlFieldKind::TextArea: {
            auto* memo = Make<TMemo>(name("WizardField"), FieldsPanel);
            memo->SetText(e.Value);
            memo->SetBounds(left, top, w, kMemoHeight);
            // Together with the kRowHeight added below, a memo row advances top by 68 (64 + 4)
            // instead of 27.
            top += kMemoHeight - kRowHeight + 4;
            control = memo;
            break;
          }
          case THtmlFieldKind::Select: {
            auto* list = Make<TComboBox>(name("WizardField"), FieldsPanel);
            list->SetStyle(csDropDownList);
            std::vector<std::string> items;
            int selected = -1;
            for (std::size_t o = 0; o < e.Options.size(); ++o) {
              items.push_back(e.Options[o].Text);
              if (selected < 0 && e.Options[o].Selected) selected = static_cast<int>(o);
            }
            // Without a selected option, a single-choice list shows its first item; a multiple
            // list or an empty one shows none (-1).
            if (selected < 0 && !e.Multiple && !items.empty()) selected = 0;
            list->SetItems(std::move(items));
            list->SetItemIndex(selected);
            list->SetBounds(left, top, w, 23);
            control = list;
            break;
          }
          default: {
            auto* edit = Make<TEdit>(name("WizardField"), FieldsPanel);
            edit->SetText(e.Value);
            if (e.Kind == THtmlFieldKind::Password) edit->SetPasswordChar(U'*');
            edit->SetBounds(left, top, w, 23);
            control = edit;
            break;
          }
        }
        top += kRowHeight;
      }
      // A disabled field still gets a control and an entry in fields_, but the control is greyed
      // out.
      if (e.Disabled) control->SetEnabled(false);
      remember(control);
      fields_.push_back({f, i, control});
    }
  }
  // The height is top plus 4: a page with one edit ends with top at 31 and a 35-high panel, and a
  // page with no fields hides it.
  FieldsPanel->SetHeight(fields_.empty() ? 0 : top + 4);
  FieldsPanel->SetVisible(!fields_.empty());
}

TWizardForms TWizardForm::CurrentForms() const {
  // Works on a copy of the parsed forms, so the page's original values stay untouched for the next
  // read.
  std::vector<THtmlForm> forms = forms_;
  for (const TFieldControl& field : fields_) {
    THtmlFormElement& e = forms[field.Form].Elements[field.Element];
    // TCheckBox is tested before the edit kinds, and a radio button writes only its own element's
    // Checked.
    if (auto* check = dynamic_cast<TCheckBox*>(field.Control)) {
      e.Checked = check->Checked();
    } else if (auto* radio = dynamic_cast<TRadioButton*>(field.Control)) {
      e.Checked = radio->Checked();
    } else if (auto* list = dynamic_cast<TComboBox*>(field.Control)) {
      // Only the option at ItemIndex is marked; an index of -1 clears them all.
      for (std::size_t o = 0; o < e.Options.size(); ++o) e.Options[o].Selected = static_cast<int>(o) == list->ItemIndex();
    } else if (auto* edit = dynamic_cast<TCustomEdit*>(field.Control)) {
      e.Value = edit->Text();
    }
  }
  TWizardForms out;
  for (const THtmlForm& form : forms) {
    auto& fields = out.emplace_back();
    // Every element goes out, including those that got no control, so hidden fields reach the next
    // step unchanged.
    for (const THtmlFormElement& e : form.Elements) fields.push_back({e.Name, FormElementValue(e)});
  }
  return out;
}

void TWizardForm::NextButtonClick(TComponent*) {
  if (busy_ || !NextButton->Enabled()) return;
  // A finished session closes the window with mrOk instead of running another step.
  if (session_.Finished()) {
    SetModalResult(mrOk);
    return;
  }
  Run(session_.BeginNext(CurrentForms()));
}

void TWizardForm::BackButtonClick(TComponent*) {
  if (busy_ || !BackButton->Enabled()) return;
  // BeginBack may give no request, in which case nothing runs.
  if (std::optional<TScriptRequest> request = session_.BeginBack()) Run(std::move(*request));
}

void TWizardForm::CancelButtonClick(TComponent*) { SetModalResult(mrCancel); }

void TWizardForm::LoadDebugButtonClick(TComponent*) {
  // Restarts the session with the edited text; ignored while a step runs.
  if (!busy_) StartWizard(CodeEdit->Text());
}

void TWizardForm::SourceButtonClick(TComponent*) {
  if (TConfigForm* main = ConfigForm()) main->Services.Editor().ShowText("Page Source", html_);
}

void TWizardForm::DoActions(const std::vector<TWizardAction>& actions) {
  TConfigForm* main = ConfigForm();
  if (!main) return;
  for (TWizardAction action : actions) {
    switch (action) {
      case TWizardAction::ReloadAccounts:
        // The accounts tree is reloaded at once when its panel shows; otherwise it is only marked
        // as not loaded.
        if (main->CurrentContent == main->AccountsPanel) main->Services.Accounts().ReloadAccountsTree();
        else main->Services.Accounts().SetTreeLoaded(false);
        break;
      case TWizardAction::ReloadConfig:
        main->RefreshItemClick(this);
        break;
      case TWizardAction::ConfigChanged:
        main->ConfigChange(this);
        break;
      case TWizardAction::None:
        break;
    }
  }
}

void TWizardForm::NavigateUrl(const std::string& url) {
  std::string address = url;
  // An address with no "//" that is not an absolute path is taken as relative to the install
  // folder.
  if (address.find("//") == std::string::npos && !IsAbsolutePath(address))
    address = NativeFolder(InstallFolder()) + address;
  // A box of no window of the console's, with the system's own title.
  MsgBox(address, "", 0);
  TConfigForm* main = ConfigForm();
  if (main && main->URLPanel) {
    BrowserPanel->SetParent(main->URLPanel);
    BrowserPanel->SetAlign(alClient);
    browserLent_ = true;
    if (main->URLLabel) main->URLLabel->Hide();
  }
  // The browser fetches nothing: a local page is read here, an address on
  // the network shows as its link text.
  std::string path = address;
  if (path.rfind("file://", 0) == 0) path = path.substr(7);
  if (path.find("//") == std::string::npos) {
    const std::string text = LoadFileToString(NativePath(path));
    if (!text.empty()) {
      // Only .htm and .html files are shown as markup; any other text is escaped and wrapped in
      // pre, and an empty or unreadable file falls through to the link.
      WebBrowser->SetText(EndsWith(path, ".htm") || EndsWith(path, ".html") ? text : "<pre>" + XMLEscape(text) + "</pre>");
      return;
    }
  }
  // Network addresses, and local files that give no text, show as an escaped link.
  WebBrowser->SetText("<p><a href=\"" + XMLEscape(address) + "\">" + XMLEscape(address) + "</a></p>");
}

// Built on first call and returned by reference; it ties this form's factory to the Wizard page
// kind and the WizardPanel.
const TPageRow& WizardFormRow() {
  static const TPageRow row{.FormName = "TWizardForm",
                            .CreationRank = 53,
                            .Factory = CreateConsoleForm<TWizardForm>,
                            .Page = TSettingsPageKind::Wizard,
                            .Panel = "WizardPanel"};
  return row;
}
