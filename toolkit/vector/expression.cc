/*
 * Reads colours, filters, paint and layout values and text templates from style JSON and turns
 * them into trees of evaluable nodes. The public parse functions run the recursive parser inside
 * one guard that turns a thrown parse failure into a null node and an error text. Parsing does the
 * checking up front: operator names, argument counts and property names are settled there and
 * captured in closures, so evaluating a node touches no JSON. Evaluation passes an EvalContext
 * (zoom, layer, feature) down the tree and returns dynamically typed Val values. Each node also
 * carries a featureDependent flag, worked out from its operands as the tree is built.
 */
#include "toolkit/vector/expression.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "toolkit/runtime/number_text.h"

namespace tk::vector {

using json = nlohmann::json;

// ---- colours -------------------------------------------------------------------------------

namespace {

// Gives -1 for a character that is no hex digit; parseColor relies on that to refuse the whole
// text.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits on commas and drops spaces. A trailing percent sign divides by 100, so "120, 50%, 25%"
// gives 120, 0.5, 0.25. One empty or unreadable piece fails the whole list, which makes "1,,2" and
// an empty body give nothing.
std::optional<std::vector<double>> numberList(std::string_view body) {
  std::vector<double> out;
  std::string cur;
  auto flush = [&]() -> bool {
    if (cur.empty()) return false;
    const bool percent = cur.back() == '%';
    if (percent) cur.pop_back();
    const auto v = readNumber(cur);
    if (!v) return false;
    out.push_back(percent ? *v / 100.0 : *v);
    cur.clear();
    return true;
  };
  for (char ch : body) {
    if (ch == ',') {
      if (!flush()) return std::nullopt;
    } else if (ch != ' ') {
      cur += ch;
    }
  }
  // The last number has no comma after it, so it is flushed here; a trailing comma leaves an empty
  // piece and fails.
  if (!flush()) return std::nullopt;
  return out;
}

// One channel of an HSL colour. The caller passes the hue as a fraction of the circle, shifted by
// a third for red and blue, so t lies between -1/3 and 4/3 and a single wrap is enough. For hue 0
// with p = 0 and q = 1, red gets t = 1/3 and returns q = 1, while green gets t = 0 and returns p =
// 0.
double hueToRgb(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

}  // namespace

// Accepts hex, rgb()/hsl() forms and a short list of names, after trimming spaces. Nothing is
// returned for other text, and callers use that to tell colours from plain strings, so adding a
// form or a name here also changes which legacy stops interpolate.
std::optional<Color> parseColor(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  if (text[0] == '#') {
    std::string_view h = text.substr(1);
    std::vector<int> d;
    for (char c : h) {
      const int v = hexDigit(c);
      if (v < 0) return std::nullopt;
      d.push_back(v);
    }
    // In the short form a digit stands for itself twice, which is a multiplication by 17: f is 15
    // * 17 = 255, and 8 is 8 * 17 = 136, the same as 88.
    if (d.size() == 3 || d.size() == 4) {
      Color c{d[0] * 17 / 255.0, d[1] * 17 / 255.0, d[2] * 17 / 255.0, 1};
      if (d.size() == 4) c.a = d[3] * 17 / 255.0;
      return c;
    }
    if (d.size() == 6 || d.size() == 8) {
      Color c{(d[0] * 16 + d[1]) / 255.0, (d[2] * 16 + d[3]) / 255.0, (d[4] * 16 + d[5]) / 255.0, 1};
      if (d.size() == 8) c.a = (d[6] * 16 + d[7]) / 255.0;
      return c;
    }
    return std::nullopt;
  }
  const auto open = text.find('(');
  if (open != std::string_view::npos && text.back() == ')') {
    const std::string_view fn = text.substr(0, open);
    // Takes what lies between the parentheses: for "rgb(1,2,3)" open is 3 and the length is 10 - 3
    // - 2 = 5, giving "1,2,3".
    auto nums = numberList(text.substr(open + 1, text.size() - open - 2));
    if (!nums) return std::nullopt;
    const auto& n = *nums;
    const bool alpha = fn == "rgba" || fn == "hsla";
    // The count must fit the name exactly: four numbers under rgb or three under rgba are refused.
    if (n.size() != (alpha ? 4u : 3u)) return std::nullopt;
    const double a = alpha ? std::clamp(n[3], 0.0, 1.0) : 1.0;
    if (fn == "rgb" || fn == "rgba") {
      return Color{std::clamp(n[0] / 255, 0.0, 1.0), std::clamp(n[1] / 255, 0.0, 1.0),
                   std::clamp(n[2] / 255, 0.0, 1.0), a};
    }
    // The hue may lie outside one turn or be negative. The inner fmod keeps the sign, adding 360
    // makes it positive and the outer fmod removes a surplus turn: -90 becomes 270, then 0.75.
    if (fn == "hsl" || fn == "hsla") {
      // Saturation and lightness were written as percentages and arrive here as fractions.
      const double h = std::fmod(std::fmod(n[0], 360) + 360, 360) / 360;
      const double s = std::clamp(n[1], 0.0, 1.0), l = std::clamp(n[2], 0.0, 1.0);
      if (s == 0) return Color{l, l, l, a};
      const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
      const double p = 2 * l - q;
      return Color{hueToRgb(p, q, h + 1.0 / 3), hueToRgb(p, q, h), hueToRgb(p, q, h - 1.0 / 3), a};
    }
    return std::nullopt;
  }
  // Built once, on the first call that gets this far. The keys view string literals, which live as
  // long as the program. Lookup is case-sensitive.
  static const std::map<std::string_view, Color> named = {
      {"black", {0, 0, 0, 1}},       {"white", {1, 1, 1, 1}},
      {"transparent", {0, 0, 0, 0}}, {"red", {1, 0, 0, 1}},
      {"green", {0, 128 / 255.0, 0, 1}}, {"blue", {0, 0, 1, 1}},
      {"gray", {128 / 255.0, 128 / 255.0, 128 / 255.0, 1}},
      {"grey", {128 / 255.0, 128 / 255.0, 128 / 255.0, 1}},
      {"yellow", {1, 1, 0, 1}},
  };
  if (auto it = named.find(text); it != named.end()) return it->second;
  return std::nullopt;
}

// ---- values --------------------------------------------------------------------------------

Val Val::fromTile(const Value& v) {
  // Every kind other than string and bool is read through the number member. Property::equals
  // repeats this mapping without building a Val, so a change here has to be made there too.
  switch (v.kind) {
    case Value::Kind::String: return string(v.string);
    case Value::Kind::Bool: return boolean(v.boolean);
    default: return number(v.number);
  }
}

// Null, false, 0 and the empty string are false. A colour or an array is true, even an array with
// no elements.
bool Val::truthy() const {
  switch (kind) {
    case Kind::Null: return false;
    case Kind::Bool: return b;
    case Kind::Number: return n != 0;
    case Kind::String: return !s.empty();
    default: return true;
  }
}

std::string Val::toText() const {
  switch (kind) {
    case Kind::Null: return "";
    case Kind::Bool: return b ? "true" : "false";
    case Kind::Number:
      // Whole numbers are printed through an integer, so 5.0 becomes "5". The size limit keeps the
      // cast within long long; infinities and NaN fail the test and never reach it.
      if (n == std::floor(n) && std::fabs(n) < 1e15) return fmt::format("{}", static_cast<long long>(n));
      return fmt::format("{}", n);
    case Kind::String: return s;
    // Channels are held as 0 to 1 and written back on the 0 to 255 scale, while alpha stays a
    // fraction.
    case Kind::Color: return fmt::format("rgba({},{},{},{})", c.r * 255, c.g * 255, c.b * 255, c.a);
    case Kind::Array: return "";
  }
  return "";
}

// Bools count as 1 and 0 and strings are parsed. Null, colours and arrays give nothing, which
// arithmetic turns into a null result and interpolation into its below value.
std::optional<double> Val::toNumber() const {
  if (kind == Kind::Number) return n;
  if (kind == Kind::Bool) return b ? 1.0 : 0.0;
  if (kind == Kind::String) {
    if (const auto v = readNumber(s)) return v;
  }
  return std::nullopt;
}

// A colour written as text stays a string until this point, so it is parsed on each call.
std::optional<Color> Val::toColor() const {
  if (kind == Kind::Color) return c;
  if (kind == Kind::String) return parseColor(s);
  return std::nullopt;
}

// ---- expression nodes ----------------------------------------------------------------------

namespace {

using Fn = std::function<Val(const EvalContext&)>;

// The general node: a closure holding its already parsed operands. Whoever builds it must pass the
// right dependent flag, since nothing can be derived from the closure itself.
struct FnExpr final : Expr {
  FnExpr(Fn f, bool dependent) : fn(std::move(f)) { featureDependent = dependent; }
  Val eval(const EvalContext& ctx) const override { return fn(ctx); }
  Fn fn;
};

ExprPtr make(Fn f, bool dependent) { return std::make_shared<FnExpr>(std::move(f), dependent); }

using Pred = std::function<bool(const EvalContext&)>;

// A node whose answer is a bool. It overrides test() so that filters combined by all, any, none, !
// and case get the bool directly, without a Val in between.
struct PredExpr final : Expr {
  PredExpr(Pred p, bool dependent) : pred(std::move(p)) { featureDependent = dependent; }
  Val eval(const EvalContext& ctx) const override { return Val::boolean(pred(ctx)); }
  bool test(const EvalContext& ctx) const override { return pred(ctx); }
  Pred pred;
};

ExprPtr predicate(Pred p, bool dependent) { return std::make_shared<PredExpr>(std::move(p), dependent); }

// The closure returns a copy on each evaluation; for an array that copies the pointer, and the
// elements stay shared.
ExprPtr constant(Val v) {
  return make([v = std::move(v)](const EvalContext&) { return v; }, false);
}

// One dependent operand makes the whole node dependent. Dependence on zoom is not part of this
// flag.
bool anyDependent(const std::vector<ExprPtr>& xs) {
  return std::any_of(xs.begin(), xs.end(), [](const ExprPtr& e) { return e->featureDependent; });
}

// Thrown anywhere in the recursive descent and caught in guarded(), which passes the reason to the
// caller.
struct ParseError {
  std::string why;
};

// Takes JSON as data: an array is converted element by element and never read as an operator call,
// and a colour name stays a string. JSON null and objects become the null Val.
Val literalValue(const json& j) {
  if (j.is_boolean()) return Val::boolean(j.get<bool>());
  if (j.is_number()) return Val::number(j.get<double>());
  if (j.is_string()) return Val::string(j.get<std::string>());
  if (j.is_array()) {
    auto arr = std::make_shared<std::vector<Val>>();
    for (const auto& e : j) arr->push_back(literalValue(e));
    Val v;
    v.kind = Val::Kind::Array;
    v.array = std::move(arr);
    return v;
  }
  return {};
}

bool equalVals(const Val& a, const Val& b);

// A feature property named by the style; the pseudo-properties $type and $id are told apart
// when the style is read, not on every feature.
class Property {
 public:
  explicit Property(std::string key)
      : kind_(key == "$type" ? Kind::Type : key == "$id" ? Kind::Id : Kind::Plain), key_(std::move(key)) {}

