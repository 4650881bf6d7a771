/*
 * Turns the chunks of a warning product into display blocks, and those blocks into JSON.
 * buildBlocks walks the chunks once and tries the narrow readings (table, period, threat, places)
 * before the general ones, so a chunk that fits nothing ends up as a paragraph. On the way it
 * keeps indexes of the open field and of the single tags block, because later chunks may add to
 * either. A second pass turns unused headings back into text and drops empty blocks. The label
 * tables are keyed in upper case, so labels must be upper-cased before a lookup.
 */
#include "app/models/warning_text/blocks.h"

#include <array>
#include <cmath>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "app/models/warning_text/chunker.h"
#include "app/models/warning_text/clean.h"
#include "app/models/warning_text/pattern.h"
#include "app/models/warning_text/text.h"

namespace hv {

using namespace hv::wt;

namespace {

// Keys match whole, so singular and plural forms need rows of their own. Keep the array size equal
// to the row count: a spare slot would hold an empty key and match an empty label. TORNADO is also
// a threat; this row serves a bare capital heading that carries no value.
constexpr std::array<std::pair<std::string_view, std::string_view>, 38> kSections{{
    {"WHAT", "What's happening"},
    {"WHERE", "Where"},
    {"WHEN", "When"},
    {"IMPACTS", "What to expect"},
    {"IMPACT", "What to expect"},
    {"HAZARD", "The hazard"},
    {"SOURCE", "How we know"},
    {"ADDITIONAL DETAILS", "More detail"},
    {"AFFECTED AREA", "Affected area"},
    {"LOCATIONS AFFECTED", "Places affected"},
    {"PRECAUTIONARY/PREPAREDNESS ACTIONS", "What to do"},
    {"WINDS", "Winds"},
    {"WIND", "Wind"},
    {"GUSTS", "Gusts"},
    {"HUMIDITY", "Humidity"},
    {"RELATIVE HUMIDITY", "Humidity"},
    {"DURATION", "How long"},
    {"TIMING", "Timing"},
    {"PRIMARY THREATS INCLUDE", "Main threats"},
    {"TEMPERATURES", "Temperatures"},
    {"VISIBILITY", "Visibility"},
    {"SNOW", "Snow"},
    {"ICE", "Ice"},
    {"ICE ACCUMULATIONS", "Ice"},
    {"SNOW ACCUMULATIONS", "Snow"},
    {"PRECIPITATION TYPE", "Precipitation"},
    {"LIGHTNING", "Lightning"},
    {"SURF", "Surf"},
    {"TIDES", "Tides"},
    {"RIP CURRENTS", "Rip currents"},
    {"WATER TEMPERATURE", "Water temperature"},
    {"CHANCE OF WETTING RAIN", "Chance of wetting rain"},
    {"VENTILATION RATE", "Ventilation rate"},
    {"HAINES INDEX", "Haines index"},
    {"STORM SURGE", "Storm surge"},
    {"FLOODING RAIN", "Flooding rain"},
    {"TORNADO", "Tornado"},
    {"POTENTIAL IMPACTS", "What to expect"},
}};

// HAIL is the older products' form of MAX HAIL SIZE (TORNADO...RADAR INDICATED over HAIL...<.75IN):
// without it the hail line ran on into the tornado line's value.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kThreats{{
    {"TORNADO", "Tornado"},
    {"HAIL", "Hail"},
    {"TORNADO DAMAGE THREAT", "Tornado damage"},
    {"HAIL THREAT", "Hail"},
    {"MAX HAIL SIZE", "Hail"},
    {"WIND THREAT", "Wind"},
    {"MAX WIND GUST", "Wind"},
    {"THUNDERSTORM DAMAGE THREAT", "Storm damage"},
    {"FLASH FLOOD", "Flash flood"},
    {"FLASH FLOOD DAMAGE THREAT", "Flood damage"},
    {"EXPECTED RAINFALL RATE", "Rainfall rate"},
    {"DAM FAILURE", "Dam failure"},
    {"SNOW SQUALL", "Snow squall"},
    {"SNOW SQUALL IMPACT", "Snow squall impact"},
    {"WATERSPOUT", "Waterspout"},
}};

