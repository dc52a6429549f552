// A user account's mailbox: the quota checks, the working copies made for
// this one recipient, the spam folder and the store (LocalDelivery.h).
#include <unistd.h>

#include <algorithm>

#include "antispam/SpamAccessMode.h"
#include "antispam/SpamSettingsUnit.h"
#include "delivery/Delivery.h"
#include "delivery/GeneratedMessages.h"
#include "delivery/IMAPMailbox.h"
#include "delivery/LocalDelivery.h"
#include "delivery/MailArchive.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/MimeBodyEdit.h"
#include "message/SystemVariableUnit.h"
#include "store/accounts/AccountSideFiles.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerSettingsState.h"
#include "store/accounts/UserStatistics.h"

namespace {

// A message accepted into a local user's mailbox counts as received.
void CountUserReceived(const TSMTPConnection& record, const TAccountRecord& account) {
  if (!ServerSettings().UserStatistics()) return;
  TUserStatRecord counters;
  counters.SetReceived(1);
  counters.SetReceivedAmount(record.MessageSize);
  UpdateUserStatistics(account, counters);
  RecordUserAccess(account, kAccessReceived, "");
}

// An edited copy of the message made for this recipient only: while it
// lives MessageFile may name a copy; at its end the copy is deleted and
// MessageFile names the file it named before the edit again.
class TRecipientCopy {
 public:
  explicit TRecipientCopy(TSMTPConnection& record) : record_(record), before_(record.MessageFile.str()) {}
  ~TRecipientCopy() {
    if (record_.MessageFile.str() == before_) return;
    ::unlink(NativePath(record_.MessageFile).c_str());
    record_.MessageFile = before_;
  }
  TRecipientCopy(const TRecipientCopy&) = delete;
  TRecipientCopy& operator=(const TRecipientCopy&) = delete;

 private:
  TSMTPConnection& record_;
  std::string before_;
};

// The recipient's domain texts ("tags.dat") inserted into a copy, when the
// server's header and footer texts are on.
void InsertDomainTags(TSMTPConnection& record, const std::string& recipient) {
  if (!ServerSettings().HeaderActive()) return;
  const std::string original = record.MessageFile.str();
  const std::string tagged = ApplyDomainTags(recipient, record.Sender, original, &record);
  if (!tagged.empty() && tagged != original) record.MessageFile = tagged;
}

// The anti-spam verdict for this recipient: whether spam handling applies,
// and whether the message goes into the spam folder.
struct TUserSpamChoice {
  bool Applies = false;
  bool UseFolder = false;
};

TUserSpamChoice ChooseUserSpamFolder(TSMTPConnection& record, const TAccountRecord& account,
                                     TRecipientStatus status) {
  TUserSpamChoice choice;
  choice.Applies = status != TRecipientStatus::NotSpam &&
                   ((ServerSettings().AntiSpamAccessMode() & 1) == 0 ||
                    AntiSpamAppliesTo(record, &account, false, false));
  const int mode = account.SpamFolderMode();
  choice.UseFolder = choice.Applies && ((SpamSettings()->UseSpamFolder && mode == 0) || mode == 2);
  return choice;
}

// Takes the spam tag out of the Subject of a copy again, for a recipient
// the anti-spam engine does not apply to.
void RemoveSpamTag(TSMTPConnection& record) {
  const auto spam = SpamSettings();
  if (!spam->AddSubject) return;
  const std::string tag = Trim(ExpandSystemVariables(record, spam->AddSubjectString, true));
  if (tag.empty()) return;
  const std::string subject = GetHeaderValue(record.MessageFile, "Subject: ");
  // The tag is taken out where it stands: the tagging puts it first, but
  // cutting its length off the front of a Subject that carries it further
  // on would cut the wrong words.
  const std::size_t at = subject.find(tag);
  if (at == std::string::npos) return;
  const std::string cleaned = Trim(subject.substr(0, at) + subject.substr(at + tag.size()));
  SetMessageHeader(record, "Subject: ", cleaned, true, false);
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

bool DeliverToUser(TSMTPConnection& record, const TAccountRecord& account, const std::string& address,
                   TRecipientStatus status, bool* refused) {
  if (!CheckQuota(record, account)) {
    // The sender has the bounce; the recipient counts as handled.
    if (refused != nullptr) *refused = true;
    return true;
  }
  CountUserReceived(record, account);
  std::string forward = Trim(account.ForwardTo());
  const std::string bare = ExtractAddress(address, true);
  bool result = true;
  bool stored = true;
  {
    TRecipientCopy tagged(record);
    InsertDomainTags(record, bare);
    if (account.UseRemoteAddress()) {
      if (!forward.empty()) forward += ";";
      forward += Trim(account.RemoteAddress());
      stored = false;
    } else if (account.NullMailbox()) {
      stored = false;
    }
    if (stored) {
      TRecipientCopy envelope(record);
      if (account.XEnvelopeTo()) AddMessageHeader(record, "X-Envelope-To: ", GetEnvelopeField(record, "To: "), false);
      TRecipientCopy subject(record);
      bool spamFolder = false;
      if (ServerSettings().SpamEngineActive() && (record.IsSpam || status == TRecipientStatus::Spam)) {
        const TUserSpamChoice choice = ChooseUserSpamFolder(record, account, status);
        spamFolder = choice.UseFolder;
        if (!choice.Applies) RemoveSpamTag(record);
      }
      const std::string sender = ExtractAddress(record.Sender.str(), true);
      if (account.MailboxType() != 0) {
        // The source deletes what delivery reports as done: a failed IMAP
        // store must say so.
        result = DeliverToIMAPMailbox(record, sender, account, spamFolder);
      } else {
        std::string folder;
        if (!account.MailboxFolder().empty()) MailboxPath(account.MailboxFolder(), false, "", folder);
        if (!folder.empty() && spamFolder) folder += "~spam\\";
        result = !folder.empty() && CopyToFolder(record.MessageFile, folder);
      }
    }
  }
  const TForwardResult forwarded = ForwardToAddresses(record, forward);
  // An account that keeps nothing itself has the message only through its
  // forwarded copies: without one, or when one of them failed, the caller
  // keeps the message for another try (a second copy for the addresses
  // that got one beats a copy lost).
  if (!stored && !Trim(forward).empty()) result = forwarded.Kept > 0 && !forwarded.Failed;
  if (!Trim(account.IncomingCopy()).empty())
    ForwardCopies(&record, record.MessageFile, account.IncomingCopy(), record.DeliveredList);
  if ((account.RespondMode() & 3) != 0 || ServerSettings().SendReceipt())
    SendAutoResponse(record, account, kResponseReply, "<" + bare + ">");
  return result;
}
