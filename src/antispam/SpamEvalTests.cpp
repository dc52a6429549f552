/*
 * Implements the rule engine's eval tests: a table maps each test name to a function over the
 * message record and the rule's parsed arguments. RegisterSpamEvalTests registers RunEvalTest
 * under every name. RunEvalTest finds the rule's HeaderName in the table, splits its Arguments
 * with SpamEvalArguments, and turns any exception into a miss. SPF and DomainKeys results are
 * computed once and cached in the record, where a negative value means not yet asked. The
 * block-list tests query DNS through RblLookup, which can store answers in DnsResults for
 * check_rbl_sub.
 */
#include "antispam/SpamEvalTests.h"

#include <cctype>
#include <cmath>
#include <functional>
#include <map>

#include "antispam/DomainKeys.h"
#include "antispam/SPFUnit.h"
#include <arpa/inet.h>

#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/net/DNSLookup.h"
#include "foundation/net/DNSQueryCache.h"
#include "foundation/net/SocketsUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MimeHeaders.h"

namespace {

using TArgs = std::vector<std::string>;
using TTest = std::function<bool(TSAMessageRecord&, const TArgs&)>;

// An index past the list gives empty text instead of throwing.
std::string Arg(const TArgs& args, std::size_t index) { return index < args.size() ? args[index] : std::string(); }
double NumberArg(const TArgs& args, std::size_t index) { return StrToFloatNum(Arg(args, index)); }
std::int64_t IntegerArg(const TArgs& args, std::size_t index) { return StrToNum(Arg(args, index), true); }

// A record without rules reads default settings from one static instance.
const TSASettings& SettingsOf(const TSAMessageRecord& record) {
  static const TSASettings kDefaults;
  return record.Rules ? record.Rules->Settings : kDefaults;
}

bool HasHtml(const TSAMessageRecord& record) { return record.Context.HtmlParts > 0; }

// Searches the raw HTML for "<tag" and "<TAG" followed by a blank, '/' or '>', so "<b>" matches
// tag b but "<br>" does not. Mixed case such as "<Table" is not found.
bool HtmlTagExists(const TSAMessageRecord& record, const std::string& tag) {
  if (record.HtmlBody.empty() || tag.empty()) return false;
  for (const std::string& written : {tag, UpperCase(tag)}) {
    const std::string needle = "<" + written;
    for (std::size_t at = record.HtmlBody.find(needle); at != std::string::npos;
         at = record.HtmlBody.find(needle, at + 1)) {
      const std::size_t after = at + needle.size();
      // A match at the very end of the body, with nothing after it, does not count.
      if (after < record.HtmlBody.size() &&
          (record.HtmlBody[after] == ' ' || record.HtmlBody[after] == '/' || record.HtmlBody[after] == '>'))
        return true;
    }
  }
  return false;
}

// The arguments are the header spec, the minimum ratio and the minimum count. Three such bytes in
// a 20-byte value give 0.15, a hit for (0.1, 2) but not for (0.2, 2).
bool IllegalChars(TSAMessageRecord& record, const TArgs& args) {
  std::string headerSpec = Arg(args, 0);
  if (headerSpec.empty()) return false;
  if (headerSpec != "ALL" && headerSpec.find(":raw") == std::string::npos) headerSpec += ":raw";
  const std::string value = GetRuleHeader(record, headerSpec);
  if (value.empty()) return false;
  std::int64_t count = 0;
  for (const char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Counts bytes outside printable ASCII (space to tilde), allowing TAB, LF and CR.
    if (u != '\t' && u != '\n' && u != '\r' && (u < ' ' || u > '~')) ++count;
  }
  return count >= IntegerArg(args, 2) && static_cast<double>(count) / static_cast<double>(value.size()) >= NumberArg(args, 1);
}

// The comparison is exact and case-sensitive: the prefix "iso8859" matches "iso88591" but not
// "iso-8859-1".
bool KnownCharset(const std::string& charset) {
  if (charset == "usascii" || charset == "ibm852" || charset == "xuknown") return true;
  for (const char* prefix : {"iso8859", "windows", "utf", "ucs", "cp125", "iso10646"})
    if (charset.rfind(prefix, 0) == 0) return true;
  return false;
}

// Without a configured list of accepted charsets, nothing is faraway. Otherwise, a charset is
// faraway when it is neither accepted nor in a known family.
bool FarawayCharset(const TSAMessageRecord& record) {
  if (!record.Rules || record.Rules->AcceptedCharsets.empty()) return false;
  for (const std::string& accepted : record.Rules->AcceptedCharsets)
    if (accepted == record.Context.Charset) return false;
  return !KnownCharset(record.Context.Charset);
}

// Both the address and each pattern are lowered, so case never matters. Only entries that are not
// removed, of the asked kind and for the asked side (From or To), are tried.
bool InList(TSAMessageRecord& record, std::uint8_t kind, bool from) {
  if (!record.Rules) return false;
  const std::string address = LowerCase(GetRuleHeader(record, from ? "From:addr" : "To:addr"));
  if (address.empty()) return false;
  for (const TSAListEntry& entry : record.Rules->ListEntries)
    if (!entry.Removed && entry.Kind == kind && (entry.From != 0) == from &&
        WildcardMatch(address, LowerCase(entry.Pattern)))
      return true;
  return false;
}

int SpfResult(TSAMessageRecord& record) {
  // Set to 0 before asking, so a message without a relay address, or one whose CheckSPF throws, is
  // not asked again.
  if (record.SpfResult < 0) {
    record.SpfResult = 0;
    if (!record.RelayAddress.empty())
      record.SpfResult =
          CheckSPF(record.RelayAddress, ExtractAddress(record.Context.Sender, true), record.Context.HostName);
  }
  return record.SpfResult;
}

bool SpfIs(TSAMessageRecord& record, int wanted) {
  return SettingsOf(record).UseSPF && !record.RelayAddress.empty() && SpfResult(record) == wanted;
}

bool DomainKeysAre(TSAMessageRecord& record, int wanted) {
  if (!SettingsOf(record).UseDomainKeys) return false;
  // Cached like the SPF result; a negative value means not yet verified.
  if (record.DomainKeysStatus < 0)
    record.DomainKeysStatus =
        VerifyDomainKeys(record.MessageFile, GetRuleHeader(record, "DomainKey-Signature:raw"), true);
  return record.DomainKeysStatus == wanted;
}

// The answers of one block-list query; false when it does not count (a
// failure, a time-out, an error code or no answer).
bool AskBlockList(const std::string& name, bool txt, std::vector<std::string>& answers) {
  answers.clear();
  TDNSQueryCache query;
  query.Settings = ProcessResolverSettings();
  // A non-zero response code counts as no answer.
  if (!(txt ? query.QueryTXT(name) : query.QueryA(name)) || query.RCode != 0) return false;
  for (std::size_t i = 0; i < query.AnswerType.size(); ++i) {
    if (query.AnswerTag[i] < 0) continue;
    if (!txt && query.AnswerType[i] == kDnsTypeA) {
      const std::uint32_t address = query.GetAddress(query.AnswerTag[i]);
      char text[INET_ADDRSTRLEN] = {};
      if (inet_ntop(AF_INET, &address, text, sizeof text)) answers.emplace_back(text);
    } else if (txt && query.AnswerType[i] == kDnsTypeTXT) {
      answers.push_back(query.GetHostName(query.AnswerTag[i]).substr(0, 255));
    }
  }
  return !answers.empty();
}

// The next blank-separated word of the text, which loses it.
std::string NextSpamWord(std::string& text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) {
    text.clear();
    return {};
  }
  std::size_t end = text.find_first_of(" \t", start);
  std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  text.erase(0, end == std::string::npos ? text.size() : end);
  return word;
}

