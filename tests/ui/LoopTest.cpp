/*
 * Tests the application's message loop and the code around it: posted and performed messages,
 * freeing forms with messages still pending, scripted prompts, timers driven by a manual clock,
 * the busy cursor and exception handling. Forms register one handler per message id with
 * OnMessage. PostMessage only queues a message, ProcessMessages runs the queue in posting order,
 * and Perform calls the handler at once and returns its Result. ScriptedPrompts attaches to an
 * application and answers message boxes, file and folder dialogs and modal forms from expectations
 * queued in order. It reports a nonfatal failure for a prompt nobody expected and for an
 * expectation left unused. Timers fire only when ManualClock is advanced, and each tick's posted
 * messages run before the next tick.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

using namespace ui;
using namespace std::chrono_literals;

namespace {

// Messages from different forms share one queue and run in the order posted; a message posted from
// a handler joins the end of the queue and still runs in the same ProcessMessages call.
TEST(PostedMessages, RunInPostingOrderIncludingThosePostedMeanwhile) {
  TApplication app;
  auto* page = app.Make<TForm>("Page");
  auto* other = app.Make<TForm>("Other");
  std::vector<std::string> log;
  page->OnMessage(0x4FF, [&](TMessage& m) {
    log.push_back("save " + std::to_string(m.WParam));
    // Posted while "save 1" runs, so "refresh" lands after "save 2", which was already queued.
    if (m.WParam == 1) page->PostMessage(0x40A);
  });
  page->OnMessage(0x40A, [&](TMessage&) { log.push_back("refresh"); });
  other->OnMessage(0x500, [&](TMessage& m) { log.push_back("connect " + std::to_string(m.LParam)); });
  page->PostMessage(0x4FF, 1);
  other->PostMessage(0x500, 0, 7);
  page->PostMessage(0x4FF, 2);
  // A message with no handler is dropped quietly and does not stop the queue.
  page->PostMessage(0x123);  // no handler: dropped
  EXPECT_TRUE(log.empty());  // posted, not sent
  app.ProcessMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"save 1", "connect 7", "save 2", "refresh"}));
  // The queue is empty once ProcessMessages returns.
  EXPECT_FALSE(app.HasPostedMessages());
}

// Handler 1 pumps the queue itself, so 2 and then 3 run inside it before it logs -1, and the outer
// ProcessMessages runs neither of them again.
TEST(PostedMessages, KeepRunningWhileAHandlerWaitsAndPumps) {
  // A handler that waits for a remote reply pumps the queue; messages posted
  // before and during the wait still run once each, in order.
  TApplication app;
  auto* page = app.Make<TForm>("Page");
  std::vector<int> log;
  page->OnMessage(1, [&](TMessage&) {
    log.push_back(1);
    page->PostMessage(3);
    app.ProcessMessages();  // the wait loop
    log.push_back(-1);
  });
  page->OnMessage(2, [&](TMessage&) { log.push_back(2); });
  page->OnMessage(3, [&](TMessage&) { log.push_back(3); });
  page->PostMessage(1);
  page->PostMessage(2);
  app.ProcessMessages();
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3, -1}));
}

// Free drops the freed form's pending messages, while Release keeps the form and its messages
// until the queue runs, then frees it.
TEST(PostedMessages, AFreedFormLosesItsPendingMessagesAndReleaseFreesLater) {
  TApplication app;
  auto* a = app.Make<TForm>("A");
  auto* b = app.Make<TForm>("B");
  int handled = 0;
  a->OnMessage(9, [&](TMessage&) { ++handled; });
  b->OnMessage(9, [&](TMessage&) { ++handled; });
  a->PostMessage(9);
  b->PostMessage(9);
  a->Free();
  // Release does not free b at once, so b can still be found by name until the queue is processed.
  b->Release();
  EXPECT_EQ(app.FindComponent("B"), b);
  app.ProcessMessages();
  // Only b's message ran; a's was dropped with a.
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(app.FindComponent("B"), nullptr);
}

TEST(PostedMessages, PerformRunsTheHandlerAtOnce) {
  TApplication app;
  auto* f = app.Make<TForm>("F");
  // Perform returns the handler's Result, so WParam 21 gives 42.
  f->OnMessage(0x511, [](TMessage& m) { m.Result = m.WParam * 2; });
  EXPECT_EQ(f->Perform(0x511, 21), 42);
}

// The expected text is answered with mrNo, and the shown box is recorded with its kind and
// buttons.
TEST(Prompts, AnExpectedBoxGetsItsAnswer) {
  TApplication app;
  testsupport::ScriptedPrompts prompts(app);
  prompts.ExpectMessage("Save changes in the configuration?", mrNo, "Question");
  EXPECT_EQ(AskQuestion(nullptr, "Save changes in the configuration?", mbYesNoCancel), mrNo);
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].Kind, TMsgKind::Question);
  EXPECT_EQ(prompts.Messages()[0].Buttons, mbYesNoCancel);
}

TEST(Prompts, AnUnexpectedBoxFailsWithItsCaptionAndTextAndIsCancelled) {
  TApplication app;
  TModalResult answer = mrNone;
  // The box was not expected, so it fails naming its text and kind, and AskQuestion receives
  // mrCancel.
  EXPECT_NONFATAL_FAILURE(
      {
        testsupport::ScriptedPrompts prompts(app);
        answer = AskQuestion(nullptr, "Are you sure to remove this item?", mbYesNoCancel);
      },
      "unexpected message box \"Are you sure to remove this item?\" (Question)");
  EXPECT_EQ(answer, mrCancel);
  // A box with a different text does not satisfy the expectation, and the failure names the text
  // that was expected.
  EXPECT_NONFATAL_FAILURE(
      {
        testsupport::ScriptedPrompts prompts(app);
        prompts.ExpectMessage("Command error.", mrOk);
        ShowError(nullptr, "Invalid username or password");
      },
      "expected message box \"Command error.\"");
}

TEST(Prompts, AnAnswerLeftUnusedFails) {
  TApplication app;
  // An expectation nobody used is reported as a failure by the time the prompts object leaves the
  // block.
  EXPECT_NONFATAL_FAILURE(
      {
        testsupport::ScriptedPrompts prompts(app);
        prompts.ExpectOpenFile("/tmp/x.lng");
      },
      "expected open-file dialog was never shown");
}

TEST(Prompts, FileDialogsAndModalFormsFollowTheScript) {
  TApplication app;
  testsupport::ScriptedPrompts prompts(app);
  auto* main = app.CreateForm<TForm>();
  auto* open = main->Make<TOpenDialog>("OpenDialog");
  open->Filter = "All files (*.*)|*.*";
  // Expectations are used in the order given; std::nullopt stands for a cancelled dialog.
  prompts.ExpectOpenFile("/srv/lang/de.xml").ExpectOpenFile(std::nullopt).ExpectFolder("/var/mail");
  EXPECT_TRUE(open->Execute());
  EXPECT_EQ(open->FileName, "/srv/lang/de.xml");
  // The cancelled Execute returns false and leaves the earlier FileName as it was.
  EXPECT_FALSE(open->Execute());
  EXPECT_EQ(open->FileName, "/srv/lang/de.xml");
  std::string folder = "/tmp";
  // BrowseForFolder replaces the folder passed in with the scripted answer and returns true.
  EXPECT_TRUE(BrowseForFolder(main, "Browse for Folder", folder));
  EXPECT_EQ(folder, "/var/mail");

  auto* dialog = app.Make<TForm>("LoginForm");
  EXPECT_NONFATAL_FAILURE(
      {
        prompts.ExpectModal("LoginForm", [](TForm&) {});  // leaves it open
        EXPECT_EQ(dialog->ShowModal(), mrCancel);
      },
      "was left open");
  // With no modal expectation left, showing the form fails and names its class.
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(dialog->ShowModal(), mrCancel), "unexpected modal form TForm");
}

// A disabled timer does not fire however far the clock moves; once enabled, it fires once per
// interval until it is disabled.
TEST(Timers, FireAsTheClockAdvancesAndStopWhenDisabled) {
  TApplication app;
  auto* f = app.Make<TForm>("F");
  auto* timer = f->Make<TTimer>("Timer");
  timer->SetEnabled(false);
  timer->SetInterval(1000);
  int ticks = 0;
  timer->OnTimer = [&](TComponent*) {
    ++ticks;
    // A tick switches its timer off while it runs, as the main timer does.
    timer->SetEnabled(false);
    timer->SetEnabled(true);
  };
  auto start = app.Clock().Now();
  // The timer is disabled during these 5 s, so no tick happens.
  app.ManualClock().Advance(5s);
  EXPECT_EQ(ticks, 0);
  timer->SetEnabled(true);
  app.ManualClock().Advance(3500ms);
  EXPECT_EQ(ticks, 3);
  // The clock moved 5 s plus 3500 ms, 8500 ms in all.
  EXPECT_EQ(app.Clock().Now() - start, 8500ms);
  timer->SetEnabled(false);
  app.ManualClock().Advance(10s);
  EXPECT_EQ(ticks, 3);
}

// Advancing the clock runs the messages a tick posted before the next tick fires; freeing the form
// removes its timer from the clock.
TEST(Timers, MessagesPostedByATickRunBeforeTheNextTick) {
  TApplication app;
  auto* f = app.Make<TForm>("F");
  auto* timer = f->Make<TTimer>("Timer");
  timer->SetInterval(100);
  std::vector<std::string> log;
  timer->OnTimer = [&](TComponent*) {
    log.push_back("tick");
    f->PostMessage(1);
  };
  f->OnMessage(1, [&](TMessage&) { log.push_back("message"); });
  // 200 ms at a 100 ms interval gives two ticks, each followed by its own message.
  app.ManualClock().Advance(200ms);
  EXPECT_EQ(log, (std::vector<std::string>{"tick", "message", "tick", "message"}));
  f->Free();  // the timer goes with its form
  EXPECT_EQ(app.ManualClock().ActiveTimers(), 0);
}

// Busy cursors nest by counting and undo themselves when they leave scope. HandleException passes
// the text to OnException if one is set; without one, it shows a message box titled with the
// application title.
TEST(Application, BusyCursorNestsAndExceptionsGoToTheHandler) {
  TApplication app;
  {
    TBusyCursor outer;
    // Each live TBusyCursor adds one to BusyDepth, and each one removes it again when destroyed at
    // the end of the block.
    TBusyCursor inner;
    EXPECT_EQ(app.BusyDepth(), 2);
  }
  EXPECT_EQ(app.BusyDepth(), 0);
  std::string seen;
  app.OnException = [&](const std::string& text) { seen = text; };
  app.HandleException("Cannot create shell icon.");
  EXPECT_EQ(seen, "Cannot create shell icon.");
  // With the handler cleared, the next HandleException shows a message box, scripted here to be
  // answered with mrOk.
  app.OnException = nullptr;
  app.SetTitle("Corvane DezaZizuvi Administration");
  testsupport::ScriptedPrompts prompts(app);
  prompts.ExpectMessage("boom", mrOk, "Corvane DezaZizuvi Administration");
  app.HandleException("boom");
}

}  // namespace
