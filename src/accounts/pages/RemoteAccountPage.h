#pragma once
// The remote account page: the sheets "Remote Account", "Options" and
// "Domain POP" of the frame's RemoteAccountControl over the frame's remote
// record (TFrameAccounts::RemoteRecord, mapped by
// kRemoteAccountPageControls). It has no black and white list and no
// services access.
//
// Open takes the record the tree copied into the frame, writes the domain
// index into it (a new account starts cleared, with real-name matching
// off, on the first sheet with the name edit focused and "Connect Now"
// disabled) and fills the controls. Save writes the controls into the
// frame's record under the write rule, then always: a new account without
// one gets its data file name ("remote.", the name, a random number,
// ".dat", relative to the config folder; the name confined to one plain
// file name; a name the list-file buttons made first is kept), a folder
// gets its trailing "\", and the owning domain's index and name are
// written; then the frame stores the record.
//
// "Schedule..." edits the record's schedule in the schedule dialog in place;
// OK marks the page modified, Cancel changes nothing.
//
// "Connect Now" asks the POP3 service to check the shown remote account at
// once (its position in the store). The request is only written to the
// service, never answered, and the result is not shown.
#include "accounts/pages/AccountPageKit.h"

class TRemoteAccountPage : public IAccountPage, public TAccountPageKit {
 public:
  explicit TRemoteAccountPage(TFrameAccounts& frame);
  ~TRemoteAccountPage() override;
  void Open(const TAccountPageTarget& target) override;
  bool Save() override;
  void ScheduleButtonClick(ui::TComponent* sender);
  void RemoteCheckNowButtonClick(ui::TComponent* sender);

  // The data file name of a new remote account named `name`.
  static std::string NewDataFileName(const std::string& name);

  ui::TEdit* RemoteNameEdit = nullptr;
  ui::TButton* ScheduleButton = nullptr;
  ui::TButton* RemoteCheckNowButton = nullptr;

 private:
  int domainIndex_ = -1;
};