  // Null stands for three cases alike: evaluation without a layer or feature, a feature with no
  // id, and a property the feature lacks.
  Val get(const EvalContext& ctx) const {
    if (!ctx.layer || !ctx.feature) return {};
    switch (kind_) {
      case Kind::Type: return Val::string(std::string(typeName(ctx)));
      case Kind::Id: return ctx.feature->id ? Val::number(static_cast<double>(*ctx.feature->id)) : Val{};
      case Kind::Plain: break;
    }
    const Value* v = ctx.layer->property(*ctx.feature, key_);
    return v ? Val::fromTile(*v) : Val{};
  }

  // equalVals(get(ctx), want) without building the value: filters run once per feature and
  // style layer, the hottest path of a render.
  bool equals(const EvalContext& ctx, const Val& want) const {
    // These cases go through get(). Without a feature it gives null, so the comparison then holds
    // only when want is null.
    if (!ctx.layer || !ctx.feature || kind_ == Kind::Id) return equalVals(get(ctx), want);
    if (kind_ == Kind::Type) return want.kind == Val::Kind::String && want.s == typeName(ctx);
    const Value* v = ctx.layer->property(*ctx.feature, key_);
    // A missing property equals null and nothing else, the same answer equalVals would give for
    // the null Val from get().
    if (!v) return want.kind == Val::Kind::Null;
    switch (v->kind) {
      case Value::Kind::String: return want.kind == Val::Kind::String && want.s == v->string;
      case Value::Kind::Bool: return want.kind == Val::Kind::Bool && want.b == v->boolean;
      default: return want.kind == Val::Kind::Number && want.n == v->number;
    }
  }

