/*
 * Evaluates SPF for a client address and a sender: it fetches the sender domain's TXT record,
 * walks its terms, and follows include and redirect into nested checks. TSPFCheck holds the state
 * of one check: the parsed client address, the deadline, counts of DNS terms and void lookups, the
 * nesting depth and a cached PTR name. Any limit reached sets stopped_, after which every level
 * returns spfNotChecked. DNS goes through an injected TSPFLookup when one is given, else through
 * SPFLookupThrough on a TDNSQueryCache. Check sets the deadline and the client first; CheckSPF
 * makes a fresh checker per call.
 */
#include "antispam/SPFUnit.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/net/DNSQueryCache.h"
#include "foundation/net/IPv6Unit.h"

namespace {

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 0 means the term has no qualifier character; the caller then uses pass.
uint8_t QualifierResult(char c) {
  switch (c) {
    case '+': return spfPass;
    case '-': return spfFail;
    case '?': return spfNeutral;
    case '~': return spfSoftFail;
    default: return 0;
  }
}

// Runs of blanks or TABs give no empty terms, which EvaluateRecord needs when it reads term[0].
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

// A TXT text is an SPF record when its first term is "v=spf1", in any
// letter case.
bool IsSPFRecord(const std::string& text) {
  // "v=spf1" alone or followed by a space counts; "v=spf10" and "v=spf1" followed by a TAB do not.
  return text.size() >= 6 && LowerCase(text.substr(0, 6)) == "v=spf1" && (text.size() == 6 || text[6] == ' ');
}

// A prefix length of digits only, at most max; -1 when it is none.
int PrefixLength(std::string_view text, int max) {
  // More than three digits is refused before the number can grow; "024" gives 24.
  if (text.empty() || text.size() > 3) return -1;
  int n = 0;
  for (char c : text) {
    if (!IsDigit(c)) return -1;
    n = n * 10 + (c - '0');
  }
  return n <= max ? n : -1;
}

// Takes a trailing "/N" or "//N" (or "/N//M") off the value. False when a
// prefix length is there but out of range.
bool SplitDualPrefix(std::string& value, int& bits4, int& bits6) {
  bits4 = 32;
  bits6 = 128;
  const auto takeTrailing = [&value](std::string_view marker, int max, int& bits) {
    const std::size_t at = value.rfind(marker);
    if (at == std::string::npos) return true;
    const std::string_view digits = std::string_view(value).substr(at + marker.size());
    // Non-digits after the slash, as in a macro "%{d}/x", mean the slash is part of the name and
    // stays.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) return true;  // part of the name
    if (marker == "/" && at > 0 && value[at - 1] == '/') return true;  // the "//" of an IPv6 prefix
    bits = PrefixLength(digits, max);
    // The marker is cut off even when its number is out of range; the false result then makes the
    // term fail.
    value.resize(at);
    return bits >= 0;
  };
  // "//" goes first, so "ex.com/24//64" loses "//64" (bits6 64), then "/24" (bits4 24), leaving
  // "ex.com".
  return takeTrailing("//", 128, bits6) && takeTrailing("/", 32, bits4);
}

// Parses an address text: 4 for IPv4 (bytes 0..3), 6 for IPv6, 0 for none.
// An IPv4-mapped IPv6 address is its IPv4 address.
int ParseAddress(const std::string& text, std::array<uint8_t, 16>& bytes) {
  bytes.fill(0);
  // An IPv4 address fills bytes 0 to 3; the rest stay zero from the fill above.
  if (::inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return 4;
  if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return 0;
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::equal(std::begin(kMapped), std::end(kMapped), bytes.begin())) {
    std::copy(bytes.begin() + 12, bytes.end(), bytes.begin());
    std::fill(bytes.begin() + 4, bytes.end(), 0);
    return 4;
  }
  return 6;
}

bool SameNetwork(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& b, int bits) {
  for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
    // bits 20 compares bytes 0 and 1 whole and byte 2 under mask 0xF0, then stops; bits 0 compares
    // nothing and always matches.
    const uint8_t mask = bits >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

// RFC 7208: a name longer than 253 characters loses labels on its left.
std::string TruncateDomain(std::string name) {
  // Labels come off the left until the name fits; a name still too long with no dot left gives an
  // empty string.
  while (name.size() > kSPFMaxDomain) {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) return {};
    name.erase(0, dot + 1);
  }
  return name;
}

// Letter case and one trailing dot are ignored: "Mail.Ex.com." is below "ex.com", "badex.com" is
// not, and an empty domain matches nothing.
bool NameIsBelow(std::string name, std::string domain) {
  name = LowerCase(name);
  domain = LowerCase(domain);
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (!domain.empty() && domain.back() == '.') domain.pop_back();
  if (domain.empty()) return false;
  return name == domain ||
         (name.size() > domain.size() && name.compare(name.size() - domain.size(), domain.size(), domain) == 0 &&
          name[name.size() - domain.size() - 1] == '.');
}

}  // namespace

