/*
 * Implements the block hashes declared in Hash.h on one shared frame. THash_MD4 buffers input into
 * 64-byte blocks, counts the bytes, pads, writes the length and calls the virtual Transform for
 * each full block. The subclasses swap in their own Transform, fifth initial state word, digest
 * size and byte order. Chaining words live in state_, pending input in buffer_ and the finished
 * digest in digest_; Finish copies DigestSize/4 state words into digest_ in the order BigEndian
 * gives. HashBuffer ties Update and Finish together for one-shot use, and every Transform wipes
 * its copy of the message words.
 */
#include "foundation/crypto/Hash.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace {

// Masking the right shift with 31 keeps a rotation by 0 defined: x >> 32 would be undefined
// behaviour, while x >> 0 gives x | x = x.
constexpr uint32_t HashRol(uint32_t x, unsigned n) { return (x << n) | (x >> ((32 - n) & 31)); }

uint32_t LoadLE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t HashLoadBE(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void StoreLE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void HashStoreBE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace

// The instance lives only inside this call. Its digest is copied out as the returned string and,
// when asked, into digest before the unique_ptr destroys the instance and wipes its buffers.
std::string THash::HashBuffer(THashClass hashClass, void* digest, const void* buffer, size_t size) {
  if (hashClass == nullptr) return {};
  std::unique_ptr<THash> hash = hashClass();
  hash->Update(buffer, size);
  hash->Finish();
  std::string result(reinterpret_cast<const char*>(hash->DigestPointer()), hash->DigestSize());
  if (digest != nullptr) std::memcpy(digest, hash->DigestPointer(), hash->DigestSize());
  return result;
}

// ---- MD4 and the shared block machinery ----

THash_MD4::THash_MD4() { Reset(); }

THash_MD4::~THash_MD4() {
  OPENSSL_cleanse(state_.data(), sizeof state_);
  OPENSSL_cleanse(buffer_.data(), buffer_.size());
  OPENSSL_cleanse(digest_.data(), digest_.size());
}

std::string_view THash_MD4::SelfTestData() const {
  return {"\xa4\x48\x01\x7a\xaf\x21\xd8\x52\x5f\xc1\x0a\xe8\x7a\xa6\x72\x9d", 16};
}

void THash_MD4::Reset() {
  // The fifth word is not used by MD4, whose digest is 16 bytes; RIPEMD-160 and SHA set it after
  // calling this Reset.
  state_ = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0};
  buffer_.fill(0);
  digest_.fill(0);
  count_ = 0;
}

void THash_MD4::Update(const void* buffer, size_t size) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    // count_ mod 64 is the number of bytes already waiting in buffer_. For example, after 70
    // bytes, 6 are waiting, so the next Update copies up to 58 more before it runs a Transform.
    const size_t used = size_t(count_ % 64);
    const size_t take = std::min(size, 64 - used);
    std::memcpy(buffer_.data() + used, p, take);
    count_ += take;
    p += take;
    size -= take;
    // A block is transformed only once it is full, so a final partial block stays in buffer_ for
    // Finish.
    if (used + take == 64) Transform(buffer_.data());
  }
}

