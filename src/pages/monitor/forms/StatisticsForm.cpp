/*
 * Builds and runs the server monitor's counters and message-queue views, and wires the controls of
 * its other views, which are made in other files. The constructor makes every control. FormCreate
 * moves each view's panel into the host's content panel of the same role, restores the remembered
 * choices and list layouts, and registers the form as the host's monitor; FormDestroy saves them
 * back. Counter labels are named after the texts' Label fields, so ShowServiceStatistics finds
 * each value label by that name. Queue work goes through RunQueueJob: remote exchanges run inline,
 * local ones run on QueueTask, and ShowQueueEntries fills rows that point into QueueEntries and
 * then starts the next queued job.
 */
#include "pages/monitor/forms/StatisticsForm.h"

#include <chrono>
#include <ctime>

#include "console/ControlKit.h"
#include "console/ConsoleStartup.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/ListLayouts.h"
#include "foundation/LogUnit.h"
#include "pages/monitor/ServiceCounters.h"

using namespace ui;

namespace {

// Image index given to every queue row; it indexes the host's small image list that
// CreateQueueControls attaches to QueueList.
constexpr int kQueueImage = 39;

// Whole seconds of the application's clock, so that queue listings and counter texts use the
// console's notion of now.
std::time_t ClockSeconds() { return std::chrono::system_clock::to_time_t(Application().Clock().Now()); }

// Caption labels and value labels of one counters panel, in rows.
void AddCounterLabels(TComponent* owner, TDynPanel* panel, const std::vector<TCounterText>& rows) {
  // Rows start 26 pixels down and step 20, and the panel ends 6 pixels below the last row: three
  // rows leave top at 86 and give a height of 92.
  int top = 26;
  for (const TCounterText& row : rows) {
    // The caption gets Label plus "Caption"; the value label takes the bare Label name, which
    // ShowServiceStatistics looks up, so every Label must be unique across all panels.
    auto* caption = owner->Make<TLabel>(std::string(row.Label) + "Caption", panel);
    caption->SetCaption(std::string(row.Caption));
    caption->SetBounds(12, top, 230, 18);
    auto* value = owner->Make<TLabel>(std::string(row.Label), panel);
    value->SetCaption("");
    value->SetBounds(250, top, 170, 18);
    top += 20;
  }
  panel->SetHeight(top + 6);
}

// A collapsible panel 430 wide; the height of 60 holds only until AddCounterLabels sets the height
// that fits its rows.
TDynPanel* CounterPanel(TComponent* owner, const std::string& name, const std::string& caption, TWinControl* parent,
                        int left, int top) {
  auto* panel = owner->Make<TDynPanel>(name, parent);
  panel->SetButtonCaption(caption);
  panel->SetBounds(left, top, 430, 60);
  return panel;
}

}  // namespace

TStatisticsForm::TStatisticsForm(TComponent* owner) : TForm(owner) {
  SetName("StatisticsForm");
  // The task is bound to this form and to kQueueWorkDone, the message id the header lists among
  // the monitor's posted messages.
  QueueTask = std::make_unique<TBackgroundTask>(*this, kQueueWorkDone);
  CreateCounterControls();
  CreateQueueControls();
  CreateVolumeControls();
  CreateUserStatControls();
  CreateChallengeControls();
  CreateSessionControls();
  CreateLogControls();
  CreateTrafficControls();
  OnCreate = [this](TComponent* s) { FormCreate(s); };
  OnDestroy = [this](TComponent* s) { FormDestroy(s); };
}

TStatisticsForm::~TStatisticsForm() {
  // The worker ends before the controls its result would fill go away.
  QueueTask.reset();
  SessionTask.reset();
  LogTask.reset();
  TrafficTask.reset();
}

