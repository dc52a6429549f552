/*
 * Holds the shared operations on a TSMTPConnection record. Every header edit takes the same path:
 * a unique ".tmp" name is reserved in the temp folder, a header helper writes the edited copy, and
 * TakeEditedCopy either swaps that copy into MessageFile or unlinks the reserved name.
 * NewMessageId keeps its last-millisecond value across threads under global lock 0, and
 * BuildReceivedHeader stores the id it writes in the record. Delivery and attachment removal go
 * through the MessageEngineServices callbacks, read afresh at each call.
 */
#include "message/SMTPConnection.h"

#include <unistd.h>

#include <chrono>
#include <ctime>

#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/ListToken.h"
#include "foundation/StringUnit.h"
#include "foundation/TextFormat.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeDates.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/net/DNSLookup.h"
#include "foundation/net/SocketsUnit.h"
#include "message/MessageEngineServices.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// The millisecond value of the previous id, under global lock 0.
int lastMillisecond = -1;

std::string TempFolder() {
  std::string folder = ServerSettings().TempPath();
  // An empty TempPath falls back to the system temp folder, and IncludeSlash lets callers append a
  // file name directly.
  if (folder.empty()) folder = GetTempDir();
  return IncludeSlash(folder);
}

// Blanks around either name are trimmed before the compare, so " From:" matches "From:".
bool SameHeaderName(std::string_view a, std::string_view b) { return SameText(Trim(a), Trim(b)); }

// Swaps an edited copy in as the message file; removes the reserved name
// when no copy was written.
bool TakeEditedCopy(TSMTPConnection& record, bool written, const std::string& reserved, const std::string& copy,
                    bool deleteOld) {
  // On failure the reserved name is unlinked and MessageFile keeps naming the unchanged original.
  if (!written || copy.empty()) {
    if (!reserved.empty()) ::unlink(NativePath(reserved).c_str());
    return false;
  }
  // The old file is deleted while MessageFile still names it, and only then is the copy switched
  // in.
  if (deleteOld) ::unlink(NativePath(record.MessageFile).c_str());
  record.MessageFile = copy;
  return true;
}

}  // namespace

std::string NewMessageId() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  int millisecond =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  {
    GlobalLockGuard lock(0);
    // Two calls in the same millisecond get different numbers. lastMillisecond starts at -1, so
    // the first call is never bumped. A bump from 999 gives 1000, whose six-digit number is cut to
    // its first five digits.
    if (millisecond == lastMillisecond) ++millisecond;
    lastMillisecond = millisecond;
  }
  const int year = utc.tm_year + 1900;
  const int month = utc.tm_mon + 1;
  std::string id;
  // Each of the three letters is a sum of date and time fields taken modulo 26.
  id += static_cast<char>('A' + (year + utc.tm_mday) % 26);
  id += static_cast<char>('A' + (month + utc.tm_hour) % 26);
  id += static_cast<char>('A' + (utc.tm_mday + utc.tm_min) % 26);
  // Millisecond 42 at second 7 gives 4207, which is padded to "04207". The second, at most 60,
  // stays in the last two digits.
  std::string number = std::to_string(millisecond * 100 + utc.tm_sec);
  if (number.size() < 5) number.insert(0, 5 - number.size(), '0');
  id += number.substr(0, 5);
  return id;
}

