#pragma once
// Inside the expression language: the value nodes and the error they raise.
// EExpression is thrown by node constructors (a tree that cannot be built)
// and by readings (a value that cannot be computed); it never leaves the
// library: CompileExpression and the readings of TCompiledExpression turn it
// into an error value.
#include <stdexcept>
#include <string>
#include <vector>

#include "expression/prExpr.h"
#include "foundation/TextFormat.h"

namespace prExpr {

class EExpression : public std::runtime_error {
 public:
  explicit EExpression(const std::string& message) : std::runtime_error(message) {}
};

// Raises an EExpression with the pattern's %s and %d filled in.
[[noreturn]] void RaiseExpression(std::string_view pattern, std::initializer_list<FormatArg> args = {});

// The base of every node, with the default readings: each reading either
// converts from the node's own type (through another reading, never the
// same one) or raises "Cannot read %s as ...". A node overrides the reading
// of its own type. Height is 1 for a leaf, else 1 + its highest operand.
class IValue {
 public:
  explicit IValue(int height = 1) : height_(height) {}
  virtual ~IValue() = default;
  IValue(const IValue&) = delete;
  IValue& operator=(const IValue&) = delete;

  virtual ValueType ExprType() const = 0;
  virtual std::string AsString() const;
  virtual double AsFloat() const;
  virtual int32_t AsInteger() const;
  virtual bool AsBoolean() const;
  virtual std::shared_ptr<const TExprObject> AsObject() const;

  bool CanReadAs(ValueType type) const;
  std::string TypeName() const;
  int Height() const { return height_; }

 private:
  int height_;
};

// 1 + the highest of the nodes; raises when that passes kMaxExpressionHeight.
int HeightAbove(std::initializer_list<const IValue*> nodes);
int HeightAbove(const std::vector<TValueNode>& nodes);

// Float text as the language writes it: 15 significant digits, "." and an
// upper-case "E" without "+" or leading zeros ("1E20", "1.5E-5").
std::string FloatToExprText(double value);
// Raises the platform's floating-point errors for a result that is not finite.
double CheckedFloat(double value);

// The common type of two operands: the earlier in the order of ValueType;
// raises when exactly one of them is an Object.
ValueType CommonType(ValueType a, ValueType b);

TValueNode MakeUnaryOp(OperatorCode op, TValueNode operand);
TValueNode MakeBinaryOp(OperatorCode op, TValueNode left, TValueNode right);
TValueNode MakeRelationalOp(OperatorCode op, TValueNode left, TValueNode right);
// object.name: the object node must be of type Object.
TValueNode MakeObjectProperty(TValueNode object, const std::string& name);

// The built-in identifiers (IF, type casts, mathematical and string
// functions) for the upper-cased name; nullptr when the name is none of
// them. Raises when the parameters do not suit the function.
TValueNode MakeBuiltIn(const std::string& name, std::vector<TValueNode>& parameters, bool hasParameters);

}  // namespace prExpr
