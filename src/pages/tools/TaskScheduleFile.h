#pragma once
// "taskschedule.dat": the tasks and events the control service runs, one
// line each, eight fields separated by ",":
//   1 action       the executable, library or URL, URL-encoded, "|", the
//                  parameters, URL-encoded
//   2 schedule     the item's 284-byte schedule in Base64, always (an event
//                  task carries one too)
//   3 send message "1" or "0"
//   4 message      the message text below, kept as it is; empty when none
//                  was ever set
//   5 description  URL-encoded
//   6 action type  0 executable, 1 stdcall library, 2 cdecl library, 3 URL
//   7 trigger      "1" on an event, "0" on the schedule
//   8 event        0 service started, 1 service stopped, 2 settings changed
// Lines end with CR LF. The page keeps each line as it was read and splits it
// only to show it; the item dialog parses it and makes it anew.
//
// The message text: six parts separated by "|": sender, recipient and
// subject in Base64; "0" for a text body or "1" for a message file; the body
// text or the file name in Base64; the delivery, "0" e-mail, "1" instant
// message, "2" both. Base64 holds neither "," nor "|", so the text fits in
// its field.
//
// The parsers never fail: missing fields and parts are empty, fields are
// trimmed, numbers read leniently (0 when not a number), a schedule that is
// not Base64 gives what the lenient decoder makes of it, at most 284 bytes
// over a zeroed record. Plain functions over strings; safe from any thread.
#include <string>

#include "store/settings/TScheduleRecord.h"

struct TTaskItem {
  std::string Executable;   // decoded
  std::string Parameters;   // decoded
  TScheduleRecord Schedule;
  bool SendMessage = false;
  std::string MessageText;  // field 4 as it stands
  std::string Description;  // decoded
  int ActionType = 0;
  bool OnEvent = false;
  int Event = 0;

  bool operator==(const TTaskItem& other) const;
};

TTaskItem ParseTaskLine(const std::string& line);
// The line of `item`, without its line end.
std::string TaskLine(const TTaskItem& item);

// What the page's list shows of a line.
struct TTaskColumns {
  std::string Description;
  std::string Application;
  std::string Parameters;
};
TTaskColumns TaskColumns(const std::string& line);

struct TTaskMessage {
  std::string From;
  std::string To;
  std::string Subject;
  bool IsFile = false;   // Body names a message file
  std::string Body;      // the text, or the file name
  int Delivery = 0;      // 0 e-mail, 1 instant message, 2 both

  bool operator==(const TTaskMessage&) const = default;
};

// Delivery is 1 or 2 only for exactly "1" or "2"; anything else is e-mail.
TTaskMessage ParseTaskMessage(const std::string& text);
std::string TaskMessageText(const TTaskMessage& message);
