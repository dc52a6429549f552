/*
 * Tests TExtListViewManagement, a list view that owns a collection of TRow objects and drives the
 * Add, Edit, Delete, Up and Down buttons for it, along with its keys, double clicks and saved
 * column layout. TRowsForm makes the list and its five buttons in its constructor so the form's
 * loading wires the buttons to the list. Its OnItemDisplay fills each row's caption, Port sub-item
 * and image. The ExtListView fixture adds objects to the collection and then rebuilds the items
 * with RefreshItems. ExpectInStep checks that the items and the collection hold the same objects
 * in the same order, and most editing tests call it after each change. The freed counter, raised
 * by TRow's destructor, shows when the list has destroyed one of its objects.
 */
#include "ui/components/ExtListViewManagement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

using namespace ui;

namespace {

// Counts its own destruction through Freed when a counter is given; the button and key tests pass
// nullptr.
struct TRow {
  TRow(std::string name, int* freed) : Name(std::move(name)), Freed(freed) {}
  ~TRow() {
    if (Freed) ++*Freed;
  }
  std::string Name;
  // Port 25 gives image 0 in OnItemDisplay; any other port gives image 1.
  int Port = 25;
  int* Freed = nullptr;
};

using TRowList = TExtListViewManagement<TRow>;

// A page as the console builds them: the list and its five buttons made in
// the constructor, so the form's loading wires them.
class TRowsForm : public TForm {
 public:
  explicit TRowsForm(TComponent* owner) : TForm(owner) {
    List = Make<TRowList>("RowsList", this);
    List->AddColumn("Name", 120);
    List->AddColumn("Port", 60);
    Add = Make<TButton>("AddButton", this);
    Edit = Make<TButton>("EditButton", this);
    Delete = Make<TButton>("DeleteButton", this);
    Up = Make<TSpeedButton>("UpButton", this);
    Down = Make<TSpeedButton>("DownButton", this);
    // The buttons are handed over before the form has loaded, so the wiring happens during
    // loading; ButtonsGivenAfterLoadingAreWiredAtOnce covers buttons given later.
    List->SetButtonAdd(Add);
    List->SetButtonEdit(Edit);
    List->SetButtonDelete(Delete);
    List->SetButtonUp(Up);
    List->SetButtonDown(Down);
    // Called for each item the list builds or redraws; the caption is the name, the one sub-item
    // is the port, and the image is 0 for port 25 and 1 otherwise.
    List->OnItemDisplay = [](TComponent*, TRow* row, int& image, std::string& caption,
                             std::vector<std::string>& sub) {
      caption = row->Name;
      sub = {std::to_string(row->Port)};
      image = row->Port == 25 ? 0 : 1;
    };
  }
  UI_CLASS(TRowsForm)
  TRowList* List;
  TButton* Add;
  TButton* Edit;
  TButton* Delete;
  TSpeedButton* Up;
  TSpeedButton* Down;
};

std::vector<std::string> Captions(const TListView* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->Count(); ++i) out.push_back(list->Item(i)->Caption());
  return out;
}

// One letter per button, "-" when disabled: Add, Edit, X (delete), Up, Down.
std::string ButtonStates(const TRowsForm* f) {
  // Letters are in button order, so "AEX-D" means every button but Up is enabled.
  std::string s;
  s += f->Add->Enabled() ? 'A' : '-';
  s += f->Edit->Enabled() ? 'E' : '-';
  s += f->Delete->Enabled() ? 'X' : '-';
  s += f->Up->Enabled() ? 'U' : '-';
  s += f->Down->Enabled() ? 'D' : '-';
  return s;
}

struct ExtListView : ::testing::Test {
  TApplication app;
  // prompts is declared before form, so it is attached to app before the form is created, and any
  // message box the form raises is answered from the script.
  testsupport::ScriptedPrompts prompts{app};
  TRowsForm* form = app.CreateForm<TRowsForm>();
  TRowList* list = form->List;
  int freed = 0;

