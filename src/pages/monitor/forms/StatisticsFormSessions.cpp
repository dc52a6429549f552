// The monitor's sessions view (see StatisticsForm.h).
#include <chrono>
#include <ctime>

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/PageHost.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "pages/monitor/MessageQueue.h"
#include "pages/monitor/SessionView.h"
#include "pages/monitor/forms/StatisticsForm.h"
#include "store/remote/RemoteFiles.h"
#include "store/services/ServicePipe.h"

using namespace ui;

namespace {

constexpr std::uint32_t kSessionsWorkDone = 0x0634;
// Posted after a kill: the list is read again once the requests went out.
constexpr std::uint32_t kSessionsReload = 0x0414;

// Builds the service combo's items from kSessionServiceNames in their given order.
std::vector<std::string> SessionChoiceItems() {
  std::vector<std::string> items;
  for (std::string_view name : kSessionServiceNames) items.emplace_back(name);
  return items;
}

std::size_t SessionIndexOf(const TListItem* item) {
  // Data holds an index into the records that ShowSessions parsed, not a pointer. It stays
  // meaningful only while SessionData is unchanged.
  return static_cast<std::size_t>(reinterpret_cast<std::intptr_t>(item->Data));
}

}  // namespace

void TStatisticsForm::CreateSessionControls() {
  SessionTask = std::make_unique<TBackgroundTask>(*this, kSessionsWorkDone);
  // A kill posts this message, and the list is read again from the handler.
  OnMessage(kSessionsReload, [this](TMessage&) { LoadSessions(); });

  SessionsViewPanel = Make<TPanel>("SessionsViewPanel", this);
  SessionsViewPanel->SetBevelOuter(bvNone);
  SessionsViewPanel->SetAlign(alClient);
  auto* top = Make<TPanel>("SessionsTopPanel", SessionsViewPanel);
  top->SetBevelOuter(bvNone);
  top->SetAlign(alTop);
  top->SetHeight(72);

  const TControlKit kit(*this);
  ActiveSessions = kit.Combo("ActiveSessions", top, SessionChoiceItems(), 8, 8, 150, 24);
  ActiveSessions->SetItemIndex(0);
  SessionMode = kit.Combo("SessionMode", top, {"Active", "History"}, 166, 8, 100, 24);
  SessionMode->SetItemIndex(0);
  SessionFilterServer = kit.Combo("SessionFilterServer", top, {"All", "Server", "Client"}, 274, 8, 90, 24);
  SessionFilterServer->SetItemIndex(0);
  SessionFilterStatus = kit.Combo("SessionFilterStatus", top, {"All", "Success", "Warning", "Error"}, 372, 8, 90, 24);
  SessionFilterStatus->SetItemIndex(0);
  kit.Label("SessionFilterIPLabel", top, "IP:", 8, 44, 24, 18);
  SessionFilterIP = kit.Edit("SessionFilterIP", top, 34, 40, 124, 24);
  kit.Label("SessionFilterValueLabel", top, "Value:", 166, 44, 44, 18);
  SessionFilterValue = kit.Edit("SessionFilterValue", top, 212, 40, 250, 24);
  RefreshSessionsButton = kit.Button("RefreshSessionsButton", top, "Refresh", 470, 7, 100, 26);
  DisplayLog = kit.Button("DisplayLog", top, "Display Log...", 578, 7, 110, 26);
  KillSessionButton = kit.Button("KillSessionButton", top, "Kill", 470, 39, 100, 26);
  SaveToFileLogsButton = kit.Button("SaveToFileLogsButton", top, "Save To File...", 578, 39, 110, 26);

  ActiveList = Make<TListView>("ActiveList", SessionsViewPanel);
  ActiveList->SetAlign(alClient);
  ActiveList->SetViewStyle(vsReport);
  ActiveList->SetMultiSelect(true);
  // The caption is the protocol. The sub-items follow in column order, so sub-items 0 to 2 are ID,
  // IP and Time.
  const std::pair<const char*, int> columns[] = {{"Protocol", 70}, {"ID", 80},      {"IP", 120},   {"Time", 140},
                                                 {"Duration", 70}, {"Volume", 80}, {"Value", 220}};
  for (const auto& [caption, width] : columns) ActiveList->AddColumn(caption, width);
  if (IPageHost& main = PageHost(); HasPageHost()) ActiveList->SetSmallImages(main.SmallImages());

  // Any of the four choices clears SessionData and reads again, unless RestoreSessionSettings is
  // setting them.
  for (TComboBox* combo : {ActiveSessions, SessionMode, SessionFilterServer, SessionFilterStatus})
    combo->OnChange = [this](TComponent* s) { ActiveSessionsChange(s); };
  // Enter in either filter edit also fetches again, although the IP and value filters act only
  // when ShowSessions builds the rows.
  for (TEdit* edit : {SessionFilterIP, SessionFilterValue})
    edit->OnKeyPress = [this](TComponent* s, char32_t& key) { SessionFilterIPKeyPress(s, key); };
  // A refresh keeps the old SessionData until the reply replaces it.
  RefreshSessionsButton->OnClick = [this](TComponent*) { LoadSessions(); };
  DisplayLog->OnClick = [this](TComponent* s) { ActiveListItemEdit(s); };
  KillSessionButton->OnClick = [this](TComponent* s) { ActiveListItemDelete(s); };
  SaveToFileLogsButton->OnClick = [this](TComponent* s) { SaveToFileClick(s); };
  ActiveList->OnSelectItem = [this](TComponent* s, TListItem*, bool) { ActiveListUpdateButtons(s); };
  ActiveList->OnClick = [this](TComponent* s) { ActiveListUpdateButtons(s); };
  ActiveList->OnDblClick = [this](TComponent* s) { ActiveListItemEdit(s); };
  // Enter opens the log and Delete kills. The key is cleared so nothing else handles it.
  ActiveList->OnKeyDown = [this](TComponent* s, std::uint16_t& key, TShiftState) {
    if (key == VK_RETURN) {
      key = 0;
      ActiveListItemEdit(s);
    } else if (key == VK_DELETE) {
      key = 0;
      ActiveListItemDelete(s);
    }
  };
  // Starts with both buttons disabled, since no row is selected yet.
  ActiveListUpdateButtons(this);
}

