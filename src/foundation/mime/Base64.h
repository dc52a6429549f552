#pragma once
// Base64 (the RFC 4648 alphabet, as mail uses it) and the uuencode alphabet.
//
// Base64Encode returns the "="-padded form without line breaks, exactly
// 4 * ceil(n / 3) characters. Base64Decode never fails: every character that
// is not in the chosen alphabet (padding, line breaks, 8-bit bytes, in
// Base64 mode also blanks) is skipped, the rest is read as 6-bit values four
// at a time, and a trailing group of three or two values gives two or one
// more byte while a single trailing value gives nothing. In uuencode mode
// the blank is a digit: 0, like the grave accent (encoders write either).
//
// Base64EncodeFile streams a file as the body of an attachment: blocks of
// Base64FileBlockSize input bytes become Base64LineLength-character lines,
// each ended by CR LF (the last one shorter). Blocks are written to the
// stream and flushed one at a time, so a large file is never held in memory.
// It returns false when the file cannot be opened, when reading it fails
// part-way, or when the output stream fails; what was written before the
// failure stays written. File names are native paths.
//
// All results are new strings owned by the caller; no state, safe from any
// thread.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

// The 64 digits followed by the pad character.
inline constexpr std::string_view Base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
// The grave accent for 0, then "!" (33) to "_" (95) for 1 to 63; the decoder
// also reads the blank as 0.
inline constexpr std::string_view UUEncodeAlphabet =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";

// 2,160 input bytes give exactly 40 lines of 72 characters, so no line ever
// spans two blocks.
inline constexpr std::size_t Base64FileBlockSize = 2160;
inline constexpr std::size_t Base64LineLength = 72;

std::string Base64Encode(std::string_view data);
std::string Base64Decode(std::string_view text, bool uuencode = false);
// The same into out, whose content it replaces (its storage is reused, for
// callers that decode many lines).
void Base64DecodeTo(std::string_view text, std::string& out, bool uuencode = false);

// Writes the encoded lines of the file to the stream, flushing after each
// block.
bool Base64EncodeFile(std::ostream& output, const std::string& fileName);
// Replaces outputText with the encoded lines of the file.
bool Base64EncodeFile(const std::string& fileName, std::string& outputText);
