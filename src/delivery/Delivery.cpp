#include "delivery/Delivery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MessageStore.h"
#include "foundation/mime/MimeDates.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/MimeBodyEdit.h"
#include "message/QueueFileName.h"
#include "message/SMTPConnection.h"
#include "store/AccountLookup.h"
#include "store/AccountSideFiles.h"
#include "store/ConfigBackup.h"
#include "store/DomainList.h"
#include "store/PathResolution.h"
#include "store/ServerSettingsState.h"
#include "store/ServicePipe.h"
#include "store/UserStatistics.h"

namespace {

// A header value on one line.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

void DeliveryRemoveFile(const std::string& name) {
  if (!name.empty()) ::unlink(NativePath(name).c_str());
}

// The entry's address and its NOTIFY value ("<a@b> NOTIFY=SUCCESS").
std::string QueueRecipientLine(const TSMTPConnection& record, int index, const std::string& address) {
  const std::string notify = GetRecipientNotify(record, index);
  return notify.empty() ? address : address + " NOTIFY=" + UpperCase(notify);
}

bool WriteQueueFile(const TSMTPConnection& record, const std::string& recipientLine) {
  std::string head;
  if (record.IsListMessage) head += "ListFile: " + OneLine(record.ListFile.str()) + "\r\n";
  if (!record.EnvId.empty()) head += "EnvID: " + OneLine(record.EnvId.str()) + "\r\n";
  if (!record.Ret.empty()) head += "Ret: " + OneLine(record.Ret.str()) + "\r\n";
  if (!record.MessageId.empty()) head += "MsgID: " + OneLine(record.MessageId.str()) + "\r\n";
  if (record.ForceRelayHost && !record.RemoteHost.empty()) head += "Host: " + OneLine(record.RemoteHost.str()) + "\r\n";
  head += "From: " + OneLine(record.Sender.str()) + "\r\n";
  head += "To: " + OneLine(recipientLine) + "\r\n";
  bool ioError = false;
  const std::string message = LoadFileToString(record.MessageFile, false, &ioError);
  return !ioError && FileSizeOf(record.MessageFile) >= 0 &&
         !StoreMessageText(ForwardFolder(), ".tmp", head + message).empty();
}

void CountSent(const TSMTPConnection& record) {
  if (!ServerSettings().UserStatistics() || !record.SenderIsLocal) return;
  TUserStatRecord counters;
  counters.SetSent(1);
  counters.SetSentAmount(record.MessageSize);
  UpdateUserStatistics(record.SenderAccount, counters);
  RecordUserAccess(record.SenderAccount, kAccessSent, "");
}

// A message stored in a local user's mailbox counts as received.
void CountReceived(const TSMTPConnection& record, const TAccountRecord& account) {
  if (!ServerSettings().UserStatistics()) return;
  TUserStatRecord counters;
  counters.SetReceived(1);
  counters.SetReceivedAmount(record.MessageSize);
  UpdateUserStatistics(account, counters);
  RecordUserAccess(account, kAccessReceived, "");
}

// Mail to the anti-virus trigger address asks the control service for an
// engine update (TriggerAntivirusUpdate looks at its subject).
void CheckAntivirusTrigger(const TSMTPConnection& record, const std::string& address) {
  const TServerSettings& settings = ServerSettings();
  if (!settings.AVTriggerActive()) return;
  const std::string trigger = LowerCase(ExtractAddress(Trim(settings.AVTriggerText()), true));
  if (!trigger.empty() && trigger == LowerCase(address)) TriggerAntivirusUpdate(record.MessageFile);
}

// With the server's header and footer texts on, the recipient's domain
// texts ("tags.dat") go into a copy of the message that is MessageFile
// while this lives; then the copy is deleted and the name put back.
class TDomainTagsCopy {
 public:
  TDomainTagsCopy(TSMTPConnection& record, const std::string& recipient) : record_(record) {
    if (!ServerSettings().HeaderActive()) return;
    original_ = record.MessageFile.str();
    const std::string tagged = ApplyDomainTags(recipient, record.Sender, original_, &record);
    if (tagged != original_) {
      copy_ = tagged;
      record.MessageFile = copy_;
    }
  }
  ~TDomainTagsCopy() {
    if (copy_.empty()) return;
    DeliveryRemoveFile(copy_);
    record_.MessageFile = original_;
  }
  TDomainTagsCopy(const TDomainTagsCopy&) = delete;
  TDomainTagsCopy& operator=(const TDomainTagsCopy&) = delete;

 private:
  TSMTPConnection& record_;
  std::string original_;
  std::string copy_;
};

}  // namespace

std::string PlainMessageText(const std::string& smtpData) {
  const std::size_t length = smtpData.size() > 5 ? smtpData.size() - 5 : smtpData.size();
  std::string plain;
  plain.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    if (smtpData[i] == '.' && i > 0 && smtpData[i - 1] == '\n') continue;
    plain += smtpData[i];
  }
  return plain;
}

