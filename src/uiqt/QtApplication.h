#pragma once
// TQtApplication: the QApplication of a program that renders the form model.
// A C++ exception must not unwind through Qt's event dispatch, so every event
// is delivered inside a guard: an exception that a handler lets escape goes
// to the current application's HandleException (ui::TApplication), which
// runs its OnException or shows the text, and the event counts as handled.
//
// Qt's own notes that say nothing to a user of this program (the runtime
// folder it chose for itself, a window call the offscreen or a minimal
// platform cannot carry out) are not printed; every other message of Qt goes
// to standard error as before. The filter is in place before the
// application object exists, since the platform speaks while it starts.
#include <QApplication>
#include <string_view>

namespace uiqt {

// True for a Qt message that is noise to the console's user.
bool IsHarmlessQtMessage(std::string_view text);

namespace detail {
struct TQtMessageFilter {
  TQtMessageFilter();
};
}  // namespace detail

class TQtApplication : private detail::TQtMessageFilter, public QApplication {
 public:
  TQtApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace uiqt
