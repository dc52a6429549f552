// A list thread sending one prepared message to the members: batches,
// the per-minute limit on an injected clock, one copy per member for
// SeparateTo and personalization, the rights filter, the sender and the
// list's own addresses, members without an account leaving the list,
// comments of the member file, and runs taken up again after a kill or a
// failed batch: only the members refused, at their retry times, until the
// bound.
#include "delivery/ListThread.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "delivery/ListDistribution.h"
#include "delivery/ListFixture.h"
#include "delivery/ListRunFile.h"
#include "foundation/LogUnit.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

class ListThreadRun : public listtest::ListFixture {
 protected:
  // Hands a copy of the message to a thread as the distribution does.
  void Send(const TAccountRecord& list, const std::string& text, const std::string& sender = "<poster@remote.example>") {
    const std::string copy = installation_.Write("temp/prepared.tmp", text);
    TListThread::Create(copy, false, false, false, list, 1, "example.com", installation_.Native("config/news.txt"),
                        sender);
    Settle();
    EXPECT_FALSE(fs::exists(copy)) << "the thread deletes its message";
    EXPECT_EQ(TempLeftovers(), std::vector<std::string>{}) << "member copies and personal copies are deleted";
  }
  // The time the runs keep is the test's: wallMinutes_ from a fixed start.
  void UseWallClock() {
    SetListClock({{}, {}, [this] {
                    return std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 50) +
                           std::chrono::minutes(wallMinutes_.load());
                  }});
  }
  std::atomic<std::int64_t> wallMinutes_{0};
};

// The log's lines, the SMTP log's summaries included.
class ListThreadLogCapture : public testsupport::LogCapture {
 public:
  ListThreadLogCapture() {
    TLogConfig config = *ServerLog().Config();
    config.Levels.fill(kLogDetail | kLogSummary);
    SetLogConfig(config);
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : Lines()) n += line.find(text) != std::string::npos;
    return n;
  }
};

// The run's files beside the message copy.
std::vector<std::string> RunFiles(const std::string& temp) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(temp)) {
    const std::string name = e.path().filename().string();
    if (name.find(".list") != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// How many "To: " lines name each address, over every queue file.
std::map<std::string, int> CopiesPerAddress(const std::vector<std::string>& queued) {
  std::map<std::string, int> copies;
  for (const std::string& q : queued) {
    const std::string head = q.substr(0, q.find("\r\n\r\n"));
    for (std::size_t at = 0; (at = head.find("To: <", at)) != std::string::npos; at += 5)
      if (at == 0 || head[at - 1] == '\n') ++copies[head.substr(at + 5, head.find('>', at) - at - 5)];
  }
  return copies;
}

TEST_F(ListThreadRun, TwoHundredFiftyMembersGoInBatchesOfAHundred) {
  Members(listtest::ListFixture::RemoteMembers(250));
  Send(List(), Text("hello"));
  EXPECT_EQ(BatchSizes(), (std::vector<int>{100, 100, 50}));
  for (const std::string& q : AllQueued()) {
    EXPECT_NE(q.find("From: <>\r\n"), std::string::npos) << "ListSender 0 sends from the null sender";
  }
}

TEST_F(ListThreadRun, MaxBatchSendsAndWaitsForTheNextMinute) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  int sleeps = 0;
  std::vector<std::size_t> queuedAtSleep;
  SetListClock({[&] { return now; },
                [&] {
                  if (sleeps++ % 60 == 0) queuedAtSleep.push_back(AllQueued().size());
                  now += std::chrono::seconds(1);
                },
                {}});
  // Local members never count against the limit.
  Members(listtest::ListFixture::RemoteMembers(25) + "john@example.com\r\nmary@example.com\r\n");
  Send(List([](TAccountRecord& r) { r.SetMaxBatch(10); }), Text("limited"));
  EXPECT_EQ(BatchSizes(), (std::vector<int>{10, 10, 5}));
  EXPECT_EQ(sleeps, 120) << "two waits of a minute in one-second steps";
  EXPECT_EQ(queuedAtSleep, (std::vector<std::size_t>{1, 2})) << "each wait follows a send";
  EXPECT_EQ(Box("john").size(), 1u);
}

TEST_F(ListThreadRun, SeparateToPutsEachMemberInTo) {
  Members("Ann Smith <ann@remote.example>\r\nbob@remote.example;3\r\n");
  Send(List([](TAccountRecord& r) { r.SetSeparateTo(true); }), Text("each"));
  const auto queued = AllQueued();
  ASSERT_EQ(queued.size(), 2u);
  std::vector<std::string> tos;
  for (const std::string& q : queued) {
    EXPECT_EQ(ToLines(q), 1);
    const std::size_t at = q.find("\r\nTo: ", q.find("\r\nFrom: P"));
    ASSERT_NE(at, std::string::npos) << q;
    tos.push_back(q.substr(at + 6, q.find("\r\n", at + 2) - at - 6));
  }
  std::sort(tos.begin(), tos.end());
  EXPECT_EQ(tos, (std::vector<std::string>{"Ann Smith <ann@remote.example>", "bob@remote.example"}));
}

TEST_F(ListThreadRun, PersonalizedCopiesCarryEachMembersData) {
  Members("a@remote.example;;name=J%C3%B6rg+X\r\nb@remote.example;;other=1\r\n");
  Send(List([](TAccountRecord& r) { r.SetListFlags(1); }), Text("hi", "Dear {{Name}}, {{Unknown}}.\r\n"));
  const auto queued = AllQueued();
  ASSERT_EQ(queued.size(), 2u);
  std::vector<std::string> lines;
  for (const std::string& q : queued) {
    const std::size_t at = q.find("Dear ");
    ASSERT_NE(at, std::string::npos);
    lines.push_back(q.substr(at, q.find("\r\n", at) - at));
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"Dear , .", "Dear J\xC3\xB6rg X, ."}));
}

