// Date texts from messages and files: a message's Date header as the rule
// engine reads it, and the "yyyy/mm/dd" and "hh:nn" texts of the settings
// and lists. Any text reads without fault (no overflow), and a date the
// writer makes reads back to its value.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "antispam/SpamAssassinProcessUnit.h"
#include "foundation/CivilDate.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeDates.h"

CORVANE_FUZZ_TARGET(mail_date) {
  const std::string text(fuzz::AsText(data, size));
  (void)ParseRuleDate(text);
  (void)TextToDate(text);
  (void)TextToTime(text);
  (void)ShortTextToTime(text);
  (void)MonthFromName(text);

  // A date made from the first bytes, written as a Date header in UTC and
  // read back.
  if (size >= 7) {
    TSystemTime time;
    time.Year = 1970 + (data[0] | (data[1] << 8)) % 8000;
    time.Month = 1 + data[2] % 12;
    time.Day = 1 + data[3] % 28;
    time.Hour = data[4] % 24;
    time.Minute = data[5] % 60;
    time.Second = data[6] % 60;
    time.DayOfWeek = 0;
    const std::int64_t expected =
        DaysFromCivil(time.Year, time.Month, time.Day) * 86400 + time.Hour * 3600 + time.Minute * 60 + time.Second;
    CORVANE_FUZZ_CHECK(ParseRuleDate(FormatRfcDate(time, false, "+0000")) == expected);
    const double date = TextToDate(std::to_string(time.Year) + "/" + std::to_string(time.Month) + "/" +
                                   std::to_string(time.Day));
    CORVANE_FUZZ_CHECK(DateToText(date) == DateToText(TextToDate(DateToText(date))));
  }
  return 0;
}
