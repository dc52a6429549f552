// A day's traffic file as a server's service wrote it, and a request of the
// "1" virtual file as a console sends it: any bytes read without fault, a
// file reads the same twice and nothing for an unknown counter, and a
// request that is taken reads back the same from the text made of it.
#include <bit>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "pages/monitor/TrafficData.h"

CORVANE_FUZZ_TARGET(traffic) {
  if (size == 0) return 0;
  const int category = data[0] % 14;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  TTrafficSlots slots;
  slots.fill(1);
  ReadTrafficDay(text, category, slots);
  TTrafficSlots again;
  ReadTrafficDay(text, category, again);
  CORVANE_FUZZ_CHECK(slots == again);
  ReadTrafficDay(text, 40, again);
  for (std::uint32_t value : again) CORVANE_FUZZ_CHECK(value == 0);

  if (const auto request = ParseTrafficRequest(text)) {
    const auto back = ParseTrafficRequest(TrafficRequestText(*request));
    CORVANE_FUZZ_CHECK(back.has_value());
    CORVANE_FUZZ_CHECK(back->Service == request->Service && back->Category == request->Category &&
                       back->Step == request->Step);
    CORVANE_FUZZ_CHECK(std::bit_cast<std::uint64_t>(back->Start) == std::bit_cast<std::uint64_t>(request->Start));
    CORVANE_FUZZ_CHECK(std::bit_cast<std::uint64_t>(back->End) == std::bit_cast<std::uint64_t>(request->End));
  }

  const TTrafficData samples = UnpackTrafficData(text);
  CORVANE_FUZZ_CHECK(samples.size() == text.size() / kTrafficSampleSize);
  CORVANE_FUZZ_CHECK(PackTrafficData(samples) == text.substr(0, samples.size() * kTrafficSampleSize));
  return 0;
}
