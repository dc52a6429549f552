// The stored form of account passwords: "~#1" + Base64 of the Blowfish text.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Base64.h"
#include "foundation/CipherBlowfish.h"
#include "foundation/StoredPassword.h"

namespace {

// The form built from the cipher directly, as another program sharing the
// format would build it.
std::string FormUnderKey(std::string_view key, std::string_view password) {
  TCipher_Blowfish cipher;
  cipher.InitKey(key, nullptr);
  return "~#1" + Base64Encode(*cipher.EncryptString(password));
}

class StoredPasswordTest : public ::testing::Test {
 protected:
  ~StoredPasswordTest() override { SetStoredPasswordKey(""); }
};

TEST_F(StoredPasswordTest, EncodesAsPrefixAndBase64OfBlowfishUnderTheDefaultKey) {
  EXPECT_EQ(kDefaultStoredPasswordKey.size(), 59u);
  const std::string form = *EncodeStoredPassword("s3cret pass");
  EXPECT_EQ(form, FormUnderKey(kDefaultStoredPasswordKey, "s3cret pass"));
  // The feedback starts again for every password: the same text, the same form.
  EXPECT_EQ(*EncodeStoredPassword("s3cret pass"), form);
  EXPECT_EQ(*DecodeStoredPassword(form), "s3cret pass");
}

TEST_F(StoredPasswordTest, ReadsBackOnlyUnderTheKeyItWasStoredWith) {
  SetStoredPasswordKey("another key");
  const std::string form = *EncodeStoredPassword("password");
  EXPECT_EQ(form, FormUnderKey("another key", "password"));
  EXPECT_EQ(*DecodeStoredPassword(form), "password");
  SetStoredPasswordKey("");  // back to the default
  EXPECT_NE(*DecodeStoredPassword(form), "password");
  EXPECT_EQ(*DecodeStoredPassword(FormUnderKey(kDefaultStoredPasswordKey, "password")), "password");
}

TEST_F(StoredPasswordTest, RecognisesTheFormByItsFirstTwoCharacters) {
  struct Case {
    std::string_view text;
    bool form;
  };
  const Case cases[] = {{"", false}, {"~", false}, {"~#", false}, {"~#1", true}, {"~#x", true},
                        {"#~1abc", false}, {"plain", false}, {" ~#1", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsStoredPasswordForm(c.text), c.form) << c.text;
    EXPECT_EQ(DecodeStoredPassword(c.text).has_value(), c.form) << c.text;
  }
  // Any third character is skipped, as older forms were read.
  const std::string form = *EncodeStoredPassword("abc");
  EXPECT_EQ(*DecodeStoredPassword("~#9" + form.substr(3)), "abc");
}

TEST_F(StoredPasswordTest, KeepsEveryByteOfThePassword) {
  const std::string password("\x01~#1 \xC3\xA9\x00z", 9);
  EXPECT_EQ(*DecodeStoredPassword(*EncodeStoredPassword(password)), password);
  EXPECT_EQ(*EncodeStoredPassword(""), "~#1");
}

}  // namespace
