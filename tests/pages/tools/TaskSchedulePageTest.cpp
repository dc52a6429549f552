// Tasks and events: the "taskschedule.dat" line and its message text read
// and made, the item dialog with the message dialog, and the page on a
// fixture locally and through the control service, with "Run Now" at the
// service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../PagesFixture.h"
#include "support/MainWindow.h"
#include "foundation/mime/Base64.h"
#include "pages/common/DataFileText.h"
#include "pages/contentfilter/ContentMessageForm.h"
#include "pages/tools/TaskScheduleFile.h"
#include "pages/tools/TaskScheduleForm.h"
#include "pages/tools/TaskScheduleItemForm.h"
#include "platform/PreferenceStore.h"
#include "store/remote/RemoteCommands.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

// Encodes the record's raw bytes, data() for size() bytes, which is the form the schedule field
// takes inside a task line, so expected lines can be built from a record rather than a literal.
std::string TaskScheduleBase64(const TScheduleRecord& schedule) {
  return Base64Encode({reinterpret_cast<const char*>(schedule.data()), schedule.size()});
}

// One item from NewScheduleItem, so ItemCount tells this schedule apart from a default record,
// which reads back with no items.
TScheduleRecord TaskOneItemSchedule() {
  TScheduleRecord schedule;
  schedule.SetItemCount(1);
  schedule.SetItem(0, NewScheduleItem());
  return schedule;
}

// A task line is application|parameters, then the schedule, the send flag, the message text, the
// description, the action type, the on-event flag and the event, all comma separated; %20, %2c and
// %3a stand for space, comma and colon. Each case is read both as columns and as a full item, and
// then written again.
TEST(TaskLines, ReadEveryFieldAndWriteTheLineAgain) {
  const std::string none = TaskScheduleBase64(TScheduleRecord());
  const std::string one = TaskScheduleBase64(TaskOneItemSchedule());
  const std::string message = TaskMessageText({"a@example.com", "b@example.com", "Hi", false, "x\r\n", 2});
  struct Case {
    const char* what;
    std::string line;
    TTaskColumns columns;
    bool send, onEvent;
    int type, event, scheduleItems;
    std::string written;  // the line made again from what was read; empty: the line itself
  } cases[] = {
      {"a scheduled program with a message",
       "/usr/bin/backup%20tool|--all%20--quiet," + one + ",1," + message + ",Nightly%2c%20all,0,0,0",
       {"Nightly, all", "/usr/bin/backup tool", "--all --quiet"}, true, false, 0, 0, 1, ""},
      {"an event task still carries its schedule field",
       "http%3a//example.com/hook|," + none + ",0,,Hook,3,1,2", {"Hook", "http://example.com/hook", ""}, false,
       true, 3, 2, 0, ""},
      {"send ticked without a message keeps field 4 empty", "run|," + none + ",1,,,0,0,0", {"", "run", ""}, true,
       false, 0, 0, 0, ""},
      {"padding, missing fields and numbers that are not numbers", "  a+b|c  ,  , 1 ,,x,y,,z",
       {"x", "a b", "c"}, true, false, 0, 0, 0, "a%20b|c," + none + ",1,,x,0,0,0"},
  };
  // In the last case the padding is trimmed, a+b reads as a b, the empty schedule field reads as
  // no items, " 1 " reads as send, and y, empty and z read as 0, 0 and 0. So that line is written
  // back in normal form, with %20 and the encoded empty record.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TTaskColumns columns = TaskColumns(c.line);
    EXPECT_EQ(columns.Description, c.columns.Description);
    EXPECT_EQ(columns.Application, c.columns.Application);
    EXPECT_EQ(columns.Parameters, c.columns.Parameters);
    const TTaskItem item = ParseTaskLine(c.line);
    EXPECT_EQ(item.SendMessage, c.send);
    EXPECT_EQ(item.OnEvent, c.onEvent);
    EXPECT_EQ(item.ActionType, c.type);
    EXPECT_EQ(item.Event, c.event);
    EXPECT_EQ(item.Schedule.ItemCount(), c.scheduleItems);
    // An empty written field means the line that was read must come back byte for byte.
    EXPECT_EQ(TaskLine(item), c.written.empty() ? c.line : c.written);
    // Reading the written line must give the same item, so the normal form stays stable even when
    // the input was not in it.
    EXPECT_EQ(ParseTaskLine(TaskLine(item)), item);
  }
}

