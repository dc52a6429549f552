#pragma once
// TProgressForm ("ProgressForm"): the small modal window of a command that
// works through a list of items for a while (synchronising every account
// with the directory, restarting every service). It shows what is being done
// and a Stop button; Stop lets the item that runs finish and starts no
// further one, so nothing is left half done.
//
// RunInBackground: `work` runs on a worker thread while the window shows;
// it reports its progress with `report` (any thread) and looks at `stop`
// between its items. The call returns, on the user-interface thread, once
// the work returned; the window is gone by then. The work must not touch the
// form model; it gets copies of what it needs.
//
// RunSteps: for work that must stay on the user-interface thread (remote
// exchanges, which keep the window's messages running while they wait):
// `count` steps, one per posted message, each labelled by `label(i)`; Stop
// ends it between two steps.
//
// Both return true when every item ran, false when Stop ended the run early.
// Everything but the work's `report` belongs to the user-interface thread.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "ui/UI.h"

class TProgressForm : public ui::TForm {
 public:
  explicit TProgressForm(ui::TComponent* owner);
  UI_CLASS(TProgressForm)

  using TReport = std::function<void(const std::string& text)>;
  using TWork = std::function<void(const std::atomic<bool>& stop, const TReport& report)>;

  static bool RunInBackground(const std::string& caption, TWork work);
  static bool RunSteps(const std::string& caption, int count, const std::function<std::string(int)>& label,
                       const std::function<void(int)>& step);

  void StopButtonClick(ui::TComponent* Sender);
  bool StopRequested() const { return stop_; }

  ui::TLabel* ProgressLabel = nullptr;
  ui::TButton* StopButton = nullptr;

 private:
  // The text the worker reported last, shown by the posted message.
  void SetPending(const std::string& text);
  void ShowPending();

  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::string pending_;
};