// One trailing dot is allowed; each label must be 1 to 63 bytes, so "a..b" and ".a" fail;
// multiLabel also needs at least one dot.
bool IsSPFDomainName(const std::string& raw, bool multiLabel) {
  std::string name = raw;
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty() || name.size() > kSPFMaxDomain) return false;
  std::size_t labels = 0;
  for (std::size_t start = 0;;) {
    const std::size_t dot = name.find('.', start);
    const std::size_t length = (dot == std::string::npos ? name.size() : dot) - start;
    if (length == 0 || length > 63) return false;
    ++labels;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return !multiLabel || labels >= 2;
}

// Code stays 0 when no query is made or no reply comes, becomes 1 on a reply with an error or no
// usable answer, and 5 once at least one text is found. Only answers of the queried type are used,
// and AnswerTag indexes the array of that type.
TSPFAnswer SPFLookupThrough(TDnsQuery& query, const std::string& name, int kind) {
  TSPFAnswer answer;
  bool replied = false;
  uint16_t type = kDnsTypeTXT;
  switch (kind) {
    case spfKindTXT: replied = query.QueryTXT(name); break;
    case spfKindA: replied = query.QueryA(name), type = kDnsTypeA; break;
    case spfKindAAAA: replied = query.QueryAAAA(name), type = kDnsTypeAAAA; break;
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
    const auto at = static_cast<std::size_t>(tag);
    switch (kind) {
      case spfKindA: {
        if (at >= query.Address.size()) break;
        const auto& a = query.Address[at];
        // An A answer is turned into dotted decimal text so AddressMatches can parse it like an
        // ip4 value.
        answer.Texts.push_back(std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
                               std::to_string(a[3]));
        break;
      }
      case spfKindAAAA:
        if (at < query.IPv6Address.size()) answer.Texts.push_back(IPv6AddressToText(query.IPv6Address[at]));
        break;
      case spfKindMX:
        if (at < query.MXExchange.size()) answer.Texts.push_back(query.MXExchange[at]);
        break;
      default:
        if (at < query.Hostname.size()) answer.Texts.push_back(query.Hostname[at]);
        break;
    }
  }
  if (!answer.Texts.empty()) answer.Code = 5;
  return answer;
}

// With no lookup function the checker owns a TDNSQueryCache with the process resolver settings;
// otherwise query_ stays empty and Ask never uses it.
TSPFCheck::TSPFCheck(TSPFLookup lookup) : lookup_(std::move(lookup)) {
  if (!lookup_) {
    auto query = std::make_unique<TDNSQueryCache>();
    query->Settings = ProcessResolverSettings();
    query_ = std::move(query);
  }
}

TSPFCheck::~TSPFCheck() = default;

// Once stopped, always stopped: the deadline and every limit share this one flag.
bool TSPFCheck::PastDeadline() {
  if (!stopped_ && std::chrono::steady_clock::now() > deadline_) stopped_ = true;
  return stopped_;
}

