/*
 * Builds and runs the user account page. The constructor takes the table page's page control and
 * fills seven sheets with controls, most of them made by name only and found later through the
 * frame. It also hooks the sheet change so that entering the Groups sheet loads the user's
 * memberships. Open reuses the table page's Open, then refreshes the groups when that sheet is
 * already active. The button handlers open dialogs over a copy of the held comment, the IMAP
 * options, a generated password or the domain rights file. They write back only on OK, and report
 * the change through the frame.
 */
#include "accounts/pages/UserAccountPage.h"

#include "accounts/dialogs/CommentForm.h"
#include "accounts/dialogs/DomainAdminForm.h"
#include "accounts/dialogs/IMAPSettingForm.h"
#include "accounts/dialogs/PassGenForm.h"
#include "accounts/pages/UserGroupsForm.h"
#include "console/PageHost.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "store/accounts/DomainList.h"

#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "store/accounts/DomainList.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"

using namespace ui;

TUserAccountPage::TUserAccountPage(TFrameAccounts& frame)
    : TTableAccountPage(frame, kPageUser, kUserPageControls, "UserAliasEdit") {
  // The base class owns the page control; CreateComponents adds its sheets to it, so this pointer
  // has to be set first.
  UserPageControl = PageControl();
  CreateComponents();
  // Focus follows the chosen sheet. The groups are loaded only when their sheet is entered,
  // because the address they need comes from the alias edit as it stands at that moment.
  UserPageControl->OnChange = [this](TComponent*) {
    if (TTabSheet* active = UserPageControl->ActivePage()) active->SetFocus();
    if (UserPageControl->ActivePage() == UserGroupsSheet) ShowUserGroups();
  };
}

void TUserAccountPage::Open(const TAccountPageTarget& target) {
  TTableAccountPage::Open(target);
  // Opening another user while Groups is already the active sheet fires no OnChange, so the new
  // user's memberships are loaded here instead.
  if (UserPageControl->ActivePage() == UserGroupsSheet) ShowUserGroups();
}

void TUserAccountPage::ShowUserGroups() {
  TUserGroupsForm* panel = UserGroupsForm();
  // UserGroupsForm() returns null until the groups form has been made; the page then shows nothing
  // on that sheet.
  if (!panel) return;
  // The address is the first alias in the edit, "@" and the name of the frame's current domain,
  // all lower-cased; with two aliases only the first is used. An empty alias gives an address that
  // starts with "@", which the groups form takes as having no alias, so it disables its list.
  const std::string address =
      LowerCase(FirstListItem(UserAliasEdit->Text()) + "@" + GetDomainName(frame_.DomainIndex()));
  panel->AttachToSheet(address, UserGroupsSheet);
}

