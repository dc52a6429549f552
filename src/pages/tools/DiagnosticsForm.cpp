/*
 * A modal window that runs the diagnostic checks on a background task each time it is shown and
 * streams their lines into a read-only rich edit. Showing the window posts a start message, and
 * RunDiagnostics collects a TDiagnosticsInput on the UI thread and starts the task. The worker
 * pushes lines into a mutex-guarded queue shared with the form and posts a message only when the
 * queue was empty; TakeLines then drains it into AddLine. When the task ends, the closure it
 * returns records the outcome, ends the busy cursor and starts a queued rerun. A global pointer
 * lets other code reach the single open window.
 */
#include "pages/tools/DiagnosticsForm.h"

#include "console/PageHost.h"
#include "console/PageRow.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "store/accounts/DomainList.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServiceNames.h"
#include "store/accounts/TDomainRecord.h"

using namespace ui;

namespace {
// This points to the last-constructed window. The destructor clears it only if it still points to
// that window.
TDiagnosticsForm* gDiagnosticsForm = nullptr;
}

TDiagnosticsForm* DiagnosticsForm() { return gDiagnosticsForm; }

TDiagnosticsForm::TDiagnosticsForm(TComponent* owner) : TForm(owner) {
  SetName("DiagnosticsForm");
  SetCaption("Server Diagnostics");
  Position = poMainFormCenter;
  SetBounds(0, 0, 560, 420);
  gDiagnosticsForm = this;
  auto* buttons = Make<TPanel>("", this);
  buttons->SetBevelOuter(bvNone);
  buttons->SetAlign(alBottom);
  buttons->SetHeight(40);
  CloseButton = Make<TButton>("CloseButton", buttons);
  CloseButton->SetCaption("Close");
  CloseButton->SetBounds(460, 7, 88, 26);
  CloseButton->ModalResult = mrCancel;
  RichEdit = Make<TRichEdit>("RichEdit", this);
  RichEdit->SetAlign(alClient);
  RichEdit->SetReadOnly(true);
  RichEdit->SetWordWrap(false);
  OnShow = [this](TComponent* s) { FormShow(s); };
  // Closing only requests cancellation. The current check finishes in the background and the done
  // closure still runs.
  OnClose = [this](TComponent*, TCloseAction&) { StopChecks(); };
  OnMessage(kDiagnosticsStart, [this](TMessage&) { RunDiagnostics(); });
  OnMessage(kDiagnosticsLineMessage, [this](TMessage&) { TakeLines(); });
  task_ = std::make_unique<TBackgroundTask>(*this, kDiagnosticsDone);
}

// A window destroyed while a run still held the busy cursor ends it here, so the application
// cursor is not left busy.
TDiagnosticsForm::~TDiagnosticsForm() {
  task_.reset();
  if (busyCursor_) Application().EndBusy();
  if (gDiagnosticsForm == this) gDiagnosticsForm = nullptr;
}

void TDiagnosticsForm::FormShow(TComponent* /*Sender*/) { PostMessage(kDiagnosticsStart); }

// Text is split on "\r\n" and appended line by line. For example, "a\r\nb" adds "a" and "b", and
// empty text adds one blank line, which Report uses as the separator. The colour is always
// restored, which for kind 1 changes nothing.
void TDiagnosticsForm::AddLine(const std::string& text, int kind) {
  if (kind == 0) {
    RichEdit->SetText("");
    return;
  }
  const TColor previous = RichEdit->SelColor();
  if (kind == 2) RichEdit->SetSelColor(clRed);
  // A failure text may span several lines; each is written in red.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", start);
    RichEdit->AddLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  RichEdit->SetSelColor(previous);
}

