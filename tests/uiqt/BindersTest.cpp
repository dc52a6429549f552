/*
 * Checks that the Qt renderer binds each ui control to its Qt widget both ways. Model setters
 * change the widget, and user input through QTest or direct widget calls changes the model and
 * fires its handler the expected number of times. Each test builds controls on the Rendered
 * fixture's form, shows it, fetches the widget with Widget<> or uiqt::WidgetOf and compares. The
 * later tests cover drags between lists, right-click menus, menu bars changed while one of their
 * menus is open, and controls freed from their own click, whose widgets must outlive the signal
 * they sent.
 */
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include "QtFixture.h"

using namespace ui;

namespace {

using Binders = qtfixture::Rendered;

TEST_F(Binders, ButtonsShowTheirCaptionAndAClickFiresOnce) {
  auto* ok = form->Make<TButton>("OKButton", form);
  ok->SetBounds(10, 10, 80, 25);
  auto* speed = form->Make<TSpeedButton>("Speed", form);
  speed->SetBounds(100, 10, 24, 24);
  speed->SetCaption("S");
  int clicks = 0, speedClicks = 0;
  ok->OnClick = [&](TComponent*) { ++clicks; };
  speed->OnClick = [&](TComponent*) { ++speedClicks; };
  ShowForm();
  // A caption set after the form is shown still reaches the widget, and the '&' stays in the
  // button text.
  ok->SetCaption("&OK");
  auto* b = Widget<QPushButton>(ok);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->text(), "&OK");
  // The widget's geometry equals the model bounds set before showing.
  EXPECT_EQ(b->geometry(), QRect(10, 10, 80, 25));
  QTest::mouseClick(b, Qt::LeftButton);
  QTest::mouseClick(Widget<QToolButton>(speed), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(speedClicks, 1);
  ok->SetEnabled(false);
  EXPECT_FALSE(b->isEnabled());
  // A disabled widget ignores the click, so the count stays at 1.
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

TEST_F(Binders, CheckAndRadioButtonsFollowTheModelBothWays) {
  auto* check = form->Make<TCheckBox>("Check", form);
  check->SetBounds(10, 10, 150, 20);
  auto* a = form->Make<TRadioButton>("A", form);
  a->SetBounds(10, 40, 150, 20);
  auto* b = form->Make<TRadioButton>("B", form);
  b->SetBounds(10, 70, 150, 20);
  ShowForm();
  int checkChanges = 0, bChanges = 0;
  check->OnChange = [&](TComponent*) { ++checkChanges; };
  b->OnChange = [&](TComponent*) { ++bChanges; };
  check->SetChecked(true);
  EXPECT_TRUE(Widget<QCheckBox>(check)->isChecked());
  // The clicks land near the left edge, inside the check mark.
  const QPoint indicator(6, 10);
  QTest::mouseClick(Widget<QCheckBox>(check), Qt::LeftButton, {}, indicator);
  EXPECT_FALSE(check->Checked());
  EXPECT_EQ(checkChanges, 2);  // one from code, one from the click

  a->SetChecked(true);
  EXPECT_TRUE(Widget<QRadioButton>(a)->isChecked());
  // The radio buttons are auto-exclusive: clicking b unchecks a in both the model and the widget.
  QTest::mouseClick(Widget<QRadioButton>(b), Qt::LeftButton, {}, indicator);
  EXPECT_TRUE(b->Checked());
  EXPECT_FALSE(a->Checked());
  EXPECT_FALSE(Widget<QRadioButton>(a)->isChecked());
  QTest::mouseClick(Widget<QRadioButton>(b), Qt::LeftButton, {}, indicator);  // the checked one stays
  EXPECT_TRUE(Widget<QRadioButton>(b)->isChecked());
  // Only the first click on b counts; clicking the already checked button fires nothing.
  EXPECT_EQ(bChanges, 1);
}

TEST_F(Binders, EditTextAndTypingAndTheTypingFilter) {
  auto* edit = form->Make<TEdit>("HostEdit", form);
  edit->SetBounds(10, 10, 200, 22);
  auto* port = form->Make<TAdvancedEdit>("PortEdit", form);
  port->SetBounds(10, 40, 80, 22);
  // With ctNumber, typing "3a2-x" drops the letters and keeps the digits and '-', giving "32-".
  port->EditMode = ctNumber;
  ShowForm();
  edit->SetText("mail.example.com");
  auto* e = Widget<QLineEdit>(edit);
  EXPECT_EQ(e->text(), "mail.example.com");
  int changes = 0;
  edit->OnChange = [&](TComponent*) { ++changes; };
  e->setFocus();
  // end(false) puts the cursor at the end without selecting, so the typed X is appended.
  e->end(false);
  QTest::keyClick(e, Qt::Key_X);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(edit->Text(), "mail.example.comx");
  // Giving the widget focus makes its model control the form's active control.
  EXPECT_EQ(form->ActiveControl(), edit);

  auto* p = Widget<QLineEdit>(port);
  p->setFocus();
  QTest::keyClicks(p, "3a2-x");
  EXPECT_EQ(p->text(), "32-");
  EXPECT_EQ(port->Text(), "32-");
  EXPECT_EQ(form->ActiveControl(), port);
  edit->SetPasswordChar(U'*');
  EXPECT_EQ(e->echoMode(), QLineEdit::Password);
}

TEST_F(Binders, MemoKeepsLineBreaksOfTheModel) {
  auto* memo = form->Make<TMemo>("Memo", form);
  memo->SetBounds(10, 10, 200, 100);
  ShowForm();
  memo->SetLines({"relay.example.com", "10.0.0.0/8"});
  auto* w = Widget<QPlainTextEdit>(memo);
  // The widget joins the lines with '\n', while the model's Text uses "\r\n".
  EXPECT_EQ(w->toPlainText(), "relay.example.com\n10.0.0.0/8");
  int changes = 0;
  memo->OnChange = [&](TComponent*) { ++changes; };
  w->setFocus();
  w->moveCursor(QTextCursor::End);
  QTest::keyClick(w, Qt::Key_Z);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(memo->Text(), "relay.example.com\r\n10.0.0.0/8z");
  // "relay.example.com" is 17 characters, and the two of "\r\n" bring the offset to 19. The widget
  // has only one '\n' there, yet it still selects "10".
  memo->SetSelection(19, 2);  // "10", after the two-character break
  EXPECT_EQ(w->textCursor().selectedText(), "10");
}

TEST_F(Binders, RichEditShowsTheModelsColouredRuns) {
  auto* box = form->Make<TRichEdit>("Box", form);
  box->SetBounds(10, 10, 300, 100);
  box->AddLine("before");
  // The colour set before AddLine applies to that line only until it is changed again.
  box->SetSelColor(clRed);
  box->AddLine("failed");
  ShowForm();
  // Runs made before the widget and after it both show.
  box->SetSelColor(clDefault);
  box->AddLine("next");
  auto* w = Widget<QPlainTextEdit>(box);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->toPlainText(), "before\nfailed\nnext");
  // The cursor is put one past pos, because charFormat reports the character before the cursor.
  auto colourAt = [w](int pos) {
    QTextCursor cur(w->document());
    cur.setPosition(pos + 1);  // the format of the character before the cursor
    return cur.charFormat();
  };
  EXPECT_FALSE(colourAt(0).hasProperty(QTextFormat::ForegroundBrush));
  // "before\n" takes positions 0 to 6, so "failed" runs from 7 to 12 and is red at both ends. The
  // "n" of "next" is at 14, with no colour.
  EXPECT_EQ(colourAt(7).foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(colourAt(12).foreground().color(), QColor(255, 0, 0));
  EXPECT_FALSE(colourAt(14).hasProperty(QTextFormat::ForegroundBrush));
  // SetText replaces the whole text and also drops the earlier colours.
  box->SetText("clean");
  EXPECT_EQ(w->toPlainText(), "clean");
  EXPECT_FALSE(colourAt(1).hasProperty(QTextFormat::ForegroundBrush));
}

TEST_F(Binders, ComboBoxItemsSelectionAndKeyboardChoice) {
  auto* combo = form->Make<TComboBox>("Unit", form);
  combo->SetBounds(10, 10, 120, 22);
  combo->SetStyle(csDropDownList);
  ShowForm();
  combo->SetItems({"Minutes", "Hours"});
  combo->SetItemIndex(0);
  auto* w = Widget<QComboBox>(combo);
  EXPECT_EQ(w->count(), 2);
  EXPECT_EQ(w->currentIndex(), 0);
  int changes = 0;
  combo->OnChange = [&](TComponent*) { ++changes; };
  w->setFocus();
  // Down moves a drop-down list from item 0 to item 1 and fires OnChange once.
  QTest::keyClick(w, Qt::Key_Down);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(combo->Text(), "Hours");
  EXPECT_EQ(changes, 1);
}

TEST_F(Binders, ListBoxesSelectAndCheckRows) {
  auto* list = form->Make<TListBox>("List", form);
  list->SetBounds(10, 10, 150, 100);
  auto* checks = form->Make<TCheckListBox>("Checks", form);
  checks->SetBounds(170, 10, 150, 100);
  ShowForm();
  list->SetItems({"SMTP", "POP3", "IMAP"});
  checks->SetItems({"SMTP", "POP3"});
  // Row 1 is disabled before the states are changed below.
  checks->SetItemEnabled(1, false);
  auto* w = Widget<QListWidget>(list);
  ASSERT_EQ(w->count(), 3);
  int changes = 0, clicks = 0;
  list->OnChange = [&](TComponent*) { ++changes; };
  list->OnClick = [&](TComponent*) { ++clicks; };
  // A click at row 1's centre selects it, firing OnChange and OnClick once each.
  QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, w->visualItemRect(w->item(1)).center());
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(clicks, 1);
  list->SetItemIndex(2);
  EXPECT_TRUE(w->item(2)->isSelected());

  auto* cw = Widget<QListWidget>(checks);
  int checked = 0;
  checks->OnClickCheck = [&](TComponent*) { ++checked; };
  cw->item(0)->setCheckState(Qt::Checked);  // as the check mark's click does
  EXPECT_TRUE(checks->Checked(0));
  EXPECT_EQ(checked, 1);
  cw->item(1)->setCheckState(Qt::Checked);  // a disabled row keeps its state
  EXPECT_FALSE(checks->Checked(1));
  EXPECT_EQ(cw->item(1)->checkState(), Qt::Unchecked);
  EXPECT_FALSE(cw->item(1)->flags() & Qt::ItemIsEnabled);
}

TEST_F(Binders, ContainersCaptionsAndLabelClicks) {
  auto* box = form->Make<TGroupBox>("Box", form);
  box->SetBounds(10, 10, 200, 100);
  box->SetCaption("Connection");
  auto* label = form->Make<TLabel>("Server", box);
  label->SetBounds(10, 20, 100, 16);
  label->SetCaption("&Server:");
  int clicks = 0;
  label->OnClick = [&](TComponent*) { ++clicks; };
  ShowForm();
  EXPECT_EQ(Widget<QGroupBox>(box)->title(), "Connection");
  // The '&' of the caption does not appear in the QLabel's text.
  EXPECT_EQ(Widget<QLabel>(label)->text(), "Server:");
  // The label's widget is parented to the group box's widget, following the model's parent.
  EXPECT_EQ(uiqt::WidgetOf(*label)->parentWidget(), uiqt::WidgetOf(*box));
  QTest::mouseClick(Widget<QLabel>(label), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  label->Hide();
  EXPECT_FALSE(Widget<QLabel>(label)->isVisible());
}

TEST_F(Binders, PagesFollowTheModelAndAUserTabChangeFiresOnce) {
  auto* pc = form->Make<TPageControl>("Pages", form);
  pc->SetBounds(0, 0, 300, 200);
  auto* a = form->Make<TTabSheet>("Connection", pc);
  a->SetCaption("Connection");
  auto* b = form->Make<TTabSheet>("Proxy", pc);
  b->SetCaption("Proxy");
  auto* c = form->Make<TTabSheet>("Other", pc);
  c->SetCaption("Other");
  ShowForm();
  auto* t = Widget<QTabWidget>(pc);
  ASSERT_EQ(t->count(), 3);
  EXPECT_EQ(t->tabText(1), "Proxy");
  pc->SetActivePage(b);
  EXPECT_EQ(t->currentIndex(), 1);
  int changes = 0;
  pc->OnChange = [&](TComponent*) { ++changes; };
  // Clicking the centre of tab 2's rectangle changes the page once and reports it to the model.
  QTest::mouseClick(t->tabBar(), Qt::LeftButton, {}, t->tabBar()->tabRect(2).center());
  EXPECT_EQ(pc->ActivePage(), c);
  EXPECT_EQ(changes, 1);
  b->SetTabVisible(false);
  EXPECT_FALSE(t->isTabVisible(1));
  EXPECT_GT(a->Width(), 0);  // the sheet took the size Qt gave it
}

TEST_F(Binders, HeaderAndCalendarReportTheUsersChange) {
  auto* h = form->Make<THeaderControl>("Header", form);
  h->SetBounds(0, 0, 300, 20);
  h->AddSection("Item", 100);
  h->AddSection("Name", 80);
  auto* cal = form->Make<TMonthCalendar>("Calendar", form);
  cal->SetBounds(0, 30, 250, 180);
  ShowForm();
  auto* hv = Widget<QHeaderView>(h);
  EXPECT_EQ(hv->sectionSize(0), 100);
  int resized = 0;
  h->OnSectionResize = [&](TComponent*, int) { ++resized; };
  hv->resizeSection(1, 120);  // as the user's drag does
  EXPECT_EQ(resized, 1);
  EXPECT_EQ(h->Sections()[1].Width, 120);
  // A width set in code does not fire OnSectionResize; only the user's resize counted.
  h->SetSectionWidth(0, 60);
  EXPECT_EQ(hv->sectionSize(0), 60);
  EXPECT_EQ(resized, 1);

  using namespace std::chrono;
  cal->SetDate(year_month_day(year(2026), month(3), day(14)));
  auto* cw = Widget<QCalendarWidget>(cal);
  EXPECT_EQ(cw->selectedDate(), QDate(2026, 3, 14));
  int changes = 0;
  cal->OnChange = [&](TComponent*) { ++changes; };
  // A date chosen on the widget fires OnChange once and updates the model's Date.
  cw->setSelectedDate(QDate(2026, 3, 20));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(cal->Date(), year_month_day(year(2026), month(3), day(20)));
}

TEST_F(Binders, ListViewRowsSelectionAndDoubleClick) {
  auto* list = form->Make<TListView>("ServicesList", form);
  list->SetBounds(0, 0, 400, 200);
  list->AddColumn("Service", 130);
  list->AddColumn("State", 90);
  ShowForm();
  for (const char* s : {"SMTP", "POP3", "IMAP"}) {
    TListItem* it = list->AddItem();
    it->SetCaption(s);
    it->SetSubItems({"Running"});
  }
  // A list view renders as a QStackedWidget whose current page is the QTreeView.
  auto* stack = Widget<QStackedWidget>(list);
  auto* view = qobject_cast<QTreeView*>(stack->currentWidget());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->model()->rowCount(), 3);
  EXPECT_EQ(view->model()->data(view->model()->index(1, 1)).toString(), "Running");
  EXPECT_EQ(view->header()->sectionSize(0), 130);
  int selects = 0, dbl = 0;
  list->OnSelectItem = [&](TComponent*, TListItem*, bool) { ++selects; };
  list->OnDblClick = [&](TComponent*) { ++dbl; };
  QRect r = view->visualRect(view->model()->index(2, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(selects, 1);
  EXPECT_EQ(list->ItemIndex(), 2);
  // Double-clicking the same row fires OnDblClick once.
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(dbl, 1);
  list->SetItemIndex(0);
  EXPECT_TRUE(view->selectionModel()->isRowSelected(0, {}));
  // Deleting a model item removes its row from the view.
  list->DeleteItem(0);
  EXPECT_EQ(view->model()->rowCount(), 2);
}

TEST_F(Binders, ListViewColumnOrderFollowsTheModelAndTheUsersDrag) {
  auto* list = form->Make<TListView>("QueueList", form);
  list->SetBounds(0, 0, 400, 200);
  for (const char* caption : {"Date", "Size", "From"}) list->AddColumn(caption, 80);
  // Visual position 0 shows logical column 2 ("From"), then "Date", then "Size".
  list->SetColumnOrder({2, 0, 1});
  ShowForm();
  auto* view = qobject_cast<QTreeView*>(Widget<QStackedWidget>(list)->currentWidget());
  ASSERT_NE(view, nullptr);
  QHeaderView* header = view->header();
  // The columns cannot be dragged until SetColumnsMovable allows it.
  EXPECT_FALSE(header->sectionsMovable());
  EXPECT_EQ(header->logicalIndex(0), 2);
  EXPECT_EQ(header->logicalIndex(1), 0);
  // New rows leave the order alone.
  list->AddItem()->SetCaption("today");
  // Adding and clearing rows leaves the header's order untouched.
  list->Clear();
  EXPECT_EQ(header->logicalIndex(0), 2);
  list->SetColumnsMovable(true);
  EXPECT_TRUE(header->sectionsMovable());
  // The user drags "Size" to the front.
  header->moveSection(header->visualIndex(1), 0);
  // The visual order was From, Date, Size. Moving Size (logical 1) to the front gives Size, From,
  // Date, which is {1, 2, 0}.
  EXPECT_EQ(list->ColumnOrder(), (std::vector<int>{1, 2, 0}));
  list->SetColumnOrder({0, 1, 2});
  EXPECT_EQ(header->logicalIndex(0), 0);
  EXPECT_EQ(header->logicalIndex(2), 2);
}

// A right click on a row selects it before OnMouseDown runs and before the menu pops up. The
// OnPopup handler closes the menu from a timer so the click returns.
TEST_F(Binders, ARightClickOnAListRowSelectsItThenShowsTheListsMenu) {
  auto* list = form->Make<TListView>("ServicesList", form);
  list->SetBounds(10, 10, 300, 150);
  list->AddColumn("Service", 200);
  for (const char* row : {"SMTP", "POP3", "IMAP"}) list->AddItem()->SetCaption(row);
  auto* menu = form->Make<TPopupMenu>("ServicesPopup");
  list->SetPopupMenu(menu);
  std::vector<std::string> seen;
  list->OnMouseDown = [&](TComponent*, TMouseButton b, TShiftState, int, int) {
    // Selected() already returns the clicked row when the mouse-down handler runs.
    if (b == mbRight) seen.push_back("down on " + list->Selected()->Caption());
  };
  menu->OnPopup = [&](TComponent*) {
    seen.push_back("menu for " + list->Selected()->Caption());
    QTimer::singleShot(0, [] {
      if (QWidget* open = QApplication::activePopupWidget()) open->close();
    });
  };
  ShowForm();
  auto* view = uiqt::WidgetOf(*list)->findChild<QTreeView*>();
  ASSERT_NE(view, nullptr);
  const QPoint at = view->visualRect(view->model()->index(1, 0)).center();
  QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
  EXPECT_EQ(seen, (std::vector<std::string>{"down on POP3", "menu for POP3"}));
  EXPECT_EQ(list->ItemIndex(), 1);
}

TEST_F(Binders, AnAutoSizedColumnFillsTheRestAndFollowsResizes) {
  auto* list = form->Make<TListView>("List", form);
  list->SetBounds(10, 10, 400, 200);
  list->AddColumn("Folder", 150);
  list->AddColumn("Account", 50);
  list->SetColumnAutoSize(1, true);
  list->AddItem()->SetCaption("Plans");
  ShowForm();
  auto* view = uiqt::WidgetOf(*list)->findChild<QTreeView*>();
  ASSERT_NE(view, nullptr);
  QHeaderView* header = view->header();
  // Column 0 keeps its 150 at every width, and auto-sized column 1 takes whatever is left of the
  // viewport. Together they fill it exactly.
  for (int width : {400, 300, 460}) {
    SCOPED_TRACE(width);
    list->SetWidth(width);
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(0), 150);
    EXPECT_EQ(header->sectionSize(0) + header->sectionSize(1), view->viewport()->width());
  }
  // The user widens the first column: the auto-sized one gives way.
  header->resizeSection(0, 200);
  QApplication::processEvents();
  // The user's resize is stored in the model, and the auto-sized column shrinks so the pair still
  // fills the viewport.
  EXPECT_EQ(list->Column(0).Width, 200);
  EXPECT_EQ(header->sectionSize(0) + header->sectionSize(1), view->viewport()->width());
}

TEST_F(Binders, AHeaderListDragsARowOntoAnotherListWithTheMouse) {
  auto* users = form->Make<TAdvancedHeaderList>("Users", form);
  users->SetBounds(10, 10, 200, 150);
  users->SetHeaderSections({{"Logon Name", 180, 0}});
  users->AddItem("alice");
  users->AddItem("bob");
  users->SetDragMode(dmAutomatic);
  auto* import = form->Make<TListBox>("Import", form);
  import->SetBounds(240, 10, 200, 150);
  std::vector<std::string> seen;
  int moves = 0;
  users->OnMouseDown = [&](TComponent* s, TMouseButton, TShiftState, int, int) {
    seen.push_back(s == users->ListBox() ? "down on the list" : "down elsewhere");
  };
  users->OnMouseMove = [&](TComponent*, TShiftState, int, int) { ++moves; };
  users->OnMouseUp = [&](TComponent* s, TMouseButton, TShiftState, int, int) {
    seen.push_back(s == users->ListBox() ? "up on the list" : "up elsewhere");
  };
  users->OnStartDrag = [&](TComponent*) { seen.push_back("start " + users->Items()[size_t(users->ItemIndex())]); };
  import->OnDragOver = [&](TComponent*, TComponent* source, int, int, TDragState state, bool& accept) {
    if (state == dsDragEnter) seen.push_back(std::string("enter") + (accept ? ", taken" : ""));
    EXPECT_EQ(source, users->ListBox());
  };
  import->OnDragDrop = [&](TComponent*, TComponent*, int, int) {
    import->AddItem(users->Items()[size_t(users->ItemIndex())]);
    seen.push_back("dropped");
  };
  users->OnEndDrag = [&](TComponent*, TComponent* target, int, int) {
    seen.push_back(target == import ? "ended on the import list" : "ended elsewhere");
  };
  ShowForm();
  auto* from = Widget<QListWidget>(users->ListBox());
  auto* to = Widget<QListWidget>(import);
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  // The pressed list keeps the mouse: it gets the moves and the release,
  // wherever the pointer is.
  QWidget* pressed = from->viewport();
  // Maps a point in the target list's viewport into the pressed widget's coordinates, since the
  // pressed widget receives every move and the release.
  const auto over = [&](QPoint at) { return pressed->mapFromGlobal(to->viewport()->mapToGlobal(at)); };
  const QPoint start = from->visualItemRect(from->item(1)).center();
  QTest::mousePress(pressed, Qt::LeftButton, {}, start);
  QTest::mouseMove(pressed, start + QPoint(3, 0));
  // A 3-pixel move is below the drag distance, so no drag starts; 30 pixels starts one.
  EXPECT_EQ(ui::DragSource(), nullptr) << "not yet moved far enough";
  QTest::mouseMove(pressed, start + QPoint(30, 0));
  EXPECT_EQ(ui::DragSource(), users->ListBox());
  // A new drag first targets its own source and is not accepted there.
  EXPECT_EQ(ui::DragTarget(), users->ListBox());
  EXPECT_FALSE(ui::DragAccepted());
  QTest::mouseMove(pressed, over(QPoint(30, 30)));
  EXPECT_EQ(ui::DragTarget(), import);
  // Over the import list the drag enters it, and OnDragOver sees it accepted.
  EXPECT_TRUE(ui::DragAccepted());
  QTest::mouseRelease(pressed, Qt::LeftButton, {}, over(QPoint(30, 40)));
  EXPECT_EQ(ui::DragSource(), nullptr);
  EXPECT_GT(moves, 0);
  EXPECT_EQ(import->Items(), std::vector<std::string>{"bob"});
  // Mouse-up comes last, after the drop and the end of the drag.
  EXPECT_EQ(seen, (std::vector<std::string>{"down on the list", "start bob", "enter, taken", "dropped",
                                            "ended on the import list", "up on the list"}));
  EXPECT_EQ(to->count(), 1);
}

TEST_F(Binders, AHeaderListShowsItsHeaderFontAndRowsOfMeasuredHeight) {
  auto* list = form->Make<TAdvancedHeaderList>("Catalog", form);
  list->SetBounds(10, 10, 300, 200);
  list->SetHeaderSections({{"Item", 200, 0}});
  TFont bold;
  bold.Bold = true;
  list->SetHeaderFont(bold);
  list->SetListBoxStyle(lbOwnerDrawVariable);
  list->OnMeasureItem = [](TComponent*, int index, int& height) { height = index == 1 ? 40 : 18; };
  for (const char* row : {"one", "two", "three"}) list->AddItem(row);
  ShowForm();
  auto* rows = Widget<QListWidget>(list->ListBox());
  ASSERT_NE(rows, nullptr);
  // With variable owner-drawn rows, the heights come from OnMeasureItem: 18, then 40. Row 2
  // therefore starts at 18 + 40 = 58.
  EXPECT_EQ(rows->visualItemRect(rows->item(0)).height(), 18);
  EXPECT_EQ(rows->visualItemRect(rows->item(1)).height(), 40);
  EXPECT_EQ(rows->visualItemRect(rows->item(2)).top(), 58);
  // The bold font applies to the header only; the rows keep the normal font.
  EXPECT_TRUE(uiqt::WidgetOf(*list->Header())->font().bold());
  EXPECT_FALSE(rows->font().bold());
}

TEST_F(Binders, TreeViewNodesHiddenNodesAndSelection) {
  auto* tree = form->Make<TTreeView>("NodeMenu", form);
  tree->SetBounds(0, 0, 200, 300);
  ShowForm();
  TTreeNode* services = tree->AddChild(nullptr, "Services");
  TTreeNode* smtp = tree->AddChild(services, "SMTP");
  TTreeNode* wizards = tree->AddChild(nullptr, "Wizards");
  auto* w = Widget<QTreeWidget>(tree);
  ASSERT_EQ(w->topLevelItemCount(), 2);
  // A hidden node keeps its widget item but hides it.
  wizards->SetVisible(false);
  EXPECT_TRUE(w->topLevelItem(1)->isHidden());
  services->SetExpanded(true);
  EXPECT_TRUE(w->topLevelItem(0)->isExpanded());
  int changes = 0;
  tree->OnChange = [&](TComponent*, TTreeNode*) { ++changes; };
  // Clicking SMTP's row selects that node and fires OnChange once.
  QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, w->visualItemRect(w->topLevelItem(0)->child(0)).center());
  EXPECT_EQ(tree->Selected(), smtp);
  EXPECT_EQ(changes, 1);
  tree->Select(services);
  EXPECT_EQ(w->currentItem(), w->topLevelItem(0));
  smtp->SetText("SMTP Server");
  EXPECT_EQ(w->topLevelItem(0)->child(0)->text(0), "SMTP Server");
  // Deleting Services removes its subtree too, leaving only Wizards at the top level.
  tree->Delete(services);
  EXPECT_EQ(w->topLevelItemCount(), 1);
}

TEST_F(Binders, TreeViewAddsSiblingsToTheSelectionWithControl) {
  auto* tree = form->Make<TTreeView>("Accounts", form);
  tree->MultiSelect = true;
  tree->SetBounds(0, 0, 200, 300);
  TTreeNode* users = tree->AddChild(nullptr, "Users");
  TTreeNode* a = tree->AddChild(users, "a");
  TTreeNode* b = tree->AddChild(users, "b");
  users->SetExpanded(true);
  ShowForm();
  auto* w = Widget<QTreeWidget>(tree);
  QTreeWidgetItem* parent = w->topLevelItem(0);
  QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, w->visualItemRect(parent->child(0)).center());
  EXPECT_EQ(tree->Selected(), a);
  // Ctrl adds b to the selection; Selected() then returns b, the last one clicked.
  QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::ControlModifier, w->visualItemRect(parent->child(1)).center());
  EXPECT_EQ(tree->Selected(), b);
  ASSERT_EQ(tree->SelectionCount(), 2);
  EXPECT_EQ(tree->Selections(0), a);
  // The model's selection shows in the view, also when set in code.
  tree->Select(a);
  EXPECT_TRUE(parent->child(0)->isSelected());
  EXPECT_FALSE(parent->child(1)->isSelected());
  // SelectionFromUser selects the whole given set in the view at once.
  tree->SelectionFromUser(b, {a, b});
  EXPECT_TRUE(parent->child(0)->isSelected());
  EXPECT_TRUE(parent->child(1)->isSelected());
}