void TUserAccountPage::CreateComponents() {
  // Every sheet lays out from x 8 and y 8. NextRow(y) moves y down one row in place, which is why
  // a button placed with plain y right afterwards lands on the row just made.
  const int x = 8;
  int y = 8;

  UserSheet = Sheet("UserSheet", "User");
  UserAliasEdit = Edit("UserAliasEdit", UserSheet, "Alias:", x, y);
  UserAliasEdit->Tag = kTagUserAlias;
  NameEdit = Edit("NameEdit", UserSheet, "Full name:", x, NextRow(y));
  CommentButton = Button("CommentButton", UserSheet, "Comment...", x + kLabelWidth + 224, y, 90);
  CommentButton->OnClick = [this](TComponent* s) { CommentButtonClick(s); };
  // Controls made without keeping the pointer are reached later by name through the frame's Find;
  // the handlers below depend on "MailBoxPathEdit" and "ConfirmEdit" keeping these exact names.
  Edit("MailboxEdit", UserSheet, "Username:", x, NextRow(y));
  PassEdit = Edit("PassEdit", UserSheet, "Password:", x, NextRow(y));
  PassEdit->SetPasswordChar(U'*');
  GenPassButton = Button("GenPassButton", UserSheet, ":", x + kLabelWidth + 224, y, 28);
  GenPassButton->OnClick = [this](TComponent* s) { GenPassButtonClick(s); };
  PassEdit->Tag = kTagPassword;
  Edit("ConfirmEdit", UserSheet, "Confirm password:", x, NextRow(y))->SetPasswordChar(U'*');
  Combo("AuthMode", UserSheet, "Mode:", x, NextRow(y), {"Standard", "NT Domain", "Active Directory", "Any Password"});
  Edit("AuthModeValueEdit", UserSheet, "Authentication value:", x, NextRow(y));
  Combo("UserType", UserSheet, "Permissions:", x, NextRow(y), {"Standard", "Domain Administrator", "Administrator"});
  DomainIndexButton = Button("DomainIndexButton", UserSheet, "Rights...", x + kLabelWidth + 224, y, 90);
  DomainIndexButton->OnClick = [this](TComponent* s) { DomainIndexButtonClick(s); };
  Combo("AccountDisabled", UserSheet, "State:", x, NextRow(y),
        {"Enabled", "Disabled (Login)", "Disabled (Login, Receive)", "Disabled (Tarpitting)"});
  Edit("AltEmail", UserSheet, "Alternate e-mail:", x, NextRow(y));
  Edit("SIPEdit", UserSheet, "SIP numbers:", x, NextRow(y));

  y = 8;
  TTabSheet* mailbox = Sheet("MailboxSheet", "Mailbox");
  auto* kind = Group("MailboxGroup", mailbox, "Mailbox", x, y, 440, 130);
  Radio("MailBoxPathRadio", kind, "Mailbox path:", 8, 20);
  // MailBoxPathEdit in this group is the folder that the Rules... and Rights... handlers resolve.
  Edit("MailBoxPathEdit", kind, nullptr, kLabelWidth, 20);
  Combo("AccountType", kind, "Type:", 8, 48, {"POP3", "IMAP", "IMAP & POP3"});
  Radio("RemoteAddressRadio", kind, "Remote address:", 8, 76);
  Edit("RemoteAddressEdit", kind, nullptr, kLabelWidth, 76);
  Radio("NULLBox", kind, "NULL", 8, 102);
  IMAPSettingButton = Button("IMAPSettingButton", mailbox, "Rules...", x + 450, y + 48, 80);
  IMAPSettingButton->OnClick = [this](TComponent* s) { IMAPSettingButtonClick(s); };
  y = 146;
  Edit("ForwardToEditA", mailbox, "Forward to:", x, y);
  Edit("IncommingMailEdit", mailbox, "Copy incoming mail:", x, NextRow(y));
  Edit("OutgoingMailEdit", mailbox, "Copy outgoing mail:", x, NextRow(y));
  Check("XEnvelopeToBox", mailbox, "Use X-Envelope-To", x, NextRow(y));

  y = 8;
  TTabSheet* responder = Sheet("ResponderSheet", "Responder");
  Combo("RespondBox", responder, "Mode:", x, y,
        {"Do not respond", "Respond always", "Respond once", "Respond after a period"});
  NumberEdit("RespondPeriodValue", responder, "Period:", x, NextRow(y));
  Edit("ReplyFromEdit", responder, "Reply from:", x, NextRow(y));
  Check("ReplyOnlyBox", responder, "Reply only if to me", x, NextRow(y));
  Edit("RespondWithEdit", responder, "Respond with:", x, NextRow(y));
  // Tag 1 here, and Tag 2 on the notification file's "..." button, tell the frame's shared
  // RespondEditButtonClick which file edit it is serving.
  TButton* respondFile = Button("RespondEditButton", responder, "...", x + kLabelWidth + 224, y, 28);
  respondFile->Tag = 1;
  respondFile->OnClick = [this](TComponent* s) { frame_.RespondEditButtonClick(s); };
  // The list-file buttons get no click handler here; ListFileButton registers each one with the
  // frame together with its row tag.
  ListFileButton("RespondButView", responder, "Responder File...", x + kLabelWidth + 256, y, 3);
  Edit("RespondPeriodFrom", responder, "Respond from (yyyy/mm/dd):", x, NextRow(y), 100);
  DateButton("RespondFromBut", responder, x + kLabelWidth + 104, y, 3);
  Edit("RespondPeriodTo", responder, "Respond to (yyyy/mm/dd):", x, NextRow(y), 100);
  DateButton("RespondToBut", responder, x + kLabelWidth + 104, y, 4);
  ListFileButton("NoRespondFor", responder, "No Responder For...", x + kLabelWidth, NextRow(y), 23);

  y = 8;
  TTabSheet* limits = Sheet("LimitsSheet", "Limits");
  // The Limits captions are longer, so a wider label column is set, and the edits on the same rows
  // are placed at LabelWidth() rather than at the constant.
  SetLabelWidth(kWideLabelWidth);
  Check("LimitMailBox", limits, "Mailbox size (MB):", x, y);
  NumberEdit("LimitSizeEdit", limits, nullptr, x + LabelWidth(), y);
  NumberEdit("MaxMessageSize", limits, "Max message size (MB):", x, NextRow(y));
  NumberEdit("MBSendLimit", limits, "Send out data limit (MB/Day):", x, NextRow(y));
  NumberEdit("NumberSendLimit", limits, "Send out messages limit (#/Day):", x, NextRow(y));
  Check("AccountValid", limits, "Expires on (yyyy/mm/dd):", x, NextRow(y));
  Edit("ValidTill", limits, nullptr, x + LabelWidth(), y, 100);
  DateButton("ValidTillDate", limits, x + LabelWidth() + 104, y, 2);
  Check("ValidityWarning", limits, "Notify before expiration (Days):", x, NextRow(y));
  NumberEdit("ValidityWarningEdit", limits, nullptr, x + LabelWidth(), y);
  Edit("ValidityFileEdit", limits, "Notification file:", x, NextRow(y), 180);
  TButton* validityFile = Button("ValdityButtonFile", limits, "...", x + LabelWidth() + 184, y, 28);
  validityFile->Tag = 2;
  validityFile->OnClick = [this](TComponent* s) { frame_.RespondEditButtonClick(s); };
  ListFileButton("ValidityButtonView", limits, "Notification File...", x + LabelWidth() + 216, y, 4);
  NumberEdit("ExpireInactiveEdit", limits, "Expires if inactive (Days):", x, NextRow(y));
  Check("DeleteExpire", limits, "Delete account when expired", x, NextRow(y));
  Check("DeleteMailOlderBox", limits, "Delete mail older than (Days):", x, NextRow(y));
  NumberEdit("DeleteMailEdit", limits, nullptr, x + LabelWidth(), y);
  Check("ForwardMailBox", limits, "Forward mail older than (Days):", x, NextRow(y));
  NumberEdit("ForwardMailEdit", limits, nullptr, x + LabelWidth(), y);
  Edit("ForwardOlderEdit", limits, "To:", x, NextRow(y));

  y = 8;
  TTabSheet* options = Sheet("OptionsSheet", "Options");
  Label(options, "Services Access", x, y);
  // The list is filled from kServicesAccessRows in table order, so an item's index matches its
  // row; every check toggle marks the page changed through the frame.
  ServicesAccessList = frame_.Make<TCheckListBox>("ServicesAccessList", options);
  std::vector<std::string> items;
  for (const TServicesAccessRow& row : kServicesAccessRows) items.emplace_back(row.item);
  ServicesAccessList->SetItems(std::move(items));
  ServicesAccessList->SetBounds(x, y + 24, 220, 170);
  ServicesAccessList->OnClickCheck = [this](TComponent* s) { frame_.UserChange(s); };
  y += 200;
  Check("SendLocalOnly", options, "Send only to local domains", x, y);
  Check("SpamAdmin", options, "Spam administrator", x, NextRow(y));
  ListFileButton("SpamAdminUsers", options, "Mailboxes...", x + kLabelWidth + 48, y, 54);
  Combo("SpamFolderMode", options, "Spam folder:", x, NextRow(y),
        {"Default", "Do not use Spam folder", "Use Spam folder"});
  Check("ETRNBox", options, "ETRN/ATRN account", x, NextRow(y));

  // Left empty: the groups form moves its own panel into this sheet when it is attached.
  UserGroupsSheet = Sheet("UserGroupsSheet", "Groups");

  // The doubled ampersand shows a single literal "&" in the tab caption instead of marking an
  // accelerator key.
  TTabSheet* bw = Sheet("BWUserSheet", "B&&W List");
  Check("UserBW", bw, "Active", x, 8);

  // A newly made page starts on the User sheet.
  UserPageControl->SetActivePageIndex(0);
}

