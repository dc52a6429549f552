#pragma once
// TStatisticsForm: the server monitor. It is made once with the other forms
// and never shown itself: its creation moves its views into the main
// window's panels (the counters into CountersPanel, the message queue into
// MessageQueuePanel), where the navigation tree's "Monitor" nodes show them,
// and registers it as the main window's monitor (ShellServices.h).
//
// Counters: ShowServiceStatistics, which the main window calls at the start
// of every statistics fetch, writes the chosen service's record into the
// value labels (ServiceCounters.h); "Refresh" and a change of the service
// ask the main window for a fetch at once. Showing the Counters panel does
// the same and marks the view loaded.
//
// Message queue: the first show after start-up (or ResetLoaded) lists the
// queue; "Refresh", every action and the automatic refresh list it again.
// Locally the listing and the actions run on a worker thread (TBackgroundTask)
// and the rows come back to the window when they are read, so a large queue
// never holds up the window; a Refresh or an action asked for meanwhile runs
// once the work in hand is done, in the order asked. Remotely they are
// exchanges with the server's "." virtual file, which wait on their own
// thread while the window goes on handling its messages; an exchange asked
// for while one is under way waits until it is done. A double click (or
// Enter) shows the head of the message in a window of its own.
//
// The remembered settings of these views (the service choice, the queue
// choices and the user's address) are read from the console preferences at
// creation and written back at destruction, before the main window stores
// the preferences.
//
// User-interface thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/ShellServices.h"
#include "pages/monitor/ChallengeView.h"
#include "pages/monitor/MessageQueue.h"
#include "pages/monitor/QueueView.h"
#include "pages/monitor/TrafficData.h"
#include "pages/monitor/UserStatReport.h"
#include "pages/monitor/VolumeStatistics.h"
#include "ui/BackgroundTask.h"
#include "ui/UI.h"
#include "ui/components/DynPanel.h"
#include "ui/components/ExtListViewManagement.h"

// The monitor's own posted messages.
inline constexpr std::uint32_t kQueueWorkDone = 0x0611;

class TStatisticsForm : public ui::TForm, public IMonitor {
 public:
  explicit TStatisticsForm(ui::TComponent* owner);
  ~TStatisticsForm() override;
  UI_CLASS(TStatisticsForm)

  // IMonitor.
  ui::TComponent* Form() const override { return const_cast<TStatisticsForm*>(this); }
  void ActivateTrafficCharts() override;
  void ActivateSessions() override;
  void ActivateMessageQueue() override;
  void ActivateServiceStatistics() override;
  void ActivateLogs() override;
  void FindInLogs() override { SearchButtonClick(this); }
  void ActivateUserStatistics() override;
  void ShowServiceStatistics() override;
  void AutoRefresh() override;
  void ResetLoaded() override;
  void SelectMailboxQueue(const std::string& address, int folder) override;

  void FormCreate(ui::TComponent* Sender);
  void FormDestroy(ui::TComponent* Sender);
  void RefreshCountersButtonClick(ui::TComponent* Sender);
  void RefreshQueueButtonClick(ui::TComponent* Sender);
  // Delete, Send Now and Bounce Back: the button's Tag is the action.
  void DeleteButtonClick(ui::TComponent* Sender);
  void QueueListDblClick(ui::TComponent* Sender);
  void QueueListClick(ui::TComponent* Sender);
  void ServerQueueTypeChange(ui::TComponent* Sender);
  void QueueListKeyDown(ui::TComponent* Sender, std::uint16_t& Key, ui::TShiftState Shift);
  void QueueListColumnClick(ui::TComponent* Sender, int Column);

  // True while a local listing or action is under way.
  bool QueueBusy() const { return QueueTask->Busy() || remoteBusy_; }

  // Monitor state (all clear at start and after ResetLoaded).
  bool SessionsLoaded = false;
  bool CountersLoaded = false;
  bool TrafficLoaded = false;
  bool QueueLoaded = false;
  bool LogsLoaded = false;
  bool UserStatisticsLoaded = false;
  std::string SessionData;
  std::string LogSessionFilter;
  TMessageQueue QueueEntries;  // the last listing; the rows point into it

