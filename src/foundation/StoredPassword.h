#pragma once
// The stored form of account passwords.
//
// A password kept enciphered is "~#1" followed by the Base64 text ("="
// padded, standard alphabet) of the password enciphered with Blowfish in the
// default feedback mode, the cipher keyed with InitKey from the
// stored-password key and its feedback reset before every use. Passwords
// stored under one key read back only under the same key.
//
// The key is a setting: SetStoredPasswordKey replaces it for the whole
// process (an empty key restores the default). Its default is the built-in
// key text below, kept here only as that setting's default. The key is held
// in memory only; nothing here logs or shows it.
//
// Results: EncodeStoredPassword gives the whole form (it does not cut to any
// field's capacity; the caller checks that it fits). DecodeStoredPassword
// gives the plain password of a text in the stored form: every text longer
// than two characters that begins with "~#" counts as that form, and the
// text after its first three characters is Base64-decoded and deciphered.
// Both give nullopt when the cipher cannot be keyed; Decode also for a text
// not in the stored form.
//
// Threads: the one cipher object is created and keyed on first use and is
// used only under global lock 0, which these functions take themselves.
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kStoredPasswordPrefix = "~#1";
// The default of the stored-password key setting (also the default of the
// remote-administration channel key).
inline constexpr std::string_view kDefaultStoredPasswordKey =
    "Corvane DezaZizuvi remote administration channel key 4Rq7Zx";

// Replaces the key; the cipher is keyed again on its next use.
void SetStoredPasswordKey(std::string_view key);

// True when the text reads as the enciphered form: longer than two
// characters and beginning with "~#".
bool IsStoredPasswordForm(std::string_view text);

std::optional<std::string> EncodeStoredPassword(std::string_view password);
std::optional<std::string> DecodeStoredPassword(std::string_view stored);
