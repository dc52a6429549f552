#include "delivery/LocalDelivery.h"

#include <unistd.h>

#include <algorithm>

#include "delivery/Delivery.h"
#include "delivery/GeneratedMessages.h"
#include "delivery/MailArchive.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/MimeBodyEdit.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/AccountSideFiles.h"
#include "store/data/ConfigBackup.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerSettingsState.h"
#include "store/accounts/UserStatistics.h"

namespace {

// Nesting up for the life of one local delivery step.
class TNestingStep {
 public:
  explicit TNestingStep(TSMTPConnection& record) : record_(record) { ++record_.Nesting; }
  ~TNestingStep() { --record_.Nesting; }
  TNestingStep(const TNestingStep&) = delete;
  TNestingStep& operator=(const TNestingStep&) = delete;

 private:
  TSMTPConnection& record_;
};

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
  if (!trigger.empty() && trigger == LowerCase(ExtractAddress(address, true)))
    TriggerAntivirusUpdate(record.MessageFile);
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
    ::unlink(NativePath(copy_).c_str());
    record_.MessageFile = original_;
  }
  TDomainTagsCopy(const TDomainTagsCopy&) = delete;
  TDomainTagsCopy& operator=(const TDomainTagsCopy&) = delete;

 private:
  TSMTPConnection& record_;
  std::string original_;
  std::string copy_;
};

// A value a system variable put into a folder item: no separator and no
// "..", so it stays one name inside the configured folder.
std::string ConfinedFolderValue(std::string value) {
  std::string out;
  for (char c : value)
    if (c != '\\' && c != '/' && c != '\r' && c != '\n' && c != '\0') out += c;
  std::size_t dots;
  while ((dots = out.find("..")) != std::string::npos) out.erase(dots, 2);
  return out;
}

// The folder item with each "%%...%%" token expanded on its own and its
// value confined; the item's own text is kept as written.
std::string ExpandFolderItem(const TSMTPConnection& record, const std::string& item) {
  std::string out;
  std::size_t pos = 0;
  while (pos < item.size()) {
    const std::size_t open = item.find("%%", pos);
    if (open == std::string::npos) break;
    const std::size_t close = item.find("%%", open + 2);
    if (close == std::string::npos) break;
    out += item.substr(pos, open - pos);
    out += ConfinedFolderValue(ExpandSystemVariables(record, item.substr(open, close + 2 - open), true));
    pos = close + 2;
  }
  out += item.substr(pos);
  return out;
}

}  // namespace

bool AccessFlagsFile(const std::string& fileName, int mode, const std::string& value) {
  GlobalLockGuard lock(3);
  if (mode == 1) return SaveStringToFile(value + "\r\n", fileName);
  const std::string text = LoadFileToString(fileName);
  return Trim(text.substr(0, text.find('\n'))) == "1";
}

bool CheckSizeLimit(const TAccountRecord& account, std::int64_t messageSize, const std::string& domain,
                    const TDomainRecord* domainRecord) {
  std::int64_t limit = account.MaxMessageSize();
  if (limit == 0 && ServerSettings().DomainUserLimits()) {
    TDomainRecord loaded;
    if (domainRecord != nullptr)
      limit = domainRecord->DomainMaxMessageSize();
    else if (LoadDomainRecord(domain, loaded))
      limit = loaded.DomainMaxMessageSize();
  }
  return limit <= 0 || limit * 1024 >= messageSize;
}

void CheckQuotaWarning(const TSMTPConnection& record, const TAccountRecord& account, int threshold,
                       const std::string& domain, int percent) {
  std::string folder;
  MailboxPath(account.MailboxFolder(), false, "", folder);
  if (folder.empty()) return;
  const std::string flags = folder + "flags.dat";
  threshold = std::min(threshold, 100);
  const bool warned = AccessFlagsFile(flags, 0, "");
  if (percent < threshold) {
    if (warned) AccessFlagsFile(flags, 1, "0");
    return;
  }
  if (warned || !AccessFlagsFile(flags, 1, "1")) return;
  std::string to = Trim(GetToken(account.Aliases(), 0, ';')) + "@" + domain;
  if (!Trim(account.AlternateEmail()).empty()) to += ";" + Trim(account.AlternateEmail());
  SendQuotaWarning(&record, to, true);
}

bool CheckQuota(TSMTPConnection& record, const TAccountRecord& account) {
  const TServerSettings& settings = ServerSettings();
  if (!account.LimitMailboxSize() && account.MaxMessageSize() == 0 && !settings.DomainDiskQuota() &&
      !settings.DomainUserLimits())
    return true;
  const std::string recipient = GetToken(record.Recipients, record.CurrentRecipient, ';');
  std::string alias, domain;
  SplitAddress(ExtractAddress(recipient, true), alias, domain);
  TDomainRecord domainRecord;
  const bool haveDomain =
      (settings.DomainUserLimits() || settings.DomainDiskQuota()) && LoadDomainRecord(domain, domainRecord);
  const TDomainRecord* domainPtr = haveDomain ? &domainRecord : nullptr;
  int percent = 0;
  bool fine = CheckMailboxQuota(account, record.MessageSize, domain, domainPtr, percent);
  std::int64_t domainSize = 0;
  if (fine && settings.DomainDiskQuota()) fine = CheckDomainQuota(domain, domainPtr, domainSize);
  // The reply tells "too long" from "mailbox full" by the type byte of the
  // account it is given.
  TAccountRecord replyAccount = account;
  if (fine && (account.MaxMessageSize() != 0 || settings.DomainUserLimits()) &&
      !CheckSizeLimit(account, record.MessageSize, domain, domainPtr)) {
    replyAccount.SetU_Type(1);
    fine = false;
  }
  // The warning itself arrives while the message that crossed the line is
  // not stored yet: counted, it would find the mailbox below the line again
  // and rearm the warning for the next message. Mail from the null sender
  // (the server's own) leaves the warning state alone.
  if (fine && settings.MailboxSizeWarning() != 0 && percent != 0 && !ExtractAddress(record.Sender.str(), true).empty())
    CheckQuotaWarning(record, account, settings.MailboxSizeWarning(), domain, percent);
  if (!fine) SendAutoResponse(record, replyAccount, kResponseBounce, "<" + ExtractAddress(recipient, true) + ">");
  return fine;
}