  // Counters view.
  ui::TPanel* TrafficCountersPanel = nullptr;
  ui::TComboBox* ServiceStatistics = nullptr;
  ui::TButton* RefreshCountersButton = nullptr;
  ui::TDynPanel* StatsPanel = nullptr;
  ui::TDynPanel* MessageCountersPanel = nullptr;
  ui::TDynPanel* MemoryStatsPanel = nullptr;

  // Message queue view.
  ui::TPanel* MessageQueuePanel = nullptr;
  ui::TGroupBox* QueueGroup = nullptr;
  ui::TRadioButton* ServerQueueRadio = nullptr;
  ui::TRadioButton* MailboxQueueRadio = nullptr;
  ui::TComboBox* ServerQueueType = nullptr;
  ui::TComboBox* MailboxQueueType = nullptr;
  ui::TEdit* UsersQueueEmail = nullptr;
  ui::TButton* RefreshQueueButton = nullptr;
  ui::TButton* DeleteButton = nullptr;
  ui::TButton* SendNowButton = nullptr;
  ui::TButton* BounceButton = nullptr;
  ui::TListView* QueueList = nullptr;
  ui::TStatusBar* QueueStatusBar = nullptr;

  std::unique_ptr<ui::TBackgroundTask> QueueTask;

 private:
  void CreateCounterControls();
  void CreateQueueControls();
  // One queue job: the actions of `request` when given, then a listing.
  void RunQueueJob(std::optional<TMessageQueue> request);
  void ShowQueueEntries();
  void SortQueueList();
  void ShowMessageHead(const std::string& name, const std::string& text);

  std::vector<std::optional<TMessageQueue>> pendingJobs_;  // asked for while one ran
  bool remoteBusy_ = false;
  int sortColumn_ = -1;
  bool sortAscending_ = true;

  // -- Volume and user statistics (StatisticsFormVolume.cpp, StatisticsFormUserStats.cpp)
  //
  // Volume: the global, domain and account figures of the mail store with a
  // pie each, fetched only on demand ("Refresh", Enter in a combo, a choice
  // from a combo's list, the main window's "Volume..." item). User
  // statistics: the server's report for a period and an account filter as
  // one bar a day of the chosen category, the period's totals, and the
  // report as text ("View Log File...") or in a file ("Export To File...").
  // Locally the storage walk and the report run on worker threads (a request
  // asked for meanwhile follows in order); remotely they are exchanges that
  // keep the window's messages running. The figures fill in when they come.
 public:
  void ShowVolumeStatistics(int part, int blank, bool keepHistory) override;
  void DisplayUserStatClick() override;
  void ShowVolumeOf(int kind, const std::string& name) override;
  void ShowUserStatisticsOf(const std::string& address) override;
  void SelectServiceStatistics(int index) override;
  // The volume view's range and the log view's day.
  bool DateText(TMonitorDate field, std::string& text) const override;
  bool SetDateText(TMonitorDate field, const std::string& text) override;
  void GlobalUpdateClick(ui::TComponent* Sender);
  void UserEditKeyPress(ui::TComponent* Sender, char32_t& Key);
  void DomainEditClick(ui::TComponent* Sender);
  void SelectDomainButtonClick(ui::TComponent* Sender);
  void SelectAccountButtonClick(ui::TComponent* Sender);
  void DrawUserStatChart();
  void FilterEditKeyPress(ui::TComponent* Sender, char32_t& Key);
  void ViewFileButtonClick(ui::TComponent* Sender);
  void ToButtonClick(ui::TComponent* Sender);
  // The report of the period into `fileName` (per day or not) for the text
  // of FilterEdit; `done` gets whether it was written, on this thread.
  void RunUserStatReport(const std::string& from, const std::string& to, bool perDay, const std::string& fileName,
                         std::function<void(bool written)> done);
  void ShowUserStatSummary(const std::vector<std::string>& totals);
  void InitUserStatDates();
  // True while a volume fetch or a report is under way.
  bool VolumeBusy() const { return VolumeTask->Busy() || volumeRemoteBusy_; }
  bool UserStatBusy() const { return UserStatTask->Busy() || userStatRemoteBusy_; }