TEST_F(ListThreadRun, RightsSenderAndTheListsOwnAddressesChooseTheRecipients) {
  Members(
      "John <john@example.com>;5\r\n"       // digest only: not on a normal run
      "mary@example.com;2\r\n"              // post only
      "poster@remote.example\r\n"           // the sender
      "*@remote.example\r\n"                // a pattern decides posting only
      "news@example.com\r\nANNOUNCE@example.com;1\r\n[news@example.com]\r\n"  // the list itself
      "keep@remote.example;1\r\n");
  Send(List([](TAccountRecord& r) { r.SetDefaultRights(2); }), Text("who"));
  auto queued = AllQueued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(ToLines(queued[0]), 1);
  EXPECT_NE(queued[0].find("To: <keep@remote.example>\r\n"), std::string::npos);
  EXPECT_TRUE(Box("john").empty());
  EXPECT_TRUE(Box("mary").empty());

  fs::remove_all(installation_.Native("mail/forward"));
  Members("poster@remote.example\r\nmary@example.com\r\n");
  Send(List([](TAccountRecord& r) { r.SetSendToSender(true); }), Text("me too"));
  EXPECT_EQ(AllQueued().size(), 1u) << "SendToSender includes the sender";
  EXPECT_EQ(Box("mary").size(), 1u) << "default rights 0 receive";
}

TEST_F(ListThreadRun, ALocalMemberWithoutAnAccountLeavesAtTheNextMessage) {
  Members("john@example.com\r\nghost@example.com\r\n");
  const TAccountRecord list = List([](TAccountRecord& r) { r.SetRemoveDead(true); });
  Send(list, Text("first"));
  EXPECT_EQ(TempDir::read(installation_.Native("config/news.txt.rem")), "ghost@example.com\r\n");
  Send(list, Text("second"));
  EXPECT_EQ(TempDir::read(installation_.Native("config/news.txt")), "john@example.com\r\n");
  EXPECT_FALSE(fs::exists(installation_.Native("config/news.txt.rem")));
  EXPECT_EQ(Box("john").size(), 2u);

  // Without RemoveDead nothing is written.
  Members("ghost@example.com\r\n");
  Send(List([](TAccountRecord& r) { r.SetRemoveDead(false); }), Text("third"));
  EXPECT_FALSE(fs::exists(installation_.Native("config/news.txt.rem")));
}

TEST_F(ListThreadRun, CommentsOfTheMemberFileAreNoMembers) {
  Members("#gone@remote.example\r\n"
          "mary@example.com # a note\r\n"
          "  \r\n"
          "// all of it a comment\r\n"
          "john@example.com;1 /* receives only */\r\n"
          "keep@remote.example\r\n");
  Send(List(), Text("comments"));
  const auto queued = AllQueued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(ToLines(queued[0]), 1) << queued[0];
  EXPECT_NE(queued[0].find("To: <keep@remote.example>\r\n"), std::string::npos);
  EXPECT_EQ(Box("mary").size(), 1u);
  EXPECT_EQ(Box("john").size(), 1u);
}

