/*
 * Tests the prExpr expression language by compiling texts with CompileExpression and reading the
 * compiled result. CheckCases drives most tests: it compiles each text, reads it as a string and
 * compares either the result type and text or the error message, so compile and evaluation errors
 * look alike to it. Other tests use typed readings, the rule-facing ExpressionReadsTrue and the
 * nesting and length limits. One passes an identifier callback that supplies values and
 * TExprObject instances whose properties are read again at every reading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "contentfilter/expression/prExpr.h"

using namespace prExpr;

namespace {

// One expression and what reading it gives: on success its type and its
// reading as text; on failure the message (of compiling or of reading).
struct TCase {
  // Compiled exactly as given, so a text with an embedded NUL keeps its full length.
  std::string Text;
  ValueType Type;
  std::string Value;  // AsString of the result, or the error message
  bool Fails = false;
};

TCase Ok(std::string text, ValueType type, std::string value) { return {std::move(text), type, std::move(value)}; }
// For failing cases CheckCases compares only the message, never the type.
TCase Err(std::string text, std::string message) {
  return {std::move(text), ValueType::Boolean, std::move(message), true};
}

// With the default empty callback only the language's own names are known.
void CheckCases(const std::vector<TCase>& cases, const TIdentifierCallback& callback = {}) {
  for (const TCase& c : cases) {
    SCOPED_TRACE("expression: " + c.Text);
    const TCompiledExpression compiled = CompileExpression(c.Text, callback);
    // The string reading is taken before the compile result is checked, because a failed compile
    // hands its error to every reading; failing cases therefore match compile and evaluation
    // errors alike.
    const TReading<std::string> reading = compiled.AsString();
    if (c.Fails) {
      EXPECT_FALSE(reading.Ok());
      EXPECT_EQ(reading.Error, c.Value);
      continue;
    }
    // ASSERT stops the remaining cases of this test once an expected success fails to compile.
    ASSERT_TRUE(compiled.Ok()) << compiled.Error();
    EXPECT_EQ(ValueTypeName(compiled.ExprType()), std::string(ValueTypeName(c.Type)));
    EXPECT_TRUE(reading.Ok()) << reading.Error;
    EXPECT_EQ(reading.Value, c.Value);
  }
}

using VT = ValueType;

// Worked numbers: "2 ^ 3 ^ 2" is (2^3)^2 = 64, so ^ groups from the left; "1 + 2 SHL 3" is 1 + 16
// = 17, so SHL binds tighter than +; "NOT 1 + 1" is (NOT 1) + 1 = -2 + 1 = -1; "1 OR 2 AND 3" is 1
// OR (2 AND 3) = 1 OR 2 = 3; in "-2 ^ 2" the minus takes the 2 first and the negative base fails.
TEST(ExpressionLanguage, PrecedenceAndAssociativity) {
  // Tab, CR, LF and the byte 1 count as blanks, text after an embedded NUL is ignored, and names
  // and keywords are read in any case, as "if", "true" and "mod" show.
  CheckCases({
      Ok("1 + 2 * 3", VT::Integer, "7"),
      Ok("(1 + 2) * 3", VT::Integer, "9"),
      Ok("10 - 4 - 3", VT::Integer, "3"),
      Ok("100 DIV 10 DIV 5", VT::Integer, "2"),
      Ok("2 ^ 3 ^ 2", VT::Float, "64"),
      Ok("2 * 3 ^ 2", VT::Float, "18"),
      Ok("1 + 2 SHL 3", VT::Integer, "17"),
      Ok("NOT 1 + 1", VT::Integer, "-1"),
      Ok("- 2 * 3", VT::Integer, "-6"),
      Ok("2 * 3 = 6", VT::Boolean, "TRUE"),
      Ok("1 < 2 = TRUE", VT::Boolean, "TRUE"),
      Ok("3 > 2 > 1", VT::Boolean, "FALSE"),  // (3 > 2) > 1 compares 1 with 1
      Ok("TRUE OR FALSE AND FALSE", VT::Boolean, "TRUE"),
      Ok("TRUE  AND  FALSE  OR  TRUE", VT::Boolean, "TRUE"),
      Ok("1 OR 2 AND 3", VT::Integer, "3"),
      Err("-2 ^ 2", "Invalid floating point operation"),
      Ok("\t1\r\n+\x01 2 ", VT::Integer, "3"),
      Ok(std::string("1 + 2\0 garbage", 14), VT::Integer, "3"),
      Ok("if(true, 1 and 3, 0) mod 2", VT::Integer, "1"),
  });
}

// "/" always gives Float, while DIV truncates towards zero (-7 DIV 2 = -3) and MOD takes the
// dividend's sign (-7 MOD 2 = -1, 7 MOD -2 = 1). NOT, AND and XOR on integers work on bits: NOT 0
// = -1, 5 XOR 3 = 6. TRUE joined with an Integer counts as 1 (TRUE + 1 + TRUE = 3), and + with a
// String on the left turns the other side into text. Strings compare by character code, so '10' <
// '9' and 'b' > 'B'.
TEST(ExpressionLanguage, TypesOfOperations) {
  // Floats print with up to 15 significant digits and switch to exponents such as "1E20" for very
  // large or small values; hex literals are 32-bit, so $ffffffff reads as -1, and leading zeros do
  // not count. Strings allow only +, and Booleans allow neither + nor ordering.
  CheckCases({
      Ok("7 / 2", VT::Float, "3.5"),
      Ok("6 / 2", VT::Float, "3"),
      Ok("7 DIV 2", VT::Integer, "3"),
      Ok("-7 DIV 2", VT::Integer, "-3"),
      Ok("-7 MOD 2", VT::Integer, "-1"),
      Ok("7 MOD -2", VT::Integer, "1"),
      Ok("NOT 0", VT::Integer, "-1"),
      Ok("NOT FALSE", VT::Boolean, "TRUE"),
      Ok("1 AND 3", VT::Integer, "1"),
      Ok("5 XOR 3", VT::Integer, "6"),
      Ok("TRUE AND 1", VT::Integer, "1"),
      Ok("TRUE + 1 + TRUE", VT::Integer, "3"),
      Ok("TRUE XOR TRUE", VT::Boolean, "FALSE"),
      Ok("1 + 0.5", VT::Float, "1.5"),
      Ok("'a' + 1", VT::String, "a1"),
      Ok("'a' + 1.5 + TRUE", VT::String, "a1.5TRUE"),
      Ok("+'a'", VT::String, "a"),
      Ok("1 = 1.0", VT::Boolean, "TRUE"),
      Ok("'10' < '9'", VT::Boolean, "TRUE"),
      Ok("'b' > 'B'", VT::Boolean, "TRUE"),
      Ok("'\xC3\xA9' > 'z'", VT::Boolean, "TRUE"),
      Ok("'1' = 1", VT::Boolean, "TRUE"),
      Ok("TRUE <> FALSE", VT::Boolean, "TRUE"),
      Ok("1 / 3", VT::Float, "0.333333333333333"),
      Ok("1e20 + 0", VT::Float, "1E20"),
      Ok("1.5E-5", VT::Float, "1.5E-5"),
      Ok("0.0001", VT::Float, "0.0001"),
      Ok("0 * -1.5", VT::Float, "0"),
      Ok("2.", VT::Float, "2"),
      Ok("$FF", VT::Integer, "255"),
      Ok("$ffffffff", VT::Integer, "-1"),
      Ok("$00000000000A", VT::Integer, "10"),
      Ok("'it''s'", VT::String, "it's"),
      Ok("''", VT::String, ""),
      Err("'a' * 2", "Operator opMult incompatible with String"),
      Err("'a' - 'b'", "Operator opMinus incompatible with String"),
      Err("-'a'", "Operator opMinus incompatible with String"),
      Err("NOT 1.5", "Operator opNot incompatible with Float"),
      Err("1.5 DIV 2", "Operator opDiv incompatible with Float"),
      Err("1.5 SHL 1", "Operator opShl incompatible with Float"),
      Err("TRUE + FALSE", "Operator opPlus incompatible with Boolean"),
      Err("TRUE < FALSE", "cannot apply opLT to boolean operands"),
  });
}

// Integer arithmetic wraps at 32 bits: 65537 * 65537 = 4295098369, less 2^32 = 4294967296, leaves
// 131073. The lowest value DIV -1 stays itself and MOD -1 gives 0. Shift counts use only their low
// five bits: SHL 33 acts as SHL 1 = 2, SHL -1 as SHL 31, and SHR 32 as SHR 0; SHR fills with
// zeros, so -1 SHR 28 = 15.
TEST(ExpressionLanguage, IntegersWrapAtThirtyTwoBits) {
  // The literal 2147483648 is refused, yet -$80000000 gives the lowest value because $80000000
  // already reads as it. Float results that overflow are errors, not infinities, and ROUND or
  // INTEGER of a float outside 32 bits fails while TRUNC right up to the limits works.
  CheckCases({
      Ok("2147483647 + 1", VT::Integer, "-2147483648"),
      Ok("-2147483647 - 2", VT::Integer, "2147483647"),
      Ok("65536 * 65536", VT::Integer, "0"),
      Ok("65537 * 65537", VT::Integer, "131073"),
      Ok("(-2147483647 - 1) DIV -1", VT::Integer, "-2147483648"),
      Ok("(-2147483647 - 1) MOD -1", VT::Integer, "0"),
      Ok("$80000000 DIV -1", VT::Integer, "-2147483648"),
      Ok("-$80000000", VT::Integer, "-2147483648"),
      Ok("7 MOD -1", VT::Integer, "0"),
      Ok("1 SHL 31", VT::Integer, "-2147483648"),
      Ok("1 SHL 33", VT::Integer, "2"),
      Ok("1 SHL -1", VT::Integer, "-2147483648"),
      Ok("-1 SHR 28", VT::Integer, "15"),
      Ok("-1 SHR 32", VT::Integer, "-1"),
      Ok("$7FFFFFFF SHL 1", VT::Integer, "-2"),
      Err("2147483648", "'2147483648' is not a valid integer value"),
      Err("1 DIV 0", "Division by zero"),
      Err("1 MOD 0", "Division by zero"),
      Err("1 / 0", "Floating point division by zero"),
      Err("0 / 0", "Invalid floating point operation"),
      Err("1e308 * 10", "Floating point overflow"),
      Err("1e400", "'1e400' is not a valid floating point value"),
      Err("10 ^ 400", "Floating point overflow"),
      Err("0 ^ 2", "Invalid floating point operation"),
      Err("ROUND(3e9)", "Invalid floating point operation"),
      Err("INTEGER(-3e9)", "Invalid floating point operation"),
      Ok("TRUNC(2147483647.9)", VT::Integer, "2147483647"),
      Ok("TRUNC(-2147483648.9)", VT::Integer, "-2147483648"),
  });
}

// IF reads only the chosen branch and AND and OR stop early, so 1 DIV 0 is never reached; XOR
// reads both sides. ROUND sends halves to the even neighbour: ROUND(2.5) = 2 and ROUND(3.5) = 4
// give 2 + 40 = 42, and ROUND(-2.5) = -2. COPY counts from 1, takes a start of 0 as 1, clips a
// long count and gives "" past the end or for a negative count; POS gives 0 for a missing or empty
// needle.
TEST(ExpressionLanguage, FunctionsAndTypeCasts) {
  // INT keeps Float while INTEGER gives Integer, both cutting towards zero. Text conversions are
  // strict: no leading blank, no "inf", nothing beyond 32 bits, and BOOLEAN reads 'tRuE' but
  // refuses 'yes'. UPPER and LOWER change the ASCII letters and keep the other bytes. PI() with
  // empty brackets fails as malformed, PI(1) as wrong parameters.
  CheckCases({
      Ok("IF(1 > 2, 'x', 'y')", VT::String, "y"),
      Ok("IF(TRUE, 1, 1 DIV 0)", VT::Integer, "1"),
      Ok("FALSE AND (1 DIV 0 = 0)", VT::Boolean, "FALSE"),
      Ok("TRUE OR (1 DIV 0 = 0)", VT::Boolean, "TRUE"),
      Err("TRUE XOR (1 DIV 0 = 0)", "Division by zero"),
      Ok("ROUND(2.5) + ROUND(3.5) * 10", VT::Integer, "42"),
      Ok("ROUND(-2.5)", VT::Integer, "-2"),
      Ok("ROUND(2.6)", VT::Integer, "3"),
      Ok("TRUNC(-1.7)", VT::Integer, "-1"),
      Ok("COPY('abcdef', 2, 3)", VT::String, "bcd"),
      Ok("COPY('abc', 0, 2)", VT::String, "ab"),
      Ok("COPY('abc', 3, 2147483647)", VT::String, "c"),
      Ok("COPY('abc', 4, 1)", VT::String, ""),
      Ok("COPY('abc', 2, -1)", VT::String, ""),
      Ok("POS('c', 'abc')", VT::Integer, "3"),
      Ok("POS('x', 'abc')", VT::Integer, "0"),
      Ok("POS('', 'abc')", VT::Integer, "0"),
      Ok("LENGTH('abc' + 12)", VT::Integer, "5"),
      Ok("UPPER('aB\xC3\xA9') + LOWER('AbC')", VT::String, "AB\xC3\xA9" "abc"),
      Ok("PI", VT::Float, "3.14159265358979"),
      Ok("SQR(3) + SQRT(16) + ABS(-2)", VT::Float, "15"),
      Ok("INT(-2.7)", VT::Float, "-2"),
      Ok("FRAC(2.5)", VT::Float, "0.5"),
      Ok("POWER(2, 10)", VT::Float, "1024"),
      Ok("LN(1) + EXP(0) + COS(0) + SIN(0) + ARCTAN(0)", VT::Float, "2"),
      Ok("STRING(12) + STRING(TRUE)", VT::String, "12TRUE"),
      Ok("FLOAT('2.5') * 2", VT::Float, "5"),
      Ok("FLOAT(TRUE)", VT::Float, "1"),
      Ok("INTEGER('-42')", VT::Integer, "-42"),
      Ok("INTEGER(-2.9)", VT::Integer, "-2"),
      Ok("INTEGER(TRUE)", VT::Integer, "1"),
      Ok("BOOLEAN('tRuE')", VT::Boolean, "TRUE"),
      Ok("BOOLEAN(1e-31)", VT::Boolean, "FALSE"),
      Ok("BOOLEAN(-0.5)", VT::Boolean, "TRUE"),
      Ok("BOOLEAN(0)", VT::Boolean, "FALSE"),
      Err("FLOAT('abc')", "Cannot convert abc to float"),
      Err("FLOAT('inf')", "Cannot convert inf to float"),
      Err("FLOAT(' 1')", "Cannot convert  1 to float"),
      Err("INTEGER('1x')", "Cannot convert 1x to integer"),
      Err("INTEGER('99999999999')", "Cannot convert 99999999999 to integer"),
      Err("BOOLEAN('yes')", "Cannot convert yes to Boolean"),
      Err("IF(1, 2, 3)", "First parameter to If must be Boolean"),
      Err("IF(TRUE, 1)", "IF must have 3 parameters"),
      Err("IF(TRUE, 1, 'a')", "IF options must be the same type"),
      Err("PI()", "Incorrectly formed parameters"),
      Err("PI(1)", "Invalid parameters to PI"),
      Err("TRUE(1)", "Invalid parameters to TRUE"),
      Err("SIN('a')", "Invalid parameters to SIN"),
      Err("POWER(2)", "Invalid parameters to POWER"),
      Err("COPY('abc', 1.0, 2)", "Invalid parameters to COPY"),
      Err("STRING(1, 2)", "Invalid parameters to typecast"),
      Err("ENUMERATED(1)", "Cannot cast to enumerated"),
      Err("OBJECT(1)", "Type Integer is incompatible with type Object"),
      Err("LN(0)", "Floating point division by zero"),
      Err("SQRT(-1)", "Invalid floating point operation"),
      Err("EXP(1000)", "Floating point overflow"),
  });
}

// Empty or blank text ends before its first factor. Keywords must match whole words, so AN and
// ANDY are unknown names, reported in upper case as FOO shows. An exponent needs digits right
// after "e", with no sign. After "$", 255 hex digits still read while 256 are too long, and a
// value above 32 bits fails as an invalid char. A string literal may hold 256 characters but not
// 257; in "'abc''" the last two quotes are one escaped quote, so the string never ends.
TEST(ExpressionLanguage, SyntaxErrors) {
  CheckCases({
      Err("", "Unexpected end of factor"),
      Err("   ", "Unexpected end of factor"),
      Err("1 +", "Unexpected end of factor"),
      Err("1 + )", "Unexpected end of factor"),
      Err("1 2", "2 not appropriate"),
      Err("1)", ") not appropriate"),
      Err("(1", " ) expected"),
      Err("(1 2)", " ) expected"),
      Err("()", "invalid sub-expression"),
      Err("(", "invalid sub-expression"),
      Err("foo", "Unknown Identifier FOO"),
      Err("AN", "Unknown Identifier AN"),
      Err("ANDY", "Unknown Identifier ANDY"),
      Err("* 2", "opMult not allowed here"),
      Err("1 + AND 2", "opAnd not allowed here"),
      Err("= 1", "opEq not allowed here"),
      Err("1 + #", "Syntax error"),
      Err("\x80", "Syntax error"),
      Err("1.2.3", "Bad numeric format"),
      Err("1e", "Bad numeric format"),
      Err("1e+5", "Bad numeric format"),
      Err("1e5e2", "Bad numeric format"),
      Err("1e2.5", "Bad numeric format"),
      Err("12345678901234567890123456789", "Bad numeric format"),
      Err("$", "Invalid char in hex number"),
      Err("$100000000", "Invalid char in hex number"),
      Err("$" + std::string(256, '0'), "Hex string too long"),
      Ok("$" + std::string(254, '0') + "1", VT::Integer, "1"),
      Err("'abc", "Unterminated string"),
      Err("'abc''", "Unterminated string"),
      Err("'" + std::string(257, 'a') + "'", "String too long"),
      Ok("LENGTH('" + std::string(256, 'a') + "')", VT::Integer, "256"),
      Err("UPPER('a'", "Incorrectly formed parameters"),
      Err("UPPER('a',)", "Incorrectly formed parameters"),
      Err("UPPER('a' 'b')", "Incorrectly formed parameters"),
  });
}

// An Integer reads as Float and as String but not as Boolean or Object, while a Boolean reads as
// Integer, 1 for TRUE. TypeName calls a Float "Double". A failed compile hands its message to
// every reading and can be read as nothing.
TEST(ExpressionLanguage, ReadingsConvertOnlyAsTheTypesAllow) {
  const TCompiledExpression integer = CompileExpression("2");
  EXPECT_EQ(integer.AsFloat().Value, 2.0);
  EXPECT_EQ(integer.AsBoolean().Error, "Cannot read Integer as boolean");
  EXPECT_EQ(integer.AsObject().Error, "Cannot read Integer as object");
  EXPECT_EQ(integer.TypeName().Value, "Integer");
  EXPECT_TRUE(integer.CanReadAs(VT::String));
  EXPECT_TRUE(integer.CanReadAs(VT::Integer));
  EXPECT_FALSE(integer.CanReadAs(VT::Boolean));
  EXPECT_FALSE(integer.CanReadAs(VT::Object));

  const TCompiledExpression flt = CompileExpression("1.5");
  EXPECT_EQ(flt.AsInteger().Error, "Cannot read Float as Integer");
  EXPECT_EQ(flt.TypeName().Value, "Double");
  EXPECT_EQ(CompileExpression("'a'").AsFloat().Error, "Cannot read String as Float");
  EXPECT_EQ(CompileExpression("1 > 0").AsInteger().Value, 1);

  const TCompiledExpression failed = CompileExpression("(1");
  EXPECT_FALSE(failed.Ok());
  EXPECT_EQ(failed.Error(), " ) expected");
  EXPECT_EQ(failed.AsInteger().Error, " ) expected");
  EXPECT_FALSE(failed.CanReadAs(VT::String));

  // A tree is read again at every reading.
  const TCompiledExpression division = CompileExpression("1 DIV 0");
  ASSERT_TRUE(division.Ok());
  EXPECT_EQ(division.AsInteger().Error, "Division by zero");
  EXPECT_EQ(division.AsInteger().Error, "Division by zero");
}

// The rule languages join their rule results into such texts and take every
// error as "false".
TEST(ExpressionLanguage, RuleReadingTakesErrorsAsFalse) {
  // 3 reads true while 0 and -5 read false, and Float and String results such as 2.5 and '1' read
  // false though nonzero; an unknown name, an overflow inside a comparison and a division by zero
  // all end as false.
  const std::map<std::string, bool> cases = {
      {"TRUE  AND  FALSE", false}, {"TRUE  OR  FALSE", true},      {"TRUE  AND  TRUE  OR  FALSE", true},
      {"(1 + 0 + 1) > 1", true},   {"0", false},                   {"-5", false},
      {"3", true},                 {"1 DIV 0", false},             {"", false},
      {"(", false},                {"2.5", false},                 {"'1'", false},
      {"__UNKNOWN_RULE", false},   {"1 + 1e308 * 10 > 0", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ExpressionReadsTrue(text), expected);
  }
}

// Reserves the full length first, so the long texts below grow without reallocating.
std::string Repeat(const std::string& piece, std::size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// Exactly kMaxExpressionNesting brackets around 1 still compile and one more pair is refused.
// Unary minus, NOT and function calls count towards the same limit, and a text far past it is
// refused with an error.
TEST(ExpressionLanguage, DeepOrLongTextsAreRefusedNotOverflowed) {
  const std::string deepest = Repeat("(", kMaxExpressionNesting) + "1" + Repeat(")", kMaxExpressionNesting);
  EXPECT_EQ(CompileExpression(deepest).AsInteger().Value, 1);
  const std::string tooDeep = "(" + deepest + ")";
  EXPECT_EQ(CompileExpression(tooDeep).Error(), "Expression nested too deeply");

  const std::string hundredThousand = Repeat("(", 100000) + "1" + Repeat(")", 100000);
  EXPECT_FALSE(CompileExpression(hundredThousand).Ok());
  const std::string thirtyThousand = Repeat("(", 30000) + "1" + Repeat(")", 30000);
  EXPECT_EQ(CompileExpression(thirtyThousand).Error(), "Expression nested too deeply");
  EXPECT_EQ(CompileExpression(Repeat("(", 30000)).Error(), "Expression nested too deeply");
  EXPECT_EQ(CompileExpression(Repeat("-", 60000) + "1").Error(), "Expression nested too deeply");
  EXPECT_EQ(CompileExpression(Repeat("NOT ", 16000) + "1").Error(), "Expression nested too deeply");
  EXPECT_EQ(CompileExpression(Repeat("ABS(", 16000) + "1").Error(), "Expression nested too deeply");

  // Long operator chains are loops in the compiler but grow the tree.
  const TCompiledExpression chain = CompileExpression("1" + Repeat("+1", 999));
  // 999 additions to 1 give 1000 within the limit, while 30000 additions or 15000 multiplications
  // pass it with no bracket written.
  EXPECT_EQ(chain.AsInteger().Value, 1000);
  EXPECT_EQ(CompileExpression("1" + Repeat("+1", 30000)).Error(), "Expression nested too deeply");
  EXPECT_EQ(CompileExpression("1" + Repeat(" * 1", 15000)).Error(), "Expression nested too deeply");

  // The length limit counts blanks: kMaxExpressionLength blanks plus "1" is one character too
  // many, while one blank fewer gives a text of exactly the limit, which compiles.
  EXPECT_EQ(CompileExpression(Repeat(" ", kMaxExpressionLength) + "1").Error(), "Expression too long");
  EXPECT_EQ(CompileExpression(Repeat(" ", kMaxExpressionLength - 1) + "1").AsInteger().Value, 1);
}

// An object handed in by the identifier callback, with published properties.
class TMessageInfo final : public TExprObject {
 public:
  // Changed between two readings below to show that each reading asks the object again.
  int32_t Size = 2048;
  // Null unless set; reading a property through a null object reports "nil".
  std::shared_ptr<const TExprObject> Parent;

  std::string ClassName() const override { return "TMessageInfo"; }
  std::optional<TPropertyValue> Property(std::string_view name) const override {
    TPropertyValue value;
    if (name == "Size") {
      value.Kind = TPropertyKind::Integer;
      value.Ordinal = Size;
    } else if (name == "Subject") {
      value.Kind = TPropertyKind::String;
      value.Text = "Hello";
    } else if (name == "Spam") {
      value.Kind = TPropertyKind::Boolean;
      value.Ordinal = 1;
    } else if (name == "Score") {
      value.Kind = TPropertyKind::Float;
      value.Float = 2.5;
    } else if (name == "Kind") {
      value.Kind = TPropertyKind::Enumeration;
      value.Ordinal = 1;
      value.ElementNames = {"mkNormal", "mkBulk"};
    } else if (name == "Parent") {
      value.Kind = TPropertyKind::Object;
      value.Object = Parent;
    } else if (name == "Data") {
      value.Kind = TPropertyKind::Unsupported;
    } else {
      return std::nullopt;
    }
    return value;
  }
};

// The callback records each name with its parameter count. It is asked with names in upper case,
// so "msg" finds MSG, but property names keep their case. An empty TValueNode means the name is
// unknown, which is why ARGS without parameters fails while ARGS(1, 'a', 2.5) gives 3.
TEST(ExpressionLanguage, CallbackSuppliesIdentifiersAndObjects) {
  auto parent = std::make_shared<TMessageInfo>();
  // A parent size of 7 lets "MSG . Parent . Size" show that the dot path reaches the parent, with
  // blanks allowed around the dots.
  parent->Size = 7;
  auto message = std::make_shared<TMessageInfo>();
  message->Parent = parent;
  std::vector<std::string> asked;
  const TIdentifierCallback callback = [&](const std::string& name, const std::vector<TValueNode>& parameters) {
    asked.push_back(name + "/" + std::to_string(parameters.size()));
    if (name == "MSG") return MakeObjectValue(message);
    if (name == "NOBODY") return MakeObjectValue(nullptr);
    if (name == "LIMIT") return MakeIntegerValue(1000);
    if (name == "ARGS" && !parameters.empty()) return MakeIntegerValue(static_cast<int32_t>(parameters.size()));
    return TValueNode();
  };
  // An enumeration reads as its element name but adds as its ordinal, 1 + 1 = 2, and an object
  // reads as its ClassName. Equality of two objects, or of two enumerations, reads FALSE in these
  // cases. The parent's own Parent is null, so the chain ending there reports nil.
  CheckCases(
      {
          Ok("msg.Size > LIMIT", VT::Boolean, "TRUE"),
          Ok("MSG.Subject + '!'", VT::String, "Hello!"),
          Ok("MSG.Spam AND TRUE", VT::Boolean, "TRUE"),
          Ok("MSG.Score * 2", VT::Float, "5"),
          Ok("MSG.Kind", VT::Enumerated, "mkBulk"),
          Ok("MSG.Kind + 1", VT::Integer, "2"),
          Ok("MSG . Parent . Size", VT::Integer, "7"),
          Ok("MSG", VT::Object, "TMessageInfo"),
          Ok("STRING(MSG)", VT::String, "TMessageInfo"),
          Ok("OBJECT(MSG).Size", VT::Integer, "2048"),
          Ok("MSG = MSG", VT::Boolean, "FALSE"),
          Ok("MSG.Kind = MSG.Kind", VT::Boolean, "FALSE"),
          Ok("IF(TRUE, MSG, MSG).Size", VT::Integer, "2048"),
          Ok("ARGS(1, 'a', 2.5)", VT::Integer, "3"),
          Err("MSG.size", "size is not published property of TMessageInfo"),
          Err("MSG.", "Invalid property of object TMessageInfo"),
          Err("MSG.Data", "Property Data unsupported type"),
          Err("MSG.Parent.Parent.Size", "Size is not published property of nil"),
          Err("NOBODY.Size", "Size is not published property of nil"),
          Err("MSG + 1", "Type Object is incompatible with type Integer"),
          Err("FLOAT(MSG)", "Type Object is incompatible with type Float"),
          Err("MSG.Kind + MSG.Kind", "Operator opPlus incompatible with Enumerated"),
          Err("MSG.Kind AND TRUE", "Operator opAnd incompatible with Enumerated"),
          Err("ARGS", "Unknown Identifier ARGS"),
          Err("PI.Size", ". not appropriate"),
      },
      callback);
  // ARGS must have reached the callback with its three parameters, and MSG with none.
  EXPECT_NE(std::find(asked.begin(), asked.end(), "ARGS/3"), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "MSG/0"), asked.end());

  // Readings are lazy: the tree asks the object again every time.
  const TCompiledExpression size = CompileExpression("MSG.Size DIV 2", callback);
  EXPECT_EQ(size.AsInteger().Value, 1024);
  message->Size = 10;
  EXPECT_EQ(size.AsInteger().Value, 5);
  // Without a callback nothing but the language's own names is known.
  EXPECT_EQ(CompileExpression("MSG.Size").Error(), "Unknown Identifier MSG");
}

}  // namespace
