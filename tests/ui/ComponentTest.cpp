/*
 * Tests for the component model. Components a form owns are listed in creation order and are found
 * by name or dotted path, ignoring case. Forms are kept by the application, and the first one
 * becomes the main form. Lifecycle hooks run in a fixed order, and deleting a container removes
 * its child controls. TSampleForm builds the small tree that several tests share.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/UI.h"

using namespace ui;

namespace {

// The edit is owned by the form but placed on Box, so it is counted among the form's components
// and still goes away when Box is deleted.
class TSampleForm : public TForm {
 public:
  UI_CLASS(TSampleForm)
  explicit TSampleForm(TComponent* owner) : TForm(owner) {
    SetName("SampleForm");
    Box = Make<TGroupBox>("Box", this);
    HostEdit = Make<TEdit>("HostEdit", Box);
    OKButton = Make<TButton>("OKButton", this);
  }
  TGroupBox* Box;
  TEdit* HostEdit;
  TButton* OKButton;
};

TEST(Components, AreListedInCreationOrderAndFoundByNameWithoutCase) {
  TApplication app;
  auto* f = app.CreateForm<TSampleForm>();
  // The count is three, not two: HostEdit belongs to the form although its parent is Box.
  ASSERT_EQ(f->ComponentCount(), 3);
  EXPECT_EQ(f->Components(0)->Name(), "Box");
  EXPECT_EQ(f->Components(2)->Name(), "OKButton");
  EXPECT_EQ(f->FindComponent("hostedit"), f->HostEdit);
  EXPECT_EQ(f->Find<TEdit>("HOSTEDIT"), f->HostEdit);
  EXPECT_EQ(f->Find<TButton>("HostEdit"), nullptr);  // wrong kind
  EXPECT_EQ(f->FindComponent("Missing"), nullptr);
  // With no root the path starts at the application's forms, so its first part matches the name
  // set in the constructor.
  EXPECT_EQ(FindComponentByPath("sampleform.okbutton", nullptr), f->OKButton);
  EXPECT_EQ(FindComponentByPath("okbutton", f), f->OKButton);
  // An unknown first part fails the whole path.
  EXPECT_EQ(FindComponentByPath("Other.OKButton", f), nullptr);
  EXPECT_STREQ(f->ClassName(), "TSampleForm");
  EXPECT_STREQ(f->HostEdit->ClassName(), "TEdit");
}

TEST(Components, FormsAreKeptInCreationOrderAndTheFirstIsMain) {
  TApplication app;
  auto* a = app.CreateForm<TSampleForm>();
  auto* b = app.CreateForm<TSampleForm>();
  EXPECT_EQ(app.MainForm(), a);
  ASSERT_EQ(app.FormCount(), 2);
  EXPECT_EQ(app.Forms(1), b);
  b->Free();
  EXPECT_EQ(app.FormCount(), 1);
}

// Global so that TLogged and the capture-free lambdas can both append to it.
std::vector<std::string> g_lifeLog;

struct TLogged : TComponent {
  using TComponent::TComponent;
  void Loaded() override { g_lifeLog.push_back("loaded"); }
};

struct TLifeForm : TForm {
  explicit TLifeForm(TComponent* o) : TForm(o) {
    new TLogged(this);
    OnCreate = [](TComponent*) { g_lifeLog.push_back("create"); };
    OnDestroy = [](TComponent*) { g_lifeLog.push_back("destroy"); };
  }
};

TEST(Components, FormRunsLoadedThenOnCreateAndOnDestroyBeforeFreeing) {
  g_lifeLog.clear();
  TApplication app;
  // Expected order: the owned component's Loaded, then OnCreate, then OnDestroy during Free.
  app.Make<TLifeForm>("Life")->Free();
  EXPECT_EQ(g_lifeLog, (std::vector<std::string>{"loaded", "create", "destroy"}));
}

TEST(Components, FreeingAPanelTakesItsChildControlsAlong) {
  TApplication app;
  auto* f = app.CreateForm<TSampleForm>();
  delete f->Box;  // the edit sits on the box
  EXPECT_EQ(f->FindComponent("HostEdit"), nullptr);
  EXPECT_EQ(f->ComponentCount(), 1);
}

TEST(Components, ShortCutTextsRoundTrip) {
  struct Case {
    TShortCut sc;
    const char* text;
  } cases[] = {{ShortCut(VK_F1 + 1, 0), "F2"},
               {ShortCut(VK_F1 + 7, ssCtrl), "Ctrl+F8"},
               {ShortCut('X', ssAlt), "Alt+X"},
               {ShortCut(VK_DELETE, ssShift), "Shift+Del"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ShortCutToText(c.sc), c.text);
    EXPECT_EQ(TextToShortCut(c.text), c.sc) << c.text;
  }
  // Parsing ignores case in both the modifier and the key.
  EXPECT_EQ(TextToShortCut("ctrl+f"), ShortCut('F', ssCtrl));
  // An unknown modifier yields scNone.
  EXPECT_EQ(TextToShortCut("Hyper+Q"), scNone);
}

}  // namespace