// A sub-test matches an answer equal to it ignoring case. A positive whole number instead acts as
// a bit mask over the answer's last dotted number: 8 matches answers ending in .8 or .12, but not
// .2.
bool SubTestMatches(const std::string& subTest, const std::string& answer) {
  if (SameText(subTest, answer)) return true;
  std::int64_t bits = 0;
  if (!ParseWholeNumber(subTest, bits) || bits <= 0) return false;
  const std::size_t dot = answer.rfind('.');
  std::int64_t last = 0;
  return ParseWholeNumber(answer.substr(dot == std::string::npos ? 0 : dot + 1), last) && (bits & last) != 0;
}

const std::map<std::string, TTest>& Tests() {
  // Built on the first call and shared by every later one.
  static const std::map<std::string, TTest> tests = {
      {"check_bayes",
       [](TSAMessageRecord& r, const TArgs& a) {
         if (!SettingsOf(r).UseBayes) return false;
         const double p = r.Context.BayesProbability, low = NumberArg(a, 0), high = NumberArg(a, 1);
         // The range is half-open, except that p exactly 1 hits a range whose top is 1. So the
         // range 0.99 to 1 includes certainty.
         return (low <= p && p < high) || (p == high && high == 1);
       }},
      {"check_for_shifted_date",
       [](TSAMessageRecord& r, const TArgs& a) {
         if (r.MessageDate == 0) return false;
         // Hours the message date lies ahead of arrival, truncated toward zero. A zero bound is
         // open, so (0, 6) hits any shift up to 6 hours ahead, negative ones included.
         const std::int64_t hours = (r.MessageDate - r.CurrentTime) / 3600;
         const std::int64_t low = IntegerArg(a, 0), high = IntegerArg(a, 1);
         return (low == 0 || hours > low) && (high == 0 || hours <= high);
       }},
      {"check_for_mime_html", [](TSAMessageRecord& r, const TArgs&) { return HasHtml(r); }},
      {"html_test", [](TSAMessageRecord& r, const TArgs& a) { return Arg(a, 0) == "html" && HasHtml(r); }},
      {"check_for_mime_html_only",
       [](TSAMessageRecord& r, const TArgs&) { return HasHtml(r) && r.Context.TextParts == 0; }},
      {"html_tag_exists", [](TSAMessageRecord& r, const TArgs& a) { return HtmlTagExists(r, Arg(a, 0)); }},
      {"check_for_to_in_subject",
       [](TSAMessageRecord& r, const TArgs&) {
         const std::string to = LowerCase(GetRuleHeader(r, "To:addr"));
         // A To address without '@' is used whole.
         const std::string local = to.substr(0, to.find('@'));
         return !local.empty() && LowerCase(GetRuleHeader(r, "Subject")).find(local) != std::string::npos;
       }},
      {"subject_is_all_caps",
       [](TSAMessageRecord& r, const TArgs&) {
         const std::string subject = GetRuleHeader(r, "Subject");
         // Subjects under 10 characters never count. Any lower-case ASCII letter ends the test,
         // and at least one upper-case letter is needed.
         if (subject.size() < 10) return false;
         bool upper = false;
         for (const char c : subject) {
           if (c >= 'a' && c <= 'z') return false;
           if (c >= 'A' && c <= 'Z') upper = true;
         }
         return upper;
       }},
      {"check_illegal_chars", IllegalChars},
      {"check_for_faraway_charset_in_headers", [](TSAMessageRecord& r, const TArgs&) { return FarawayCharset(r); }},
      {"check_from_in_whitelist", [](TSAMessageRecord& r, const TArgs&) { return InList(r, lsWhitelist, true); }},
      {"check_from_in_blacklist", [](TSAMessageRecord& r, const TArgs&) { return InList(r, lsBlacklist, true); }},
      {"check_to_in_blacklist", [](TSAMessageRecord& r, const TArgs&) { return InList(r, lsBlacklist, false); }},
      {"check_to_in_whitelist", [](TSAMessageRecord& r, const TArgs&) { return InList(r, lsWhitelist, false); }},
      {"check_to_in_more_spam", [](TSAMessageRecord& r, const TArgs&) { return InList(r, lsMoreSpam, false); }},
      {"check_to_in_all_spam", [](TSAMessageRecord& r, const TArgs&) { return InList(r, lsAllSpam, false); }},
      {"check_for_spf_pass", [](TSAMessageRecord& r, const TArgs&) { return SpfIs(r, 4); }},
      {"check_for_spf_fail", [](TSAMessageRecord& r, const TArgs&) { return SpfIs(r, 3); }},
      {"check_for_spf_softfail", [](TSAMessageRecord& r, const TArgs&) { return SpfIs(r, 6); }},
      {"check_domainkeys_verified", [](TSAMessageRecord& r, const TArgs&) { return DomainKeysAre(r, 0); }},
      {"check_domainkeys_signed", [](TSAMessageRecord& r, const TArgs&) { return DomainKeysAre(r, 1); }},
      {"check_rbl", [](TSAMessageRecord& r, const TArgs& a) { return RblLookup(r, false, Arg(a, 0), Arg(a, 1), Arg(a, 2), false, false); }},
      {"check_rbl_txt", [](TSAMessageRecord& r, const TArgs& a) { return RblLookup(r, true, Arg(a, 0), Arg(a, 1), Arg(a, 2), false, false); }},
      {"check_rbl_sub",
       [](TSAMessageRecord& r, const TArgs& a) {
         // Sees only answers stored earlier for this message by a check_rbl or check_rbl_txt with
         // the same set name, so those rules must have run first.
         for (const TSADnsResult& result : r.DnsResults)
           if (result.SetName == Arg(a, 0) && result.Answer == Arg(a, 1)) return true;
         return false;
       }},
      {"check_spamcop_uri_rbl",
       [](TSAMessageRecord& r, const TArgs& a) { return RblLookup(r, false, "", Arg(a, 0), Arg(a, 1), true, false); }},
      {"check_uridnsbl",
       [](TSAMessageRecord& r, const TArgs& a) {
         if (!r.Rules) return false;
         const int at = FindSpamAssassinRule(*r.Rules, Arg(a, 0));
         if (at < 0) return false;
         const TSAFilter& named = r.Rules->Rules[static_cast<std::size_t>(at)];
         if (named.LookupKind == lkNone) return false;
         std::string definition = named.LookupDefinition;
         // The first word is the zone, whose last character is dropped. The second word chooses
         // TXT, and the third is the sub-test.
         std::string zone = NextSpamWord(definition);
         if (!zone.empty()) zone.pop_back();
         const bool txt = SameText(NextSpamWord(definition), "TXT");
         const std::string subTest = NextSpamWord(definition);
         // Only lkUriDnsbl rules resolve each URI host to an address; other kinds ask by the
         // host's base domain.
         return RblLookup(r, txt, "", zone, subTest, true, named.LookupKind == lkUriDnsbl);
       }},
      // Accepted in rule files; they never hit.
      {"check_domainkeys_signsome", [](TSAMessageRecord&, const TArgs&) { return false; }},
      {"check_domainkeys_signall", [](TSAMessageRecord&, const TArgs&) { return false; }},
      {"check_domainkeys_testing", [](TSAMessageRecord&, const TArgs&) { return false; }},
  };
  return tests;
}

