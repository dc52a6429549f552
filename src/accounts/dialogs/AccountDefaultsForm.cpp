/*
 * Implements a dialog that edits an option file against an XML schema. EditOptionsFile chooses
 * which tabs show. LoadOptions parses the schema and the current file, and builds one
 * TOptionsEditor row per schema option on the Domains and Users tabs. After OK, SaveOptions
 * collects each tab's values and writes the file locally or to the server. schema_ holds the
 * option lists between load and save, and the editor rows follow its order, so values pair with
 * options by position.
 */
#include "accounts/dialogs/AccountDefaultsForm.h"

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/TLocalizationStrings.h"
#include "foundation/FileUnit.h"
#include "store/remote/RemoteFiles.h"
#include "store/settings/ServerPaths.h"
#include "console/PageRow.h"

using namespace ui;

namespace {

TAccountDefaultsForm* accountDefaultsInstance = nullptr;

// Row n sits at y = 22 + 26n. For example, row 2 starts at 74 and its caption at 78.
constexpr int kEditorCaptionWidth = 250;
constexpr int kEditorValueWidth = 200;
constexpr int kEditorRowHeight = 26;
constexpr int kEditorTitleHeight = 22;

// Shown when the schema cannot be read: the dialog then has no options to
// offer, and saving would empty the file.
constexpr const char* kSchemaUnreadableText = "The list of account options (%s) cannot be read.";

}  // namespace

TAccountDefaultsForm& AccountDefaultsForm() {
  if (!accountDefaultsInstance) Application().CreateForm<TAccountDefaultsForm>();
  return *accountDefaultsInstance;
}

// -- The option rows -----------------------------------------------------------

TOptionsEditor::TOptionsEditor(TComponent* owner) : TPanel(owner) {
  SetBevelOuter(bvNone);
  // The panel scrolls once the rows outgrow it.
  SetAutoScroll(true);
  const TControlKit kit(*this);
  kit.Label("", this, "Option", 4, 2, kEditorCaptionWidth, kEditorTitleHeight - 4);
  kit.Label("", this, "Value", 8 + kEditorCaptionWidth, 2, kEditorValueWidth, kEditorTitleHeight - 4);
}

void TOptionsEditor::Clear() {
  // Each row holds exactly one of Pick or Edit; the other is null and is skipped.
  for (TRow& row : rows_) {
    row.Caption->Free();
    if (row.Pick) row.Pick->Free();
    if (row.Edit) row.Edit->Free();
  }
  rows_.clear();
}

void TOptionsEditor::AddRow(const TOptionDef& option, const std::string& shown) {
  // The position comes from the current row count, so rows must be added in display order after
  // Clear.
  const int y = kEditorTitleHeight + static_cast<int>(rows_.size()) * kEditorRowHeight;
  TRow row;
  row.Caption = Make<TLabel>("", this);
  row.Caption->SetCaption(option.Caption);
  row.Caption->SetBounds(4, y + 4, kEditorCaptionWidth, kEditorRowHeight - 6);
  if (option.PickList()) {
    row.Pick = Make<TComboBox>("", this);
    row.Pick->SetStyle(csDropDown);
    row.Pick->SetItems(option.Choices);
    row.Pick->SetBounds(8 + kEditorCaptionWidth, y, kEditorValueWidth, kEditorRowHeight - 2);
    // A value that matches a choice selects it. Any other value stays as typed text, which the
    // csDropDown style accepts.
    const int index = row.Pick->IndexOf(shown);
    if (index >= 0) row.Pick->SetItemIndex(index);
    else row.Pick->SetText(shown);
  } else {
    row.Edit = Make<TEdit>("", this);
    row.Edit->SetBounds(8 + kEditorCaptionWidth, y, kEditorValueWidth, kEditorRowHeight - 2);
    row.Edit->SetText(shown);
  }
  rows_.push_back(row);
}

// at() throws std::out_of_range for a row outside the list; the accessors below do the same.
std::string TOptionsEditor::Caption(int row) const { return rows_.at(static_cast<std::size_t>(row)).Caption->Caption(); }

TWinControl* TOptionsEditor::ValueControl(int row) const {
  const TRow& r = rows_.at(static_cast<std::size_t>(row));
  return r.Pick ? static_cast<TWinControl*>(r.Pick) : r.Edit;
}

std::string TOptionsEditor::Value(int row) const {
  const TRow& r = rows_.at(static_cast<std::size_t>(row));
  return r.Pick ? r.Pick->Text() : r.Edit->Text();
}

void TOptionsEditor::SetValue(int row, const std::string& text) {
  const TRow& r = rows_.at(static_cast<std::size_t>(row));
  if (r.Pick) r.Pick->TextFromUser(text);
  else r.Edit->SetText(text);
}

// One value per row, in row order, which is the schema's option order that CollectOptions pairs
// them with.
std::vector<std::string> TOptionsEditor::Values() const {
  std::vector<std::string> values;
  for (int i = 0; i < RowCount(); ++i) values.push_back(Value(i));
  return values;
}

// -- The dialog ----------------------------------------------------------------

