#pragma once
// The GroupWare page's SyncML and CalDAV "config\settings.xml" documents as
// text, without the form ("calendar.dat" is the store's CalendarSettings.h).
//
// ParseGroupWareConfig(text): the "Config" element's "Disabled" (TextToBool:
// "1" or "true" in any case), "LogLevel" and "DefaultFormat" (numbers as
// StrToNum reads them); an empty or broken text gives the defaults (not
// disabled, 0, 0). GroupWareConfigText writes the document fresh with
// "Disabled" ("1" or "0"), "LogLevel" and, with `withFormat`,
// "DefaultFormat". Nothing throws.
#include <cstdint>
#include <string>

struct TGroupWareConfig {
  bool Disabled = false;
  std::int32_t LogLevel = 0;
  std::int32_t DefaultFormat = 0;
  bool operator==(const TGroupWareConfig&) const = default;
};
TGroupWareConfig ParseGroupWareConfig(const std::string& text);
std::string GroupWareConfigText(const TGroupWareConfig& config, bool withFormat);
