/*
 * Lists and changes the message files of the server's queue folders for the monitor, and carries
 * those lists as fixed-size records. A listing request is parsed from its virtual-file text. Each
 * kind's folder is resolved, either ahead of time through TQueueRun::Folders or now through the
 * settings and the account store, then scanned into TMessageQueueItem records that are packed for
 * the reply. An action request arrives as packed records whose marks CarryOut applies in each
 * record's own folder kind, checking the file name before joining it to the folder. A cancel flag
 * or the maximum stops a listing early.
 */
#include "pages/monitor/MessageQueue.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "foundation/CivilDate.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MessageStore.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeUnit.h"
#include "message/QueueFileName.h"
#include "store/accounts/AccountLookup.h"
#include "store/settings/PathResolution.h"
#include "store/remote/RemoteFiles.h"
#include "store/settings/ServerSettingsState.h"

// Returns 0 when the local conversion fails. Adding 25569, the days from 1899-12-30 to 1970-01-01,
// moves the civil day count to the header's epoch; the time of day becomes a fraction, e.g.
// 12:00:00 adds 0.5.
double LocalDateTimeOf(std::time_t seconds, long nanoseconds) {
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) return 0;
  const std::int64_t days = DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                                          static_cast<unsigned>(local.tm_mday)) +
                            25569;
  const double secondsOfDay = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                              static_cast<double>(nanoseconds) / 1e9;
  return static_cast<double>(days) + secondsOfDay / 86400.0;
}

namespace {

// The suffix must be given in lower case; only the name's tail is lowered, so ".TMP" matches
// ".tmp".
bool EndsWithLower(const std::string& name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  return LowerCase(std::string_view(name).substr(name.size() - suffix.size())) == suffix;
}

std::string HeaderValue(const std::string& header, std::string_view name) {
  if (header.empty()) return {};
  // Takes the first occurrence of the header and decodes its encoded words; an unread header gives
  // empty values.
  return DecodeEncodedWords(GetHeaderValue(std::string(), name, hmFirst, header));
}

std::string FolderOf(int kind, const std::string& address, const TQueueRun& run) {
  // With pre-resolved folders, a kind missing from the map has no folder, so no settings or
  // accounts are read on this thread.
  if (!run.Folders) return MessageQueueFolder(kind, address);
  const auto it = run.Folders->find(kind);
  return it == run.Folders->end() ? std::string() : it->second;
}

bool Cancelled(const TQueueRun& run) { return run.Cancel && run.Cancel->load(std::memory_order_relaxed); }

// Lists one kind's folder into entries; false once the maximum is reached
// (or the run was cancelled), so that kind 3 stops across its folders.
bool ListKind(int kind, const std::string& address, int maximum, TMessageQueue& entries, const TQueueRun& run) {
  // Returns false at once when an earlier kind already reached the maximum.
  if (static_cast<int>(entries.size()) >= maximum) return false;
  const std::string folder = FolderOf(kind, address, run);
  // A kind without a folder, or a folder that cannot be opened, lists nothing but lets the next
  // kind go on.
  if (folder.empty()) return true;
  const std::string native = NativePath(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native.c_str()), ::closedir);
  if (!dir) return true;
  // The directory descriptor lets fstatat look up each name inside this very folder.
  const int dirFd = ::dirfd(dir.get());
  const bool mailbox = kind == qkMailbox || kind == qkSpam;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (Cancelled(run)) return false;
    const std::string name = entry->d_name;
    if (!IsQueueFileName(name)) continue;
    // A message still being stored (or left by a killed store) is no entry.
    if (IsStoreTemporaryName(name)) continue;
    // Mailbox and spam folders hold other files too; only names ending in .tmp or .imap, in any
    // case, are listed.
    if (mailbox && !EndsWithLower(name, ".tmp") && !EndsWithLower(name, ".imap")) continue;
    struct stat st;
    // Plain files only: folders and links are not queued messages.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    TMessageQueueItem item;
    item.SetFileName(name);
    item.SetTime(LocalDateTimeOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
    // Sizes above 2,147,483,647 bytes are stored as that maximum, since the record field is 32
    // bits.
    item.SetSize(static_cast<std::int32_t>(
        std::min<std::int64_t>(st.st_size, std::numeric_limits<std::int32_t>::max())));
    item.SetFolderKind(static_cast<std::uint8_t>(kind));
    // Incoming files get no header fields; for the other kinds, the file's header block gives
    // From, To and Subject.
    if (kind != qkIncoming) {
      std::string header;
      ReadHeaderBlock(folder + name, header);
      item.SetFrom(HeaderValue(header, "From: "));
      item.SetTo(HeaderValue(header, "To: "));
      item.SetSubject(HeaderValue(header, "Subject: "));
      item.SetSending(name.find(".tm$") != std::string::npos ? 1 : 0);
    }
    entries.push_back(item);
    // Stops the scan as soon as the record that reaches the maximum is added, e.g. after the
    // 2000th for a maximum of 2000.
    if (static_cast<int>(entries.size()) >= maximum) return false;
  }
  return true;
}

