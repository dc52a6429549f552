/*
 * Decides which controls of an account page are enabled, using one static table of rules keyed by
 * page kind. It also sets the services-access rows and anti-virus boxes from the server settings
 * and a domain record. ApplyAccountEnablingRules walks the table on each call, evaluates each
 * matching rule through AccountRuleHolds, which hands each term to TermHolds, and writes the
 * single result to every named target. The services part runs in two steps: ServiceAccessInputs
 * collects each service's access mode, state and domain choice, then ApplyServicesAccess asks
 * ServiceAccessState twice per row, once whether it is enabled and once which checked state a
 * disabled row shows.
 */
#include "accounts/pages/AccountEnablingRules.h"

#include "accounts/frame/AccountTreeRules.h"
#include "store/accounts/TDomainRecord.h"
#include "store/settings/TServerSettings.h"
#include "ui/UI.h"

namespace {

using T = TRuleTerm;

// Condition builders: On and Off test a check box, Row and NotRow test a combo's selected row, so
// each table entry reads as its condition.
TRuleCondition On(std::string_view c) { return {T::Checked, c}; }
TRuleCondition Off(std::string_view c) { return {T::Unchecked, c}; }
TRuleCondition Row(std::string_view c, int row) { return {T::ItemIndexIs, c, row}; }
TRuleCondition NotRow(std::string_view c, int row) { return {T::ItemIndexIsNot, c, row}; }
// A term with no control name, judged from the remoteMode flag rather than a control; only the
// mailing list's TestSQL rule uses it.
const TRuleCondition kLocal{T::NotRemote, {}};

// Rows of the combos the rules read.
constexpr int kDoNotRespond = 0, kRespondAfterPeriod = 3;
constexpr int kDomainAdministrator = 1;
constexpr int kPOP3 = 0;
constexpr int kStandardAuth = 0;
constexpr int kExecutable = 0;
// SendAllMail rows 0 and 3 both enable the list file edit (through `any`), but only row 0 enables
// its buttons.
constexpr int kMembersFromFile = 0, kMembersFromODBC = 1, kAllSystemUsers = 3;
constexpr int kSetToValue = 2;
constexpr int kNotProtected = 0;
// SRActiveBox rows: ExternalDomain is enabled on rows 0 and 1, SRValueEdit on rows 0 to 2, and any
// other row disables both.
constexpr int kForwardToAddress = 0, kForwardToDomain = 1, kForwardToHost = 2;

// Each entry is page kind, targets, `all` terms, optional `any` terms and an optional combo whose
// missing selection freezes the rule. Entries of one kind run in the order listed, so if two rules
// named the same target the later one would decide it.
std::vector<TAccountEnablingRule> MakeRules() {
  const int user = kPageUser, remote = kPageRemoteAccount, exec = kPageExecutable, notify = kPageNotification,
            list = kPageMailingList, route = kPageStaticRoute, server = kPageListServer, group = kPageGroup;
  // Shared by the four remote-account rules that require the domain POP box checked.
  const auto domainPOP = On("DomainPOP");
  return {
      {user, {"LimitSizeEdit"}, {On("LimitMailBox")}},
      {user, {"DeleteMailEdit"}, {On("DeleteMailOlderBox")}},
      {user, {"ForwardMailEdit", "ForwardOlderEdit"}, {On("ForwardMailBox")}},
      {user,
       {"ReplyFromEdit", "ReplyOnlyBox", "RespondWithEdit", "RespondEditButton", "RespondButView", "NoRespondFor",
        "RespondPeriodFrom", "RespondPeriodTo", "RespondFromBut", "RespondToBut"},
       {NotRow("RespondBox", kDoNotRespond)}},
      {user, {"RespondPeriodValue"}, {Row("RespondBox", kRespondAfterPeriod)}},
      {user, {"ValidTill", "ValidTillDate", "ValidityWarning"}, {On("AccountValid")}},
      {user, {"DeleteExpire"}, {}, {On("AccountValid"), {T::NumberAbove, "ExpireInactiveEdit", 0}}},
      {user, {"ValidityWarningEdit", "ValidityFileEdit", "ValdityButtonFile", "ValidityButtonView"},
       {On("ValidityWarning"), On("AccountValid")}},
      {user, {"DomainIndexButton"}, {Row("UserType", kDomainAdministrator)}},
      {user, {"SpamAdminUsers"}, {On("SpamAdmin")}},
      {user, {"MailBoxPathEdit", "AccountType"}, {On("MailBoxPathRadio")}},
      {user, {"RemoteAddressEdit"}, {On("RemoteAddressRadio")}},
      {user, {"IMAPSettingButton"}, {On("MailBoxPathRadio"), NotRow("AccountType", kPOP3)}},
      {user, {"PassEdit", "ConfirmEdit", "GenPassButton"}, {Row("AuthMode", kStandardAuth)}},
      {user, {"AuthModeValueEdit"}, {NotRow("AuthMode", kStandardAuth)}},

      // The remote account page's "Headers...", "Domains..." and "Routing..."
      // are the view buttons of its three list files.
      {remote, {"DoNames", "XEnvelopeTo", "NoReceived"}, {domainPOP}},
      {remote, {"OtherRAHeader", "RemoteHeadersView"}, {domainPOP, On("XEnvelopeTo")}},
      {remote, {"IfEmailMatch"}, {domainPOP, On("DoNames")}},
      {remote, {"StopParsingReceived"}, {domainPOP, Off("NoReceived")}},
      {remote, {"RemoteDeleteOlder", "RemoteDeleteCount"}, {On("LeaveBox")}},
      {remote, {"ConvertDomainName", "RemoteDomainsView"}, {On("ConvertDomainNameBox")}},
      {remote, {"EmaiLAddrRouteButton", "RemoteRoutingView"}, {On("EmailAddressRouting")}},

      {exec, {"ParameterEdit", "ParamButton"}, {Row("ExecType", kExecutable)}},
      {notify, {"SMSSendBox", "SMSFilterButton"}, {On("SMSFilterRadio")}},

      {list, {"MailODBCButton", "SQLQuery"}, {Row("SendAllMail", kMembersFromODBC)}},
      {list, {"TestSQL"}, {Row("SendAllMail", kMembersFromODBC), kLocal}},
      {list, {"ListFileEdit"}, {}, {Row("SendAllMail", kMembersFromFile), Row("SendAllMail", kAllSystemUsers)}},
      // "..." and "List File..." of the list file.
      {list, {"ListFileButton", "ListFileBrowse", "ListFileView"}, {Row("SendAllMail", kMembersFromFile)}},
      {list, {"SetFromValue"}, {Row("FromMailType", kSetToValue)}},
      {list, {"SetReplyToEdit"}, {Row("ReplyToMailType", kSetToValue)}},
      {list, {"ModeratedPasswordEdit"}, {NotRow("MailType", kNotProtected)}},
      {list, {"CopyToOwner"}, {Row("MailType", kNotProtected)}},
      {list, {"MaxMailListSizeEdit"}, {On("MaxMailListSize")}},

      {route, {"ExternalDomain"}, {}, {Row("SRActiveBox", kForwardToAddress), Row("SRActiveBox", kForwardToDomain)},
       "SRActiveBox"},
      {route, {"SRValueEdit"}, {},
       {Row("SRActiveBox", kForwardToAddress), Row("SRActiveBox", kForwardToDomain), Row("SRActiveBox", kForwardToHost)},
       "SRActiveBox"},
      {route, {"FiltersShowButton"}, {On("DefaultFilterRadio")}},
      {route, {"ExternalFilterEdit", "ExternalFilterButton", "StaticExecType"}, {On("ExternalFilterRadio")}},
      {server, {"ListServPassword"}, {On("ModeratedListServer")}},
      {group, {"GroupPass"}, {NotRow("GroupPassbox", kNotProtected)}},
  };
}

// A null component or one that is not a control yields null from dynamic_cast and is skipped, so a
// target absent from the page is left out without error.
void SetEnabled(ui::TComponent* c, bool enabled) {
  if (auto* control = dynamic_cast<ui::TControl*>(c)) control->SetEnabled(enabled);
}

}  // namespace

