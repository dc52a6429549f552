// The message queue's outside input: a server's listing reply (whole
// records, their strings and dates shown as rows), the request texts the
// server reads, an action request carried out on a queue folder, the
// queued message files whose headers a listing reads, the recipients the
// outgoing queue reads source routes from, and "Deferred-Delivery:" values.
// The first byte picks which; the rest is the input.
#include <filesystem>
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "delivery/OutgoingQueue.h"
#include "pages/monitor/MessageQueue.h"
#include "pages/monitor/QueueView.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"

namespace {

void Reply(std::string_view bytes) {
  const TMessageQueue entries = UnpackMessageQueue(bytes);
  CORVANE_FUZZ_CHECK(entries.size() == bytes.size() / kMessageQueueItemSize);
  CORVANE_FUZZ_CHECK(PackMessageQueue(entries) == bytes.substr(0, entries.size() * kMessageQueueItemSize));
  for (const TMessageQueueItem& entry : entries) {
    CORVANE_FUZZ_CHECK(entry.FileName().size() <= 255 && entry.Subject().size() <= 255);
    (void)IsQueueFileName(entry.FileName());
  }
  for (int type = -1; type <= 2; ++type) {
    const TQueueListing listing = MakeQueueListing(entries, type < 0, type);
    CORVANE_FUZZ_CHECK(listing.Rows.size() <= entries.size());
    (void)listing.PeriodText();
    (void)listing.SizeText();
  }
}

void Requests(std::string_view text) {
  if (const auto request = ParseQueueListRequest(text)) {
    CORVANE_FUZZ_CHECK(request->Maximum >= 0 && request->Maximum <= kQueueListLimit);
    CORVANE_FUZZ_CHECK(request->Kind >= 0 && request->Kind <= qkSpam);
  }
  if (const auto request = ParseQueueFolderRequest(text)) CORVANE_FUZZ_CHECK(request->first <= qkSpam);
}

// Actions from a request on a queue that holds one message, beside a file
// outside the queue that no request may reach.
void Actions(std::string_view data) {
  const std::string install = fuzz::FreshInstallation();
  LoadServerPaths();
  LoadServerSettings(false, false);
  fuzz::WriteInstallFile("outside.tmp", "stays");
  fuzz::WriteInstallFile("mail/forward/retry/keep.tmp", "stays");
  fuzz::WriteInstallFile("mail/forward/a-1_2.tmp", "From: a@b\r\n\r\n");
  TQueueRun run;
  run.Now = 1700000000;
  (void)ServeQueueVirtualFile('.', "", true, data, run);
  CORVANE_FUZZ_CHECK(std::filesystem::exists(install + "outside.tmp"));
  CORVANE_FUZZ_CHECK(std::filesystem::exists(install + "mail/forward/retry/keep.tmp"));
}

// A queued message file whose headers the listing reads.
void QueuedFile(std::string_view bytes) {
  fuzz::FreshInstallation();
  LoadServerPaths();
  LoadServerSettings(false, false);
  fuzz::WriteInstallFile("mail/forward/m.tmp", bytes);
  TMessageQueue entries;
  HandleMessageQueue(kQueueListLimit, entries, true, "", qkAllServer);
  CORVANE_FUZZ_CHECK(entries.size() <= 1);  // an empty text may leave no file
  if (entries.empty()) return;
  CORVANE_FUZZ_CHECK(entries[0].From().size() <= 255 && entries[0].To().size() <= 255);
  const std::string head = ReadFileHead(MessageQueueFolder(qkOutgoing, "") + "m.tmp");
  CORVANE_FUZZ_CHECK(head == bytes.substr(0, kMessageHeadSize));
}

// A source route: split once, what is left is one bracketed address.
void Route(std::string_view text) {
  std::string address(text), host;
  if (!ParseSourceRoute(address, host)) {
    CORVANE_FUZZ_CHECK(address == text && host.empty());
    return;
  }
  CORVANE_FUZZ_CHECK(address.size() >= 2 && address.front() == '<' && address.back() == '>');
  CORVANE_FUZZ_CHECK(host.size() < text.size());
}

void Deferred(std::string_view text) {
  const std::time_t when = ParseDeferredDeliveryTime(std::string(text));
  CORVANE_FUZZ_CHECK(when >= 0);
}

}  // namespace

CORVANE_FUZZ_TARGET(queue) {
  if (size == 0) return 0;
  const std::string_view input = fuzz::AsText(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0: Reply(input); break;
    case 1: Requests(input); break;
    case 2: Actions(input); break;
    case 3: QueuedFile(input); break;
    case 4: Route(input); break;
    default: Deferred(input); break;
  }
  return 0;
}
