#pragma once
// The expression subset of GL style documents (version 8) that our styles use: literals, feature
// data (get, has, id, geometry-type), comparisons, logic, in, match, case, coalesce, step,
// interpolate (linear and exponential over zoom or a number), concat and the legacy forms
// (filters such as ["==", "class", "park"] and functions {"stops": …, "base": …}).
//
// Expressions are parsed once from the style JSON into immutable trees that any thread may
// evaluate. Malformed input never throws out of the parser: it yields no expression and a reason.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/vector/mvt.h"

namespace tk::vector {

struct Color {
  double r = 0, g = 0, b = 0, a = 0;  // straight (not premultiplied), 0..1
  bool operator==(const Color&) const = default;
};
std::optional<Color> parseColor(std::string_view text);

struct Val {
  enum class Kind { Null, Bool, Number, String, Color, Array };
  Kind kind = Kind::Null;
  bool b = false;
  double n = 0;
  std::string s;
  Color c;
  std::shared_ptr<const std::vector<Val>> array;

  static Val number(double v) { Val x; x.kind = Kind::Number; x.n = v; return x; }
  static Val boolean(bool v) { Val x; x.kind = Kind::Bool; x.b = v; return x; }
  static Val string(std::string v) { Val x; x.kind = Kind::String; x.s = std::move(v); return x; }
  static Val color(Color v) { Val x; x.kind = Kind::Color; x.c = v; return x; }
  static Val fromTile(const Value& v);

  bool isNull() const { return kind == Kind::Null; }
  bool truthy() const;
  std::string toText() const;
  std::optional<double> toNumber() const;
  std::optional<Color> toColor() const;  // a colour, or a text that parses as one
};

// What an expression reads: the zoom, and (for data expressions) one feature of a layer.
struct EvalContext {
  double zoom = 0;
  const Layer* layer = nullptr;
  const Feature* feature = nullptr;
};

class Expr {
 public:
  virtual ~Expr() = default;
  virtual Val eval(const EvalContext& ctx) const = 0;
  // eval(ctx).truthy(), without building a value where the node is a predicate (filters).
  virtual bool test(const EvalContext& ctx) const { return eval(ctx).truthy(); }
  // Whether the value depends on the feature (so it cannot be computed once per layer).
  bool featureDependent = false;
};
using ExprPtr = std::shared_ptr<const Expr>;

// A value of a paint or layout property: a constant, a legacy function or an expression.
ExprPtr parseProperty(const nlohmann::json& j, std::string* error = nullptr);
// A property whose value may be a plain list of texts (a font stack).
ExprPtr parseLiteralOrExpression(const nlohmann::json& j, std::string* error = nullptr);
// A layer filter in the legacy form or as an expression.
ExprPtr parseFilter(const nlohmann::json& j, std::string* error = nullptr);
// A text-field: a string with {token} placeholders, or an expression.
ExprPtr parseTextField(const nlohmann::json& j, std::string* error = nullptr);

}  // namespace tk::vector