TSPFAnswer TSPFCheck::Ask(const std::string& name, int kind) {
  // Past the deadline no query is made and the empty answer counts as nothing found.
  if (PastDeadline()) return {};
  if (lookup_) return lookup_(name, kind);
  return SPFLookupThrough(*query_, name, kind);
}

// Counts each include, exists, a, mx, ptr and redirect before its lookup; going past
// kSPFMaxLookups stops the whole check.
bool TSPFCheck::CountTerm() {
  if (++lookups_ > kSPFMaxLookups) stopped_ = true;
  return !PastDeadline();
}

bool TSPFCheck::TermLookup(const std::string& name, int kind, std::vector<std::string>& texts) {
  // A name no query can be made for finds nothing, without asking (and
  // without counting as a void lookup: none was made).
  if (kind != spfKindPTR && !IsSPFDomainName(name, false)) return false;
  TSPFAnswer answer = Ask(name, kind);
  if (answer.Code == 5) {
    texts = std::move(answer.Texts);
    return true;
  }
  // Every answer without texts counts as void, no reply included; too many stop the check.
  if (++voids_ > kSPFMaxVoidLookups) stopped_ = true;
  return false;
}

// For TXT, only texts that are SPF records count, and exactly one is needed: two "v=spf1" texts
// give spfNotChecked, none gives spfNone. Other kinds return every text, each ended by CR LF. A
// failed lookup leaves code at the answer's raw 0 or 1.
bool TSPFCheck::LookupDnsRecords(const std::string& name, int kind, int& code, std::string& text) {
  text.clear();
  TSPFAnswer answer = Ask(name, kind);
  code = answer.Code == 5 ? 1 : answer.Code;
  if (answer.Code != 5) return false;
  if (kind != spfKindTXT) {
    for (const std::string& t : answer.Texts) text += t + "\r\n";
    code = 5;
    return true;
  }
  int records = 0;
  for (const std::string& t : answer.Texts) {
    if (!IsSPFRecord(t)) continue;
    if (++records == 1) text = Trim(t);
  }
  if (records != 1) {
    code = records == 0 ? spfNone : spfNotChecked;
    text.clear();
    return false;
  }
  code = 5;
  return true;
}

void TSPFCheck::PrepareClient() {
  client_.Family = ParseAddress(IP, client_.Bytes);
  clientText_ = IP;
  if (client_.Family == 4) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, client_.Bytes.data(), text, sizeof text);
    clientText_ = text;
  }
}

// An address of the other family never matches, and an unparsable one is skipped.
bool TSPFCheck::AddressMatches(const std::vector<std::string>& addresses, int bits4, int bits6) const {
  for (const std::string& text : addresses) {
    std::array<uint8_t, 16> bytes{};
    const int family = ParseAddress(text, bytes);
    if (family != 0 && family == client_.Family && SameNetwork(bytes, client_.Bytes, family == 4 ? bits4 : bits6))
      return true;
  }
  return false;
}

// This address lookup goes straight to Ask, so it counts neither as a term nor as a void lookup.
bool TSPFCheck::HostMatches(const std::string& host, int bits4, int bits6) {
  if (client_.Family == 0 || !IsSPFDomainName(host, false)) return false;
  const TSPFAnswer answer = Ask(host, client_.Family == 6 ? spfKindAAAA : spfKindA);
  return answer.Code == 5 && AddressMatches(answer.Texts, bits4, bits6);
}

bool TSPFCheck::MatchA(const std::string& domain, int bits4, int bits6) {
  std::vector<std::string> addresses;
  // An IPv6 client asks for AAAA records, any other client for A records.
  if (!TermLookup(domain, client_.Family == 6 ? spfKindAAAA : spfKindA, addresses)) return false;
  return AddressMatches(addresses, bits4, bits6);
}

bool TSPFCheck::MatchMX(const std::string& domain, int bits4, int bits6) {
  std::vector<std::string> hosts;
  if (!TermLookup(domain, spfKindMX, hosts)) return false;
  // Only the first kSPFMaxNames exchanges are tried.
  if (hosts.size() > static_cast<std::size_t>(kSPFMaxNames)) hosts.resize(kSPFMaxNames);
  for (const std::string& host : hosts) {
    if (HostMatches(host, bits4, bits6)) return true;
    // A limit or the deadline reached during the host lookups ends the loop at once.
    if (stopped_) return false;
  }
  return false;
}

