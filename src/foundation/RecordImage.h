#pragma once
// Fixed-size binary records kept as byte images.
//
// The server's records (settings, domains, accounts, schedules, ...) are
// stored in files and sent in commands as the same byte image, so the code
// keeps the image itself and reads or writes typed values at fixed offsets.
// Bytes that no accessor touches (reserved stretches, the unused tail of a
// string, fields of newer versions) therefore survive a read-modify-write
// unchanged.
//
// Encodings: integers little-endian, no padding; a flag is one byte, read as
// true when non-zero and written as 0 or 1; a date is an 8-byte IEEE double
// counting days from 30 December 1899, the time of day as the fraction;
// string[N] is one length byte followed by N bytes (N+1 bytes in all).
//
// Limits and contracts:
// - Offsets come from the program's own layout tables, never from input. An
//   access that does not fit inside the record is a broken invariant and
//   stops the program with file and line (also in release builds).
// - GetString clamps a stored length above N to N, so a damaged length byte
//   never reads past its field. SetString cuts a text longer than N bytes at
//   the last UTF-8 character boundary at or before N and leaves the bytes
//   after the new length as they were (or zeroes them on request, for
//   secrets). Both accept any bytes, NUL included.
// - The image owns its bytes; nothing here allocates except the returned
//   std::string values.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

