// The built-in identifiers: IF, the type casts, the mathematical and the
// string functions. Each checks its parameters when the tree is built.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "expression/ExprNodes.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"

namespace prExpr {

namespace {

using TParameterList = std::vector<TValueNode>;

class TFunction : public IValue {
 public:
  explicit TFunction(TParameterList parameters)
      : IValue(parameters.empty() ? 1 : HeightAbove(parameters)), parameters_(std::move(parameters)) {}

 protected:
  const IValue& Param(std::size_t index) const { return *parameters_[index]; }
  std::size_t ParameterCount() const { return parameters_.size(); }

 private:
  TParameterList parameters_;
};

// IF(c, a, b): only the chosen branch is evaluated.
class TConditional final : public TFunction {
 public:
  // Count is checked first so that Param(0) to Param(2) are in range. The branch types must match
  // exactly, with no widening to a common type, so IF(c, 1, 2.0) is rejected. The node takes the
  // branches' type.
  explicit TConditional(TParameterList parameters) : TFunction(std::move(parameters)) {
    if (ParameterCount() != 3) RaiseExpression("IF must have 3 parameters");
    if (Param(0).ExprType() != ValueType::Boolean) RaiseExpression("First parameter to If must be Boolean");
    if (Param(1).ExprType() != Param(2).ExprType()) RaiseExpression("IF options must be the same type");
    type_ = Param(1).ExprType();
  }
  ValueType ExprType() const override { return type_; }
  std::string AsString() const override { return Chosen().AsString(); }
  double AsFloat() const override { return Chosen().AsFloat(); }
  int32_t AsInteger() const override { return Chosen().AsInteger(); }
  bool AsBoolean() const override { return Chosen().AsBoolean(); }
  std::shared_ptr<const TExprObject> AsObject() const override { return Chosen().AsObject(); }

 private:
  // The condition is read again at every reading, and only the branch it picks is read. An error
  // in the other branch, such as a division by zero, never surfaces.
  const IValue& Chosen() const { return Param(0).AsBoolean() ? Param(1) : Param(2); }
  ValueType type_{};
};

// Float to Integer; a value outside 32 bits cannot be converted.
int32_t FloatToInteger(double value) {
  // The negated test also rejects NaN, because every comparison with NaN is false. The range is
  // [-2^31, 2^31). Callers truncate first, so 2147483647.9 becomes 2147483647 and passes, while
  // 3e9 raises.
  if (!(value >= -2147483648.0 && value < 2147483648.0)) RaiseExpression("Invalid floating point operation");
  return static_cast<int32_t>(value);
}

// Trace of "1.5e3": there is no sign, the mantissa has 2 digits, "e3" is a complete exponent and i
// reaches the end, so from_chars gives 1500. ".5" and "5." pass. "1.2.3" fails at its second ".",
// because find returns the first one. "+", "1e" and "1e+" all fail.
bool ParseFloatText(const std::string& text, double& value) {
  // Digits, one optional "." and an optional exponent, nothing else: no
  // blanks, "inf", "nan" or hexadecimal forms.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t mantissa = i;
  std::size_t digits = 0;
  while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) {
    if (text[i] != '.') ++digits;
    else if (text.find('.', mantissa) != i) return false;
    ++i;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == exponent) return false;
  }
  if (i != text.size()) return false;
  // A leading "+" is skipped because from_chars does not take it, while "-" is passed on. text[0]
  // exists because at least one digit was seen. Overflow such as "1e999" fails through ec or
  // isfinite.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

class TTypeCast final : public TFunction {
 public:
  // Objects cast only to Object or String, and other types never to Object. ENUMERATED never gets
  // here, because MakeBuiltIn raises for it first. Each reader serves only target_; other reads
  // fall to the IValue defaults.
  TTypeCast(ValueType target, TParameterList parameters) : TFunction(std::move(parameters)), target_(target) {
    if (ParameterCount() != 1) RaiseExpression("Invalid parameters to typecast");
    source_ = Param(0).ExprType();
    const bool allowed = source_ == ValueType::Object
                             ? target_ == ValueType::Object || target_ == ValueType::String
                             : target_ != ValueType::Object;
    if (!allowed)
      RaiseExpression("Type %s is incompatible with type %s", {ValueTypeName(source_), ValueTypeName(target_)});
  }
  ValueType ExprType() const override { return target_; }