void THash_MD4::Finish() {
  // The message length is taken in bits before any padding; the unsigned arithmetic wraps it mod
  // 2^64.
  const uint64_t bits = count_ * 8;
  size_t used = size_t(count_ % 64);
  buffer_[used++] = 0x80;
  // The 0x80 marker is always written. If more than 56 bytes are then in use, the 8-byte length no
  // longer fits, so this block is zero-filled and transformed and the length goes into an extra
  // block of padding. Example: 60 bytes pending puts the marker at 60, used becomes 61, and two
  // Transforms run; with 55 pending, used becomes 56 and one block holds both the marker and the
  // length.
  if (used > 56) {
    std::fill(buffer_.begin() + used, buffer_.end(), 0);
    Transform(buffer_.data());
    used = 0;
  }
  std::fill(buffer_.begin() + used, buffer_.begin() + 56, 0);
  const bool big = BigEndian();
  // The 64-bit bit count is stored little-endian for MD4 and RIPEMD-160 and big-endian for the SHA
  // classes, as BigEndian chooses.
  for (int i = 0; i < 8; ++i) buffer_[56 + i] = uint8_t(bits >> (big ? 56 - 8 * i : 8 * i));
  Transform(buffer_.data());
  // MD4 writes four state words and the 20-byte classes write five, each in the same byte order as
  // the length field.
  const size_t words = DigestSize() / 4;
  for (size_t i = 0; i < words; ++i) {
    if (big)
      HashStoreBE(digest_.data() + 4 * i, state_[i]);
    else
      StoreLE(digest_.data() + 4 * i, state_[i]);
  }
  // Only buffer_ is cleared here; count_ and state_ keep their final values, which is why Reset
  // must come before hashing again.
  buffer_.fill(0);
}

uint8_t* THash_MD4::DigestPointer() { return digest_.data(); }

size_t THash_MD4::DigestSize() const { return 16; }

void THash_MD4::Transform(const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

  // f picks y or z bit by bit according to x, g gives the majority of the three bits, and h gives
  // their parity.
  auto f = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
  auto g = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
  auto h = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };

  static constexpr int kShift1[4] = {3, 7, 11, 19};
  // Rather than naming a different target register at each step, the four variables rotate after
  // every step, so the value being updated is always a; after 16 steps, a multiple of 4, they are
  // back in their original roles.
  for (int i = 0; i < 16; ++i) {
    const uint32_t t = HashRol(a + f(b, c, d) + x[i], kShift1[i % 4]);
    a = d; d = c; c = b; b = t;
  }
  static constexpr int kOrder2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  static constexpr int kShift2[4] = {3, 5, 9, 13};
  for (int i = 0; i < 16; ++i) {
    const uint32_t t = HashRol(a + g(b, c, d) + x[kOrder2[i]] + 0x5A827999, kShift2[i % 4]);
    a = d; d = c; c = b; b = t;
  }
  static constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  static constexpr int kShift3[4] = {3, 9, 11, 15};
  for (int i = 0; i < 16; ++i) {
    const uint32_t t = HashRol(a + h(b, c, d) + x[kOrder3[i]] + 0x6ED9EBA1, kShift3[i % 4]);
    a = d; d = c; c = b; b = t;
  }
  // Adding the block's result into the chaining state makes each block's output depend on every
  // block before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  OPENSSL_cleanse(x, sizeof x);
}

// ---- RIPEMD-160 ----

THash_RipeMD160::THash_RipeMD160() { Reset(); }

std::string_view THash_RipeMD160::SelfTestData() const {
  return {"\x8e\xb2\x08\xf7\xe0\x5d\x98\x7a\x9b\x04\x4a\x8e\x98\xc6\xb0\x87\xf1\x5a\x0b\xfc", 20};
}

void THash_RipeMD160::Reset() {
  THash_MD4::Reset();
  state_[4] = 0xC3D2E1F0;
}

size_t THash_RipeMD160::DigestSize() const { return 20; }

