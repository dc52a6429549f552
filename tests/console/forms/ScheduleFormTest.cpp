// The schedule editor over TScheduleRecord, its item dialog and the
// calendar dialog: the byte-identical round trip, the re-encoding of an
// edited item, adding, deleting, the eighth item, a time that does not
// read, the force-dial box, the item texts, and dates and times at their
// limits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "console/MessageTexts.h"
#include "console/forms/DateForm.h"
#include "console/forms/ScheduleForm.h"
#include "console/forms/ScheduleTaskForm.h"
#include "foundation/mime/MailHelpers.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/settings/TServerSettings.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/Application.h"
#include "ui/components/AdvancedEdit.h"

using namespace ui;

namespace {

// Turns a clock time into a fraction of a day, as the schedule items store it; for example,
// Time(6, 30) is 23400 / 86400, about 0.2708.
double Time(int h, int m, int s = 0) { return (h * 3600 + m * 60 + s) / 86400.0; }

// A record as a data file may hold it: three items in use, stale data in
// the slots beyond, odd reserved bytes and an odd force-dial byte.
TScheduleRecord StoredRecord() {
  TScheduleRecord r;
  // Fills every byte with i * 37 + 11 cut to 8 bits (11, 48, 85, … and 14 at i = 7), so that any
  // byte the editor rewrites shows up in a byte-for-byte comparison.
  for (std::size_t i = 0; i < r.Bytes().size(); ++i) r.Bytes()[i] = static_cast<std::uint8_t>(i * 37 + 11);
  // Keeps the 45 seconds so that the test can show the dialog dropping them, with the window flag
  // set and window times present anyway.
  TScheduleItem once{{true, false, true, false, true, false, true}, kScheduleOnce, Time(6, 30, 45), 0, true,
                     Time(8, 0), Time(17, 0)};
  // 3660 seconds is 61 minutes, which the list text shows as is but the item dialog shows as 1
  // hour; the window runs 06:00 to 18:00.
  TScheduleItem every{{false, true, true, true, true, true, false}, kScheduleEveryInterval, 0, 3660, false,
                      Time(6, 0), Time(18, 0)};
  // A disabled item still carries a time, an interval and a flag, and these must survive
  // untouched.
  TScheduleItem off{{true, true, true, true, true, true, true}, kScheduleDisabled, Time(1, 2), 60, true, 0, 0};
  r.SetItem(0, once);
  r.SetItem(1, every);
  r.SetItem(2, off);
  r.SetItemCount(3);
  // Byte 2 is the force-dial flag; 5 reads as checked, and an untouched record must keep the 5
  // rather than write 1.
  r.Bytes()[2] = 5;  // force dial, stored as something other than 1
  return r;
}

class ScheduleEditor : public ::testing::Test {
 protected:
  // The shared server settings are reset both here and in the destructor, so that a connection
  // setting made by one test cannot reach the forms of the next.
  ScheduleEditor() {
    ResetServerSettingsState();
    form = app.CreateForm<TScheduleForm>();
    task = app.CreateForm<TScheduleTaskForm>();
  }
  ~ScheduleEditor() override { ResetServerSettingsState(); }

  // Plays the item dialog: `play` changes its controls, then OK.
  void ExpectTask(std::function<void()> play = nullptr) {
    // Each call queues one more opening of the item dialog; the queued scripts are used in the
    // order the dialogs open.
    prompts.ExpectModal("TScheduleTaskForm", [this, play](TForm&) {
      if (play) play();
      task->OKButton->Click();
    });
  }
  // The list box texts, one line per item of the working schedule.
  std::vector<std::string> Lines() const { return form->ScheduleList->Items(); }