  void Fill(std::initializer_list<const char*> names) {
    // The objects are added to the collection first; RefreshItems then rebuilds the items from it.
    for (const char* n : names) list->Objects().Add(std::make_unique<TRow>(n, &freed));
    list->RefreshItems();
  }
  std::vector<std::string> Rows() const { return Captions(list); }
  // The list and the collection hold the same objects in the same order.
  void ExpectInStep() const {
    // A count mismatch would make the per-row loop meaningless, so it aborts this helper.
    ASSERT_EQ(list->Count(), list->Objects().Count());
    for (int i = 0; i < list->Count(); ++i) {
      EXPECT_EQ(list->Item(i)->Data, list->Objects()[i]) << "row " << i;
      EXPECT_EQ(list->Item(i)->Caption(), list->Objects()[i]->Name) << "row " << i;
    }
  }
  std::string Buttons() const { return ButtonStates(form); }
};

struct ButtonCase {
  const char* name;
  int rows;
  bool multiSelect;
  std::vector<int> selected;
  bool listEnabled;
  const char* expected;
};

// Button states for each case: Add needs only an enabled list; Edit and Delete need a selection;
// Up and Down also need a row above or below; a disabled list disables all five.
TEST(ExtListViewButtons, FollowSelectionPositionAndTheListsEnabledState) {
  const ButtonCase cases[] = {
      {"empty list", 0, false, {}, true, "A----"},
      {"empty disabled list", 0, false, {}, false, "-----"},
      {"rows, none selected", 3, false, {}, true, "A----"},
      {"first selected", 3, false, {0}, true, "AEX-D"},
      {"middle selected", 3, false, {1}, true, "AEXUD"},
      {"last selected", 3, false, {2}, true, "AEXU-"},
      {"only row selected", 1, false, {0}, true, "AEX--"},
      {"middle selected, list disabled", 3, false, {1}, false, "-----"},
      {"multi-select: the first selected row counts", 3, true, {0, 2}, true, "AEX-D"},
      {"multi-select ending on the last row", 3, true, {1, 2}, true, "AEXUD"},
  };
  // Each case builds its own application and form, so no state carries over between rows of the
  // table.
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.name);
    TApplication caseApp;
    auto* f = caseApp.CreateForm<TRowsForm>();
    TRowList* l = f->List;
    l->SetMultiSelect(c.multiSelect);
    for (int i = 0; i < c.rows; ++i) l->Objects().Add(std::make_unique<TRow>("r" + std::to_string(i), nullptr));
    l->RefreshItems();
    // The last listed index gets the focus, and with multi-select the first selected row decides
    // Up and Down: {0, 2} disables Up, and {1, 2} leaves both enabled.
    if (!c.selected.empty()) l->SelectionFromUser(c.selected.back(), c.selected);
    l->SetEnabled(c.listEnabled);
    // Called directly so the states reflect SetEnabled, which is set after the selection.
    l->UpdateButtons();
    EXPECT_EQ(ButtonStates(f), c.expected);
  }
}

// A selection change updates the buttons before OnSelectItem runs, and a click updates them again
// before the form's OnClick.
TEST_F(ExtListView, ButtonsAreUpdatedOnEverySelectionChangeAndThenTheFormIsTold) {
  std::vector<std::string> log;
  list->OnUpdateButtons = [&](TComponent*) { log.push_back("update " + Buttons()); };
  list->OnSelectItem = [&](TComponent*, TListItem* item, bool s) {
    log.push_back("select " + item->Caption() + (s ? "+" : "-"));
  };
  list->OnClick = [&](TComponent*) { log.push_back("click"); };
  Fill({"a", "b"});
  log.clear();
  list->SelectionFromUser(1, {1});
  list->Click();
  // Selecting b, the last of two rows, gives "AEXU-"; the second update comes from Click, before
  // "click".
  EXPECT_EQ(log, (std::vector<std::string>{"update AEXU-", "select b+", "update AEXU-", "click"}));
}

