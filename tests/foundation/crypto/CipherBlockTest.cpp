// The three block algorithms against published vectors and, where the crypto
// library still carries them (its legacy provider), against its results.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/crypto/CipherBlowfish.h"
#include "foundation/crypto/CipherCast256.h"
#include "foundation/crypto/CipherDES.h"

namespace {

std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

std::string ToHex(std::string_view raw) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

using Factory = std::function<std::unique_ptr<TCipher>()>;

template <class T>
Factory Make() {
  return [] { return std::make_unique<T>(); };
}

struct BlockVector {
  const char* name;
  Factory make;
  const char* key;
  const char* plain;
  const char* cipher;
};

TEST(BlockCipher, MatchesPublishedVectorsBothWays) {
  const BlockVector cases[] = {
      {"CAST-256 128-bit key", Make<TCipher_Cast256>(), "2342bb9efa38542c0af75647f29f615d",
       "00000000000000000000000000000000", "c842a08972b43d20836c91d1b7530f6b"},
      {"CAST-256 192-bit key", Make<TCipher_Cast256>(),
       "2342bb9efa38542cbed0ac83940ac298bac77a7717942863", "00000000000000000000000000000000",
       "1b386c0210dcadcbdd0e41aa08a7a7e8"},
      {"CAST-256 256-bit key", Make<TCipher_Cast256>(),
       "2342bb9efa38542cbed0ac83940ac2988d7c47ce264908461cc1b5137ae6b604",
       "00000000000000000000000000000000", "4f6a2038286897b9c9870136553317fa"},
      {"Blowfish zero", Make<TCipher_Blowfish>(), "0000000000000000", "0000000000000000",
       "4ef997456198dd78"},
      {"Blowfish ones", Make<TCipher_Blowfish>(), "ffffffffffffffff", "ffffffffffffffff",
       "51866fd5b85ecb8a"},
      {"Blowfish 3000", Make<TCipher_Blowfish>(), "3000000000000000", "1000000000000001",
       "7d856f9a613063f2"},
      {"Blowfish 0123", Make<TCipher_Blowfish>(), "0123456789abcdef", "1111111111111111",
       "61f9c3802281b096"},
      {"Blowfish fedc", Make<TCipher_Blowfish>(), "fedcba9876543210", "0123456789abcdef",
       "0aceab0fc6a0a28d"},
      // Short keys are cycled over the P-array.
      {"Blowfish 1-byte key", Make<TCipher_Blowfish>(), "f0", "fedcba9876543210",
       "f9ad597c49db005e"},
      {"Blowfish 3-byte key", Make<TCipher_Blowfish>(), "f0e1d2", "fedcba9876543210",
       "e9c2b70a1bc65cf3"},
      {"Blowfish 9-byte key", Make<TCipher_Blowfish>(), "f0e1d2c3b4a5968778", "fedcba9876543210",
       "15750e7a4f4ec577"},
      {"Blowfish 24-byte key", Make<TCipher_Blowfish>(),
       "f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210", "05044b62fa52d080"},
      {"DES textbook", Make<TCipher_1DES>(), "133457799bbcdff1", "0123456789abcdef",
       "85e813540f0ab405"},
      {"DES now is t", Make<TCipher_1DES>(), "0123456789abcdef", "4e6f772069732074",
       "3fa40e8a984d4815"},
      {"DES zero", Make<TCipher_1DES>(), "0000000000000000", "0000000000000000",
       "8ca64de9c1b123a7"},
      {"DES ones", Make<TCipher_1DES>(), "ffffffffffffffff", "ffffffffffffffff",
       "7359b2163e4edc58"},
      {"DES 3000", Make<TCipher_1DES>(), "3000000000000000", "1000000000000001",
       "958e6e627a05557b"},
      {"DES fedc", Make<TCipher_1DES>(), "fedcba9876543210", "0123456789abcdef",
       "ed39d950fa74bcc4"},
  };
  for (const BlockVector& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TCipher> cipher = c.make();
    const std::string key = FromHex(c.key);
    cipher->Init(key.data(), int(key.size()), nullptr);
    std::string block = FromHex(c.plain);
    ASSERT_EQ(block.size(), cipher->BlockSize());
    cipher->EncodeBlock(block.data());
    EXPECT_EQ(ToHex(block), c.cipher);
    cipher->DecodeBlock(block.data());
    EXPECT_EQ(ToHex(block), c.plain);
  }
}

TEST(BlockCipher, SelfTestDataHoldsForEachClass) {
  const Factory factories[] = {Make<TCipher_Cast256>(), Make<TCipher_Blowfish>(),
                               Make<TCipher_1DES>()};
  for (const Factory& make : factories) {
    std::unique_ptr<TCipher> cipher = make();
    SCOPED_TRACE(cipher->ClassName());
    const TCipherTestData& data = cipher->SelfTestData();
    cipher->Init(data.Key.data(), int(data.Key.size()), nullptr);
    std::string block(data.Plain);
    cipher->EncodeBlock(block.data());
    EXPECT_EQ(block, data.Cipher);
  }
}

TEST(BlockCipher, DesIgnoresParityBits) {
  TCipher_1DES plain, parity;
  plain.Init("\0\0\0\0\0\0\0\0", 8, nullptr);
  parity.Init("\x01\x01\x01\x01\x01\x01\x01\x01", 8, nullptr);
  std::string a(8, 'x'), b(8, 'x');
  plain.EncodeBlock(a.data());
  parity.EncodeBlock(b.data());
  EXPECT_EQ(a, b);
}

// The crypto library keeps Blowfish and single DES in its legacy provider;
// load it for this process only.
bool LegacyProviderLoaded() {
  struct Providers {
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    ~Providers() {
      if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
      if (base != nullptr) OSSL_PROVIDER_unload(base);
    }
  };
  static const Providers providers;
  return providers.base != nullptr && providers.legacy != nullptr;
}

// Runs a cipher of the crypto library without padding; empty on failure.
std::string LibraryCrypt(const char* name, const std::string& key, const std::string& iv,
                         const std::string& data, bool encipher) {
  EVP_CIPHER* algorithm = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (algorithm == nullptr) return {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(data.size() + 32, '\0');
  int written = 0, last = 0;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data());
  bool ok =
      EVP_CipherInit_ex(ctx, algorithm, nullptr, nullptr, nullptr, encipher) == 1 &&
      EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())) == 1 &&
      EVP_CipherInit_ex(ctx, nullptr, nullptr, k, v, encipher) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &written,
                       reinterpret_cast<const unsigned char*>(data.data()),
                       int(data.size())) == 1 &&
      EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + written, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(algorithm);
  if (!ok) return {};
  out.resize(size_t(written + last));
  return out;
}

