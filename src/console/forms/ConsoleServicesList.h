#pragma once
// TConsoleServicesList: the main window's services page. It fills the
// services list (ServicesList on ServicesPanel) with one row per service
// (console/ServicesListRules.h), shows each row's state and counters, and
// starts, stops and restarts the services from the page's buttons and its
// pop-up menu (ServicesPopup).
//
// Where the states come from:
// - locally, from the services themselves (IsServiceRunning). The query runs
//   on a worker, never on the user-interface thread: each timer tick starts
//   one unless one still runs, and its answer updates the rows when it
//   comes. A service that does not answer in time counts as stopped.
// - remotely, from the flags of the last 4115 reply (TConfigForm's
//   ServiceStates); the control service itself counts as running.
// LDAP and FTP run when they are active in the settings and Control runs.
//
// Start, Stop and Restart: locally the requests of one command run in
// order on a worker (SetServiceRunning, then a pause of 100 ms), with the
// hourglass showing meanwhile; requests made while one batch runs follow it.
// A state query that started before or during a batch is dropped, so a row
// flipped by a click does not flip back to what the service was. Remotely
// each request is one 4115 exchange (the command client keeps the window
// running while it waits). After a batch the counters are fetched at once.
//
// Restart All, Stop All and Start All go through the five services with a
// progress window whose Stop ends them between two services: locally on a
// worker, remotely one exchange per step; state queries wait meanwhile.
// Remotely the control service is left out (RestartAllRequests).
//
// Also: "Properties..." (button, pop-up item, Enter and double click) opens
// the service dialog for the focused row; "Flush logs" sends the reload
// notice to the five services; "Connect now" tells the control service to
// dial up. When SMTP is found running after it was not, the anti-virus
// information is read again.
//
// User-interface thread only; the window owns this object and makes it after
// its components, unless another services list was registered before.
#include <memory>
#include <vector>

#include "console/ServicesListRules.h"
#include "console/ShellServices.h"

class TConfigForm;
struct TServiceRow;

namespace ui {
class TBackgroundTask;
class TBusyCursor;
class TComponent;
class TListItem;
}  // namespace ui

class TConsoleServicesList : public IServicesList {
 public:
  explicit TConsoleServicesList(TConfigForm& form);
  ~TConsoleServicesList() override;

  void FillServicesList() override;
  void RefreshServiceStates() override;
  void UpdateAllServiceRows() override;
  bool ControlService(int type, bool start, bool action, bool noWait) override;
  void RestartAll(int tag) override;
  bool ServiceRunning(int type) const override;

  // The row of the type (low seven bits); nullptr for none.
  ui::TListItem* FindServiceRow(int type) const;
  void SetServiceRowState(int type, bool running);
  void UpdateServiceRow(const TServiceStatistics& record, int type);

  // Event handlers of the page.
  void ServicesListClick();
  // Start (Tag 1), Stop (Tag 0), Restart (Tag 2).
  void StartButtonClick(ui::TComponent* Sender);
  void ServiceEditButtonClick();
  void FlushButtonClick();
  void DialConnectNowButtonClick();

  // True while a state query or start and stop requests are under way.
  bool Busy() const;

 private:
  void Run(const std::vector<TServiceRequest>& requests);
  void StartLocalRequests();
  void ShowStates(const TServiceRunningFlags& flags);
  TServiceRunningFlags CurrentFlags() const;

  TConfigForm& form_;
  TServiceRunningFlags localFlags_;
  // The SMTP flag of the previous refresh; set at first, so that the
  // information read with the settings is not read again at start-up.
  bool previousSMTP_ = true;
  bool filled_ = false;
  std::unique_ptr<ui::TBackgroundTask> statesTask_;
  std::unique_ptr<ui::TBackgroundTask> controlTask_;
  std::vector<TServiceRequest> pending_;
  std::unique_ptr<ui::TBusyCursor> busy_;
  // Changes when a batch of requests starts and ends; a state query
  // answered under another number is stale.
  unsigned generation_ = 0;
  // Restart All, Stop All or Start All is under way (its own window shows).
  bool restartAll_ = false;
};
