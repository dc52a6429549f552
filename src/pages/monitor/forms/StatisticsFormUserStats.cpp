// The monitor's user statistics view: the server's per-user report of a
// period as one bar a day, its totals, and the report as text or a file.
#include <chrono>
#include <cstdio>
#include <memory>

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/PageHost.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "pages/monitor/MessageQueue.h"
#include "pages/monitor/forms/StatisticsForm.h"
#include "store/data/DataAccess.h"
#include "store/remote/RemoteFiles.h"
#include "store/accounts/UserStatistics.h"

using namespace ui;

namespace {

// Given to this view's background task. The traffic and volume views each use a value of their
// own.
constexpr std::uint32_t kUserStatWorkDone = 0x0619;
// The format of the day axis in ShowUserStatChart.
constexpr char kDayFormat[] = "d.mm.yyyy";
// The colour of every bar in ShowUserStatChart.
constexpr TColor kBarColor = 0xFF0000;

double Today() {
  return LocalDateTimeOf(std::chrono::system_clock::to_time_t(Application().Clock().Now()));
}

// An empty name is skipped. The result of std::remove is ignored, so a file that is already gone
// is not treated as an error.
void DeleteLocalFile(const std::string& fileName) {
  if (!fileName.empty()) std::remove(NativePath(fileName).c_str());
}

// The summary labels and their captions, in the order they stand.
constexpr const char* kSummaryRows[][2] = {
    {"ReceivedMV", "Received Messages:"}, {"ReceivedAV", "Received Amount:"}, {"SentMV", "Sent Messages:"},
    {"SentAV", "Sent Amount:"},           {"SentOutMV", "Sent Out Messages:"}, {"SentOutAV", "Sent Out Amount:"},
    {"MessagesCV", "Messages Count:"},    {"MessagesAV", "Messages Amount:"}, {"LastSV", "Last Sent:"},
    {"LastRV", "Last Received:"},         {"LastLV", "Last Login:"}};

}  // namespace

