// The checks a downloaded message passes (spam check, content filters,
// black and white chain, spam actions), the report on a refused message and
// the delivery to the local recipients.
#include <unistd.h>

#include <ctime>
#include <memory>
#include <sstream>

#include "antispam/AntiVirusCheck.h"
#include "antispam/SpamActions.h"
#include "antispam/check/SpamCheck.h"
#include "contentfilter/ContentFilterActions.h"
#include "contentfilter/ContentScan.h"
#include "contentfilter/FilterPlugins.h"
#include "contentfilter/FilterRules.h"
#include "delivery/Delivery.h"
#include "download/DownloadedMail.h"
#include "foundation/FileUnit.h"
#include "foundation/ListToken.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/TextFormat.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeDates.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeUnit.h"
#include "foundation/net/SocketsUnit.h"
#include "message/QueueFileName.h"
#include "message/SMTPConnection.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// Unlinks the file when a name is given. An empty name does nothing, and a failed unlink is not
// reported.
void DownloadedMailChecksRemoveFile(const std::string& name) {
  if (!name.empty()) ::unlink(NativePath(name).c_str());
}

// Every refused message is logged under the source "SYSTEM". The name is the plug-in title, the
// content filter's reply text, or empty for the black and white chain.
void LogFiltered(const std::string& name) {
  WriteLog(0, LogPOP3, "SYSTEM", kLogDetail, FormatText("Message filtered %s", {name}));
}

// A header value of the message read as one line.
std::string DownloadedMailChecksHeaderText(const std::string& file, std::string_view name) {
  // Folded header lines become one line: CR, LF and TAB turn into spaces, then the value is
  // trimmed. For example, "a@x,\r\n\tb@y" becomes "a@x,  b@y".
  std::string value = GetHeaderValue(file, name);
  for (char& c : value)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return Trim(value);
}

// Appends each non-empty item of the list as "<address>;".
void AddRecipients(TSMTPConnection& record, std::string list) {
  // Commas become ";" so that "a@x, b@y" and "a@x;b@y" split alike. Each piece is trimmed and
  // passed through ExtractAddress, and empty results are skipped. So "a@x, ;b@y" adds
  // "<a@x>;<b@y>;" and raises RecipientCount by 2.
  for (char& c : list)
    if (c == ',') c = ';';
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string address = ExtractAddress(Trim(std::string_view(list).substr(start, end - start)), true, true);
    // The start is moved past the separator before the empty check, so the continue cannot loop on
    // the same piece.
    start = end + 1;
    if (address.empty()) continue;
    record.Recipients += "<" + address + ">;";
    ++record.RecipientCount;
  }
}

// Lines that start with "." get a second one (SMTP data form).
std::string DotStuffed(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "." at the very start or right after a LF gets a second dot, so "a\n.b" becomes "a\n..b".
    // The report ends with the "\r\n.\r\n" terminator, so a copied header line made of a lone "."
    // would otherwise end the data early.
    if (text[i] == '.' && (i == 0 || text[i - 1] == '\n')) out += '.';
    out += text[i];
  }
  return out;
}

// The spam results of one record copied into the other (the session keeps
// a copy of the message record's fields of the same names).
template <class From, class To>
void CopyFilterResults(const From& from, To& to) {
  // This is used in both directions. CheckDownloadedMessage copies message record to session after
  // the checks, and DeliverToRecipients copies session to record before delivery, so the spam
  // verdict reaches delivery.
  to.SpamInfo = from.SpamInfo;
  to.BayesScore = from.BayesScore;
  to.SpamFlags = from.SpamFlags;
  to.IsSpam = from.IsSpam;
  to.SpamScore = from.SpamScore;
  to.SpamChecked = from.SpamChecked;
  to.SpamClass = from.SpamClass;
  to.SpamSkipReasons = from.SpamSkipReasons;
  to.Attributes = from.Attributes;
}

