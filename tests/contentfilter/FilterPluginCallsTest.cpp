// Filter plug-ins: what one call hands a plug-in, how its reply buffer is
// read (also when the plug-in claims more than it may), and a library
// loaded for one message by an account or a route.
#include "contentfilter/FilterPluginCalls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "message/SMTPConnection.h"
#include "platform/DynamicLibrary.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using namespace std::string_literals;

// Builds the spool file handed to the plug-in. A non-empty mode adds an X-Test-Plugin header,
// which is what makes the test plug-in pass, refuse or reply differently from case to case. The
// text ends with the "\r\n.\r\n" terminator.
std::string FilterCallMessage(const std::string& mode) {
  std::string text = "From: a@remote.example\r\nTo: b@example.com\r\n";
  if (!mode.empty()) text += "X-Test-Plugin: " + mode + "\r\n";
  return text + "Subject: s\r\n\r\nbody\r\n.\r\n";
}

// A reply buffer made of items (tag, declared length, value bytes).
struct TFilterReplyItem {
  std::uint16_t Tag;
  std::uint16_t Length;
  std::string Value;
};
// Writes each item as a little-endian 16-bit tag and a 16-bit length, followed by the value bytes
// exactly as given, so a declared length can differ from the bytes really there. For example {500,
// 4, "451\0"} becomes F4 01 04 00 '4' '5' '1' 00, eight bytes.
std::string FilterReplyBuffer(const std::vector<TFilterReplyItem>& items) {
  std::string out;
  for (const TFilterReplyItem& item : items) {
    out += static_cast<char>(item.Tag & 0xFF);
    out += static_cast<char>(item.Tag >> 8);
    out += static_cast<char>(item.Length & 0xFF);
    out += static_cast<char>(item.Length >> 8);
    out += item.Value;
  }
  return out;
}

