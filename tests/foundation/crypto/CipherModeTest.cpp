// Keying, the initial vector, the feedback register and the five modes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/crypto/CipherBlowfish.h"
#include "foundation/crypto/CipherCast256.h"
#include "foundation/crypto/CipherDES.h"
#include "foundation/crypto/Digest.h"

namespace {

std::string CipherModeToHex(std::string_view raw) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

using CipherModeFactory = std::function<std::unique_ptr<TCipher>()>;

template <class T>
CipherModeFactory CipherModeMake() {
  return [] { return std::make_unique<T>(); };
}

const TCipherMode kModes[] = {TCipherMode::Feedback, TCipherMode::CBC, TCipherMode::CFB8,
                              TCipherMode::OFB8, TCipherMode::ECB};

std::string Text(size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) out += char('A' + (i * 7) % 53);
  return out;
}

// The modes written out block by block from their definitions, over the block
// function of an identically keyed cipher. `f` is the feedback register and
// carries over between calls, as in the cipher.
std::string ReferenceRun(TCipher& block, TCipherMode mode, bool encipher, std::string& f,
                         const std::string& in) {
  const size_t n = block.BlockSize();
  auto e = [&](std::string x) {
    block.EncodeBlock(x.data());
    return x;
  };
  auto d = [&](std::string x) {
    block.DecodeBlock(x.data());
    return x;
  };
  auto xorOf = [](const std::string& a, const std::string& b) {
    std::string out(a);
    for (size_t i = 0; i < out.size(); ++i) out[i] = char(out[i] ^ b[i]);
    return out;
  };
  std::string out;
  if (mode == TCipherMode::CFB8 || mode == TCipherMode::OFB8) {
    for (char byte : in) {
      const std::string k = e(f);
      const char result = char(byte ^ k[0]);
      const char appended = mode == TCipherMode::OFB8 ? k[0] : (encipher ? result : byte);
      f = f.substr(1) + appended;
      out += result;
    }
    return out;
  }
  size_t at = 0;
  for (; at + n <= in.size(); at += n) {
    const std::string x = in.substr(at, n);
    if (mode == TCipherMode::ECB) {
      out += encipher ? e(x) : d(x);
    } else if (encipher) {
      const std::string c = e(xorOf(x, f));
      out += c;
      f = mode == TCipherMode::Feedback ? xorOf(c, f) : c;
    } else {
      out += xorOf(d(x), f);
      f = mode == TCipherMode::Feedback ? xorOf(x, f) : x;
    }
  }
  if (at < in.size()) {
    const std::string k = e(f);
    out += xorOf(in.substr(at), k);
    if (mode == TCipherMode::Feedback) f = xorOf(k, f);
  }
  return out;
}

struct Algorithm {
  const char* name;
  CipherModeFactory make;
};

const Algorithm kAlgorithms[] = {{"CAST-256", CipherModeMake<TCipher_Cast256>()},
                                 {"Blowfish", CipherModeMake<TCipher_Blowfish>()},
                                 {"DES", CipherModeMake<TCipher_1DES>()}};

// Every mode and length up to three blocks and a bit, in one call and split
// over several calls, enciphered and deciphered, against the reference.
TEST(CipherModes, AgreeWithReferenceForEveryLengthAndSplit) {
  for (const Algorithm& a : kAlgorithms) {
    for (TCipherMode mode : kModes) {
      std::unique_ptr<TCipher> cipher = a.make();
      std::unique_ptr<TCipher> block = a.make();
      cipher->SetMode(mode);
      cipher->InitKey("mode test key", nullptr);
      block->InitKey("mode test key", nullptr);
      const size_t n = cipher->BlockSize();
      for (size_t length = 0; length <= 3 * n + 5; ++length) {
        SCOPED_TRACE(std::string(a.name) + " mode " + std::to_string(int(mode)) + " length " +
                     std::to_string(length));
        const std::string plain = Text(length);
        // Calls of 1, n + 1, 2 bytes ...: the register carries over, the
        // short pieces exercise the tail rule in the middle of a stream.
        std::vector<std::string> pieces;
        for (size_t at = 0, i = 0; at < length; ++i) {
          const size_t take = std::min(length - at, i % 2 == 0 ? i + 1 : n + 1);
          pieces.push_back(plain.substr(at, take));
          at += take;
        }
        for (const bool split : {false, true}) {
          const std::vector<std::string> calls = split ? pieces : std::vector<std::string>{plain};
          std::string f(reinterpret_cast<const char*>(cipher->IV()), n);
          std::string expected, actual;
          cipher->ResetFeedback();
          for (const std::string& piece : calls) {
            expected += ReferenceRun(*block, mode, true, f, piece);
            actual += *cipher->EncryptString(piece);
          }
          ASSERT_EQ(CipherModeToHex(actual), CipherModeToHex(expected)) << (split ? "split" : "whole");
          ASSERT_EQ(actual.size(), plain.size());

          cipher->ResetFeedback();
          std::string back;
          size_t at = 0;
          for (const std::string& piece : calls) {
            back += *cipher->DecryptString(actual.substr(at, piece.size()));
            at += piece.size();
          }
          ASSERT_EQ(back, plain) << (split ? "split" : "whole");
        }
      }
    }
  }
}

