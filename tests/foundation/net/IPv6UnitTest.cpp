/*
 * Checks that parsing an IPv6 text and writing it back gives all eight groups in lower-case hex
 * with no run of zeros shortened, that malformed texts still yield an address, and that name
 * lookup calls the resolver only once IPv6 DNS servers are set.
 */
#include "foundation/net/IPv6Unit.h"

#include <gtest/gtest.h>

namespace {

TEST(IPv6Text, EveryGroupInLowerCaseHexWithoutShortening) {
  const struct {
    const char* parsed;
    const char* text;
  } cases[] = {
      {"::1", "0:0:0:0:0:0:0:1"},
      {"::", "0:0:0:0:0:0:0:0"},
      {"2001:DB8::FF00:42:8329", "2001:db8:0:0:0:ff00:42:8329"},
      {"fe80:0000:0000:0000:0202:b3ff:fe1e:8329", "fe80:0:0:0:202:b3ff:fe1e:8329"},
      {"1::", "1:0:0:0:0:0:0:0"},
      {"::ffff:192.0.2.1", "0:0:0:0:0:ffff:c000:201"},
      {"  ::2\t", "0:0:0:0:0:0:0:2"},
  };
  // Each case goes through parse and then format, so a mismatch can come from either step; the
  // input text is streamed into the failure message to name the case.
  for (const auto& c : cases) EXPECT_EQ(IPv6AddressToText(ParseIPv6Address(c.parsed)), c.text) << c.parsed;
}

TEST(IPv6Text, NonStandardTextsAreReadLeniently) {
  const struct {
    const char* parsed;
    const char* text;
  } cases[] = {
      {"1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8"},  // surplus groups are ignored
      {"1:2:3", "1:2:3:0:0:0:0:0"},              // missing groups are zero
      {"12345::1", "2345:0:0:0:0:0:0:1"},        // a group keeps its last four digits
      {"1::zz", "1:0:0:0:0:0:0:0"},              // no digit reads as 0
      {"", "0:0:0:0:0:0:0:0"},
  };
  for (const auto& c : cases) EXPECT_EQ(IPv6AddressToText(ParseIPv6Address(c.parsed)), c.text) << c.parsed;
}

TEST(IPv6Resolve, NothingWithoutIPv6DNSServersElseTheResolverAnswerAsText) {
  bool asked = false;
  SetIPv6Resolver([&](const std::string& name, const std::string& server, TIPv6Address& address) {
    asked = true;
    address = ParseIPv6Address("2001:db8::5");
    return name == "mail.test" && server == "2001:db8::53";
  });
  // With IPv6 on but an empty server list, resolving gives an empty text and the resolver is never
  // called.
  SetIPv6Settings(true, "");
  EXPECT_EQ(ResolveIPv6("mail.test"), "");
  EXPECT_FALSE(asked);

  SetIPv6Settings(true, "2001:db8::53;2001:db8::54");
  // The resolver answers only for mail.test asked of the first listed server, so other.test gets
  // an empty text even though an address was written.
  EXPECT_EQ(ResolveIPv6("mail.test"), "2001:db8:0:0:0:0:0:5");
  EXPECT_EQ(ResolveIPv6("other.test"), "");

  SetIPv6Settings(false, "");
  SetIPv6Resolver({});
}

}  // namespace
