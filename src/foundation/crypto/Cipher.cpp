/*
 * Implements the mode layer of TCipher on top of the block functions that subclasses supply
 * through EncodeBlock and DecodeBlock. A subclass's Init calls InitBegin, builds its key schedule,
 * then calls InitEnd, which sets the IV and the Ready flag; InitKey wraps Init by hashing a key
 * text. EncryptBuffer and DecryptBuffer go through Run, which refuses to work before keying and
 * dispatches to EncipherBlocks or DecipherBlocks. Those share the feedback register, which carries
 * over between calls, and a scratch block that is wiped after each call.
 */
#include "foundation/crypto/Cipher.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace {

void XorInto(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = a[i] ^ b[i];
}

}  // namespace

// The key schedule is held in 32-bit words, rounded up, so a UserSize of 10 bytes gives 3 words.
// The qualified call runs TCipher's own ClearState, since the subclass is not yet constructed.
TCipher::TCipher(const TCipherContext& context)
    : maxKeySize_(context.MaxKeySize),
      blockSize_(context.BlockSize),
      userSize_(context.UserSize),
      iv_(context.BlockSize),
      feedback_(context.BlockSize),
      buffer_(context.BlockSize),
      user_((context.UserSize + 3) / 4) {
  TCipher::ClearState();
}

TCipher::~TCipher() {
  TCipher::ClearState();
  // OPENSSL_cleanse overwrites in a way the compiler keeps, so the IV and feedback register do not
  // outlive the object.
  OPENSSL_cleanse(iv_.data(), iv_.size());
  OPENSSL_cleanse(feedback_.data(), feedback_.size());
}

void TCipher::SetFlag(int bit, bool on) {
  // Shifting a 32-bit value by 32 or more is undefined, so bit numbers outside 0 to 31 are
  // ignored.
  if (bit < 0 || bit > 31) return;
  if (on)
    flags_ |= uint32_t(1) << bit;
  else
    flags_ &= ~(uint32_t(1) << bit);
}

void TCipher::ResetFeedback() { std::copy(iv_.begin(), iv_.end(), feedback_.begin()); }

void TCipher::ClearState() {
  SetFlag(kFlagKeyText, false);
  SetFlag(kFlagReady, false);
  std::fill(iv_.begin(), iv_.end(), 0xFF);
  std::fill(feedback_.begin(), feedback_.end(), 0xFF);
  OPENSSL_cleanse(buffer_.data(), buffer_.size());
  OPENSSL_cleanse(user_.data(), user_.size() * sizeof(uint32_t));
}

void TCipher::SetHashClass(THashClass hashClass) {
  // Setting the same class keeps the current hash object. A new class drops it, and the next
  // InitKey builds a hash from the new class.
  if (hashClass == hashClass_) return;
  hashClass_ = hashClass;
  hash_.reset();
}

size_t TCipher::InitBegin(int size) {
  SetFlag(kFlagReady, false);
  ClearState();
  // For example, a request of 100 bytes with MaxKeySize 56 gives 56, and -5 gives 0.
  if (size < 0) return 0;
  return std::min(size_t(size), maxKeySize_);
}

void TCipher::InitEnd(const void* iv) {
  if (iv != nullptr) {
    std::memcpy(iv_.data(), iv, blockSize_);
  } else {
    // The IV buffer still holds 0xFF bytes from ClearState.
    EncodeBlock(iv_.data());
  }
  ResetFeedback();
  SetFlag(kFlagReady, true);
}

void TCipher::InitKey(std::string_view keyText, const void* iv) {
  // The hash is made on first use from the set class, or from THash_SHA1 when none is set. SHA-1's
  // 20-byte digest then keys with min(MaxKeySize, 20) bytes.
  if (!hash_) hash_ = (hashClass_ != nullptr ? hashClass_ : &NewHash<THash_SHA1>)();
  hash_->Reset();
  hash_->Update(keyText.data(), keyText.size());
  hash_->Finish();
  uint8_t* digest = hash_->DigestPointer();
  const size_t digestSize = hash_->DigestSize();
  Init(digest, int(std::min(maxKeySize_, digestSize)), iv);
  // The plain digest is the key: scramble it so it does not stay in memory.
  EncryptBuffer(digest, digest, digestSize);
  // Scrambling the digest ran the feedback register forward, so it is set back to the IV. The
  // KeyText flag is set here because InitBegin cleared it during Init.
  ResetFeedback();
  SetFlag(kFlagKeyText, true);
}

bool TCipher::EncryptBuffer(const void* source, void* destination, size_t length) {
  return Run(true, source, destination, length);
}

bool TCipher::DecryptBuffer(const void* source, void* destination, size_t length) {
  return Run(false, source, destination, length);
}

std::optional<std::string> TCipher::EncryptString(std::string_view text) {
  std::string out(text.size(), '\0');
  if (!EncryptBuffer(text.data(), out.data(), text.size())) return std::nullopt;
  return out;
}