  std::string AsString() const override {
    return target_ == ValueType::String ? Param(0).AsString() : IValue::AsString();
  }
  double AsFloat() const override {
    if (target_ != ValueType::Float) return IValue::AsFloat();
    // Integer, Enumerated and Boolean sources go through the parameter's own AsFloat, which the
    // IValue default turns into the integer or 1/0.
    if (source_ != ValueType::String) return Param(0).AsFloat();
    const std::string text = Param(0).AsString();
    double value = 0;
    if (!ParseFloatText(text, value)) RaiseExpression("Cannot convert %s to float", {text});
    return value;
  }
  int32_t AsInteger() const override {
    if (target_ != ValueType::Integer) return IValue::AsInteger();
    // Float sources truncate toward zero before the range check: 3.9 gives 3, -3.9 gives -3, and
    // 3e9 raises.
    if (source_ == ValueType::Float) return FloatToInteger(std::trunc(Param(0).AsFloat()));
    if (source_ != ValueType::String) return Param(0).AsInteger();
    const std::string text = Param(0).AsString();
    int64_t value = 0;
    // Whatever ParseWholeNumber accepts must still fit 32 bits, so "3000000000" raises.
    if (!ParseWholeNumber(text, value) || value < INT32_MIN || value > INT32_MAX)
      RaiseExpression("Cannot convert %s to integer", {text});
    return static_cast<int32_t>(value);
  }
  bool AsBoolean() const override {
    if (target_ != ValueType::Boolean) return IValue::AsBoolean();
    switch (source_) {
      case ValueType::String: {
        const std::string text = Param(0).AsString();
        // Only text that SameText matches to "TRUE" or "FALSE" converts; any other text raises.
        if (SameText(text, "TRUE")) return true;
        if (SameText(text, "FALSE")) return false;
        RaiseExpression("Cannot convert %s to Boolean", {text});
      }
      // Magnitudes at or below 1e-30 count as false: 1e-31 gives FALSE and 0.001 gives TRUE.
      case ValueType::Float: return std::fabs(Param(0).AsFloat()) > 1e-30;
      case ValueType::Integer: return Param(0).AsInteger() != 0;
      default: return Param(0).AsBoolean();
    }
  }
  std::shared_ptr<const TExprObject> AsObject() const override {
    return target_ == ValueType::Object ? Param(0).AsObject() : IValue::AsObject();
  }

