#pragma once
// Date-time patterns as the server's files write them ("yyyymmdd",
// "hh:nn:ss", ...), formatted with English names and the fixed separators
// "/" and ":" whatever the locale.
//
// Specifiers (letter case ignored): y/yy two-digit year, yyy/yyyy four-digit
// year; m/mm month (minutes right after an hour), mmm/mmmm short/long month
// name; d/dd day, ddd/dddd short/long day name, ddddd short date (m/d/yyyy),
// dddddd long date; h/hh hour (12-hour clock when the pattern holds am/pm,
// a/p or ampm); n/nn minute; s/ss second; z/zzz milliseconds; t short time,
// tt long time; c short date and long time; "/" and ":" the separators; text
// in single or double quotes is copied without its quotes; every other
// character is copied. The result is a new string; nothing is kept.
#include <ctime>
#include <string>

std::string FormatDateTimePattern(const std::string& pattern, const std::tm& time, int milliseconds = 0);
