#include "antispam/SPFUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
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
  void Aaaa(const std::string& name, const std::string& address) { records[{name, spfKindAAAA}].push_back(address); }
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
    std::string record;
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
      {"v=spf1 ip4:1.2.3.4 -all", "", spfFail},
      // "redirect" applies once no mechanism matched, wherever it stands.
      {"v=spf1 redirect=other.example -all", "9.9.9.9", spfFail},
      {"v=spf1 redirect=other.example ip4:192.0.2.99", "9.9.9.9", spfSoftFail},
      {"v=spf1 redirect=other.example ip4:9.9.9.9", "9.9.9.9", spfPass},
      {"v=spf1 redirect=other.example", "192.0.2.8", spfPass},
      // Prefix lengths on "a" and "mx", single and dual.
      {"v=spf1 a/24 -all", "192.0.2.200", spfPass},
      {"v=spf1 a -all", "192.0.2.200", spfFail},
      {"v=spf1 a:other.example/24 -all", "192.0.2.99", spfPass},
      {"v=spf1 mx/24 -all", "192.0.2.99", spfPass},
      {"v=spf1 mx//32 -all", "2001:db8:25::1", spfPass},
      {"v=spf1 mx -all", "2001:db8:25::1", spfFail},
      {"v=spf1 a/24//64 -all", "2001:db8::ffff", spfPass},
      {"v=spf1 a/24//64 -all", "192.0.3.1", spfFail},
      {"v=spf1 mx -all", "192.0.2.26", spfPass},  // the second address of the MX host
      {"v=spf1 mx -all", "192.0.2.30", spfPass},  // the second MX host
      // IPv6 clients are compared with AAAA records; an IPv4-mapped client is IPv4.
      {"v=spf1 a -all", "2001:db8::1", spfPass},
      {"v=spf1 a -all", "::ffff:192.0.2.1", spfPass},
      {"v=spf1 ip4:192.0.2.0/24 -all", "::ffff:192.0.2.1", spfPass},
      {"v=spf1 ip6:::/0 -all", "192.0.2.1", spfFail},  // ip6 never matches an IPv4 client
      {"v=spf1 ip4:0.0.0.0/0 -all", "203.0.113.9", spfPass},
      {"v=spf1 ip4:10.0.0.0/33 -all", "10.1.2.3", spfFail},  // no such prefix
      {"v=spf1 ptr -all", "2001:db8::1", spfPass},
      {"v=spf1 ptr:ample.com -all", "192.0.2.1", spfFail},  // a name below the domain, not any text in it
      // A "/" inside a name stays part of it.
      {"v=spf1 a:odd/name.example -all", "192.0.2.44", spfPass},
      // A name with an empty or over-long label is no match of its term only.
      {"v=spf1 a:bad..example ip4:1.2.3.4 -all", "1.2.3.4", spfPass},
      {("v=spf1 a:" + std::string(64, 'x') + ".example ip4:1.2.3.4 -all").c_str(), "1.2.3.4", spfPass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record + " / " + c.ip);
    TFakeZone zone;
    zone.Txt("example.com", c.record);
    zone.A("example.com", "192.0.2.1");
    zone.Aaaa("example.com", "2001:db8::1");
    zone.Mx("example.com", "mail.example.com");
    zone.Mx("example.com", "mail2.example.com");
    zone.A("mail.example.com", "192.0.2.25");
    zone.A("mail.example.com", "192.0.2.26");
    zone.Aaaa("mail.example.com", "2001:db8:25::");
    zone.A("mail2.example.com", "192.0.2.30");
    zone.Ptr("192.0.2.1", "host.example.com");
    zone.Ptr("2001:db8::1", "host6.example.com");
    zone.A("host.example.com", "192.0.2.1");
    zone.Aaaa("host6.example.com", "2001:db8::1");
    zone.A("odd/name.example", "192.0.2.44");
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
  // "v=spf1" in any letter case, as a whole first term only.
  zone.Txt("upper.example", "V=SPF1 -all");
  zone.Txt("spf10.example", "v=spf10 +all");
  zone.Txt("spf10.example", "v=spf1 -all");
  zone.Txt("glued.example", "v=spf1-all");
  EXPECT_EQ(Check(zone, "1.2.3.4", "a@upper.example"), spfFail);
  EXPECT_EQ(Check(zone, "1.2.3.4", "a@spf10.example"), spfFail);
  EXPECT_EQ(Check(zone, "1.2.3.4", "a@glued.example"), spfNone);
  // Two records are an error of the domain's publisher.
  zone.Txt("two.example", "v=spf1 +all");
  zone.Txt("two.example", "v=spf1 -all");
  EXPECT_EQ(Check(zone, "1.2.3.4", "a@two.example"), spfNotChecked);
  // A sender domain that is no valid name has no record, and is not asked.
  zone.asked.clear();
  for (const char* sender : {"a@bad..example", "a@single", "a@[1.2.3.4]"})
    EXPECT_EQ(Check(zone, "1.2.3.4", sender), spfNone) << sender;
  EXPECT_EQ(Check(zone, "1.2.3.4", "a@" + std::string(64, 'x') + ".example"), spfNone);
  EXPECT_TRUE(zone.asked.empty());
}

