#include "delivery/Delivery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

#include "delivery/DeliveryNotification.h"
#include "delivery/LocalDelivery.h"
#include "delivery/MailArchive.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MessageStore.h"
#include "foundation/mime/MimeDates.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/BypassLists.h"
#include "message/MimeBodyEdit.h"
#include "message/QueueFileName.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/AccountSideFiles.h"
#include "store/data/ConfigBackup.h"
#include "store/accounts/DomainList.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"
#include "store/services/ServicePipe.h"
#include "store/accounts/UserStatistics.h"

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

void CountSent(TSMTPConnection& record) {
  if (!ServerSettings().UserStatistics()) return;
  if (!record.SenderIsLocal) {
    // A sender that is no account of ours is counted nowhere.
    return;
  }
  TUserStatRecord counters;
  counters.SetSent(1);
  counters.SetSentAmount(record.MessageSize);
  UpdateUserStatistics(record.SenderAccount, counters);
  RecordUserAccess(record.SenderAccount, kAccessSent, "");
}

bool NotifyHoldsSuccess(const TSMTPConnection& record, int index) {
  return LowerCase(GetRecipientNotify(record, index)).find("success") != std::string::npos;
}

// A recipient of one of our domains is delivered here unless external
// delivery is on for the domain's addresses: then only a message the
// "externalbypass.dat" list names stays local (the list answers false for
// a listed message).
bool DeliveredLocally(const TSMTPConnection& record, const std::string& domain) {
  if (!IsLocalDomain(domain)) return false;
  if (!ServerSettings().ExternalBypass()) return true;
  return !CheckBypassList(record, ConfigFolder() + "externalbypass.dat", "");
}

// The sent copy of the archive: as if stored in the local user's "~sent"
// folder, else as if in the queue folder.
void ArchiveSentCopy(const TSMTPConnection& record) {
  std::string folder;
  if (record.SenderIsLocal && record.SenderAccount.IsUser() && !record.SenderAccount.MailboxFolder().empty())
    MailboxPath(record.SenderAccount.MailboxFolder(), true, "~sent", folder);
  if (folder.empty()) folder = ForwardFolder();
  ArchiveCopy(record.MessageFile, folder);
}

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

namespace {

bool DeliverMessageRecording(TSMTPConnection& record, bool deleteAfter, std::vector<int>* refusedOnes) {
  bool result = true;
  if (record.State == kConnectionReady) {
    const TServerSettings& settings = ServerSettings();
    // The dedupe list lives as long as this delivery; the record only
    // points at it, and the reset below clears the pointer.
    std::string delivered;
    if (settings.DeliverOnce()) record.DeliveredList = &delivered;
    const std::string entryName = deleteAfter ? std::string() : record.MessageFile.str();
    std::string remote;
    std::vector<int> remoteIndexes;
    int reached = 0;
    bool queued = false;
    try {
      CountSent(record);
      const TAccountRecord& sender = record.SenderAccount;
      if (record.SenderIsLocal && sender.IsUser() && !Trim(GetToken(sender.Aliases(), 0, ';')).empty() &&
          !Trim(sender.OutgoingCopy()).empty())
        ForwardCopies(&record, record.MessageFile, sender.OutgoingCopy(), record.DeliveredList);
      for (int i = 0; i < record.RecipientCount; reached = ++i) {
        if (GetRecipientStatus(record, i) == TRecipientStatus::DoNotDeliver) continue;
        const std::string entry = GetToken(record.Recipients, i, ';', false, true).substr(0, 255);
        const std::string address = ExtractAddress(Trim(entry), true);
        if (address.empty()) continue;
        std::string alias, domain;
        SplitAddress(address, alias, domain);
        if (!DeliveredLocally(record, domain)) {
          remote += QueueRecipientLine(record, i, "<" + address + ">") + ";";
          remoteIndexes.push_back(i);
          continue;
        }
        record.CurrentRecipient = static_cast<std::uint16_t>(i);
        TAccountRecord account;
        bool stepResult = true;
        bool refused = false;
        if (FindAccount(address, account, true)) {
          // A second copy of one address gets neither a store nor a notice.
          if (settings.DeliverOnce() && AddToDeliveredList(address, record.DeliveredList)) continue;
          stepResult = DeliverLocal(record, account, address, i, &refused);
        } else {
          stepResult = ResolveRecipient(record, alias, domain);
        }
        result = stepResult && result;
        if (!stepResult && refusedOnes) refusedOnes->push_back(i);
        // The notice says "delivered": it goes only where that is true, and
        // not to a sender who has the quota or size bounce for it.
        if (stepResult && !refused && NotifyHoldsSuccess(record, i)) SendDeliveryNotification(record, true, "<" + address + ">;", "");
      }
      if (!remote.empty()) {
        queued = QueueOutgoing(record, remote);
        result = queued && result;
        if (!queued && refusedOnes) refusedOnes->insert(refusedOnes->end(), remoteIndexes.begin(), remoteIndexes.end());
      }
    } catch (...) {
      LogCaughtException("Delivering a message");
      // The recipients not reached yet are not delivered; the file is still
      // archived and put back or deleted below.
      result = false;
      if (refusedOnes) {
        if (!queued) refusedOnes->insert(refusedOnes->end(), remoteIndexes.begin(), remoteIndexes.end());
        for (int i = reached; i < record.RecipientCount; ++i)
          if (std::find(refusedOnes->begin(), refusedOnes->end(), i) == refusedOnes->end()) refusedOnes->push_back(i);
      }
    }
    if (settings.ArchiveActive() && settings.ArchiveMode() == 1 && !remote.empty() && record.SentByLocalUser)
      ArchiveSentCopy(record);
    if (deleteAfter) {
      DeliveryRemoveFile(record.MessageFile);
    } else if (!entryName.empty() && record.MessageFile.str() != entryName) {
      if (::rename(NativePath(record.MessageFile).c_str(), NativePath(entryName).c_str()) == 0)
        record.MessageFile = entryName;
    }
  }
  ResetSMTPConnection(record, false);
  record.DeliveredList = nullptr;
  return result;
}

}  // namespace

bool DeliverMessage(TSMTPConnection& record, bool deleteAfter) {
  return DeliverMessageRecording(record, deleteAfter, nullptr);
}

bool DeliverMessageNotingRefused(TSMTPConnection& record, bool deleteAfter, std::vector<int>& refused) {
  refused.clear();
  const bool result = DeliverMessageRecording(record, deleteAfter, &refused);
  std::sort(refused.begin(), refused.end());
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
