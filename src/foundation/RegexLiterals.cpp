/*
 * Works out, by a recursive-descent read of a regex pattern, a short list of lower-case literals,
 * one of which every match must contain. TLiteralReader moves one cursor, at_, through the
 * pattern, going from Alternation through Concatenation, Quantified and Atom down to Group, Class
 * and Escape. Each level returns a TNode: either the exact set of strings that part can match, or
 * a set one of which it requires. Any unhandled syntax sets failed_, which each level checks after
 * its calls, and a failure ends in an empty answer. skipped_ carries one fact from an atom to the
 * quantifier read right after it.
 */
#include "foundation/RegexLiterals.h"

#include <bitset>
#include <set>

#include "foundation/RegexUnit.h"
#include "foundation/StringUnit.h"

namespace {

// Every string a node can match, while there are few; past this many the
// node keeps only what it requires.
constexpr std::size_t kMaxExact = 16;
// Caps on the final required list and on how many folded letters a bracket class may hold before
// it counts as any byte; kMaxDepth bounds group nesting and so the recursion.
constexpr std::size_t kMaxRequired = 64;
constexpr std::size_t kMaxClassLetters = 4;
constexpr int kMaxDepth = 64;

using TStrings = std::set<std::string>;

// What a part of the pattern matches. Exact: Strings are all the strings
// it can match (never empty: {""} for a part that matches nothing but an
// empty string). Otherwise: one of Strings occurs in every match; no
// Strings means nothing is required.
struct TNode {
  bool Exact = false;
  TStrings Strings;
};

// Empty stands for anchors, look-arounds and skipped syntax: joining it changes nothing, since
// {"ab"} joined with {""} is {"ab"}.
TNode Empty() { return {true, {""}}; }
TNode Anything() { return {false, {}}; }
// The byte is folded by LowerCase, so literals come out in the same folded form as the text they
// are searched in.
TNode Byte(char c) { return {true, {std::string(1, LowerCase(c))}}; }

// The strings one of which every match contains; empty when a match may
// contain none of them.
TStrings Required(const TNode& node) {
  // An exact set holding "" means a match may be empty, so nothing is required: {"ab", ""}
  // requires nothing.
  if (node.Exact && node.Strings.count("")) return {};
  return node.Strings;
}

// How well a list filters: its shortest literal (0 for an empty list).
std::size_t Strength(const TStrings& strings) {
  if (strings.empty()) return 0;
  // Starting at npos makes the first string set the minimum: Strength({"abc","de"}) is 2.
  std::size_t shortest = std::string::npos;
  for (const std::string& s : strings) shortest = std::min(shortest, s.size());
  return shortest;
}

// Every left string followed by every right string, so the sizes multiply; Concatenation checks
// that product against kMaxExact before it calls this.
TStrings Joined(const TStrings& left, const TStrings& right) {
  TStrings out;
  for (const std::string& a : left)
    for (const std::string& b : right) out.insert(a + b);
  return out;
}

class TLiteralReader {
 public:
  explicit TLiteralReader(std::string_view pattern) : p_(pattern) {}

  std::vector<std::string> Read() {
    // Alternation(0) stops at a ")" it cannot consume, so a stray ")" leaves at_ short of the end
    // and gives the empty answer.
    const TNode root = Alternation(0);
    if (failed_ || at_ != p_.size()) return {};
    const TStrings required = Required(root);
    // {"ab","xyz"} has strength 2, which is below kRegexLiteralMinLength, so it is dropped; so is
    // a list too long to be worth searching for.
    if (Strength(required) < kRegexLiteralMinLength || required.size() > kMaxRequired) return {};
    return {required.begin(), required.end()};
  }

 private:
  bool AtEnd() const { return at_ >= p_.size(); }
  // Yields '\0' past the end so lookahead needs no bounds check; Has tells that apart from a real
  // '\0' byte in the pattern.
  char Peek(std::size_t ahead = 0) const { return at_ + ahead < p_.size() ? p_[at_ + ahead] : '\0'; }
  bool Has(std::size_t ahead) const { return at_ + ahead < p_.size(); }

