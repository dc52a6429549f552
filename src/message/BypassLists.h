#pragma once
// Bypass lists: the one line format of every "...bypass.dat" file (anti-spam,
// SRS, external delivery, the black and white rule chain, LDAP
// synchronisation ...) and its one matcher.
//
// CheckBypassList(record, list, singleAddress) answers TRUE WHEN NOTHING
// MATCHED, so callers read it as permission to run the check the list can
// waive; false means the message is listed (the check is bypassed).
//
// A list is a text file read line by line. Each line loses its comments
// (StripComments: "#", "// ", "/* */"), is lower-cased and trimmed; empty
// lines are skipped. Line forms, tried in this order:
//   "s:" pattern    the sender only
//   "r:" pattern    the recipients only
//   "a:" host       the host's first IPv4 address (ResolveHostAddress)
//                   against the client address
//   letter ":" ...  the rest against the client address
//   an IP pattern   (IsIPPattern) against the client address
//   anything else   the sender and the recipients
// After the prefix a leading "@" is dropped ("@example.com" is a domain
// pattern). A pattern holding "@" is matched with "*" and "?" wildcards
// (WildcardMatch) against whole addresses ("local@domain", lower case), one
// without "@" against domains. Client-address patterns go through
// MatchIPList (single addresses, "*", ranges, masks) against GetRemoteIP; a
// record without a client address never matches them.
//
// Includes: a line that (after its prefix and "@") begins with "{" and holds
// "}" names another list between the braces (trimmed; a relative name is
// taken in the config folder, and one with a ".." component is ignored). The
// line matches when that list, checked as a whole with the same question,
// matches. A list naming itself, a missing file, a list already searched in
// this question and includes deeper than kMaxBypassIncludeDepth are ignored
// (the line does not match), so a list that includes another that includes
// the first ends.
//
// Addresses: the recipients are the single address when one is given, else
// every entry of Recipients and then ExtraRecipient; each, like the sender,
// is reduced to its bare address, lower-cased and split (SplitAddress: no
// "@" means the primary domain; domains cut to 127 bytes). An empty address
// (the null sender "<>", an empty ExtraRecipient) matches no pattern.
//
// Marker: when a file named like the list with ".local.dat" appended exists
// (it is not read), the message is listed without reading the list when the
// sender and the last address (the single address, else ExtraRecipient)
// both have a local part and share one local domain.
//
// A missing or unreadable list answers true (nothing listed). Read-only: the
// list is opened for each call, without a lock; any thread. No function
// throws.
#include <string>

struct TSMTPConnection;

inline constexpr int kMaxBypassIncludeDepth = 16;

bool CheckBypassList(const TSMTPConnection& record, const std::string& listFile, const std::string& singleAddress);

// The address as the sender and the only recipient of a scratch record,
// answered like CheckBypassList.
bool AddressInBypassList(const std::string& address, const std::string& listFile);
