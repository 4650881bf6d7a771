/*
 * Defines the questions asked for each weather event type and turns the answers into text. The
 * field list from hvReportFields drives both composers, which look answers up by the keys set
 * there. composeReport gathers labelled remarks, the magnitude, flags and the blockers that name
 * what is missing or out of range. composeNarrative writes readable prose from the same answers
 * plus time, place and relay facts, and leaves out what it cannot use instead of blocking.
 * Magnitude limits come from one table, so form, validation and prose agree. Nothing here keeps
 * state between calls.
 */
#include "app/models/spotter_form/report_form.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "app/models/icon_glyphs.h"
#include "app/models/local_time.h"
#include "app/models/settings/settings_values.h"
#include "app/models/spotter/hail_measurement.h"
#include "app/models/warning_text/text.h"

namespace hv {
namespace {

using E = HvEventType;

// Shared by two types: the chips are optional for high wind, where the gust is required, and
// required for wind damage, where the gust is optional.
const std::vector<std::string> kWindDamage{"Limbs down",  "Trees snapped", "Trees uprooted",   "Power lines down",
                                           "Poles down", "Roof damage",   "Structural damage"};

HvReportField chips(std::string key, std::string label, bool required, std::vector<std::string> options) {
  return {HvFieldKind::chips, std::move(key), std::move(label), required, std::move(options)};
}
// A confirm field is always required, so leaving it unticked puts its label among the blockers in
// composeReport.
HvReportField confirm(std::string key, std::string label) {
  return {HvFieldKind::confirm, std::move(key), std::move(label), true};
}
// The key is fixed because both composers look up "method" by name. It is never required.
HvReportField method(std::string label) { return {HvFieldKind::method, "method", std::move(label), false}; }
// Leaves min and max unset, so inRange accepts any finite value for such a field. Only mag() adds
// limits.
HvReportField number(std::string key, std::string label, std::string unit, double step) {
  HvReportField f{HvFieldKind::number, std::move(key), std::move(label), false};
  f.unit = std::move(unit);
  f.step = step;
  return f;
}

struct MagnitudeRow {
  const char* label;
  HvMagnitudeRange magnitude;
  double step;
};

// The one source of units, limits and steps for the form field, hvMagnitudeRange and
// hvEventPresentation. Types that fall to the default have no magnitude at all.
std::optional<MagnitudeRow> magnitudeRow(E t) {
  switch (t) {
    case E::hail: return MagnitudeRow{"Largest stone", {"in", true, 0.25, 12}, 0.25};
    case E::highWind: return MagnitudeRow{"Gust", {"mph", true, 20, 250}, 1};
    case E::windDamage: return MagnitudeRow{"Gust", {"mph", false, 20, 250}, 1};
    case E::flashFlood: return MagnitudeRow{"Water depth", {"in", false, 1, 600}, 1};
    case E::flood: return MagnitudeRow{"Water depth", {"ft", false, 0.1, 60}, 1};
    case E::heavySnow: return MagnitudeRow{"On the ground", {"in", false, 0.1, 120}, 0.5};
    case E::sleet: return MagnitudeRow{"On the ground", {"in", false, 0.1, 60}, 0.5};
    case E::freezingRain:
    case E::iceAccumulation: return MagnitudeRow{"Ice thickness", {"in", false, 0.01, 12}, 0.05};
    case E::stormSurge: return MagnitudeRow{"Surge", {"ft", false, 0.5, 40}, 1};
    default: return std::nullopt;
  }
}

// Dereferences the row unchecked, so call it only for a type that magnitudeRow lists. Adding
// mag(type) to a case in hvReportFields needs a row there first.
HvReportField mag(E t) {
  const auto row = *magnitudeRow(t);
  HvReportField f{HvFieldKind::number, "magnitude", row.label, row.magnitude.required};
  f.unit = row.magnitude.unit;
  f.step = row.step;
  f.magnitude = true;
  f.min = row.magnitude.min;
  f.max = row.magnitude.max;
  return f;
}

// Null when the key is missing, holds another type or holds an empty set, so callers can treat a
// non-null result as a real answer. The pointer refers into the answers and lives only as long as
// they do.
const HvAnswerSet* asSet(const HvAnswers& a, const std::string& key) {
  auto it = a.find(key);
  if (it == a.end()) return nullptr;
  const auto* s = std::get_if<HvAnswerSet>(&it->second);
  return s && !s->empty() ? s : nullptr;
}
// Unlike asSet, an empty string still counts as an answer here.
const std::string* asString(const HvAnswers& a, const std::string& key) {
  auto it = a.find(key);
  return it == a.end() ? nullptr : std::get_if<std::string>(&it->second);
}
// NaN and infinity are treated as unanswered, which keeps them out of the range checks and the
// text.
std::optional<double> asNumber(const HvAnswers& a, const std::string& key) {
  auto it = a.find(key);
  if (it == a.end()) return std::nullopt;
  const auto* d = std::get_if<double>(&it->second);
  return d && std::isfinite(*d) ? std::optional<double>(*d) : std::nullopt;
}
bool isTrue(const HvAnswers& a, const std::string& key) {
  auto it = a.find(key);
  if (it == a.end()) return false;
  const auto* b = std::get_if<bool>(&it->second);
  return b && *b;
}

// Both limits are inclusive, and a missing limit leaves that side open.
bool inRange(const HvReportField& f, double v) { return (!f.min || v >= *f.min) && (!f.max || v <= *f.max); }

std::string lowerAscii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// For hail this gives "largest stone between 0.25 and 12 in". It is meant for fields with both
// limits, since a missing one would print as 0.
std::string rangeBlocker(const HvReportField& f) {
  return fmt::format("{} between {} and {} {}", lowerAscii(f.label), hvNum(f.min.value_or(0)), hvNum(f.max.value_or(0)),
                     f.unit);
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += sep;
    out += s;
  }
  return out;
}

// Options that need other wording to fit in a sentence. The match is exact, so renaming an option
// in hvReportFields without changing it here silently loses the phrase.
std::optional<std::string_view> phraseOf(std::string_view option) {
  static const std::pair<std::string_view, std::string_view> kPhrases[] = {
      {"Whole tree", "Whole tree down"},
      {"Large limbs", "Large limbs down"},
      {"Across a road", "lying across a road"},
      {"Onto a structure", "fallen onto a structure"},
      {"Onto a vehicle", "fallen onto a vehicle"},
      {"Under a quarter", "under a quarter mile"},
      {"Under an eighth of a mile", "under an eighth of a mile"},
      {"Near zero", "near zero"},
  };
  for (const auto& [from, to] : kPhrases) {
    if (from == option) return to;
  }
  return std::nullopt;
}

// A word inside a sentence: its first letter lowered, unless it reads like an acronym.
std::string lowered(std::string s) {
  // Only the second character is tested: "Poles down" becomes "poles down", while a word starting
  // with two capitals is left alone.
  if (s.size() >= 2 && std::isupper(static_cast<unsigned char>(s[1]))) return s;
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// Gives one narrative sentence for a field, or none when it is unanswered or is told elsewhere.
std::optional<std::string> detailSentence(const HvReportField& f, const HvAnswers& a) {
  switch (f.kind) {
    case HvFieldKind::chips: {
      const auto* set = asSet(a, f.key);
      if (!set) return std::nullopt;
      std::vector<std::string> items;
      // Walks the form's options, not the answer set, so the sentence follows form order and drops
      // answers the form does not offer.
      for (const auto& option : f.options) {
        if (std::find(set->begin(), set->end(), option) == set->end()) continue;
        std::string item(phraseOf(option).value_or(option));
        // Only the first item keeps its capital. "Whole tree" with "Across a road" reads "Whole
        // tree down and lying across a road."
        items.push_back(items.empty() ? item : lowered(item));
      }
      if (items.empty()) return std::nullopt;
      std::string out = items.front();
      // The last item is joined with " and " and earlier ones with commas, as in "A, b and c".
      for (std::size_t i = 1; i < items.size(); ++i) out += (i + 1 == items.size() ? " and " : ", ") + items[i];
      // Needed when the first item is a lower-case phrase: "Across a road" alone becomes "Lying
      // across a road."
      out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
      return out + ".";
    }
    case HvFieldKind::choice: {
      const auto* s = asString(a, f.key);
      if (!s) return std::nullopt;
      const auto phrase = phraseOf(*s);
      return fmt::format("{} {}.", f.label, phrase ? std::string(*phrase) : lowered(*s));
    }
    case HvFieldKind::number: {
      const auto v = asNumber(a, f.key);
      // The magnitude is skipped because composeNarrative already puts it in the opening sentence.
      // An out-of-range value is dropped here without notice; composeReport is what reports it.
      if (f.magnitude || !v || !inRange(f, *v)) return std::nullopt;
      return fmt::format("{} {} {}.", f.label, hvNum(*v), f.unit);
    }
    case HvFieldKind::confirm:
      if (!isTrue(a, f.key)) return std::nullopt;
      // Three types share the "rotating" key, and the label's opening "I " tells funnel clouds and
      // waterspouts from wall clouds. Rewording those labels can therefore change the sentence.
      if (f.key == "rotating") {
        return f.label.starts_with("I ") ? "Rotation observed." : "Rotation visible and persistent.";
      }
      if (f.key == "blizzard") return "Wind 35 mph or more with visibility a quarter mile or less.";
      return f.label + ".";
    case HvFieldKind::method:
    case HvFieldKind::hailReference: return std::nullopt;
  }
  return std::nullopt;
}

// Must match the types given a method() field in hvReportFields; otherwise the narrative would say
// "estimated" for a type that never asks.
bool hasMethodField(E t) { return t == E::hail || t == E::highWind || t == E::windDamage; }

std::string_view amountSuffix(E t) {
  switch (t) {
    case E::highWind:
    case E::windDamage: return " gust";
    case E::flashFlood:
    case E::flood: return " of water";
    case E::heavySnow:
    case E::sleet: return " on the ground";
    case E::freezingRain:
    case E::iceAccumulation: return " of ice";
    case E::stormSurge: return " surge";
    default: return "";
  }
}

// No offset between the two points reads as being at the spotter's position. In metric, 10 miles
// becomes 10 / 0.621371, about 16.09, and prints as "16 km".
std::string wherePart(HvLatLng spotter, HvLatLng event, bool metric) {
  const auto offset = offsetBetween(spotter, event);
  if (!offset) return "at the spotter's position";
  const double distance = metric ? offset->miles / 0.621371 : offset->miles;
  const std::string text = hvDistanceText(distance);
  // Tests the rounded text, not the number, so 0.96 and 1.04 both print as "1" and take the
  // singular "mile".
  const std::string_view unit = metric ? "km" : text == "1" ? "mile" : "miles";
  return fmt::format("{} {} {} of the spotter", text, unit, hvCompassWord(offset->bearing));
}

}  // namespace

// Order matters: the form's fields come back in the order both composers write their sentences.
// Keys such as "damage", "saw" and "magnitude" recur across types and are looked up by name, and
// some option strings are compared word for word, so change them together with their readers.
std::vector<HvReportField> hvReportFields(HvEventType type) {
  switch (type) {
    case E::tornado:
      return {chips("saw", "What you saw", true,
                    {"Condensation to the ground", "Debris whirl under funnel", "Dust whirl under funnel",
                     "Rotation in the cloud base only"})};
    case E::funnelCloud:
    case E::waterspout: return {confirm("rotating", "I watched it rotate")};
    case E::wallCloud: return {confirm("rotating", "Rotation was visible and persisted")};
    case E::hail:
      return {{HvFieldKind::hailReference, "hail_ref", "Compared to", false}, mag(type), method("Size was")};
    case E::highWind: return {mag(type), method("Gust was"), chips("damage", "Damage", false, kWindDamage)};
    case E::windDamage:
      return {chips("damage", "Damage", true, kWindDamage), mag(type), method("Gust was"),
              number("limb", "Largest limb down", "in across", 1)};
    case E::treeDown:
      return {chips("damage", "What came down", true,
                    {"Whole tree", "Large limbs", "Across a road", "Onto a structure", "Onto a vehicle"}),
              number("limb", "Trunk or limb", "in across", 1)};
    case E::flashFlood:
    case E::flood:
      return {chips("saw", "What you saw", true,
                    {"Road closed or impassable", "Water entering homes or businesses", "Stream or creek out of banks",
                     "Swiftly moving water", "Debris or mud flow"}),
              mag(type)};
    case E::heavySnow:
    case E::sleet: return {mag(type), number("rate", "Falling at", "in/hr", 0.5)};
    case E::blizzard: return {confirm("blizzard", "35+ mph wind with visibility a quarter mile or less")};
    case E::freezingRain:
    case E::iceAccumulation:
      return {mag(type), chips("damage", "Damage", false, {"Trees down", "Power lines down", "Roads glazed"})};
    case E::denseFog: {
      HvReportField f{HvFieldKind::choice, "visibility", "Visibility", true,
                      {"Near zero", "Under an eighth of a mile", "Under a quarter"}};
      return {f};
    }
    case E::stormSurge: return {mag(type)};
    default: return {};
  }
}

std::optional<HvMagnitudeRange> hvMagnitudeRange(HvEventType type) {
  const auto row = magnitudeRow(type);
  return row ? std::optional<HvMagnitudeRange>(row->magnitude) : std::nullopt;
}

HvEventPresentation hvEventPresentation(HvEventType type) {
  HvEventPresentation p;
  // Reuses the row behind the form field, so the unit, step and label shown here cannot drift from
  // it.
  if (const auto row = magnitudeRow(type)) {
    p.magnitudeUnit = row->magnitude.unit;
    p.magnitudeStep = row->step;
    p.magnitudeShortLabel = row->label;
  }
  auto hints = [&p](const char* shortHint, const char* hint) {
    p.shortHint = shortHint;
    p.hint = hint;
  };
  // Types not listed keep the hints HvEventPresentation starts with.
  switch (type) {
    case E::tornado:
      hints("on the ground", "Rotating column in contact with the ground, or a debris or dust whirl beneath a funnel");
      break;
    case E::funnelCloud: hints("must be rotating", "Must be rotating. A lowered cloud that is not turning is not a funnel"); break;
    case E::wallCloud: hints("rotation visible", "Persistent and organised, with rotation you could see"); break;
    case E::hail:
      hints("any size", "Any size. Report the largest stone. Quarter size (1 in) or larger matters most");
      break;
    case E::highWind: hints("gust 40+ mph", "Measured or estimated gusts around 40 mph or higher"); break;
    case E::windDamage: hints("trees, roofs", "What the wind actually did, and the largest limb or tree it took down"); break;
    case E::treeDown: hints("or large limbs", "Whole trees or large limbs across a road or onto a structure"); break;
    case E::flashFlood:
      hints("road over, creek out",
            "Roads closed, water entering buildings, creeks out of banks, swift water, debris or mud flows");
      break;
    default: break;
  }
  // There is no default, so a type added to the enum needs a case here or it keeps the struct's
  // initial icon.
  switch (type) {
    case E::tornado: p.icon = glyph::tornado; break;
    case E::funnelCloud:
    case E::waterspout: p.icon = glyph::funnelCloud; break;
    case E::wallCloud: p.icon = glyph::cloud; break;
    case E::hail:
    case E::sleet: p.icon = glyph::cloudSnow; break;
    case E::highWind:
    case E::windDamage:
    case E::dustStorm: p.icon = glyph::wind; break;
    case E::treeDown: p.icon = glyph::tree; break;
    case E::powerLineDown:
    case E::lightningDamage: p.icon = glyph::lightning; break;
    case E::structureDamage: p.icon = glyph::houseLine; break;
    case E::flashFlood:
    case E::flood:
    case E::debrisFlow:
    case E::stormSurge: p.icon = glyph::waves; break;
    case E::heavySnow:
    case E::blizzard: p.icon = glyph::snowflake; break;
    case E::freezingRain:
    case E::iceAccumulation: p.icon = glyph::thermometerCold; break;
    case E::denseFog: p.icon = glyph::cloudFog; break;
    case E::wildfire: p.icon = glyph::fire; break;
    case E::other: p.icon = glyph::binoculars; break;
  }
  return p;
}

const std::vector<HvHailReference>& hvHailReferences() {
  static const std::vector<HvHailReference> kObjects{
      {"Pea", 0.25},         {"Dime", 0.75},     {"Penny", 0.75},   {"Nickel", 0.88},     {"Quarter", 1.0},
      {"Half dollar", 1.25}, {"Ping pong", 1.5}, {"Golf ball", 1.75}, {"Hen egg", 2.0},   {"Tennis ball", 2.5},
      {"Baseball", 2.75},    {"Teacup", 3.0},    {"Grapefruit", 4.0}, {"Softball", 4.5}};
  return kObjects;
}

// Matches within 0.001 in rather than exactly, to absorb floating-point error. A size between
// objects, such as 1.1, gives none.
std::optional<std::string> hvHailReferenceName(std::optional<double> inches) {
  if (!inches) return std::nullopt;
  std::optional<std::string> name;
  // The loop does not stop at a match, so the later of two equal sizes wins: 0.75 gives "Penny",
  // not "Dime".
  for (const auto& object : hvHailReferences()) {
    if (std::abs(object.inches - *inches) < 0.001) name = std::string(object.name);
  }
  return name;
}

// Prints at most two decimals without trailing zeros: 1.5 gives "1.5" and 20 gives "20".
std::string hvNum(double value) {
  std::string s = fmt::format("{:.2f}", roundDecimals(value, 2));
  while (s.ends_with('0')) s.pop_back();
  // The fixed two decimals guarantee a point, which stops the zero stripping before it reaches
  // whole digits: "20.00" shrinks to "20." and then "20". A tiny negative value can end as "-0",
  // which is returned as "0".
  if (s.ends_with('.')) s.pop_back();
  return s == "-0" ? "0" : s;
}

// Whole numbers from 10 up, one decimal below. 9.96 takes the second path, rounds to "10.0" and
// still prints as "10".
std::string hvDistanceText(double distance) {
  if (distance >= 10) return fmt::format("{:.0f}", roundDecimals(distance, 0));
  std::string s = fmt::format("{:.1f}", roundDecimals(distance, 1));
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

// Each word covers 45 degrees centred on its direction. A bearing that is not finite reads as
// north.
std::string_view hvCompassWord(double bearingDeg) {
  static constexpr std::string_view kEight[] = {"north", "northeast", "east", "southeast",
                                                "south", "southwest", "west", "northwest"};
  if (!std::isfinite(bearingDeg)) return kEight[0];
  // fmod keeps the sign, so -90 has to be lifted to 270, which is west.
  double b = std::fmod(bearingDeg, 360.0);
  if (b < 0) b += 360.0;
  // Adding 0.5 before the floor rounds to the nearest sector, and the modulo wraps the top one:
  // 350 / 45 + 0.5 is about 8.28, floor 8, index 0, north.
  const auto index = static_cast<long long>(std::floor(b / 45.0 + 0.5)) % 8;
  return kEight[index];
}

// Walks the fields once. Each answer becomes a sentence, a flag or the magnitude, and a required
// field without one becomes a blocker, so empty blockers mean the form's own rules are met.
HvReportComposition composeReport(const HvAnswers& answers, HvEventType type) {
  HvReportComposition c;
  std::vector<std::string> sentences;
  for (const auto& f : hvReportFields(type)) {
    switch (f.kind) {
      case HvFieldKind::method:
        if (const auto* s = asString(answers, f.key)) c.measured = *s == "Measured";
        break;
      case HvFieldKind::chips:
        if (const auto* set = asSet(answers, f.key)) {
          // Joins the set as it stands, in its own order and without checking it against the
          // form's options, unlike detailSentence.
          sentences.push_back(fmt::format("{}: {}.", f.label, joined(*set, ", ")));
        } else if (f.required) {
          c.blockers.push_back(lowerAscii(f.label));
        }
        break;
      case HvFieldKind::choice:
        if (const auto* s = asString(answers, f.key)) {
          sentences.push_back(fmt::format("{}: {}.", f.label, *s));
        } else if (f.required) {
          c.blockers.push_back(lowerAscii(f.label));
        }
        break;
      case HvFieldKind::number: {
        const auto v = asNumber(answers, f.key);
        if (!v) {
          if (f.required) c.blockers.push_back(lowerAscii(f.label));
        } else if (!inRange(f, *v)) {
          c.blockers.push_back(rangeBlocker(f));
        } else if (f.magnitude) {
          // Kept as a number of its own and not repeated in the text.
          c.magnitude = *v;
        } else {
          sentences.push_back(fmt::format("{}: {} {}.", f.label, hvNum(*v), f.unit));
        }
        break;
      }
      case HvFieldKind::confirm:
        if (isTrue(answers, f.key)) {
          sentences.push_back(f.label + ".");
        } else if (f.required) {
          c.blockers.push_back(lowerAscii(f.label));
        }
        break;
      case HvFieldKind::hailReference: break;
    }
  }
  if (type == E::tornado || type == E::funnelCloud || type == E::waterspout) {
    if (const auto* saw = asSet(answers, "saw")) {
      // These must stay identical to the tornado options in hvReportFields. The fourth option,
      // rotation in the cloud base only, does not count as ground contact.
      c.onGround = std::any_of(saw->begin(), saw->end(), [](const std::string& s) {
        return s == "Condensation to the ground" || s == "Debris whirl under funnel" || s == "Dust whirl under funnel";
      });
    }
  }
  // Any damage chip counts, and the listed types imply damage by themselves even with no chip
  // chosen.
  c.damageSeen = asSet(answers, "damage") != nullptr || type == E::windDamage || type == E::treeDown ||
                 type == E::powerLineDown || type == E::structureDamage || type == E::lightningDamage;
  c.text = joined(sentences, " ");
  return c;
}

// Builds an opening sentence of what, where and when, then details in form order, the photo note
// and the relay credit. Without an event type the result is empty.
std::string composeNarrative(const HvAnswers& answers, const HvNarrativeFacts& facts, const HvTimeZone& zone) {
  if (!facts.type) return {};
  const E type = *facts.type;
  const auto range = hvMagnitudeRange(type);
  const auto value = asNumber(answers, "magnitude");
  // Checked again here because the narrative does not depend on composeReport having passed. An
  // out-of-range value is simply left out.
  const bool inRangeValue = value && range && *value >= range->min && *value <= range->max;
  const auto* methodAnswer = asString(answers, "method");
  // Anything other than "Measured", including no answer, reads as estimated.
  const std::string methodWord = methodAnswer && *methodAnswer == "Measured" ? "measured" : "estimated";

  std::vector<std::string> pieces;
  if (type == E::hail) {
    if (inRangeValue) {
      // The object name comes from the size, not from the "hail_ref" answer. 1.75 gives "Golf ball
      // size hail (1.75 in)", while 1.1 gives "1.1 in hail".
      const auto name = hvHailReferenceName(value);
      pieces.push_back(name ? fmt::format("{} size hail ({} in)", *name, hvNum(*value))
                            : fmt::format("{} in hail", hvNum(*value)));
      pieces.push_back(methodWord);
    } else {
      pieces.emplace_back("Hail");
    }
  } else {
    pieces.emplace_back(type == E::windDamage ? "Thunderstorm wind damage"
                        : type == E::other    ? "Other weather"
                                              : std::string(eventLabel(type)));
    if (inRangeValue) {
      std::string amount = fmt::format("{} {}{}", hvNum(*value), range->unit, amountSuffix(type));
      // Wind damage at 60 with no method reads "Thunderstorm wind damage, estimated 60 mph gust".
      // Types without a method field get the bare amount.
      pieces.push_back(hasMethodField(type) ? methodWord + " " + amount : amount);
    }
  }

  std::string first = joined(pieces, ", ");
  if (facts.spotterPoint && facts.eventPoint) {
    // A lone piece runs straight on, as in "Hail 3 miles north of the spotter"; after several
    // pieces the place needs a comma. Both points must be known.
    first += (pieces.size() == 1 ? " " : ", ") + wherePart(*facts.spotterPoint, *facts.eventPoint, facts.metric);
  }
  const auto at = zone.civil(facts.occurredAt);
  first += " at " + hvClock(HvTimeOfDay{at.hour, at.minute}, facts.clock24);
  const auto today = zone.civil(facts.now);
  // Twelve hours before today's midnight falls in the middle of the previous day, so the date is
  // right even when a clock change makes that day 23 or 25 hours long.
  const auto yesterday = zone.civil(zone.midnight(today.year, today.month, today.day) - std::chrono::hours(12));
  // Compares calendar dates in the given zone, not elapsed hours. Older reports get no day word,
  // only the clock time.
  if (at.year == yesterday.year && at.month == yesterday.month && at.day == yesterday.day) first += " yesterday";
  first += ".";

  std::vector<std::string> sentences{first};
  for (const auto& f : hvReportFields(type)) {
    if (auto s = detailSentence(f, answers)) sentences.push_back(std::move(*s));
  }
  if (facts.hasPhoto) sentences.emplace_back("Photo attached.");
  // Trimmed first, so a name of only blanks counts as none. The observer is named only when there
  // is a relaying organisation.
  const std::string org(wt::trim(facts.relayOrgName.value_or("")));
  if (!org.empty()) {
    const std::string observer(wt::trim(facts.observerName.value_or("")));
    sentences.push_back(observer.empty() ? fmt::format("Relayed by {}.", org)
                                         : fmt::format("Reported by {}, relayed by {}.", observer, org));
  }
  return joined(sentences, " ");
}

}  // namespace hv
