/*
 * Asks only the first server of the ";"-list for DNSTestHost's MX records, with the settings'
 * time-out or 5 seconds, and wants reply code 0 with answers.
 */
#include "foundation/net/DNSServerTest.h"

#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/net/DnsQuery.h"

bool TestDNSServer(const std::string& serverList) {
  const TMailHelperSettings settings = MailHelperSettings();
  TDnsQuery query;
  query.Timeout = settings.DNSTimeout != 0 ? settings.DNSTimeout : 5;
  query.Server = GetToken(serverList, 0, ';');
  return query.QueryMX(settings.DNSTestHost) && query.RCode == 0 && query.ANCount > 0;
}
