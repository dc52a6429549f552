/*
 * Builds the typed nodes of an expression tree (literals, unary, binary and relational operators,
 * object property reads) together with the IValue default readers and shared helpers. Each
 * constructor fixes the node's result type through CommonType and ResultType and raises
 * EExpression for a pairing that is not allowed. Evaluation then only dispatches on the stored
 * type. A node overrides the reader of its own type; reads as other types fall to the IValue
 * defaults, which convert (Integer to Float, Boolean to 1/0, anything to text) or raise. Float
 * results pass through CheckedFloat so no NaN or infinity appears, integer arithmetic wraps modulo
 * 2^32, and HeightAbove bounds nesting depth.
 */
#include "expression/ExprNodes.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/TextFormat.h"

namespace prExpr {

namespace {

// Indexed by the numeric ValueType, so the order here must follow the enum. CanReadAs and
// CommonType compare types in the same order.
const char* const kTypeNames[] = {"Object", "String", "Float", "Integer", "Enumerated", "Boolean"};
// Indexed by the numeric OperatorCode. TBinaryOp and TRelationalOp test operators by range,
// relying on this order.
const char* const kOperatorNames[] = {"opNot", "opExp",   "opMult", "opDivide", "opDiv", "opMod", "opAnd",
                                      "opShl", "opShr",   "opPlus", "opMinus",  "opOr",  "opXor", "opEq",
                                      "opNEq", "opLT",    "opGT",   "opLTE",    "opGTE"};

const char* TypeText(ValueType type) { return ValueTypeName(type); }
const char* OpText(OperatorCode op) { return OperatorName(op); }

// Reached only for an operator the constructors should already have excluded.
[[noreturn]] void InternalError(OperatorCode op) {
  RaiseExpression("Internal parser error. Code %d", {static_cast<int>(op)});
}

// Integer arithmetic in two's complement modulo 2^32, without the undefined
// behaviour of signed overflow.
int32_t Wrap(uint32_t value) { return static_cast<int32_t>(value); }
// Example: Wrap(Bits(INT32_MAX) + 1u) is INT32_MIN. The unsigned-to-signed conversion is modular
// in C++20.
uint32_t Bits(int32_t value) { return static_cast<uint32_t>(value); }

class TStringLiteral final : public IValue {
 public:
  explicit TStringLiteral(std::string value) : value_(std::move(value)) {}
  ValueType ExprType() const override { return ValueType::String; }
  std::string AsString() const override { return value_; }

 private:
  std::string value_;
};

class TFloatLiteral final : public IValue {
 public:
  explicit TFloatLiteral(double value) : value_(value) {}
  ValueType ExprType() const override { return ValueType::Float; }
  double AsFloat() const override { return value_; }

 private:
  double value_;
};

class TIntegerLiteral final : public IValue {
 public:
  explicit TIntegerLiteral(int32_t value) : value_(value) {}
  ValueType ExprType() const override { return ValueType::Integer; }
  int32_t AsInteger() const override { return value_; }

 private:
  int32_t value_;
};

class TBooleanLiteral final : public IValue {
 public:
  explicit TBooleanLiteral(bool value) : value_(value) {}
  ValueType ExprType() const override { return ValueType::Boolean; }
  bool AsBoolean() const override { return value_; }

 private:
  bool value_;
};

class TObjectLiteral final : public IValue {
 public:
  explicit TObjectLiteral(std::shared_ptr<const TExprObject> object) : object_(std::move(object)) {}
  ValueType ExprType() const override { return ValueType::Object; }
  std::shared_ptr<const TExprObject> AsObject() const override { return object_; }

