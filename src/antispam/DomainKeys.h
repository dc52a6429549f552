#pragma once
// DomainKeys: the canonical form of a message, RSA-SHA1 signing with a
// "DomainKey-Signature" header, and verification of a received signature
// against the key published in DNS under selector + "._domainkey." +
// domain.
//
// Canonical form. The message file is read whole and split into lines
// (at CR LF, LF or CR). Headers: with a header list ("h" names joined by
// ":"), every occurrence of each listed header, in list order, with its
// continuation lines, then one empty line; without a list, every header
// line in signing mode. In verifying mode only the headers after the
// first DomainKey-Signature header count. The body follows the first
// empty line; with dotStuffed a line starting with "." loses that ".".
// "simple" keeps each line as it is; "nofws" removes every blank and TAB
// and joins a header's continuation lines to it. The lines are joined by
// CR LF, trailing line breaks are removed, and one CR LF ends the text.
//
// Signatures are written at the full length of the modulus; a received
// signature shorter than that is left-padded before it is checked
// (RsaSha1Verify).
//
// Verification status (VerifyDomainKeys):
//   0 verifies (or the key is in testing mode, "t=y")
//   1 present but does not verify
//   2 no "c" tag
//   3 no signature: empty header value or no "b" tag
//   4 no "s" or no "d" tag
//   5 the sender address has no domain
//   6 the sender's domain is neither "d" nor below it
//   7 no key record in DNS (also every DNS failure)
//   8 the key record has no "p" tag (or an empty one: a revoked key)
//   9 the key's "g" tag does not fit the sender's local part
// The sender is the first "Sender:" header, else the first "From:"; the
// tags "a" and "q" of a signature and "k" of a key are not examined.
//
// Tag lists ("name=value; ..."): names trimmed and lower-cased, values
// trimmed of blanks, TABs, CRs and LFs; an item without "=" is skipped;
// the first of two items with one name counts. At most kDomainKeyMaxTags
// items are read.
//
// DNS lookups use a TDNSQueryCache with the process's resolver settings.
// Nothing throws; no state; any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr int32_t dkVerified = 0;
inline constexpr int32_t dkBadSignature = 1;
inline constexpr int32_t dkNoCanonicalization = 2;
inline constexpr int32_t dkNoSignature = 3;
inline constexpr int32_t dkNoSelectorOrDomain = 4;
inline constexpr int32_t dkNoSenderDomain = 5;
inline constexpr int32_t dkForeignDomain = 6;
inline constexpr int32_t dkNoKey = 7;
inline constexpr int32_t dkNoPublicKey = 8;
inline constexpr int32_t dkGranularity = 9;

inline constexpr std::size_t kDomainKeyMaxTags = 64;

// The header name, as written into messages.
inline constexpr std::string_view kDomainKeyHeader = "DomainKey-Signature: ";

using TDomainKeyTags = std::vector<std::pair<std::string, std::string>>;
TDomainKeyTags ParseDomainKeyTags(std::string_view text);
// The value of the tag; found tells whether it was there at all.
std::string DomainKeyTag(const TDomainKeyTags& tags, std::string_view name, bool* found = nullptr);

// The canonical text of a message file, or of message text.
std::string CanonicalizeMessage(const std::string& messageFile, bool simple, const std::string& headerList,
                                bool verifying, bool dotStuffed);
std::string CanonicalizeText(std::string_view message, bool simple, const std::string& headerList, bool verifying,
                             bool dotStuffed);

// The Base64 signature of text (its SHA-1 digest, or text itself as the
// digest with preHashed) with the private key (PEM or bare Base64); empty
// when the key cannot be read or used.
std::string SignData(std::string_view text, const std::string& privateKey, bool preHashed);
// True when the Base64 signature verifies with the public key (PEM or bare
// Base64 SubjectPublicKeyInfo).
bool VerifySignature(std::string_view text, const std::string& publicKey, const std::string& signature,
                     bool preHashed);

// The header value the signer writes (without the name): tags, CR LF,
// three blanks and "b=" signature.
std::string DomainKeyHeaderValue(const std::string& selector, const std::string& domain, bool simple,
                                 const std::string& headerList, const std::string& signature);

// Writes a signed copy, message file + ".tmp", with the DomainKey-Signature
// header as its first line, and returns its name (also in newFile); empty
// when no key is given, the key cannot sign, the selector, domain or
// header list holds a character that would break the header (CR, LF or
// ";"), or the copy cannot be written. canonicalization: 1 simple, else
// nofws.
std::string SignDomainKeys(const std::string& messageFile, const std::string& selector, const std::string& domain,
                           const std::string& privateKey, bool preHashed, uint8_t canonicalization,
                           const std::string& headerList, bool dotStuffed, std::string& newFile);

// The status of the signature (header value) on the message file.
int32_t VerifyDomainKeys(const std::string& messageFile, const std::string& headerValue, bool dotStuffed);

// The key record: the TXT answers of selector + "._domainkey." + domain
// ("_domainkey." + domain for an empty selector), joined; empty when none.
std::string GetDomainKeyRecord(const std::string& selector, const std::string& domain);
