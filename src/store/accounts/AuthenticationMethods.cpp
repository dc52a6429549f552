/*
 * Checks the proof a login gives for a password against a value computed from the plain password,
 * and builds those values. CheckMethodProof picks the check by method number. The checks are a
 * direct comparison, MD5, SHA-1 and HMAC digests, the MD5 one-time-password scheme (compute,
 * parse, verify, print as words), NTLM version 1 built from DES over the LM or NT hash, and digest
 * responses read with GetDigestField. The helpers in the unnamed namespace hold the shared steps:
 * folding an MD5 result to 8 bytes, the 2-bit checksum, the word dictionary and the DES key
 * handling. No state is kept between calls, and each check ends in ConstantTimeEquals.
 */
#include "store/accounts/AuthenticationMethods.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/crypto/CipherDES.h"
#include "foundation/crypto/Digest.h"
#include "foundation/crypto/Hash.h"
#include "foundation/mime/MimeUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"

namespace {

// The word list is pulled in from the include file; an index of 11 bits selects one of its 2048
// entries, and the static_assert below keeps that count.
constexpr const char* kOtpWords[] = {
#include "store/accounts/OneTimePasswordWords.inc"
};
static_assert(std::size(kOtpWords) == 2048);

using TOtpValue = std::array<std::uint8_t, 8>;

// Folds a 16-byte MD5 result to 8 bytes by xoring each byte of the first half with the byte 8
// further on. A digest shorter than 16 bytes yields all zeros.
TOtpValue Fold(const std::string& digest) {
  TOtpValue out{};
  if (digest.size() < 16) return out;
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(digest[i] ^ digest[i + 8]);
  return out;
}

// Reads the 8 bytes big-endian, so value[0] becomes the top byte of the number.
std::uint64_t ToNumber(const TOtpValue& value) {
  std::uint64_t n = 0;
  for (std::uint8_t b : value) n = (n << 8) | b;
  return n;
}

// Adds the 32 two-bit pairs of the 64-bit value and keeps the low two bits. For example, all bits
// set gives 32 pairs of 3, a sum of 96, and a checksum of 0.
unsigned Checksum(std::uint64_t value) {
  unsigned sum = 0;
  for (int i = 0; i < 32; ++i) sum += static_cast<unsigned>((value >> (2 * i)) & 3);
  return sum & 3;
}

// Compares the upper-cased word with each dictionary entry. A word not found returns 0, so it
// decodes like the first dictionary word.
int WordIndex(std::string_view word) {
  const std::string upper = UpperCase(word);
  // The dictionary is sorted by length, then alphabetically; a linear search
  // over 2,048 short words is cheap and keeps to one rule.
  for (int i = 0; i < 2048; ++i)
    if (upper == kOtpWords[i]) return i;
  return 0;
}

// Splits on any byte at or below 32 (space, tab, line breaks, control bytes), so runs of blanks
// never yield empty items.
std::vector<std::string_view> SplitBlanks(std::string_view text) {
  std::vector<std::string_view> items;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
    const std::size_t start = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) > 32) ++i;
    if (i > start) items.push_back(text.substr(start, i - start));
  }
  return items;
}

// A 7-byte half of a key spread over 8 DES key bytes, 7 bits each.
std::array<std::uint8_t, 8> SpreadKey(const std::uint8_t* k) {
  std::array<std::uint8_t, 8> key{};
  key[0] = k[0];
  // Each output byte takes the low i bits of the previous key byte as its top bits, followed by
  // the top 8-i bits of this key byte. The 56 key bits therefore sit in the top 7 bits of each DES
  // byte.
  for (int i = 1; i < 7; ++i) key[i] = static_cast<std::uint8_t>((k[i - 1] << (8 - i)) | (k[i] >> i));
  key[7] = static_cast<std::uint8_t>(k[6] << 1);
  // The low bit of each DES key byte is the parity bit, and it is cleared here. An all-0xFF key
  // half gives eight 0xFE bytes.
  for (std::uint8_t& b : key) b &= 0xFE;
  return key;
}

// Encrypts one 8-byte block under a 7-byte key half and returns the 8 ciphertext bytes as a
// string.
std::string DesBlock(const std::uint8_t* key7, const std::uint8_t* block) {
  TCipher_1DES des;
  const std::array<std::uint8_t, 8> key = SpreadKey(key7);
  des.Init(key.data(), 8, nullptr);
  std::array<std::uint8_t, 8> data{};
  std::memcpy(data.data(), block, 8);
  des.EncodeBlock(data.data());
  return std::string(reinterpret_cast<const char*>(data.data()), 8);
}

// The three-key step: a 16-byte hash and five zero bytes as three DES keys
// over the challenge.
std::string ThreeKeyResponse(const std::string& hash16, const std::uint8_t* challenge) {
  // 21 bytes split into three 7-byte keys. A hash shorter than 16 bytes leaves more of the tail as
  // zeros.
  std::array<std::uint8_t, 21> keys{};
  std::memcpy(keys.data(), hash16.data(), std::min<std::size_t>(16, hash16.size()));
  std::string out;
  // Each key encrypts the same 8-byte challenge, so the response is 3 × 8 = 24 bytes.
  for (int i = 0; i < 3; ++i) out += DesBlock(keys.data() + 7 * i, challenge);
  return out;
}