bool TSPFCheck::MatchPTR(const std::string& domain) {
  std::vector<std::string> names;
  // The PTR query uses the client text, which TermLookup lets through without the domain-name
  // check.
  if (client_.Family == 0 || !TermLookup(clientText_, spfKindPTR, names)) return false;
  if (names.size() > static_cast<std::size_t>(kSPFMaxNames)) names.resize(kSPFMaxNames);
  for (const std::string& name : names) {
    // A name counts only when it lies below domain and resolves back to the client's exact
    // address.
    if (NameIsBelow(name, domain) && HostMatches(name, 32, 128)) return true;
    if (stopped_) return false;
  }
  return false;
}

std::string TSPFCheck::MacroValue(char letter, const std::string& domain) {
  const std::size_t at = Sender.rfind('@');
  switch (letter) {
    case 'd': return domain;
    case 'h': return HostName;
    case 'i': {
      // An IPv4 client gives its dotted text; an unparsable one gives IP as it was passed.
      if (client_.Family != 6) return client_.Family == 4 ? clientText_ : IP;
      // An IPv6 address is its 32 nibbles, dot-separated.
      static const char kDigits[] = "0123456789abcdef";
      std::string nibbles;
      for (uint8_t b : client_.Bytes) {
        if (!nibbles.empty()) nibbles += '.';
        // The high nibble goes first, in byte order: byte 0x20 gives "2.0".
        nibbles += kDigits[b >> 4];
        nibbles += '.';
        nibbles += kDigits[b & 15];
      }
      return nibbles;
    }
    case 'l': {
      const std::string local = at == std::string::npos ? std::string() : Sender.substr(0, at);
      // An empty local part, as in "@ex.com", becomes "postmaster".
      return local.empty() ? "postmaster" : local;
    }
    case 'o': return at == std::string::npos ? HostName : Sender.substr(at + 1);
    case 'p': {
      // The PTR name does not depend on the record: one lookup per check.
      if (!ptrKnown_) {
        ptrKnown_ = true;
        const TSPFAnswer answer = client_.Family ? Ask(clientText_, spfKindPTR) : TSPFAnswer{};
        ptrName_ = answer.Code == 5 && !answer.Texts.empty() ? answer.Texts.front() : "unknown";
      }
      return ptrName_;
    }
    case 'r': return "unknown";
    case 's': {
      if (at == std::string::npos) return "postmaster@" + HostName;
      return at == 0 ? "postmaster" + Sender : Sender;
    }
    case 'v': return client_.Family == 6 ? "ip6" : "in-addr";
    // An unknown macro letter expands to nothing.
    default: return {};
  }
}

