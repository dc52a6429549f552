#pragma once
// A QApplication on the offscreen platform for the renderer tests, and an
// application with the Qt renderer and scripted prompts per test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// Runs the application's messages and Qt's events until nothing is busy or
// posted and `more` (when given) says false, for at most `limit`.
inline void Settle(ui::TApplication& app, std::chrono::milliseconds limit,
                   const std::function<bool()>& more = nullptr) {
  const auto until = std::chrono::steady_clock::now() + limit;
  do {
    app.ProcessMessages();
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while ((app.BusyDepth() > 0 || app.HasPostedMessages() || (more && more())) &&
           std::chrono::steady_clock::now() < until);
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

// How wide a control must be for its caption; 0 for kinds whose caption
// does not set a width.
inline int NeededCaptionWidth(QWidget* widget, const std::string& caption) {
  if (caption.empty() || !widget) return 0;
  QString text = QString::fromStdString(caption);
  text.remove('&');
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->fontMetrics().horizontalAdvance(text);
  if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) return widget->sizeHint().width();
  if (qobject_cast<QPushButton*>(widget)) return widget->fontMetrics().horizontalAdvance(text) + 8;
  return 0;
}

// Every visible control under `parent` (the active sheet of a page control
// only) that lies outside its parent or is too narrow for its caption.
inline void CollectLayoutProblems(ui::TWinControl* parent, const std::string& where,
                                  std::vector<std::string>& problems) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    ui::TControl* c = parent->Controls(i);
    if (!c->Visible()) continue;
    const std::string name = where + ": " + (c->Name().empty() ? "\"" + c->Caption() + "\"" : c->Name());
    if (c->Left() < 0 || c->Top() < 0 || c->Left() + c->Width() > parent->Width() ||
        c->Top() + c->Height() > parent->Height())
      problems.push_back(name + " lies outside its parent");
    if (const int needed = NeededCaptionWidth(uiqt::WidgetOf(*c), c->Caption()); needed > c->Width())
      problems.push_back(name + " is " + std::to_string(c->Width()) + " wide for " + std::to_string(needed));
    if (auto* w = dynamic_cast<ui::TWinControl*>(c)) {
      if (auto* sheet = dynamic_cast<ui::TTabSheet*>(w))
        if (sheet->PageControl() && sheet->PageControl()->ActivePage() != sheet) continue;
      CollectLayoutProblems(w, where, problems);
    }
  }
}

// Renders dialogs: each shown modally, every tab of `pages` (or the dialog
// alone) checked for layout problems, its picture saved beside the build,
// then cancelled.
struct RenderedDialogs : Rendered {
  void RenderDialog(ui::TForm& dialog, ui::TPageControl* pages, const std::string& picture,
                    const std::function<void()>& more = {}) {
    std::vector<std::string> problems;
    QTimer::singleShot(0, [&] {
      const int sheets = pages ? pages->PageCount() : 1;
      for (int i = 0; i < sheets; ++i) {
        if (pages) {
          if (!pages->Pages(i)->TabVisible()) continue;
          pages->SetActivePageIndex(i);
          QApplication::processEvents();
        }
        CollectLayoutProblems(&dialog, picture + (pages ? " " + pages->Pages(i)->Caption() : std::string()), problems);
      }
      if (more) more();
      if (pages) pages->SetActivePageIndex(0);
      EXPECT_TRUE(uiqt::SaveScreenshot(dialog, std::string(CORVANE_BINARY_DIR) + "/" + picture + ".png"));
      dialog.SetModalResult(ui::mrCancel);
    });
    dialog.ShowModal();
    for (const std::string& problem : problems) ADD_FAILURE() << problem;
  }
};

}  // namespace qtfixture
