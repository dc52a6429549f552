/*
 * Scores a message against rules in the manner of SpamAssassin rule files. ParseSpamMessage fills
 * a TSAMessageRecord with the header block and its lower-case copy, the text and HTML bodies, the
 * paragraph body text, a URI list, the message-id text, the parsed Date and the stored file's full
 * text. ScoreSpamAssassinWith then sets HitFlags for each scored non-meta rule (pattern, header
 * existence or registered eval test), derives meta rule hits from those flags, and sums the scores
 * of the hits. TMetaTranslator turns meta expressions into the prExpr language, and
 * CompileMetaRules compiles them, tabulating small ones. Eval tests sit in a copy-on-write map
 * under a mutex, and every pattern run holds one global lock.
 */
#include "antispam/SpamAssassinProcessUnit.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <map>
#include <optional>
#include <mutex>
#include <set>

#include "antispam/SpamEngineServices.h"
#include "antispam/SpamRulePrefilter.h"
#include "contentfilter/expression/prExpr.h"
#include "foundation/CivilDate.h"
#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RegexUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeParts.h"
#include "foundation/mime/MimeUnit.h"
#include "foundation/mime/MimeWeb.h"

namespace {

// Every run of a compiled pattern happens under this one lock.
std::mutex& RegexRunLock() {
  // A function-local static, created on first use and shared by every thread.
  static std::mutex lock;
  return lock;
}

using TEvalTable = std::map<std::string, TSAEvalTest>;

// The eval-test map is never edited in place. A registration swaps in a new map, so a caller that
// already took the pointer keeps a consistent table.
struct TSeams {
  std::mutex lock;
  std::shared_ptr<const TEvalTable> evalTests = std::make_shared<const TEvalTable>();
};

TSeams& Seams() {
  static TSeams seams;
  return seams;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Zero or a negative limit means no cut.
void CutTo(std::string& text, std::int32_t maxBytes) {
  if (maxBytes > 0 && text.size() > static_cast<std::size_t>(maxBytes)) text.resize(static_cast<std::size_t>(maxBytes));
}

// The limit is passed to GetMessageText (0 for none) and applied again afterwards.
std::string PartText(const std::string& file, std::string_view type, std::int32_t maxBytes) {
  std::string text;
  std::size_t position = 0;
  GetMessageText(file, text, maxBytes > 0 ? static_cast<std::size_t>(maxBytes) : 0, nullptr, type, position);
  CutTo(text, maxBytes);
  return text;
}

// Removes the "X-Spam-" headers an earlier marking left in the file.
void RemoveOldMarking(const std::string& file, const std::string& headerBlock) {
  // Names are gathered in lower case into a set, so each marked header is removed once even when
  // it occurs several times. Each removal uses the file as both source and target.
  std::set<std::string> names;
  std::size_t at = 0;
  while (at < headerBlock.size()) {
    std::size_t end = headerBlock.find('\n', at);
    if (end == std::string::npos) end = headerBlock.size();
    const std::string_view line = std::string_view(headerBlock).substr(at, end - at);
    const std::size_t colon = line.find(':');
    // size >= 7 keeps substr(0, 7) a full seven bytes for the prefix comparison.
    if (colon != std::string_view::npos && line.size() >= 7 && SameText(line.substr(0, 7), kSAHeaderPrefix))
      names.insert(LowerCase(line.substr(0, colon)));
    at = end + 1;
  }
  for (const std::string& name : names) {
    std::string written;
    RemoveHeaderFromFile(file, name + ": ", file, written);
  }
}

bool IsUriEnd(char c) { return c == '\n' || c == ' ' || c == '"' || c == '<'; }

// Each occurrence of each scheme is taken up to a line feed, blank, quote or '<'. It is trimmed,
// URL-decoded and listed on its own CRLF line, grouped by scheme in the order shown.
std::string FindUris(const std::string& raw) {
  std::string list;
  for (const char* prefix : {"https://", "http://", "ftp://", "mailto:"}) {
    // Searching on from at + 1 finds every occurrence, including one inside an earlier URI.
    for (std::size_t at = raw.find(prefix); at != std::string::npos; at = raw.find(prefix, at + 1)) {
      std::size_t end = at;
      while (end < raw.size() && !IsUriEnd(raw[end])) ++end;
      list += UrlDecode(Trim(std::string_view(raw).substr(at, end - at))) + "\r\n";
    }
  }
  if (list.empty()) {
    const std::size_t www = raw.find("www");
    if (www != std::string::npos) {
      const std::size_t lineEnd = raw.find('\n', www);
      std::string host = raw.substr(www, lineEnd == std::string::npos ? std::string::npos : lineEnd - www);
      const std::size_t stop = host.find_first_of(" \"/");
      if (stop != std::string::npos) host.resize(stop);
      host = Trim(host);
      const std::size_t dot = host.rfind('.');
      if (dot != std::string::npos && host.size() - dot - 1 >= 2) list += "http://" + host + "\r\n";
    }
  }
  return list;
}

// Body rules see the text as paragraphs, one per line, as the rule files
// expect: a line break followed by blank space and another line break ends
// a paragraph; inside one, every run of blanks and line breaks is one blank.
// So "^" and "$" (multi-line patterns) stand at a paragraph's start and
// end. The text never grows.
std::string BodyParagraphs(std::string_view raw) {
  // Line ends are LF alone.
  std::string text;
  text.reserve(raw.size());
  // A CR directly before LF is dropped. A lone CR is kept and later folded as a blank.
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (raw[i] != '\r' || i + 1 >= raw.size() || raw[i + 1] != '\n') text += raw[i];
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  // isSpace also admits form feed and isBlank does not. A form feed between two line breaks still
  // counts toward a paragraph end, but elsewhere it is copied as text.
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v'; };
  std::string out;
  out.reserve(text.size());
  bool blankRun = false;
  // For "a\n \nb", the line feed at 1 starts a space holding two breaks, so out gets one "\n" and
  // i jumps past the second; the result is "a\nb". For "a\nb" there is one break, so the LF is
  // folded to a blank and the result is "a b".
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      // The space that follows, up to its last line break: a paragraph end
      // when it holds two line breaks.
      std::size_t last = i;
      int breaks = 0;
      for (std::size_t j = i; j < text.size() && isSpace(text[j]); ++j) {
        if (text[j] == '\n') {
          last = j;
          ++breaks;
        }
      }
      if (breaks >= 2) {
        out += '\n';
        blankRun = false;
        i = last + 1;
        continue;
      }
    }
    if (isBlank(c)) {
      if (!blankRun) out += ' ';
      blankRun = true;
    } else {
      out += c;
      blankRun = false;
    }
    ++i;
  }
  return out;
}

