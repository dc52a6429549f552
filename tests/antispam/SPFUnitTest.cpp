#include "antispam/SPFUnit.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/StringUnit.h"

namespace {

// A zone in memory: answers by (name, kind); names in silent get no reply.
struct TFakeZone {
  std::map<std::pair<std::string, int>, std::vector<std::string>> records;
  std::set<std::string> silent;
  std::vector<std::string> asked;

  void Txt(const std::string& name, const std::string& text) { records[{name, spfKindTXT}].push_back(text); }
  void A(const std::string& name, const std::string& address) { records[{name, spfKindA}].push_back(address); }
  void Mx(const std::string& name, const std::string& host) { records[{name, spfKindMX}].push_back(host); }
  void Ptr(const std::string& ip, const std::string& host) { records[{ip, spfKindPTR}].push_back(host); }

  TSPFLookup Lookup() {
    return [this](const std::string& name, int kind) {
      asked.push_back(name);
      TSPFAnswer answer;
      if (silent.count(LowerCase(name))) return answer;
      answer.Code = 1;
      const auto it = records.find({LowerCase(name), kind});
      if (it != records.end() && !it->second.empty()) {
        answer.Code = 5;
        answer.Texts = it->second;
      }
      return answer;
    };
  }
};

uint8_t Check(TFakeZone& zone, const std::string& ip, const std::string& sender, const std::string& helo = "") {
  TSPFCheck check(zone.Lookup());
  return check.Check(ip, sender, helo);
}

}  // namespace

TEST(SPFUnitTest, RecordsDecideByTheirFirstMatchingTerm) {
  const struct {
    const char* record;
    const char* ip;
    uint8_t result;
  } cases[] = {
      {"v=spf1 -all", "1.2.3.4", spfFail},
      {"v=spf1 ?all", "1.2.3.4", spfNeutral},
      {"v=spf1 ~all", "1.2.3.4", spfSoftFail},
      {"v=spf1 all", "1.2.3.4", spfPass},
      {"v=spf1 ip4:9.9.9.9", "1.2.3.4", spfNeutral},  // nothing matched
      {"v=spf1 -ip4:1.2.3.4 +all", "1.2.3.4", spfFail},
      {"v=spf1  ip4:1.2.3.4   -all", "1.2.3.4", spfPass},  // runs of blanks
      {"v=spf1 ip4:10.0.0.0/8 -all", "10.1.2.3", spfPass},
      {"v=spf1 ip4:10.0.0.0 -all", "10.1.2.3", spfFail},  // no prefix: the address itself
      {"v=spf1 ip4:10.1.2.3 -all", "10.1.2.3", spfPass},
      {"v=spf1 ip6:2001:db8::/32 -all", "2001:db8::1", spfPass},
      {"v=spf1 ip6:2001:db8::/32 -all", "2001:db9::1", spfFail},
      {"v=spf1 ip4:1.2.3.4 -all", "2001:db8::1", spfFail},  // ip4 never matches IPv6
      {"v=spf1 a -all", "192.0.2.1", spfPass},
      {"v=spf1 a/24 -all", "192.0.2.1", spfPass},  // "/" keeps the current domain
      {"v=spf1 a:other.example -all", "192.0.2.7", spfPass},
      {"v=spf1 mx -all", "192.0.2.25", spfPass},
      {"v=spf1 mx -all", "192.0.2.1", spfFail},
      {"v=spf1 ptr -all", "192.0.2.1", spfPass},
      {"v=spf1 ptr:nowhere.example -all", "192.0.2.1", spfFail},
      {"v=spf1 exists:other.example -all", "9.9.9.9", spfPass},
      {"v=spf1 exists:missing.example -all", "9.9.9.9", spfFail},
      {"v=spf1 exp=explain.example unknown:x -all", "1.2.3.4", spfFail},  // skipped names
      {"v=spf1 include:other.example -all", "192.0.2.8", spfPass},
      {"v=spf1 include:other.example -all", "9.9.9.9", spfFail},  // include fail: no match
      {"v=spf1 include:none.example -all", "9.9.9.9", spfNone},  // no record: ends with its code
      {"v=spf1 include:silent.example -all", "9.9.9.9", spfLookupError},
      {"v=spf1 redirect=other.example -all", "9.9.9.9", spfSoftFail},  // at its place
      {"v=spf1 ip4:1.2.3.4 -all", "", spfFail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.record) + " / " + c.ip);
    TFakeZone zone;
    zone.Txt("example.com", c.record);
    zone.A("example.com", "192.0.2.1");
    zone.Mx("example.com", "mail.example.com");
    zone.A("mail.example.com", "192.0.2.25");
    zone.Ptr("192.0.2.1", "host.example.com");
    zone.A("host.example.com", "192.0.2.1");
    zone.A("other.example", "192.0.2.7");
    zone.Txt("other.example", "v=spf1 ip4:192.0.2.8 ~all");
    zone.Txt("none.example", "some other text");
    zone.silent.insert("silent.example");
    EXPECT_EQ(Check(zone, c.ip, "user@example.com"), c.result);
  }
}

