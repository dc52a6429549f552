#pragma once
// Whether the conditions of one content filter hold for one message.
//
// Combining (EvaluateFilterConditions): the conditions are taken strictly
// left to right, without Boolean precedence. Until a condition with an
// opening bracket is met, the loop stops early: at an AND link while the
// result is 0, at an OR link while it is 1. Each evaluated condition adds a
// term to the condition string: its link sign ("&", "|"; none on the first),
// its opening brackets, one character of code 0 or 1, its closing brackets.
// Once a bracket has been seen, every later condition is evaluated and the
// string decides (EvaluateConditionString): "&" and "|" apply left to right
// to one operand each, brackets group, an unmatched ")" ends the reading and
// a missing one is closed by the end of the text. The reader does not
// recurse over the text, so no bracket depth can exhaust the stack. An empty
// list gives 0; a condition whose evaluation failed adds no term.
//
// One condition (EvaluateContentCondition) passes through thread limiter 2
// (ThreadLimiter.h) and always leaves it. Text comparisons
// (MatchFieldCondition) lower-case value and text unless the condition is
// case-sensitive or a regular expression; regular expressions run through
// RegexUnit.h (match and depth limits); groups through IsInAddressGroup; DNS
// block lists through CheckDNSBL with "rbl.dat" of the configuration folder
// or the condition's own zone.
//
// External filters of type 2 (executables): the target is split into an
// argument vector first (Windows command-line rules), then each argument has
// its system variables expanded on its own, so a value taken from the
// message is always one whole argument; without "%" and "|" the message file
// is the last argument. The program runs without a shell and is ended after
// the external-filter time limit; a program that ran out of time or could not
// start counts as not accepting. Libraries (types 0, 1) and URLs (type 3) go
// through the delivery engine's services (MessageEngineServices.h); without
// them the result is 0.
//
// Nothing here throws to its caller: a failure inside one condition counts
// as 0. The connection and the state belong to the calling thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "contentfilter/ContentFilterUnit.h"
#include "contentfilter/ContentScan.h"

struct TSMTPConnection;

inline constexpr std::uint32_t kExternalFilterTimeoutMs = 60000;
// The time limit of executable filters (kExternalFilterTimeoutMs until set).
void SetExternalFilterTimeoutMs(std::uint32_t ms);
std::uint32_t ExternalFilterTimeoutMs();

std::uint8_t EvaluateFilterConditions(TSMTPConnection& connection, const TContentFilterConditions& conditions,
                                      TContentFilterRecord& state);
// One condition by its Kind, without LogicalNot.
std::uint8_t EvaluateContentCondition(TSMTPConnection& connection, const TContentFilterCondition& condition,
                                      TContentFilterRecord& state);
// A value holding "%%" is expanded for the message first; with noIncludes
// its "%%Include" and "%%Exec" tokens stay as written.
std::uint8_t MatchFieldCondition(TSMTPConnection& connection, std::uint8_t field, std::uint8_t op,
                                 std::uint8_t flags, const std::string& scannedText, std::string value,
                                 bool noIncludes = false);
// The comparison step of MatchFieldCondition alone, on a text and value
// already prepared (HTML stripped, lower-cased unless case-sensitive or a
// regular expression); the content scan prepares each text once for all
// its keys.
std::uint8_t CompareConditionText(std::uint8_t op, std::string_view text, const std::string& value,
                                  std::uint8_t flags);
std::uint8_t MatchContentCondition(TSMTPConnection& connection, std::uint8_t field, std::uint8_t op,
                                   TContentFilterRecord& state, const std::string& value, std::uint8_t flags);
std::uint8_t RunExternalFilter(TSMTPConnection& connection, std::uint8_t type, const std::string& target);

// The 42-byte time criteria a kind-10 condition keeps Base64-encoded in its
// Value.
struct TTimeCriteria {
  std::uint8_t WeekdayTest = 0;
  std::uint8_t Weekdays[7] = {};  // Sunday first
  std::uint8_t TimeTest = 0;
  double StartTime = 0;           // fractions of a day
  double EndTime = 0;
  std::uint8_t DateTest = 0;
  double FirstDate = 0;           // days since 30 December 1899
  double LastDate = 0;
};
inline constexpr std::size_t kTimeCriteriaSize = 42;
// decode: text to record (zero-filled, at most 42 decoded bytes used);
// otherwise record to text.
void PackTimeCriteria(std::string& text, TTimeCriteria& record, bool decode);
// On the local clock; MatchTimeCriteriaAt takes the moment as days since
// 30 December 1899 with the time of day as fraction.
std::uint8_t MatchTimeCriteria(const TContentFilterCondition& condition);
std::uint8_t MatchTimeCriteriaAt(const TContentFilterCondition& condition, double now);

std::uint8_t EvaluateConditionString(const std::string& text);
// One term of the condition string.
void FormatConditionTerm(std::uint8_t result, std::uint8_t linkAnd, std::uint16_t bracketsLeft, std::string& term,
                         bool withLink, std::uint16_t bracketsRight);
