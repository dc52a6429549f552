/*
 * Builds and sends the success or relay notice for a delivered message as a "multipart/report"
 * text assembled in one string. SendDeliveryNotification writes the header block and the readable
 * first part, then calls BuildDeliveryStatusReport for the status part. That in turn calls
 * AppendOriginalMessage for the returned message, which also closes the multipart and the SMTP
 * data. The finished text is saved to a temp file and handed to DeliverMessage from the null
 * sender, so it is delivered like any other message.
 */
#include "delivery/DeliveryNotification.h"

#include <sys/stat.h>

#include <ctime>
#include <sstream>

#include "delivery/Delivery.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeDates.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/QueueFileName.h"
#include "message/SMTPConnection.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerSettingsState.h"

namespace {

std::string DSNLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// The file's modification time as a local date-time value; now when it
// cannot be read.
double ArrivalDateTime(const std::string& messageFile) {
  // The modification time of the message file stands for its arrival; an empty name or a failed
  // stat leaves the current time.
  struct stat st {};
  std::time_t when = std::time(nullptr);
  if (!messageFile.empty() && ::stat(NativePath(messageFile).c_str(), &st) == 0) when = st.st_mtime;
  std::tm local{};
  ::localtime_r(&when, &local);
  // The zone offset makes the seconds local; dividing by 86400 gives days, and the fixed day
  // offset moves them onto the date-time scale RfcDateOf reads.
  return static_cast<double>(when + local.tm_gmtoff) / 86400.0 + 25569.0;
}

// Example: "C:\q\ab12.msg.tmp" gives "ab12"; both slash kinds end the folder part.
std::string BaseNameUpToDot(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.substr(0, name.find('.'));
}

}  // namespace

bool AppendOriginalMessage(std::string& dsn, const std::string& messageFile, const std::string& boundaryLine,
                           bool skipQueueLines, bool full) {
  // The whole message is copied only when full and the UndeliverableWithoutMessage setting both
  // hold; otherwise copying stops near kDSNReturnedCharacters.
  const bool whole = full && ServerSettings().UndeliverableWithoutMessage();
  bool ioError = false;
  const std::string text = LoadFileToString(messageFile, false, &ioError);
  const bool readable = !ioError && FileSizeOf(messageFile) >= 0;
  std::size_t copied = 0;
  std::size_t pos = 0;
  // Each call yields the next line without its LF or CR; false once the text is used up.
  const auto nextLine = [&](std::string& line) {
    if (pos >= text.size()) return false;
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end + 1;
    return true;
  };
  std::string line;
  bool pending = false;
  if (readable && skipQueueLines) {
    // Queue lines are skipped up to the first line containing "To: ", then every line starting
    // with "To: ". The first line after them is kept in pending and copied first. When no line
    // contains "To: ", nothing is copied.
    while (nextLine(line) && line.find("To: ") == std::string::npos) {
    }
    while ((pending = nextLine(line)) && line.rfind("To: ", 0) == 0) {
    }
  }
  if (readable) {
    while (pending || nextLine(line)) {
      pending = false;
      // The "." line ends the SMTP data of the message file, so it and anything after it are never
      // returned.
      if (line == ".") break;
      dsn += line;
      dsn += "\r\n";
      copied += line.size();
      // Line ends are not counted. With 1000-character lines, the fifth line brings copied to
      // 5000, at least 4096, so copying stops after it.
      if (!whole && copied >= kDSNReturnedCharacters) break;
    }
  }
  if (!whole) dsn += "\r\n\r\n";
  // The closing boundary and the "." line make the whole dsn end as SMTP data, ready to be saved
  // as a message file.
  dsn += boundaryLine + "--\r\n.\r\n";
  return readable;
}

void BuildDeliveryStatusReport(const TSMTPConnection& record, std::string& dsn, const std::string& boundaryLine,
                               bool notFailed, const std::string& remoteMTA) {
  const TServerSettings& settings = ServerSettings();
  dsn += boundaryLine + "\r\nContent-Type: message/delivery-status\r\n";
  // The per-message fields are the part's body, not more part headers, so a
  // reader of the report finds them where the report format has them.
  dsn += "\r\n";
  // Each header line is cut so it stays at a bounded length whatever HostName or ENVID hold.
  dsn += ("Reporting-MTA: DNS; " + DSNLine(settings.HostName())).substr(0, 147) + "\r\n";
  if (!record.EnvId.empty()) dsn += ("Original-Envelope-ID: " + DSNLine(record.EnvId.str())).substr(0, 149) + "\r\n";
  dsn += "Arrival-Date: " + RfcDateOf(false, ArrivalDateTime(record.MessageFile)) + "\r\n\r\n";
  // Recipients are stored ';'-separated. Example: "<a@b>;<c@d>;" becomes "<a@b>,<c@d>" once the
  // trailing separator, the last character, is dropped.
  std::string recipients = record.Recipients.substr(0, 255);
  for (char& c : recipients)
    if (c == ';') c = ',';
  if (!recipients.empty()) recipients.pop_back();
  recipients = DSNLine(recipients);
  dsn += "Original-Recipient: RFC822; " + recipients + "\r\n";
  dsn += "Final-Recipient: RFC822; " + recipients + "\r\n";
  if (!notFailed) {
    dsn += "Action: failed\r\n";
    if (!remoteMTA.empty()) dsn += "Remote-MTA: DNS; " + DSNLine(remoteMTA) + "\r\n";
    dsn += "Last-Attempt-Date: " + RfcDateNow() + "\r\n";
  }
  dsn += "\r\n" + boundaryLine + "\r\nContent-Type: message/rfc822\r\n\r\n";
  dsn += "Return-Path: " + DSNLine(record.Sender.str()) + "\r\n";
  // Only a RET of "HDRS" (trimmed, any case) asks for the cut copy; any other value asks for the
  // full one.
  AppendOriginalMessage(dsn, record.MessageFile, boundaryLine, record.QueueHeaderLines,
                        !SameText(Trim(record.Ret.str()), "HDRS"));
}