void TStatisticsForm::CreateCounterControls() {
  TrafficCountersPanel = Make<TPanel>("TrafficCountersPanel", this);
  TrafficCountersPanel->SetBevelOuter(bvNone);
  TrafficCountersPanel->SetAlign(alClient);
  ServiceStatistics = Make<TComboBox>("ServiceStatistics", TrafficCountersPanel);
  ServiceStatistics->SetStyle(csDropDownList);
  // The item index is the service choice; CounterSlotOfService maps it to a statistics record
  // slot.
  for (std::string_view name : kCounterServiceNames) ServiceStatistics->AddItem(std::string(name));
  ServiceStatistics->SetBounds(8, 8, 200, 24);
  ServiceStatistics->SetItemIndex(0);
  // Changing the service asks the host for a fetch, just as Refresh does; the labels are filled
  // when ShowServiceStatistics runs.
  ServiceStatistics->OnChange = [this](TComponent* s) { RefreshCountersButtonClick(s); };
  RefreshCountersButton = Make<TButton>("RefreshCountersButton", TrafficCountersPanel);
  RefreshCountersButton->SetCaption("Refresh");
  RefreshCountersButton->SetBounds(216, 7, 90, 26);
  RefreshCountersButton->OnClick = [this](TComponent* s) { RefreshCountersButtonClick(s); };

  // An empty record with time 0 supplies only the labels' names and captions; values stay blank
  // until the first ShowServiceStatistics.
  const TServiceStatistics none;
  const std::vector<TCounterText> statistics = StatisticsCounterTexts(none, 0);
  // Two columns, so that every panel shows at the window's default size.
  StatsPanel = CounterPanel(this, "StatsPanel", "Statistics", TrafficCountersPanel, 8, 40);
  // The first ten texts go to Statistics and the rest to Memory, so StatisticsCounterTexts must
  // yield at least ten: with fourteen, four land in Memory.
  AddCounterLabels(this, StatsPanel, {statistics.begin(), statistics.begin() + 10});
  MessageCountersPanel = CounterPanel(this, "MessageCountersPanel", "Messages", TrafficCountersPanel, 446, 40);
  AddCounterLabels(this, MessageCountersPanel, MessageCounterTexts(none));
  // Memory is stacked 6 pixels under Messages, read after AddCounterLabels has set the Messages
  // panel's height.
  MemoryStatsPanel = CounterPanel(this, "MemoryStatsPanel", "Memory", TrafficCountersPanel, 446,
                                  MessageCountersPanel->Top() + MessageCountersPanel->Height() + 6);
  AddCounterLabels(this, MemoryStatsPanel, {statistics.begin() + 10, statistics.end()});
}

