/*
 * Tests the advanced controls: TAdvancedEdit's key filtering, range check and value parsing, and
 * TAdvancedHeaderList's cell layout and forwarding of inner events. TAdvancedTrayIcon's shell icon
 * is checked through a fake widget factory, and TAdvancedInstance's reaction to a second copy
 * through a fake instance guard. Each test builds its own TApplication. Tests that install a fake
 * factory or guard remove it before it goes out of scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

using namespace ui;

namespace {

// KeyPress may zero a key to reject it, so only the surviving keys are collected; each key is
// narrowed to char, so the cases stay ASCII.
std::string Typed(TAdvancedEdit* e, const std::u32string& keys) {
  std::string shown;
  for (char32_t k : keys) {
    char32_t key = k;
    e->KeyPress(key);
    if (key) shown += static_cast<char>(key);
  }
  return shown;
}

TEST(AdvancedEdit, TypingFiltersByMode) {
  TApplication app;
  auto* f = app.Make<TForm>("F");
  auto* e = f->Make<TAdvancedEdit>("Edit", f);
  struct Case {
    TCharType mode;
    const char* filter;
    std::u32string typed;
    const char* kept;
  } cases[] = {
      {ctNumber, "", U"-12a.5 x", "-125 "},
      {ctHex, "", U"0aFgZ9", "0aF9"},
      {ctFilter, "0123456789:", U"12:30pm", "12:30"},
      {ctFilter, "ABC", U"abcd", "abc"},  // letters of the filter in upper case match both
      {ctNormal, "", U"any.thing", "any.thing"},
  };
  // One edit serves all cases; each sets both mode and filter, so nothing carries over. For
  // example, ctNumber keeps '-', the digits and the blank of "-12a.5 x" and drops 'a', '.' and
  // 'x', giving "-125 ".
  for (const Case& c : cases) {
    e->EditMode = c.mode;
    e->EditFilter = c.filter;
    EXPECT_EQ(Typed(e, c.typed), c.kept) << c.filter;
  }
  e->EditMode = ctNumber;
  // Backspace (8) and tab (9) go through number mode, which drops letters, to show control keys
  // are untouched.
  char32_t bs = 8, tab = 9;
  e->KeyPress(bs);
  e->KeyPress(tab);
  EXPECT_EQ(bs, 8u);  // control keys always pass
  EXPECT_EQ(tab, 9u);
}

TEST(AdvancedEdit, RangeMessageNamesTextAndBounds) {
  TApplication app;
  auto* f = app.Make<TForm>("F");
  auto* e = f->Make<TAdvancedEdit>("Edit", f);
  e->EditRangeEnabled = true;
  e->EditRangeStart = 0;
  e->EditRangeEnd = 60;
  struct Case {
    TCharType mode;
    int lo, hi;
    const char* text;
    const char* message;
  } cases[] = {
      {ctNumber, 0, 60, "-5", "'-5' is not in the valid integer range of (0..60)."},
      {ctNumber, 0, 60, "61", "'61' is not in the valid integer range of (0..60)."},
      {ctNumber, 0, 60, "60", ""},
      {ctNumber, 0, 60, "", ""},            // empty counts as 0
      {ctNumber, 1, 60, "", "'' is not in the valid integer range of (1..60)."},
      {ctNumber, 0, 60, "12abc", ""},       // the number as far as it goes
      {ctHex, 1, 255, "100", "'100' is not in the valid integer range of (01..ff)."},
      {ctHex, 0, 4095, "fff", ""},
      {ctFilter, 0, 1, "99", ""},           // other modes are not checked
  };
  // Each case sets mode and bounds afresh, and an empty message means in range. In hex mode the
  // bounds print in hexadecimal, 1 as 01, and "100" is 256, above 255.
  for (const Case& c : cases) {
    e->EditMode = c.mode;
    e->EditRangeStart = c.lo;
    e->EditRangeEnd = c.hi;
    e->SetText(c.text);
    EXPECT_EQ(e->RangeError(), c.message) << c.text;
  }
  // With the check off, even a value below the start gives no message.
  e->EditRangeEnabled = false;
  e->SetText("-5");
  EXPECT_EQ(e->RangeError(), "");
}

TEST(AdvancedEdit, LeavingOutOfRangeShowsTheErrorAndKeepsTheFocus) {
  TApplication app;
  testsupport::ScriptedPrompts prompts(app);
  auto* f = app.Make<TForm>("F");
  auto* minutes = f->Make<TAdvancedEdit>("IntervalEdit", f);
  auto* other = f->Make<TEdit>("Other", f);
  minutes->EditMode = ctNumber;
  minutes->EditRangeEnabled = true;
  // EditRangeStart keeps its default, which the expected message shows as 0.
  minutes->EditRangeEnd = 60;
  f->Show();
  minutes->SetFocus();
  minutes->SetText("-5");
  // The expectation is queued before the focus move because FocusFromUser is what shows the
  // message box.
  prompts.ExpectMessage("'-5' is not in the valid integer range of (0..60).", mrOk, "Error");
  other->FocusFromUser();
  EXPECT_EQ(f->ActiveControl(), minutes);
  EXPECT_EQ(minutes->Text(), "-5");
  // Once the value is in range, leaving succeeds with no prompt; any further message box would
  // fail the test as unexpected.
  minutes->SetValue(30);
  other->FocusFromUser();
  EXPECT_EQ(f->ActiveControl(), other);
}

TEST(AdvancedEdit, ValueReadsLikeTheNumberHelperAndChangeIsNotRepeated) {
  TApplication app;
  auto* f = app.Make<TForm>("F");
  auto* e = f->Make<TAdvancedEdit>("Edit", f);
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"12abc", 12}, {"", 0}, {"$1F", 31}, {"0x10", 16}, {" 7", 7}, {"abc", 0}, {"-40", -40}};
  // A leading '$' or "0x" reads hexadecimal and leading blanks are skipped: "$1F" gives 31, "0x10"
  // gives 16, and text without a leading number gives 0.
  for (const Case& c : cases) {
    e->SetText(c.text);
    EXPECT_EQ(e->GetValue(), c.value) << c.text;
  }
  int changes = 0;
  e->OnChange = [&](TComponent*) { ++changes; };
  // Only SetValue(5) changes the text, so OnChange fires once; setting or typing the same text
  // again does not raise it.
  e->SetValue(5);
  e->SetText("5");
  e->TextFromUser("5");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(e->Text(), "5");
}

// Members are initialised in declaration order, so the form exists before the controls made on it.
// SetUp gives the list two images 16 wide.
struct HeaderList : ::testing::Test {
  TApplication app;
  TForm* f = app.Make<TForm>("F");
  TAdvancedHeaderList* hl = f->Make<TAdvancedHeaderList>("HeaderList", f);
  TImageList* images = f->Make<TImageList>("Images");
  void SetUp() override {
    images->Add("img0");
    images->Add("img1");
    hl->SetImageList(images);
    hl->SetImageWidth(16);
  }
};

TEST_F(HeaderList, RowsSplitIntoTheHeaderSections) {
  // Cells follow the section widths with a 4-pixel text inset: the second section starts at 100
  // and its text at 104.
  hl->SetHeaderSections({{"Name", 100, 0}, {"Value", 80, 0}});
  hl->AddItem("a;b;c");
  hl->AddItem("only");
  auto cells = hl->ListBox()->RowCells(0);
  ASSERT_EQ(cells.size(), 2u);  // the third column has no section
  EXPECT_EQ(cells[0].Text, "a");
  EXPECT_EQ(cells[0].TextLeft, 4);
  EXPECT_EQ(cells[1].Text, "b");
  EXPECT_EQ(cells[1].Left, 100);
  EXPECT_EQ(cells[1].TextLeft, 104);
  cells = hl->ListBox()->RowCells(1);
  // A row with fewer fields gets empty cells for the remaining sections.
  EXPECT_EQ(cells[1].Text, "");
  // A row index past the end yields no cells.
  EXPECT_TRUE(hl->ListBox()->RowCells(5).empty());
}

TEST_F(HeaderList, ImageColumnsDrawTheImageThenTheShiftedName) {
  hl->SetHeaderSections({{"Folder", 120, 0}, {"Rights", 60, 0}});
  // A leading "n|" names the image, and item data of 2 << 16 gives ImageSlice 2. The text starts
  // at the image's left of 4 plus its width of 16, which is 20.
  hl->AddItem("1|Inbox;rw", intptr_t(2) << 16);
  hl->AddItem("7|Sent;r");
  auto cells = hl->ListBox()->RowCells(0);
  EXPECT_EQ(cells[0].ImageIndex, 1);
  EXPECT_EQ(cells[0].ImageSlice, 2);
  EXPECT_EQ(cells[0].ImageLeft, 4);
  EXPECT_EQ(cells[0].Text, "Inbox");
  EXPECT_EQ(cells[0].TextLeft, 20);
  cells = hl->ListBox()->RowCells(1);  // index beyond the images: name only, still shifted
  EXPECT_EQ(cells[0].ImageIndex, -1);
  EXPECT_EQ(cells[0].Text, "Sent");
  EXPECT_EQ(cells[0].TextLeft, 20);
  hl->SetImageList(nullptr);  // without images the text stays as written
  EXPECT_EQ(hl->ListBox()->RowCells(1)[0].Text, "7|Sent");
}

// Without sections the row is not split at ';', and it still gets the 4-pixel inset.
TEST_F(HeaderList, WithoutSectionsTheWholeRowShows) {
  hl->AddItem("a;b");
  auto cells = hl->ListBox()->RowCells(0);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].Text, "a;b");
  EXPECT_EQ(cells[0].TextLeft, 4);
}

TEST_F(HeaderList, LayoutFollowsSizeAndHeaderVisibility) {
  hl->SetBounds(0, 0, 300, 200);
  hl->SetHeaderHeight(20);
  // The header is 4 narrower than the 300-wide control, and the list fills the 200 height less 4
  // and the header: 200 − 4 − 20 = 176. It grows to 196 once the hidden header's place is taken.
  EXPECT_EQ(hl->Header()->Width(), 296);
  EXPECT_EQ(hl->ListBox()->Top(), hl->Header()->Top() + 20);
  EXPECT_EQ(hl->ListBox()->Height(), 176);
  hl->SetHeaderVisible(false);
  EXPECT_EQ(hl->ListBox()->Top(), hl->Header()->Top());
  EXPECT_EQ(hl->ListBox()->Height(), 196);
}

TEST_F(HeaderList, InnerEventsArriveWithTheInnerSender) {
  hl->SetHeaderSections({{"Name", 100, 0}});
  TComponent* sender = nullptr;
  int resized = -1;
  // Handlers set on the header list receive the inner control as sender, so one handler can tell
  // the list from the header.
  hl->OnDblClick = [&](TComponent* s) { sender = s; };
  hl->OnSectionResize = [&](TComponent* s, int i) {
    sender = s;
    resized = i;
  };
  hl->ListBox()->DblClick();
  EXPECT_EQ(sender, hl->ListBox());
  hl->Header()->SectionWidthFromUser(0, 150);
  EXPECT_EQ(sender, hl->Header());
  EXPECT_EQ(resized, 0);
  // A negative row index yields no cells either.
  EXPECT_EQ(hl->ListBox()->RowCells(-1).size(), 0u);
}

TEST_F(HeaderList, EveryEventOfBothInnerControlsArrivesWithItsSender) {
  std::vector<std::string> seen;
  const auto note = [&](const char* event) {
    return [this, &seen, event](TComponent* s) {
      seen.push_back(std::string(event) + (s == hl->ListBox() ? " list" : s == hl->Header() ? " header" : " other"));
    };
  };
  hl->OnClick = note("Click");
  hl->OnMouseDown = [&, n = note("MouseDown")](TComponent* s, TMouseButton, TShiftState, int, int) { n(s); };
  hl->OnMouseMove = [&, n = note("MouseMove")](TComponent* s, TShiftState, int, int) { n(s); };
  hl->OnMouseUp = [&, n = note("MouseUp")](TComponent* s, TMouseButton, TShiftState, int, int) { n(s); };
  hl->OnStartDrag = note("StartDrag");
  hl->OnDragOver = [&, n = note("DragOver")](TComponent* s, TComponent*, int, int, TDragState, bool&) { n(s); };
  hl->OnDragDrop = [&, n = note("DragDrop")](TComponent* s, TComponent* source, int, int) {
    n(s);
    EXPECT_EQ(source, hl->ListBox());
  };
  hl->OnEndDrag = [&, n = note("EndDrag")](TComponent* s, TComponent* target, int, int) {
    n(s);
    EXPECT_EQ(target, hl->ListBox());
  };
  hl->OnMeasureItem = [&, n = note("MeasureItem")](TComponent* s, int, int& height) {
    n(s);
    height = 30;
  };
  // Click and mouse events are sent to both inner controls, so both must forward them; the drag
  // and measure events come from the list only.
  for (TControl* inner : {static_cast<TControl*>(hl->ListBox()), static_cast<TControl*>(hl->Header())}) {
    inner->Click();
    inner->MouseDown(mbLeft, 0, 1, 2);
    inner->MouseMove(ssLeft, 3, 4);
    inner->MouseUp(mbLeft, 0, 3, 4);
  }
  // A row dragged within the list and dropped on it.
  hl->AddItem("row");
  // The drag mode is passed on to the inner list, which begins and accepts the drag.
  hl->SetDragMode(dmAutomatic);
  EXPECT_EQ(hl->ListBox()->DragMode(), dmAutomatic);
  hl->ListBox()->BeginDrag();
  DragMoveFromUser(hl->ListBox(), 5, 5);
  EXPECT_TRUE(DragAccepted()) << "the header list has OnDragDrop";
  DragDropFromUser();
  // Variable rows make the list measure row 0 through OnMeasureItem, whose 30 becomes the height.
  hl->SetListBoxStyle(lbOwnerDrawVariable);
  EXPECT_EQ(hl->ListBox()->RowHeight(0), 30);
  EXPECT_EQ(seen, (std::vector<std::string>{"Click list", "MouseDown list", "MouseMove list", "MouseUp list",
                                            "Click header", "MouseDown header", "MouseMove header", "MouseUp header",
                                            "StartDrag list", "DragOver list", "DragDrop list", "EndDrag list",
                                            "MeasureItem list"}));
}

TEST_F(HeaderList, ListAndHeaderPropertiesPassThrough) {
  TFont header;
  header.Name = "Serif";
  header.Bold = true;
  hl->SetHeaderFont(header);
  EXPECT_EQ(hl->Header()->Font(), header);
  EXPECT_EQ(hl->HeaderFont(), header);
  // The header font goes to the header only; the list keeps its own.
  EXPECT_NE(hl->ListBox()->Font(), header);
  EXPECT_EQ(hl->ListBoxStyle(), lbOwnerDrawFixed);
  hl->SetListBoxStyle(lbOwnerDrawVariable);
  EXPECT_EQ(hl->ListBox()->Style(), lbOwnerDrawVariable);
  hl->SetDragCursor(crHandPoint);
  EXPECT_EQ(hl->ListBox()->DragCursor(), crHandPoint);
  EXPECT_EQ(hl->DragCursor(), crHandPoint);
  EXPECT_EQ(hl->DragMode(), dmManual);
  // Without OnMeasureItem a variable row is ItemHeight high.
  hl->SetItemHeight(18);
  hl->AddItem("a");
  EXPECT_EQ(hl->ListBox()->RowHeight(0), 18);
}

// Counts Add and Remove calls of every tray backend it creates; refuse makes Add fail. Each
// backend points back at the factory, which must therefore outlive the icon.
struct FakeTray : NullWidgetFactory {
  struct Tray : ITrayBackend {
    FakeTray* t;
    bool Add() override {
      ++t->adds;
      return !t->refuse;
    }
    void Remove() override { ++t->removes; }
  };
  std::unique_ptr<ITrayBackend> CreateTrayIcon(TAdvancedTrayIcon&) override {
    auto b = std::make_unique<Tray>();
    b->t = this;
    return b;
  }
  int adds = 0, removes = 0;
  bool refuse = false;
};

TEST(TrayIcon, MinimizingShowsTheIconAndRestoringRemovesIt) {
  TApplication app;
  FakeTray fake;
  app.SetWidgetFactory(&fake);
  app.SetTitle("Corvane DezaZizuvi Administration");
  auto* main = app.CreateForm<TForm>();
  auto* tray = main->Make<TAdvancedTrayIcon>("TrayIcon");
  std::vector<std::string> log;
  tray->OnMinimize = [&](TComponent*) { log.push_back("min"); };
  tray->OnRestore = [&](TComponent*) { log.push_back("restore"); };
  // The hint defaults to the application title.
  EXPECT_EQ(tray->Hint(), "Corvane DezaZizuvi Administration");
  tray->SetActive(true);
  // Activation alone shows no icon; minimising the application does, and it hides the main form to
  // the tray.
  EXPECT_FALSE(tray->IconShown());
  app.Minimize();
  EXPECT_TRUE(tray->IconShown());
  EXPECT_TRUE(main->HiddenToTray());
  // Without an OnDblClick handler this double click restores nothing, as the log and the Add and
  // Remove counts below show.
  tray->DblClickFromUser();  // the "Open" path
  tray->OnDblClick = [&](TComponent*) { tray->RestoreApplication(); };
  tray->DblClickFromUser();
  EXPECT_FALSE(tray->IconShown());
  EXPECT_FALSE(main->HiddenToTray());
  EXPECT_EQ(log, (std::vector<std::string>{"min", "restore"}));
  EXPECT_EQ(fake.adds, 1);
  EXPECT_EQ(fake.removes, 1);
  tray->SetSeparateIcon(true);  // a separate icon stays while the window shows
  EXPECT_TRUE(tray->IconShown());
  // Freeing the main form removes the still shown separate icon, the second Remove.
  main->Free();
  EXPECT_EQ(fake.removes, 2);
  // The factory is detached because fake, declared after app, is destroyed before it.
  app.SetWidgetFactory(nullptr);
}

TEST(TrayIcon, TipIsCutAndARefusedIconIsReported) {
  TApplication app;
  FakeTray fake;
  fake.refuse = true;
  app.SetWidgetFactory(&fake);
  auto* main = app.CreateForm<TForm>();
  auto* tray = main->Make<TAdvancedTrayIcon>("TrayIcon");
  tray->SetHint(std::string(70, 'x'));
  // A 70-character hint is cut to a 63-character tip.
  EXPECT_EQ(tray->Tip().size(), 63u);
  std::string error;
  app.OnException = [&](const std::string& e) { error = e; };
  tray->SetSeparateIcon(true);
  tray->SetActive(true);
  // The refused Add reaches the application's OnException with this text.
  EXPECT_EQ(error, "Cannot create shell icon.");
  EXPECT_FALSE(tray->IconShown());
  main->Free();
  app.SetWidgetFactory(nullptr);
}

// Register returns the configured running count and keeps the key it was given; RaiseOther counts
// calls and reports success.
struct FakeGuard : IInstanceGuard {
  int running = 1;
  int raised = 0;
  std::string key;
  int Register(const std::string& k) override {
    key = k;
    return running;
  }
  bool RaiseOther(const std::string&) override {
    ++raised;
    return true;
  }
};

// This is a global because CreateForm constructs TInstanceMain itself, and the checks show the
// instance reacts within that call.
TActionOnExceed g_action = appRestoreAndExit;

struct TInstanceMain : TForm {
  explicit TInstanceMain(TComponent* o) : TForm(o) {
    Instance = Make<TAdvancedInstance>("Instance");
    Instance->ActionOnExceed = g_action;
  }
  TAdvancedInstance* Instance;
};

TEST(Instance, ASecondCopyRaisesTheFirstAndEnds) {
  struct Case {
    TActionOnExceed action;
    int running;
    bool terminated;
    int raised;
  } cases[] = {{appRestoreAndExit, 2, true, 1},
               {appRestoreAndExit, 1, false, 0},
               {appExit, 2, true, 0},
               {appRestore, 2, false, 1},
               {appNone, 3, false, 0}};
  // Each case gets a fresh application and guard. With appRestoreAndExit, 2 copies raise the other
  // and terminate, while 1 does nothing. appExit terminates without raising, appRestore raises
  // without ending, and appNone ignores even 3.
  for (const Case& c : cases) {
    TApplication app;
    app.SetTitle("Corvane DezaZizuvi Administration");
    FakeGuard guard;
    guard.running = c.running;
    app.SetInstanceGuard(&guard);
    g_action = c.action;
    app.CreateForm<TInstanceMain>();
    EXPECT_EQ(app.Terminated(), c.terminated) << c.action;
    EXPECT_EQ(guard.raised, c.raised) << c.action;
    // The guard key is the application title.
    EXPECT_EQ(guard.key, "Corvane DezaZizuvi Administration");
    app.SetInstanceGuard(nullptr);
  }
}

}  // namespace