// A batch that cannot be queued stays in the run for the members the queue
// refused; the run is taken up again, when its retry time has come, and
// sends them until everybody has the message once. The local member, whose
// delivery worked, is no failure and gets it once.
TEST_F(ListThreadRun, ABatchThatFailsStaysInTheRunAndIsSentWhenTheRunIsTakenUp) {
  UseWallClock();
  Members(listtest::ListFixture::RemoteMembers(250) + "john@example.com\r\n");
  const TAccountRecord list = List();
  installation_.Write("mail/forward", "a file where the queue folder should be");
  const std::string copy = installation_.Write("temp/prepared.tmp", Text("held"));
  ASSERT_TRUE(TListThread::Create(copy, false, false, false, list, 1, "example.com",
                                  installation_.Native("config/news.txt"), "<poster@remote.example>"));
  Settle();
  EXPECT_EQ(Box("john").size(), 1u);
  EXPECT_EQ(RunFiles(installation_.Native("temp")),
            (std::vector<std::string>{"prepared.tmp.listlock", "prepared.tmp.listmembers", "prepared.tmp.listrun"}));
  EXPECT_TRUE(fs::exists(copy)) << "the run keeps its message";
  TListRun run;
  ASSERT_TRUE(ParseListRun(installation_.Read("temp/prepared.tmp.listrun"), run));
  EXPECT_EQ(run.Next, 251u);
  EXPECT_EQ(run.Failed, (std::vector<TListRunRange>{{0, 250}}));
  EXPECT_EQ(run.Attempts, 1u);
  EXPECT_EQ(run.FirstFailure, run.LastAttempt);

  // Not before its time; then, while the queue is still blocked, taking the
  // run up keeps it.
  wallMinutes_ += kListRetryMinutes - 1;
  EXPECT_EQ(ResumeListRuns(), 0);
  wallMinutes_ += 1;
  EXPECT_EQ(ResumeListRuns(), 1);
  Settle();
  EXPECT_TRUE(fs::exists(installation_.Native("temp/prepared.tmp.listrun")));
  ASSERT_TRUE(ParseListRun(installation_.Read("temp/prepared.tmp.listrun"), run));
  EXPECT_EQ(run.Failed, (std::vector<TListRunRange>{{0, 250}}));
  EXPECT_EQ(run.Attempts, 2u);
  EXPECT_EQ(Box("john").size(), 1u);

  // The next distribution of the list takes the run up before it sends.
  fs::remove(installation_.Native("mail/forward"));
  wallMinutes_ += kListRetryMinutes;
  TSMTPConnection next = Message(Text("next"));
  EXPECT_EQ(DistributeListMessage(next, list, "news@example.com"), 1);
  Settle();
  EXPECT_EQ(RunFiles(installation_.Native("temp")), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(copy));
  const std::vector<std::string> queued = AllQueued();
  std::map<std::string, int> held, following;
  for (const std::string& q : queued) {
    EXPECT_LE(ToLines(q), kListBatchSize);
    for (const auto& [address, n] : CopiesPerAddress({q})) (q.find("Subject: held") != std::string::npos ? held : following)[address] += n;
  }
  EXPECT_EQ(std::count_if(queued.begin(), queued.end(),
                          [](const std::string& q) { return q.find("Subject: held") != std::string::npos; }),
            3)
      << "the members sent again go in batches of up to a hundred";
  for (int i = 0; i < 250; ++i) {
    const std::string member = "m" + std::to_string(i) + "@remote.example";
    EXPECT_EQ(held[member], 1) << member;
    EXPECT_EQ(following[member], 1) << member;
  }
  EXPECT_EQ(Box("john").size(), 2u) << "the held message once, then the next one";
}