  TApplication app;
  testsupport::ScriptedPrompts prompts{app};
  TScheduleForm* form = nullptr;
  TScheduleTaskForm* task = nullptr;
};

// Opening the editor and pressing OK, with or without a cancelled item dialog, must return every
// byte of the stored record unchanged, including its stale slots and its odd force-dial byte.
TEST_F(ScheduleEditor, OkWithoutChangesKeepsEveryByte) {
  const TScheduleRecord stored = StoredRecord();
  // With RAS on, the force-dial box is enabled, so the kept 5 is not caused by a disabled box.
  ServerSettings().SetRASConnect(true);
  // Opened and closed, and once with the only edit cancelled.
  for (bool cancelEdit : {false, true}) {
    SCOPED_TRACE(cancelEdit);
    prompts.ExpectModal("TScheduleForm", [&](TForm&) {
      EXPECT_TRUE(form->ForceDialBox->Checked());
      EXPECT_TRUE(form->ForceDialBox->Enabled());
      if (cancelEdit) {
        form->ScheduleList->SetItemIndex(1);
        // A cancelled item dialog must leave the item exactly as stored, without re-encoding it.
        prompts.ExpectModal("TScheduleTaskForm", [&](TForm&) { task->CancelButton->Click(); });
        form->EditButton->Click();
      }
      form->OKButton->Click();
    });
    TScheduleRecord record = stored;
    EXPECT_TRUE(EditSchedule(record));
    EXPECT_EQ(record.Bytes(), stored.Bytes());
  }
}

// An item confirmed in the dialog is written back as the dialog reads it: the interval in whole
// units, the time to the minute, and the window flag as the box shows it.
TEST_F(ScheduleEditor, AnEditedItemIsStoredAsTheDialogReadsIt) {
  const TScheduleRecord stored = StoredRecord();
  prompts.ExpectModal("TScheduleForm", [&](TForm&) {
    form->ScheduleList->SetItemIndex(1);
    form->EditButton->Click();
    // Returning from the item dialog keeps the selection on the edited item.
    EXPECT_EQ(form->ScheduleList->ItemIndex(), 1);
    form->ScheduleList->SetItemIndex(0);
    // A double click opens the item dialog just as Edit does; this is the second queued dialog.
    form->ScheduleList->DblClick();
    form->OKButton->Click();
  });
  // Opening the second item: 3,660 seconds show as 1 hour, the window on.
  ExpectTask([&] {
    EXPECT_EQ(task->IntervalEdit->Text(), "1");
    EXPECT_EQ(task->UnitBox->Text(), "Hours");
    EXPECT_TRUE(task->BetweenBox->Checked());
    EXPECT_EQ(task->FromEdit->Text(), "06:00");
    EXPECT_TRUE(task->EveryRadio->Checked());
  });
  // The first: once at 06:30 (the seconds are not shown), no window.
  ExpectTask([&] {
    EXPECT_EQ(task->AtEdit->Text(), "06:30");
    EXPECT_FALSE(task->BetweenBox->Checked());
    // Changes the box as a user click would, so the item gets a window it lacked.
    task->BetweenBox->CheckedFromUser(true);
  });
  TScheduleRecord record = stored;
  ASSERT_TRUE(EditSchedule(record));

  // The expected bytes: 3660 seconds read back as 1 hour gives 3600, 06:30:45 loses its 45
  // seconds, and the checked box clears the window flag.
  TScheduleRecord expected = stored;
  TScheduleItem every = stored.Item(1);
  every.interval = 3600;  // whole hours
  expected.SetItem(1, every);
  TScheduleItem once = stored.Item(0);
  once.at = Time(6, 30);  // to the minute
  once.allDay = false;
  expected.SetItem(0, once);
  EXPECT_EQ(record.Bytes(), expected.Bytes());
  // The window flag is inverted on disk: 0 means "only between".
  EXPECT_EQ(record.Bytes()[TScheduleRecord::SlotOffset(0) + 20], 0);
  // The days are written as 1 and 0.
  EXPECT_EQ(record.Bytes()[TScheduleRecord::SlotOffset(0) + 0], 1);
  // Item 0 does not run on the second day, so that byte is 0.
  EXPECT_EQ(record.Bytes()[TScheduleRecord::SlotOffset(0) + 1], 0);
  // The slot's reserved bytes and everything after the count stay.
  for (std::size_t i = 21; i < 24; ++i)
    EXPECT_EQ(record.Bytes()[TScheduleRecord::SlotOffset(0) + i], stored.Bytes()[TScheduleRecord::SlotOffset(0) + i]);
  // The slots beyond the three in use, stale as they are, are copied back as they stood, up to
  // byte 284.
  for (std::size_t i = TScheduleRecord::SlotOffset(3); i < 284; ++i) EXPECT_EQ(record.Bytes()[i], stored.Bytes()[i]);
}

TEST_F(ScheduleEditor, AddDeleteAndTheEighthItem) {
  TScheduleRecord record;
  prompts.ExpectModal("TScheduleForm", [&](TForm&) {
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(form->EditButton->Enabled());
    EXPECT_FALSE(form->DeleteButton->Enabled());
    // Eight clicks, but only seven items fit: the eighth shows the "maximum exceeded" error and
    // opens no dialog, so only seven item dialogs are queued below.
    for (int i = 0; i < 8; ++i) form->AddButton->Click();
    EXPECT_EQ(Lines().size(), 7u);
    // The first added item was switched to Every and keeps the default 20 minutes; the others keep
    // the default Once at 06:00.
    EXPECT_EQ(Lines()[0], "Every 20 Minutes [Sun, Mon, Tue, Wed, Thu, Fri, Sat]");
    EXPECT_EQ(Lines()[1], "Once At 06:00 [Sun, Mon, Tue, Wed, Thu, Fri, Sat]");
    // The selection follows the item just added, the seventh at index 6.
    EXPECT_EQ(form->ScheduleList->ItemIndex(), 6);
    form->OKButton->Click();
  });
  // An empty schedule: no lines, Edit and Delete off; Add takes the defaults.
  ExpectTask([&] {
    EXPECT_TRUE(task->OnceRadio->Checked());
    EXPECT_EQ(task->AtEdit->Text(), "06:00");
    EXPECT_EQ(task->IntervalEdit->Text(), "20");
    EXPECT_EQ(task->UnitBox->Text(), "Minutes");
    EXPECT_FALSE(task->BetweenBox->Checked());
    task->EveryRadio->CheckedFromUser(true);
  });
  for (int i = 0; i < 6; ++i) ExpectTask();
  prompts.ExpectMessage(MessageTexts::cMaxExceeded, mrOk, "Error");
  ASSERT_TRUE(EditSchedule(record));
  EXPECT_EQ(record.ItemCount(), 7);
  EXPECT_EQ(record.Item(0).kind, kScheduleEveryInterval);
  // The default 20 minutes is stored as 1200 seconds.
  EXPECT_EQ(record.Item(0).interval, 1200);

  // Delete the first (No keeps it), then the last; Cancel drops both.
  const TScheduleRecord seven = record;
  prompts.ExpectModal("TScheduleForm", [&](TForm&) {
    form->ScheduleList->SetItemIndex(0);
    // This first Delete is answered No by the first queued question, so all seven lines remain.
    form->DeleteButton->Click();
    EXPECT_EQ(Lines().size(), 7u);
    form->DeleteButton->Click();
    EXPECT_EQ(Lines().size(), 6u);
    // After item 0 is deleted the selection stays at index 0, which now holds the next item.
    EXPECT_EQ(form->ScheduleList->ItemIndex(), 0);
    EXPECT_EQ(Lines()[0], "Once At 06:00 [Sun, Mon, Tue, Wed, Thu, Fri, Sat]");
    form->ScheduleList->SetItemIndex(5);
    form->DeleteButton->Click();
    // Deleting the last item moves the selection to the one before it.
    EXPECT_EQ(form->ScheduleList->ItemIndex(), 4);  // the one before
    // Deletions change only the form's working copy; the caller's record changes only on OK.
    EXPECT_EQ(form->Working.ItemCount(), 5);
    form->CancelButton->Click();
  });
  // The answers are queued in the order the three Delete clicks ask: No, Yes, Yes.
  prompts.ExpectMessage(MessageTexts::cDelete, mrNo, "Question");
  prompts.ExpectMessage(MessageTexts::cDelete, mrYes, "Question");
  prompts.ExpectMessage(MessageTexts::cDelete, mrYes, "Question");
  // Cancel makes EditSchedule return false and leaves the record byte-identical to the seven-item
  // one.
  EXPECT_FALSE(EditSchedule(record));
  EXPECT_EQ(record.Bytes(), seven.Bytes());

  // Deleting the only item leaves an empty schedule.
  TScheduleRecord one;
  one.SetItem(0, NewScheduleItem());
  one.SetItemCount(1);
  prompts.ExpectModal("TScheduleForm", [&](TForm&) {
    // No index is set here; the single item is deleted as the form's selection stands on opening.
    form->DeleteButton->Click();
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(form->EditButton->Enabled());
    // With Edit disabled the click opens no dialog, and none is queued for it.
    form->EditButton->Click();  // nothing to edit: no dialog
    form->OKButton->Click();
  });
  prompts.ExpectMessage(MessageTexts::cDelete, mrYes, "Question");
  ASSERT_TRUE(EditSchedule(one));
  EXPECT_EQ(one.ItemCount(), 0);
}

TEST_F(ScheduleEditor, ATimeThatDoesNotReadKeepsTheItemDialogOpen) {
  TScheduleRecord record = StoredRecord();
  const TScheduleRecord stored = record;
  prompts.ExpectModal("TScheduleForm", [&](TForm&) {
    form->ScheduleList->SetItemIndex(0);
    form->EditButton->Click();
    // The line already shows 07:15 because the nested dialog scripts below ran during Edit: the
    // first OK with 25:00 fails, and the second with 7.15 succeeds.
    EXPECT_EQ(Lines()[0], "Once At 07:15 [Sun, Tue, Thu, Sat]");
    form->OKButton->Click();
  });
  prompts.ExpectModal("TScheduleTaskForm", [&](TForm&) {
    task->AtEdit->TextFromUser("25:00");
    task->OKButton->Click();
  });
  // The rejected OK shows this error and leaves the dialog open, so the next queued script plays
  // in the same dialog.
  prompts.ExpectMessage("'25:00' is not a valid time (hh:nn, hours 0 to 23, minutes 0 to 59).", mrOk, "Error");
  prompts.ExpectModal("TScheduleTaskForm", [&](TForm&) {
    // Focus goes back to the edit that failed to read.
    EXPECT_EQ(task->ActiveControl(), task->AtEdit);
    EXPECT_EQ(task->AtEdit->Text(), "25:00");  // what was typed is still there
    task->AtEdit->TextFromUser("7.15");        // a "." reads as ":"
    task->OKButton->Click();
  });
  ASSERT_TRUE(EditSchedule(record));
  EXPECT_EQ(record.Item(0).at, Time(7, 15));
  // The other items keep their stored values.
  EXPECT_EQ(record.Item(1).interval, stored.Item(1).interval);
}

TEST_F(ScheduleEditor, KindButtonsEnableTheirControls) {
  prompts.ExpectModal("TScheduleTaskForm", [&](TForm&) {
    // Each case gives a kind button, the state of the Between box, and which controls should then
    // be enabled: the day boxes, the At edit, the interval group (interval, unit and Between box),
    // and the From and To edits.
    struct TCase {
      TRadioButton* kind;
      bool between;
      bool days, at, interval, window;
    } cases[] = {
        {task->OnceRadio, true, true, true, false, false},
        {task->EveryRadio, false, true, false, true, false},
        {task->EveryRadio, true, true, false, true, true},
        {task->DisabledRadio, true, false, false, false, false},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.kind->Caption() + (c.between ? " between" : ""));
      // The kind button is set first, so the Between state is applied under that kind; a disabled
      // item turns off even the day boxes.
      c.kind->CheckedFromUser(true);
      task->BetweenBox->CheckedFromUser(c.between);
      for (TCheckBox* day : task->DayBoxes) EXPECT_EQ(day->Enabled(), c.days);
      EXPECT_EQ(task->AtEdit->Enabled(), c.at);
      EXPECT_EQ(task->IntervalEdit->Enabled(), c.interval);
      EXPECT_EQ(task->UnitBox->Enabled(), c.interval);
      EXPECT_EQ(task->BetweenBox->Enabled(), c.interval);
      EXPECT_EQ(task->FromEdit->Enabled(), c.window);
      EXPECT_EQ(task->ToEdit->Enabled(), c.window);
    }
    // The At edit's filter accepts ':' but not letters.
    EXPECT_TRUE(TAdvancedEdit::AcceptsChar(task->AtEdit->EditMode, task->AtEdit->EditFilter, U':'));
    EXPECT_FALSE(TAdvancedEdit::AcceptsChar(task->AtEdit->EditMode, task->AtEdit->EditFilter, U'a'));
    // 61 is outside the interval edit's range, which the edit reports as a non-empty range error.
    task->IntervalEdit->SetText("61");
    EXPECT_FALSE(task->IntervalEdit->RangeError().empty());
    task->CancelButton->Click();
  });
  // The item dialog is shown here on its own, with a fresh default item; its Cancel gives
  // mrCancel.
  task->Item = NewScheduleItem();
  EXPECT_EQ(task->ShowModal(), mrCancel);
}

