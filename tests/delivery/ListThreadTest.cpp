// A list thread sending one prepared message to the members: batches,
// the per-minute limit on an injected clock, one copy per member for
// SeparateTo and personalization, the rights filter, the sender and the
// list's own addresses, and members without an account leaving the list.
#include "delivery/ListThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "delivery/ListFixture.h"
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
};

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
                }});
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

}  // namespace
