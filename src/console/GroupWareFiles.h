#pragma once
// The GroupWare page's files as text, without the form: the lines of
// "calendar.dat" the page shows and the SyncML and CalDAV
// "config\settings.xml" documents.
//
// CalendarFileValue(text, key, value): the value of the first line whose key
// (the text before the first "=", trimmed) equals `key` without regard to
// case; the value is the text between the first and a second "=", trimmed.
// False when no line has the key. Lines end in LF or CR LF.
// SetCalendarFileValue(text, key, value): the text with that line replaced by
// "key=value" (appended when none has the key); every line ends in CR LF
// afterwards and every other line is kept. A CR or LF inside the value
// becomes a blank, so a value never starts a line of its own.
//
// ParseGroupWareConfig(text): the "Config" element's "Disabled" (TextToBool:
// "1" or "true" in any case), "LogLevel" and "DefaultFormat" (numbers as
// StrToNum reads them); an empty or broken text gives the defaults (not
// disabled, 0, 0). GroupWareConfigText writes the document fresh with
// "Disabled" ("1" or "0"), "LogLevel" and, with `withFormat`,
// "DefaultFormat". Nothing throws.
#include <cstdint>
#include <string>

bool CalendarFileValue(const std::string& text, const std::string& key, std::string& value);
std::string SetCalendarFileValue(const std::string& text, const std::string& key, const std::string& value);

struct TGroupWareConfig {
  bool Disabled = false;
  std::int32_t LogLevel = 0;
  std::int32_t DefaultFormat = 0;
  bool operator==(const TGroupWareConfig&) const = default;
};
TGroupWareConfig ParseGroupWareConfig(const std::string& text);
std::string GroupWareConfigText(const TGroupWareConfig& config, bool withFormat);
