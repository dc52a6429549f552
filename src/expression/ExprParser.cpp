// The compiler: a recursive-descent parser over the text that builds the
// tree as it goes, and the readings of a compiled tree. Recursion happens
// only at brackets, unary operators and parameter lists, and each of those
// counts against kMaxExpressionNesting; operator chains are loops that grow
// the tree to the left, bounded by the node height check.
#include <charconv>
#include <cmath>

#include "expression/ExprNodes.h"
#include "foundation/StringUnit.h"

namespace prExpr {

namespace {

// Bytes 1 to 32 are blanks. NUL never reaches here because CompileExpression cuts the text at the
// first NUL. A byte above 127 is either negative or above 32, so it is never a blank.
bool IsBlank(char c) { return c >= 1 && c <= 32; }
// The underscore counts as a letter, so a word may start with it. Digits may follow only after the
// first letter, as WordAt requires.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// A numeral longer than this many bytes is a "Bad numeric format", even if its digits are valid.
constexpr std::size_t kMaxNumberText = 28;
// Counts bytes of the decoded string, after two quotes have become one: 256 bytes pass and the
// 257th raises.
constexpr std::size_t kMaxStringLiteral = 256;
// Counted before leading zeros are dropped, so "$" with 256 zeros is too long even though its
// value is 0.
constexpr std::size_t kMaxHexDigits = 255;

struct TWordOperator {
  const char* Word;
  OperatorCode Code;
};
// Matched after upper-casing, so "and" and "And" are AND. NOT is found here but Factor accepts it
// only as a unary operator.
constexpr TWordOperator kWordOperators[] = {
    {"NOT", OperatorCode::opNot}, {"DIV", OperatorCode::opDiv}, {"MOD", OperatorCode::opMod},
    {"AND", OperatorCode::opAnd}, {"SHL", OperatorCode::opShl}, {"SHR", OperatorCode::opShr},
    {"OR", OperatorCode::opOr},   {"XOR", OperatorCode::opXor}};

// Serves one compile. It holds a view of the text and a reference to the callback, so it must not
// outlive either; CompileExpression keeps it local for that reason. pos_ only moves forward.
class TParser {
 public:
  TParser(std::string_view text, const TIdentifierCallback& callback) : text_(text), callback_(callback) {}

  // Anything left after the top expression is reported by its first byte. For example, "1)" gives
  // ") not appropriate" and "1 2" gives "2 not appropriate".
  TValueNode Compile() {
    TValueNode result = Expression();
    SkipBlanks();
    if (!AtEnd()) RaiseExpression("%s not appropriate", {std::string(1, Current())});
    return result;
  }

 private:
  // Counts one level of recursion for as long as it lives.
  class TNesting {
   public:
    // The count rises before the check, so 256 nested levels pass and the 257th raises.
    explicit TNesting(int& depth) : depth_(depth) {
      if (++depth_ > kMaxExpressionNesting) RaiseExpression("Expression nested too deeply");
    }
    ~TNesting() { --depth_; }
    TNesting(const TNesting&) = delete;
    TNesting& operator=(const TNesting&) = delete;

   private:
    int& depth_;
  };

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Current() const { return AtEnd() ? '\0' : text_[pos_]; }
  char At(std::size_t offset) const { return pos_ + offset < text_.size() ? text_[pos_ + offset] : '\0'; }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
  }
  // End of the text, ")" or ",": where an expression may stop.
  bool AtStop() const { return AtEnd() || Current() == ')' || Current() == ','; }

  // Empty when the byte at start is not a letter. Otherwise the word runs over letters and digits,
  // so "abc1+2" gives "abc1".
  std::string_view WordAt(std::size_t start) const {
    std::size_t end = start;
    if (end < text_.size() && IsLetter(text_[end]))
      while (end < text_.size() && (IsLetter(text_[end]) || IsDigit(text_[end]))) ++end;
    return text_.substr(start, end - start);
  }