  ui::TPanel* VolumeStatisticsPanel = nullptr;
  // The volume view's collapsible sections, and the user statistics'
  // totals; each keeps its expanded state under its name.
  ui::TDynPanel* GlobalMonitorPanel = nullptr;
  ui::TDynPanel* DomainMonitorPanel = nullptr;
  ui::TDynPanel* UserMonitorPanel = nullptr;
  ui::TDynPanel* UserStatDynPanel = nullptr;
  ui::TButton* GlobalUpdate = nullptr;
  ui::TButton* DomainUpdate = nullptr;
  ui::TButton* UserUpdate = nullptr;
  ui::TComboBox* DomainEdit = nullptr;
  ui::TComboBox* UserEdit = nullptr;
  ui::TButton* SelectDomainButton = nullptr;
  ui::TButton* SelectAccountButton = nullptr;
  ui::TChart* GlobalChart = nullptr;
  ui::TChart* DomainChart = nullptr;
  ui::TChart* UserChart = nullptr;

  ui::TPanel* UserStatPanel = nullptr;
  ui::TEdit* FilterEdit = nullptr;
  ui::TEdit* FromEdit = nullptr;
  ui::TEdit* ToEdit = nullptr;
  ui::TButton* FromButton = nullptr;
  ui::TButton* ToButton = nullptr;
  ui::TComboBox* UserStatCategory = nullptr;
  ui::TComboBox* UserChartView = nullptr;
  ui::TButton* DisplayUserStat = nullptr;
  ui::TButton* RefreshUserStat = nullptr;
  ui::TButton* ViewFileButton = nullptr;
  ui::TButton* SaveToFilebutton = nullptr;
  ui::TChart* UserStatChart = nullptr;
  ui::TSaveDialog* UserStatSaveDialog = nullptr;

  std::unique_ptr<ui::TBackgroundTask> VolumeTask;
  std::unique_ptr<ui::TBackgroundTask> UserStatTask;

 private:
  struct TVolumeJob {
    int Part = 0;
    std::string Text;
  };
  struct TUserStatJob {
    std::string From, To, Filter, FileName;
    bool PerDay = false;
    bool Chart = false;  // read into the chart, then deleted
    int Column = 0;
    TUserStatRange Range;
    std::function<void(bool)> Done;  // when not a chart
  };
  void CreateVolumeControls();
  void CreateUserStatControls();
  // FormCreate's and FormDestroy's part for these views.
  void RestoreStatisticsViews();
  void StoreStatisticsViews();
  void RunVolumeJob(TVolumeJob job);
  void ShowVolumeRecord(int part, const std::string& text, const TStorageStatistics& record);
  // Empties the figures and pies of a part and the global ones.
  void BlankVolume(int part);
  void RunUserStatJob(TUserStatJob job);
  void ShowUserStatChart(const TUserStatRange& range, const TUserStatReport& report);
  void NextUserStatJob();
  std::vector<TVolumeJob> pendingVolume_;
  std::vector<TUserStatJob> pendingUserStat_;
  bool volumeRemoteBusy_ = false;
  bool userStatRemoteBusy_ = false;
  std::uint64_t volumeGeneration_ = 0;  // a blanking makes results under way stale
  // -- end of the volume and user statistics block
  // -- Traffic charts (StatisticsFormTraffic.cpp) -----------------------------
  //
  // One service's counter of the last day, week or month as a line of
  // bucket sums, with total, average and peak below. Drawn on the panel's
  // first show (ActivateTrafficCharts), on Refresh, on a change of a combo
  // and by the automatic refresh, only while TrafficLoaded is set. Locally
  // the daily files are read on a worker (the keeping service is told
  // first, over its socket); remotely the samples are an exchange with the
  // "1" virtual file, which waits on its own thread while the window goes on
  // handling its messages. A drawing asked for while one is under way
  // follows it once.
 public:
  void DrawTrafficChart();
  void ChartRefreshButtonClick(ui::TComponent* Sender);
  void ShowTrafficSummary();
  bool TrafficBusy() const { return TrafficTask->Busy() || trafficRemoteBusy_; }