TEST_F(Binders, MenuItemsAndShortCutsRunOnce) {
  auto* menu = form->Make<TMainMenu>("MainMenu");
  auto* file = form->Make<TMenuItem>("FileMenu");
  file->SetCaption("&File");
  menu->Items()->Add(file);
  auto* save = form->Make<TMenuItem>("SaveItem");
  save->SetCaption("Save Config");
  save->SetShortCut(TextToShortCut("F2"));
  file->Add(save);
  int saves = 0;
  save->OnClick = [&](TComponent*) { ++saves; };
  form->SetMenu(menu);
  ShowForm();
  QWidget* window = uiqt::WidgetOf(*form);
  auto* bar = window->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->actions().size(), 1);
  EXPECT_EQ(bar->actions()[0]->text(), "&File");
  QMenu* sub = bar->actions()[0]->menu();
  ASSERT_NE(sub, nullptr);
  // Triggering the submenu's action runs the item's OnClick.
  sub->actions()[0]->trigger();
  EXPECT_EQ(saves, 1);
  window->activateWindow();
  // The F2 shortcut reaches the item only while the form's window is active.
  QApplication::setActiveWindow(window);
  QTest::keyClick(window, Qt::Key_F2);
  EXPECT_EQ(saves, 2);
  // Items added at run time show up.
  auto* extra = form->Make<TMenuItem>("Extra");
  extra->SetCaption("Extra");
  file->Add(extra);
  // The bar is fetched again, because adding an item may rebuild it.
  bar = window->findChild<QMenuBar*>();
  EXPECT_EQ(bar->actions()[0]->menu()->actions().size(), 2);
  // The window is as tall as the model form plus the menu bar, so Height excludes the bar.
  EXPECT_EQ(uiqt::WidgetOf(*form)->height(), form->Height() + bar->sizeHint().height());
}

