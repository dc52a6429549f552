/*
 * Scores a message on two grounds: the HTML and plain-text content tests, and a per-key index file
 * that counts recent copies of one subject and sender. CheckHtmlContent reads each text part
 * through ReadPartText, normalises it with NormalizeSpamText, and fires each enabled test through
 * one local helper that adds points by AddScore and sets a SpamInfo bit. CheckContentIndex takes
 * an MD5 key of the headers and reads that key's file while holding global lock 3 and the folder's
 * file lock. It expires and raises the count, scores it against the threshold, and writes it back
 * with the current DOS date-time.
 */
#include "antispam/SpamContentTests.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "foundation/CacheFile.h"
#include "foundation/FileLock.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/crypto/Digest.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeParts.h"
#include "foundation/mime/MimeWeb.h"
#include "message/SMTPConnection.h"

// Clamps before casting because converting a double outside the int32 range is undefined. The cast
// truncates toward zero, so 1.999 points give 199 and -0.5 give -50.
std::int32_t PointsToHundredths(double points) {
  const double h = points * 100.0;
  if (std::isnan(h)) return 0;
  if (h >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (h <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(h);
}

namespace {

// Adds without wrapping: a score never turns negative by overflowing.
void AddScore(TSMTPConnection& record, double points) {
  // Widening to 64 bits lets the sum pass the 32-bit range before the clamp, so a score at the
  // int32 maximum plus 1 point stays at the maximum.
  const std::int64_t sum = static_cast<std::int64_t>(record.SpamScore) + PointsToHundredths(points);
  record.SpamScore = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// GetMessageText is told the limit, and the result is still cut to kContentTestTextLimit, so every
// test below sees at most that many bytes.
std::string ReadPartText(const std::string& file, std::string_view contentType) {
  std::string text;
  std::size_t position = 0;
  // The answer only tells whether the limit stopped the walk; a part that
  // cannot be read leaves the text empty.
  GetMessageText(file, text, kContentTestTextLimit, nullptr, contentType, position);
  if (text.size() > kContentTestTextLimit) text.resize(kContentTestTextLimit);
  return text;
}

// Drops CR, turns LF, TAB and NUL into blanks and keeps one blank of each run, so "a\r\n\tb"
// becomes "a b". A single leading or trailing blank survives, so callers trim where that matters.
std::string CollapseBlanks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n' || c == '\t' || c == '\0') c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

}  // namespace

// With lettersOnly, "Hi, A b-c Day!" becomes " hi a bc day  " after the letter pass and " hi a bc
// day " after collapsing. The single-letter filter then removes "a", and trimming and the final
// collapse give "hi bc day".
std::string NormalizeSpamText(std::string_view text, bool lettersOnly) {
  std::string s = Trim(LowerCase(text));
  if (lettersOnly) {
    std::string letters;
    letters.reserve(s.size() + 2);
    // The blanks added at both ends let the one-letter test treat the first and last word like any
    // other.
    letters += ' ';
    for (char c : s) {
      if (c >= 'a' && c <= 'z') letters += c;
      else if (c == '\t' || c == '\n' || c == ' ') letters += ' ';
    }
    letters += ' ';
    // A single letter between blanks is no word; blanks are collapsed
    // first so that "a b" loses both letters.
    letters = CollapseBlanks(letters);
    std::string kept;
    kept.reserve(letters.size());
    for (std::size_t i = 0; i < letters.size(); ++i) {
      if (letters[i] != ' ' && i > 0 && letters[i - 1] == ' ' && i + 1 < letters.size() && letters[i + 1] == ' ')
        continue;
      kept += letters[i];
    }
    // Removing a letter leaves its two neighbouring blanks side by side; the final CollapseBlanks
    // joins them.
    s = Trim(kept);
  }
  // Without lettersOnly, this is the only cleanup, so HTML keeps its tags and punctuation for the
  // searches in CheckHtmlContent.
  return CollapseBlanks(s);
}

// Each cell is the least of a deletion, an insertion, or a diagonal step that costs 1 only on a
// mismatch; "kitten" against "sitting" gives 3. Memory grows with b's length only.
std::int32_t LevenshteinDistance(std::string_view a, std::string_view b) {
  if (a.empty()) return static_cast<std::int32_t>(b.size());
  if (b.empty()) return static_cast<std::int32_t>(a.size());
  // Two rows of the table are enough for the distance.
  std::vector<std::int32_t> previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<std::int32_t>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = static_cast<std::int32_t>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::int32_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
    }
    // After the swap, the row just filled is in previous, which is why the answer is read from
    // previous.
    std::swap(previous, current);
  }
  return previous[b.size()];
}

bool SpamPartsDiffer(const std::string& plain, const std::string& html) {
  if (plain == html) return false;
  const std::size_t longer = std::max(plain.size(), html.size());
  const std::size_t gap = plain.size() > html.size() ? plain.size() - html.size() : html.size() - plain.size();
  // A length gap over 15 percent of the longer text decides alone, and integer products avoid a
  // division. For lengths 100 and 120, 20 x 100 = 2000 > 120 x 15 = 1800, so the parts differ.
  if (gap * 100 > longer * 15) return true;
  const std::string_view a = std::string_view(plain).substr(0, kCompareLength);
  const std::string_view b = std::string_view(html).substr(0, kCompareLength);
  if (a == b) return false;
  // Otherwise, the compared prefixes must be more than a tenth of a's length apart: for 256
  // characters, a distance of 26 or more.
  return LevenshteinDistance(a, b) > static_cast<std::int32_t>(a.size() / 10);
}

bool CheckHtmlContent(TSMTPConnection& record, std::int32_t htmlParts, std::int32_t textParts, bool bodyHasWords,
                      const TSpamSettings& s) {
  // When no content test is on, no part is read at all. Otherwise every enabled test runs, and one
  // that fires does not stop the others.
  if (!s.SpamHTMLPartsOnly && !s.SpamHTMLExternalURL && !s.SpamHTMLNoText && !s.SpamHTMLScript &&
      !s.SpamHTMLEqual && !s.SpamBlankMail && s.SpamHTMLOtherFilters.empty())
    return false;
  bool fired = false;
  const auto fire = [&](double points, std::int32_t bit) {
    AddScore(record, points);
    record.SpamInfo |= bit;
    fired = true;
  };
  const std::string file = record.MessageFile;
  if (s.SpamHTMLPartsOnly && htmlParts > 0 && textParts == 0) fire(s.SpamHTMLPartsOnlyScore, kInfoHtmlOnly);
  if (htmlParts > 0) {
    // The HTML is lower-cased but keeps its tags, so the searches below use lower-case needles.
    std::string html = NormalizeSpamText(ReadPartText(file, "text/html"), false);
    if (s.SpamHTMLExternalURL) {
      // The first matching form ends the search, so several external sources still score once.
      for (const char* src : {" src=\"http://", " src=http://", " src=\"https://", " src=https://"})
        if (html.find(src) != std::string::npos) {
          fire(s.SpamHTMLExternalURLScore, kInfoExternalSrc);
          break;
        }
    }
    if (s.SpamHTMLNoText && Trim(HtmlToText(html)).empty()) fire(s.SpamHTMLNoTextScore, kInfoHtmlNoText);
    if (s.SpamHTMLScript && (html.find("<javascript") != std::string::npos || html.find("<script") != std::string::npos))
      fire(s.SpamHTMLScriptScore, kInfoScript);
    // Compared only when the numbers of HTML and plain parts are equal.
    if (s.SpamHTMLEqual && htmlParts == textParts) {
      const std::string plain = NormalizeSpamText(ReadPartText(file, "text/plain"), true);
      // Everything before "<body" is dropped, so the head's text does not enter the comparison.
      if (const std::size_t body = html.find("<body"); body != std::string::npos) html.erase(0, body);
      if (SpamPartsDiffer(plain, NormalizeSpamText(HtmlToText(html), true)))
        fire(s.SpamHTMLEqualScore, kInfoPartsDiffer);
    }
    if (!s.SpamHTMLOtherFilters.empty()) {
      std::string_view list = s.SpamHTMLOtherFilters;
      // Items are separated by ';' and lowered to match the lowered HTML. Empty items, as from
      // "a;;b" or a trailing ';', are skipped, and the first hit ends the loop.
      while (!list.empty()) {
        const std::size_t end = std::min(list.find(';'), list.size());
        const std::string item = LowerCase(list.substr(0, end));
        // With no ';' left, end + 1 passes the size; the min then empties the view and ends the
        // loop.
        list.remove_prefix(std::min(end + 1, list.size()));
        if (!item.empty() && html.find(item) != std::string::npos) {
          fire(s.SpamHTMLOtherFiltersScore, kInfoOtherFilter);
          break;
        }
      }
    }
  }
  // Runs whether or not the message has HTML: it needs a body without words and a subject that
  // trims to empty.
  if (s.SpamBlankMail && !bodyHasWords && Trim(GetHeaderValue(file, "Subject: ")).empty())
    fire(s.SpamBlankMailScore, kInfoBlank);
  return fired;
}

// -- Content index --------------------------------------------------------------

TContentIndexEntry ParseContentIndexText(std::string_view text) {
  // At most kContentIndexMaxBytes are parsed, so a long or damaged file costs a bounded amount.
  text = text.substr(0, kContentIndexMaxBytes);
  const auto line = [&text]() {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view l = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    return std::string(Trim(l));
  };
  // Whole decimals only, without wrapping; anything else is 0.
  const auto number = [](const std::string& t, std::int64_t max) -> std::int64_t {
    // More than 18 digits could overflow the accumulation, so such text reads as 0. A sign, an
    // inner blank or a decimal point also gives 0, as does a value above max.
    if (t.empty() || t.size() > 18) return 0;
    std::int64_t v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return 0;
      v = v * 10 + (c - '0');
    }
    return v > max ? 0 : v;
  };
  TContentIndexEntry entry;
  // A file with a single line leaves Time at 0, which CheckContentIndex treats as never updated,
  // so no expiry applies.
  entry.Count = number(line(), std::numeric_limits<std::int32_t>::max());
  entry.Time = static_cast<std::int32_t>(number(line(), std::numeric_limits<std::int32_t>::max()));
  return entry;
}