 private:
  std::shared_ptr<const TExprObject> object_;
};

// The result type of an operator applied to operands of the common type;
// false when the pairing is not allowed.
bool ResultType(OperatorCode op, ValueType common, ValueType& result) {
  using enum OperatorCode;
  switch (common) {
    case ValueType::String:
      result = ValueType::String;
      return op == opPlus;
    case ValueType::Float:
      result = ValueType::Float;
      return op == opExp || op == opMult || op == opDivide || op == opPlus || op == opMinus;
    case ValueType::Integer:
      if (op == opExp || op == opDivide) {
        result = ValueType::Float;
        return true;
      }
      result = ValueType::Integer;
      return op == opNot || op == opMult || op == opDiv || op == opMod || op == opAnd || op == opShl ||
             op == opShr || op == opPlus || op == opMinus || op == opOr || op == opXor;
    case ValueType::Boolean:
      result = ValueType::Boolean;
      return op == opNot || op == opAnd || op == opOr || op == opXor || op == opEq || op == opNEq;
    case ValueType::Object:
      result = ValueType::Boolean;
      return op == opEq || op == opNEq;
    case ValueType::Enumerated:
      break;
  }
  return false;
}

ValueType CheckedResultType(OperatorCode op, ValueType common) {
  ValueType result{};
  if (!ResultType(op, common, result)) RaiseExpression("Operator %s incompatible with %s", {OpText(op), TypeText(common)});
  return result;
}

// a ^ b, defined for a > 0 only.
double FloatPower(double base, double exponent) {
  if (!(base > 0)) RaiseExpression("Invalid floating point operation");
  return CheckedFloat(std::exp(exponent * std::log(base)));
}

class TUnaryOp final : public IValue {
 public:
  // Unary + on text is allowed. Unary - on text, NOT on a Float and - on a Boolean are rejected by
  // CheckedResultType. operand is read in the base initializer, before operand_ takes it.
  TUnaryOp(OperatorCode op, TValueNode operand)
      : IValue(HeightAbove({operand.get()})), op_(op), operand_(std::move(operand)) {
    if (op != OperatorCode::opNot && op != OperatorCode::opPlus && op != OperatorCode::opMinus)
      RaiseExpression("%s is not simple unary operator", {OpText(op)});
    operandType_ = operand_->ExprType();
    type_ = CheckedResultType(op, operandType_);
  }
  ValueType ExprType() const override { return type_; }
  std::string AsString() const override {
    if (type_ != ValueType::String) return IValue::AsString();
    return operand_->AsString();  // only unary + is allowed on text
  }
  double AsFloat() const override {
    if (type_ != ValueType::Float) return IValue::AsFloat();
    const double value = operand_->AsFloat();
    return op_ == OperatorCode::opMinus ? -value : value;
  }
  int32_t AsInteger() const override {
    if (type_ != ValueType::Integer) return IValue::AsInteger();
    const int32_t value = operand_->AsInteger();
    switch (op_) {
      // NOT 0 is -1. -(-2147483648) wraps back to -2147483648.
      case OperatorCode::opNot: return Wrap(~Bits(value));
      case OperatorCode::opPlus: return value;
      case OperatorCode::opMinus: return Wrap(0u - Bits(value));
      default: InternalError(op_);
    }
  }
  bool AsBoolean() const override {
    if (type_ != ValueType::Boolean) return IValue::AsBoolean();
    if (op_ != OperatorCode::opNot) InternalError(op_);
    return !operand_->AsBoolean();
  }

 private:
  OperatorCode op_;
  TValueNode operand_;
  ValueType operandType_{};
  ValueType type_{};
};

class TBinaryOp final : public IValue {
 public:
  TBinaryOp(OperatorCode op, TValueNode left, TValueNode right)
      : IValue(HeightAbove({left.get(), right.get()})), op_(op), left_(std::move(left)), right_(std::move(right)) {
    // The range excludes opNot and the six comparisons, which have their own nodes.
    if (op < OperatorCode::opExp || op > OperatorCode::opXor)
      RaiseExpression("%s is not a simple binary operator", {OpText(op)});
    // CommonType takes the earlier type, so Integer + Float reads both sides as Float, and TRUE +
    // 1 reads both as Integer and gives 2.
    common_ = CommonType(left_->ExprType(), right_->ExprType());
    type_ = CheckedResultType(op, common_);
  }
  ValueType ExprType() const override { return type_; }

  std::string AsString() const override {
    if (type_ != ValueType::String) return IValue::AsString();
    if (op_ != OperatorCode::opPlus) InternalError(op_);
    return left_->AsString() + right_->AsString();
  }

  double AsFloat() const override {
    if (type_ != ValueType::Float) return IValue::AsFloat();
    // Both operands are always evaluated before the operator is chosen.
    const double a = left_->AsFloat();
    const double b = right_->AsFloat();
    switch (op_) {
      case OperatorCode::opExp: return FloatPower(a, b);
      case OperatorCode::opMult: return CheckedFloat(a * b);
      case OperatorCode::opDivide:
        // 0/0 is an invalid operation, while x/0 for any other x is a division by zero.
        if (b == 0) RaiseExpression(a == 0 ? "Invalid floating point operation" : "Floating point division by zero");
        return CheckedFloat(a / b);
      case OperatorCode::opPlus: return CheckedFloat(a + b);
      case OperatorCode::opMinus: return CheckedFloat(a - b);
      default: InternalError(op_);
    }
  }

