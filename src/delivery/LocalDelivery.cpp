/*
 * Decides where mail for a local address goes. DeliverLocal passes an account to the handler for
 * its type. ResolveRecipient handles an address with no account according to its domain's type and
 * ForwardUnknown setting. ForwardToAddresses and ForwardCopies hand a message to a list of
 * addresses or folders, and they reach those first two again. Every step of DeliverLocal and
 * ResolveRecipient raises record.Nesting for as long as it runs and stops at kMaxNesting, so
 * forwarding that loops between accounts or domains ends. With DeliverOnce, record.DeliveredList
 * stops an address from getting a second copy within one delivery.
 */
#include "delivery/LocalDelivery.h"

#include "delivery/CatalogServer.h"
#include "delivery/Delivery.h"
#include "delivery/ListDistribution.h"
#include "delivery/ListFiles.h"
#include "delivery/ListServer.h"
#include "delivery/MailArchive.h"
#include "delivery/ActionAccounts.h"
#include "delivery/StaticRoute.h"
#include "contentfilter/ContentFilterUnit.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "store/accounts/AccountLookup.h"
#include "store/data/ConfigBackup.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// What a domain does with mail for an address that has no account
// (ForwardUnknown); 2 deletes it.
constexpr std::uint8_t kUnknownReject = 0;
// A ForwardUnknown value other than these two neither forwards nor keeps the message for bad mail;
// ResolveRecipient only notes a list member as dead.
constexpr std::uint8_t kUnknownCatchAll = 1;

// Nesting up for the life of one local delivery step.
class TNestingStep {
 public:
  // The nesting goes down in the destructor, so every return and any exception gives the caller
  // back its own Nesting value.
  explicit TNestingStep(TSMTPConnection& record) : record_(record) { ++record_.Nesting; }
  ~TNestingStep() { --record_.Nesting; }
  TNestingStep(const TNestingStep&) = delete;
  TNestingStep& operator=(const TNestingStep&) = delete;

 private:
  TSMTPConnection& record_;
};

// Mail to the anti-virus trigger address asks the control service for an
// engine update (TriggerAntivirusUpdate looks at its subject).
void CheckAntivirusTrigger(const TSMTPConnection& record, const std::string& address) {
  const TServerSettings& settings = ServerSettings();
  if (!settings.AVTriggerActive()) return;
  // Both sides are lowercased bare addresses; an empty trigger text never matches.
  const std::string trigger = LowerCase(ExtractAddress(Trim(settings.AVTriggerText()), true));
  if (!trigger.empty() && trigger == LowerCase(ExtractAddress(address, true)))
    TriggerAntivirusUpdate(record.MessageFile);
}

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
  // An item "x%%A%%y" gives "x", then the confined value of "%%A%%" alone, then "y"; an unmatched
  // "%%" stops the loop and the rest is kept as written.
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

bool DeliverLocal(TSMTPConnection& record, const TAccountRecord& account, const std::string& address, int index,
                  bool* refused) {
  // At the limit nothing is delivered and true is returned, so a forwarding loop ends without
  // being counted as a failed delivery.
  if (record.Nesting >= kMaxNesting) return true;
  TNestingStep step(record);
  // Forwarded copies pass index -1 and so carry no recipient status of their own.
  const TRecipientStatus status = index >= 0 ? GetRecipientStatus(record, index) : TRecipientStatus::None;
  // The trigger is checked for every account type, before the account's own handler runs.
  CheckAntivirusTrigger(record, address);
  switch (account.AccountType()) {
    case TAccountType::User:
      if (account.ETRNAccount()) return DeliverToETRNAccount(record, account, address);
      return DeliverToUser(record, account, address, status, refused);
    case TAccountType::StaticRoute:
      DeliverStaticRoute(record, account, address);
      return true;
    case TAccountType::Executable: return DeliverToExecutable(record, account, address);
    case TAccountType::Notification: return DeliverToNotification(record, account, address);
    case TAccountType::MailingList:
    case TAccountType::ListServer:
    case TAccountType::Group:
      // The flag, not the type, makes a list server: the console stores
      // list servers as mailing lists with the flag set.
      if (account.ListServerMarker() == 0) return DistributeListMessage(record, account, address) != 0;
      return ProcessListServerMessage(record, account, address) != 0;
    case TAccountType::Catalog: return ProcessCatalogMessage(record, account, address) != 0;
  }
  // An account type not listed above is taken as handled.
  return true;
}