const std::vector<TAccountEnablingRule>& AccountEnablingRules() {
  // Function-local static: built on the first call and reused afterwards; the string_views in it
  // refer to string literals, which live for the whole program.
  static const std::vector<TAccountEnablingRule> rules = MakeRules();
  return rules;
}

// Every `all` term must hold; an empty `any` adds nothing, otherwise one of its terms must hold
// too. Example: DeleteExpire has no `all` terms, so it is enabled when AccountValid is checked or
// ExpireInactiveEdit is above 0.
bool AccountRuleHolds(const TAccountEnablingRule& rule, ui::TComponent* root, bool remoteMode) {
  for (const TRuleCondition& term : rule.all)
    if (!TermHolds(term, root, remoteMode)) return false;
  if (rule.any.empty()) return true;
  for (const TRuleCondition& term : rule.any)
    if (TermHolds(term, root, remoteMode)) return true;
  return false;
}

void ApplyAccountEnablingRules(int pageKind, ui::TComponent* root, bool remoteMode) {
  if (!root) return;
  for (const TAccountEnablingRule& rule : AccountEnablingRules()) {
    if (rule.pageKind != pageKind) continue;
    // When the named combo is found with ItemIndex -1 the rule is skipped and its targets keep
    // their last state; if the combo is not found the rule runs as usual.
    if (!rule.keepWithoutRow.empty()) {
      auto* combo = dynamic_cast<ui::TComboBox*>(root->FindComponent(rule.keepWithoutRow));
      if (combo && combo->ItemIndex() < 0) continue;
    }
    // Evaluated once per rule and then applied to each target, so all targets of one rule switch
    // together.
    const bool state = AccountRuleHolds(rule, root, remoteMode);
    for (std::string_view name : rule.targets) SetEnabled(root->FindComponent(name), state);
  }
}

