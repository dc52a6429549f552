#pragma once
// TQtApplication: the QApplication of a program that renders the form model.
// A C++ exception must not unwind through Qt's event dispatch, so every event
// is delivered inside a guard: an exception that a handler lets escape goes
// to the current application's HandleException (ui::TApplication), which
// runs its OnException or shows the text, and the event counts as handled.
#include <QApplication>

namespace uiqt {

class TQtApplication : public QApplication {
 public:
  TQtApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace uiqt
