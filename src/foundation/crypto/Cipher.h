#pragma once
// The block-cipher base: keying, the initial vector, the feedback register and
// the five chaining modes. TCipher_Cast256, TCipher_Blowfish and TCipher_1DES
// supply the block algorithm.
//
// Keying: Init takes raw key bytes (a longer key is cut to the class's
// maximum, a negative size counts as 0); InitKey takes a key text, hashes it
// (SHA-1 unless another hash class is set) and keys with the digest. Without
// an explicit IV the IV is the encipherment of an all-0xFF block under the
// new key. Callers keep the key text; nothing here stores or logs it.
//
// EncryptBuffer/DecryptBuffer run the mode over any length (output length =
// input length; source and destination may be the same buffer). The feedback
// register carries over between calls: call ResetFeedback to start the next
// message from the IV. Before keying they write nothing, return false and set
// LastError to code 3; EncryptString/DecryptString then return nullopt.
//
// A cipher object is not safe for concurrent use. Key schedule, IV and
// feedback are wiped when the object is destroyed. No function throws.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/crypto/Hash.h"

// Mode byte of a cipher. Feedback is the default: like CBC, but the register
// becomes cipher xor register. In Feedback, CBC and ECB a final part shorter
// than a block is xor-ed with E(register) instead of being padded (only
// Feedback then moves the register), so ECB never leaves a tail in the clear.
enum class TCipherMode : uint8_t {
  Feedback = 0,
  CBC = 1,
  CFB8 = 2,  // 8-bit cipher feedback
  OFB8 = 3,  // 8-bit output feedback
  ECB = 4,
};

// Sizes in bytes that a cipher class fixes.
struct TCipherContext {
  size_t BlockSize;
  size_t MaxKeySize;
  size_t UserSize;  // key schedule
};

// A published known answer for the class's block function.
struct TCipherTestData {
  std::string_view Key;
  std::string_view Plain;
  std::string_view Cipher;
};

// The error a cipher reports (returned through LastError, never thrown).
struct ECipherException {
  int ErrorCode = 0;
  std::string Message;
};

class TCipher {
 public:
  // Bits of the flag word.
  static constexpr int kFlagKeyText = 0;  // keyed by InitKey
  static constexpr int kFlagReady = 9;    // key and IV set
  // Error code of a buffer operation before keying.
  static constexpr int kErrorNotInitialized = 3;

  virtual ~TCipher();
  TCipher(const TCipher&) = delete;
  TCipher& operator=(const TCipher&) = delete;

  virtual void SetFlag(int bit, bool on);
  virtual TCipherContext GetContext() const = 0;
  virtual const TCipherTestData& SelfTestData() const = 0;
  // One block (BlockSize bytes) in place, with the current key schedule.
  virtual void EncodeBlock(void* block) = 0;
  virtual void DecodeBlock(void* block) = 0;
  // Key schedule from `size` key bytes, then the IV (`iv` holds BlockSize
  // bytes, or is null for the derived IV). The cipher is then ready.
  virtual void Init(const void* key, int size, const void* iv) = 0;
  // Feedback register := IV.
  virtual void ResetFeedback();
  // Back to not ready: IV and feedback all 0xFF, scratch and key schedule 0.
  virtual void ClearState();
  // Name of the class, as used in error texts.
  virtual const char* ClassName() const = 0;

  void InitKey(std::string_view keyText, const void* iv);
  bool EncryptBuffer(const void* source, void* destination, size_t length);
  bool DecryptBuffer(const void* source, void* destination, size_t length);
  std::optional<std::string> EncryptString(std::string_view text);
  std::optional<std::string> DecryptString(std::string_view text);

  TCipherMode Mode() const { return mode_; }
  void SetMode(TCipherMode mode) {
    assert(uint8_t(mode) <= uint8_t(TCipherMode::ECB));
    mode_ = mode;
  }
  // Hash class InitKey uses; null means THash_SHA1. Changing it drops the
  // hash object made from the previous class.
  THashClass HashClass() const { return hashClass_; }
  void SetHashClass(THashClass hashClass);

  uint32_t Flags() const { return flags_; }
  bool Initialized() const { return (flags_ >> kFlagReady) & 1; }
  const ECipherException& LastError() const { return lastError_; }
  size_t BlockSize() const { return blockSize_; }
  size_t MaxKeySize() const { return maxKeySize_; }
  const uint8_t* IV() const { return iv_.data(); }
  const uint8_t* Feedback() const { return feedback_.data(); }

 protected:
  explicit TCipher(const TCipherContext& context);

  // First step of every Init: not ready, state cleared; returns the key size
  // to use (0 for a negative size, at most MaxKeySize).
  size_t InitBegin(int size);
  // Last step of every Init: the IV (given or derived) and the feedback.
  void InitEnd(const void* iv);

  std::vector<uint32_t>& KeySchedule() { return user_; }

 private:
  bool Run(bool encipher, const void* source, void* destination, size_t length);
  void EncipherBlocks(const uint8_t* in, uint8_t* out, size_t length);
  void DecipherBlocks(const uint8_t* in, uint8_t* out, size_t length);
  // A final part shorter than a block: xor with E(feedback).
  void Tail(const uint8_t* in, uint8_t* out, size_t length);

  TCipherMode mode_ = TCipherMode::Feedback;
  THashClass hashClass_ = nullptr;
  std::unique_ptr<THash> hash_;
  size_t maxKeySize_;
  size_t blockSize_;
  size_t userSize_;
  std::vector<uint8_t> iv_;
  std::vector<uint8_t> feedback_;
  std::vector<uint8_t> buffer_;  // scratch block
  std::vector<uint32_t> user_;   // key schedule, UserSize bytes
  uint32_t flags_ = 0;
  ECipherException lastError_;
};