TEST_F(ExtListView, EnteringAnUnselectedListMarksTheFirstRowWithoutSelectingIt) {
  Fill({"a", "b"});
  form->Show();
  // With the form shown, entering a list without a selection puts the focus on the first row but
  // selects nothing, so Edit and Delete stay disabled.
  list->FocusFromUser();
  EXPECT_EQ(list->ItemFocused(), list->Item(0));
  EXPECT_EQ(list->Selected(), nullptr);
  EXPECT_EQ(Buttons(), "A----");
}

// RefreshItems builds the items in collection order, then AutoSort sorts the view only; the
// collection keeps its order.
TEST_F(ExtListView, RefreshBuildsInCollectionOrderThenSortsWhenAutoSortIsOn) {
  std::vector<std::string> shown;
  // The form's handler is kept and called from the wrapper, so captions and images are still
  // filled in.
  auto display = list->OnItemDisplay;
  list->OnItemDisplay = [&](TComponent* s, TRow* row, int& image, std::string& caption, std::vector<std::string>& sub) {
    shown.push_back(row->Name);
    display(s, row, image, caption, sub);
  };
  list->AutoSort = true;
  list->SortBy(0, true);
  Fill({"c", "a", "b"});
  // OnItemDisplay ran in collection order c, a, b, before the sort.
  EXPECT_EQ(shown, (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "c"}));
  // a is shown first but is still the second object in the collection.
  EXPECT_EQ(list->ObjectOf(list->Item(0)), list->Objects()[1]);
  EXPECT_EQ(list->Item(0)->SubItems(), (std::vector<std::string>{"25"}));
  EXPECT_EQ(list->Item(0)->ImageIndex(), 0);
}

// Add asks OnItemAdd for an object with an empty pointer and appends whatever it returns without
// selecting it; if it returns nothing, nothing is added.
TEST_F(ExtListView, AddAppendsTheNewObjectUnselectedAndAnEmptyAnswerAddsNothing) {
  Fill({"a", "b"});
  list->SelectionFromUser(1, {1});
  EXPECT_EQ(Buttons(), "AEXU-");
  std::unique_ptr<TRow> next = std::make_unique<TRow>("c", &freed);
  list->OnItemAdd = [&](TComponent*, std::unique_ptr<TRow>& obj) {
    EXPECT_FALSE(obj);
    // next is moved out here, so the second click finds it empty and obj stays empty.
    obj = std::move(next);
  };
  form->Add->Click();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "c"}));
  ExpectInStep();
  EXPECT_EQ(list->SelectedObject()->Name, "b");
  // b stays selected, and with c after it, Down becomes enabled.
  EXPECT_EQ(Buttons(), "AEXUD");  // b is no longer the last row
  form->Add->Click();             // the handler gives nothing now
  EXPECT_EQ(list->Count(), 3);
  ExpectInStep();
}

TEST_F(ExtListView, EditChangesTheSelectedObjectInPlaceAndRedrawsItsRow) {
  Fill({"a", "b"});
  // With nothing selected, OnItemEdit is not called; the size check below sees only the later
  // edit.
  form->Edit->Click();  // nothing selected: no edit
  list->SelectionFromUser(1, {1});
  std::vector<TRow*> edited;
  list->OnItemEdit = [&](TComponent*, TRow* row) {
    edited.push_back(row);
    row->Name = "b2";
    row->Port = 587;
  };
  form->Edit->Click();
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0], list->Objects()[1]);
  // The edited row is redrawn through OnItemDisplay: new caption, port 587 as the sub-item, and
  // image 1 because the port is not 25.
  EXPECT_EQ(list->Item(1)->Caption(), "b2");
  EXPECT_EQ(list->Item(1)->SubItems(), (std::vector<std::string>{"587"}));
  EXPECT_EQ(list->Item(1)->ImageIndex(), 1);
  ExpectInStep();
}

