// An SPF record of any text is evaluated against a zone that answers every
// TXT query with the same record (so include and redirect recurse into it),
// and every A, AAAA, MX and PTR query with one answer. The check must end
// within its limits with one of its seven results, and quickly: the zone
// answers at once, so a check that runs for seconds does far too much work
// (a record of 33 bytes whose macros grew the domain at every include once
// took a minute).
#include <chrono>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "antispam/SPFUnit.h"

CORVANE_FUZZ_TARGET(spf_record) {
  const std::string record(fuzz::AsText(data, size));
  int asked = 0;
  TSPFCheck check([&](const std::string&, int kind) {
    ++asked;
    TSPFAnswer answer;
    answer.Code = 5;
    switch (kind) {
      case spfKindTXT: answer.Texts = {"v=spf1 " + record}; break;
      case spfKindA: answer.Texts = {"192.0.2.1"}; break;
      case spfKindAAAA: answer.Texts = {"2001:db8::1"}; break;
      case spfKindMX: answer.Texts = {"mx.example", "mx2.example"}; break;
      default: answer.Texts = {"ptr.example"}; break;
    }
    return answer;
  });
  const auto started = std::chrono::steady_clock::now();
  const uint8_t result = check.Check("192.0.2.1", "user@example.com", "helo.example");
  CORVANE_FUZZ_CHECK(result <= spfSoftFail);
  CORVANE_FUZZ_CHECK(check.Lookups() <= kSPFMaxLookups + 1);
  // Per DNS term at most one lookup of its own, ten names and a PTR macro
  // or two: anything far beyond means a limit does not hold.
  CORVANE_FUZZ_CHECK(asked < 4000);
  TSPFCheck expander([](const std::string&, int) { return TSPFAnswer(); });
  expander.IP = "2001:db8::1";
  expander.Sender = record;
  const std::string expanded = expander.ExpandMacros(record, "a.b.example");
  CORVANE_FUZZ_CHECK(expanded.size() <= kSPFMaxExpansion);
  CORVANE_FUZZ_CHECK(std::chrono::steady_clock::now() - started < std::chrono::seconds(2));
  return 0;
}
