// The challenge queue view of the server monitor (StatisticsForm.h).
#include <algorithm>
#include <memory>

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/PageHost.h"
#include "foundation/LogUnit.h"
#include "pages/monitor/forms/StatisticsForm.h"
#include "store/remote/RemoteFiles.h"
#include "ui/components/AdvancedEdit.h"

using namespace ui;

namespace {

// Posted when the worker's challenge work is done.
constexpr std::uint32_t kChallengeWorkDone = 0x0628;

// Applied as the maximum length of both the sender and the owner edits, so a typed filter can
// never grow longer than what the preferences store.
constexpr int kFilterCapacity = 127;  // the preferences keep this much of a filter

}  // namespace

void TStatisticsForm::CreateChallengeControls() {
  // The task exists before any control does, because StartChallengeJob hands every job that is not
  // run remotely to it.
  ChallengeTask = std::make_unique<TBackgroundTask>(*this, kChallengeWorkDone);

  ChallengePanel = Make<TPanel>("ChallengePanel", this);
  ChallengePanel->SetBevelOuter(bvNone);
  ChallengePanel->SetAlign(alClient);

  auto* top = Make<TPanel>("ChallengeTopPanel", ChallengePanel);
  top->SetBevelOuter(bvNone);
  top->SetAlign(alTop);
  top->SetHeight(92);
  ChallengeGroup = Make<TGroupBox>("ChallengeGroup", top);
  ChallengeGroup->SetCaption("Challenge Queue");
  ChallengeGroup->SetBounds(8, 4, 374, 84);

  const TControlKit kit(*this);
  kit.Label("MaxChallengeLabel", ChallengeGroup, "Max Items:", 10, 24, 66, 18);
  auto* maxEdit = Make<TAdvancedEdit>("MaxChallenge", ChallengeGroup);
  maxEdit->EditMode = ctNumber;
  // The default maximum stays until RestoreChallengeSettings finds a nonzero stored value to
  // replace it.
  maxEdit->SetText(std::to_string(kChallengeDefaultMaximum));
  maxEdit->SetBounds(80, 20, 80, 24);
  MaxChallenge = maxEdit;
  kit.Label("StatusCListLabel", ChallengeGroup, "Status:", 10, 54, 66, 18);
  StatusCList = Make<TComboBox>("StatusCList", ChallengeGroup);
  StatusCList->SetStyle(csDropDownList);
  for (const char* item : kChallengeStatusItems) StatusCList->AddItem(item);
  // Selecting the first status up front gives ChallengeFilterClause a chosen status even before
  // any preferences are restored.
  StatusCList->SetItemIndex(0);
  StatusCList->SetBounds(80, 50, 96, 24);
  kit.Label("SenderCEditLabel", ChallengeGroup, "Sender:", 184, 24, 66, 18);
  SenderCEdit = Make<TEdit>("SenderCEdit", ChallengeGroup);
  SenderCEdit->SetMaxLength(kFilterCapacity);
  SenderCEdit->SetBounds(236, 20, 130, 24);
  kit.Label("OwnerEditLabel", ChallengeGroup, "Owner:", 184, 54, 66, 18);
  OwnerEdit = Make<TEdit>("OwnerEdit", ChallengeGroup);
  OwnerEdit->SetMaxLength(kFilterCapacity);
  OwnerEdit->SetBounds(236, 50, 130, 24);

  // restoringChallenge_ is raised only while RestoreChallengeSettings sets the stored index, so
  // restoring a status does not start a listing job, while a user's change does.
  StatusCList->OnChange = [this](TComponent* s) {
    if (!restoringChallenge_) ChallengeRefreshClick(s);
  };
  // Enter in any of the three edits goes through SenderCEditKeyPress, whichever edit it came from,
  // and starts a refresh.
  for (TEdit* edit : {MaxChallenge, SenderCEdit, OwnerEdit})
    edit->OnKeyPress = [this](TComponent* s, char32_t& key) { SenderCEditKeyPress(s, key); };

  ChallengeRefresh = kit.Button("ChallengeRefresh", top, "Refresh", 390, 10, 80, 26);
  ChallengeRefresh->OnClick = [this](TComponent* s) { ChallengeRefreshClick(s); };
  ChallengeAuthorize = kit.Button("ChallengeAuthorize", top, "Authorize", 390, 60, 80, 26);
  // ChallengeDeleteClick reads this tag: a sender with tag 1 gives an authorize job, and any other
  // sender, including the Delete button or a null sender, gives a delete job.
  ChallengeAuthorize->Tag = 1;
  ChallengeDelete = kit.Button("ChallengeDelete", top, "Delete", 476, 60, 80, 26);
  for (TButton* b : {ChallengeAuthorize, ChallengeDelete})
    b->OnClick = [this](TComponent* s) { ChallengeDeleteClick(s); };

  ChallengeList = Make<TListView>("ChallengeList", ChallengePanel);
  ChallengeList->SetAlign(alClient);
  ChallengeList->SetViewStyle(vsReport);
  ChallengeList->SetMultiSelect(true);
  ChallengeList->AutoSort = true;  // a header click sorts; again reverses
  const int widths[] = {220, 90, 90, 220};
  for (int i = 0; i < 4; ++i) ChallengeList->AddColumn(kChallengeColumns[i], widths[i]);
  // Small images are attached only when a page host is present.
  if (IPageHost& main = PageHost(); HasPageHost()) ChallengeList->SetSmallImages(main.SmallImages());
  ChallengeList->OnClick = [this](TComponent* s) { ChallengeListClick(s); };
  ChallengeList->OnDblClick = [this](TComponent* s) { ChallengeListDblClick(s); };
  ChallengeList->OnKeyDown = [this](TComponent* s, std::uint16_t& key, TShiftState shift) {
    ChallengeListKeyDown(s, key, shift);
  };
  ChallengeList->OnKeyPress = [this](TComponent* s, char32_t& key) { ChallengeListKeyPress(s, key); };
}

