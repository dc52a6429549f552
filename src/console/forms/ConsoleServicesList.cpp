/*
 * Drives the main window's services page: it wires the list, button and menu events, keeps one row
 * per service with its state and counters, and sends start and stop requests. Locally, states come
 * from a query on statesTask_ and requests run in batches on controlTask_; each worker returns a
 * closure that is applied on the user-interface thread. generation_ changes when a batch or a
 * Restart All begins and ends, and a state answer captured under an older number is dropped, so it
 * cannot undo a row just flipped by a click. Remotely every exchange runs on the calling thread
 * and states come from the form's ServiceStates.
 */
#include "console/forms/ConsoleServicesList.h"

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/forms/ConfigForm.h"
#include "console/forms/ProgressForm.h"
#include "foundation/TextFormat.h"
#include "store/services/ServiceNames.h"
#include "foundation/LogUnit.h"
#include "store/remote/RemoteCommands.h"
#include "store/services/ServiceControl.h"
#include "store/services/ServicePipe.h"
#include "store/settings/ServerSettingsStore.h"
#include "ui/BackgroundTask.h"

using namespace ui;

namespace {

// Each background task is tied to the form with its own message number, so the answers of the two
// workers can be told apart.
inline constexpr std::uint32_t kServiceStatesFetched = 0x0602;  // a local state query finished
inline constexpr std::uint32_t kServiceRequestsDone = 0x0603;   // a batch of start and stop requests ended

// The local time of the application's clock as days since 1899-12-30.
double LocalNow() {
  // The whole days come from LocalDateOf and the time of day is added as a fraction of a day; for
  // example 18:00:00 adds 64800 / 86400 = 0.75.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(Application().Clock().Now());
  std::tm local{};
  // When the local time cannot be worked out, the result is 0 rather than a partial date.
  if (!localtime_r(&seconds, &local)) return 0;
  const double secondsOfDay = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  return LocalDateOf(Application().Clock().Now()) + secondsOfDay / 86400.0;
}

// The service types of the counter records, in slot order.
constexpr int kSlotTypes[] = {kServiceSMTP, kServicePOP3, kServiceIMAP, kServiceControl,
                              kServiceIM,   kServiceGroupWare, kServiceFTP};

// Runs on the states worker. Only these five flags are queried here; LDAP, FTP and SIP are derived
// later from the settings in CurrentFlags.
TServiceRunningFlags QueryLocalFlags() {
  TServiceRunningFlags flags;
  flags.SMTP = IsServiceRunning(kServiceSMTP, ssRunning);
  flags.POP3 = IsServiceRunning(kServicePOP3, ssRunning);
  flags.IM = IsServiceRunning(kServiceIM, ssRunning);
  flags.Control = IsServiceRunning(kServiceControl, ssRunning);
  flags.GroupWare = IsServiceRunning(kServiceGroupWare, ssRunning);
  return flags;
}

}  // namespace

