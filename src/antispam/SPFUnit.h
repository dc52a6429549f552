#pragma once
// The SPF check of the rule engine: may an IP address send mail for the
// sender's domain, by the domain's "v=spf1" TXT record?
//
// Results (one byte; the eval tests compare with these values):
//   0 not checked: no domain, a limit reached, or an error
//   1 none: the TXT query was answered without a "v=spf1" record
//   2 lookup error: the TXT query got no reply
//   3 fail ("-"), 4 pass ("+" or none), 5 neutral ("?", or nothing
//   matched), 6 softfail ("~")
//
// Evaluation. Terms are separated by runs of blanks and taken in order; a
// qualifier is taken off, the name is the term up to its first character
// that is neither letter nor digit (lower case), the value what follows
// that character (a "/" stays, so "a/24" is the current domain). Macros in
// the value are expanded, scanning from the end towards the start.
// Mechanisms: all, include, redirect (at its place in the record), exists,
// a, mx, ptr, ip4 and ip6; every other name is skipped (also "v" and
// "exp"). A prefix length counts for ip4 and ip6 only; "a" and "mx"
// compare whole addresses, "ptr" accepts a validated name that contains
// the domain. A failed lookup inside a mechanism is no match.
//
// Limits, so that a hostile record cannot make the server a traffic
// amplifier: nesting of include and redirect stops at depth 20; at most 10
// DNS-querying terms (include, redirect, a, mx, ptr, exists) and at most 2
// of their lookups that find nothing ("void") per check; at most 10 MX
// hosts and 10 PTR names are followed per term. A check stopped by a
// limit gives 0.
//
// DNS goes through a TDNSQueryCache with the process's resolver settings
// (one query object per check), or through the lookup function a caller
// installs (tests, fuzzing). Each check has its own state, so checks may
// run on several threads at once. Nothing throws.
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

// Lookup kinds.
inline constexpr int spfKindTXT = 0;
inline constexpr int spfKindA = 1;
inline constexpr int spfKindMX = 2;
inline constexpr int spfKindPTR = 3;

// What a lookup gives: code 2 when no reply came, 1 when one came, 5 when
// it held answers of the kind; texts holds those answers (dotted A
// addresses, MX exchange names, PTR names, TXT texts).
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
  // Found (code 5) with the answers joined by CR LF in text; for TXT the
  // "v=spf1" record alone: the first line of the answers from "v=spf1" on,
  // trimmed.
  bool LookupDnsRecords(const std::string& name, int kind, int& code, std::string& text);
  // The value with its macros expanded for the current domain.
  std::string ExpandMacros(const std::string& value, const std::string& domain);
  // Evaluates one record text for domain (for tests and fuzzing).
  uint8_t EvaluateRecord(const std::string& record, const std::string& domain);

  // Set by Check; tests may set them before EvaluateRecord.
  std::string IP;
  std::string Sender;
  std::string HostName;
  // True once a limit stopped the check.
  bool Stopped() const { return stopped_; }
  int Lookups() const { return lookups_; }

 private:
  TSPFAnswer Ask(const std::string& name, int kind);
  // A lookup made for a term: counted against the void limit.
  bool TermLookup(const std::string& name, int kind, std::vector<std::string>& texts);
  bool CountTerm();
  bool MatchA(const std::string& domain);
  bool MatchMX(const std::string& domain);
  bool MatchPTR(const std::string& domain);
  std::string FirstIPv4(const std::string& host);

  TSPFLookup lookup_;
  std::unique_ptr<TDnsQuery> query_;
  int depth_ = 0;
  int lookups_ = 0;
  int voids_ = 0;
  bool stopped_ = false;
};

// One check with a fresh state and the process's DNS.
uint8_t CheckSPF(const std::string& ip, const std::string& sender, const std::string& hostName);

// The DNS lookup TSPFCheck uses by default, through query.
TSPFAnswer SPFLookupThrough(TDnsQuery& query, const std::string& name, int kind);