// When the edit handler rebuilds the list, the edit must not touch the new rows afterwards; they
// stay as the handler made them.
TEST_F(ExtListView, AnEditThatReloadsTheListMeanwhileLeavesTheNewRowsAlone) {
  // The edit dialog runs posted messages; one may rebuild the list.
  Fill({"a", "b"});
  list->SelectionFromUser(0, {0});
  list->OnItemEdit = [&](TComponent*, TRow*) {
    // FreeObjects destroys a and b while the edit of a is still running.
    list->Objects().FreeObjects();
    list->Objects().Add(std::make_unique<TRow>("x", &freed));
    list->RefreshItems();
  };
  form->Edit->Click();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"x"}));
  ExpectInStep();
}

// OnItemDelete decides through del. Answering No keeps the row and its object; answering Yes
// removes the row, destroys its object and clears the selection.
TEST_F(ExtListView, DeleteAsksAndNoKeepsTheRowYesRemovesAndFreesIt) {
  Fill({"a", "b", "c"});
  int saves = 0;
  list->OnItemDelete = [&](TComponent*, TRow*, bool& del) {
    // ConfirmItemRemoval shows the scripted Yes/No question, and its answer becomes del.
    del = ConfirmItemRemoval(form);
    if (del) ++saves;
  };
  list->SelectionFromUser(1, {1});
  prompts.ExpectMessage("Are you sure to remove this item?", mrNo, "Question");
  form->Delete->Click();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(list->SelectedObject()->Name, "b");

  prompts.ExpectMessage("Are you sure to remove this item?", mrYes, "Question");
  form->Delete->Click();
  // Verify confirms both scripted answers were used.
  prompts.Verify();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "c"}));
  ExpectInStep();
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(list->Selected(), nullptr);
  // The deleted row was the selected one, so nothing is selected and only Add stays enabled.
  EXPECT_EQ(Buttons(), "A----");
  ASSERT_FALSE(prompts.Messages().empty());
  EXPECT_EQ(prompts.Messages().back().Kind, TMsgKind::Question);
  // The question uses Yes/No buttons, with no Cancel.
  EXPECT_EQ(prompts.Messages().back().Buttons, mbYesNo);
}

// Without an OnItemDelete handler, Delete removes and destroys the selected object with no
// question.
TEST_F(ExtListView, DeleteWithoutAHandlerRemovesAtOnce) {
  Fill({"a", "b"});
  list->SelectionFromUser(0, {0});
  form->Delete->Click();  // no question: the prompts would fail on one
  EXPECT_EQ(Rows(), (std::vector<std::string>{"b"}));
  ExpectInStep();
  EXPECT_EQ(freed, 1);
}

// Each move swaps the selected row with its neighbour in both the view and the collection; the
// moved row stays selected and focused; a move past either end changes nothing.
TEST_F(ExtListView, MovesKeepTheCollectionInListOrderAndTheMovedRowSelected) {
  Fill({"a", "b", "c", "d"});
  list->SelectionFromUser(1, {1});
  const TRow* b = list->SelectedObject();
  struct Step {
    bool up;
    std::vector<std::string> rows;
    const char* buttons;
  };
  // b starts at index 1, goes down to 3, where Down is disabled, and then up to 0, where Up is
  // disabled.
  const Step steps[] = {
      {false, {"a", "c", "b", "d"}, "AEXUD"},
      {false, {"a", "c", "d", "b"}, "AEXU-"},
      {false, {"a", "c", "d", "b"}, "AEXU-"},  // already last
      {true, {"a", "c", "b", "d"}, "AEXUD"},
      {true, {"a", "b", "c", "d"}, "AEXUD"},
      {true, {"b", "a", "c", "d"}, "AEX-D"},
      {true, {"b", "a", "c", "d"}, "AEX-D"},  // already first
  };
  for (const Step& s : steps) {
    if (s.up) form->Up->Click();
    else form->Down->Click();
    EXPECT_EQ(Rows(), s.rows);
    ExpectInStep();
    EXPECT_EQ(list->SelectedObject(), b);
    EXPECT_EQ(list->SelCount(), 1);
    EXPECT_EQ(list->ItemFocused(), list->Selected());
    EXPECT_EQ(Buttons(), s.buttons);
  }
  // Moves reorder objects; none is destroyed.
  EXPECT_EQ(freed, 0);
}