  // For $type this is true whenever there is a feature, and for $id only when the feature carries
  // an id.
  bool present(const EvalContext& ctx) const {
    if (!ctx.layer || !ctx.feature) return false;
    if (kind_ == Kind::Plain) return ctx.layer->property(*ctx.feature, key_) != nullptr;
    return !get(ctx).isNull();
  }

 private:
  enum class Kind { Plain, Type, Id };
  static std::string_view typeName(const EvalContext& ctx) {
    // The feature type's numeric value is the index, so the names must follow the order of that
    // enum and its values must stay within 0 to 3.
    static constexpr std::string_view names[] = {"Unknown", "Point", "LineString", "Polygon"};
    return names[static_cast<int>(ctx.feature->type)];
  }
  // Must stay declared before key_: members are initialised in this order, and the constructor
  // compares key for kind_ before moving it into key_.
  Kind kind_;
  std::string key_;
};

// Strict on type: the number 1 and the string "1" differ, and nothing is converted. Two arrays
// never count as equal, even with the same contents.
bool equalVals(const Val& a, const Val& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Val::Kind::Null: return true;
    case Val::Kind::Bool: return a.b == b.b;
    case Val::Kind::Number: return a.n == b.n;
    case Val::Kind::String: return a.s == b.s;
    case Val::Kind::Color: return a.c == b.c;
    case Val::Kind::Array: return false;
  }
  return false;
}

// Ordering of two values of one type; nothing when they cannot be ordered.
std::optional<int> compareVals(const Val& a, const Val& b) {
  // Gives -1, 0 or 1 without a branch: for 3 and 5 it is 0 - 1 = -1. Strings below are ordered by
  // their characters, so "10" sorts before "9".
  if (a.kind == Val::Kind::Number && b.kind == Val::Kind::Number) return (a.n > b.n) - (a.n < b.n);
  if (a.kind == Val::Kind::String && b.kind == Val::Kind::String) return a.s.compare(b.s) < 0 ? -1 : a.s == b.s ? 0 : 1;
  return std::nullopt;
}

// Tries numbers, then colours, then arrays. Colour strings are parsed here, so "red" to "blue" at
// t = 0.5 gives red 0.5, green 0, blue 0.5, with each channel and alpha blended separately.
Val lerp(const Val& a, const Val& b, double t) {
  if (a.kind == Val::Kind::Number && b.kind == Val::Kind::Number) return Val::number(a.n + (b.n - a.n) * t);
  auto ca = a.toColor(), cb = b.toColor();
  if (ca && cb) {
    return Val::color({ca->r + (cb->r - ca->r) * t, ca->g + (cb->g - ca->g) * t,
                       ca->b + (cb->b - ca->b) * t, ca->a + (cb->a - ca->a) * t});
  }
  // Elements are blended pairwise, which may recurse. Arrays of different lengths have no pairing
  // and fall through to holding a stop.
  if (a.kind == Val::Kind::Array && b.kind == Val::Kind::Array && a.array->size() == b.array->size()) {
    auto arr = std::make_shared<std::vector<Val>>();
    for (std::size_t i = 0; i < a.array->size(); ++i) arr->push_back(lerp((*a.array)[i], (*b.array)[i], t));
    Val v;
    v.kind = Val::Kind::Array;
    v.array = std::move(arr);
    return v;
  }
  return t < 1 ? a : b;  // not interpolatable: hold the lower stop
}

// Interpolation factor between two stops; base 1 is linear.
double factor(double x, double lo, double hi, double base) {
  const double d = hi - lo;
  // Stops at the same position would divide by zero below.
  if (d <= 0) return 0;
  const double p = x - lo;
  // Base 1 needs its own branch because the power formula would give 0 / 0. With base 2, stops at
  // 10 and 12 and x = 11, the formula gives (2 - 1) / (4 - 1) = 1/3, where linear gives 1/2.
  if (base == 1) return p / d;
  return (std::pow(base, p) - 1) / (std::pow(base, d) - 1);
}

// The position is a plain number fixed at parse time, while the value is itself an expression,
// evaluated only when its stop is chosen.
struct Stop {
  double at;
  ExprPtr value;
};

// Serves step, interpolate and the legacy functions. Stops must be in ascending order, as the
// search walks forward and ends at the first position above the input. below may be null; it
// answers for inputs under the first stop and for inputs that are not numbers.
ExprPtr interpolateNode(ExprPtr input, std::vector<Stop> stops, double base, bool stepOnly, ExprPtr below) {
  std::vector<ExprPtr> deps{input};
  for (const auto& s : stops) deps.push_back(s.value);
  if (below) deps.push_back(below);
  return make(
      [input, stops, base, stepOnly, below](const EvalContext& ctx) -> Val {
        auto xv = input->eval(ctx).toNumber();
        // Has to come before the look at stops.front(). A step with only a base output has no
        // stops and ends here, giving below.
        if (!xv || stops.empty()) return below ? below->eval(ctx) : Val{};
        const double x = *xv;
        // Without a below value the first stop's output is held downwards.
        if (x < stops.front().at) return below ? below->eval(ctx) : stops.front().value->eval(ctx);
        std::size_t i = 0;
        while (i + 1 < stops.size() && stops[i + 1].at <= x) ++i;
        // From the last stop on, its value is held. Otherwise, with stops at 5, 10 and 15 and x =
        // 12, i is 1 and the linear factor is 2 / 5 = 0.4 between the second and third.
        if (stepOnly || i + 1 == stops.size()) return stops[i].value->eval(ctx);
        const double t = factor(x, stops[i].at, stops[i + 1].at, base);
        return lerp(stops[i].value->eval(ctx), stops[i + 1].value->eval(ctx), t);
      },
      anyDependent(deps));
}

ExprPtr zoomInput() {
  return make([](const EvalContext& ctx) { return Val::number(ctx.zoom); }, false);
}

ExprPtr parseExpr(const json& j);

std::vector<ExprPtr> parseArgs(const json& j, std::size_t from) {
  std::vector<ExprPtr> out;
  for (std::size_t i = from; i < j.size(); ++i) out.push_back(parseExpr(j[i]));
  return out;
}

// The centre of the parser. Anything but an array is a constant, an array starting with a string
// is an operator call, and other arrays are literal lists. Operands are parsed by calling back
// into this function, and any failure is thrown.
ExprPtr parseExpr(const json& j) {
  if (!j.is_array()) {
    if (j.is_object()) throw ParseError{"object where an expression was expected"};
    Val v = literalValue(j);
    if (v.kind == Val::Kind::String) {
      if (auto c = parseColor(v.s)) {
        Val cv = v;  // keeps the text for text properties, and the colour for paint
        return constant(cv);
      }
    }
    return constant(v);
  }
  if (j.empty() || !j[0].is_string()) {
    // A bare array literal (e.g. a dash pattern or an offset).
    return constant(literalValue(j));
  }
  const std::string op = j[0].get<std::string>();
  const std::size_t n = j.size();
  // n counts the operator name as well, so need(3) asks for two operands.
  auto need = [&](std::size_t k) {
    if (n < k) throw ParseError{"too few arguments to " + op};
  };

  // The way to write a list that begins with a string, which would otherwise be taken for an
  // operator call.
  if (op == "literal") {
    need(2);
    return constant(literalValue(j[1]));
  }
  if (op == "zoom") return zoomInput();
  if (op == "get") {
    need(2);
    if (!j[1].is_string()) throw ParseError{"get needs a property name"};
    const Property key(j[1].get<std::string>());
    return make([key](const EvalContext& ctx) { return key.get(ctx); }, true);
  }
  if (op == "has" || op == "!has") {
    need(2);
    if (!j[1].is_string()) throw ParseError{"has needs a property name"};
    const Property key(j[1].get<std::string>());
    const bool negate = op == "!has";
    // The comparison with negate flips the answer for !has: a present property gives true != true,
    // which is false.
    return predicate([key, negate](const EvalContext& ctx) { return key.present(ctx) != negate; }, true);
  }
  if (op == "id") {
    const Property key("$id");
    return make([key](const EvalContext& ctx) { return key.get(ctx); }, true);
  }
  if (op == "geometry-type") {
    const Property key("$type");
    return make([key](const EvalContext& ctx) { return key.get(ctx); }, true);
  }
  if (op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=") {
    need(3);
    enum class Cmp { Eq, Ne, Lt, Le, Gt, Ge };
    const Cmp cmp = op == "==" ? Cmp::Eq : op == "!=" ? Cmp::Ne : op == "<" ? Cmp::Lt
                  : op == "<=" ? Cmp::Le : op == ">" ? Cmp::Gt : Cmp::Ge;
    // Equality is defined for all values, but ordering needs two numbers or two strings. Otherwise
    // all four order tests are false, so a missing property is neither below 5 nor at least 5.
    auto decide = [cmp](const Val& x, const Val& y) {
      if (cmp == Cmp::Eq) return equalVals(x, y);
      if (cmp == Cmp::Ne) return !equalVals(x, y);
      auto c = compareVals(x, y);
      if (!c) return false;
      if (cmp == Cmp::Lt) return *c < 0;
      if (cmp == Cmp::Le) return *c <= 0;
      if (cmp == Cmp::Gt) return *c > 0;
      return *c >= 0;
    };
    // Legacy filter: the first operand names a property.
    if (j[1].is_string() && n == 3) {
      // Since a string on the left is read as a property key here, constant text on that side has
      // to be wrapped in a literal expression. The right side is taken as data, not parsed as an
      // expression.
      const Property key(j[1].get<std::string>());
      const Val want = literalValue(j[2]);
      // Equality can use Property::equals and skip building a Val; the ordering operators need the
      // value itself and go through get().
      if (cmp == Cmp::Eq || cmp == Cmp::Ne) {
        return predicate([key, want, cmp](const EvalContext& ctx) { return key.equals(ctx, want) == (cmp == Cmp::Eq); },
                         true);
      }
      return predicate([key, want, decide](const EvalContext& ctx) { return decide(key.get(ctx), want); }, true);
    }
    ExprPtr a = parseExpr(j[1]), b = parseExpr(j[2]);
    return predicate([a, b, decide](const EvalContext& ctx) { return decide(a->eval(ctx), b->eval(ctx)); },
                     a->featureDependent || b->featureDependent);
  }
  if (op == "in" || op == "!in") {
    need(2);
    const bool negate = op == "!in";
    if (j[1].is_string()) {
      // Legacy: ["in", key, v1, v2, …]
      const Property key(j[1].get<std::string>());
      std::vector<Val> set;
      // With no values listed the set is empty, so "in" is false and "!in" is true.
      for (std::size_t i = 2; i < n; ++i) set.push_back(literalValue(j[i]));
      return predicate([key, set, negate](const EvalContext& ctx) {
        return std::any_of(set.begin(), set.end(), [&](const Val& s) { return key.equals(ctx, s); }) != negate;
      }, true);
    }
    need(3);
    ExprPtr needle = parseExpr(j[1]), hay = parseExpr(j[2]);
    return predicate([needle, hay, negate](const EvalContext& ctx) {
      const Val v = needle->eval(ctx), h = hay->eval(ctx);
      bool found = false;
      // In an array this looks for an equal element; in a string it looks for a substring, so
      // "oad" is found in "road". Any other haystack contains nothing.
      if (h.kind == Val::Kind::Array) {
        found = std::any_of(h.array->begin(), h.array->end(), [&](const Val& s) { return equalVals(v, s); });
      } else if (h.kind == Val::Kind::String && v.kind == Val::Kind::String) {
        found = h.s.find(v.s) != std::string::npos;
      }
      return found != negate;
    }, needle->featureDependent || hay->featureDependent);
  }
  if (op == "all" || op == "any" || op == "none") {
    auto args = parseArgs(j, 1);
    const int mode = op == "all" ? 0 : op == "any" ? 1 : 2;
    // Stops at the first operand that settles the answer, so later ones are not evaluated.
    return predicate([args, mode](const EvalContext& ctx) {
      for (const auto& a : args) {
        const bool t = a->test(ctx);
        if (mode == 0 && !t) return false;
        if (mode == 1 && t) return true;
        if (mode == 2 && t) return false;
      }
      // Reached when no operand decided. With no operands at all, "all" and "none" are therefore
      // true and "any" is false.
      return mode != 1;
    }, anyDependent(args));
  }
  if (op == "!") {
    need(2);
    auto a = parseExpr(j[1]);
    return predicate([a](const EvalContext& ctx) { return !a->test(ctx); }, a->featureDependent);
  }
  if (op == "case") {
    need(4);
    // The name, the pairs and the fallback make an even count: 1 + 2 + 1 = 4 for one pair. Without
    // the name the argument list is odd, and the loop below stops before its last entry, the
    // fallback.
    if (n % 2 != 0) throw ParseError{"case needs condition and output pairs and a fallback"};
    auto args = parseArgs(j, 1);
    return make([args](const EvalContext& ctx) {
      for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i]->test(ctx)) return args[i + 1]->eval(ctx);
      }
      return args.back()->eval(ctx);
    }, anyDependent(args));
  }
  if (op == "match") {
    need(5);
    // The name, the input, the pairs and the fallback make an odd count, 5 for one pair. The loop
    // bound n - 1 keeps the fallback from being read as a label.
    if (n % 2 != 1) throw ParseError{"match needs label and output pairs and a fallback"};
    ExprPtr input = parseExpr(j[1]);
    std::vector<std::pair<std::vector<Val>, ExprPtr>> arms;
    for (std::size_t i = 2; i + 1 < n - 1; i += 2) {
      std::vector<Val> labels;
      // One arm may list several labels for the same output. Labels are data and are compared
      // strictly, so the label 1 does not match the text "1"; the first matching arm wins.
      if (j[i].is_array()) {
        for (const auto& l : j[i]) labels.push_back(literalValue(l));
      } else {
        labels.push_back(literalValue(j[i]));
      }
      arms.emplace_back(std::move(labels), parseExpr(j[i + 1]));
    }
    ExprPtr fallback = parseExpr(j[n - 1]);
    std::vector<ExprPtr> deps{input, fallback};
    for (const auto& a : arms) deps.push_back(a.second);
    return make([input, arms, fallback](const EvalContext& ctx) {
      const Val v = input->eval(ctx);
      for (const auto& [labels, out] : arms) {
        for (const auto& l : labels) {
          if (equalVals(v, l)) return out->eval(ctx);
        }
      }
      return fallback->eval(ctx);
    }, anyDependent(deps));
  }
  if (op == "coalesce") {
    auto args = parseArgs(j, 1);
    return make([args](const EvalContext& ctx) {
      // Operands after the first non-null one are not evaluated. If all are null, or there are
      // none, the result is null.
      for (const auto& a : args) {
        Val v = a->eval(ctx);
        if (!v.isNull()) return v;
      }
      return Val{};
    }, anyDependent(args));
  }
  if (op == "step") {
    need(3);
    if (n % 2 != 1) throw ParseError{"step needs input, base output and stop pairs"};
    ExprPtr input = parseExpr(j[1]);
    // The output for inputs under the first stop. It stands before the pairs, so stops begin at
    // index 3 and the total count is odd.
    ExprPtr below = parseExpr(j[2]);
    std::vector<Stop> stops;
    for (std::size_t i = 3; i + 1 < n; i += 2) {
      if (!j[i].is_number()) throw ParseError{"step stop is not a number"};
      stops.push_back({j[i].get<double>(), parseExpr(j[i + 1])});
    }
    return interpolateNode(input, std::move(stops), 1, true, below);
  }
  if (op == "interpolate") {
    need(5);
    const json& kind = j[1];
    double base = 1;
    if (!kind.is_array() || kind.empty() || !kind[0].is_string()) throw ParseError{"bad interpolation"};
    const std::string k = kind[0].get<std::string>();
    // Only this kind sets the base; the other accepted kinds leave it at 1, the linear case of
    // factor().
    if (k == "exponential") {
      if (kind.size() < 2 || !kind[1].is_number()) throw ParseError{"exponential needs a base"};
      base = kind[1].get<double>();
    } else if (k != "linear" && k != "cubic-bezier") {
      throw ParseError{"unknown interpolation " + k};
    }
    ExprPtr input = parseExpr(j[2]);
    std::vector<Stop> stops;
    for (std::size_t i = 3; i + 1 < n; i += 2) {
      if (!j[i].is_number()) throw ParseError{"interpolate stop is not a number"};
      stops.push_back({j[i].get<double>(), parseExpr(j[i + 1])});
    }
    // No below value: inputs under the first stop take that stop's output, and an input that is no
    // number gives null.
    return interpolateNode(input, std::move(stops), base, false, nullptr);
  }
  if (op == "concat") {
    auto args = parseArgs(j, 1);
    return make([args](const EvalContext& ctx) {
      std::string s;
      // Null has empty text, so a missing property adds nothing to the string.
      for (const auto& a : args) s += a->eval(ctx).toText();
      return Val::string(s);
    }, anyDependent(args));
  }
  if (op == "to-string" || op == "upcase" || op == "downcase") {
    need(2);
    auto a = parseExpr(j[1]);
    const int mode = op == "to-string" ? 0 : op == "upcase" ? 1 : 2;
    return make([a, mode](const EvalContext& ctx) {
      std::string s = a->eval(ctx).toText();
      // Works byte by byte. The cast to unsigned char is required, since passing a negative char
      // to toupper or tolower is undefined.
      if (mode == 1) for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (mode == 2) for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return Val::string(s);
    }, a->featureDependent);
  }
  if (op == "to-number" || op == "number" || op == "string" || op == "to-boolean" || op == "boolean" ||
      op == "to-color") {
    auto args = parseArgs(j, 1);
    if (args.empty()) throw ParseError{"too few arguments to " + op};
    return make([args, op](const EvalContext& ctx) -> Val {
      // Arguments are tried in turn and the first that fits wins, so ["number", ["get", "x"], 3]
      // gives 3 when x is text. to-boolean accepts any value and is settled by the first argument.
      for (const auto& a : args) {
        Val v = a->eval(ctx);
        if (op == "to-number") { if (auto x = v.toNumber()) return Val::number(*x); }
        else if (op == "number") { if (v.kind == Val::Kind::Number) return v; }
        else if (op == "string") { if (v.kind == Val::Kind::String) return v; }
        else if (op == "boolean") { if (v.kind == Val::Kind::Bool) return v; }
        else if (op == "to-boolean") return Val::boolean(v.truthy());
        else if (auto c = v.toColor()) return Val::color(*c);
      }
      // When no argument fits, to-number still yields a number, 0; the others yield null.
      return op == "to-number" ? Val::number(0) : Val{};
    }, anyDependent(args));
  }
  if (op == "+" || op == "-" || op == "*" || op == "/" || op == "min" || op == "max") {
    auto args = parseArgs(j, 1);
    if (args.empty()) throw ParseError{"too few arguments to " + op};
    return make([args, op](const EvalContext& ctx) -> Val {
      std::vector<double> xs;
      for (const auto& a : args) {
        auto v = a->eval(ctx).toNumber();
        // One operand that is not a number makes the whole result null rather than being left out.
        if (!v) return {};
        xs.push_back(*v);
      }
      // Folds from the left: ["-", 10, 3, 2] is 10 - 3 - 2 = 5. A lone operand of "-" is negated,
      // and dividing by zero sets the running result to 0.
      double r = xs[0];
      if (op == "-" && xs.size() == 1) return Val::number(-r);
      for (std::size_t i = 1; i < xs.size(); ++i) {
        if (op == "+") r += xs[i];
        else if (op == "-") r -= xs[i];
        else if (op == "*") r *= xs[i];
        else if (op == "/") r = xs[i] != 0 ? r / xs[i] : 0;
        else if (op == "min") r = std::min(r, xs[i]);
        else r = std::max(r, xs[i]);
      }
      return Val::number(r);
    }, anyDependent(args));
  }
  if (op == "rgb" || op == "rgba") {
    auto args = parseArgs(j, 1);
    if (args.size() != (op == "rgb" ? 3u : 4u)) throw ParseError{op + " needs its channels"};
    return make([args](const EvalContext& ctx) -> Val {
      // Alpha starts at 1 for rgb, which has no fourth argument. Colour channels come on the 0 to
      // 255 scale and are divided below, while alpha is already a fraction; a channel that is no
      // number counts as 0.
      double ch[4] = {0, 0, 0, 1};
      for (std::size_t i = 0; i < args.size(); ++i) ch[i] = args[i]->eval(ctx).toNumber().value_or(0);
      return Val::color({ch[0] / 255, ch[1] / 255, ch[2] / 255, ch[3]});
    }, anyDependent(args));
  }
  // parseLiteralOrExpression depends on this throw: it is how a list of font names is told from an
  // operator call.
  throw ParseError{"unsupported expression " + op};
}