TEST_F(Binders, AMenuItemThatChangesOtherItemsKeepsTheMenuItRanFrom) {
  auto* menu = form->Make<TMainMenu>("MainMenu");
  auto* file = form->Make<TMenuItem>("FileMenu");
  file->SetCaption("&File");
  menu->Items()->Add(file);
  auto* connect = form->Make<TMenuItem>("ConnectItem");
  connect->SetCaption("Connect...");
  file->Add(connect);
  auto* disconnect = form->Make<TMenuItem>("DisconnectItem");
  disconnect->SetCaption("Disconnect");
  disconnect->SetEnabled(false);
  file->Add(disconnect);
  form->SetMenu(menu);
  ShowForm();
  auto* bar = uiqt::WidgetOf(*form)->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  // A QPointer turns null if the menu is destroyed, which is what the handler checks.
  QPointer<QMenu> sub = bar->actions()[0]->menu();
  ASSERT_NE(sub, nullptr);
  // As connecting does: the click changes its own and another item, while
  // Qt still handles the click in the menu.
  bool menuAlive = false;
  connect->OnClick = [&](TComponent*) {
    connect->SetEnabled(false);
    disconnect->SetEnabled(true);
    disconnect->SetCaption("Disconnect 127.0.0.1");
    menuAlive = !sub.isNull();
  };
  sub->actions()[0]->trigger();
  EXPECT_TRUE(menuAlive);
  ASSERT_FALSE(sub.isNull()) << "the menu the click ran from was destroyed under it";
  EXPECT_FALSE(sub->actions()[0]->isEnabled());
  EXPECT_TRUE(sub->actions()[1]->isEnabled());
  EXPECT_EQ(sub->actions()[1]->text(), "Disconnect 127.0.0.1");
}


