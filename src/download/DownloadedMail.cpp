// The UIDL bookkeeping, the target folder, the session summary and the
// road of one downloaded message: who it is for, duplicates, the checks
// (DownloadedMailChecks.cpp), delivery or storage.
#include "download/DownloadedMail.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string_view>

#include "delivery/Delivery.h"
#include "delivery/IMAPFolderNames.h"
#include "download/Migration.h"
#include "foundation/FileUnit.h"
#include "foundation/ListToken.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MessageStore.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeUnit.h"
#include "message/MimeBodyEdit.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// Uids longer than this are cut by CutUid both when read from the list file and when appended to
// it, so stored and freshly reported uids compare alike.
constexpr std::size_t kMaxUidLength = 127;

// A decimal number that fits the stored 32 bits, else 0 (a UIDL field is
// a number or nothing).
std::int32_t DecimalField(std::string_view text, bool& ok) {
  // A DOS date-time of 2010 or later takes ten digits, and one of 2044 or
  // later reads back negative from the signed field it is kept in.
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // At most ten digits are accepted, a leading minus not counted among them; empty text or a bare
  // "-" fails.
  ok = !text.empty() && text.size() <= 10;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Anything above 32 bits fails and yields 0; e.g. 4294967295 passes, 4294967296 does not.
  if (!ok || value > 0xFFFFFFFFull) {
    ok = false;
    return 0;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  // The minus is applied in unsigned arithmetic and the bits then reinterpreted as signed, so "-5"
  // gives -5 and "3000000000" reads back as -1294967296.
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

// Splits at LF; a CR before the LF goes with it.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    // Text without a final LF still yields its last line, and a final LF yields one empty string:
    // "a\r\nb\n" gives "a", "b" and "".
    std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

// The fields of a line split at runs of blanks and TABs.
std::vector<std::string> BlankFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  // Leading, trailing and repeated blanks make no empty fields; e.g. " 1  abc\t" gives "1" and
  // "abc".
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.emplace_back(line.substr(start, i - start));
  }
  return fields;
}

std::string CutUid(const std::string& uid) { return uid.substr(0, Utf8CutLength(uid, kMaxUidLength)); }

void RemoveFile(const std::string& name) {
  // An empty name stands for no file; the unlink result is not checked, so a file already gone
  // raises nothing.
  if (!name.empty()) ::unlink(NativePath(name).c_str());
}

// The account's data file resolved under the config folder; the base of its
// ".hdr", ".rt" and ".dom" files. Empty when the account names none.
std::string DataFileBase(const TRemoteAccountRecord& account) {
  std::string path;
  const std::string name = Trim(account.RemoteDataFile());
  if (!name.empty()) ResolveConfigPath(name, "", path);
  return path;
}