// One local member whose mailbox folder is a file fails every message of a
// list of twenty remote members. The queue took the remote members' copies,
// so they are no failure: each gets each message once. Each message keeps a
// run for the local member alone, tried again only when its time has come
// (not by every distribution), and ended at the bound with a log line
// naming the member given up, its files removed.
TEST_F(ListThreadRun, AFailingLocalMemberIsTriedAloneAndItsRunsEndAtTheBound) {
  ListThreadLogCapture log;
  UseWallClock();
  constexpr int kRemote = 20;
  constexpr int kMessages = 60;
  Members(listtest::ListFixture::RemoteMembers(kRemote) + "john@example.com\r\n");
  fs::remove_all(installation_.Native("mail/example.com/john"));
  installation_.Write("mail/example.com/john", "a file where the mailbox folder should be");
  const TAccountRecord list = List();
  const std::string temp = installation_.Native("temp");
  std::map<std::string, int> once;
  for (int i = 0; i < kRemote; ++i) once["m" + std::to_string(i) + "@remote.example"] = kMessages;

  for (int m = 0; m < kMessages; ++m) {
    TSMTPConnection message = Message(Text("message " + std::to_string(m)));
    ASSERT_EQ(DistributeListMessage(message, list, "news@example.com"), 1);
    Settle();
    EXPECT_EQ(ResumeListRuns(), 0) << "message " << m << ": every kept run was tried just now or is not due";
    Settle();
    wallMinutes_ += 1;
  }
  ASSERT_EQ(CopiesPerAddress(AllQueued()), once);
  EXPECT_EQ(RunFiles(temp).size(), 3u * kMessages) << "a run kept for each message";
  EXPECT_EQ(log.Count("gave up"), 0);

  // Steps long enough that the attempts reach the bound in both respects.
  constexpr int kStep = std::max(kListRetryMinutes, kListRetrySpanMinutes / (kListRetryAttempts - 1) + 1);
  int rounds = 0;
  while (!RunFiles(temp).empty() && rounds < 3 * kListRetryAttempts) {
    wallMinutes_ += kStep;
    EXPECT_EQ(ResumeListRuns(), kMessages) << "round " << rounds;
    Settle();
    ++rounds;
    // Each run has failed at least rounds + 1 times by now.
    if (rounds + 1 < kListRetryAttempts) {
      ASSERT_EQ(RunFiles(temp).size(), 3u * kMessages) << "round " << rounds;
    }
  }
  EXPECT_EQ(RunFiles(temp), std::vector<std::string>{});
  EXPECT_LE(rounds, kListRetryAttempts);
  EXPECT_EQ(TempLeftovers(), std::vector<std::string>{});
  EXPECT_EQ(log.Count("news@example.com: gave up on john@example.com"), kMessages);
  EXPECT_EQ(CopiesPerAddress(AllQueued()), once) << "the retries sent the remote members nothing";
  EXPECT_EQ(ResumeListRuns(), 0);
}

// A kept run ends at its bound in both respects: not before
// kListRetryAttempts failed attempts, however long they took, nor before
// they span kListRetrySpanMinutes, however many they were.
TEST_F(ListThreadRun, AKeptRunEndsOnlyWhenItsAttemptsReachTheBoundInCountAndSpan) {
  ListThreadLogCapture log;
  UseWallClock();
  Members("john@example.com\r\nm0@remote.example\r\n");
  fs::remove_all(installation_.Native("mail/example.com/john"));
  installation_.Write("mail/example.com/john", "a file where the mailbox folder should be");
  const TAccountRecord list = List();
  struct Case {
    int step;      // minutes between attempts
    int attempts;  // the attempt that ends the run
  } cases[] = {
      {kListRetryMinutes, std::max(kListRetryAttempts, kListRetrySpanMinutes / kListRetryMinutes + 1)},
      {kListRetrySpanMinutes, kListRetryAttempts},
  };
  for (const Case& c : cases) {
    const std::string copy = installation_.Write("temp/prepared.tmp", Text("bound"));
    ASSERT_TRUE(TListThread::Create(copy, false, false, false, list, 1, "example.com",
                                    installation_.Native("config/news.txt"), "<poster@remote.example>"));
    Settle();
    for (int attempt = 2; attempt <= c.attempts; ++attempt) {
      ASSERT_TRUE(fs::exists(copy)) << "step " << c.step << ": ended before attempt " << attempt;
      wallMinutes_ += c.step;
      ASSERT_EQ(ResumeListRuns(), 1) << "step " << c.step << ", attempt " << attempt;
      Settle();
    }
    EXPECT_FALSE(fs::exists(copy)) << "step " << c.step;
    EXPECT_EQ(RunFiles(installation_.Native("temp")), std::vector<std::string>{}) << "step " << c.step;
    EXPECT_TRUE(log.Contains("news@example.com: gave up on john@example.com after " + std::to_string(c.attempts) +
                             " failed attempts"))
        << "step " << c.step;
  }
  EXPECT_EQ(CopiesPerAddress(AllQueued())["m0@remote.example"], 2) << "one copy of each message";
}