// The message becomes one field of a comma-separated line, so its six parts are joined by five '|'
// and neither separator may survive inside a part; the From with a comma and the To with a '|'
// check that.
TEST(TaskLines, MessageTextHasSixPartsThatNeverHoldTheSeparators) {
  const TTaskMessage message{"From, Me <a@example.com>", "b@example.com|c@example.com", "Up?", false,
                             "line 1\r\nline 2\r\n", 1};
  const std::string text = TaskMessageText(message);
  EXPECT_EQ(text.find(','), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 5);
  EXPECT_EQ(ParseTaskMessage(text), message);
  // A message kept in a file leaves the address and subject parts empty and sets the flag part to
  // 1.
  EXPECT_EQ(TaskMessageText({"", "", "", true, "/srv/msg.eml", 0}), "|||1|L3Nydi9tc2cuZW1s|0");
  struct Case {
    const char* delivery;
    int expected;
  } deliveries[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 0}, {"", 0}, {"x", 0}};
  // Only 0, 1 and 2 are read as deliveries; 3, an empty part and a non-number all fall back to 0.
  for (const Case& c : deliveries) {
    SCOPED_TRACE(c.delivery);
    EXPECT_EQ(ParseTaskMessage(std::string("|||0||") + c.delivery).Delivery, c.expected);
  }
  // Empty text reads as a default message, not as a failure.
  EXPECT_EQ(ParseTaskMessage(""), TTaskMessage{});
}

// As an administrator may leave the file: LF ends, a blank line, padding.
const std::string& TaskFixture() {
  // Built once, on the first call. The Cancel steps compare the file to this text byte for byte,
  // so the LF ending, the blank line and the padding show that cancelling does not rewrite the
  // file.
  static const std::string fixture =
      "/usr/bin/backup|--all," + TaskScheduleBase64(TaskOneItemSchedule()) + ",0,,Nightly,0,0,0\n"
      "\n"
      "  http%3a//example.com/hook|," + TaskScheduleBase64(TScheduleRecord()) + ",0,,Hook,3,1,2  \r\n";
  return fixture;
}

// Each test gets a memory preference store, cleared shell services, the program's forms, the task
// schedule page found by name and a list that collects the messages sent to the control service.
class TaskSchedulePageTest : public PagesFixture {
 protected:
  TaskSchedulePageTest() {
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    main = pagestest::MakeProgramForms(*app);
    page = app->Find<TTaskScheduleForm>("TaskScheduleForm");
    RecordServiceMessages(messages);
  }
  // Prompts and the application are dropped before the services are cleared and the store is
  // detached, so their teardown still finds both in place.
  ~TaskSchedulePageTest() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }
  // ResetLoaded before FormShow makes every Show read the file again, which the read-back steps
  // depend on.
  void Show(bool remote) {
    UseRemote(remote);
    page->ResetLoaded();
    page->FormShow();
  }
  // Selects the first row whose caption matches. With no match, FAIL marks the test failed but
  // returns from this helper only, so the caller goes on.
  void SelectDescription(const std::string& description) {
    for (int i = 0; i < page->List->Count(); ++i)
      if (page->List->Item(i)->Caption() == description) {
        page->List->SetItemIndex(i);
        return;
      }
    FAIL() << "no row " << description;
  }
  // Reads the task file from the local or remote configuration folder that Config picks.
  std::string File(bool remote) const { return testsupport::TempDir::read(Config(remote, "taskschedule.dat")); }

  MemoryPreferenceStore preferences;
  ui::TForm* main = nullptr;
  TTaskScheduleForm* page = nullptr;
  std::vector<std::string> messages;
};

