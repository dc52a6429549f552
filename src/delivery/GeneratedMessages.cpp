/*
 * Generates the server's own messages to senders and owners: auto-replies, return receipts,
 * mailbox-size bounces and quota warnings. Each is written as SMTP data to a temp file by
 * SendGenerated and delivered through DeliverMessage from the null sender. Before a reply,
 * SendAutoResponse consults the account's "norespond.dat" patterns and its "respond.dat" memory.
 * That memory holds one "<address>;day" line per answered address and is read and rewritten under
 * a per-file lock. The remaining functions turn plain text into SMTP data lines and recognise
 * messages that were themselves sent automatically.
 */
#include "delivery/GeneratedMessages.h"

#include <array>
#include <cmath>
#include <functional>
#include <mutex>
#include <sstream>

#include "delivery/Delivery.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeUnit.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerSettingsState.h"
#include "store/accounts/TAccountRecord.h"

namespace {

// CR and LF become blanks so a header value taken from a message can never start a header of its
// own.
std::string GeneratedLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// Each line of text, without its line end.
void ForEachTextLine(const std::string& text, const std::function<void(const std::string&)>& visit) {
  // A final line without LF is still visited; a text ending in LF yields no extra empty line.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    visit(line);
    pos = end + 1;
  }
}

// Body text in SMTP data form; an empty text is one empty line.
void WriteBodyText(std::string& out, const std::string& text) {
  out += text.empty() ? "\r\n" : SMTPDataLines(text);
}

bool ResponderFileExists(const std::string& path) { return !path.empty() && FileSizeOf(path) >= 0; }

// Empty when the account has no mailbox folder or no path can be built for it; callers treat empty
// as "no such file".
std::string MailboxFile(const TAccountRecord& account, const std::string& name) {
  if (account.MailboxFolder().empty()) return {};
  std::string folder;
  MailboxPath(account.MailboxFolder(), false, "", folder);
  return folder.empty() ? std::string() : folder + name;
}

std::string ResponderKey(const std::string& address) {
  return "<" + LowerCase(ExtractAddress(address, true)) + ">";
}

// One lock per "respond.dat" (by the hash of its name), so the read and the
// rewrite of one account's memory never interleave.
std::mutex& ResponderLock(const std::string& file) {
  // There are 64 locks shared by hash, so two accounts may share a lock; that only serialises them
  // and never lets one file's read and rewrite interleave.
  static std::array<std::mutex, 64> locks;
  return locks[std::hash<std::string>{}(file) % locks.size()];
}

std::string ReportSender() {
  const TServerSettings& settings = ServerSettings();
  std::string from = (std::string(settings.ReportName()) + " ").substr(0, 32) + "<";
  return (from + std::string(settings.ReportAlias())).substr(0, 64) + "@" + GetDomainName(0) + ">";
}

std::string FirstAlias(const TAccountRecord& account) { return Trim(GetToken(account.Aliases(), 0, ';')); }

std::string DecodedHeader(const std::string& messageFile, const char* name) {
  return GeneratedLine(DecodeEncodedWords(GetHeaderValue(messageFile, name)));
}

// Writes the message to a new file in TempPath and delivers it from the null
// sender to the list; the file goes with the delivery.
void SendGenerated(TSMTPConnection& message, const std::string& text, const std::string& recipients) {
  const std::string file = UniqueFileName(ServerSettings().TempPath(), ".tmp");
  if (file.empty()) return;
  if (!SaveStringToFile(text, file)) {
    SaveStringToFile("", file, true);
    return;
  }
  message.Sender = "<>";
  message.MessageFile = file;
  // A message id set by the caller is kept.
  if (message.MessageId.empty()) message.MessageId = NewMessageId();
  SetRecipientList(message, recipients);
  DeliverMessage(message, true);
}

// The range is "start-end" split at '-'; an empty range is always valid, and both ends count as
// inside.
bool WithinValidity(const std::string& range, double today) {
  if (Trim(range).empty()) return true;
  const double start = TextToDate(Trim(GetToken(range, 0, '-')));
  const double end = TextToDate(Trim(GetToken(range, 1, '-')));
  return start <= today && end >= today;
}

// Both texts are trimmed and compared in any letter case, so "  RE: hi" starts with "re:".
bool StartsWithText(const std::string& text, const std::string& prefix) {
  const std::string trimmed = Trim(text);
  const std::string head = Trim(prefix);
  return trimmed.size() >= head.size() && SameText(trimmed.substr(0, head.size()), head);
}

}  // namespace

std::int64_t ResponderToday() { return static_cast<std::int64_t>(std::floor(LocalDateTimeNow())); }

