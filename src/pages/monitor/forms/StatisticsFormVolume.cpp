// The monitor's volume view: the storage figures of the server, one domain
// and one account, each part with its pie.
#include <memory>

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/forms/AccountSelectForm.h"
#include "console/PageHost.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "pages/monitor/forms/StatisticsForm.h"
#include "store/accounts/DomainList.h"

using namespace ui;

namespace {

// Given to this view's background task. The traffic and user statistics views use values of their
// own.
constexpr std::uint32_t kVolumeWorkDone = 0x0618;

struct TLabelRow {
  const char* Name;
  const char* Caption;
};

// Caption and value labels in rows of a group; the top of the next row.
int AddRows(TComponent* owner, TWinControl* group, int top, std::initializer_list<TLabelRow> rows) {
  for (const TLabelRow& row : rows) {
    auto* caption = owner->Make<TLabel>(std::string(row.Name) + "Caption", group);
    caption->SetCaption(row.Caption);
    caption->SetBounds(12, top, 190, 18);
    auto* value = owner->Make<TLabel>(row.Name, group);
    value->SetCaption("");
    value->SetBounds(206, top, 150, 18);
    top += 22;
  }
  return top;
}

// Each section puts its pie at the same place, to the right of its label columns.
TChart* MakePie(TComponent* owner, const char* name, const char* title, TWinControl* group) {
  auto* chart = owner->Make<TChart>(name, group);
  chart->SetKind(ckPie);
  chart->SetCaption(title);
  chart->SetBounds(370, 24, 300, 150);
  return chart;
}

// One section of the volume view: a collapsible panel under the ones made
// before it, whose expanded state is kept under its name.
TDynPanel* VolumeSection(TComponent* owner, const char* name, const char* caption, TWinControl* parent,
                         int height) {
  auto* panel = owner->Make<TDynPanel>(name, parent);
  panel->SetButtonCaption(caption);
  panel->SetBounds(0, 10000, 690, height);  // below the sections made before
  panel->SetAlign(alTop);
  return panel;
}

}  // namespace

void TStatisticsForm::CreateVolumeControls() {
  VolumeTask = std::make_unique<TBackgroundTask>(*this, kVolumeWorkDone);
  VolumeStatisticsPanel = Make<TPanel>("VolumeStatisticsPanel", this);
  VolumeStatisticsPanel->SetBevelOuter(bvNone);
  VolumeStatisticsPanel->SetAlign(alClient);
  // Scrolling lets the three sections together exceed the panel's height.
  VolumeStatisticsPanel->SetAutoScroll(true);

  // Three collapsible sections stacked from the top: collapsing one moves
  // those below it up.
  const TControlKit kit(*this);
  auto* global = VolumeSection(this, "GlobalMonitorPanel", "Global", VolumeStatisticsPanel, 210);
  // GlobalUpdate keeps its default tag, so its click asks GlobalUpdateClick for the global figures
  // alone. DomainUpdate and UserUpdate carry 1 and 2.
  GlobalUpdate = kit.Button("GlobalUpdate", global, "Refresh", 264, 26, 90, 26);
  GlobalUpdate->OnClick = [this](TComponent* s) { GlobalUpdateClick(s); };
  AddRows(this, global, 56,
          {{"GlobalDomains", "Number Of Domains"},
           {"GlobalUsers", "Number Of Users:"},
           {"GlobalMessages", "Total Number Of Messages:"},
           {"QueueMessages", "Outgoing Queue  Messages:"},
           {"GlobalUsed", "Used Space:"},
           {"GlobalFree", "Free Space:"},
           {"QueueSize", "Outgoing Queue Size:"}});
  GlobalChart = MakePie(this, "GlobalChart", "Used space / Free space", global);

  auto* domain = VolumeSection(this, "DomainMonitorPanel", "Domain", VolumeStatisticsPanel, 180);
  DomainEdit = kit.EditCombo("DomainEdit", domain, {}, 12, 30, 212, 24);
  // The combo's Tag is the part number that UserEditKeyPress and DomainEditClick pass on to
  // ShowVolumeStatistics.
  DomainEdit->Tag = 1;
  SelectDomainButton = kit.Button("SelectDomainButton", domain, "...", 228, 30, 28, 24);
  SelectDomainButton->OnClick = [this](TComponent* s) { SelectDomainButtonClick(s); };
  DomainUpdate = kit.Button("DomainUpdate", domain, "Refresh", 264, 29, 90, 26);
  DomainUpdate->Tag = 1;
  DomainUpdate->OnClick = [this](TComponent* s) { GlobalUpdateClick(s); };
  AddRows(this, domain, 64,
          {{"DomainDomain", "Domain:"},
           {"DomainUsers", "Number Of Users:"},
           {"DomainMessages", "Total Number Of Messages:"},
           {"DomainUsed", "Used Space:"}});
  DomainChart = MakePie(this, "DomainChart", "\nUsed space / Global used space", domain);

  auto* user = VolumeSection(this, "UserMonitorPanel", "User", VolumeStatisticsPanel, 180);
  UserEdit = kit.EditCombo("UserEdit", user, {}, 12, 30, 212, 24);
  UserEdit->Tag = 2;
  SelectAccountButton = kit.Button("SelectAccountButton", user, "...", 228, 30, 28, 24);
  SelectAccountButton->OnClick = [this](TComponent* s) { SelectAccountButtonClick(s); };
  UserUpdate = kit.Button("UserUpdate", user, "Refresh", 264, 29, 90, 26);
  UserUpdate->Tag = 2;
  UserUpdate->OnClick = [this](TComponent* s) { GlobalUpdateClick(s); };
  AddRows(this, user, 64,
          {{"UserEmail", "Email:"}, {"UserMessages", "Total Number Of Messages:"}, {"UserUsed", "Used Space:"}});
  UserChart = MakePie(this, "UserChart", "\nUses space / Domain used space", user);
  // The section fields are set only after all three sections are built.
  GlobalMonitorPanel = global;
  DomainMonitorPanel = domain;
  UserMonitorPanel = user;
  // Both combos share the same handlers, and each combo's Tag selects the part.
  for (TComboBox* edit : {DomainEdit, UserEdit}) {
    edit->OnKeyPress = [this](TComponent* s, char32_t& key) { UserEditKeyPress(s, key); };
    edit->OnSelect = [this](TComponent* s) { DomainEditClick(s); };
  }
}