// Every value the worker will read is copied here, on the UI thread. Without a page host the
// running flags stay false, so CheckServices reports all three services as failed. Administrator
// addresses are read only when a primary domain (index 0) exists and data access is available.
TDiagnosticsInput TDiagnosticsForm::GatherInput() const {
  TDiagnosticsInput in;
  in.Texts = CurrentDiagnosticsTexts();
  const TServerSettings& s = ServerSettings();
  in.DnsServers = s.DNSServers();
  in.DnsTimeout = s.DNSTimeout();
  in.SmtpPort = s.SMTPPort();
  in.Pop3Port = s.POP3Port();
  in.ControlPort = s.ControlPort();
  in.PrimaryDomain = GetDomainName(0);
  IPageHost& main = PageHost();
  TDataAccess* data = main.DataAccess();
  if (!in.PrimaryDomain.empty() && data) {
    TDomainRecord record;
    data->ServerGetDomainRecord(record, 0, false);
    in.AdminAddresses = record.AdministratorEmail();
  }
  // The address the test mails go to, as the main window gives it.
  if (HasPageHost())
    main.GetServerAddress(in.ServerAddress);
  else
    GetLocalServerHost(in.ServerAddress);
  in.ServerAddress = Trim(in.ServerAddress);
  if (HasPageHost()) {
    const IServicesList& services = main.HostServices().ServicesList();
    in.SmtpRunning = services.ServiceRunning(kServiceSMTP);
    in.Pop3Running = services.ServiceRunning(kServicePOP3);
    in.ControlRunning = services.ServiceRunning(kServiceControl);
  }
  in.PublicDomain = PublicDomain;
  in.PublicMailHost = PublicMailHost;
  in.ConnectTimeoutMs = ConnectTimeoutMs;
  return in;
}

// A run requested while the previous one is still ending cancels that run and sets rerun_. The
// done closure then calls RunDiagnostics again, so at most one run is active at a time.
void TDiagnosticsForm::RunDiagnostics() {
  // A start still queued when the window was closed at once does nothing.
  if (!Visible()) return;
  if (task_->Busy()) {
    // The run before is still ending (the window was closed and shown
    // again): this one starts when it did.
    task_->Cancel();
    rerun_ = true;
    return;
  }
  // The box is cleared before the input is gathered. A failure while gathering leaves an empty
  // box, no busy cursor and no task.
  AddLine("", 0);
  TDiagnosticsInput input;
  try {
    input = GatherInput();
  } catch (...) {
    LogCaughtException("Reading what the diagnostics check");
    return;
  }
  if (!busyCursor_) {
    Application().BeginBusy();
    busyCursor_ = true;
  }
  {
    // Lines still queued from an earlier run are dropped so they cannot appear in the new output.
    std::lock_guard<std::mutex> lock(queue_->Lock);
    queue_->Lines.clear();
  }
  auto queue = queue_;
  TForm* self = this;
  // The worker holds its own reference to the queue, and the input is captured by copy. `self` is
  // cast back to the form only inside the done closure.
  task_->Start([input, queue, self](const std::atomic<bool>& cancel) {
    // Only the first line into an empty queue posts a message. Lines added before the UI drains
    // the queue ride on that same message: three quick lines produce one post, and TakeLines
    // appends all three.
    const TDiagnosticsEmit emit = [&](const std::string& text, TDiagnosticsLine kind) {
      bool first = false;
      {
        std::lock_guard<std::mutex> lock(queue->Lock);
        first = queue->Lines.empty();
        queue->Lines.emplace_back(text, kind == TDiagnosticsLine::Failure ? 2 : 1);
      }
      if (first) self->PostMessage(kDiagnosticsLineMessage);
    };
    bool passed = false;
    try {
      passed = RunDiagnosticChecks(input, emit, cancel);
    } catch (...) {
      LogCaughtException("The server diagnostics");
    }
    // The returned closure first drains lines whose message may not have been handled yet, so the
    // output is complete before the outcome, run count and busy cursor are updated.
    return TBackgroundTask::TApply([self, passed] {
      auto* form = static_cast<TDiagnosticsForm*>(self);
      form->TakeLines();
      form->LastRunPassed = passed;
      ++form->RunsDone;
      if (form->busyCursor_) {
        Application().EndBusy();
        form->busyCursor_ = false;
      }
      if (form->rerun_) {
        form->rerun_ = false;
        form->RunDiagnostics();
      }
    });
  });
}

// The queue is swapped out under the lock and the lines are appended after it is released, so the
// worker is not blocked while the rich edit updates.
void TDiagnosticsForm::TakeLines() {
  std::vector<std::pair<std::string, int>> lines;
  {
    std::lock_guard<std::mutex> lock(queue_->Lock);
    lines.swap(queue_->Lines);
  }
  for (const auto& [text, kind] : lines) AddLine(text, kind);
}

const TPageRow& DiagnosticsFormRow() {
  static const TPageRow row{
      .FormName = "TDiagnosticsForm", .CreationRank = 39, .Factory = MakeConsoleForm<TDiagnosticsForm>};
  return row;
}
