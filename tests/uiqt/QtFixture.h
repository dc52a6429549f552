#pragma once
// A QApplication on the offscreen platform for the renderer tests, and an
// application with the Qt renderer and scripted prompts per test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/ui/ScriptedPrompts.h"
#include "ui/FieldFocus.h"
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

// The text of a caption as it shows (ui::ShownCaption).
inline QString ShownCaption(const std::string& caption) { return QString::fromStdString(ui::ShownCaption(caption)); }

// How wide a control must be to show its whole caption; 0 for kinds whose
// caption does not set a width (and for a label that wraps its words).
inline int NeededCaptionWidth(QWidget* widget, const std::string& caption) {
  if (caption.empty() || !widget) return 0;
  const QString text = ShownCaption(caption);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (label->wordWrap()) return 0;
    // A caption of several lines is as wide as its widest line.
    int widest = 0;
    for (const QString& line : text.split('\n')) widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    return widest;
  }
  if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) return widget->sizeHint().width();
  // A push button's own hint has a style minimum far wider than "..."; the
  // text with a small margin each side is what must fit.
  if (qobject_cast<QPushButton*>(widget)) return widget->fontMetrics().horizontalAdvance(text) + 8;
  return 0;
}

// What of a control shows on its parent: a label's, a check box's or a
// radio button's caption from its left edge, as wide as its text (their
// widgets are often wider than what they draw); the whole control for
// every other kind.
inline QRect ShownRect(ui::TControl* c) {
  const QRect whole(c->Left(), c->Top(), c->Width(), c->Height());
  QWidget* widget = uiqt::WidgetOf(*c);
  if (qobject_cast<QLabel*>(widget) || qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
    const int needed = NeededCaptionWidth(widget, c->Caption());
    return needed > 0 ? QRect(c->Left(), c->Top(), std::min(needed, c->Width()), c->Height()) : QRect();
  }
  return whole;
}

inline bool HasCaptionToShow(ui::TControl* c) { return NeededCaptionWidth(uiqt::WidgetOf(*c), c->Caption()) > 0; }

inline std::string ControlName(ui::TControl* c) { return c->Name().empty() ? "\"" + c->Caption() + "\"" : c->Name(); }

// The column headers of a list in report view that show their caption cut
// (the style draws it shortened with "..."), each as "caption" is W wide
// for a caption of N.
inline std::vector<std::string> CutColumnHeaders(ui::TControl* c) {
  std::vector<std::string> cut;
  QWidget* widget = dynamic_cast<ui::TListView*>(c) ? uiqt::WidgetOf(*c) : nullptr;
  auto* view = widget ? widget->findChild<QTreeView*>() : nullptr;
  if (!view || !view->isVisible() || view->isHeaderHidden() || !view->model()) return cut;
  QHeaderView* header = view->header();
  const QFontMetrics metrics = header->fontMetrics();
  for (int section = 0; section < header->count(); ++section) {
    const int width = header->sectionSize(section);
    // A column of no width is one the list hides on purpose.
    if (header->isSectionHidden(section) || width <= 0) continue;
    QStyleOptionHeader option;
    option.initFrom(header);
    option.rect = QRect(0, 0, width, header->height());
    option.section = section;
    option.orientation = Qt::Horizontal;
    option.text = view->model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
    if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
      option.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortUp
                                                                                : QStyleOptionHeader::SortDown;
    const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
    if (option.text.isEmpty() || metrics.elidedText(option.text, Qt::ElideRight, label.width()) == option.text)
      continue;
    const int needed = width - label.width() + metrics.horizontalAdvance(option.text) + 1;
    cut.push_back("\"" + option.text.toStdString() + "\" is " + std::to_string(width) + " wide for a caption of " +
                  std::to_string(needed));
  }
  return cut;
}

// Every visible control under `parent` (the active sheet of a page control
// only) that lies outside the part of its parent that shows (visibleWidth
// by visibleHeight), is too narrow for its caption, or whose caption a
// sibling control covers: the administrator would see it cut.
inline void CollectLayoutProblems(ui::TWinControl* parent, int visibleWidth, int visibleHeight,
                                  const std::string& where, std::vector<std::string>& problems) {
  std::vector<ui::TControl*> shown;
  for (int i = 0; i < parent->ControlCount(); ++i)
    if (parent->Controls(i)->Visible()) shown.push_back(parent->Controls(i));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    ui::TControl* c = shown[i];
    const std::string name = where + ": " + ControlName(c);
    if (c->Left() < 0 || c->Top() < 0 || c->Left() + c->Width() > visibleWidth ||
        c->Top() + c->Height() > visibleHeight)
      problems.push_back(name + " lies outside its parent (" + std::to_string(c->Left()) + "," +
                         std::to_string(c->Top()) + " " + std::to_string(c->Width()) + "x" +
                         std::to_string(c->Height()) + " in " + std::to_string(visibleWidth) + "x" +
                         std::to_string(visibleHeight) + ")");
    if (const int needed = NeededCaptionWidth(uiqt::WidgetOf(*c), c->Caption()); needed > c->Width())
      problems.push_back(name + " is " + std::to_string(c->Width()) + " wide for a caption of " +
                         std::to_string(needed));
    // A column header cut at its default width is a cut caption too.
    for (const std::string& header : CutColumnHeaders(c)) problems.push_back(name + "'s column " + header);
    if (HasCaptionToShow(c)) {
      const QRect caption = ShownRect(c);
      for (std::size_t j = 0; j < shown.size(); ++j) {
        ui::TControl* other = shown[j];
        // Two captions that meet are told once.
        if (j == i || (j < i && HasCaptionToShow(other))) continue;
        if (caption.intersects(ShownRect(other)))
          problems.push_back(name + "'s caption is covered by " + ControlName(other));
      }
    }
    if (auto* w = dynamic_cast<ui::TWinControl*>(c)) {
      // A tab sheet shows only while it is the active one; the others are
      // walked when the caller shows them.
      if (auto* sheet = dynamic_cast<ui::TTabSheet*>(w))
        if (sheet->PageControl() && sheet->PageControl()->ActivePage() != sheet) continue;
      CollectLayoutProblems(w, std::min(w->Width(), visibleWidth - w->Left()),
                            std::min(w->Height(), visibleHeight - w->Top()), where, problems);
    }
  }
}

inline void CollectLayoutProblems(ui::TWinControl* parent, const std::string& where,
                                  std::vector<std::string>& problems) {
  CollectLayoutProblems(parent, parent->Width(), parent->Height(), where, problems);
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