// -- Services access -----------------------------------------------------------

bool ServiceAccessState(int accessMode, bool serviceOn, bool accountList, bool enabledQuery, bool domainChoice) {
  // Only the low byte counts: 0x105 becomes 5, whose bit 0 is set, and 5 & ~1 = 4 selects case 4.
  const int mode = accessMode & 0xFF;
  // Each mode gives a row that is open (enabled while the service is on,
  // else disabled and unchecked) or fixed (disabled, showing `fixed`).
  auto open = [&] { return enabledQuery ? serviceOn : false; };
  // open: enabled exactly when the service is on, and unchecked whenever it is disabled. fixed:
  // never enabled; `shown` is the checked state the disabled row is given.
  auto fixed = [&](bool shown) { return enabledQuery ? false : shown; };
  // Bit 0 clear: every list gets a disabled row that is checked exactly when the service is on.
  if ((mode & 1) == 0) return fixed(serviceOn);
  switch (mode & ~1) {
    case 0: return open();
    case 2: return fixed(serviceOn);
    // Example with mode 5 on the user list, service on, domain choice clear: fixed(true && false)
    // gives a disabled, unchecked row; on the domain list the same mode gives open().
    case 4: return accountList ? fixed(serviceOn && domainChoice) : open();
    case 8: return accountList ? open() : fixed(serviceOn);
    // Any other value, such as 6 or 0x0A, is disabled on both lists and shows the service checked
    // only on the domain list.
    default: return fixed(!accountList && serviceOn);
  }
}

std::array<TServiceAccessInput, 6> ServiceAccessInputs(const TServerSettings& s, const TDomainRecord* domain,
                                                       bool spamChallenge) {
  // Without a domain record there are no service bits, so the anti-virus and SIP choices read as
  // clear, as the other four do through `domain &&`.
  const std::uint8_t services = domain ? domain->DomainServices() : 0;
  const bool spamOn = s.SpamEngineActive();
  // Entries follow the header's order; the last two numbers are the rows in DomainServicesAccess
  // and ServicesAccessList. GroupWare and Instant Messaging sit at rows 4 and 3 (7 and 6), not in
  // table order, so the row numbers, not the array index, place each service.
  return {{
      {"Anti-Virus", s.AVAccessMode(), s.AVEnginesActive() && s.AVActive(),
       (services & kDomainServiceAntiVirus) != 0, 0, 3},
      {"Anti-Spam", s.AntiSpamAccessMode(), spamOn, domain && domain->DomainMIAS(), 1, 4},
      {"Challenge Response", s.ChallengeAccessMode(), spamOn && spamChallenge,
       domain && domain->DomainChallengeResponse(), 2, 5},
      {"GroupWare", s.GroupWareAccessMode(), !s.GroupWareDisabled(), domain && domain->DomainGW(), 4, 7},
      {"Instant Messaging", s.IMAccessMode(), !s.IMDisabled(), domain && domain->DomainIM(), 3, 6},
      {"SIP", static_cast<int>(s.SIPAccessMode() & 0xFF), s.SIPActive(), (services & kDomainServiceSIP) != 0, 5,
       8},
  }};
}

void ApplyServicesAccess(ui::TComponent* root, const std::array<TServiceAccessInput, 6>& inputs) {
  if (!root) return;
  auto apply = [&](std::string_view listName, bool accountList) {
    auto* list = dynamic_cast<ui::TCheckListBox*>(root->FindComponent(listName));
    if (!list) return;
    for (const TServiceAccessInput& in : inputs) {
      const int row = accountList ? in.AccountRow : in.DomainRow;
      // Rows past the list's count are skipped, so a shorter list takes only the services it has.
      if (row >= list->Count()) continue;
      const bool enabled = ServiceAccessState(in.AccessMode, in.On, accountList, true, in.DomainChoice);
      list->SetItemEnabled(row, enabled);
      // Only a disabled row is forced to the shown state; an enabled row keeps what the page's
      // fill set.
      if (!enabled) list->SetChecked(row, ServiceAccessState(in.AccessMode, in.On, accountList, false, in.DomainChoice));
    }
  };
  apply("DomainServicesAccess", false);
  apply("ServicesAccessList", true);
  // The other kinds' "Anti-Virus" boxes follow the user list's row.
  const TServiceAccessInput& av = inputs[0];
  // inputs[0] is anti-virus by ServiceAccessInputs' order; the boxes use the user-list answer
  // (accountList true) both for enabled and for the shown state.
  const bool enabled = ServiceAccessState(av.AccessMode, av.On, true, true, av.DomainChoice);
  const bool shown = ServiceAccessState(av.AccessMode, av.On, true, false, av.DomainChoice);
  for (std::string_view name : kAntiVirusBoxes) {
    auto* box = dynamic_cast<ui::TCheckBox*>(root->FindComponent(name));
    if (!box) continue;
    box->SetEnabled(enabled);
    if (!enabled) box->SetChecked(shown);
  }
}
