/*
 * Tests for the controls layer. Each control keeps its own values and passes changes to a back-end
 * made by the application's widget factory, but only once the control has a handle. The files also
 * cover own versus effective Enabled and Visible flags, colour runs in rich edit text, and aligned
 * layout with a splitter. The last group covers collapsible panels, page controls and header
 * sections.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/UI.h"

using namespace ui;

namespace {

// Records what the model tells each back-end and what the control held when
// its back-end was made.
struct Recorder : NullWidgetFactory {
  // Back-end that turns each Text or Enabled change notice into a line of the shared log.
  struct Edit : IControlBackend {
    Recorder* r;
    TEdit* e;
    void Changed(TProp p) override {
      if (p == TProp::Text) r->log.push_back("text=" + e->Text());
      if (p == TProp::Enabled) r->log.push_back(std::string("enabled=") + (e->Enabled() ? "1" : "0"));
    }
  };
  // Logs the values the control holds at creation, showing whether earlier settings were carried
  // over.
  std::unique_ptr<IControlBackend> CreateEdit(TEdit& e) override {
    log.push_back("made with text=" + e.Text() + " enabled=" + (e.Enabled() ? "1" : "0"));
    auto b = std::make_unique<Edit>();
    b->r = this;
    b->e = &e;
    return b;
  }
  std::vector<std::string> log;
};

TEST(Backends, ALateWidgetTakesTheStoredValuesAndLaterChangesAreForwarded) {
  TApplication app;
  Recorder rec;
  app.SetWidgetFactory(&rec);
  auto* f = app.Make<TForm>("F");
  auto* e = f->Make<TEdit>("E", f);
  e->SetText("stored");
  e->SetEnabled(false);
  // Values set before the form is shown are only stored: there is no back-end yet.
  EXPECT_FALSE(e->HandleAllocated());
  f->Show();
  ASSERT_TRUE(e->HandleAllocated());
  e->SetText("later");
  e->SetText("later");  // unchanged: not forwarded
  auto* late = f->Make<TEdit>("Late", f);  // placed on a shown form: made at once
  EXPECT_TRUE(late->HandleAllocated());
  // The disabled state reaches the back-end only through its creation values, not as a change
  // notice; the repeated "later" adds nothing.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"made with text=stored enabled=0", "text=later",
                                               "made with text= enabled=1"}));
  // rec is declared after app, so it is destroyed first; the factory is cleared so app never holds
  // a pointer to it.
  app.SetWidgetFactory(nullptr);
}

TEST(Backends, EnabledIsTheControlsOwnFlag) {
  TApplication app;
  auto* f = app.Make<TForm>("F");
  auto* panel = f->Make<TPanel>("Panel", f);
  auto* edit = f->Make<TEdit>("Edit", panel);
  panel->SetEnabled(false);
  EXPECT_TRUE(edit->Enabled());
  // The panel's disabled state still stops focus, and hiding the panel hides the edit on screen
  // while the edit's own Visible stays true.
  EXPECT_FALSE(edit->CanFocus());
  panel->Hide();
  EXPECT_TRUE(edit->Visible());
  EXPECT_FALSE(edit->Showing());
}

TEST(RichEdit, AppendedLinesTakeTheColourSetBeforeAndReplacingTheTextDropsIt) {
  TApplication app;
  auto* f = app.Make<TForm>("F");
  auto* box = f->Make<TRichEdit>("Box", f);
  box->AddLine("plain");
  box->SetSelColor(clRed);
  // The empty line added below, while red is still set, gives no run of its own, because its
  // length is zero.
  box->AddLine("\xc3\xa9" "chec");  // five characters, six bytes
  box->AddLine("");
  box->SetSelColor(clDefault);
  box->AddLine("after");
  EXPECT_EQ(box->Text(), "plain\r\n\xc3\xa9" "chec\r\n\r\nafter");
  // Positions count characters, a line break two.
  EXPECT_EQ(box->Runs(), (std::vector<TRichEdit::TTextRun>{{7, 5, clRed}}));
  // "plain" plus its two-character break ends at 7, so "échec" fills 7 to 11; 12 is the next
  // break.
  EXPECT_EQ(box->ColorAt(6), clDefault);
  EXPECT_EQ(box->ColorAt(7), clRed);
  EXPECT_EQ(box->ColorAt(11), clRed);
  EXPECT_EQ(box->ColorAt(12), clDefault);
  const TColor lines[] = {clDefault, clRed, clDefault, clDefault, clDefault};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(box->LineColor(i), lines[i]) << i;
  // A text set whole has no colours; so has one set by lines.
  box->SetText("new");
  EXPECT_TRUE(box->Runs().empty());
  box->SetSelColor(clRed);
  box->AddLine("red");
  // SetLines clears the run added by the red line before it.
  box->SetLines({"a", "b"});
  EXPECT_TRUE(box->Runs().empty());
  EXPECT_STREQ(box->ClassName(), "TRichEdit");
}

// Expected layout: the top panel takes 30 rows and the status bar takes the bottom 19 (400 − 19 =
// 381). The tree takes 150 columns between them, the 3-wide splitter sits at 150..153, and the
// client panel gets the rest.
TEST(Layout, AlignedControlsShareTheParentInOrder) {
  TApplication app;
  auto* f = app.Make<TForm>("F");
  f->SetBounds(0, 0, 600, 400);
  auto* top = f->Make<TPanel>("Top", f);
  top->SetHeight(30);
  top->SetAlign(alTop);
  auto* status = f->Make<TStatusBar>("Status", f);  // bottom, 19 high
  auto* tree = f->Make<TTreeView>("Tree", f);
  tree->SetWidth(150);
  tree->SetAlign(alLeft);
  auto* split = f->Make<TSplitter>("Split", f);
  split->SetLeft(150);
  auto* content = f->Make<TPanel>("Content", f);
  content->SetAlign(alClient);

  EXPECT_EQ(top->BoundsRect(), (TRect{0, 0, 600, 30}));
  EXPECT_EQ(status->BoundsRect(), (TRect{0, 381, 600, 400}));
  EXPECT_EQ(tree->BoundsRect(), (TRect{0, 30, 150, 381}));
  EXPECT_EQ(split->BoundsRect(), (TRect{150, 30, 153, 381}));
  EXPECT_EQ(content->BoundsRect(), (TRect{153, 30, 600, 381}));

  // Moving the splitter 50 right widens the tree to 200 and pushes the client panel to 200 + 3 =
  // 203.
  split->MoveBy(50);
  EXPECT_EQ(tree->Width(), 200);
  EXPECT_EQ(content->Left(), 203);
  split->MoveBy(-500);  // the tree keeps its minimum
  EXPECT_EQ(tree->Width(), split->MinSize);

  // The status bar moves to 500 − 19 = 481.
  f->SetBounds(0, 0, 800, 500);  // the window grows: everything follows
  EXPECT_EQ(content->BoundsRect().Right, 800);
  EXPECT_EQ(status->Top(), 481);
  top->Hide();
  // With the top panel hidden, the tree moves up to row 0.
  EXPECT_EQ(tree->Top(), 0);
}

TEST(Layout, ANewLeftAlignedControlPushesTheEarlierOnesRight) {
  // A toolbar built from its last button to its first shows them in order.
  TApplication app;
  auto* f = app.Make<TForm>("F");
  auto* bar = f->Make<TPanel>("Toolbar", f);
  // No bevel, so the buttons start at 0 instead of being inset, as the host at 261 is.
  bar->SetBevelOuter(bvNone);
  bar->SetBounds(0, 0, 300, 24);
  std::vector<TSpeedButton*> buttons(3);
  // Made in order B2, B1, B0; each new left-aligned button goes leftmost, so B0 ends at 0, B1 at
  // 24 and B2 at 48.
  for (int i = 2; i >= 0; --i) {
    buttons[static_cast<size_t>(i)] = f->Make<TSpeedButton>("B" + std::to_string(i), bar);
    buttons[static_cast<size_t>(i)]->SetBounds(0, 0, 24, 24);
    buttons[static_cast<size_t>(i)]->SetAlign(alLeft);
  }
  EXPECT_EQ(buttons[0]->Left(), 0);
  EXPECT_EQ(buttons[1]->Left(), 24);
  EXPECT_EQ(buttons[2]->Left(), 48);
}

TEST(Layout, APanelMovedIntoAnotherFormBelongsToThatForm) {
  TApplication app;
  auto* main = app.CreateForm<TForm>();
  auto* host = main->Make<TPanel>("ContentPanel", main);
  host->SetBounds(0, 0, 300, 200);
  auto* page = app.Make<TForm>("Page");
  auto* content = page->Make<TPanel>("PagePanel", page);
  auto* edit = page->Make<TEdit>("Edit", content);
  content->SetAlign(alClient);
  content->SetParent(host);
  // ParentForm follows the parent chain to main, not the owner, which is page.
  EXPECT_EQ(edit->ParentForm(), main);
  // The host is 300×200; its bevel insets an alClient child by one pixel on each side.
  EXPECT_EQ(content->BoundsRect(), (TRect{1, 1, 299, 199}));  // inside the host's bevel
  main->Show();
  edit->SetFocus();
  EXPECT_EQ(main->ActiveControl(), edit);
  // Freeing page also frees PagePanel and its edit, so main drops them as children and clears its
  // active control.
  page->Free();  // takes its panel out of the main form
  EXPECT_EQ(host->ControlCount(), 0);
  EXPECT_EQ(main->ActiveControl(), nullptr);
}

TEST(Layout, CollapsiblePanelShrinksToItsBarAndGrowsBack) {
  TApplication app;
  auto* f = app.Make<TForm>("F");
  auto* p = f->Make<TCollapsiblePanel>("Stats", f);
  p->SetBounds(0, 0, 160, 200);
  p->SetExpanded(false);
  // Collapsed, the panel keeps only its 23-high bar.
  EXPECT_EQ(p->Height(), 23);
  p->SetExpanded(true);
  EXPECT_EQ(p->Height(), 200);
  p->SetHeight(250);  // resized while expanded: that height comes back
  p->BarClickFromUser();
  p->BarClickFromUser();
  EXPECT_EQ(p->Height(), 250);
  // Once not collapsable, bar clicks leave the panel expanded.
  p->SetCollapsable(false);
  p->BarClickFromUser();
  EXPECT_TRUE(p->Expanded());
}

TEST(Layout, PagesShowOneSheetAndSkipHiddenTabs) {
  TApplication app;
  auto* f = app.Make<TForm>("F");
  auto* pc = f->Make<TPageControl>("Pages", f);
  auto* a = f->Make<TTabSheet>("A", pc);
  auto* b = f->Make<TTabSheet>("B", pc);
  auto* c = f->Make<TTabSheet>("C", pc);
  int changes = 0;
  pc->OnChange = [&](TComponent*) { ++changes; };
  EXPECT_EQ(pc->ActivePage(), a);
  pc->SetActivePage(b);
  EXPECT_EQ(changes, 0);  // code does not fire
  EXPECT_TRUE(b->Visible());
  EXPECT_FALSE(a->Visible());
  // Hiding the active sheet's tab moves the selection to the next sheet, c.
  b->SetTabVisible(false);
  EXPECT_EQ(pc->ActivePage(), c);
  pc->ActivePageFromUser(0);
  EXPECT_EQ(changes, 1);
  // PageIndex still counts the hidden sheet.
  EXPECT_EQ(b->PageIndex(), 1);
}

TEST(Layout, HeaderSectionResizeFiresTrackThenResize) {
  TApplication app;
  auto* f = app.Make<TForm>("F");
  auto* h = f->Make<THeaderControl>("Header", f);
  h->AddSection("Item", 100);
  h->AddSection("Name", 80);
  std::vector<std::string> log;
  h->OnSectionTrack = [&](TComponent*, int i) { log.push_back("track " + std::to_string(i)); };
  h->OnSectionResize = [&](TComponent*, int i) { log.push_back("resize " + std::to_string(i)); };
  h->SectionWidthFromUser(1, 120);
  // The same width again fires nothing.
  h->SectionWidthFromUser(1, 120);
  EXPECT_EQ(log, (std::vector<std::string>{"track 1", "resize 1"}));
  // Section 1 starts where section 0, 100 wide, ends.
  EXPECT_EQ(h->SectionLeft(1), 100);
}

}  // namespace