bool SpamAssassinProcessWholeNumber(const std::string& text, std::int64_t& value) { return ParseWholeNumber(text, value); }

bool RunPattern(const TSAFilter& rule, const std::string& text) {
  if (!rule.Compiled || text.empty()) return false;
  std::lock_guard guard(RegexRunLock());
  const TRegexProgram* program = rule.Compiled->Program();
  // Only an answer of exactly 1 counts as a match. The compiled program form is used when the rule
  // has one.
  return program ? RegexExecuteProgram(*program, text) == 1 : RegexExecute(rule.Compiled->Handle(), text) == 1;
}

}  // namespace

void RegisterSpamEvalTest(const std::string& name, TSAEvalTest test) {
  TSeams& seams = Seams();
  std::lock_guard guard(seams.lock);
  // Copy, change, then publish. An empty test removes the name rather than storing an empty entry.
  auto table = std::make_shared<TEvalTable>(*seams.evalTests);
  if (test)
    (*table)[name] = std::move(test);
  else
    table->erase(name);
  seams.evalTests = std::move(table);
}

TSAEvalTest FindSpamEvalTest(const std::string& name) {
  std::shared_ptr<const TEvalTable> table;
  {
    TSeams& seams = Seams();
    std::lock_guard guard(seams.lock);
    // Only the pointer copy happens under the lock; the search runs on the snapshot.
    table = seams.evalTests;
  }
  const auto found = table->find(name);
  return found == table->end() ? TSAEvalTest() : found->second;
}

int ChooseScoreSet(const TSASettings& settings) {
  // Bit 0 is for network lists and bit 1 for Bayes: RBL and Bayes on give set 3, Bayes alone 2,
  // neither 0.
  return ((settings.UseRBL || settings.UseSURBL) ? 1 : 0) | (settings.UseBayes ? 2 : 0);
}