 private:
  ValueType target_;
  ValueType source_{};
};

enum class TMathFunction { Trunc, Round, Abs, ArcTan, Cos, Exp, Frac, Int, Ln, Sin, Sqr, Sqrt, Pi, Power };

struct TMathName {
  const char* Name;
  TMathFunction Function;
};
// Names are compared exactly and case-sensitively in MakeBuiltIn, so a name matches only in the
// upper case written here.
constexpr TMathName kMathFunctions[] = {
    {"TRUNC", TMathFunction::Trunc}, {"ROUND", TMathFunction::Round}, {"ABS", TMathFunction::Abs},
    {"ARCTAN", TMathFunction::ArcTan}, {"COS", TMathFunction::Cos},   {"EXP", TMathFunction::Exp},
    {"FRAC", TMathFunction::Frac},   {"INT", TMathFunction::Int},     {"LN", TMathFunction::Ln},
    {"SIN", TMathFunction::Sin},     {"SQR", TMathFunction::Sqr},     {"SQRT", TMathFunction::Sqrt},
    {"PI", TMathFunction::Pi},       {"POWER", TMathFunction::Power}};

// Halves go to the even neighbour.
double RoundHalfEven(double value) {
  // Traces: 2.5 has floor 2, which is even, so the result is 2. 3.5 gives 4. -2.5 has floor -3,
  // and fmod(-3, 2) is -1, so the result is -2.
  const double floor = std::floor(value);
  const double fraction = value - floor;
  if (fraction > 0.5) return floor + 1;
  if (fraction < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

class TMathExpression final : public TFunction {
 public:
  TMathExpression(TMathFunction function, TParameterList parameters)
      : TFunction(std::move(parameters)), function_(function) {}

  // Called by MakeBuiltIn after construction. PI takes 0 parameters, POWER takes 2 and the rest
  // take 1. The count is checked before any Param call, so indexes stay in range.
  bool Valid() const {
    const std::size_t wanted = function_ == TMathFunction::Pi ? 0 : function_ == TMathFunction::Power ? 2 : 1;
    if (ParameterCount() != wanted) return false;
    for (std::size_t i = 0; i < ParameterCount(); ++i)
      if (!Param(i).CanReadAs(ValueType::Float)) return false;
    return true;
  }
  // Only TRUNC and ROUND are Integer. Reading them as Float goes through IValue::AsFloat, which
  // calls back into AsInteger below.
  ValueType ExprType() const override {
    return function_ == TMathFunction::Trunc || function_ == TMathFunction::Round ? ValueType::Integer
                                                                                   : ValueType::Float;
  }
  int32_t AsInteger() const override {
    if (function_ == TMathFunction::Trunc) return FloatToInteger(std::trunc(Param(0).AsFloat()));
    if (function_ == TMathFunction::Round) return FloatToInteger(RoundHalfEven(Param(0).AsFloat()));
    return IValue::AsInteger();
  }
  double AsFloat() const override {
    // PI returns before Param(0) is read, since it has no parameter.
    if (function_ == TMathFunction::Pi) return std::numbers::pi;
    if (function_ == TMathFunction::Trunc || function_ == TMathFunction::Round) return IValue::AsFloat();
    const double x = Param(0).AsFloat();
    switch (function_) {
      case TMathFunction::Abs: return std::fabs(x);
      case TMathFunction::ArcTan: return std::atan(x);
      case TMathFunction::Cos: return std::cos(x);
      // CheckedFloat turns overflow such as EXP(1000) or SQR(1e200) into an error instead of an
      // infinity.
      case TMathFunction::Exp: return CheckedFloat(std::exp(x));
      case TMathFunction::Frac: return x - std::trunc(x);
      case TMathFunction::Int: return std::trunc(x);
      case TMathFunction::Ln:
        // Zero and negative inputs raise here, where std::log would give -inf or NaN.
        if (x == 0) RaiseExpression("Floating point division by zero");
        if (x < 0) RaiseExpression("Invalid floating point operation");
        return std::log(x);
      case TMathFunction::Sin: return std::sin(x);
      case TMathFunction::Sqr: return CheckedFloat(x * x);
      case TMathFunction::Sqrt:
        if (x < 0) RaiseExpression("Invalid floating point operation");
        return std::sqrt(x);
      case TMathFunction::Power: {
        const double y = Param(1).AsFloat();
        // The base must be positive, so POWER(0, 2) and POWER(-8, 2) raise. The result is exp(y·ln
        // x), so POWER(2, 10) is approximately 1024.
        if (!(x > 0)) RaiseExpression("Invalid floating point operation");
        return CheckedFloat(std::exp(y * std::log(x)));
      }
      default: break;
    }
    return IValue::AsFloat();
  }

 private:
  TMathFunction function_;
};

enum class TStringFunction { Upper, Lower, Copy, Pos, Length };

struct TStringName {
  const char* Name;
  TStringFunction Function;
};
constexpr TStringName kStringFunctions[] = {{"UPPER", TStringFunction::Upper},
                                            {"LOWER", TStringFunction::Lower},
                                            {"COPY", TStringFunction::Copy},
                                            {"POS", TStringFunction::Pos},
                                            {"LENGTH", TStringFunction::Length}};

class TStringExpression final : public TFunction {
 public:
  TStringExpression(TStringFunction function, TParameterList parameters)
      : TFunction(std::move(parameters)), function_(function) {}

  // COPY needs its two positions to be of type Integer exactly, not merely readable as one. The
  // text parameters only need CanReadAs String.
  bool Valid() const {
    switch (function_) {
      case TStringFunction::Upper:
      case TStringFunction::Lower:
      case TStringFunction::Length: return ParameterCount() == 1 && Param(0).CanReadAs(ValueType::String);
      case TStringFunction::Pos:
        return ParameterCount() == 2 && Param(0).CanReadAs(ValueType::String) &&
               Param(1).CanReadAs(ValueType::String);
      case TStringFunction::Copy:
        return ParameterCount() == 3 && Param(0).CanReadAs(ValueType::String) &&
               Param(1).ExprType() == ValueType::Integer && Param(2).ExprType() == ValueType::Integer;
    }
    return false;
  }
  // POS and LENGTH are Integer and read through AsInteger; UPPER, LOWER and COPY are String.
  ValueType ExprType() const override {
    return function_ == TStringFunction::Pos || function_ == TStringFunction::Length ? ValueType::Integer
                                                                                      : ValueType::String;
  }
  std::string AsString() const override {
    switch (function_) {
      case TStringFunction::Upper: return UpperCase(Param(0).AsString());
      case TStringFunction::Lower: return LowerCase(Param(0).AsString());
      case TStringFunction::Copy: {
        const std::string text = Param(0).AsString();
        // Positions count from 1; a start before the first byte starts at
        // it, a count past the end stops there.
        const int64_t from = std::max<int64_t>(Param(1).AsInteger(), 1) - 1;
        const int64_t count = Param(2).AsInteger();
        const auto size = static_cast<int64_t>(text.size());
        if (from >= size || count <= 0) return std::string();
        return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(std::min(count, size - from)));
      }
      default: break;
    }
    return IValue::AsString();
  }
  int32_t AsInteger() const override {
    switch (function_) {
      case TStringFunction::Pos: {
        // POS(sub, text) searches the first parameter in the second and answers 1-based, so
        // POS("c", "abc") is 3. An empty sub or no match gives 0.
        const std::string sub = Param(0).AsString();
        if (sub.empty()) return 0;
        const std::size_t at = Param(1).AsString().find(sub);
        return at == std::string::npos ? 0 : static_cast<int32_t>(std::min<std::size_t>(at + 1, INT32_MAX));
      }
      case TStringFunction::Length:
        // The count is in bytes of the string and is clamped to INT32_MAX.
        return static_cast<int32_t>(std::min<std::size_t>(Param(0).AsString().size(), INT32_MAX));
      default: break;
    }
    return IValue::AsInteger();
  }

 private:
  TStringFunction function_;
};

}  // namespace

// Returns nullptr when the name matches nothing. parameters is moved from only when a name
// matches, so on nullptr it is left as it came. TRUE and FALSE are constants and take no parameter
// list.
TValueNode MakeBuiltIn(const std::string& name, TParameterList& parameters, bool hasParameters) {
  if (name == "TRUE" || name == "FALSE") {
    if (hasParameters) RaiseExpression("Invalid parameters to %s", {name});
    return MakeBooleanValue(name == "TRUE");
  }
  if (name == "IF") return std::make_shared<TConditional>(std::move(parameters));

  struct TCastName {
    const char* Name;
    ValueType Target;
  };
  static constexpr TCastName kCasts[] = {{"OBJECT", ValueType::Object},   {"STRING", ValueType::String},
                                         {"FLOAT", ValueType::Float},     {"INTEGER", ValueType::Integer},
                                         {"ENUMERATED", ValueType::Enumerated}, {"BOOLEAN", ValueType::Boolean}};
  for (const TCastName& cast : kCasts) {
    if (name != cast.Name) continue;
    // ENUMERATED is recognised only to give this specific error.
    if (cast.Target == ValueType::Enumerated) RaiseExpression("Cannot cast to enumerated");
    return std::make_shared<TTypeCast>(cast.Target, std::move(parameters));
  }
  for (const TMathName& math : kMathFunctions) {
    if (name != math.Name) continue;
    // The node is built before validation because Valid reads the moved parameters. On failure the
    // node and its parameters are discarded by the throw.
    auto node = std::make_shared<TMathExpression>(math.Function, std::move(parameters));
    if (!node->Valid()) RaiseExpression("Invalid parameters to %s", {name});
    return node;
  }
  for (const TStringName& function : kStringFunctions) {
    if (name != function.Name) continue;
    auto node = std::make_shared<TStringExpression>(function.Function, std::move(parameters));
    if (!node->Valid()) RaiseExpression("Invalid parameters to %s", {name});
    return node;
  }
  return nullptr;
}

}  // namespace prExpr
