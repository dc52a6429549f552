/*
 * Reads rule-file text into a TSARuleSet and keeps the published set in one process-wide state.
 * Each line loses its comment and is matched on its directive: it defines a rule (DefineRule,
 * which compiles the pattern in ChooseMethod), records a describe, score or tflags line both at
 * once and in the deferred list, changes a setting or list, or is counted as skipped. "if",
 * "ifplugin", "else" and "endif" push and pop condition frames that decide whether later lines
 * apply, and TRuleCondition works out "if" expressions. LoadSpamAssassinRules reads the .pre
 * files, the numbered .cf files, the custom files and local.cf into a fresh set. ApplyLoadDefaults
 * then replays the deferred lines, compiles the meta rules and builds the prefilter, and the
 * finished set is published by swapping one shared pointer under a mutex.
 */
#include "antispam/SpamAssassinUnit.h"

#include "antispam/SpamAssassinProcessUnit.h"
#include "antispam/SpamEvalTests.h"
#include "antispam/SpamRulePrefilter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RegexUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MimeParts.h"
#include "store/settings/ServerSettingsState.h"

// Takes the regex handle and looks up its program once, so each run of the pattern reuses it.
TSACompiledPattern::TSACompiledPattern(std::uint32_t handle) : handle_(handle), program_(RegexProgramOf(handle)) {}

// The handle is freed with the object. Rules hold the object through a shared pointer made in
// ChooseMethod, so the handle lives as long as any rule that points to it.
TSACompiledPattern::~TSACompiledPattern() { RegexFree(handle_); }

namespace {

// Shared by the getters, setters, loads and resets below. Code that takes both locks takes
// loadLock first and lock second.
struct TRuleState {
  std::mutex lock;  // guards current and the stamp
  std::mutex loadLock;  // one load or reset at a time
  std::shared_ptr<const TSARuleSet> current;
  // False until the first load with checkDate, and again after a reset, so that load always reads
  // the files.
  bool stampKnown = false;
  TFileStamp stamp;
};

// A function-local static, built on first use; its construction is thread-safe under the language
// rules.
TRuleState& SpamAssassinState() {
  static TRuleState state;
  return state;
}

// Example: Cut("abcdef", 3) gives "abc", and a text shorter than the length comes back whole.
std::string Cut(std::string_view text, std::size_t length) {
  return std::string(text.substr(0, std::min(length, text.size())));
}

bool SpamAssassinStartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool SpamAssassinIsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits off the first word; text keeps what follows, without leading
// blanks.
std::string NextWord(std::string_view& text) {
  // Example: with text "  score  FOO 1" the result is "score" and text becomes "FOO 1". Only
  // blanks, or nothing, give an empty word and an empty text.
  std::size_t at = 0;
  while (at < text.size() && SpamAssassinIsBlank(text[at])) ++at;
  std::size_t end = at;
  while (end < text.size() && !SpamAssassinIsBlank(text[end])) ++end;
  std::string word(text.substr(at, end - at));
  while (end < text.size() && SpamAssassinIsBlank(text[end])) ++end;
  text.remove_prefix(end);
  return word;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  // NextWord skips blanks before a word, so an empty word only comes at the end of the text and
  // ends the loop there.
  for (std::string word = NextWord(text); !word.empty(); word = NextWord(text)) words.push_back(std::move(word));
  return words;
}

// Only a value whose number is 1 is true; "2" or "0" read as false.
bool ReadsAsOne(const std::string& word) { return StrToNum(word) == 1; }

// The line without its comment: "\#" is a plain "#", any other "#" ends it.
std::string StripRuleComment(std::string_view line) {
  // A line whose first non-blank character is "#" is all comment. Example: "body X /a\#b/ # note"
  // gives "body X /a#b/".
  std::string text = Trim(line);
  if (text.empty() || text[0] == '#') return {};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '#') {
      out += '#';
      ++i;
    } else if (text[i] == '#') {
      break;
    } else {
      out += text[i];
    }
  }
  return Trim(out);
}

// A redefinition gets the slot the name already has, so a rule keeps its table place from its
// first definition. Index maps each name to its position in Rules, and the two must stay in step.
// Capacity grows by kSARuleTableStep at a time.
int RuleSlot(TSARuleSet& rules, const std::string& name, bool& isNew) {
  const int found = FindSpamAssassinRule(rules, name);
  isNew = found < 0;
  if (!isNew) return found;
  if (rules.Rules.size() == rules.Rules.capacity()) rules.Rules.reserve(rules.Rules.size() + kSARuleTableStep);
  rules.Rules.emplace_back();
  const int slot = static_cast<int>(rules.Rules.size()) - 1;
  rules.Index.emplace(name, slot);
  return slot;
}

// Undoes RuleSlot, and only right after it added this name as the last element.
void DropNewRule(TSARuleSet& rules, const std::string& name) {
  rules.Rules.pop_back();
  rules.Index.erase(name);
}

