/*
 * Tests the reversible encoding of stored passwords under a key. The encoded form starts with
 * "~#1", does not show the password, and decodes back under the same key. Any text without that
 * prefix decodes to itself. kStoredPasswordMaxPlain is exactly the longest password whose encoded
 * form fits in 127 bytes. A process-wide key setting is used by the one-argument encoder, and
 * setting it empty restores the default.
 */
#include "foundation/crypto/StoredPassword.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StoredPassword, EncodedFormReadsBackUnderTheSameKey) {
  const std::vector<std::string> passwords{"", "a", "secret", "pässwörd ünïcode", std::string(93, 'x'),
                                           std::string(127, 'y')};
  for (const std::string& plain : passwords) {
    const std::string stored = EncodeStoredPassword(plain, "key one");
    EXPECT_EQ(stored.substr(0, 3), "~#1");
    // Only passwords longer than four characters are checked, because a very short text could turn
    // up in the encoded output by chance.
    if (plain.size() > 4) {
      EXPECT_EQ(stored.find(plain), std::string::npos) << "password visible in stored form";
    }
    std::string back;
    ASSERT_TRUE(DecodeStoredPassword(stored, back, "key one"));
    EXPECT_EQ(back, plain);
  }
}

TEST(StoredPassword, FormOfTheLongestFittingPasswordFitsTheRecordField) {
  // The limit is tight: at the maximum length the encoded form fits in 127 bytes, and one more
  // character makes it too long.
  EXPECT_LE(EncodeStoredPassword(std::string(kStoredPasswordMaxPlain, 'z'), "k").size(), 127u);
  EXPECT_GT(EncodeStoredPassword(std::string(kStoredPasswordMaxPlain + 1, 'z'), "k").size(), 127u);
}

TEST(StoredPassword, TextsOutsideTheFormArePlainPasswords) {
  const struct {
    const char* text;
  } cases[] = {{""}, {"~#"}, {"ab"}, {"#~1abc"}, {"plain~#1"}};
  for (const auto& c : cases) {
    std::string back = "junk";
    EXPECT_TRUE(DecodeStoredPassword(c.text, back, "k"));
    EXPECT_EQ(back, c.text);
  }
}

TEST(StoredPassword, AnotherKeyDoesNotRevealThePassword) {
  const std::string stored = EncodeStoredPassword("hunter22", "first key");
  std::string back;
  // The return value is ignored; the test asserts only that the wrong key does not recover the
  // password.
  DecodeStoredPassword(stored, back, "second key");
  EXPECT_NE(back, "hunter22");
}

// The key setting is shared state, so the test puts it back to the default before ending;
// otherwise later encodes without a key would use the configured one.
TEST(StoredPassword, KeySettingIsUsedAndEmptyRestoresTheDefault) {
  SetStoredPasswordKey("configured key");
  const std::string stored = EncodeStoredPassword("pw");
  EXPECT_EQ(stored, EncodeStoredPassword("pw", "configured key"));
  SetStoredPasswordKey("");
  EXPECT_EQ(StoredPasswordKey(), kDefaultStoredPasswordKey);
  EXPECT_EQ(EncodeStoredPassword("pw"), EncodeStoredPassword("pw", kDefaultStoredPasswordKey));
}

}  // namespace