std::uint32_t FileSize32(const std::string& file) {
  const std::int64_t size = FileSizeOrZero(file);
  // Sizes beyond 32 bits are clamped, so a 5 GiB file gives 0xFFFFFFFF. A missing file gives 0
  // through FileSizeOrZero.
  return size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

// The report on a refused message goes to its From address as a generated
// message of the server (null sender).
void SendRejectionReport(const std::string& refusedFile) {
  const std::string from = ExtractAddress(DecodeEncodedWords(DownloadedMailChecksHeaderText(refusedFile, "From: ")), true, true);
  // A refused message without a usable From address gets no report.
  if (from.empty()) return;
  const std::string report = UniqueFileName(ServerSettings().TempPath(), ".tmp");
  if (report.empty()) return;
  // A report that could not be written is removed, so no partial file is left in the temp folder.
  if (!WriteRejectionReport(refusedFile, report, from)) {
    DownloadedMailChecksRemoveFile(report);
    return;
  }
  TSMTPConnection generated;
  // The report goes out with the null sender "<>", as generated notices do in SMTP.
  generated.Sender = "<>";
  generated.MessageFile = report;
  generated.MessageSize = FileSize32(report);
  generated.MessageId = NewMessageId();
  // Without a delivery engine nothing took the file over.
  if (!DeliverMessageTo(generated, from, true)) DownloadedMailChecksRemoveFile(report);
}

}  // namespace

bool FilterDownloadedMessage(TPOP3ClientConnection& connection, const std::string& sender,
                             const std::string& localRecipients) {
  const TServerSettings& settings = ServerSettings();
  // The verdict fields are cleared for each message, so a verdict from the session's previous
  // message cannot leak into this one.
  connection.VirusCheckKept = false;
  connection.VirusFlags = 0;
  connection.VirusName.clear();
  // The anti-virus check works on a record of its own, made only when the
  // message has local recipients (it then knows whom to tell).
  std::unique_ptr<TSMTPConnection> work;
  // The anti-virus record exists only when at least one local recipient is listed. Otherwise
  // CheckMessageViruses gets a null record and the verdict fields stay cleared.
  if (!ListItems(localRecipients).empty()) {
    work = std::make_unique<TSMTPConnection>();
    work->Sender = sender.empty() ? std::string("<>") : sender;
    work->HasRemoteIP = true;
    work->RemoteIP = connection.RemoteIP;
    work->MessageFile = connection.MessageFile;
    work->MessageSize = FileSize32(connection.MessageFile);
    work->MessageId = NewMessageId();
    AddRecipients(*work, localRecipients);
  }
  bool passed = true;
  // Runs at one of two points, before the other checks or after them, as AVLastFilter chooses. It
  // does nothing once an earlier step refused the message.
  auto antiVirus = [&] {
    if (!passed || !settings.AVActive()) return;
    // When run last, the filters may have replaced MessageFile with a rewritten copy, so the
    // record is pointed at the current file.
    if (work) work->MessageFile = connection.MessageFile;
    const TVirusCheckResult verdict = CheckMessageViruses(work.get(), connection.MessageFile, 0, LogPOP3);
    if (work) {
      connection.VirusFlags = work->VirusFlags;
      connection.VirusName = work->VirusName.str();
    }
    // NotScanned both refuses the message and sets VirusCheckKept, so the caller leaves it on the
    // remote server. Any other verdict but Deliver just refuses it.
    if (verdict == TVirusCheckResult::NotScanned) connection.VirusCheckKept = true;
    if (verdict != TVirusCheckResult::Deliver) passed = false;
  };
  if (!settings.AVLastFilter()) antiVirus();

  // Loaded filter plug-ins count as a filter being on, even when the spam engine and content
  // filters are off.
  const bool pluginsLoaded = RefreshFilterPlugins();
  const bool anyFilter =
      settings.SpamEngineActive() || settings.ContentFilterActive() || pluginsLoaded || settings.GlobalAntiSpam();
  if (passed && anyFilter) {
    bool deleted = false;
    // The deleted flag is not needed here, because CheckDownloadedMessage already returns false
    // for a deleted message.
    passed = CheckDownloadedMessage(connection, localRecipients, deleted);
  }
  if (settings.AVLastFilter()) antiVirus();
  return passed;
}