void BuildReceivedHeader(TCustomWinSocket* socket, const std::string& greeting, const std::string& forAddress,
                         std::string& result, TSMTPConnection* record) {
  const TServerSettings& settings = ServerSettings();
  const std::string hostName = settings.HostName();
  std::string fromPart;
  if (socket && !settings.HideIP()) {
    const std::string address = socket->GetRemoteAddress();
    std::string name;
    // The reverse lookup runs only when enabled, and its name is limited to 127 characters. An
    // empty answer gives the form "([address])".
    if (settings.ReceivedRDNS() && !address.empty()) ReverseLookup(address, name, 127);
    fromPart = name.empty() ? "([" + address + "])" : "(" + name + " [" + address + "])";
    if (!greeting.empty()) fromPart = greeting + " " + fromPart;
  } else if (socket) {
    fromPart = greeting;
  }
  // With no socket, or an empty greeting under HideIP, the server's host name is used as the from
  // part.
  if (fromPart.empty()) fromPart = hostName;
  // The from part is cut to 127 bytes without splitting a UTF-8 character.
  fromPart.resize(Utf8CutLength(fromPart, 127));

  std::string serverName;
  // The by part names the server for the local address of the session; with no socket, an empty
  // address is looked up.
  GetServerNameForIP(socket ? socket->GetLocalAddress() : std::string(), serverName);
  const std::string byPart = hostName + " (" + serverName + ")";

  std::string protocol = "SMTP";
  if (record) {
    // ASMTP takes precedence over ESMTP when the session both authenticated and greeted with EHLO.
    if (record->SmtpAuth)
      protocol = "ASMTP";
    else if (record->Esmtp)
      protocol = "ESMTP";
    if (record->Secure) protocol += " (SSL)";
  }
  const std::string id = NewMessageId();
  if (record) record->MessageId = id;

  result = FormatText("Received: from %s\r\n        by %s with %s id %s", {fromPart, byPart, protocol, id});
  // Any ";" marks a list of recipients and gets no "for" clause. A single address is passed
  // through ExtractAddress before it is written.
  if (forAddress.empty() || forAddress.find(';') != std::string::npos)
    result += ";\r\n        " + RfcDateNow() + "\r\n";
  else
    result += "\r\n        for " + ExtractAddress(forAddress) + "; " + RfcDateNow() + "\r\n";
}

void SetRecipientAttribute(TSMTPConnection& record, int n, std::string_view notify) {
  if (n < 0) return;
  const auto index = static_cast<std::size_t>(n);
  if (index >= record.Attributes.size()) {
    // Setting an empty value past the end adds no entry, since a missing entry already reads as
    // empty, so Attributes grows only for real values.
    if (notify.empty()) return;
    // Entries added in between are default-constructed, with an empty Notify and status None.
    record.Attributes.resize(index + 1);
  }
  record.Attributes[index].Notify = notify;
}

void SetRecipientAttribute(TSMTPConnection& record, int n, TRecipientStatus status) {
  if (n < 0) return;
  const auto index = static_cast<std::size_t>(n);
  if (index >= record.Attributes.size()) {
    if (status == TRecipientStatus::None) return;
    record.Attributes.resize(index + 1);
  }
  record.Attributes[index].Status = status;
}

std::string GetRecipientNotify(const TSMTPConnection& record, int n) {
  // A negative index or one past the end gives the same values a fresh entry holds.
  if (n < 0 || static_cast<std::size_t>(n) >= record.Attributes.size()) return {};
  return record.Attributes[static_cast<std::size_t>(n)].Notify;
}

TRecipientStatus GetRecipientStatus(const TSMTPConnection& record, int n) {
  if (n < 0 || static_cast<std::size_t>(n) >= record.Attributes.size()) return TRecipientStatus::None;
  return record.Attributes[static_cast<std::size_t>(n)].Status;
}

std::string GetEnvelopeField(const TSMTPConnection& record, std::string_view headerName) {
  // "From:" and "To:" come from the envelope, not from the file's headers, and "To:" gives only
  // the recipient at CurrentRecipient.
  if (SameHeaderName(headerName, "From:")) return record.Sender;
  if (SameHeaderName(headerName, "To:")) return GetListToken(record.Recipients, record.CurrentRecipient);
  if (record.MessageFile.empty()) return {};
  return GetHeaderValue(record.MessageFile, headerName);
}

bool MatchAntiVirusFlags(const TSMTPConnection& record, std::uint32_t mask) {
  if (!(record.VirusFlags & kVirusScanned)) return false;
  if (mask == 0) return true;
  // Mask bits other than kVirusFound, kVirusPasswordProtected and kVirusClean are ignored: mask 2
  // matches flags 1|2 but not flags 1|8.
  return (mask & record.VirusFlags & (kVirusFound | kVirusPasswordProtected | kVirusClean)) != 0;
}

std::string GetRemoteIP(const TSMTPConnection& record) {
  // A live socket takes precedence over the stored RemoteIP.
  if (record.Socket) return record.Socket->GetRemoteAddress();
  if (record.HasRemoteIP) return record.RemoteIP;
  return {};
}

