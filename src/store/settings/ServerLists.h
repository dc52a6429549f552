#pragma once
// The small lists of the config folder that refine the settings about
// addresses, and two file helpers of the account and domain stores.
//
// Files (in ConfigFolder(), ServerPaths.h; lines end in LF or CR LF; each
// line is cut to 255 bytes and loses its comments as StripComments removes
// them):
// - "relay.dat": one ";"-list of IP patterns or domains per line.
// - "domainshield.dat": lines "domain = list"; the list names the IP
//   patterns that may relay for that local domain. The domain is compared
//   without regard to case; the first line of a domain decides.
// - "groups.dat": blocks separated by empty lines. A block's first line is
//   its name as references write it ("[Sales]"); every further line is one
//   member:
//     an IP pattern (IsIPPattern)           matched against the IP
//     a group reference "[Other]"           that group's members
//     a file reference "{path}"             the members listed in that file,
//                                           one a line, of the same kinds
//     an address pattern with "*" and "?"   a leading "@" is dropped; without
//                                           "@" it matches the domain part
//   A file reference is an absolute path as the administrator wrote it, or a
//   path relative to the config folder; a relative one with "." or ".."
//   segments, a drive or a NUL is ignored, so it never leaves that folder.
//   Nesting is followed at most kMaxGroupDepth levels deep, and each group
//   and file is searched at most once per question, so a group that names
//   itself, or two that name each other, end the search instead of looping.
//
// ";"-lists: items separated by ";", each trimmed; empty items are no
// members. Missing files are not errors: "relay.dat" and "groups.dat" then
// match nothing, "domainshield.dat" allows everything. A file that cannot be
// read counts as missing.
//
// Letter case: IP patterns have none; group names, domains and alias lists
// are compared without regard to ASCII case; address patterns too, unless
// the caller asks for a case-sensitive test.
//
// Threads: every function may run on any thread; the folders and settings
// are read as they stand. Nothing here throws.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/net/HTTPUnit.h"

inline constexpr int kMaxGroupDepth = 16;

// True when the IP matches an item of the list (MatchIPListItems) or, with
// checkFile, an item of any line of the file (the config folder's
// "relay.dat" when fileName is empty).
bool MatchIPList(const std::string& ip, const std::string& list, bool checkFile, const std::string& fileName);

// True when an item of the ";"-list matches the IP: an IP pattern through
// IPMatches; any other item (reduced to the text after its "@") when domain
// IP shielding is on, the item is a local domain and IsDomainShieldAllowed
// holds for it and the IP.
bool MatchIPListItems(const std::string& list, const std::string& ip);

// The "domainshield.dat" answer for one local domain: true when the file is
// missing or has no line for the domain, else whether an IP pattern of the
// domain's line matches the IP.
bool IsDomainShieldAllowed(const std::string& domain, const std::string& ip);

// True for "[" + an ASCII letter + ... + "]".
bool IsGroupReference(const std::string& text);

// True when the address (or, for IP members, the IP when given, else the
// address) belongs to the group of "groups.dat" or, with groupIsFile, to the
// members listed in the file group names (a path used as given). With
// substringMode every member is instead looked for inside the address (the
// member lower-cased unless caseSensitive; as a whole word with wholeWord).
// False when the group is empty, when both address and IP are empty, and
// when the file cannot be read.
bool IsInAddressGroup(const std::string& address, const std::string& group, const std::string& ip, bool wholeWord,
                      bool caseSensitive, bool substringMode, bool groupIsFile);

// True when the two ";"-lists share an item (ignoring case). Two single items
// are simply compared. With expandGroups, an item of the second list that is
// a group reference also matches every item of the first list that belongs
// to that group.
bool AliasListsMatch(const std::string& firstList, const std::string& secondList, bool expandGroups);

// AliasListsMatch with the first list prepared once, for asking it of many
// second lists (every record of an account file). Matches gives the same
// result as AliasListsMatch(first, second, expandGroups).
class TAliasMatcher {
 public:
  explicit TAliasMatcher(std::string_view firstList);
  bool Matches(std::string_view secondList, bool expandGroups) const;
  // True when the first list has no item: nothing matches it.
  bool Empty() const { return items_.empty(); }

 private:
  std::string whole_;               // trimmed, lower case
  std::vector<std::string> items_;  // its trimmed, non-empty items
};

// The file's modification time in nanoseconds since 1970 and its size; both
// 0 when it does not exist. Caches keep an entry only while both stay the
// same, so even a rewrite within the same second shows.
void GetFileDateAndSize(const std::string& path, std::int64_t& date, std::int64_t& size);

// folder + "\" + "remote." + the first alias of the list (without the
// characters a file name cannot hold) + "." + a random number from 0 to
// 65,534 in lower-case hexadecimal with an even number of digits + ".dat".
// An empty folder gives the bare name; a folder ending in a separator gets
// no second one.
std::string MakeRemoteAccountFileName(const std::string& folder, const std::string& aliases);

// The product list address used when the caller has none; a setting whose
// built-in value is kDefaultProductListURL.
inline constexpr const char* kDefaultProductListURL = "https://www.example.com/products.xml";
std::string ProductListURL();
void SetProductListURL(const std::string& url);

// Downloads the published product list (listAddress, or ProductListURL()
// when empty) and finds the first element named productName: its attributes
// "url" and "date" and its decoded text. The list is only read, never run;
// the downloaded file is deleted. False when nothing was downloaded or there
// is no such element; the outputs are then empty.
bool FetchLatestVersionInfo(const std::string& listAddress, const std::string& productName, std::string& url,
                            std::string& text, std::string& date);
// The same over the caller's connection state (its TLS context decides
// which servers are trusted); null: as above.
bool FetchLatestVersionInfo(const std::string& listAddress, const std::string& productName, std::string& url,
                            std::string& text, std::string& date, THttpConnectionState* state);
// The reading step alone, on a list's bytes: the first element named
// productName (XML pull scanner; bytes after a malformed part are not
// looked at); false, with empty outputs, when there is none. Any bytes are
// accepted: NUL and 8-bit bytes are data.
bool ParseLatestVersionInfo(const std::string& list, const std::string& productName, std::string& url,
                            std::string& text, std::string& date);