// Splits "/pattern/mods" or "m" with any delimiter ("m{pattern}mods",
// "m;pattern;mods", "m(pattern)mods", ...); false when it is neither.
bool SplitPattern(const std::string& test, std::string& pattern, std::string& modifiers) {
  // ChooseMethod makes sure test is not empty before this is called. Bracket delimiters close with
  // their partner, and any other delimiter closes with itself. Example: "m{foo}i" gives pattern
  // "foo" and modifiers "i".
  std::size_t open = 0;
  char closing = '/';
  if (test[0] == '/') {
    open = 1;
  } else if (test.size() >= 2 && test[0] == 'm' && !std::isalnum(static_cast<unsigned char>(test[1])) &&
             !SpamAssassinIsBlank(test[1]) && test[1] != '_' && test[1] != '\\') {
    open = 2;
    static const std::pair<char, char> kPairs[] = {{'{', '}'}, {'(', ')'}, {'[', ']'}, {'<', '>'}};
    closing = test[1];
    for (const auto& [from, to] : kPairs)
      if (test[1] == from) closing = to;
  } else {
    return false;
  }
  // The last closing delimiter is taken, so one inside the pattern stays in it. Example: "/a/b/i"
  // gives pattern "a/b" and modifiers "i".
  const std::size_t close = test.rfind(closing);
  // A lone opening delimiter has no closing one.
  if (close == std::string::npos || close < open) return false;
  // Only the "m" form checks its modifiers; after "/.../" any text is kept as modifiers.
  modifiers = test.substr(close + 1);
  // After "m" and its delimiter only modifiers may follow, or it was no
  // pattern.
  if (open == 2 && !std::all_of(modifiers.begin(), modifiers.end(),
                                [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }))
    return false;
  pattern = Trim(std::string_view(test).substr(open, close - open));
  return true;
}

// Fills the method of a rule from its test; false when the test is faulty.
bool ChooseMethod(TSAFilter& rule, const std::string& test) {
  if (test.empty()) return false;
  // Example: "exists:X-Foo" gives a rule whose HeaderName is "X-Foo".
  if (SpamAssassinStartsWith(test, "exists:")) {
    rule.Method = rmExists;
    rule.HeaderName = Cut(test.substr(7), kSAFieldLength);
    return true;
  }
  // Example: "eval:check_foo('a', 2)" gives HeaderName "check_foo" and Arguments "'a', 2". The
  // call text ends at its first ":", and a missing ")" lets the arguments run to that end.
  if (SpamAssassinStartsWith(test, "eval:")) {
    rule.Method = rmEval;
    std::string call = test.substr(5);
    const std::size_t colon = call.find(':');
    if (colon != std::string::npos) call.resize(colon);
    const std::size_t paren = call.find('(');
    rule.HeaderName = Cut(Trim(call.substr(0, paren)), kSAFieldLength);
    if (paren != std::string::npos) {
      const std::size_t last = call.rfind(')');
      const std::size_t end = (last == std::string::npos || last < paren) ? call.size() : last;
      rule.Arguments = Cut(call.substr(paren + 1, end - paren - 1), kSAFieldLength);
    }
    return true;
  }
  std::string pattern;
  std::string modifiers;
  if (!SplitPattern(test, pattern, modifiers)) return false;
  rule.Method = rmRegex;
  // The rule's text becomes "/pattern/modifiers" whichever delimiter the file used.
  rule.Text = "/" + pattern + "/" + modifiers;
  std::uint32_t options = kRegexMatchCase;
  if (modifiers.find('i') != std::string::npos) options |= 1;
  if (modifiers.find('s') != std::string::npos) options |= kRegexDotAll;
  if (modifiers.find('x') != std::string::npos) options |= kRegexExtended;
  // DefineRule sets MultiLine for uri and body rules and for the MESSAGEID header, so their
  // patterns anchor at each line, as they do with "m".
  if (modifiers.find('m') != std::string::npos || rule.MultiLine) options |= kRegexMultiLine;
  std::uint32_t handle = RegexCompile(pattern, options | kRegexJit | kRegexAnyLineEnd);
  // A "\x{...}" past 255 is a character, not a byte: UTF-8 mode.
  if (handle == 0 && pattern.find("\\x{") != std::string::npos) {
    options |= kRegexUtf;
    handle = RegexCompile(pattern, options | kRegexJit | kRegexAnyLineEnd);
  }
  // Kept without the JIT and line-end flags that both compile calls add.
  rule.CompileOptions = options;
  if (handle == 0) {
    WriteLog(0, LogAntiSpam, "SYSTEM", kLogSummary,
             "Spam rule " + rule.Name + " left out: its pattern does not compile: " + Cut(pattern, 200));
    return false;
  }
  rule.Compiled = std::make_shared<TSACompiledPattern>(handle);
  return true;
}

