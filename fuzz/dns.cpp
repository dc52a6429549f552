// DNS replies: any datagram parses without fault, and every answer it gave
// can be read back through the accessors.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/net/DnsQuery.h"

CORVANE_FUZZ_TARGET(dns) {
  TDnsQuery query;
  const bool parsed = query.ParseReply(std::string(fuzz::AsText(data, size)));
  if (!parsed) CORVANE_FUZZ_CHECK(query.AnswerName.empty());
  const int answers = static_cast<int>(query.AnswerName.size());
  for (int n = -1; n <= answers; ++n) {
    (void)query.GetAnswerType(n);
    (void)query.GetMXExchange(n);
    (void)query.GetAddress(n);
    (void)query.GetIPv6Address(n);
    (void)query.GetHostName(n);
  }
  return 0;
}