  // Records the failure and returns Anything, so a caller may carry on and check failed_
  // afterwards.
  TNode Fail() {
    failed_ = true;
    return Anything();
  }

  // depth counts group nesting; Inner passes depth + 1 to each nested alternation.
  TNode Alternation(int depth) {
    if (depth > kMaxDepth) return Fail();
    std::vector<TNode> branches;
    branches.push_back(Concatenation(depth));
    while (!failed_ && !AtEnd() && Peek() == '|') {
      ++at_;
      branches.push_back(Concatenation(depth));
    }
    if (failed_) return Anything();
    if (branches.size() == 1) return branches[0];
    TStrings all;
    bool exact = true;
    for (const TNode& b : branches) {
      if (!b.Exact) exact = false;
      all.insert(b.Strings.begin(), b.Strings.end());
    }
    // When all branches are exact and few, their union is exact: (ab|cd) gives {"ab","cd"}.
    if (exact && all.size() <= kMaxExact) return {true, all};
    // Some branch is taken: what it requires.
    TStrings required;
    for (const TNode& b : branches) {
      const TStrings r = Required(b);
      // If one branch requires nothing, the alternation requires nothing: (abc|.) gives Anything.
      if (r.empty()) return Anything();
      required.insert(r.begin(), r.end());
      if (required.size() > kMaxRequired) return Anything();
    }
    return {false, required};
  }

  TNode Concatenation(int depth) {
    // Starting with {""} makes the first Joined give the item's strings unchanged.
    TStrings run{""};  // the exact strings of the items since the last break
    TStrings best;
    bool exact = true;
    // Keeps the candidate whose shortest literal is longer; on a tie the one with fewer strings
    // wins, and a strength of 0 never replaces best.
    const auto consider = [&best](const TStrings& candidate) {
      const std::size_t a = Strength(candidate), b = Strength(best);
      if (a > b || (a == b && a > 0 && candidate.size() < best.size())) best = candidate;
    };
    while (!failed_ && !AtEnd() && Peek() != '|' && Peek() != ')') {
      TNode item = Quantified(Atom(depth));
      if (failed_) break;
      // Exact items keep joining while the product stays small: "abc" gives {"abc"}, and "[ab]c"
      // gives {"ac","bc"}.
      if (item.Exact && run.size() * item.Strings.size() <= kMaxExact) {
        run = Joined(run, item.Strings);
        continue;
      }
      // The items so far stand next to each other in every match.
      exact = false;
      // At a break, the run so far is a contiguous piece of every match and so becomes a
      // candidate; Required drops it when it holds "".
      consider(Required({true, run}));
      if (item.Exact) {
        // An exact item too large to join starts the next run on its own.
        run = item.Strings;
      } else {
        // A non-exact item's required strings are a candidate of their own, but they do not adjoin
        // their neighbours, so the run restarts.
        consider(item.Strings);
        run = {""};
      }
    }
    if (failed_) return Anything();
    // With no break, the whole concatenation is exact: "a[bc]d" gives {"abd","acd"}.
    if (exact) return {true, run};
    consider(Required({true, run}));
    return {false, best};
  }