std::string ContentIndexText(const TContentIndexEntry& entry) {
  // Trim removes the CR on reading, so this text parses back to the same entry.
  return std::to_string(entry.Count) + "\r\n" + std::to_string(entry.Time) + "\r\n";
}

// Packs the local time into 16 date bits (years since 1980 in 7, month in 4, day in 5) and 16 time
// bits (hour 5, minute 6, halved seconds 5). The time 13:45:59 packs as (13<<11)|(45<<5)|29 =
// 28093.
std::int32_t DosDateTimeOf(std::time_t time) {
  std::tm t{};
  if (!localtime_r(&time, &t)) return 0;
  const int year = t.tm_year + 1900;
  // 1980 is the zero year and 7 bits hold 127 more years; outside that span the result is 0, the
  // no-time value.
  if (year < 1980 || year > 2107) return 0;
  const std::uint32_t date = static_cast<std::uint32_t>((year - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  const std::uint32_t clock =
      static_cast<std::uint32_t>(t.tm_hour << 11 | t.tm_min << 5 | std::min(t.tm_sec, 59) / 2);
  // A year field of 64 or more sets the sign bit. The cast keeps the bits, and TimeOfDosDateTime
  // reads them back as unsigned.
  return static_cast<std::int32_t>(date << 16 | clock);
}

// Seconds come back even, and tm_isdst -1 lets mktime choose daylight saving, so a round trip
// matches the local time to within two seconds.
std::time_t TimeOfDosDateTime(std::int32_t dos) {
  const auto v = static_cast<std::uint32_t>(dos);
  std::tm t{};
  t.tm_year = static_cast<int>((v >> 25) & 0x7F) + 80;
  t.tm_mon = static_cast<int>((v >> 21) & 0x0F) - 1;
  t.tm_mday = static_cast<int>((v >> 16) & 0x1F);
  t.tm_hour = static_cast<int>((v >> 11) & 0x1F);
  t.tm_min = static_cast<int>((v >> 5) & 0x3F);
  t.tm_sec = static_cast<int>(v & 0x1F) * 2;
  t.tm_isdst = -1;
  // A zero month or day, as in the value 0, gives 0 rather than a date normalised by mktime.
  if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1) return 0;
  const std::time_t time = std::mktime(&t);
  return time == static_cast<std::time_t>(-1) ? 0 : time;
}

std::string ContentIndexKey(TSMTPConnection& record) {
  const std::string file = record.MessageFile;
  // The two values are joined without a separator, so only their concatenation matters. The key is
  // empty only when both are empty.
  const std::string text = GetHeaderValue(file, "Subject: ") + GetHeaderValue(file, "From: ");
  return text.empty() ? std::string() : Md5OfString(text, true);
}

bool CheckContentIndex(TSMTPConnection& record, const TSpamSettings& s, std::time_t now) {
  try {
    const std::string key = ContentIndexKey(record);
    // A message with neither Subject nor From is not indexed and never fires.
    if (key.empty()) return false;
    const std::string folder = SpamFolder() + "hash\\";
    // The read, the update and the write all happen while both locks are held, so a concurrent
    // check of the same key sees this message's copies.
    GlobalLockGuard lock(3);
    TFileLock fileLock(NativePath(folder + "index.lock"));
    // The index counts the copies of the last few minutes: a power cut that
    // loses its latest writes restarts those counts, as their expiry
    // would, and an empty file reads as no copies. So under the folder's
    // lock a key's file is rewritten in place and not flushed (an atomic,
    // flushed replace a message cost more than the rest of the check); its
    // reading stops after two lines, so an old tail a killed write may
    // leave behind is never read. Without the lock, the general atomic save.
    std::optional<TCacheFile> file;
    if (fileLock.Held()) file.emplace(folder + key);
    const bool inPlace = file && file->IsOpen();
    TContentIndexEntry entry =
        ParseContentIndexText(inPlace ? file->Read(kContentIndexMaxBytes) : LoadFileToString(folder + key));
    // With SpamHashThresholdExpire 10 and a last update 700 seconds ago, 700 > 600, so the count
    // restarts at 0 before this message is added. A setting of 0 or less resets any count not
    // written at this very second.
    if (entry.Time != 0) {
      const std::time_t last = TimeOfDosDateTime(entry.Time);
      const double expire = 60.0 * std::max<std::int32_t>(s.SpamHashThresholdExpire, 0);
      if (static_cast<double>(last) + expire < static_cast<double>(now)) entry.Count = 0;
    }
    // Each recipient counts as one copy.
    entry.Count = std::min<std::int64_t>(entry.Count + record.RecipientCount, std::numeric_limits<std::int32_t>::max());
    bool fired = false;
    const std::int64_t threshold = s.SpamHashThreshold;
    // With threshold 5 and count 8, the points are SpamHashScore + (8 - 5) / 5 x 8 = SpamHashScore
    // + 4.8.
    if (entry.Count >= threshold) {
      fired = true;
      // Without a threshold every copy counts, scored by SpamHashScore
      // alone: the share over the threshold has no meaning then.
      double points = s.SpamHashScore;
      if (threshold > 0)
        points += static_cast<double>(entry.Count - threshold) / static_cast<double>(threshold) *
                  static_cast<double>(entry.Count);
      AddScore(record, points);
    }
    // The stored time is always now, so each copy within the window restarts the expiry.
    entry.Time = DosDateTimeOf(now);
    const std::string text = ContentIndexText(entry);
    if (inPlace)
      file->Rewrite(text);
    else
      SaveStringToFile(text, folder + key);
    return fired;
  } catch (...) {
    LogCaughtException("Checking the content index");
    return false;
  }
}

bool CheckContentIndex(TSMTPConnection& record) {
  return CheckContentIndex(record, *SpamSettings(), std::time(nullptr));
}