bool CheckDownloadedMessage(TPOP3ClientConnection& connection, const std::string& localRecipients, bool& deleted) {
  bool passed = true;
  deleted = false;
  const TServerSettings& settings = ServerSettings();
  // The name is kept to tell, at the end, whether a filter swapped in a rewritten copy.
  const std::string original = connection.MessageFile;

  TSMTPConnection work;
  work.HasRemoteIP = true;
  work.RemoteIP = connection.RemoteIP;
  work.MessageFile = original;
  work.MessageSize = FileSize32(original);
  work.MessageId = NewMessageId();
  const std::string from = ExtractAddress(DecodeEncodedWords(DownloadedMailChecksHeaderText(original, "From: ")), true, true);
  // The filters see the From header as the sender, as "<a@x>" or "<>", not the envelope sender the
  // caller resolved.
  work.Sender = from.empty() ? std::string("<>") : "<" + from + ">";
  // When there are no local recipients, the To header stands in, so recipient-based rules still
  // have addresses to test.
  AddRecipients(work, Trim(localRecipients).empty() ? DownloadedMailChecksHeaderText(original, "To: ") : localRecipients);
  work.State = kConnectionReady;
  // What an earlier virus check found, for the content filters' condition.
  work.VirusFlags = connection.VirusFlags;
  work.VirusName = connection.VirusName;

  const bool spamOn = settings.SpamEngineActive();
  std::unique_ptr<TContentFilterRecord> scan;
  // The spam check runs first. The scan record it may fill is handed on to ApplyContentFilters.
  if (spamOn) CheckMessageSpam(work, scan);

  if (passed && FilterPluginsLoaded()) {
    std::string reply, title;
    // Any nonzero answer refuses the message, and the plug-in's title goes to the log.
    if (CheckStaticFilters(work.MessageFile, reply, &title) != 0) {
      passed = false;
      LogFiltered(title);
    }
  }

  if (settings.ContentFilterActive() && passed) {
    std::string reply;
    std::uint8_t deleteMessage = 0;
    std::uint8_t smtpReply = 0;
    // An answer of 1 refuses the message. A delete request counts even when the message passed.
    if (ApplyContentFilters(work, reply, deleteMessage, scan.get(), smtpReply) == 1) {
      passed = false;
      LogFiltered(reply);
    }
    // A deleted message skips the black and white chain and the spam actions. It gets no rejection
    // report, because only a refusal sends one, and it ends up refused at the final deleted check.
    if (deleteMessage) deleted = true;
  }

  if (passed && !deleted) {
    std::uint8_t deleteFlag = 0;
    // An answer of 0 means the chain refused the message.
    if (ApplyBlackWhiteFilters(work, deleteFlag) == 0) {
      passed = false;
      LogFiltered("");
    }
    // A delete rule drops the message quietly.
    if (deleteFlag) deleted = true;
  }

  // The report is made from work.MessageFile, which may be a filter's rewritten copy.
  if (!passed) SendRejectionReport(work.MessageFile);

  // Results are copied back even for a refused message, so the session always holds this message's
  // spam fields.
  CopyFilterResults(work, connection);

  if (passed && !deleted && spamOn) {
    bool consumed = false;
    bool held = false;
    // Failed spam actions, or actions that took the message over, count as deletion.
    if (!ApplySpamActions(work, consumed, held) || consumed) deleted = true;
  }
  if (deleted) passed = false;

  // The session adopts a rewritten copy, so later steps deliver the filtered file. The original
  // file is not removed here.
  if (work.MessageFile.str() != original && !work.MessageFile.empty()) connection.MessageFile = work.MessageFile.str();
  return passed;
}

