#pragma once
// The stored form of account passwords: "~#1" followed by the Base64 text
// (standard alphabet, "=" padding) of the password enciphered with Blowfish
// (string encipherment, default mode, key text hashed as TCipher.InitKey
// does, derived IV, feedback starting from the IV for every password).
//
// The key is the stored-password key setting; until the settings set it, it
// is the built-in key string (kDefaultStoredPasswordKey). Passwords stored
// under one key read back only with the same key.
//
// EncodeStoredPassword returns the whole stored form; it is not cut. A
// password field of the account record holds 127 characters, which fits the
// form of a password of up to kStoredPasswordMaxPlain bytes; callers that
// must fit that field check the length themselves.
//
// DecodeStoredPassword: a text longer than two characters that begins with
// "~#" is a stored form; the text after its first three characters is
// Base64-decoded and deciphered. Any other text is a plain password and comes
// back as it is. false (plain left empty) only when deciphering fails.
//
// Threads: every function may be called from any thread. One cipher object,
// keyed once per key text, serves every call under a mutex of its own; the
// key is read under another.
#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/crypto/BuiltInKey.h"

inline constexpr std::string_view kDefaultStoredPasswordKey = kBuiltInKeyText;

inline constexpr std::size_t kStoredPasswordMaxPlain = 93;

// Replaces the key (from the settings); an empty key restores the default.
void SetStoredPasswordKey(std::string_view key);
std::string StoredPasswordKey();

// True when the text is in the stored form ("~#" and at least one more
// character).
bool IsStoredPassword(std::string_view text);

// "~#1" + Base64 of the enciphered password under the current key, or under
// `key` in the second form.
std::string EncodeStoredPassword(std::string_view plain);
std::string EncodeStoredPassword(std::string_view plain, std::string_view key);

bool DecodeStoredPassword(std::string_view stored, std::string& plain);
bool DecodeStoredPassword(std::string_view stored, std::string& plain, std::string_view key);
