// The main window's ways into the server file editor: "Open File...", the
// list-file buttons and menu items (ListFileTags.h) and the browse buttons
// of the accounts frame's file fields.
#include <string>
#include <string_view>

#include "console/ConsoleStartup.h"
#include "console/ListFileTags.h"
#include "console/forms/ConfigForm.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "store/accounts/DomainList.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerPaths.h"

using namespace ui;

namespace {

std::string FirstItem(const std::string& text) { return Trim(text.substr(0, text.find(';'))); }

std::string MakeDataFileName(const std::string& domain, const std::string& aliases) {
  return MakeRemoteAccountFileName(domain, aliases);
}

}  // namespace

void TConfigForm::OpenItemClick(TComponent* /*Sender*/) {
  TOpenDialog dialog(nullptr);
  dialog.Filter = "All files (*.*)|*.*";
  if (!dialog.Execute() || dialog.FileName.empty()) return;
  Services.Editor().OpenFile(dialog.FileName, "", TEditorOptions{});
}

void TConfigForm::ListFileViewClick(TComponent* Sender) {
  if (!Sender) return;
  const int tag = Sender->Tag;
  const TListFileRow* row = FindListFileRow(tag);
  if (!row) return;

  TListFileContext context;
  context.ConfigFolder = ConfigFolder();
  context.InstallFolder = InstallFolder();
  const std::string spam = SpamFolderOverride();
  context.SpamFolder = spam.empty() ? InstallFolder() + "spam\\" : IncludeSlash(spam);
  IAccountsFrame& accounts = Services.Accounts();
  if (Services.HasAccounts()) {
    const int domain = accounts.DomainIndex();
    if (domain >= 0) context.DomainName = GetDomainName(domain);
    if (std::string alias; accounts.FieldText(TFrameField::ShownAlias, alias)) context.FirstAlias = FirstItem(alias);
    // Only a user has a mailbox field; the other kinds' folders are made of
    // the domain and the alias (the user page's field may still hold the
    // user shown before).
    std::string mailbox;
    if (accounts.AccountKind() == 0 && accounts.FieldText(TFrameField::MailboxPath, mailbox) && !mailbox.empty())
      MailboxPath(mailbox, false, "", context.MailboxFolder);
    context.RemoteDataFile = accounts.RemoteDataFile();
  }
  const bool hasField = row->Field != TFrameField::None && accounts.FieldText(row->Field, context.Field);
  // The domain edit shows a name's display form; its files are the stored
  // ("xn--") name's.
  if (hasField && row->Field == TFrameField::DomainName) context.Field = ConvertDomainIDN(Trim(context.Field), true);

  const TListFileTarget target = ResolveListFile(tag, context, &MakeDataFileName);
  if (target.NewField && hasField) accounts.SetFieldText(row->Field, *target.NewField);
  if (target.NewRemoteDataFile) Services.Accounts().SetRemoteDataFile(*target.NewRemoteDataFile);
  if (target.Action == TListFileAction::BlackWhite) {
    // The global list shows in its area on the filtering panel, a domain's
    // or an account's on the sheet that asked. A list whose file cannot be
    // named is opened empty, so the sheet never shows another one's rules.
    TWinControl* host = tag == 10 ? Find<TWinControl>("BWPanelArea") : dynamic_cast<TTabSheet*>(Sender);
    Services.Page(TSettingsPageKind::BlackWhite).OpenList(target.Path, target.Kind, host);
    return;
  }
  if (target.Path.empty()) return;

  switch (target.Action) {
    case TListFileAction::Editor: {
      TEditorOptions options;
      options.ReadOnly = target.ReadOnly;
      Services.Editor().OpenFile(target.Path, target.Example, options);
      break;
    }
    case TListFileAction::AccountDefaults:
      Services.Accounts().EditOptionsFile(target.Path, target.Kind, false);
      break;
    case TListFileAction::DomainRights:
      Services.Accounts().EditDomainRights(target.Path, "");
      break;
    case TListFileAction::HeaderFooter:
      Services.Dialogs().EditHeaderFooterFile(target.Path);
      break;
    case TListFileAction::BlackWhite:  // above
      break;
    case TListFileAction::None: break;
  }
}

void TConfigForm::ListFileButtonClick(TComponent* Sender) {
  if (!Sender) return;
  TFrameField field;
  switch (Sender->Tag) {
    case 1: field = TFrameField::ListFile; break;
    case 2: field = TFrameField::SubListFile; break;
    case 5: field = TFrameField::ListServHelp; break;
    case 6: field = TFrameField::ListServerList; break;
    case 7: field = TFrameField::Allow; break;
    case 8: field = TFrameField::Leave; break;
    default: return;
  }
  if (std::string text; !Services.Accounts().FieldText(field, text)) return;
  TOpenDialog dialog(nullptr);
  dialog.Filter = "All files (*.*)|*.*";
  if (dialog.Execute() && !dialog.FileName.empty()) Services.Accounts().SetFieldText(field, dialog.FileName);
}

void TConfigForm::HelpButtonClick(TComponent* /*Sender*/) {
  for (TControl* control = ActiveControl(); control; control = control->Parent()) {
    if (!control->HelpKeyword.empty()) {
      Application().Help().ShowKeyword(Application().HelpFile, control->HelpKeyword);
      return;
    }
    if (control->HelpContext != 0) {
      Application().Help().ShowContext(Application().HelpFile, control->HelpContext);
      return;
    }
  }
}

void TConfigForm::BindListFileButtons() {
  for (const TListFileButton& button : kListFileButtons) {
    auto* control = Find<TControl>(button.Name);
    if (!control) continue;
    control->Tag = button.Tag;
    control->OnClick = [this](TComponent* s) { ListFileViewClick(s); };
  }
}