void SendDeliveryNotification(TSMTPConnection& record, bool delivered, const std::string& recipients,
                              const std::string& relayHost) {
  std::string senderAlias, senderDomain;
  SplitAddress(ExtractAddress(record.Sender.str(), true), senderAlias, senderDomain);
  // The null sender "<>" has no local part, so a notice is never sent about a notice this function
  // generated.
  if (senderAlias.empty()) return;
  const TServerSettings& settings = ServerSettings();
  const std::string primary = GetDomainName(0);
  const std::string file = UniqueFileName(settings.TempPath(), ".tmp");
  if (file.empty()) return;

  const std::string envelopeId = DSNLine(GetHeaderValue(record.MessageFile, "Original-Envelope-Id: "));
  // The display name with its blank is capped at 32 characters, and name plus alias at 64, before
  // "@" and the primary domain.
  std::string from = (std::string(settings.ReportName()) + " ").substr(0, 32) + "<";
  from = (from + std::string(settings.ReportAlias())).substr(0, 64) + "@" + primary + ">";
  const std::string subject =
      ServerText(delivered ? ServerTextId::stDeliveryNotification : ServerTextId::stRelayed);
  const std::string boundary = std::to_string(PackedDosDateTime(std::time(nullptr))) +
                               BaseNameUpToDot(record.MessageFile) + "@" + DSNLine(settings.HostName());

  std::ostringstream head;
  // The subject is left out here (noSubject) and written right after, unfiltered, because it is a
  // server text and not message data.
  WriteMessageHeaders(head, from, record.Sender, false, true, record.Socket, "");
  std::string dsn = head.str();
  dsn += "Subject: " + subject + "\r\n";
  if (!envelopeId.empty()) dsn += "Original-Envelope-Id: " + envelopeId + "\r\n";
  dsn += "Content-Type: multipart/report; report-type=delivery-status; boundary=\"" + boundary + "\"\r\n";
  dsn += "\r\n--" + boundary + "\r\n\r\n";
  dsn += FormatServerText(ServerTextId::stOriginalMessageAt, {RfcDateNow()}) + "\r\n\r\n";
  const std::string id =
      record.EnvId.empty() ? std::string() : FormatServerText(ServerTextId::stDeliveryID, {DSNLine(record.EnvId)});
  dsn += delivered ? FormatServerText(ServerTextId::stDeliveryTo, {id})
                   : FormatServerText(ServerTextId::stRelayedTo, {id, DSNLine(relayHost)});
  dsn += "\r\n";
  // The list ends at its first empty entry.
  for (int i = 0;; ++i) {
    const std::string entry = GetToken(recipients, i, ';');
    if (entry.empty()) break;
    dsn += DSNLine(entry) + "\r\n";
  }
  dsn += "\r\n";
  if (!delivered) dsn += ServerText(ServerTextId::stRelayedText) + "\r\n";
  dsn += "\r\n";

  const std::string savedRet = record.Ret;
  // RET is forced to "HDRS" only for the report call, so the returned message is always the cut
  // copy; the original value is put back before the record is used again.
  record.Ret = "HDRS";
  BuildDeliveryStatusReport(record, dsn, "--" + boundary, true, "");
  record.Ret = savedRet;
  // A notice that cannot be saved is dropped without delivery.
  if (!SaveStringToFile(dsn, file)) {
    SaveStringToFile("", file, true);
    return;
  }

  // A fresh record carries the notice. Nesting is copied so generated mail stays within the same
  // nesting count, and delete-after removes the temp file once delivered.
  TSMTPConnection notification;
  notification.Sender = "<>";
  notification.MessageFile = file;
  notification.MessageId = NewMessageId();
  notification.Nesting = record.Nesting;
  SetRecipientList(notification, record.Sender);
  DeliverMessage(notification, true);
}