void TStatisticsForm::CreateUserStatControls() {
  UserStatTask = std::make_unique<TBackgroundTask>(*this, kUserStatWorkDone);
  UserStatPanel = Make<TPanel>("UserStatPanel", this);
  UserStatPanel->SetBevelOuter(bvNone);
  UserStatPanel->SetAlign(alClient);

  auto* top = Make<TPanel>("UserStatTopPanel", UserStatPanel);
  top->SetBevelOuter(bvNone);
  top->SetAlign(alTop);
  top->SetHeight(96);
  const TControlKit kit(*this);
  kit.Label("FilterLabel", top, "Filter:", 8, 12, 90, 18);
  FilterEdit = Make<TEdit>("FilterEdit", top);
  FilterEdit->SetBounds(70, 8, 240, 24);
  // The filter text is limited to 63 characters.
  FilterEdit->SetMaxLength(63);
  // "*" starts the view with every account.
  FilterEdit->SetText("*");
  FilterEdit->OnKeyPress = [this](TComponent* s, char32_t& key) { FilterEditKeyPress(s, key); };
  kit.Label("FromLabel", top, "From:", 8, 42, 90, 18);
  FromEdit = Make<TEdit>("FromEdit", top);
  FromEdit->SetBounds(70, 38, 100, 24);
  FromButton = kit.Button("FromButton", top, "...", 172, 38, 28, 26);
  // Both date buttons go to ToButtonClick, which hands the sender to the page host. Only
  // FromButton is given Tag 1, and that tag is what tells the two apart.
  FromButton->Tag = 1;
  kit.Label("ToLabel", top, "To:", 210, 42, 90, 18);
  ToEdit = Make<TEdit>("ToEdit", top);
  ToEdit->SetBounds(240, 38, 100, 24);
  ToButton = kit.Button("ToButton", top, "...", 342, 38, 28, 26);
  for (TButton* b : {FromButton, ToButton}) b->OnClick = [this](TComponent* s) { ToButtonClick(s); };

  UserStatCategory = Make<TComboBox>("UserStatCategory", top);
  UserStatCategory->SetStyle(csDropDownList);
  // Items are added in table order, so an item index maps to the same row that
  // UserStatCategoryColumn reads.
  for (const TUserStatCategory& c : kUserStatCategories) UserStatCategory->AddItem(std::string(c.Name));
  UserStatCategory->SetBounds(330, 8, 160, 24);
  UserStatCategory->SetItemIndex(0);
  UserChartView = Make<TComboBox>("UserChartView", top);
  UserChartView->SetStyle(csDropDownList);
  for (const TUserStatPeriod& p : kUserStatPeriods) UserChartView->AddItem(std::string(p.Name));
  UserChartView->SetBounds(380, 38, 110, 24);
  UserChartView->SetItemIndex(0);
  // A change of category or period redraws the chart at once.
  for (TComboBox* c : {UserStatCategory, UserChartView}) c->OnChange = [this](TComponent*) { DisplayUserStatClick(); };

  DisplayUserStat = kit.Button("DisplayUserStat", top, "Display", 500, 7, 100, 26);
  RefreshUserStat = kit.Button("RefreshUserStat", top, "Refresh", 500, 37, 100, 26);
  // Display and Refresh do the same thing: they draw the chart again with the current settings.
  for (TButton* b : {DisplayUserStat, RefreshUserStat}) b->OnClick = [this](TComponent*) { DisplayUserStatClick(); };
  ViewFileButton = kit.Button("ViewFileButton", top, "View Log File...", 610, 7, 130, 26);
  SaveToFilebutton = kit.Button("SaveToFilebutton", top, "Export To File...", 610, 37, 130, 26);
  // ViewFileButtonClick treats any Tag other than 0 as "export", so this button saves the report
  // through the dialog, while ViewFileButton opens it in the editor.
  SaveToFilebutton->Tag = 1;
  for (TButton* b : {ViewFileButton, SaveToFilebutton})
    b->OnClick = [this](TComponent* s) { ViewFileButtonClick(s); };

  // The totals sit in a collapsible panel at the top of the right column.
  auto* summary = Make<TPanel>("UserStatSummaryPanel", UserStatPanel);
  summary->SetBevelOuter(bvNone);
  summary->SetAlign(alRight);
  summary->SetWidth(284);
  UserStatDynPanel = Make<TDynPanel>("UserStatDynPanel", summary);
  UserStatDynPanel->SetButtonCaption("User Statistics");
  // Rows start at 26 and are 22 apart. The 11 rows end at y = 26 + 11 × 22 = 268, which makes the
  // panel 274 high.
  int y = 26;
  for (const auto& row : kSummaryRows) {
    auto* caption = Make<TLabel>(std::string(row[0]) + "Caption", UserStatDynPanel);
    caption->SetCaption(row[1]);
    caption->SetBounds(8, y, 140, 18);
    // The value label carries the bare row name, which is the name ShowUserStatSummary looks up
    // with Find<TLabel>.
    auto* value = Make<TLabel>(row[0], UserStatDynPanel);
    value->SetCaption("");
    value->SetBounds(150, y, 124, 18);
    y += 22;
  }
  UserStatDynPanel->SetBounds(2, 4, 280, y + 6);

  UserStatChart = Make<TChart>("UserStatChart", UserStatPanel);
  UserStatChart->SetKind(ckBar);
  UserStatChart->SetAlign(alClient);

  UserStatSaveDialog = Make<TSaveDialog>("UserStatSaveDialog", this);
  UserStatSaveDialog->Filter = "All files (*.*)|*.*";
}

void TStatisticsForm::InitUserStatDates() {
  // Fills From with the first of the two texts made from today and To with the second.
  const std::array<std::string, 2> month = UserStatMonthTexts(Today());
  FromEdit->SetText(month[0]);
  ToEdit->SetText(month[1]);
}

