#pragma once
// A user's instant-messaging files, in the folder "~im\" of the account's
// mailbox folder, and the daily IM message log.
//
// "roster.dat": one entry a line, CR LF; seven ";"-separated fields, each
//   field-encoded (IMJid.h) except the flags: JID; name; groups (joined
//   with ";;"); ask; flags (decimal); type; extra (XML kept unescaped).
// "privacy.dat" (a keyed store): line 1 the default privacy list element
//   (a start tag whose "name" names the list), then pairs of lines, a list
//   name and that list's XML. Every line field-encoded, CR LF.
// "last.dat": its first line is a number for the IM service.
// "pending.dat": stanzas waiting for the user, appended without separators.
// IM log: "im\" in the logs folder, a file a day "yyyymmdd.log"; lines
//   "[hh:nn] <sender> <recipient> [subject] body" (the subject part only
//   when there is one), CR LF.
//
// Readers: lines end in LF or CR LF; a roster keeps at most kIMMaxRosterItems
// entries and a keyed store kIMMaxStorePairs pairs; further lines are
// ignored. Missing files read as empty.
//
// Names: the store files have fixed names; the file name handed to
// AccessIMStore must be one plain name (no separator, no "." or "..", no NUL),
// so nothing from the network picks a path. Accounts are found by address
// (FindAccount) and their folder comes from the account record.
//
// Locks: roster writes, store updates and the log take global lock 3; the
// roster push then takes lock 0 once lock 3 is left. The append to
// "pending.dat" takes no lock. Nothing here throws; writes that fail give
// false.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TAccountRecord;

inline constexpr std::size_t kIMMaxRosterItems = 100000;
inline constexpr std::size_t kIMMaxStorePairs = 100000;

struct TRosterItem {
  std::string JID;  // without resource
  std::string Name;
  std::string Groups;  // joined with ";;"
  std::string Ask;
  std::string Extra;  // further XML content, unescaped
  std::int32_t Flags = 0;
  bool Removed = false;
  std::string Type;  // "conference" for a conference bookmark
  bool operator==(const TRosterItem&) const = default;
};
using TRoster = std::vector<TRosterItem>;

struct TIMMessageAttribute {
  std::string Name;
  std::string Value;
};
using TIMMessageAttributes = std::vector<TIMMessageAttribute>;

// The mailbox folder with "~im\" behind it; empty for an empty folder.
std::string IMFolder(const std::string& mailboxPath);
// The IM folder of an account record; empty when it has no mailbox folder.
std::string IMFolderOf(const TAccountRecord& account);

// The entries of a roster file's text, as LoadRoster reads them.
TRoster ParseRoster(std::string_view text, std::string_view onlyJID);
// The text of a roster file.
std::string RosterFileText(const TRoster& roster);
// Reads "roster.dat" of the folder; only the entry of onlyJID when given.
// False when the file could not be opened (the roster is then empty).
bool LoadRoster(const std::string& folder, TRoster& roster, std::string_view onlyJID = {});
// Stores roster changes in the folder's "roster.dat" and pushes them (an
// "iq" set) to the sessions of pushTarget (the user JID when empty). With
// merge, an item's empty name or groups keep the stored ones; unless
// ownFlags, the flags become the item's joined with the stored (merge) or
// the stored ones; with takeAsk the stored ask is kept. A removed item
// deletes its entry. True when "roster.dat" was written.
bool SaveRoster(const std::string& userJID, const std::string& folder, const TRoster& items, bool merge, bool takeAsk,
                const std::string& pushTarget, bool ownFlags);

// A keyed store's text: its first line and its pairs, decoded.
struct TIMStore {
  std::string FirstLine;
  std::vector<std::pair<std::string, std::string>> Pairs;
};
TIMStore ParseIMStore(std::string_view text);

// Reads (lookup) or updates a keyed store such as "privacy.dat".
// Lookup: firstLine gets the first line; with a key, value gets the value of
// the first pair with exactly that key (empty when none). True when the
// file could be read.
// Update: unless keepFirstLine, firstLine is taken from the file; every pair
// of another key is kept, and the key with newValue is appended when
// newValue is not empty; the file is written whole. True when written.
// False for a file name that is not one plain name.
bool AccessIMStore(const std::string& folder, const std::string& fileName, const std::string& key,
                   std::string& value, bool keepFirstLine, bool lookup, std::string& firstLine,
                   const std::string& newValue);

// True when the recipient's default privacy list denies the sender (the
// fallback sender when the sender is empty). A sender equal to the
// recipient, an unknown recipient and a missing list never block.
bool IsBlockedByPrivacy(std::string_view sender, std::string_view fallbackSender, std::string_view recipient);

// True when the address is an account whose IM folder holds "last.dat";
// account, path (the IM folder) and number (its first line) are then set.
bool ReadLastIMValue(const std::string& address, TAccountRecord& account, std::string& path, std::int32_t& number);

// Stores a message for a user in "pending.dat" (when the user has a
// "last.dat") and, when its number is not 0, tells the IM service. An
// element name that is not a plain XML name becomes "message". True when
// appended.
bool StoreOfflineIMMessage(const std::string& from, const std::string& to, const std::string& subject,
                           const TIMMessageAttributes& attributes, const std::string& elementName,
                           const std::string& extra, const std::string& type, const std::string& body);

// One line for the stanza's body and subject in the day's IM log; false
// when both are empty or the line could not be written.
bool LogIMMessage(std::string_view stanza, std::string_view sender, std::string_view recipient);
// The IM log folder: "im\" in the logs folder.
std::string IMLogFolder();
