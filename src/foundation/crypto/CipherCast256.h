#pragma once
// CAST-256 (16-byte block, key up to 32 bytes, zero-padded to 32; key and
// block words big-endian). The cipher of the remote-administration channel.
// See Cipher.h for keying, modes and ownership.
#include "foundation/crypto/Cipher.h"

class TCipher_Cast256 : public TCipher {
 public:
  static constexpr TCipherContext kContext{16, 32, 384};

  TCipher_Cast256() : TCipher(kContext) {}

  TCipherContext GetContext() const override { return kContext; }
  const TCipherTestData& SelfTestData() const override;
  void EncodeBlock(void* block) override;
  void DecodeBlock(void* block) override;
  void Init(const void* key, int size, const void* iv) override;
  const char* ClassName() const override { return "TCipher_Cast256"; }
};
