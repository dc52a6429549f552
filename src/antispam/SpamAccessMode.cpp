/*
 * Decides whether a feature limited by an access mode (anti-spam or challenge-response) covers a
 * recipient. FeatureAppliesToAddress gathers three facts about one address: the domain flag, the
 * account flag and membership of the access list. AccessModeApplies then keeps the fact the mode
 * selects. AppliesTo picks the address from the connection record; for all recipients it steps
 * CurrentRecipient through the list, so the record changes during the call and is restored at its
 * end.
 */
#include "antispam/SpamAccessMode.h"

#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerSettingsState.h"
#include "store/accounts/UserGroups.h"

bool AccessModeApplies(std::uint32_t mode, bool domainFlag, bool accountFlag, bool listed) {
  // Bit 0 is masked off. Mode 5 becomes 4, so the domain flag decides; mode 1 becomes 0, the test
  // that both flags agree.
  switch (mode & 0xFE) {
    case 0: return domainFlag == accountFlag;
    case 2: return listed;
    case 4: return domainFlag;
    case 8: return accountFlag;
    default: return false;
  }
}

// Counts ';'-separated entries from the start. For "a@x;b@y;" and n 1, the first entry ends at 3,
// the next starts at 4, and "b@y" is returned. A final ';' adds no empty entry, because the loop
// stops when start reaches the end.
std::string RecipientAt(const std::string& recipients, int n) {
  if (n < 0) return {};
  std::size_t start = 0;
  for (int i = 0; start < recipients.size(); ++i) {
    // min turns a missing ';' into the end of the text, so a last entry without one is still read.
    const std::size_t end = std::min(recipients.find(';', start), recipients.size());
    if (i == n) return ExtractAddress(std::string_view(recipients).substr(start, end - start), true);
    start = end + 1;
  }
  return {};
}

bool FeatureAppliesToAddress(TAccessFeature feature, const std::string& address, const TAccountRecord* account) {
  try {
    const TServerSettings& settings = ServerSettings();
    const bool spam = feature == TAccessFeature::AntiSpam;
    const std::uint32_t mode = spam ? settings.AntiSpamAccessMode() : settings.ChallengeAccessMode();
    const std::string list = spam ? settings.AntiSpamAccessList() : settings.ChallengeAccessList();
    const std::string bare = LowerCase(Trim(address));
    std::string alias, domain;
    SplitAddress(bare, alias, domain);
    TAccountRecord found;
    // A given record counts as found, and no lookup is made.
    const bool known = account ? true : FindAccount(bare, found, true);
    const TAccountRecord& record = account ? *account : found;
    const std::uint8_t denied = spam ? kDeniedAntiSpam : kDeniedChallenge;
    const bool accountFlag = known && record.IsUser() && (record.ServiceFlags() & denied) == 0;
    TDomainRecord domainRecord;
    LoadDomainRecordByIndex(domainRecord, GetDomainIndex(domain, false));
    const bool domainFlag = spam ? domainRecord.DomainMIAS() : domainRecord.DomainChallengeResponse();
    // The list is searched only in list mode, the one case where its answer is used.
    const bool listed = (mode & 0xFE) == 2 && IsAddressListed(bare, list);
    return AccessModeApplies(mode, domainFlag, accountFlag, listed);
  } catch (...) {
    LogCaughtException("Reading an account's spam access mode");
    return false;
  }
}

namespace {

bool AppliesTo(TAccessFeature feature, TSMTPConnection& record, const TAccountRecord* account, bool all,
               bool extra) {
  const auto one = [&] {
    const std::string address =
        extra ? ExtractAddress(record.ExtraRecipient.str(), true) : RecipientAt(record.Recipients, record.CurrentRecipient);
    return FeatureAppliesToAddress(feature, address, account);
  };
  if (!all) return one();
  // CurrentRecipient is saved because one() reads it and the loop moves it.
  const std::uint16_t saved = record.CurrentRecipient;
  bool held = false;
  // Stops at the first recipient that holds. With no recipients the loop does not run and the
  // answer is false.
  for (std::uint16_t i = 0; i < record.RecipientCount && !held; ++i) {
    record.CurrentRecipient = i;
    held = one();
  }
  record.CurrentRecipient = saved;
  return held;
}

}  // namespace

bool AntiSpamAppliesTo(TSMTPConnection& record, const TAccountRecord* account, bool allRecipients,
                       bool extraRecipient) {
  return AppliesTo(TAccessFeature::AntiSpam, record, account, allRecipients, extraRecipient);
}

bool ChallengeAppliesTo(TSMTPConnection& record, const TAccountRecord* account, bool allRecipients,
                        bool extraRecipient) {
  return AppliesTo(TAccessFeature::Challenge, record, account, allRecipients, extraRecipient);
}
