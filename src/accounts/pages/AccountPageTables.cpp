// The tables of the account pages: for each kind, in the order of the
// record, the field, its conversion and the controls that show it. The
// conversions are those of AccountPageTables.h; a combo whose rows do not
// stand for the stored values in order names its values here.
#include "accounts/frame/AccountTreeRules.h"
#include "accounts/pages/AccountPageTables.h"

namespace {

using C = TBindConversion;
using F = TAccountFieldId;
using R = TRemoteAccountFieldId;
using V = std::span<const std::uint8_t>;

// Builds a row that binds one field to up to four controls. Control names that are left out stay
// empty, and the row's members after the names keep TBindingRow's defaults. The helper is
// constexpr so that the tables below can be constant arrays.
template <class Id>
constexpr TBindingRow<Id> Row(Id field, C conversion, std::string_view a = {}, std::string_view b = {},
                              std::string_view c = {}, std::string_view d = {}) {
  return TBindingRow<Id>{field, conversion, {a, b, c, d}};
}
// Binds two record fields through one conversion. `second` fills the member that follows the
// control names, where Row leaves the default and the literal rows pass F::Count. At least one
// control name is required, because `a` has no default.
template <class Id>
constexpr TBindingRow<Id> Pair(Id field, Id second, C conversion, std::string_view a, std::string_view b = {},
                               std::string_view c = {}, std::string_view d = {}) {
  // The members after `second` keep their defaults, so a Pair row carries no value list.
  return TBindingRow<Id>{field, conversion, {a, b, c, d}, second};
}
// A row whose controls stand for the values `values` (rows of a combo,
// radios, or bits of check boxes); `other` as TControlRow::otherRow.
template <class Id>
constexpr TBindingRow<Id> Values(Id field, C conversion, V values, std::int8_t other, std::string_view a,
                                 std::string_view b = {}, std::string_view c = {}) {
  // Passes Id::Count as the second field and 0 for the member after it, so a value row binds a
  // single field. At most three control names fit, because the fourth slot is always empty.
  // `values` views one of the static arrays below, so the view lasts as long as the program.
  return TBindingRow<Id>{field, conversion, {a, b, c, {}}, Id::Count, 0, values, other};
}

// The user page.
constexpr TAccountControlRow kUserRows[] = {
    Row(F::BWListMode, C::Active, "UserBW"),
    Row(F::FullName, C::Description, "NameEdit"),
    Row(F::Aliases, C::AliasesAndNumbers, "UserAliasEdit", "SIPEdit"),
    Row(F::Mailbox, C::Underscore, "MailboxEdit"),
    Row(F::AccountState, C::AccountState, "AccountDisabled"),
    Row(F::ExpiresOn, C::Check, "AccountValid"),
    Row(F::ValidTill, C::Date, "ValidTill"),
    Row(F::XEnvelopeTo, C::Check, "XEnvelopeToBox"),
    Row(F::NotifyBeforeExpiration, C::Check, "ValidityWarning"),
    Row(F::ExpiryDays, C::TwoWords, "ValidityWarningEdit", "ExpireInactiveEdit"),
    Row(F::AuthMode, C::ItemIndex, "AuthMode"),
    Row(F::MailboxType, C::MailboxType, "AccountType"),
    Row(F::IMAPRules, C::Held),
    Row(F::MaxMessageSize, C::KBtoMB, "MaxMessageSize"),
    Row(F::SpamAdmin, C::Check, "SpamAdmin"),
    Row(F::SpamFolderMode, C::ItemIndex, "SpamFolderMode"),
    Row(F::ETRNAccount, C::Check, "ETRNBox"),
    Row(F::DeleteAccountWhenExpired, C::Check, "DeleteExpire"),
    Pair(F::NullMailbox, F::UseRemoteAddress, C::MailboxRadios, "NULLBox", "RemoteAddressRadio", "MailBoxPathRadio"),
    TAccountControlRow{F::Password, C::Password, {"PassEdit", "ConfirmEdit"}, F::Count, 0b01},
    Row(F::AuthModeValue, C::Text, "AuthModeValueEdit"),
    Pair(F::NumberSendLimitHigh, F::NumberSendLimitLow, C::NumberSendLimit, "NumberSendLimit"),
    Pair(F::DomainAdmin, F::Administrator, C::UserType, "UserType"),
    Row(F::MegabyteSendLimit, C::Number, "MBSendLimit"),
    Row(F::MailboxFolder, C::Folder, "MailBoxPathEdit"),
    Row(F::AlternateEmail, C::Text, "AltEmail"),
    Row(F::LimitMailboxSize, C::Check, "LimitMailBox"),
    Row(F::MailboxSizeLimit, C::KBtoMBRounded, "LimitSizeEdit"),
    Row(F::ReplyOnlyIfToMe, C::Check, "ReplyOnlyBox"),
    TAccountControlRow{F::RespondMode, C::Responder, {"RespondBox", "RespondPeriodValue"}, F::Count, 0b01},
    Pair(F::ServiceFlags, F::ServiceFlags2, C::ServicesAccess, "ServicesAccessList", "SendLocalOnly"),
    Row(F::ForwardTo, C::Text, "ForwardToEditA"),
    Row(F::RespondWith, C::RespondWith, "RespondWithEdit", "RespondPeriodFrom", "RespondPeriodTo"),
    Row(F::ReplyFrom, C::Text, "ReplyFromEdit"),
    Row(F::IncomingCopy, C::Text, "IncommingMailEdit"),
    Row(F::OutgoingCopy, C::Text, "OutgoingMailEdit"),
    Row(F::ValidityWarningFile, C::Text, "ValidityFileEdit"),
    Row(F::DeleteMailOlder, C::Check, "DeleteMailOlderBox"),
    Row(F::DeleteMailOlderValue, C::Number, "DeleteMailEdit"),
    Row(F::ForwardMailOlder, C::Check, "ForwardMailBox"),
    Row(F::ForwardMailOlderValue, C::Number, "ForwardMailEdit"),
    Row(F::ForwardOlderTo, C::Text, "ForwardOlderEdit"),
    Row(F::RemoteAddress, C::Text, "RemoteAddressEdit"),
};

// Originator combos ("Blank", "Sender", "Owner" or "From"): any stored value
// but 0 and 1 shows the third row.
constexpr std::uint8_t kOriginator[] = {0, 1, 2};
// The mailing list's member source rows: text file, database, the domain's
// users, all users, domain administrators, administrators.
constexpr std::uint8_t kMemberSources[] = {0, 5, 1, 2, 3, 4};
// Default rights rows: receive & post, digest receive & post, receive only,
// digest receive only, post only.
constexpr std::uint8_t kDefaultRights[] = {0, 7, 1, 5, 2};
// Join and leave notifications: bits 0 and 1.
constexpr std::uint8_t kNotifyBits[] = {0, 1};
// List server commands denied: BL, WL, Vacation/NoVacation.
constexpr std::uint8_t kCommandDenyBits[] = {1, 2, 3};
// Public folder rights rows: read; read, write; read, write, modify;
// read, write, modify, delete; owner.
constexpr std::uint8_t kFolderRights[] = {0, 3, 4, 1, 2};
// Static route actions: forward to address, domain, host; deliver to this
// domain (stored 4); delete (stored 3).
constexpr std::uint8_t kRouteActions[] = {0, 1, 2, 4, 3};
// The static route's external filter types: executable, stdcall library,
// cdecl library, URL, stored in another order than the executable page's.
constexpr std::uint8_t kExternalFilterTypes[] = {2, 0, 1, 3};
// Filter radios of the static route: "All", "Filter", "External", asked in
// that order on store.
constexpr std::uint8_t kRouteFilterModes[] = {2, 0, 1};
// Filter radios of the notification: "All" 0, "Filter" 2.
constexpr std::uint8_t kNotifyFilterModes[] = {0, 2};
// Protocol radios of the remote account: IMAP4 1, POP3 0; stored from
// IMAP4, so nothing checked stores POP3.
constexpr std::uint8_t kRemoteProtocols[] = {1, 0};

// The group page. FullName feeds two controls through Description, and Aliases goes through
// C::Text where most other kinds use C::Underscore. The Held rows name no control. GWRights row i
// stands for kFolderRights[i]: a stored 3 selects row 1 ("read, write") and a stored 1 selects row
// 3.
constexpr TAccountControlRow kGroupRows[] = {
    Row(F::BWListMode, C::Active, "GroupBW"),
    Row(F::FullName, C::Description, "GroupName", "GroupDesc"),
    Row(F::ServiceFlags2, C::AntiVirus, "GroupAV"),
    Row(F::Aliases, C::Text, "GroupAlias"),
    Row(F::MembersSource, C::FirstPart, "GroupFile"),
    Row(F::HeaderFile, C::Held),
    Row(F::FooterFile, C::Held),
    Pair(F::ClientModerated, F::ServerModerated, C::Moderation, "GroupPassbox"),
    Row(F::ModeratedPassword, C::Text, "GroupPass"),
    Row(F::PublicFolder, C::Check, "GroupShared"),
    Values(F::PublicFolderRights, C::DigitMapped, kFolderRights, -1, "GWRights"),
};

// The mailing list page. The MembersSource row is written out because it needs a second field
// (MembersFrom), a value list and four controls, and neither Pair nor Values takes all of these.
// Through kMemberSources, row 1 (database) stands for a stored 5, and rows 2 to 5 stand for 1 to
// 4. NotifyJoin takes bit 0 of NotifyMembership and NotifyLeave takes bit 1. In DefaultRights, row
// 1 stands for 7 and row 3 for 5. ListFlags goes through C::Active here, while the list server
// page reads the same field as deny bits.
constexpr TAccountControlRow kMailingListRows[] = {
    Row(F::BWListMode, C::Active, "ListBW"),
    Row(F::FullName, C::Description, "MailDescEdit"),
    Row(F::ServiceFlags2, C::AntiVirus, "MailListAVScanning"),
    Row(F::Aliases, C::Underscore, "AliasMailEdit"),
    Row(F::Owner, C::Text, "OwnerEdit"),
    Row(F::CopyToOwner, C::Check, "CopyToOwner"),
    Row(F::DigestList, C::Check, "SetListOwner"),
    TAccountControlRow{F::MembersSource, C::MemberSource, {"SendAllMail", "ListFileEdit", "SQLQuery", "AllowEdit"},
                       F::MembersFrom, 0, kMemberSources},
    Row(F::SendToSender, C::Check, "SendToSender"),
    Row(F::SubscriptionFiles, C::TwoParts, "SubListFileEdit", "LeaveEdit"),
    Row(F::HeaderFile, C::Held),
    Row(F::FooterFile, C::Held),
    Pair(F::ClientModerated, F::ServerModerated, C::Moderation, "MailType"),
    Row(F::ModeratedPassword, C::Text, "ModeratedPasswordEdit"),
    Row(F::DenyEXPN, C::Check, "DenyEXPNList"),
    Row(F::LimitMessageSize, C::Check, "MaxMailListSize"),
    Row(F::MaxMessageSizeKB, C::Number, "MaxMailListSizeEdit"),
    Pair(F::HeaderValueMode, F::SenderHeaderMode, C::HeaderCoding, "FromMailType", "ReplyToMailType", "SetFromValue",
         "SetReplyToEdit"),
    Row(F::MembersOnly, C::Check, "MembersOnly"),
    Row(F::SubjectAndHeaders, C::SubjectHeaders, "AddToSubject", "AddHeaders"),
    Row(F::ProcessVariables, C::Check, "ProcessVariables"),
    Values(F::ListSender, C::Mapped, kOriginator, 2, "MailListSender"),
    Row(F::SeparateTo, C::Check, "SeparateTo"),
    Values(F::NotifyMembership, C::BitBoxes, kNotifyBits, -1, "NotifyJoin", "NotifyLeave"),
    Row(F::RemoveDead, C::Check, "RemoveDead"),
    Values(F::DefaultRights, C::Mapped, kDefaultRights, -1, "DefaultRights"),
    Row(F::MaxBatch, C::Number, "MaxBatchLimit"),
    Row(F::ListFlags, C::Active, "FieldsODBC"),
};

// The list server page. ListFlags is read as bits here: ListBL is bit 1, ListWL bit 2 and
// ListVacation bit 3, so bit 0 has no control on this page. ListSender uses the same originator
// mapping as the mailing list, with other 2. Each Allow field has its own check box.
constexpr TAccountControlRow kListServerRows[] = {
    Row(F::BWListMode, C::Active, "ListServBW"),
    Row(F::FullName, C::Description, "ListServDesc"),
    Row(F::ServiceFlags2, C::AntiVirus, "ListServAVScanning"),
    Row(F::Aliases, C::Underscore, "ListServAliasEdit"),
    Row(F::Owner, C::Text, "ListServOwner"),
    Row(F::Confirmation, C::ItemIndex, "ListServConfirmed"),
    Row(F::ListFile, C::Text, "ListServerListFile"),
    Row(F::Moderated, C::Check, "ModeratedListServer"),
    Row(F::ModeratedPassword, C::Text, "ListServPassword"),
    Row(F::SuppressResponses, C::Check, "SuppressList"),
    Row(F::HelpFile, C::Text, "ListServHelpEdit"),
    Row(F::AllowJoin, C::Check, "JoinL"),
    Row(F::AllowLeave, C::Check, "LeaveL"),
    Row(F::AllowLists, C::Check, "ListsL"),
    Row(F::AllowWhich, C::Check, "WhichL"),
    Row(F::AllowReview, C::Check, "ReviewL"),
    Row(F::ListCommandInSubject, C::Check, "SubjectBox"),
    Values(F::ListSender, C::Mapped, kOriginator, 2, "ListServOriginator"),
    Values(F::ListFlags, C::DenyBits, kCommandDenyBits, -1, "ListBL", "ListWL", "ListVacation"),
};

// The executable page. Every account table except the user's opens with BWListMode, FullName,
// ServiceFlags2 through C::AntiVirus, and Aliases. ExecType goes through C::ItemIndex, so its
// combo row is the stored type itself. The static route's RouteExecType, in contrast, maps through
// kExternalFilterTypes, where row 0 stores 2 and rows 1 and 2 store 0 and 1.
constexpr TAccountControlRow kExecutableRows[] = {
    Row(F::BWListMode, C::Active, "ExecBW"),
    Row(F::FullName, C::Description, "DescExecEdit"),
    Row(F::ServiceFlags2, C::AntiVirus, "ExecutableAVScanning"),
    Row(F::Aliases, C::Underscore, "AliasExecEdit"),
    Row(F::Application, C::Text, "ApplicationEdit"),
    Row(F::Parameters, C::Text, "ParameterEdit"),
    Row(F::CopyForwardTo, C::Text, "CopyForwardEdit"),
    Row(F::ExecType, C::ItemIndex, "ExecType"),
    Row(F::ExecPassword, C::Text, "ExecPass"),
};

// The static route page. RouteAction's combo swaps the last two values: row 3 stores 4 and row 4
// stores 3. The filter radios stand for 2, 0 and 1, so a stored 2 checks RouteAll, 0 checks
// DefaultFilterRadio and 1 checks ExternalFilterRadio. RouteFilterFile is held and has no control.
constexpr TAccountControlRow kStaticRouteRows[] = {
    Row(F::BWListMode, C::Active, "StaticBW"),
    Row(F::FullName, C::Description, "SRDescEdit"),
    Row(F::ServiceFlags2, C::AntiVirus, "StaticRouteAVScanning"),
    Row(F::Aliases, C::Underscore, "SRAliasEdit"),
    Values(F::RouteAction, C::Mapped, kRouteActions, -1, "SRActiveBox"),
    Row(F::RouteValue, C::Text, "SRValueEdit"),
    Row(F::RouteFilterFile, C::Held),
    Values(F::RouteFilterMode, C::Radios, kRouteFilterModes, -1, "RouteAll", "DefaultFilterRadio",
           "ExternalFilterRadio"),
    Row(F::ExternalFilter, C::Text, "ExternalFilterEdit"),
    Row(F::RouteForward, C::Check, "ExternalDomain"),
    Row(F::RouteForwardTo, C::Text, "SRSaveTo"),
    Values(F::RouteExecType, C::Mapped, kExternalFilterTypes, -1, "StaticExecType"),
};

// The notification page. Its filter radios take other 1, so a stored value that is neither 0 nor 2
// is shown on SMSFilterRadio, the second radio. NotifyCount goes through C::AtLeastOne rather than
// C::Number. NotifyFromMode shares kOriginator with the list pages. NotifyFilterFile is held and
// has no control, like the static route's filter file.
constexpr TAccountControlRow kNotificationRows[] = {
    Row(F::BWListMode, C::Active, "NotifyBW"),
    Row(F::FullName, C::Description, "SMSDescEdit"),
    Row(F::ServiceFlags2, C::AntiVirus, "NotifyAVScanning"),
    Row(F::Aliases, C::Underscore, "SMSAliasEdit"),
    Row(F::NotifyTo, C::Text, "SMSToEdit"),
    Row(F::InsertIntoSubject, C::Check, "SMSIntoSubject"),
    Row(F::NotifyMaxSize, C::Number, "SMSSizeEdit"),
    Row(F::IncludeTo, C::Check, "SMSTo"),
    Row(F::IncludeFrom, C::Check, "SMSFrom"),
    Row(F::IncludeSubject, C::Check, "SMSSubject"),
    Row(F::IncludeBody, C::Check, "SMSBody"),
    Row(F::IncludeDate, C::Check, "SMSDateTime"),
    Values(F::NotifyFilterMode, C::Radios, kNotifyFilterModes, 1, "SMSAllRadio", "SMSFilterRadio"),
    Row(F::NotifySend, C::Check, "SMSSendBox"),
    Row(F::NotifyForward, C::Text, "SMSForward"),
    Values(F::NotifyFromMode, C::Mapped, kOriginator, 2, "SMSFromComboBox"),
    Row(F::NotifyCount, C::AtLeastOne, "SMSCountEdit"),
    Row(F::NotifyFilterFile, C::Held),
    Row(F::NotifySubject, C::Text, "SubjectNEdit"),
    Row(F::NotifyBody, C::Text, "BodyNEdit"),
    Row(F::NotifyTextFile, C::Text, "TextFileNEdit"),
    Row(F::NotifyFrom, C::Text, "SMSFromEdit"),
    Row(F::NotifyIM, C::Check, "NotifyIM"),
};

// The catalog page. As on the group page, Aliases goes through C::Text rather than C::Underscore.
// CatalogFile is held and has no control. CatalogOriginator maps through kOriginator with other 2,
// like the list pages' sender combos.
constexpr TAccountControlRow kCatalogRows[] = {
    Row(F::BWListMode, C::Active, "CatalogBW"),
    Row(F::FullName, C::Description, "CatalogDescription"),
    Row(F::ServiceFlags2, C::AntiVirus, "CatalogAVScan"),
    Row(F::Aliases, C::Text, "CatalogAlias"),
    Row(F::CatalogFile, C::Held),
    Values(F::CatalogOriginator, C::Mapped, kOriginator, 2, "CatalogOriginator"),
    Row(F::CatalogGet, C::Check, "CatalogGet"),
    Row(F::CatalogDir, C::Check, "CatalogDir"),
    Row(F::CatalogCommandInSubject, C::Check, "CatalogCommand"),
    Row(F::CatalogPassword, C::Text, "CatalogPass"),
    Row(F::CatalogSendTo, C::Check, "CatalogSendTo"),
};

// The remote account page. The data file, the folder and the owning domain
// have no control: the page sets them itself on store.
constexpr TRemoteControlRow kRemoteRows[] = {
    Row(R::RemoteName, C::Text, "RemoteNameEdit"),
    Row(R::RemoteForwardTo, C::Text, "RemoteForward"),
    Row(R::RemoteServer, C::Text, "POP3Edit"),
    Row(R::RemoteUser, C::Text, "UserNEdit"),
    Row(R::DomainPOP, C::Check, "DomainPOP"),
    Row(R::ForwardExtraCopy, C::Text, "ForwardExtra"),
    Row(R::IfEmailMatch, C::Text, "IfEmailMatch"),
    Values(R::RemoteIMAP, C::Radios, kRemoteProtocols, 1, "RAIMAP", "RAPOP3"),
    Row(R::NoReceived, C::Check, "NoReceived"),
    Row(R::ParseHeaders, C::Check, "XEnvelopeTo"),
    Row(R::NoRealNames, C::InverseCheck, "DoNames"),
    Row(R::RemotePassword, C::Text, "PasswordEdit"),
    Row(R::RemoteTLS, C::ItemIndex, "RemoteSSL"),
    Row(R::StopParsingReceived, C::Check, "StopParsingReceived"),
    Row(R::ConvertDomainNames, C::Check, "ConvertDomainNameBox"),
    Row(R::AddressRouting, C::Check, "EmailAddressRouting"),
    Row(R::Dedupe, C::Check, "DedupeBox"),
    Row(R::DeleteOlderDays, C::Number, "RemoteDeleteOlder"),
    Row(R::DeleteAboveCount, C::Number, "RemoteDeleteCount"),
    Row(R::UseAPOP, C::Check, "APOPBox"),
    Row(R::LeaveOnServer, C::Check, "LeaveBox"),
};

}  // namespace