bool IsAdministratorAlias(const TDomainRecord& domain, const std::string& alias) {
  // Without an administrator address, no alias counts as an administrator alias.
  if (Trim(domain.AdministratorEmail()).empty()) return false;
  // "postmaster;abuse" becomes ";postmaster;abuse;", so ";ABUSE;" matches in any letter case; an
  // alias cut off by the 255-character limit loses its closing ";" and no longer matches.
  std::string aliases = Trim(";" + domain.AdministratorAlias());
  if (aliases.empty() || aliases.back() != ';') aliases += ';';
  aliases = aliases.substr(0, 255);
  return UpperCase(aliases).find(UpperCase(";" + alias + ";")) != std::string::npos;
}

void ForwardUnknownRecipient(TSMTPConnection& record, const std::string& list, const std::string& domain,
                             const std::string& badMail, bool& result) {
  std::string items = list;
  if (items.empty() || items.back() != ';') items += ';';
  for (int i = 0;; ++i) {
    const std::string item = GetToken(items, i, ';');
    // Empty items between separators are skipped by the address check below; the loop ends only
    // where both forms of GetToken come back empty.
    if (item.empty() && GetToken(items, i, ';', true).empty()) break;
    const std::string address = ExtractAddress(Trim(item), true);
    if (address.empty()) continue;
    std::string itemAlias, itemDomain;
    SplitAddress(address, itemAlias, itemDomain);
    if (!IsLocalDomain(itemDomain)) {
      // The call comes before "&& result", so a failure earlier in the list does not skip this
      // address, and any failure leaves result false.
      result = QueueOutgoing(record, "<" + address + ">;") && result;
      continue;
    }
    TAccountRecord account;
    if (FindAccount(address, account, true)) {
      if (ServerSettings().DeliverOnce() && AddToDeliveredList(address, record.DeliveredList)) continue;
      result = DeliverLocal(record, account, address, -1) && result;
    } else if (LowerCase(itemDomain) != LowerCase(domain)) {
      result = ResolveRecipient(record, itemAlias, itemDomain) && result;
    } else {
      // An unknown address of the domain being resolved would resolve to
      // itself again: the bad-mail account takes it.
      TAccountRecord bad;
      if (!badMail.empty() && FindAccount(badMail, bad, true))
        result = DeliverLocal(record, bad, badMail, -1) && result;
    }
  }
}

bool ResolveRecipient(TSMTPConnection& record, const std::string& alias, const std::string& domain) {
  if (record.Nesting >= kMaxNesting) return true;
  TNestingStep step(record);
  // Only the first address in the bad-mail setting is used.
  const std::string badMail = ExtractAddress(Trim(GetToken(ServerSettings().BadMailAddress(), 0, ';')), true);
  std::string name = domain;
  TDomainRecord domainRecord;
  LoadDomainRecord(name, domainRecord);
  // An alias domain is followed one step: the target's record replaces the alias's record, and the
  // target's name is used for lookups from here on.
  if (domainRecord.DomainType() == kDomainAlias) {
    name = Trim(domainRecord.DomainValue());
    // The record is cleared before it is reloaded, so a target that fails to load leaves no fields
    // of the alias domain behind.
    domainRecord = TDomainRecord();
    LoadDomainRecord(name, domainRecord);
  }
  bool result = true;
  switch (domainRecord.DomainType()) {
    case kDomainStandard:
    // An alias that points to another alias arrives here after its one step and is treated as a
    // standard domain.
    case kDomainAlias:
      break;
    case kDomainETRNQueue: {
      // The queue of the domain is its first account.
      TAccountRecord first;
      // A queue domain with no accounts takes nothing and reports success.
      if (ReadAccountRecord(name, first, 0) <= 0) return true;
      return DeliverLocal(record, first, Trim(GetToken(first.Aliases(), 0, ';')) + "@" + name, -1);
    }
    case kDomainBackup:
    case kDomainDistributed: {
      // The domain's own server takes the message: queued through its host.
      TSMTPConnection relay;
      // The relay copy keeps the original nesting, message and sender. It is addressed at the
      // domain as written, not at an alias target, and it always goes through the domain's
      // configured host.
      relay.Nesting = record.Nesting;
      relay.MessageFile = record.MessageFile.str();
      relay.Sender = record.Sender.str();
      relay.MessageId = record.MessageId.str();
      relay.ForceRelayHost = true;
      relay.RemoteHost = Trim(domainRecord.DomainValue());
      SetRecipientList(relay, alias + "@" + domain);
      result = QueueOutgoing(relay, "<" + alias + "@" + domain + ">;");
      // The temporary connection is reset once it is queued; its result alone is the answer.
      ResetSMTPConnection(relay, false);
      return result;
    }
    default:
      return true;
  }
  // An administrator alias takes priority over the catch-all, and both take priority over the
  // reject/bad-mail path.
  if (IsAdministratorAlias(domainRecord, alias)) {
    ForwardUnknownRecipient(record, Trim(domainRecord.AdministratorEmail()), name, badMail, result);
  } else if (domainRecord.ForwardUnknown() == kUnknownCatchAll) {
    ForwardUnknownRecipient(record, Trim(domainRecord.ForwardUnknownTo()), name, badMail, result);
  } else {
    // Only a rejecting domain hands a copy to bad mail; the delete setting keeps nothing.
    if (domainRecord.ForwardUnknown() == kUnknownReject && !badMail.empty()) {
      // Mail nobody owns is kept for the administrator; whether that worked
      // does not change the sender's answer.
      TAccountRecord bad;
      if (FindAccount(badMail, bad, true)) DeliverLocal(record, bad, badMail, -1);
    }
    // A list member nobody owns leaves the list with the next message; one
    // an administrator alias or the catch-all takes is somebody's.
    if (record.IsListMessage) AppendDeadAddresses(record, alias + "@" + domain);
  }
  return result;
}