bool DeliverLocal(TSMTPConnection& record, const TAccountRecord& account, const std::string& address, int index) {
  (void)index;
  if (record.Nesting >= kMaxNesting) return true;
  TNestingStep step(record);
  CheckAntivirusTrigger(record, address);
  const std::string bracketed = "<" + ExtractAddress(address, true) + ">";
  if (!account.IsUser() || account.ETRNAccount()) return QueueOutgoing(record, bracketed + ";");
  // Over quota or too big: the sender has had the reply, and the recipient
  // counts as handled.
  if (!CheckQuota(record, account)) return true;
  bool stored = false;
  {
    TDomainTagsCopy tags(record, ExtractAddress(address, true));
    stored = StoreInMailbox(record, account);
  }
  if (stored) CountReceived(record, account);
  if ((account.RespondMode() & 3) != 0 || ServerSettings().SendReceipt())
    SendAutoResponse(record, account, kResponseReply, bracketed);
  return stored;
}

bool ResolveRecipient(TSMTPConnection& record, const std::string& alias, const std::string& domain) {
  if (record.Nesting >= kMaxNesting) return true;
  TNestingStep step(record);
  return QueueOutgoing(record, "<" + alias + "@" + domain + ">;");
}

void ForwardToAddresses(TSMTPConnection& record, const std::string& list) {
  if (Trim(list).empty()) return;
  std::string items = list.find("%%") != std::string::npos ? ExpandSystemVariables(record, list, true) : list;
  if (Trim(items).empty()) return;
  if (items.back() != ';') items += ';';
  for (int i = 0;; ++i) {
    const std::string item = GetToken(items, i, ';');
    if (item.empty() && GetToken(items, i, ';', true).empty()) break;
    const std::string address = ExtractAddress(Trim(item), true);
    if (address.empty()) continue;
    if (ServerSettings().DeliverOnce() && AddToDeliveredList(address, record.DeliveredList)) continue;
    std::string alias, domain;
    SplitAddress(address, alias, domain);
    try {
      if (IsLocalDomain(domain)) {
        TAccountRecord account;
        if (FindAccount(address, account, true))
          DeliverLocal(record, account, address, -1);
        else
          ResolveRecipient(record, alias, domain);
      } else if (!domain.empty()) {
        QueueOutgoing(record, "<" + address + ">;");
      }
    } catch (...) {
      LogCaughtException("Forwarding a message");
    }
  }
}

void ForwardCopies(TSMTPConnection* record, const std::string& messageFile, const std::string& list,
                   std::string* deliveredList) {
  if (Trim(list).empty()) return;
  std::string addresses;
  for (int i = 0;; ++i) {
    const std::string raw = GetToken(list, i, ';');
    if (raw.empty() && GetToken(list, i, ';', true).empty()) break;
    if (Trim(raw).empty()) continue;
    if (raw.find('\\') != std::string::npos) {
      // Which items are folders is decided on the configured text, before
      // anything from the message is put in.
      const std::string item = record != nullptr && raw.find("%%") != std::string::npos
                                   ? ExpandFolderItem(*record, raw)
                                   : raw;
      std::string folder;
      MailboxPath(Trim(item), false, "", folder);
      if (!folder.empty()) CopyToFolder(messageFile, folder);
      continue;
    }
    const std::string expanded =
        record != nullptr && raw.find("%%") != std::string::npos ? ExpandSystemVariables(*record, raw, true) : raw;
    for (int j = 0;; ++j) {
      const std::string part = GetToken(expanded, j, ';');
      if (part.empty() && GetToken(expanded, j, ';', true).empty()) break;
      const std::string address = ExtractAddress(Trim(part), true);
      if (address.empty()) continue;
      if (addresses.size() + address.size() + 1 > 255) break;
      addresses += address + ";";
    }
  }
  if (addresses.empty()) return;
  if (record != nullptr) {
    std::string* saved = record->DeliveredList;
    record->DeliveredList = deliveredList;
    const std::string savedFile = record->MessageFile;
    record->MessageFile = messageFile;
    ForwardToAddresses(*record, addresses);
    record->MessageFile = savedFile;
    record->DeliveredList = saved;
    return;
  }
  TSMTPConnection copy;
  copy.Sender = "<>";
  copy.MessageFile = messageFile;
  copy.MessageId = NewMessageId();
  SetRecipientList(copy, addresses);
  DeliverMessage(copy, false);
}