void TStatisticsForm::ActivateSessions() {
  // The first activation loads the list. Later activations leave it to Refresh and the filters.
  if (SessionsLoaded) return;
  SessionsLoaded = true;
  LoadSessions();
}

void TStatisticsForm::RestoreSessionSettings() {
  IPageHost& main = PageHost();
  if (!HasPageHost()) return;
  const TConsolePreferences& prefs = *main.ConsolePreferences();
  SessionFilterIP->SetText(prefs.SessionFilterIP());
  SessionFilterValue->SetText(prefs.SessionFilterValue());
  // Restoring the choices is no request for a listing.
  restoringSessions_ = true;
  // Stored indexes outside a combo's range, including -1, leave that combo unchanged.
  for (auto [combo, index] : {std::pair{ActiveSessions, int(prefs.ActiveSessions())},
                              std::pair{SessionMode, int(prefs.SessionMode())},
                              std::pair{SessionFilterServer, int(prefs.SessionFilterServer())},
                              std::pair{SessionFilterStatus, int(prefs.SessionFilterStatus())}})
    if (index >= 0 && index < combo->Count()) combo->SetItemIndex(index);
  restoringSessions_ = false;
  // The log view's service and times are restored here too. ServiceLogs needs no guard, because
  // its OnChange only drops continuation.
  if (prefs.ServiceLogs() >= 0 && prefs.ServiceLogs() < ServiceLogs->Count())
    ServiceLogs->SetItemIndex(prefs.ServiceLogs());
  // An empty time keeps the view's own ("0:00" and "23:59").
  if (!prefs.FromLogs().empty()) FromLogsEdit->SetText(prefs.FromLogs());
  if (!prefs.ToLogs().empty()) ToLogsEdit->SetText(prefs.ToLogs());
}