TEST_F(ScheduleEditor, ForceDialFollowsTheConnectionAndTheCaller) {
  struct TCase {
    // ras and onDemand are the connection settings, disable is EditSchedule's second argument, and
    // enabled is the expected state of the box: on when either setting is on, unless the caller
    // disables it.
    bool ras, onDemand, disable, enabled;
  } cases[] = {
      {false, false, false, false}, {true, false, false, true}, {false, true, false, true}, {true, false, true, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.ras) + std::to_string(c.onDemand) + std::to_string(c.disable));
    ServerSettings().SetRASConnect(c.ras);
    ServerSettings().SetDialOnDemand(c.onDemand);
    prompts.ExpectModal("TScheduleForm", [&](TForm&) {
      EXPECT_EQ(form->ForceDialBox->Enabled(), c.enabled);
      EXPECT_FALSE(form->ForceDialBox->Checked());
      if (c.enabled) form->ForceDialBox->CheckedFromUser(true);
      form->OKButton->Click();
    });
    TScheduleRecord record;
    ASSERT_TRUE(EditSchedule(record, c.disable));
    // A new record starts with the flag at 0; only an enabled box, checked by the script, writes
    // 1.
    EXPECT_EQ(record.Bytes()[2], c.enabled ? 1 : 0);
    // DisableDial is back to false after each call, so one caller's request does not carry over to
    // the next.
    EXPECT_FALSE(form->DisableDial);  // cleared for the next caller
  }
}