// A definition starts the rule over from TSAFilter{} and keeps only its description. The scores
// begin at 1 until SetScores or ApplyDeferredLines give them their final values.
void DefineRule(TSARuleSet& rules, TSARuleKind kind, TSALookupKind lookup, const std::string& rawName,
                std::string_view rest) {
  if (rawName.empty()) {
    ++rules.Skipped["(rule without a name)"];
    return;
  }
  const std::string name = Cut(rawName, kSARuleNameLength);
  bool isNew = false;
  const int slot = RuleSlot(rules, name, isNew);
  TSAFilter& rule = rules.Rules[static_cast<std::size_t>(slot)];
  const std::string description = isNew ? std::string() : rule.Description;
  rule = TSAFilter{};
  rule.Description = description;  // a redefinition keeps what "describe" said
  rule.Name = name;
  rule.Kind = kind;
  rule.Text = std::string(rest);
  rule.Scores = {1.0, 1.0, 1.0, 1.0};

  std::string test = rule.Text;
  // Example: "From !~ /x/ [if-unset: y]" gives HeaderName "From", Negate 1, test "/x/" and
  // Arguments "y".
  if (kind == rkHeader && !SpamAssassinStartsWith(test, "exists:") && !SpamAssassinStartsWith(test, "eval:")) {
    std::string_view words = rule.Text;
    rule.HeaderName = Cut(NextWord(words), kSAFieldLength);
    if (rule.HeaderName == "MESSAGEID") rule.MultiLine = 1;
    const std::string op = NextWord(words);
    if (op == "!~") rule.Negate = 1;
    test = std::string(words);
    const std::size_t unset = test.find("[if-unset:");
    if (unset != std::string::npos) {
      const std::size_t close = test.find(']', unset);
      const std::size_t from = unset + 10;
      rule.Arguments =
          Cut(Trim(std::string_view(test).substr(from, close == std::string::npos ? std::string::npos : close - from)),
              kSAFieldLength);
      test = Trim(std::string_view(test).substr(0, unset));
    }
  }
  // Uri rules see one URI per line, body rules one paragraph per line.
  if (kind == rkUri || kind == rkBody) rule.MultiLine = 1;

  bool good = false;
  // Lookup directives (uridnsbl, urirhsbl, urirhssub) compile no pattern: their whole rest is kept
  // as the definition, and they run as eval rules.
  if (lookup != lkNone) {
    rule.LookupKind = lookup;
    rule.LookupDefinition = Cut(rest, kSALookupLength);
    rule.Method = rmEval;
    good = true;
  } else if (kind != rkMeta) {
    good = ChooseMethod(rule, test);
  }
  // Meta rules are compiled later, on the complete set (CompileMetaRules), so one is never counted
  // faulty or dropped here.
  if (kind == rkMeta) return;  // meta rules always stay
  if (!good) {
    ++rules.Faulty;
    // A name first seen with a faulty test leaves no slot behind. A faulty redefinition keeps its
    // slot, so later slots do not move, but it has lost its earlier test.
    if (isNew) {
      DropNewRule(rules, name);
    } else {
      // Stays in its place and never hits.
      rule.Method = rmNone;
      rule.Compiled.reset();
    }
  }
}

// A name not yet defined is ignored here. The line is also in the deferred list, and
// ApplyDeferredLines applies it again once the set is complete.
void SetScores(TSARuleSet& rules, const std::string& name, std::string_view rest) {
  const int slot = FindSpamAssassinRule(rules, name);
  if (slot < 0) return;
  TSAFilter& rule = rules.Rules[static_cast<std::size_t>(slot)];
  const std::string values = Trim(rest);
  // Example: "score FOO 1.5" gives all four sets 1.5, and "score FOO 0 1 2" gives {0, 1, 2, 0}. An
  // empty value gives 1, or 0.01 for a "T_" rule.
  rule.SeveralScores = values.find(' ') != std::string::npos || values.find('\t') != std::string::npos;
  const std::vector<std::string> words = Words(values);
  double first = SpamAssassinStartsWith(rule.Name, "T_") ? 0.01 : 1.0;
  if (!words.empty()) first = StrToFloatNum(words[0]);
  if (rule.SeveralScores) {
    rule.Scores[0] = first;
    for (std::size_t set = 1; set < 4; ++set) rule.Scores[set] = set < words.size() ? StrToFloatNum(words[set]) : 0;
  } else {
    rule.Scores = {first, first, first, first};
  }
}

// Patterns are lowered and cut to 255 characters. The second field is 1 for the "_from" lists and
// 0 for the "_to" lists.
void AddListEntries(TSARuleSet& rules, std::string_view rest, TSAListKind kind, bool from) {
  for (const std::string& word : Words(rest))
    rules.ListEntries.push_back(TSAListEntry{kind, static_cast<std::uint8_t>(from), Cut(LowerCase(word), 255), 0});
}

// Marks each entry with the same lowered pattern, whatever its list, as removed; entries stay in
// the vector.
void RemoveListEntries(TSARuleSet& rules, std::string_view rest) {
  for (const std::string& word : Words(rest)) {
    const std::string pattern = LowerCase(word);
    for (TSAListEntry& entry : rules.ListEntries)
      if (entry.Pattern == pattern) entry.Removed = 1;
  }
}

// Example: "spam" gives 0, "ham" gives 1, and any other word, "all" too, gives 2.
std::uint8_t HeaderKind(const std::string& word) {
  if (word == "spam") return 0;
  if (word == "ham") return 1;
  return 2;
}