  // The operator at the current position (after blanks), without taking it.
  bool PeekOperator(OperatorCode& code, std::size_t& length) {
    SkipBlanks();
    const char c = Current();
    const char next = At(1);
    length = 1;
    switch (c) {
      case '^': code = OperatorCode::opExp; return true;
      case '*': code = OperatorCode::opMult; return true;
      case '/': code = OperatorCode::opDivide; return true;
      case '+': code = OperatorCode::opPlus; return true;
      case '-': code = OperatorCode::opMinus; return true;
      case '=': code = OperatorCode::opEq; return true;
      case '<':
        if (next == '>') code = OperatorCode::opNEq, length = 2;
        else if (next == '=') code = OperatorCode::opLTE, length = 2;
        else code = OperatorCode::opLT;
        return true;
      case '>':
        if (next == '=') code = OperatorCode::opGTE, length = 2;
        else code = OperatorCode::opGT;
        return true;
      default: break;
    }
    const std::string_view word = WordAt(pos_);
    // Only these lengths can match a word in kWordOperators.
    if (word.size() < 2 || word.size() > 3) return false;
    const std::string upper = UpperCase(word);
    for (const TWordOperator& op : kWordOperators) {
      if (upper == op.Word) {
        code = op.Code;
        length = word.size();
        return true;
      }
    }
    return false;
  }

  // Takes the next operator when it is one of `codes`.
  bool TakeOperator(std::initializer_list<OperatorCode> codes, OperatorCode& code) {
    std::size_t length = 0;
    if (!PeekOperator(code, length)) return false;
    for (OperatorCode allowed : codes) {
      if (allowed == code) {
        pos_ += length;
        return true;
      }
    }
    return false;
  }

  // Each level loops rather than recursing, so "1<2<3" is (1<2)<3. Its depth is bounded by the
  // node height check in Make...Op, not by nesting.
  TValueNode Expression() {
    using enum OperatorCode;
    TValueNode left = Simple();
    OperatorCode op{};
    while (TakeOperator({opEq, opNEq, opLT, opGT, opLTE, opGTE}, op)) left = MakeRelationalOp(op, left, Simple());
    return left;
  }

  TValueNode Simple() {
    using enum OperatorCode;
    TValueNode left = Term();
    OperatorCode op{};
    while (TakeOperator({opPlus, opMinus, opOr, opXor}, op)) left = MakeBinaryOp(op, left, Term());
    return left;
  }

  TValueNode Term() {
    using enum OperatorCode;
    TValueNode left = Power();
    OperatorCode op{};
    while (TakeOperator({opMult, opDivide, opDiv, opMod, opAnd, opShl, opShr}, op))
      left = MakeBinaryOp(op, left, Power());
    return left;
  }

  // Left-associative like the other levels, so "2^3^2" is (2^3)^2.
  TValueNode Power() {
    TValueNode left = Property();
    OperatorCode op{};
    while (TakeOperator({OperatorCode::opExp}, op)) left = MakeBinaryOp(op, left, Property());
    return left;
  }

  // Follows "." only while the value's type is Object, so "a.b.c" chains through object-valued
  // properties. After a non-object value the "." stays unread. It is then reported by Compile as
  // not appropriate, or as ") expected" inside brackets.
  TValueNode Property() {
    TValueNode value = Factor();
    while (value->ExprType() == ValueType::Object) {
      SkipBlanks();
      if (Current() != '.') break;
      ++pos_;
      SkipBlanks();
      const std::string_view name = WordAt(pos_);
      if (name.empty()) {
        // The message names the object's class, or "nil" when the node holds a null object.
        const std::shared_ptr<const TExprObject> object = value->AsObject();
        RaiseExpression("Invalid property of object %s", {object ? object->ClassName() : std::string("nil")});
      }
      // The property name keeps its letter case, unlike identifiers, which are upper-cased.
      pos_ += name.size();
      value = MakeObjectProperty(value, std::string(name));
    }
    return value;
  }

  TValueNode Factor() {
    SkipBlanks();
    // Catches a missing operand, as in "1+", "1+)" or "(1,".
    if (AtStop()) RaiseExpression("Unexpected end of factor");
    OperatorCode op{};
    std::size_t length = 0;
    // A binary operator where a factor belongs raises with its name: "*2" gives "opMult not
    // allowed here". The unary operator applies to the next factor only, so "-2^2" is (-2)^2 and
    // "NOT a AND b" is (NOT a) AND b. Each unary level counts as nesting.
    if (PeekOperator(op, length)) {
      if (op != OperatorCode::opNot && op != OperatorCode::opPlus && op != OperatorCode::opMinus)
        RaiseExpression("%s not allowed here", {OperatorName(op)});
      pos_ += length;
      TNesting nesting(depth_);
      return MakeUnaryOp(op, Factor());
    }
    const char c = Current();
    if (c == '$') return HexNumber();
    if (c == '\'') return StringLiteral();
    if (IsDigit(c)) return Number();
    if (c == '(') return SubExpression();
    if (IsLetter(c)) return Identifier();
    // RaiseExpression does not return, so no value is needed after it.
    RaiseExpression("Syntax error");
  }