// A legacy property function: {"stops": [[in, out], …], "base", "type", "property", "default"}.
ExprPtr parseFunction(const json& j) {
  const json* stops = j.contains("stops") ? &j["stops"] : nullptr;
  const std::string type = j.value("type", std::string());
  const bool hasProperty = j.contains("property") && j["property"].is_string();
  ExprPtr fallback = j.contains("default") ? parseExpr(j["default"]) : nullptr;
  // Passes the property value through unchanged, so it has no stops and must be handled before the
  // check for them.
  if (type == "identity") {
    if (!hasProperty) throw ParseError{"identity function without a property"};
    const Property key(j["property"].get<std::string>());
    return make([key, fallback](const EvalContext& ctx) {
      Val v = key.get(ctx);
      return v.isNull() && fallback ? fallback->eval(ctx) : v;
    }, true);
  }
  if (!stops || !stops->is_array() || stops->empty()) throw ParseError{"function without stops"};
  // Zoom drives the function unless a property is named.
  ExprPtr input = zoomInput();
  if (hasProperty) {
    const Property key(j["property"].get<std::string>());
    input = make([key](const EvalContext& ctx) { return key.get(ctx); }, true);
  }
  // Looks for an equal label instead of a position, so labels may be strings or bools and their
  // order matters only for duplicates, where the first wins.
  if (type == "categorical") {
    std::vector<std::pair<Val, ExprPtr>> arms;
    for (const auto& s : *stops) {
      if (!s.is_array() || s.size() != 2) throw ParseError{"bad function stop"};
      arms.emplace_back(literalValue(s[0]), parseExpr(s[1]));
    }
    return make([input, arms, fallback](const EvalContext& ctx) {
      const Val v = input->eval(ctx);
      for (const auto& [label, out] : arms) {
        if (equalVals(v, label)) return out->eval(ctx);
      }
      return fallback ? fallback->eval(ctx) : Val{};
    }, input->featureDependent);
  }
  std::vector<Stop> list;
  bool allNumbersOrColors = true;
  for (const auto& s : *stops) {
    if (!s.is_array() || s.size() != 2 || !s[0].is_number()) throw ParseError{"bad function stop"};
    list.push_back({s[0].get<double>(), parseExpr(s[1])});
    // Looks at the raw output, not at the parsed node. One bool, or one string that is no colour,
    // switches the whole function to steps; numbers, colours and arrays leave it interpolating.
    const Val probe = literalValue(s[1]);
    if (probe.kind == Val::Kind::String && !parseColor(probe.s)) allNumbersOrColors = false;
    if (probe.kind == Val::Kind::Bool) allNumbersOrColors = false;
  }
  const double base = j.contains("base") && j["base"].is_number() ? j["base"].get<double>() : 1.0;
  // Text values (e.g. a placement) cannot be interpolated: they change at each stop.
  const bool stepOnly = type == "interval" || !allNumbersOrColors;
  return interpolateNode(input, std::move(list), base, stepOnly, fallback);
}