// Exported views of the tables above, whose arrays are in the anonymous namespace. Each span takes
// its length from its array, so adding or removing a row needs no change here. Both the spans and
// their rows are const, so callers can read the rows but not edit them.
const std::span<const TAccountControlRow> kUserPageControls{kUserRows};
const std::span<const TAccountControlRow> kGroupPageControls{kGroupRows};
const std::span<const TAccountControlRow> kMailingListPageControls{kMailingListRows};
const std::span<const TAccountControlRow> kListServerPageControls{kListServerRows};
const std::span<const TAccountControlRow> kExecutablePageControls{kExecutableRows};
const std::span<const TAccountControlRow> kStaticRoutePageControls{kStaticRouteRows};
const std::span<const TAccountControlRow> kNotificationPageControls{kNotificationRows};
const std::span<const TAccountControlRow> kCatalogPageControls{kCatalogRows};
// The remote page's table uses its own row type, keyed by TRemoteAccountFieldId, so
// AccountPageControls cannot return it. This span is the only way to reach kRemoteRows from
// outside this file.
const std::span<const TRemoteControlRow> kRemoteAccountPageControls{kRemoteRows};

// Maps a page kind to its table by returning the matching exported span, so both name the same
// rows.
std::span<const TAccountControlRow> AccountPageControls(int pageKind) {
  switch (pageKind) {
    case kPageUser: return kUserPageControls;
    case kPageExecutable: return kExecutablePageControls;
    case kPageNotification: return kNotificationPageControls;
    case kPageMailingList: return kMailingListPageControls;
    case kPageStaticRoute: return kStaticRoutePageControls;
    case kPageCatalog: return kCatalogPageControls;
    case kPageListServer: return kListServerPageControls;
    case kPageGroup: return kGroupPageControls;
    // Any kind not listed, including an unknown value, gets a span of size 0, so a loop over the
    // result binds no control.
    default: return {};
  }
}