void TStatisticsForm::CreateQueueControls() {
  MessageQueuePanel = Make<TPanel>("MessageQueuePanel", this);
  MessageQueuePanel->SetBevelOuter(bvNone);
  MessageQueuePanel->SetAlign(alClient);

  auto* top = Make<TPanel>("QueueTopPanel", MessageQueuePanel);
  top->SetBevelOuter(bvNone);
  top->SetAlign(alTop);
  top->SetHeight(92);
  QueueGroup = Make<TGroupBox>("QueueGroup", top);
  QueueGroup->SetCaption("Message Queue");
  QueueGroup->SetBounds(8, 4, 520, 84);
  ServerQueueRadio = Make<TRadioButton>("ServerQueueRadio", QueueGroup);
  ServerQueueRadio->SetCaption("Server:");
  ServerQueueRadio->SetBounds(10, 22, 90, 22);
  ServerQueueRadio->SetChecked(true);
  ServerQueueType = Make<TComboBox>("ServerQueueType", QueueGroup);
  ServerQueueType->SetStyle(csDropDownList);
  for (const char* item : kServerQueueTypes) ServerQueueType->AddItem(item);
  ServerQueueType->SetItemIndex(0);
  ServerQueueType->SetBounds(104, 20, 170, 24);
  MailboxQueueRadio = Make<TRadioButton>("MailboxQueueRadio", QueueGroup);
  MailboxQueueRadio->SetCaption("Mailbox:");
  MailboxQueueRadio->SetBounds(10, 52, 90, 22);
  MailboxQueueType = Make<TComboBox>("MailboxQueueType", QueueGroup);
  MailboxQueueType->SetStyle(csDropDownList);
  for (const char* item : kMailboxQueueTypes) MailboxQueueType->AddItem(item);
  MailboxQueueType->SetItemIndex(0);
  MailboxQueueType->SetBounds(104, 50, 170, 24);
  auto* emailLabel = Make<TLabel>("UsersQueueEmailLabel", QueueGroup);
  emailLabel->SetCaption("User's email:");
  emailLabel->SetBounds(284, 24, 120, 18);
  UsersQueueEmail = Make<TEdit>("UsersQueueEmail", QueueGroup);
  UsersQueueEmail->SetBounds(284, 50, 226, 24);
  // The address field accepts at most 127 characters.
  UsersQueueEmail->SetMaxLength(127);
  // All four controls share one click handler, which only updates the buttons; the cast skips
  // anything that is not a TControl.
  for (TComponent* c : std::initializer_list<TComponent*>{ServerQueueRadio, MailboxQueueRadio, ServerQueueType,
                                                          MailboxQueueType})
    if (auto* control = dynamic_cast<TControl*>(c))
      control->OnClick = [this](TComponent* s) { ServerQueueTypeChange(s); };
  ServerQueueType->OnChange = [this](TComponent* s) { ServerQueueTypeChange(s); };
  MailboxQueueType->OnChange = [this](TComponent* s) { ServerQueueTypeChange(s); };
  ServerQueueRadio->OnChange = [this](TComponent* s) { ServerQueueTypeChange(s); };
  MailboxQueueRadio->OnChange = [this](TComponent* s) {
    // The two choices exclude each other.
    if (MailboxQueueRadio->Checked() == ServerQueueRadio->Checked())
      ServerQueueRadio->SetChecked(!MailboxQueueRadio->Checked());
    ServerQueueTypeChange(s);
  };
  // Keeps the two radios opposite: if both read checked after Server changes, Mailbox is
  // unchecked; if both read unchecked, Mailbox is checked.
  ServerQueueRadio->OnChange = [this](TComponent* s) {
    if (MailboxQueueRadio->Checked() == ServerQueueRadio->Checked())
      MailboxQueueRadio->SetChecked(!ServerQueueRadio->Checked());
    ServerQueueTypeChange(s);
  };
  // Enter in the address field is swallowed (key set to 0) and only updates the buttons; the queue
  // is listed again by Refresh.
  UsersQueueEmail->OnKeyPress = [this](TComponent* s, char32_t& key) {
    if (key == '\r') {
      key = 0;
      ServerQueueTypeChange(s);
    }
  };

  const TControlKit kit(*this);
  // Refresh is placed at left 540 and then moved to top 10, above Delete, which takes the row at
  // top 60; Send Now and Bounce Back follow 106 pixels apart.
  RefreshQueueButton = kit.Button("RefreshQueueButton", top, "Refresh", 540, 60, 100, 26);
  RefreshQueueButton->SetTop(10);
  RefreshQueueButton->OnClick = [this](TComponent* s) { RefreshQueueButtonClick(s); };
  DeleteButton = kit.Button("DeleteButton", top, "Delete", 540, 60, 100, 26);
  SendNowButton = kit.Button("SendNowButton", top, "Send Now", 646, 60, 100, 26);
  // The Tags 1 and 2 pick the action through QueueActionOfTag; Delete keeps its default Tag.
  SendNowButton->Tag = 1;
  BounceButton = kit.Button("BounceButton", top, "Bounce Back", 752, 60, 100, 26);
  BounceButton->Tag = 2;
  for (TButton* b : {DeleteButton, SendNowButton, BounceButton})
    b->OnClick = [this](TComponent* s) { DeleteButtonClick(s); };

  QueueStatusBar = Make<TStatusBar>("QueueStatusBar", MessageQueuePanel);
  QueueStatusBar->SetHeight(22);
  // Three panels receive the listing's count, size and period texts in ShowQueueEntries.
  QueueStatusBar->SetPanels({{"", 100, -1}, {"", 120, -1}, {"", 300, -1}});

  QueueList = Make<TListView>("QueueList", MessageQueuePanel);
  QueueList->SetAlign(alClient);
  QueueList->SetViewStyle(vsReport);
  QueueList->SetMultiSelect(true);
  const int widths[] = {110, 80, 160, 160, 200, 90};
  // Column 1, which SortQueueList compares by the entry's Size, is right-aligned.
  for (int i = 0; i < 6; ++i)
    QueueList->AddColumn(kQueueColumns[i], widths[i], i == 1 ? taRightJustify : taLeftJustify);
  // The host reference is used only after HasPageHost confirms there is a host.
  if (IPageHost& main = PageHost(); HasPageHost()) QueueList->SetSmallImages(main.SmallImages());
  // Both a selection change and a click go to QueueListClick, which enables the action buttons.
  QueueList->OnSelectItem = [this](TComponent* s, TListItem*, bool) { QueueListClick(s); };
  QueueList->OnClick = [this](TComponent* s) { QueueListClick(s); };
  QueueList->OnDblClick = [this](TComponent* s) { QueueListDblClick(s); };
  QueueList->OnKeyDown = [this](TComponent* s, std::uint16_t& key, TShiftState shift) {
    QueueListKeyDown(s, key, shift);
  };
  QueueList->OnColumnClick = [this](TComponent* s, int column) { QueueListColumnClick(s, column); };
}