  int32_t AsInteger() const override {
    if (type_ != ValueType::Integer) return IValue::AsInteger();
    const int32_t a = left_->AsInteger();
    const int32_t b = right_->AsInteger();
    switch (op_) {
      case OperatorCode::opMult: return Wrap(Bits(a) * Bits(b));
      case OperatorCode::opDiv:
        if (b == 0) RaiseExpression("Division by zero");
        // INT32_MIN / -1 would overflow, so -1 is handled by wrapping negation, which gives
        // INT32_MIN. Any value MOD -1 is 0.
        return b == -1 ? Wrap(0u - Bits(a)) : a / b;
      case OperatorCode::opMod:
        if (b == 0) RaiseExpression("Division by zero");
        return b == -1 ? 0 : a % b;
      case OperatorCode::opAnd: return a & b;
      // Only the low 5 bits of the count are used, so 1 SHL 33 is 2. SHR is logical: -1 SHR 28 is
      // 15.
      case OperatorCode::opShl: return Wrap(Bits(a) << (Bits(b) & 31u));
      case OperatorCode::opShr: return Wrap(Bits(a) >> (Bits(b) & 31u));
      case OperatorCode::opPlus: return Wrap(Bits(a) + Bits(b));
      case OperatorCode::opMinus: return Wrap(Bits(a) - Bits(b));
      case OperatorCode::opOr: return a | b;
      case OperatorCode::opXor: return a ^ b;
      default: InternalError(op_);
    }
  }

  bool AsBoolean() const override {
    if (type_ != ValueType::Boolean) return IValue::AsBoolean();
    switch (op_) {
      // AND and OR skip the right operand once the left decides; XOR reads both.
      case OperatorCode::opAnd: return left_->AsBoolean() && right_->AsBoolean();
      case OperatorCode::opOr: return left_->AsBoolean() || right_->AsBoolean();
      case OperatorCode::opXor: {
        const bool a = left_->AsBoolean();
        return a != right_->AsBoolean();
      }
      default: InternalError(op_);
    }
  }

 private:
  OperatorCode op_;
  TValueNode left_;
  TValueNode right_;
  ValueType common_{};
  ValueType type_{};
};

template <class T>
bool Compare(OperatorCode op, const T& a, const T& b) {
  switch (op) {
    case OperatorCode::opEq: return a == b;
    case OperatorCode::opNEq: return a != b;
    case OperatorCode::opLT: return a < b;
    case OperatorCode::opGT: return a > b;
    case OperatorCode::opLTE: return a <= b;
    case OperatorCode::opGTE: return a >= b;
    default: InternalError(op);
  }
}

class TRelationalOp final : public IValue {
 public:
  TRelationalOp(OperatorCode op, TValueNode left, TValueNode right)
      : IValue(HeightAbove({left.get(), right.get()})), op_(op), left_(std::move(left)), right_(std::move(right)) {
    // Operand types are not checked beyond CommonType here. Ordering on Booleans raises only when
    // read, and Enumerated or Object operands read as false.
    if (op < OperatorCode::opEq || op > OperatorCode::opGTE)
      RaiseExpression("%s is not relational operator", {OpText(op)});
    common_ = CommonType(left_->ExprType(), right_->ExprType());
  }
  ValueType ExprType() const override { return ValueType::Boolean; }
  bool AsBoolean() const override {
    switch (common_) {
      case ValueType::String: {
        // Byte by byte: std::string compares its chars as unsigned.
        const std::string a = left_->AsString();
        return Compare(op_, a, right_->AsString());
      }
      case ValueType::Float: {
        const double a = left_->AsFloat();
        return Compare(op_, a, right_->AsFloat());
      }
      case ValueType::Integer: {
        const int32_t a = left_->AsInteger();
        return Compare(op_, a, right_->AsInteger());
      }
      case ValueType::Boolean: {
        if (op_ != OperatorCode::opEq && op_ != OperatorCode::opNEq)
          RaiseExpression("cannot apply %s to boolean operands", {OpText(op_)});
        const bool a = left_->AsBoolean();
        return Compare(op_, a, right_->AsBoolean());
      }
      case ValueType::Enumerated:
      case ValueType::Object:
        break;
    }
    return false;
  }

