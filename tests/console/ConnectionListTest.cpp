// The saved connections' text, the saved password form and the connect
// dialog's small rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ConnectionList.h"
#include "foundation/crypto/Digest.h"

namespace {

// One byte of value 255, the mark that starts a saved password form.
const std::string kFF(1, '\xff');

TEST(ConnectionList, EachConnectionIsOneLineOfNineFieldsInTheirOwnOrder) {
  struct Case {
    const char* name;
    TConnObject entry;
    std::string line;
  };
  // The struct holds the proxy port before the use-proxy flag (8080, then 1); the written line
  // gives them in the opposite order.
  TConnObject full{"mail.example.org", "admin", kFF + Md5OfString("secret", true), "Head office", 1, 32001,
                   "proxy.example.org", 8080, 1};
  const std::vector<Case> cases = {
      // What the entry dialog gives a new entry: both ports 32000, nothing checked.
      {"a new entry", {"", "", "", "", 0, 32000, "", 32000, 0}, ";;;;0;32000;;0;32000;\n"},
      // The use-proxy flag comes before the proxy port; the saved password's
      // first byte is the byte 255 ("%ff"), not its UTF-8 form.
      {"every field",
       full,
       "mail.example.org;admin;%ff5ebe2294ecd0e0f08eab7690d2a6ee69;Head%20office;1;32001;proxy.example.org;1;8080;\n"},
      {"separators inside texts",
       {"h;1", "a\nb", "", "50% off + more", 0, 1, "", 0, 0},
       "h%3b1;a%0ab;;50%25%20off%20%2b%20more;0;1;;0;0;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConnectionLine(c.entry), c.line);
    // Reading the written line must give back the same entry, field for field.
    const std::vector<TConnObject> read = ParseConnections(c.line);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], c.entry);
  }
}

TEST(ConnectionList, AWrittenTextReadsAndWritesBackByteIdentical) {
  const std::vector<TConnObject> list = {
      {"one.example.org", "root", "", "first; with \"quotes\"\r\nand a line", 0, 32000, "", 80, 0},
      {"10.0.0.2", "\xc3\xa9lise", kFF + Md5OfString("x", true), "", 1, 65535, "p", 0, 1},
  };
  const std::string text = ConnectionsText(list);
  // The CR inside the first description is written escaped, so the text holds no raw '\r'.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(ParseConnections(text), list);
  // Reading and writing again reproduces the text exactly.
  EXPECT_EQ(ConnectionsText(ParseConnections(text)), text);
}

TEST(ConnectionList, OddTextsGiveEmptyFieldsAndZeroNumbersInsteadOfFailing) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<TConnObject> list;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"only line feeds", "\n\n\n", {}},
      {"fewer than nine fields", "host;admin;\n", {{"host", "admin", "", "", 0, 0, "", 0, 0}}},
      {"no line feed after the last line", "h;a;;d;1;25",
       {{"h", "a", "", "d", 1, 25, "", 0, 0}}},
      {"numbers that are not numbers", "h;a;;;yes;port;;-;x1;\n", {{"h", "a", "", "", 0, 0, "", 0, 0}}},
      {"a plus is a blank, extra fields are ignored", "a+b;;;;0;0;;0;0;extra;more;\n",
       {{"a b", "", "", "", 0, 0, "", 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseConnections(c.text), c.list);
  }
  // Texts are cut to 127 bytes.
  const std::vector<TConnObject> longHost = ParseConnections(std::string(300, 'h') + ";\n");
  ASSERT_EQ(longHost.size(), 1u);
  EXPECT_EQ(longHost[0].Host.size(), 127u);
}

TEST(ConnectionList, TheSavedFormIsTheByte255AndTheDigestAndIsNeverHashedTwice) {
  const std::string saved = SavedPasswordForm("secret");
  // 33 bytes: the mark byte and the 32 hex digits of the MD5 digest.
  ASSERT_EQ(saved.size(), 33u);
  EXPECT_EQ(static_cast<unsigned char>(saved[0]), 255);
  EXPECT_EQ(saved.substr(1), Md5OfString("secret", true));
  // A text that is already in saved form is returned unchanged rather than hashed again.
  EXPECT_EQ(SavedPasswordForm(saved), saved);
  // With true, the result is the bare digest without the mark, whether the input is plain or
  // already saved.
  EXPECT_EQ(SavedPasswordForm(saved, true), Md5OfString("secret", true));
  EXPECT_EQ(SavedPasswordForm("secret", true), Md5OfString("secret", true));
  // An empty password stays empty: it is neither marked nor hashed.
  EXPECT_EQ(SavedPasswordForm(""), "");
  EXPECT_TRUE(IsSavedPasswordForm(saved));
  // A password typed with a leading "ÿ" is UTF-8 (0xC3 0xBF), not the mark.
  EXPECT_FALSE(IsSavedPasswordForm("\xc3\xbfpass"));
}

TEST(ConnectionList, ConnectNeedsHostPortAndAdministrator) {
  struct Case {
    const char *host, *port, *admin;
    bool allowed;
  };
  const Case cases[] = {
      {"h", "32000", "a", true}, {"", "32000", "a", false}, {"h", "", "a", false}, {"h", "32000", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + "|" + c.port + "|" + c.admin);
    EXPECT_EQ(ConnectAllowed(c.host, c.port, c.admin), c.allowed);
  }
}

TEST(ConnectionList, AHostUsedAgainMovesToTheTopOnce) {
  std::vector<std::string> hosts = {"a", "b", "c"};
  // The last two arguments are the list's size limit (8) and the host length limit (32). A host
  // already present moves to the front instead of appearing twice.
  hosts = PushRecentHost(hosts, "b", 8, 32);
  EXPECT_EQ(hosts, (std::vector<std::string>{"b", "a", "c"}));
  hosts = PushRecentHost(hosts, "b", 8, 32);
  EXPECT_EQ(hosts, (std::vector<std::string>{"b", "a", "c"}));
  hosts = {"1", "2", "3", "4", "5", "6", "7", "8"};
  hosts = PushRecentHost(hosts, std::string(40, 'n'), 8, 32);
  EXPECT_EQ(hosts.size(), 8u);
  // The 40-character host is cut to 32 and put in front; the list keeps 8 entries, so the oldest,
  // "8", drops off and "7" is last.
  EXPECT_EQ(hosts.front(), std::string(32, 'n'));
  EXPECT_EQ(hosts.back(), "7");
}

}  // namespace
