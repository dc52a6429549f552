#pragma once
// A small typed expression language: text is compiled into a tree of value
// nodes, and the tree is read (evaluated) on demand, again at every reading.
// The rule language of the black and white lists and the meta rules of the
// spam rules compile their joined rule results with it and read the result
// as an Integer; for them every error means "false" (ExpressionReadsTrue).
//
// Values: String (bytes of any length), Float (IEEE double), Integer (32-bit
// signed), Boolean, Object (supplied by the identifier callback) and
// Enumerated (an ordinal with element names, from an object's property).
//
// The language, loosest binding first, every level left-associative:
//   relational   =  <>  <  >  <=  >=           (result Boolean)
//   adding       +  -  OR  XOR
//   multiplying  *  /  DIV  MOD  AND  SHL  SHR
//   power        ^
//   property     object.Name
//   factor       NOT f, +f, -f, $hex, 'string', number, (expression),
//                identifier, identifier(expression, ...)
// Integers wrap around at 32 bits and never trap: the smallest Integer DIV -1
// is itself, MOD -1 is 0, SHL and SHR shift by the low five bits of their
// right operand, SHR fills with zeros. DIV or MOD by 0 is an error. Float
// results that are not finite (overflow, division by zero, ^ of a base that
// is not positive, LN of 0) are errors, never infinities or NaNs.
//
// Limits: a text of more than kMaxExpressionLength bytes, brackets, unary
// operators or parameter lists nested deeper than kMaxExpressionNesting, and
// trees higher than kMaxExpressionHeight (a long chain "1+1+1+..." is such a
// tree) are refused with an error, so that neither compiling, reading nor
// freeing a tree can exhaust the stack. A NUL ends the text; bytes 1 to 32
// are blanks; other bytes outside strings that the language does not know
// are a "Syntax error". Strings are bytes: LENGTH, POS and COPY count bytes,
// UPPER and LOWER change ASCII letters only.
//
// Errors are values: nothing here throws. A failed compile gives a
// TCompiledExpression whose Error() holds the message; a failed reading gives
// a TReading whose Error holds it. A compiled tree holds no state of its own
// and may be read from several threads at once, as long as the objects and
// callback values it holds allow that.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prExpr {

inline constexpr std::size_t kMaxExpressionLength = 65536;
inline constexpr int kMaxExpressionNesting = 256;
inline constexpr int kMaxExpressionHeight = 1024;

// In this order: the common type of two operands is the earlier one.
enum class ValueType { Object, String, Float, Integer, Enumerated, Boolean };

enum class OperatorCode {
  opNot, opExp, opMult, opDivide, opDiv, opMod, opAnd, opShl, opShr, opPlus, opMinus, opOr, opXor,
  opEq, opNEq, opLT, opGT, opLTE, opGTE
};

// "Object", "String", ... as the messages name them.
const char* ValueTypeName(ValueType type);
// "opNot", "opExp", ... as the messages name them.
const char* OperatorName(OperatorCode code);

// An object the identifier callback hands to the language. Its published
// properties are read with "object.Name" (the name as written, letter case
// kept); each reading asks the object again.
enum class TPropertyKind { Integer, Char, Boolean, Enumeration, Float, String, Object, Unsupported };

class TExprObject;

struct TPropertyValue {
  TPropertyKind Kind = TPropertyKind::Unsupported;
  int32_t Ordinal = 0;                     // Integer, Char, Boolean (0/1), Enumeration
  double Float = 0;                        // Float
  std::string Text;                        // String
  std::vector<std::string> ElementNames;   // Enumeration: the name of each ordinal
  std::shared_ptr<const TExprObject> Object;  // Object
};

class TExprObject {
 public:
  virtual ~TExprObject() = default;
  virtual std::string ClassName() const = 0;
  // The property's current value; nullopt when the class publishes no
  // property of that name. Must not throw.
  virtual std::optional<TPropertyValue> Property(std::string_view name) const = 0;
};

// A node of a compiled tree. Opaque to callers, who make nodes for the
// identifier callback with the Make...Value functions.
class IValue;
using TValueNode = std::shared_ptr<const IValue>;

TValueNode MakeStringValue(std::string value);
// A value that is not finite becomes 0, as no Float of the language is.
TValueNode MakeFloatValue(double value);
TValueNode MakeIntegerValue(int32_t value);
TValueNode MakeBooleanValue(bool value);
// A null object is allowed; reading its properties is an error.
TValueNode MakeObjectValue(std::shared_ptr<const TExprObject> object);
ValueType NodeType(const TValueNode& node);

// Asked for an identifier the language does not know, with the identifier in
// upper case and the parameters written after it (empty when none). Returns
// the node that stands for it, or nullptr for "Unknown Identifier". Must not
// throw.
using TIdentifierCallback =
    std::function<TValueNode(const std::string& identifier, const std::vector<TValueNode>& parameters)>;

// One reading of a value: Ok() and Value, or the error's message.
template <class T>
struct TReading {
  T Value{};
  std::string Error;
  bool Ok() const { return Error.empty(); }
};

class TCompiledExpression {
 public:
  TCompiledExpression() = default;
  TCompiledExpression(TValueNode root, std::string error) : root_(std::move(root)), error_(std::move(error)) {}

  // False when compiling failed; Error() then says why.
  bool Ok() const { return root_ != nullptr; }
  const std::string& Error() const { return error_; }

  // The type of the whole expression (Boolean when compiling failed).
  ValueType ExprType() const;
  // Whether a value of this type may be read as `type`: neither is Object and
  // `type` comes at or before this type in the order of ValueType, or the
  // types are equal.
  bool CanReadAs(ValueType type) const;
  // The name of the value's type descriptor: "String", "Double", "Integer"
  // or "Boolean"; an error for Object and Enumerated values.
  TReading<std::string> TypeName() const;

  // Evaluates the tree and reads the result. Integer readings accept
  // Integer, Enumerated and Boolean (0 or 1) values; Float readings also
  // Float; String readings everything (an object gives its class name, a
  // Float 15 significant digits with "." and "E", a Boolean "TRUE" or
  // "FALSE"); Boolean readings only Boolean values.
  TReading<std::string> AsString() const;
  TReading<double> AsFloat() const;
  TReading<int32_t> AsInteger() const;
  TReading<bool> AsBoolean() const;
  TReading<std::shared_ptr<const TExprObject>> AsObject() const;

 private:
  TValueNode root_;
  std::string error_;
};

// Compiles the whole text. Never throws; a failure is in the result.
TCompiledExpression CompileExpression(std::string_view text, const TIdentifierCallback& callback = {});

// How the rule languages read an expression: true when the text compiles
// without a callback and reads as an Integer greater than 0; any error,
// when compiling or reading, is false.
bool ExpressionReadsTrue(std::string_view text);

}  // namespace prExpr