// The plug-ins whose eval tests the table above provides (the rule
// engine itself, "Check", runs the patterns). Rule files guard the rules
// that call a plug-in's tests with "ifplugin"; a plug-in not named here
// leaves those rules out, as a program without that plug-in would.
constexpr std::string_view kProvidedPlugins[] = {
    "Check",          // patterns, meta rules
    "Bayes",          // check_bayes
    "HeaderEval",     // check_for_shifted_date, check_for_to_in_subject, subject_is_all_caps,
                      // check_illegal_chars, check_for_faraway_charset_in_headers
    "MIMEEval",       // check_for_mime_html, check_for_mime_html_only
    "HTMLEval",       // html_test, html_tag_exists
    "WLBLEval",       // check_from_in_whitelist and the other address lists
    "SPF",            // check_for_spf_pass, _fail, _softfail
    "DomainKeys",     // check_domainkeys_verified, _signed
    "DNSEval",        // check_rbl, check_rbl_txt, check_rbl_sub
    "URIDNSBL",       // check_uridnsbl, uridnsbl, urirhsbl, urirhssub
};

}  // namespace

bool SpamPluginProvided(std::string_view name) {
  constexpr std::string_view kPrefix = "Mail::SpamAssassin::Plugin::";
  // The long prefixed name and the short one are both accepted; the comparison is case-sensitive.
  if (name.substr(0, kPrefix.size()) == kPrefix) name.remove_prefix(kPrefix.size());
  for (const std::string_view plugin : kProvidedPlugins)
    if (plugin == name) return true;
  return false;
}

