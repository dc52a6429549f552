/*
 * Builds the challenge-queue filter clause, parses listing and lookup replies, formats Julian
 * days, and forms the virtual-file request paths. It also runs one panel job over a store of
 * function objects. LocalChallengeStore binds the local ChallengeResponse functions.
 * RemoteChallengeStore wraps each request path in a GetRemoteFile exchange. RunChallengeJob looks
 * entries up, deletes or authorizes them, and then lists once, parsing the reply with
 * ParseChallengeList.
 */
#include "pages/monitor/ChallengeView.h"

#include <ctime>

#include "antispam/ChallengeResponse.h"
#include "foundation/DateTimeFormat.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/SystemUnit.h"
#include "store/remote/RemoteFiles.h"

namespace {

// A status code and the list image shown for it.
struct TStatusKind {
  const char* Code;
  int Image;
};
// In the order of kChallengeStatusItems, "All" left out.
constexpr TStatusKind kStatusKinds[] = {{"2", 44}, {"1", 28}, {"3", 27}, {"4", 29}, {"0", 30}};
constexpr int kUnknownStatusImage = 44;
// Julian day numbers of the years 1 to 9999: JulianDayToDate takes nothing
// else, and its arithmetic must not see a number from a reply that overflows.
constexpr std::int64_t kFirstJulianDay = 1721426;
constexpr std::int64_t kLastJulianDay = 5373484;

// Splits on every ";" and keeps empty fields: "a;;b" gives "a", "", "b". A row without ";" is one
// field.
std::vector<std::string_view> Fields(std::string_view row) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = row.find(';', start);
    fields.push_back(row.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

std::string Field(const std::vector<std::string_view>& fields, std::size_t index) {
  // A field past the end of the row reads as empty.
  return index < fields.size() ? Trim(fields[index]) : std::string();
}

std::string FetchText(const std::string& path) {
  std::string reply;
  // Any result other than Ok yields empty text. The parsers read that as no rows or as not found.
  if (GetRemoteFile(path, kFetchAsText, {}, reply) != TFetchResult::Ok) return {};
  return reply;
}

}  // namespace

std::string ChallengeStatusCode(int statusIndex) {
  // Index 5 ("All"), negative indexes and indexes past the table all give empty text, so no status
  // condition is added.
  if (statusIndex < 0 || statusIndex >= static_cast<int>(std::size(kStatusKinds))) return {};
  return kStatusKinds[statusIndex].Code;
}

std::string ChallengeClause(int statusIndex, const std::string& sender, const std::string& owner) {
  std::string clause;
  const std::string code = ChallengeStatusCode(statusIndex);
  if (!code.empty()) clause = " WHERE SndAuthorized = '" + code + "'";
  // The first condition added opens with " WHERE ", and each later one with " AND ".
  auto join = [&clause] { return clause.empty() ? " WHERE " : " AND "; };
  // For example, status 0 with sender "Bob" gives " WHERE SndAuthorized = '2' AND SndEmail LIKE
  // '%bob%'". A sender of "*" adds nothing.
  if (!sender.empty() && sender != "*") clause += join() + ("SndEmail LIKE '%" + QuoteSQL(LowerCase(sender)) + "%'");
  if (!owner.empty()) clause += join() + ("SndOwner = '" + QuoteSQL(LowerCase(owner)) + "'");
  // The cut keeps at most kChallengeClauseLimit bytes without splitting a UTF-8 character.
  clause.resize(Utf8CutLength(clause, kChallengeClauseLimit));
  return clause;
}

std::string ChallengeDateText(std::string_view julianDay) {
  std::int64_t day = 0;
  // Text that is not a number, or a day outside years 1 to 9999, becomes 0, which formats as
  // 1899-12-30.
  if (!ParseWholeNumber(Trim(julianDay), day) || day < kFirstJulianDay || day > kLastJulianDay) day = 0;
  const std::time_t seconds = static_cast<std::time_t>(DateTimeToUnixTime(JulianDayToDate(day)));
  std::tm time{};
  // The result of gmtime_r is not checked; `time` starts zeroed.
  gmtime_r(&seconds, &time);
  return FormatDateTimePattern("yyyy-mm-dd", time);
}

std::vector<TChallengeRow> ParseChallengeList(std::string_view text, int maximum) {
  std::vector<TChallengeRow> rows;
  if (maximum <= 0) return rows;
  for (const std::string& line : SplitLines(text)) {
    // Blank lines are skipped before this check, so they do not count toward `maximum`.
    if (static_cast<int>(rows.size()) >= maximum) break;
    if (Trim(line).empty()) continue;
    const std::vector<std::string_view> fields = Fields(line);
    TChallengeRow row;
    row.Sender = Field(fields, 0);
    row.Date = ChallengeDateText(Field(fields, 1));
    const std::string status = Field(fields, 3);
    row.Image = kUnknownStatusImage;
    // Only the first character is compared, so "2x" counts as pending. With no match, Status stays
    // empty and the image is kUnknownStatusImage.
    for (std::size_t i = 0; i < std::size(kStatusKinds); ++i)
      if (!status.empty() && status[0] == kStatusKinds[i].Code[0]) {
        row.Status = kChallengeStatusItems[i];
        row.Image = kStatusKinds[i].Image;
      }
    row.Owner = Field(fields, 4);
    rows.push_back(std::move(row));
  }
  return rows;
}

bool ParseChallengeLookup(std::string_view reply, std::string& status, std::string& folder) {
  status.clear();
  folder.clear();
  if (Trim(reply).empty()) return false;
  // Without ";" the whole trimmed reply is the status and the folder stays empty.
  const std::size_t semicolon = reply.find(';');
  status = Trim(reply.substr(0, semicolon));
  if (semicolon != std::string_view::npos) folder = Trim(reply.substr(semicolon + 1));
  return true;
}

// -- Remote requests -----------------------------------------------------------

std::string ChallengeListPath(const std::string& clause, int maximum) {
  // The maximum comes after the last ";", so the clause itself may contain ";".
  return VirtualFilePath(vfChallengeQueue, ";" + clause + ";" + std::to_string(maximum));
}

std::string ChallengeLookupPath(const std::string& sender, const std::string& owner) {
  // The leading digit picks the action, as the header's request table lists: 2 lookup, 0 delete, 1
  // authorize, 3 message.
  return VirtualFilePath(vfChallengeAction, "2;" + sender + ";" + owner);
}

std::string ChallengeDeletePath(const std::string& owner, const std::string& sender, const std::string& folder) {
  return VirtualFilePath(vfChallengeAction, "0;" + owner + ";" + sender + ";" + folder);
}

std::string ChallengeAuthorizePath(const std::string& folder) { return VirtualFilePath(vfChallengeAction, "1;" + folder); }

std::string ChallengeMessagePath(const std::string& folder) { return VirtualFilePath(vfChallengeAction, "3;" + folder); }

// -- The store and the work over it --------------------------------------------

TChallengeStore LocalChallengeStore() {
  TChallengeStore store;
  store.List = ListChallengeQueue;
  store.Lookup = LookupSenderChallenge;
  store.Delete = DeleteSenderChallenge;
  store.Authorize = AuthorizeChallengeFolder;
  store.MessageFile = GetChallengeMessageFile;
  return store;
}

TChallengeStore RemoteChallengeStore() {
  TChallengeStore store;
  // The first argument is not sent.
  store.List = [](const std::string&, const std::string& clause, int maximum) {
    return FetchText(ChallengeListPath(clause, maximum));
  };
  store.Lookup = [](const std::string& sender, const std::string& owner, std::string& status, std::string& folder) {
    return ParseChallengeLookup(FetchText(ChallengeLookupPath(sender, owner)), status, folder);
  };
  store.Delete = [](const std::string& owner, const std::string& sender, const std::string& folder) {
    std::string reply;
    return GetRemoteFile(ChallengeDeletePath(owner, sender, folder), kFetchAsText, {}, reply) == TFetchResult::Ok;
  };
  store.Authorize = [](const std::string& folder) {
    std::string reply;
    return GetRemoteFile(ChallengeAuthorizePath(folder), kFetchAsText, {}, reply) == TFetchResult::Ok;
  };
  // The held message's path comes back trimmed, or empty when the exchange fails.
  store.MessageFile = [](const std::string& folder) { return Trim(FetchText(ChallengeMessagePath(folder))); };
  return store;
}

TChallengeOutcome RunChallengeJob(const TChallengeStore& store, const TChallengeJob& job) {
  TChallengeOutcome outcome;
  if (job.Work == TChallengeWork::View) {
    if (job.Entries.empty()) return outcome;
    std::string status, folder;
    // View uses only the first entry. Its lookup result is ignored, and a sender that is not found
    // leaves `folder` empty.
    store.Lookup(job.Entries.front().Sender, job.Entries.front().Owner, status, folder);
    // Without a folder there is no held message to ask for.
    if (!folder.empty()) outcome.MessageFile = store.MessageFile(folder);
    return outcome;
  }
  for (const TChallengeJob::TEntry& entry : job.Entries) {
    std::string status, folder;
    // The folder is looked up per entry. Delete is sent even when the folder comes back empty,
    // while Authorize needs a pending status and a folder.
    store.Lookup(entry.Sender, entry.Owner, status, folder);
    if (job.Work == TChallengeWork::Delete)
      store.Delete(entry.Owner, entry.Sender, folder);
    else if (job.Work == TChallengeWork::Authorize && status == kChallengePending && !folder.empty())
      store.Authorize(folder);
  }
  // Every kind of work except View ends with one fresh listing under the job's clause and maximum.
  outcome.Rows = ParseChallengeList(store.List("", job.Clause, job.Maximum), job.Maximum);
  outcome.Listed = true;
  return outcome;
}