TForwardResult ForwardToAddresses(TSMTPConnection& record, const std::string& list) {
  // Kept counts addresses that were handed on or had been delivered before; a single failed
  // hand-off sets Failed.
  TForwardResult forwarded;
  if (Trim(list).empty()) return forwarded;
  // System variables are expanded only when the list contains "%%".
  std::string items = list.find("%%") != std::string::npos ? ExpandSystemVariables(record, list, true) : list;
  if (Trim(items).empty()) return forwarded;
  if (items.back() != ';') items += ';';
  for (int i = 0;; ++i) {
    const std::string item = GetToken(items, i, ';');
    if (item.empty() && GetToken(items, i, ';', true).empty()) break;
    const std::string address = ExtractAddress(Trim(item), true);
    if (address.empty()) continue;
    // Delivered once already in this delivery: that copy is kept.
    if (ServerSettings().DeliverOnce() && AddToDeliveredList(address, record.DeliveredList)) {
      ++forwarded.Kept;
      continue;
    }
    std::string alias, domain;
    SplitAddress(address, alias, domain);
    bool handed = false;
    bool tried = true;
    try {
      if (IsLocalDomain(domain)) {
        TAccountRecord account;
        if (FindAccount(address, account, true))
          handed = DeliverLocal(record, account, address, -1);
        else
          handed = ResolveRecipient(record, alias, domain);
      } else if (!domain.empty()) {
        handed = QueueOutgoing(record, "<" + address + ">;");
      } else {
        // An address with no domain is neither kept nor failed.
        tried = false;
      }
    } catch (...) {
      // A throwing hand-off leaves handed false, so it is counted as a failure and the remaining
      // addresses are still tried.
      LogCaughtException("Forwarding a message");
    }
    if (!tried) continue;
    if (handed)
      ++forwarded.Kept;
    else
      forwarded.Failed = true;
  }
  return forwarded;
}

void ForwardCopies(TSMTPConnection* record, const std::string& messageFile, const std::string& list,
                   std::string* deliveredList) {
  if (Trim(list).empty()) return;
  std::string addresses;
  for (int i = 0;; ++i) {
    const std::string raw = GetToken(list, i, ';');
    if (raw.empty() && GetToken(list, i, ';', true).empty()) break;
    if (Trim(raw).empty()) continue;
    // An item that contains a backslash is a folder: it is copied to directly and never forwarded.
    if (raw.find('\\') != std::string::npos) {
      // Which items are folders is decided on the configured text, before
      // anything from the message is put in.
      const std::string item = record != nullptr && raw.find("%%") != std::string::npos
                                   ? ExpandFolderItem(*record, raw)
                                   : raw;
      std::string folder;
      // A folder that MailboxPath cannot resolve comes back empty, and its copy is skipped.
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
      // The combined list stays within 255 characters. An address that does not fit ends only its
      // own item; a shorter address in a later item may still be added.
      if (addresses.size() + address.size() + 1 > 255) break;
      addresses += address + ";";
    }
  }
  if (addresses.empty()) return;
  // With a connection, its message file and delivered list are swapped in for this forward and
  // restored afterwards, so the caller's delivery continues with its own values.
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
  // Without a connection, the copies go out under a new message id with the null sender "<>".
  TSMTPConnection copy;
  copy.Sender = "<>";
  copy.MessageFile = messageFile;
  copy.MessageId = NewMessageId();
  SetRecipientList(copy, addresses);
  DeliverMessage(copy, false);
}