// The program takes up the runs it finds at every settings load (at start,
// Reload Config, a restore): a run still in flight on its own thread holds
// its lock, so a load meanwhile takes nothing up and no member gets the
// message twice.
TEST_F(ListThreadRun, ATakeUpWhileARunIsInFlightSendsNoMemberTwice) {
  Members(listtest::ListFixture::RemoteMembers(250));
  // A per-minute limit of one batch: the run waits after its first batch.
  const TAccountRecord list = List([](TAccountRecord& r) { r.SetMaxBatch(kListBatchSize); });
  std::promise<void> inFlight, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> paused{false};
  std::atomic<std::int64_t> seconds{3600};
  SetListClock({[&] { return std::chrono::steady_clock::time_point{} + std::chrono::seconds(seconds.load()); },
                [&] {
                  if (!paused.exchange(true)) {
                    inFlight.set_value();
                    released.wait();
                  }
                  seconds += 60;
                },
                {}});
  const std::string copy = installation_.Write("temp/prepared.tmp", Text("in flight"));
  ASSERT_TRUE(TListThread::Create(copy, false, false, false, list, 1, "example.com",
                                  installation_.Native("config/news.txt"), "<poster@remote.example>"));
  const bool reached = inFlight.get_future().wait_for(std::chrono::seconds(120)) == std::future_status::ready;
  const int taken = reached ? ResumeListRuns() : -1;
  const std::size_t queuedMeanwhile = AllQueued().size();
  release.set_value();
  Settle();
  ASSERT_TRUE(reached) << "the run never waited after its first batch";
  EXPECT_EQ(taken, 0) << "the run in flight is left to its thread";
  EXPECT_EQ(queuedMeanwhile, 1u);
  EXPECT_EQ(BatchSizes(), (std::vector<int>{100, 100, 50}));
  for (const auto& [address, n] : CopiesPerAddress(AllQueued())) EXPECT_EQ(n, 1) << address;
  EXPECT_EQ(CopiesPerAddress(AllQueued()).size(), 250u);
  EXPECT_EQ(RunFiles(installation_.Native("temp")), std::vector<std::string>{});
}

// A run that cannot be recorded is not started: the caller keeps the message.
TEST_F(ListThreadRun, ARunThatCannotBeRecordedLeavesTheMessageWithTheCaller) {
  Members("keep@remote.example\r\n");
  const TAccountRecord list = List();
  fs::create_directories(installation_.Native("temp/prepared.tmp.listrun"));
  const std::string copy = installation_.Write("temp/prepared.tmp", Text("not recorded"));
  EXPECT_FALSE(TListThread::Create(copy, false, false, false, list, 1, "example.com",
                                   installation_.Native("config/news.txt"), "<poster@remote.example>"));
  Settle();
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(AllQueued().empty());
  fs::remove(installation_.Native("temp/prepared.tmp.listrun"));
  EXPECT_EQ(RunFiles(installation_.Native("temp")), std::vector<std::string>{});
}

