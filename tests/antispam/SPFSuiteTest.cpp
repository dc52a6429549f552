// The SPF test suite for RFC 4408 that ships with python3-spf, run against
// our check: each scenario's zone is served by a DNS server on loopback
// that the test starts, and the check asks it through the resolver.
//
// Our results are the seven of the check; "temperror" is our lookup error
// (2), and where the suite allows "permerror" beside another result our
// error result (0) stands for it. A scenario that needs "permerror" alone is
// not decided by our results (the check has no such result; many of them
// give 0 all the same, which the test reports). Where the check decides
// otherwise than the suite, the scenario is listed in kDifferences with the
// reason; the test fails on a difference that is not listed and on a listed
// one that no longer differs.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "antispam/SPFUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/net/DNSQueryCache.h"
#include "support/DnsResponder.h"

namespace {

const char* const kSuiteFile = "/usr/share/doc/python3-spf/rfc4408-tests.yml.gz";

std::string Unhex(const std::string& hex) {
  if (hex == "-") return {};
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

struct TAnswerSet {
  bool timeout = false;
  std::vector<std::string> values;  // encoded as the converter wrote them
};

struct TSuiteTest {
  std::string id, helo, ip, mailFrom;
  std::vector<std::string> results;
};

struct TScenario {
  std::map<std::pair<std::string, std::string>, TAnswerSet> answers;  // (name, type)
  std::set<std::string> names;
  std::vector<TSuiteTest> tests;
};

std::vector<TScenario> ReadSuite(std::string& error) {
  std::vector<TScenario> scenarios;
  const std::string command =
      "python3 " + std::string(CORVANE_SOURCE_DIR) + "/tests/antispam/spf_suite.py " + kSuiteFile;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    error = "cannot run python3";
    return {};
  }
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  if (::pclose(pipe) != 0) error = "the suite converter failed (python3-yaml missing?)";
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "SCENARIO") {
      scenarios.emplace_back();
    } else if (kind == "ANSWER" && !scenarios.empty()) {
      std::string name, type, values;
      fields >> name >> type >> values;
      TAnswerSet& set = scenarios.back().answers[{Unhex(name), type}];
      scenarios.back().names.insert(Unhex(name));
      if (values == "TIMEOUT")
        set.timeout = true;
      else
        SplitToList(values, ',', set.values);
    } else if (kind == "TEST" && !scenarios.empty()) {
      TSuiteTest test;
      std::string helo, from, results;
      fields >> test.id >> helo >> test.ip >> from >> results;
      test.helo = Unhex(helo);
      test.mailFrom = Unhex(from);
      SplitToList(results, ',', test.results);
      scenarios.back().tests.push_back(test);
    }
  }
  return scenarios;
}

std::string TypeName(uint16_t type) {
  switch (type) {
    case 1: return "A";
    case 12: return "PTR";
    case 15: return "MX";
    case 16: return "TXT";
    case 28: return "AAAA";
    default: return "?";
  }
}

std::string RecordData(const std::string& type, const std::string& value) {
  if (type == "TXT") {
    std::vector<std::string> pieces;
    SplitToList(value, '|', pieces);
    for (std::string& piece : pieces) piece = Unhex(piece).substr(0, 255);
    return testsupport::TxtData(pieces);
  }
  if (type == "MX") {
    const std::size_t colon = value.find(':');
    return testsupport::MxData(static_cast<uint16_t>(std::stoi(value.substr(0, colon))),
                               Unhex(value.substr(colon + 1)));
  }
  if (type == "A") return testsupport::AData(Unhex(value));
  if (type == "AAAA") {
    unsigned char bytes[16] = {};
    ::inet_pton(AF_INET6, Unhex(value).c_str(), bytes);
    return std::string(reinterpret_cast<char*>(bytes), 16);
  }
  return testsupport::WireName(Unhex(value));  // PTR
}

