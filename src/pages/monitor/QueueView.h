#pragma once
// What the message queue panel shows and sends, apart from its controls: the
// kind a choice lists, the rows of a listing with their texts, the status
// bar's totals, the action request of the selected rows, and the remote
// counterparts of the local queue routines.
//
// Rows: the time as "2024-05-01 13:07", then the size (SizeToText), From,
// To, Subject and the status ("Receiving..." for the incoming folder,
// "Sending..." while the message is being sent, else empty). With the server
// queues chosen, "Outgoing queue" leaves out the incoming folder's entries
// and "Incoming queue" shows only them; "All queues" shows everything.
//
// Remote: a listing fetches QueueListPath as text and takes its whole
// records; an empty or failed reply lists nothing. Actions store the packed
// request to QueueActionPath. The folder and the head come from the "2" and
// "/" virtual files; a failed fetch gives an empty text.
//
// Pure functions, except the Remote ones, which are for the user-interface
// thread like every exchange.
#include <cstdint>
#include <string>
#include <vector>

#include "pages/monitor/MessageQueue.h"

// Items of the server queue choice, and of the mailbox choice.
inline constexpr const char* kServerQueueTypes[] = {"All queues", "Outgoing queue", "Incoming queue"};
inline constexpr const char* kMailboxQueueTypes[] = {"User's mailbox", "User's spam folder"};
inline constexpr const char* kQueueColumns[] = {"Created On", "Size", "From", "To", "Subject", "Status"};

// The kind to list: 3 for the server queues; 4 or 5 for the mailbox or spam
// folder (3 when no mailbox item is chosen).
int QueueKindOfChoice(bool mailboxChosen, int mailboxType);
// The action of a button Tag: 0 delete, 1 send now, 2 bounce back; else none.
TQueueAction QueueActionOfTag(int tag);

// "yyyy-mm-dd hh:nn" of a date-time value; empty for 0.
std::string QueueTimeText(double dateTime);

struct TQueueRow {
  const TMessageQueueItem* Entry = nullptr;
  std::string Caption;
  std::vector<std::string> SubItems;  // size, From, To, Subject, status
};

struct TQueueListing {
  std::vector<TQueueRow> Rows;
  std::int64_t TotalSize = 0;
  double Oldest = 0;  // 0: none
  double Newest = 0;
  // The three status bar panels.
  std::string CountText() const;
  std::string SizeText() const;
  std::string PeriodText() const;
};

// serverType: the server queue choice's index (-1 none).
TQueueListing MakeQueueListing(const TMessageQueue& entries, bool mailboxChosen, int serverType);

// The request for these entries: name and kind of each, the mark, all else 0.
TMessageQueue QueueActionRequest(const std::vector<const TMessageQueueItem*>& selected, TQueueAction action);

// -- Remote ----------------------------------------------------------------

// False when the fetch failed (entries then empty).
bool RemoteListMessageQueue(int kind, const std::string& address, TMessageQueue& entries);
bool RemoteHandleMessageQueue(const TMessageQueue& request, const std::string& address);
std::string RemoteMessageQueueFolder(int kind, const std::string& address);
std::string RemoteReadFileHead(const std::string& folder, const std::string& fileName);