// The same steps run locally and remotely, and both must leave the same text. From the fixture,
// the Hook line stays but with its padding trimmed and a CRLF ending, the new task is added after
// it and Nightly is deleted. The new line carries -v ,x as -v%20%2cx, with send 1, type 0,
// on-event 1 and event 1 from the dialog.
TEST_F(TaskSchedulePageTest, ListChangesWriteTheFileAtOnceLocallyAndRemotely) {
  ASSERT_NE(page, nullptr);
  ASSERT_NE(TaskScheduleItemForm(), nullptr);
  const std::string none = TaskScheduleBase64(TScheduleRecord());
  const std::string message = TaskMessageText({"me@example.com", "you@example.com", "Done", false,
                                               "First line\r\nSecond line\r\n", 2});
  const std::string expected = "http%3a//example.com/hook|," + none + ",0,,Hook,3,1,2\r\n"
                               "/opt/tools/report|-v%20%2cx," + none + ",1," + message + ",Report%2c%20weekly,0,1,1\r\n";
  std::string results[2];
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "taskschedule.dat", TaskFixture());
    Show(remote);
    // The blank fixture line gives no row, so there are two rows.
    ASSERT_EQ(page->List->Count(), 2);
    EXPECT_EQ(page->List->Item(0)->Caption(), "Nightly");
    EXPECT_EQ(page->List->Item(0)->SubItems(), (std::vector<std::string>{"/usr/bin/backup", "--all"}));
    EXPECT_EQ(page->List->Item(1)->SubItems(), (std::vector<std::string>{"http://example.com/hook", ""}));
    EXPECT_EQ(page->List->Item(0)->ImageIndex(), 40);

    // The event task shows its event; Cancel keeps its line.
    SelectDescription("Hook");
    // The handler runs when the item dialog opens modally. Event 2 and type 3 from the Hook line
    // set EventList and ExecType, and for this item the schedule, parameter and message controls
    // are disabled.
    prompts->ExpectModal("TTaskScheduleItemForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TTaskScheduleItemForm&>(form);
      EXPECT_EQ(d.Caption(), "Task/Event");
      EXPECT_TRUE(d.EventButton->Checked());
      EXPECT_EQ(d.EventList->ItemIndex(), 2);
      EXPECT_EQ(d.ExecType->ItemIndex(), 3);
      EXPECT_TRUE(d.EventList->Enabled());
      EXPECT_FALSE(d.ScheduleButton->Enabled());
      EXPECT_FALSE(d.ParamEdit->Enabled());
      EXPECT_FALSE(d.MessageButton->Enabled());
      // Text typed before Cancel must not reach the file.
      d.DescEdit->SetText("typed");
      d.CancelButton->Click();
    });
    page->List->EditItem();
    app->ProcessMessages();
    // The file still matches the fixture byte for byte, so Cancel wrote nothing.
    EXPECT_EQ(File(remote), TaskFixture());

    // A new task starts empty; its message goes through the message dialog.
    prompts->ExpectModal("TTaskScheduleItemForm", [this](ui::TForm& form) {
      auto& d = dynamic_cast<TTaskScheduleItemForm&>(form);
      EXPECT_EQ(d.AppEdit->Text(), "");
      EXPECT_EQ(d.ExecType->ItemIndex(), 0);
      EXPECT_TRUE(d.ScheduledTaskButton->Checked());
      EXPECT_EQ(d.EventList->ItemIndex(), 0);
      EXPECT_EQ(d.MessageText, "");
      d.AppEdit->SetText("/opt/tools/report");
      d.ParamEdit->SetText("-v ,x");
      d.DescEdit->SetText("Report, weekly");
      d.EventButton->SetChecked(true);
      d.EventList->SetItemIndex(1);
      d.SendEmail->SetChecked(true);
      // Ticking send enables the message button; if this ASSERT fails it returns from this handler
      // only.
      ASSERT_TRUE(d.MessageButton->Enabled());
      // The message dialog is expected before MessageButton opens it. Its answers make up the
      // message built for the expected line, with EmaiLIMRadio giving delivery 2.
      prompts->ExpectModal("TContentMessageForm", [](ui::TForm& messageForm) {
        auto& m = dynamic_cast<TContentMessageForm&>(messageForm);
        EXPECT_TRUE(m.ToEdit->Enabled());
        EXPECT_TRUE(m.TextButton->Checked());
        m.FromEdit->SetText("me@example.com");
        m.ToEdit->SetText("you@example.com");
        m.SubjectEdit->SetText("Done");
        m.Memo->SetLines({"First line", "Second line"});
        m.EmaiLIMRadio->SetChecked(true);
        m.OKButton->Click();
      });
      d.MessageButton->Click();
      d.OKButton->Click();
    });
    // AddItem opens the dialog answered above.
    page->List->AddItem();
    SelectDescription("Nightly");
    // Deletion asks first, and answering Yes lets it go ahead.
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    page->List->DeleteItem();
    // Queued work runs before the file is read.
    app->ProcessMessages();
    // The bool indexes results as 0 for local and 1 for remote.
    results[remote] = File(remote);
    EXPECT_EQ(results[remote], expected);

    // Read back: the body has its lines and no empty last one.
    Show(remote);
    SelectDescription("Report, weekly");
    prompts->ExpectModal("TTaskScheduleItemForm", [this](ui::TForm& form) {
      auto& d = dynamic_cast<TTaskScheduleItemForm&>(form);
      EXPECT_EQ(d.ParamEdit->Text(), "-v ,x");
      EXPECT_TRUE(d.SendEmail->Checked());
      prompts->ExpectModal("TContentMessageForm", [](ui::TForm& messageForm) {
        auto& m = dynamic_cast<TContentMessageForm&>(messageForm);
        EXPECT_EQ(m.FromEdit->Text(), "me@example.com");
        EXPECT_EQ(m.ToEdit->Text(), "you@example.com");
        // The body was stored ending in CRLF, yet it reads back as two lines with no empty third
        // one.
        EXPECT_EQ(m.Memo->Lines(), (std::vector<std::string>{"First line", "Second line"}));
        EXPECT_TRUE(m.EmaiLIMRadio->Checked());
        // A change made in the message dialog and then cancelled, followed by the outer Cancel,
        // must leave the file as it was.
        m.SubjectEdit->SetText("cancelled");
        m.CancelButton->Click();
      });
      d.MessageButton->Click();
      d.CancelButton->Click();
    });
    page->List->EditItem();
    app->ProcessMessages();
    EXPECT_EQ(File(remote), expected);
  }
  EXPECT_EQ(results[0], results[1]);
}