void ResetSMTPConnection(TSMTPConnection& record, bool stringsOnly) {
  // A message kept for a retry needs its recipient list beside it, so the
  // list is written before the strings are released.
  if (!stringsOnly && record.State == kConnectionReceived && !record.MessageFile.empty()) {
    if (record.KeepForRetry)
      SaveStringToFile(std::to_string(record.RecipientCount) + "\r\n" + record.Recipients + "\r\n",
                       record.MessageFile.str() + ".dat");
    else
      ::unlink(NativePath(record.MessageFile).c_str());
  }
  record.SessionText.clear();
  // shrink_to_fit gives back the memory of the dynamic fields; clear alone keeps their capacity.
  record.SessionText.shrink_to_fit();
  record.Recipients.clear();
  record.Recipients.shrink_to_fit();
  record.Attributes.clear();
  record.Attributes.shrink_to_fit();
  // The strings-only reset leaves State, MessageFile and every flag as they were, so the file is
  // neither deleted nor saved.
  if (stringsOnly) return;

  record.State = kConnectionEmpty;
  record.Sender.clear();
  record.MessageFile.clear();
  record.QueueHeaderLines = false;
  record.RecipientCount = 0;
  record.EnvId.clear();
  record.KeepForRetry = false;
  record.Ret.clear();
  record.MessageSize = 0;
  record.Nesting = 0;
  record.SentByLocalUser = false;
  record.SenderIsLocal = false;
  record.ForceRelayHost = false;
  record.Esmtp = false;
  record.ListFile.clear();
  record.IsListMessage = false;
  record.IsSpam = false;
  record.SpamClass = 0;
  record.SpamChecked = false;
  record.SpamFlags = 0;
  record.SpamScore = 0;
  record.BayesScore = 0;
  record.SpamInfo = 0;
  record.SpamSkipReasons = 0;
  record.Secure = false;
  record.VirusFlags = 0;
  // DeliveredList is only forgotten here and is not freed, because the running delivery owns it.
  record.DeliveredList = nullptr;
}

bool AddToDeliveredList(const std::string& address, std::string* list) {
  if (!list) return false;
  const std::string bare = LowerCase(ExtractAddress(address, true));
  const std::string item = ";" + bare + ";";
  // The whole list is lower-cased for the search, so entries match whatever case they were stored
  // in. true means the address was already delivered.
  if (LowerCase(*list).find(item) != std::string::npos) return true;
  *list += item;
  return false;
}

bool SetMessageHeader(TSMTPConnection& record, std::string_view headerName, std::string_view value,
                      bool addIfMissing, bool deleteOld) {
  if (record.MessageFile.empty()) return false;
  const std::string target = UniqueFileName(TempFolder(), ".tmp");
  std::string copy;
  // An empty target means no unique name could be made, so no edit is tried and false is returned.
  const bool written = !target.empty() &&
                       SetHeaderInFile(record.MessageFile, headerName, value, false, target, addIfMissing, copy);
  return TakeEditedCopy(record, written, target, copy, deleteOld);
}

bool RemoveMessageHeader(TSMTPConnection& record, std::string_view headerName, bool deleteOld) {
  if (record.MessageFile.empty()) return false;
  const std::string target = UniqueFileName(TempFolder(), ".tmp");
  std::string copy;
  const bool written = !target.empty() && RemoveHeaderFromFile(record.MessageFile, headerName, target, copy);
  return TakeEditedCopy(record, written, target, copy, deleteOld);
}

bool AddMessageHeader(TSMTPConnection& record, std::string_view headerName, std::string_view value, bool deleteOld) {
  if (record.MessageFile.empty()) return false;
  const std::string target = UniqueFileName(TempFolder(), ".tmp");
  std::string copy;
  const bool written =
      !target.empty() && AddHeaderToFile(record.MessageFile, headerName, value, false, target, copy);
  return TakeEditedCopy(record, written, target, copy, deleteOld);
}

bool StripAttachments(TSMTPConnection& record, const std::string& attachmentName, const std::string& newNamePattern) {
  // The services are copied once. Without a RemoveAttachments engine or a message file nothing
  // happens, and the answer is still true.
  const TMessageEngineServices services = MessageEngineServices();
  if (services.RemoveAttachments && !record.MessageFile.empty())
    services.RemoveAttachments(record.MessageFile, attachmentName, newNamePattern);
  return true;
}

