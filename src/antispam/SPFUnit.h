#pragma once
// The SPF check of the rule engine: may an IP address send mail for the
// sender's domain, by the domain's "v=spf1" TXT record (RFC 7208)?
//
// Results (one byte; the eval tests compare with these values):
//   0 not checked: no domain, a limit reached, or an error (among them
//     two "v=spf1" records for one domain, which the standard calls a
//     permanent error)
//   1 none: the TXT query was answered without a "v=spf1" record, or the
//     domain is no valid name (an empty or over-long label, one label only)
//   2 lookup error: the TXT query got no reply
//   3 fail ("-"), 4 pass ("+" or none), 5 neutral ("?", or nothing
//   matched), 6 softfail ("~")
//
// The record: of a domain's TXT texts, the one whose first term is
// "v=spf1" in any letter case ("v=spf10" is none). Terms are separated by
// runs of blanks and taken in order; a qualifier is taken off, the name is
// the term up to its first character that is neither letter nor digit
// (lower case), the value what follows that character (a "/" stays, so
// "a/24" is the current domain). Macros in the value are expanded.
// Mechanisms: all, include, exists, a, mx, ptr, ip4 and ip6; "redirect" is
// applied when no mechanism matched, wherever it stands; every other name
// is skipped (also "exp").
// - a and mx take a trailing "/N" (IPv4 prefix) and "//N" (IPv6 prefix);
//   a "/" elsewhere is part of the domain. An IPv4 client is compared with
//   A records, an IPv6 client with AAAA records; every address of every MX
//   host counts.
// - An IPv4-mapped IPv6 client ("::ffff:1.2.3.4") is its IPv4 address; ip4
//   matches IPv4 clients only, ip6 IPv6 clients only.
// - ptr accepts a PTR name of the client whose addresses (of the client's
//   family) hold the client and that is the domain or below it.
// - A target name with an empty or over-long label is a failed lookup of
//   that term (no match); an expanded name longer than 253 characters loses
//   labels on its left until it fits.
// - A failed lookup inside a mechanism is no match.
//
// Bounds on the work of one check, so that a hostile record can neither
// make the server a traffic amplifier nor hold a thread: nesting of include
// and redirect stops at depth 20; at most 10 DNS-querying terms (include,
// redirect, a, mx, ptr, exists) and at most 2 of their lookups that find
// nothing ("void"), counted across every include and redirect of the
// check; at most 10 MX hosts and 10 PTR names followed per term; a macro
// expansion longer than kSPFMaxExpansion bytes; and a deadline of
// TimeLimit for the whole check. A check stopped by a bound gives 0.
//
// DNS goes through a TDNSQueryCache with the process's resolver settings
// (one query object per check), or through the lookup function a caller
// installs (tests, fuzzing). Each check has its own state, so checks may
// run on several threads at once. Nothing throws.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDnsQuery;

inline constexpr uint8_t spfNotChecked = 0;
inline constexpr uint8_t spfNone = 1;
inline constexpr uint8_t spfLookupError = 2;
inline constexpr uint8_t spfFail = 3;
inline constexpr uint8_t spfPass = 4;
inline constexpr uint8_t spfNeutral = 5;
inline constexpr uint8_t spfSoftFail = 6;

inline constexpr int kSPFMaxNesting = 20;
inline constexpr int kSPFMaxLookups = 10;
inline constexpr int kSPFMaxVoidLookups = 2;
inline constexpr int kSPFMaxNames = 10;
// The longest name a lookup is made for, and the longest text one macro
// expansion may build before the check stops.
inline constexpr std::size_t kSPFMaxDomain = 253;
inline constexpr std::size_t kSPFMaxExpansion = 1024;
inline constexpr std::chrono::milliseconds kSPFDefaultTimeLimit{20000};

// Lookup kinds.
inline constexpr int spfKindTXT = 0;
inline constexpr int spfKindA = 1;
inline constexpr int spfKindMX = 2;
inline constexpr int spfKindPTR = 3;
inline constexpr int spfKindAAAA = 4;

// What a lookup gives: code 2 when no reply came, 1 when one came, 5 when
// it held answers of the kind; texts holds those answers (dotted A
// addresses, AAAA address texts, MX exchange names, PTR names, TXT texts).
struct TSPFAnswer {
  int Code = 2;
  std::vector<std::string> Texts;
};
using TSPFLookup = std::function<TSPFAnswer(const std::string& name, int kind)>;

class TSPFCheck {
 public:
  // Without a lookup, DNS with the process's resolver settings.
  explicit TSPFCheck(TSPFLookup lookup = {});
  ~TSPFCheck();

  uint8_t Check(const std::string& ip, const std::string& sender, const std::string& hostName);
  // The record result of the domain (top level, include, redirect).
  uint8_t CheckSpfDomain(const std::string& domain);
  // Found (code 5) with the answers joined by CR LF in text. For TXT the
  // "v=spf1" record alone: found when exactly one answer is a record; none
  // gives code 1, two or more code 0.
  bool LookupDnsRecords(const std::string& name, int kind, int& code, std::string& text);
  // The value with its macros expanded for the current domain; empty with
  // the check stopped when the expansion grows past kSPFMaxExpansion.
  std::string ExpandMacros(const std::string& value, const std::string& domain);
  // Evaluates one record text for domain (for tests and fuzzing).
  uint8_t EvaluateRecord(const std::string& record, const std::string& domain);

  // Set by Check; tests may set them before EvaluateRecord.
  std::string IP;
  std::string Sender;
  std::string HostName;
  // The whole check must end within this time; set before Check.
  std::chrono::milliseconds TimeLimit = kSPFDefaultTimeLimit;
  // True once a bound stopped the check.
  bool Stopped() const { return stopped_; }
  int Lookups() const { return lookups_; }
  int VoidLookups() const { return voids_; }

 private:
  struct TClient {
    int Family = 0;  // 4, 6, or 0 when the text is no address
    std::array<uint8_t, 16> Bytes{};
  };

  TSPFAnswer Ask(const std::string& name, int kind);
  bool PastDeadline();
  // A lookup made for a term: counted against the void limit.
  bool TermLookup(const std::string& name, int kind, std::vector<std::string>& texts);
  bool CountTerm();
  void PrepareClient();
  // True when one of the addresses of the host (of the client's family)
  // lies in the client's network of that prefix length.
  bool HostMatches(const std::string& host, int bits4, int bits6);
  bool AddressMatches(const std::vector<std::string>& addresses, int bits4, int bits6) const;
  bool MatchA(const std::string& domain, int bits4, int bits6);
  bool MatchMX(const std::string& domain, int bits4, int bits6);
  bool MatchPTR(const std::string& domain);
  std::string MacroValue(char letter, const std::string& domain);

  TSPFLookup lookup_;
  std::unique_ptr<TDnsQuery> query_;
  TClient client_;
  std::string clientText_;  // the client address as looked up (IPv4 text for a mapped address)
  bool ptrKnown_ = false;
  std::string ptrName_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  int depth_ = 0;
  int lookups_ = 0;
  int voids_ = 0;
  bool stopped_ = false;
};

// One check with a fresh state and the process's DNS.
uint8_t CheckSPF(const std::string& ip, const std::string& sender, const std::string& hostName);

// The DNS lookup TSPFCheck uses by default, through query.
TSPFAnswer SPFLookupThrough(TDnsQuery& query, const std::string& name, int kind);

// A name a lookup can be made for: labels of 1 to 63 bytes (a final "."
// allowed), at most 253 bytes. With multiLabel, at least two labels.
bool IsSPFDomainName(const std::string& name, bool multiLabel);
