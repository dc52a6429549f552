#pragma once
// The rule set of the spam rule engine: the rule files of the rules folder,
// read into one table of rules (TSAFilter) plus the lists and settings that
// their directives fill. SpamAssassinProcessUnit.h scores a message with it.
//
// Rule files are text, one directive per line (LF or CR LF; NUL and 8-bit
// bytes are ordinary text). A line is trimmed; a line beginning with "#" is
// empty; otherwise "\#" stands for a plain "#" and the line ends before the
// first other "#". TABs count as blanks. Word 1 is the directive (matched in
// exact lower case), word 2 its first argument (for a rule: its name), the
// rest is the text after word 2. Directives this engine does not know
// ("priority", "lang", ...) are skipped and counted (TSARuleSet::Skipped),
// never an error.
//
// Conditional blocks read as the rule files' own tools read them:
// "ifplugin NAME" and "if EXPRESSION" open a block, "else" turns it over,
// "endif" closes it; lines of a block whose condition is false are not
// applied. A plug-in counts as present only where this engine provides its
// eval tests (SpamPluginProvided); "if" knows plugin(NAME), version (the
// rule-set version this engine reads, kSARuleSetVersion), perl_version,
// can(...) of the features this engine implements and of the compatibility
// switches turned on by "enable_compat", numbers, comparisons, "!", "&&",
// "||" and parentheses; anything else is false. Blocks end with their file.
// Files ending in ".pre" are read first, for their "enable_compat" lines
// only (which plug-ins count as present does not depend on "loadplugin").
//
// A rule is defined by "header", "body", "rawbody", "uri", "full", "meta",
// "uridnsbl", "urirhsbl" or "urirhssub". A later definition of a name
// replaces the earlier one in place (same position). A new rule whose test
// is faulty (empty, of an unknown form, or a pattern that does not compile)
// is dropped; a redefined one stays and never hits; meta rules always stay.
// "score", "describe" and "tflags" lines are kept and applied once all files
// are read (ApplyLoadDefaults), to the rule of that name wherever it is
// defined: the last line for a name wins. A rule no "score" line names
// scores 1.0 in every set, 0.01 when its name begins with "T_", and the
// negative of that when it is flagged "nice" (-1.0, -0.01). The tflag
// "nosubject" makes a body rule test the body without the Subject line in
// front. Names are at most kSARuleNameLength bytes: a longer name is
// cut, where it is defined and where it is looked up.
//
// Patterns ("/.../mods", or "m" and any delimiter: "m{...}mods",
// "m;...;mods", "m(...)mods", ...) compile once, at load, through RegexUnit
// (PCRE2, JIT where offered, with its match and depth limits): "i" ignores
// letter case, "s" lets "." match line breaks, "x" ignores blanks in the
// pattern, "m" (and the multi-line rules: body and uri rules, headers on
// "MESSAGEID") lets "^" and "$" match at every line. A pattern with a
// "\x{...}" past 255 compiles in UTF-8 mode. A pattern PCRE2 refuses drops
// its rule with a log line naming it. A compiled pattern lives as long as
// the last rule set that holds it.
//
// The rule set is one process-wide immutable snapshot (SpamAssassinRules),
// never null: loading builds a new set and replaces the old one as a whole,
// so a message being scored keeps the set it started with. Loading and
// resetting are serialised among themselves. No function throws.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace prExpr {
class TCompiledExpression;
}
class TSARulePrefilter;

inline constexpr std::size_t kSARuleNameLength = 32;
inline constexpr std::size_t kSADescriptionLength = 50;
inline constexpr std::size_t kSALookupLength = 32;
inline constexpr std::size_t kSAFieldLength = 255;
// The rule table grows in steps of this many entries.
inline constexpr std::size_t kSARuleTableStep = 1000;
// A rule-file line longer than this is cut (no sensible rule comes near).
inline constexpr std::size_t kSAMaxLineLength = 65536;

enum TSARuleKind : std::uint8_t { rkFull = 0, rkHeader = 1, rkBody = 2, rkUri = 3, rkRawBody = 4, rkMeta = 5 };
enum TSARuleMethod : std::uint8_t { rmNone = 0, rmRegex = 1, rmExists = 2, rmEval = 3 };
enum TSALookupKind : std::uint8_t { lkNone = 0, lkUriDnsbl = 1, lkUriRhsbl = 2, lkUriRhssub = 3 };

