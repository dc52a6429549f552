/*
 * Parses the few account filter texts the header lists with a small hand-written cursor instead of
 * handing them to SQL, and builds the escaped LIKE pattern the query binds. Each TCursor method
 * skips blanks and then consumes what it matches. ParseDbAccountFilter chains these calls, so a
 * token out of place fails the whole text.
 */
#include "dblib/DbAccountFilter.h"

#include <cctype>

namespace {

// Checked against the raw text, blanks included, before any parsing.
constexpr std::size_t kMaxFilterText = 255;

class TCursor {
 public:
  explicit TCursor(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  bool End() {
    SkipBlanks();
    return at_ == text_.size();
  }
  // The keyword or punctuation `word` (without regard to case) after blanks.
  bool Take(std::string_view word) {
    SkipBlanks();
    // Too few characters left for word: fails without reading past the end.
    if (text_.size() - at_ < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      const auto a = static_cast<unsigned char>(text_[at_ + i]);
      const auto b = static_cast<unsigned char>(word[i]);
      if (std::tolower(a) != std::tolower(b)) return false;
    }
    // A keyword must not run on into a longer name ("U_Types").
    const bool alpha = std::isalpha(static_cast<unsigned char>(word.back())) || word.back() == '_';
    // Only words ending in a letter or '_' need this check; after "=" or "(" anything may follow,
    // so "u_type=5" parses.
    if (alpha && at_ + word.size() < text_.size()) {
      const auto next = static_cast<unsigned char>(text_[at_ + word.size()]);
      if (std::isalnum(next) || next == '_') return false;
    }
    at_ += word.size();
    return true;
  }
  // A quoted SQL literal; its body with doubled quotes made single.
  bool Literal(std::string& body) {
    SkipBlanks();
    if (at_ >= text_.size() || text_[at_] != '\'') return false;
    ++at_;
    body.clear();
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c != '\'') {
        body += c;
        continue;
      }
      // Two quotes in a row stand for one quote in the body: 'it''s' gives it's.
      if (at_ < text_.size() && text_[at_] == '\'') {
        body += '\'';
        ++at_;
        continue;
      }
      return true;
    }
    return false;  // unterminated
  }
  // A decimal number of at most three digits, at most 255.
  bool Number(int& value) {
    SkipBlanks();
    std::size_t digits = 0;
    value = 0;
    // At most four digits are read, so a long run stops early; a fourth digit then fails the
    // digits <= 3 test, as "1000" and "0255" do. "256" fails on value, "007" passes as 7.
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])) && digits < 4) {
      value = value * 10 + (text_[at_++] - '0');
      ++digits;
    }
    return digits > 0 && digits <= 3 && value <= 255;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool TypeTest(TCursor& c, int& type) { return c.Take("u_type") && c.Take("=") && c.Number(type); }

// "'%f%'": the literal's body without the "%" around it.
bool Substring(TCursor& c, std::string& text) {
  std::string body;
  // The body must begin and end with '%': '%' alone (size 1) fails, and '%%' gives an empty
  // substring.
  if (!c.Literal(body) || body.size() < 2 || body.front() != '%' || body.back() != '%') return false;
  text = body.substr(1, body.size() - 2);
  return true;
}

}  // namespace

bool ParseDbAccountFilter(std::string_view text, TDbAccountFilter& filter) {
  // filter starts from its defaults on every call; after a false return it may still hold parts
  // set before the failure.
  filter = TDbAccountFilter();
  if (text.size() > kMaxFilterText || text.find('\0') != std::string_view::npos) return false;
  TCursor c(text);
  // Empty or blank text means every account, with the defaults left in place.
  if (c.End()) return true;
  if (!c.Take("(")) {
    // The plain type test.
    return TypeTest(c, filter.Type) && c.End();
  }
  std::string name, alias;
  if (!(c.Take("u_name") && c.Take("like") && Substring(c, name) && c.Take("or") && c.Take("u_alias") &&
        c.Take("like") && Substring(c, alias) && c.Take(")")))
    return false;
  // Different texts in the two literals are refused, since the query binds one value for both
  // LIKEs.
  if (name != alias) return false;
  filter.HasText = true;
  filter.Text = name;
  if (c.End()) return true;
  int type = -1;
  // The trailing type test needs its own parentheses; a bare "AND U_Type = n" fails.
  if (!(c.Take("and") && c.Take("(") && TypeTest(c, type) && c.Take(")") && c.End())) return false;
  filter.Type = type;
  return true;
}

std::string DbLikeSubstringPattern(std::string_view text) {
  std::string pattern = "%";
  for (char ch : text) {
    // '!' is the escape character, so it is escaped as well: "50%_off" becomes "%50!%!_off%".
    if (ch == '!' || ch == '%' || ch == '_') pattern += '!';
    pattern += ch;
  }
  pattern += '%';
  return pattern;
}
