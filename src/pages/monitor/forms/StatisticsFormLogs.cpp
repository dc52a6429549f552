// The monitor's log view (see StatisticsForm.h).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/MemoSearch.h"
#include "console/PageHost.h"
#include "foundation/DateTimeFormat.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/ProcessRunner.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "pages/monitor/LogQuery.h"
#include "pages/monitor/MessageQueue.h"
#include "pages/monitor/SessionView.h"
#include "pages/monitor/forms/StatisticsForm.h"
#include "store/data/DataAccess.h"
#include "store/remote/RemoteFiles.h"
#include "store/settings/ServerSettingsState.h"

using namespace ui;

namespace {

constexpr std::uint32_t kLogsWorkDone = 0x0635;
// Number of days offered in the date combo: today and the 13 days before it.
constexpr int kLogDateDays = 14;

double LogViewToday() {
  // floor drops the time of day, so a local date-time of 45000.75 becomes day 45000.
  return std::floor(LocalDateTimeOf(std::chrono::system_clock::to_time_t(Application().Clock().Now())));
}

std::string LogViewLongDate(double date) {
  // Dates that are not finite or fall outside the accepted range give an empty string, which the
  // status bar then shows.
  if (!std::isfinite(date) || date < -693593 || date >= 2958466) return std::string();
  const std::time_t seconds = static_cast<std::time_t>(DateTimeToUnixTime(date));
  std::tm time{};
  // gmtime_r breaks the seconds down without a time-zone shift, so the formatted day is the one
  // held in the date value.
  gmtime_r(&seconds, &time);
  return FormatDateTimePattern("dddddd", time);
}

}  // namespace

void TStatisticsForm::CreateLogControls() {
  // Every log load that is not remote runs on this task.
  LogTask = std::make_unique<TBackgroundTask>(*this, kLogsWorkDone);

  LogsViewPanel = Make<TPanel>("LogsViewPanel", this);
  LogsViewPanel->SetBevelOuter(bvNone);
  LogsViewPanel->SetAlign(alClient);
  auto* top = Make<TPanel>("LogsTopPanel", LogsViewPanel);
  top->SetBevelOuter(bvNone);
  top->SetAlign(alTop);
  top->SetHeight(72);

  const TControlKit kit(*this);
  std::vector<std::string> services;
  for (std::string_view name : kLogServiceNames) services.emplace_back(name);
  ServiceLogs = kit.Combo("ServiceLogs", top, services, 8, 8, 190, 24);
  DateLogsEdit = kit.Combo("DateLogsEdit", top, {}, 206, 8, 110, 24);
  // The drop-down style lets a date be typed that is not among the listed days. StartLogLoad
  // parses whatever text is there.
  DateLogsEdit->SetStyle(csDropDown);
  DateLogsButton = kit.Button("DateLogsButton", top, "...", 318, 8, 24, 24);
  // The tag travels with the button into the page host's ToButtonClick, which receives the button
  // as its sender.
  DateLogsButton->Tag = 6;
  kit.Label("FromLogsLabel", top, "From:", 350, 12, 40, 18);
  FromLogsEdit = kit.TimeEdit("FromLogsEdit", top, 392, 8, 60, 24);
  kit.Label("ToLogsLabel", top, "To:", 460, 12, 24, 18);
  ToLogsEdit = kit.TimeEdit("ToLogsEdit", top, 486, 8, 60, 24);
  for (TEdit* edit : {FromLogsEdit, ToLogsEdit}) edit->SetMaxLength(10);
  // These defaults cover the whole day. RestoreSessionSettings replaces them only with stored
  // times that are not empty.
  FromLogsEdit->SetText("0:00");
  ToLogsEdit->SetText("23:59");
  LoadLogsButton = kit.Button("LoadLogsButton", top, "Load", 8, 40, 90, 26);
  RefreshLogsButton = kit.Button("RefreshLogsButton", top, "Refresh", 104, 40, 90, 26);
  SaveLogsButton = kit.Button("SaveLogsButton", top, "Save To File...", 200, 40, 110, 26);
  LogClearButton = kit.Button("LogClearButton", top, "Clear", 316, 40, 90, 26);
  SearchButton = kit.Button("SearchButton", top, "Find...", 412, 40, 90, 26);
  ExploreButton = kit.Button("ExploreButton", top, "Explore...", 508, 40, 90, 26);

  LogsStatusBar = Make<TStatusBar>("LogsStatusBar", LogsViewPanel);
  LogsStatusBar->SetHeight(22);
  // ShowLogText fills these panels in order: the service, the date with the time range, the byte
  // total and the line total.
  LogsStatusBar->SetPanels({{"", 160, -1}, {"", 300, -1}, {"", 100, -1}, {"", 100, -1}});
  LogsView = Make<TMemo>("LogsView", LogsViewPanel);
  LogsView->SetAlign(alClient);
  LogsView->SetReadOnly(true);
  LogsView->SetWordWrap(false);
  TFont font = LogsView->Font();
  // A fixed-width font keeps the columns of log lines aligned.
  font.Name = "Monospace";
  LogsView->SetFont(font);
  FindDialog = Make<TFindDialog>("FindDialog", this);
  MonitorSaveDialog = Make<TSaveDialog>("MonitorSaveDialog", this);
  MonitorSaveDialog->Filter = "All files (*.*)|*.*";

  // A change to any filter drops continuation, so the next load starts from the first line and
  // replaces the view instead of appending.
  ServiceLogs->OnChange = [this](TComponent* s) { ServiceLogsChange(s); };
  DateLogsEdit->OnChange = [this](TComponent* s) { ServiceLogsChange(s); };
  FromLogsEdit->OnChange = [this](TComponent* s) { ServiceLogsChange(s); };
  ToLogsEdit->OnChange = [this](TComponent* s) { ServiceLogsChange(s); };
  DateLogsButton->OnClick = [](TComponent* s) { PageHost().ToButtonClick(s); };
  LoadLogsButton->OnClick = [this](TComponent* s) { LoadLogsButtonClick(s); };
  // Refresh and Load do the same thing. Whether the text is appended depends only on LogContinue.
  RefreshLogsButton->OnClick = [this](TComponent* s) { LoadLogsButtonClick(s); };
  SaveLogsButton->OnClick = [this](TComponent* s) { SaveLogsButtonClick(s); };
  LogClearButton->OnClick = [this](TComponent* s) { LogClearButtonClick(s); };
  SearchButton->OnClick = [this](TComponent* s) { SearchButtonClick(s); };
  ExploreButton->OnClick = [this](TComponent* s) { ExploreButtonClick(s); };
  FindDialog->OnFind = [this](TComponent* s) { FindDialogFind(s); };
  // Runs last because it needs ServiceLogs and DateLogsEdit, and it also resets the counters and
  // the view.
  InitLogDates();
}