// The LM hash: the password upper-cased and cut or zero-padded to 14 bytes, each 7-byte half used
// as a DES key over the fixed block. The two 8-byte results make the 16-byte hash.
std::string LMHash(std::string_view password) {
  static constexpr std::uint8_t kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
  std::array<std::uint8_t, 14> key{};
  const std::string upper = UpperCase(password);
  std::memcpy(key.data(), upper.data(), std::min<std::size_t>(14, upper.size()));
  return DesBlock(key.data(), kMagic) + DesBlock(key.data() + 7, kMagic);
}

// The NT hash: MD4 of the password in UTF-16 little-endian, low byte of each unit first.
std::string NTHash(std::string_view password) {
  const std::u16string wide = UTF8ToWide(password);
  std::string bytes;
  bytes.reserve(wide.size() * 2);
  for (char16_t c : wide) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  std::array<std::uint8_t, 16> digest{};
  THash::HashBuffer(NewHash<THash_MD4>, digest.data(), bytes.data(), bytes.size());
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

// The seed is lowered before the password is appended. The loop runs count times, so a count of 0
// or less returns the first folded value.
std::array<std::uint8_t, 8> ComputeOneTimePassword(std::string_view password, std::string_view seed,
                                                   std::int32_t count) {
  TOtpValue s = Fold(Md5OfString(LowerCase(seed) + std::string(password), false));
  for (std::int32_t i = 0; i < count; ++i) s = Fold(Md5OfString(s.data(), s.size(), false));
  return s;
}

std::array<std::uint8_t, 8> ParseOneTimePassword(std::string_view response, bool& checksumOk) {
  TOtpValue value{};
  const std::string trimmed = Trim(response);
  // Only exactly 16 hex digits, after trimming, take the hex form, whose checksum is reported as
  // good. Anything else is read as words.
  if (trimmed.size() == 16 && std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    for (int i = 0; i < 8; ++i) value[i] = static_cast<std::uint8_t>(std::stoi(trimmed.substr(2 * i, 2), nullptr, 16));
    checksumOk = true;
    return value;
  }
  const std::vector<std::string_view> words = SplitBlanks(response);
  // 66 bits: the value, then the checksum.
  std::uint64_t high = 0;  // bits 0..63
  unsigned low = 0;        // bits 64, 65
  // Words 0 to 5 give bit positions w*11 through w*11+10, most significant bit first. Word 5
  // covers positions 55 to 65, so its last two bits are the checksum.
  for (std::size_t w = 0; w < 6; ++w) {
    const unsigned index = w < words.size() ? static_cast<unsigned>(WordIndex(words[w])) : 0;
    for (int bit = 10; bit >= 0; --bit) {
      const unsigned b = (index >> bit) & 1;
      const std::size_t position = w * 11 + static_cast<std::size_t>(10 - bit);
      if (position < 64) high = (high << 1) | b;
      else low = (low << 1) | b;
    }
  }
  // Unpacks the 64 bits big-endian, the last byte from the lowest bits, matching ToNumber.
  for (int i = 7; i >= 0; --i) {
    value[i] = static_cast<std::uint8_t>(high & 0xFF);
    high >>= 8;
  }
  checksumOk = Checksum(ToNumber(value)) == low;
  return value;
}

// The inverse of the word parsing: bit positions 0 to 63 come from the value starting at its top
// bit, and positions 64 and 65 from the checksum's high then low bit.
std::string OneTimePasswordWords(const std::array<std::uint8_t, 8>& value) {
  const std::uint64_t n = ToNumber(value);
  const unsigned checksum = Checksum(n);
  std::string out;
  for (int w = 0; w < 6; ++w) {
    unsigned index = 0;
    for (int bit = 0; bit < 11; ++bit) {
      const int position = w * 11 + bit;
      const unsigned b = position < 64 ? static_cast<unsigned>((n >> (63 - position)) & 1)
                                       : (checksum >> (65 - position)) & 1;
      index = (index << 1) | b;
    }
    if (!out.empty()) out += ' ';
    out += kOtpWords[index];
  }
  return out;
}

bool VerifyOneTimePassword(std::string_view response, std::string_view password, std::string_view seed,
                           std::int32_t sequence) {
  bool checksumOk = false;
  // The checksum result is not used by this comparison; only the 8 value bytes decide.
  const TOtpValue given = ParseOneTimePassword(response, checksumOk);
  const TOtpValue expected = ComputeOneTimePassword(password, seed, sequence);
  return ConstantTimeEquals(std::string_view(reinterpret_cast<const char*>(given.data()), given.size()),
                            std::string_view(reinterpret_cast<const char*>(expected.data()), expected.size()));
}

std::string NTLMv1Response(std::string_view challenge, std::string_view password, bool ntResponse) {
  // A challenge under 8 bytes gives an empty string. Only its first 8 bytes are used.
  if (challenge.size() < 8) return {};
  const auto* c = reinterpret_cast<const std::uint8_t*>(challenge.data());
  return ThreeKeyResponse(ntResponse ? NTHash(password) : LMHash(password), c);
}

bool CheckNTLMResponse(std::string_view response, std::string_view challenge, std::string_view password) {
  if (challenge.size() < 8) return false;
  std::string expected = NTLMv1Response(challenge, password, false);
  // The LM response is always expected. The NT response is appended only when the proof is longer
  // than 24 bytes, which makes the expected value 48 bytes long.
  if (response.size() > 24) expected += NTLMv1Response(challenge, password, true);
  return ConstantTimeEquals(response, expected);
}

// Walks comma-separated name=value items and returns the first whose name matches. For example, in
// `username="a\"b", nc=1` the field "username" gives a"b. An unquoted value is trimmed, and a name
// without '=' matches with an empty value.
std::string GetDigestField(std::string_view name, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ',' || static_cast<unsigned char>(text[i]) <= 32)) ++i;
    const std::size_t nameStart = i;
    while (i < text.size() && text[i] != '=' && text[i] != ',') ++i;
    const std::string fieldName = Trim(text.substr(nameStart, i - nameStart));
    std::string value;
    if (i < text.size() && text[i] == '=') {
      ++i;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      if (i < text.size() && text[i] == '"') {
        ++i;
        while (i < text.size() && text[i] != '"') {
          // A backslash escapes the next character. A trailing backslash at the end of the text is
          // kept as it is.
          if (text[i] == '\\' && i + 1 < text.size()) ++i;
          value += text[i++];
        }
        if (i < text.size()) ++i;  // the closing quote
        while (i < text.size() && text[i] != ',') ++i;
      } else {
        const std::size_t start = i;
        while (i < text.size() && text[i] != ',') ++i;
        value = Trim(text.substr(start, i - start));
      }
    }
    if (!fieldName.empty() && SameText(fieldName, name)) return value;
  }
  return {};
}

