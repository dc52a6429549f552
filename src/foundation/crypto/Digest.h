#pragma once
// MD5 and SHA-1 in the text forms the server uses, HMAC-MD5, the HTTP digest
// authentication response and the login challenge digest.
//
// Every function takes its input as bytes (std::string_view may hold any
// byte, NUL included) and returns a new std::string: either the raw digest
// bytes or its lower-case hexadecimal form. None of them throws; should the
// crypto library fail (it only does when memory runs out) the result is an
// empty text.
#include <cstddef>
#include <string>
#include <string_view>

// MD5 of the bytes: 16 raw bytes, or 32 lower-case hexadecimal characters
// when `hexadecimal` is set.
std::string Md5OfString(std::string_view text, bool hexadecimal);
std::string Md5OfString(const void* buffer, size_t length, bool hexadecimal);

// SHA-1 of the bytes: 20 raw bytes, or 40 lower-case hexadecimal characters.
std::string Sha1OfString(std::string_view text, bool hexadecimal);

// HMAC-MD5 (64-byte block; a key longer than 64 bytes is replaced by its MD5)
// as 32 lower-case hexadecimal characters.
std::string HmacMd5(std::string_view key, std::string_view message);

// The login challenge digest: MD5 of (Base64 of MD5 of user ":" password)
// ":" challenge; 16 raw bytes, or their Base64 form (24 characters) when
// `base64Result` is set.
std::string Md5ChallengeDigest(std::string_view user, std::string_view challenge,
                               std::string_view password, bool base64Result);

// The HTTP digest authentication request digest (MD5, or "MD5-sess" in any
// letter case) as 32 lower-case hexadecimal characters. An empty qop gives
// the older form without nonce count and client nonce.
std::string DigestAuthResponse(std::string_view user, std::string_view realm,
                               std::string_view password, std::string_view method,
                               std::string_view uri, std::string_view algorithm,
                               std::string_view qop, std::string_view nonce,
                               std::string_view nonceCount, std::string_view clientNonce);

// True when the two texts are the same bytes. The time taken depends on the
// lengths only, never on where the texts differ, so a password or proof
// compared this way leaks nothing of its content through timing.
bool ConstantTimeEquals(std::string_view a, std::string_view b);
