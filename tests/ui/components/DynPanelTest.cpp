// The collapsible panel with stored state: heights on collapsing and
// expanding, the bar text, the state kept between runs and dragging a group.
#include <gtest/gtest.h>

#include <string>

#include "platform/PreferenceStore.h"
#include "ui/UI.h"

using namespace ui;

namespace {

// Preference key under which each panel's expanded state is stored as a value named after the
// panel.
const std::string kPanelsKey = "\\Software\\Pellridge\\Corvane DezaZizuvi\\DynPanels";

// For both bevel settings: collapsing leaves only the bar, expanding restores the last height,
// pressing the bar toggles, and a panel that cannot collapse ignores presses.
TEST(DynPanel, CollapsingLeavesTheBarAndExpandingRestoresTheLastHeight) {
  struct Case {
    bool noBevel;
    int collapsed;
  };
  // The collapsed height is 23 with a bevel and 20 without one.
  for (const Case& c : {Case{false, 23}, Case{true, 20}}) {
    TApplication app;
    auto* form = app.CreateForm<TForm>();
    auto* panel = form->Make<TDynPanel>("StatsPanel", form);
    panel->SetButtonNoBevel(c.noBevel);
    panel->SetBounds(5, 10, 300, 200);
    panel->SetExpand(false);
    EXPECT_EQ(panel->Height(), c.collapsed);
    // Collapsing keeps the left, top and width, so the rectangle runs from 5,10 to 305,10 plus the
    // bar height.
    EXPECT_EQ(panel->BoundsRect(), (TRect{5, 10, 305, 10 + c.collapsed}));
    EXPECT_EQ(panel->ButtonBevel(), c.noBevel ? bvNone : bvRaised);
    panel->SetExpand(true);
    EXPECT_EQ(panel->Height(), 200);
    EXPECT_EQ(panel->ButtonBevel(), c.noBevel ? bvNone : bvLowered);
    panel->SetHeight(150);  // resized while expanded
    // A press at 10,5 lies inside the bar and toggles the panel.
    panel->PressFromUser(10, 5);  // on the bar
    EXPECT_FALSE(panel->Expand());
    panel->PressFromUser(10, 5);
    // Re-expanding gives back 150, the height set while expanded, not the 200 first given.
    EXPECT_EQ(panel->Height(), 150);
    panel->SetCollapsable(false);
    // With collapsing switched off the press is ignored and the panel stays expanded.
    panel->PressFromUser(10, 5);
    EXPECT_TRUE(panel->Expand());
  }
}

TEST(DynPanel, BarTextLeavesRoomForTheBox) {
  TApplication app;
  auto* form = app.CreateForm<TForm>();
  auto* panel = form->Make<TDynPanel>("MemoryStatsPanel", form);
  EXPECT_EQ(panel->ButtonAdd(), 2);
  panel->SetButtonCaption("Memory");
  // The default ButtonAdd of 2 puts six spaces before the caption; 0 puts none.
  EXPECT_EQ(panel->BarText(), "      Memory");
  panel->SetButtonAdd(0);
  EXPECT_EQ(panel->BarText(), "Memory");
}

// The state store is static to TDynPanel, so it is reset at the end to keep it from reaching other
// tests.
TEST(DynPanel, TheExpandedStateIsKeptBetweenRuns) {
  MemoryPreferenceStore store;
  TDynPanel::SetStateStore(&store, kPanelsKey);
  auto run = [&](const std::function<void(TDynPanel& stats, TDynPanel& traffic)>& body) {
    TApplication app;
    auto* form = app.CreateForm<TForm>();
    auto* stats = form->Make<TDynPanel>("StatsPanel", form);
    auto* traffic = form->Make<TDynPanel>("TrafficStatPanel", form);
    // LoadedTree runs after this, so a stored value can override the form's own state, and a
    // missing one leaves it.
    traffic->SetExpand(false);  // as its form has it
    form->LoadedTree();
    body(*stats, *traffic);
  };

  // Reading never creates the key.
  run([&](TDynPanel& stats, TDynPanel& traffic) {
    // Loading reads the store without creating the key, and both panels keep their form states.
    EXPECT_FALSE(store.KeyExists(kPanelsKey));
    EXPECT_TRUE(stats.Expand());
    EXPECT_FALSE(traffic.Expand());
    stats.SetExpand(false);
  });
  // After the run both panels have values, including the untouched traffic panel: 0 for collapsed.
  EXPECT_EQ(store.ReadValue(kPanelsKey, "StatsPanel"), TPrefValue::Integer(0));
  EXPECT_EQ(store.ReadValue(kPanelsKey, "TrafficStatPanel"), TPrefValue::Integer(0));

  // A panel whose value is missing keeps its form's state.
  store.DeleteValue(kPanelsKey, "TrafficStatPanel");
  run([&](TDynPanel& stats, TDynPanel& traffic) {
    EXPECT_FALSE(stats.Expand());
    EXPECT_FALSE(traffic.Expand());
    stats.SetExpand(true);
  });
  EXPECT_EQ(store.ReadValue(kPanelsKey, "StatsPanel"), TPrefValue::Integer(1));

  // A store that fails keeps the panels working.
  store.SetFailWrites(true);
  run([&](TDynPanel& stats, TDynPanel&) { stats.SetExpand(false); });
  EXPECT_EQ(store.ReadValue(kPanelsKey, "StatsPanel"), TPrefValue::Integer(1));
  TDynPanel::SetStateStore(nullptr, "");
}

// Panels in the same column, stacked taller than their parent, move together as the user drags,
// clamped so the top stays at or above 0 and the bottom of the last panel at or below the parent's
// height; a panel in another column never moves.
TEST(DynPanel, DraggingMovesTheGroupOnlyWhileItOverflowsItsParent) {
  TApplication app;
  auto* form = app.CreateForm<TForm>();
  auto* host = form->Make<TPanel>("Host", form);
  host->SetBevelOuter(bvNone);
  host->SetBounds(0, 0, 200, 300);
  auto* first = form->Make<TDynPanel>("UserMonitorPanel", host);
  auto* second = form->Make<TDynPanel>("DomainMonitorPanel", host);
  auto* aside = form->Make<TDynPanel>("GlobalMonitorPanel", host);  // another column
  first->SetBounds(0, 0, 160, 200);
  second->SetBounds(0, 200, 160, 200);
  aside->SetBounds(170, 0, 30, 100);
  for (TDynPanel* p : {first, second, aside}) p->Dragable = true;

  // first and second stand 200 + 200 = 400 high in a 300-high host, so their group overflows.
  EXPECT_TRUE(first->GroupOverflows());
  first->PressFromUser(50, 100);
  // Pressed at y 100 and moved to y 60, the drag is -40, so first goes to -40 and second to 160.
  first->MoveFromUser(60, true);  // up 40
  EXPECT_EQ(first->Top(), -40);
  EXPECT_EQ(second->Top(), 160);
  EXPECT_EQ(aside->Top(), 0);
  // The drag is clamped, so second's bottom stops at 300, the host's height.
  first->MoveFromUser(-100, true);  // the bottom stops at the parent's height
  EXPECT_EQ(second->Top() + second->Height(), 300);
  first->MoveFromUser(500, true);  // the top stops at 0
  EXPECT_EQ(first->Top(), 0);
  // With the button released, a move changes nothing.
  first->MoveFromUser(20, false);  // released: nothing moves
  EXPECT_EQ(first->Top(), 0);

  // A group that fits does not move.
  second->SetExpand(false);
  // With second collapsed, the group is 200 plus a bar high and fits in 300, so dragging moves
  // nothing.
  EXPECT_FALSE(first->GroupOverflows());
  first->PressFromUser(50, 100);
  first->MoveFromUser(50, true);
  EXPECT_EQ(first->Top(), 0);
}

}  // namespace