// Compared with the whole trimmed, upper-cased value. A value that is not listed is shown cleaned
// and in lower case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kThreatValues{{
    {"POSSIBLE", "possible"},
    {"OBSERVED", "confirmed on the ground"},
    {"RADAR INDICATED", "seen on radar"},
    {"CONSIDERABLE", "considerable, take cover now"},
    {"CATASTROPHIC", "catastrophic, this is a life-threatening emergency"},
    {"DESTRUCTIVE", "destructive"},
    {"EXPECTED", "expected"},
}};

// An exact, case-sensitive search. The returned view points into the constant table, so it stays
// valid after the call.
template <std::size_t N>
std::optional<std::string_view> lookup(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                                       std::string_view key) {
  for (const auto& [k, v] : table)
    if (k == key) return v;
  return std::nullopt;
}

// Expects the product's own word in upper case, not the plain wording from kThreatValues.
bool isStrongValue(std::string_view v) {
  return v == "OBSERVED" || v == "CONSIDERABLE" || v == "CATASTROPHIC" || v == "DESTRUCTIVE";
}

// Shortest form of a number: 60 rather than 60.0, 62.5 as written.
// Only a value a long long holds may be cast; larger whole numbers keep the double's own form.
std::string numberText(double n) {
  if (std::abs(n) < 1e15 && n == std::trunc(n)) return fmt::format("{}", static_cast<long long>(n));
  return fmt::format("{}", n);
}

// Removes a single mark at most, so a text ending in "..." keeps two of its dots.
std::string dropOneTrailing(std::string s, char c) {
  if (!s.empty() && s.back() == c) s.pop_back();
  return s;
}

// Step 3 of the place splitting: clean, drop a leading "and"/"including" and trailing marks.
std::optional<std::string> tidyPlace(std::string_view piece) {
  static const Pattern lead(R"(^(?:and|including)\s+)", kAnyCase);
  static const Pattern trailing(R"([.,;]+$)");
  // The lead needs a space after it, so "and Ames." becomes "Ames" while "Andover" stays whole.
  // The trim that follows is needed because cutting the end marks can uncover a space.
  std::string s = trailing.replaceAll(lead.replaceFirst(cleanText(piece), ""), "");
  s = std::string(trim(s));
  // Pieces of no or one character are leftovers of the splitting, not places.
  if (codePointCount(s) <= 1) return std::nullopt;
  return s;
}

}  // namespace

std::optional<std::string_view> sectionLabel(std::string_view upperLabel) { return lookup(kSections, upperLabel); }
std::optional<std::string_view> threatLabel(std::string_view upperLabel) { return lookup(kThreats, upperLabel); }
bool isKnownLabel(std::string_view upperLabel) {
  return sectionLabel(upperLabel).has_value() || threatLabel(upperLabel).has_value();
}

// Hail size, gust and rainfall rate carry measurements and are handled first; the other labels go
// through the two tables. Labels and words are compared in upper case, but numbers and fallback
// text come from the value as written.
CapTag toTag(std::string_view label, std::string_view value) {
  const std::string L = upper(label);
  const std::string V = upper(trim(value));
  if (L == "MAX HAIL SIZE" || L == "HAIL") {
    static const Pattern run(R"([\d.]+)");
    auto m = run.find(value);
    double n = 0;
    // Without a readable number the cleaned text is shown as it is and never counts as strong.
    if (!m || !parseDecimal(m->group(0), n)) return {"Hail", cleanText(value), false};
    // The older form writes small hail as "<.75IN" and none as "0.00IN".
    const bool under = L == "HAIL" && startsWith(V, "<");
    if (L == "HAIL" && n <= 0) return {"Hail", "none", false};
    // The digits are kept as written: "<.75IN" under HAIL gives under .75", and "1.75 IN" gives up
    // to 1.75". An "under" value gets no size comparison and is never strong; otherwise 2 inches
    // or more is.
    std::string v = std::string(under ? "under " : "up to ") + std::string(m->group(0)) + "\"";
    if (auto name = hailComparison(n); name && !under) v += " (" + *name + " size)";
    return {"Hail", v, !under && n >= 2.0};
  }
  if (L == "MAX WIND GUST") {
    const bool under = startsWith(V, "<");
    std::string digits;
    // Only digits and dots are kept, so "<50 MPH" leaves 50 and reads "under 50 mph", while "80
    // MPH" reads "gusts to 80 mph" and is strong, as 80 is the lowest strong gust.
    for (char c : value)
      if (isAsciiDigit(c) || c == '.') digits += c;
    double n = 0;
    if (!parseDecimal(digits, n)) return {"Wind", cleanText(value), false};
    return {"Wind", std::string(under ? "under" : "gusts to") + " " + numberText(n) + " mph", !under && n >= 80};
  }
  if (L == "EXPECTED RAINFALL RATE") return {"Rainfall rate", cleanText(value), false};
  CapTag tag;
  if (auto t = threatLabel(L)) tag.label = std::string(*t);
  else tag.label = softenCaps(label);
  if (auto v = lookup(kThreatValues, V)) tag.value = std::string(*v);
  else tag.value = lower(cleanText(value));
  // Tested on V because tag.value already holds the plain wording.
  tag.strong = isStrongValue(V);
  return tag;
}

