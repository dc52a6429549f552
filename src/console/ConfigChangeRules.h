#pragma once
// The enabling rules of the main window's settings controls: which control
// is enabled depends on others. ApplyDependencyRules evaluates every rule, in
// table order, each time a settings control changes; a later rule may read
// an enabled state an earlier rule just set.
//
// Targets and the controls a condition reads are found by name among the
// components `root` owns.
// A target that is not there (a page not built yet) is skipped; a condition
// control that is not there counts as unchecked, disabled and empty.
// Lists that live on other pages (relay addresses, tunnels, time servers,
// instant-messaging services and hosts), the wizard's navigation node, the
// content filter and black and white list buttons and the accounts frame's
// domain page (its controls by the switch that governs them) are reached
// through TDependencyHooks; an empty hook is skipped.
// The caller's loading flag decides whether the rules run at all.
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "console/ShellServices.h"

namespace ui {
class TComponent;
}

enum class TRuleTerm : unsigned char {
  Checked,          // the control is checked
  Unchecked,        // the control is not checked
  Enabled,          // the control is enabled
  NotEmpty,         // the edit's text is not empty
  ItemIndexNonZero, // the combo box's item index is not 0
  NotRemote,        // the console is not in remote mode
  ItemIndexIs,      // the combo box's item index is `value`
  ItemIndexIsNot,   // the combo box's item index is not `value`
  NumberAbove,      // the edit's text read as a whole number is above `value`
};

struct TRuleCondition {
  TRuleTerm term;
  std::string_view control;  // empty for NotRemote
  int value = 0;
};

enum class TRuleTarget : unsigned char {
  Controls,    // enable the named controls of the main window
  DomainControls,  // the domain page's: TDependencyHooks::EnableDomainControls(domain, state)
  List,        // a list on another page: TDependencyHooks::SetListEnabled(name, state)
  WizardNode,  // TDependencyHooks::SetWizardNodeVisible(state)
  PageButtons, // TDependencyHooks::RefreshPageButtons()
};

struct TDependencyRule {
  TRuleTarget kind;
  std::vector<std::string_view> targets;
  std::vector<TRuleCondition> all;  // every term must hold; none means always
  TDomainSwitch domain{};           // DomainControls: the switch whose controls these are
};

// The rules in the order they run.
const std::vector<TDependencyRule>& ConfigChangeRules();

struct TDependencyHooks {
  std::function<void(TDomainSwitch which, bool enabled)> EnableDomainControls;
  std::function<void(std::string_view list, bool enabled)> SetListEnabled;
  std::function<void(bool visible)> SetWizardNodeVisible;
  std::function<void()> RefreshPageButtons;
  // The accounts frame's domain page is shown again (keeping its modified
  // flag and save button as they were) when a global domain switch changed.
  std::function<void()> DomainChange;
};

// Whether one term holds now (the account pages' rules share the terms).
bool TermHolds(const TRuleCondition& term, ui::TComponent* root, bool remoteMode);
// Whether a rule's condition holds now.
bool RuleHolds(const TDependencyRule& rule, ui::TComponent* root, bool remoteMode);

// Runs every rule; then, when `sender` is UseDomainExpiration or DomainKeys,
// the hooks' DomainChange.
void ApplyDependencyRules(ui::TComponent* root, bool remoteMode, ui::TComponent* sender,
                          const TDependencyHooks& hooks = {});