// Both workers are made here and bound to the form. The handlers below route every list event to
// one refresh of the buttons or to the properties dialog.
TConsoleServicesList::TConsoleServicesList(TConfigForm& form)
    : form_(form),
      statesTask_(std::make_unique<TBackgroundTask>(form, kServiceStatesFetched)),
      controlTask_(std::make_unique<TBackgroundTask>(form, kServiceRequestsDone)) {
  TExtListViewManagement<TServiceRow>* list = form_.ServicesList;
  list->OnItemDisplay = [](TComponent*, TServiceRow* row, int& image, std::string& caption,
                           std::vector<std::string>& texts) {
    // A row whose type is not in kServiceRows gets an empty caption instead of failing.
    const int index = ServiceRowIndex(row->ServiceType);
    caption = index >= 0 ? std::string(kServiceRows[index].Label) : std::string();
    image = row->Running ? kServiceRunningImage : kServiceStoppedImage;
    // Six column texts follow the caption; only the first, the state, is set here, and the counter
    // columns are filled by UpdateServiceRow.
    texts.assign(6, std::string());
    texts[0] = row->Running ? MessageTexts::ServiceRunning : MessageTexts::ServiceNotRunning;
  };
  list->OnClick = [this](TComponent*) { ServicesListClick(); };
  list->OnSelectItem = [this](TComponent*, TListItem*, bool) { ServicesListClick(); };
  list->OnUpdateButtons = [this](TComponent*) { ServicesListClick(); };
  list->OnMouseDown = [this](TComponent*, TMouseButton button, TShiftState, int, int) {
    // The renderer selects the row under the cursor and then shows the
    // list's pop-up menu; its items follow the selection.
    if (button == mbRight) ServicesListClick();
  };
  list->OnKeyPress = [this](TComponent*, char32_t& key) {
    if (key == U'\r') {
      // Setting the key to 0 swallows Enter, so the list does not handle it as well.
      key = 0;
      ServiceEditButtonClick();
    }
  };
  list->OnDblClick = [this](TComponent*) { ServiceEditButtonClick(); };

  auto onStart = [this](TComponent* s) { StartButtonClick(s); };
  // Each name is looked up both as a button and as a menu item, and all six share one handler;
  // StartButtonClick tells the command apart by the sender's Tag.
  for (const char* name : {"StartButton", "StopButton", "RestartButton", "StartItem", "StopItem", "RestartItem"}) {
    if (auto* button = form_.Find<TButton>(name)) button->OnClick = onStart;
    if (auto* item = form_.Find<TMenuItem>(name)) item->OnClick = onStart;
  }
  auto onEdit = [this](TComponent*) { ServiceEditButtonClick(); };
  if (auto* button = form_.Find<TButton>("ServiceEditButton")) button->OnClick = onEdit;
  if (auto* item = form_.Find<TMenuItem>("ServicePropertiesItem")) item->OnClick = onEdit;
  if (auto* button = form_.Find<TButton>("FlushButton"))
    button->OnClick = [this](TComponent*) { FlushButtonClick(); };
  if (auto* button = form_.Find<TButton>("DialConnectNowButton"))
    button->OnClick = [this](TComponent*) { DialConnectNowButtonClick(); };
}

TConsoleServicesList::~TConsoleServicesList() {
  // The workers end before the window's components go.
  controlTask_.reset();
  statesTask_.reset();
}

void TConsoleServicesList::FillServicesList() {
  // filled_ makes the fill happen once, so repeated calls never add the rows twice.
  if (filled_) return;
  filled_ = true;
  TExtListViewManagement<TServiceRow>* list = form_.ServicesList;
  for (const TServiceRowInfo& info : kServiceRows) {
    auto row = std::make_unique<TServiceRow>();
    row->ServiceType = static_cast<std::uint8_t>(info.Type);
    list->Objects().Add(std::move(row));
  }
  list->RefreshItems();
  ServicesListClick();
}

TListItem* TConsoleServicesList::FindServiceRow(int type) const {
  // Only the low seven bits name the service; for example 0x81 and 0x01 find the same row.
  type &= 0x7F;
  if (ServiceRowIndex(type) < 0) return nullptr;
  TExtListViewManagement<TServiceRow>* list = form_.ServicesList;
  for (int i = 0; i < list->Count(); ++i) {
    TListItem* item = list->Item(i);
    if (const TServiceRow* row = list->ObjectOf(item); row && row->ServiceType == type) return item;
  }
  return nullptr;
}

void TConsoleServicesList::SetServiceRowState(int type, bool running) {
  TListItem* item = FindServiceRow(type);
  if (!item) return;
  // The row's object is updated first so that OnItemDisplay and later comparisons see the new
  // state.
  form_.ServicesList->ObjectOf(item)->Running = running ? 1 : 0;
  const int image = running ? kServiceRunningImage : kServiceStoppedImage;
  const std::string text = running ? MessageTexts::ServiceRunning : MessageTexts::ServiceNotRunning;
  // Image and text are only set when they differ, to avoid needless redraws.
  if (item->ImageIndex() != image) item->SetImageIndex(image);
  // Column 1 is the first sub item, hence SetSubItem(0) for the State column.
  if (item->ColumnText(1) != text) item->SetSubItem(0, text);
}

