#pragma once
// The notification texts of the messages the server generates, and their
// replacement from "strings.dat" in the configuration folder.
//
// The texts are the keyed server texts of StructureUnit (delivery reports,
// bounces, quota, virus and monitor warnings, catalog replies) and the
// list-server texts declared here. All hold their English defaults from
// program start; "%s" and "%d" in them are filled by FormatText, so a
// replaced text can never act as a printf format.
//
// strings.dat: one "key=value" line per text, LF or CR LF ended. A line is
// trimmed and skipped when empty; the key is the text before the first "=",
// the value the text between the first and the second "=" (both trimmed), so
// a value cannot hold "=" itself (#61 gives one); lines with an empty key or
// value are skipped. Keys compare without letter case; unknown keys and the
// console's own keys are ignored; a later line wins. The value is decoded by
// ParseQuotedLiteral and replaces the text, also when it decodes to nothing.
// Texts the file does not name keep their current value.
//
// The list-server texts are read and replaced under a lock, so a reload while
// other threads format texts is safe. No function throws.
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "foundation/TextFormat.h"

// The list-server and digest texts: key and English default.
#define CORVANE_LIST_SERVER_TEXTS(X)                                                         \
  X(cLSError, "Unknown list server command: ")                                               \
  X(cLSListError, "List server command error: ")                                             \
  X(cLSChangedMode, "User %s has been successfully changed in the the mailing list: ")       \
  X(cLSNoSuchMailingList, "No such mailing list: ")                                          \
  X(cLSJoin, "User %s has been successfully subscribed to the mailing list: ")               \
  X(cLSConfirm, "User %s [%s] has been added for the confirmation to the mailing list: ")    \
  X(cLSConfirmA, "Please, reply to this message so the user can be subscribed to the mailing list.") \
  X(cLSLeave, "User %s has been successfully unsubscribed from the mailing list: ")          \
  X(cLSNoLeave, "User %s was not found in the mailing list: ")                               \
  X(cLSAlready, "User %s is already subscribed to the mailing list: ")                       \
  X(cLSRights, "You do not have the sufficient rights to perform the command: ")             \
  X(cLSPassword, "Incorrect password")                                                       \
  X(cLSNotAllowed, "User %s is not an allowed subscriber for the mailing list: ")            \
  X(cLSListServer, "List server report: ")                                                   \
  X(lsAddress, "Recipient: ")                                                                \
  X(lsAllRecipients, "All members of the mailing list: ")                                    \
  X(lsAllRecipientsTotal, "Members total: ")                                                 \
  X(lsAllLists, "All public mailing lists served by this list server: ")                     \
  X(lsAllWhich, "List of all subscribed mailing lists for: ")                                \
  X(clsMessageDailyList, "Daily messages from mailing list %s: ")                            \
  X(clsMessages, "Messages: ")                                                               \
  X(clsMessageItem, "Message %d")                                                            \
  X(clsMessageDelimiter, "----------------------------")                                     \
  X(stDigestList, "Digest list: ")

enum class ListServerTextId : std::size_t {
#define CORVANE_LIST_SERVER_TEXT_ID(key, text) key,
  CORVANE_LIST_SERVER_TEXTS(CORVANE_LIST_SERVER_TEXT_ID)
#undef CORVANE_LIST_SERVER_TEXT_ID
};

struct TListServerTextEntry {
  std::string_view Key;
  std::string_view DefaultText;
};

inline constexpr TListServerTextEntry ListServerTextTable[] = {
#define CORVANE_LIST_SERVER_TEXT_ENTRY(key, text) {#key, text},
    CORVANE_LIST_SERVER_TEXTS(CORVANE_LIST_SERVER_TEXT_ENTRY)
#undef CORVANE_LIST_SERVER_TEXT_ENTRY
};
inline constexpr std::size_t ListServerTextCount = std::size(ListServerTextTable);

// The current text.
std::string ListServerText(ListServerTextId id);
// The current text filled by FormatText.
std::string FormatListServerText(ListServerTextId id, std::initializer_list<FormatArg> args);
void SetListServerText(ListServerTextId id, std::string text);

// Decodes a value written as a source-code string expression: pieces of text
// in single quotes, taken literally, and character codes "#" + decimal
// digits (the code modulo 256; nothing for 0 or for a "#" without digits), in
// any order. Everything else outside quotes is ignored; a piece that is
// never closed is dropped; an apostrophe is written #39.
std::string ParseQuotedLiteral(std::string_view value);

// Applies "strings.dat" in the configuration folder (server form) when the
// file exists; without it nothing changes.
void LoadNotificationStrings(const std::string& configFolder);