void TStatisticsForm::GlobalUpdateClick(TComponent* Sender) {
  // A blank value of 0 means the figures are counted, not cleared.
  ShowVolumeStatistics(Sender ? Sender->Tag : 0, 0, false);
}

void TStatisticsForm::UserEditKeyPress(TComponent* Sender, char32_t& Key) {
  if (Key != '\r') return;
  Key = 0;
  // Enter counts the figures for the combo's part. Setting Key to 0 swallows the keystroke.
  ShowVolumeStatistics(Sender ? Sender->Tag : 0, 0, false);
}

void TStatisticsForm::DomainEditClick(TComponent* Sender) {
  // A choice from the history shows its figures where it stands in the list.
  ShowVolumeStatistics(Sender ? Sender->Tag : 0, 0, true);
}

void TStatisticsForm::SelectDomainButtonClick(TComponent* /*Sender*/) {
  IPageHost& main = PageHost();
  if (!HasPageHost()) return;
  std::string value = DomainEdit->Text();
  // A cancelled pick leaves the text as it was. A picked domain is stripped of brackets, while a
  // picked account is used as returned.
  if (main.HostServices().Picker().SelectItem("", value, false, TAccountSelectForm::kPickDomain))
    DomainEdit->SetText(StripBrackets(value));
}

void TStatisticsForm::SelectAccountButtonClick(TComponent* /*Sender*/) {
  IPageHost& main = PageHost();
  if (!HasPageHost()) return;
  std::string value = UserEdit->Text();
  if (main.HostServices().Picker().SelectItem("", value, false, TAccountSelectForm::kPickAccount))
    UserEdit->SetText(value);
}

void TStatisticsForm::ShowVolumeStatistics(int part, int blank, bool keepHistory) {
  try {
    // Part 0 has no combo and empty text, which asks for the global figures alone.
    TComboBox* combo = part == 1 ? DomainEdit : part == 2 ? UserEdit : nullptr;
    const std::string text = combo ? combo->Text() : std::string();
    // A typed name moves to the top of its history and becomes the selected item. An empty text
    // leaves the history unchanged.
    if (combo && !keepHistory && !text.empty()) {
      std::vector<std::string> items = combo->Items();
      MoveToHistoryTop(items, text);
      combo->SetItems(std::move(items));
      combo->SetItemIndex(0);
    }
    // Raising the generation makes results still under way be dropped on arrival, and queued jobs
    // are discarded before the figures are blanked.
    if (blank) {
      // Whatever is still under way belongs to what the view showed before.
      ++volumeGeneration_;
      pendingVolume_.clear();
      BlankVolume(part);
      return;
    }
    RunVolumeJob({part, text});
  } catch (...) {
    LogCaughtException("Showing the volume statistics");
  }
}

void TStatisticsForm::ShowVolumeOf(int kind, const std::string& name) {
  // Kinds other than 1 and 2 are ignored. The name goes through the same history and counting path
  // as a typed one, and the combo then takes the focus.
  TComboBox* combo = kind == 1 ? DomainEdit : kind == 2 ? UserEdit : nullptr;
  if (!combo) return;
  combo->SetText(name);
  ShowVolumeStatistics(kind, 0, false);
  combo->SetFocus();
}