// A view whose named host panel is missing stays on this form, which itself is never shown.
void TStatisticsForm::FormCreate(TComponent* /*Sender*/) {
  IPageHost& main = PageHost();
  if (HasPageHost()) {
    if (TPanel* host = main.ContentPanelNamed("CountersPanel")) TrafficCountersPanel->SetParent(host);
    if (TPanel* host = main.ContentPanelNamed("MessageQueuePanel")) MessageQueuePanel->SetParent(host);
    if (TPanel* host = main.ContentPanelNamed("ChallengePanel")) ChallengePanel->SetParent(host);
    if (TPanel* host = main.ContentPanelNamed("SessionsPanel")) SessionsViewPanel->SetParent(host);
    if (TPanel* host = main.ContentPanelNamed("LogsPanel")) LogsViewPanel->SetParent(host);
    if (TPanel* host = main.ContentPanelNamed("TrafficPanel")) TrafficChartsPanel->SetParent(host);
  }
  SessionData.clear();
  LogSessionFilter.clear();
  // ResetLoaded also clears the session list and blanks the volume figures, so the views start
  // unloaded.
  ResetLoaded();
  if (HasPageHost()) {
    try {
      const TConsolePreferences& prefs = *main.ConsolePreferences();
      UsersQueueEmail->SetText(prefs.UsersQueueEmail());
      // A stored index outside the combo's range, such as -1 or Count(), is ignored and the
      // default choice stays.
      if (prefs.ServerQueueType() >= 0 && prefs.ServerQueueType() < ServerQueueType->Count())
        ServerQueueType->SetItemIndex(prefs.ServerQueueType());
      if (prefs.MailboxQueueType() >= 0 && prefs.MailboxQueueType() < MailboxQueueType->Count())
        MailboxQueueType->SetItemIndex(prefs.MailboxQueueType());
      MailboxQueueRadio->SetChecked(prefs.MailboxQueueChosen());
      ServerQueueRadio->SetChecked(!prefs.MailboxQueueChosen());
      if (prefs.ServiceStatistics() >= 0 && prefs.ServiceStatistics() < ServiceStatistics->Count())
        ServiceStatistics->SetItemIndex(prefs.ServiceStatistics());
      // The three chart combos get the same range check, one pair per combo.
      for (auto [combo, index] : {std::pair{ChartService, int(prefs.ChartService())},
                                  std::pair{ChartCategory, int(prefs.ChartCategory())},
                                  std::pair{ChartView, int(prefs.ChartView())}})
        if (index >= 0 && index < combo->Count()) combo->SetItemIndex(index);
      RestoreChallengeSettings();
      RestoreSessionSettings();
    } catch (...) {
      LogCaughtException("Restoring the monitor's settings");
      // The rest stays as the form made it.
    }
    main.HostServices().SetMonitor(this);
  }
  // The column layouts of the queue, the challenge queue and the sessions
  // come back now and are kept when the form goes.
  queueLayout_.Attach(QueueList, &ConsoleListLayouts());
  challengeLayout_.Attach(ChallengeList, &ConsoleListLayouts());
  sessionsLayout_.Attach(ActiveList, &ConsoleListLayouts());
  RestoreStatisticsViews();
  // With nothing selected this disables Delete, Send Now and Bounce Back, and enables the address
  // field only when Mailbox is chosen.
  QueueListClick(this);
}

