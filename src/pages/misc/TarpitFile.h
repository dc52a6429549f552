#pragma once
// The SMTP service's tarpit list, "tarpit.dat": fixed 64-byte records back to
// back, no header. A record: byte 0 the address length (0 to 55), bytes 1-55
// the address (bytes past the length kept as read, zero in a new record),
// bytes 56-63 the expiry as a little-endian double (days since 1899-12-30
// local time, the time of day as the fraction). A trailing partial record is
// ignored. A length byte above 55 reads as 55, so a damaged record shows
// what it holds and is written back as read. Nothing here throws.
#include <array>
#include <string>
#include <vector>

inline constexpr std::size_t kTarpitRecordSize = 64;
inline constexpr std::size_t kTarpitAddressCapacity = 55;

struct TTarpitObject {
  std::array<char, kTarpitRecordSize> Record{};

  // A new record: the address cut to 55 bytes, the rest zero.
  static TTarpitObject Make(const std::string& address, double expires);
  std::string Address() const;
  double Expires() const;
  bool operator==(const TTarpitObject&) const = default;
};

std::vector<TTarpitObject> ParseTarpitRecords(const std::string& bytes);
std::string TarpitRecordsBytes(const std::vector<const TTarpitObject*>& rows);
// "yyyy/mm/dd hh:nn:ss" of a date-time value; 0 is 1899/12/30 00:00:00.
std::string TarpitExpiryText(double expires);