  ui::TPanel* TrafficChartsPanel = nullptr;
  ui::TComboBox* ChartService = nullptr;
  ui::TComboBox* ChartCategory = nullptr;
  ui::TComboBox* ChartView = nullptr;
  ui::TButton* ChartRefreshButton = nullptr;
  ui::TChart* Chart = nullptr;
  ui::TLabel* LegendLabel = nullptr;
  ui::TDynPanel* TrafficStatPanel = nullptr;
  ui::TLabel* TotalStat = nullptr;
  ui::TLabel* AvgStat = nullptr;
  ui::TLabel* PeakStat = nullptr;
  TTrafficData TrafficSamples;  // the samples drawn last
  TTrafficSummary TrafficSummary;
  std::unique_ptr<ui::TBackgroundTask> TrafficTask;

 private:
  void CreateTrafficControls();
  void ShowTrafficSamples(double start, double end, const std::string& format);
  bool trafficRemoteBusy_ = false;
  bool trafficPending_ = false;
  // -- End of the traffic charts ----------------------------------------------
  // -- Challenge queue view (StatisticsFormChallenge.cpp) ---------------------
  // The challenge-response store's held senders in ChallengePanel. Showing
  // the panel only sets the buttons; Refresh, Enter in a filter field and a
  // change of the status list it. Delete and Authorize act on the selected
  // rows in list order, then list once; a double click (or Enter) opens the
  // held message read-only in the text editor. Locally the store's calls
  // run on a worker (ChallengeTask), since the store is a database; remotely
  // they are exchanges with the "7" and "8" virtual files, which wait on
  // their own thread while the window handles its messages. Work asked for
  // while some runs waits its turn. The filters are remembered in the
  // console preferences.
 public:
  void ActivateChallengeQueue() override;
  void ChallengeRefreshClick(ui::TComponent* Sender);
  // Delete (Tag 0) and Authorize (Tag 1).
  void ChallengeDeleteClick(ui::TComponent* Sender);
  void ChallengeListDblClick(ui::TComponent* Sender);
  void ChallengeListClick(ui::TComponent* Sender);
  void SenderCEditKeyPress(ui::TComponent* Sender, char32_t& Key);
  void ChallengeListKeyDown(ui::TComponent* Sender, std::uint16_t& Key, ui::TShiftState Shift);
  void ChallengeListKeyPress(ui::TComponent* Sender, char32_t& Key);
  // The clause of the panel's filters now.
  std::string ChallengeFilterClause() const;
  // True while challenge work is under way (locally or remotely).
  bool ChallengeBusy() const { return ChallengeTask->Busy() || challengeRemoteBusy_; }

  ui::TPanel* ChallengePanel = nullptr;
  ui::TGroupBox* ChallengeGroup = nullptr;
  ui::TEdit* MaxChallenge = nullptr;
  ui::TComboBox* StatusCList = nullptr;
  ui::TEdit* SenderCEdit = nullptr;
  ui::TEdit* OwnerEdit = nullptr;
  ui::TButton* ChallengeRefresh = nullptr;
  ui::TButton* ChallengeAuthorize = nullptr;
  ui::TButton* ChallengeDelete = nullptr;
  ui::TListView* ChallengeList = nullptr;
  // The store local mode calls; tests put a fake in its place. Its calls
  // run on ChallengeTask's worker.
  TChallengeStore ChallengeStore = LocalChallengeStore();
  std::unique_ptr<ui::TBackgroundTask> ChallengeTask;

 private:
  void CreateChallengeControls();
  // From and into the main window's console preferences.
  void RestoreChallengeSettings();
  void StoreChallengeSettings() const;
  void StartChallengeJob(TChallengeJob job);
  void ApplyChallengeOutcome(const TChallengeOutcome& outcome);
  void NextChallengeJob();

