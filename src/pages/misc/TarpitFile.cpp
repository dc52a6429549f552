/*
 * Converts between the raw bytes of the tarpit file and 64-byte record objects, and formats an
 * expiry value as text. Make builds a record, and Address and Expires read one back. Parsing and
 * writing copy whole records, so bytes a record does not interpret survive a load followed by a
 * save.
 */
#include "pages/misc/TarpitFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/SystemUnit.h"

namespace {
// The expiry starts right after the length byte and the 55 address bytes (1 + 55 = 56).
constexpr std::size_t kExpiryOffset = 56;
}  // namespace

TTarpitObject TTarpitObject::Make(const std::string& address, double expires) {
  TTarpitObject row;
  const std::size_t length = std::min(address.size(), kTarpitAddressCapacity);
  row.Record[0] = static_cast<char>(length);
  std::memcpy(row.Record.data() + 1, address.data(), length);
  std::uint64_t bits = std::bit_cast<std::uint64_t>(expires);
  // The double's bits are written least significant byte first whatever the host's byte order, and
  // Expires reads them back the same way.
  for (std::size_t i = 0; i < 8; ++i) row.Record[kExpiryOffset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return row;
}

std::string TTarpitObject::Address() const {
  // A damaged length byte is clamped: 200 reads 55 bytes.
  const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(Record[0]), kTarpitAddressCapacity);
  return std::string(Record.data() + 1, length);
}

double TTarpitObject::Expires() const {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i)
    bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(Record[kExpiryOffset + i])) << (8 * i);
  return std::bit_cast<double>(bits);
}

std::vector<TTarpitObject> ParseTarpitRecords(const std::string& bytes) {
  std::vector<TTarpitObject> rows;
  // The loop stops once fewer than 64 bytes remain: 130 bytes give two records, and the last 2
  // bytes are ignored.
  for (std::size_t at = 0; at + kTarpitRecordSize <= bytes.size(); at += kTarpitRecordSize) {
    TTarpitObject row;
    std::memcpy(row.Record.data(), bytes.data() + at, kTarpitRecordSize);
    rows.push_back(row);
  }
  return rows;
}

std::string TarpitRecordsBytes(const std::vector<const TTarpitObject*>& rows) {
  std::string bytes;
  bytes.reserve(rows.size() * kTarpitRecordSize);
  for (const TTarpitObject* row : rows) bytes.append(row->Record.data(), kTarpitRecordSize);
  return bytes;
}

std::string TarpitExpiryText(double expires) {
  // The value is local time already: split it without a zone.
  const std::time_t seconds = static_cast<std::time_t>(DateTimeToUnixTime(expires));
  std::tm parts{};
  // A value gmtime_r cannot split gives empty text.
  if (!gmtime_r(&seconds, &parts)) return {};
  // Sized for any int fields, so the compiler can see nothing is cut.
  char text[80];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}