// Pinned results of key text, mode and message: what both ends of the
// channel and every stored password rely on. Short messages fall entirely
// under the tail rule.
TEST(CipherModes, KnownAnswersOfKeyTextAndMode) {
  struct Case {
    const char* name;
    CipherModeFactory make;
    TCipherMode mode;
    const char* plain;
    const char* expected;
  };
  // Two blocks and a tail, or one for DES.
  const char* kLong16 = "The quick brown fox jumps";
  const char* kLong8 = "correct horse battery";
  const char* kDes = "KGS!@#$%abc";
  const Case cases[] = {
      {"CAST-256 feedback, tail only", CipherModeMake<TCipher_Cast256>(), TCipherMode::Feedback, "hello",
       "bc5da8bc3e"},
      {"CAST-256 feedback, block and tail", CipherModeMake<TCipher_Cast256>(), TCipherMode::Feedback, kLong16,
       "12da00ccd2d0b504a22b4cffa6434616f63a2de23f3c61f4e4"},
      {"CAST-256 CBC", CipherModeMake<TCipher_Cast256>(), TCipherMode::CBC, kLong16,
       "12da00ccd2d0b504a22b4cffa64346160f85f565f55a412a3d"},
      {"CAST-256 CFB8", CipherModeMake<TCipher_Cast256>(), TCipherMode::CFB8, kLong16,
       "80a82954f24e11b3c9ced51ddfe5b54dc3485d4117bf17500d"},
      {"CAST-256 OFB8", CipherModeMake<TCipher_Cast256>(), TCipherMode::OFB8, kLong16,
       "80dae8c7a0999553a5fa52d9e9aa4fc40dc47865b824d7cb29"},
      {"CAST-256 ECB", CipherModeMake<TCipher_Cast256>(), TCipherMode::ECB, kLong16,
       "53a56043c33641e21770cb03d54ca51bb257bcf03b7acd6542"},
      {"Blowfish feedback, tail only", CipherModeMake<TCipher_Blowfish>(), TCipherMode::Feedback, "pass",
       "69bd1a0e"},
      {"Blowfish feedback, blocks and tail", CipherModeMake<TCipher_Blowfish>(), TCipherMode::Feedback,
       kLong8, "b43325b7c8521678bfd024af6f2a1903fd0738c033"},
      {"Blowfish CBC", CipherModeMake<TCipher_Blowfish>(), TCipherMode::CBC, kLong8,
       "b43325b7c8521678f45e494a53103c0940c63abdd4"},
      {"Blowfish CFB8", CipherModeMake<TCipher_Blowfish>(), TCipherMode::CFB8, kLong8,
       "7a39f3ba5acec73beac16c4635f58a75ad4f1511e7"},
      {"Blowfish OFB8", CipherModeMake<TCipher_Blowfish>(), TCipherMode::OFB8, kLong8,
       "7a27f3c0658b11ccd36734efbd85799ad613d37ea2"},
      {"Blowfish ECB", CipherModeMake<TCipher_Blowfish>(), TCipherMode::ECB, kLong8,
       "9c37c1a8c970b86ba35d90732758cfa36da80c0fde"},
      {"DES feedback", CipherModeMake<TCipher_1DES>(), TCipherMode::Feedback, kDes, "e7ce43401df055b9496e71"},
      {"DES CBC", CipherModeMake<TCipher_1DES>(), TCipherMode::CBC, kDes, "e7ce43401df055b901a1e4"},
      {"DES CFB8", CipherModeMake<TCipher_1DES>(), TCipherMode::CFB8, kDes, "b9f4c28ea95572815e9287"},
      {"DES OFB8", CipherModeMake<TCipher_1DES>(), TCipherMode::OFB8, kDes, "b9d0739dd0e704617971f5"},
      {"DES ECB", CipherModeMake<TCipher_1DES>(), TCipherMode::ECB, kDes, "92694f4258a1778893e2c8"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TCipher> cipher = c.make();
    cipher->SetMode(c.mode);
    cipher->InitKey("shared key text", nullptr);
    const std::string out = *cipher->EncryptString(c.plain);
    EXPECT_EQ(CipherModeToHex(out), c.expected) << c.name;
    cipher->ResetFeedback();
    EXPECT_EQ(*cipher->DecryptString(out), c.plain) << c.name;
  }
}

}  // namespace