// The patterns are tied to the start only, so "LOCATIONS IMPACTED INCLUDE" still gives "Places
// affected". The "this includes" form keeps its own wording as the heading.
std::optional<std::string> placeHeading(std::string_view label) {
  static const Pattern places(R"(^(?:some |other |the )?locations? (?:impacted|affected|that will experience))");
  static const Pattern areas(R"(^(?:the )?areas affected)");
  static const Pattern includes(R"(^this includes the (?:cities|following))");
  const std::string l = lower(label);
  if (places.test(l)) return "Places affected";
  if (areas.test(l)) return "Areas affected";
  if (includes.test(l)) return softenCaps(label);
  return std::nullopt;
}

// Splits at commas and "...", and at "and" only in the last piece. "Ames, Boone and Nevada" gives
// three places, while an "and" inside an earlier name is left alone.
std::vector<std::string> splitPlaces(std::string_view value) {
  static const Pattern separators(R"(,\s*|\.\.\.)");
  static const Pattern andWord(R"(\s+and\s+)");
  std::vector<std::string> parts = separators.split(value);
  std::vector<std::string> pieces;
  if (parts.size() > 1 || codePointCount(value) >= 60 || hasAsciiDigit(value)) {
    pieces = std::move(parts);
    // A last piece with a digit stays whole, so "mile markers 10 and 20" is not cut into a stray
    // "20".
    if (!pieces.empty() && !hasAsciiDigit(pieces.back())) {
      auto last = andWord.split(pieces.back());
      pieces.pop_back();
      for (auto& p : last) pieces.push_back(std::move(p));
    }
  } else {
    pieces = andWord.split(value);
  }
  std::vector<std::string> out;
  // After ", and" the last piece still begins with "and"; tidyPlace removes it here.
  for (const auto& p : pieces)
    if (auto t = tidyPlace(p)) out.push_back(std::move(*t));
  return out;
}

