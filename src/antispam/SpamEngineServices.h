#pragma once
// What the bottom of the anti-spam library (the "spam.dat" settings and the
// rules engine) hands on to the parts of the library built on top of them:
// the rule loader that must forget its rules when the settings are read
// again, and the marker that writes the "X-Spam-" headers after scoring.
// The program fills the set once at start (app/main.cpp); an empty member
// means that part is not there: the settings read tells no one, a scored
// message is not marked. A default-constructed set is the null object that
// tests start from.
//
// The set is replaced as a whole and read as a copy, so it may be set while
// other threads use it. No function throws.
#include <functional>

struct TSAMessageRecord;

struct TSpamEngineServices {
  // Called after every read of "spam.dat" (also when the file was missing),
  // so that the rule loader reloads its rules with the settings just read.
  std::function<void()> SettingsRead;
  // Marks the message after scoring, when the caller asks for headers, with
  // the total score in points.
  std::function<void(TSAMessageRecord& record, double total)> MarkHeaders;
};

void SetSpamEngineServices(TSpamEngineServices services);
TSpamEngineServices SpamEngineServices();