  // The quantifier after an atom, if any.
  TNode Quantified(TNode atom) {
    // skipped_ is read and cleared at once, so it affects only the quantifier that comes right
    // after the comment or setting.
    const bool skipped = skipped_;
    skipped_ = false;
    if (failed_ || AtEnd()) return atom;
    std::size_t least = 1;
    std::size_t most = 1;
    const char c = Peek();
    if (c == '*') {
      least = 0;
      most = std::string::npos;
      ++at_;
    } else if (c == '+') {
      most = std::string::npos;
      ++at_;
    } else if (c == '?') {
      least = 0;
      ++at_;
    } else if (c == '{') {
      if (!Repeat(least, most)) return Fail();
    } else {
      return atom;
    }
    // A quantifier after a comment or an option setting applies to what
    // stands before them.
    if (skipped) return Fail();
    // One lazy or possessive mark is consumed; a quantifier character after that would be a
    // stacked quantifier, which is not handled.
    if (!AtEnd() && (Peek() == '?' || Peek() == '+')) ++at_;  // lazy or possessive
    if (!AtEnd() && (Peek() == '*' || Peek() == '+' || Peek() == '?' || Peek() == '{')) return Fail();
    // x? becomes exact with "" added, {"x",""}; *, {0,n} and larger optional atoms require
    // nothing.
    if (least == 0) {
      if (atom.Exact && most == 1 && atom.Strings.size() < kMaxExact) {
        atom.Strings.insert("");
        return atom;
      }
      return Anything();
    }
    if (least == 1 && most == 1) return atom;
    // Repeats with a minimum of at least one keep what the atom requires but lose exactness:
    // (ab){2,3} requires "ab".
    return {false, Required(atom)};
  }

  // "{n}", "{n,}" or "{n,m}" and nothing else.
  bool Repeat(std::size_t& least, std::size_t& most) {
    // i scans ahead while at_ stays put, so a failed read leaves the cursor unchanged and at_
    // moves only on success.
    std::size_t i = at_ + 1;
    // At most six digits are read; a seventh digit is left where "," or "}" is expected, so the
    // read fails.
    const auto number = [&](std::size_t& value) {
      const std::size_t from = i;
      value = 0;
      while (i < p_.size() && p_[i] >= '0' && p_[i] <= '9' && i - from < 6) value = value * 10 + std::size_t(p_[i++] - '0');
      return i > from;
    };
    if (!number(least)) return false;
    most = least;
    if (i < p_.size() && p_[i] == ',') {
      ++i;
      // "{n,}" is unbounded; a range such as "{3,2}" fails.
      if (i < p_.size() && p_[i] == '}')
        most = std::string::npos;
      else if (!number(most) || most < least)
        return false;
    }
    if (i >= p_.size() || p_[i] != '}') return false;
    at_ = i + 1;
    return true;
  }

  TNode Atom(int depth) {
    const char c = Peek();
    switch (c) {
      case '(': return Group(depth);
      case '[': return Class();
      case '\\': return Escape();
      // "." stands for any byte, so it requires nothing.
      case '.': ++at_; return Anything();
      case '^':
      // Anchors consume no text, so "^abc$" stays exact as {"abc"}.
      case '$': ++at_; return Empty();
      case '*':
      case '+':
      case '?':
      // A quantifier with no atom before it.
      case '{': return Fail();
      default: ++at_; return Byte(c);
    }
  }

  // The group's alternation up to its ")".
  TNode Inner(int depth) {
    // Alternation stops at ")" or at the end; Inner requires the ")" and consumes it.
    TNode inner = Alternation(depth + 1);
    if (failed_ || AtEnd() || Peek() != ')') return Fail();
    ++at_;
    return inner;
  }

