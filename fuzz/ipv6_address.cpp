// IPv6 address texts (settings, peers' replies, message headers): any text
// reads into 16 bytes, and the text the writer makes of any address reads
// back to the same bytes.
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/net/IPv6Unit.h"

CORVANE_FUZZ_TARGET(ipv6_address) {
  const std::string text(fuzz::AsText(data, size));
  const TIPv6Address address = ParseIPv6Address(text);
  (void)IsIPv6Address(text);
  const std::string written = IPv6AddressToText(address);
  CORVANE_FUZZ_CHECK(written.size() <= 39);
  CORVANE_FUZZ_CHECK(ParseIPv6Address(written) == address);

  // The input's first 16 bytes as an address: written and read back.
  TIPv6Address raw{};
  std::memcpy(raw.data(), data, size < raw.size() ? size : raw.size());
  CORVANE_FUZZ_CHECK(ParseIPv6Address(IPv6AddressToText(raw)) == raw);
  return 0;
}
