/*
 * Reads and writes the text of a mailing-list run file and keeps a run's failed ranges ordered and
 * joined. FormatListRun and ParseListRun mirror each other over the same keys: strings travel in
 * base64 and numbers in decimal, and the parse rejects out-of-bound values through the local
 * number readers. The "Failed" value goes through ListRunRanges, which checks each range and then
 * hands the whole list to JoinListRunRanges. AddListRunRange instead keeps an already ordered list
 * that way while failures come in one by one.
 */
#include "delivery/ListRunFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/Base64.h"

namespace {

// A decimal number of at most nine digits, no sign, not above limit.
bool ListRunNumber(std::string_view text, std::size_t limit, std::size_t& value) {
  // Nine digits keep the value below 10^9, so the sum can't overflow size_t, and any limit used
  // here is compared only after the loop.
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value <= limit;
}

// Seconds since 1970: at most twelve digits, no sign.
bool ListRunSeconds(std::string_view text, std::int64_t& value) {
  // Twelve digits stay far below the int64 range, so the loop never overflows; no upper bound on
  // the time itself is checked.
  if (text.empty() || text.size() > 12) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Empty items, as from ";;" or a trailing ";", are skipped, so an empty text gives no ranges and
// true. An item without '-', with a bad number, with first >= end, or beyond kMaxListRunRanges
// read items fails the whole text.
bool ListRunRanges(std::string_view text, std::vector<TListRunRange>& ranges) {
  ranges.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const std::size_t dash = item.find('-');
    TListRunRange range;
    if (dash == std::string_view::npos || !ListRunNumber(item.substr(0, dash), kMaxListRunMembers, range.First) ||
        !ListRunNumber(item.substr(dash + 1), kMaxListRunMembers, range.End) || range.First >= range.End ||
        ranges.size() >= kMaxListRunRanges)
      return false;
    ranges.push_back(range);
  }
  // In any order, as another hand may have written them: one sort, then
  // one pass that joins.
  JoinListRunRanges(ranges);
  return true;
}

}  // namespace

// The range is inserted at the first position whose First is not less than its own, and an empty
// range is dropped. The list must already be ordered and joined for the two steps below to leave
// it so.
void AddListRunRange(std::vector<TListRunRange>& ranges, TListRunRange range) {
  if (range.First >= range.End) return;
  auto at = std::lower_bound(ranges.begin(), ranges.end(), range,
                             [](const TListRunRange& a, const TListRunRange& b) { return a.First < b.First; });
  at = ranges.insert(at, range);
  // Join with the range before, then swallow the ranges after that touch it.
  if (at != ranges.begin() && std::prev(at)->End >= at->First) {
    std::prev(at)->End = std::max(std::prev(at)->End, at->End);
    // erase returns the element after the erased one, so its predecessor is the range just
    // widened, from which the loop below goes on.
    at = std::prev(ranges.erase(at));
  }
  // Example: {1,9} inserted before {2,4},{6,12},{15,16} swallows the first two and becomes {1,12},
  // leaving {15,16}.
  while (std::next(at) != ranges.end() && std::next(at)->First <= at->End) {
    at->End = std::max(at->End, std::next(at)->End);
    ranges.erase(std::next(at));
  }
}

void JoinListRunRanges(std::vector<TListRunRange>& ranges) {
  const auto byFirst = [](const TListRunRange& a, const TListRunRange& b) { return a.First < b.First; };
  if (!std::is_sorted(ranges.begin(), ranges.end(), byFirst)) std::sort(ranges.begin(), ranges.end(), byFirst);
  std::size_t kept = 0;
  for (const TListRunRange& range : ranges) {
    // Empty ranges are dropped; kept never passes the read position, so writing ranges[kept] never
    // overwrites a range not yet read.
    if (range.First >= range.End) continue;
    // Touching ranges join too: {5,8},{1,3},{3,4} sorts to {1,3},{3,4},{5,8} and ends as
    // {1,4},{5,8}.
    if (kept > 0 && ranges[kept - 1].End >= range.First) {
      ranges[kept - 1].End = std::max(ranges[kept - 1].End, range.End);
    } else {
      ranges[kept++] = range;
    }
  }
  ranges.resize(kept);
}