void TStatisticsForm::FormDestroy(TComponent* /*Sender*/) {
  // The layouts are saved and detached first, while the lists still exist.
  for (TListLayoutKeeper* keeper : {&queueLayout_, &challengeLayout_, &sessionsLayout_}) {
    keeper->Save();
    keeper->Attach(nullptr, nullptr);
  }
  StoreStatisticsViews();
  IPageHost& main = PageHost();
  if (!HasPageHost()) return;
  TConsolePreferences& prefs = *main.ConsolePreferences();
  prefs.SetUsersQueueEmail(UsersQueueEmail->Text());
  // Indexes are stored as 8-bit values; an ItemIndex of -1 (no choice) stays -1, which
  // FormCreate's range check then ignores.
  prefs.SetServerQueueType(static_cast<std::int8_t>(ServerQueueType->ItemIndex()));
  prefs.SetMailboxQueueType(static_cast<std::int8_t>(MailboxQueueType->ItemIndex()));
  prefs.SetMailboxQueueChosen(MailboxQueueRadio->Checked());
  prefs.SetServiceStatistics(ServiceStatistics->ItemIndex());
  prefs.SetChartService(ChartService->ItemIndex());
  prefs.SetChartCategory(static_cast<std::int8_t>(ChartCategory->ItemIndex()));
  prefs.SetChartView(static_cast<std::int8_t>(ChartView->ItemIndex()));
  StoreChallengeSettings();
  StoreSessionSettings();
  // The host's monitor is cleared only if it still points at this form, so another registered
  // monitor is left in place.
  if (main.HostServices().HasMonitor() && &main.HostServices().Monitor() == this) main.HostServices().SetMonitor(nullptr);
}

// -- Activation ---------------------------------------------------------------

void TStatisticsForm::ActivateTrafficCharts() {
  // The chart is drawn on the first show only; ResetLoaded clears the flag so the next show draws
  // again.
  if (TrafficLoaded) return;
  TrafficLoaded = true;
  DrawTrafficChart();
}

// Only marks the view loaded; nothing is fetched here.
void TStatisticsForm::ActivateUserStatistics() { UserStatisticsLoaded = true; }

void TStatisticsForm::ActivateMessageQueue() {
  // Lists only on the first show after start-up or ResetLoaded; later lists come from Refresh,
  // actions and AutoRefresh.
  if (QueueLoaded) return;
  QueueLoaded = true;
  RefreshQueueButtonClick(this);
}

void TStatisticsForm::ActivateServiceStatistics() {
  // Unlike the queue, every show of the counters asks the host for a fetch.
  CountersLoaded = true;
  PageHost().RefreshServiceStatistics(true);
}

// Sets the mailbox choices and address without listing the queue; a listing follows from Refresh
// or the next activation.
void TStatisticsForm::SelectMailboxQueue(const std::string& address, int folder) {
  UsersQueueEmail->SetText(address);
  MailboxQueueRadio->SetChecked(true);
  MailboxQueueType->SetItemIndex(folder);
}

void TStatisticsForm::ResetLoaded() {
  // Clearing every flag makes the next activation of each view load it again.
  SessionsLoaded = CountersLoaded = TrafficLoaded = QueueLoaded = LogsLoaded = UserStatisticsLoaded = false;
  SessionData.clear();
  if (ActiveList) ActiveList->Clear();
  // The volume figures of another server (or none) must not stay on show.
  ShowVolumeStatistics(1, 1, true);
  ShowVolumeStatistics(2, 1, true);
}

// Acts only when the host's auto-refresh is on, and then only for the view in front: the queue is
// listed again or the traffic chart redrawn; other views are left alone.
void TStatisticsForm::AutoRefresh() {
  IPageHost& main = PageHost();
  if (!main.AutoRefreshChecked()) return;
  if (!main.CurrentContentControl()) return;
  if (main.CurrentContentControl() == main.ContentPanelNamed("MessageQueuePanel"))
    RefreshQueueButtonClick(this);
  else if (main.CurrentContentControl() == main.ContentPanelNamed("TrafficPanel"))
    DrawTrafficChart();
}

