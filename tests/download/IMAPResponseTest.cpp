/*
 * Checks the IMAP reply helpers against literal server text. The helpers cover picking one item of
 * a response line, finding a complete tagged line in text that grows piece by piece, spotting the
 * greeting, and reading literal sizes, EXISTS counts and FETCH UIDs. They also turn LIST lines
 * into local folder names, build UID keys and quote LOGIN arguments. Only the tagged-line search
 * carries state, a scan offset handed back in on every call.
 */
#include "download/IMAPResponse.h"

#include <gtest/gtest.h>

namespace {

// Items count from 0, with "*" or the tag as item 0, and an index past the end or below 0 gives
// "". A parenthesised list stays whole with its nesting, a quoted string loses its quotes and a
// bracketed code keeps its brackets. An unclosed list or quote yields the rest of the line, and
// only the first line counts.
TEST(IMAPResponse, ItemsOfAResponseLine) {
  struct Case {
    const char* line;
    int index;
    const char* expected;
  } cases[] = {
      {"* LIST (\\HasNoChildren) \"/\" \"Sent Items\"", 2, "(\\HasNoChildren)"},
      {"* LIST (\\HasNoChildren) \"/\" \"Sent Items\"", 3, "/"},
      {"* LIST (\\HasNoChildren) \"/\" \"Sent Items\"", 4, "Sent Items"},
      {"* LIST (\\HasNoChildren) \"/\" \"Sent Items\"", 5, ""},
      {"* LIST (\\Noselect (nested)) \".\" INBOX", 2, "(\\Noselect (nested))"},
      {"* LIST (\\Noselect (nested)) \".\" INBOX", 4, "INBOX"},
      {"* 1 FETCH (UID 123)", 3, "(UID 123)"},
      {"a001 OK [READ-WRITE SELECT] done", 2, "[READ-WRITE SELECT]"},
      {"a001 OK [READ-WRITE SELECT] done", 3, "done"},
      {"a001 OK [ALERT] done", 2, "[ALERT]"},
      {"a001 OK [NO-CLOSE done", 2, "[NO-CLOSE"},  // no "]" anywhere: the item alone
      {"  *   OK   ready", 1, "OK"},
      {"* LIST () \"/\" \"unterminated", 4, "unterminated"},
      {"* 1 FETCH (UID 7", 3, "(UID 7"},
      {"* OK first\r\nsecond line", 2, "first"},
      {"* OK first\r\nsecond line", 3, ""},
      {"", 0, ""},
      {"x", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " #" + std::to_string(c.index));
    EXPECT_EQ(IMAPResponseItem(c.line, c.index), c.expected);
  }
}

// True only for a line that starts with the exact tag and a space and ends with "\n" or "\r\n";
// status then holds the word after the tag.
TEST(IMAPResponse, TaggedLineFoundOnlyWholeAndAtALineStart) {
  struct Case {
    const char* text;
    bool complete;
    const char* status;
  } cases[] = {
      {"a003 OK done\r\n", true, "OK"},
      {"* 2 EXISTS\r\na003 NO refused\r\n", true, "NO"},
      {"* 2 EXISTS\r\na003 OK done", false, ""},         // not complete yet
      {"* text a003 OK inside\r\n", false, ""},           // not at a line start
      {"a0030 OK other tag\r\n", false, ""},              // a0030 is not a003
      {"a003 BAD\n", true, "BAD"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::size_t scan = 0;
    std::string status;
    EXPECT_EQ(FindIMAPTaggedLine(c.text, "a003", scan, status), c.complete);
    if (c.complete) {
      EXPECT_EQ(status, c.status);
    }
  }
}

// The reply is fed in slices of 1 to 9 bytes, with the same text, scan offset and status kept
// between calls, as a socket reader would use them.
TEST(IMAPResponse, TaggedLineFedInPiecesIsFoundAtTheSamePlace) {
  const std::string reply = "* LIST () \"/\" a\r\n* LIST () \"/\" b\r\na0010 OK LIST done\r\ntrailing";
  for (std::size_t step = 1; step <= 9; ++step) {
    SCOPED_TRACE(step);
    std::string text, status;
    std::size_t scan = 0;
    bool found = false;
    std::size_t fedWhenFound = 0;
    for (std::size_t at = 0; at < reply.size() && !found; at += step) {
      text += reply.substr(at, step);
      found = FindIMAPTaggedLine(text, "a0010", scan, status);
      fedWhenFound = text.size();
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(status, "OK");
    // "trailing" begins right after the tagged line's "\r\n", so for every slice size the line is
    // reported only once its end has arrived.
    EXPECT_GE(fedWhenFound, reply.find("trailing"));
  }
}

TEST(IMAPResponse, GreetingNeedsItsFirstLine) {
  std::string status;
  // A greeting counts only once its first line ends; status is its second word.
  EXPECT_FALSE(IMAPGreetingComplete("* OK ready", status));
  EXPECT_TRUE(IMAPGreetingComplete("* OK ready\r\n", status));
  EXPECT_EQ(status, "OK");
  EXPECT_TRUE(IMAPGreetingComplete("* BYE go away\r\n", status));
  EXPECT_EQ(status, "BYE");
}

TEST(IMAPResponse, NumbersOfFetchAndSelectReplies) {
  // A "{n}" marker gives n; non-digits, empty braces, a number too large or no braces give -1.
  EXPECT_EQ(IMAPLiteralSize("* 1 FETCH (RFC822 {342}\r\n"), 342);
  EXPECT_EQ(IMAPLiteralSize("* 1 FETCH (RFC822 {0}"), 0);
  EXPECT_EQ(IMAPLiteralSize("* 1 FETCH (RFC822 NIL)"), -1);
  EXPECT_EQ(IMAPLiteralSize("* 1 FETCH (RFC822 {12x}"), -1);
  EXPECT_EQ(IMAPLiteralSize("* 1 FETCH (RFC822 {}"), -1);
  EXPECT_EQ(IMAPLiteralSize("* 1 FETCH (RFC822 {9999999999999999999}"), -1);
  EXPECT_EQ(IMAPLiteralSize("a005 NO gone"), -1);

  EXPECT_EQ(IMAPExistsCount("* FLAGS (\\Seen)\r\n* 23 EXISTS\r\n* 0 RECENT\r\na002 OK\r\n"), 23);
  EXPECT_EQ(IMAPExistsCount("* 5 EXISTS\r\n"), 5);
  // A word instead of a number gives 0, while a reply with no EXISTS line at all gives -1.
  EXPECT_EQ(IMAPExistsCount("* many EXISTS\r\n"), 0);
  EXPECT_EQ(IMAPExistsCount("a002 NO no such folder\r\n"), -1);
  EXPECT_EQ(IMAPExistsCount(" EXISTS"), 0);

  EXPECT_EQ(IMAPFetchUid("* 1 FETCH (UID 123)\r\na004 OK\r\n"), "123");
  EXPECT_EQ(IMAPFetchUid("* 4 EXISTS\r\n* 1 FETCH (UID 77)\r\na004 OK\r\n"), "77");
  // The UID is the number after "UID" anywhere inside the FETCH list.
  EXPECT_EQ(IMAPFetchUid("* 1 FETCH (FLAGS (\\Seen) UID 9)\r\na004 OK\r\n"), "9");
  EXPECT_EQ(IMAPFetchUid("a004 NO refused\r\n"), "");
  EXPECT_EQ(IMAPFetchUid(""), "");
}

// Only LIST lines parse. The local name maps the whole word INBOX to "inbox", the delimiter to a
// backslash and ":" to "_", drops "." and ".." parts, and keeps a NIL-delimited name as is.
TEST(IMAPResponse, ListLinesGiveLocalFolderNames) {
  struct Case {
    const char* line;
    bool isList;
    const char* raw;
    const char* local;
  } cases[] = {
      {"* LIST (\\HasNoChildren) \".\" \"INBOX.Sent\"", true, "INBOX.Sent", "inbox\\Sent"},
      {"* LIST (\\HasNoChildren) \"/\" INBOX", true, "INBOX", "inbox"},
      {"* LIST (\\HasNoChildren) \"/\" \"Archive/2024\"", true, "Archive/2024", "Archive\\2024"},
      {"* LIST (\\HasNoChildren) \"/\" \"Inboxes\"", true, "Inboxes", "Inboxes"},
      {"* LIST (\\Noselect) NIL \"NILS\"", true, "NILS", "NILS"},
      {"* LIST () \"/\" \"../../etc\"", true, "../../etc", "etc"},
      {"* LIST () \"/\" \"a/./b:c\"", true, "a/./b:c", "a\\b_c"},
      {"* LSUB () \"/\" INBOX", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string raw, delimiter;
    ASSERT_EQ(ParseIMAPListLine(c.line, raw, delimiter), c.isList);
    if (!c.isList) continue;
    EXPECT_EQ(raw, c.raw);
    EXPECT_EQ(IMAPLocalFolderName(raw, delimiter), c.local);
  }
}

TEST(IMAPResponse, UidKeysKeepTheFileFieldsApart) {
  EXPECT_EQ(IMAPUidKey("inbox", "5"), "inbox/5");
  EXPECT_EQ(IMAPUidKey("Sent", "5"), "Sent/5");
  // A space in the folder becomes %20 and "%" becomes %25, so the "/" before the UID stays
  // unambiguous.
  EXPECT_EQ(IMAPUidKey("Sent Items", "5"), "Sent%20Items/5");
  EXPECT_EQ(IMAPUidKey("100%", "5"), "100%25/5");
  EXPECT_EQ(IMAPUidKey("inbox", ""), "");
}

// A plain atom passes unchanged; a space, quote, backslash, brace or empty value makes a quoted
// string with backslash escapes. CR or LF makes the value unsendable and leaves the argument
// empty.
TEST(IMAPResponse, LoginArgumentsQuotedWhenTheyWouldChangeTheCommand) {
  struct Case {
    const char* value;
    bool sendable;
    const char* argument;
  } cases[] = {
      {"user", true, "user"},
      {"p@ss.w0rd!", true, "p@ss.w0rd!"},
      {"two words", true, "\"two words\""},
      {"say \"hi\"", true, "\"say \\\"hi\\\"\""},
      {"back\\slash", true, "\"back\\\\slash\""},
      {"size{5}", true, "\"size{5}\""},
      {"", true, "\"\""},
      {"line\r\nbreak", false, ""},
      {"nul", true, "nul"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string argument;
    EXPECT_EQ(IMAPLoginArgument(c.value, argument), c.sendable);
    EXPECT_EQ(argument, c.argument);
  }
  std::string argument;
  // An embedded NUL is unsendable too; the table's "nul" only shows those letters are harmless.
  EXPECT_FALSE(IMAPLoginArgument(std::string("a\0b", 3), argument));
}

}  // namespace
