/*
 * Answers host-name, address and block-list questions with a TDNSQueryCache bound to the process
 * resolver settings. CheckDNSBL reads zone lines from the caller or from a file and passes each
 * one through CheckZoneLine, which strips the trusted prefix and hands the rest to CheckDNSBLZone.
 * CheckDNSBLZone builds the name to look up and asks for TXT or A records. Each public call makes
 * its own query object and binds it first.
 */
#include "foundation/net/DNSLookup.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <vector>

#include "foundation/net/DNSQueryCache.h"
#include "foundation/FileUnit.h"
#include "foundation/net/SocketsUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/LogUnit.h"

namespace {

constexpr std::size_t kMaxZoneLine = 255;

void BindToProcessSettings(TDNSQueryCache& query) { query.Settings = ProcessResolverSettings(); }

// A name counts as listed only when the reply code is 0 and the reply carries at least one answer.
bool Listed(const TDnsQuery& query) { return query.RCode == 0 && !query.AnswerType.empty(); }

// One line of a file or the caller's zone line: the trusted prefix, then
// the zone. True when the line does not list the address.
bool CheckZoneLine(TDnsQuery& query, const std::string& reversed, std::string line, bool& trusted,
                   std::string& replyText) {
  // The line is taken by value, so removing the prefix leaves the caller's copy unchanged.
  trusted = line.compare(0, 2, "1:") == 0;
  if (trusted) line.erase(0, 2);
  return CheckDNSBLZone(query, reversed, line, replyText);
}

}  // namespace

bool ReverseLookup(const std::string& ip, std::string& hostName, std::size_t maxLength) {
  hostName.clear();
  if (ip.empty()) return true;
  TDNSQueryCache query;
  BindToProcessSettings(query);
  if (!query.QueryPTR(ip, true)) return true;
  if (query.RCode != 0 && query.RCode != 2) return false;
  for (std::size_t i = 0; i < query.AnswerType.size(); ++i) {
    // Each usable PTR answer overwrites hostName, so the last one wins.
    if (query.AnswerType[i] != kDnsTypePTR || query.AnswerTag[i] < 0) continue;
    hostName = query.GetHostName(query.AnswerTag[i]).substr(0, maxLength);
  }
  return true;
}

std::string ResolveHostAddress(const std::string& hostName) {
  TDNSQueryCache query;
  BindToProcessSettings(query);
  if (!query.QueryA(hostName) || query.RCode != 0 || query.Address.empty()) return {};
  char text[INET_ADDRSTRLEN] = {};
  const uint32_t address = query.GetAddress(0);
  return inet_ntop(AF_INET, &address, text, sizeof text) != nullptr ? std::string(text) : std::string();
}

bool CheckDNSBLZone(TDnsQuery& query, const std::string& reversedAddress, const std::string& zoneLine,
                    std::string& replyText) {
  const std::size_t semicolon = zoneLine.find(';');
  // Example: "bl.test,1;Blocked" gives reply text "Blocked", zone text "bl.test,1", TXT mode on
  // and zone "bl.test".
  replyText = semicolon == std::string::npos ? std::string() : Trim(zoneLine.substr(semicolon + 1));
  const std::string zoneText = zoneLine.substr(0, semicolon);
  const bool txtMode = GetToken(zoneText, 1, ',') == "1";
  const std::string zone = Trim(zoneText.substr(0, zoneText.find(',')));
  const std::string name = reversedAddress + "." + zone;

  // A TXT query that fails falls through to the A query. One that succeeds decides the result
  // alone, even when it has no answer.
  if (txtMode && query.QueryTXT(name)) {
    if (!Listed(query)) return true;
    for (std::size_t i = 0; i < query.AnswerType.size(); ++i) {
      if (query.AnswerType[i] != kDnsTypeTXT || query.AnswerTag[i] < 0) continue;
      replyText = Trim(query.GetHostName(query.AnswerTag[i]));
      break;
    }
    return false;
  }
  return !(query.QueryA(name) && Listed(query));
}

bool CheckDNSBL(const std::string& ip, const std::string& blockListFile, std::string& replyText,
                const std::string& zoneLine, std::size_t maxLength) {
  if (ip.empty()) return true;
  const std::string reversed = ReverseIPAddress(ip);
  TDNSQueryCache query;
  BindToProcessSettings(query);
  bool trusted = false;
  std::string lineReply;

  // The caller's line is asked alone, and its reply text is discarded.
  if (!zoneLine.empty()) return CheckZoneLine(query, reversed, zoneLine, trusted, lineReply) || trusted;

  std::string text;
  // An unreadable list is reported; it blocks nothing, as a missing one.
  LoadFileOrLogFailure(blockListFile, text);
  std::vector<std::string> lines;
  SplitToList(text, '\n', lines);
  for (std::string line : lines) {
    // Lines are cut to 255 bytes before trimming and comment removal.
    if (line.size() > kMaxZoneLine) line.resize(kMaxZoneLine);
    line = StripComments(Trim(line));
    if (line.empty()) continue;
    if (CheckZoneLine(query, reversed, line, trusted, lineReply)) continue;
    // A trusted zone that lists the address ends the scan at once as not listed.
    if (trusted) return true;
    const std::string& text = lineReply.empty() ? line : lineReply;
    replyText = text.substr(0, maxLength);
    return false;
  }
  return true;
}