void TStatisticsForm::ShowUserStatSummary(const std::vector<std::string>& totals) {
  // Each text goes to the label of its name. A name with no label is skipped.
  for (const TUserStatText& text : UserStatSummaryTexts(totals))
    if (auto* label = Find<TLabel>(std::string(text.Label))) label->SetCaption(text.Text);
}

void TStatisticsForm::RestoreStatisticsViews() {
  IPageHost& main = PageHost();
  // Moves the volume and user statistics panels into the host's content panels of those names,
  // when the host has them.
  if (HasPageHost()) {
    if (TPanel* host = main.ContentPanelNamed("VolumePanel")) VolumeStatisticsPanel->SetParent(host);
    if (TPanel* host = main.ContentPanelNamed("UserStatisticsPanel")) UserStatPanel->SetParent(host);
  }
  // The dates and the empty summary are set even without a page host. Only the stored settings
  // below need one.
  InitUserStatDates();
  ShowUserStatSummary({});
  if (!HasPageHost()) return;
  try {
    const TConsolePreferences& prefs = *main.ConsolePreferences();
    // Each stored history text becomes the combo's list, and the first entry is selected when
    // there is one.
    for (auto [combo, stored] : {std::pair{DomainEdit, prefs.DomainHistory()}, std::pair{UserEdit, prefs.UserHistory()}}) {
      std::vector<std::string> items = VolumeHistoryFromText(stored);
      combo->SetItems(items);
      if (!items.empty()) combo->SetItemIndex(0);
    }
    // The record names the user statistics filter QueueFilter.
    if (!prefs.QueueFilter().empty()) FilterEdit->SetText(prefs.QueueFilter());
    // A stored index outside the list is ignored, so the combo keeps its current choice. For
    // example, 5 with four items keeps index 0.
    if (prefs.UserStatCategory() >= 0 && prefs.UserStatCategory() < UserStatCategory->Count())
      UserStatCategory->SetItemIndex(prefs.UserStatCategory());
    if (prefs.UserChartView() >= 0 && prefs.UserChartView() < UserChartView->Count())
      UserChartView->SetItemIndex(prefs.UserChartView());
  } catch (...) {
    LogCaughtException("Restoring the statistics views' settings");
  }
}

void TStatisticsForm::StoreStatisticsViews() {
  IPageHost& main = PageHost();
  if (!HasPageHost()) return;
  TConsolePreferences& prefs = *main.ConsolePreferences();
  prefs.SetDomainHistory(VolumeHistoryToText(DomainEdit->Items()));
  prefs.SetUserHistory(VolumeHistoryToText(UserEdit->Items()));
  prefs.SetQueueFilter(FilterEdit->Text());
  // Stored as 8-bit values. The range checks in RestoreStatisticsViews guard their reading back.
  prefs.SetUserStatCategory(static_cast<std::int8_t>(UserStatCategory->ItemIndex()));
  prefs.SetUserChartView(static_cast<std::int8_t>(UserChartView->ItemIndex()));
}

void TStatisticsForm::DisplayUserStatClick() { DrawUserStatChart(); }

void TStatisticsForm::ShowUserStatisticsOf(const std::string& address) {
  // Shows one address: the filter becomes that address and the chart is redrawn with it.
  FilterEdit->SetText(address);
  DisplayUserStatClick();
}

void TStatisticsForm::FilterEditKeyPress(TComponent* /*Sender*/, char32_t& Key) {
  // Enter redraws the chart. Setting Key to 0 swallows the keystroke.
  if (Key != '\r') return;
  Key = 0;
  DisplayUserStatClick();
}

void TStatisticsForm::ToButtonClick(TComponent* Sender) {
  PageHost().ToButtonClick(Sender);
}