TEST(SPFUnitTest, MacrosExpandWithTheirTransformers) {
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
      {"%{s}%{d", "strong-bad@email.example.com%{d"},
  };
  for (const auto& c : cases) EXPECT_EQ(check.ExpandMacros(c.value, "a.b.example.com"), c.expanded) << c.value;
  TFakeZone none;
  TSPFCheck without(none.Lookup());
  without.IP = "1.2.3.4";
  EXPECT_EQ(without.ExpandMacros("%{p}", "x"), "unknown");

  // An IPv6 client's "i" is its nibbles; a sender without a local part is
  // the postmaster's.
  TSPFCheck six(none.Lookup());
  six.IP = "2001:db8::cb01";
  six.Sender = "@example.net";
  EXPECT_EQ(six.ExpandMacros("%{ir}.%{v}", "x"),
            "1.0.b.c.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6");
  EXPECT_EQ(six.ExpandMacros("%{l}", "x"), "postmaster");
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

TEST(SPFUnitTest, BoundsOnTheWorkOfOneCheck) {
  {  // The lookup limits count across includes and redirects.
    TFakeZone zone;
    zone.Txt("top.example", "v=spf1 a:x.example a:y.example include:mid.example -all");
    zone.Txt("mid.example", "v=spf1 a:x.example a:y.example a:z.example redirect=end.example");
    zone.Txt("end.example", "v=spf1 a:x.example a:y.example a:z.example a:w.example -all");
    for (const char* host : {"x.example", "y.example", "z.example", "w.example"}) zone.A(host, "192.0.2.1");
    TSPFCheck check(zone.Lookup());
    EXPECT_EQ(check.Check("9.9.9.9", "a@top.example", ""), spfNotChecked);
    EXPECT_EQ(check.Lookups(), kSPFMaxLookups + 1);
  }
  {  // Void lookups too.
    TFakeZone zone;
    zone.Txt("top.example", "v=spf1 a:x1.example include:mid.example -all");
    zone.Txt("mid.example", "v=spf1 a:x2.example redirect=end.example");
    zone.Txt("end.example", "v=spf1 a:x3.example -all");
    TSPFCheck check(zone.Lookup());
    EXPECT_EQ(check.Check("9.9.9.9", "a@top.example", ""), spfNotChecked);
    EXPECT_EQ(check.VoidLookups(), kSPFMaxVoidLookups + 1);
  }
  {  // A macro that grows the domain at every level stops at the expansion
     // bound, and names past 253 characters lose labels on their left.
    TFakeZone zone;
    TSPFCheck check(zone.Lookup());
    check.IP = "1.2.3.4";
    check.Sender = "user@example.com";
    const std::string big(300, 'a');
    EXPECT_EQ(check.ExpandMacros("%{d}.%{d}.%{d}.%{d}", big), "");
    EXPECT_TRUE(check.Stopped());
    TSPFCheck grow([](const std::string& name, int kind) {
      TSPFAnswer answer{5, {}};
      answer.Texts = {kind == spfKindTXT ? "v=spf1 include:%{d}.%{d}.%{d} -all" : "192.0.2.1"};
      (void)name;
      return answer;
    });
    EXPECT_EQ(grow.Check("9.9.9.9", "a@g.example", ""), spfNotChecked);
    EXPECT_LE(grow.Lookups(), kSPFMaxLookups + 1);
  }
  {  // The PTR name of "p" is asked once per check.
    TFakeZone zone;
    zone.Ptr("192.0.2.1", "ptr.example");
    zone.Txt("p.example", "v=spf1 a:%{p}.x.example a:%{p}.y.example include:q.example -all");
    zone.Txt("q.example", "v=spf1 exists:%{p}.%{p}.%{p}.example ?all");
    zone.A("ptr.example.ptr.example.ptr.example.example", "127.0.0.2");
    TSPFCheck check(zone.Lookup());
    EXPECT_EQ(check.Check("192.0.2.1", "a@p.example", ""), spfPass);
    EXPECT_EQ(std::count(zone.asked.begin(), zone.asked.end(), "192.0.2.1"), 1);
  }
  {  // Past its deadline a check stops, also in the middle of its lookups.
    TFakeZone zone;
    zone.Txt("slow.example", "v=spf1 a:x.example a:y.example a:z.example -all");
    TSPFCheck check([&zone](const std::string& name, int kind) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      return zone.Lookup()(name, kind);
    });
    check.TimeLimit = std::chrono::milliseconds(40);
    EXPECT_EQ(check.Check("9.9.9.9", "a@slow.example", ""), spfNotChecked);
    EXPECT_TRUE(check.Stopped());
    EXPECT_LE(zone.asked.size(), 2u);
  }
}
