/*
 * Converts between a task line, its fields and the message text it may carry. ParseTaskLine and
 * TaskLine are inverses field by field, as are ParseTaskMessage and TaskMessageText. TaskColumns
 * decodes only the three fields the page lists, without touching the schedule. All of them cut
 * fields with GetToken, so none fails on short or odd input.
 */
#include "pages/tools/TaskScheduleFile.h"

#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/Base64.h"
#include "foundation/mime/MimeWeb.h"

namespace {

// Zero-based field positions in the order TaskLine writes them, passed to GetToken as token
// indexes.
enum TTaskField { tfAction, tfSchedule, tfSend, tfMessage, tfDescription, tfType, tfTrigger, tfEvent };

std::string TaskField(const std::string& line, TTaskField field) { return GetToken(line, field, ','); }

// The value from StrToNum is narrowed to int.
int TaskNumber(const std::string& text) { return static_cast<int>(StrToNum(text)); }

std::string TaskBase64(const std::string& text) { return Base64Encode(text); }

}  // namespace

// Schedules are compared byte for byte through Bytes(); every other member by value.
bool TTaskItem::operator==(const TTaskItem& other) const {
  return Executable == other.Executable && Parameters == other.Parameters &&
         Schedule.Bytes() == other.Schedule.Bytes() && SendMessage == other.SendMessage &&
         MessageText == other.MessageText && Description == other.Description && ActionType == other.ActionType &&
         OnEvent == other.OnEvent && Event == other.Event;
}

TTaskItem ParseTaskLine(const std::string& line) {
  TTaskItem item;
  const std::string action = TaskField(line, tfAction);
  // The action field is split once more on "|": the first part is the executable, the second the
  // parameters, each decoded on its own.
  item.Executable = UrlDecode(GetToken(action, 0, '|'));
  item.Parameters = UrlDecode(GetToken(action, 1, '|'));
  const std::string schedule = Base64Decode(TaskField(line, tfSchedule));
  // The decoded bytes are laid over the item's record through Overlay rather than assigned, so a
  // short or empty decode still leaves a whole record.
  item.Schedule.Overlay({reinterpret_cast<const std::uint8_t*>(schedule.data()), schedule.size()});
  item.SendMessage = TaskField(line, tfSend) == "1";
  item.MessageText = TaskField(line, tfMessage);
  item.Description = UrlDecode(TaskField(line, tfDescription));
  item.ActionType = TaskNumber(TaskField(line, tfType));
  item.OnEvent = TaskField(line, tfTrigger) == "1";
  item.Event = TaskNumber(TaskField(line, tfEvent));
  return item;
}

// The message text goes in raw and must hold no "," to keep the eight fields apart, which
// TaskMessageText assures. Example: ActionType 3, OnEvent false and Event 0 end the line with
// ",3,0,0".
std::string TaskLine(const TTaskItem& item) {
  const std::string schedule(reinterpret_cast<const char*>(item.Schedule.data()), item.Schedule.size());
  return UrlEncode(item.Executable) + "|" + UrlEncode(item.Parameters) + "," + TaskBase64(schedule) + "," +
         (item.SendMessage ? "1" : "0") + "," + item.MessageText + "," + UrlEncode(item.Description) + "," +
         std::to_string(item.ActionType) + "," + (item.OnEvent ? "1" : "0") + "," + std::to_string(item.Event);
}

TTaskColumns TaskColumns(const std::string& line) {
  const std::string action = TaskField(line, tfAction);
  return {UrlDecode(TaskField(line, tfDescription)), UrlDecode(GetToken(action, 0, '|')),
          UrlDecode(GetToken(action, 1, '|'))};
}

TTaskMessage ParseTaskMessage(const std::string& text) {
  TTaskMessage message;
  const auto part = [&](int index) { return GetToken(text, index, '|'); };
  message.From = Base64Decode(part(0));
  message.To = Base64Decode(part(1));
  message.Subject = Base64Decode(part(2));
  message.IsFile = part(3) == "1";
  message.Body = Base64Decode(part(4));
  const std::string delivery = part(5);
  // Example: "2" gives 2, while "02" or "3" give 0.
  message.Delivery = delivery == "1" ? 1 : delivery == "2" ? 2 : 0;
  return message;
}

std::string TaskMessageText(const TTaskMessage& message) {
  return TaskBase64(message.From) + "|" + TaskBase64(message.To) + "|" + TaskBase64(message.Subject) + "|" +
         (message.IsFile ? "1" : "0") + "|" + TaskBase64(message.Body) + "|" + std::to_string(message.Delivery);
}