TServiceRunningFlags TConsoleServicesList::CurrentFlags() const {
  // Local flags start from the last query's answer; in remote mode the form's ServiceStates
  // override them.
  TServiceRunningFlags flags = localFlags_;
  if (RemoteMode) {
    flags.SMTP = form_.ServiceStates.smtp;
    flags.POP3 = form_.ServiceStates.pop3;
    flags.IM = form_.ServiceStates.im;
    flags.GroupWare = form_.ServiceStates.groupWare;
    flags.Control = true;  // it answers this console
  }
  const TServerSettings& settings = ServerSettings();
  // Derive runs in both modes, after the base flags are in place, since the derived rows depend on
  // them.
  flags.Derive(settings.LDAPActive(), settings.FTPActive(), settings.SIPActive());
  return flags;
}

bool TConsoleServicesList::ServiceRunning(int type) const { return CurrentFlags().RowRunning(type); }

void TConsoleServicesList::ShowStates(const TServiceRunningFlags& flags) {
  bool changed = false;
  for (const TServiceRowInfo& info : kServiceRows) {
    TListItem* item = FindServiceRow(info.Type);
    const bool running = flags.RowRunning(info.Type);
    // A state change is noted before SetServiceRowState overwrites the row, so the buttons are
    // refreshed only when some row really changed.
    if (item && (form_.ServicesList->ObjectOf(item)->Running != 0) != running) changed = true;
    SetServiceRowState(info.Type, running);
  }
  if (changed) ServicesListClick();
  // The anti-virus information is read only on a stopped-to-running change of SMTP; previousSMTP_
  // starts true, so the first refresh never triggers it.
  if (flags.SMTP && !previousSMTP_) form_.Services.Commands().ReadAntiVirusInfo();
  previousSMTP_ = flags.SMTP;
}

void TConsoleServicesList::RefreshServiceStates() {
  // Remote states need no query: the last reply is already in the form.
  if (RemoteMode) {
    ShowStates(CurrentFlags());
    return;
  }
  // A batch of requests changes the states; the query after it tells.
  if (statesTask_->Busy() || controlTask_->Busy() || restartAll_) return;
  // The number current at start is captured so that the answer can tell whether a batch began or
  // ended in between.
  const unsigned generation = generation_;
  statesTask_->Start([this, generation](const std::atomic<bool>&) -> TBackgroundTask::TApply {
    // This part runs on the worker thread; the returned closure runs on the user-interface thread
    // and is the only place localFlags_ changes.
    const TServiceRunningFlags flags = QueryLocalFlags();
    return [this, generation, flags] {
      // The answer is dropped when the console went remote, a batch began or ended meanwhile, or a
      // batch still runs.
      if (RemoteMode || generation != generation_ || controlTask_->Busy()) return;
      localFlags_ = flags;
      ShowStates(CurrentFlags());
    };
  });
}

void TConsoleServicesList::UpdateServiceRow(const TServiceStatistics& record, int type) {
  TListItem* item = FindServiceRow(type);
  if (!item) return;
  const std::array<std::string, 5> texts = ServiceRowTexts(record, LocalNow());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Five counter texts fill columns 2 to 6; column 2 is sub item 1, hence column - 1.
    const int column = static_cast<int>(i) + 2;  // after Service and State
    if (item->ColumnText(column) != texts[i]) item->SetSubItem(column - 1, texts[i]);
  }
}

void TConsoleServicesList::UpdateAllServiceRows() {
  // Slot i of StatisticsRecords belongs to kSlotTypes[i]; the seven slots must stay in this order.
  for (std::size_t slot = 0; slot < std::size(kSlotTypes); ++slot)
    UpdateServiceRow(form_.StatisticsRecords[slot], kSlotTypes[slot]);
}

bool TConsoleServicesList::ControlService(int type, bool start, bool action, bool noWait) {
  // With no action, locally only a state query is started; remotely a non-acting exchange fetches
  // the states.
  if (!action) {
    // Only the states.
    if (!RemoteMode) {
      RefreshServiceStates();
      return true;
    }
    try {
      TRemoteServiceStates states;
      // ServiceStates changes only when the exchange reports success; exceptions are logged and
      // the call still returns true.
      if (RemoteControlService(false, type, !noWait, start, states)) form_.ServiceStates = states;
    } catch (...) {
      LogCaughtException("Asking for the service states");
    }
    return true;
  }
  // A single request goes through Run like a button click, so it joins any batch already queued
  // locally.
  Run({{type, start, !noWait}});
  return true;
}

