#include "foundation/mime/Base64.h"

#include "foundation/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <ostream>

namespace {

constexpr std::uint8_t kSkip = 0xFF;

using DecodeTable = std::array<std::uint8_t, 256>;

constexpr DecodeTable MakeDecodeTable(std::string_view alphabet) {
  DecodeTable table{};
  for (auto& entry : table) entry = kSkip;
  for (std::size_t i = 0; i < 64; ++i) table[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr DecodeTable kBase64Table = MakeDecodeTable(Base64Alphabet);

// uuencode writes 0 as the blank as often as the grave accent (the older
// encoders know no other form): both read as 0.
constexpr DecodeTable MakeUUDecodeTable() {
  DecodeTable table = MakeDecodeTable(UUEncodeAlphabet);
  table[static_cast<std::uint8_t>(' ')] = 0;
  return table;
}
constexpr DecodeTable kUUTable = MakeUUDecodeTable();


// Reads up to count bytes, retrying after signals and short reads; returns
// the number read (less than count only at the end of the file) or -1.
ssize_t ReadFully(int fd, char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// One block as CR LF ended lines (ChunkText with an empty prefix and a CR LF
// suffix).
void AppendBlockLines(std::string_view block, std::string& out) {
  const std::string encoded = Base64Encode(block);
  for (std::size_t i = 0; i < encoded.size(); i += Base64LineLength) {
    out.append(encoded, i, Base64LineLength);
    out.append("\r\n");
  }
}

// Runs the block loop; sink(lines) returns false when the output failed.
template <typename Sink>
bool EncodeFileBlocks(const std::string& fileName, std::string* reserveIn, Sink&& sink) {
  TFileHandle file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return false;
  if (reserveIn) {
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && info.st_size > 0)
      reserveIn->reserve(static_cast<std::size_t>(info.st_size) / 3 * 5 + 8);
  }
  std::array<char, Base64FileBlockSize> block{};
  std::string lines;
  for (;;) {
    const ssize_t n = ReadFully(file.get(), block.data(), block.size());
    if (n < 0) return false;
    if (n == 0) break;
    lines.clear();
    AppendBlockLines(std::string_view(block.data(), static_cast<std::size_t>(n)), lines);
    if (!sink(lines)) return false;
    if (static_cast<std::size_t>(n) < block.size()) break;
  }
  return true;
}

}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(Base64Alphabet[(v >> 18) & 63]);
    out.push_back(Base64Alphabet[(v >> 12) & 63]);
    out.push_back(Base64Alphabet[(v >> 6) & 63]);
    out.push_back(Base64Alphabet[v & 63]);
  }
  const std::size_t rest = data.size() - i;
  if (rest == 1) {
    const std::uint32_t v = bytes[i] << 16;
    out.push_back(Base64Alphabet[(v >> 18) & 63]);
    out.push_back(Base64Alphabet[(v >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out.push_back(Base64Alphabet[(v >> 18) & 63]);
    out.push_back(Base64Alphabet[(v >> 12) & 63]);
    out.push_back(Base64Alphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

void Base64DecodeTo(std::string_view text, std::string& out, bool uuencode) {
  const DecodeTable& table = uuencode ? kUUTable : kBase64Table;
  // Four digits give three bytes, a trailing group of two or three at most
  // two: the result never outgrows this.
  out.resize(text.size() / 4 * 3 + 3);
  char* const begin = out.data();
  char* to = begin;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t at = 0;
  // Runs of four digits (nearly every line of a body) in one step each;
  // the first group holding anything else goes to the careful loop.
  while (at + 4 <= size) {
    const std::uint32_t a = table[in[at]], b = table[in[at + 1]], c = table[in[at + 2]], d = table[in[at + 3]];
    if ((a | b | c | d) & 0xC0) break;
    const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
    *to++ = static_cast<char>((group >> 16) & 0xFF);
    *to++ = static_cast<char>((group >> 8) & 0xFF);
    *to++ = static_cast<char>(group & 0xFF);
    at += 4;
  }
  std::uint32_t group = 0;
  int pending = 0;
  for (; at < size; ++at) {
    // Controls, 8-bit bytes and padding are never digits, nor is the blank
    // outside uuencode.
    const std::uint8_t value = table[in[at]];
    if (value == kSkip) continue;
    group = (group << 6) | value;
    if (++pending == 4) {
      *to++ = static_cast<char>((group >> 16) & 0xFF);
      *to++ = static_cast<char>((group >> 8) & 0xFF);
      *to++ = static_cast<char>(group & 0xFF);
      group = 0;
      pending = 0;
    }
  }
  if (pending == 3) {
    *to++ = static_cast<char>((group >> 10) & 0xFF);
    *to++ = static_cast<char>((group >> 2) & 0xFF);
  } else if (pending == 2) {
    *to++ = static_cast<char>((group >> 4) & 0xFF);
  }
  out.resize(static_cast<std::size_t>(to - begin));
}

std::string Base64Decode(std::string_view text, bool uuencode) {
  std::string out;
  Base64DecodeTo(text, out, uuencode);
  return out;
}

bool Base64EncodeFile(std::ostream& output, const std::string& fileName) {
  return EncodeFileBlocks(fileName, nullptr, [&output](const std::string& lines) {
    output.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    output.flush();
    return static_cast<bool>(output);
  });
}

bool Base64EncodeFile(const std::string& fileName, std::string& outputText) {
  outputText.clear();
  return EncodeFileBlocks(fileName, &outputText, [&outputText](const std::string& lines) {
    outputText.append(lines);
    return true;
  });
}