void TUserAccountPage::ListFileButton(const char* name, TWinControl* parent, const char* caption, int x, int y,
                                      int tag) {
  // Every list-file button is 130 wide; the false stored next to the button is passed to the frame
  // as it stands.
  TButton* button = Button(name, parent, caption, x, y, 130);
  button->Tag = tag;
  frame_.FileButtons.push_back({button, false});
}

void TUserAccountPage::DateButton(const char* name, TWinControl* parent, int x, int y, int tag) {
  TButton* button = Button(name, parent, "...", x, y, 28);
  button->Tag = tag;
  // The click goes to the main window's calendar, which reads the button's Tag to know which date
  // edit to fill.
  button->OnClick = [](TComponent* s) { PageHost().ToButtonClick(s); };
}

void TUserAccountPage::CommentButtonClick(TComponent* Sender) {
  // The dialog edits a copy of the comment, so Cancel leaves the held record untouched; only OK
  // writes it back and marks the page changed.
  std::string comment = Held().Comment;
  if (!CommentForm().Edit(frame_.UserLabel->Caption(), comment)) return;
  Held().Comment = comment;
  frame_.UserChange(Sender);
}

void TUserAccountPage::IMAPSettingButtonClick(TComponent* Sender) {
  // Without the mailbox path edit there is no folder to resolve, so the button does nothing.
  auto* mailboxEdit = frame_.Find<TEdit>("MailBoxPathEdit");
  if (!mailboxEdit) return;
  std::string rulesFile;
  // MailboxPath resolves the edit's folder into rulesFile, and the result serves as a folder
  // prefix, so "rules.dat" is appended to it directly.
  MailboxPath(mailboxEdit->Text(), false, "", rulesFile);
  // A folder that would leave the mail root has no rules to edit.
  if (rulesFile.empty()) return;
  rulesFile += "rules.dat";
  // The dialog title reads "Full name <alias@domain>", each part taken as the first list item of
  // its edit.
  const std::string title = FirstListItem(NameEdit->Text()) + " <" + FirstListItem(UserAliasEdit->Text()) + "@" +
                            GetDomainName(frame_.DomainIndex()) + ">";
  // As with the comment, the options text is edited as a copy and stored only on OK.
  std::string options = Held().Fields[TAccountFieldId::IMAPRules];
  if (!IMAPSettingForm().Execute(title, rulesFile, options)) return;
  Held().Fields[TAccountFieldId::IMAPRules] = options;
  frame_.UserChange(Sender);
}