TEST(FilterPluginCalls, TheExtendedEntrysRepliesAreReadWithinTheirBuffer) {
  std::string error;
  TDynamicLibrary plugin = TDynamicLibrary::Open(CORVANE_TEST_FILTER_PLUGIN, error);
  ASSERT_TRUE(plugin.Loaded()) << error;
  const auto entry = plugin.Entry<TFilterProc2Function>(CORVANE_FILTER_PROC2);
  ASSERT_NE(entry, nullptr);
  testsupport::TempDir dir;
  struct Case {
    const char* mode;
    std::int32_t answer;
    const char* reply;
  } cases[] = {
      {"", 0, ""},
      {"refuse", 1, ""},
      {"full", 1, "550 5.7.1 Blocked by test"},
      {"text", 1, "554 5.7.1 Text only"},
      // Claims 5,000 bytes; the text item runs past the 1,024 of the buffer.
      {"overlong", 1, "451 "},
      // Claims 12 bytes; the text item starts inside them and ends outside.
      {"pastend", 1, "550 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string file = dir.write("msg.tmp", FilterCallMessage(c.mode));
    // Starts as "stale" so that the passing first case shows the call clears the reply rather than
    // leaving it.
    std::string reply = "stale";
    // No connection record is given, so the plug-in gets only the message file and the end item,
    // as the first recorded line shows below.
    EXPECT_EQ(RunFilterPlugins(entry, FilterBlock("<a@remote.example>", "<b@example.com>", file), nullptr, reply),
              c.answer);
    // In the overlong and pastend cases only the code item survives: the text item that runs past
    // the 1,024-byte buffer, or past the claimed 12 bytes, is dropped.
    EXPECT_EQ(reply, c.reply);
  }
  // Without a record only the message file and the end item are passed.
  const std::string calls = testsupport::TempDir::read(dir.file("msg.tmp.calls"));
  EXPECT_EQ(calls.substr(0, calls.find('\n') + 1), "proc2 7=" + dir.file("msg.tmp") + " 0=\n");
  std::string reply;
  // A null entry point counts as a pass and returns 0.
  EXPECT_EQ(RunFilterPlugins(nullptr, FilterBlock("", "", ""), nullptr, reply), 0);
}

TEST(FilterPluginCalls, ReplyItemsAreFoundByTagAndCutAtTheirZeroByte) {
  // The items are out of tag order. The 501 item takes 4+6=10 bytes and the 500 item 4+4=8, so the
  // length of 18 in the fourth case ends exactly before the text item. The text's zero byte cuts
  // off the "junk" after it.
  const std::string full = FilterReplyBuffer({{501, 6, "4.2.0\0"s}, {500, 4, "451\0"s}, {502, 12, " wait\0junk  "s}, {0, 1, "\0"s}});
  struct Case {
    const char* name;
    std::string buffer;
    std::int32_t length;
    std::string reply;
  } cases[] = {
      {"any order, text ends at its zero byte", full, static_cast<std::int32_t>(full.size()), "451 4.2.0 wait"},
      {"a length of 0 means no items", full, 0, ""},
      {"a negative length means no items", full, -5, ""},
      {"the length ends before the text item", full, 18, "451 4.2.0 "},
      {"items after the end tag are not read", FilterReplyBuffer({{0, 1, "\0"s}, {502, 3, "no\0"s}}), 64, ""},
      {"a value longer than 255 is cut, and so is the reply", FilterReplyBuffer({{502, 301, std::string(300, 'x') + '\0'}}),
       1024, ("554 5.7.1 " + std::string(255, 'x')).substr(0, 255)},
      {"a buffer shorter than its claimed length", FilterReplyBuffer({{500, 4, "550\0"s}, {502, 40, "short"s}}), 1024, "550 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The length argument bounds what is read, not the string size. An item reaching past that
    // length, or past the bytes really present, is left out, as the last case shows.
    EXPECT_EQ(FilterReplyText(c.buffer, c.length), c.reply);
  }
}

TEST(FilterPluginCalls, ALibraryIsLoadedForOneCallWithTheRecordsItems) {
  testsupport::TempDir dir;
  // The sender, recipients, host, address and flags set here are what the extended entry receives
  // as the numbered items in the first case's expected line.
  TSMTPConnection record;
  record.Sender = "<a@remote.example>";
  record.Recipients = "<b@example.com>;<c@example.com>;";
  record.RemoteHost = "client.remote.example";
  record.HasRemoteIP = true;
  record.RemoteIP = "192.0.2.7";
  record.SmtpAuth = true;
  record.Secure = true;
  struct Case {
    const char* name;
    const char* library;
    const char* mode;
    bool loaded;
    bool verdict;
    const char* call;  // the line the plug-in recorded; empty: none
  } cases[] = {
      {"extended entry passes", CORVANE_TEST_FILTER_PLUGIN, "", true, false,
       "proc2 1=192.0.2.7 2=<a@remote.example> 3=<b@example.com>;<c@example.com>; 6=client.remote.example "
       "9=client.remote.example 8=1 10=0 11=1 7=FILE 0="},
      {"extended entry refuses", CORVANE_TEST_FILTER_PLUGIN, "refuse", true, true, nullptr},
      {"plain entry", CORVANE_TEST_FILTER_PLUGIN_PLAIN, "refuse", true, true,
       "proc <a@remote.example> | <b@example.com>;<c@example.com>;"},
      {"no entry points", CORVANE_TEST_FILTER_PLUGIN_NONE, "refuse", false, false, ""},
      {"no library", "/nonexistent/filter.so", "refuse", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.write("msg.tmp", FilterCallMessage(c.mode));
    // Removes the previous case's call log so each case reads only its own line, and an expected
    // "" shows the library was never called.
    std::filesystem::remove(file + ".calls");
    record.MessageFile = file;
    testsupport::LogCapture log;
    // Starts opposite to the expected verdict so each case proves RunFilterLibrary wrote it. Even
    // a library that never loads leaves it false.
    bool verdict = !c.verdict;
    // The return value tells whether the library was loaded and called, apart from the verdict
    // itself.
    EXPECT_EQ(RunFilterLibrary(record, c.library, true, verdict), c.loaded);
    EXPECT_EQ(verdict, c.verdict);
    if (c.call != nullptr) {
      std::string expected = c.call;
      // Replaces the word FILE in the expected line with the message path, which is known only
      // once the folder exists.
      if (const std::size_t at = expected.find("FILE"); at != std::string::npos) expected.replace(at, 4, file);
      EXPECT_EQ(testsupport::TempDir::read(file + ".calls"), expected.empty() ? "" : expected + "\n");
    }
    // A path that cannot be opened is reported in the log under "LoadLibrary".
    if (std::string(c.name) == "no library") {
      EXPECT_TRUE(log.Contains("LoadLibrary"));
    }
  }
}

}  // namespace