void SetRecipientList(TSMTPConnection& record, const std::string& addressList) {
  // Every DSN field and recipient field is reset, so Attributes from an earlier list cannot line
  // up with the new one.
  record.Ret.clear();
  record.KeepForRetry = false;
  record.EnvId.clear();
  record.Recipients.clear();
  record.Attributes.clear();
  record.RecipientCount = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t semicolon = addressList.find(';', start);
    const std::size_t end = semicolon == std::string::npos ? addressList.size() : semicolon;
    // Each item is trimmed and passed through ExtractAddress, and an item that yields "<>" is
    // dropped.
    const std::string item = ExtractAddress(Trim(std::string_view(addressList).substr(start, end - start)));
    // The 0xFFFF cap keeps the 16-bit RecipientCount from wrapping, and any further items are
    // skipped.
    if (item != "<>" && record.RecipientCount < 0xFFFF) {
      record.Recipients += item + ";";
      ++record.RecipientCount;
    }
    if (semicolon == std::string::npos) break;
    start = semicolon + 1;
  }
  // State becomes 4 even when no recipient was kept.
  record.State = kConnectionReady;
}

bool DeliverMessageTo(TSMTPConnection& record, const std::string& addressList, bool deleteAfter) {
  SetRecipientList(record, addressList);
  const TMessageEngineServices services = MessageEngineServices();
  // Without a delivery engine the answer is false, and the recipient list has already been
  // replaced.
  if (!services.DeliverMessage) return false;
  return services.DeliverMessage(record, deleteAfter);
}

namespace {

// The characters a domain of an envelope address may hold.
bool IsEnvelopeDomain(std::string_view domain) {
  for (const char c : domain) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes 127 and above pass, so UTF-8 domain names are accepted; blanks, "@" and other
    // punctuation fail.
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' ||
                    c == '.' || c == '[' || c == ']' || u >= 127;
    if (!ok) return false;
  }
  return true;
}

constexpr std::string_view kSyntaxError = "501 5.5.4 Syntax error in parameters scanning";

}  // namespace

bool CheckAddressSyntax(const std::string& address, std::string& reply, bool domainRequired) {
  if (address.empty()) {
    reply = kSyntaxError;
    return false;
  }
  const bool hasOpen = address.find('<') != std::string::npos;
  const bool hasClose = address.find('>') != std::string::npos;
  // Angle brackets are counted, not matched in order, so "><" passes this check.
  if (hasOpen || hasClose) {
    std::size_t opens = 0;
    std::size_t closes = 0;
    for (const char c : address) {
      if (c == '<') ++opens;
      if (c == '>') ++closes;
    }
    if (opens != closes) {
      reply = FormatText("501 5.5.2 %s... Unbalanced \"%s\"", {address, opens > closes ? "<" : ">"});
      return false;
    }
  }
  const bool hasLeft = address.find('[') != std::string::npos;
  const bool hasRight = address.find(']') != std::string::npos;
  // Square brackets must both appear or both be absent; their counts are not compared.
  if (hasLeft != hasRight) {
    reply = FormatText("501 5.5.2 %s... Unbalanced \"%s\"", {address, hasRight ? "]" : "["});
    return false;
  }
  const std::size_t at = address.find('@');
  // A missing "@" fails only when the bare address is non-empty, so "<>" passes even when a domain
  // is required.
  if (domainRequired && at == std::string::npos && !ExtractAddress(address, true).empty()) {
    reply = FormatText("501 5.5.2 %s... Domain name required", {address});
    return false;
  }
  // back() is reached only after the empty case has returned. "a@" is caught here, while "<a@>"
  // ends in ">" and goes on to the domain check.
  if (address.back() == '@') {
    reply = kSyntaxError;
    return false;
  }
  if (at != std::string::npos) {
    const std::string domain = GetAddressDomain(address);
    // A domain holding ":" skips the character check.
    if (domain.find(':') == std::string::npos && !IsEnvelopeDomain(domain)) {
      reply = kSyntaxError;
      return false;
    }
  }
  return true;
}