// -- Counters -----------------------------------------------------------------

void TStatisticsForm::SelectServiceStatistics(int index) { ServiceStatistics->SetItemIndex(index); }

namespace {

// Logs maps to null because its date control, DateLogsEdit, is a combo box, not an edit; callers
// handle Logs before calling this.
ui::TEdit* StatisticsFormDateEdit(const TStatisticsForm& form, TMonitorDate field) {
  switch (field) {
    case TMonitorDate::To: return form.ToEdit;
    case TMonitorDate::From: return form.FromEdit;
    case TMonitorDate::Logs: return nullptr;
  }
  return nullptr;
}

}  // namespace

// Returns false and leaves text untouched for a field this form has no control for.
bool TStatisticsForm::DateText(TMonitorDate field, std::string& text) const {
  if (field == TMonitorDate::Logs) {
    text = DateLogsEdit->Text();
    return true;
  }
  ui::TEdit* edit = StatisticsFormDateEdit(*this, field);
  if (!edit) return false;
  text = edit->Text();
  return true;
}

bool TStatisticsForm::SetDateText(TMonitorDate field, const std::string& text) {
  if (field == TMonitorDate::Logs) {
    DateLogsEdit->SetText(text);
    return true;
  }
  ui::TEdit* edit = StatisticsFormDateEdit(*this, field);
  if (!edit) return false;
  edit->SetText(text);
  return true;
}

void TStatisticsForm::ShowServiceStatistics() {
  // Once shown, the sessions list follows every statistics refresh.
  if (SessionsLoaded) LoadSessions();
  if (!CountersLoaded) return;
  // A negative slot or a missing record leaves the labels as they were.
  const int slot = CounterSlotOfService(ServiceStatistics->ItemIndex());
  const TServiceStatistics* shown = slot < 0 ? nullptr : PageHost().StatisticsRecord(static_cast<std::size_t>(slot));
  if (!shown) return;
  // Message counters exist only for service index 0; for other services their texts are not
  // written, so the hidden labels keep older values.
  MessageCountersPanel->SetVisible(ServiceStatistics->ItemIndex() == 0);
  try {
    const TServiceStatistics& record = *shown;
    // The record's texts are computed against the current local date-time, derived from the
    // application clock.
    const double now = LocalDateTimeOf(ClockSeconds());
    std::vector<TCounterText> texts = StatisticsCounterTexts(record, now);
    if (MessageCountersPanel->Visible()) {
      std::vector<TCounterText> messages = MessageCounterTexts(record);
      texts.insert(texts.end(), messages.begin(), messages.end());
    }
    for (const TCounterText& text : texts)
      if (auto* label = Find<TLabel>(std::string(text.Label))) label->SetCaption(text.Text);
  } catch (...) {
    LogCaughtException("Showing the service counters");
    // Labels written so far keep their new texts.
  }
}

void TStatisticsForm::RefreshCountersButtonClick(TComponent* /*Sender*/) {
  PageHost().RefreshServiceStatistics(true);
}

// -- Message queue ------------------------------------------------------------

void TStatisticsForm::RefreshQueueButtonClick(TComponent* /*Sender*/) { RunQueueJob(std::nullopt); }

void TStatisticsForm::DeleteButtonClick(TComponent* Sender) {
  // A null Sender gives Tag -1 to QueueActionOfTag.
  const TQueueAction action = QueueActionOfTag(Sender ? Sender->Tag : -1);
  std::vector<const TMessageQueueItem*> selected;
  // Only selected rows that carry an entry count; the request is built now, before RunQueueJob
  // clears QueueEntries, into which these pointers point.
  for (int i = 0; i < QueueList->Count(); ++i)
    if (QueueList->Item(i)->Selected() && QueueList->Item(i)->Data)
      selected.push_back(static_cast<const TMessageQueueItem*>(QueueList->Item(i)->Data));
  TMessageQueue request = QueueActionRequest(selected, action);
  // An empty request, such as one with nothing selected, just lists the queue again.
  if (request.empty())
    RunQueueJob(std::nullopt);
  else
    RunQueueJob(std::move(request));
}

