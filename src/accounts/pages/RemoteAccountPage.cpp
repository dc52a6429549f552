/*
 * This is the account page for a remote download account, laid out as three tab sheets of controls
 * bound through kRemoteAccountPageControls. The constructor registers the page with the frame and
 * the destructor unregisters it. Open fills the controls from the frame's shared remote record and
 * stores the domain index. Save reads the controls back into that record, checks it, completes the
 * data file name, folder and domain, and stores it through the frame. "Connect Now" asks the POP3
 * service to check the opened account. The schedule is edited on a copy and written to the record
 * only on OK.
 */
#include "accounts/pages/RemoteAccountPage.h"

#include "console/MessageTexts.h"
#include "console/forms/ScheduleForm.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerSettingsState.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServicePipe.h"
#include "ui/FieldFocus.h"
#include "ui/UI.h"

using namespace ui;

namespace {

constexpr int kX = 8;

}  // namespace

TRemoteAccountPage::TRemoteAccountPage(TFrameAccounts& frame) : TAccountPageKit(frame, kPageRemoteAccount) {
  // File buttons sit 224 pixels past the label column, to the right of the edit fields.
  const int files = kX + kLabelWidth + 224;
  int y = 8;
  TTabSheet* account = Sheet("RemoteAccountSheet", "Remote Account");
  RemoteNameEdit = Edit("RemoteNameEdit", account, "Name:", kX, y);
  // Only RemoteNameEdit is kept, for focusing. The other controls are reached through the binding
  // table.
  Edit("POP3Edit", account, "Server:", kX, NextRow(y));
  Edit("UserNEdit", account, "Username:", kX, NextRow(y));
  Edit("PasswordEdit", account, "Password:", kX, NextRow(y))->SetPasswordChar(U'*');
  Edit("RemoteForward", account, "Forward to:", kX, NextRow(y));
  Radio("RAPOP3", account, "POP3", kX, NextRow(y));
  // There is no NextRow here, so the IMAP4 radio shares the POP3 row, 120 pixels to the right.
  Radio("RAIMAP", account, "IMAP4", kX + 120, y);
  Combo("RemoteSSL", account, "TLS/SSL:", kX, NextRow(y), {"Detect TLS/SSL", "Direct TLS/SSL", "Disable TLS/SSL"});
  ScheduleButton = Button("ScheduleButton", account, "Schedule...", kX, NextRow(y), 100);
  ScheduleButton->OnClick = [this](TComponent* s) { ScheduleButtonClick(s); };
  // The button shares the Schedule button's row, 108 pixels to the right.
  RemoteCheckNowButton = Button("RemoteCheckNowButton", account, "Connect Now", kX + 108, y, 100);
  RemoteCheckNowButton->OnClick = [this](TComponent* s) { RemoteCheckNowButtonClick(s); };

  // Each sheet starts its rows at 8 again.
  y = 8;
  TTabSheet* options = Sheet("RemoteOptionsSheet", "Options");
  Check("LeaveBox", options, "Leave messages on server", kX, y);
  NumberEdit("RemoteDeleteOlder", options, "Delete message if older than (Days):", kX, NextRow(y));
  NumberEdit("RemoteDeleteCount", options, "Delete messages if more than (Messages):", kX, NextRow(y));
  Check("APOPBox", options, "Log in using APOP", kX, NextRow(y));
  Check("DedupeBox", options, "Dedupe collected mail", kX, NextRow(y));
  Edit("ForwardExtra", options, "Forward extra copy to:", kX, NextRow(y));

  y = 8;
  TTabSheet* pop = Sheet("DomainPOPSheet", "Domain POP");
  Check("DomainPOP", pop, "Domain POP", kX, y);
  Edit("IfEmailMatch", pop, "If email:", kX, NextRow(y));
  Check("NoReceived", pop, "Do not process Received: header", kX, NextRow(y));
  Check("StopParsingReceived", pop, "Stop parsing if Received: yields a local address", kX, NextRow(y));
  Check("DoNames", pop, "Real name address matching", kX, NextRow(y));
  Check("XEnvelopeTo", pop, "Parse these headers:", kX, NextRow(y));
  // The file buttons share the row of the check above them, because y is not advanced.
  FileButtons("RemoteHeaders", pop, files, y, "Headers...", 32);
  Check("ConvertDomainNameBox", pop, "Convert domain names:", kX, NextRow(y));
  FileButtons("RemoteDomains", pop, files, y, "Domains...", 37);
  Check("EmailAddressRouting", pop, "Email address routing:", kX, NextRow(y));
  FileButtons("RemoteRouting", pop, files, y, "Routing...", 38);

  // The page opens on the first sheet. Open sets it again for new accounts.
  pageControl_->SetActivePageIndex(0);
  frame_.SetAccountPage(kPageRemoteAccount, this);
}

