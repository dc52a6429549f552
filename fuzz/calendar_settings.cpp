// "calendar.dat" as the GroupWare service and the console write it: any
// bytes give values within their limits, and the text written from them
// reads back into the same text.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "store/services/CalendarSettings.h"

CORVANE_FUZZ_TARGET(calendar_settings) {
  ResetCalendarSettings();
  ParseCalendarSettings(std::string(fuzz::AsText(data, size)));
  const TCalendarSettings& s = CalendarSettings();
  for (const std::string* text : {&s.ConnectionString, &s.CalendarSender, &s.CalendarFrom, &s.CalendarAttachments,
                                  &s.CalendarSourceDSN, &s.CalendarDestDSN})
    CORVANE_FUZZ_CHECK(text->size() <= kCalendarText);
  CORVANE_FUZZ_CHECK(s.Cache <= kCalendarMaxCache);
  const std::string written = CalendarSettingsText();
  ResetCalendarSettings();
  ParseCalendarSettings(written);
  CORVANE_FUZZ_CHECK(CalendarSettingsText() == written);
  return 0;
}
