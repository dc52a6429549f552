/*
 * Each helper works on a copy or on the given string with plain loops and comparisons; none of
 * them reads settings or files.
 */
#include "delivery/IMAPFolderNames.h"

#include "foundation/StringUnit.h"

std::string ToBackslashes(const std::string& text) {
  std::string result = text;
  for (char& c : result)
    if (c == '/') c = '\\';
  return result;
}

std::size_t FindClosingParen(const std::string& text) {
  if (text.size() < 2) return 0;
  // Depth starts at 1 because position 0 is taken as the opening "(" unchecked; for "(a(b))x" the
  // depth reaches 0 at index 5, so the answer is 6.
  std::size_t depth = 1;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')') {
      if (--depth == 0) return i + 1;
    }
  }
  return 0;
}

void NormalizeFolderName(std::string& name, const std::string& spamFolderName, char delimiter, bool upperCase) {
  const std::string lower = LowerCase(name);
  const std::string inboxWord = upperCase ? "INBOX" : "inbox";
  if (lower == "inbox") {
    name = inboxWord;
  } else if (lower.size() > 5 && lower.compare(0, 5, "inbox") == 0 && (lower[5] == '*' || lower[5] == delimiter)) {
    name = inboxWord + name.substr(5);
  }
  // The check uses the lower-case copy taken before the inbox rewrite.
  if (!spamFolderName.empty() && lower == LowerCase(spamFolderName)) name = "~spam";
}
