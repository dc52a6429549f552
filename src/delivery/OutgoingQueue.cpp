/*
 * Turns one message and its ";"-separated remote recipient list into queue files for the SMTP
 * service. QueueOutgoing walks the list, takes each item as the first recipient of a file, gathers
 * its companions with NextQueueRecipient, builds the envelope head and hands head and message to
 * WriteQueueFile. One TQueueSignature serves every file of a call, so signing runs at most once
 * and its copy is deleted when the call returns. FillQueueFile streams the bytes into a temporary
 * that StoreMessageFile provides; a deferred file is stored under a hidden name and then
 * hard-linked to its stamped name.
 */
#include "delivery/OutgoingQueue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "antispam/SpamSettingsUnit.h"
#include "delivery/SRS.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MessageStore.h"
#include "foundation/mime/MimeDates.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/BypassLists.h"
#include "message/MessageEngineServices.h"
#include "message/QueueFileName.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountSideFiles.h"
#include "store/accounts/UserStatistics.h"
#include "store/services/ServiceNotify.h"
#include "store/services/ServicePipe.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// A value on one line of the queue file's envelope.
std::string QueueOneLine(std::string text) {
  // For example, a sender "a\r\nTo: x" becomes "a  To: x" and stays inside the From line.
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

void QueueRemoveFile(const std::string& name) {
  // The result of unlink is ignored, so a file that is already gone is no error.
  if (!name.empty()) ::unlink(NativePath(name).c_str());
}

// An item of the list: "<address>" or "address", then anything after it
// (" NOTIFY=..."). The address part is what a source route is read from.
void SplitQueueItem(const std::string& item, std::string& address, std::string& rest) {
  std::size_t end;
  // "<a@b> NOTIFY=SUCCESS" gives address "<a@b>" and rest " NOTIFY=SUCCESS"; with no ">" the whole
  // item is the address.
  if (!item.empty() && item[0] == '<') {
    end = item.find('>');
    end = end == std::string::npos ? item.size() : end + 1;
  } else {
    // A bare form ends at the first blank: "a@b NOTIFY=X" splits before the blank.
    end = item.find(' ');
    if (end == std::string::npos) end = item.size();
  }
  address = item.substr(0, end);
  rest = item.substr(end);
}

// The item with its source route dropped; host gets the first hop.
std::string QueueWithoutRoute(const std::string& item, std::string* host) {
  std::string address, rest;
  SplitQueueItem(item, address, rest);
  std::string hop;
  // Not a source route: the item is returned unchanged and host is left as it was.
  if (!ParseSourceRoute(address, hop)) return item;
  if (host != nullptr) *host = hop;
  // "<@h1,@h2:u@d> NOTIFY=X" gives "<@h2:u@d> NOTIFY=X" with host "h1"; only one hop is removed
  // per call.
  return address + rest;
}

// The domain of a bare address as written (letter case kept).
std::string DomainAsWritten(const std::string& item) {
  const std::string bare = ExtractAddress(item, true);
  const std::size_t at = bare.rfind('@');
  // With no "@" the domain is empty, and NextQueueRecipient with direct delivery then lets no
  // other recipient join the file.
  return at == std::string::npos ? std::string() : bare.substr(at + 1);
}

void CountDailySend(TSMTPConnection& record, const std::string& recipients) {
  TAccountRecord& account = record.SenderAccount;
  // Only local senders whose first alias token is not blank are counted.
  if (!record.SenderIsLocal || Trim(GetToken(account.Aliases(), 0, ';')).empty()) return;
  // Nothing is counted when no limit could ever use the counters.
  if (account.MegabyteSendLimit() == 0 && AccountNumberSendLimit(account, 0, false) == 0 &&
      !ServerSettings().DomainUserLimits())
    return;
  std::uint32_t n = 0;
  for (char c : recipients)
    if (c == ';') ++n;
  // The separators of the whole list are counted, not the valid recipients: "a;b" gives 1, "a;b;"
  // gives 2, a list without ";" gives 1.
  if (n == 0) n = 1;
  TDailySendCounters counters;
  ReadDailySendCounters(account, counters);
  const double today = std::floor(LocalDateTimeNow());
  // Counters from an earlier day are reset as a whole before adding, so a new day starts at zero;
  // the floor of the local date-time is the day number.
  if (std::floor(counters.Day()) != today) {
    counters = TDailySendCounters();
    counters.SetDay(today);
  }
  counters.SetMessagesSent(counters.MessagesSent() + n);
  // The product is taken in 64 bits: a 10,485,760-byte message to 500 recipients is 5,242,880,000,
  // beyond 32 bits, and gives 5,120,000 KB.
  counters.SetKBSent(counters.KBSent() +
                     static_cast<std::uint32_t>(static_cast<std::uint64_t>(record.MessageSize) * n / 1024));
  WriteDailySendCounters(account, counters);
}

void CountSentOut(const TSMTPConnection& record, int files) {
  // One sent-out message is counted per call however many files were written; nothing is counted
  // when no file was.
  if (files == 0 || !ServerSettings().UserStatistics() || !record.SenderIsLocal) return;
  TUserStatRecord counters;
  counters.SetSentOut(1);
  // Scaled by files, not recipients: a file holding three recipients counts the size once.
  counters.SetSentOutAmount(static_cast<std::uint32_t>(static_cast<std::uint64_t>(record.MessageSize) * files));
  UpdateUserStatistics(record.SenderAccount, counters);
}

// The signed copy of the message, made once per call on a private copy of
// the caller's file: signing replaces the file it is given, and the file
// of a record made for one delivery step belongs to the record it came
// from. Empty when it was not signed.
class TQueueSignature {
 public:
  // Holds a reference, so the record must outlive this object.
  explicit TQueueSignature(const TSMTPConnection& record) : record_(record) {}
  // Runs when QueueOutgoing returns; the queue files already hold their own copy of the bytes.
  ~TQueueSignature() { QueueRemoveFile(signed_); }
  TQueueSignature(const TQueueSignature&) = delete;
  TQueueSignature& operator=(const TQueueSignature&) = delete;

  // The file whose bytes go into the queue files.
  const std::string& Source() {
    // Signing is tried once, on the first file; when it fails, every file of the call takes the
    // unsigned message and no retry follows.
    if (!tried_) {
      tried_ = true;
      Sign();
    }
    return signed_.empty() ? record_.MessageFile.str() : signed_;
  }

 private:
  void Sign() {
    const auto sign = MessageEngineServices().SignWithDomainKey;
    if (!sign || !ServerSettings().DomainKeys()) return;
    // Without a temporary name the message goes unsigned.
    const std::string copy = UniqueFileName(ServerSettings().TempPath(), ".tmp");
    if (copy.empty()) return;
    bool ioError = false;
    // The whole message is read into memory for the copy.
    const std::string bytes = LoadFileToString(record_.MessageFile, false, &ioError);
    if (ioError || !SaveStringToFile(bytes, copy)) {
      QueueRemoveFile(copy);
      return;
    }
    // A scratch record carrying only file and sender, so the signer can replace the copy but never
    // touches the caller's record.
    TSMTPConnection scratch;
    scratch.MessageFile = copy;
    scratch.Sender = record_.Sender.str();
    // Signed only when the signer reports success and names a new file; a true result that keeps
    // the copy's name counts as unsigned.
    if (sign(scratch) && scratch.MessageFile.str() != copy) {
      signed_ = scratch.MessageFile.str();
      QueueRemoveFile(copy);
    } else {
      // The scratch name may still be the copy itself; its second unlink just fails quietly.
      QueueRemoveFile(scratch.MessageFile.str());
      QueueRemoveFile(copy);
    }
  }

  const TSMTPConnection& record_;
  bool tried_ = false;
  std::string signed_;
};

// Writes head, then the source's bytes, into a file that exists already
// (the store's temporary), streaming the message.
bool FillQueueFile(const std::string& target, const std::string& head, const std::string& source) {
  // The source is opened first, so a missing message leaves the target untouched.
  const int in = ::open(NativePath(source).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_TRUNC empties the temporary; O_NOFOLLOW makes the open fail when the last path part is a
  // symbolic link.
  const int out = ::open(NativePath(target).c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  bool ok = out >= 0;
  auto writeAll = [out](const char* data, std::size_t size) {
    // write may take fewer bytes than asked; the loop goes on with the remainder, and a result of
    // 0 or less ends it as failure.
    while (size > 0) {
      const ssize_t n = ::write(out, data, size);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  };
  ok = ok && writeAll(head.data(), head.size());
  // 64 KiB chunks keep the message out of memory however large it is.
  std::vector<char> buffer(65536);
  while (ok) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    // A read of 0 is end of file; a negative read fails the copy.
    if (n == 0) break;
    ok = n > 0 && writeAll(buffer.data(), static_cast<std::size_t>(n));
  }
  // A failed close is reported like a failed write.
  if (out >= 0 && ::close(out) != 0) ok = false;
  ::close(in);
  return ok;
}

// Writes head + the source's bytes as a new queue file; the final name, or
// empty. A deferred file goes to the retry folder under its stamped name.
std::string WriteQueueFile(const std::string& head, const std::string& source, std::time_t deferral) {
  auto fill = [&](const std::string& temporary) { return FillQueueFile(temporary, head, source); };
  // Without deferral the file is stored in the forward folder under its ".tmp" name at once.
  if (deferral == 0) return StoreMessageFile(ForwardFolder(), ".tmp", fill);
  // A unique name is reserved first, then MakeQueueFileName rewrites it into the stamped name; the
  // folder part of the result is where the hidden file is stored.
  std::string target = NextUniqueFileName(ForwardFolder(), ".tmp");
  if (target.empty()) return {};
  MakeQueueFileName(target, 1, false, deferral);
  const std::size_t slash = target.find_last_of("\\/");
  // With no slash, npos + 1 wraps to 0 and the folder is empty.
  const std::string stored = StoreMessageFile(target.substr(0, slash + 1), ".tm$", fill);
  if (stored.empty()) return {};
  // Stored as ".tm$", which no reader takes for a message; the link gives
  // it its stamped name without replacing a file that carries that name.
  if (::link(NativePath(stored).c_str(), NativePath(target).c_str()) != 0) {
    QueueRemoveFile(stored);
    return {};
  }
  // After the link only the stamped name remains.
  QueueRemoveFile(stored);
  return target;
}

bool QueueDigits(const std::string& text, int& value) {
  // One to four digits, so the value stays at most 9999 and cannot overflow.
  if (text.empty() || text.size() > 4) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::time_t ParseDeferredDeliveryTime(const std::string& header) {
  std::string value = header;
  const std::size_t comma = value.find(", ");
  // Only the text up to the first ", " (the weekday) is dropped.
  if (comma != std::string::npos) value.erase(0, comma + 2);
  // Colons and tabs become blanks, so "hh:mm:ss" yields three fields.
  for (char& c : value)
    if (c == ':' || c == '\t') c = ' ';
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < value.size();) {
    const std::size_t blank = value.find(' ', at);
    const std::size_t end = blank == std::string::npos ? value.size() : blank;
    // Runs of blanks produce no empty fields.
    if (end > at) parts.push_back(value.substr(at, end - at));
    at = end + 1;
  }
  // Six fields are needed: day, month, year, hour, minute, second; a seventh (the zone) is
  // ignored.
  if (parts.size() < 6) return 0;
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!QueueDigits(parts[0], day) || !QueueDigits(parts[2], year) || !QueueDigits(parts[3], hour) ||
      !QueueDigits(parts[4], minute) || !QueueDigits(parts[5], second))
    return 0;
  // A year of 99 becomes 2099.
  if (year < 1000) year += 2000;
  // Second 60 is allowed for a leap second; no lower bounds are needed because the fields hold
  // digits only.
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return 0;
  std::tm parsed{};
  parsed.tm_mday = day;
  parsed.tm_mon = MonthFromName(parts[1]) - 1;
  parsed.tm_year = year - 1900;
  parsed.tm_hour = hour;
  parsed.tm_min = minute;
  parsed.tm_sec = second;
  // -1 lets mktime decide daylight saving for the local date.
  parsed.tm_isdst = -1;
  const std::time_t moment = std::mktime(&parsed);
  // A day the month does not have (31 Feb) is no date.
  if (moment <= 0 || parsed.tm_mday != day) return 0;
  return moment;
}

std::time_t DeferredDeliveryTime(const std::string& messageFile) {
  const std::string value = GetHeaderValue(messageFile, "Deferred-Delivery: ");
  return value.empty() ? 0 : ParseDeferredDeliveryTime(value);
}

bool ParseSourceRoute(std::string& address, std::string& host) {
  std::string text = Trim(address);
  const std::size_t start = !text.empty() && text[0] == '<' ? 1 : 0;
  // Needs "@" right after the optional "<" and a ":" somewhere in the text.
  if (text.size() <= start || text[start] != '@' || text.find(':') == std::string::npos) return false;
  text.erase(0, start);
  const std::size_t close = text.find('>');
  // Everything from the first ">" on is cut, such as " NOTIFY=...".
  if (close != std::string::npos) text.erase(close);
  char separator = ':';
  const std::size_t comma = text.find(',');
  // The comma separates hops unless a blank comes before it: "@a,@b:u@d" splits at ","; "@a:u@d"
  // has no comma and splits at ":".
  if (comma != std::string::npos) {
    const std::size_t blank = text.find(' ');
    separator = blank != std::string::npos && blank < comma ? ':' : ',';
  }
  const std::size_t split = text.find(separator);
  if (split == std::string::npos) return false;
  // Position 1 skips the leading "@" of the hop.
  std::string hop = Trim(text.substr(1, split - 1));
  for (char& c : hop)
    if (c == '#') c = ':';
  if (hop.size() >= 2 && hop.front() == '[' && hop.back() == ']') hop = hop.substr(1, hop.size() - 2);
  host = hop;
  address = "<" + Trim(text.substr(split + 1)) + ">";
  return true;
}

bool NextQueueRecipient(const std::string& domain, std::string& list, std::string& address) {
  address.clear();
  if (ServerSettings().DirectDelivery()) {
    if (domain.empty()) return false;
    const std::string needle = "@" + domain;
    const std::size_t found = list.find(needle);
    if (found == std::string::npos) return false;
    const std::size_t after = found + needle.size();
    // The match must end at the end of the list, a blank, ";" or ">": "@ex.com" does not match
    // "@ex.community". Only the first occurrence is tested.
    if (after < list.size() && list[after] != ' ' && list[after] != ';' && list[after] != '>') return false;
    const std::size_t before = list.rfind(';', found);
    const std::size_t begin = before == std::string::npos ? 0 : before + 1;
    const std::size_t end = list.find(';', after);
    address = Trim(list.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    list.erase(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
  } else {
    const std::size_t end = list.find(';');
    address = Trim(list.substr(0, end));
    // Through the relay server the next item is taken whatever its domain.
    list.erase(0, end == std::string::npos ? std::string::npos : end + 1);
  }
  // An empty item ends the grouping for this file; the outer loop in QueueOutgoing goes on with
  // the rest of the list.
  if (address.empty()) return false;
  address = QueueWithoutRoute(address, nullptr);
  return true;
}

int CountQueueFiles(const std::string& folder, bool stopAtFirst) {
  int count = 0;
  std::error_code error;
  // An error ends the walk quietly, returning the count so far; a missing folder gives 0.
  for (std::filesystem::directory_iterator it(NativePath(folder), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The ".tmp" suffix compares without letter case; directories are skipped by the next test.
    if (name.size() < 4 || LowerCase(name.substr(name.size() - 4)) != ".tmp") continue;
    if (!it->is_regular_file(error)) continue;
    ++count;
    if (stopAtFirst) break;
  }
  return count;
}

bool IsDialHeaderMatch(const std::string& queueFile) {
  const std::string list = ConfigFolder() + "dialheader.dat";
  // No list file, no match.
  if (FileSizeOf(list) < 0) return false;
  std::set<std::string> wanted;
  // The list is read again on every call.
  for (const std::string& line : SplitLines(LoadFileToString(list))) {
    const std::string entry = LowerCase(Trim(StripComments(line)));
    if (!entry.empty()) wanted.insert(entry);
  }
  if (wanted.empty()) return false;
  std::ifstream in(NativePath(queueFile), std::ios::binary);
  std::string line;
  // Reading starts at the first line, so the envelope lines count as well as the message header.
  while (std::getline(in, line)) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty()) break;
    // A whole line must match after trimming and lowering; a partial match does not count.
    if (wanted.count(LowerCase(trimmed)) != 0) return true;
  }
  return false;
}

bool TriggerDialUp(const std::string& queueFile, bool force) {
  const TServerSettings& settings = ServerSettings();
  bool dial = force;
  if (!dial && settings.DialQueuedMessages() > 0)
    dial = CountQueueFiles(ForwardFolder(), false) + CountQueueFiles(RetryFolder(), false) >=
           settings.DialQueuedMessages();
  // The header list is read only when no other reason to dial was found.
  if (!dial && !queueFile.empty() && settings.DialOnHeader()) dial = IsDialHeaderMatch(queueFile);
  if (!dial) return false;
  NotifyService(2, smDialUp, 0, 0);
  return true;
}

bool QueueOutgoing(TSMTPConnection& record, const std::string& recipients) {
  const TServerSettings& settings = ServerSettings();
  // A dropped spam message counts as success, and no counter is touched.
  if (record.IsSpam && SpamSettings()->OutgoingRules == 2) return true;
  // Counted before any file is written, so the counters rise even when queueing fails.
  CountDailySend(record, recipients);
  const std::time_t deferral = settings.SendReceipt() ? DeferredDeliveryTime(record.MessageFile) : 0;
  std::string sender = record.Sender.str();
  if (settings.SRS() && CheckBypassList(record, ConfigFolder() + "srsbypass.dat", "")) {
    std::string rewritten;
    SRSRewriteSender(sender, rewritten);
    sender = rewritten;
  }
  // MaxMTARecipients 3 with six recipients of one domain makes files of 4 and 2; 0 or less still
  // allows one companion per file.
  const int further = settings.MaxMTARecipients() > 0 ? settings.MaxMTARecipients() : 1;
  TQueueSignature signature(record);
  bool result = true;
  int files = 0;
  std::string last;
  std::string list = recipients;
  // Items whose bare address is empty, such as the blank between ";;", are skipped.
  while (!Trim(list).empty()) {
    const std::size_t cut = list.find(';');
    const std::string item = Trim(list.substr(0, cut));
    list.erase(0, cut == std::string::npos ? std::string::npos : cut + 1);
    if (ExtractAddress(item, true).empty()) continue;
    std::string routeHost;
    const std::string first = QueueWithoutRoute(item, &routeHost);
    const std::string domain = DomainAsWritten(first);
    std::string head;
    if (record.IsListMessage) head += "ListFile: " + QueueOneLine(record.ListFile.str()) + "\r\n";
    if (!record.EnvId.empty()) head += "EnvID: " + QueueOneLine(record.EnvId.str()) + "\r\n";
    if (!record.Ret.empty()) head += "Ret: " + QueueOneLine(record.Ret.str()) + "\r\n";
    if (!record.MessageId.empty()) head += "MsgID: " + QueueOneLine(record.MessageId.str()) + "\r\n";
    std::string host = record.ForceRelayHost ? record.RemoteHost.str() : std::string();
    // A first hop from a source route replaces a forced relay host.
    if (!routeHost.empty()) host = routeHost;
    if (!host.empty()) head += "Host: " + QueueOneLine(host) + "\r\n";
    head += "From: " + QueueOneLine(sender) + "\r\n";
    head += "To: " + QueueOneLine(first) + "\r\n";
    std::string next;
    // Only accepted companions count toward the limit; empty ones are still consumed from the list
    // by NextQueueRecipient.
    for (int added = 0; added < further && NextQueueRecipient(domain, list, next);) {
      if (ExtractAddress(next, true).empty()) continue;
      head += "To: " + QueueOneLine(next) + "\r\n";
      ++added;
    }
    // The first call here performs the signing.
    const std::string stored = WriteQueueFile(head, signature.Source(), deferral);
    if (stored.empty()) {
      result = false;
      // The recipients of this file were already taken from the list, so they stay unqueued while
      // the rest go on.
      continue;
    }
    ++files;
    last = stored;
  }
  CountSentOut(record, files);
  // Told even when nothing new was written: the service then looks at the
  // queue again, where earlier files may still wait.
  PostServiceWindowMessage(0, smMailQueued, 0, 0);
  // With nothing written, last is empty and only the queue counts can trigger a dial.
  if (settings.DialOnDemand() || settings.RASConnect()) TriggerDialUp(last, false);
  return result;
}