  TNode Group(int depth) {
    // "(*" opens a verb.
    if (Peek(1) == '*') return Fail();  // verbs
    if (Peek(1) != '?') {
      at_ += 1;
      return Inner(depth);
    }
    const char kind = Peek(2);
    switch (kind) {
      case '#': {
        // The comment ends at the first ")", with no escapes, and its text is not read as pattern.
        const std::size_t close = p_.find(')', at_);
        if (close == std::string_view::npos) return Fail();
        at_ = close + 1;
        skipped_ = true;
        return Empty();
      }
      case ':':
      case '|':
      case '>':
        at_ += 3;
        return Inner(depth);
      case '=':
      case '!':
        at_ += 3;
        // A look-around is read only to check its syntax and move past it; what it tests is not
        // consumed text, so it counts as Empty.
        Inner(depth);
        return failed_ ? Anything() : Empty();
      case '<':
        if (Peek(3) == '=' || Peek(3) == '!') {
          at_ += 4;
          Inner(depth);
          return failed_ ? Anything() : Empty();
        }
        return NamedGroup(3, '>', depth);
      case '\'': return NamedGroup(3, '\'', depth);
      case 'P': return Peek(3) == '<' ? NamedGroup(4, '>', depth) : Fail();
      default: break;
    }
    // Option letters, then ")" (a setting) or ":" (a group).
    std::size_t i = at_ + 2;
    while (i < p_.size() && std::string_view("imsnUJ-^").find(p_[i]) != std::string_view::npos) ++i;
    // "x" is not among the option letters, so (?x) ends in Fail.
    if (i >= p_.size()) return Fail();
    if (p_[i] == ')') {
      at_ = i + 1;
      skipped_ = true;
      return Empty();
    }
    if (p_[i] == ':') {
      at_ = i + 1;
      return Inner(depth);
    }
    return Fail();
  }

  TNode NamedGroup(std::size_t nameAt, char close, int depth) {
    std::size_t i = at_ + nameAt;
    const std::size_t from = i;
    while (i < p_.size() && (IsAsciiAlnum(p_[i]) || p_[i] == '_')) ++i;
    // An empty name or a missing closing mark fails.
    if (i == from || i >= p_.size() || p_[i] != close) return Fail();
    at_ = i + 1;
    return Inner(depth);
  }

  static bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  enum TEscapeKind { ekByte, ekClass, ekAssertion, ekBad };

  // The escape at at_ (a backslash): one byte, a class of bytes, or an
  // assertion; at_ moves past it.
  TEscapeKind ReadEscape(char& byte, bool inClass) {
    // A backslash at the very end.
    if (!Has(1)) return ekBad;
    const char e = Peek(1);
    at_ += 2;
    // A non-alphanumeric escape stands for itself: "\." is the byte '.'.
    if (!IsAsciiAlnum(e)) {
      byte = e;
      return ekByte;
    }
    switch (e) {
      case 'd': case 'D': case 'w': case 'W': case 's': case 'S':
      case 'h': case 'H': case 'v': case 'V':
        return ekClass;
      case 'R': case 'X': case 'N':
        // \R, \X and \N count as classes only outside brackets; \N{...} is not handled.
        if (inClass || (e == 'N' && Peek() == '{')) return ekBad;
        return ekClass;
      case 'b':
        if (inClass) {
          byte = '\b';
          return ekByte;
        }
        // Outside a class \b is a word boundary; inside one it is the backspace byte.
        return ekAssertion;
      case 'B': case 'A': case 'z': case 'Z': case 'G': case 'K':
        return inClass ? ekBad : ekAssertion;
      case 't': byte = '\t'; return ekByte;
      case 'n': byte = '\n'; return ekByte;
      case 'r': byte = '\r'; return ekByte;
      case 'f': byte = '\f'; return ekByte;
      case 'e': byte = '\x1b'; return ekByte;
      case 'a': byte = '\x07'; return ekByte;
      case 'x': {
        int value = 0;
        // "\x{...}" takes one to four hex digits with a value of at most 255 and a closing "}".
        if (Peek() == '{') {
          std::size_t i = at_ + 1;
          int digits = 0;
          while (i < p_.size() && HexValue(p_[i]) >= 0 && digits < 4) value = value * 16 + HexValue(p_[i++]), ++digits;
          if (digits == 0 || i >= p_.size() || p_[i] != '}' || value > 255) return ekBad;
          at_ = i + 1;
        } else {
          int digits = 0;
          // Up to two hex digits are read: "\x41b" is the byte 0x41 followed by a literal 'b'.
          for (; digits < 2 && !AtEnd() && HexValue(Peek()) >= 0; ++digits) value = value * 16 + HexValue(p_[at_++]);
          if (digits == 0) return ekBad;
        }
        byte = static_cast<char>(value);
        return ekByte;
      }
      case '0': {
        // Up to two octal digits follow; "\0" alone is byte 0.
        int value = 0;
        for (int digits = 0; digits < 2 && !AtEnd() && Peek() >= '0' && Peek() <= '7'; ++digits)
          value = value * 8 + (p_[at_++] - '0');
        byte = static_cast<char>(value);
        return ekByte;
      }
      default: return ekBad;
    }
  }

