// Expressions of the rule languages: the input as one expression text,
// compiled with an identifier callback that knows one object (so property
// readings are reached too) and read in every way.
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "expression/prExpr.h"

namespace {

class TFuzzObject final : public prExpr::TExprObject {
 public:
  std::string ClassName() const override { return "TFuzzObject"; }
  std::optional<prExpr::TPropertyValue> Property(std::string_view name) const override {
    prExpr::TPropertyValue value;
    if (name == "Size") {
      value.Kind = prExpr::TPropertyKind::Integer;
      value.Ordinal = -2147483647 - 1;
    } else if (name == "Name") {
      value.Kind = prExpr::TPropertyKind::String;
      value.Text = "fuzz";
    } else if (name == "Kind") {
      value.Kind = prExpr::TPropertyKind::Enumeration;
      value.Ordinal = 5;  // past its names
      value.ElementNames = {"a", "b"};
    } else if (name == "Self") {
      value.Kind = prExpr::TPropertyKind::Object;
      value.Object = std::make_shared<TFuzzObject>();
    } else {
      return std::nullopt;
    }
    return value;
  }
};

}  // namespace

CORVANE_FUZZ_TARGET(expression) {
  const std::string_view text = fuzz::AsText(data, size);
  const prExpr::TIdentifierCallback callback = [](const std::string& name,
                                                   const std::vector<prExpr::TValueNode>& parameters) {
    if (name == "OBJ") return prExpr::MakeObjectValue(std::make_shared<TFuzzObject>());
    if (name == "X") return prExpr::MakeFloatValue(static_cast<double>(parameters.size()) / 3);
    return prExpr::TValueNode();
  };
  const prExpr::TCompiledExpression compiled = prExpr::CompileExpression(text, callback);
  CORVANE_FUZZ_CHECK(compiled.Ok() == compiled.Error().empty());

  const auto asString = compiled.AsString();
  const auto asInteger = compiled.AsInteger();
  (void)compiled.AsFloat();
  (void)compiled.AsBoolean();
  (void)compiled.AsObject();
  (void)compiled.TypeName();
  CORVANE_FUZZ_CHECK(asString.Ok() || !asString.Error.empty());
  // A tree holds no state: reading it again gives the same.
  const auto again = compiled.AsString();
  CORVANE_FUZZ_CHECK(again.Ok() == asString.Ok() && again.Value == asString.Value && again.Error == asString.Error);
  if (!compiled.Ok()) CORVANE_FUZZ_CHECK(!asInteger.Ok());

  // The rule languages' reading never throws and agrees with the plain one.
  const bool readsTrue = prExpr::ExpressionReadsTrue(text);
  const auto plain = prExpr::CompileExpression(text).AsInteger();
  CORVANE_FUZZ_CHECK(readsTrue == (plain.Ok() && plain.Value > 0));
  return 0;
}
