#pragma once
// Blowfish (8-byte block, key up to 56 bytes, block words big-endian). The
// cipher of stored account passwords. See Cipher.h for keying, modes and
// ownership.
#include "foundation/crypto/Cipher.h"

class TCipher_Blowfish : public TCipher {
 public:
  static constexpr TCipherContext kContext{8, 56, 4168};

  TCipher_Blowfish() : TCipher(kContext) {}

  TCipherContext GetContext() const override { return kContext; }
  const TCipherTestData& SelfTestData() const override;
  void EncodeBlock(void* block) override;
  void DecodeBlock(void* block) override;
  // An empty key leaves the initial P-array as it is (the same as a key of
  // one zero byte).
  void Init(const void* key, int size, const void* iv) override;
  const char* ClassName() const override { return "TCipher_Blowfish"; }
};
