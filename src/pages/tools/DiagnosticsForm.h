#pragma once
// TDiagnosticsForm, "Server Diagnostics": the modal window of the main
// window's "Server Diagnostics..." that runs the five checks of
// DiagnosticChecks.h each time it is shown and writes their lines into a
// read-only text box.
//
// Showing the window posts kDiagnosticsStart to it, so the checks start
// once it is on screen (RunDiagnostics). RunDiagnostics clears the box,
// copies what the checks need (settings, the primary domain and its
// administrators, the server's address, the services' running flags) on
// the user-interface thread, and runs the checks on a worker: they wait on
// the network, the window does not. Each line comes back as a posted
// message and is appended at once; the busy cursor shows until the last
// check ended. Closing the window stops the checks after the one running;
// showing it again while they still end runs them afresh once they did.
//
// AddLine (text, kind): kind 0 clears the box, 1 appends the text's lines
// in the box's current colour, 2 appends them in red and gives the box its
// previous colour back, so a failed check stands out and the next line
// does not.
//
// The fixed public peers of the first and third check are fields of the
// form (PublicDomain, PublicMailHost), as is the connection time-out.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pages/tools/DiagnosticChecks.h"
#include "ui/BackgroundTask.h"
#include "ui/UI.h"

// The window's own posted messages: start the checks (WM_USER + 32), a line
// arrived, the checks ended.
inline constexpr std::uint32_t kDiagnosticsStart = 0x420;
inline constexpr std::uint32_t kDiagnosticsLineMessage = 0x0632;
inline constexpr std::uint32_t kDiagnosticsDone = 0x0633;

class TDiagnosticsForm : public ui::TForm {
 public:
  explicit TDiagnosticsForm(ui::TComponent* owner);
  ~TDiagnosticsForm() override;
  UI_CLASS(TDiagnosticsForm)

  void FormShow(ui::TComponent* Sender);
  void RunDiagnostics();
  void AddLine(const std::string& text, int kind);
  // Stops the checks after the one running (the window was closed).
  void StopChecks() { task_->Cancel(); }
  // The checks are running.
  bool Running() const { return task_->Busy(); }
  // The outcome of the last run that ended: all five checks passed.
  bool LastRunPassed = false;
  // How many runs ended since the window was made.
  int RunsDone = 0;

  ui::TRichEdit* RichEdit = nullptr;
  ui::TButton* CloseButton = nullptr;

  std::string PublicDomain = kDiagnosticsPublicDomain;
  std::string PublicMailHost = kDiagnosticsPublicMailHost;
  int ConnectTimeoutMs = 20000;

 private:
  TDiagnosticsInput GatherInput() const;
  void TakeLines();

  struct TQueue {
    std::mutex Lock;
    std::vector<std::pair<std::string, int>> Lines;
  };
  std::shared_ptr<TQueue> queue_ = std::make_shared<TQueue>();
  bool rerun_ = false;
  bool busyCursor_ = false;
  std::unique_ptr<ui::TBackgroundTask> task_;
};

// The window while it exists; nullptr otherwise.
TDiagnosticsForm* DiagnosticsForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& DiagnosticsFormRow();
