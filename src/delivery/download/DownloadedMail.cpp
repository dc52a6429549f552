/*
 * Gives the download interface fixed answers: delivery, UIDL appends and filter resets do nothing,
 * and parsing leaves an empty list.
 */
#include "delivery/download/DownloadedMail.h"

// Stand-ins until the processing of downloaded mail lands.
void DeliverDownloadedMessage(TPOP3ClientConnection&, bool, TCustomWinSocket*, std::uint8_t) {}
void ParseUIDLList(const std::string&, int, bool, TUIDLList& list) { list.clear(); }
// Every uid counts as not yet seen, and date and size are left as they came.
bool FindUIDL(const std::string&, const TUIDLList&, std::int32_t&, std::int32_t&) { return true; }
void AppendUIDLLine(const std::string&, const std::string&, std::int32_t, std::int32_t) {}
// Both the target folder and the session summary are empty strings.
std::string DownloadTargetFolder(const TPOP3ClientConnection&) { return {}; }
std::string FormatSessionSummary(const std::string&, std::int64_t, std::int64_t, const std::string&, double) {
  return {};
}
void ResetFilterResults(TPOP3ClientConnection&) {}
