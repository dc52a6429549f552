/*
 * Defines the console's message texts as modifiable strings, along with the tables of condition
 * and action phrases. It registers all of them by name so that a language file can replace them.
 * It also builds the text of the bind-address list: a first line for all available addresses, then
 * the local addresses, read once and cached until a new source is set.
 */
#include "console/MessageTexts.h"

#include <utility>

#include "foundation/net/IPHelper.h"

namespace MessageTexts {

// Each entry of MessageTexts.inc becomes a std::string whose initial text is the macro's remaining
// arguments. The same file is included again below to register those names.
#define CONSOLE_TEXT(name, ...) std::string name = __VA_ARGS__;
#define ACCOUNT_DEFAULT_TEXT(name, ...) std::string name = __VA_ARGS__;
#include "console/MessageTexts.inc"
#undef CONSOLE_TEXT
#undef ACCOUNT_DEFAULT_TEXT

// Registered under keys made from the index (ConditionConst0 onward). A translation must keep each
// phrase's %s sequence, or it is not taken.
std::array<std::string, kConditionTextCount> ConditionConst = {
    "Where From: message header matches <a>%s</a>",
    "Where To: message header matches <a>%s</a>",
    "Where Subject: message header matches <a>%s</a>",
    "Where Cc: message header matches <a>%s</a>",
    "Where Reply-To: message header matches <a>%s</a>",
    "Where Bcc: message header matches <a>%s</a>",
    "Where Date: message header matches <a>%s</a>",
    "Where Attachment name matches <a>%s</a>",
    "Strip Attachment where attachment name matches <a>%s</a>",
    "Rename Attachment where attachment name matches <a>%s</a>",
    "Where Message contains attachment",
    "Where Message charset matches <a>%s</a>",
    "Where Sender matches <a>%s</a>",
    "Where Recipient matches <a>%s</a>",
    "Where Sender/Recipient is <a>%s</a>",
    "Where Message body matches <a>%s</a>",
    "Where Whole message matches <a>%s</a>",
    "Where Custom message header matches <a>%s</a>",
    "Where Any message header matches <a>%s</a>",
    "Where Remote Hostname matches <a>%s</a>",
    "Where Message is <a>%s</a>",
    "Where Message violates <a>%s</a>",
    "Where Condition is execution of <a>%s</a>",
    "Where Remote IP address matches <a>%s</a>",
    "Where rDNS (PTR) matches <a>%s</a>",
    "Where Remote IP address is listed on DNSBL <a>%s</a>",
    "Where Remote IP address is local",
    "Where Spam engine detects spam",
    "Where Spam score is <a>%s</a>",
    "Where Bayesian probability is <a>%s</a>",
    "Where SMTP AUTH",
    "Where Scanned by <a>%s</a>",
    "Where Local time meets <a>%s</a>",
    "All messages",
};

// Registered as ActionConst0 onward, so a phrase's position is part of its key; reordering the
// phrases changes which translation each one receives.
std::array<std::string, kActionTextCount> ActionConst = {
    "<a>%s</a> message",
    "Do not process next content filters",
    "Forward to <a>%s</a>",
    "Copy to <a>%s</a>",
    "Respond with <a>%s</a>",
    "Send <a>%s</a>",
    "Execute <a>%s</a>",
    "Edit message <a>%s</a>",
    "Add <a>%s</a>",
    "Strip all attachments",
    "Extract all attachments to <a>%s</a>",
    "Add <a>%s</a> to a file",
    "Respond with SMTP message <a>%s</a>",
    "Fix RFC822 message violation",
    "Mark as <a>Spam/Genuine</a>",
    "Tarpit sender's IP address",
};

}  // namespace MessageTexts

namespace {

// When set, source is used instead of GetLocalIPAddresses; lines holds the converted list.
struct BindIPCache {
  std::function<std::string()> source;
  std::string lines;  // the addresses as CR LF ended lines, once read
};

// A function-local static: created on first use and shared by every caller.
BindIPCache& Cache() {
  static BindIPCache cache;
  return cache;
}

}  // namespace

// With only CONSOLE_TEXT defined for this include, the console entries are registered under their
// variable names.
void RegisterConsoleStrings(TLocalizationStrings* table) {
  using namespace MessageTexts;
#define CONSOLE_TEXT(name, ...) RegisterString(#name, name, table);
#include "console/MessageTexts.inc"
#undef CONSOLE_TEXT
  for (std::size_t i = 0; i < ConditionConst.size(); ++i)
    RegisterString("ConditionConst" + std::to_string(i), ConditionConst[i], table);
  for (std::size_t i = 0; i < ActionConst.size(); ++i)
    RegisterString("ActionConst" + std::to_string(i), ActionConst[i], table);
}

// The same include, here registering only the ACCOUNT_DEFAULT_TEXT entries.
void RegisterAccountDefaultStrings(TLocalizationStrings* table) {
  using namespace MessageTexts;
#define ACCOUNT_DEFAULT_TEXT(name, ...) RegisterString(#name, name, table);
#include "console/MessageTexts.inc"
#undef ACCOUNT_DEFAULT_TEXT
}

std::string GetBindIPList() {
  BindIPCache& cache = Cache();
  if (cache.lines.empty()) {
    std::string list = cache.source ? cache.source() : GetLocalIPAddresses();
    for (char c : list) {
      if (c == ';')
        cache.lines += "\r\n";
      else
        cache.lines += c;
    }
  }
  return MessageTexts::IPAllAvailable + "\r\n" + cache.lines;
}

// An empty setting is shown as the all-available text, and TextToBindIP maps that text back to
// empty, so the pair round-trips. The comparison uses the text in force, which may be a
// translation.
std::string BindIPToText(std::string_view setting) {
  return setting.empty() ? MessageTexts::IPAllAvailable : std::string(setting);
}

std::string TextToBindIP(std::string_view text) {
  return text == MessageTexts::IPAllAvailable ? std::string() : std::string(text);
}

// Clearing the cached lines makes the next GetBindIPList read from the new source.
void SetLocalIPAddressSource(std::function<std::string()> source) {
  Cache().source = std::move(source);
  Cache().lines.clear();
}