bool WriteRejectionReport(const std::string& refusedFile, const std::string& reportFile, const std::string& toText) {
  const TServerSettings& settings = ServerSettings();
  std::string header;
  // Only the header block of the refused message is quoted, never its body.
  ReadHeaderBlock(refusedFile, header);

  std::string name = refusedFile;
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // The base name is cut at its first ".", so "/tmp/ab12.tmp" gives "ab12". The boundary then
  // reads as the packed date-time number followed by "ab12@" and the host name.
  name = name.substr(0, name.find('.'));
  const std::string boundary =
      std::to_string(PackedDosDateTime(std::time(nullptr))) + name + "@" + std::string(settings.HostName());
  // The report's From address uses the first domain in the list. With no domains the address
  // becomes "alias@".
  const std::string primary = GetDomainCount() > 0 ? GetDomainName(0) : std::string();
  const std::string from = std::string(settings.ReportName()) + " <" + std::string(settings.ReportAlias()) + "@" +
                           primary + ">";

  std::ostringstream out;
  WriteMessageHeaders(out, from, toText, false, true, nullptr, "");
  out << "Subject: Warning: message cannot be accepted, message rejected\r\n";
  out << "Content-Type: multipart/report; report-type=delivery-status; boundary=\"" << boundary << "\"\r\n";
  out << "\r\nThis is a MIME-encapsulated message\r\n\r\n--" << boundary << "\r\n\r\n";
  out << "Warning: message cannot be accepted, message rejected\r\n\r\n";
  out << FormatServerText(ServerTextId::stOriginalMessageAt, {RfcDateNow()}) << "\r\n\r\n";
  out << "--" << boundary << "\r\nContent-Type: message/rfc822\r\n\r\n";
  // The copied header is dot-stuffed because the file is SMTP data ended by a lone ".".
  out << DotStuffed(header) << "\r\n";
  const std::string contentType = DownloadedMailChecksHeaderText(refusedFile, "Content-Type: ");
  // The quoted header may declare a multipart body that is not copied. Closing its boundary gives
  // the embedded message a complete, if empty, structure.
  if (LowerCase(contentType).find("multipart") != std::string::npos) {
    const std::string inner = GetParamValue("boundary", contentType, ';', true);
    if (!inner.empty()) out << "--" << inner << "--\r\n";
  }
  // This closes the report's own multipart and ends the SMTP data.
  out << "\r\n\r\n--" << boundary << "--\r\n.\r\n";
  return SaveStringToFile(out.str(), reportFile);
}

bool DeliverToRecipients(TPOP3ClientConnection& connection, const std::string& sender,
                         const TDownloadRecipients& recipients, TCustomWinSocket* socket) {
  TSMTPConnection work;
  work.Sender = sender;
  work.HasRemoteIP = true;
  work.RemoteIP = connection.RemoteIP;
  work.MessageFile = connection.MessageFile;
  work.MessageSize = FileSize32(connection.MessageFile);
  work.MessageId = NewMessageId();
  // Recipients come only from LocalRecipients. AddressesFound is used for the log line alone.
  SetRecipientList(work, recipients.LocalRecipients);
  CopyFilterResults(connection, work);
  bool delivered;
  // With a relay host, which a backup or distributed domain sets, the message is queued outgoing
  // and forced to that host. Otherwise it goes through local delivery.
  if (!recipients.RelayHost.empty()) {
    work.ForceRelayHost = true;
    work.RemoteHost = recipients.RelayHost;
    delivered = QueueOutgoing(work, work.Recipients);
    ResetSMTPConnection(work, true);
  } else {
    delivered = DeliverMessage(work, false);
  }

  // The shown list drops trailing ";" and is cut to 64 bytes without splitting a UTF-8 character,
  // plus "...". A 70-byte list shows 64 bytes and "...".
  auto shown = [](std::string list) {
    while (!list.empty() && list.back() == ';') list.pop_back();
    if (list.size() > 64) list = list.substr(0, Utf8CutLength(list, 64)) + "...";
    return list;
  };
  // A line without a source is not written: without a peer the line is the
  // system's.
  std::string peer = socket ? socket->GetRemoteAddress() : std::string();
  if (peer.empty()) peer = "SYSTEM";
  // The log line is written whatever delivery returned. The caller decides on the returned value.
  WriteLog(0, LogPOP3, peer, kLogDetail,
           "Client session " + FormatText("Message for '%s' delivered to '%s'",
                                          {shown(recipients.AddressesFound), shown(recipients.LocalRecipients)}));
  return delivered;
}