// One compiled pattern; freed with its last holder.
class TRegexProgram;

class TSACompiledPattern {
 public:
  explicit TSACompiledPattern(std::uint32_t handle);
  ~TSACompiledPattern();
  TSACompiledPattern(const TSACompiledPattern&) = delete;
  TSACompiledPattern& operator=(const TSACompiledPattern&) = delete;
  std::uint32_t Handle() const { return handle_; }
  // The compiled code itself, run without a handle lookup; null when the
  // handle was unknown.
  const TRegexProgram* Program() const { return program_.get(); }

 private:
  std::uint32_t handle_;
  std::shared_ptr<const TRegexProgram> program_;
};

struct TSAFilter {
  std::string Name;         // at most kSARuleNameLength, letter case counts
  std::string Description;  // at most kSADescriptionLength
  std::uint8_t Kind = rkFull;
  std::uint8_t SeveralScores = 0;
  std::array<double, 4> Scores{};  // score sets 0..3
  // Regular expression: "/" + pattern + "/" + modifiers; meta: the
  // expression; otherwise the rest of the defining line.
  std::string Text;
  std::string LookupDefinition;  // block-list lines: zone, query type, sub-test
  std::uint8_t LookupKind = lkNone;
  std::uint8_t Method = rmNone;
  std::shared_ptr<const TSACompiledPattern> Compiled;  // method rmRegex, null when faulty
  std::uint32_t CompileOptions = 0;
  // Header rules: the header to test (name and modifiers); exists: the header name; eval:
  // the function name.
  std::string HeaderName;
  // Header rules: the "[if-unset: ...]" default; eval: the argument text.
  std::string Arguments;
  std::uint8_t Negate = 0;
  std::uint8_t MultiLine = 0;
  // Body rules flagged "nosubject": the body text without the Subject line.
  std::uint8_t NoSubject = 0;
  // Flagged "nice": without a score line it scores -1.0 (-0.01 for "T_").
  std::uint8_t Nice = 0;
  // Meta rules: the expression compiled once when the set was complete
  // (ApplyLoadDefaults); null until then or when it does not compile.
  std::shared_ptr<const prExpr::TCompiledExpression> CompiledMeta;
  // Meta rules that read few rules: the slots they read, and their answer
  // for every combination of those rules' hits (bit i of the index is the
  // hit of MetaSlots[i]), worked out once from CompiledMeta; empty when the
  // rule reads too many.
  std::vector<std::uint32_t> MetaSlots;
  std::vector<std::uint8_t> MetaTable;
};

struct TSAAddHeader {
  std::uint8_t Kind = 2;  // 0 spam, 1 ham, 2 all
  std::string HeaderName;
  std::string Template;
  std::uint8_t Removed = 0;
};

enum TSAListKind : std::uint8_t { lsBlacklist = 0, lsWhitelist = 1, lsMoreSpam = 2, lsAllSpam = 3 };

struct TSAListEntry {
  std::uint8_t Kind = lsBlacklist;
  std::uint8_t From = 0;  // 1 tested against the From address, 0 the To address
  std::string Pattern;    // lower case, "*" and "?" wildcards
  std::uint8_t Removed = 0;
};

struct TSASettings {
  double RequiredHits = 0;
  std::uint8_t UseBayes = 1;
  std::uint8_t FoldHeaders = 0;
  std::string SubjectTag;
  std::uint8_t RewriteSubject = 0;
  std::int32_t ReportSafe = 0;
  std::uint8_t AutoLearn = 0;
  double AutoLearnThresholdNonSpam = 0.1;
  double AutoLearnThresholdSpam = 10.0;
  std::string ReportContact;
  std::uint8_t UseRBL = 0;
  std::uint8_t UseSPF = 0;
  std::uint8_t UseSURBL = 1;
  std::uint8_t UseDomainKeys = 0;
  std::string HostName;
  double MaxScore = 0;
};

inline constexpr const char* kSAHeaderPrefix = "X-Spam-";
// The rule-set version this engine reads, as "if (version >= ...)" sees it.
inline constexpr double kSARuleSetVersion = 4.000001;
// What "if (perl_version >= ...)" compares with: rule files guard perl-only
// syntax with it, and our patterns read that syntax.
inline constexpr double kSAPerlVersion = 5.036000;

