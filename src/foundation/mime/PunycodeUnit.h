#pragma once
// Punycode (RFC 3492) and the conversion of host names between their Unicode
// form and the ASCII form used on the wire, label by label with the "xn--"
// prefix.
//
// Conversion only: no Nameprep mapping, no case folding, no label length
// checks; labels are encoded as given. Host names and labels are UTF-8 texts;
// a label that is not valid UTF-8, or that decodes to something UTF-8 cannot
// carry, fails like any other bad label.
//
// Failure: the coder reports a status code; the label functions give an
// empty text for anything but success, and the host functions put an empty
// label in place of one that cannot be converted and go on with the others.
// All arithmetic is checked against 2^32 - 1 as RFC 3492 prescribes, so no
// input can make it wrap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The coder's work buffer of code points.
using punycode_array = std::vector<uint32_t>;

inline constexpr int kPunycodeSuccess = 0;
inline constexpr int kPunycodeBadInput = 1;
inline constexpr int kPunycodeBigOutput = 2;
inline constexpr int kPunycodeOverflow = 3;
inline constexpr int kPunycodeEmptyInput = 4;

// Encodes code points. `caseFlags`, when given, holds one flag per code point
// (mixed-case annotation): a set flag writes the code point's basic letter or
// last digit in upper case, a clear one in lower case; without flags basic
// code points are copied as they are and digits are lower case.
// `outputLength` holds the capacity on entry and the length of `output` on
// success. Status: success, bad input (flags of the wrong length), big output,
// overflow, or empty input. On failure `output` is empty and `outputLength`
// unchanged.
int PunycodeEncode(const punycode_array& input, const std::vector<bool>* caseFlags, std::string& output,
                   std::size_t& outputLength);

// Decodes a Punycode text (without "xn--"); digits of either letter case are
// accepted. `outputLength` holds the capacity in code points on entry and
// the number decoded on success. `caseFlags`, when given, receives one flag
// per code point: the letter case of a basic code point, or of the last digit
// that produced a non-basic one. Status: success, bad input (a byte of 128 or
// more, a character that is no digit, a number cut off by the end), big
// output, overflow, or empty input. On failure `output` (and `caseFlags`) are
// empty and `outputLength` unchanged.
int PunycodeDecode(std::string_view input, std::size_t& outputLength, std::vector<bool>* caseFlags,
                   punycode_array& output);

// One label to its Punycode form without "xn--", lower-case digits; the
// capacity is four bytes per UTF-16 unit of the label. Empty on failure.
std::string PunycodeEncodeLabel(std::string_view label);
// One Punycode label without "xn--" to UTF-8; empty on failure.
std::string PunycodeDecodeLabel(std::string_view label);

// A host without bytes of 128 or more is returned as it is. Otherwise each
// label with such a byte becomes "xn--" and its Punycode form, and the other
// labels stay as they are; empty labels stay empty, a trailing "." is kept.
std::string IDNToASCII(std::string_view host);

// A host without "xn--" is returned as it is. Otherwise the host is split at
// every "." (empty labels kept, a trailing "." dropped); each label that
// starts with "xn--" in lower case is decoded, the others stay as they are.
std::string IDNToUnicode(std::string_view host);
