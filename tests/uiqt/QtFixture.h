#pragma once
// A QApplication on the offscreen platform for the renderer tests, and an
// application with the Qt renderer and scripted prompts per test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"
#include "uiqt/QtRenderer.h"

namespace qtfixture {

inline QApplication& Qt() {
  static int argc = 1;
  static char name[] = "uiqt_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

struct Rendered : ::testing::Test {
  Rendered() { Qt(); }
  // Forms go before the renderer that made their widgets.
  ~Rendered() override {
    while (app.ComponentCount() > 0) app.Components(app.ComponentCount() - 1)->Free();
  }
  ui::TApplication app;
  uiqt::TQtRenderer renderer{app};
  ui::TForm* form = app.CreateForm<ui::TForm>();

  // The widget of a control, cast to its Qt class.
  template <class W>
  W* Widget(ui::TControl* c) {
    return qobject_cast<W*>(uiqt::WidgetOf(*c));
  }
  void ShowForm() {
    form->SetBounds(0, 0, 480, 360);
    form->Show();
    QApplication::processEvents();
  }
};

}  // namespace qtfixture
