// A stand-in filter plug-in for the tests of the plug-in list and calls. Built three
// times: with both entry points (the extended one is used), with the plain
// entry alone (CORVANE_PLUGIN_PLAIN_ONLY) and with none (CORVANE_PLUGIN_NONE).
//
// It passes a message unless the message file holds a line
// "X-Test-Plugin: <mode>"; the mode picks the refusal and its reply:
//   refuse    refuses without reply items
//   full      items 500 "550", 501 "5.7.1", 502 "  Blocked by test  "
//   text      item 502 "Text only"
//   overlong  claims 5,000 bytes; item 500 "451", then an item 502 whose
//             length runs past the buffer
//   pastend   claims 12 bytes; item 500 "550", then item 502 starting
//             inside them and ending after them
//   held      waits until a file of the message file's name + ".go"
//             exists (a minute at the most), then refuses like "full"
// Each call appends the tags it was given (and the plain block's fields) to
// the message file's name + ".calls".
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "contentfilter/FilterPluginContract.h"

namespace {

[[maybe_unused]] std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

[[maybe_unused]] std::string ModeOf(const std::string& messageFile) {
  const std::string text = ReadFile(messageFile);
  const std::string key = "X-Test-Plugin: ";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const std::size_t end = text.find_first_of("\r\n", at);
  return text.substr(at + key.size(), end - at - key.size());
}

[[maybe_unused]] void Record(const std::string& messageFile, const std::string& line) {
  std::ofstream(messageFile + ".calls", std::ios::app) << line << "\n";
}

[[maybe_unused]] std::size_t PutItem(uint8_t* reply, std::size_t pos, uint16_t tag, const std::string& value, std::size_t length) {
  reply[pos] = static_cast<uint8_t>(tag & 0xFF);
  reply[pos + 1] = static_cast<uint8_t>(tag >> 8);
  reply[pos + 2] = static_cast<uint8_t>(length & 0xFF);
  reply[pos + 3] = static_cast<uint8_t>(length >> 8);
  std::memcpy(reply + pos + 4, value.data(), value.size());
  reply[pos + 4 + value.size()] = 0;
  return pos + 4 + value.size() + 1;
}

[[maybe_unused]] std::size_t PutItem(uint8_t* reply, std::size_t pos, uint16_t tag, const std::string& value) {
  return PutItem(reply, pos, tag, value, value.size() + 1);
}

}  // namespace

extern "C" {

#if !defined(CORVANE_PLUGIN_NONE) && !defined(CORVANE_PLUGIN_PLAIN_ONLY)
__attribute__((visibility("default"))) int32_t SolvendFilterProc2(const uint8_t* items, uint8_t* reply,
                                                                  int32_t* replyLength) {
  std::string messageFile;
  std::string tags;
  std::size_t pos = 0;
  for (;;) {
    const uint16_t tag = static_cast<uint16_t>(items[pos] | (items[pos + 1] << 8));
    const uint16_t length = static_cast<uint16_t>(items[pos + 2] | (items[pos + 3] << 8));
    const std::string value(reinterpret_cast<const char*>(items + pos + 4), length ? length - 1 : 0);
    tags += (tags.empty() ? "" : " ") + std::to_string(tag) + "=" + value;
    if (tag == CORVANE_FILTER_TAG_MESSAGE_FILE) messageFile = value;
    if (tag == CORVANE_FILTER_TAG_END) break;
    pos += 4 + length;
  }
  Record(messageFile, "proc2 " + tags);
  const std::string mode = ModeOf(messageFile);
  if (mode.empty()) return 0;
  if (mode == "held") {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!std::ifstream(messageFile + ".go") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::size_t at = 0;
  if (mode == "full" || mode == "held") {
    at = PutItem(reply, at, CORVANE_FILTER_REPLY_CODE, "550");
    at = PutItem(reply, at, CORVANE_FILTER_REPLY_STATUS, "5.7.1");
    at = PutItem(reply, at, CORVANE_FILTER_REPLY_TEXT, "  Blocked by test  ");
    *replyLength = static_cast<int32_t>(PutItem(reply, at, CORVANE_FILTER_TAG_END, ""));
  } else if (mode == "text") {
    at = PutItem(reply, at, CORVANE_FILTER_REPLY_TEXT, "Text only");
    *replyLength = static_cast<int32_t>(PutItem(reply, at, CORVANE_FILTER_TAG_END, ""));
  } else if (mode == "overlong") {
    at = PutItem(reply, at, CORVANE_FILTER_REPLY_CODE, "451");
    PutItem(reply, at, CORVANE_FILTER_REPLY_TEXT, "cut", 2000);
    *replyLength = 5000;
  } else if (mode == "pastend") {
    at = PutItem(reply, at, CORVANE_FILTER_REPLY_CODE, "550");
    PutItem(reply, at, CORVANE_FILTER_REPLY_TEXT, "hidden");
    *replyLength = 12;
  } else {
    *replyLength = 0;
  }
  return 1;
}
#endif

#ifndef CORVANE_PLUGIN_NONE
__attribute__((visibility("default"))) int32_t SolvendFilterProc(uint8_t* block) {
  const auto field = [block](int n) {
    const char* text = reinterpret_cast<const char*>(block + n * CORVANE_FILTER_FIELD_SIZE);
    return std::string(text, strnlen(text, CORVANE_FILTER_FIELD_SIZE));
  };
  Record(field(2), "proc " + field(0) + " | " + field(1));
  return ModeOf(field(2)).empty() ? 0 : 1;
}
#endif

__attribute__((visibility("default"))) int32_t TestFilterPluginLoaded() { return 1; }

}  // extern "C"
