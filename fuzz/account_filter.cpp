// The account filter texts the database library accepts from an
// enumeration request: any text is accepted or refused without harm, and an
// accepted text's substring comes back out of the form the console writes.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "dblib/DbAccountFilter.h"

CORVANE_FUZZ_TARGET(account_filter) {
  const std::string_view text = fuzz::AsText(data, size);
  TDbAccountFilter filter;
  if (!ParseDbAccountFilter(text, filter)) return 0;
  CORVANE_FUZZ_CHECK(filter.Type >= -1 && filter.Type <= 255);
  if (!filter.HasText) return 0;
  // The console's form of the same filter parses back to the same parts.
  std::string quoted;
  for (char c : filter.Text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  std::string again = "(U_Name LIKE '%" + quoted + "%' OR U_Alias LIKE '%" + quoted + "%')";
  if (filter.Type >= 0) again += " AND (U_Type = " + std::to_string(filter.Type) + ")";
  TDbAccountFilter reparsed;
  if (again.size() <= 255) {
    CORVANE_FUZZ_CHECK(ParseDbAccountFilter(again, reparsed));
    CORVANE_FUZZ_CHECK(reparsed.Text == filter.Text && reparsed.Type == filter.Type);
  }
  const std::string pattern = DbLikeSubstringPattern(filter.Text);
  CORVANE_FUZZ_CHECK(pattern.size() >= filter.Text.size() + 2);
  return 0;
}
