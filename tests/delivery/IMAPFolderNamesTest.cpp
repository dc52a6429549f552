/*
 * Checks three folder-name helpers against tables of inputs: converting slashes to backslashes,
 * finding where the first parenthesis closes, and renaming the inbox prefix and the spam folder in
 * place.
 */
#include "delivery/IMAPFolderNames.h"

#include <gtest/gtest.h>

namespace {

TEST(IMAPFolderNames, ToBackslashesTurnsEverySlash) {
  EXPECT_EQ(ToBackslashes("inbox/Sent/2024"), "inbox\\Sent\\2024");
  // Backslashes already present pass through unchanged, and an empty name stays empty.
  EXPECT_EQ(ToBackslashes("a\\b"), "a\\b");
  EXPECT_EQ(ToBackslashes(""), "");
}

// FindClosingParen returns the index just past the parenthesis that closes the first one, so "(a
// (b) c) tail" gives 9 because that ')' sits at index 8; 0 means the first pair never closes.
TEST(IMAPFolderNames, FindClosingParenCountsNestedPairs) {
  struct Case {
    const char* text;
    std::size_t expected;
  } cases[] = {
      {"(a (b) c) tail", 9},
      {"()", 2},
      {"(a (b c)", 0},  // the outer pair is never closed
      {"(", 0},
      {"", 0},
      {"((()))", 6},
      {"(UID 123) x", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FindClosingParen(c.text), c.expected);
  }
}

// An inbox prefix is recased by upper only when it is the whole name or is followed by the given
// delimiter or '*', so "Inboxes" stays; a name equal to the spam name in any case becomes "~spam",
// and an empty spam name matches nothing.
TEST(IMAPFolderNames, NormalizeFolderNameMapsInboxAndSpam) {
  struct Case {
    const char* name;
    const char* spam;
    char delimiter;
    bool upper;
    const char* expected;
  } cases[] = {
      {"Inbox.Archive", "", '.', false, "inbox.Archive"},
      {"INBOX/Sent", "", '/', false, "inbox/Sent"},
      {"inbox*x", "", '/', true, "INBOX*x"},
      {"Inboxes", "", '.', false, "Inboxes"},
      {"InBoX", "", '.', true, "INBOX"},
      {"INBOX.Sent", "", '/', false, "INBOX.Sent"},  // "." is not this server's delimiter
      {"Junk", "junk", '.', false, "~spam"},
      {"Junk", "", '.', false, "Junk"},
      {"Sent", "Spam", '.', false, "Sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    NormalizeFolderName(name, c.spam, c.delimiter, c.upper);
    EXPECT_EQ(name, c.expected);
  }
}

}  // namespace