// Words are split on blanks and read by position: day, month name, year, time and zone are words 1
// to 5, and the first word is ignored. Any failure gives 0.
std::int64_t ParseRuleDate(const std::string& value) {
  std::vector<std::string> words;
  std::string_view rest = value;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find(' ');
    words.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  if (words.size() < 6) return 0;
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  unsigned month = 1;
  // An unrecognised month name leaves January.
  for (unsigned i = 0; i < 12; ++i)
    if (LowerCase(words[2]) == kMonths[i]) month = i + 1;
  std::int64_t day = 0, year = 0, zone = 0, hour = 0, minute = 0, second = 0;
  if (!SpamAssassinProcessWholeNumber(words[1], day) || !SpamAssassinProcessWholeNumber(words[3], year) || !SpamAssassinProcessWholeNumber(words[5], zone)) return 0;
  // A zone is four digits (hhmm); anything wider is no date, and would
  // overflow the arithmetic below.
  if (zone < -9999 || zone > 9999) return 0;
  const std::string& time = words[4];
  const std::size_t c1 = time.find(':');
  const std::size_t c2 = c1 == std::string::npos ? std::string::npos : time.find(':', c1 + 1);
  if (c2 == std::string::npos || !SpamAssassinProcessWholeNumber(time.substr(0, c1), hour) ||
      !SpamAssassinProcessWholeNumber(time.substr(c1 + 1, c2 - c1 - 1), minute) || !SpamAssassinProcessWholeNumber(time.substr(c2 + 1), second))
    return 0;
  // February allows 29 here; the leap-year test below rejects it in other years.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || day < 1 || day > kDays[month - 1] || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60)
    return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return 0;
  // Only the zone's whole hours are applied: +0530 gives 5 and -0130 gives -1, with the minutes
  // dropped.
  const std::int64_t zoneHours = zone / 100;
  // DaysFromCivil's day count times 86400, plus the time of day, less the zone offset in seconds.
  return DaysFromCivil(year, month, static_cast<unsigned>(day)) * 86400 + hour * 3600 + minute * 60 + second -
         zoneHours * 3600;
}

std::string GetRuleHeader(TSAMessageRecord& record, const std::string& headerSpec) {
  // The pseudo-headers return whole texts, and ToCc joins the To and Cc values. Those two go
  // through the cache, but ToCc itself does not.
  if (headerSpec == "ALL") return record.HeaderBlock;
  if (headerSpec == "MESSAGEID") return record.MessageIdText;
  if (headerSpec == "ToCc") return GetRuleHeader(record, "To") + "\r\n" + GetRuleHeader(record, "Cc");
  const auto cached = record.HeaderCache.find(headerSpec);
  if (cached != record.HeaderCache.end()) return cached->second;

  // ":addr" and ":raw" are found anywhere in the spec. The name is the text up to and including
  // the first colon, so "Content-Type:raw" searches for "\ncontent-type:"; a spec without a colon
  // gets one appended.
  const bool addr = headerSpec.find(":addr") != std::string::npos;
  const bool raw = headerSpec.find(":raw") != std::string::npos;
  std::string name = headerSpec;
  const std::size_t colon = name.find(':');
  if (colon == std::string::npos)
    name += ':';
  else
    name.resize(colon + 1);
  const std::string needle = "\n" + LowerCase(name);
  std::string value;
  // The lower-case copy is searched and the value is then read at that offset in HeaderBlock. Only
  // the first occurrence of the header is used. The "\r\n" put in front of the block lets the
  // first header match too.
  const std::size_t found = record.LowerHeaderBlock.find(needle);
  if (found != std::string::npos) {
    const std::string& block = record.HeaderBlock;
    std::size_t at = found + needle.size();
    if (at < block.size() && block[at] == ' ') ++at;
    std::size_t end = block.find('\n', at);
    value = Trim(std::string_view(block).substr(at, end == std::string::npos ? std::string::npos : end - at));
    // A following line that starts with a blank or tab continues the value, joined by one blank
    // after trimming.
    while (end != std::string::npos && end + 1 < block.size() && (block[end + 1] == ' ' || block[end + 1] == '\t')) {
      const std::size_t from = end + 1;
      end = block.find('\n', from);
      const std::string line =
          Trim(std::string_view(block).substr(from, end == std::string::npos ? std::string::npos : end - from));
      value += " " + line;
    }
    if (!raw && value.find("=?") != std::string::npos) value = DecodeEncodedWords(value);
    if (addr) value = ExtractAddress(value, true);
  }
  // A missing header is cached as an empty value too, so it is searched for only once per message.
  record.HeaderCache.emplace(headerSpec, value);
  return value;
}

