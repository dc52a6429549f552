#pragma once
// The checks an account page runs on Save before anything is stored, in
// their fixed order; the first that fails names the message the page shows
// (caption "Warning", exclamation icon) and nothing is stored:
//   1. characters: a user's Mailbox passes IsValidAlias in mailbox mode, and
//      every kind's Aliases in alias-list mode              -> cInvalidChar
//   2. a user, one account selected: Password equals the confirmation
//      exactly                                              -> cCheckConfirm
//   3. a user's Mailbox and the first alias are not empty   -> cBeNameAlias
//   4. a user that is new, or whose Mailbox changed (without regard to case)
//      or Password changed (exactly): no other account answers the same
//      login (FindMailboxDuplicate)                         -> cMailboxPassword
//   5. a user, the settings' password policy on, and the password failing
//      CheckPasswordPolicy: the administrator is asked (cMailboxPasswordPolicy,
//      Yes/No/Cancel); any answer but Yes fails without a further message
//   6. a user with a ForwardTo: no ";"-item of it is the account itself
//      -> cUserForwardToIncorrect. "Itself" is the whole alias list, any one
//      alias alone, or any alias "@" the domain (its stored or its display
//      name), all compared without regard to letter case: a forward that
//      differs from the account only in case still comes straight back.
//   7. a new account: its aliases are free in the domain; an existing one
//      whose alias list changed (without regard to case): the aliases it
//      adds are free (CheckAddedAliasesFree)                -> cCheckAliasDuplicity
//
// The checks ask the server only through the data-access layer (locally the
// store, remotely its commands). Nothing here stores or shows anything;
// ValidateAccount returns the failure and the page shows its message.
// User-interface thread only.
#include <functional>
#include <string>

#include "store/accounts/TAccountRecord.h"

class TDataAccess;

enum class TAccountCheck {
  Ok,
  InvalidChar,
  Confirm,
  NameAlias,
  MailboxPassword,
  PolicyDeclined,  // the administrator did not accept the weak password
  ForwardToSelf,
  AliasDuplicity,
};

struct TAccountCheckInput {
  TAccountRecord Record;            // the page's values
  const TAccountRecord* Stored = nullptr;  // the account as stored; nullptr: a new account
  std::string Confirm;              // the confirmation edit's text
  bool SingleSelected = true;       // at most one tree node selected
  std::string Domain;               // as stored ("xn--" form)
  std::string DomainDisplay;        // "xn--" labels decoded
  bool PasswordPolicy = false;      // the settings' policy switch
};

// `askPolicy` puts the password policy question; true for Yes.
TAccountCheck ValidateAccount(const TAccountCheckInput& input, TDataAccess& data,
                              const std::function<bool()>& askPolicy);

// The message of a failed check (the registered, translatable text); empty
// for Ok and PolicyDeclined.
std::string AccountCheckMessage(TAccountCheck check);

// Whether ForwardTo sends the account's mail back to itself (check 6).
bool ForwardsToItself(const std::string& forwardTo, const std::string& aliases, const std::string& domain,
                      const std::string& domainDisplay);

// The items of the new ";"-list that the old list does not hold (matched as
// the server matches aliases, groups expanded), each followed by ";". The new
// list is trimmed and, at 255 characters without a final ";", loses its last
// character to make room for one.
std::string AddedAliases(const std::string& oldList, const std::string& newList);
// True when the added aliases are free in the domain (no added alias: true).
bool CheckAddedAliasesFree(TDataAccess& data, const std::string& domain, const std::string& oldList,
                           const std::string& newList);