// Runs two lines of 80 steps, left and right, over the same 16 little-endian words. Each line has
// its own word order, rotation amounts and constants, and the right line applies the boolean
// functions in reverse round order through f(4 - round).
void THash_RipeMD160::Transform(const uint8_t* block) {
  static constexpr uint8_t kWordL[80] = {
      0, 1, 2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15,  //
      7, 4, 13, 1,  10, 6,  15, 3,  12, 0, 9, 5,  2,  14, 11, 8,   //
      3, 10, 14, 4, 9,  15, 8,  1,  2, 7, 0, 6,  13, 11, 5,  12,  //
      1, 9, 11, 10, 0,  8,  12, 4,  13, 3, 7, 15, 14, 5,  6,  2,   //
      4, 0, 5,  9,  7,  12, 2,  10, 14, 1, 3, 8,  11, 6,  15, 13};
  static constexpr uint8_t kWordR[80] = {
      5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,  //
      6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,   //
      15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,  //
      8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,  //
      12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
  static constexpr uint8_t kShiftL[80] = {
      11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,   //
      7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,  //
      11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,   //
      11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,  //
      9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
  static constexpr uint8_t kShiftR[80] = {
      8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,   //
      9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,  //
      9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,   //
      15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,   //
      8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
  static constexpr uint32_t kConstL[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC,
                                          0xA953FD4E};
  static constexpr uint32_t kConstR[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9,
                                          0x00000000};
  auto f = [](int round, uint32_t x, uint32_t y, uint32_t z) -> uint32_t {
    switch (round) {
      case 0: return x ^ y ^ z;
      case 1: return (x & y) | (~x & z);
      case 2: return (x | ~y) ^ z;
      case 3: return (x & z) | (y & ~z);
      default: return x ^ (y | ~z);
    }
  };

  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE(block + 4 * i);
  uint32_t al = state_[0], bl = state_[1], cl = state_[2], dl = state_[3], el = state_[4];
  uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
  // Each step moves five registers along as MD4's loop does, except that c is rotated left by 10
  // as it moves into d.
  for (int j = 0; j < 80; ++j) {
    const int round = j / 16;
    uint32_t t = HashRol(al + f(round, bl, cl, dl) + x[kWordL[j]] + kConstL[round], kShiftL[j]) + el;
    al = el; el = dl; dl = HashRol(cl, 10); cl = bl; bl = t;
    t = HashRol(ar + f(4 - round, br, cr, dr) + x[kWordR[j]] + kConstR[round], kShiftR[j]) + er;
    ar = er; er = dr; dr = HashRol(cr, 10); cr = br; br = t;
  }
  // The two lines are merged with a one-word shift: new word i is old word i+1 plus left register
  // i+2 plus right register i+3, with indices mod 5 and registers counted a to e. t holds the new
  // first word until the old state_[0] has been read for the last word.
  const uint32_t t = state_[1] + cl + dr;
  state_[1] = state_[2] + dl + er;
  state_[2] = state_[3] + el + ar;
  state_[3] = state_[4] + al + br;
  state_[4] = state_[0] + bl + cr;
  state_[0] = t;
  OPENSSL_cleanse(x, sizeof x);
}

// ---- SHA (SHA-0) and SHA-1 ----

THash_SHA::THash_SHA() { Reset(); }

std::string_view THash_SHA::SelfTestData() const {
  return {"\x01\x64\xb8\xa9\x14\xcd\x2a\x5e\x74\xc4\xf7\xff\x08\x2c\x4d\x97\xf1\xed\xf8\x80", 20};
}

void THash_SHA::Transform(const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = HashLoadBE(block + 4 * i);
  // The schedule extends the 16 big-endian words to 80. The one-bit rotation chosen by rotate_ is
  // the only difference between SHA-1 and SHA-0 in this code.
  for (int i = 16; i < 80; ++i) {
    const uint32_t v = w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16];
    w[i] = rotate_ ? HashRol(v, 1) : v;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  // The 80 steps fall into four groups of 20, each with its own boolean function and constant; the
  // second and fourth groups both use parity.
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t t = HashRol(a, 5) + f + e + w[i] + k;
    e = d; d = c; c = HashRol(b, 30); b = a; a = t;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  OPENSSL_cleanse(w, sizeof w);
}

// The base constructors have already run Reset, so only the schedule rotation is switched on here.
THash_SHA1::THash_SHA1() { rotate_ = true; }

std::string_view THash_SHA1::SelfTestData() const {
  return {"\xa9\x99\x3e\x36\x47\x06\x81\x6a\xba\x3e\x25\x71\x78\x50\xc2\x6c\x9c\xd0\xd8\x9d", 20};
}
