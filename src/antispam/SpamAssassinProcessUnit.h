#pragma once
// Scoring one message with the rule set of SpamAssassinUnit.h.
//
// ScoreSpamAssassin prepares the message (ParseSpamMessage), then runs three
// passes over the rule table: (1) every rule that is not a meta rule and
// whose score in the chosen score set is not 0 — header, body, rawbody, uri
// and full rules match their pattern against their text (a pattern none of
// whose required literals occurs in that text is known not to match and is
// not run: SpamRulePrefilter.h), "exists:" rules
// look for the header (RuleHeaderExists), eval rules call the named test of
// the eval table; (2) every meta rule in table order (compiled once per rule
// set), which sees the results of pass 1 and of the meta rules before it; (3) the scores of the rules that hit
// and whose names do not begin with "_" are added up. A total above 1000
// is 1000; a total that reaches required hits (with the prior score) from a
// relay in the trusted networks is 0.
//
// Texts the rules see: header rules the value of their header (first
// occurrence, continuation lines joined by a blank, encoded words decoded
// unless ":raw", the bare address with ":addr"); body rules the Subject,
// the text part and the HTML part as plain text, one paragraph per line
// (a paragraph's lines joined by a blank); rawbody rules the text
// and HTML parts as they decode; uri rules the URIs found, one per line;
// full rules the message file as it stands, header and body, at most the
// header block plus the maximum body bytes. Each text part is read up to
// the maximum body bytes of the context (0: no limit).
//
// The relay address is the connection's peer address handed in the scoring
// context (TSAScoreContext::RelayAddress), never a "[...]" of the header
// block, which a sender or a HELO greeting can write.
//
// Meta rules: each rule name in the expression stands for its hit count (1
// when it hit, else 0); the expression is written in the expression
// language (prExpr) with the rule files' precedence and meaning ("!" and
// "&&" and "||" on truth, a count is true when above 0; MetaExpressionText)
// and read as an Integer; above 0 is a hit, any error none. A meta that
// reads at most eight rules is answered from a table of its answers for
// every combination of their hits, worked out once per rule set.
//
// Eval tests are a table of named tests (RegisterSpamEvalTest) filled by the
// engine that builds them; an eval rule naming a test the table lacks gives
// no hit and is counted in TSAMessageRecord::UnknownEvalTests.
//
// Every run of a compiled pattern happens under one process-wide lock, with
// the match and depth limits of RegexUnit, so a hostile pattern or text ends
// as "no hit". A message record belongs to one call on one thread; several
// messages may be scored at once. ParseSpamMessage removes the "X-Spam-"
// headers of an earlier marking from the message file. No function throws.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "antispam/SpamAssassinUnit.h"

struct TSAScoreContext {
  std::int32_t MaxBodyBytes = 0;  // per text part; 0: no limit
  double BayesProbability = 0;    // 0..1
  std::int32_t HtmlParts = 0;
  std::int32_t TextParts = 0;
  std::string Charset;  // normalised
  std::string Sender;   // envelope sender
  std::string HostName;  // the peer's host name
  double PriorScore = 0;
  std::int32_t ReasonFlags = 0;
  // The connection's peer address (the message record's remote IP): the
  // relay the trusted networks and the sender checks look at.
  std::string RelayAddress;
};

struct TSADnsResult {
  std::string SetName;
  std::string Answer;
};

struct TSAMessageRecord {
  std::string MessageFile;
  std::string RelayAddress;
  std::string TextBody;
  std::string HtmlBody;
  std::string BodyText;
  // The body text without the Subject line, for rules flagged "nosubject";
  // made when the first of them asks.
  std::string BodyTextWithoutSubject;
  bool BodyTextWithoutSubjectReady = false;
  std::string RawBodyText;
  std::string FullText;
  std::string HeaderBlock;       // CR LF + header lines + CR LF
  std::string LowerHeaderBlock;
  std::string UriList;           // each URI followed by CR LF
  std::string MessageIdText;
  std::string HitReport;
  std::unordered_map<std::string, std::string> HeaderCache;
  std::vector<std::uint8_t> HitFlags;  // one per rule, in table order
  std::vector<TSADnsResult> DnsResults;
  std::int64_t MessageDate = 0;  // UTC, seconds since 1970; 0 when unreadable
  std::int64_t CurrentTime = 0;  // UTC, seconds since 1970
  TSAScoreContext Context;
  std::shared_ptr<const TSARuleSet> Rules;  // the set being scored with
  int ScoreSet = 0;
  int UnknownEvalTests = 0;
  // Asked at most once per message by the eval tests: -1 not yet asked.
  int SpfResult = -1;
  int DomainKeysStatus = -1;
};

// An eval test: true for a hit. It reads the rule's function name and
// argument text (HeaderName, Arguments) and may keep per-message answers
// in the record.
using TSAEvalTest = std::function<bool(TSAMessageRecord& record, const TSAFilter& rule)>;
// Adds or replaces the test of that function name (exact letter case); an
// empty test removes it.
void RegisterSpamEvalTest(const std::string& name, TSAEvalTest test);
// The test of that name; empty when there is none.
TSAEvalTest FindSpamEvalTest(const std::string& name);

// After scoring, when the caller asks for headers, the message is marked
// through TSpamEngineServices.MarkHeaders (SpamEngineServices.h); without a
// marker it is not.

// Scores the message file with the current rule set. 0 when the file cannot
// be read.
double ScoreSpamAssassin(const std::string& messageFile, const TSAScoreContext& context, bool addHeaders);
// The same with a given rule set; the record, when given, keeps the hit
// flags, the hit report and the texts for the caller to look at.
double ScoreSpamAssassinWith(const std::shared_ptr<const TSARuleSet>& rules, const std::string& messageFile,
                             const TSAScoreContext& context, bool addHeaders, TSAMessageRecord* keep = nullptr);

bool ParseSpamMessage(const std::string& messageFile, TSAMessageRecord& record, const TSAScoreContext& context);
std::string GetRuleHeader(TSAMessageRecord& record, const std::string& headerSpec);
bool MetaRuleHits(const TSAMessageRecord& record, std::string_view expression);
// The meta expression in the expression language, each rule name replaced
// by names(name); empty when the expression does not read (unbalanced
// parentheses, an unknown character, nesting past 64).
std::string MetaExpressionText(std::string_view expression,
                               const std::function<std::string(std::string_view)>& names);
// Compiles every meta rule of the set once (TSAFilter::CompiledMeta), its
// rule names bound to their slots, and tabulates those that read few rules
// (MetaSlots, MetaTable); ApplyLoadDefaults calls it, so a set is complete
// before it is compiled. A meta that does not compile keeps none
// and reads through MetaRuleHits (no hit).
void CompileMetaRules(TSARuleSet& rules);
// The meta rule's hit on the record: its compiled form when it has one,
// else MetaRuleHits of its text.
bool CompiledMetaHits(const TSAMessageRecord& record, const TSAFilter& rule);
bool RelayIsTrusted(const TSAMessageRecord& record);
// An "exists:" test: a header line of that name is in the header block; the
// pseudo-headers "ALL", "MESSAGEID" and "ToCc" exist when their value is not
// empty.
bool RuleHeaderExists(TSAMessageRecord& record, const std::string& headerSpec);
// The score set of the settings: bit 0 RBL or SURBL, bit 1 Bayes.
int ChooseScoreSet(const TSASettings& settings);
// The Date header's value as UTC seconds since 1970; 0 when any part of it
// cannot be read.
std::int64_t ParseRuleDate(const std::string& value);
