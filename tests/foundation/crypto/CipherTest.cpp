// Keying, state and failures of the cipher base.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/crypto/Cipher.h"
#include "foundation/crypto/CipherBlowfish.h"
#include "foundation/crypto/CipherCast256.h"
#include "foundation/crypto/CipherDES.h"
#include "foundation/crypto/Digest.h"

namespace {

using CipherFactory = std::function<std::unique_ptr<TCipher>()>;

// Returns a factory rather than an object, so each loop pass builds a fresh cipher of the chosen
// class with its own key and feedback state.
template <class T>
CipherFactory CipherMake() {
  return [] { return std::make_unique<T>(); };
}

// The block is taken by value and enciphered in place by EncodeBlock, so the caller's string stays
// unchanged and only the copy is returned.
std::string EncodedBlock(TCipher& cipher, std::string block) {
  cipher.EncodeBlock(block.data());
  return block;
}

// Copies exactly BlockSize bytes from the IV pointer so IVs can be compared as strings; for
// Blowfish that is 8 bytes, as the tests below show.
std::string Iv(const TCipher& cipher) {
  return std::string(reinterpret_cast<const char*>(cipher.IV()), cipher.BlockSize());
}

// Five bytes in give five bytes out, so a short text is not padded up to a block. Encrypting moves
// the feedback on, so ResetFeedback is needed before decrypting to start from the same state.
TEST(TCipher, ShortTextKeepsItsLengthAndComesBackAfterReset) {
  TCipher_Cast256 cipher;
  cipher.InitKey("channel key", nullptr);
  const std::string sealed = *cipher.EncryptString("hello");
  EXPECT_EQ(sealed.size(), 5u);
  EXPECT_NE(sealed, "hello");
  cipher.ResetFeedback();
  EXPECT_EQ(*cipher.DecryptString(sealed), "hello");
}

// The second call on the same text gives different output because the feedback left by the first
// call carries over; only ResetFeedback brings back the first result.
TEST(TCipher, FeedbackCarriesOverUntilReset) {
  const CipherFactory factories[] = {CipherMake<TCipher_Cast256>(), CipherMake<TCipher_Blowfish>(),
                               CipherMake<TCipher_1DES>()};
  const std::string text = "a message of some length";
  for (const CipherFactory& make : factories) {
    std::unique_ptr<TCipher> cipher = make();
    SCOPED_TRACE(cipher->ClassName());
    cipher->InitKey("key", nullptr);
    const std::string first = *cipher->EncryptString(text);
    EXPECT_NE(*cipher->EncryptString(text), first);
    cipher->ResetFeedback();
    EXPECT_EQ(*cipher->EncryptString(text), first);
  }
}

// InitKey keys with the leading bytes of the key text's SHA-1 (as many as the
// class takes) and derives the IV by enciphering an all-0xFF block.
TEST(TCipher, InitKeyUsesSha1OfTextAndDerivedIv) {
  // The false flag asks for the raw 20-byte digest rather than hex, so the bytes can be passed
  // straight to Init.
  const std::string digest = Sha1OfString("the key text", false);
  struct Case {
    CipherFactory make;
    size_t keyBytes;
  };
  // Cast256 and Blowfish take the whole 20-byte digest, while 1DES takes only its first 8 bytes.
  // Keying from text must match Init with exactly that many leading bytes.
  const Case cases[] = {
      {CipherMake<TCipher_Cast256>(), 20}, {CipherMake<TCipher_Blowfish>(), 20}, {CipherMake<TCipher_1DES>(), 8}};
  for (const Case& c : cases) {
    std::unique_ptr<TCipher> byText = c.make();
    std::unique_ptr<TCipher> byBytes = c.make();
    SCOPED_TRACE(byText->ClassName());
    byText->InitKey("the key text", nullptr);
    byBytes->Init(digest.data(), int(c.keyBytes), nullptr);
    const std::string ones(byText->BlockSize(), char(0xFF));
    // The derived IV must equal the raw encoding of an all-0xFF block under the same key, and it
    // must be identical whether keying went through text or bytes.
    EXPECT_EQ(Iv(*byText), EncodedBlock(*byText, ones));
    EXPECT_EQ(Iv(*byText), Iv(*byBytes));
    EXPECT_EQ(*byText->EncryptString("compare these bytes"),
              *byBytes->EncryptString("compare these bytes"));
    // The key-text flag is set only when keying went through InitKey; Init from bytes leaves it
    // clear, although both paths mark the cipher as initialized.
    EXPECT_TRUE(byText->Flags() & (1u << TCipher::kFlagKeyText));
    EXPECT_FALSE(byBytes->Flags() & (1u << TCipher::kFlagKeyText));
    EXPECT_TRUE(byText->Initialized());
  }
}

// A supplied IV is not derived from anything: its 8 bytes, one Blowfish block, become both the IV
// and the starting feedback register.
TEST(TCipher, InitKeyWithGivenIvUsesItAsIs) {
  TCipher_Blowfish cipher;
  cipher.InitKey("key", "12345678");
  EXPECT_EQ(Iv(cipher), "12345678");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cipher.Feedback()), 8), "12345678");
}