// Returns -1 when no line has the key, and the day of the first such line otherwise. A key without
// ';', or a day holding a non-digit or growing past 100000000, counts as 0. Example: "<a@b>;45000"
// gives 45000, and "<a@b>" gives 0.
std::int64_t RespondedDay(const std::string& text, const std::string& key) {
  std::int64_t found = -1;
  ForEachTextLine(text, [&](const std::string& line) {
    if (found >= 0) return;
    const std::size_t semi = line.find(';');
    if (Trim(line.substr(0, semi)) != key) return;
    found = 0;
    if (semi == std::string::npos) return;
    const std::string digits = Trim(line.substr(semi + 1));
    std::int64_t day = 0;
    for (char c : digits) {
      if (c < '0' || c > '9' || day > 100000000) return;
      day = day * 10 + (c - '0');
    }
    found = day;
  });
  return found;
}

// Empty lines are dropped, the first line with the key is replaced by "key;day", and other lines
// are kept with CR LF. A key not found is appended at the end.
std::string RespondedText(const std::string& text, const std::string& key, std::int64_t day) {
  const std::string entry = key + ";" + std::to_string(day) + "\r\n";
  std::string out;
  bool replaced = false;
  ForEachTextLine(text, [&](const std::string& line) {
    if (Trim(line).empty()) return;
    if (!replaced && Trim(line.substr(0, line.find(';'))) == key) {
      out += entry;
      replaced = true;
      return;
    }
    out += line + "\r\n";
  });
  if (!replaced) out += entry;
  return out;
}

// Each line is lowercased with comments removed and split at ';'. A pattern's leading '@' is
// dropped; a pattern still holding '@' is matched against the whole address, any other against the
// domain. Example: "@example.org" matches every sender in that domain.
bool NoRespondMatches(const std::string& text, const std::string& sender) {
  const std::string address = LowerCase(ExtractAddress(sender, true));
  const std::string domain = GetAddressDomain(address);
  bool matched = false;
  ForEachTextLine(text, [&](const std::string& rawLine) {
    if (matched) return;
    const std::string line = LowerCase(StripComments(rawLine));
    std::size_t pos = 0;
    while (!matched && pos <= line.size()) {
      std::size_t end = line.find(';', pos);
      if (end == std::string::npos) end = line.size();
      std::string pattern = Trim(line.substr(pos, end - pos));
      pos = end + 1;
      if (!pattern.empty() && pattern[0] == '@') pattern.erase(0, 1);
      if (pattern.empty()) continue;
      matched = WildcardMatch(pattern.find('@') != std::string::npos ? address : domain, pattern);
    }
  });
  return matched;
}

bool IsNoRespond(const std::string& sender, const TAccountRecord& account) {
  const std::string bare = ExtractAddress(Trim(sender), true);
  // An empty or unparsable sender counts as one not to answer, so nothing is sent to it.
  if (Trim(sender).empty() || bare.empty()) return true;
  const std::string file = MailboxFile(account, "norespond.dat");
  if (file.empty()) return false;
  return NoRespondMatches(LoadFileToString(file), bare);
}

bool WasRespondedTo(const std::string& address, const TAccountRecord& account, int mode, int period) {
  const std::string file = MailboxFile(account, "respond.dat");
  if (file.empty()) return false;
  const std::int64_t day = RespondedDay(LoadFileToString(file), ResponderKey(address));
  if (day < 0) return false;
  // Mode 3 answers again after period days. Example: day 45000 with period 7 is "responded"
  // through day 45006, then answered again. Other modes, or a day of 0, mean the address is never
  // answered again.
  if (mode == 3 && day > 0) return ResponderToday() < day + period;
  return true;
}

bool RecordResponded(const std::string& address, const TAccountRecord& account) {
  const std::string key = ResponderKey(address);
  // A key of "<>" means no address could be taken, and nothing is recorded for it.
  if (key == "<>") return false;
  const std::string file = MailboxFile(account, "respond.dat");
  if (file.empty()) return false;
  bool ioError = false;
  const std::string old = LoadFileToString(file, false, &ioError);
  // A memory that cannot be read is not overwritten with a shorter one.
  if (ioError) return false;
  return SaveStringToFile(RespondedText(old, key, ResponderToday()), file);
}