 private:
  OperatorCode op_;
  TValueNode left_;
  TValueNode right_;
  ValueType common_{};
};

// Char reads as Integer. Unsupported maps to Object, but Read raises on it before the type is
// used.
ValueType PropertyType(TPropertyKind kind) {
  switch (kind) {
    case TPropertyKind::Integer:
    case TPropertyKind::Char: return ValueType::Integer;
    case TPropertyKind::Boolean: return ValueType::Boolean;
    case TPropertyKind::Enumeration: return ValueType::Enumerated;
    case TPropertyKind::Float: return ValueType::Float;
    case TPropertyKind::String: return ValueType::String;
    case TPropertyKind::Object: return ValueType::Object;
    case TPropertyKind::Unsupported: break;
  }
  return ValueType::Object;
}

std::string ClassNameOf(const std::shared_ptr<const TExprObject>& object) {
  return object ? object->ClassName() : std::string("nil");
}

// The property is looked up again at every reading, as the object may have
// changed; a property that changed its kind since compiling is an error.
class TObjectProperty final : public IValue {
 public:
  // The object expression is evaluated once now to fix type_. A nil object or a missing property
  // therefore raises while the tree is built.
  TObjectProperty(TValueNode object, std::string name)
      : IValue(HeightAbove({object.get()})), object_(std::move(object)), name_(std::move(name)) {
    type_ = PropertyType(Read().Kind);
  }
  ValueType ExprType() const override { return *type_; }
  std::string AsString() const override {
    // An ordinal outside the element list reads as its number: ordinal 5 with 3 names gives "5".
    if (type_ == ValueType::String) return Read().Text;
    if (type_ == ValueType::Enumerated) {
      const TPropertyValue value = Read();
      if (value.Ordinal < 0 || static_cast<std::size_t>(value.Ordinal) >= value.ElementNames.size())
        return std::to_string(value.Ordinal);
      return value.ElementNames[static_cast<std::size_t>(value.Ordinal)];
    }
    return IValue::AsString();
  }
  double AsFloat() const override { return type_ == ValueType::Float ? Read().Float : IValue::AsFloat(); }
  int32_t AsInteger() const override {
    return type_ == ValueType::Integer || type_ == ValueType::Enumerated ? Read().Ordinal : IValue::AsInteger();
  }
  bool AsBoolean() const override { return type_ == ValueType::Boolean ? Read().Ordinal != 0 : IValue::AsBoolean(); }
  std::shared_ptr<const TExprObject> AsObject() const override {
    return type_ == ValueType::Object ? Read().Object : IValue::AsObject();
  }

 private:
  // A nil object skips the lookup and raises with the class name "nil". While type_ is still
  // empty, during construction, the kind comparison is skipped.
  TPropertyValue Read() const {
    const std::shared_ptr<const TExprObject> object = object_->AsObject();
    std::optional<TPropertyValue> value;
    if (object) value = object->Property(name_);
    if (!value) RaiseExpression("%s is not published property of %s", {name_, ClassNameOf(object)});
    // Example: a property that was Integer when compiled and is now String raises here.
    if (value->Kind == TPropertyKind::Unsupported || (type_ && PropertyType(value->Kind) != *type_))
      RaiseExpression("Property %s unsupported type", {name_});
    return *value;
  }