// The suite's result names as our results. "permerror" has no result of
// its own; where the suite allows it beside another result, our error
// result (0) stands for it.
std::set<int> Expected(const std::vector<std::string>& results) {
  std::set<int> out;
  for (const std::string& r : results) {
    if (r == "pass") out.insert(spfPass);
    if (r == "fail") out.insert(spfFail);
    if (r == "softfail") out.insert(spfSoftFail);
    if (r == "neutral") out.insert(spfNeutral);
    if (r == "none") out.insert(spfNone);
    if (r == "temperror") out.insert(spfLookupError);
  }
  if (!out.empty() && std::find(results.begin(), results.end(), "permerror") != results.end())
    out.insert(spfNotChecked);
  return out;
}

// Where the check's rules decide otherwise than the suite, and why.
const std::map<std::string, std::string> kDifferences = {
};

}  // namespace

TEST(SPFSuiteTest, Rfc4408ScenariosAgainstALoopbackZone) {
  if (!std::filesystem::exists(kSuiteFile)) GTEST_SKIP() << "python3-spf is not installed";
  std::string error;
  const std::vector<TScenario> scenarios = ReadSuite(error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_GE(scenarios.size(), 10u);

  const std::shared_ptr<TResolverSettings> saved = ProcessResolverSettings();
  std::map<std::string, std::string> differences;
  int run = 0, undecided = 0, permanentAsError = 0;
  for (const TScenario& scenario : scenarios) {
    testsupport::DnsResponder server([&scenario](const std::string& query) -> std::vector<testsupport::TDatagramOut> {
      const std::string name = LowerCase(testsupport::QuestionName(query));
      const std::string type = TypeName(testsupport::QuestionType(query));
      if (name.rfind("error.", 0) == 0) return {{testsupport::DnsReply(query, 2, {})}};
      const auto it = scenario.answers.find({name, type});
      if (it != scenario.answers.end() && it->second.timeout) return {{testsupport::DnsReply(query, 2, {})}};
      if (it == scenario.answers.end())
        return {{testsupport::DnsReply(query, scenario.names.count(name) ? 0 : 3, {})}};
      std::vector<testsupport::TTestAnswer> answers;
      for (const std::string& value : it->second.values)
        answers.push_back({"\xC0\x0C", testsupport::QuestionType(query), 300, RecordData(type, value)});
      return {{testsupport::DnsReply(query, 0, answers)}};
    });
    ASSERT_TRUE(server.ok());
    auto settings = std::make_shared<TResolverSettings>();
    SetupDNSServers(*settings, server.server(), 2, false, nullptr, 1);
    SetProcessResolverSettings(settings);
    for (const TSuiteTest& test : scenario.tests) {
      // "permerror" alone is no result of ours: the record's syntax is not
      // judged, so such scenarios are not decided by the check's rules.
      const std::set<int> expected = Expected(test.results);
      if (expected.empty()) {
        ++undecided;
        permanentAsError += CheckSPF(test.ip, test.mailFrom, test.helo) == spfNotChecked;
        continue;
      }
      const int result = CheckSPF(test.ip, test.mailFrom, test.helo);
      ++run;
      if (!expected.count(result)) {
        std::string wanted;
        for (const std::string& r : test.results) wanted += (wanted.empty() ? "" : "/") + r;
        differences[test.id] = std::to_string(result) + " for " + wanted;
      }
    }
  }
  SetProcessResolverSettings(saved);
  std::cout << "[          ] " << run << " tests decided, " << run - static_cast<int>(differences.size())
            << " agree; " << undecided << " need \"permerror\" alone, of which " << permanentAsError
            << " give our error result\n";
  EXPECT_GE(run, 100);
  EXPECT_LE(undecided, 80);

  for (const auto& [id, what] : differences)
    EXPECT_TRUE(kDifferences.count(id)) << "unlisted difference " << id << ": we give " << what;
  for (const auto& [id, why] : kDifferences)
    EXPECT_TRUE(differences.count(id)) << "listed difference " << id << " no longer differs (" << why << ")";
}