TRemoteAccountPage::~TRemoteAccountPage() { frame_.SetAccountPage(kPageRemoteAccount, nullptr); }

void TRemoteAccountPage::RemoteCheckNowButtonClick(TComponent* /*sender*/) {
  const std::int32_t position = frame_.OpenedPosition();
  // A negative position means no stored account is open, so nothing is sent. Open also disables
  // this button for new accounts.
  if (position < 0) return;
  frame_.Data().SendServiceMessage(kServicePOP3, smReload, rlPOP3CheckAccount, position);
}

std::string TRemoteAccountPage::NewDataFileName(const std::string& name) {
  // No folder: the name is relative to the config folder, and the typed
  // name loses every character a file name cannot hold, so it stays one
  // plain name there.
  return MakeRemoteAccountFileName("", name);
}

void TRemoteAccountPage::Open(const TAccountPageTarget& target) {
  TRemoteAccountRecord& record = frame_.RemoteRecord();
  domainIndex_ = target.DomainIndex;
  const bool isNew = frame_.NewAccount();
  // A pasted account comes with the clipboard's record.
  if (isNew && !frame_.Pasting()) {
    record = TRemoteAccountRecord();
    record.SetNoRealNames(1);
  }
  record.SetRemoteDomainIndex(domainIndex_);
  frame_.UserLabel->SetCaption(TFrameAccounts::RemoteAccountLabel(record));
  const bool filling = frame_.Filling;
  // Filling is set for the fill and then restored to its previous value rather than cleared. An
  // Open inside another fill therefore leaves the caller's flag as it was.
  frame_.Filling = true;
  if (isNew) pageControl_->SetActivePageIndex(0);
  RemoteCheckNowButton->SetEnabled(!isNew);
  RecordToControls(kRemoteAccountPageControls, record, &frame_);
  frame_.Filling = filling;
  if (isNew) RemoteNameEdit->SetFocus();
}

bool TRemoteAccountPage::Save() {
  // Save fails when no account is open and none is new.
  if (frame_.OpenedPosition() < 0 && !frame_.NewAccount()) return false;
  TRemoteAccountRecord& record = frame_.RemoteRecord();
  const TBindResult result = ControlsToRecord(
      kRemoteAccountPageControls, &frame_, TRemoteHeldValues{},
      [this](TComponent* control, bool singleOnly) { return frame_.ControlChanged(control, false, singleOnly); },
      record);
  if (!result.Ok) {
    TMessageBoxRequest request;
    request.Owner = &frame_;
    request.Text = result.Message;
    request.Caption = "Warning";
    request.Kind = TMsgKind::Warning;
    Application().Dialogs().MessageBox(request);
    // The warning names the failing field, and focus moves to that control.
    FocusField(dynamic_cast<TWinControl*>(result.Control));
    return false;
  }
  // A download account needs a server, a place to deliver to and a
  // schedule, its own or the global one.
  if (record.RemoteServer().empty() || record.RemoteForwardTo().empty() ||
      (record.Schedule().StoredItemCount() == 0 && ServerSettings().GlobalSchedule().StoredItemCount() == 0)) {
    TMessageBoxRequest request;
    request.Owner = &frame_;
    request.Text = MessageTexts::cRemoteError;
    request.Caption = "Error";
    request.Kind = TMsgKind::Error;
    Application().Dialogs().MessageBox(request);
    return false;
  }
  // A side file opened before the first store already made the name (the
  // list-file buttons keep it in the frame): it stays, so that file is not
  // left behind under a name nothing refers to.
  if (frame_.NewAccount() && record.RemoteDataFile().empty())
    record.SetRemoteDataFile(NewDataFileName(record.RemoteName()));
  // A folder gets a trailing slash, and an empty folder stays empty.
  if (const std::string folder = record.RemoteFolder(); !folder.empty()) record.SetRemoteFolder(IncludeSlash(folder));
  record.SetRemoteDomainIndex(domainIndex_);
  // The index saved by Open is written back, together with that domain's name.
  record.SetRemoteDomain(GetDomainName(domainIndex_));
  return frame_.StoreRemoteRecord();
}

void TRemoteAccountPage::ScheduleButtonClick(TComponent* sender) {
  TRemoteAccountRecord& record = frame_.RemoteRecord();
  TScheduleRecord schedule = record.Schedule();
  // The schedule is edited on a copy. Cancel leaves the record unchanged, and UserChange runs only
  // after a change is made.
  if (!EditSchedule(schedule)) return;
  record.SetSchedule(schedule);
  frame_.UserChange(sender);
}
