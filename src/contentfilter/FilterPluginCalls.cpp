/*
 * Builds the two inputs a filter plug-in is called with and reads back its answer. FilterBlock
 * packs three texts into fixed 256-byte fields for the plain entry. RunFilterPlugins encodes
 * tag-length-value items for the extended entry, then turns a refusing plug-in's reply items into
 * one SMTP reply line through FindReplyItem and FilterReplyText. RunFilterLibrary ties these
 * together for a library named at call time: it resolves the path, checks the resolved file, loads
 * it, prefers the extended entry and records whether the plug-in refused.
 */
#include "contentfilter/FilterPluginCalls.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "message/SMTPConnection.h"
#include "platform/DynamicLibrary.h"

namespace {

// Keeps each text one byte short of a 256-byte field, so the zero-initialised block always leaves
// a terminating zero.
constexpr std::size_t kFilterTextLimit = 255;
// An item's length is 16 bits and counts the closing zero byte.
constexpr std::size_t kFilterItemValueLimit = 0xFFFF - 1;

// Appends the tag and length as two little-endian bytes each, then the value and a zero byte; for
// example, tag 2 with "ab" gives 02 00 03 00 'a' 'b' 00.
void PutFilterItem(std::string& items, std::uint16_t tag, std::string_view value) {
  // Cutting the value to 0xFFFE bytes keeps length, which adds the zero byte, within 16 bits.
  value = value.substr(0, std::min(value.size(), kFilterItemValueLimit));
  const std::size_t length = value.size() + 1;
  items += static_cast<char>(tag & 0xFF);
  items += static_cast<char>(tag >> 8);
  items += static_cast<char>(length & 0xFF);
  items += static_cast<char>(length >> 8);
  items += value;
  items += '\0';
}

// Index 0 is the sender, 1 the recipients and 2 the message file; strnlen never reads past the
// field's 256 bytes.
std::string BlockField(const TFilterBlock& block, std::size_t index) {
  const char* field = reinterpret_cast<const char*>(block.data() + index * CORVANE_FILTER_FIELD_SIZE);
  return std::string(field, strnlen(field, CORVANE_FILTER_FIELD_SIZE));
}

// The first item of the tag in the reply, its value up to its first zero
// byte, trimmed and cut; none when the reading ends before it.
std::optional<std::string> FindReplyItem(std::string_view reply, std::uint16_t wanted) {
  std::size_t pos = 0;
  // Needs four bytes for a header; pos only advances after the check on the next line, so it never
  // passes the size.
  while (reply.size() - pos >= 4) {
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(reply[pos + at]); };
    const std::uint16_t tag = static_cast<std::uint16_t>(byte(0) | (byte(1) << 8));
    const std::size_t length = static_cast<std::size_t>(byte(2) | (byte(3) << 8));
    if (tag == CORVANE_FILTER_TAG_END) return std::nullopt;
    if (length > reply.size() - pos - 4) return std::nullopt;
    if (tag == wanted) {
      std::string_view value = reply.substr(pos + 4, length);
      // find gives npos when there is no zero byte, and min then keeps the whole value.
      value = value.substr(0, std::min(value.find('\0'), value.size()));
      return Trim(value).substr(0, kFilterTextLimit);
    }
    pos += 4 + length;
  }
  return std::nullopt;
}

}  // namespace

TFilterBlock FilterBlock(const std::string& sender, const std::string& recipients, const std::string& messageFile) {
  TFilterBlock block{};
  const std::string* texts[] = {&sender, &recipients, &messageFile};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t n = std::min(texts[i]->size(), kFilterTextLimit);
    std::memcpy(block.data() + i * CORVANE_FILTER_FIELD_SIZE, texts[i]->data(), n);
  }
  return block;
}

std::string FilterReplyText(std::string_view buffer, std::int32_t length) {
  if (length <= 0) return {};
  // A returned length of 5000 reads 1,024 bytes, while a length of 10 reads only the first 10, so
  // any item beyond those ends the search.
  const std::size_t limit = std::min<std::size_t>({static_cast<std::size_t>(length), buffer.size(),
                                                   CORVANE_FILTER_REPLY_SIZE});
  const std::string_view reply = buffer.substr(0, limit);
  const std::optional<std::string> code = FindReplyItem(reply, CORVANE_FILTER_REPLY_CODE);
  const std::optional<std::string> status = FindReplyItem(reply, CORVANE_FILTER_REPLY_STATUS);
  const std::optional<std::string> text = FindReplyItem(reply, CORVANE_FILTER_REPLY_TEXT);
  std::string result;
  // Code "550", status "5.7.1" and text "spam" give "550 5.7.1 spam"; a code alone keeps its
  // trailing blank.
  if (code) {
    result = *code + " ";
    if (status) result += *status + " ";
    if (text) result += *text;
  } else if (text) {
    result = "554 5.7.1 " + *text;
  }
  return result.substr(0, kFilterTextLimit);
}