  // Brackets add no node of their own; only the nesting count limits them. "()" raises "invalid
  // sub-expression".
  TValueNode SubExpression() {
    ++pos_;
    TNesting nesting(depth_);
    SkipBlanks();
    if (AtStop()) RaiseExpression("invalid sub-expression");
    TValueNode inner = Expression();
    SkipBlanks();
    if (Current() != ')') RaiseExpression(" ) expected");
    ++pos_;
    return inner;
  }

  TValueNode HexNumber() {
    ++pos_;
    const std::size_t start = pos_;
    while (!AtEnd() && IsHexDigit(text_[pos_])) ++pos_;
    std::string_view digits = text_.substr(start, pos_ - start);
    if (digits.size() > kMaxHexDigits) RaiseExpression("Hex string too long");
    if (digits.empty()) RaiseExpression("Invalid char in hex number");
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    if (digits.size() > 8) RaiseExpression("Invalid char in hex number");
    uint32_t value = 0;
    // OR-ing 0x20 lowers 'A'..'F' so one formula covers both cases. Building the value as uint32_t
    // and then casting makes "$80000000" the smallest Integer.
    for (char d : digits) value = value * 16u + static_cast<uint32_t>(IsDigit(d) ? d - '0' : (d | 0x20) - 'a' + 10);
    return MakeIntegerValue(static_cast<int32_t>(value));  // $FFFFFFFF is -1
  }

  TValueNode StringLiteral() {
    ++pos_;
    std::string value;
    // Every byte up to the closing quote is taken as is, blanks and control bytes included.
    // "'it''s'" gives it's.
    for (;;) {
      if (AtEnd()) RaiseExpression("Unterminated string");
      const char c = text_[pos_++];
      if (c == '\'') {
        if (Current() != '\'') break;
        ++pos_;  // two quotes stand for one
      }
      if (value.size() >= kMaxStringLiteral) RaiseExpression("String too long");
      value += c;
    }
    return MakeStringValue(std::move(value));
  }

  TValueNode Number() {
    const std::size_t start = pos_;
    while (!AtEnd()) {
      const char c = text_[pos_];
      const char previous = pos_ > start ? text_[pos_ - 1] : '\0';
      // A '-' is taken only right after e or E. A '+' is never taken, so "1E+5" scans as "1E" and
      // fails the exponent check. The scan itself checks no shape; the tests below do.
      if (IsDigit(c) || c == '.' || c == 'e' || c == 'E' || (c == '-' && (previous == 'e' || previous == 'E')))
        ++pos_;
      else
        break;
    }
    const std::string text(text_.substr(start, pos_ - start));
    const std::size_t exponent = text.find_first_of("eE");
    const std::size_t point = text.find('.');
    // A second '.' is bad, as is an exponent with no digits or with anything but digits after its
    // sign, as in "1E5.3" or "1E5E3".
    bool bad = text.size() > kMaxNumberText || (point != std::string::npos && text.find('.', point + 1) != std::string::npos);
    if (exponent != std::string::npos) {
      std::size_t digitsFrom = exponent + 1;
      if (digitsFrom < text.size() && text[digitsFrom] == '-') ++digitsFrom;
      bad = bad || digitsFrom >= text.size() || text.find_first_not_of("0123456789", digitsFrom) != std::string::npos;
    }
    if (bad) RaiseExpression("Bad numeric format");

    const char* first = text.data();
    const char* last = text.data() + text.size();
    // Parsed as 64-bit so that values above INT32_MAX are caught: "2147483648" raises. A minus
    // sign is a unary operator, so the smallest Integer cannot be written in decimal; "$80000000"
    // gives it.
    if (point == std::string::npos && exponent == std::string::npos) {
      int64_t value = 0;
      const auto [end, ec] = std::from_chars(first, last, value);
      if (ec != std::errc() || end != last || value > INT32_MAX)
        RaiseExpression("'%s' is not a valid integer value", {text});
      return MakeIntegerValue(static_cast<int32_t>(value));
    }
    double value = 0;
    // Out-of-range text such as "1E400" makes from_chars report an error, which raises.
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || !std::isfinite(value))
      RaiseExpression("'%s' is not a valid floating point value", {text});
    return MakeFloatValue(value);
  }

