#pragma once
// The message queue: the record of one queued message file, the list of
// them as it travels between the console and the server, and the routines
// that list and act on the queue folders on the server machine.
//
// TMessageQueueItem, 1,039 bytes, little-endian (the same image is produced
// by a local listing, answered by the server for the virtual file "." and
// sent back to request actions):
//     0 string[255] file name, without its folder
//   256 string[255] "From: " header value, encoded words decoded
//   512 string[255] "To: "       768 string[255] "Subject: "
//  1024 date        last write of the file, local time
//  1032 int32       size in bytes
//  1036 byte        action mark: 0 in listings; 1 delete, 2 bounce back,
//                   3 send now
//  1037 byte        folder kind (TQueueKind)
//  1038 byte        1 while the message is being sent (".tm$" in its name)
// A list on the wire is the records one after another, without a count.
//
// Folder kinds: 0 the outgoing queue (the forward folder), 1 the temporary
// folder where messages are received, 2 the retry folder, 4 the mailbox of
// the account with the given address (its IMAP inbox folder for an IMAP
// account), 5 that account's spam folder ("~spam\" in its mailbox folder);
// 3 lists 0, 2 and 1 in this order. An address that names no user account
// has no folder: nothing is listed or changed there.
//
// Names are confined: an entry's file name that holds "/", "\", NUL, or is
// "." or ".." or empty names no queued message and is skipped by every
// action, so a request can only touch files directly inside its kind's
// folder. Addresses only ever go through the account lookup.
//
// Actions (an entry's mark, carried out in its kind's folder for the
// request's address): 1 deletes the file (a symbolic link is removed, never
// followed); 2 renames it to its bounce name (QueueFileName.h, attempt 129,
// the time given); 3, for a name holding "-", renames it to the part before
// the first "-" and ".tmp", which the queue takes up at once. In the
// incoming, mailbox and spam folders only deletion is done. A rename never
// replaces an existing file: it fails and the file keeps its name. Failures
// are not reported: the delivery engine may move or delete a listed file at
// any time.
//
// Limits: a listing takes at most the given maximum of entries (the console
// asks for kQueueListLimit); the header values come from at most the first
// MimeMaxHeaderBytes of each file. A reply is taken in whole records; a
// trailing partial record is ignored.
//
// Threads: the listing and the actions touch only the files of the queue
// folders; given their folders resolved beforehand (TQueueRun::Folders) they
// may run on any thread.
// Nothing here throws.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/RecordLayout.h"

inline constexpr std::size_t kMessageQueueItemSize = 1039;
// The entries a listing of the console asks for.
inline constexpr int kQueueListLimit = 2000;
// The head of a message that a view shows.
inline constexpr std::size_t kMessageHeadSize = 31744;

#define CORVANE_MESSAGE_QUEUE_ITEM_FIELDS(X, R) \
  X(FileName, Str(0, 255).ClearsTail())          \
  X(From, Str(256, 255).ClearsTail())            \
  X(To, Str(512, 255).ClearsTail())              \
  X(Subject, Str(768, 255).ClearsTail())         \
  X(Time, Date(1024))                            \
  X(Size, I32(1032))                             \
  X(ActionMark, Byte(1036))                      \
  X(FolderKind, Byte(1037))                      \
  X(Sending, Byte(1038))

namespace MessageQueueItemLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {
    CORVANE_MESSAGE_QUEUE_ITEM_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, kMessageQueueItemSize), "queue item fields must tile the record exactly");
static_assert(FieldRowsWellFormed(kFields));
}  // namespace MessageQueueItemLayout

enum class TMessageQueueItemFieldId : std::uint16_t {
  CORVANE_MESSAGE_QUEUE_ITEM_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};

class TMessageQueueItem
    : public TTableRecord<kMessageQueueItemSize, MessageQueueItemLayout::kFields, TMessageQueueItemFieldId> {
 public:
  CORVANE_MESSAGE_QUEUE_ITEM_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
};

using TMessageQueue = std::vector<TMessageQueueItem>;

enum TQueueKind : int {
  qkOutgoing = 0,
  qkIncoming = 1,
  qkRetry = 2,
  qkAllServer = 3,
  qkMailbox = 4,
  qkSpam = 5,
};

enum TQueueAction : std::uint8_t {
  qaNone = 0,
  qaDelete = 1,
  qaBounce = 2,
  qaSendNow = 3,
};

// The local date-time value (days since 1899-12-30) of a moment.
double LocalDateTimeOf(std::time_t seconds, long nanoseconds = 0);

// The wire form of a list, and back (whole records only).
std::string PackMessageQueue(const TMessageQueue& entries);
TMessageQueue UnpackMessageQueue(std::string_view bytes);

// True when the name can name a file directly inside a queue folder (see
// above).
bool IsQueueFileName(std::string_view name);

// The folder of a kind, a server path with a trailing separator; empty for
// kind 3, an unknown kind, and a mailbox kind whose address names no user.
std::string MessageQueueFolder(int kind, const std::string& address);

// What a listing or an action run takes besides its entries.
struct TQueueRun {
  std::time_t Now = 0;                         // bounce stamps; 0: the current time
  const std::atomic<bool>* Cancel = nullptr;   // a listing stops early when set
  // The folders of the kinds, resolved beforehand (QueueFolders); without
  // them MessageQueueFolder is asked, which reads the settings record and
  // the account store.
  const std::map<int, std::string>* Folders = nullptr;
};

// Every kind's folder for the address, resolved now, for a run on another
// thread (the settings record belongs to the user-interface thread).
std::map<int, std::string> QueueFolders(const std::string& address);

// With list: empties the entries and fills them from the kind's folders, at
// most `maximum` in all; true. Without: carries out the marks of the
// entries in order; false.
bool HandleMessageQueue(int maximum, TMessageQueue& entries, bool list, const std::string& address, int kind,
                        const TQueueRun& run = {});

// The first kMessageHeadSize bytes of a regular file; empty when it cannot
// be read.
std::string ReadFileHead(const std::string& fileName);

// The name that send-now gives a file: the part before its first "-" and
// ".tmp"; nothing for a name without "-".
std::optional<std::string> SendNowFileName(const std::string& name);

// -- The virtual files ("." list and actions, "2" folder, "/" head) ----------

// Request paths the console sends (kVirtualFileMark, selector, text).
std::string QueueListPath(int kind, const std::string& address);
std::string QueueActionPath(const std::string& address);
std::string QueueFolderPath(int kind, const std::string& address);
std::string QueueHeadPath(const std::string& folder, const std::string& fileName);

// A listing request's text "maximum,kind,address" as the server reads it:
// the maximum and the kind whole decimal numbers (maximum 0 to
// kQueueListLimit, kind 0 to 5); the address the rest (it may hold ",").
struct TQueueListRequest {
  int Maximum = 0;
  int Kind = 0;
  std::string Address;
};
std::optional<TQueueListRequest> ParseQueueListRequest(std::string_view text);
// A folder request's text "kind,address".
std::optional<std::pair<int, std::string>> ParseQueueFolderRequest(std::string_view text);

// The server's side of the "." and "2" virtual files: the content of a
// fetch (store false) or the outcome of a store (store true, content empty),
// or nothing for a request it refuses (a malformed text, another selector).
// A store's data is taken in whole records.
std::optional<std::string> ServeQueueVirtualFile(char selector, std::string_view text, bool store,
                                                 std::string_view data, const TQueueRun& run = {});
