#pragma once
// The account pages' enabling rules: which control of a page is enabled
// depends on other controls of the same page. One table holds every rule of
// every page kind, in the terms of the settings pages' rules
// (ConfigChangeRules.h); ApplyAccountEnablingRules evaluates the rules of
// one kind in table order each time a control of the page changes
// (TFrameAccounts::UserChange) and once after an account is opened.
//
// Targets and condition controls are found by name among the components of
// `root` (the accounts frame); a target that is not there is skipped, a
// condition control that is not there counts as unchecked and empty. A rule
// holds when every `all` term holds and, when `any` is not empty, at least
// one of its terms. A rule with `keepWithoutRow` leaves its targets as they
// are while that combo has no row selected.
//
// The services-access part: ServiceAccessState is the rule that decides,
// from a service's access mode, whether the service is on and the domain's
// own choice, whether a row of the domain page's or the user page's
// services-access list is enabled and which checked state a disabled row
// shows. ServiceAccessInputs gathers the six services' inputs from the
// settings record and a domain record; ApplyServicesAccess sets the rows of
// DomainServicesAccess and ServicesAccessList (those that exist) and the
// "Anti-Virus" boxes of the other account kinds. Enabled rows keep the
// state their page's fill gave them.
//
// Everything runs on the user-interface thread; nothing here owns a
// component.
#include <array>
#include <string_view>
#include <vector>

#include "console/ConfigChangeRules.h"

namespace ui {
class TComponent;
}
class TServerSettings;
class TDomainRecord;

struct TAccountEnablingRule {
  int pageKind;
  std::vector<std::string_view> targets;
  std::vector<TRuleCondition> all;
  std::vector<TRuleCondition> any{};
  std::string_view keepWithoutRow{};
};

// Every kind's rules, in the order they run.
const std::vector<TAccountEnablingRule>& AccountEnablingRules();
bool AccountRuleHolds(const TAccountEnablingRule& rule, ui::TComponent* root, bool remoteMode);
void ApplyAccountEnablingRules(int pageKind, ui::TComponent* root, bool remoteMode);

// -- Services access ---------------------------------------------------------

// The rule: with enabledQuery whether the row is enabled, without it the
// checked state a disabled row shows. Only the low byte of the access mode
// counts: bit 0 restricts per domain or account, the rest is the mode.
bool ServiceAccessState(int accessMode, bool serviceOn, bool accountList, bool enabledQuery, bool domainChoice);

struct TServiceAccessInput {
  const char* Service;
  int AccessMode = 0;
  bool On = false;
  bool DomainChoice = false;
  int DomainRow = 0;   // row of DomainServicesAccess
  int AccountRow = 0;  // row of ServicesAccessList
};
// The six services in table order: anti-virus, anti-spam, challenge
// response, GroupWare, instant messaging, SIP. Without a domain record the
// domain's choices count as clear. `spamChallenge` is the anti-spam
// option that switches challenge response on.
std::array<TServiceAccessInput, 6> ServiceAccessInputs(const TServerSettings& settings, const TDomainRecord* domain,
                                                       bool spamChallenge);
void ApplyServicesAccess(ui::TComponent* root, const std::array<TServiceAccessInput, 6>& inputs);

// The "Anti-Virus" boxes of the seven kinds besides the user that follow the
// user list's "Anti-Virus" row.
inline constexpr std::array<std::string_view, 7> kAntiVirusBoxes = {
    "ExecutableAVScanning", "StaticRouteAVScanning", "NotifyAVScanning", "MailListAVScanning",
    "ListServAVScanning",   "CatalogAVScan",         "GroupAV"};
