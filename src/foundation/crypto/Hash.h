#pragma once
// The hash class family used for cipher key set-up (SHA-1 of a key text) and
// for the NT password hash (MD4).
//
// THash is abstract; THash_MD4 holds the 64-byte block machinery that the
// other classes reuse, each replacing Transform (and the initial state and
// byte order where they differ):
//   THash_MD4        MD4 (RFC 1320)                  16-byte digest
//   THash_RipeMD160  RIPEMD-160                      20-byte digest
//   THash_SHA        SHA as first published (SHA-0)  20-byte digest
//   THash_SHA1       SHA-1 (FIPS 180-1)              20-byte digest
//
// Use: Reset, any number of Update calls, Finish; the digest is then at
// DigestPointer for DigestSize bytes and stays there until the next Reset or
// Finish. A new object is already Reset. After Finish call Reset before
// hashing again. The digest and the block buffer are wiped when the object is
// destroyed. Objects are not safe for concurrent use; distinct objects are
// independent. Nothing here fails or throws.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class THash;

// A hash class: makes a fresh, reset instance. Use NewHash<THash_SHA1> etc.
using THashClass = std::unique_ptr<THash> (*)();

template <class T>
std::unique_ptr<THash> NewHash() {
  return std::make_unique<T>();
}

class THash {
 public:
  virtual ~THash() = default;
  THash(const THash&) = delete;
  THash& operator=(const THash&) = delete;

  // The class's built-in test digest: the raw digest of the text "abc".
  virtual std::string_view SelfTestData() const = 0;
  virtual void Reset() = 0;
  virtual void Update(const void* buffer, size_t size) = 0;
  // Pads as the algorithm says and completes the digest.
  virtual void Finish() = 0;
  // The digest bytes (DigestSize of them), writable so that a caller can
  // scramble them in place once used.
  virtual uint8_t* DigestPointer() = 0;
  virtual size_t DigestSize() const = 0;

  // Makes an instance of the class, digests the buffer and returns the raw
  // digest; when `digest` is not null the digest is also copied there
  // (DigestSize bytes). Returns an empty text for a null class.
  static std::string HashBuffer(THashClass hashClass, void* digest, const void* buffer,
                                size_t size);

 protected:
  THash() = default;
};

class THash_MD4 : public THash {
 public:
  THash_MD4();
  ~THash_MD4() override;

  std::string_view SelfTestData() const override;
  void Reset() override;
  void Update(const void* buffer, size_t size) override;
  void Finish() override;
  uint8_t* DigestPointer() override;
  size_t DigestSize() const override;
  // Processes one 64-byte block into the running state.
  virtual void Transform(const uint8_t* block);

 protected:
  // Byte order of the length field and of the digest words.
  virtual bool BigEndian() const { return false; }

  std::array<uint32_t, 5> state_{};
  std::array<uint8_t, 64> buffer_{};
  uint64_t count_ = 0;  // bytes fed since Reset
  std::array<uint8_t, 20> digest_{};
};

class THash_RipeMD160 : public THash_MD4 {
 public:
  THash_RipeMD160();

  std::string_view SelfTestData() const override;
  void Reset() override;
  size_t DigestSize() const override;
  void Transform(const uint8_t* block) override;
};

class THash_SHA : public THash_RipeMD160 {
 public:
  THash_SHA();

  std::string_view SelfTestData() const override;
  void Transform(const uint8_t* block) override;

 protected:
  bool BigEndian() const override { return true; }
  // Set by THash_SHA1: each expanded schedule word is rotated left by one bit.
  bool rotate_ = false;
};

class THash_SHA1 : public THash_SHA {
 public:
  THash_SHA1();

  std::string_view SelfTestData() const override;
};
