#include "download/POP3Replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(POP3Replies, StatusWordTimestampAndCount) {
  EXPECT_EQ(POP3StatusWord("+ok 2 320"), "+OK");
  EXPECT_EQ(POP3StatusWord("-ERR\r\nmore"), "-ERR");
  EXPECT_EQ(POP3StatusWord(""), "");
  EXPECT_TRUE(POP3ReplyOK("+Ok fine"));
  EXPECT_FALSE(POP3ReplyOK("+O"));

  EXPECT_EQ(POP3ApopTimestamp("+OK ready <1896.697170952@dbc.mtview.ca.us>"), "<1896.697170952@dbc.mtview.ca.us>");
  EXPECT_EQ(POP3ApopTimestamp("+OK a > b <x> <y>"), "<x>");
  EXPECT_EQ(POP3ApopTimestamp("+OK no end <abc"), "");
  // The timestamp never reaches into a second line, so it cannot carry a
  // line break into the APOP command.
  EXPECT_EQ(POP3ApopTimestamp("+OK <a\r\nb>"), "");

  const struct {
    const char* reply;
    int count;
  } counts[] = {{"+OK 2 320", 2},     {"+OK 0 0", 0},        {"+OK   7   9", 7}, {"+OK", -1},
                {"+OK x 3", -1},      {"+OK -1 0", -1},      {"+OK 12a 0", -1},  {"+OK 99999999999 0", -1},
                {"+OK 10000001 0", -1}, {"+OK 10000000\r\n", 10000000}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(POP3StatCount(c.reply), c.count);
  }
}

TEST(POP3Replies, ReplyEnds) {
  EXPECT_TRUE(POP3LineComplete("+OK\r\n"));
  EXPECT_FALSE(POP3LineComplete("+OK\r"));
  EXPECT_TRUE(POP3MultiLineComplete("+OK\r\n.\r\n"));
  EXPECT_TRUE(POP3MultiLineComplete("+OK\r\nSTLS\r\n.\r\n"));
  EXPECT_FALSE(POP3MultiLineComplete("+OK\r\nSTLS\r\n"));
  EXPECT_TRUE(POP3MultiLineComplete("-err no CAPA\r\n"));
  EXPECT_FALSE(POP3MultiLineComplete("-ERR no CAPA"));
}

// Feeds `stream` to a receiver in pieces of the given sizes (the last one
// repeated) and returns what it wrote.
struct Received {
  std::string written;
  TPOP3MessageReceiver::TResult result;
  std::size_t dropped;
};
Received Receive(const std::string& stream, const std::vector<std::size_t>& pieces) {
  Received out;
  TPOP3MessageReceiver receiver([&out](const char* data, std::size_t size) {
    out.written.append(data, size);
    return true;
  });
  std::size_t at = 0;
  std::size_t piece = 0;
  while (at < stream.size() && receiver.Result() == TPOP3MessageReceiver::TResult::NeedMore) {
    const std::size_t want = pieces[std::min(piece++, pieces.size() - 1)];
    const std::size_t n = std::min({want, stream.size() - at, receiver.ReceiveSpace()});
    std::copy_n(stream.data() + at, n, receiver.ReceiveArea());
    receiver.Received(n);
    at += n;
  }
  out.result = receiver.Result();
  out.dropped = receiver.Dropped();
  EXPECT_EQ(receiver.Written(), out.written.size());
  return out;
}

TEST(POP3MessageReceiver, FindsTheEndMarkerWhereverTheReceivesSplitIt) {
  const std::string small = "Subject: a\r\n\r\n..dotted\r\nbody\r\n.\r\n";
  // A message whose end marker straddles the 65,536-byte buffer boundary
  // by every amount from 1 to 4 bytes, one that ends exactly on it and one
  // that begins right behind it.
  std::vector<std::string> large;
  for (std::size_t before : {0, 1, 2, 3, 4, 5}) {
    const std::size_t fill = TPOP3MessageReceiver::kBufferSize - before;
    std::string text(fill, 'x');
    for (std::size_t i = 78; i + 1 < fill; i += 80) text[i] = '\r', text[i + 1] = '\n';
    large.push_back(text + "\r\n.\r\n");
  }
  struct Case {
    std::string name;
    std::string stream;
    std::vector<std::size_t> pieces;
  };
  std::vector<Case> cases = {
      {"whole", small, {4096}},
      {"one byte at a time", small, {1}},
      {"split inside the marker", small, {small.size() - 3, 3}},
      {"split before the dot", small, {small.size() - 3 - 2, 5}},
      {"empty message", ".\r\n", {1}},
      {"empty message whole", ".\r\n", {64}},
  };
  for (std::size_t i = 0; i < large.size(); ++i) {
    cases.push_back({"buffer boundary " + std::to_string(i), large[i], {2048}});
    cases.push_back({"buffer boundary odd pieces " + std::to_string(i), large[i], {1000, 7, 2048, 3}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Received got = Receive(c.stream, c.pieces);
    EXPECT_EQ(got.result, TPOP3MessageReceiver::TResult::Done);
    EXPECT_EQ(got.written.size(), c.stream.size());
    EXPECT_TRUE(got.written == c.stream);
  }
}

TEST(POP3MessageReceiver, StopsAtTheMarkerAndReportsAFailedWrite) {
  // A dot line inside the text is dot-stuffed and is no end; bytes behind
  // the marker are no part of the message.
  const Received got = Receive("a\r\n..\r\nb\r\n.\r\nNOISE", {4096});
  EXPECT_EQ(got.result, TPOP3MessageReceiver::TResult::Done);
  EXPECT_EQ(got.written, "a\r\n..\r\nb\r\n.\r\n");
  EXPECT_EQ(got.dropped, 5u);

  const Received open = Receive("a\r\nb\r\n.", {4096});
  EXPECT_EQ(open.result, TPOP3MessageReceiver::TResult::NeedMore);

  TPOP3MessageReceiver refusing([](const char*, std::size_t) { return false; });
  EXPECT_EQ(refusing.Feed("x\r\n.\r\n"), TPOP3MessageReceiver::TResult::WriteFailed);
  EXPECT_EQ(refusing.Written(), 0u);
  // A full buffer that cannot be written fails as well.
  TPOP3MessageReceiver full([](const char*, std::size_t) { return false; });
  EXPECT_EQ(full.Feed(std::string(TPOP3MessageReceiver::kBufferSize, 'y')), TPOP3MessageReceiver::TResult::WriteFailed);
  // A new message starts clean.
  full.Reset();
  EXPECT_EQ(full.Result(), TPOP3MessageReceiver::TResult::NeedMore);
}

}  // namespace