std::string NormaliseNetwork(std::string word) {
  const auto dots = [](const std::string& text) { return std::count(text.begin(), text.end(), '.'); };
  const std::size_t slash = word.find('/');
  if (slash != std::string::npos && dots(word) != 3) word = word.substr(0, slash) + ".";
  const auto count = dots(word);
  if (!word.empty() && word.back() == '.' && count >= 1 && count <= 3) {
    word += "*";
    for (auto i = count; i < 3; ++i) word += ".*";
  }
  return word;
}

// Each ok_locales line replaces the list. "all" empties it, even of codes named before it on the
// same line. A known locale with no charsets adds one empty entry, and an unknown code adds
// nothing.
void SetLocales(TSARuleSet& rules, std::string_view rest) {
  rules.AcceptedCharsets.clear();
  for (const std::string& word : Words(rest)) {
    const std::string code = LowerCase(word);
    if (code == "all") {
      rules.AcceptedCharsets.clear();
      return;
    }
    for (const TLocaleItem& item : LocaleItems) {
      if (item.Code != code) continue;
      if (item.Charsets.empty()) rules.AcceptedCharsets.emplace_back();
      for (const std::string& charset : Words(item.Charsets)) rules.AcceptedCharsets.push_back(LowerCase(charset));
    }
  }
}

// A case-insensitive wildcard match; an empty mask, "*" and "*.*" match every name.
bool MatchesName(const std::string& name, const std::string& mask) {
  return mask.empty() || mask == "*.*" || mask == "*" || WildcardMatch(LowerCase(name), LowerCase(mask));
}

// The features of the rule files' own tools that this engine implements,
// as can(Mail::SpamAssassin::Conf::feature_...) asks for them. None of the
// features the package asks about is one of ours: welcomelist_from and
// blocklist_from, capture rules, DNS block rules, registry boundaries.
constexpr std::array<std::string_view, 0> kImplementedFeatures{};

// Reads an "if" expression: "||" binds loosest, then "&&", then "!" and
// the comparisons; values are numbers, truth is not 0. Any word or sign it
// does not know makes the whole expression false.
class TRuleCondition {
 public:
  // Reads the text once: Holds consumes it, so each expression needs its own object.
  TRuleCondition(const TSARuleSet& rules, std::string_view text) : rules_(rules), text_(text) {}

  // The whole text must be used up. Example: "1 2" is false, since "2" is left over after the
  // value 1.
  bool Holds() {
    const double value = Or();
    Blanks();
    return ok_ && at_ == text_.size() && value != 0;
  }

 private:
  // Each "!" and each level of parentheses goes through Not, so nesting past 64 fails the whole
  // expression.
  static constexpr int kMaxDepth = 64;