bool CheckDigestResponse(std::string_view response, std::string_view challenge, std::string_view password,
                         std::string_view algorithm, std::string_view method) {
  const std::string nonce = GetDigestField("nonce", response);
  const std::string given = GetDigestField("response", response);
  // The response's nonce must be the one issued in the challenge, so a response made for another
  // challenge fails before any digest is computed.
  if (given.empty() || nonce.empty() || nonce != GetDigestField("nonce", challenge)) return false;
  std::string uri = GetDigestField("digest-uri", response);
  if (uri.empty()) uri = GetDigestField("uri", response);
  std::string useAlgorithm(algorithm);
  if (useAlgorithm.empty()) useAlgorithm = GetDigestField("algorithm", response);
  // An explicit algorithm argument wins over the response's own field, and "md5" is used when
  // neither gives one.
  if (useAlgorithm.empty()) useAlgorithm = "md5";
  const std::string expected =
      DigestAuthResponse(GetDigestField("username", response), GetDigestField("realm", response), password, method,
                         uri, useAlgorithm, GetDigestField("qop", response), nonce, GetDigestField("nc", response),
                         GetDigestField("cnonce", response));
  // An empty expected value fails, and the given digest is lowered before it is compared.
  return !expected.empty() && ConstantTimeEquals(LowerCase(given), expected);
}

bool CheckMethodProof(std::uint8_t method, std::string_view login, std::string_view proof, std::string_view challenge,
                      std::string_view password) {
  // Challenge followed by password, the input for both the APOP and SHA-1 hashes.
  const std::string joined = std::string(challenge) + std::string(password);
  switch (static_cast<TAuthMethod>(method)) {
    case TAuthMethod::Plain: return ConstantTimeEquals(proof, password);
    case TAuthMethod::APOP: return ConstantTimeEquals(proof, Md5OfString(joined, true));
    case TAuthMethod::CramMD5: return ConstantTimeEquals(proof, HmacMd5(password, challenge));
    case TAuthMethod::NTLM: return CheckNTLMResponse(proof, challenge, password);
    case TAuthMethod::DigestMD5: return CheckDigestResponse(proof, challenge, password, "md5-sess", "AUTHENTICATE");
    case TAuthMethod::SHA1Challenge: return ConstantTimeEquals(proof, Sha1OfString(joined, true));
    case TAuthMethod::OneTimePassword: {
      // The challenge's first blank-separated field is the seed and the second is the sequence
      // number. Fewer than two fields fail.
      const std::vector<std::string_view> fields = SplitBlanks(challenge);
      if (fields.size() < 2) return false;
      return VerifyOneTimePassword(proof, password, fields[0], static_cast<std::int32_t>(StrToNum(std::string(fields[1]))));
    }
    case TAuthMethod::SIPDigest: return CheckDigestResponse(proof, challenge, password, "md5", "REGISTER");
    case TAuthMethod::MD5Challenge: {
      const std::string expected = Md5ChallengeDigest(login, challenge, password, true);
      return !expected.empty() && ConstantTimeEquals(proof, expected);
    }
  }
  // Reached for any method number outside the enumeration.
  return false;
}