bool ParseSpamMessage(const std::string& messageFile, TSAMessageRecord& record, const TSAScoreContext& context) {
  // The rules are taken before the record is reset, so a caller's rule set survives the reset;
  // without one the global set is used.
  std::shared_ptr<const TSARuleSet> rules = record.Rules ? record.Rules : SpamAssassinRules();
  record = TSAMessageRecord{};
  record.Rules = rules;
  std::string lines;
  // When the header block cannot be read, false is returned and the record stays reset, holding
  // only its rules.
  if (!ReadHeaderBlock(messageFile, lines)) return false;
  record.MessageFile = messageFile;
  record.Context = context;
  record.HitFlags.assign(rules->Rules.size(), 0);
  record.HeaderBlock = "\r\n" + lines;
  record.LowerHeaderBlock = LowerCase(record.HeaderBlock);
  // The old marking is removed from the file only; HeaderBlock keeps the lines already read.
  if (record.LowerHeaderBlock.find("\nx-spam-") != std::string::npos) RemoveOldMarking(messageFile, lines);

  record.RelayAddress = context.RelayAddress;

  std::string contentType = LowerCase(Trim(GetRuleHeader(record, "Content-Type:raw")));
  const std::size_t semicolon = contentType.find(';');
  if (semicolon != std::string::npos) contentType = Trim(contentType.substr(0, semicolon));
  const std::size_t slash = contentType.find('/');
  const std::string mainType = contentType.substr(0, slash);
  const std::string subType = slash == std::string::npos ? std::string() : contentType.substr(slash + 1);
  // multipart reads both the HTML and the plain part, text/html only the HTML, and anything else
  // only the plain part. A type with parameters, such as "multipart/mixed; boundary=...", is first
  // cut at the ';'.
  if (mainType == "multipart" || subType == "html")
    record.HtmlBody = PartText(messageFile, "text/html", context.MaxBodyBytes);
  if (subType != "html") record.TextBody = PartText(messageFile, "", context.MaxBodyBytes);

  // The blank lines put subject, text and HTML text into separate paragraphs.
  record.BodyText =
      BodyParagraphs(GetRuleHeader(record, "Subject") + "\n\n" + record.TextBody + "\n\n" + HtmlToText(record.HtmlBody));
  record.RawBodyText = record.TextBody + "\r\n" + record.HtmlBody;
  record.UriList = FindUris(record.RawBodyText);
  record.MessageIdText =
      Trim(GetRuleHeader(record, "Message-Id") + "\r\n" + GetRuleHeader(record, "Resent-Message-Id"));
  record.MessageDate = ParseRuleDate(GetRuleHeader(record, "Date"));
  record.CurrentTime =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();

  // What full rules test: the stored message, header and body, as far as
  // the body limit reaches.
  std::ifstream file(NativePath(messageFile), std::ios::binary | std::ios::ate);
  if (file) {
    const std::streamoff size = file.tellg();
    std::size_t limit = size > 0 ? static_cast<std::size_t>(size) : 0;
    // Reads at most the header block, two bytes and MaxBodyBytes. A 1000-byte header block with a
    // limit of 50000 reads at most 51002 bytes, and the result is cut to what was actually read.
    if (context.MaxBodyBytes > 0)
      limit = std::min(limit, lines.size() + 2 + static_cast<std::size_t>(context.MaxBodyBytes));
    record.FullText.resize(limit);
    file.seekg(0);
    file.read(record.FullText.data(), static_cast<std::streamsize>(limit));
    record.FullText.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
  }
  return true;
}

namespace {

// Reads a meta rule's expression (names, numbers, parentheses, "!", unary
// "-", "*", "/", "+", "-", the comparisons, "&&" and "||", with the rule
// files' precedence) and writes it in the expression language, fully
// parenthesised: truth tests become Boolean ("x <> 0"), and a Boolean used
// as a number becomes 0 or 1.
class TMetaTranslator {
 public:
  TMetaTranslator(std::string_view text, const std::function<std::string(std::string_view)>& names)
      : text_(text), names_(names) {}

  // The whole input must be consumed, and any failure yields an empty string. With names giving R3
  // and R7, "A && !B" becomes "INTEGER(((R3 <> 0) AND (NOT (R7 <> 0))))".
  std::string Translate() {
    Next();
    TTerm root = Or(0);
    if (failed_ || token_ != End) return {};
    return AsNumber(root);
  }