  void Blanks() {
    while (at_ < text_.size() && SpamAssassinIsBlank(text_[at_])) ++at_;
  }
  bool Take(std::string_view token) {
    Blanks();
    if (text_.substr(at_, token.size()) != token) return false;
    at_ += token.size();
    return true;
  }
  double Fail() {
    ok_ = false;
    return 0;
  }
  double Or() {
    double value = And();
    while (ok_ && Take("||")) value = (And() != 0 || value != 0) ? 1 : 0;
    return value;
  }
  double And() {
    double value = Not();
    while (ok_ && Take("&&")) value = (Not() != 0 && value != 0) ? 1 : 0;
    return value;
  }
  double Not() {
    if (++depth_ > kMaxDepth) return Fail();
    double value = 0;
    // "!=" is a comparison, never a negation.
    Blanks();
    // Example: "!3" gives 0. A leading "!=" goes on to Comparison, where Primary finds no word and
    // fails.
    if (text_.substr(at_, 1) == "!" && text_.substr(at_, 2) != "!=") {
      ++at_;
      value = Not() == 0 ? 1 : 0;
    } else {
      value = Comparison();
    }
    --depth_;
    return value;
  }
  // One comparison only. ">=" and "<=" are tried before ">" and "<" so the longer sign wins. A
  // chain such as "3 > 2 > 1" leaves text over and is false.
  double Comparison() {
    const double left = Primary();
    static constexpr std::string_view kOperators[] = {">=", "<=", "==", "!=", ">", "<"};
    for (const std::string_view op : kOperators) {
      if (!ok_ || !Take(op)) continue;
      const double right = Primary();
      if (op == ">=") return left >= right;
      if (op == "<=") return left <= right;
      if (op == "==") return left == right;
      if (op == "!=") return left != right;
      if (op == ">") return left > right;
      return left < right;
    }
    return left;
  }
  std::string Word() {
    Blanks();
    const std::size_t from = at_;
    // Dots and colons belong to the word, so "3.004" and "Mail::SpamAssassin::Conf::x" each read
    // as one word.
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_' ||
                                  text_[at_] == ':' || text_[at_] == '.'))
      ++at_;
    return std::string(text_.substr(from, at_ - from));
  }
  // The argument of plugin(...) or can(...), up to its ")".
  std::string Argument() {
    std::string name;
    if (Take("(")) name = Word();
    if (name.empty() || !Take(")")) Fail();
    return name;
  }
  double Primary() {
    if (!ok_) return 0;
    if (Take("(")) {
      const double value = Or();
      if (!Take(")")) return Fail();
      return value;
    }
    const std::string word = Word();
    if (word.empty()) return Fail();
    // A word that begins with a digit must be a plain decimal. ".5" begins with a dot, is no known
    // word and fails.
    if (std::isdigit(static_cast<unsigned char>(word[0]))) {
      double number = 0;
      if (!ParseDecimal(word, number)) return Fail();
      return number;
    }
    if (word == "version") return kSARuleSetVersion;
    if (word == "perl_version") return kSAPerlVersion;
    if (word == "plugin") {
      const std::string name = Argument();
      return ok_ && SpamPluginProvided(name) ? 1 : 0;
    }
    if (word == "can") {
      const std::string name = Argument();
      return ok_ && CanDo(name) ? 1 : 0;
    }
    return Fail();
  }
  // A "compat_" feature holds when enable_compat named it, in a .pre file or a rule file. Every
  // other feature is looked up in kImplementedFeatures.
  bool CanDo(const std::string& name) const {
    constexpr std::string_view kConf = "Mail::SpamAssassin::Conf::";
    if (name.compare(0, kConf.size(), kConf) != 0) return false;
    const std::string what = name.substr(kConf.size());
    constexpr std::string_view kCompat = "compat_";
    if (what.compare(0, kCompat.size(), kCompat) == 0)
      return std::find(rules_.CompatSwitches.begin(), rules_.CompatSwitches.end(), what.substr(kCompat.size())) !=
             rules_.CompatSwitches.end();
    for (const std::string_view feature : kImplementedFeatures)
      if (what == feature) return true;
    return false;
  }
  // Digits with at most one dot: "3.4" reads, "3.4.1" fails.
  static bool ParseDecimal(const std::string& word, double& number) {
    std::size_t dots = 0;
    for (const char c : word) {
      if (c == '.') ++dots;
      else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    if (dots > 1) return false;
    number = StrToFloatNum(word);
    return true;
  }

  const TSARuleSet& rules_;
  std::string_view text_;
  std::size_t at_ = 0;
  int depth_ = 0;
  bool ok_ = true;
};

// Only the top frame is checked: its OuterActive already holds the answer for every frame below
// it.
bool LinesApply(const TSARuleSet& rules) {
  return rules.Conditions.empty() || (rules.Conditions.back().OuterActive && rules.Conditions.back().Value);
}

// "ifplugin", "if", "else" and "endif"; true when the directive was one.
bool ApplyConditional(TSARuleSet& rules, const std::string& directive, std::string_view afterDirective) {
  if (directive == "ifplugin" || directive == "if") {
    const bool outer = LinesApply(rules);
    const std::string argument = Trim(afterDirective);
    bool value = false;
    // A block inside one that does not apply is not worked out.
    if (outer)
      value = directive == "ifplugin" ? SpamPluginProvided(argument) : RuleConditionHolds(rules, argument);
    rules.Conditions.push_back(TSAConditionFrame{outer, value, false});
    return true;
  }
  if (directive == "else") {
    // Only the first "else" of a block flips it; a second one is ignored.
    if (!rules.Conditions.empty() && !rules.Conditions.back().InElse) {
      rules.Conditions.back().Value = !rules.Conditions.back().Value;
      rules.Conditions.back().InElse = true;
    }
    return true;
  }
  if (directive == "endif") {
    // An "endif" with no open block is ignored.
    if (!rules.Conditions.empty()) rules.Conditions.pop_back();
    return true;
  }
  return false;
}

// Flags start again on each tflags line, so the last such line for a rule wins. Unknown flags are
// ignored.
void ApplyTFlags(TSARuleSet& rules, const std::string& name, std::string_view rest) {
  const int slot = FindSpamAssassinRule(rules, name);
  if (slot < 0) return;
  TSAFilter& rule = rules.Rules[static_cast<std::size_t>(slot)];
  rule.NoSubject = 0;
  rule.Nice = 0;
  for (const std::string& flag : Words(rest)) {
    if (flag == "nosubject") rule.NoSubject = 1;
    if (flag == "nice") rule.Nice = 1;
  }
}