namespace {

// The host of a URI: after "//" up to the next "/", without a user part
// and without the port.
std::string UriHost(const std::string& uri) {
  const std::size_t slashes = uri.find("//");
  if (slashes == std::string::npos) return {};
  // With no later '/', the length wraps to a huge value and substr takes the rest. From
  // "//u@h:1/p", the host is "h".
  std::string host = uri.substr(slashes + 2, uri.find('/', slashes + 2) - (slashes + 2));
  const std::size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  const std::size_t colon = host.find(':');
  if (colon != std::string::npos) host.resize(colon);
  return Trim(host);
}

// Keeps the last two labels: "a.b.c" gives "b.c". A name with one dot, or with only a leading one,
// is returned whole.
std::string BaseDomain(const std::string& host) {
  const std::size_t last = host.rfind('.');
  if (last == std::string::npos || last == 0) return host;
  const std::size_t before = host.rfind('.', last - 1);
  return before == std::string::npos ? host : host.substr(before + 1);
}

// What a URI's host is asked as in a URI block list; empty to skip it.
std::string UriQueryText(const std::string& host, bool resolveHost) {
  if (host.empty()) return {};
  // A host ending in a non-letter is taken as an address and reversed. With resolveHost, a name
  // that does not resolve is asked as itself, not as its base domain.
  if (!std::isalpha(static_cast<unsigned char>(host.back()))) return ReverseIPAddress(host);
  if (!resolveHost) return BaseDomain(host);
  const std::string address = ResolveHostAddress(host);
  return address.empty() ? host : ReverseIPAddress(address);
}

}  // namespace

