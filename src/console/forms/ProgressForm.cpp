/*
 * Runs a long command behind a modal window with a Stop button, either on a worker thread
 * (RunInBackground) or as a chain of posted messages on the user-interface thread (RunSteps). The
 * worker hands over its text through pending_ under lock_ and posts kProgressText, whose handler
 * puts the text on the label. Stop only sets stop_, which the work or the step handler reads. The
 * window closes once SetModalResult(mrOk) is applied after the work returned or the steps ran out.
 */
#include "console/forms/ProgressForm.h"

#include <memory>

#include "foundation/LogUnit.h"
#include "ui/BackgroundTask.h"

using namespace ui;

namespace {

// Message numbers used by this form only; kProgressDone is given to TBackgroundTask as its
// completion message.
constexpr std::uint32_t kProgressText = 0x0610;  // the worker reported
constexpr std::uint32_t kProgressDone = 0x0611;  // the worker returned
constexpr std::uint32_t kProgressStep = 0x0612;  // the next step on this thread

}  // namespace

TProgressForm::TProgressForm(TComponent* owner) : TForm(owner) {
  SetName("ProgressForm");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 380, 110);
  ProgressLabel = Make<TLabel>("ProgressLabel", this);
  ProgressLabel->SetBounds(12, 14, 356, 34);
  StopButton = Make<TButton>("StopButton", this);
  StopButton->SetCaption("Stop");
  StopButton->SetBounds(148, 66, 84, 25);
  StopButton->Cancel = true;
  StopButton->OnClick = [this](TComponent* s) { StopButtonClick(s); };
  // Closing the window asks for the stop; the window itself goes only when
  // the work ended.
  OnCloseQuery = [this](TComponent* s, bool& canClose) {
    // Once the work set mrOk, the close goes ahead; any other close becomes a stop request and is
    // refused.
    if (ModalResult() == mrOk) return;
    StopButtonClick(s);
    canClose = false;
  };
  OnMessage(kProgressText, [this](TMessage&) { ShowPending(); });
}

void TProgressForm::StopButtonClick(TComponent*) {
  stop_ = true;
  StopButton->SetEnabled(false);
}

void TProgressForm::SetPending(const std::string& text) {
  // Called on the worker thread. Only the latest text is kept, so when several reports arrive
  // before the message is handled, only the last one shows.
  std::lock_guard<std::mutex> guard(lock_);
  pending_ = text;
}

void TProgressForm::ShowPending() {
  std::string text;
  {
    // Copies the text under the lock and sets the caption outside it, so the worker is not held up
    // while the label updates.
    std::lock_guard<std::mutex> guard(lock_);
    text = pending_;
  }
  ProgressLabel->SetCaption(text);
}

bool TProgressForm::RunInBackground(const std::string& caption, TWork work) {
  auto* form = Application().Make<TProgressForm>("");
  form->SetCaption(caption);
  bool stopped = false;
  {
    TBackgroundTask task(*form, kProgressDone);
    TProgressForm* self = form;
    // The task's own stop flag is ignored; the work reads the form's stop_, which the Stop button
    // sets.
    task.Start([self, work](const std::atomic<bool>&) -> TBackgroundTask::TApply {
      try {
        work(self->stop_, [self](const std::string& text) {
          self->SetPending(text);
          self->PostMessage(kProgressText);
        });
      } catch (const std::exception& e) {
        WriteLog(LogThreadId(), LogError, "Console", kLogSummary, std::string("A background command failed: ") + e.what());
      }
      return [self] { self->SetModalResult(mrOk); };
    });
    // The window closes only with the work's end, or with the program's:
    // then the work is told to stop and waited for.
    if (form->ShowModal() != mrOk) form->stop_ = true;
    // Read inside the task's scope; the form is freed only after that scope has ended.
    stopped = form->stop_;
  }
  form->Free();
  return !stopped;
}

bool TProgressForm::RunSteps(const std::string& caption, int count, const std::function<std::string(int)>& label,
                             const std::function<void(int)>& step) {
  auto* form = Application().Make<TProgressForm>("");
  form->SetCaption(caption);
  int next = 0;
  // The handler captures the locals by reference, which works because the form is freed before
  // they go out of scope. Each message runs one step and posts the next, so the window's other
  // messages are handled between steps.
  form->OnMessage(kProgressStep, [&](TMessage&) {
    // Stop is checked only between steps. For example, with Stop pressed during index 1 of 5,
    // index 1 finishes and the next message closes the window with next = 2.
    if (form->stop_ || next >= count) {
      form->SetModalResult(mrOk);
      return;
    }
    const int index = next++;
    form->ProgressLabel->SetCaption(label ? label(index) : std::string());
    try {
      step(index);
    } catch (const std::exception& e) {
      WriteLog(LogThreadId(), LogError, "Console", kLogSummary, std::string("A command step failed: ") + e.what());
    }
    form->PostMessage(kProgressStep);
  });
  form->PostMessage(kProgressStep);
  if (form->ShowModal() != mrOk) form->stop_ = true;
  // Stop after the last step has started does not count: with count 3 and Stop during index 2,
  // next is 3, so the call returns true.
  const bool stopped = form->stop_ && next < count;
  form->Free();
  return !stopped;
}