void TUserAccountPage::GenPassButtonClick(TComponent*) {
  std::string password;
  if (!PassGenForm().Execute(password)) return;
  PassEdit->SetText(password);
  // The confirmation copies the password edit's text after SetText, not the generated string, so
  // both fields hold exactly the same value.
  if (auto* confirm = frame_.Find<TEdit>("ConfirmEdit")) confirm->SetText(PassEdit->Text());
}

void TUserAccountPage::DomainIndexButtonClick(TComponent*) {
  // With no edit buffer there is no account to take the folder from, so no dialog opens.
  TUser* buffer = frame_.EditBuffer();
  if (!buffer) return;
  std::string folder = buffer->Account.MailboxFolder();
  // A new account has no stored mailbox folder yet.
  if (frame_.NewAccount())
    if (auto* edit = frame_.Find<TCustomEdit>("MailBoxPathEdit"))
      folder = edit->Text().substr(0, Utf8CutLength(edit->Text(), 127));
  std::string mailbox;
  MailboxPath(folder, false, "", mailbox);
  // A folder that does not resolve to a mailbox leaves the string empty, and then no rights dialog
  // opens.
  if (mailbox.empty()) return;
  // The rights file is the mailbox folder's domain.dat; the config folder's domain.dat is passed
  // to the dialog alongside it.
  DomainAdminForm().EditRights(mailbox + "domain.dat", ConfigFolder() + "domain.dat");
}