// The first ';' token of RespondWith names the file, used as it is when absolute and otherwise
// looked up in the domain's "autoresp\" folder. Lookup tries the domain, then its alias target,
// then the domain it maps to as a subdomain. fileName keeps the last path that resolved even when
// no such file exists.
void FindResponderFile(const std::string& domain, std::string& fileName, const TAccountRecord& account) {
  const std::string name = Trim(GetToken(account.RespondWith(), 0, ';'));
  fileName.clear();
  if (name.empty()) return;
  const auto inDomain = [&](const std::string& d) {
    const std::string folder = DomainConfigFolder(d);
    std::string path;
    if (IsAbsolutePath(name))
      path = name;
    else if (!folder.empty())
      ResolveFileInFolder(folder + "autoresp\\", name, path);
    if (!path.empty()) fileName = path;
    return !path.empty() && ResponderFileExists(path);
  };
  if (inDomain(domain)) return;
  TDomainRecord record;
  if (LoadDomainRecord(domain, record) && record.DomainType() == kDomainAlias) {
    const std::string target = LowerCase(Trim(record.DomainValue()));
    if (!target.empty() && inDomain(target)) return;
  }
  std::string mapped = domain;
  if (ResolveSubdomain(mapped) >= 0 && mapped != domain) inDomain(mapped);
}

void SendAutoResponse(TSMTPConnection& record, const TAccountRecord& account, int mode, const std::string& recipient) {
  if (record.IsSpam) return;
  const std::string messageFile = record.MessageFile;
  if (SameText(Trim(GetHeaderValue(messageFile, "Precedence: ")), "bulk")) return;
  std::string alias, domain;
  SplitAddress(ExtractAddress(recipient, true), alias, domain);
  // RespondMode packs the responder kind in its low two bits and a period of 0 to 31 days above
  // them. Example: 30 gives kind 2 and period 7.
  const int responder = account.RespondMode() & 3;
  const int period = (account.RespondMode() >> 2) & 31;
  const std::string accountAddress = "<" + FirstAlias(account) + "@" + domain + ">";

  std::string target;
  std::string subject;
  // A bounce goes to the envelope sender and skips the no-respond, validity, memory and syntax
  // checks that replies pass through.
  if (mode == kResponseBounce) {
    target = record.Sender;
  } else {
    if (IsNoRespond(record.Sender, account)) return;
    if (!WithinValidity(GetToken(account.RespondWith(), 1, ';'), static_cast<double>(ResponderToday()))) return;
    subject = DecodedHeader(messageFile, "Subject: ");
    // Kind 0 is a return receipt, sent only when the message has a Return-Receipt-To address.
    if (responder == 0) {
      const std::string receiptTo = DecodeEncodedWords(GetHeaderValue(messageFile, "Return-Receipt-To: "));
      if (Trim(receiptTo).empty()) return;
      target = ExtractAddress(receiptTo);
      if (!StartsWithText(subject, "Return Receipt: ")) subject = "Return Receipt: " + subject;
    } else {
      target = record.Sender;
      // With ReplyOnlyIfToMe, the first To address must be in the recipient's domain and match one
      // of the account's aliases.
      if (account.ReplyOnlyIfToMe()) {
        std::string toAlias, toDomain;
        SplitAddress(ExtractAddress(GetHeaderValue(messageFile, "To: "), true), toAlias, toDomain);
        if (!SameText(toDomain, domain) || !AliasListsMatch(account.Aliases(), toAlias, false)) return;
      }
      const std::string replyTo = GetHeaderValue(messageFile, "Reply-To: ");
      if (!Trim(replyTo).empty()) target = ExtractAddress(replyTo);
      if (!StartsWithText(subject, "re:")) subject = "Re: " + subject;
      if (responder >= 2) {
        // The check and the record run under one lock, so two messages arriving together from one
        // sender produce a single reply. The memory is keyed by the reply target, after Reply-To.
        std::lock_guard<std::mutex> lock(ResponderLock(MailboxFile(account, "respond.dat")));
        if (WasRespondedTo(target, account, responder, period)) return;
        RecordResponded(target, account);
      }
    }
    std::string reply;
    if (!CheckAddressSyntax(target, reply, true)) return;
  }
  target = GeneratedLine(target);
  if (Trim(target).empty() || ExtractAddress(target, true).empty()) return;

  TSMTPConnection message;
  message.Nesting = record.Nesting;
  message.MessageId = NewMessageId();
  std::ostringstream head;
  std::string text;
  if (mode == kResponseBounce) {
    // A nonzero U_Type picks the list texts for subject and body instead of the mailbox texts.
    const bool tooLong = account.U_Type() != 0;
    subject = ServerText(ServerTextId::stDeliveryProblems) +
              ServerText(tooLong ? ServerTextId::stMaxList : ServerTextId::stMaxSizeString);
    WriteMessageHeaders(head, ReportSender(), target, false, false, record.Socket, subject);
    text = head.str();
    text += "\r\n";
    WriteBodyText(text, subject);
    text += "\r\n";
    WriteBodyText(text, ServerText(ServerTextId::stFollowingAddress));
    text += GeneratedLine(accountAddress) + "\r\n\r\n";
    WriteBodyText(text, ServerText(tooLong ? ServerTextId::stMailListSize : ServerTextId::stMailBoxSize));
    text += "\r\n";
    text += "Subject: " + DecodedHeader(messageFile, "Subject: ") + "\r\n";
    text += "Date: " + DecodedHeader(messageFile, "Date: ") + "\r\n";
    // The "." line ends the SMTP data the delivery expects.
    text += ".\r\n";
    WriteLog(0, LogSMTP, "SYSTEM", kLogSummary, "Mailbox size exceeded " + GeneratedLine(accountAddress));
  } else {
    std::string from = accountAddress;
    if (!Trim(account.FullName()).empty()) from = Trim(account.FullName()) + " " + from;
    std::string templateFile;
    // ReplyFrom and a responder template apply only to replies, never to return receipts.
    if (responder != 0) {
      if (!Trim(account.ReplyFrom()).empty()) from = Trim(account.ReplyFrom());
      FindResponderFile(domain, templateFile, account);
    }
    std::string to = target;
    from = GeneratedLine(from);
    WriteTemplateHeaders(message, templateFile, &record, head, from, to, subject, record.Socket, false);
    text = head.str();
    text += "\r\n";
    if (responder == 0) {
      WriteBodyText(text, ServerText(ServerTextId::stRRA));
      text += "\r\n";
      WriteBodyText(text, ServerText(ServerTextId::stRRB));
      text += "\r\n";
      for (const char* name : {"Message-Id: ", "From: ", "To: ", "Subject: ", "Date: "})
        text += std::string(name) + GeneratedLine(GetHeaderValue(messageFile, name)) + "\r\n";
      text += "\r\n";
      WriteBodyText(text, FormatServerText(ServerTextId::stRRC, {GeneratedLine(recipient)}));
    } else if (!templateFile.empty() && ResponderFileExists(templateFile)) {
      ForEachTextLine(LoadFileToString(templateFile), [&](const std::string& line) {
        std::ostringstream direct;
        bool keep = true;
        const std::string expanded = ExpandTemplateLine(record, line, &direct, true, false, keep);
        text += direct.str();
        if (keep) WriteBodyText(text, expanded);
      });
    }
    // A reply whose template cannot be found still goes out, with headers only.
    text += ".\r\n";
    WriteLog(0, LogSMTP, "SYSTEM", kLogSummary, "Reply to " + target);
  }
  SendGenerated(message, text, target);
}