void TStatisticsForm::StoreSessionSettings() const {
  IPageHost& main = PageHost();
  if (!HasPageHost()) return;
  TConsolePreferences& prefs = *main.ConsolePreferences();
  // Indexes are narrowed to int8, so no selection is stored as -1 and skipped on restore.
  prefs.SetActiveSessions(static_cast<std::int8_t>(ActiveSessions->ItemIndex()));
  prefs.SetSessionMode(static_cast<std::int8_t>(SessionMode->ItemIndex()));
  prefs.SetSessionFilterServer(static_cast<std::int8_t>(SessionFilterServer->ItemIndex()));
  prefs.SetSessionFilterStatus(static_cast<std::int8_t>(SessionFilterStatus->ItemIndex()));
  prefs.SetSessionFilterIP(SessionFilterIP->Text());
  prefs.SetSessionFilterValue(SessionFilterValue->Text());
  prefs.SetServiceLogs(ServiceLogs->ItemIndex());
  prefs.SetFromLogs(FromLogsEdit->Text());
  prefs.SetToLogs(ToLogsEdit->Text());
}

void TStatisticsForm::ActiveSessionsChange(TComponent* /*Sender*/) {
  if (restoringSessions_) return;
  // Clearing first means a failed fetch shows an empty list instead of rows from the previous
  // service.
  SessionData.clear();
  LoadSessions();
}

void TStatisticsForm::SessionFilterIPKeyPress(TComponent* Sender, char32_t& Key) {
  if (Key != '\r') return;
  Key = 0;
  ActiveSessionsChange(Sender);
}

void TStatisticsForm::LoadSessions() {
  if (SessionsBusy()) {
    // The list is read again once the reply under way is shown.
    sessionReloadAsked_ = true;
    return;
  }
  const int code = SessionServiceCode(ActiveSessions->ItemIndex());
  const bool history = SessionMode->ItemIndex() == 1;
  if (RemoteMode) {
    sessionRemoteBusy_ = true;
    std::string reply;
    // The path argument is the service code with ";1" for history or ";0" otherwise, so code 3 in
    // history mode sends "3;1".
    if (GetRemoteFile(VirtualFilePath(vfSessions, std::to_string(code) + (history ? ";1" : ";0")), kFetchAsText, "",
                      reply) != TFetchResult::Ok)
      reply.clear();
    sessionRemoteBusy_ = false;
    SessionData = std::move(reply);
    ShowSessions();
    return;
  }
  SessionTask->Start([this, code, history](const std::atomic<bool>&) -> TBackgroundTask::TApply {
    auto reply = std::make_shared<std::string>();
    // The reply is moved into SessionData inside the closure, so the parsed records and the Data
    // indexes come from the same text.
    GetServiceSessions(code, history, *reply);
    return [this, reply] {
      SessionData = std::move(*reply);
      ShowSessions();
    };
  });
}

void TStatisticsForm::ShowSessions() {
  TSessionFilter filter;
  filter.IP = SessionFilterIP->Text();
  filter.Value = SessionFilterValue->Text();
  // A combo with no selection counts as index 0, the "All" entry.
  filter.Status = std::max(0, SessionFilterStatus->ItemIndex());
  filter.Side = std::max(0, SessionFilterServer->ItemIndex());
  const double now = LocalDateTimeOf(std::chrono::system_clock::to_time_t(Application().Clock().Now()));
  int shown = 0;
  ActiveList->BeginUpdate();
  try {
    const std::vector<TSessionRecord> records = ParseSessionRecords(SessionData);
    for (std::size_t index = 0; index < records.size(); ++index) {
      if (!SessionPassesFilter(records[index], filter)) continue;
      const TSessionRow row = SessionRowOf(records[index], now);
      // A row in place keeps its selection; it is rewritten only when it
      // shows something else, so the periodic refresh does not flicker.
      TListItem* item = shown < ActiveList->Count() ? ActiveList->Item(shown) : ActiveList->AddItem();
      if (item->Caption() != row.Caption || item->SubItems() != row.SubItems || item->ImageIndex() != row.Image) {
        item->SetCaption(row.Caption);
        item->SetSubItems(row.SubItems);
        item->SetImageIndex(row.Image);
      }
      // The stored index is the record's position in the parsed list, not its row position, since
      // filtered-out records leave gaps.
      item->Data = reinterpret_cast<void*>(static_cast<std::intptr_t>(index));
      ++shown;
    }
    while (ActiveList->Count() > shown) ActiveList->DeleteItem(ActiveList->Count() - 1);
  } catch (...) {
    // Row deletion is skipped as well, so rows left over from the previous fill can remain.
    LogCaughtException("Filling the sessions list");
    // The rows made so far stay.
  }
  ActiveList->EndUpdate();
  ActiveListUpdateButtons(this);
  if (sessionReloadAsked_) {
    sessionReloadAsked_ = false;
    // The reload asked for while busy starts only after this reply is shown.
    LoadSessions();
  }
}