// A "score", "describe" or "tflags" line, kept until the set is complete.
struct TSADeferredLine {
  std::string Directive;
  std::string Name;
  std::string Rest;
};

// One open "if"/"ifplugin" block of the file being read.
struct TSAConditionFrame {
  bool OuterActive = true;  // lines before the block were applied
  bool Value = false;       // the condition of the current branch
  bool InElse = false;
};
inline constexpr const char* kSADefaultSubjectTag = "*****SPAM*****";

struct TSARuleSet {
  std::vector<TSAFilter> Rules;  // in order of first definition
  std::unordered_map<std::string, int> Index;  // name -> position in Rules
  std::vector<TSAAddHeader> AddHeaders;
  std::vector<TSAListEntry> ListEntries;
  std::vector<std::string> TrustedNetworks;
  std::vector<std::string> AcceptedCharsets;
  std::string ReportTemplate;  // CR LF ended lines
  TSASettings Settings;
  // Directive lines skipped because this engine does not know the
  // directive, by directive name.
  std::map<std::string, int> Skipped;
  // "score", "describe" and "tflags" lines in load order.
  std::vector<TSADeferredLine> Deferred;
  // Open conditional blocks of the file being read.
  std::vector<TSAConditionFrame> Conditions;
  // "enable_compat" switches, from .pre files and rule files.
  std::vector<std::string> CompatSwitches;
  // Rule definitions dropped as faulty, and redefinitions left faulty.
  int Faulty = 0;
  int FilesRead = 0;
  // The literals the pattern rules require, found in one pass per text
  // (SpamRulePrefilter.h); built by ApplyLoadDefaults, null before.
  std::shared_ptr<const TSARulePrefilter> Prefilter;
};

// The current rule set; never null.
std::shared_ptr<const TSARuleSet> SpamAssassinRules();
// Replaces the current rule set as a whole.
void SetSpamAssassinRules(std::shared_ptr<const TSARuleSet> rules);

// Reads the rule files of the folder (server or native path) into a new rule
// set and makes it current: the files whose names begin with 1 and end in
// ".cf", then those beginning with 2, ... up to 9 (each group sorted by
// name); unless skipCustom, every file of the subfolder "custom"; finally
// "local.cf". With checkDate the set stays as it is when local.cf is
// unchanged (size and modification time) since the previous load with
// checkDate; the first such load always reads. Afterwards a required hits
// of 0 becomes 3.0 and an empty subject tag "*****SPAM*****". Always true.
bool LoadSpamAssassinRules(const std::string& folder, bool checkDate, bool skipCustom);
// Makes an empty rule set with the reset defaults current, and forgets the
// local.cf stamp.
void ResetSpamAssassinRules();
// After a load, the spam engine hands over the server's host name, the
// maximum score in points and whether Bayes is used; they go into the
// current set's settings.
void SetSpamAssassinEngineValues(const std::string& hostName, double maxScore, bool useBayes);

// Reads every regular file that matches the pattern (a folder + a name
// with "*" and "?") into the set; files that cannot be opened are skipped.
// True when at least one file was read.
bool LoadRuleFiles(TSARuleSet& rules, const std::string& filePattern);
// Applies one rule-file text (several lines) to the set; conditional blocks
// left open at its end are closed.
void ParseSpamAssassinText(TSARuleSet& rules, std::string_view text);
// Reads the "enable_compat" lines of every file that matches the pattern;
// other lines are passed over. True when one was read.
bool LoadRulePreFiles(TSARuleSet& rules, const std::string& filePattern);
// The value of an "if" expression for this set; false for anything it
// does not know.
bool RuleConditionHolds(const TSARuleSet& rules, std::string_view expression);
// Applies one line as read from a rule file (comments are removed here).
void ParseSpamAssassinLine(TSARuleSet& rules, std::string_view line);
// Applies the deferred "score", "describe" and "tflags" lines and the
// after-load defaults of the settings; then the meta rules are
// compiled (CompileMetaRules) and the pattern rules' prefilter built
// (BuildRulePrefilter), so call it once the set is complete.
void ApplyLoadDefaults(TSARuleSet& rules);

// Index of the rule (name cut to kSARuleNameLength), or -1.
int FindSpamAssassinRule(const TSARuleSet& rules, std::string_view name);
// The rule's score in the set 0..3; 0 for any other set.
double GetRuleScore(const TSAFilter& rule, int scoreSet);