// Processes that run one list message are killed and started again until
// the run ends: every member has the message, and a second copy goes only
// to a whole batch that was in flight at a kill. Each process reports every
// batch it has queued and recorded (the list clock's wait for the next
// minute, with a per-minute limit of one batch), waits there for the test's
// word, and is killed after a varied number of reports: either while it
// waits (a batch boundary: nothing may be sent again) or right after it
// was let go, or right after it took the run up (somewhere in the next
// batch). The kills follow the reports, not the machine's speed.
TEST_F(ListThreadRun, ARunKilledAtRandomPointsReachesEveryMemberAndRepeatsOnlyBatchesInFlight) {
  constexpr int kMembers = 1000;
  Members(listtest::ListFixture::RemoteMembers(kMembers));
  const TAccountRecord list = List([](TAccountRecord& r) { r.SetMaxBatch(kListBatchSize); });
  // A message large enough that writing a batch's queue file takes a while.
  std::string body;
  for (int i = 0; i < 2000; ++i) body += std::string(60, 'a' + i % 26) + "\r\n";
  const std::string copy = installation_.Write("temp/prepared.tmp", Text("again and again", body));

  // A process whose run ended has closed its end of "go": the go-ahead
  // written to it then must fail, not end this test with SIGPIPE.
  struct TIgnoreSigPipe {
    TIgnoreSigPipe() {
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGPIPE, &ignore, &saved);
    }
    ~TIgnoreSigPipe() { ::sigaction(SIGPIPE, &saved, nullptr); }
    struct sigaction ignore {}, saved {};
  } const ignoreSigPipe;
  std::mt19937 random(std::random_device{}());
  int kills = 0, killsInFlight = 0;
  bool ended = false;
  for (int round = 0; !ended && round < 100; ++round) {
    // A process killed after its run had ended leaves nothing to send.
    if (round > 0 && !fs::exists(copy)) {
      ended = true;
      break;
    }
    int reports[2], go[2];
    ASSERT_EQ(::pipe(reports), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(reports[0]);
      ::close(go[1]);
      std::atomic<std::int64_t> seconds{3600};
      SetListClock({[&] { return std::chrono::steady_clock::time_point{} + std::chrono::seconds(seconds.load()); },
                    [&] {
                      (void)!::write(reports[1], "b", 1);
                      char word = 0;
                      (void)!::read(go[0], &word, 1);
                      seconds += 60;
                    },
                    {}});
      // The first process takes the message as a distribution does; the
      // others take the run up as a program start does.
      const bool taken = round == 0 ? TListThread::Create(copy, false, false, false, list, 1, "example.com",
                                                          installation_.Native("config/news.txt"),
                                                          "<poster@remote.example>")
                                    : ResumeListRuns() >= 0;
      (void)!::write(reports[1], taken ? "T" : "F", 1);
      WaitForListThreads(std::chrono::seconds(300));
      ::_exit(taken ? 0 : 3);
    }
    ::close(reports[1]);
    ::close(go[0]);
    // The first two rounds stop at a boundary, so at least two kills leave
    // a run to take up.
    const bool atBoundary = round < 2 || round % 2 == 0;
    const int wanted = std::uniform_int_distribution<int>(atBoundary ? 1 : 0, 3)(random);
    bool taken = false, exited = false, guardPassed = false;
    int seen = 0;
    while (!(taken && seen >= wanted)) {
      pollfd ready{reports[0], POLLIN, 0};
      if (::poll(&ready, 1, 300000) <= 0) {
        guardPassed = true;
        break;
      }
      char report = 0;
      if (::read(reports[0], &report, 1) != 1) {
        exited = true;
        break;
      }
      ASSERT_NE(report, 'F') << "round " << round;
      if (report == 'T') taken = true;
      if (report == 'b' && ++seen < wanted) (void)!::write(go[1], "g", 1);
    }
    // Let go, the process is somewhere in its next batch when the kill lands.
    if (!atBoundary && seen > 0) (void)!::write(go[1], "g", 1);
    int status = 0;
    if (!exited) ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(reports[0]);
    ::close(go[1]);
    ASSERT_FALSE(guardPassed) << "round " << round << ": no report for five minutes";
    if (WIFSIGNALED(status)) {
      if (fs::exists(copy)) {
        ++kills;
        if (!atBoundary) ++killsInFlight;
      }
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      ended = true;
    }
  }
  ASSERT_TRUE(ended) << "the run never ended";
  EXPECT_GE(kills, 2);
  // What a kill while the run removed its files left goes at the next start.
  EXPECT_EQ(ResumeListRuns(), 0);
  EXPECT_EQ(RunFiles(installation_.Native("temp")), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(copy));

  const std::vector<std::string> queued = AllQueued();
  const std::map<std::string, int> copies = CopiesPerAddress(queued);
  for (int i = 0; i < kMembers; ++i)
    EXPECT_GE(copies.count("m" + std::to_string(i) + "@remote.example"), 1u) << "m" << i;
  // Every queue file is one whole batch; a batch queued twice was in flight
  // at a kill, and a kill has at most one batch in flight.
  std::map<std::string, int> batches;
  for (const std::string& q : queued) {
    EXPECT_EQ(ToLines(q), 100);
    ++batches[q.substr(0, q.find("\r\n\r\n")).substr(q.find("To: <"))];
  }
  EXPECT_EQ(batches.size(), 10u);
  EXPECT_LE(queued.size(), 10u + static_cast<std::size_t>(killsInFlight)) << "a kill at a boundary repeats nothing";
  for (const auto& [head, n] : copies) EXPECT_LE(n, 1 + killsInFlight) << head;
}

}  // namespace