TEST(SPFUnitTest, DomainComesFromTheSenderOrTheHeloName) {
  TFakeZone zone;
  zone.Txt("helo.example", "v=spf1 -all");
  zone.Txt("sender.example", "v=spf1 +all");
  zone.silent.insert("down.example");
  EXPECT_EQ(Check(zone, "1.2.3.4", "a@sender.example", "helo.example"), spfPass);
  EXPECT_EQ(Check(zone, "1.2.3.4", "<a@sender.example>", "helo.example"), spfPass);
  EXPECT_EQ(Check(zone, "1.2.3.4", "", "helo.example"), spfFail);
  EXPECT_EQ(Check(zone, "1.2.3.4", "<>", "helo.example"), spfFail);
  EXPECT_EQ(Check(zone, "1.2.3.4", "", ""), spfNotChecked);
  EXPECT_EQ(Check(zone, "1.2.3.4", "a@nothing.example"), spfNone);
  EXPECT_EQ(Check(zone, "1.2.3.4", "a@down.example"), spfLookupError);
  zone.Txt("multi.example", "first text");
  zone.Txt("multi.example", "v=spf1 -all");
  EXPECT_EQ(Check(zone, "1.2.3.4", "a@multi.example"), spfFail);
}

TEST(SPFUnitTest, MacrosExpandFromTheEnd) {
  TFakeZone zone;
  zone.Ptr("1.2.3.4", "ptr.example.org");
  TSPFCheck check(zone.Lookup());
  check.IP = "1.2.3.4";
  check.Sender = "strong-bad@email.example.com";
  check.HostName = "helo.example";
  const struct {
    const char* value;
    const char* expanded;
  } cases[] = {
      {"%{d2}", "example.com"},
      {"%{ir}", "4.3.2.1"},
      {"%{ir}.%{v}._spf.%{d2}", "4.3.2.1.in-addr._spf.example.com"},
      {"%{s}", "strong-bad@email.example.com"},
      {"%{l}", "strong-bad"},
      {"%{l-}", "strong.bad"},
      {"%{lr-}", "bad.strong"},
      {"%{o}", "email.example.com"},
      {"%{D}", "a.b.example.com"},
      {"%{h}", "helo.example"},
      {"%{p}", "ptr.example.org"},
      {"%{r}", "unknown"},
      {"%{x}", ""},
      {"%{d12}", "example.com"},  // the last digit counts
      {"%{d1}", "com"},
      {"a%_b%-c%%d", "a b%20c%d"},
      {"%{d", "%{d"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(check.ExpandMacros(c.value, "a.b.example.com"), c.expanded) << c.value;
  TFakeZone none;
  TSPFCheck without(none.Lookup());
  without.IP = "1.2.3.4";
  EXPECT_EQ(without.ExpandMacros("%{p}", "x"), "unknown");
}

TEST(SPFUnitTest, LimitsStopTheCheckWithResultZero) {
  {  // A record that includes itself stops (first at the lookup limit).
    TFakeZone zone;
    zone.Txt("loop.example", "v=spf1 include:loop.example -all");
    TSPFCheck check(zone.Lookup());
    EXPECT_EQ(check.Check("1.2.3.4", "a@loop.example", ""), spfNotChecked);
    EXPECT_TRUE(check.Stopped());
    EXPECT_LE(zone.asked.size(), 12u);
  }
  {  // Ten DNS terms are allowed, the eleventh stops.
    TFakeZone zone;
    for (int i = 0; i < 11; ++i) zone.A("h" + std::to_string(i) + ".example", "192.0.2.1");
    std::string ten = "v=spf1";
    for (int i = 0; i < 10; ++i) ten += " a:h" + std::to_string(i) + ".example";
    zone.Txt("ten.example", ten + " -all");
    zone.Txt("eleven.example", ten + " a:h10.example -all");
    EXPECT_EQ(Check(zone, "9.9.9.9", "a@ten.example"), spfFail);
    EXPECT_EQ(Check(zone, "9.9.9.9", "a@eleven.example"), spfNotChecked);
    // ip4 and all are no DNS terms.
    zone.Txt("many.example", ten + " ip4:1.1.1.1 ip4:1.1.1.2 -all");
    EXPECT_EQ(Check(zone, "9.9.9.9", "a@many.example"), spfFail);
  }
  {  // Two lookups that find nothing are allowed, the third stops.
    TFakeZone zone;
    zone.Txt("two.example", "v=spf1 a:x1.example a:x2.example -all");
    zone.Txt("three.example", "v=spf1 a:x1.example a:x2.example mx:x3.example -all");
    EXPECT_EQ(Check(zone, "9.9.9.9", "a@two.example"), spfFail);
    EXPECT_EQ(Check(zone, "9.9.9.9", "a@three.example"), spfNotChecked);
  }
  {  // MX hosts beyond ten are not followed.
    TFakeZone zone;
    for (int i = 0; i < 12; ++i) {
      zone.Mx("wide.example", "m" + std::to_string(i) + ".example");
      zone.A("m" + std::to_string(i) + ".example", "192.0.2." + std::to_string(i));
    }
    zone.Txt("wide.example", "v=spf1 mx -all");
    EXPECT_EQ(Check(zone, "192.0.2.9", "a@wide.example"), spfPass);
    EXPECT_EQ(Check(zone, "192.0.2.11", "a@wide.example"), spfFail);
  }
}

TEST(SPFUnitTest, OddRecordsNeverCrash) {
  for (const char* record : {"v=spf1", "v=spf1 -", "v=spf1 +", "v=spf1 ip4:", "v=spf1 ip4:/", "v=spf1 ip6:/999",
                             "v=spf1 a:/", "v=spf1 include:", "v=spf1 redirect=", "v=spf1 %{", "v=spf1 a:%{d}%",
                             "v=spf1 ip4:1.2.3.4/-1 ~all", "v=spf1 :::: ////"}) {
    SCOPED_TRACE(record);
    TFakeZone zone;
    zone.Txt("odd.example", record);
    const uint8_t r = Check(zone, "1.2.3.4", "a@odd.example");
    EXPECT_LE(r, spfSoftFail);
  }
}