void TStatisticsForm::DrawUserStatChart() {
  // Nothing is drawn until UserStatisticsLoaded is set.
  if (!UserStatisticsLoaded) return;
  try {
    UserStatChart->SetCaption(UserStatChartTitle(FilterEdit->Text(), UserStatCategory->Text(), UserChartView->Text()));
    TUserStatJob job;
    // The range comes from the period choice, today and the typed dates. From and To are then
    // rebuilt from the range, so the report asked for covers exactly the days the chart shows.
    job.Range = UserStatRange(UserChartView->ItemIndex(), Today(), FromEdit->Text(), ToEdit->Text());
    job.From = DateToText(static_cast<double>(job.Range.Start));
    job.To = DateToText(static_cast<double>(job.Range.End));
    job.PerDay = true;
    job.Chart = true;
    job.Column = UserStatCategoryColumn(UserStatCategory->ItemIndex());
    // A fresh temporary file for each draw. RunUserStatJob deletes it once it has been read.
    job.FileName = UniqueFileName(GetConsoleTempDir(), ".log");
    RunUserStatJob(std::move(job));
  } catch (...) {
    LogCaughtException("Drawing the user statistics");
  }
}

void TStatisticsForm::ViewFileButtonClick(TComponent* Sender) {
  // A null sender counts as tag 0, that is, "view".
  const int tag = Sender ? Sender->Tag : 0;
  const std::string from = FromEdit->Text(), to = ToEdit->Text();
  // The mode is captured now, so the error text matches the mode the report was started in, even
  // if the callback runs later.
  const bool remote = RemoteMode;
  auto failed = [this, remote] {
    ShowError(this, std::string(remote ? kRemoteOperationErrorText : kFileOperationErrorText));
  };
  if (tag == 0) {
    const std::string fileName = UniqueFileName(GetConsoleTempDir(), ".log");
    // The report is a single text, not one per day. The file opens in the editor, which deletes it
    // when closed. If it was not written, or the editor does not open it, the file is deleted
    // here. An error is shown only when nothing was written.
    RunUserStatReport(from, to, false, fileName, [fileName, failed](bool written) {
      IPageHost& main = PageHost();
      TEditorOptions options;
      options.LocalOnly = true;
      options.DeleteOnClose = true;
      if (written && main.HostServices().Editor().OpenFile(fileName, "", options)) return;
      DeleteLocalFile(fileName);
      if (!written) failed();
    });
  } else {
    // A cancelled dialog starts no report.
    if (!UserStatSaveDialog->Execute()) return;
    RunUserStatReport(from, to, false, UserStatSaveDialog->FileName, [failed](bool written) {
      if (!written) failed();
    });
  }
}

void TStatisticsForm::RunUserStatReport(const std::string& from, const std::string& to, bool perDay,
                                        const std::string& fileName, std::function<void(bool written)> done) {
  // Builds a job that writes a report to a file and calls done with the outcome. Its Chart flag is
  // left unset, so RunUserStatJob treats it as a file job.
  TUserStatJob job;
  job.From = from;
  job.To = to;
  job.PerDay = perDay;
  job.FileName = fileName;
  job.Done = std::move(done);
  RunUserStatJob(std::move(job));
}