std::string TSPFCheck::ExpandMacros(const std::string& value, const std::string& domain) {
  // Prepares the client when Check did not, so IP alone is enough to expand "i", "p" and "v".
  if (client_.Family == 0 && !IP.empty()) PrepareClient();
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The limit is checked before each character and again at the end; going past it stops the
    // whole check and gives an empty result.
    if (out.size() > kSPFMaxExpansion) {
      stopped_ = true;
      return {};
    }
    const char c = value[i];
    // A "%" at the end, or one not followed by "%", "_", "-" or "{", stays literal.
    if (c != '%' || i + 1 >= value.size()) {
      out += c;
      continue;
    }
    const char next = value[i + 1];
    if (next == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (next == '_') {
      out += ' ';
      ++i;
      continue;
    }
    if (next == '-') {
      out += "%20";
      ++i;
      continue;
    }
    // A "%{" with no "}" leaves the "%" literal; the "{" and what follows are copied on the next
    // passes.
    const std::size_t close = next == '{' ? value.find('}', i + 2) : std::string::npos;
    if (close == std::string::npos) {
      out += c;
      continue;
    }
    const std::string_view inner = std::string_view(value).substr(i + 2, close - i - 2);
    i = close;
    // Only the first letter picks the value, in any case; "%{}" gives nothing.
    std::string v = inner.empty() ? std::string() : MacroValue(LowerCase(inner[0]), domain);
    // Transformers: the last digit is the number of labels to keep, "r"
    // reverses, the delimiters split (default ".").
    int keep = 0;
    bool reverse = false;
    std::string delimiters;
    for (std::size_t k = 1; k < inner.size(); ++k) {
      const char t = inner[k];
      // Each digit replaces the one before it, so "%{d12}" keeps 2 labels.
      if (IsDigit(t))
        keep = t - '0';
      else if (t == 'r' || t == 'R')
        reverse = true;
      else if (std::string_view("+,-./=_").find(t) != std::string_view::npos && delimiters.find(t) == std::string::npos)
        delimiters += t;
    }
    // With v "mail.ex.com", "%{d2}" keeps "ex.com" and "%{dr}" gives "com.ex.mail"; a count at or
    // above the number of labels keeps all. The labels are always joined with ".", so "%{l-}" on
    // "a-b" gives "a.b".
    if (!v.empty() && (keep > 0 || reverse || !delimiters.empty())) {
      if (delimiters.empty()) delimiters = ".";
      for (char& ch : v)
        if (delimiters.find(ch) != std::string::npos) ch = '.';
      std::vector<std::string> labels;
      SplitToList(v, '.', labels);
      if (reverse) std::reverse(labels.begin(), labels.end());
      if (keep > 0 && static_cast<std::size_t>(keep) < labels.size()) labels.erase(labels.begin(), labels.end() - keep);
      v.clear();
      for (std::size_t k = 0; k < labels.size(); ++k) v += (k ? "." : "") + labels[k];
    }
    out += v;
  }
  if (out.size() > kSPFMaxExpansion) {
    stopped_ = true;
    return {};
  }
  return out;
}

// Terms are read left to right and the first mechanism that matches returns its qualifier. The
// leading "v=spf1" parses as name "v" and is skipped like every unknown modifier.
uint8_t TSPFCheck::EvaluateRecord(const std::string& record, const std::string& domain) {
  if (client_.Family == 0 && !IP.empty()) PrepareClient();
  std::string redirect;
  bool haveRedirect = false;
  for (std::string term : SplitTerms(record)) {
    if (PastDeadline()) return spfNotChecked;
    // term[0] exists because SplitTerms never gives an empty term.
    uint8_t qualifier = QualifierResult(term[0]);
    if (qualifier)
      term.erase(0, 1);
    else
      qualifier = spfPass;
    std::size_t i = 0;
    while (i < term.size() && IsAlnum(term[i])) ++i;
    const std::string name = LowerCase(term.substr(0, i));
    std::string value;
    if (i < term.size()) value = term[i] == '/' ? term.substr(i) : term.substr(i + 1);

    if (name == "redirect") {
      // Applied once no mechanism matched; the first one counts.
      if (!haveRedirect) redirect = value;
      haveRedirect = true;
      continue;
    }
    // "all" ends the record at once, so later terms and any redirect are ignored.
    if (name == "all") return qualifier;
    if (name == "ip4" || name == "ip6") {
      const std::size_t slash = value.find('/');
      const int family = name == "ip4" ? 4 : 6;
      const int bits = slash == std::string::npos
                           ? (family == 4 ? 32 : 128)
                           : PrefixLength(std::string_view(value).substr(slash + 1), family == 4 ? 32 : 128);
      std::array<uint8_t, 16> network{};
      // ip4 and ip6 need no DNS and are not counted; a bad prefix, a wrong family or an unparsable
      // network skips the term.
      if (bits < 0 || client_.Family != family || ParseAddress(value.substr(0, slash), network) != family) continue;
      if (SameNetwork(client_.Bytes, network, bits)) return qualifier;
      continue;
    }
    if (name != "include" && name != "exists" && name != "a" && name != "mx" && name != "ptr") continue;

    int bits4 = 32, bits6 = 128;
    // Only a and mx take dual prefixes; a bad prefix makes the term fail, but it still counts as a
    // lookup below.
    const bool prefixOk = name == "a" || name == "mx" ? SplitDualPrefix(value, bits4, bits6) : true;
    std::string target = ExpandMacros(value, domain);
    if (stopped_) return spfNotChecked;
    // An empty target, as from "a" or "a/24", means the current domain.
    target = TruncateDomain(target.empty() ? domain : target);
    if (!CountTerm()) return spfNotChecked;
    if (name == "include") {
      // A pass of the included record makes this term match; fail, neutral and softfail only mean
      // no match, and any other result ends the record with that result.
      const uint8_t r = CheckSpfDomain(target);
      if (stopped_) return spfNotChecked;
      if (r == spfPass) return qualifier;
      if (r == spfFail || r == spfNeutral || r == spfSoftFail) continue;
      return r;
    }
    bool match = false;
    if (name == "exists") {
      std::vector<std::string> ignored;
      // Any A answer makes exists match; the addresses are not compared.
      match = TermLookup(target, spfKindA, ignored);
    } else if (name == "a") {
      match = prefixOk && MatchA(target, bits4, bits6);
    } else if (name == "mx") {
      match = prefixOk && MatchMX(target, bits4, bits6);
    } else {
      match = MatchPTR(target);
    }
    if (stopped_) return spfNotChecked;
    if (match) return qualifier;
  }
  // Redirect applies only when no mechanism matched, and its result is the record's result; an
  // empty target fails the name check and gives spfNone.
  if (haveRedirect) {
    std::string target = ExpandMacros(redirect, domain);
    if (stopped_) return spfNotChecked;
    target = TruncateDomain(target);
    if (!CountTerm()) return spfNotChecked;
    const uint8_t r = CheckSpfDomain(target);
    return stopped_ ? spfNotChecked : r;
  }
  // No match and no redirect give neutral.
  return stopped_ ? spfNotChecked : spfNeutral;
}