// A header click sorts the view, not the collection: a move then starts
// from the order shown, and the view is no longer sorted afterwards.
TEST_F(ExtListView, AMoveOnASortedListMovesTheRowsAsShownAndEndsTheSort) {
  // AutoSort is on, but nothing is sorted until the header click, so the rows stay in collection
  // order until then.
  list->AutoSort = true;
  Fill({"zed", "alpha", "mid"});
  list->ColumnClickFromUser(0);
  ASSERT_EQ(Rows(), (std::vector<std::string>{"alpha", "mid", "zed"}));
  list->SelectionFromUser(0, {0});
  // The move starts from the sorted view: alpha at 0 goes below mid, the collection follows, and
  // the sort column is cleared to -1.
  form->Down->Click();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"mid", "alpha", "zed"}));
  ExpectInStep();
  EXPECT_EQ(list->SelectedObject()->Name, "alpha");
  EXPECT_EQ(list->SortColumn(), -1);
  // An edit re-sorts only a sorted list: the order the user made stays.
  list->OnItemEdit = [](TComponent*, TRow*) {};
  // With no sort column, the edit does not re-sort, so the order the user made stays.
  form->Edit->Click();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"mid", "alpha", "zed"}));
  // Sorted descending, Up on the last row.
  list->ColumnClickFromUser(0);
  // The first click sorts ascending, the second descending: zed, mid, alpha.
  list->ColumnClickFromUser(0);
  ASSERT_EQ(Rows(), (std::vector<std::string>{"zed", "mid", "alpha"}));
  list->SelectionFromUser(2, {2});
  // Up on alpha, the last shown row, puts it above mid.
  form->Up->Click();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"zed", "alpha", "mid"}));
  ExpectInStep();
  EXPECT_EQ(freed, 0);
}

// OnItemUp and OnItemDown are separate, both get the selected object, and move starts true;
// setting it false leaves the rows as they were.
TEST_F(ExtListView, ARefusedMoveChangesNothingAndEachDirectionAsksItsOwnHandler) {
  Fill({"a", "b", "c"});
  list->SelectionFromUser(1, {1});
  std::vector<std::string> asked;
  list->OnItemUp = [&](TComponent*, TRow* row, bool& move) {
    asked.push_back("up " + row->Name);
    move = false;
  };
  list->OnItemDown = [&](TComponent*, TRow* row, bool& move) {
    asked.push_back("down " + row->Name);
    // Down checks that move arrives as true, and leaving it true lets b move below c.
    EXPECT_TRUE(move);
  };
  form->Up->Click();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "c"}));
  form->Down->Click();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "c", "b"}));
  ExpectInStep();
  EXPECT_EQ(asked, (std::vector<std::string>{"up b", "down b"}));
}

// One key press scenario; expectedLog joins, with "|", the handler calls and the key the list's
// OnKeyDown saw.
struct KeyCase {
  const char* name;
  uint16_t key;
  bool editButton;
  bool deleteButton;
  bool select;
  const char* expectedLog;
  std::vector<std::string> rows;
  bool keyPassesOn;  // left for the form's default button
};