void TConsoleServicesList::Run(const std::vector<TServiceRequest>& requests) {
  if (requests.empty()) return;
  if (!RemoteMode) {
    // Locally requests are only queued; a running batch picks them up when it ends, otherwise a
    // new batch starts now.
    pending_.insert(pending_.end(), requests.begin(), requests.end());
    if (!controlTask_->Busy()) StartLocalRequests();
    return;
  }
  {
    // The busy cursor shows for the whole remote loop and is released before the states are shown.
    TBusyCursor busy;
    for (const TServiceRequest& request : requests) {
      try {
        TRemoteServiceStates states;
        if (RemoteControlService(true, request.Type, request.Wait, request.Start, states))
          form_.ServiceStates = states;
      } catch (...) {
        LogCaughtException("Starting or stopping a service");
      }
      // The connection went away meanwhile: the rest has nobody to go to.
      if (!RemoteMode) break;
    }
  }
  // When the connection dropped during the loop, the rows are not redrawn from the remote flags;
  // the counters are fetched either way.
  if (RemoteMode) ShowStates(CurrentFlags());
  form_.RefreshServiceStatistics(true);
}

void TConsoleServicesList::StartLocalRequests() {
  std::vector<TServiceRequest> batch;
  // The queue is moved into the batch, leaving pending_ empty for requests made while this batch
  // runs.
  batch.swap(pending_);
  // Changing the number here makes any state query started before the batch stale.
  ++generation_;
  // The busy cursor lives until the batch's closure runs back on the user-interface thread.
  busy_ = std::make_unique<TBusyCursor>();
  controlTask_->Start([this, batch](const std::atomic<bool>& cancel) -> TBackgroundTask::TApply {
    for (const TServiceRequest& request : batch) {
      // Cancellation is checked between requests only; a request already sent runs to its end.
      if (cancel) break;
      SetServiceRunning(request.Type, request.Start, request.Wait);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return [this] {
      busy_.reset();
      // A second change marks the batch's end, so a query started during it is dropped too.
      ++generation_;
      // Requests queued during the batch start the next batch at once; only after the last batch
      // are states and counters fetched.
      if (!pending_.empty()) {
        StartLocalRequests();
        return;
      }
      RefreshServiceStates();
      form_.RefreshServiceStatistics(true);
    };
  });
}

// Queued requests count as busy even when no worker runs yet.
bool TConsoleServicesList::Busy() const { return statesTask_->Busy() || controlTask_->Busy() || !pending_.empty(); }

void TConsoleServicesList::ServicesListClick() {
  TExtListViewManagement<TServiceRow>* list = form_.ServicesList;
  TListItem* focused = list->ItemFocused();
  // The focused row counts only while it is selected; otherwise the first selected row is used.
  if (!focused || !focused->Selected()) focused = list->Selected();
  const TServiceRow* row = list->ObjectOf(focused);
  bool ldapPageVisible = false;
  if (auto* ldap = form_.Find<TControl>("LDAPCheckBox")) ldapPageVisible = ldap->Visible();
  // Buttons are enabled only with a selection that maps to a row; with none, type -1 and
  // not-running are passed.
  const TServiceButtons b = ServiceButtonStates(list->SelCount() > 0 && row, row ? row->ServiceType : -1,
                                                row && row->Running != 0, RemoteMode, ldapPageVisible);
  // Each command has a button and a pop-up item that must agree, so both are set together.
  auto set = [this](const char* button, const char* item, bool on) {
    if (auto* c = form_.Find<TControl>(button)) c->SetEnabled(on);
    if (auto* m = form_.Find<TMenuItem>(item)) m->SetEnabled(on);
  };
  set("StartButton", "StartItem", b.Start);
  set("StopButton", "StopItem", b.Stop);
  set("RestartButton", "RestartItem", b.Restart);
  set("ServiceEditButton", "ServicePropertiesItem", b.Properties);
  // The counters of a row follow the same rule as its properties: there is
  // nothing to show with no row chosen.
  if (auto* m = form_.Find<TMenuItem>("ServiceStatisticsItem")) m->SetEnabled(b.Properties);
}

void TConsoleServicesList::StartButtonClick(TComponent* Sender) {
  TExtListViewManagement<TServiceRow>* list = form_.ServicesList;
  TListItem* focused = list->ItemFocused();
  // Same choice of row as ServicesListClick, so the command matches what the buttons showed.
  if (!focused || !focused->Selected()) focused = list->Selected();
  if (!focused || !Sender) return;
  // Every selected row goes into the requests, not only the focused one.
  std::vector<int> selected;
  for (int i = 0; i < list->Count(); ++i)
    if (list->Item(i)->Selected())
      if (const TServiceRow* row = list->ObjectOf(list->Item(i))) selected.push_back(row->ServiceType);
  const int tag = Sender->Tag;
  // The buttons follow the focused row; a command they would refuse for it
  // (a remote stop of the control service) is not carried out.
  if (auto* control = dynamic_cast<TControl*>(Sender); control && !control->Enabled()) return;
  if (auto* item = dynamic_cast<TMenuItem*>(Sender); item && !item->Enabled()) return;
  // Tag and mode decide the requests; an empty result means the command does not apply and nothing
  // changes.
  const std::vector<TServiceRequest> requests = ServiceButtonRequests(tag, selected, RemoteMode);
  if (requests.empty()) return;
  Run(requests);
  // The row shows the change at once; the next state refresh confirms it.
  if (TServiceRow* row = list->ObjectOf(focused)) SetServiceRowState(row->ServiceType, row->Running == 0);
  ServicesListClick();
}

void TConsoleServicesList::ServiceEditButtonClick() {
  TExtListViewManagement<TServiceRow>* list = form_.ServicesList;
  TListItem* focused = list->ItemFocused();
  // Same choice of focused row as the other handlers; with no row nothing opens.
  if (!focused || !focused->Selected()) focused = list->Selected();
  const TServiceRow* row = list->ObjectOf(focused);
  if (!row) return;
  form_.Services.Dialogs().ShowServiceItem(focused->Caption(), row->ServiceType);
}

void TConsoleServicesList::FlushButtonClick() { form_.ReloadServices(); }

void TConsoleServicesList::DialConnectNowButtonClick() {
  form_.Data.SendServiceMessage(kServiceControl, smDialUp, 0, 0);
}

void TConsoleServicesList::RestartAll(int tag) {
  const std::vector<TServiceRequest> requests = RestartAllRequests(tag, RemoteMode);
  // A Restart All already under way, or nothing to do, leaves everything as it was.
  if (requests.empty() || restartAll_) return;
  // Tag 1 is Stop All, tag 2 Start All, any other tag Restart All.
  const char* caption = tag == 1 ? "Stop All" : tag == 2 ? "Start All" : "Restart All";
  auto label = [](const TServiceRequest& r) {
    return FormatText(r.Start ? MessageTexts::cServiceStarting : MessageTexts::cServiceStopping,
                      {GetServiceName(r.Type, true)});
  };
  // restartAll_ stops RefreshServiceStates from starting a query while the progress window shows.
  restartAll_ = true;
  // Any state query already under way becomes stale.
  ++generation_;
  if (!RemoteMode) {
    TProgressForm::RunInBackground(caption, [requests, label](const std::atomic<bool>& stop,
                                                              const TProgressForm::TReport& report) {
      for (const TServiceRequest& request : requests) {
        if (stop) break;
        report(label(request));
        SetServiceRunning(request.Type, request.Start, request.Wait);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  } else {
    // Remotely each step is one exchange; the label callback names the step before it runs.
    TProgressForm::RunSteps(
        caption, static_cast<int>(requests.size()), [&](int i) { return label(requests[static_cast<std::size_t>(i)]); },
        [&](int i) {
          // The connection went away meanwhile: the rest has nobody to go to.
          if (!RemoteMode) return;
          const TServiceRequest& request = requests[static_cast<std::size_t>(i)];
          TRemoteServiceStates states;
          if (RemoteControlService(true, request.Type, request.Wait, request.Start, states))
            form_.ServiceStates = states;
        });
  }
  // The flag is cleared and the number changed again once the progress window returns, so queries
  // started during it are dropped.
  restartAll_ = false;
  ++generation_;
  if (RemoteMode) ShowStates(CurrentFlags());
  else RefreshServiceStates();
  form_.RefreshServiceStatistics(true);
}