 private:
  struct TTerm {
    std::string Text;
    bool Boolean = false;
  };
  enum TToken { End, Name, Number, Op, Bad };

  static std::string AsNumber(const TTerm& t) { return t.Boolean ? "INTEGER(" + t.Text + ")" : t.Text; }
  static std::string AsBoolean(const TTerm& t) { return t.Boolean ? t.Text : "(" + t.Text + " <> 0)"; }

  // Names start with a letter or underscore; numbers are digits and dots. Operators are tried in
  // list order, two-character ones first, so ">=" is never read as ">". An unknown character
  // becomes a one-character Bad token, which the parser rejects.
  void Next() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    if (at_ >= text_.size()) {
      token_ = End;
      return;
    }
    const char c = text_[at_];
    const std::size_t from = at_;
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) ++at_;
      token_ = Name;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.')) ++at_;
      token_ = Number;
    } else {
      static const char* const kOps[] = {"||", "&&", "==", "!=", ">=", "<=", "!", ">", "<",
                                         "+",  "-",  "*",  "/",  "(",  ")"};
      token_ = Bad;
      for (const char* op : kOps) {
        if (text_.substr(at_).rfind(op, 0) == 0) {
          at_ += std::char_traits<char>::length(op);
          token_ = Op;
          break;
        }
      }
      if (token_ == Bad) ++at_;
    }
    word_ = text_.substr(from, at_ - from);
  }

  bool IsOp(std::string_view op) const { return token_ == Op && word_ == op; }

  TTerm Fail() {
    failed_ = true;
    return {"0", false};
  }

  // depth grows only at unary operators and parentheses. Unary fails beyond 64 levels, which
  // bounds the recursion on deeply nested input.
  TTerm Or(int depth) {
    TTerm left = And(depth);
    while (!failed_ && IsOp("||")) {
      Next();
      const TTerm right = And(depth);
      left = {"(" + AsBoolean(left) + " OR " + AsBoolean(right) + ")", true};
    }
    return left;
  }
  TTerm And(int depth) {
    TTerm left = Compare(depth);
    while (!failed_ && IsOp("&&")) {
      Next();
      const TTerm right = Compare(depth);
      left = {"(" + AsBoolean(left) + " AND " + AsBoolean(right) + ")", true};
    }
    return left;
  }
  // At most one comparison per level. In "a < b < c" the second "<" is left over, and Translate
  // fails because the input has not reached End.
  TTerm Compare(int depth) {
    TTerm left = Sum(depth);
    static const std::pair<const char*, const char*> kCompare[] = {{"==", "="}, {"!=", "<>"}, {">=", ">="},
                                                                   {"<=", "<="}, {">", ">"},   {"<", "<"}};
    for (const auto& [meta, ours] : kCompare) {
      if (failed_ || !IsOp(meta)) continue;
      Next();
      const TTerm right = Sum(depth);
      return {"(" + AsNumber(left) + " " + ours + " " + AsNumber(right) + ")", true};
    }
    return left;
  }
  TTerm Sum(int depth) {
    TTerm left = Product(depth);
    while (!failed_ && (IsOp("+") || IsOp("-"))) {
      const std::string op(word_);
      Next();
      const TTerm right = Product(depth);
      // Arithmetic gives a number, so a Boolean operand is turned into 0 or 1 first.
      left = {"(" + AsNumber(left) + " " + op + " " + AsNumber(right) + ")", false};
    }
    return left;
  }
  TTerm Product(int depth) {
    TTerm left = Unary(depth);
    while (!failed_ && (IsOp("*") || IsOp("/"))) {
      const std::string op(word_);
      Next();
      const TTerm right = Unary(depth);
      left = {"(" + AsNumber(left) + " " + op + " " + AsNumber(right) + ")", false};
    }
    return left;
  }
  TTerm Unary(int depth) {
    if (depth > 64) return Fail();
    if (IsOp("!")) {
      Next();
      return {"(NOT " + AsBoolean(Unary(depth + 1)) + ")", true};
    }
    if (IsOp("-") || IsOp("+")) {
      const std::string op(word_);
      Next();
      return {"(" + op + AsNumber(Unary(depth + 1)) + ")", false};
    }
    return Primary(depth);
  }
  // A name is replaced by whatever the names callback returns; any other token here fails.
  TTerm Primary(int depth) {
    if (token_ == Name) {
      std::string value = names_(word_);
      Next();
      return {std::move(value), false};
    }
    if (token_ == Number) {
      const std::string value(word_);
      Next();
      return {value, false};
    }
    if (IsOp("(")) {
      Next();
      TTerm inner = Or(depth + 1);
      if (!IsOp(")")) return Fail();
      Next();
      return inner;
    }
    return Fail();
  }

  std::string_view text_;
  // A reference, so the callback must outlive the translator; MetaExpressionText keeps both within
  // one call.
  const std::function<std::string(std::string_view)>& names_;
  std::size_t at_ = 0;
  TToken token_ = End;
  std::string_view word_;
  bool failed_ = false;
};

