#include "antispam/SPFUnit.h"

#include <algorithm>
#include <cctype>

#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/net/DNSQueryCache.h"
#include "foundation/net/IPv6Unit.h"

namespace {

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

uint8_t QualifierResult(char c) {
  switch (c) {
    case '+': return spfPass;
    case '-': return spfFail;
    case '?': return spfNeutral;
    case '~': return spfSoftFail;
    default: return 0;
  }
}

bool IsMechanism(const std::string& name) {
  static const char* const kNames[] = {"all", "include", "redirect", "exists", "a", "mx", "ptr", "ip4", "ip6"};
  return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
}

std::vector<std::string> SplitTerms(const std::string& record) {
  std::vector<std::string> terms;
  std::string term;
  for (char c : record) {
    if (c == ' ' || c == '\t') {
      if (!term.empty()) terms.push_back(std::move(term));
      term.clear();
    } else {
      term += c;
    }
  }
  if (!term.empty()) terms.push_back(std::move(term));
  return terms;
}

bool IPv6InNetwork(const std::string& ip, const std::string& network, int bits) {
  if (bits < 0 || bits > 128) return false;
  const TIPv6Address a = ParseIPv6Address(ip), n = ParseIPv6Address(network);
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
    if ((a[i] & mask) != (n[i] & mask)) return false;
  }
  return true;
}

}  // namespace

TSPFAnswer SPFLookupThrough(TDnsQuery& query, const std::string& name, int kind) {
  TSPFAnswer answer;
  bool replied = false;
  uint16_t type = kDnsTypeTXT;
  switch (kind) {
    case spfKindTXT: replied = query.QueryTXT(name); break;
    case spfKindA: replied = query.QueryA(name), type = kDnsTypeA; break;
    case spfKindMX: replied = query.QueryMX(name), type = kDnsTypeMX; break;
    case spfKindPTR: replied = query.QueryPTR(name, true), type = kDnsTypePTR; break;
    default: return answer;
  }
  if (!replied) return answer;
  answer.Code = 1;
  if (query.RCode != 0) return answer;
  for (std::size_t i = 0; i < query.AnswerType.size() && i < query.AnswerTag.size(); ++i) {
    const int tag = query.AnswerTag[i];
    if (query.AnswerType[i] != type || tag < 0) continue;
    switch (kind) {
      case spfKindA: {
        if (static_cast<std::size_t>(tag) >= query.Address.size()) break;
        const auto& a = query.Address[static_cast<std::size_t>(tag)];
        answer.Texts.push_back(std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
                               std::to_string(a[3]));
        break;
      }
      case spfKindMX:
        if (static_cast<std::size_t>(tag) < query.MXExchange.size())
          answer.Texts.push_back(query.MXExchange[static_cast<std::size_t>(tag)]);
        break;
      default:
        if (static_cast<std::size_t>(tag) < query.Hostname.size())
          answer.Texts.push_back(query.Hostname[static_cast<std::size_t>(tag)]);
        break;
    }
  }
  if (!answer.Texts.empty()) answer.Code = 5;
  return answer;
}

TSPFCheck::TSPFCheck(TSPFLookup lookup) : lookup_(std::move(lookup)) {
  if (!lookup_) {
    auto query = std::make_unique<TDNSQueryCache>();
    query->Settings = ProcessResolverSettings();
    query_ = std::move(query);
  }
}

TSPFCheck::~TSPFCheck() = default;

TSPFAnswer TSPFCheck::Ask(const std::string& name, int kind) {
  if (lookup_) return lookup_(name, kind);
  return SPFLookupThrough(*query_, name, kind);
}

bool TSPFCheck::CountTerm() {
  if (++lookups_ > kSPFMaxLookups) stopped_ = true;
  return !stopped_;
}

bool TSPFCheck::TermLookup(const std::string& name, int kind, std::vector<std::string>& texts) {
  TSPFAnswer answer = Ask(name, kind);
  if (answer.Code == 5) {
    texts = std::move(answer.Texts);
    return true;
  }
  if (++voids_ > kSPFMaxVoidLookups) stopped_ = true;
  return false;
}