// The deferred lines, in load order, on the complete set: each rule's
// scores start again from the default, so a second pass gives the same
// set.
void ApplyDeferredLines(TSARuleSet& rules) {
  std::unordered_map<std::string, bool> scored;
  for (const TSADeferredLine& line : rules.Deferred)
    if (line.Directive == "score") scored[line.Name] = true;
  for (const TSADeferredLine& line : rules.Deferred) {
    if (line.Directive == "describe") {
      const int slot = FindSpamAssassinRule(rules, line.Name);
      if (slot >= 0) rules.Rules[static_cast<std::size_t>(slot)].Description = Cut(line.Rest, kSADescriptionLength);
    } else if (line.Directive == "tflags") {
      ApplyTFlags(rules, line.Name, line.Rest);
    }
  }
  // A rule no score line names: a test rule ("T_") barely counts, a rule
  // flagged "nice" speaks for the message (a test rule too, barely).
  for (TSAFilter& rule : rules.Rules) {
    if (scored.count(rule.Name)) continue;
    const double weight = SpamAssassinStartsWith(rule.Name, "T_") ? 0.01 : 1.0;
    const double score = rule.Nice ? -weight : weight;
    rule.Scores = {score, score, score, score};
    rule.SeveralScores = 0;
  }
  for (const TSADeferredLine& line : rules.Deferred)
    if (line.Directive == "score") SetScores(rules, line.Name, line.Rest);
}

}  // namespace

bool RuleConditionHolds(const TSARuleSet& rules, std::string_view expression) {
  return TRuleCondition(rules, expression).Holds();
}

// The name is cut as DefineRule cut it, so a name longer than kSARuleNameLength finds the rule
// stored under its cut form.
int FindSpamAssassinRule(const TSARuleSet& rules, std::string_view name) {
  const auto found = rules.Index.find(Cut(name, kSARuleNameLength));
  return found == rules.Index.end() ? -1 : found->second;
}

// A score set outside 0..3 scores 0.
double GetRuleScore(const TSAFilter& rule, int scoreSet) {
  return scoreSet >= 0 && scoreSet < 4 ? rule.Scores[static_cast<std::size_t>(scoreSet)] : 0;
}

void ParseSpamAssassinLine(TSARuleSet& rules, std::string_view rawLine) {
  // The line is cut to kSAMaxLineLength before its comment is removed. Tabs become blanks only
  // afterwards, so a tab inside a pattern also reads as a blank. The directive is lowered, while
  // the first word keeps its case.
  std::string line = StripRuleComment(rawLine.substr(0, std::min(rawLine.size(), kSAMaxLineLength)));
  if (line.empty()) return;
  std::replace(line.begin(), line.end(), '\t', ' ');
  std::string_view text = line;
  const std::string directive = LowerCase(NextWord(text));
  const std::string_view afterDirective = text;
  const std::string first = NextWord(text);
  const std::string_view rest = text;
  // Conditionals are handled even inside a block that does not apply, so nested blocks stay
  // balanced.
  if (ApplyConditional(rules, directive, afterDirective) || !LinesApply(rules)) return;

  struct TRuleDirective {
    const char* Name;
    TSARuleKind Kind;
    TSALookupKind Lookup;
  };
  // Meta rules and the three lookup directives share the rkMeta kind; the lookup kind tells them
  // apart.
  static const TRuleDirective kRules[] = {
      {"full", rkFull, lkNone},           {"header", rkHeader, lkNone},       {"body", rkBody, lkNone},
      {"uri", rkUri, lkNone},             {"rawbody", rkRawBody, lkNone},     {"meta", rkMeta, lkNone},
      {"uridnsbl", rkMeta, lkUriDnsbl},   {"urirhsbl", rkMeta, lkUriRhsbl}, {"urirhssub", rkMeta, lkUriRhssub},
  };
  for (const TRuleDirective& rule : kRules) {
    if (directive == rule.Name) {
      DefineRule(rules, rule.Kind, rule.Lookup, first, rest);
      return;
    }
  }

  TSASettings& s = rules.Settings;
  // Example: "score FOO 2" before "body FOO /x/" finds no rule now, and takes effect when
  // ApplyDeferredLines replays it.
  if (directive == "describe" || directive == "score" || directive == "tflags") {
    // Kept for the complete set; a rule defined already shows it at once.
    const std::string name = Cut(first, kSARuleNameLength);
    rules.Deferred.push_back(TSADeferredLine{directive, name, std::string(rest)});
    if (directive == "describe") {
      const int slot = FindSpamAssassinRule(rules, name);
      if (slot >= 0) rules.Rules[static_cast<std::size_t>(slot)].Description = Cut(rest, kSADescriptionLength);
    } else if (directive == "score") {
      SetScores(rules, name, rest);
    } else {
      ApplyTFlags(rules, name, rest);
    }
  } else if (directive == "enable_compat") {
    // Words are kept as written; CanDo compares them exactly.
    for (const std::string& word : Words(afterDirective)) rules.CompatSwitches.push_back(word);
  } else if (directive == "required_hits") {
    s.RequiredHits = StrToFloatNum(first);
  } else if (directive == "use_bayes") {
    s.UseBayes = ReadsAsOne(first);
  } else if (directive == "fold_headers") {
    s.FoldHeaders = ReadsAsOne(first);
  } else if (directive == "subject_tag") {
    // Keeps everything after the directive, blanks inside it too.
    s.SubjectTag = std::string(afterDirective);
  } else if (directive == "rewrite_subject") {
    s.RewriteSubject = ReadsAsOne(first);
  } else if (directive == "report_safe") {
    s.ReportSafe = static_cast<std::int32_t>(StrToNum(first));
  } else if (directive == "bayes_auto_learn") {
    s.AutoLearn = ReadsAsOne(first);
  } else if (directive == "bayes_auto_learn_threshold_nonspam") {
    s.AutoLearnThresholdNonSpam = StrToFloatNum(first);
  } else if (directive == "bayes_auto_learn_threshold_spam") {
    s.AutoLearnThresholdSpam = StrToFloatNum(first);
  } else if (directive == "ok_locales") {
    SetLocales(rules, afterDirective);
  } else if (directive == "use_rbl") {
    s.UseRBL = ReadsAsOne(first);
  } else if (directive == "use_spf") {
    s.UseSPF = ReadsAsOne(first);
  } else if (directive == "use_surbl") {
    s.UseSURBL = ReadsAsOne(first);
  } else if (directive == "use_domainkeys") {
    s.UseDomainKeys = ReadsAsOne(first);
  } else if (directive == "whitelist_from") {
    AddListEntries(rules, afterDirective, lsWhitelist, true);
  } else if (directive == "unwhitelist_from" || directive == "unblacklist_from") {
    RemoveListEntries(rules, afterDirective);
  } else if (directive == "blacklist_from") {
    AddListEntries(rules, afterDirective, lsBlacklist, true);
  } else if (directive == "whitelist_to") {
    AddListEntries(rules, afterDirective, lsWhitelist, false);
  } else if (directive == "more_spam_to") {
    AddListEntries(rules, afterDirective, lsMoreSpam, false);
  } else if (directive == "all_spam_to") {
    AddListEntries(rules, afterDirective, lsAllSpam, false);
  } else if (directive == "blacklist_to") {
    AddListEntries(rules, afterDirective, lsBlacklist, false);
  } else if (directive == "clear_headers") {
    rules.AddHeaders.clear();
  } else if (directive == "add_header" || directive == "remove_header") {
    // Example: "add_header spam Flag _YESNO_" gives kind 0, name "Flag" and text "_YESNO_".
    // remove_header marks each header of that kind and name as removed.
    std::string_view words = rest;
    const std::string name = NextWord(words);
    const std::uint8_t kind = HeaderKind(first);
    if (directive == "add_header") {
      rules.AddHeaders.push_back(TSAAddHeader{kind, name, std::string(words), 0});
    } else {
      for (TSAAddHeader& header : rules.AddHeaders)
        if (header.Kind == kind && header.HeaderName == name) header.Removed = 1;
    }
  } else if (directive == "clear_trusted_networks") {
    rules.TrustedNetworks.clear();
  } else if (directive == "trusted_networks") {
    // trusted_networks adds to the list; only clear_trusted_networks empties it.
    for (const std::string& word : Words(afterDirective)) rules.TrustedNetworks.push_back(NormaliseNetwork(word));
  } else if (directive == "clear_report_template") {
    rules.ReportTemplate.clear();
  } else if (directive == "report_contact") {
    s.ReportContact = first;
  } else if (directive == "report") {
    std::string report = Trim(afterDirective);
    // A quoted line loses its first and last character, and a lone quote gives an empty line. Each
    // report line ends in CR LF.
    if (!report.empty() && report[0] == '"') report = report.size() >= 2 ? report.substr(1, report.size() - 2) : "";
    rules.ReportTemplate += report + "\r\n";
  } else {
    // Unknown directives are counted by name and otherwise ignored.
    ++rules.Skipped[directive];
  }
}