void TStatisticsForm::ActiveListUpdateButtons(TComponent* /*Sender*/) {
  const bool selected = ActiveList->SelCount() > 0;
  DisplayLog->SetEnabled(selected);
  // Finished sessions cannot be ended.
  KillSessionButton->SetEnabled(selected && SessionMode->ItemIndex() == 0);
}

void TStatisticsForm::ActiveListItemDelete(TComponent* /*Sender*/) {
  // Checking the button makes the Delete key follow the same rule as a click.
  if (!KillSessionButton->Enabled()) return;
  const std::vector<TSessionRecord> records = ParseSessionRecords(SessionData);
  TDataAccess* data = PageHost().DataAccess();
  for (int i = 0; i < ActiveList->Count(); ++i) {
    const TListItem* item = ActiveList->Item(i);
    if (!item->Selected()) continue;
    const std::size_t index = SessionIndexOf(item);
    // An index beyond the records parsed now is skipped, as the list may have been filled from an
    // older reply.
    if (index >= records.size()) continue;
    const TSessionRecord& record = records[index];
    // Without data access nothing is sent, but the reload is still posted.
    if (data)
      data->SendServiceMessage(record.ServiceKind(), static_cast<std::int32_t>(smEndSession),
                               static_cast<std::int32_t>(record.Connection()), record.ServiceKind());
  }
  // Posted rather than called, so the list is read only after the end-session requests have been
  // sent.
  PostMessage(kSessionsReload);
}

void TStatisticsForm::ActiveListItemEdit(TComponent* /*Sender*/) {
  const TListItem* item = ActiveList->ItemFocused();
  if (!item) item = ActiveList->Selected();
  if (!item) return;
  const std::vector<std::string>& sub = item->SubItems();
  auto column = [&sub](std::size_t i) { return i < sub.size() ? sub[i] : std::string(); };
  // Sub-items 0 to 2 are ID, IP and Time. If no jump can be made from them, nothing happens.
  const auto jump = SessionLogJumpOf(item->Caption(), column(0), column(1), column(2));
  if (!jump) return;
  // The log date is today's whatever day the session started on.
  ServiceLogs->SetItemIndex(jump->LogChoice);
  // Index 0 is today, because InitLogDates lists the dates newest first.
  if (DateLogsEdit->Count() > 0) DateLogsEdit->SetText(DateLogsEdit->Items()[0]);
  FromLogsEdit->SetText(jump->From);
  ToLogsEdit->SetText(jump->To);
  // StartLogLoad consumes this filter and clears it after the one load.
  LogSessionFilter = jump->Session;
  // Dropping continuation makes the session's lines replace the current view.
  LogContinue = false;
  if (HasPageHost()) {
    IPageHost& main = PageHost();
    // The logs panel is shown only when a page host is present. The load below runs either way.
    main.ShowPanel("LogsPanel", main.ContentPanelNamed("LogsPanel"), false);
  }
  LogsLoaded = true;
  StartLogLoad();
}

void TStatisticsForm::SaveToFileClick(TComponent* /*Sender*/) {
  std::string text;
  for (int i = 0; i < ActiveList->Count(); ++i) {
    const TListItem* item = ActiveList->Item(i);
    // Each row becomes caption and sub-items, each followed by ";", and ends with CRLF. All rows
    // are written, selected or not.
    text += item->Caption() + ";";
    for (const std::string& sub : item->SubItems()) text += sub + ";";
    text += "\r\n";
  }
  SaveTextToChosenFile(text);
}