bool RblLookup(TSAMessageRecord& record, bool txt, const std::string& setName, const std::string& zone,
               const std::string& subTest, bool uriMode, bool resolveHost) {
  const TSASettings& settings = SettingsOf(record);
  // Needs the matching switch (UseSURBL for URIs, UseRBL otherwise), a relay address and a
  // non-blank zone, even in URI mode.
  if (!(uriMode ? settings.UseSURBL : settings.UseRBL) || record.RelayAddress.empty() || Trim(zone).empty())
    return false;
  std::vector<std::string> answers;
  bool counted = false;
  if (!uriMode) {
    const std::string reversed = ReverseIPAddress(record.RelayAddress);
    counted = !reversed.empty() && AskBlockList(reversed + "." + Trim(zone), txt, answers);
  } else {
    std::size_t at = 0;
    // Walks UriList one line at a time and stops at the first URI whose query is answered.
    while (!counted && at < record.UriList.size()) {
      std::size_t end = record.UriList.find('\n', at);
      if (end == std::string::npos) end = record.UriList.size();
      const std::string text = UriQueryText(UriHost(Trim(record.UriList.substr(at, end - at))), resolveHost);
      // For the last line, at moves one past the end, which ends the loop.
      at = end + 1;
      if (!text.empty()) counted = AskBlockList(text + "." + Trim(zone), txt, answers);
    }
  }
  if (!counted) return false;
  if (!setName.empty())
    for (const std::string& answer : answers) record.DnsResults.push_back(TSADnsResult{setName.substr(0, 255), answer});
  if (subTest.empty()) return true;
  for (const std::string& answer : answers)
    if (SubTestMatches(subTest, answer)) return true;
  return false;
}

// Splits on every comma, trims each piece, and strips one character from each end of any piece
// holding a quote: "'a', 2" gives a and 2. A comma inside quotes still splits, and blank text
// gives no arguments.
std::vector<std::string> SpamEvalArguments(const std::string& text) {
  std::vector<std::string> args;
  if (Trim(text).empty()) return args;
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = text.find(',', at);
    std::string piece = Trim(std::string_view(text).substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (piece.find('\'') != std::string::npos) piece = piece.size() >= 2 ? piece.substr(1, piece.size() - 2) : "";
    args.push_back(std::move(piece));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return args;
}

bool RunEvalTest(TSAMessageRecord& record, const TSAFilter& rule) {
  const auto found = Tests().find(rule.HeaderName);
  // An unknown test name is a miss, not an error.
  if (found == Tests().end()) return false;
  try {
    return found->second(record, SpamEvalArguments(rule.Arguments));
  } catch (...) {
    LogCaughtException("Running an eval test");
    return false;
  }
}

void RegisterSpamEvalTests() {
  // The same dispatcher is registered under each name; it finds the test again by the rule's
  // HeaderName.
  for (const auto& [name, test] : Tests()) RegisterSpamEvalTest(name, RunEvalTest);
}
