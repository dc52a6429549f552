/*
 * Checks an edited account record before Save, and turns a failed check into the text the page
 * shows. ValidateAccount runs the checks in a fixed order and returns at the first failure. It
 * calls ForwardsToItself for the forward check, and CheckAddedAliasesFree, which is built on
 * AddedAliases, when an existing account's alias list changed. The server is queried through
 * TDataAccess.
 */
#include "accounts/pages/AccountValidation.h"

#include <vector>

#include "console/MessageTexts.h"
#include "foundation/ListToken.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "store/accounts/AccountChecks.h"
#include "store/data/DataAccess.h"
#include "store/settings/ServerLists.h"

namespace {

// At 255 characters or more without a final ';', AddedAliases drops one character before it
// appends ';'. So a 255-character list becomes 254 characters plus ';', and a 300-character list
// becomes 299 plus ';'.
constexpr std::size_t kAliasListCapacity = 255;

}  // namespace

bool ForwardsToItself(const std::string& forwardTo, const std::string& aliases, const std::string& domain,
                      const std::string& domainDisplay) {
  const std::string whole = Trim(forwardTo);
  if (whole.empty()) return false;
  // A forward equal to the whole alias list, such as "a;b" against "a;b", is caught here before
  // either list is split.
  if (SameText(whole, Trim(aliases))) return true;
  const std::vector<std::string> own = ListItems(aliases);
  for (const std::string& target : ListItems(whole)) {
    for (const std::string& alias : own) {
      if (SameText(target, alias) || SameText(target, alias + "@" + domain) ||
          (!domainDisplay.empty() && SameText(target, alias + "@" + domainDisplay)))
        return true;
    }
  }
  return false;
}

std::string AddedAliases(const std::string& oldList, const std::string& newList) {
  std::string list = Trim(newList);
  if (list.empty()) return {};
  if (list.back() != ';') {
    if (list.size() >= kAliasListCapacity) list.pop_back();
    list += ';';
  }
  std::string added;
  for (const std::string& item : ListItems(list)) {
    if (AliasListsMatch(item, oldList, true)) continue;
    added += item + ";";
  }
  // An old list "a;b" and a new list "a;c" give "c;". A new list whose items are all in the old
  // one gives an empty string.
  return added;
}

bool CheckAddedAliasesFree(TDataAccess& data, const std::string& domain, const std::string& oldList,
                           const std::string& newList) {
  const std::string added = AddedAliases(oldList, newList);
  // An empty result returns true without any server call.
  return added.empty() || data.ServerIsAliasFree(domain, added);
}

TAccountCheck ValidateAccount(const TAccountCheckInput& input, TDataAccess& data,
                              const std::function<bool()>& askPolicy) {
  const TAccountRecord& r = input.Record;
  const bool user = r.IsUser();
  const std::string mailbox = r.Mailbox();
  const std::string password = r.Password();
  const std::string aliases = r.Aliases();

  if ((user && !IsValidAlias(mailbox, kAliasMailboxMode)) || !IsValidAlias(aliases, kAliasListMode))
    return TAccountCheck::InvalidChar;
  // With several accounts selected, the confirmation edit is not compared.
  if (user && input.SingleSelected && password != input.Confirm) return TAccountCheck::Confirm;
  if ((user && mailbox.empty()) || FirstListItem(aliases).empty()) return TAccountCheck::NameAlias;
  if (user) {
    // An existing user whose Mailbox differs only in letter case and whose Password is unchanged
    // makes no duplicate query.
    const bool loginChanged = !input.Stored || !SameText(input.Stored->Mailbox(), mailbox) ||
                              input.Stored->Password() != password;
    if (loginChanged && data.ServerFindMailboxDuplicate(mailbox, password, aliases, input.Domain))
      return TAccountCheck::MailboxPassword;
    // An empty askPolicy counts as No, so the weak password is declined.
    if (input.PasswordPolicy && !CheckPasswordPolicy(password, mailbox, aliases) && !(askPolicy && askPolicy()))
      return TAccountCheck::PolicyDeclined;
    if (ForwardsToItself(r.ForwardTo(), aliases, input.Domain, input.DomainDisplay))
      return TAccountCheck::ForwardToSelf;
  }
  // A new account sends its whole alias list to the server. An existing account whose list differs
  // only in case, or not at all, makes no alias query.
  if (!input.Stored) {
    if (!data.ServerIsAliasFree(input.Domain, aliases)) return TAccountCheck::AliasDuplicity;
  } else if (!SameText(input.Stored->Aliases(), aliases)) {
    if (!CheckAddedAliasesFree(data, input.Domain, input.Stored->Aliases(), aliases))
      return TAccountCheck::AliasDuplicity;
  }
  return TAccountCheck::Ok;
}

std::string AccountCheckMessage(TAccountCheck check) {
  switch (check) {
    case TAccountCheck::InvalidChar: return MessageTexts::cInvalidChar;
    case TAccountCheck::Confirm: return MessageTexts::cCheckConfirm;
    case TAccountCheck::NameAlias: return MessageTexts::cBeNameAlias;
    case TAccountCheck::MailboxPassword: return MessageTexts::cMailboxPassword;
    case TAccountCheck::ForwardToSelf: return MessageTexts::cUserForwardToIncorrect;
    case TAccountCheck::AliasDuplicity: return MessageTexts::cCheckAliasDuplicity;
    case TAccountCheck::Ok:
    case TAccountCheck::PolicyDeclined: break;
  }
  return {};
}