// The lines of a side file, comments removed, trimmed, empty lines skipped.
std::vector<std::string> SideFileLines(const std::string& fileName) {
  std::vector<std::string> lines;
  if (fileName.empty()) return lines;
  for (const std::string& raw : SplitLines(LoadFileToString(fileName))) {
    std::string line = Trim(StripComments(raw));
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

// A header value of the message read as one line.
std::string HeaderText(const std::string& file, std::string_view name) {
  // CR, LF and TAB become blanks so a folded header reads as one line before trimming.
  std::string value = GetHeaderValue(file, name);
  for (char& c : value)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return Trim(value);
}

void AppendItem(std::string& list, const std::string& item) {
  // Items are ';'-terminated; a list not ending in ';' first gets one. E.g. "a" plus "b" gives
  // "a;b;".
  if (!list.empty() && list.back() != ';') list += ';';
  list += item;
  list += ';';
}

// Removes parenthesised comments, keeping the blanks of display names (a
// full name such as "John Smith" must still match).
std::string WithoutComments(const std::string& text) {
  std::string out;
  // Nested parentheses are counted; a ')' at depth 0 has no opener and is kept as text. E.g. "Ann
  // (work (home)) <a@x>" gives "Ann  <a@x>".
  int depth = 0;
  for (char c : text) {
    if (c == '(') {
      ++depth;
    } else if (c == ')' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      out += c;
    }
  }
  return out;
}

// The text between "[" and "]" of the first Received header, when an IP.
std::string ReceivedIP(const std::string& file) {
  // Only the first Received value is read, not every occurrence; bracketed text that is not an IP
  // pattern gives an empty result.
  const std::string received = GetHeaderValue(file, "Received: ");
  const std::size_t open = received.find('[');
  if (open == std::string::npos) return {};
  const std::size_t close = received.find(']', open + 1);
  if (close == std::string::npos) return {};
  const std::string ip = Trim(std::string_view(received).substr(open + 1, close - open - 1));
  return IsIPPattern(ip) ? ip : std::string();
}

// Reply-To, else From, as an address in angle brackets; "<>" without one.
std::string MessageSender(const std::string& file) {
  // Reply-To is tried before From, each decoded from encoded words before the address is
  // extracted.
  for (const char* name : {"Reply-To: ", "From: "}) {
    const std::string address = ExtractAddress(DecodeEncodedWords(HeaderText(file, name)), true, true);
    if (!address.empty()) return "<" + address + ">";
  }
  return "<>";
}

// Moves the complete file to a unique name in the folder.
bool MoveToUniqueName(const std::string& file, const std::string& folder, const std::string& extension) {
  // MoveMessageInto gives the new name, empty when the move failed.
  return !MoveMessageInto(file, folder, extension).empty();
}

}  // namespace

// -- UIDL bookkeeping --------------------------------------------------------

void ParseUIDLList(const std::string& text, int count, bool fromFile, TUIDLList& list) {
  // The list is cleared first, so on every return it holds only what this call parsed.
  list.clear();
  // From a file each line is "uid date size" split at single blanks. A field that fails to parse
  // is stored as 0, since DecimalField returns 0, and every line, an empty one too, adds an entry.
  if (fromFile) {
    bool ioError = false;
    const std::string content = LoadFileToString(text, false, &ioError);
    // An empty load, whether from an empty file or a read error, leaves the list empty.
    if (content.empty()) return;
    for (const std::string& line : SplitLines(content)) {
      TUIDLEntry entry;
      entry.Uid = CutUid(GetToken(line, 0, ' '));
      bool ok = false;
      entry.Date = DecimalField(GetToken(line, 1, ' '), ok);
      entry.Size = DecimalField(GetToken(line, 2, ' '), ok);
      list.push_back(std::move(entry));
    }
    return;
  }
  if (count <= 0) return;
  // The count comes from the server's STAT reply.
  const int entries = count > kMaxUIDLEntries ? kMaxUIDLEntries : count;
  list.resize(static_cast<std::size_t>(entries));
  // Each UIDL reply line is "n uid"; the uid goes to index n-1, so the reply order does not matter
  // and slots never named keep an empty uid. E.g. count 3 with lines "2 abc" and "5 x" fills only
  // index 1.
  for (const std::string& raw : SplitLines(text)) {
    const std::vector<std::string> fields = BlankFields(raw);
    if (fields.size() < 2) continue;
    bool ok = false;
    const std::int32_t n = DecimalField(fields[0], ok);
    if (!ok || n < 1 || n > entries) continue;
    list[static_cast<std::size_t>(n - 1)].Uid = CutUid(fields[1]);
  }
}

// Returns false when the uid is listed, filling date and size from the first match, and true when
// it is not; an empty uid gives true without searching.
bool FindUIDL(const std::string& uid, const TUIDLList& list, std::int32_t& date, std::int32_t& size) {
  if (uid.empty()) return true;
  for (const TUIDLEntry& entry : list) {
    if (entry.Uid == uid) {
      date = entry.Date;
      size = entry.Size;
      return false;
    }
  }
  return true;
}

void AppendUIDLLine(const std::string& fileName, const std::string& uid, std::int32_t date, std::int32_t size) {
  if (uid.empty() || fileName.empty()) return;
  std::string line = CutUid(uid);
  // A uid is one field of its line.
  for (char& c : line)
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') c = '_';
  // Writes the "uid date size" form ParseUIDLList reads back; the CR of the CRLF is stripped again
  // by SplitLines.
  SaveStringToFile(line + " " + std::to_string(date) + " " + std::to_string(size) + "\r\n", fileName, false, true);
}

std::string DownloadTargetFolder(const TPOP3ClientConnection& connection) {
  const TRemoteAccountRecord& account = connection.RemoteAccount;
  std::string folder;
  MailboxPath(Trim(account.RemoteFolder()), false, "", folder);
  // An empty mailbox path means no storage folder; ProcessDownloadedMessage treats an empty result
  // as a failed store.
  if (folder.empty()) return folder;
  // POP3 messages go straight into the folder, IMAP ones into a subfolder tree built from the
  // remote folder name.
  if (account.RemoteIMAP() != kRemoteProtocolPOP3) {
    // The folder name comes from the remote server: each part is confined
    // to one path component below the target.
    std::string sub;
    const std::string imapFolder = ToBackslashes(connection.ImapFolder);
    std::size_t start = 0;
    // The loop runs to one past the end so the last part is taken too; empty, "." and ".." parts
    // are dropped and illegal characters removed. E.g. "Work\..\Old" gives "Work\Old\".
    while (start <= imapFolder.size()) {
      std::size_t end = imapFolder.find('\\', start);
      if (end == std::string::npos) end = imapFolder.size();
      const std::string raw = imapFolder.substr(start, end - start);
      if (!raw.empty() && raw != "." && raw != "..") sub += RemoveIllegalPathChars(raw) + "\\";
      start = end + 1;
    }
    // When no part is left, as for an empty remote name, the message goes under "inbox\".
    folder += sub.empty() ? "inbox\\" : sub;
  }
  return folder;
}

std::string FormatSessionSummary(const std::string& userText, std::int64_t messages, std::int64_t bytes,
                                 const std::string& status, double durationDays) {
  std::int64_t seconds = 0;
  // Days become whole seconds; NaN, infinite or non-positive durations give 0. E.g. 0.5 days is
  // 43200 s, shown as "12:00:00"; hours do not wrap at 24, so 1.5 days shows "36:00:00".
  if (std::isfinite(durationDays) && durationDays > 0) seconds = std::llround(durationDays * 86400.0);
  char clock[48];
  std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return "*** " + userText + " " + std::to_string(messages) + " " + std::to_string(bytes) + " " + clock + " " +
         status;
}

void ResetFilterResults(TPOP3ClientConnection& connection) {
  // Sets the filter outcome fields back to their empty state before the next message is filtered.
  connection.SpamInfo = 0;
  connection.BayesScore = 0;
  connection.SpamFlags = 0;
  connection.IsSpam = false;
  connection.SpamScore = 0;
  connection.SpamChecked = false;
  connection.SpamClass = 0;
  connection.SpamSkipReasons = 0;
  connection.Attributes.clear();
}

// -- Recipients --------------------------------------------------------------

std::vector<std::string> CollectReceivedForAddresses(const std::string& receivedHeaders) {
  std::vector<std::string> addresses;
  std::size_t start = 0;
  while (start < receivedHeaders.size()) {
    // Occurrences are separated by HeaderOccurrenceEnd. Each is lowercased, its CRs dropped and
    // its LFs and TABs made blanks, so a folded "for" clause reads as one line.
    std::size_t end = receivedHeaders.find(HeaderOccurrenceEnd, start);
    if (end == std::string::npos) end = receivedHeaders.size();
    std::string text = LowerCase(std::string_view(receivedHeaders).substr(start, end - start));
    start = end + 1;
    std::erase(text, '\r');
    for (char& c : text)
      if (c == '\n' || c == '\t') c = ' ';
    const std::size_t forAt = text.find("for ");
    if (forAt == std::string::npos) continue;
    const std::size_t from = forAt + 4;
    const std::size_t semicolon = text.find(';', from);
    const std::string part = text.substr(from, semicolon == std::string::npos ? std::string::npos : semicolon - from);
    const std::string address = ExtractAddress(Trim(part), true, true);
    // A candidate without '@' is skipped.
    if (address.find('@') != std::string::npos) addresses.push_back(address);
  }
  return addresses;
}

std::string ConvertDomainName(const std::string& address, const std::string& domainFile, const std::string& ownerDomain) {
  const std::size_t at = address.rfind('@');
  if (at == std::string::npos) return address;
  const std::string domain = LowerCase(std::string_view(address).substr(at + 1));
  for (std::string line : SideFileLines(domainFile)) {
    const std::size_t lineAt = line.find('@');
    if (lineAt != std::string::npos) line.erase(0, lineAt + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (LowerCase(Trim(std::string_view(line).substr(0, eq))) != domain) continue;
    std::string newDomain = Trim(std::string_view(line).substr(eq + 1));
    if (newDomain.empty()) newDomain = Trim(ownerDomain);
    if (newDomain.empty()) return address;
    return address.substr(0, at + 1) + newDomain;
  }
  return address;
}

TDownloadRecipients ResolveDownloadRecipients(const TPOP3ClientConnection& connection, std::uint8_t runMode) {
  TDownloadRecipients result;
  const TRemoteAccountRecord& account = connection.RemoteAccount;
  const std::string& file = connection.MessageFile;
  const std::string base = DataFileBase(account);
  std::string recipientText;

  // The recipient text comes from the first source that yields something: with ParseHeaders, the
  // headers named in the .hdr file in order, then the three envelope headers; then the Received
  // "for" clauses; then To and Cc.
  if (account.ParseHeaders()) {
    if (!base.empty()) {
      for (const std::string& name : SideFileLines(base + ".hdr")) {
        recipientText = HeaderText(file, name);
        if (!recipientText.empty()) break;
      }
    }
    for (const char* name : {"X-Envelope-To: ", "X-RCPT-To: ", "Delivered-To: "}) {
      if (!recipientText.empty()) break;
      recipientText = HeaderText(file, name);
    }
  }

  if (recipientText.empty() && !account.NoReceived()) {
    const std::vector<std::string> found = CollectReceivedForAddresses(GetHeaderValue(file, "Received: ", hmAll));
    // With StopParsingReceived the first "for" address in a local domain is taken; otherwise the
    // last one found, whatever its domain.
    if (account.StopParsingReceived()) {
      for (const std::string& address : found) {
        if (IsLocalDomain(GetAddressDomain(address))) {
          recipientText = address;
          break;
        }
      }
    } else if (!found.empty()) {
      recipientText = found.back();
    }
  }

  // To and Cc are both used when present, each list ended with ';'.
  if (recipientText.empty()) {
    for (const char* name : {"To: ", "Cc: "}) {
      const std::string list = Trim(WithoutComments(DecodeEncodedWords(HeaderText(file, name))));
      if (!list.empty()) recipientText += list + ";";
    }
  }

  // Commas become ';' so that both separators split items in ListItems.
  for (char& c : recipientText)
    if (c == ',') c = ';';
  const std::string ifMatch = LowerCase(Trim(account.IfEmailMatch()));
  for (std::string item : ListItems(recipientText)) {
    std::erase(item, '\r');
    std::erase(item, '\n');
    item = Trim(item);
    const std::string address = ExtractAddress(item, true, true);
    std::string display;
    const std::size_t lt = item.find('<');
    if (lt != std::string::npos) {
      display = item.substr(0, lt);
      std::erase(display, '"');
      display = Trim(display);
    }

    // A display name that names an account is delivered to that account's first alias at its
    // domain, unless IfEmailMatch is set and the address differs; an account without aliases falls
    // through to the address path.
    if (!account.NoRealNames() && !display.empty()) {
      TAccountRecord named;
      std::string namedDomain;
      if (FindAccountByName(display, named, namedDomain) && (ifMatch.empty() || LowerCase(address) == ifMatch)) {
        const std::string alias = GetToken(named.Aliases(), 0, ';');
        if (!alias.empty()) {
          AppendItem(result.LocalRecipients, alias + "@" + namedDomain);
          continue;
        }
      }
    }

    if (address.empty()) continue;
    AppendItem(result.AddressesFound, address);
    std::string target = address;
    // Address routing and then domain conversion rewrite the target before lookup, each only when
    // the account names a data file.
    if (account.AddressRouting() && !base.empty()) {
      bool flag = false;
      RouteAddress(target, base + ".rt", flag);
    }
    if (account.ConvertDomainNames() && !base.empty())
      target = ConvertDomainName(target, base + ".dom", account.RemoteDomain());
    TAccountRecord found;
    // An address that belongs to an existing account is taken as it stands.
    if (FindAccount(target, found, true)) {
      AppendItem(result.LocalRecipients, target);
      continue;
    }
    const std::string domain = GetAddressDomain(target);
    if (domain.empty() || !IsLocalDomain(domain)) continue;
    // In run modes 1 to 3 any address in a local domain is accepted without an account. Otherwise
    // only backup and distributed domains accept it, and the domain's value becomes RelayHost, the
    // last such domain overriding earlier ones.
    if (runMode >= 1 && runMode <= 3) {
      AppendItem(result.LocalRecipients, target);
      continue;
    }
    TDomainRecord record;
    if (LoadDomainRecord(domain, record) &&
        (record.DomainType() == kDomainBackup || record.DomainType() == kDomainDistributed)) {
      AppendItem(result.LocalRecipients, target);
      result.RelayHost = Trim(record.DomainValue());
    }
  }
  // RecipientsFound is true only when at least one local recipient was collected.
  result.RecipientsFound = !result.LocalRecipients.empty();
  return result;
}

// -- The road of one message -------------------------------------------------

namespace {

// Counts the message and, when the recipients are exactly one address, keeps its domain (the first
// one seen per connection) and adds its local part once to the ';'-terminated alias list.
void RecordMigratedMailbox(TPOP3ClientConnection& connection, const std::string& localRecipients) {
  CountMigratedMessage();
  ++connection.MigratedCount;
  const std::vector<std::string> items = ListItems(localRecipients);
  if (items.size() != 1) return;
  const std::string address = LowerCase(ExtractAddress(items[0], true));
  const std::size_t at = address.find('@');
  if (at == std::string::npos) return;
  if (connection.MigratedDomain.empty()) connection.MigratedDomain = address.substr(at + 1);
  const std::string alias = address.substr(0, at);
  if (alias.empty()) return;
  // The leading ';' lets the first alias match too: with "bob;" stored, ";bob;" is found, so bob
  // is not added twice.
  if ((";" + connection.MigratedAliases).find(";" + alias + ";") == std::string::npos)
    connection.MigratedAliases += alias + ";";
}

// Returns true when the message was delivered, stored, rejected by the filter or dropped as a
// duplicate; false when delivery failed, the virus check kept it, or storing failed.
bool ProcessDownloadedMessage(TPOP3ClientConnection& connection, bool domainPOP, TCustomWinSocket* socket,
                              std::uint8_t runMode) {
  TRemoteAccountRecord& account = connection.RemoteAccount;
  // A first migration pass always resolves recipients, as for a domain account.
  if (runMode == 2) domainPOP = true;
  connection.RemoteIP = ReceivedIP(connection.MessageFile);

  // Duplicates are found by Message-Id among the ";id;" keys seen in this session; a repeat is
  // deleted locally and reported as handled.
  if (account.Dedupe()) {
    const std::string id = HeaderText(connection.MessageFile, "Message-Id: ");
    if (!id.empty()) {
      const std::string key = ";" + id + ";";
      if (connection.SeenMessageIds.find(key) != std::string::npos) {
        RemoveFile(connection.MessageFile);
        return true;
      }
      connection.SeenMessageIds += key;
    }
  }

  const std::string sender = MessageSender(connection.MessageFile);
  TDownloadRecipients recipients;
  if (domainPOP) recipients = ResolveDownloadRecipients(connection, runMode);

  const bool imap = account.RemoteIMAP() != kRemoteProtocolPOP3;
  bool passed = false;
  bool delivered = true;
  // Run mode 2 records the mailbox for migration, then clears the recipients so nothing is
  // delivered and the message can only reach the storage step below.
  if (runMode == 2) {
    RecordMigratedMailbox(connection, recipients.LocalRecipients);
    recipients.LocalRecipients.clear();
    recipients.RecipientsFound = false;
    passed = FilterDownloadedMessage(connection, sender, "");
    if (connection.VirusCheckKept) delivered = false;
  } else {
    // Without recipients, RemoteForwardTo is used. For IMAP, when its first address is an account
    // with a mailbox folder, that folder becomes the storage target and forwarding is dropped; the
    // change stays on the connection's account record for later messages.
    if (!recipients.RecipientsFound) {
      recipients.LocalRecipients = Trim(account.RemoteForwardTo());
      if (imap) {
        const std::string first = ExtractAddress(GetToken(recipients.LocalRecipients, 0, ';'), true);
        TAccountRecord owner;
        if (!first.empty() && FindAccount(first, owner, true) && !owner.MailboxFolder().empty()) {
          account.SetRemoteFolder(owner.MailboxFolder());
          recipients.LocalRecipients.clear();
        }
      }
    }
    const std::string extra = Trim(account.ForwardExtraCopy());
    if (!extra.empty()) AppendItem(recipients.LocalRecipients, extra);
    passed = FilterDownloadedMessage(connection, sender, recipients.LocalRecipients);
    if (connection.VirusCheckKept) delivered = false;
    // Delivery is tried only when the filter passed and at least one recipient remains.
    if (passed && !ListItems(recipients.LocalRecipients).empty()) {
      if (imap) {
        // The IMAP file is a plain message; delivery wants SMTP data form.
        const std::string copy = UniqueFileName(ServerSettings().TempPath(), ".tmp");
        delivered = false;
        // The terminated copy is delivered through a copy of the connection that points at it, and
        // the copy is removed whatever the outcome.
        if (!copy.empty() && AppendTerminatedCopy(connection.MessageFile, copy)) {
          TPOP3ClientConnection view = connection;
          view.MessageFile = copy;
          delivered = DeliverToRecipients(view, sender, recipients, socket);
        }
        RemoveFile(copy);
      } else {
        delivered = DeliverToRecipients(connection, sender, recipients, socket);
      }
    }
  }

  // Storing happens only when no recipient was resolved, a folder is set and the filter passed; on
  // success the file has been moved, so the removal below is skipped.
  const bool store = !recipients.RecipientsFound && !Trim(account.RemoteFolder()).empty() && passed;
  if (store) {
    const std::string folder = DownloadTargetFolder(connection);
    if (!folder.empty() && MoveToUniqueName(connection.MessageFile, folder, imap ? ".imap" : "p.tmp")) return delivered;
    WriteLog(0, LogError, "SYSTEM", kLogSummary,
             "Downloaded message could not be stored in " + folder + ", message left on the remote server");
    delivered = false;
  }
  // Reached after delivery, rejection or a failed store; the local file is removed in each case.
  RemoveFile(connection.MessageFile);
  return delivered;
}

}  // namespace

// An exception while processing is logged and the current file removed, and the message then
// counts as consumed because consumed keeps its initial true.
bool DeliverDownloadedMessage(TPOP3ClientConnection& connection, bool domainPOP, TCustomWinSocket* socket,
                              std::uint8_t runMode) {
  // The received name is kept because processing may repoint MessageFile; when the names differ
  // the received file is removed as well.
  const std::string received = connection.MessageFile;
  bool consumed = true;
  try {
    consumed = ProcessDownloadedMessage(connection, domainPOP, socket, runMode);
  } catch (...) {
    LogCaughtException("processing a downloaded message");
    RemoveFile(connection.MessageFile);
  }
  // The local file goes either way: a message kept stays on the remote
  // server and comes again with the next session.
  if (received != connection.MessageFile) RemoveFile(received);
  return consumed;
}