bool AppendTerminatedCopy(const std::string& source, const std::string& target) {
  bool ioError = false;
  const std::string plain = LoadFileToString(source, false, &ioError);
  if (ioError || FileSizeOf(source) < 0) return false;
  std::string data;
  data.reserve(plain.size() + plain.size() / 64 + 8);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == '.' && (i == 0 || plain[i - 1] == '\n')) data += '.';
    data += plain[i];
  }
  data += "\r\n.\r\n";
  return SaveStringToFile(data, target);
}

bool StoreInMailbox(const TSMTPConnection& record, const TAccountRecord& account) {
  if (account.MailboxFolder().empty()) return false;
  const bool imap = account.MailboxType() != 0;
  std::string folder;
  MailboxPath(account.MailboxFolder(), imap, "", folder);
  if (folder.empty()) return false;
  if (!imap) return !StoreMessageCopy(folder, ".tmp", record.MessageFile).empty();
  bool ioError = false;
  const std::string data = LoadFileToString(record.MessageFile, false, &ioError);
  if (ioError || FileSizeOf(record.MessageFile) < 0 || StoreMessageText(folder, ".imap", PlainMessageText(data)).empty())
    return false;
  // The flags of the folder's messages are read again when a message comes.
  if (FileSizeOf(folder + "flagsext.dat") > 0) SaveStringToFile("", folder + "flagsext.dat");
  return true;
}

bool QueueOutgoing(TSMTPConnection& record, const std::string& recipients) {
  bool result = true;
  bool queued = false;
  std::size_t start = 0;
  while (start < recipients.size()) {
    std::size_t end = recipients.find(';', start);
    if (end == std::string::npos) end = recipients.size();
    const std::string item = Trim(std::string_view(recipients).substr(start, end - start));
    start = end + 1;
    if (ExtractAddress(item, true).empty()) continue;
    if (WriteQueueFile(record, item))
      queued = true;
    else
      result = false;
  }
  if (queued) PostServiceWindowMessage(0, smMailQueued, 0, 0);
  return result;
}

bool DeliverMessage(TSMTPConnection& record, bool deleteAfter) {
  bool result = true;
  if (record.State == kConnectionReady) {
    const std::string entryName = deleteAfter ? std::string() : record.MessageFile.str();
    try {
      CountSent(record);
      std::string remote;
      for (int i = 0; i < record.RecipientCount; ++i) {
        if (GetRecipientStatus(record, i) == TRecipientStatus::DoNotDeliver) continue;
        const std::string entry = GetToken(record.Recipients, i, ';', false, true);
        const std::string address = ExtractAddress(Trim(entry), true);
        if (address.empty()) continue;
        std::string alias, domain;
        SplitAddress(address, alias, domain);
        TAccountRecord account;
        const bool isAccount = IsLocalDomain(domain) && FindAccount(address, account, true);
        if (isAccount) CheckAntivirusTrigger(record, address);
        if (isAccount && account.IsUser() && !account.ETRNAccount()) {
          record.CurrentRecipient = static_cast<std::uint16_t>(i);
          TDomainTagsCopy tags(record, address);
          const bool stored = StoreInMailbox(record, account);
          if (stored) CountReceived(record, account);
          result = stored && result;
        } else {
          remote += QueueRecipientLine(record, i, "<" + address + ">") + ";";
        }
      }
      if (!remote.empty()) result = QueueOutgoing(record, remote) && result;
    } catch (...) {
      LogCaughtException("Delivering a message");
      // The recipients not reached yet are not delivered; the file is still
      // put back or deleted below.
      result = false;
    }
    if (deleteAfter) {
      DeliveryRemoveFile(record.MessageFile);
    } else if (!entryName.empty() && record.MessageFile.str() != entryName) {
      if (::rename(NativePath(record.MessageFile).c_str(), NativePath(entryName).c_str()) == 0)
        record.MessageFile = entryName;
    }
  }
  ResetSMTPConnection(record, false);
  return result;
}

void WriteMessageHeaders(std::ostream& out, const std::string& from, const std::string& to, bool noMessageId,
                         bool noSubject, TCustomWinSocket* socket, const std::string& subject) {
  std::string received;
  BuildReceivedHeader(socket, "", OneLine(to), received, nullptr);
  out << received;
  out << "Date: " << RfcDateNow() << "\r\n";
  out << "From: " << OneLine(from) << "\r\n";
  out << "To: " << OneLine(to) << "\r\n";
  if (!noMessageId)
    out << "Message-Id: <" << PackedDosDateTime(std::time(nullptr)) << "@" << OneLine(ServerSettings().HostName())
        << ">\r\n";
  if (!noSubject) out << "Subject: " << OneLine(subject) << "\r\n";
}
