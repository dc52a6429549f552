#pragma once
// The two spam tests that look at the message itself rather than at its
// words: the content tests of the HTML and plain text parts, and the
// content index, which counts the copies of one subject and sender that
// arrived lately. Both add their points to SpamScore (hundredths, each test
// Trunc(points x 100)) and OR their detail bits into SpamInfo.
//
// Detail bits (SpamInfo): 1 HTML part without a plain part; 2 external SRC
// address; 4 HTML without text; 8 script code; 16 HTML and plain parts
// differ; 32 blank message; 64 a text of SpamHTMLOtherFilters found.
//
// Reading again: each text part is read once more here (GetMessageText), at
// most kContentTestTextLimit bytes of it; the edit distance is taken over at
// most the first kCompareLength characters of each text, so its table is
// bounded by 257 x 257 cells.
//
// Content-index file: SpamFolder() + "hash\" + key, where the key is the
// lower-case hexadecimal MD5 of the raw "Subject: " value followed by the raw
// "From: " value. Two lines, each ended by CR LF: the count and the time of
// the last update as a DOS file date-time, both decimal. Reading
// (ParseContentIndexText) takes the first two lines; a missing, odd or
// negative number reads as 0, and at most kContentIndexMaxBytes of a file are
// looked at. The read, the new count and the rewrite of a key's file run
// under global lock 3 and the hash folder's file lock ("hash\index.lock"),
// so two threads or two processes never lose a copy. Under that lock the
// file is rewritten in place (TCacheFile) and not flushed to disk: a power
// cut may lose the latest counts, which restarts them. Without it (the lock
// file cannot be made) the file is replaced atomically.
// Errors are swallowed: an unreadable file counts as 0 copies, a failed write
// is not retried.
//
// Settings at their extremes: a SpamHashThreshold of 0 or less scores a
// copy with SpamHashScore alone (the share over the threshold has no
// meaning then); the points are kept finite before they are turned into
// hundredths. The settings snapshot is taken once per call.
//
// Nothing here throws; any thread.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "antispam/SpamSettingsUnit.h"

struct TSMTPConnection;

inline constexpr std::size_t kContentTestTextLimit = 65536;
inline constexpr std::size_t kCompareLength = 256;
inline constexpr std::size_t kContentIndexMaxBytes = 256;

// Detail bits of SpamInfo written by the content tests.
inline constexpr std::int32_t kInfoHtmlOnly = 1;
inline constexpr std::int32_t kInfoExternalSrc = 2;
inline constexpr std::int32_t kInfoHtmlNoText = 4;
inline constexpr std::int32_t kInfoScript = 8;
inline constexpr std::int32_t kInfoPartsDiffer = 16;
inline constexpr std::int32_t kInfoBlank = 32;
inline constexpr std::int32_t kInfoOtherFilter = 64;

// Trunc(points x 100) as a score in hundredths; NaN gives 0 and values past
// the 32-bit range give its nearest end.
std::int32_t PointsToHundredths(double points);

// Lower-cases and trims; with lettersOnly keeps only a-z (TAB, LF and blank
// become blanks, all else is dropped) and removes single-letter words. Then
// LF and TAB become blanks, CR goes, NUL becomes a blank and runs of blanks
// collapse to one.
std::string NormalizeSpamText(std::string_view text, bool lettersOnly);

// Levenshtein distance with unit costs; an empty text gives the other's
// length.
std::int32_t LevenshteinDistance(std::string_view a, std::string_view b);

// True when the plain text (letters-only normalised) and the HTML text cut
// before "<body", as text and letters-only normalised, tell different
// stories.
bool SpamPartsDiffer(const std::string& plain, const std::string& html);

// The content tests; true when any fired.
bool CheckHtmlContent(TSMTPConnection& record, std::int32_t htmlParts, std::int32_t textParts, bool bodyHasWords,
                      const TSpamSettings& settings);

// The content-index file's text and back.
struct TContentIndexEntry {
  std::int64_t Count = 0;
  std::int32_t Time = 0;  // DOS date-time; 0 none
};
TContentIndexEntry ParseContentIndexText(std::string_view text);
std::string ContentIndexText(const TContentIndexEntry& entry);
// A DOS date-time of a local time and back (0 for a time before 1980 or one
// that does not convert).
std::int32_t DosDateTimeOf(std::time_t time);
std::time_t TimeOfDosDateTime(std::int32_t dos);

// The key of the message (empty when subject and sender are both empty).
std::string ContentIndexKey(TSMTPConnection& record);
// The content-index test at `now`; true when it fired.
bool CheckContentIndex(TSMTPConnection& record, const TSpamSettings& settings, std::time_t now);
bool CheckContentIndex(TSMTPConnection& record);