bool TSPFCheck::LookupDnsRecords(const std::string& name, int kind, int& code, std::string& text) {
  text.clear();
  const TSPFAnswer answer = Ask(name, kind);
  code = answer.Code == 5 ? 1 : answer.Code;
  if (answer.Code != 5) return false;
  std::string joined;
  for (const std::string& t : answer.Texts) joined += t + "\r\n";
  if (kind != spfKindTXT) {
    code = 5;
    text = joined;
    return true;
  }
  const std::size_t at = joined.find("v=spf1");
  if (at == std::string::npos) return false;
  const std::size_t end = joined.find_first_of("\r\n", at);
  text = Trim(joined.substr(at, end == std::string::npos ? std::string::npos : end - at));
  code = 5;
  return true;
}

std::string TSPFCheck::FirstIPv4(const std::string& host) {
  const TSPFAnswer answer = Ask(host, spfKindA);
  return answer.Code == 5 && !answer.Texts.empty() ? answer.Texts.front() : std::string();
}

bool TSPFCheck::MatchA(const std::string& domain) {
  std::vector<std::string> addresses;
  if (!TermLookup(domain, spfKindA, addresses)) return false;
  return std::find(addresses.begin(), addresses.end(), IP) != addresses.end();
}

bool TSPFCheck::MatchMX(const std::string& domain) {
  std::vector<std::string> hosts;
  if (!TermLookup(domain, spfKindMX, hosts)) return false;
  if (hosts.size() > static_cast<std::size_t>(kSPFMaxNames)) hosts.resize(kSPFMaxNames);
  for (const std::string& host : hosts)
    if (!IP.empty() && FirstIPv4(host) == IP) return true;
  return false;
}

bool TSPFCheck::MatchPTR(const std::string& domain) {
  std::vector<std::string> names;
  if (!TermLookup(IP, spfKindPTR, names)) return false;
  if (names.size() > static_cast<std::size_t>(kSPFMaxNames)) names.resize(kSPFMaxNames);
  const std::string wanted = LowerCase(domain);
  for (const std::string& name : names)
    if (!IP.empty() && FirstIPv4(name) == IP && LowerCase(name).find(wanted) != std::string::npos) return true;
  return false;
}

std::string TSPFCheck::ExpandMacros(const std::string& value, const std::string& domain) {
  std::string s = value;
  for (std::size_t i = s.size(); i-- > 0;) {
    if (s[i] != '%' || i + 1 >= s.size()) continue;
    const char next = s[i + 1];
    if (next == '%') {
      s.replace(i, 2, "%");
    } else if (next == '_') {
      s.replace(i, 2, " ");
    } else if (next == '-') {
      s.replace(i, 2, "%20");
    } else if (next == '{') {
      const std::size_t close = s.find('}', i + 2);
      if (close == std::string::npos) continue;
      const std::string inner = s.substr(i + 2, close - i - 2);
      std::string v;
      const std::size_t at = Sender.find('@');
      switch (inner.empty() ? '\0' : LowerCase(inner[0])) {
        case 'd': v = domain; break;
        case 'h': v = HostName; break;
        case 'i': v = IP; break;
        case 'l': v = at == std::string::npos ? std::string() : Sender.substr(0, at); break;
        case 'o': v = at == std::string::npos ? std::string() : Sender.substr(at + 1); break;
        case 'p': {
          const TSPFAnswer answer = Ask(IP, spfKindPTR);
          v = answer.Code == 5 && !answer.Texts.empty() ? answer.Texts.front() : "unknown";
          break;
        }
        case 'r': v = "unknown"; break;
        case 's': v = Sender; break;
        case 'v': v = IsIPv6Address(IP) ? "ip6" : "in-addr"; break;
        default: break;
      }
      int keep = 0;
      bool reverse = false;
      std::string delimiters;
      for (std::size_t k = 1; k < inner.size(); ++k) {
        const char c = inner[k];
        if (c >= '0' && c <= '9')
          keep = c - '0';
        else if (c == 'r' || c == 'R')
          reverse = true;
        else if (std::string_view("+,-./=_").find(c) != std::string_view::npos)
          delimiters += c;
      }
      if (!v.empty()) {
        if (delimiters.empty()) delimiters = ".";
        for (char& c : v)
          if (delimiters.find(c) != std::string::npos) c = '.';
        std::vector<std::string> labels;
        SplitToList(v, '.', labels);
        if (reverse) std::reverse(labels.begin(), labels.end());
        if (keep > 0 && static_cast<std::size_t>(keep) < labels.size())
          labels.erase(labels.begin(), labels.end() - keep);
        v.clear();
        for (std::size_t k = 0; k < labels.size(); ++k) v += (k ? "." : "") + labels[k];
      }
      s.replace(i, close - i + 1, v);
    }
  }
  return s;
}