// Keys go in a fixed order, and the account record goes as its raw bytes. Failed ranges keep their
// stored order, e.g. {3,5},{9,10} as "Failed=3-5;9-10", and no ranges give an empty value.
std::string FormatListRun(const TListRun& run) {
  const auto& bytes = run.List.Bytes();
  std::string text;
  text += "Account=" + Base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) +
          "\r\n";
  text += "Domain=" + Base64Encode(run.Domain) + "\r\n";
  text += "MemberSource=" + Base64Encode(run.MemberSource) + "\r\n";
  text += "Sender=" + Base64Encode(run.Sender) + "\r\n";
  text += "DeadBase=" + Base64Encode(run.DeadBase) + "\r\n";
  text += "Nesting=" + std::to_string(run.Nesting) + "\r\n";
  text += std::string("Spam=") + (run.Spam ? "1" : "0") + "\r\n";
  text += std::string("Digest=") + (run.Digest ? "1" : "0") + "\r\n";
  text += std::string("All=") + (run.AllMembers ? "1" : "0") + "\r\n";
  text += "Next=" + std::to_string(run.Next) + "\r\n";
  std::string failed;
  for (const TListRunRange& range : run.Failed) {
    if (!failed.empty()) failed += ';';
    failed += std::to_string(range.First) + "-" + std::to_string(range.End);
  }
  text += "Failed=" + failed + "\r\n";
  text += "Attempts=" + std::to_string(run.Attempts) + "\r\n";
  text += "FirstFailure=" + std::to_string(run.FirstFailure) + "\r\n";
  text += "LastAttempt=" + std::to_string(run.LastAttempt) + "\r\n";
  return text;
}

// Starts from a default TListRun, so a key missing from the text keeps its default, and a key seen
// twice takes its last value. A bad value returns false at once, leaving run partly filled.
bool ParseListRun(std::string_view text, TListRun& run) {
  run = TListRun();
  bool account = false;
  for (const std::string& line : SplitLines(text)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string_view value = std::string_view(line).substr(eq + 1);
    std::size_t number = 0;
    if (key == "Account") {
      const std::string image = Base64Decode(value);
      // The decoded image must have exactly the record's size; any other length fails rather than
      // copying part of it.
      if (image.size() != run.List.size()) return false;
      std::copy(image.begin(), image.end(), run.List.Bytes().begin());
      account = true;
    } else if (key == "Domain") {
      run.Domain = Base64Decode(value);
    } else if (key == "MemberSource") {
      run.MemberSource = Base64Decode(value);
    } else if (key == "Sender") {
      run.Sender = Base64Decode(value);
    } else if (key == "DeadBase") {
      run.DeadBase = Base64Decode(value);
    } else if (key == "Nesting") {
      if (!ListRunNumber(value, 0xFFFF, number)) return false;
      run.Nesting = static_cast<std::uint16_t>(number);
    } else if (key == "Spam" || key == "Digest" || key == "All") {
      if (!ListRunNumber(value, 1, number)) return false;
      (key == "Spam" ? run.Spam : key == "Digest" ? run.Digest : run.AllMembers) = number != 0;
    } else if (key == "Next") {
      if (!ListRunNumber(value, kMaxListRunMembers, run.Next)) return false;
    } else if (key == "Failed") {
      if (!ListRunRanges(value, run.Failed)) return false;
    } else if (key == "Attempts") {
      if (!ListRunNumber(value, kMaxListRunAttempts, run.Attempts)) return false;
    } else if (key == "FirstFailure") {
      if (!ListRunSeconds(value, run.FirstFailure)) return false;
    } else if (key == "LastAttempt") {
      if (!ListRunSeconds(value, run.LastAttempt)) return false;
    }
  }
  return account;
}

// Both extensions of one message give the same path, so the sort and unique list each message
// once. A directory error ends the listing with what was found so far.
std::vector<std::string> FindListRuns(const std::string& folder) {
  std::vector<std::string> messages;
  std::error_code error;
  for (std::filesystem::directory_iterator it(NativePath(folder), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    for (const std::string ext : {kListRunExt, kListLockExt}) {
      if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) continue;
      std::error_code kind;
      if (it->is_regular_file(kind)) messages.push_back(folder + name.substr(0, name.size() - ext.size()));
    }
  }
  std::sort(messages.begin(), messages.end());
  messages.erase(std::unique(messages.begin(), messages.end()), messages.end());
  return messages;
}
