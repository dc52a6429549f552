#pragma once
// Single DES (8-byte block, 8-byte key, parity bits ignored; a shorter key is
// zero-padded). Used on single blocks for the LAN Manager password hash. See
// Cipher.h for keying, modes and ownership.
#include "foundation/crypto/Cipher.h"

class TCipher_1DES : public TCipher {
 public:
  static constexpr TCipherContext kContext{8, 8, 256};

  TCipher_1DES() : TCipher(kContext) {}

  TCipherContext GetContext() const override { return kContext; }
  const TCipherTestData& SelfTestData() const override;
  void EncodeBlock(void* block) override;
  void DecodeBlock(void* block) override;
  void Init(const void* key, int size, const void* iv) override;
  const char* ClassName() const override { return "TCipher_1DES"; }
};