  TValueNode object_;
  std::string name_;
  std::optional<ValueType> type_;  // empty until the constructor has read the property
};

}  // namespace

const char* ValueTypeName(ValueType type) {
  const auto index = static_cast<std::size_t>(type);
  return index < std::size(kTypeNames) ? kTypeNames[index] : "?";
}

const char* OperatorName(OperatorCode code) {
  const auto index = static_cast<std::size_t>(code);
  return index < std::size(kOperatorNames) ? kOperatorNames[index] : "?";
}

// Always throws, so readers ending in this call never return normally.
void RaiseExpression(std::string_view pattern, std::initializer_list<FormatArg> args) {
  throw EExpression(FormatText(pattern, args));
}

// Float text comes from FloatToExprText and Object text is the class name or "nil". String and
// Enumerated nodes must override, or they raise.
std::string IValue::AsString() const {
  switch (ExprType()) {
    case ValueType::Object: return ClassNameOf(AsObject());
    case ValueType::Float: return FloatToExprText(AsFloat());
    case ValueType::Integer: return std::to_string(AsInteger());
    case ValueType::Boolean: return AsBoolean() ? "TRUE" : "FALSE";
    default: break;
  }
  RaiseExpression("Cannot read %s as String", {TypeText(ExprType())});
}

// Integer and Enumerated go through AsInteger, and Boolean gives 1 or 0. Float, String and Object
// raise unless overridden.
double IValue::AsFloat() const {
  switch (ExprType()) {
    case ValueType::Integer:
    case ValueType::Enumerated: return AsInteger();
    case ValueType::Boolean: return AsBoolean() ? 1 : 0;
    default: break;
  }
  RaiseExpression("Cannot read %s as Float", {TypeText(ExprType())});
}

// Only Boolean converts here, to 1 or 0.
int32_t IValue::AsInteger() const {
  if (ExprType() == ValueType::Boolean) return AsBoolean() ? 1 : 0;
  RaiseExpression("Cannot read %s as Integer", {TypeText(ExprType())});
}

bool IValue::AsBoolean() const { RaiseExpression("Cannot read %s as boolean", {TypeText(ExprType())}); }

std::shared_ptr<const TExprObject> IValue::AsObject() const {
  RaiseExpression("Cannot read %s as object", {TypeText(ExprType())});
}

// Object reads only as Object. Otherwise a type reads as any type at or before it in kTypeNames
// order: Integer reads as Float or String but not Boolean.
bool IValue::CanReadAs(ValueType type) const {
  const ValueType own = ExprType();
  if (own == ValueType::Object || type == ValueType::Object) return own == type;
  return own >= type;
}

std::string IValue::TypeName() const {
  switch (ExprType()) {
    case ValueType::String: return "String";
    // Float is reported as "Double".
    case ValueType::Float: return "Double";
    case ValueType::Integer: return "Integer";
    case ValueType::Boolean: return "Boolean";
    default: break;
  }
  RaiseExpression("Cannot provide TypeInfo for %s", {TypeText(ExprType())});
}

// Children of heights 2 and 5 give 6. It raises once the tallest child has reached
// kMaxExpressionHeight; the vector overload below does the same.
int HeightAbove(std::initializer_list<const IValue*> nodes) {
  int height = 0;
  for (const IValue* node : nodes) height = std::max(height, node->Height());
  if (height >= kMaxExpressionHeight) RaiseExpression("Expression nested too deeply");
  return height + 1;
}

int HeightAbove(const std::vector<TValueNode>& nodes) {
  int height = 0;
  for (const TValueNode& node : nodes) height = std::max(height, node->Height());
  if (height >= kMaxExpressionHeight) RaiseExpression("Expression nested too deeply");
  return height + 1;
}

// Up to 15 significant digits are kept. The exponent is rewritten without "+" or leading zeros:
// 1e+20 becomes "1E20" and 1.5e-07 becomes "1.5E-7". Both 0 and -0 give "0".
std::string FloatToExprText(double value) {
  if (value == 0) return "0";  // no "-0"
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  if (ec != std::errc()) return "0";
  std::string text(buffer, end);
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;
  std::string exponent = text.substr(e + 1);
  std::string sign;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    if (exponent[0] == '-') sign = "-";
    exponent.erase(0, 1);
  }
  const std::size_t digits = exponent.find_first_not_of('0');
  exponent = digits == std::string::npos ? "0" : exponent.substr(digits);
  return text.substr(0, e) + "E" + sign + exponent;
}

double CheckedFloat(double value) {
  if (std::isnan(value)) RaiseExpression("Invalid floating point operation");
  if (std::isinf(value)) RaiseExpression("Floating point overflow");
  return value;
}

// Object mixes only with Object. Otherwise the earlier type in kTypeNames order wins, so Integer
// and Float give Float.
ValueType CommonType(ValueType a, ValueType b) {
  if ((a == ValueType::Object) != (b == ValueType::Object))
    RaiseExpression("Type %s is incompatible with type %s", {TypeText(a), TypeText(b)});
  return std::min(a, b);
}

TValueNode MakeUnaryOp(OperatorCode op, TValueNode operand) {
  return std::make_shared<TUnaryOp>(op, std::move(operand));
}
TValueNode MakeBinaryOp(OperatorCode op, TValueNode left, TValueNode right) {
  return std::make_shared<TBinaryOp>(op, std::move(left), std::move(right));
}
TValueNode MakeRelationalOp(OperatorCode op, TValueNode left, TValueNode right) {
  return std::make_shared<TRelationalOp>(op, std::move(left), std::move(right));
}
TValueNode MakeObjectProperty(TValueNode object, const std::string& name) {
  return std::make_shared<TObjectProperty>(std::move(object), name);
}

TValueNode MakeStringValue(std::string value) { return std::make_shared<TStringLiteral>(std::move(value)); }
TValueNode MakeFloatValue(double value) {
  // Keep the language's promise that no value is an infinity or NaN.
  return std::make_shared<TFloatLiteral>(std::isfinite(value) ? value : 0.0);
}
TValueNode MakeIntegerValue(int32_t value) { return std::make_shared<TIntegerLiteral>(value); }
TValueNode MakeBooleanValue(bool value) { return std::make_shared<TBooleanLiteral>(value); }
TValueNode MakeObjectValue(std::shared_ptr<const TExprObject> object) {
  return std::make_shared<TObjectLiteral>(std::move(object));
}
// A null node counts as Boolean.
ValueType NodeType(const TValueNode& node) { return node ? node->ExprType() : ValueType::Boolean; }

}  // namespace prExpr