std::vector<CapBlock> buildBlocks(const std::vector<Chunk>& chunks) {
  static const Pattern maxOrExpected(R"(^(?:MAX|EXPECTED)\b)");
  static const Pattern warnedArea(R"((?:warning|watch|advisory|statement) for$)", kAnyCase);
  static const Pattern willBeNear(R"(will be near$)", kAnyCase);
  static const Pattern stopSplit(R"((?<=\d{3,4} (?:AM|PM) [A-Z]{2,4})\.\s*)");
  static const Pattern around(R"(\s+around\s+)", kAnyCase);
  static const Pattern untilWord(R"(^until\b)", kAnyCase);
  static const Pattern untilLead(R"(^until\s*)", kAnyCase);

  std::vector<CapBlock> blocks;
  // An index rather than a pointer, since blocks may reallocate as it grows. It is set only for a
  // CapField, which is what makes the std::get for dash items below succeed.
  std::optional<std::size_t> field;  // index of the current field
  // Never reset, so every threat chunk joins one block that sits where the first threat stood,
  // even with other text in between.
  std::optional<std::size_t> tags;   // index of this product's tags block
  // Short capital bullets read as headings; one that no item follows still says something
  // ("* ICE ACCUMULATIONS: UP TO 1/8 INCH.") and is shown as a paragraph instead of vanishing.
  std::map<std::size_t, std::string> headingText;

  // Takes the alternative itself, so that each block is built in its place in the list.
  auto add = [&](auto b) {
    // Adding a block closes the open field. Code that opens a field must therefore set the index
    // after this call, and code that wants to keep the old one must save it before.
    blocks.emplace_back(std::move(b));
    field.reset();
  };

  for (const auto& chunk : chunks) {
    if (chunk.kind == "|") {
      // One or two rows are too few for a table and become paragraphs.
      if (chunk.rows.size() < 3) {
        for (const auto& r : chunk.rows) add(CapPara{cleanText(r)});
      } else {
        add(CapTable{chunk.rows});
      }
      continue;
    }
    if (chunk.kind == ".") {
      // Periods that follow each other share one block; any other block between them starts a new
      // one. CapPeriod holds text before when, hence group 2 first. Text that does not match goes
      // on to the label tests.
      if (auto m = periodPattern().find(chunk.text)) {
        CapPeriod p{cleanText(m->group(2)), softenCaps(m->group(1), 2)};
        if (!blocks.empty() && std::holds_alternative<CapPeriods>(blocks.back())) {
          std::get<CapPeriods>(blocks.back()).periods.push_back(std::move(p));
        } else {
          add(CapPeriods{{std::move(p)}});
        }
        continue;
      }
    }
    const auto m = labelOf(chunk.text, true);
    const std::string label = m ? std::string(m->group(1)) : std::string();
    const std::string value = m ? std::string(m->group(2)) : std::string();
    const std::string L = upper(label);
    const bool isDash = chunk.kind == "-";
    const bool isBullet = chunk.kind == "*";

    // Must come before the section lookup, because TORNADO is in both tables. Dash chunks are left
    // out so that they stay items of their field.
    if (m && threatLabel(L) && !isDash) {
      CapTag tag = toTag(label, value);
      if (!tags) {
        add(CapTags{});
        tags = blocks.size() - 1;
      }
      // Taken after the possible add above, which could have moved the blocks.
      auto& list = std::get<CapTags>(blocks[*tags]).tags;
      bool merged = false;
      for (auto& old : list) {
        if (old.label != tag.label) continue;
        // Two labels can share one tag label, and the measurement goes first: WIND THREAT "RADAR
        // INDICATED" and then MAX WIND GUST "60 MPH" give "gusts to 60 mph, seen on radar". Once
        // strong, a merged tag stays strong.
        old.value = maxOrExpected.test(L) ? tag.value + ", " + old.value : old.value + ", " + tag.value;
        old.strong = old.strong || tag.strong;
        merged = true;
        break;
      }
      if (!merged) list.push_back(std::move(tag));
      continue;
    }
    if (m) {
      if (auto heading = placeHeading(label)) {
        auto places = splitPlaces(value);
        // One long piece, or one with digits, is more likely a sentence than a place, so it falls
        // through and keeps its text as a dash item or field.
        if (places.size() >= 2 ||
            (places.size() == 1 && codePointCount(places[0]) <= 60 && !hasAsciiDigit(places[0]))) {
          // A place list written as a dash item does not end its field, so the next dash items
          // still reach it.
          const auto keep = field;
          add(CapPlaces{dropOneTrailing(*heading, '.'), std::move(places)});
          if (isDash) field = keep;
          continue;
        }
      }
    }
    if (isDash) {
      std::string item = chunk.text;
      if (auto lm = labelPattern().find(chunk.text)) {
        item = softenCaps(trim(lm->group(1))) + ": " + std::string(lm->group(2));
      }
      item = cleanText(item);
      // With no open field a dash item stands as a paragraph, so its text is not lost.
      if (field) {
        std::get<CapField>(blocks[*field]).items.push_back(std::move(item));
      } else {
        add(CapPara{std::move(item)});
      }
      continue;
    }
    if (m && warnedArea.test(label)) {
      CapPlaces places{"Warned area", {}};
      // Split at "..." only, so a comma stays inside its area's text. If nothing is left, the
      // second pass drops the block.
      for (auto piece : splitLiteral(value, "..."))
        if (auto t = tidyPlace(piece)) places.places.push_back(std::move(*t));
      add(std::move(places));
      continue;
    }
    if (m && willBeNear.test(label)) {
      CapTimeline timeline;
      // A full stop ends a stop only after a time and zone, so "St. Paul around 515 PM CDT. Ames
      // around 530 PM CDT." splits after each CDT and not after "St". The empty rest is skipped.
      for (const auto& raw : stopSplit.split(value)) {
        const auto piece = trim(raw);
        if (piece.empty()) continue;
        auto halves = around.split(piece);
        if (halves.size() == 2) {
          timeline.stops.push_back({cleanText(halves[0]), dropOneTrailing(cleanText(halves[1]), '.')});
        } else {
          // Without exactly one "around" the whole piece is shown as the place, with no time.
          timeline.stops.push_back({cleanText(piece), ""});
        }
      }
      if (!timeline.stops.empty()) {
        add(std::move(timeline));
        continue;
      }
    }
    if (m) {
      const auto plain = sectionLabel(L);
      add(CapField{plain ? std::string(*plain) : softenCaps(label), cleanText(value), {}});
      field = blocks.size() - 1;
      continue;
    }
    // A short bullet without a label, more than 85 percent capitals, opens a field for the dash
    // items after it. Its original text is kept in case none follow.
    if (isBullet && codePointCount(chunk.text) < 45 && upperRatio(chunk.text) > 0.85) {
      const auto plain = sectionLabel(upper(chunk.text));
      add(CapField{plain ? std::string(*plain) : softenCaps(chunk.text), "", {}});
      field = blocks.size() - 1;
      headingText[*field] = chunk.text;
      continue;
    }
    if (isBullet && untilWord.test(chunk.text)) {
      // The "until" line stands apart as its own field, and later dash items still go to the field
      // that was open before it.
      const auto keep = field;
      add(CapField{"In effect until", cleanText(untilLead.replaceFirst(chunk.text, "")), {}});
      field = keep;
      continue;
    }
    add(CapPara{cleanText(chunk.text)});
  }

  // headingText is keyed by position in blocks, so the kept blocks go to a second list; erasing in
  // place would shift those positions.
  std::vector<CapBlock> kept;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    auto& b = blocks[i];
    if (auto h = headingText.find(i); h != headingText.end()) {
      const auto& f = std::get<CapField>(b);
      // This assignment destroys the field that f refers to, so f must not be used after it.
      if (f.value.empty() && f.items.empty()) b = CapPara{cleanText(h->second)};
    }
    bool keep = true;
    if (auto* f = std::get_if<CapField>(&b)) keep = !f->value.empty() || !f->items.empty();
    else if (auto* p = std::get_if<CapPlaces>(&b)) keep = !p->places.empty();
    else if (auto* para = std::get_if<CapPara>(&b)) keep = codePointCount(para->text) > 1;
    if (keep) kept.push_back(std::move(b));
  }
  return kept;
}