// SetHashClass replaces the digest that InitKey uses. With MD4, the 16-byte raw MD4 of the text
// used as a byte key must give the same IV.
TEST(TCipher, InitKeyHonoursAnotherHashClass) {
  TCipher_Cast256 byText, byBytes;
  byText.SetHashClass(&NewHash<THash_MD4>);
  byText.InitKey("key", nullptr);
  const std::string md4 = THash::HashBuffer(&NewHash<THash_MD4>, nullptr, "key", 3);
  byBytes.Init(md4.data(), int(md4.size()), nullptr);
  EXPECT_EQ(Iv(byText), Iv(byBytes));
}

// Key bytes past the class maximum are ignored: 8 for 1DES, 32 for Cast256 and 56 for Blowfish.
// Keying with the 62-byte text must match keying with only its first maximum bytes.
TEST(TCipher, KeySizeIsClampedToTheClassRange) {
  const std::string longKey = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  struct Case {
    CipherFactory make;
    size_t maximum;
  };
  const Case cases[] = {
      {CipherMake<TCipher_1DES>(), 8}, {CipherMake<TCipher_Cast256>(), 32}, {CipherMake<TCipher_Blowfish>(), 56}};
  for (const Case& c : cases) {
    std::unique_ptr<TCipher> full = c.make();
    std::unique_ptr<TCipher> cut = c.make();
    SCOPED_TRACE(full->ClassName());
    full->Init(longKey.data(), int(longKey.size()), nullptr);
    cut->Init(longKey.data(), int(c.maximum), nullptr);
    EXPECT_EQ(Iv(*full), Iv(*cut));
  }
  // A negative size counts as an empty key.
  TCipher_1DES negative, empty;
  negative.Init(longKey.data(), -5, nullptr);
  empty.Init(nullptr, 0, nullptr);
  // Keying with no bytes is still accepted and marks the cipher ready; it is not refused.
  EXPECT_TRUE(negative.Initialized());
  EXPECT_EQ(Iv(negative), Iv(empty));
}

// A zero-length Blowfish key would otherwise cycle over nothing.
TEST(TCipher, BlowfishEmptyKeyIsOneZeroByte) {
  TCipher_Blowfish empty, zero;
  empty.Init(nullptr, 0, nullptr);
  // The explicit size of 1 makes the key a single zero byte; without the size, the literal's
  // terminating NUL would not count as key data.
  zero.Init("\0", 1, nullptr);
  EXPECT_EQ(Iv(empty), Iv(zero));
}

// Before any keying, the buffer form returns false and leaves the output untouched. The string
// forms return an empty optional instead.
TEST(TCipher, RefusesToRunBeforeKeying) {
  TCipher_Cast256 cipher;
  EXPECT_FALSE(cipher.Initialized());
  std::string out(16, 'z');
  EXPECT_FALSE(cipher.EncryptBuffer("0123456789abcdef", out.data(), 16));
  EXPECT_EQ(out, std::string(16, 'z'));
  // Error code 3 marks the not-initialized case, and the message names the concrete class, as the
  // 1DES case below shows.
  EXPECT_EQ(cipher.LastError().ErrorCode, 3);
  EXPECT_EQ(cipher.LastError().Message,
            "TCipher_Cast256 is not initialized call Init() or InitKey() before.");
  EXPECT_FALSE(cipher.DecryptString("abc").has_value());

  TCipher_1DES des;
  EXPECT_FALSE(des.EncryptString("abc").has_value());
  EXPECT_EQ(des.LastError().Message,
            "TCipher_1DES is not initialized call Init() or InitKey() before.");
}

TEST(TCipher, ClearStateReturnsToNotReady) {
  TCipher_Blowfish cipher;
  // Before keying, a fresh Blowfish already reports an IV of eight 0xFF bytes; ClearState restores
  // exactly this value.
  EXPECT_EQ(Iv(cipher), std::string(8, char(0xFF)));
  cipher.InitKey("key", nullptr);
  ASSERT_TRUE(cipher.EncryptString("x").has_value());
  cipher.ClearState();
  EXPECT_FALSE(cipher.Initialized());
  // ClearState drops both the key-text and ready flags, so encryption is refused again until the
  // cipher is re-keyed.
  EXPECT_EQ(cipher.Flags() & ((1u << TCipher::kFlagKeyText) | (1u << TCipher::kFlagReady)), 0u);
  EXPECT_EQ(Iv(cipher), std::string(8, char(0xFF)));
  EXPECT_FALSE(cipher.EncryptString("x").has_value());
}

// For each mode, the same pointer is passed as source and destination. The in-place result must
// equal what EncryptString gave, and decrypting must restore the text.
TEST(TCipher, WorksInPlaceInEveryMode) {
  const TCipherMode modes[] = {TCipherMode::Feedback, TCipherMode::CBC, TCipherMode::CFB8,
                               TCipherMode::OFB8, TCipherMode::ECB};
  const std::string text = "thirty-five bytes of plain text...";
  for (TCipherMode mode : modes) {
    SCOPED_TRACE(int(mode));
    TCipher_Cast256 cipher;
    cipher.SetMode(mode);
    cipher.InitKey("key", nullptr);
    const std::string expected = *cipher.EncryptString(text);
    // Each pass starts from the same feedback state; without the resets, the feedback left by the
    // earlier pass would change the output.
    cipher.ResetFeedback();
    std::string buffer = text;
    ASSERT_TRUE(cipher.EncryptBuffer(buffer.data(), buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, expected);
    cipher.ResetFeedback();
    ASSERT_TRUE(cipher.DecryptBuffer(buffer.data(), buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, text);
  }
}

}  // namespace
