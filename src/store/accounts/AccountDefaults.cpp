/*
 * Applies the name=value lines of an account-defaults text to an account or domain record.
 * LoadAccountDefaults picks the file, loads it and builds a typed record over the caller's bytes.
 * ApplyLines then walks the lines, looks each key up in kAccountKeys or kDomainKeys, and calls the
 * matching applier with the trimmed value and today's date. Unknown keys and lines with no value
 * leave the record as it is, and a later line for the same field overrides an earlier one. Several
 * appliers only OR bits in, so no line clears a bit the record already had.
 */
#include "store/accounts/AccountDefaults.h"

#include <cmath>

#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerPaths.h"

namespace {

// One name=value line as the appliers see it.
struct TDefaultValue {
  // Lines with an empty value never reach an applier, so "" is the only way to set a text to
  // empty.
  std::string Text;  // trimmed; "" for a value of two double quotes
  std::int64_t Number() const { return StrToNum(Text); }
  // Only the number 1 counts as on; 0, 2 and -1 all count as off.
  bool Flag() const { return Number() == 1; }
};

// Every applier gets today, the whole-day date that LoadAccountDefaults passes, though only the
// expiry keys use it.
template <class Record>
using TApplier = void (*)(Record& record, const TDefaultValue& value, double today);

template <class Record>
struct TDefaultKey {
  std::string_view Key;
  TApplier<Record> Apply;
};

// The keys whose names and targets cross are kept as they are: the files in
// use rely on them ("RespondWith=" sets the responder mode, the file is
// "RespondWithFile="; "AntiSpamIndex=" and "SpamFilter=" both set the
// black-and-white list mode; "IMAP4=" stores the mailbox type as given while
// "MailboxType=" maps the dialog's order onto the stored one).
using A = TAccountRecord;
// Each key is listed once, so what counts is the order of lines in the file: SpamFilter=1 after
// AntiSpamIndex=0 leaves mode 2, while the reverse order leaves 0.
constexpr TDefaultKey<A> kAccountKeys[] = {
    {"AntiSpamIndex", [](A& r, const TDefaultValue& v, double) { r.SetBWListMode(std::uint16_t(v.Number())); }},
    {"IMAP4", [](A& r, const TDefaultValue& v, double) { r.SetMailboxType(std::uint8_t(v.Number())); }},
    {"RespondWith", [](A& r, const TDefaultValue& v, double) { r.SetRespondMode(std::uint8_t(v.Number())); }},
    {"ValidityWarningFile", [](A& r, const TDefaultValue& v, double) { r.SetValidityWarningFile(v.Text); }},
    {"SpamFilter",
     [](A& r, const TDefaultValue& v, double) {
       // SpamFilter=0 leaves the mode as it was rather than clearing it.
       if (v.Flag()) r.SetBWListMode(2);
     }},
    {"ForwardTo", [](A& r, const TDefaultValue& v, double) { r.SetForwardTo(v.Text); }},
    {"MailboxType",
     [](A& r, const TDefaultValue& v, double) {
       // The dialog lists POP3, IMAP, IMAP and POP3; the record stores 0
       // POP3, 1 IMAP and POP3, 2 IMAP.
       switch (v.Number()) {
         case 0: r.SetMailboxType(0); break;
         // MailboxType=1, IMAP in the dialog, stores 2; any value above 2 is ignored.
         case 1: r.SetMailboxType(2); break;
         case 2: r.SetMailboxType(1); break;
         default: break;
       }
     }},
    {"LimitMailboxSize", [](A& r, const TDefaultValue& v, double) { r.SetLimitMailboxSize(v.Flag()); }},
    {"LimitMailboxSizeValue",
     [](A& r, const TDefaultValue& v, double) { r.SetMailboxSizeLimit(std::int32_t(v.Number())); }},
    {"MegabyteSendLimit",
     [](A& r, const TDefaultValue& v, double) { r.SetMegabyteSendLimit(std::uint16_t(v.Number())); }},
    {"NumberSendLimit",
     [](A& r, const TDefaultValue& v, double) { AccountNumberSendLimit(r, std::uint32_t(v.Number()), true); }},
    {"MaxMessageSize", [](A& r, const TDefaultValue& v, double) { r.SetMaxMessageSize(std::int32_t(v.Number())); }},
    {"LocalMailOnly",
     [](A& r, const TDefaultValue& v, double) {
       // The bit is only ever set here; a value of 0 does not clear it.
       if (v.Flag()) r.SetServiceFlags(r.ServiceFlags() | 0x01);
     }},
    {"DeleteMailOlder", [](A& r, const TDefaultValue& v, double) { r.SetDeleteMailOlder(v.Flag()); }},
    {"DeleteMailOlderValue",
     [](A& r, const TDefaultValue& v, double) { r.SetDeleteMailOlderValue(std::int32_t(v.Number())); }},
    {"IncomingCopy", [](A& r, const TDefaultValue& v, double) { r.SetIncomingCopy(v.Text); }},
    {"OutgoingCopy", [](A& r, const TDefaultValue& v, double) { r.SetOutgoingCopy(v.Text); }},
    {"Responder", [](A& r, const TDefaultValue& v, double) { r.SetRespondMode(std::uint8_t(v.Number())); }},
    {"RespondWithFile", [](A& r, const TDefaultValue& v, double) { r.SetRespondWith(v.Text); }},
    {"ExpiresIfInactive",
     [](A& r, const TDefaultValue& v, double) {
       // The value keeps its low 16 bits and fills the upper half, leaving the lower half 0: 30
       // stores 30 << 16 = 1966080, replacing the whole field.
       r.SetExpiryDays(static_cast<std::uint32_t>(static_cast<std::uint16_t>(v.Number())) << 16);
     }},
    {"DeleteAccountWhenExpired",
     [](A& r, const TDefaultValue& v, double) { r.SetDeleteAccountWhenExpired(v.Flag()); }},
    {"ExpiresInDays",
     [](A& r, const TDefaultValue& v, double today) {
       // today is a whole day number, so with today 45000 and ExpiresInDays=30 the account is
       // valid till day 45030 at midnight.
       r.SetValidTill(today + static_cast<double>(static_cast<std::int32_t>(v.Number())));
       r.SetExpiresOn(true);
     }},
    {"XEnvelopeTo", [](A& r, const TDefaultValue& v, double) { r.SetXEnvelopeTo(v.Flag()); }},
    {"NoMailingList", [](A& r, const TDefaultValue& v, double) { r.SetNoMailingList(v.Flag()); }},
    {"AuthMode", [](A& r, const TDefaultValue& v, double) { r.SetAuthMode(std::uint8_t(v.Number())); }},
    {"AuthModeValue", [](A& r, const TDefaultValue& v, double) { r.SetAuthModeValue(v.Text); }},
    // Services access: the stored bits deny a service, so a value other than
    // 1 (access) sets them; anti-virus is the one bit that switches
    // something on.
    {"ServicesAccessSMTP",
     [](A& r, const TDefaultValue& v, double) {
       // Only a value of exactly 1 grants access; 0, 2 or any other number sets the deny bit.
       if (!v.Flag()) r.SetServiceFlags(r.ServiceFlags() | 0x02);
     }},
    {"ServicesAccessPOP3IMAP",
     [](A& r, const TDefaultValue& v, double) {
       if (!v.Flag()) r.SetServiceFlags(r.ServiceFlags() | 0x04);
     }},
    {"ServicesAccessIM",
     [](A& r, const TDefaultValue& v, double) {
       if (!v.Flag()) r.SetServiceFlags(r.ServiceFlags() | 0x08);
     }},
    {"ServicesAccessAV",
     [](A& r, const TDefaultValue& v, double) {
       // Here the sense is reversed: a value of 1 sets the bit.
       if (v.Flag()) r.SetServiceFlags2(r.ServiceFlags2() | 0x01);
     }},
    {"ServicesAccessSIP",
     [](A& r, const TDefaultValue& v, double) {
       if (!v.Flag()) r.SetServiceFlags2(r.ServiceFlags2() | 0x02);
     }},
    {"ServicesAccessInstantAntiSpam",
     [](A& r, const TDefaultValue& v, double) {
       if (!v.Flag()) r.SetServiceFlags(r.ServiceFlags() | 0x20);
     }},
    {"ServicesAccessCalendar",
     [](A& r, const TDefaultValue& v, double) {
       if (!v.Flag()) r.SetServiceFlags(r.ServiceFlags() | 0x40);
     }},
    {"ServicesAccessWebMail",
     [](A& r, const TDefaultValue& v, double) {
       if (!v.Flag()) r.SetServiceFlags(r.ServiceFlags() | 0x10);
     }},
    {"ServicesAccessChallengeResponse",
     [](A& r, const TDefaultValue& v, double) {
       if (!v.Flag()) r.SetServiceFlags(r.ServiceFlags() | 0x80);
     }},
    {"SpamFolderMode", [](A& r, const TDefaultValue& v, double) { r.SetSpamFolderMode(std::uint8_t(v.Number())); }},
};

using D = TDomainRecord;
constexpr TDefaultKey<D> kDomainKeys[] = {
    {"AdministratorAlias", [](D& r, const TDefaultValue& v, double) { r.SetAdministratorAlias(v.Text); }},
    {"AdministratorEmail", [](D& r, const TDefaultValue& v, double) { r.SetAdministratorEmail(v.Text); }},
    {"InfoToAdmin", [](D& r, const TDefaultValue& v, double) { r.SetInfoToAdmin(v.Flag()); }},
    {"ForwardUnknown", [](D& r, const TDefaultValue& v, double) { r.SetForwardUnknown(std::uint8_t(v.Number())); }},
    {"ForwardUnknownTo", [](D& r, const TDefaultValue& v, double) { r.SetForwardUnknownTo(v.Text); }},
    {"DomainAdminLimit",
     [](D& r, const TDefaultValue& v, double) { r.SetDomainAdminLimit(std::uint16_t(v.Number())); }},
    {"DomainDiskQuota", [](D& r, const TDefaultValue& v, double) { r.SetDomainDiskQuota(std::int32_t(v.Number())); }},
    {"DomainMailboxSize",
     [](D& r, const TDefaultValue& v, double) { r.SetDomainMailboxSize(std::int32_t(v.Number())); }},
    {"DomainMBLimit", [](D& r, const TDefaultValue& v, double) { r.SetDomainMBLimit(std::int32_t(v.Number())); }},
    {"DomainNumberLimit",
     [](D& r, const TDefaultValue& v, double) { r.SetDomainNumberLimit(std::int32_t(v.Number())); }},
    {"DomainMaxMessageSize",
     [](D& r, const TDefaultValue& v, double) { r.SetDomainMaxMessageSize(std::int32_t(v.Number())); }},
    {"DomainMIAS", [](D& r, const TDefaultValue& v, double) { r.SetDomainMIAS(v.Flag()); }},
    {"DomainAV",
     [](D& r, const TDefaultValue& v, double) {
       // As with the account service bits, these are only added; DomainAV=0 leaves a bit that is
       // already set.
       if (v.Flag()) r.SetDomainServices(r.DomainServices() | kDomainServiceAntiVirus);
     }},
    {"DomainGW", [](D& r, const TDefaultValue& v, double) { r.SetDomainGW(v.Flag()); }},
    {"DomainIM", [](D& r, const TDefaultValue& v, double) { r.SetDomainIM(v.Flag()); }},
    {"DomainSIP",
     [](D& r, const TDefaultValue& v, double) {
       if (v.Flag()) r.SetDomainServices(r.DomainServices() | kDomainServiceSIP);
     }},
    {"DomainChallengeResponse", [](D& r, const TDefaultValue& v, double) { r.SetDomainChallengeResponse(v.Flag()); }},
    {"DomainExpiresInDays",
     [](D& r, const TDefaultValue& v, double today) {
       // The same whole-day date rule as ExpiresInDays for accounts.
       r.SetDomainExpiresOn(today + static_cast<double>(static_cast<std::int32_t>(v.Number())));
       r.SetDomainExpires(true);
     }},
    {"DeleteDomainWhenExpired", [](D& r, const TDefaultValue& v, double) { r.SetDeleteDomainWhenExpired(v.Flag()); }},
    {"DomainNotifyBeforeExpiration",
     [](D& r, const TDefaultValue& v, double) { r.SetDomainNotifyBeforeExpiration(v.Flag()); }},
    {"DomainNotifyBeforeExpirationValue",
     [](D& r, const TDefaultValue& v, double) { r.SetDomainNotifyBeforeExpirationValue(std::int32_t(v.Number())); }},
};

template <class Record, std::size_t N>
void ApplyLines(std::string_view text, const TDefaultKey<Record> (&keys)[N], Record& record, double today) {
  std::size_t start = 0;
  // Lines are split at \n only; text after the last newline is still read, and empty text reads
  // nothing.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = StripComments(std::string(text.substr(start, end - start)));
    start = end + 1;
    // The split is at the first =, so a value may itself contain = characters.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    TDefaultValue value{Trim(std::string_view(line).substr(equals + 1))};
    // The empty test comes before the "" test, so "Key=" skips the line while "Key=\"\"" clears a
    // text field.
    if (value.Text.empty()) continue;
    if (value.Text == "\"\"") value.Text.clear();
    const std::string key = Trim(std::string_view(line).substr(0, equals));
    for (const TDefaultKey<Record>& entry : keys) {
      if (SameText(entry.Key, key)) {
        entry.Apply(record, value, today);
        break;
      }
    }
  }
}

}  // namespace

