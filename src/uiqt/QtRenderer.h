#pragma once
// The Qt6 Widgets renderer of the form model.
//
// TQtRenderer installs into an application everything a real window needs:
// the widget factory (one binder per control kind), message boxes and file
// dialogs, the modal and main event loops, QTimer timers and the system
// clock, the busy cursor, shell "open", help pages and the single-instance
// guard. A QApplication must exist first and outlive the renderer; the
// renderer must outlive every form that has widgets. Tests run it with
// QT_QPA_PLATFORM=offscreen.
#include <QImage>
#include <memory>
#include <string>

#include "ui/Application.h"

class QWidget;

namespace uiqt {

class TQtRenderer {
 public:
  explicit TQtRenderer(ui::TApplication& app);
  ~TQtRenderer();
  TQtRenderer(const TQtRenderer&) = delete;
  TQtRenderer& operator=(const TQtRenderer&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The widget that renders a control; nullptr before it has one. For tests
// (QTest input) and screenshots only: forms never touch widgets.
QWidget* WidgetOf(const ui::TControl& control);
// A picture of a form's window as it is now (its widgets are made when needed).
QImage Grab(ui::TForm& form);
bool SaveScreenshot(ui::TForm& form, const std::string& pngPath);

}  // namespace uiqt