uint8_t TSPFCheck::CheckSpfDomain(const std::string& domain) {
  // depth_ counts the nested include and redirect levels in progress.
  if (stopped_ || depth_ >= kSPFMaxNesting) return spfNotChecked;
  // A name no query can be made for has no record.
  if (!IsSPFDomainName(domain, true) || domain.find_first_of("[]") != std::string::npos) return spfNone;
  ++depth_;
  int code = 2;
  std::string record;
  // A failed lookup returns LookupDnsRecords' code as the result itself.
  const uint8_t result = LookupDnsRecords(domain, spfKindTXT, code, record) ? EvaluateRecord(record, domain)
                                                                             : static_cast<uint8_t>(code);
  // depth_ is restored on every path after the increment, so sibling includes see the same depth.
  --depth_;
  return stopped_ ? spfNotChecked : result;
}

uint8_t TSPFCheck::Check(const std::string& ip, const std::string& sender, const std::string& hostName) {
  // The deadline runs from this call, and each later Ask and term compares against it.
  deadline_ = std::chrono::steady_clock::now() + TimeLimit;
  IP = Trim(ip);
  Sender = Trim(sender);
  if (Sender.size() >= 2 && Sender.front() == '<' && Sender.back() == '>') Sender = Trim(Sender.substr(1, Sender.size() - 2));
  HostName = Trim(hostName);
  PrepareClient();
  const std::size_t at = Sender.rfind('@');
  // The domain follows the last "@"; a sender without one uses HostName, and "a@" gives an empty
  // domain and spfNotChecked.
  const std::string domain = at != std::string::npos ? Sender.substr(at + 1) : HostName;
  if (domain.empty()) return spfNotChecked;
  return CheckSpfDomain(domain);
}

uint8_t CheckSPF(const std::string& ip, const std::string& sender, const std::string& hostName) {
  // Each call gets a fresh checker, so no count, flag or cached PTR name carries over.
  TSPFCheck check;
  return check.Check(ip, sender, hostName);
}