TEST(ScheduleItemText, KindsWindowsAndDays) {
  struct TCase {
    TScheduleItem item;
    std::string text;
  } cases[] = {
      {{{false, true, true, true, true, true, false}, kScheduleEveryInterval, 0, 1200, false, Time(6, 0), Time(18, 0)},
       "Every 20 Minutes Between: 06:00 - 18:00 [Mon, Tue, Wed, Thu, Fri]"},
      {{{true, false, false, false, false, false, true}, kScheduleEveryInterval, 0, 3660, true, 0, 0},
       "Every 61 Minutes [Sun, Sat]"},
      {{{true, true, true, true, true, true, true}, kScheduleOnce, Time(23, 59, 59), 0, true, 0, 0},
       "Once At 23:59 [Sun, Mon, Tue, Wed, Thu, Fri, Sat]"},
      {{{}, kScheduleOnce, 0, 0, false, 0, 0}, "Once At 00:00 []"},
      {{{true, true, true, true, true, true, true}, kScheduleDisabled, 0, 0, false, 0, 0}, "Disabled"},
  };
  // 1200 seconds gives 20 Minutes, 3660 gives 61 Minutes because it is not a whole hour, 23:59:59
  // shows as 23:59, no days gives "[]", and a disabled item shows no days at all.
  for (const TCase& c : cases) EXPECT_EQ(ScheduleItemText(c.item), c.text);
}