std::optional<std::string> TCipher::DecryptString(std::string_view text) {
  std::string out(text.size(), '\0');
  if (!DecryptBuffer(text.data(), out.data(), text.size())) return std::nullopt;
  return out;
}

bool TCipher::Run(bool encipher, const void* source, void* destination, size_t length) {
  if (!Initialized()) {
    // A later successful call leaves this error in place; only the return value tells the outcome.
    lastError_.ErrorCode = kErrorNotInitialized;
    lastError_.Message =
        std::string(ClassName()) + " is not initialized call Init() or InitKey() before.";
    return false;
  }
  if (length == 0) return true;
  const auto* in = static_cast<const uint8_t*>(source);
  auto* out = static_cast<uint8_t*>(destination);
  if (encipher)
    EncipherBlocks(in, out, length);
  else
    DecipherBlocks(in, out, length);
  OPENSSL_cleanse(buffer_.data(), buffer_.size());
  return true;
}

void TCipher::Tail(const uint8_t* in, uint8_t* out, size_t length) {
  uint8_t* key = buffer_.data();
  // For example, with an 8-byte block and a 20-byte buffer, two full blocks are chained and the
  // last 4 bytes are xor-ed with the first 4 bytes of E(register).
  std::copy(feedback_.begin(), feedback_.end(), key);
  EncodeBlock(key);
  XorInto(out, in, key, length);
  // Only the library's own mode lets the tail move the register.
  if (mode_ == TCipherMode::Feedback) XorInto(feedback_.data(), feedback_.data(), key, blockSize_);
}

void TCipher::EncipherBlocks(const uint8_t* in, uint8_t* out, size_t length) {
  const size_t n = blockSize_;
  uint8_t* f = feedback_.data();
  uint8_t* b = buffer_.data();
  switch (mode_) {
    case TCipherMode::Feedback:
    case TCipherMode::CBC:
    case TCipherMode::ECB: {
      size_t done = 0;
      for (; done + n <= length; done += n) {
        if (mode_ == TCipherMode::ECB) {
          std::memmove(b, in + done, n);
          EncodeBlock(b);
          std::memcpy(out + done, b, n);
          continue;
        }
        // The plain block is xor-ed with the register before encoding. Feedback then folds the
        // cipher block into the register, while CBC replaces the register with it.
        XorInto(b, in + done, f, n);
        EncodeBlock(b);
        std::memcpy(out + done, b, n);
        if (mode_ == TCipherMode::Feedback)
          XorInto(f, f, b, n);
        else
          std::memcpy(f, b, n);
      }
      if (done < length) Tail(in + done, out + done, length - done);
      break;
    }
    case TCipherMode::CFB8:
    case TCipherMode::OFB8:
      // Each byte costs one block encoding, and only the first byte of E(register) is used. The
      // register then shifts left by one byte and takes either the cipher byte (CFB8) or that
      // keystream byte (OFB8).
      for (size_t i = 0; i < length; ++i) {
        std::memcpy(b, f, n);
        EncodeBlock(b);
        const uint8_t c = in[i] ^ b[0];
        out[i] = c;
        std::memmove(f, f + 1, n - 1);
        f[n - 1] = mode_ == TCipherMode::CFB8 ? c : b[0];
      }
      break;
  }
}

void TCipher::DecipherBlocks(const uint8_t* in, uint8_t* out, size_t length) {
  const size_t n = blockSize_;
  uint8_t* f = feedback_.data();
  uint8_t* b = buffer_.data();
  switch (mode_) {
    case TCipherMode::Feedback:
    case TCipherMode::CBC:
    case TCipherMode::ECB: {
      size_t done = 0;
      for (; done + n <= length; done += n) {
        // Keep the cipher block: source and destination may be the same.
        std::memcpy(b, in + done, n);
        DecodeBlock(b);
        if (mode_ == TCipherMode::ECB) {
          std::memcpy(out + done, b, n);
          continue;
        }
        XorInto(b, b, f, n);
        // The register takes the cipher block from `in` before the plain block is written, because
        // in-place use would otherwise overwrite it.
        if (mode_ == TCipherMode::Feedback)
          XorInto(f, f, in + done, n);
        else
          std::memcpy(f, in + done, n);
        std::memcpy(out + done, b, n);
      }
      if (done < length) Tail(in + done, out + done, length - done);
      break;
    }
    case TCipherMode::CFB8:
    case TCipherMode::OFB8:
      // Both byte modes decrypt with EncodeBlock, since they only build a keystream. The input
      // byte is read before out[i] is written, so in-place use works.
      for (size_t i = 0; i < length; ++i) {
        std::memcpy(b, f, n);
        EncodeBlock(b);
        const uint8_t c = in[i];
        std::memmove(f, f + 1, n - 1);
        f[n - 1] = mode_ == TCipherMode::CFB8 ? c : b[0];
        out[i] = c ^ b[0];
      }
      break;
  }
}