// Activating only marks the view as loaded. The log is read on Load.
void TStatisticsForm::ActivateLogs() { LogsLoaded = true; }

void TStatisticsForm::InitLogDates() {
  ServiceLogs->SetItemIndex(0);
  const double today = LogViewToday();
  std::vector<std::string> dates;
  // Dates run newest first, with today at index 0, which ActiveListItemEdit relies on.
  for (int day = 0; day < kLogDateDays; ++day) dates.push_back(DateToText(today - day));
  DateLogsEdit->SetItems(dates);
  DateLogsEdit->SetText(dates.front());
  ClearLogView();
}

// Only continuation is dropped. The shown text stays until the next load clears it.
void TStatisticsForm::ServiceLogsChange(TComponent* /*Sender*/) { LogContinue = false; }

void TStatisticsForm::ClearLogView() {
  LogContinue = false;
  LogLinesShown = 0;
  LogBytesShown = 0;
  LogsView->SetText("");
}

// Unlike ClearLogView, this keeps LogContinue and the counters, so the next load still skips lines
// already shown.
void TStatisticsForm::LogClearButtonClick(TComponent* /*Sender*/) { LogsView->SetText(""); }

void TStatisticsForm::LoadLogsButtonClick(TComponent* /*Sender*/) { StartLogLoad(); }