// Times typed into the item dialog, at and past their limits.
TEST_F(ScheduleEditor, TimesAtTheirLimits) {
  // Each case gives the typed text, whether it reads as a time, and the day fraction it should
  // give.
  struct TCase {
    const char* text;
    bool reads;
    double value;
  } cases[] = {
      {"00:00", true, 0},          {"0:0", true, 0},           {"23:59", true, Time(23, 59)},
      {"24:00", false, 0},         {"23:60", false, 0},        {"12", true, 0},  // no ":" reads as midnight
      {"12.30", true, Time(12, 30)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh item for each case, so a failed read can be compared against known values.
    task->Item = NewScheduleItem();
    prompts.ExpectModal("TScheduleTaskForm", [&](TForm&) {
      task->FromEdit->TextFromUser(c.text);
      // InvalidTimeEdit returns null only when every time edit reads.
      EXPECT_EQ(task->InvalidTimeEdit() == nullptr, c.reads);
      task->CancelButton->Click();
    });
    // The dialog is closed by Cancel, but its controls keep the typed text, so ReadControls can
    // still be tried on it after ShowModal.
    task->ShowModal();
    if (c.reads) {
      ASSERT_TRUE(task->ReadControls());
      EXPECT_EQ(task->Item.windowStart, c.value);
    } else {
      // A text that does not read leaves the item exactly as it was.
      const TScheduleItem before = task->Item;
      EXPECT_FALSE(task->ReadControls());
      EXPECT_EQ(task->Item, before);
    }
  }
}

class Calendar : public ::testing::Test {
 protected:
  Calendar() {
    // The caller's TZ, if any, is saved so that the destructor can restore or unset it.
    const char* tz = std::getenv("TZ");
    if (tz) savedTz = tz;
    hadTz = tz != nullptr;
    // Central European time with its daylight-saving rules, without tzdata.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // tzset makes the C library's local-time functions pick up the new TZ.
    tzset();
    form = app.CreateForm<TDateForm>();
  }
  ~Calendar() override {
    if (hadTz) setenv("TZ", savedTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  TApplication app;
  testsupport::ScriptedPrompts prompts{app};
  TDateForm* form = nullptr;
  std::string savedTz;
  bool hadTz = false;
};

TEST_F(Calendar, DatesAtTheirLimits) {
  using namespace std::chrono;
  struct TCase {
    const char* text;
    sys_seconds now;  // the clock, for an empty text
    std::string shown;
  } cases[] = {
      {"2024/02/29", {}, "2024/02/29"},
      {"2023/02/29", {}, "1899/12/30"},  // not a date: the value 0
      {"1900/02/29", {}, "1899/12/30"},
      {"2024/01/31", {}, "2024/01/31"},
      {"2023/12/31", {}, "2023/12/31"},
      {"2024/1/5", {}, "2024/01/05"},
      {"nonsense", {}, "1899/12/30"},
      // Today in local time: half past midnight on the days the clocks change.
      {"", sys_days{2024y / March / 30} + 23h + 30min, "2024/03/31"},
      {"", sys_days{2024y / October / 26} + 22h + 30min, "2024/10/27"},
      {"", sys_days{2024y / December / 31} + 22h + 59min, "2024/12/31"},
      {"", sys_days{2024y / December / 31} + 23h, "2025/01/01"},
  };
  // An empty text takes the date from the manual clock in local time; for example, 23:30 UTC on 30
  // March is 00:30 on 31 March in CET, and 23:00 UTC on 31 December is 00:00 on 1 January. Text
  // that does not read as a date shows 1899/12/30, the zero date.
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.now.time_since_epoch().count()));
    // The dialog's "today" comes from the application's manual clock, which is set here for each
    // case.
    app.ManualClock().SetNow(system_clock::time_point(c.now));
    std::string seen;
    prompts.ExpectModal("TDateForm", [&](TForm& f) {
      // Focus starts on OK, and the calendar draws no circle around today.
      EXPECT_EQ(f.ActiveControl(), form->OKButton);
      EXPECT_FALSE(form->Calendar->ShowTodayCircle);
      form->OKButton->Click();
    });
    EXPECT_EQ(form->PickDate(c.text), mrOk);
    EXPECT_EQ(form->GetDateText(), c.shown);
  }
  // The helper behind the date buttons: OK gives the chosen date, Esc keeps.
  std::string date = "2024/02/28";
  prompts.ExpectModal("TDateForm", [&](TForm&) {
    // Picks 29 February as a user would, so PickDateText returns it as text.
    form->Calendar->DateFromUser(year{2024} / 2 / 29);
    form->OKButton->Click();
  });
  EXPECT_TRUE(PickDateText(date));
  EXPECT_EQ(date, "2024/02/29");
  prompts.ExpectModal("TDateForm", [&](TForm& f) {
    form->Calendar->DateFromUser(year{2024} / 3 / 1);
    // Esc is handled by DialogKey, closes the dialog without a result, and leaves the date string
    // unchanged.
    EXPECT_TRUE(f.DialogKey(VK_ESCAPE, {}));
  });
  EXPECT_FALSE(PickDateText(date));
  EXPECT_EQ(date, "2024/02/29");
}

}  // namespace