void ParseSpamAssassinText(TSARuleSet& rules, std::string_view text) {
  // Clearing before and after each text keeps an unclosed "if" in one file from hiding the lines
  // of the next.
  rules.Conditions.clear();
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    ParseSpamAssassinLine(rules, line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  rules.Conditions.clear();
}

namespace {

// The readable texts of the regular files that match the pattern, in name
// order, each handed to `read`; true when one was read.
template <typename TRead>
bool ReadMatchingFiles(const std::string& filePattern, TRead read) {
  // The folder is what comes before the last "/", or the current folder when there is none. The
  // rest is the mask for MatchesName. An error while listing ends the list, and a file that cannot
  // be read is skipped.
  const std::string native = NativePath(filePattern);
  const std::size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
  const std::string mask = slash == std::string::npos ? native : native.substr(slash + 1);
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string name = it->path().filename().string();
    if (MatchesName(name, mask)) names.push_back(name);
  }
  // Files are read in byte order of their names, so a later file's score and settings lines
  // override an earlier one's.
  std::sort(names.begin(), names.end());
  bool any = false;
  for (const std::string& name : names) {
    bool ioError = false;
    const std::string text = LoadFileToString(folder + name, false, &ioError);
    if (ioError) continue;
    read(text);
    any = true;
  }
  return any;
}

}  // namespace

// FilesRead counts each file that was read.
bool LoadRuleFiles(TSARuleSet& rules, const std::string& filePattern) {
  return ReadMatchingFiles(filePattern, [&rules](const std::string& text) {
    ParseSpamAssassinText(rules, text);
    ++rules.FilesRead;
  });
}

