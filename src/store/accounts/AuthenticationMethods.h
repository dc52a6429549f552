#pragma once
// The proofs a login can give of an account's password, one per method
// number (TAuthMethod), checked against the account's plain password.
//
//   0 plain     the password itself
//   1 APOP      lower-case hex MD5 of challenge + password
//   2 CRAM-MD5  lower-case hex HMAC-MD5, key the password, over the challenge
//   3 NTLM      version 1 LM response, NT response appended when longer
//   4 DIGEST-MD5  a digest response text, algorithm "md5-sess", method
//               "AUTHENTICATE"
//   5 SHA-1     lower-case hex SHA-1 of challenge + password
//   6 OTP       a one-time password (six words or 16 hex digits); the
//               challenge holds the seed and the sequence number
//   7 SIP       a digest response text, algorithm "md5", method "REGISTER"
//   8 MD5 challenge  Md5ChallengeDigest of login, challenge and password in
//               Base64
// Any other number never passes.
//
// Every comparison of a proof with the expected value runs in constant time
// for its length (ConstantTimeEquals). Nothing here logs, keeps or returns a
// password or a proof. Nothing throws; a response that cannot be read fails.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

enum class TAuthMethod : std::uint8_t {
  Plain = 0,
  APOP = 1,
  CramMD5 = 2,
  NTLM = 3,
  DigestMD5 = 4,
  SHA1Challenge = 5,
  OneTimePassword = 6,
  SIPDigest = 7,
  MD5Challenge = 8,
};

// The method's test of the given proof. `login` is the normalised login
// text (method 8 digests it).
bool CheckMethodProof(std::uint8_t method, std::string_view login, std::string_view proof, std::string_view challenge,
                      std::string_view password);

// One-time passwords with MD5. Compute: S = MD5(lower-case seed + password)
// folded to 8 bytes (byte i xor byte i + 8), then `count` times S =
// fold(MD5(S)); a count below 1 gives the first S.
std::array<std::uint8_t, 8> ComputeOneTimePassword(std::string_view password, std::string_view seed,
                                                   std::int32_t count);
// Exactly 16 hex digits: their 8 bytes (checksumOk true). Otherwise blank-
// separated words of the standard dictionary, looked up in upper case: six
// words carry 66 bits, the 64-bit value and a 2-bit checksum (the sum of the
// value's 32 two-bit pairs, modulo 4); a missing or unknown word counts as 0
// and words past the sixth are ignored. checksumOk tells whether the
// checksum holds.
std::array<std::uint8_t, 8> ParseOneTimePassword(std::string_view response, bool& checksumOk);
// The six words of a value (the checksum computed), blank-separated.
std::string OneTimePasswordWords(const std::array<std::uint8_t, 8>& value);
// Accepted when the response's value equals the computed one for the
// sequence number.
bool VerifyOneTimePassword(std::string_view response, std::string_view password, std::string_view seed,
                           std::int32_t sequence);

// NTLM version 1: the 24-byte LM response to the first 8 bytes of the
// challenge (a shorter challenge fails), followed by the 24-byte NT response
// when the given response is longer than 24 bytes; accepted when the bytes
// are equal.
bool CheckNTLMResponse(std::string_view response, std::string_view challenge, std::string_view password);
// The LM or NT response alone (24 bytes) to an 8-byte challenge.
std::string NTLMv1Response(std::string_view challenge, std::string_view password, bool ntResponse);

// The value of a name=value field of a comma-separated digest text (names
// compared without regard to case; a quoted value loses its quotes and its
// backslash escapes); empty when missing.
std::string GetDigestField(std::string_view name, std::string_view text);
// The response's nonce must equal the challenge's and it must carry a
// "response"; that is compared with the request digest of the password and
// the response's "username", "realm", "digest-uri" (else "uri"), "qop",
// "nc", "cnonce", the nonce and `method`, with `algorithm` (empty: the
// response's, default "md5").
bool CheckDigestResponse(std::string_view response, std::string_view challenge, std::string_view password,
                         std::string_view algorithm, std::string_view method);