// A meta rule that reads at most this many rules keeps its answers in a
// table (at most 256 entries).
constexpr std::size_t kMetaTableSlots = 8;

// The hit flags a compiled meta rule reads: those of the message being
// scored on this thread.
thread_local const std::vector<std::uint8_t>* tMetaHits = nullptr;

// "RULES.R<slot>" of a compiled meta rule: the hit count of the rule in that
// slot of the current message (0 while compiling).
class TMetaHitsObject final : public prExpr::TExprObject {
 public:
  std::string ClassName() const override { return "TSARuleHits"; }
  std::optional<prExpr::TPropertyValue> Property(std::string_view name) const override {
    // Only "R" followed by digits is a property, and the guard stops the number from overflowing
    // on a long digit string. A slot past the flags, or no flags set on this thread, reads 0.
    if (name.size() < 2 || name[0] != 'R') return std::nullopt;
    std::size_t slot = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9' || slot > 100000000) return std::nullopt;
      slot = slot * 10 + static_cast<std::size_t>(c - '0');
    }
    prExpr::TPropertyValue value;
    value.Kind = prExpr::TPropertyKind::Integer;
    value.Ordinal = tMetaHits && slot < tMetaHits->size() && (*tMetaHits)[slot] ? 1 : 0;
    return value;
  }
};

}  // namespace

std::string MetaExpressionText(std::string_view expression, const std::function<std::string(std::string_view)>& names) {
  return TMetaTranslator(expression, names).Translate();
}

// Interprets the expression without compiling. Each rule name becomes the literal 1 or 0 from
// HitFlags and an unknown name becomes 0. An empty or untranslatable expression is a miss.
bool MetaRuleHits(const TSAMessageRecord& record, std::string_view expression) {
  if (Trim(expression).empty() || !record.Rules) return false;
  const TSARuleSet& rules = *record.Rules;
  // A rule name stands for its hit count (1 or 0): true when above zero.
  const std::string text = MetaExpressionText(expression, [&](std::string_view name) {
    const int slot = FindSpamAssassinRule(rules, name);
    return std::string(slot >= 0 && static_cast<std::size_t>(slot) < record.HitFlags.size() &&
                               record.HitFlags[static_cast<std::size_t>(slot)]
                           ? "1"
                           : "0");
  });
  return !text.empty() && prExpr::ExpressionReadsTrue(text);
}