// The shared way out of the public parsers. A ParseError or a JSON library exception becomes a
// null node plus a message; other exceptions pass through. error may be null, and it is left
// untouched on success.
template <typename F>
ExprPtr guarded(F&& f, std::string* error) {
  try {
    return f();
  } catch (const ParseError& e) {
    if (error) *error = e.why;
  } catch (const json::exception& e) {
    if (error) *error = e.what();
  }
  return nullptr;
}

}  // namespace

// An object is a legacy function and anything else an expression; parseExpr itself refuses
// objects.
ExprPtr parseProperty(const json& j, std::string* error) {
  return guarded([&] { return j.is_object() ? parseFunction(j) : parseExpr(j); }, error);
}

ExprPtr parseLiteralOrExpression(const json& j, std::string* error) {
  // A font stack is a plain list of names unless it is an expression of a known operator.
  if (j.is_array() && std::all_of(j.begin(), j.end(), [](const json& e) { return e.is_string(); })) {
    // ["get", "font"] is all strings and parses as an expression. A list whose first name is no
    // operator throws inside parseExpr and becomes a constant list, so that failure must not reach
    // the caller's error text.
    std::string ignored;
    if (ExprPtr e = guarded([&] { return parseExpr(j); }, &ignored)) return e;
    return constant(literalValue(j));
  }
  return parseProperty(j, error);
}