// Enter edits and Delete deletes only when their button exists and a row is selected. In every
// case the key still reaches OnKeyDown. Only an Enter that edited is kept from being passed on;
// Delete is passed on even after deleting.
TEST(ExtListViewKeys, EnterEditsAndDeleteDeletesOnlyWhenTheirButtonsAreThere) {
  const KeyCase cases[] = {
      {"Enter edits", VK_RETURN, true, true, true, "edit a|key 13", {"a", "b"}, false},
      {"Enter without an Edit button", VK_RETURN, false, true, true, "key 13", {"a", "b"}, true},
      {"Enter on an empty selection", VK_RETURN, true, true, false, "key 13", {"a", "b"}, true},
      {"Delete deletes", VK_DELETE, true, true, true, "delete a|key 46", {"b"}, true},
      {"Delete without a Delete button", VK_DELETE, true, false, true, "key 46", {"a", "b"}, true},
      {"Delete on an empty selection", VK_DELETE, true, true, false, "key 46", {"a", "b"}, true},
      {"Insert adds nothing", VK_INSERT, true, true, true, "key 45", {"a", "b"}, true},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TApplication caseApp;
    auto* f = caseApp.CreateForm<TRowsForm>();
    TRowList* l = f->List;
    // Taking the button away turns off the action of its key too.
    if (!c.editButton) l->SetButtonEdit(nullptr);
    if (!c.deleteButton) l->SetButtonDelete(nullptr);
    std::string log;
    auto note = [&log](const std::string& s) { log += (log.empty() ? "" : "|") + s; };
    l->OnItemEdit = [&](TComponent*, TRow* row) { note("edit " + row->Name); };
    l->OnItemDelete = [&](TComponent*, TRow* row, bool&) { note("delete " + row->Name); };
    l->OnItemAdd = [&](TComponent*, std::unique_ptr<TRow>&) { note("add"); };
    l->OnKeyDown = [&](TComponent*, uint16_t& key, TShiftState) { note("key " + std::to_string(key)); };
    l->Objects().Add(std::make_unique<TRow>("a", nullptr));
    l->Objects().Add(std::make_unique<TRow>("b", nullptr));
    l->RefreshItems();
    // Row 0 is selected, so the actions work on "a".
    if (c.select) l->SelectionFromUser(0, {0});
    uint16_t key = c.key;
    // Returns whether the key is left for the form; the table's keyPassesOn expects false only for
    // an Enter that edited.
    bool passes = f->KeyDownFromUser(l, key, 0);
    EXPECT_EQ(log, c.expectedLog);
    EXPECT_EQ(Captions(l), c.rows);
    EXPECT_EQ(passes, c.keyPassesOn);
  }
}

// A double click edits the selected row until the form sets its own OnDblClick, after which only
// the form's handler runs.
TEST_F(ExtListView, DoubleClickEditsUnlessTheFormHasItsOwnHandler) {
  Fill({"a"});
  list->SelectionFromUser(0, {0});
  std::vector<std::string> log;
  list->OnItemEdit = [&](TComponent*, TRow* row) { log.push_back("edit " + row->Name); };
  list->DblClick();
  list->OnDblClick = [&](TComponent*) { log.push_back("form"); };
  list->DblClick();
  EXPECT_EQ(log, (std::vector<std::string>{"edit a", "form"}));
}

// Calling Loaded a second time changes nothing: no extra button update and no second wiring, so
// each click is handled once. A handler the form set on a button is also kept.
TEST_F(ExtListView, ASecondLoadChangesNothing) {
  Fill({"a", "b"});
  int updates = 0, clicks = 0, adds = 0, ownAdds = 0;
  list->OnUpdateButtons = [&](TComponent*) { ++updates; };
  list->OnClick = [&](TComponent*) { ++clicks; };
  list->OnItemAdd = [&](TComponent*, std::unique_ptr<TRow>& obj) {
    ++adds;
    obj = std::make_unique<TRow>("n", &freed);
  };
  // A form that put its own handler on a button after loading keeps it.
  form->Add->OnClick = [&](TComponent*) { ++ownAdds; };
  list->Loaded();
  EXPECT_EQ(updates, 0);
  list->Click();
  form->Add->Click();
  // AddItem still goes through OnItemAdd, giving adds 1 and a third row.
  list->AddItem();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(ownAdds, 1);
  EXPECT_EQ(adds, 1);
  EXPECT_EQ(updates, 2);  // one for the click, one for the new row
  EXPECT_EQ(list->Count(), 3);
}

// A button given after loading is wired at once. It is disabled until a row is selected, and
// clicking it deletes the row.
TEST_F(ExtListView, ButtonsGivenAfterLoadingAreWiredAtOnce) {
  auto* other = form->Make<TButton>("OtherDelete", form);
  list->SetButtonDelete(other);
  EXPECT_FALSE(other->Enabled());
  Fill({"a"});
  list->SelectionFromUser(0, {0});
  EXPECT_TRUE(other->Enabled());
  other->Click();
  EXPECT_EQ(list->Count(), 0);
}

