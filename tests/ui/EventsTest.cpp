/*
 * Tests for the events fired by forms, controls, menus, actions and drags. The Fixture gives each
 * test an application, scripted prompts bound to it, a form named "Dialog", and a string log
 * filled through handlers that Log makes. Modal tests use ExpectModal bodies to play the user
 * while ShowModal runs. Drags extends Fixture with three controls and handlers that write each
 * drag event to the same log.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

using namespace ui;

namespace {

struct Fixture : ::testing::Test {
  // Members are initialised in declaration order, so app exists before prompts and form use it.
  TApplication app;
  testsupport::ScriptedPrompts prompts{app};
  TForm* form = app.Make<TForm>("Dialog");
  std::vector<std::string> log;
  // Captures what by value, so each handler keeps its own text.
  TNotifyEvent Log(std::string what) {
    return [this, what](TComponent*) { log.push_back(what); };
  }
};

using Events = Fixture;

TEST_F(Events, SettingValuesInCodeFiresOnChangeOnlyWhenTheyChange) {
  auto* check = form->Make<TCheckBox>("Check", form);
  auto* edit = form->Make<TEdit>("Edit", form);
  auto* combo = form->Make<TComboBox>("Combo", form);
  combo->SetItems({"a", "b"});
  check->OnChange = Log("check");
  edit->OnChange = Log("edit");
  combo->OnChange = Log("combo");

  check->SetChecked(true);
  check->SetChecked(true);
  edit->SetText("x");
  edit->SetText("x");
  combo->SetItemIndex(1);
  combo->SetItemIndex(1);
  combo->SetItemIndex(7);  // out of range: nothing selected
  // "combo" appears twice: once for index 1, and once when index 7 clears the selection. The
  // repeated calls add nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"check", "edit", "combo", "combo"}));
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), "");
}

TEST_F(Events, RadioButtonsOfOneParentFormAGroup) {
  auto* panel = form->Make<TPanel>("Panel", form);
  auto* a = form->Make<TRadioButton>("A", panel);
  auto* b = form->Make<TRadioButton>("B", panel);
  auto* other = form->Make<TRadioButton>("Other", form);
  a->OnChange = Log("a");
  b->OnChange = Log("b");
  other->SetChecked(true);
  a->SetChecked(true);
  // The log shows one "a" and one "b": a fires when checked, not when b's selection unchecks it.
  b->CheckedFromUser(true);
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  // Checking other first does not stop a being checked, since they have different parents.
  EXPECT_TRUE(other->Checked());  // another parent, another group
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST_F(Events, ComboListStyleSelectsByText) {
  auto* combo = form->Make<TComboBox>("Combo", form);
  combo->SetStyle(csDropDownList);
  combo->SetItemsText("Minutes\r\nHours\r\n");
  // The trailing line break does not add an empty third item.
  EXPECT_EQ(combo->Count(), 2);
  combo->SetText("Hours");
  EXPECT_EQ(combo->ItemIndex(), 1);
  combo->SetText("Days");
  // In list style, text that matches no item leaves nothing selected.
  EXPECT_EQ(combo->ItemIndex(), -1);
}

TEST_F(Events, ShowModalReturnsTheResultOfTheButtonPressed) {
  auto* ok = form->Make<TButton>("OKButton", form);
  ok->ModalResult = mrOk;
  ok->SetDefault(true);
  auto* edit = form->Make<TEdit>("Edit", form);
  form->OnShow = Log("show");
  ok->OnClick = Log("ok-click");
  prompts.ExpectModal("Dialog", [&](TForm&) {
    edit->TextFromUser("typed");
    ok->Click();
  });
  // The button's ModalResult ends the loop and becomes the return value; the form is hidden
  // afterward.
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(log, (std::vector<std::string>{"show", "ok-click"}));
}

TEST_F(Events, CloseQueryCanKeepAModalFormOpen) {
  auto* ok = form->Make<TButton>("OKButton", form);
  ok->ModalResult = mrOk;
  int asked = 0;
  // The first query refuses (asked becomes 1), so a second scripted click is needed; the second is
  // allowed (asked becomes 2).
  form->OnCloseQuery = [&](TComponent*, bool& can) { can = ++asked > 1; };
  prompts.ExpectModal("TForm", [&](TForm&) { ok->Click(); }).ExpectModal("TForm", [&](TForm&) { ok->Click(); });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(asked, 2);
}

TEST_F(Events, EscapeClicksTheCancelButtonAndEnterTheDefault) {
  auto* ok = form->Make<TButton>("OK", form);
  ok->SetDefault(true);
  ok->OnClick = Log("ok");
  auto* cancel = form->Make<TButton>("Cancel", form);
  cancel->Cancel = true;
  cancel->ModalResult = mrCancel;
  cancel->OnClick = Log("cancel");
  form->Show();
  // Enter clicks the default button, Escape the Cancel button; both report the key as handled.
  EXPECT_TRUE(form->DialogKey(VK_RETURN, 0));
  EXPECT_TRUE(form->DialogKey(VK_ESCAPE, 0));
  cancel->Hide();
  EXPECT_FALSE(form->DialogKey(VK_ESCAPE, 0));  // a hidden Cancel button is not pressed
  EXPECT_EQ(log, (std::vector<std::string>{"ok", "cancel"}));
}

TEST_F(Events, ShortCutsRunEnabledMenuItemsAndActions) {
  auto* menu = form->Make<TMainMenu>("MainMenu");
  form->SetMenu(menu);
  auto* file = form->Make<TMenuItem>("FileMenu");
  menu->Items()->Add(file);
  auto* save = form->Make<TMenuItem>("SaveItem");
  save->SetShortCut(TextToShortCut("Ctrl+S"));
  save->OnClick = Log("save");
  file->Add(save);
  auto* actions = form->Make<TActionList>("Actions");
  actions->AddAction("SaveItemF2", TextToShortCut("F2"), Log("f2"));

  EXPECT_TRUE(form->IsShortCut(TextToShortCut("Ctrl+S")));
  // VK_F1 + 1 is F2, which runs the action.
  EXPECT_TRUE(form->DialogKey(VK_F1 + 1, 0));
  save->SetEnabled(false);
  EXPECT_FALSE(form->IsShortCut(TextToShortCut("Ctrl+S")));
  EXPECT_EQ(log, (std::vector<std::string>{"save", "f2"}));
  // The disabled Save item still counts among the form's shortcuts, along with F2.
  EXPECT_EQ(form->ShortCuts().size(), 2u);
}

TEST_F(Events, RadioMenuItemsUncheckTheirGroup) {
  auto* menu = form->Make<TMainMenu>("Menu");
  TMenuItem* modes[3];
  for (int i = 0; i < 3; ++i) {
    modes[i] = form->Make<TMenuItem>("Mode" + std::to_string(i));
    modes[i]->RadioItem = true;
    modes[i]->GroupIndex = 1;
    modes[i]->Tag = i;
    menu->Items()->Add(modes[i]);
  }
  modes[0]->SetChecked(true);
  // Checking Mode2 unchecks Mode0, since both are radio items with GroupIndex 1.
  modes[2]->SetChecked(true);
  EXPECT_FALSE(modes[0]->Checked());
  EXPECT_TRUE(modes[2]->Checked());
  // Items added at run time find their place and can be removed again.
  auto* extra = form->Make<TMenuItem>("Extra");
  menu->Items()->Insert(1, extra);
  EXPECT_EQ(menu->Items()->IndexOf(extra), 1);
  // Delete frees the item as well, so the form no longer finds it.
  menu->Items()->Delete(1);
  EXPECT_EQ(menu->Items()->Count(), 3);
  EXPECT_EQ(form->FindComponent("Extra"), nullptr);
}

TEST_F(Events, AMenuItemsCommandMayRebuildTheMenuThatHoldsIt) {
  // A pop-up menu filled anew from one of its own items: the item (and the
  // handler that runs) is freed while the handler still runs.
  auto* popup = form->Make<TPopupMenu>("Popup");
  std::vector<std::string> seen;
  std::function<void()> fill = [&] {
    popup->Items()->Clear();
    for (const char* name : {"First", "Second"}) {
      auto* item = new TMenuItem(popup);
      item->SetCaption(name);
      std::string text = std::string(name) + " clicked";
      // text is captured by value so it outlives the item that is freed inside fill; seen and fill
      // are captured by reference and outlive the menu.
      item->OnClick = [&seen, &fill, text](TComponent*) {
        fill();
        seen.push_back(text);  // the handler's own captured text, after its item went
      };
      popup->Items()->Add(item);
    }
  };
  fill();
  // Second is clicked first, so its text is logged first even though fill replaces both items.
  popup->Items()->Items(1)->Click();
  popup->Items()->Items(0)->Click();
  EXPECT_EQ(seen, (std::vector<std::string>{"Second clicked", "First clicked"}));
  EXPECT_EQ(popup->Items()->Count(), 2);
}

// Drags between the program's controls: who hears what, and a drag outlives
// the controls that leave it.
struct Drags : Fixture {
  // Made after the Fixture base, so form already exists.
  TListBox* source = form->Make<TListBox>("Source", form);
  TListBox* target = form->Make<TListBox>("Target", form);
  TPanel* other = form->Make<TPanel>("Other", form);
  void Listen(TControl* c) {
    c->OnStartDrag = [this](TComponent* s) { log.push_back("start " + s->Name()); };
    c->OnDragOver = [this](TComponent* s, TComponent* from, int x, int y, TDragState state, bool& accept) {
      // Indexed by the drag state; the expected logs below show enter, leave and move in that
      // order.
      static const char* kStates[] = {"enter", "leave", "move"};
      log.push_back("over " + s->Name() + " " + kStates[state] + " " + std::to_string(x) + "," + std::to_string(y) +
                    (accept ? " takes" : "") + " from " + from->Name());
    };
    c->OnEndDrag = [this](TComponent* s, TComponent* to, int x, int y) {
      log.push_back("end " + s->Name() + " on " + (to ? to->Name() : "nothing") + " " + std::to_string(x) + "," +
                    std::to_string(y));
    };
  }
  void Takes(TControl* c) {
    c->OnDragDrop = [this](TComponent* s, TComponent* from, int x, int y) {
      log.push_back("drop " + from->Name() + " on " + s->Name() + " " + std::to_string(x) + "," + std::to_string(y));
    };
  }
};

TEST_F(Drags, TheTargetsHearEnterMoveLeaveAndTheOneThatTakesItGetsTheDrop) {
  for (TControl* c : {static_cast<TControl*>(source), static_cast<TControl*>(target), static_cast<TControl*>(other)})
    Listen(c);
  Takes(target);
  source->BeginDrag();
  EXPECT_TRUE(source->Dragging());
  source->BeginDrag();  // one drag at a time
  // Other has no OnDragDrop, so it is entered but not taken. Moving on to Target sends Other a
  // leave at its last point, 1,1.
  DragMoveFromUser(other, 1, 1);
  EXPECT_FALSE(DragAccepted()) << "no OnDragDrop: not taken";
  DragMoveFromUser(target, 2, 3);
  EXPECT_TRUE(DragAccepted());
  EXPECT_EQ(DragTarget(), target);
  DragMoveFromUser(target, 4, 5);
  // The drop goes to Target at the last move point, 4,5; the end event follows the drop.
  DragDropFromUser();
  EXPECT_EQ(DragSource(), nullptr);
  EXPECT_FALSE(source->Dragging());
  EXPECT_EQ(log, (std::vector<std::string>{"start Source", "over Other enter 1,1 from Source",
                                           "over Other leave 1,1 from Source",
                                           "over Target enter 2,3 takes from Source",
                                           "over Target move 4,5 takes from Source", "drop Source on Target 4,5",
                                           "end Source on Target 4,5"}));
}

TEST_F(Drags, ARefusedOrCancelledDragDropsNothing) {
  Listen(source);
  Takes(target);
  target->OnDragOver = [](TComponent*, TComponent*, int x, int, TDragState, bool& accept) { accept = x > 10; };
  source->BeginDrag();
  // The handler refuses x ≤ 10, so the drop at 5,5 drops nothing and the drag ends on nothing.
  DragMoveFromUser(target, 5, 5);
  EXPECT_FALSE(DragAccepted());
  DragDropFromUser();
  source->BeginDrag();
  DragMoveFromUser(target, 50, 5);
  EXPECT_TRUE(DragAccepted());
  // A cancel after acceptance still drops nothing and ends on nothing at 50,5.
  DragCancelFromUser();
  source->BeginDrag();
  DragMoveFromUser(nullptr, 0, 0);
  // Moving onto no control and ending the drag in code ends on nothing at 0,0. No drop line
  // appears in any of the three drags.
  source->EndDrag(true);
  EXPECT_EQ(log, (std::vector<std::string>{"start Source", "end Source on nothing 5,5", "start Source",
                                           "end Source on nothing 50,5", "start Source", "end Source on nothing 0,0"}));
}

TEST_F(Drags, AControlFreedDuringTheDragDropsOutOfIt) {
  Listen(source);
  Takes(target);
  source->BeginDrag();
  DragMoveFromUser(target, 1, 1);
  // Freeing the target clears the target and the acceptance, so the drop reaches no control.
  target->Free();
  EXPECT_EQ(DragTarget(), nullptr);
  EXPECT_FALSE(DragAccepted());
  DragDropFromUser();
  // The drop handler frees the source: no end event reaches it.
  auto* again = form->Make<TListBox>("Again", form);
  Takes(again);
  again->OnDragDrop = [&](TComponent*, TComponent* from, int, int) { static_cast<TControl*>(from)->Free(); };
  source->BeginDrag();
  DragMoveFromUser(again, 2, 2);
  // The drop handler frees the source, so the second drag logs only its start and the drag source
  // is cleared.
  DragDropFromUser();
  EXPECT_EQ(DragSource(), nullptr);
  EXPECT_EQ(form->FindComponent("Source"), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"start Source", "end Source on nothing 1,1", "start Source"}));
}

TEST_F(Events, FocusMovesWithExitAndEnterAndAnExitHandlerCanKeepIt) {
  auto* a = form->Make<TEdit>("A", form);
  auto* b = form->Make<TEdit>("B", form);
  a->OnEnter = Log("enter a");
  a->OnExit = Log("exit a");
  b->OnEnter = Log("enter b");
  form->Show();
  a->SetFocus();
  // Focus moves from a to b: exit a, then enter b.
  b->FocusFromUser();
  EXPECT_EQ(form->ActiveControl(), b);
  // b has no OnExit yet, so only "enter a" is logged.
  a->SetFocus();
  a->OnExit = [&](TComponent*) { a->SetFocus(); };  // a check that refuses to let go
  b->OnExit = [&](TComponent*) { log.push_back("exit b"); };
  // a's exit handler takes focus back, so b is never entered, b's exit handler never runs, and a
  // is not logged as entered again.
  b->SetFocus();
  EXPECT_TRUE(a->Focused());
  EXPECT_EQ(log, (std::vector<std::string>{"enter a", "exit a", "enter b", "enter a"}));
}

TEST_F(Events, ClosingTheMainFormTerminatesTheApplication) {
  // A separate application, so terminating it leaves the fixture's app untouched.
  TApplication own;
  testsupport::ScriptedPrompts ownPrompts(own);
  auto* main = own.CreateForm<TForm>();
  bool allowed = false;
  main->OnCloseQuery = [&](TComponent*, bool& can) { can = allowed; };
  main->Show();
  main->Close();
  // The close query refused, so the application keeps running.
  EXPECT_FALSE(own.Terminated());
  allowed = true;
  main->Close();
  EXPECT_TRUE(own.Terminated());
}

TEST_F(Events, ListBoxSelectionFiresOnChange) {
  auto* list = form->Make<TCheckListBox>("List", form);
  list->SetItems({"SMTP", "POP3", "IMAP"});
  int changes = 0, checks = 0;
  list->OnChange = [&](TComponent*) { ++changes; };
  list->OnClickCheck = [&](TComponent*) { ++checks; };
  list->SetItemIndex(1);
  list->SetItemIndex(1);
  list->SetItemEnabled(2, false);
  // The disabled row ignores the user's check and fires no OnClickCheck.
  list->CheckedFromUser(2, true);  // a disabled row keeps its mark
  list->CheckedFromUser(0, true);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(list->Checked(0));
  EXPECT_FALSE(list->Checked(2));
  list->DeleteItem(0);
  // Deleting row 0 shifts the selection from 1 to 0 and moves row 2's disabled flag to row 1.
  EXPECT_EQ(list->ItemIndex(), 0);
  EXPECT_FALSE(list->ItemEnabled(1));
}

}  // namespace
