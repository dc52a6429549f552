// The GroupWare page's files: any "calendar.dat" text reads without fault,
// a value set into it reads back (blanks in place of line breaks, cut at a
// second "="), and no other key appears or goes; any SyncML or CalDAV
// document parses, and its written form parses back to the same values.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "console/GroupWareFiles.h"
#include "foundation/StringUnit.h"

CORVANE_FUZZ_TARGET(groupware_files) {
  const std::string text(fuzz::AsText(data, size));
  std::string value;
  for (const char* key : {"CalendarSender", "CalendarFrom", "CalendarAnonymous", "ConnectionString"})
    (void)CalendarFileValue(text, key, value);

  // The value to set is the text's first line, so the harness tries the
  // odd ones too.
  const std::string setValue = text.substr(0, text.find('\n'));
  const std::string updated = SetCalendarFileValue(text, "CalendarFrom", setValue);
  std::string got;
  CORVANE_FUZZ_CHECK(CalendarFileValue(updated, "calendarfrom", got));
  std::string expected = setValue;
  for (char& c : expected)
    if (c == '\r' || c == '\n') c = ' ';
  expected = Trim(expected.substr(0, expected.find('=')));
  CORVANE_FUZZ_CHECK(got == expected);
  std::string before, after;
  CORVANE_FUZZ_CHECK(CalendarFileValue(text, "Cache", before) == CalendarFileValue(updated, "Cache", after));
  CORVANE_FUZZ_CHECK(before == after);

  const TGroupWareConfig config = ParseGroupWareConfig(text);
  for (bool withFormat : {true, false}) {
    TGroupWareConfig again = ParseGroupWareConfig(GroupWareConfigText(config, withFormat));
    if (!withFormat) again.DefaultFormat = config.DefaultFormat;
    CORVANE_FUZZ_CHECK(again == config);
  }
  return 0;
}