std::int32_t RunFilterPlugins(TFilterProc2Function entry, const TFilterBlock& block, const TSMTPConnection* record,
                              std::string& reply) {
  // Cleared first, so a pass or a missing entry leaves no earlier reply behind.
  reply.clear();
  if (entry == nullptr) return 0;
  std::string items;
  // Without a record, as CheckStaticFilters calls it, only the message file and the end item are
  // sent.
  if (record != nullptr) {
    const std::string ip = GetRemoteIP(*record);
    if (!ip.empty()) PutFilterItem(items, CORVANE_FILTER_TAG_REMOTE_IP, ip);
    PutFilterItem(items, CORVANE_FILTER_TAG_SENDER, record->Sender.str());
    PutFilterItem(items, CORVANE_FILTER_TAG_RECIPIENTS, record->Recipients);
    PutFilterItem(items, CORVANE_FILTER_TAG_REMOTE_HOST, record->RemoteHost.str());
    PutFilterItem(items, CORVANE_FILTER_TAG_REMOTE_HOST_AGAIN, record->RemoteHost.str());
    PutFilterItem(items, CORVANE_FILTER_TAG_SMTP_AUTH, record->SmtpAuth ? "1" : "0");
    PutFilterItem(items, CORVANE_FILTER_TAG_TRUSTED_IP, record->TrustedIP ? "1" : "0");
    PutFilterItem(items, CORVANE_FILTER_TAG_SECURE, record->Secure ? "1" : "0");
  }
  PutFilterItem(items, CORVANE_FILTER_TAG_MESSAGE_FILE, BlockField(block, 2));
  PutFilterItem(items, CORVANE_FILTER_TAG_END, "");
  std::array<std::uint8_t, CORVANE_FILTER_REPLY_SIZE> buffer{};
  // The plug-in is told the buffer size and may lower it to what it wrote.
  std::int32_t length = CORVANE_FILTER_REPLY_SIZE;
  const std::int32_t answer = entry(reinterpret_cast<const std::uint8_t*>(items.data()), buffer.data(), &length);
  if (answer != 0)
    reply = FilterReplyText(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()), length);
  return answer;
}

std::string FilterLibraryRealPath(const std::string& nativePath) {
  char* real = ::realpath(nativePath.c_str(), nullptr);
  // Given nullptr, realpath allocates the result with malloc, hence the free below; on failure the
  // unresolved path goes on to stat.
  if (real == nullptr) return nativePath;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

bool FilterLibraryTrusted(const std::string& nativePath) {
  struct stat st{};
  std::string why;
  // The checks run in order: regular file, then owner, then group or other write bits; the first
  // that fails is the reason logged.
  if (::stat(nativePath.c_str(), &st) != 0) return true;  // nothing there: the load fails and says so
  if (!S_ISREG(st.st_mode)) why = "it is not a regular file";
  else if (st.st_uid != 0 && st.st_uid != ::geteuid()) why = "it is not owned by root or the service's user";
  else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) why = "it is writable by its group or by others";
  if (why.empty()) return true;
  WriteLog(0, LogError, "SYSTEM", kLogSummary, "Filter plug-in " + nativePath + " refused: " + why);
  return false;
}

bool RunFilterLibrary(TSMTPConnection& record, const std::string& library, bool cdecl, bool& verdict) {
  (void)cdecl;  // one calling convention here
  verdict = false;
  // The file checked is the file loaded: links are followed once, here.
  const std::string file = FilterLibraryRealPath(NativePath(library));
  if (!FilterLibraryTrusted(file)) return false;
  std::string error;
  TDynamicLibrary loaded = TDynamicLibrary::Open(file, error);
  if (!loaded.Loaded()) {
    LogApiFailure("LoadLibrary", library, false);
    return false;
  }
  const auto proc2 = loaded.Entry<TFilterProc2Function>(CORVANE_FILTER_PROC2);
  const auto proc = loaded.Entry<TFilterProcFunction>(CORVANE_FILTER_PROC);
  // With neither entry exported, verdict stays false.
  if (proc2 == nullptr && proc == nullptr) return false;
  TFilterBlock block = FilterBlock(record.Sender.str(), record.Recipients, record.MessageFile.str());
  std::string reply;
  // The extended entry wins when both are exported; the plain one receives the block's own bytes.
  const std::int32_t answer = proc2 != nullptr ? RunFilterPlugins(proc2, block, &record, reply) : proc(block.data());
  verdict = answer != 0;
  return true;
}