// record may be null; then no socket is used for "Received:" and Nesting keeps its default.
void SendQuotaWarning(const TSMTPConnection* record, const std::string& recipients, bool mailbox) {
  const std::string subject = ServerText(mailbox ? ServerTextId::stWarningSpace : ServerTextId::stWarningDomainSpace);
  std::ostringstream head;
  WriteMessageHeaders(head, ReportSender(), recipients, false, false, record != nullptr ? record->Socket : nullptr,
                      subject);
  std::string text = head.str() + "\r\n";
  WriteBodyText(text, ServerText(mailbox ? ServerTextId::stWarningSpaceText : ServerTextId::stWarningDomainSpaceText));
  text += ".\r\n";
  TSMTPConnection message;
  if (record != nullptr) message.Nesting = record->Nesting;
  message.MessageId = NewMessageId();
  SendGenerated(message, text, recipients);
}

// Every line ends in CR LF, and a line starting with "." gets a second one. Example: "a\n.b"
// becomes "a\r\n..b\r\n".
std::string SMTPDataLines(const std::string& text) {
  std::string out;
  ForEachTextLine(text, [&out](const std::string& line) {
    if (!line.empty() && line[0] == '.') out += '.';
    out += line + "\r\n";
  });
  return out;
}

bool IsAutomaticRequest(const std::string& autoSubmitted, const std::string& subject) {
  // The value may carry parameters ("auto-replied; owner=...").
  const std::string kind = TrimWhite(autoSubmitted.substr(0, autoSubmitted.find(';')));
  // Any Auto-Submitted kind other than "no" (any case) marks the message as automatic.
  if (!kind.empty() && !SameText(kind, "no")) return true;
  const std::string text = TrimWhite(subject);
  // Subjects that start with either listed server reply text (any case) also count as automatic; a
  // shorter subject is compared as it is.
  for (const std::string_view answer : {std::string_view("List server report:"), std::string_view("Catalog server response")})
    if (SameText(std::string_view(text).substr(0, answer.size()), answer)) return true;
  return false;
}

bool IsAutomaticRequestFile(const std::string& messageFile) {
  return IsAutomaticRequest(GetHeaderValue(messageFile, "Auto-Submitted: "),
                            DecodeEncodedWords(GetHeaderValue(messageFile, "Subject: ")));
}
