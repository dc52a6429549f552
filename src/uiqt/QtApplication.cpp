#include "uiqt/QtApplication.h"

#include <exception>

#include "ui/Application.h"

namespace uiqt {

TQtApplication::TQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TQtApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    if (ui::HasApplication()) ui::Application().HandleException(e.what());
  } catch (...) {
    if (ui::HasApplication()) ui::Application().HandleException("Unknown exception");
  }
  return true;
}

}  // namespace uiqt