void TStatisticsForm::StartLogLoad() {
  if (LogsBusy()) {
    // A single flag folds any number of requests made while busy into one reload, made when
    // ShowLogText finishes.
    logReloadAsked_ = true;
    return;
  }
  TLogLinesRequest request;
  request.Kind = LogKindOfChoice(ServiceLogs->ItemIndex());
  const double date = TextToDate(DateLogsEdit->Text());
  // Only the whole-day part of the parsed date is sent.
  request.Day = static_cast<std::int64_t>(date);
  request.From = FromLogsEdit->Text();
  request.To = ToLogsEdit->Text();
  request.Skip = LogContinue ? LogLinesShown : 0;
  // A session restriction holds for this one load.
  request.Session = LogSessionFilter;
  LogSessionFilter.clear();
  // The service and date texts are taken now, so the status bar describes the request even if the
  // controls change before the reply.
  const std::string service = ServiceLogs->Text();
  const std::string dateText = LogViewLongDate(date);

  if (RemoteMode) {
    logRemoteBusy_ = true;
    std::string text;
    {
      TBusyCursor busy;
      if (GetRemoteFile(VirtualFilePath(vfLogLines, LogLinesRequestText(request)), kFetchAsText, "", text) !=
          TFetchResult::Ok)
        text.clear();
    }
    logRemoteBusy_ = false;
    ShowLogText(text, service, dateText, request.From, request.To);
    return;
  }
  Application().BeginBusy();
  // Everything the worker needs is captured by value, so it does not read the controls after the
  // load has started.
  LogTask->Start([this, request, date, service, dateText](const std::atomic<bool>&) -> TBackgroundTask::TApply {
    auto text = std::make_shared<std::string>();
    QueryLogFile(request.Kind, request.From, request.To, *text, request.Session, request.Skip, date);
    return [this, text, service, dateText, from = request.From, to = request.To] {
      Application().EndBusy();
      ShowLogText(*text, service, dateText, from, to);
    };
  });
}

void TStatisticsForm::ShowLogText(const std::string& text, const std::string& service, const std::string& date,
                                  const std::string& from, const std::string& to) {
  try {
    // A load that is not continuing starts from a cleared view with counters at zero.
    if (!LogContinue) ClearLogView();
    if (!text.empty()) {
      const std::string lines = Trim(text);
      const std::string shown = LogsView->Text();
      LogsView->SetText(shown.empty() ? lines : shown + "\r\n" + lines);
      // The next load skips the lines the server returned so far, counted
      // from its reply: the memo may have been cleared in between, and
      // counting its lines would bring lines back that were already shown.
      std::size_t count = 0;
      // The raw reply is counted, not the trimmed one: "a\r\nb\r\n" adds 2, while "a\r\nb" adds 1.
      for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++count;
      LogLinesShown += static_cast<int>(count);
      LogBytesShown += static_cast<std::int64_t>(text.size());
    }
    // Set even for an empty reply, so the next Load continues from the same skip count.
    LogContinue = true;
    LogsStatusBar->SetPanelText(0, " " + service);
    LogsStatusBar->SetPanelText(1, " " + date + " " + from + "-" + to);
    LogsStatusBar->SetPanelText(2, SizeToText(LogBytesShown, 0) + " ");
    LogsStatusBar->SetPanelText(3, std::to_string(LogLinesShown) + " ");
  } catch (...) {
    // A failure is only logged, and any reload asked for meanwhile still runs below.
    LogCaughtException("Showing the log");
  }
  if (logReloadAsked_) {
    logReloadAsked_ = false;
    StartLogLoad();
  }
}

void TStatisticsForm::SaveLogsButtonClick(TComponent* /*Sender*/) { SaveTextToChosenFile(LogsView->Text()); }

void TStatisticsForm::SaveTextToChosenFile(const std::string& text) {
  const std::string before = MonitorSaveDialog->FileName;
  // The name is cleared so the dialog opens without a preset name, and the earlier name is put
  // back whether or not a file was chosen.
  MonitorSaveDialog->FileName.clear();
  const bool chosen = MonitorSaveDialog->Execute();
  const std::string name = MonitorSaveDialog->FileName;
  MonitorSaveDialog->FileName = before;
  if (!chosen) return;
  // A file that cannot be written is reported, so the user does not take
  // a missing file for a saved one.
  if (!SaveStringToFile(text, name)) ShowError(this, std::string(kFileOperationErrorText));
}

void TStatisticsForm::SearchButtonClick(TComponent* /*Sender*/) { FindDialog->Execute(); }

void TStatisticsForm::FindDialogFind(TComponent* /*Sender*/) { FindInMemo(*LogsView, *FindDialog); }

void TStatisticsForm::ExploreButtonClick(TComponent* /*Sender*/) {
  const std::string folder = ServerSettings().LogsPath();
  // Without a configured logs path there is no folder to open.
  if (folder.empty()) return;
  RunShell(nullptr, "open", NativePath(folder), "", "", kShowNormal);
}