TAccountDefaultsForm::TAccountDefaultsForm(TComponent* owner) : TForm(owner) {
  SetName("AccountDefaultsForm");
  SetCaption("Options");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 520, 460);
  OptionsGroup = Make<TGroupBox>("OptionsGroup", this);
  OptionsGroup->SetCaption("Options");
  OptionsGroup->SetBounds(8, 8, 504, 402);
  AccountsControl = Make<TPageControl>("AccountsControl", OptionsGroup);
  AccountsControl->SetBounds(8, 20, 488, 374);
  DomainsSheet = Make<TTabSheet>("DomainsSheet", AccountsControl);
  DomainsSheet->SetCaption("Domains");
  DomainsEditor = Make<TOptionsEditor>("DomainsEditor", DomainsSheet);
  DomainsEditor->SetAlign(alClient);
  UsersSheet = Make<TTabSheet>("UsersSheet", AccountsControl);
  UsersSheet->SetCaption("Users");
  AccountsEditor = Make<TOptionsEditor>("AccountsEditor", UsersSheet);
  AccountsEditor->SetAlign(alClient);
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(356, 420, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(437, 420, 75, 25);
  accountDefaultsInstance = this;
}

TAccountDefaultsForm::~TAccountDefaultsForm() {
  if (accountDefaultsInstance == this) accountDefaultsInstance = nullptr;
}

// LoadOptions reads this file again on every load.
std::string TAccountDefaultsForm::SchemaFile() { return InstallFolder() + "xml\\accountdefaults.xml"; }

void TAccountDefaultsForm::ShowError(const std::string& text) {
  TMessageBoxRequest request;
  request.Owner = this;
  request.Text = text;
  request.Caption = "Error";
  request.Kind = TMsgKind::Error;
  Application().Dialogs().MessageBox(request);
}

bool TAccountDefaultsForm::EditOptionsFile(const std::string& fileName, int sections, bool localOnly) {
  fileName_ = fileName;
  remote_ = RemoteMode && !localOnly;
  // Example: both flags show both tabs and open on Domains. With neither flag set, both tabs are
  // hidden.
  const bool domains = (sections & kDomainsSection) != 0;
  const bool users = (sections & kUsersSection) != 0;
  DomainsSheet->SetTabVisible(domains);
  UsersSheet->SetTabVisible(users);
  if (domains) AccountsControl->SetActivePage(DomainsSheet);
  else if (users) AccountsControl->SetActivePage(UsersSheet);
  // A failed load returns before the dialog shows. Cancel returns false and writes nothing.
  if (!LoadOptions()) return false;
  if (ShowModal() != mrOk) return false;
  return SaveOptions();
}

bool TAccountDefaultsForm::LoadOptions() {
  DomainsEditor->Clear();
  AccountsEditor->Clear();
  // The tables of an earlier schema go first, so that nothing can be
  // written under their names.
  schema_ = {};
  const std::string schemaText = LoadFileToString(SchemaFile());
  const std::optional<TOptionSchema> schema =
      ParseOptionSchema(schemaText, [](std::string_view key) { return GetRegisteredString(key); });
  if (!schema) {
    std::string text = kSchemaUnreadableText;
    // Fills the single %s of the fixed text with the schema path.
    text.replace(text.find("%s"), 2, SchemaFile());
    ShowError(text);
    return false;
  }
  std::string values;
  TFetchResult loaded;
  if (remote_) {
    TServerFileEdit file;
    loaded = file.Fetch(fileName_, values);
  } else {
    loaded = LoadLocalFile(fileName_, values);
  }
  // Only Failed stops the load. Any other result continues with the text that was read, even if it
  // is empty.
  if (loaded == TFetchResult::Failed) {
    ShowError(remote_ ? MessageTexts::cCommandError : MessageTexts::cCommandErr);
    return false;
  }
  // Committed only once both reads have succeeded.
  schema_ = *schema;
  const std::vector<std::string> lines = OptionLines(values);
  TOptionsEditor* editors[2] = {DomainsEditor, AccountsEditor};
  // Sections[0] fills the Domains tab and Sections[1] the Users tab. SaveOptions reads them back
  // through osDomain and osUser, so those indices must be 0 and 1 for values to meet their own
  // options.
  for (int s = 0; s < 2; ++s)
    for (const TOptionDef& option : schema_.Sections[s])
      editors[s]->AddRow(option, OptionShownValue(option, FindOptionValue(lines, option.Name)));
  return true;
}

bool TAccountDefaultsForm::SaveOptions() {
  // The written text is the user options followed by the domain options.
  const std::string text = CollectOptions(schema_.Sections[osUser], AccountsEditor->Values()) +
                           CollectOptions(schema_.Sections[osDomain], DomainsEditor->Values());
  bool stored;
  if (remote_) {
    stored = PutRemoteFile(fileName_, text, text.empty(), true);
  } else {
    // Deleting a file that is not there leaves what was asked for.
    stored = SaveStringToFile(text, fileName_, true) || (text.empty() && FileSizeOf(fileName_) < 0);
  }
  // The dialog has already closed at this point, so a failure only shows the error and makes
  // EditOptionsFile return false.
  if (!stored) ShowError(remote_ ? MessageTexts::cCommandError : MessageTexts::cCommandErr);
  return stored;
}

const TPageRow& AccountDefaultsFormRow() {
  static const TPageRow row{.FormName = "TAccountDefaultsForm", .CreationRank = 62, .Factory = CreateConsoleForm<TAccountDefaultsForm>};
  return row;
}
