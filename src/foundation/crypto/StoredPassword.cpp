#include "foundation/crypto/StoredPassword.h"

#include <memory>
#include <mutex>
#include <optional>

#include "foundation/mime/Base64.h"
#include "foundation/crypto/CipherBlowfish.h"

namespace {

std::mutex& KeyMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& KeyText() {
  static std::string key{kDefaultStoredPasswordKey};
  return key;
}

// Keying (a SHA-1 digest and the Blowfish key schedule) costs far more than
// a password, and readers go through every account of a domain: the cipher
// is keyed once per key and its feedback restarted for every password.
struct TKeyedCipher {
  std::mutex mutex;
  std::string key;
  std::unique_ptr<TCipher_Blowfish> cipher;
};

std::optional<std::string> RunCipher(std::string_view text, std::string_view key, bool encipher) {
  static TKeyedCipher* keyed = new TKeyedCipher;  // lives until exit, also for late callers
  std::lock_guard lock(keyed->mutex);
  if (!keyed->cipher || keyed->key != key) {
    keyed->cipher = std::make_unique<TCipher_Blowfish>();
    keyed->cipher->InitKey(key, nullptr);
    keyed->key.assign(key);
  }
  keyed->cipher->ResetFeedback();
  std::optional<std::string> result = encipher ? keyed->cipher->EncryptString(text) : keyed->cipher->DecryptString(text);
  keyed->cipher->ResetFeedback();
  return result;
}

}  // namespace

void SetStoredPasswordKey(std::string_view key) {
  std::lock_guard lock(KeyMutex());
  KeyText() = key.empty() ? std::string(kDefaultStoredPasswordKey) : std::string(key);
}

std::string StoredPasswordKey() {
  std::lock_guard lock(KeyMutex());
  return KeyText();
}

bool IsStoredPassword(std::string_view text) { return text.size() > 2 && text.substr(0, 2) == "~#"; }

std::string EncodeStoredPassword(std::string_view plain, std::string_view key) {
  const std::optional<std::string> cipherText = RunCipher(plain, key, true);
  // A keyed cipher always enciphers; the fallback only keeps the contract.
  return "~#1" + Base64Encode(cipherText.value_or(std::string{}));
}

std::string EncodeStoredPassword(std::string_view plain) { return EncodeStoredPassword(plain, StoredPasswordKey()); }

bool DecodeStoredPassword(std::string_view stored, std::string& plain, std::string_view key) {
  if (!IsStoredPassword(stored)) {
    plain.assign(stored);
    return true;
  }
  const std::optional<std::string> text = RunCipher(Base64Decode(stored.substr(3)), key, false);
  if (!text) {
    plain.clear();
    return false;
  }
  plain = *text;
  return true;
}

bool DecodeStoredPassword(std::string_view stored, std::string& plain) {
  return DecodeStoredPassword(stored, plain, StoredPasswordKey());
}