  TNode Escape() {
    char byte = 0;
    switch (ReadEscape(byte, false)) {
      case ekByte: return Byte(byte);
      // A class escape such as \d matches one of many bytes, so it requires nothing.
      case ekClass: return Anything();
      case ekAssertion: return Empty();
      default: return Fail();
    }
  }

  TNode Class() {
    ++at_;
    bool negated = false;
    if (Peek() == '^' && Has(0)) {
      negated = true;
      ++at_;
    }
    std::bitset<256> members;
    bool wide = false;
    // first lets a "]" straight after "[" count as a member, as in "[]a]".
    bool first = true;
    // One member: a byte (true) or a whole class (wide).
    const auto member = [&](char& byte) -> bool {
      // Returns false with wide set for a class escape, or with failed_ set for a bad one; the
      // loop tells the two apart by failed_.
      if (Peek() == '\\') {
        const TEscapeKind kind = ReadEscape(byte, true);
        if (kind == ekClass) {
          wide = true;
          return false;
        }
        if (kind != ekByte) Fail();
        return kind == ekByte;
      }
      byte = p_[at_++];
      return true;
    };
    for (;;) {
      if (AtEnd()) return Fail();
      const char c = Peek();
      if (c == ']' && !first) {
        ++at_;
        break;
      }
      first = false;
      if (c == '[' && (Peek(1) == '.' || Peek(1) == '=')) return Fail();
      // A POSIX class such as [:alpha:] makes the whole class wide.
      if (c == '[' && Peek(1) == ':') {
        const std::size_t close = p_.find(":]", at_ + 2);
        if (close == std::string_view::npos) return Fail();
        at_ = close + 2;
        wide = true;
        continue;
      }
      char low = 0;
      if (!member(low)) {
        if (failed_) return Anything();
        continue;
      }
      // A "-" before "]" is a literal member; "a-c" sets three bytes.
      if (Peek() == '-' && Has(1) && Peek(1) != ']') {
        ++at_;
        char high = 0;
        if (!member(high) || static_cast<std::uint8_t>(high) < static_cast<std::uint8_t>(low)) return Fail();
        for (int b = static_cast<std::uint8_t>(low); b <= static_cast<std::uint8_t>(high); ++b)
          members.set(std::size_t(b));
      } else {
        members.set(static_cast<std::uint8_t>(low));
      }
    }
    // A negated or wide class holds too many bytes to list.
    if (negated || wide) return Anything();
    TStrings letters;
    for (int b = 0; b < 256; ++b) {
      if (!members.test(std::size_t(b))) continue;
      // Folding merges cases, so [Vv] gives {"v"}, while [abcde] passes kMaxClassLetters and gives
      // Anything.
      letters.insert(std::string(1, LowerCase(static_cast<char>(b))));
      if (letters.size() > kMaxClassLetters) return Anything();
    }
    if (letters.empty()) return Fail();
    return {true, letters};
  }

  std::string_view p_;
  std::size_t at_ = 0;
  bool failed_ = false;
  bool skipped_ = false;  // the last atom was a comment or an option setting
};

}  // namespace

std::vector<std::string> RegexRequiredLiterals(std::string_view pattern, std::uint32_t flags) {
  if (flags & (kRegexUtf | kRegexExtended)) return {};
  // Each call builds a fresh reader, so no state is shared between calls.
  return TLiteralReader(pattern).Read();
}
