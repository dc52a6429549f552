#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include "QtFixture.h"

using namespace ui;
using namespace std::chrono_literals;

namespace {

using Forms = qtfixture::Rendered;

TEST_F(Forms, ShowModalRunsARealLoopUntilAButtonSetsTheResult) {
  form->SetCaption("Login");
  auto* edit = form->Make<TEdit>("UserEdit", form);
  edit->SetBounds(10, 10, 150, 22);
  auto* ok = form->Make<TButton>("LoginButton", form);
  ok->SetBounds(10, 40, 75, 25);
  ok->ModalResult = mrOk;
  form->SetBounds(0, 0, 200, 80);
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(uiqt::WidgetOf(*form)->windowTitle(), "Login");
    EXPECT_TRUE(uiqt::WidgetOf(*form)->isVisible());
    QTest::keyClicks(uiqt::WidgetOf(*edit), "admin");
    QTest::mouseClick(qobject_cast<QPushButton*>(uiqt::WidgetOf(*ok)), Qt::LeftButton);
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(edit->Text(), "admin");
  EXPECT_FALSE(uiqt::WidgetOf(*form)->isVisible());
}

TEST_F(Forms, EscapeClicksCancelAndClosingTheWindowAsksTheForm) {
  auto* cancel = form->Make<TButton>("CancelButton", form);
  cancel->SetBounds(10, 10, 75, 25);
  cancel->Cancel = true;
  auto* edit = form->Make<TEdit>("Edit", form);
  edit->SetBounds(10, 40, 75, 22);
  int cancels = 0, asked = 0;
  cancel->OnClick = [&](TComponent*) { ++cancels; };
  form->OnCloseQuery = [&](TComponent*, bool& can) {
    ++asked;
    can = false;
  };
  ShowForm();
  QTest::keyClick(uiqt::WidgetOf(*edit), Qt::Key_Escape);
  EXPECT_EQ(cancels, 1);
  uiqt::WidgetOf(*form)->close();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(form->Visible());
  EXPECT_TRUE(uiqt::WidgetOf(*form)->isVisible());
}

TEST_F(Forms, ResizingTheWindowRealignsTheModel) {
  auto* status = form->Make<TStatusBar>("StatusBar", form);
  auto* content = form->Make<TPanel>("Content", form);
  content->SetAlign(alClient);
  ShowForm();
  uiqt::WidgetOf(*form)->resize(640, 480);
  QApplication::processEvents();
  EXPECT_EQ(form->Width(), 640);
  EXPECT_EQ(status->Top(), 480 - status->Height());
  EXPECT_EQ(uiqt::WidgetOf(*content)->geometry(), QRect(0, 0, 640, 480 - status->Height()));
}

TEST_F(Forms, SplitterDragAndCollapsibleBarClick) {
  auto* tree = form->Make<TTreeView>("Tree", form);
  tree->SetWidth(150);
  tree->SetAlign(alLeft);
  auto* split = form->Make<TSplitter>("Split", form);
  split->SetLeft(200);
  auto* stats = form->Make<TCollapsiblePanel>("StatsPanel", form);
  stats->SetAlign(alClient);
  stats->SetCaption("Statistics");
  ShowForm();
  QWidget* s = uiqt::WidgetOf(*split);
  QTest::mousePress(s, Qt::LeftButton, {}, QPoint(1, 50));
  QMouseEvent move(QEvent::MouseMove, QPointF(31, 50), s->mapToGlobal(QPointF(31, 50)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(s, &move);
  QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(31, 50));
  EXPECT_EQ(tree->Width(), 180);
  EXPECT_EQ(uiqt::WidgetOf(*tree)->width(), 180);

  stats->SetAlign(alTop);
  stats->SetHeight(200);
  int toggles = 0;
  stats->OnExpandChange = [&](TComponent*) { ++toggles; };
  QTest::mouseClick(uiqt::WidgetOf(*stats), Qt::LeftButton, {}, QPoint(30, 8));
  EXPECT_FALSE(stats->Expanded());
  EXPECT_EQ(uiqt::WidgetOf(*stats)->height(), 23);
  EXPECT_EQ(toggles, 1);
}

TEST_F(Forms, MessageBoxesAnswerWithTheButtonPressed) {
  ShowForm();
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Question");
    EXPECT_EQ(box->text(), "Save changes in the configuration?");
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(AskQuestion(form, "Save changes in the configuration?", mbYesNoCancel, mrCancel), mrNo);
}

TEST_F(Forms, TheFindDialogsLabelMarksTheShortcutOfItsEdit) {
  ShowForm();
  auto* find = form->Make<TFindDialog>("FindDialog");
  find->FindText = "needle";
  find->Execute();
  QApplication::processEvents();
  QDialog* dialog = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == "Find") dialog = d;
  ASSERT_NE(dialog, nullptr);
  auto* edit = dialog->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "needle");
  QLabel* what = nullptr;
  for (QLabel* label : dialog->findChildren<QLabel*>())
    if (label->text() == "Fi&nd what:") what = label;
  ASSERT_NE(what, nullptr);
  // A label shows "&" as the mark of a shortcut only when it has a buddy to
  // take the focus; without one the administrator reads the "&".
  EXPECT_EQ(what->buddy(), edit);
  EXPECT_TRUE(dialog->grab().save(QString::fromStdString(std::string(CORVANE_BINARY_DIR) + "/dialog-Find.png")));
  dialog->close();
  QApplication::processEvents();
}

TEST_F(Forms, PostedMessagesAndTimersRunFromTheQtLoop) {
  std::vector<int> log;
  form->OnMessage(0x4FF, [&](TMessage& m) { log.push_back(static_cast<int>(m.WParam)); });
  form->PostMessage(0x4FF, 1);
  form->PostMessage(0x4FF, 2);
  QTRY_COMPARE(log.size(), size_t(2));
  EXPECT_EQ(log, (std::vector<int>{1, 2}));

  auto* timer = form->Make<TTimer>("Timer");
  timer->SetInterval(5);
  int ticks = 0;
  timer->OnTimer = [&](TComponent*) {
    if (++ticks == 3) timer->SetEnabled(false);  // stops itself from its tick
  };
  QTRY_COMPARE(ticks, 3);
  QTest::qWait(30);
  EXPECT_EQ(ticks, 3);
  auto now = std::chrono::system_clock::now();
  EXPECT_LT(std::chrono::abs(app.Clock().Now() - now), 5s);
}

TEST_F(Forms, ASecondInstanceCountsAndRaisesTheFirst) {
  app.SetTitle("uiqt guard test " + std::to_string(QCoreApplication::applicationPid()));
  ASSERT_EQ(app.InstanceGuard().Register(app.Title()), 1);
  bool restored = false;
  app.Minimize();
  app.AddMinimizeListener([&](bool minimized) { restored = !minimized; });
  {
    TApplication second;
    uiqt::TQtRenderer secondRenderer(second);
    second.SetTitle(app.Title());
    EXPECT_EQ(second.InstanceGuard().Register(second.Title()), 2);
    EXPECT_TRUE(second.InstanceGuard().RaiseOther(second.Title()));
  }
  QTRY_VERIFY(restored);
}

TEST_F(Forms, TrayIconWithoutANotificationAreaStaysQuiet) {
  auto* tray = form->Make<TAdvancedTrayIcon>("TrayIcon");
  std::string error;
  app.OnException = [&](const std::string& e) { error = e; };
  tray->SetSeparateIcon(true);
  tray->SetActive(true);
  EXPECT_FALSE(tray->IconShown());  // offscreen has no tray
  EXPECT_EQ(error, "");
}

}  // namespace