void CarryOut(const TMessageQueueItem& entry, const std::string& address, const TQueueRun& run,
              std::time_t now) {
  const int kind = entry.FolderKind();
  const int mark = entry.ActionMark();
  // In these kinds only deletion is done; other marks, and qaNone in any kind, do nothing.
  if ((kind == qkIncoming || kind == qkMailbox || kind == qkSpam) && mark != qaDelete) return;
  const std::string name = entry.FileName();
  if (!IsQueueFileName(name)) {
    WriteLog(LogThreadId(), LogError, "Message queue", kLogSummary,
             "A queue action named no file directly inside its folder; it was refused");
    return;
  }
  const std::string folder = FolderOf(kind, address, run);
  // Kind 3, an unknown kind and an address without an account have no folder, so the entry is
  // passed over.
  if (folder.empty()) return;
  const std::string path = folder + name;
  switch (mark) {
    case qaDelete:
      ::unlink(NativePath(path).c_str());
      break;
    case qaBounce: {
      std::string target = path;
      // The bounce name is derived from the current path with attempt 129 and the run's time
      // stamp.
      MakeQueueFileName(target, 129, true, now);
      FileMove(path, target);
      break;
    }
    case qaSendNow:
      // A name without "-" has no send-now name and keeps its place.
      if (const auto target = SendNowFileName(name)) FileMove(path, folder + *target);
      break;
    default:
      break;
  }
}

bool WholeNumber(std::string_view text, int low, int high, int& value) {
  std::int64_t number = 0;
  // Only plain decimal digits are accepted, so a sign, blanks or an empty field fail before the
  // range check.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos ||
      !ParseWholeNumber(text, number) || number < low || number > high)
    return false;
  value = static_cast<int>(number);
  return true;
}

}  // namespace

std::string PackMessageQueue(const TMessageQueue& entries) {
  std::string bytes;
  // Records follow one another with no count, 1,039 bytes each.
  bytes.reserve(entries.size() * kMessageQueueItemSize);
  for (const TMessageQueueItem& item : entries)
    bytes.append(reinterpret_cast<const char*>(item.Bytes().data()), kMessageQueueItemSize);
  return bytes;
}

TMessageQueue UnpackMessageQueue(std::string_view bytes) {
  // Whole records only: e.g. 2,100 bytes give two records, and the trailing 22 bytes are dropped.
  TMessageQueue entries(bytes.size() / kMessageQueueItemSize);
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i].Overlay(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()) + i * kMessageQueueItemSize, kMessageQueueItemSize));
  return entries;
}

bool IsQueueFileName(std::string_view name) {
  // The length 3 keeps the NUL inside the set of forbidden characters; a plain literal would end
  // at it.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) ==
                                                             std::string_view::npos;
}

std::string MessageQueueFolder(int kind, const std::string& address) {
  switch (kind) {
    case qkOutgoing: return ForwardFolder();
    case qkIncoming: return IncludeSlash(ServerSettings().TempPath());
    case qkRetry: return RetryFolder();
    case qkMailbox:
    case qkSpam: {
      if (address.empty()) return {};
      TAccountRecord record;
      // Only an account that is found and has type 0 has mailbox folders; any other address yields
      // none.
      if (!FindAccount(address, record, false) || record.U_Type() != 0) return {};
      std::string path;
      if (kind == qkMailbox) {
        MailboxPath(record.MailboxFolder(), record.MailboxType() != 0, record.IMAPRules(), path);
      } else {
        MailboxPath(record.MailboxFolder(), false, "", path);
        // The spam folder is always derived from the plain mailbox folder, whatever the account's
        // mailbox type.
        if (!path.empty()) path += "~spam\\";
      }
      return path;
    }
    default: return {};
  }
}

std::map<int, std::string> QueueFolders(const std::string& address) {
  std::map<int, std::string> folders;
  // Kind 3 is left out: it has no folder of its own, and FolderOf then yields empty for it.
  for (int kind : {qkOutgoing, qkIncoming, qkRetry, qkMailbox, qkSpam}) folders[kind] = MessageQueueFolder(kind, address);
  return folders;
}