void CompileMetaRules(TSARuleSet& rules) {
  static const auto hits = std::make_shared<const TMetaHitsObject>();
  const prExpr::TIdentifierCallback callback = [](const std::string& identifier,
                                                  const std::vector<prExpr::TValueNode>& parameters) {
    // Only the identifier RULES without parameters resolves, to the one shared hits object.
    return identifier == "RULES" && parameters.empty() ? prExpr::MakeObjectValue(hits) : prExpr::TValueNode();
  };
  // A scratch set of hit flags, all zero between rules; it stands in for a message's flags while
  // the tables are built.
  std::vector<std::uint8_t> flags(rules.Rules.size(), 0);
  for (TSAFilter& rule : rules.Rules) {
    // Earlier compiled state is dropped first, so a rule that no longer compiles falls back to
    // MetaRuleHits.
    rule.CompiledMeta.reset();
    rule.MetaSlots.clear();
    rule.MetaTable.clear();
    if (rule.Kind != rkMeta || rule.LookupKind != lkNone || Trim(rule.Text).empty()) continue;
    std::vector<std::uint32_t> slots;
    // Each known name becomes RULES.R<slot> and an unknown one the literal 0. Slots are recorded
    // once each, in order of first use.
    const std::string text = MetaExpressionText(rule.Text, [&](std::string_view name) {
      const int slot = FindSpamAssassinRule(rules, name);
      if (slot < 0) return std::string("0");
      if (std::find(slots.begin(), slots.end(), std::uint32_t(slot)) == slots.end()) slots.push_back(std::uint32_t(slot));
      return "RULES.R" + std::to_string(slot);
    });
    if (text.empty()) continue;
    auto compiled = std::make_shared<prExpr::TCompiledExpression>(prExpr::CompileExpression(text, callback));
    if (!compiled->Ok()) continue;
    rule.CompiledMeta = std::move(compiled);
    // The expression reads nothing but those hits, so its answer for each
    // combination of them is its answer on any message: worked out here
    // once, it is looked up per message instead of evaluated.
    if (slots.size() > kMetaTableSlots) continue;
    // Bit i of a combination is the hit of slots[i]. With slots {3, 7}, combination 2 means rule 3
    // missed and rule 7 hit; that table has four entries, and eight slots give at most 256.
    std::vector<std::uint8_t> table(std::size_t(1) << slots.size(), 0);
    tMetaHits = &flags;
    for (std::size_t combination = 0; combination < table.size(); ++combination) {
      for (std::size_t i = 0; i < slots.size(); ++i) flags[slots[i]] = (combination >> i) & 1;
      const prExpr::TReading<std::int32_t> reading = rule.CompiledMeta->AsInteger();
      table[combination] = reading.Ok() && reading.Value > 0;
    }
    tMetaHits = nullptr;
    // The touched scratch flags are cleared so the next rule's table starts from zeros.
    for (std::uint32_t slot : slots) flags[slot] = 0;
    rule.MetaSlots = std::move(slots);
    rule.MetaTable = std::move(table);
  }
}

bool CompiledMetaHits(const TSAMessageRecord& record, const TSAFilter& rule) {
  if (!rule.CompiledMeta) return MetaRuleHits(record, rule.Text);
  if (!rule.MetaTable.empty()) {
    std::size_t combination = 0;
    // The combination is built with the table's bit order; a slot beyond HitFlags counts as a
    // miss.
    for (std::size_t i = 0; i < rule.MetaSlots.size(); ++i) {
      const std::size_t slot = rule.MetaSlots[i];
      if (slot < record.HitFlags.size() && record.HitFlags[slot]) combination |= std::size_t(1) << i;
    }
    return rule.MetaTable[combination] != 0;
  }
  // Without a table, the expression reads this message's flags through the thread-local pointer,
  // which is cleared again right after.
  tMetaHits = &record.HitFlags;
  const prExpr::TReading<std::int32_t> reading = rule.CompiledMeta->AsInteger();
  tMetaHits = nullptr;
  return reading.Ok() && reading.Value > 0;
}

bool RuleHeaderExists(TSAMessageRecord& record, const std::string& headerSpec) {
  // The pseudo-headers exist when their value is not empty.
  if (headerSpec == "ALL" || headerSpec == "MESSAGEID" || headerSpec == "ToCc")
    return !Trim(GetRuleHeader(record, headerSpec)).empty();
  // Only the name before the first colon counts, so "From:addr" tests for a "From:" line. A header
  // with an empty value still exists.
  const std::string name = Trim(headerSpec.substr(0, headerSpec.find(':')));
  return !name.empty() && record.LowerHeaderBlock.find("\n" + LowerCase(name) + ":") != std::string::npos;
}

bool RelayIsTrusted(const TSAMessageRecord& record) {
  if (record.RelayAddress.empty() || !record.Rules) return false;
  // Any trusted network matching the relay address is enough; no relay address means not trusted.
  for (const std::string& network : record.Rules->TrustedNetworks)
    if (IPMatches(record.RelayAddress, network)) return true;
  return false;
}