  std::vector<TChallengeJob> pendingChallengeJobs_;  // asked for while one ran
  TListLayoutKeeper queueLayout_;
  TListLayoutKeeper challengeLayout_;
  bool challengeRemoteBusy_ = false;
  bool restoringChallenge_ = false;
  // -- End of the challenge queue view ----------------------------------------
  // -- Sessions and logs (StatisticsFormSessions.cpp, StatisticsFormLogs.cpp)
  //
  // Sessions: the open or recent sessions of one service in SessionsPanel,
  // filtered by address, value text, status and side. The first show lists
  // them; from then on every statistics refresh, Refresh, a filter change
  // and a kill list them again, reusing rows in place so that the selection
  // survives. Kill asks each selected session's service to end it; "Display
  // Log..." shows the session's lines in the log view. Logs: one day's log
  // of a service in LogsPanel, limited to a time window; a load with the
  // same choices appends only the lines written since. Locally the session
  // request and the log reading run on workers (a request asked for
  // meanwhile follows once); remotely they are exchanges with the "!" and
  // "0" virtual files. The choices of both views (service, mode, filters,
  // log service, From and To) are remembered in the console preferences,
  // and the session list keeps its column layout.
 public:
  void LoadSessions();
  // Fills the list from SessionData with the filters now.
  void ShowSessions();
  void ActiveSessionsChange(ui::TComponent* Sender);
  void SessionFilterIPKeyPress(ui::TComponent* Sender, char32_t& Key);
  void ActiveListItemEdit(ui::TComponent* Sender);
  void ActiveListItemDelete(ui::TComponent* Sender);
  void ActiveListUpdateButtons(ui::TComponent* Sender);
  void SaveToFileClick(ui::TComponent* Sender);
  void LoadLogsButtonClick(ui::TComponent* Sender);
  void ServiceLogsChange(ui::TComponent* Sender);
  void ClearLogView();
  void InitLogDates();
  void LogClearButtonClick(ui::TComponent* Sender);
  void SaveLogsButtonClick(ui::TComponent* Sender);
  void SearchButtonClick(ui::TComponent* Sender);
  void FindDialogFind(ui::TComponent* Sender);
  void ExploreButtonClick(ui::TComponent* Sender);
  bool SessionsBusy() const { return SessionTask->Busy() || sessionRemoteBusy_; }
  bool LogsBusy() const { return LogTask->Busy() || logRemoteBusy_; }

  bool LogContinue = false;
  int LogLinesShown = 0;
  std::int64_t LogBytesShown = 0;

  ui::TPanel* SessionsViewPanel = nullptr;
  ui::TComboBox* ActiveSessions = nullptr;
  ui::TComboBox* SessionMode = nullptr;
  ui::TComboBox* SessionFilterServer = nullptr;
  ui::TComboBox* SessionFilterStatus = nullptr;
  ui::TEdit* SessionFilterIP = nullptr;
  ui::TEdit* SessionFilterValue = nullptr;
  ui::TButton* RefreshSessionsButton = nullptr;
  ui::TButton* DisplayLog = nullptr;
  ui::TButton* KillSessionButton = nullptr;
  ui::TButton* SaveToFileLogsButton = nullptr;
  ui::TListView* ActiveList = nullptr;

  ui::TPanel* LogsViewPanel = nullptr;
  ui::TComboBox* ServiceLogs = nullptr;
  ui::TComboBox* DateLogsEdit = nullptr;
  ui::TButton* DateLogsButton = nullptr;
  ui::TEdit* FromLogsEdit = nullptr;
  ui::TEdit* ToLogsEdit = nullptr;
  ui::TButton* LoadLogsButton = nullptr;
  ui::TButton* RefreshLogsButton = nullptr;
  ui::TButton* SaveLogsButton = nullptr;
  ui::TButton* LogClearButton = nullptr;
  ui::TButton* SearchButton = nullptr;
  ui::TButton* ExploreButton = nullptr;
  ui::TMemo* LogsView = nullptr;
  ui::TStatusBar* LogsStatusBar = nullptr;
  ui::TFindDialog* FindDialog = nullptr;
  ui::TSaveDialog* MonitorSaveDialog = nullptr;

  std::unique_ptr<ui::TBackgroundTask> SessionTask;
  std::unique_ptr<ui::TBackgroundTask> LogTask;

 private:
  void CreateSessionControls();
  void CreateLogControls();
  // From and into the main window's console preferences.
  void RestoreSessionSettings();
  void StoreSessionSettings() const;
  void StartLogLoad();
  void ShowLogText(const std::string& text, const std::string& service, const std::string& date,
                   const std::string& from, const std::string& to);
  // Writes `text` to a file the save dialog names; reports a file that
  // cannot be written.
  void SaveTextToChosenFile(const std::string& text);
  bool sessionRemoteBusy_ = false;
  bool sessionReloadAsked_ = false;
  bool restoringSessions_ = false;
  TListLayoutKeeper sessionsLayout_;
  bool logRemoteBusy_ = false;
  bool logReloadAsked_ = false;
  // -- End of sessions and logs ------------------------------------------------
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& StatisticsFormRow();