bool HandleMessageQueue(int maximum, TMessageQueue& entries, bool list, const std::string& address, int kind,
                        const TQueueRun& run) {
  if (!list) {
    // One time stamp serves every bounce of the run.
    const std::time_t now = run.Now ? run.Now : std::time(nullptr);
    for (const TMessageQueueItem& entry : entries) CarryOut(entry, address, run, now);
    return false;
  }
  entries.clear();
  // A maximum of 0 or less lists nothing but still reports a listing.
  if (maximum <= 0) return true;
  if (kind == qkAllServer) {
    // Outgoing, retry, then incoming; a false from one kind (maximum reached or cancelled) skips
    // the rest.
    for (int part : {qkOutgoing, qkRetry, qkIncoming})
      if (!ListKind(part, address, maximum, entries, run)) break;
  } else {
    ListKind(kind, address, maximum, entries, run);
  }
  return true;
}

std::string ReadFileHead(const std::string& fileName) {
  if (fileName.empty()) return {};
  // O_NONBLOCK keeps the open from waiting on a FIFO; the fstat check then lets only regular files
  // be read.
  const int fd = ::open(NativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::string head;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    head.resize(kMessageHeadSize);
    std::size_t got = 0;
    // Reads until kMessageHeadSize bytes are in, or until end of file or an error; the head is
    // then cut to what was read.
    while (got < head.size()) {
      const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    head.resize(got);
  }
  ::close(fd);
  return head;
}

std::optional<std::string> SendNowFileName(const std::string& name) {
  const std::size_t dash = name.find('-');
  if (dash == std::string::npos) return std::nullopt;
  // E.g. "1234-2.tmp" becomes "1234.tmp".
  return name.substr(0, dash) + ".tmp";
}

std::string QueueListPath(int kind, const std::string& address) {
  // The text "2000,kind,address" is what ParseQueueListRequest reads back.
  return VirtualFilePath(vfQueue, std::to_string(kQueueListLimit) + "," + std::to_string(kind) + "," + address);
}

// An action store carries only the address as its text; the records go as the stored data.
std::string QueueActionPath(const std::string& address) { return VirtualFilePath(vfQueue, address); }

std::string QueueFolderPath(int kind, const std::string& address) {
  return VirtualFilePath(vfQueueFolder, std::to_string(kind) + "," + address);
}

std::string QueueHeadPath(const std::string& folder, const std::string& fileName) {
  return VirtualFilePath(vfQueueMessage, EncodeRemotePath(folder + fileName));
}

std::optional<TQueueListRequest> ParseQueueListRequest(std::string_view text) {
  const std::size_t first = text.find(',');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find(',', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  TQueueListRequest request;
  // E.g. "2000,4,a,b@x" gives maximum 2000, kind 4 and address "a,b@x"; kind 3 is accepted here.
  if (!WholeNumber(text.substr(0, first), 0, kQueueListLimit, request.Maximum) ||
      !WholeNumber(text.substr(first + 1, second - first - 1), 0, qkSpam, request.Kind))
    return std::nullopt;
  request.Address = std::string(text.substr(second + 1));
  return request;
}

std::optional<std::pair<int, std::string>> ParseQueueFolderRequest(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  int kind = 0;
  if (!WholeNumber(text.substr(0, comma), 0, qkSpam, kind)) return std::nullopt;
  return std::make_pair(kind, std::string(text.substr(comma + 1)));
}

std::optional<std::string> ServeQueueVirtualFile(char selector, std::string_view text, bool store,
                                                 std::string_view data, const TQueueRun& run) {
  // A store on the list file runs actions. Maximum and kind do not matter, as each record names
  // its own folder kind, and the empty content reports it done.
  if (selector == vfQueue && store) {
    TMessageQueue request = UnpackMessageQueue(data);
    HandleMessageQueue(0, request, false, std::string(text), qkAllServer, run);
    return std::string();
  }
  if (selector == vfQueue) {
    const auto request = ParseQueueListRequest(text);
    if (!request) return std::nullopt;
    TMessageQueue entries;
    HandleMessageQueue(request->Maximum, entries, true, request->Address, request->Kind, run);
    return PackMessageQueue(entries);
  }
  if (selector == vfQueueFolder && !store) {
    const auto request = ParseQueueFolderRequest(text);
    if (!request) return std::nullopt;
    // An unknown kind or an address without an account returns an empty path, not a refusal.
    return MessageQueueFolder(request->first, request->second);
  }
  // A store to the folder file and any other selector are refused.
  return std::nullopt;
}