  TValueNode Identifier() {
    const std::string_view word = WordAt(pos_);
    pos_ += word.size();
    const std::string name = UpperCase(word);
    std::vector<TValueNode> parameters;
    SkipBlanks();
    // Blanks may stand between the name and "(". An empty list "F()" raises, so hasParameters
    // always comes with at least one parameter.
    const bool hasParameters = Current() == '(';
    if (hasParameters) {
      ++pos_;
      TNesting nesting(depth_);
      for (;;) {
        SkipBlanks();
        if (AtStop()) RaiseExpression("Incorrectly formed parameters");
        parameters.push_back(Expression());
        SkipBlanks();
        if (Current() == ',') {
          ++pos_;
          continue;
        }
        if (Current() != ')') RaiseExpression("Incorrectly formed parameters");
        ++pos_;
        break;
      }
    }
    // Built-ins are tried before the callback, so the callback never sees their names. Parameters
    // are parsed first, so an error inside them is raised before "Unknown Identifier".
    if (TValueNode builtIn = MakeBuiltIn(name, parameters, hasParameters)) return builtIn;
    if (callback_) {
      if (TValueNode supplied = callback_(name, parameters)) return supplied;
    }
    RaiseExpression("Unknown Identifier %s", {name});
  }

  std::string_view text_;
  // The callback may be empty; Identifier then skips it.
  const TIdentifierCallback& callback_;
  std::size_t pos_ = 0;
  // The number of live TNesting guards. Any raise abandons the parser, so the count needs no
  // repair then.
  int depth_ = 0;
};

// Runs one reading of the tree, turning its error into the reading's error.
template <class T, class Read>
TReading<T> ReadTree(const TValueNode& root, const std::string& compileError, Read read) {
  TReading<T> reading;
  // A default-constructed expression has neither a root nor an error, hence the generic message.
  if (!root) {
    reading.Error = compileError.empty() ? "Expression not compiled" : compileError;
    return reading;
  }
  try {
    reading.Value = read(*root);
  } catch (const std::exception& e) {
    reading.Error = e.what();
    if (reading.Error.empty()) reading.Error = "Expression error";
    reading.Value = T{};
  }
  return reading;
}

}  // namespace

// The length limit applies after the cut at NUL: 65536 bytes pass and 65537 are refused.
TCompiledExpression CompileExpression(std::string_view text, const TIdentifierCallback& callback) {
  text = text.substr(0, text.find('\0'));  // the text ends at a NUL
  if (text.size() > kMaxExpressionLength) return TCompiledExpression(nullptr, "Expression too long");
  try {
    TParser parser(text, callback);
    return TCompiledExpression(parser.Compile(), std::string());
  } catch (const std::exception& e) {
    // EExpression, or a failure to allocate or of the caller's callback.
    const std::string message = e.what();
    return TCompiledExpression(nullptr, message.empty() ? std::string("Expression error") : message);
  }
}

bool ExpressionReadsTrue(std::string_view text) {
  // There is no callback, so any identifier that is not a built-in fails to compile and reads
  // false. "2" and a true Boolean (read as 1) are true; "0", "-1" and "'abc'" are false.
  const TReading<int32_t> reading = CompileExpression(text).AsInteger();
  return reading.Ok() && reading.Value > 0;
}

// Reports Boolean for a failed compile, but every reading of it still returns the compile error.
ValueType TCompiledExpression::ExprType() const { return root_ ? root_->ExprType() : ValueType::Boolean; }

bool TCompiledExpression::CanReadAs(ValueType type) const { return root_ && root_->CanReadAs(type); }

// Goes through ReadTree because TypeName raises for Object and Enumerated values; that raise
// becomes the reading's error.
TReading<std::string> TCompiledExpression::TypeName() const {
  return ReadTree<std::string>(root_, error_, [](const IValue& node) { return node.TypeName(); });
}
TReading<std::string> TCompiledExpression::AsString() const {
  return ReadTree<std::string>(root_, error_, [](const IValue& node) { return node.AsString(); });
}
TReading<double> TCompiledExpression::AsFloat() const {
  return ReadTree<double>(root_, error_, [](const IValue& node) { return node.AsFloat(); });
}
TReading<int32_t> TCompiledExpression::AsInteger() const {
  return ReadTree<int32_t>(root_, error_, [](const IValue& node) { return node.AsInteger(); });
}
TReading<bool> TCompiledExpression::AsBoolean() const {
  return ReadTree<bool>(root_, error_, [](const IValue& node) { return node.AsBoolean(); });
}
TReading<std::shared_ptr<const TExprObject>> TCompiledExpression::AsObject() const {
  return ReadTree<std::shared_ptr<const TExprObject>>(root_, error_,
                                                      [](const IValue& node) { return node.AsObject(); });
}

}  // namespace prExpr