void TStatisticsForm::RunVolumeJob(TVolumeJob job) {
  // While one count runs, later jobs wait in order. They are started when the running one
  // finishes.
  if (VolumeBusy()) {
    pendingVolume_.push_back(std::move(job));
    return;
  }
  // Typed or picked, a domain may be in its display form; the server counts
  // the stored ("xn--") name.
  const std::string domain = job.Part == 1 ? ConvertDomainIDN(Trim(job.Text), true) : std::string();
  std::string address;
  if (job.Part == 2) {
    // Only the part after the last '@' is converted. For example, "a@b@c" keeps "a@b@" and
    // converts "c". Text without an '@' is sent as typed and trimmed.
    address = Trim(job.Text);
    if (const std::size_t at = address.rfind('@'); at != std::string::npos)
      address = address.substr(0, at + 1) + ConvertDomainIDN(address.substr(at + 1), true);
  }
  TDataAccess* data = PageHost().DataAccess();
  // The server is asked directly only when the host gives a data access. Without one, the count
  // runs locally in the background.
  if (RemoteMode && data) {
    volumeRemoteBusy_ = true;
    TStorageStatistics record;
    // A snapshot of the generation: the result is shown only if nothing blanked the view in the
    // meantime.
    const std::uint64_t generation = volumeGeneration_;
    {
      TBusyCursor busy;
      data->ServerGetStorageStatistics(record.Bytes(), domain, address);
    }
    volumeRemoteBusy_ = false;
    if (generation == volumeGeneration_) ShowVolumeRecord(job.Part, job.Text, record);
  } else {
    const std::uint64_t generation = volumeGeneration_;
    Application().BeginBusy();
    VolumeTask->Start([this, job, domain, address, generation](const std::atomic<bool>&) -> TBackgroundTask::TApply {
      auto record = std::make_shared<TStorageStatistics>();
      try {
        GetStorageStatistics(*record, domain, address);
      } catch (...) {
        LogCaughtException("Counting the storage statistics");
        *record = TStorageStatistics{};
      }
      return [this, job, record, generation] {
        Application().EndBusy();
        if (generation == volumeGeneration_) ShowVolumeRecord(job.Part, job.Text, *record);
        // The next queued job starts from the apply closure, once this one no longer counts as
        // busy.
        if (!pendingVolume_.empty() && !VolumeBusy()) {
          TVolumeJob next = std::move(pendingVolume_.front());
          pendingVolume_.erase(pendingVolume_.begin());
          RunVolumeJob(std::move(next));
        }
      };
    });
    // The local path returns here, because its closure starts the next job.
    return;
  }
  // The remote path has finished within this call, so it starts the next queued job itself, which
  // may recurse until the queue is empty.
  if (!pendingVolume_.empty() && !VolumeBusy()) {
    TVolumeJob next = std::move(pendingVolume_.front());
    pendingVolume_.erase(pendingVolume_.begin());
    RunVolumeJob(std::move(next));
  }
}

namespace {

void ShowPie(TChart* chart, std::uint64_t used, std::uint64_t whole) {
  // The pie has two slices, computed by PieShares from the two values. Each slice is labelled with
  // its share and placed at x 0.
  const TPieShares shares = PieShares(used, whole);
  chart->SetPoints({{PieSliceLabel(shares.Used), static_cast<double>(shares.Used), kPieUsedColor, 0},
                    {PieSliceLabel(shares.Rest), static_cast<double>(shares.Rest), kPieRestColor, 0}});
}

}  // namespace

void TStatisticsForm::BlankVolume(int part) {
  // Nothing was counted: the figures show nothing rather than zeros, which
  // would claim a server without domains, users or mail.
  auto clear = [this](const std::vector<TVolumeText>& texts) {
    for (const TVolumeText& t : texts)
      if (auto* label = Find<TLabel>(std::string(t.Label))) label->SetCaption("");
  };
  // A default record serves only to get the label names for each part.
  const TStorageStatistics none;
  if (part == 1) {
    clear(DomainVolumeTexts(none, ""));
    DomainChart->SetPoints({});
  } else if (part == 2) {
    clear(UserVolumeTexts(none, ""));
    UserChart->SetPoints({});
  }
  // The global figures are cleared for every part. Part 0 clears only them.
  clear(GlobalVolumeTexts(none));
  GlobalChart->SetPoints({});
}

void TStatisticsForm::ShowVolumeRecord(int part, const std::string& text, const TStorageStatistics& record) {
  try {
    auto write = [this](const std::vector<TVolumeText>& texts) {
      for (const TVolumeText& t : texts)
        if (auto* label = Find<TLabel>(std::string(t.Label))) label->SetCaption(t.Text);
    };
    if (part == 1) {
      write(DomainVolumeTexts(record, text));
      // The domain pie is given the domain's size and the domain mail size. The user pie is given
      // the account's size and the account domain size.
      ShowPie(DomainChart, record.DomainSize(), record.DomainMailSize());
    } else if (part == 2) {
      write(UserVolumeTexts(record, text));
      ShowPie(UserChart, record.AccountSize(), record.AccountDomainSize());
    }
    // Every part brings the global figures along.
    write(GlobalVolumeTexts(record));
    // The global pie is given the mail size and the free space.
    ShowPie(GlobalChart, record.MailSize(), record.FreeSpace());
  } catch (...) {
    LogCaughtException("Writing the volume statistics");
  }
}
