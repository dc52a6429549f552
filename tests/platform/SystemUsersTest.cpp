// The UID range of login.defs and the test for this machine's name; the
// enumeration itself is tested through a fixture passwd file in the
// accounts suite (SystemUserImportTest.cpp).
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/SystemUsers.h"

namespace {

// Defaults of 1000 and 60000 stand unless a UID_MIN or UID_MAX line gives a valid value. Keys
// match only as whole words, commented lines are skipped, and hex and octal prefixes are honoured.
// A later line overrides an earlier one, and non-numbers or overflowing values keep the default.
TEST(SystemUsers, LoginDefsGiveTheUidRange) {
  struct Case {
    const char* name;
    const char* text;
    std::uint32_t min, max;
  } cases[] = {
      {"empty", "", 1000, 60000},
      {"as shipped", "# UID_MIN 5\nMAIL_DIR /var/mail\nUID_MIN\t\t\t 1000\nUID_MAX\t\t\t60000\nSYS_UID_MIN 100\n", 1000,
       60000},
      {"other values, CR LF", "UID_MIN 2000\r\nUID_MAX 3000\r\n", 2000, 3000},
      {"hex and octal", "UID_MIN 0x3e8\nUID_MAX 0165140 # comment\n", 1000, 60000},
      {"not numbers keep the defaults", "UID_MIN many\nUID_MAX -1\nUID_MIN\n", 1000, 60000},
      {"too large keeps the default", "UID_MAX 99999999999\n", 1000, 60000},
      {"a key inside a word is no key", "XUID_MIN 5\nUID_MINIMUM 7\n", 1000, 60000},
      {"the last line counts", "UID_MIN 1500\nUID_MIN 1600", 1600, 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TLoginUidRange range = ParseLoginUidRange(c.text);
    EXPECT_EQ(range.Min, c.min);
    EXPECT_EQ(range.Max, c.max);
  }
}

TEST(SystemUsers, OnlyThisMachineIsListed) {
  char host[256] = {};
  // Passing one byte less than the buffer keeps a terminating zero even when the name is cut
  // short.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const std::string name = host;
  // The empty name, "localhost" in any case, the full host name and its first dot-separated label
  // all count as this machine.
  for (const std::string& same : {std::string(), std::string("localhost"), std::string("LocalHost"), name,
                                  name.substr(0, name.find('.'))})
    EXPECT_TRUE(IsThisMachine(same)) << same;
  EXPECT_FALSE(IsThisMachine("elsewhere.invalid"));
  std::vector<TSystemUser> users = {{"left", "over"}};
  // Another machine gives -1 and a cleared list, so leftover entries do not survive.
  EXPECT_EQ(EnumerateSystemUsers("elsewhere.invalid", users), -1);
  EXPECT_TRUE(users.empty());
}

}  // namespace