// Length of the longest prefix of `text` that is at most `max_bytes` long and
// does not end inside a UTF-8 character. Text that is not valid UTF-8 around
// the cut is cut at `max_bytes` exactly.
constexpr std::size_t Utf8CutLength(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  auto is_continuation = [&](std::size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  // text[max_bytes] is the first byte that does not fit. When it continues a
  // character, step back to that character's lead byte; a character is at most
  // four bytes long, so at most three steps.
  std::size_t cut = max_bytes;
  std::size_t steps = 0;
  while (cut > 0 && is_continuation(cut) && steps < 3) {
    --cut;
    ++steps;
  }
  if (is_continuation(cut)) return max_bytes;  // not UTF-8 here: plain byte cut
  return cut;
}

// The little-endian 32-bit value at `bytes` (four bytes must be there), and
// its writer: the integers of records, frames and pipe messages.
inline std::uint32_t GetLE32(const void* bytes) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}
inline void PutLE32(void* bytes, std::uint32_t value) {
  auto* b = static_cast<unsigned char*>(bytes);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Stops the program when a record access falls outside its record.
inline void RecordImageCheck(bool ok, std::source_location where = std::source_location::current()) {
  if (ok) return;
  std::fprintf(stderr, "%s:%u: record access outside the record\n", where.file_name(),
               static_cast<unsigned>(where.line()));
  std::abort();
}

template <std::size_t N>
class RecordImage {
 public:
  static constexpr std::size_t kSize = N;

  // A new image is all zeros.
  RecordImage() = default;

  std::array<std::uint8_t, N>& Bytes() { return bytes_; }
  const std::array<std::uint8_t, N>& Bytes() const { return bytes_; }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }

  // Copies up to N bytes of `bytes` over the start of the image; the rest of
  // the image keeps its bytes (a shorter, older image keeps the current tail).
  // Returns the number of bytes copied.
  std::size_t Overlay(std::span<const std::uint8_t> bytes) {
    std::size_t n = bytes.size() < N ? bytes.size() : N;
    if (n > 0) std::memcpy(bytes_.data(), bytes.data(), n);
    return n;
  }

  bool GetFlag(std::size_t offset) const { return GetByte(offset) != 0; }
  void SetFlag(std::size_t offset, bool value) { SetByte(offset, value ? 1 : 0); }

  std::uint8_t GetByte(std::size_t offset) const {
    Check(offset, 1);
    return bytes_[offset];
  }
  void SetByte(std::size_t offset, std::uint8_t value) {
    Check(offset, 1);
    bytes_[offset] = value;
  }

  std::uint16_t GetUInt16(std::size_t offset) const { return static_cast<std::uint16_t>(GetLE(offset, 2)); }
  void SetUInt16(std::size_t offset, std::uint16_t value) { SetLE(offset, 2, value); }

  std::int32_t GetInt32(std::size_t offset) const { return static_cast<std::int32_t>(GetUInt32(offset)); }
  void SetInt32(std::size_t offset, std::int32_t value) { SetUInt32(offset, static_cast<std::uint32_t>(value)); }

  std::uint32_t GetUInt32(std::size_t offset) const { return static_cast<std::uint32_t>(GetLE(offset, 4)); }
  void SetUInt32(std::size_t offset, std::uint32_t value) { SetLE(offset, 4, value); }

  std::int64_t GetInt64(std::size_t offset) const { return static_cast<std::int64_t>(GetLE(offset, 8)); }
  void SetInt64(std::size_t offset, std::int64_t value) { SetLE(offset, 8, static_cast<std::uint64_t>(value)); }

  double GetDouble(std::size_t offset) const { return std::bit_cast<double>(GetLE(offset, 8)); }
  void SetDouble(std::size_t offset, double value) { SetLE(offset, 8, std::bit_cast<std::uint64_t>(value)); }

  // A date: days from 30 December 1899, the time of day as the fraction.
  double GetDate(std::size_t offset) const { return GetDouble(offset); }
  void SetDate(std::size_t offset, double days) { SetDouble(offset, days); }

  // string[capacity] at `offset`: capacity + 1 bytes.
  std::string GetString(std::size_t offset, std::size_t capacity) const {
    Check(offset, capacity + 1);
    std::size_t length = bytes_[offset];
    if (length > capacity) length = capacity;
    return std::string(reinterpret_cast<const char*>(bytes_.data() + offset + 1), length);
  }
  // Stores `text`, cut to `capacity` bytes on a character boundary. The bytes
  // after the new length keep their values, unless `clear_tail` is set: then
  // they become zero, so that a shorter new secret leaves nothing of the old
  // one behind. Returns the stored length.
  std::size_t SetString(std::size_t offset, std::size_t capacity, std::string_view text, bool clear_tail = false) {
    RecordImageCheck(capacity <= 255);
    Check(offset, capacity + 1);
    std::size_t length = Utf8CutLength(text, capacity);
    bytes_[offset] = static_cast<std::uint8_t>(length);
    if (length > 0) std::memcpy(bytes_.data() + offset + 1, text.data(), length);
    if (clear_tail) std::memset(bytes_.data() + offset + 1 + length, 0, capacity - length);
    return length;
  }

  // Raw bytes, for nested records and opaque stretches.
  std::span<const std::uint8_t> GetBytes(std::size_t offset, std::size_t length) const {
    Check(offset, length);
    return std::span<const std::uint8_t>(bytes_.data() + offset, length);
  }
  void SetBytes(std::size_t offset, std::span<const std::uint8_t> bytes) {
    Check(offset, bytes.size());
    if (!bytes.empty()) std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
  }

  // A nested record (any RecordImage<M>) stored whole at `offset`.
  template <class Record>
  Record GetRecord(std::size_t offset) const {
    Record record;
    record.Overlay(GetBytes(offset, Record::kSize));
    return record;
  }
  template <class Record>
  void SetRecord(std::size_t offset, const Record& record) {
    SetBytes(offset, std::span<const std::uint8_t>(record.Bytes()));
  }

  friend bool operator==(const RecordImage& a, const RecordImage& b) { return a.bytes_ == b.bytes_; }

 private:
  static void Check(std::size_t offset, std::size_t width,
                    std::source_location where = std::source_location::current()) {
    RecordImageCheck(offset <= N && width <= N - offset, where);
  }
  std::uint64_t GetLE(std::size_t offset, std::size_t width) const {
    Check(offset, width);
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes_[offset + i];
    return value;
  }
  void SetLE(std::size_t offset, std::size_t width, std::uint64_t value) {
    Check(offset, width);
    for (std::size_t i = 0; i < width; ++i) {
      bytes_[offset + i] = static_cast<std::uint8_t>(value & 0xFF);
      value >>= 8;
    }
  }

  std::array<std::uint8_t, N> bytes_{};
};