void TStatisticsForm::RunQueueJob(std::optional<TMessageQueue> request) {
  // While a job runs, the request (or a plain listing, as nullopt) waits its turn in asking order.
  if (QueueBusy()) {
    pendingJobs_.push_back(std::move(request));
    return;
  }
  const int kind = QueueKindOfChoice(MailboxQueueRadio->Checked(), MailboxQueueType->ItemIndex());
  const std::string address = UsersQueueEmail->Text();
  // The list is emptied before QueueEntries, since each row's Data points into it.
  QueueList->Clear();
  QueueEntries.clear();

  if (RemoteMode) {
    // The flag makes QueueBusy true during the exchange, so requests raised while the window
    // handles messages are queued rather than run inside it.
    remoteBusy_ = true;
    {
      // The busy cursor lasts only for the exchange and ends before the rows are shown.
      TBusyCursor busy;
      if (request) RemoteHandleMessageQueue(*request, address);
      TMessageQueue entries;
      RemoteListMessageQueue(kind, address, entries);
      QueueEntries = std::move(entries);
    }
    remoteBusy_ = false;
    ShowQueueEntries();
  } else {
    const std::time_t now = ClockSeconds();
    // The folders come from the settings and the account store, which the
    // worker does not touch.
    auto folders = std::make_shared<const std::map<int, std::string>>(QueueFolders(address));
    // Matched by EndBusy in the closure the worker returns.
    Application().BeginBusy();
    QueueTask->Start([this, kind, address, now, folders, request = std::move(request)](
                         const std::atomic<bool>& cancel) -> TBackgroundTask::TApply {
      TQueueRun run;
      run.Now = now;
      run.Cancel = &cancel;
      run.Folders = folders.get();
      if (request) {
        TMessageQueue actions = *request;
        // Actions run first, with limit 0 and across the whole server queue, and then the listing
        // is read, so it shows their outcome.
        HandleMessageQueue(0, actions, false, address, qkAllServer, run);
      }
      auto entries = std::make_shared<TMessageQueue>();
      // The listing is capped at kQueueListLimit entries.
      HandleMessageQueue(kQueueListLimit, *entries, true, address, kind, run);
      // The returned closure is applied on the window's thread, where QueueEntries and the list
      // may be touched.
      return [this, entries] {
        Application().EndBusy();
        QueueEntries = std::move(*entries);
        ShowQueueEntries();
      };
    });
  }
  // After a remote job the queue is idle, so the next waiting job starts; after a local start the
  // task is busy and ShowQueueEntries starts it instead.
  if (!pendingJobs_.empty() && !QueueBusy()) {
    std::optional<TMessageQueue> next = std::move(pendingJobs_.front());
    pendingJobs_.erase(pendingJobs_.begin());
    RunQueueJob(std::move(next));
  }
}

void TStatisticsForm::ShowQueueEntries() {
  // The totals and rows depend on the mailbox choice and the server queue type as they are now.
  const TQueueListing listing =
      MakeQueueListing(QueueEntries, MailboxQueueRadio->Checked(), ServerQueueType->ItemIndex());
  QueueList->BeginUpdate();
  QueueList->Clear();
  try {
    for (const TQueueRow& row : listing.Rows) {
      TListItem* item = QueueList->AddItem();
      item->SetCaption(row.Caption);
      item->SetSubItems(row.SubItems);
      item->SetImageIndex(kQueueImage);
      // Data keeps a pointer into QueueEntries; readers cast it back to const.
      item->Data = const_cast<TMessageQueueItem*>(row.Entry);
    }
  } catch (...) {
    LogCaughtException("Filling the message queue list");
    // The rows made so far stay; the totals and buttons still follow.
  }
  // Ends the update even after a failure, so the list is not left frozen.
  QueueList->EndUpdate();
  // Applies the remembered sort column, if any, to the new rows.
  SortQueueList();
  QueueStatusBar->SetPanelText(0, listing.CountText());
  QueueStatusBar->SetPanelText(1, listing.SizeText());
  QueueStatusBar->SetPanelText(2, listing.PeriodText());
  // New rows start unselected, so the action buttons are disabled again.
  QueueListClick(this);
  if (!pendingJobs_.empty()) {
    std::optional<TMessageQueue> next = std::move(pendingJobs_.front());
    pendingJobs_.erase(pendingJobs_.begin());
    RunQueueJob(std::move(next));
  }
}

