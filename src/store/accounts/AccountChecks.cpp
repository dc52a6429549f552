/*
 * Draws unbiased random values from getrandom(2), sorts the items of a ;-list into aliases and
 * numbers, builds and checks passwords against the settings' password policy, and tests alias
 * characters. GeneratePassword fills the whole length with letters, then overwrites random places
 * first with digits and then with other characters. CheckPasswordPolicy counts the same kinds of
 * character back. The overloads without a policy read it through PasswordPolicyOfSettings.
 */
#include "store/accounts/AccountChecks.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "foundation/StringUnit.h"
#include "store/settings/ServerSettingsState.h"

namespace {

constexpr std::string_view kOtherCharacters = "~!@#$%&*-_:?.";
constexpr int kMaxGeneratedLength = 63;

// A uniform value below `bound` (> 0) from the kernel's generator.
std::uint32_t RandomBelow(std::uint32_t bound) {
  // Rejects the top remainder so that every value is equally likely.
  const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  // For bound 26 the limit is 4294967274, an exact multiple of 26, so the 22 values from there up
  // are drawn again and each remainder is equally likely.
  for (;;) {
    std::uint32_t value = 0;
    // A failed or short read from getrandom falls back to std::random_device for that draw.
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
      static thread_local std::random_device device;
      value = device();
    }
    if (value < limit) return value % bound;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOther(char c) { return kOtherCharacters.find(c) != std::string_view::npos; }

}  // namespace

bool IsNumberLike(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return IsDigit(c) || c == '#' || c == '*' || c == '+' || c == '-'; });
}

void SplitAliasesAndNumbers(const std::string& list, std::string& aliases, std::string& numbers) {
  aliases.clear();
  numbers.clear();
  bool first = true;
  std::size_t start = 0;
  // Using <= lets the item after the last ; be read; an empty list makes one pass with an empty
  // item and yields two empty results.
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string item = Trim(list.substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    // first turns false only at the first non-empty item, so "; 123; john; 555" gives aliases
    // "123;john" and numbers "555".
    std::string& target = !first && IsNumberLike(item) ? numbers : aliases;
    first = false;
    if (!target.empty()) target += ';';
    target += item;
  }
}

std::string GeneratePassword(const TPasswordPolicyCounts& policy) {
  const int length = std::min(policy.Length <= 0 ? 8 : policy.Length, kMaxGeneratedLength);
  std::string password(static_cast<std::size_t>(length), 'A');
  for (char& c : password) c = static_cast<char>('A' + RandomBelow(26));
  // Digits are placed before others, and each pass first avoids the other pass's kind: with length
  // 4, 3 digits and 3 others, the others take the one letter left and then two digits, ending with
  // one digit and three others.
  auto place = [&](int wanted, auto isKind, auto isTaken, auto make) {
    int placed = std::count_if(password.begin(), password.end(), isKind);
    while (placed < std::min(wanted, length)) {
      // The free places: letters first; then, when none is left, any place
      // not of this kind.
      std::vector<std::size_t> free;
      for (std::size_t i = 0; i < password.size(); ++i)
        if (!isKind(password[i]) && !isTaken(password[i])) free.push_back(i);
      if (free.empty())
        for (std::size_t i = 0; i < password.size(); ++i)
          if (!isKind(password[i])) free.push_back(i);
      if (free.empty()) break;
      password[free[RandomBelow(static_cast<std::uint32_t>(free.size()))]] = make();
      ++placed;
    }
  };
  place(policy.Digits, IsDigit, IsOther, [] { return static_cast<char>('0' + RandomBelow(10)); });
  place(policy.Others, IsOther, IsDigit,
        [] { return kOtherCharacters[RandomBelow(static_cast<std::uint32_t>(kOtherCharacters.size()))]; });
  // The upper-case letters drawn above become lower case; digits and other characters stay as they
  // are.
  return LowerCase(password);
}

std::string GeneratePassword() { return GeneratePassword(PasswordPolicyOfSettings().Counts); }

TPasswordPolicy PasswordPolicyOfSettings() {
  const TServerSettings& s = ServerSettings();
  return {{s.PassLength(), s.PassSpecialCount(), s.PassNonAlphaCount()}, s.PassUserAlias()};
}

bool CheckPasswordPolicy(const std::string& password, const std::string& alias, const std::string& aliasList,
                         const TPasswordPolicy& policy) {
  if (policy.DifferFromAlias) {
    if (SameText(password, alias.substr(0, alias.find('@')))) return false;
    std::size_t start = 0;
    while (start <= aliasList.size()) {
      std::size_t end = aliasList.find(';', start);
      if (end == std::string::npos) end = aliasList.size();
      const std::string item = Trim(aliasList.substr(start, end - start));
      start = end + 1;
      if (!item.empty() && SameText(password, item)) return false;
    }
  }
  const TPasswordPolicyCounts& c = policy.Counts;
  // With Length 0, or Length below Digits, no count is checked and every password passes this
  // part.
  if (c.Length > 0 && c.Length >= c.Digits) {
    const auto digits = std::count_if(password.begin(), password.end(), IsDigit);
    const auto others = std::count_if(password.begin(), password.end(), [](char ch) {
      return !IsDigit(ch) && !((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'));
    });
    if (static_cast<int>(password.size()) < c.Length || digits < c.Digits) return false;
    if (c.Others > 0 && others < c.Others) return false;
  }
  return true;
}

bool CheckPasswordPolicy(const std::string& password, const std::string& alias, const std::string& aliasList) {
  return CheckPasswordPolicy(password, alias, aliasList, PasswordPolicyOfSettings());
}

bool IsValidAlias(std::string_view text, int mode) {
  static constexpr std::string_view kPunctuation = "!#$%&'*+-./;=?@[]^_`{|}~";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c >= 128 || (!alnum && kPunctuation.find(ch) == std::string_view::npos)) return false;
    if (mode == kAliasMailboxMode && (ch == ';' || ch == '[' || ch == ']')) return false;
    if (mode == kAliasListMode && ch == '@') return false;
  }
  return true;
}