// The menu of the bar the user has open while its chosen item runs.
struct OpenMenuBar : Binders {
  // The members are initialized in this order from the base fixture's form. The Accounts menu must
  // exist before Copy and Paste are added to it.
  TMainMenu* menu = form->Make<TMainMenu>("MainMenu");
  TMenuItem* accounts = Item(menu->Items(), "AccountsMenu", "&Accounts");
  TMenuItem* copy = Item(accounts, "CopyItem", "Copy");
  TMenuItem* paste = Item(accounts, "PasteItem", "Paste");
  QMenuBar* bar = nullptr;
  QPointer<QMenu> open;

  TMenuItem* Item(TMenuItem* parent, const char* name, const char* caption) {
    auto* item = form->Make<TMenuItem>(name);
    item->SetCaption(caption);
    parent->Add(item);
    return item;
  }
  void Show() {
    form->SetMenu(menu);
    ShowForm();
    bar = uiqt::WidgetOf(*form)->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    open = bar->actions()[0]->menu();
    ASSERT_NE(open, nullptr);
    // Opens the Accounts menu as a pop-up near the form's corner, as if the user had opened it
    // from the bar.
    open->popup(uiqt::WidgetOf(*form)->mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    ASSERT_TRUE(open->isVisible());
  }
  // Returns the visible menu bar, since a rebuilt bar may leave the replaced one behind for a
  // while.
  QMenuBar* CurrentBar() const {
    for (QMenuBar* b : uiqt::WidgetOf(*form)->findChildren<QMenuBar*>())
      if (b->isVisible()) return b;
    return nullptr;
  }
  QAction* ActionOf(const char* caption) const {
    // findChildren is recursive, so this finds actions in the bar's submenus as well.
    for (QAction* a : CurrentBar()->findChildren<QAction*>())
      if (a->text() == caption) return a;
    return nullptr;
  }
  // Chooses an item of the open menu with the mouse, as the user does.
  void Choose(const char* caption) {
    QAction* a = ActionOf(caption);
    ASSERT_NE(a, nullptr) << caption;
    QTest::mouseClick(open, Qt::LeftButton, {}, open->actionGeometry(a).center());
  }
};

TEST_F(OpenMenuBar, AnItemsCommandChangesOtherItemsInPlace) {
  paste->SetEnabled(false);
  bool menuAliveInHandler = false;
  copy->OnClick = [&](TComponent*) {
    paste->SetEnabled(true);
    paste->SetCaption("Paste Account");
    menuAliveInHandler = !open.isNull();
  };
  Show();
  EXPECT_FALSE(ActionOf("Paste")->isEnabled());
  QMenuBar* before = bar;
  Choose("Copy");
  EXPECT_TRUE(menuAliveInHandler) << "the open menu was freed while its item ran";
  ASSERT_FALSE(open.isNull());
  // Enabling an item and changing its caption happen in place: the same bar stays current.
  EXPECT_EQ(CurrentBar(), before);
  QAction* pasted = ActionOf("Paste Account");
  ASSERT_NE(pasted, nullptr);
  EXPECT_TRUE(pasted->isEnabled());
}

TEST_F(OpenMenuBar, ANewItemWaitsUntilTheMenuClosed) {
  copy->OnClick = [&](TComponent*) { Item(accounts, "AddedItem", "Added"); };
  Show();
  QPointer<QMenuBar> before = bar;
  Choose("Copy");
  ASSERT_FALSE(open.isNull()) << "the menu was rebuilt while its item ran";
  // From the event loop, once no menu of the bar is open, the bar shows the new item.
  qtfixture::Settle(app, std::chrono::milliseconds(2000), [&] { return !before.isNull(); });
  EXPECT_TRUE(before.isNull());
  bar = CurrentBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_NE(ActionOf("Added"), nullptr);

  // While a menu stays open the rebuild waits for it.
  open = bar->actions()[0]->menu();
  open->popup(QPoint(10, 10));
  QApplication::processEvents();
  Item(accounts, "LaterItem", "Later");
  // Runs events for 150 ms with no condition, while the reopened menu stays open.
  qtfixture::Settle(app, std::chrono::milliseconds(150));
  EXPECT_EQ(CurrentBar(), bar);
  EXPECT_EQ(ActionOf("Later"), nullptr);
  open->close();
  // Once the menu is closed, waits until the rebuilt bar shows "Later".
  qtfixture::Settle(app, std::chrono::milliseconds(2000), [&] { return ActionOf("Later") == nullptr; });
  EXPECT_NE(ActionOf("Later"), nullptr);
}

TEST_F(Binders, AControlFreedByItsOwnClickGoesAfterTheClick) {
  // The toolbar is rebuilt from one of its own buttons, a dialog's list
  // frees itself from its click: the widget outlives the signal it sent.
  auto* speed = form->Make<TSpeedButton>("Speed", form);
  speed->SetBounds(10, 10, 24, 24);
  speed->SetCaption("S");
  auto* list = form->Make<TListView>("List", form);
  list->SetBounds(10, 40, 200, 100);
  list->AddColumn("Name", 100);
  list->AddItem()->SetCaption("row");
  ShowForm();
  int clicks = 0;
  speed->OnClick = [&](TComponent* s) {
    ++clicks;
    // Each handler frees the very control whose click it is handling.
    static_cast<TControl*>(s)->Free();
  };
  list->OnClick = [&](TComponent* s) {
    ++clicks;
    static_cast<TControl*>(s)->Free();
  };
  QPointer<QWidget> button = Widget<QToolButton>(speed);
  ASSERT_FALSE(button.isNull());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  // The model control is gone at once, while its widget lives on until the signal is over.
  EXPECT_EQ(form->Find<TSpeedButton>("Speed"), nullptr);
  EXPECT_FALSE(button.isNull()) << "freed inside its own clicked signal";
  QPointer<QWidget> view = uiqt::WidgetOf(*list)->findChild<QTreeView*>();
  ASSERT_FALSE(view.isNull());
  auto* tree = static_cast<QTreeView*>(view.data());
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(tree->model()->index(0, 0)).center());
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(form->Find<TListView>("List"), nullptr);
  // Running the deferred deletions is what finally destroys both widgets.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_TRUE(button.isNull());
  EXPECT_TRUE(view.isNull());
}
}  // namespace