void TStatisticsForm::RestoreChallengeSettings() {
  IPageHost& main = PageHost();
  if (!HasPageHost()) return;
  const TConsolePreferences& prefs = *main.ConsolePreferences();
  // Restoring the status is no request for a listing.
  restoringChallenge_ = true;
  // A stored index outside the combo's range is ignored and leaves the current status. The guard
  // flag around it keeps OnChange from starting a refresh.
  if (prefs.StatusCList() >= 0 && prefs.StatusCList() < StatusCList->Count())
    StatusCList->SetItemIndex(prefs.StatusCList());
  restoringChallenge_ = false;
  SenderCEdit->SetText(prefs.SenderCEdit());
  OwnerEdit->SetText(prefs.OwnerEdit());
  // A stored maximum of zero keeps the default that CreateChallengeControls put in the edit.
  if (prefs.MaxChallenge() != 0) MaxChallenge->SetText(std::to_string(prefs.MaxChallenge()));
}

void TStatisticsForm::StoreChallengeSettings() const {
  IPageHost& main = PageHost();
  if (!HasPageHost()) return;
  TConsolePreferences& prefs = *main.ConsolePreferences();
  prefs.SetStatusCList(StatusCList->ItemIndex());
  prefs.SetSenderCEdit(SenderCEdit->Text());
  prefs.SetOwnerEdit(OwnerEdit->Text());
  // The cast holds because CreateChallengeControls creates MaxChallenge as a TAdvancedEdit.
  prefs.SetMaxChallenge(static_cast<TAdvancedEdit*>(MaxChallenge)->GetValue());
}

// Activating the queue only updates the buttons. It does not ask for a listing.
void TStatisticsForm::ActivateChallengeQueue() { ChallengeListClick(this); }

std::string TStatisticsForm::ChallengeFilterClause() const {
  return ChallengeClause(StatusCList->ItemIndex(), SenderCEdit->Text(), OwnerEdit->Text());
}

// A refresh starts a default-constructed job with no entries. It queues like any other job while
// one is running.
void TStatisticsForm::ChallengeRefreshClick(TComponent* /*Sender*/) { StartChallengeJob({}); }

void TStatisticsForm::ChallengeDeleteClick(TComponent* Sender) {
  TChallengeJob job;
  // With Authorize's tag 1, one handler serves both buttons. With nothing selected, a job with no
  // entries still starts.
  job.Work = Sender && Sender->Tag == 1 ? TChallengeWork::Authorize : TChallengeWork::Delete;
  for (int i = 0; i < ChallengeList->Count(); ++i) {
    const TListItem* item = ChallengeList->Item(i);
    // Each selected row contributes its caption and the text of column 3.
    if (item->Selected()) job.Entries.push_back({item->Caption(), item->ColumnText(3)});
  }
  StartChallengeJob(std::move(job));
}

void TStatisticsForm::ChallengeListDblClick(TComponent* /*Sender*/) {
  TListItem* item = ChallengeList->ItemFocused();
  // The focused row takes precedence over the selected one. With neither, nothing is viewed.
  if (!item) item = ChallengeList->Selected();
  if (!item) return;
  TChallengeJob job;
  job.Work = TChallengeWork::View;
  job.Entries.push_back({item->Caption(), item->ColumnText(3)});
  StartChallengeJob(std::move(job));
}

void TStatisticsForm::ChallengeListClick(TComponent* /*Sender*/) {
  // Both follow the row count, not the selection.
  const bool rows = ChallengeList->Count() > 0;
  ChallengeDelete->SetEnabled(rows);
  ChallengeAuthorize->SetEnabled(rows);
}

