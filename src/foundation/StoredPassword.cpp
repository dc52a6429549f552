/*
 * Converts passwords to and from the "~#1" plus Base64 stored form with one process-wide Blowfish
 * cipher held in a state object that is never freed. SetStoredPasswordKey replaces the key and
 * drops the cipher. The next Encode or Decode call then rebuilds and keys the cipher through
 * ReadyCipher. Every step that touches the key or the cipher runs under global lock 0.
 */
#include "foundation/StoredPassword.h"

#include <memory>

#include "foundation/Base64.h"
#include "foundation/CipherBlowfish.h"
#include "foundation/GlobalLocks.h"

namespace {

// Guarded by global lock 0.
struct TStoredPasswordCipher {
  std::string Key{kDefaultStoredPasswordKey};
  std::unique_ptr<TCipher_Blowfish> Cipher;
};

TStoredPasswordCipher& State() {
  // Deliberately leaked, so a caller that runs during static destruction still finds a live key
  // and cipher.
  static TStoredPasswordCipher* state = new TStoredPasswordCipher;  // lives until exit, also for late callers
  return *state;
}

// The keyed cipher with its feedback at the start; nullptr when keying failed.
TCipher* ReadyCipher() {
  TStoredPasswordCipher& state = State();
  // The cipher is built lazily. If keying fails, nothing is stored, so every later call tries to
  // key it again.
  if (!state.Cipher) {
    auto cipher = std::make_unique<TCipher_Blowfish>();
    cipher->InitKey(state.Key, nullptr);
    if (!cipher->Initialized()) return nullptr;
    state.Cipher = std::move(cipher);
  }
  // The feedback is reset each time the cipher is handed out, so a result never depends on what
  // was enciphered before.
  state.Cipher->ResetFeedback();
  return state.Cipher.get();
}

}  // namespace

void SetStoredPasswordKey(std::string_view key) {
  GlobalLockGuard lock(0);
  TStoredPasswordCipher& state = State();
  state.Key = key.empty() ? std::string(kDefaultStoredPasswordKey) : std::string(key);
  state.Cipher.reset();
}

bool IsStoredPasswordForm(std::string_view text) { return text.size() > 2 && text.substr(0, 2) == "~#"; }

std::optional<std::string> EncodeStoredPassword(std::string_view password) {
  GlobalLockGuard lock(0);
  TCipher* cipher = ReadyCipher();
  if (!cipher) return std::nullopt;
  std::optional<std::string> enciphered = cipher->EncryptString(password);
  cipher->ResetFeedback();
  if (!enciphered) return std::nullopt;
  return std::string(kStoredPasswordPrefix) + Base64Encode(*enciphered);
}

std::optional<std::string> DecodeStoredPassword(std::string_view stored) {
  if (!IsStoredPasswordForm(stored)) return std::nullopt;
  // This skips the full three-character prefix, although the form check above looks only at "~#".
  // The Base64 step runs before the lock is taken, so the lock is held only for cipher work.
  const std::string enciphered = Base64Decode(stored.substr(3));
  GlobalLockGuard lock(0);
  TCipher* cipher = ReadyCipher();
  if (!cipher) return std::nullopt;
  std::optional<std::string> plain = cipher->DecryptString(enciphered);
  cipher->ResetFeedback();
  return plain;
}