// Clear empties both the list and the collection and hands the objects back to the caller, so none
// is destroyed until the returned vector drops them.
TEST_F(ExtListView, ClearHandsTheObjectsBackAlive) {
  Fill({"a", "b"});
  list->SelectionFromUser(0, {0});
  std::vector<std::unique_ptr<TRow>> rows = list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Objects().Count(), 0);
  EXPECT_EQ(freed, 0);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->Name, "a");
  EXPECT_EQ(rows[1]->Name, "b");
  EXPECT_EQ(Buttons(), "A----");
  rows.clear();
  EXPECT_EQ(freed, 2);
}

// Once the list is freed its former buttons do nothing; the one row's object was destroyed with
// the list.
TEST_F(ExtListView, ButtonsOfAFreedListDoNothing) {
  Fill({"a"});
  list->Free();
  form->Add->Click();
  form->Delete->Click();
  EXPECT_EQ(freed, 1);  // the list took its row with it
}

TEST(ExtListViewLayout, ColumnLayoutIsRestoredAtOnceAndSavedWhenTheListGoes) {
  // Declared before app so it is still alive when the application's forms are destroyed and save
  // into it.
  TMemoryListLayoutStore store;  // outlives the forms, which save into it
  TApplication app;
  // The layout holds, in order, the column widths, the sort column, the view style and the column
  // order; an empty order means the order as made.
  store.Save("RowsList", TListViewLayout{{200, 40}, 1, vsList, {}});

  auto* form = app.CreateForm<TRowsForm>();
  // AutoSaveLayout applies a stored layout for the list's name straight away.
  form->List->AutoSaveLayout(&store);
  EXPECT_EQ(form->List->Column(0).Width, 200);
  EXPECT_EQ(form->List->Column(1).Width, 40);
  EXPECT_EQ(form->List->SortColumn(), 1);
  EXPECT_EQ(form->List->ViewStyle(), vsList);

  // The user may drag the columns of a list whose layout is kept.
  EXPECT_TRUE(form->List->ColumnsMovable());
  form->List->ColumnWidthFromUser(0, 150);
  form->List->ColumnOrderFromUser({1, 0});
  form->List->SortBy(0, true);
  form->List->SetViewStyle(vsReport);
  // Freeing the form saves the widths, sort column, view style and order the user left.
  form->Free();
  TListViewLayout saved;
  ASSERT_TRUE(store.Load("RowsList", saved));
  EXPECT_EQ(saved, (TListViewLayout{{150, 40}, 0, vsReport, {1, 0}}));

  // The next run finds it again.
  auto* again = app.CreateForm<TRowsForm>();
  again->List->AutoSaveLayout(&store);
  EXPECT_EQ(again->List->Column(0).Width, 150);
  EXPECT_EQ(again->List->ColumnOrder(), (std::vector<int>{1, 0}));
  EXPECT_EQ(again->List->SortColumn(), 0);
  // The second form saved under the same name, so the store still holds one layout.
  EXPECT_EQ(store.Count(), 1);
}