double ScoreSpamAssassinWith(const std::shared_ptr<const TSARuleSet>& rules, const std::string& messageFile,
                             const TSAScoreContext& context, bool addHeaders, TSAMessageRecord* keep) {
  TSAMessageRecord own;
  TSAMessageRecord& record = keep ? *keep : own;
  // The record is reset and its rules set before parsing, so ParseSpamMessage keeps this rule set.
  // With keep, the caller can read hits and texts afterwards.
  record = TSAMessageRecord{};
  record.Rules = rules ? rules : SpamAssassinRules();
  // An unreadable header block scores 0, and no rule runs.
  if (!ParseSpamMessage(messageFile, record, context)) return 0;
  const TSARuleSet& set = *record.Rules;
  record.ScoreSet = ChooseScoreSet(set.Settings);
  const int scoreSet = record.ScoreSet;
  // A pattern none of whose required literals occurs in its text does not
  // match, and is not run.
  TSAPrefilterPass prefilter(set.Prefilter.get());

  for (std::size_t i = 0; i < set.Rules.size(); ++i) {
    const TSAFilter& rule = set.Rules[i];
    // Rules with no score in the chosen set are not run and stay 0 in HitFlags, so a meta rule
    // reading one sees a miss.
    if (rule.Kind == rkMeta || GetRuleScore(rule, scoreSet) == 0) continue;
    bool hit = false;
    switch (rule.Method) {
      case rmRegex: {
        std::string header;
        const std::string* text = nullptr;
        bool ownText = true;  // the text of the rule's group, not a default of its own
        switch (rule.Kind) {
          case rkHeader:
            header = GetRuleHeader(record, rule.HeaderName);
            // A missing header is tested against the rule's Arguments as default text. That text
            // is not what the group's prefilter saw, so the prefilter is bypassed.
            if (header.empty()) {
              header = rule.Arguments;
              ownText = false;
            }
            text = &header;
            break;
          case rkBody:
            if (rule.NoSubject) {
              // Built once per message on first use, then reused by later rules.
              if (!record.BodyTextWithoutSubjectReady) {
                record.BodyTextWithoutSubject =
                    BodyParagraphs(record.TextBody + "\n\n" + HtmlToText(record.HtmlBody));
                record.BodyTextWithoutSubjectReady = true;
              }
              text = &record.BodyTextWithoutSubject;
              ownText = false;  // not the text the body group's prefilter saw
            } else {
              text = &record.BodyText;
            }
            break;
          case rkUri: text = &record.UriList; break;
          case rkRawBody: text = &record.RawBodyText; break;
          case rkFull: text = &record.FullText; break;
          default: break;
        }
        if (text && !text->empty()) {
          const bool matches = (!ownText || prefilter.MayMatch(i, rule, *text)) && RunPattern(rule, *text);
          // Negate inverts the match, but an empty text gives no hit whether or not the rule is
          // negated.
          hit = matches != (rule.Negate != 0);
        }
        break;
      }
      case rmExists: hit = RuleHeaderExists(record, rule.HeaderName); break;
      case rmEval: {
        // An eval rule without a registered test is a miss, and it is counted.
        const TSAEvalTest test = FindSpamEvalTest(rule.HeaderName);
        if (test)
          hit = test(record, rule);
        else
          ++record.UnknownEvalTests;
        break;
      }
      default: break;
    }
    record.HitFlags[i] = hit ? 1 : 0;
  }

  // Meta rules run in rule order, so each sees the results of meta rules before it and misses for
  // those after it.
  for (std::size_t i = 0; i < set.Rules.size(); ++i)
    if (set.Rules[i].Kind == rkMeta) record.HitFlags[i] = CompiledMetaHits(record, set.Rules[i]) ? 1 : 0;

  double total = 0;
  for (std::size_t i = 0; i < set.Rules.size(); ++i) {
    const TSAFilter& rule = set.Rules[i];
    // Rules whose names start with "_" feed meta rules only and add nothing to the score or the
    // report. Each other hit with a non-zero score adds a "name=score" line with two decimals.
    if (!record.HitFlags[i] || StartsWith(rule.Name, "_")) continue;
    const double score = GetRuleScore(rule, scoreSet);
    total += score;
    if (score != 0) record.HitReport += rule.Name + "=" + FloatToText(2, score) + "\r\n";
  }
  if (total > 1000) total = 1000;
  // A trusted relay zeroes the total only when the total plus PriorScore reaches RequiredHits.
  // Total 4, PriorScore 2 and RequiredHits 5 give 6 >= 5, so the score becomes 0.
  if (!set.TrustedNetworks.empty() && total + context.PriorScore >= set.Settings.RequiredHits &&
      RelayIsTrusted(record))
    total = 0;

  if (addHeaders) {
    // Header marking goes through the service hook, which is given the final total; without a hook
    // nothing is marked.
    const auto marker = SpamEngineServices().MarkHeaders;
    if (marker) marker(record, total);
  }
  return total;
}

double ScoreSpamAssassin(const std::string& messageFile, const TSAScoreContext& context, bool addHeaders) {
  // Scores with the rule set current at the time of the call.
  return ScoreSpamAssassinWith(SpamAssassinRules(), messageFile, context, addHeaders);
}