void ApplyAccountDefaults(std::string_view text, TAccountRecord& record, double today) {
  ApplyLines(text, kAccountKeys, record, today);
}

void ApplyDomainDefaults(std::string_view text, TDomainRecord& record, double today) {
  ApplyLines(text, kDomainKeys, record, today);
}

// Prefers the domain's own defaults file when the domain has a config folder and that file's size
// reads as 0 or more, even over a given fileName. Failing that it takes fileName, and last the
// file in the server's config folder. With domain "Example.com" the folder is looked up for
// "example.com".
std::string AccountDefaultsFile(const std::string& domain, const std::string& fileName) {
  if (!domain.empty()) {
    const std::string folder = DomainConfigFolder(LowerCase(domain));
    if (!folder.empty()) {
      const std::string own = folder + std::string(kAccountDefaultsFileName);
      if (FileSizeOf(own) >= 0) return own;
    }
  }
  if (!fileName.empty()) return fileName;
  return ConfigFolder() + std::string(kAccountDefaultsFileName);
}

void LoadAccountDefaults(bool forAccount, const std::string& domain, std::span<std::uint8_t> record, bool fileGiven,
                         const std::string& fileName) {
  const std::size_t need = forAccount ? TAccountRecord::kSize : TDomainRecord::kSize;
  // A span shorter than the record's size is left untouched, because the record's bytes are copied
  // back to its front.
  if (record.size() < need) return;
  // With fileGiven the name is used as it is, so an empty name makes the load do nothing.
  const std::string file = fileGiven ? fileName : AccountDefaultsFile(domain, fileName);
  if (file.empty()) return;
  const std::string text = LoadFileToString(file);
  // Empty text, whatever the reason, leaves the record as it was.
  if (text.empty()) return;
  // Flooring drops the time of day, so expiry dates land at midnight.
  const double today = std::floor(LocalDateTimeNow());
  if (forAccount) {
    TAccountRecord account;
    // The appliers work on the typed record built over the first need bytes, and the copy below
    // writes the result back to the front of the caller's span.
    account.Overlay(record.first(need));
    ApplyAccountDefaults(text, account, today);
    std::copy(account.Bytes().begin(), account.Bytes().end(), record.begin());
  } else {
    TDomainRecord domainRecord;
    domainRecord.Overlay(record.first(need));
    ApplyDomainDefaults(text, domainRecord, today);
    std::copy(domainRecord.Bytes().begin(), domainRecord.Bytes().end(), record.begin());
  }
}
