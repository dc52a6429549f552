/*
 * Tests list view and tree view behaviour in the ui library: focus versus selection, how often
 * selection events fire, sorting that carries item data along, column layout strings, and tree
 * walking, selection and expansion. The Lists fixture gives each test a fresh application, form
 * and list view. Fill appends one item per name, each with a single "<name>-state" sub-item. Watch
 * records each OnSelectItem call as the caption plus "+" or "-", so it must be called before the
 * selection changes a test checks. The tree tests build their own application and form and assert
 * on OnChange calls, selection counts and expansion state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/UI.h"

using namespace ui;

namespace {

// Members are initialised in declaration order, so app exists before f is made from it, and f
// before list; reordering them would hand an unbuilt owner to Make.
struct Lists : ::testing::Test {
  TApplication app;
  TForm* f = app.Make<TForm>("F");
  TListView* list = f->Make<TListView>("ServicesList", f);
  std::vector<std::string> log;
  // Items are appended in argument order, so Item(i) is the i-th name given.
  void Fill(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      TListItem* it = list->AddItem();
      it->SetCaption(n);
      it->SetSubItems({std::string(n) + "-state"});
    }
  }
  void Watch() {
    // Only calls made after Watch are logged; selection changes made by Fill or earlier calls
    // leave log empty.
    list->OnSelectItem = [this](TComponent*, TListItem* item, bool s) {
      log.push_back(item->Caption() + (s ? "+" : "-"));
    };
  }
};

// Focusing a row must not select it or fire OnSelectItem, and a repeated selection must not fire
// again.
TEST_F(Lists, FocusIsNotSelectionAndEachSelectionChangeFiresOnce) {
  Fill({"SMTP", "POP3", "IMAP"});
  Watch();
  list->SetItemFocused(list->Item(0));
  EXPECT_EQ(list->Selected(), nullptr);
  EXPECT_TRUE(list->Item(0)->Focused());
  // The first argument is the row that gets the focus and the list is the rows chosen; choosing
  // row 1 logs "POP3+".
  list->SelectionFromUser(1, {1});
  // Moving to row 2 deselects POP3 before selecting IMAP, hence "POP3-" then "IMAP+".
  list->SelectionFromUser(2, {2});
  // The same selection again changes nothing, so no third pair is logged.
  list->SelectionFromUser(2, {2});
  EXPECT_EQ(log, (std::vector<std::string>{"POP3+", "POP3-", "IMAP+"}));
  EXPECT_EQ(list->ItemIndex(), 2);
  list->SelectionFromUser(0, {0, 1});  // single select keeps one
  // With MultiSelect off, {0, 1} still ends with one selected row, and it is SMTP, the row at
  // index 0.
  EXPECT_EQ(list->SelCount(), 1);
  EXPECT_EQ(list->Selected()->Caption(), "SMTP");
}

TEST_F(Lists, MultiSelectKeepsEverySelectedRow) {
  // MultiSelect is switched on before any rows exist, so every later choice may keep several rows.
  list->SetMultiSelect(true);
  Fill({"SMTP", "POP3", "IMAP"});
  // Both chosen rows stay selected, and the focus goes to row 2, the first argument, not to the
  // first selected row.
  list->SelectionFromUser(2, {0, 2});
  EXPECT_EQ(list->SelCount(), 2);
  EXPECT_EQ(list->ItemFocused(), list->Item(2));
  // Switching MultiSelect off with two rows selected trims the selection to a single row.
  list->SetMultiSelect(false);
  EXPECT_EQ(list->SelCount(), 1);
}

// Sorting reorders the items but keeps each item's Data pointer and renumbers Index; deleting a
// row removes it from the selection and renumbers the rest.
TEST_F(Lists, ItemsKeepTheirDataThroughSortingAndDeleting) {
  list->AddColumn("Service", 130);
  list->AddColumn("State", 90);
  Fill({"pop3", "IMAP", "smtp"});
  int objects[3];
  // Each item points at its own slot, so after sorting the slot shows which original row an item
  // is.
  for (int i = 0; i < 3; ++i) list->Item(i)->Data = &objects[i];
  list->AutoSort = true;
  // The first header click sorts ascending by column 0: pop3, IMAP, smtp becomes IMAP, pop3, smtp,
  // so Item(0) carries &objects[1].
  list->ColumnClickFromUser(0);
  EXPECT_EQ(list->Item(0)->Caption(), "IMAP");
  EXPECT_EQ(list->Item(0)->Data, &objects[1]);
  EXPECT_EQ(list->Item(2)->Index(), 2);
  // A second click on the same column reverses the order, so smtp comes first; FindData still
  // finds pop3 by its pointer.
  list->ColumnClickFromUser(0);  // again: the other way round
  EXPECT_EQ(list->Item(0)->Caption(), "smtp");
  EXPECT_EQ(list->FindData(&objects[0])->Caption(), "pop3");
  list->SetItemIndex(1);
  // Deleting the selected row leaves nothing selected, and the remaining items are renumbered 0
  // and 1.
  list->DeleteItem(1);
  EXPECT_EQ(list->Selected(), nullptr);
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Item(1)->Index(), 1);
}

// The layout string is saved from one list and loaded into another; loading a malformed string
// returns false and changes nothing.
TEST_F(Lists, ColumnLayoutRoundTripsAndRejectsGarbage) {
  list->AddColumn("Service", 130);
  list->AddColumn("State", 90);
  list->AddColumn("Running Time", 100);
  list->SetColumnWidth(1, 77);
  list->SortBy(2, false);
  std::string saved = list->ColumnLayout();
  // Widths 130,77,100, then sort column 2, then 0 for the descending sort, then 3, matching the
  // three saved widths.
  EXPECT_EQ(saved, "130,77,100;2;0;3");

  TListView* other = f->Make<TListView>("Other", f);
  other->AddColumn("Service", 10);
  other->AddColumn("State", 10);
  other->AddColumn("Running Time", 10);
  // The saved layout covers three columns, so this fourth column keeps the 80 it was made with.
  other->AddColumn("Connections", 80);  // added since: keeps its width
  ASSERT_TRUE(other->SetColumnLayout(saved));
  EXPECT_EQ(other->Column(1).Width, 77);
  EXPECT_EQ(other->Column(3).Width, 80);
  EXPECT_EQ(other->SortColumn(), 2);
  EXPECT_FALSE(other->SortAscending());
  // Each string is malformed in a different way (empty, no separators, non-numbers, counts that do
  // not match, a negative sort column), and each must be rejected.
  for (const char* bad : {"", "1,2", "a,b;0;1;3", "10;0;1;9", "10;-2;1;3"}) {
    EXPECT_FALSE(other->SetColumnLayout(bad)) << bad;
  }
  // The failed loads left the widths from the good load untouched, so a rejected string is not
  // applied in part.
  EXPECT_EQ(other->Column(1).Width, 77);
}

// Hidden nodes still take part in ForEachNode, Level and Index; only an actual change of selection
// fires OnChange, and deleting the selected node's branch reports the selection as gone.
TEST(Tree, HiddenNodesStayInTheWalkAndSelectionFiresOnChange) {
  TApplication app;
  auto* f = app.Make<TForm>("F");
  auto* tree = f->Make<TTreeView>("NodeMenu", f);
  TTreeNode* services = tree->AddChild(nullptr, "Services");
  TTreeNode* smtp = tree->AddChild(services, "SMTP");
  TTreeNode* wizard = tree->AddChild(services, "Wizards");
  TTreeNode* accounts = tree->AddChild(nullptr, "Accounts");
  struct Record {
    std::string id;
  };
  // Record can hold a value of any type, and RecordAs gives it back as that type.
  wizard->Record = Record{"WizardPanel"};
  wizard->SetVisible(false);

  std::vector<std::string> walk;
  // The walk visits each parent before its children, in insertion order, hidden nodes included.
  tree->ForEachNode([&](TTreeNode* n) { walk.push_back(n->Text()); });
  EXPECT_EQ(walk, (std::vector<std::string>{"Services", "SMTP", "Wizards", "Accounts"}));
  EXPECT_EQ(wizard->RecordAs<Record>()->id, "WizardPanel");
  // Roots are level 0, so a child of Services is level 1.
  EXPECT_EQ(smtp->Level(), 1);
  // Index counts position among siblings, so Wizards, the second child of Services, is 1.
  EXPECT_EQ(wizard->Index(), 1);

  std::vector<std::string> changes;
  // A null node is logged as "none", which is how the deletion below shows up.
  tree->OnChange = [&](TComponent*, TTreeNode* n) { changes.push_back(n ? n->Text() : "none"); };
  // Focusing a node does not select it, and the check below sees no selection.
  tree->SetFocused(accounts);
  EXPECT_EQ(tree->Selected(), nullptr);
  tree->Select(smtp);
  // Selecting the node that is already selected fires no second OnChange.
  tree->Select(smtp);
  // Deleting Services also removes SMTP and Wizards, so one OnChange with a null node follows, and
  // only Accounts is left.
  tree->Delete(services);  // the selection goes with it
  EXPECT_EQ(changes, (std::vector<std::string>{"SMTP", "none"}));
  EXPECT_EQ(tree->NodeCount(), 1);
  // The focus on Accounts is gone after the deletion as well.
  EXPECT_EQ(tree->Focused(), nullptr);
}

// With MultiSelect, a user selection keeps only visible siblings of the focused node, in tree
// order; a single choice or the deletion of a selected node reduces the selection again.
TEST(Tree, SeveralSiblingsCanBeSelectedTogether) {
  TApplication app;
  auto* f = app.Make<TForm>("F");
  auto* tree = f->Make<TTreeView>("T", f);
  TTreeNode* users = tree->AddChild(nullptr, "Users");
  TTreeNode* a = tree->AddChild(users, "a");
  TTreeNode* b = tree->AddChild(users, "b");
  TTreeNode* hidden = tree->AddChild(users, "hidden");
  TTreeNode* c = tree->AddChild(users, "c");
  TTreeNode* groups = tree->AddChild(nullptr, "Groups");
  TTreeNode* g = tree->AddChild(groups, "g");
  hidden->SetVisible(false);

  // Without MultiSelect only the node chosen last counts.
  tree->SelectionFromUser(c, {a, c});
  EXPECT_EQ(tree->SelectionCount(), 1);
  EXPECT_EQ(tree->Selections(0), c);

  tree->MultiSelect = true;
  std::vector<int> counts;
  tree->OnChange = [&](TComponent*, TTreeNode*) { counts.push_back(tree->SelectionCount()); };
  // A single Select fires OnChange once with a selection count of 1.
  tree->Select(a);
  // Siblings only, visible ones only, in tree order; the handler sees them all.
  tree->SelectionFromUser(c, {c, hidden, g, a, b});
  EXPECT_EQ(counts, (std::vector<int>{1, 3}));
  ASSERT_EQ(tree->SelectionCount(), 3);
  EXPECT_EQ(tree->Selections(0), a);
  EXPECT_EQ(tree->Selections(1), b);
  EXPECT_EQ(tree->Selections(2), c);
  EXPECT_EQ(tree->Selected(), c);
  // An index past the last selection gives nullptr.
  EXPECT_EQ(tree->Selections(3), nullptr);

  // A single choice, or a deleted member, ends the multiple selection.
  tree->Select(b);
  EXPECT_EQ(tree->SelectionCount(), 1);
  // Choosing a and b together as the user builds a two-node selection again, so the deletion below
  // starts from two.
  tree->SelectionFromUser(b, {a, b});
  EXPECT_EQ(tree->SelectionCount(), 2);
  // Deleting a, a selected node, leaves b as the only and current selection.
  tree->Delete(a);
  EXPECT_EQ(tree->SelectionCount(), 1);
  EXPECT_EQ(tree->Selected(), b);
}

// MakeVisible expands every ancestor of the node but not the node itself, and FullCollapse closes
// them again.
TEST(Tree, MakeVisibleExpandsTheParents) {
  TApplication app;
  auto* f = app.Make<TForm>("F");
  auto* tree = f->Make<TTreeView>("T", f);
  TTreeNode* a = tree->AddChild(nullptr, "a");
  TTreeNode* b = tree->AddChild(a, "b");
  TTreeNode* c = tree->AddChild(b, "c");
  c->MakeVisible();
  EXPECT_TRUE(a->Expanded());
  EXPECT_TRUE(b->Expanded());
  EXPECT_FALSE(c->Expanded());
  tree->FullCollapse();
  EXPECT_FALSE(a->Expanded());
}

}  // namespace