void TStatisticsForm::RunUserStatJob(TUserStatJob job) {
  // While a job runs, new jobs wait in order, and NextUserStatJob starts them one by one. The
  // filter is read when a job starts, not when it is queued.
  if (UserStatBusy()) {
    pendingUserStat_.push_back(std::move(job));
    return;
  }
  // An empty filter asks for every account, as "*" does.
  job.Filter = FilterEdit->Text().empty() ? std::string("*") : FilterEdit->Text();
  bool exportHere = true;
  // In remote mode the report is fetched into job.FileName within this call. A file job ends here.
  // A chart job goes on to the background task only to read the fetched file.
  if (RemoteMode) {
    userStatRemoteBusy_ = true;
    bool written = false;
    try {
      TBusyCursor busy;
      // A job with no file name counts as not written.
      written = !job.FileName.empty() && GetRemoteToFile(job.From, job.To, job.Filter, job.PerDay, job.FileName);
    } catch (...) {
      LogCaughtException("Fetching the user statistics report");
    }
    userStatRemoteBusy_ = false;
    // Reports the outcome, then starts the next queued job, since no task was started for this
    // one.
    if (!job.Chart) {
      if (job.Done) job.Done(written);
      NextUserStatJob();
      return;
    }
    // A failed fetch for a chart leaves no file behind.
    if (!written) DeleteLocalFile(job.FileName);
    exportHere = false;
  }
  // The report (locally) and the reading of a chart's report run behind the
  // window; a chart's file is gone afterwards.
  Application().BeginBusy();
  UserStatTask->Start([this, job = std::move(job), exportHere](const std::atomic<bool>&) -> TBackgroundTask::TApply {
    bool written = !exportHere;
    try {
      if (exportHere)
        written = !job.FileName.empty() &&
                  ExportUserStatistics(job.From, job.To, job.Filter, job.PerDay, job.FileName);
    } catch (...) {
      LogCaughtException("Making the user statistics report");
      written = false;
    }
    if (!job.Chart) {
      // done is copied out because the job belongs to the worker lambda and does not travel to the
      // apply closure.
      auto done = job.Done;
      return [this, done, written] {
        // Paired with the BeginBusy above. The next queued job starts only after the callback has
        // run.
        Application().EndBusy();
        if (done) done(written);
        NextUserStatJob();
      };
    }
    auto report = std::make_shared<TUserStatReport>();
    try {
      // When nothing was written, the report is read from empty text.
      const std::string text = written ? LoadFileToString(job.FileName) : std::string();
      *report = ReadUserStatReport(text, job.Column, job.Range.Days());
    } catch (...) {
      LogCaughtException("Reading the user statistics report");
      *report = ReadUserStatReport("", job.Column, job.Range.Days());
    }
    // A chart's file is deleted whether or not it was written or read.
    DeleteLocalFile(job.FileName);
    const TUserStatRange range = job.Range;
    return [this, range, report] {
      Application().EndBusy();
      ShowUserStatChart(range, *report);
      NextUserStatJob();
    };
  });
}

void TStatisticsForm::NextUserStatJob() {
  // Does nothing while another job runs. Its completion calls this again.
  if (pendingUserStat_.empty() || UserStatBusy()) return;
  // Takes the oldest job first, so jobs run in the order they were queued.
  TUserStatJob next = std::move(pendingUserStat_.front());
  pendingUserStat_.erase(pendingUserStat_.begin());
  RunUserStatJob(std::move(next));
}

void TStatisticsForm::ShowUserStatChart(const TUserStatRange& range, const TUserStatReport& report) {
  try {
    std::vector<TChartPoint> bars;
    bars.reserve(report.DaySums.size());
    std::int64_t peak = 0;
    // One bar per entry of DaySums, at x = start + day. For example, a start of 45000 puts day 2
    // at 45002. The peak never falls below 0.
    for (std::size_t day = 0; day < report.DaySums.size(); ++day) {
      const std::int64_t sum = report.DaySums[day];
      peak = std::max(peak, sum);
      bars.push_back({"", static_cast<double>(sum), kBarColor, static_cast<double>(range.Start) + static_cast<double>(day)});
    }
    UserStatChart->SetBottomAxis(static_cast<double>(range.Start), static_cast<double>(range.End), kDayFormat);
    // The value axis is scaled from the largest day's sum.
    UserStatChart->SetLeftMaximum(static_cast<double>(UserStatAxisMaximum(peak)));
    UserStatChart->SetPoints(std::move(bars));
  } catch (...) {
    LogCaughtException("Drawing the user statistics chart");
  }
  // Placed outside the try, so the totals are written even if drawing the chart fails.
  ShowUserStatSummary(report.Totals);
}
