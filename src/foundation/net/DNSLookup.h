#pragma once
// Ready-made lookups on the DNS client: the host name of an address, the
// first IPv4 address of a name, and the test of an address against DNS
// block lists. Each asks through a TDNSQueryCache bound to the process's
// resolver settings (DNSQueryCache.h), so the answer cache applies when it
// is in use; without those settings no server is known and every query
// fails (the results below say what a failed query gives).
//
// Block-list zone line: ["1:"] zone [",1"] [";" reply text]
//   "1:"        a trusted list: a hit there ends the scan as not listed
//   ",1"        ask TXT records (their text becomes the reply text)
//               instead of A records; without a TXT reply the A records
//               are asked
//   reply text  what a hit reports; without one the line itself
// The name asked is the reversed address (ReverseIPAddress) + "." + zone;
// the address is listed when that name has at least one answer (RCODE 0).
// In a block-list file, comments ("#", "// ", "/* */") are removed first,
// empty lines skipped, and lines read up to 255 bytes.
//
// Nothing throws; a zone that cannot be asked counts as not listed, an
// unreadable file as listing nothing. Every function may run on any thread
// (each makes its own query object).
#include <cstddef>
#include <string>

class TDnsQuery;

// True with the host name of the last PTR answer cut to maxLength bytes
// (empty when there is none, when ip is empty or when no reply came);
// false only when the reply code is neither 0 nor 2.
bool ReverseLookup(const std::string& ip, std::string& hostName, std::size_t maxLength);

// The first IPv4 address of the name in dotted form; empty when the lookup
// fails, the reply code is not 0 or the reply holds no address.
std::string ResolveHostAddress(const std::string& hostName);

// One zone line for the reversed address, asked with query: true when not
// listed. replyText becomes the line's reply text (the TXT answer's text,
// trimmed, in TXT mode when listed). The trusted prefix is not read here.
bool CheckDNSBLZone(TDnsQuery& query, const std::string& reversedAddress, const std::string& zoneLine,
                    std::string& replyText);

// True when the address is not listed (or a trusted zone lists it), false
// when a zone lists it. With a zone line only that line is asked (and
// replyText is left alone; a trusted line can only give true); else every line of the block-list file (a
// server path) in order, and a listing zone sets replyText to its reply
// text, or the trimmed line when it has none, cut to maxLength bytes.
bool CheckDNSBL(const std::string& ip, const std::string& blockListFile, std::string& replyText,
                const std::string& zoneLine, std::size_t maxLength);
