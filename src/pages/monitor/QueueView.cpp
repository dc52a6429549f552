/*
 * Turns a message queue into the queue panel's rows and status-bar texts, and builds the request
 * that an action on the selected rows sends. MakeQueueListing filters entries by the server queue
 * choice and formats each row through QueueTimeText and SizeToText. It also keeps the total size
 * and the oldest and newest non-zero times, which PeriodText prints later. The Remote functions
 * exchange the list, the action request, the folder and a file head through GetRemoteFile and
 * PutRemoteFile.
 */
#include "pages/monitor/QueueView.h"

#include <cmath>
#include <cstdio>

#include "foundation/Numbers.h"
#include "store/remote/RemoteFiles.h"

namespace {

// The civil date of a day count from 1970-01-01.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  // Shifts the count to a March-based year so each leap day falls at the end of its year. Eras are
  // 400-year cycles of 146097 days, and the era division rounds toward minus infinity for negative
  // counts.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Months come out March-first, so mp 10 and 11 become January and February; those belong to the
  // next civil year, which is why (month <= 2) is added to the year.
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

}  // namespace

int QueueKindOfChoice(bool mailboxChosen, int mailboxType) {
  if (!mailboxChosen) return qkAllServer;
  if (mailboxType == 0) return qkMailbox;
  if (mailboxType == 1) return qkSpam;
  return qkAllServer;
}

TQueueAction QueueActionOfTag(int tag) {
  switch (tag) {
    case 0: return qaDelete;
    case 1: return qaSendNow;
    case 2: return qaBounce;
    default: return qaNone;
  }
}

std::string QueueTimeText(double dateTime) {
  // Zero means no time. The 3.0e6-day bound keeps the minute count inside int64 and the year
  // inside int, and NaN or infinity is refused before the cast.
  if (dateTime == 0 || !std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6) return {};
  const double minutesTotal = std::floor(dateTime * 1440.0 + 1e-6);
  const auto minutes = static_cast<std::int64_t>(minutesTotal);
  std::int64_t days = minutes / 1440;
  std::int64_t minuteOfDay = minutes % 1440;
  // Integer division truncates toward zero, so a negative remainder moves back a day: -0.25 gives
  // -360 minutes, then day -1 at minute 1080, shown as 18:00.
  if (minuteOfDay < 0) {
    minuteOfDay += 1440;
    --days;
  }
  int year = 0, month = 0, day = 0;
  // 25569 days separate the value's 1899-12-30 base from the 1970-01-01 base that CivilFromDays
  // counts from.
  CivilFromDays(days - 25569, year, month, day);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", year, month, day,
                static_cast<int>(minuteOfDay / 60), static_cast<int>(minuteOfDay % 60));
  return text;
}

std::string TQueueListing::CountText() const { return std::to_string(Rows.size()) + " "; }
std::string TQueueListing::SizeText() const { return SizeToText(TotalSize, 0) + " "; }
std::string TQueueListing::PeriodText() const {
  if (Oldest == 0) return {};
  return " " + QueueTimeText(Oldest) + " - " + QueueTimeText(Newest);
}

TQueueListing MakeQueueListing(const TMessageQueue& entries, bool mailboxChosen, int serverType) {
  TQueueListing listing;
  for (const TMessageQueueItem& entry : entries) {
    const bool incoming = entry.FolderKind() == qkIncoming;
    // This filter applies only when no mailbox is chosen. Index 1 drops the incoming folder's
    // entries, 2 keeps only them, and 0 or -1 keeps everything.
    if (!mailboxChosen && ((serverType == 1 && incoming) || (serverType == 2 && !incoming))) continue;
    TQueueRow row;
    // The row points into entries, so entries must outlive the listing and stay unchanged while it
    // is shown.
    row.Entry = &entry;
    row.Caption = QueueTimeText(entry.Time());
    const std::string status = incoming ? "Receiving..." : entry.Sending() == 1 ? "Sending..." : "";
    row.SubItems = {SizeToText(entry.Size(), 0), entry.From(), entry.To(), entry.Subject(), status};
    listing.TotalSize += entry.Size();
    const double time = entry.Time();
    // Time 0 takes no part in the period, and 0 in Oldest and Newest also serves as the "none yet"
    // mark tested below.
    if (time != 0) {
      if (listing.Oldest == 0 || time < listing.Oldest) listing.Oldest = time;
      if (listing.Newest == 0 || time > listing.Newest) listing.Newest = time;
    }
    listing.Rows.push_back(std::move(row));
  }
  return listing;
}

TMessageQueue QueueActionRequest(const std::vector<const TMessageQueueItem*>& selected, TQueueAction action) {
  TMessageQueue request;
  for (const TMessageQueueItem* entry : selected) {
    TMessageQueueItem item;
    item.SetFileName(entry->FileName());
    item.SetFolderKind(entry->FolderKind());
    item.SetActionMark(action);
    request.push_back(item);
  }
  return request;
}

bool RemoteListMessageQueue(int kind, const std::string& address, TMessageQueue& entries) {
  // Cleared first, so a failed fetch leaves entries empty instead of holding an earlier listing.
  entries.clear();
  std::string reply;
  if (GetRemoteFile(QueueListPath(kind, address), kFetchAsText, {}, reply) != TFetchResult::Ok) return false;
  entries = UnpackMessageQueue(reply);
  return true;
}

bool RemoteHandleMessageQueue(const TMessageQueue& request, const std::string& address) {
  return PutRemoteFile(QueueActionPath(address), PackMessageQueue(request), false, true);
}

std::string RemoteMessageQueueFolder(int kind, const std::string& address) {
  std::string folder;
  if (GetRemoteFile(QueueFolderPath(kind, address), kFetchAsText, {}, folder) != TFetchResult::Ok) return {};
  return folder;
}

std::string RemoteReadFileHead(const std::string& folder, const std::string& fileName) {
  if (folder.empty() || !IsQueueFileName(fileName)) return {};
  std::string head;
  if (GetRemoteFile(QueueHeadPath(folder, fileName), kFetchAsText, {}, head) != TFetchResult::Ok) return {};
  return head;
}