void TStatisticsForm::SenderCEditKeyPress(TComponent* Sender, char32_t& Key) {
  if (Key != '\r') return;
  // Clearing the key stops Enter from going any further once the refresh has been started.
  Key = 0;
  ChallengeRefreshClick(Sender);
}

void TStatisticsForm::ChallengeListKeyDown(TComponent* /*Sender*/, std::uint16_t& Key, TShiftState /*Shift*/) {
  if (Key != VK_DELETE) return;
  Key = 0;
  // Passing ChallengeDelete as the sender makes the key always mean delete rather than authorize,
  // and it is ignored while the button is disabled.
  if (ChallengeDelete->Enabled()) ChallengeDeleteClick(ChallengeDelete);
}

void TStatisticsForm::ChallengeListKeyPress(TComponent* Sender, char32_t& Key) {
  if (Key != '\r') return;
  Key = 0;
  ChallengeListDblClick(Sender);
}

void TStatisticsForm::StartChallengeJob(TChallengeJob job) {
  if (ChallengeBusy()) {
    // A queued job is stored as asked. Its clause and maximum are filled only when
    // NextChallengeJob finally starts it.
    pendingChallengeJobs_.push_back(std::move(job));
    return;
  }
  // The listing that follows uses the filters as they are when the work
  // starts, not when it was asked for.
  job.Clause = ChallengeFilterClause();
  // A negative maximum is clamped, so a typed "-5" is sent as 0.
  job.Maximum = std::max(0, static_cast<TAdvancedEdit*>(MaxChallenge)->GetValue());

  if (RemoteMode) {
    // Only jobs other than View are checked against the transfer path capacity, using the listing
    // path built from this clause and maximum.
    if (job.Work != TChallengeWork::View && !RemotePathFits(ChallengeListPath(job.Clause, job.Maximum),
                                                            kTransferPathCapacity)) {
      ShowWarning(PageHost().HostForm(), "The filter is too long to be sent to the server.");
      // Dropping the rejected job still moves on to the next queued one, so the queue does not
      // stall.
      NextChallengeJob();
      return;
    }
    challengeRemoteBusy_ = true;
    TChallengeOutcome outcome;
    {
      TBusyCursor busy;
      // Remotely the job runs synchronously under the busy cursor, whose scope ends before the
      // outcome is applied.
      outcome = ::RunChallengeJob(RemoteChallengeStore(), job);
    }
    challengeRemoteBusy_ = false;
    ApplyChallengeOutcome(outcome);
    return;
  }
  // BeginBusy is paired with the EndBusy in the closure that the worker returns.
  Application().BeginBusy();
  ChallengeTask->Start([store = ChallengeStore, job = std::move(job), this](
                           const std::atomic<bool>&) -> TBackgroundTask::TApply {
    // The store and the job are captured by value. The outcome is held by a shared pointer so the
    // returned closure carries it without copying its rows.
    auto outcome = std::make_shared<TChallengeOutcome>(::RunChallengeJob(store, job));
    return [this, outcome] {
      Application().EndBusy();
      ApplyChallengeOutcome(*outcome);
    };
  });
}

void TStatisticsForm::ApplyChallengeOutcome(const TChallengeOutcome& outcome) {
  // Rows are replaced only when the outcome has a listing. Otherwise the current rows stay.
  if (outcome.Listed) {
    ChallengeList->BeginUpdate();
    ChallengeList->Clear();
    for (const TChallengeRow& row : outcome.Rows) {
      TListItem* item = ChallengeList->AddItem();
      item->SetCaption(row.Sender);
      item->SetSubItems({row.Status, row.Date, row.Owner});
      item->SetImageIndex(row.Image);
    }
    ChallengeList->EndUpdate();
    // Refilling the list loses the order, so the sort the user chose by header click is applied
    // again.
    ChallengeList->SortNow();
  }
  // The buttons follow the new row count, whether or not the rows changed.
  ChallengeListClick(this);
  if (!outcome.MessageFile.empty()) {
    if (IPageHost& main = PageHost(); HasPageHost()) {
      // Remotely the editor fetches a copy, deleted when it closes.
      TEditorOptions options;
      options.ReadOnly = true;
      // The message file opens read-only, and only when a page host is present.
      main.HostServices().Editor().OpenFile(outcome.MessageFile, "", options);
    }
  }
  // Each finished job starts the next queued one, so queued jobs run one at a time in the order
  // they were asked for.
  NextChallengeJob();
}

void TStatisticsForm::NextChallengeJob() {
  // Jobs are taken first in, first out. StartChallengeJob puts a job back on the queue if work is
  // still running.
  if (pendingChallengeJobs_.empty() || ChallengeBusy()) return;
  TChallengeJob next = std::move(pendingChallengeJobs_.front());
  pendingChallengeJobs_.erase(pendingChallengeJobs_.begin());
  StartChallengeJob(std::move(next));
}