uint8_t TSPFCheck::EvaluateRecord(const std::string& record, const std::string& domain) {
  for (std::string term : SplitTerms(record)) {
    if (stopped_) return spfNotChecked;
    uint8_t qualifier = QualifierResult(term[0]);
    if (qualifier)
      term.erase(0, 1);
    else
      qualifier = spfPass;
    std::size_t i = 0;
    while (i < term.size() && IsAlnum(term[i])) ++i;
    const std::string name = LowerCase(term.substr(0, i));
    if (!IsMechanism(name)) continue;
    std::string value;
    if (i < term.size()) value = term[i] == '/' ? term.substr(i) : term.substr(i + 1);
    value = ExpandMacros(value, domain);
    if (stopped_) return spfNotChecked;
    const std::size_t slash = value.find('/');
    const std::string target = value.substr(0, slash);
    const std::string prefix = slash == std::string::npos ? std::string() : value.substr(slash + 1);

    if (name == "all") return qualifier;
    if (name == "include") {
      if (!CountTerm()) return spfNotChecked;
      const uint8_t r = CheckSpfDomain(value);
      if (stopped_) return spfNotChecked;
      if (r == spfPass) return qualifier;
      if (r == spfFail || r == spfNeutral || r == spfSoftFail) continue;
      return r;
    }
    if (name == "redirect") {
      if (!CountTerm()) return spfNotChecked;
      const uint8_t r = CheckSpfDomain(value);
      return stopped_ ? spfNotChecked : r;
    }
    if (name == "ip4") {
      if (IsIPv6Address(IP)) continue;
      if (IPInSubnet(IP, target, prefix.empty() ? 32 : static_cast<int>(StrToNum(prefix)))) return qualifier;
      continue;
    }
    if (name == "ip6") {
      if (!IsIPv6Address(IP) || !IsIPv6Address(target)) continue;
      if (IPv6InNetwork(IP, target, prefix.empty() ? 128 : static_cast<int>(StrToNum(prefix)))) return qualifier;
      continue;
    }
    if (!CountTerm()) return spfNotChecked;
    bool match = false;
    const std::string host = target.empty() ? domain : target;
    if (name == "exists") {
      std::vector<std::string> ignored;
      match = TermLookup(value, spfKindA, ignored);
    } else if (name == "a") {
      match = MatchA(host);
    } else if (name == "mx") {
      match = MatchMX(host);
    } else if (name == "ptr") {
      match = MatchPTR(value.empty() ? domain : value);
    }
    if (stopped_) return spfNotChecked;
    if (match) return qualifier;
  }
  return stopped_ ? spfNotChecked : spfNeutral;
}

uint8_t TSPFCheck::CheckSpfDomain(const std::string& domain) {
  if (stopped_ || depth_ >= kSPFMaxNesting) return spfNotChecked;
  ++depth_;
  int code = 2;
  std::string record;
  uint8_t result = LookupDnsRecords(domain, spfKindTXT, code, record) ? EvaluateRecord(record, domain)
                                                                        : static_cast<uint8_t>(code);
  --depth_;
  return stopped_ ? spfNotChecked : result;
}

uint8_t TSPFCheck::Check(const std::string& ip, const std::string& sender, const std::string& hostName) {
  IP = Trim(ip);
  Sender = Trim(sender);
  if (Sender.size() >= 2 && Sender.front() == '<' && Sender.back() == '>') Sender = Trim(Sender.substr(1, Sender.size() - 2));
  HostName = Trim(hostName);
  const std::size_t at = Sender.rfind('@');
  const std::string domain = at != std::string::npos ? Sender.substr(at + 1) : HostName;
  if (domain.empty()) return spfNotChecked;
  return CheckSpfDomain(domain);
}

uint8_t CheckSPF(const std::string& ip, const std::string& sender, const std::string& hostName) {
  TSPFCheck check;
  return check.Check(ip, sender, hostName);
}