// Narrower than parseExpr: a bare string, number or object is refused here, while parseExpr would
// make constants of the first two.
ExprPtr parseFilter(const json& j, std::string* error) {
  return guarded([&] {
    if (j.is_boolean()) return constant(Val::boolean(j.get<bool>()));
    if (!j.is_array()) throw ParseError{"filter is not an array"};
    return parseExpr(j);
  }, error);
}

ExprPtr parseTextField(const json& j, std::string* error) {
  return guarded([&]() -> ExprPtr {
    if (j.is_object()) return parseFunction(j);
    if (!j.is_string()) return parseExpr(j);
    // "{name_en} ({ref})": literal text with property tokens.
    const std::string text = j.get<std::string>();
    std::vector<std::pair<std::optional<Property>, std::string>> pieces;  // (token, literal text)
    std::size_t i = 0;
    bool dependent = false;
    // For "{name_en} ({ref})" the pieces are the token name_en, the text " (", the token ref and
    // the text ")". Each round consumes up to the closing brace, so i moves forward and the loop
    // ends.
    while (i < text.size()) {
      const auto open = text.find('{', i);
      const auto close = open == std::string::npos ? open : text.find('}', open);
      // No complete token is left, so the rest is kept as it stands, including a brace that is
      // never closed.
      if (open == std::string::npos || close == std::string::npos) {
        pieces.emplace_back(std::nullopt, text.substr(i));
        break;
      }
      if (open > i) pieces.emplace_back(std::nullopt, text.substr(i, open - i));
      pieces.emplace_back(Property(text.substr(open + 1, close - open - 1)), std::string());
      // Text without tokens stays independent of the feature.
      dependent = true;
      i = close + 1;
    }
    return make([pieces](const EvalContext& ctx) {
      std::string s;
      // A property the feature lacks adds nothing, while the literal text around it stays: without
      // ref, the example ends in " ()".
      for (const auto& [token, piece] : pieces) s += token ? token->get(ctx).toText() : piece;
      return Val::string(s);
    }, dependent);
  }, error);
}

}  // namespace tk::vector