// A stored layout that does not fit the list in any way is ignored entirely: the list keeps its
// widths 120 and 60, order 0,1, no sort column and the report style.
TEST(ExtListViewLayout, ALayoutMadeForOtherColumnsLeavesTheListAsMade) {
  struct Case {
    const char* what;
    TListViewLayout layout;
  };
  const Case cases[] = {
      {"a column more", {{200, 40, 90}, -1, vsReport, {}}},
      {"a column less", {{200}, -1, vsReport, {}}},
      {"an order naming a column the list lacks", {{200, 40}, -1, vsReport, {0, 2}}},
      {"an order naming a column twice", {{200, 40}, -1, vsReport, {1, 1}}},
      {"an order of three", {{200, 40}, -1, vsReport, {2, 1, 0}}},
      {"a sort column the list lacks", {{200, 40}, 7, vsReport, {}}},
      {"a negative width", {{-5, 40}, -1, vsReport, {}}},
      {"an unknown view style", {{200, 40}, -1, 9, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryListLayoutStore store;
    TApplication app;
    store.Save("RowsList", c.layout);
    auto* form = app.CreateForm<TRowsForm>();
    form->List->AutoSaveLayout(&store);
    EXPECT_EQ(form->List->Column(0).Width, 120);
    EXPECT_EQ(form->List->Column(1).Width, 60);
    EXPECT_EQ(form->List->ColumnOrder(), (std::vector<int>{0, 1}));
    EXPECT_EQ(form->List->SortColumn(), -1);
    EXPECT_EQ(form->List->ViewStyle(), vsReport);
  }
  // A layout saved before orders were kept still gives its widths.
  TMemoryListLayoutStore store;
  TApplication app;
  store.Save("RowsList", TListViewLayout{{200, 40}, -1, vsReport, {}});
  auto* form = app.CreateForm<TRowsForm>();
  form->List->AutoSaveLayout(&store);
  EXPECT_EQ(form->List->Column(0).Width, 200);
  EXPECT_EQ(form->List->ColumnOrder(), (std::vector<int>{0, 1}));
}

// A TListLayoutKeeper gives a plain TListView the same behaviour: Attach applies the stored layout
// and returns true, and the layout is saved when the keeper goes out of scope.
TEST(ExtListViewLayout, APlainListViewKeepsItsLayoutThroughAKeeper) {
  TMemoryListLayoutStore store;
  TApplication app;
  store.Save("Plain", TListViewLayout{{30, 40, 50}, 2, vsReport, {2, 0, 1}});
  auto* form = app.CreateForm<TForm>();
  auto* list = form->Make<TListView>("Plain", form);
  for (const char* caption : {"A", "B", "C"}) list->AddColumn(caption, 10);
  {
    TListLayoutKeeper keeper;
    EXPECT_TRUE(keeper.Attach(list, &store));
    EXPECT_EQ(list->Column(2).Width, 50);
    EXPECT_EQ(list->ColumnOrder(), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(list->SortColumn(), 2);
    list->ColumnOrderFromUser({0, 2, 1});
    // {0, 0, 1} names a column twice, so it is ignored and {0, 2, 1} is what gets saved.
    list->ColumnOrderFromUser({0, 0, 1});  // not an order: ignored
  }
  TListViewLayout saved;
  ASSERT_TRUE(store.Load("Plain", saved));
  EXPECT_EQ(saved.ColumnOrder, (std::vector<int>{0, 2, 1}));
}

// A stored layout whose values do not fit is ignored as a whole. A list with nothing stored keeps
// its own layout, and a list detached with nullptr saves nothing.
TEST(ExtListViewLayout, StoredValuesThatDoNotFitTheListAreIgnored) {
  TMemoryListLayoutStore store;
  TApplication app;
  auto* form = app.CreateForm<TRowsForm>();
  // Four widths for two columns, a negative width, sort column 7 and view style 9: each alone is
  // enough to reject the layout.
  store.Save("RowsList", TListViewLayout{{-5, 70, 300, 300}, 7, 9, {}});
  form->List->AutoSaveLayout(&store);
  EXPECT_EQ(form->List->Column(0).Width, 120);
  EXPECT_EQ(form->List->Column(1).Width, 60);
  EXPECT_EQ(form->List->ColumnCount(), 2);
  EXPECT_EQ(form->List->SortColumn(), -1);
  EXPECT_EQ(form->List->ViewStyle(), vsReport);

  // Nothing saved yet: the form's own layout stays; no store: nothing saved.
  auto* other = app.CreateForm<TRowsForm>();
  other->List->SetName("OtherList");
  other->List->AutoSaveLayout(&store);
  EXPECT_EQ(other->List->Column(0).Width, 120);
  // Passing nullptr detaches the store, so freeing the form below saves nothing under "OtherList".
  other->List->AutoSaveLayout(nullptr);
  other->Free();
  TListViewLayout unused;
  EXPECT_FALSE(store.Load("OtherList", unused));
}

}  // namespace