nlohmann::ordered_json toJson(const CapTag& tag) {
  return {{"label", tag.label}, {"value", tag.value}, {"strong", tag.strong}};
}

// Each object names its kind under "type", and ordered_json keeps the keys in the order written.
// The last branch takes CapTags by elimination, so a new alternative of CapBlock needs a branch of
// its own.
nlohmann::ordered_json toJson(const CapBlock& block) {
  using nlohmann::ordered_json;
  return std::visit(
      [](const auto& b) -> ordered_json {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, CapPara>) {
          return {{"type", "paragraph"}, {"text", b.text}};
        } else if constexpr (std::is_same_v<T, CapTable>) {
          return {{"type", "table"}, {"rows", b.rows}};
        } else if constexpr (std::is_same_v<T, CapPeriods>) {
          ordered_json list = ordered_json::array();
          for (const auto& p : b.periods) list.push_back({{"when", p.when}, {"text", p.text}});
          return {{"type", "periods"}, {"periods", list}};
        } else if constexpr (std::is_same_v<T, CapTimeline>) {
          ordered_json list = ordered_json::array();
          for (const auto& s : b.stops) list.push_back({{"place", s.place}, {"time", s.time}});
          return {{"type", "timeline"}, {"stops", list}};
        } else if constexpr (std::is_same_v<T, CapPlaces>) {
          return {{"type", "places"}, {"heading", b.heading}, {"places", b.places}};
        } else if constexpr (std::is_same_v<T, CapField>) {
          return {{"type", "field"}, {"label", b.label}, {"value", b.value}, {"items", b.items}};
        } else {
          ordered_json list = ordered_json::array();
          for (const auto& t : b.tags) list.push_back(toJson(t));
          return {{"type", "tags"}, {"tags", list}};
        }
      },
      block);
}

}  // namespace hv