void TStatisticsForm::QueueListClick(TComponent* /*Sender*/) {
  const bool selected = QueueList->SelCount() > 0;
  DeleteButton->SetEnabled(selected);
  // Send Now and Bounce Back apply only to the server queue.
  SendNowButton->SetEnabled(selected && !MailboxQueueRadio->Checked());
  BounceButton->SetEnabled(selected && !MailboxQueueRadio->Checked());
  UsersQueueEmail->SetEnabled(MailboxQueueRadio->Checked());
}

// Changing a queue choice only updates the buttons; the rows stay until the next listing.
void TStatisticsForm::ServerQueueTypeChange(TComponent* Sender) { QueueListClick(Sender); }

void TStatisticsForm::QueueListKeyDown(TComponent* Sender, std::uint16_t& Key, TShiftState /*Shift*/) {
  // The Delete key acts only when the Delete button is enabled, that is, with rows selected.
  if (Key == VK_DELETE) {
    Key = 0;
    if (DeleteButton->Enabled()) DeleteButtonClick(DeleteButton);
  } else if (Key == VK_RETURN) {
    Key = 0;
    QueueListDblClick(Sender);
  }
}

void TStatisticsForm::QueueListColumnClick(TComponent* /*Sender*/, int Column) {
  // Clicking the same column toggles the order and a new column starts ascending: clicking column
  // 2 twice sorts it descending.
  if (Column == sortColumn_) {
    sortAscending_ = !sortAscending_;
  } else {
    sortColumn_ = Column;
    sortAscending_ = true;
  }
  SortQueueList();
}

void TStatisticsForm::SortQueueList() {
  if (sortColumn_ < 0) return;
  const int column = sortColumn_;
  const bool ascending = sortAscending_;
  QueueList->CustomSort([column, ascending](const TListItem& a, const TListItem& b) {
    // Descending order swaps the operands instead of negating the result, so equal items still
    // compare false.
    const TListItem& first = ascending ? a : b;
    const TListItem& second = ascending ? b : a;
    // The size column compares the entries' Size values numerically, so 900 sorts before 1000,
    // which text comparison would put after it.
    if (column == 1 && first.Data && second.Data)
      return static_cast<const TMessageQueueItem*>(first.Data)->Size() <
             static_cast<const TMessageQueueItem*>(second.Data)->Size();
    return first.ColumnText(column) < second.ColumnText(column);
  });
}

void TStatisticsForm::QueueListDblClick(TComponent* /*Sender*/) {
  TListItem* item = QueueList->Selected();
  if (!item || !item->Data) return;
  const auto* entry = static_cast<const TMessageQueueItem*>(item->Data);
  const std::string name = entry->FileName();
  const std::string address = UsersQueueEmail->Text();
  std::string text;
  if (RemoteMode) {
    // A second read while an exchange runs is ignored.
    if (remoteBusy_) return;
    remoteBusy_ = true;
    TBusyCursor busy;
    text = RemoteReadFileHead(RemoteMessageQueueFolder(entry->FolderKind(), address), name);
    remoteBusy_ = false;
  } else {
    const std::string folder = MessageQueueFolder(entry->FolderKind(), address);
    // Locally the head is read only when the folder is known and the name passes IsQueueFileName;
    // an empty text shows nothing.
    if (!folder.empty() && IsQueueFileName(name)) text = ReadFileHead(folder + name);
  }
  if (!text.empty()) ShowMessageHead(name, text);
}

void TStatisticsForm::ShowMessageHead(const std::string& name, const std::string& text) {
  // The console's text editor shows it in a window of its own, not waited for.
  PageHost().HostServices().Editor().ShowText(name, text);
}

// The row is built once, on first use, and registers the form's name, creation rank and factory.
const TPageRow& StatisticsFormRow() {
  static const TPageRow row{
      .FormName = "TStatisticsForm", .CreationRank = 12, .Factory = CreateConsoleForm<TStatisticsForm>};
  return row;
}
