#include "foundation/ObjectCollection.h"

#include <ctime>

int32_t PackedLocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return 0;
  // The format holds the years 1980 to 2107.
  int year = local.tm_year + 1900;
  if (year < 1980) year = 1980;
  if (year > 2107) year = 2107;
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                        static_cast<uint32_t>(local.tm_mday);
  // A leap second (60) would spill into the minute; it is kept at 59.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) | (static_cast<uint32_t>(local.tm_min) << 5) |
                        static_cast<uint32_t>(second / 2);
  return static_cast<int32_t>((date << 16) | time);
}
