#pragma once
// Checks and helpers on an account's own values: telling the alias items of
// a user from its SIP numbers, and generating a password that follows the
// settings' password policy.
//
// IsNumberLike(text): every character is a digit, "#", "*", "+" or "-" (the
// empty text is number-like).
//
// SplitAliasesAndNumbers(list, aliases, numbers): splits the ";"-list into
// items (trimmed, empty items dropped). The first item always goes to the
// aliases; of the others the number-like ones go to the numbers, the rest to
// the aliases. Both results are ";"-joined without a trailing ";". The user
// page shows the two parts in separate edits.
//
// GeneratePassword(): a password of the policy's length (settings byte
// PassLength; 8 when it is 0; at most 63) of random lower-case letters,
// with the policy's number of digits (PassSpecialCount, byte 7000) and of
// characters from "~!@#$%&*-_:?." (PassNonAlphaCount, byte 20445) put at
// random places. Characters come from getrandom(2). A place that already
// holds a digit never takes one of the other characters while a letter is
// left, so whenever both counts fit in the length the password has at least
// that many of each (the policy check then passes).
//
// CheckPasswordPolicy(password, alias, aliasList): with the settings' rule
// that the password must differ from the alias (PassUserAlias), the password
// fails when it equals, ignoring case, the alias cut at its first "@" or any
// item of the ";"-list aliasList. Then, when the minimum length (PassLength)
// is above 0 and not below the minimum of digits (PassSpecialCount), it
// fails unless it has that length, that many digits "0" to "9" and, when a
// minimum of other characters (PassNonAlphaCount) is set, that many
// characters that are neither digits nor ASCII letters. Otherwise it passes.
// Whether the policy applies at all (PasswordPolicy) is the caller's test.
//
// IsValidAlias(text, mode): every byte is ASCII and one of the letters, the
// digits and ! # $ % & ' * + - . / ; = ? @ [ ] ^ _ ` { | } ~; in
// kAliasMailboxMode ";", "[" and "]" are refused too, in kAliasListMode "@".
// The empty text is valid.
//
// Nothing here logs; the generated password is the caller's to keep secret.
#include <string>
#include <string_view>

bool IsNumberLike(std::string_view text);
void SplitAliasesAndNumbers(const std::string& list, std::string& aliases, std::string& numbers);

// The policy counts as GeneratePassword takes them from the settings record.
struct TPasswordPolicyCounts {
  int Length = 0;
  int Digits = 0;
  int Others = 0;
};
std::string GeneratePassword(const TPasswordPolicyCounts& policy);
// With the counts of the loaded settings record.
std::string GeneratePassword();

// The policy as CheckPasswordPolicy takes it from the settings record.
struct TPasswordPolicy {
  TPasswordPolicyCounts Counts;
  bool DifferFromAlias = false;
};
TPasswordPolicy PasswordPolicyOfSettings();
bool CheckPasswordPolicy(const std::string& password, const std::string& alias, const std::string& aliasList,
                         const TPasswordPolicy& policy);
bool CheckPasswordPolicy(const std::string& password, const std::string& alias, const std::string& aliasList);

inline constexpr int kAliasMailboxMode = 0;
inline constexpr int kAliasListMode = 1;
bool IsValidAlias(std::string_view text, int mode);
