/*
 * Checks how style JSON is parsed into expressions and what these yield. Filters, properties and
 * text fields each become an expression, which is then evaluated against a zoom, a layer and a
 * feature, and the result is read as a truth value, number, colour or text. Tests that need a
 * feature build the same small road layer afresh. Malformed input must come back as an empty
 * result with a reason, not as an exception, and fractions must read the same under each numeric
 * locale.
 */
#include "toolkit/vector/expression.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

#include "tests/support/numeric_locale.h"
#include "toolkit/vector/style.h"

namespace tk::vector {
namespace {

using json = nlohmann::json;

// One road feature: class=primary, lanes=4, oneway=true, id 7, a line.
struct Fixture {
  Layer layer;
  Feature feature;
  Fixture() {
    layer.name = "roads";
    layer.keys = {"class", "lanes", "oneway", "name"};
    Value cls; cls.kind = Value::Kind::String; cls.string = "primary";
    Value lanes; lanes.kind = Value::Kind::Int; lanes.integer = 4; lanes.number = 4;
    Value oneway; oneway.kind = Value::Kind::Bool; oneway.boolean = true;
    Value name; name.kind = Value::Kind::String; name.string = "Halsted";
    layer.values = {cls, lanes, oneway, name};
    feature.id = 7;
    feature.type = GeomType::LineString;
    // Tags are pairs of indexes, key first and value second: the pair 1, 1 joins keys[1] to
    // values[1] and so gives lanes=4. Reordering keys or values without these pairs would change
    // the feature.
    feature.tags = {0, 0, 1, 1, 2, 2, 3, 3};
  }
  // Parses the JSON as a filter and evaluates it at the given zoom. A filter that does not parse
  // is recorded with the parser's reason but does not end the test: an empty Val is returned, so
  // the remaining rows of a table still run.
  Val eval(const json& j, double zoom = 10) const {
    std::string why;
    ExprPtr e = parseFilter(j, &why);
    EXPECT_TRUE(e) << j.dump() << ": " << why;
    return e ? e->eval({zoom, &layer, &feature}) : Val{};
  }
};

// A legacy filter names its property directly, as in "class", while an expression reads it through
// ["get", "class"]; the operator "==" occurs in both forms, so the parser has to tell them apart
// by the operands. The rows run at the default zoom of 10, which is why ["<", ["zoom"], 10] is
// false.
TEST(StyleExpression, FiltersInLegacyAndExpressionForms) {
  const Fixture f;
  const std::pair<const char*, bool> cases[] = {
      {R"(["==", "class", "primary"])", true},
      {R"(["!=", "class", "primary"])", false},
      {R"(["==", "lanes", "4"])", false},  // legacy comparisons do not convert types
      {R"([">", "lanes", 3])", true},
      {R"(["<=", "lanes", 3])", false},
      {R"(["in", "class", "motorway", "primary"])", true},
      {R"(["!in", "class", "motorway", "primary"])", false},
      {R"(["has", "name"])", true},
      {R"(["!has", "bridge"])", true},
      {R"(["==", "$type", "LineString"])", true},
      {R"(["!=", "$type", "Polygon"])", true},
      {R"(["in", "$type", "Point", "LineString"])", true},
      {R"(["==", "$id", 7])", true},
      {R"(["==", "lanes", 4])", true},
      {R"(["in", "lanes", 3, 4])", true},
      {R"(["==", "oneway", 1])", false},  // a boolean is no number
      {R"(["==", "oneway", true])", true},
      {R"(["==", "missing", null])", true},
      {R"(["!=", "missing", "x"])", true},
      {R"(["in", "missing", "x", "y"])", false},
      {R"(["all", ["==", "$type", "LineString"], ["in", "class", "primary"], ["!has", "x"]])", true},
      {R"(["any", ["==", "class", "x"], ["==", "oneway", true]])", true},
      {R"(["none", ["==", "class", "primary"]])", false},
      {R"(["==", ["get", "class"], "primary"])", true},
      {R"([">=", ["get", "lanes"], 5])", false},
      {R"(["!", ["has", "name"]])", false},
      {R"(["in", ["get", "class"], ["literal", ["primary", "secondary"]]])", true},
      {R"(["match", ["get", "class"], ["motorway", "primary"], true, false])", true},
      {R"(["==", ["id"], 7])", true},
      {R"(["==", ["geometry-type"], "LineString"])", true},
      {R"(["case", ["==", ["get", "lanes"], 2], false, ["get", "oneway"], true, false])", true},
      {R"(["<", ["zoom"], 10])", false},
      {R"(["<", ["get", "class"], 3])", false},  // unordered types compare false
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(f.eval(json::parse(text)).truthy(), want) << text;
}

TEST(StyleExpression, ZoomFunctionsAndInterpolation) {
  const Fixture f;
  auto num = [&](const char* text, double zoom) {
    ExprPtr e = parseProperty(json::parse(text));
    EXPECT_TRUE(e) << text;
    // Both a failed parse and a result that is no number end as -1, a value that none of the
    // checks below expects, so neither can pass unnoticed.
    return e ? e->eval({zoom, &f.layer, &f.feature}).toNumber().value_or(-1) : -1;
  };
  // Outside the stops the nearest end value holds: zoom 4 gives 0.5 and zoom 25 gives 30. Zoom 13
  // lies (13 - 6) / (20 - 6) = 0.5 of the way, which gives 15.25.
  EXPECT_DOUBLE_EQ(num(R"({"stops": [[6, 0.5], [20, 30]]})", 4), 0.5);
  EXPECT_DOUBLE_EQ(num(R"({"stops": [[6, 0.5], [20, 30]]})", 13), 0.5 + 29.5 * 0.5);
  EXPECT_DOUBLE_EQ(num(R"({"stops": [[6, 0.5], [20, 30]]})", 25), 30);
  // base 2 between 0 and 2 at z=1: (2^1 - 1) / (2^2 - 1) = 1/3 of the way.
  EXPECT_NEAR(num(R"({"base": 2, "stops": [[0, 0], [2, 3]]})", 1), 1, 1e-12);
  EXPECT_DOUBLE_EQ(num(R"(["interpolate", ["linear"], ["zoom"], 12, 0.5, 16, 1.5])", 14), 1.0);
  // The value 1 holds below zoom 10, 2 from 10 up to 14, and 3 from 14 on, so zoom 12 gives 2.
  EXPECT_DOUBLE_EQ(num(R"(["step", ["zoom"], 1, 10, 2, 14, 3])", 12), 2);
  EXPECT_DOUBLE_EQ(num(R"(["coalesce", ["get", "missing"], ["get", "lanes"]])", 0), 4);
  // The expected 9 differs from the default of 1, so a lookup that missed its category would show.
  EXPECT_DOUBLE_EQ(num(R"({"property": "class", "type": "categorical", "stops": [["primary", 9]], "default": 1})", 0), 9);

  ExprPtr c = parseProperty(json::parse(R"({"stops": [[10, "#000000"], [20, "#ffffff"]]})"));
  // These stops depend on zoom alone, so the expression is evaluated without a layer or feature.
  // Zoom 15 is halfway from black to white.
  auto mid = c->eval({15, nullptr, nullptr}).toColor();
  ASSERT_TRUE(mid);
  EXPECT_NEAR(mid->r, 0.5, 1e-9);
  // Text stops cannot be blended: they switch at each stop.
  ExprPtr p = parseProperty(json::parse(R"({"stops": [[10, "point"], [15, "line"]]})"));
  EXPECT_EQ(p->eval({14.9, nullptr, nullptr}).s, "point");
  EXPECT_EQ(p->eval({15, nullptr, nullptr}).s, "line");
}

// The colour a text reads as, to within rounding.
void expectColour(const char* text, const Color& want) {
  SCOPED_TRACE(text);
  auto got = parseColor(text);
  // A fatal assertion leaves only this helper, so the caller's loop goes on to its next colour.
  ASSERT_TRUE(got);
  EXPECT_NEAR(got->r, want.r, 1e-9);
  EXPECT_NEAR(got->g, want.g, 1e-9);
  EXPECT_NEAR(got->b, want.b, 1e-9);
  EXPECT_NEAR(got->a, want.a, 1e-9);
}

TEST(StyleExpression, ColoursAndTextFields) {
  struct C { const char* text; Color want; };
  // A short hex digit is doubled, so c in #fc8 becomes 0xcc. For the last row, full saturation at
  // lightness 25% puts green at twice the lightness, 0.5, and the other channels at 0.
  const C colours[] = {
      {"#fc8", {1, 0xcc / 255.0, 0x88 / 255.0, 1}},
      {"#a0c8f0", {0xa0 / 255.0, 0xc8 / 255.0, 0xf0 / 255.0, 1}},
      {"rgba(255,255,255,0.75)", {1, 1, 1, 0.75}},
      {"hsl(0, 100%, 50%)", {1, 0, 0, 1}},
      {"hsla(120, 100%, 25%, 0.5)", {0, 0.5, 0, 0.5}},
  };
  for (const auto& c : colours) expectColour(c.text, c.want);
  for (const char* bad : {"#12", "rgb(1,2)", "hsl(a,b,c)", "nope", ""}) EXPECT_FALSE(parseColor(bad)) << bad;

  const Fixture f;
  // A plain string takes property names in braces, while an array is read as an expression. Both
  // must give the number 4 or a name as bare text, without quotes or added decimals.
  ExprPtr t = parseTextField("{name} ({class})");
  EXPECT_EQ(t->eval({0, &f.layer, &f.feature}).toText(), "Halsted (primary)");
  ExprPtr e = parseTextField(json::parse(R"(["concat", ["upcase", ["get", "name"]], " ", ["get", "lanes"]])"));
  EXPECT_EQ(e->eval({0, &f.layer, &f.feature}).toText(), "HALSTED 4");
}

TEST(StyleExpression, MalformedInputIsRefusedNotThrown) {
  // Each text is valid JSON, so the refusal has to come from parseProperty. The rows cover a bare
  // string where an interpolation array belongs, missing arguments, an unknown operator, stops
  // that are no list, and a step bound that is no number.
  for (const char* text : {R"(["interpolate", "linear", ["zoom"], 1, 2])", R"(["get"])", R"(["frobnicate", 1, 2])",
                           R"({"stops": "x"})", R"(["match", ["get", "a"], 1])", R"(["step", ["zoom"], 1, "x", 2])"}) {
    std::string why;
    EXPECT_FALSE(parseProperty(json::parse(text), &why)) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
  // A style with one broken layer keeps the others; a style without layers is refused.
  auto theme = readTheme(json::parse(R"({"layers": [
      {"id": "bad", "type": "line", "filter": ["frobnicate"]},
      {"id": "ok", "type": "fill", "paint": {"fill-color": "#fff"}},
      {"id": "borrowed", "ref": "ok", "paint": {"fill-color": "#000"}}]})"));
  ASSERT_TRUE(theme.theme);
  ASSERT_EQ(theme.theme->layers.size(), 2u);
  // With "bad" dropped, index 1 is "borrowed". It states no type of its own and has to take Fill
  // from the layer its "ref" names.
  EXPECT_EQ(theme.theme->layers[1].kind, LayerKind::Fill);
  EXPECT_FALSE(readTheme(json::parse(R"({"layers": {}})")).theme);
  EXPECT_FALSE(readTheme(json::parse(R"([1, 2])")).theme);
}

// Style text is machine text: its colour lists and numbers keep their point under a decimal comma.
class StyleExpressionLocale : public hv::testing::EachNumericLocale {};

TEST_P(StyleExpressionLocale, ColourListsAndToNumberReadFractions) {
  struct C { const char* text; Color want; };
  // The fractions are picked so that losing them shows: 127.5 / 255 is 0.5, whereas 127 / 255 is
  // about 0.498, far outside the 1e-9 tolerance.
  const C colours[] = {
      {"rgba(1, 2, 3, 0.5)", {1 / 255.0, 2 / 255.0, 3 / 255.0, 0.5}},
      {"rgba(255,255,255,.75)", {1, 1, 1, 0.75}},
      {"rgb(127.5, 0, 255)", {0.5, 0, 1, 1}},
      {"hsla(120, 100%, 12.5%, 0.25)", {0, 0.25, 0, 0.25}},
  };
  for (const auto& c : colours) expectColour(c.text, c.want);
  // A comma is the list's separator, never a decimal point.
  EXPECT_FALSE(parseColor("rgba(1, 2, 3, 0,5)"));

  struct N { const char* text; std::optional<double> want; };
  // The whole text has to be a number: a leading space is accepted, a trailing one is not. "2,5"
  // must give nothing even where the locale's decimal sign is a comma.
  const N numbers[] = {{"2.5", 2.5}, {" -0.125", -0.125}, {"1e3", 1000}, {"2,5", std::nullopt}, {"2.5 ", std::nullopt}};
  for (const auto& n : numbers) EXPECT_EQ(Val::string(n.text).toNumber(), n.want) << n.text;
  const Fixture f;
  // Arguments are tried in order. "2,5" does not convert, so the result is 0.75; a
  // locale-dependent reading would stop at the first argument with 2.5.
  ExprPtr e = parseProperty(json::array({"to-number", "2,5", "0.75"}), nullptr);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->eval({10, &f.layer, &f.feature}).toNumber(), 0.75);
}

HV_EACH_NUMERIC_LOCALE(StyleExpressionLocale);

}  // namespace
}  // namespace tk::vector