// Deterministic filler so that a failure can be reproduced.
std::string Pattern(size_t length, unsigned seed) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    seed = seed * 1103515245u + 12345u;
    out += char(seed >> 16);
  }
  return out;
}

struct LibraryCase {
  const char* name;
  Factory make;
  const char* library;
  TCipherMode mode;
  size_t minKey, maxKey;
};

TEST(BlockCipher, AgreesWithCryptoLibraryLegacyCiphers) {
  if (!LegacyProviderLoaded())
    GTEST_SKIP() << "the crypto library's legacy provider is not available";
  const LibraryCase cases[] = {
      {"Blowfish ECB", Make<TCipher_Blowfish>(), "BF-ECB", TCipherMode::ECB, 1, 56},
      {"Blowfish CBC", Make<TCipher_Blowfish>(), "BF-CBC", TCipherMode::CBC, 1, 56},
      {"DES ECB", Make<TCipher_1DES>(), "DES-ECB", TCipherMode::ECB, 8, 8},
      {"DES CBC", Make<TCipher_1DES>(), "DES-CBC", TCipherMode::CBC, 8, 8},
      {"DES CFB8", Make<TCipher_1DES>(), "DES-CFB8", TCipherMode::CFB8, 8, 8},
  };
  for (const LibraryCase& c : cases) {
    for (size_t keySize = c.minKey; keySize <= c.maxKey; ++keySize) {
      SCOPED_TRACE(std::string(c.name) + " key size " + std::to_string(keySize));
      const std::string key = Pattern(keySize, unsigned(keySize * 7 + 1));
      std::unique_ptr<TCipher> cipher = c.make();
      const std::string iv = Pattern(cipher->BlockSize(), unsigned(keySize));
      const size_t length = c.mode == TCipherMode::CFB8 ? 37 : 5 * cipher->BlockSize();
      const std::string plain = Pattern(length, unsigned(keySize + 99));
      const std::string expected =
          LibraryCrypt(c.library, key, c.mode == TCipherMode::ECB ? "" : iv, plain, true);
      ASSERT_EQ(expected.size(), plain.size());
      cipher->SetMode(c.mode);
      cipher->Init(key.data(), int(key.size()), iv.data());
      EXPECT_EQ(ToHex(*cipher->EncryptString(plain)), ToHex(expected));
      cipher->ResetFeedback();
      EXPECT_EQ(ToHex(*cipher->DecryptString(expected)), ToHex(plain));
    }
  }
}

// The classic chained vector: the library's CBC on whole blocks.
TEST(BlockCipher, BlowfishCbcMatchesPublishedVector) {
  TCipher_Blowfish cipher;
  const std::string key = FromHex("0123456789abcdeff0e1d2c3b4a59687");
  const std::string iv = FromHex("fedcba9876543210");
  cipher.SetMode(TCipherMode::CBC);
  cipher.Init(key.data(), int(key.size()), iv.data());
  std::string plain("7654321 Now is the time for ");
  plain.resize(32, '\0');
  EXPECT_EQ(ToHex(*cipher.EncryptString(plain)),
            "6b77b4d63006dee605b156e27403979358deb9e7154616d959f1652bd5ff92cc");
}

}  // namespace