// The line holds type 7, which has no entry in the type list, and a message kept in a file with
// delivery 1. The dialog shows no type, the message dialog shows the file and IMRadio, and after
// OK only the subject changes: type 7 and event 9 are written back as they were read.
TEST_F(TaskSchedulePageTest, AMessageFileIsKeptAndAnUnknownTypeStaysAsRead) {
  const std::string none = TaskScheduleBase64(TScheduleRecord());
  const std::string fileMessage = TaskMessageText({"", "", "", true, "/srv/msg.eml", 1});
  WriteConfig(false, "taskschedule.dat", "x|," + none + ",1," + fileMessage + ",Odd,7,0,9\r\n");
  Show(false);
  page->List->SetItemIndex(0);
  prompts->ExpectModal("TTaskScheduleItemForm", [this](ui::TForm& form) {
    auto& d = dynamic_cast<TTaskScheduleItemForm&>(form);
    EXPECT_EQ(d.ExecType->ItemIndex(), -1);
    prompts->ExpectModal("TContentMessageForm", [](ui::TForm& messageForm) {
      auto& m = dynamic_cast<TContentMessageForm&>(messageForm);
      EXPECT_TRUE(m.FileNameButton->Checked());
      EXPECT_EQ(m.MessageFileEdit->Text(), "/srv/msg.eml");
      EXPECT_TRUE(m.IMRadio->Checked());
      m.SubjectEdit->SetText("S");
      m.OKButton->Click();
    });
    d.MessageButton->Click();
    d.OKButton->Click();
  });
  page->List->EditItem();
  app->ProcessMessages();
  EXPECT_EQ(File(false), "x|," + none + ",1," + TaskMessageText({"", "", "S", true, "/srv/msg.eml", 1}) +
                             ",Odd,7,0,9\r\n");
}

TEST_F(TaskSchedulePageTest, RunNowAsksTheControlServiceOnlyForASelectedTask) {
  WriteConfig(true, "taskschedule.dat", TaskFixture());
  Show(true);
  page->List->SetItemIndex(-1);
  // With no row selected, the button is disabled.
  EXPECT_FALSE(page->RunNowButton->Enabled());
  // Calling the click handler directly still sends nothing, so the handler checks the selection
  // itself.
  page->CheckNowClick(nullptr);
  EXPECT_EQ(messages, std::vector<std::string>{});
  // A column click reorders the view; the service still gets the file's place.
  page->List->ColumnClickFromUser(0);
  SelectDescription("Nightly");
  ASSERT_TRUE(page->RunNowButton->Enabled());
  page->RunNowButton->Click();
  EXPECT_EQ(messages, std::vector<std::string>{"2 1280 5 0"});
}

// Deleting a row writes the file at once, and the main window's Apply button stays as it was set.
TEST_F(TaskSchedulePageTest, WritingLeavesApplyAlone) {
  WriteConfig(false, "taskschedule.dat", TaskFixture());
  main->Show();
  // Apply is disabled before the page writes, so any enabling would show.
  main->Find<ui::TButton>("ApplyButton")->SetEnabled(false);
  Show(false);
  page->List->SetItemIndex(0);
  prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
  page->List->DeleteItem();
  app->ProcessMessages();
  // Two task lines minus the deleted one leave one.
  EXPECT_EQ(DataFileLines(File(false)).size(), 1u);
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());
}

}  // namespace