// Only enable_compat lines count here; every other line, conditionals too, is ignored. Their
// switches are set before the .cf files are read, so "can(...compat_...)" in those files sees
// them.
bool LoadRulePreFiles(TSARuleSet& rules, const std::string& filePattern) {
  return ReadMatchingFiles(filePattern, [&rules](const std::string& text) {
    for (const std::string& raw : SplitLines(text)) {
      std::string line = StripRuleComment(raw.substr(0, std::min(raw.size(), kSAMaxLineLength)));
      std::replace(line.begin(), line.end(), '\t', ' ');
      std::string_view rest = line;
      const std::string directive = LowerCase(NextWord(rest));
      if (directive == "enable_compat")
        for (const std::string& word : Words(rest)) rules.CompatSwitches.push_back(word);
    }
  });
}

// Order matters. Deferred lines settle scores and flags, defaults fill a RequiredHits of 0 with
// 3.0 and an empty subject tag, meta rules compile only once every rule exists, and the prefilter
// is built last. Running it again on a finished set gives the same set.
void ApplyLoadDefaults(TSARuleSet& rules) {
  ApplyDeferredLines(rules);
  if (rules.Settings.RequiredHits == 0) rules.Settings.RequiredHits = 3.0;
  if (rules.Settings.SubjectTag.empty()) rules.Settings.SubjectTag = kSADefaultSubjectTag;
  CompileMetaRules(rules);
  BuildRulePrefilter(rules);
}

// Never null: an empty set is made on first use. A caller keeps the set it got even when a later
// load swaps in another.
std::shared_ptr<const TSARuleSet> SpamAssassinRules() {
  TRuleState& state = SpamAssassinState();
  std::lock_guard guard(state.lock);
  if (!state.current) state.current = std::make_shared<const TSARuleSet>();
  return state.current;
}

// A null set is replaced by an empty one, so SpamAssassinRules always has a set to hand out.
void SetSpamAssassinRules(std::shared_ptr<const TSARuleSet> rules) {
  TRuleState& state = SpamAssassinState();
  std::lock_guard guard(state.lock);
  state.current = rules ? std::move(rules) : std::make_shared<const TSARuleSet>();
}

// With checkDate and an unchanged stamp of local.cf, no file is read: the current set is copied,
// its load defaults are run again and the copy is published. Otherwise a fresh set is built from
// the files and replaces the current one. Both ways return true.
bool LoadSpamAssassinRules(const std::string& rawFolder, bool checkDate, bool skipCustom) {
  TRuleState& state = SpamAssassinState();
  std::lock_guard load(state.loadLock);
  const std::string folder = IncludeSlash(rawFolder);
  if (checkDate) {
    const TFileStamp stamp = FileStampOf(folder + "local.cf");
    std::lock_guard guard(state.lock);
    // The first load always reads: a folder without local.cf still has its
    // rules.
    const bool unchanged = state.stampKnown && stamp == state.stamp;
    // The stamp is stored before the files are read, so the next checked load compares with this
    // one.
    state.stampKnown = true;
    state.stamp = stamp;
    if (unchanged) {
      if (!state.current) state.current = std::make_shared<const TSARuleSet>();
      // A copy, so callers still scoring with the old set see no change while it is redone.
      auto copy = std::make_shared<TSARuleSet>(*state.current);
      ApplyLoadDefaults(*copy);
      state.current = std::move(copy);
      return true;
    }
  }
  auto rules = std::make_shared<TSARuleSet>();
  LoadRulePreFiles(*rules, folder + "*.pre");
  // The groups 1 to 9 load in that order, each sorted by name, then the custom files, and local.cf
  // last, so its lines win.
  for (char digit = '1'; digit <= '9'; ++digit) LoadRuleFiles(*rules, folder + digit + "*.cf");
  if (!skipCustom) LoadRuleFiles(*rules, folder + "custom\\*.*");
  LoadRuleFiles(*rules, folder + "local.cf");
  ApplyLoadDefaults(*rules);
  SetSpamAssassinRules(std::move(rules));
  return true;
}

// An empty set is published, and the forgotten stamp makes the next checked load read the files
// again.
void ResetSpamAssassinRules() {
  TRuleState& state = SpamAssassinState();
  std::lock_guard load(state.loadLock);
  std::lock_guard guard(state.lock);
  state.current = std::make_shared<const TSARuleSet>();
  state.stampKnown = false;
  state.stamp = TFileStamp{};
}

// Published as a changed copy. A full load builds a new set from the files, so these values do not
// carry over into it; a load with an unchanged stamp copies the current set and keeps them.
void SetSpamAssassinEngineValues(const std::string& hostName, double maxScore, bool useBayes) {
  TRuleState& state = SpamAssassinState();
  std::lock_guard load(state.loadLock);
  std::lock_guard guard(state.lock);
  auto copy = std::make_shared<TSARuleSet>(state.current ? *state.current : TSARuleSet{});
  copy->Settings.HostName = hostName;
  copy->Settings.MaxScore = maxScore;
  copy->Settings.UseBayes = useBayes;
  state.current = std::move(copy);
}
