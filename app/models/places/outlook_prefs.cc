/*
 * Reads notification settings and outlook replies from JSON, makes edited copies of the settings
 * and writes them back. Each parse may throw on a mistyped member; the fromJson functions run the
 * same parse through readable and give none instead. Edits go through const methods that copy,
 * change and return, so the original is untouched. Level names come from one table indexed by the
 * enum, which serves both directions of the code conversion. The hashes at the end cover the same
 * fields as the defaulted equality.
 */
#include "app/models/places/outlook_prefs.h"

#include <algorithm>

namespace hv {

namespace {

using nlohmann::json;
using namespace jsonread;

struct LevelTexts {
  std::string_view code, label, longLabel;
};
// Rows must stay in the order of HvOutlookLevel: textsOf indexes by the enum value and
// outlookLevelFromCode casts the row number back. A new level also needs the loop bound of 6 there
// raised.
constexpr LevelTexts kLevels[] = {
    {"TSTM", "Thunder", "General thunderstorms"}, {"MRGL", "Marginal", "Marginal (1 of 5)"},
    {"SLGT", "Slight", "Slight (2 of 5)"},        {"ENH", "Enhanced", "Enhanced (3 of 5)"},
    {"MDT", "Moderate", "Moderate (4 of 5)"},     {"HIGH", "High", "High (5 of 5)"},
};

const LevelTexts& textsOf(HvOutlookLevel l) { return kLevels[static_cast<int>(l)]; }

// A probability threshold: below 1 none, above 100 held at 100.
std::optional<int> threshold(const json& obj, const char* key) {
  auto v = integer(obj, key);
  if (!v || *v < 1) return std::nullopt;
  // Capped while still 64 bits wide, so a huge number becomes 100 instead of wrapping in the cast.
  return static_cast<int>(std::min<std::int64_t>(*v, 100));
}

// A threshold that is off is written as an explicit null, so its key is still present in the
// output.
json orNull(const std::optional<int>& v) { return v ? json(*v) : json(nullptr); }

// Each step mixes in shifted copies of the old seed, so the order of the calls matters: the same
// values in another order generally hash differently.
void combine(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

std::string_view code(HvOutlookLevel level) { return textsOf(level).code; }
std::string_view label(HvOutlookLevel level) { return textsOf(level).label; }
std::string_view longLabel(HvOutlookLevel level) { return textsOf(level).longLabel; }

// The match is exact and case-sensitive: "ENH" gives enh, but "enh" falls through to slgt.
HvOutlookLevel outlookLevelFromCode(std::string_view text) {
  for (int i = 0; i < 6; ++i) {
    if (kLevels[i].code == text) return static_cast<HvOutlookLevel>(i);
  }
  return HvOutlookLevel::slgt;
}

HvOutlookLevel outlookLevelFromCode(const json* value) {
  if (!value || !value->is_string()) return HvOutlookLevel::slgt;
  return outlookLevelFromCode(value->get_ref<const std::string&>());
}

HvOutlookPrefs HvOutlookPrefs::parse(const json& value) {
  HvOutlookPrefs p;
  if (!value.is_object()) return p;
  if (auto it = value.find("days"); it != value.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (!e.is_number()) continue;
      const double d = e.get<double>();
      // The range is tested before the fraction is dropped: 2.7 becomes day 2, while 3.5 and 0.9
      // are skipped.
      if (d >= 1 && d <= 3) p.days.push_back(static_cast<int>(d));
    }
    // unique removes only neighbouring repeats, so the sort must come first: 3, 1, 3 becomes 1, 3.
    std::sort(p.days.begin(), p.days.end());
    p.days.erase(std::unique(p.days.begin(), p.days.end()), p.days.end());
  }
  // An absent key is passed on as a null pointer, which reads as slgt.
  auto level = value.find("min_level");
  p.minLevel = outlookLevelFromCode(level == value.end() ? nullptr : &*level);
  p.tornadoMin = threshold(value, "tornado_min");
  p.hailMin = threshold(value, "hail_min");
  p.windMin = threshold(value, "wind_min");
  p.push = flag(value, "push").value_or(true);
  p.email = flag(value, "email").value_or(false);
  return p;
}

std::optional<HvOutlookPrefs> HvOutlookPrefs::fromJson(const json& value) noexcept {
  return readable<HvOutlookPrefs>([&] { return parse(value); });
}

// ordered_json keeps insertion order, so the keys come out in the order assigned here.
nlohmann::ordered_json HvOutlookPrefs::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["days"] = days;
  j["min_level"] = std::string(code(minLevel));
  j["tornado_min"] = orNull(tornadoMin);
  j["hail_min"] = orNull(hailMin);
  j["wind_min"] = orNull(windMin);
  j["push"] = push;
  j["email"] = email;
  return j;
}

// An absent argument keeps the current value, so it could not also mean "clear". That is why the
// thresholds are left out here and go through withThreshold. A given day list is stored as it is,
// so it must already be sorted and free of repeats.
HvOutlookPrefs HvOutlookPrefs::copyWith(std::optional<std::vector<int>> days_, std::optional<HvOutlookLevel> minLevel_,
                                        std::optional<bool> push_, std::optional<bool> email_) const {
  HvOutlookPrefs p = *this;
  if (days_) p.days = std::move(*days_);
  if (minLevel_) p.minLevel = *minLevel_;
  if (push_) p.push = *push_;
  if (email_) p.email = *email_;
  return p;
}

// Removing the day first makes the call repeatable: switching on a day that is already on adds no
// second entry. The range is not checked here, so callers pass 1 to 3.
HvOutlookPrefs HvOutlookPrefs::withDay(int day, bool on) const {
  HvOutlookPrefs p = *this;
  std::erase(p.days, day);
  if (on) p.days.push_back(day);
  std::sort(p.days.begin(), p.days.end());
  p.days.erase(std::unique(p.days.begin(), p.days.end()), p.days.end());
  return p;
}

HvOutlookPrefs HvOutlookPrefs::withThreshold(std::string_view kind, int percent) const {
  HvOutlookPrefs p = *this;
  // Points into the copy p, not into this object, and is null for an unknown kind.
  std::optional<int>* slot = kind == "tornado" ? &p.tornadoMin
                             : kind == "hail"  ? &p.hailMin
                             : kind == "wind"  ? &p.windMin
                                               : nullptr;
  if (slot) *slot = percent > 0 ? std::optional<int>(percent) : std::nullopt;
  return p;
}

bool HvOutlookPrefs::watches(int day) const { return std::find(days.begin(), days.end(), day) != days.end(); }

// Counts only days and thresholds. The level and the two delivery flags have values even in
// untouched settings, so they say nothing here.
bool HvOutlookPrefs::any() const { return !days.empty() || tornadoMin || hailMin || windMin; }

HvSkyPrefs HvSkyPrefs::parse(const json& value) {
  HvSkyPrefs p;
  if (!value.is_object()) return p;
  p.sunrise = flag(value, "sunrise").value_or(false);
  p.sunset = flag(value, "sunset").value_or(false);
  // Without a score the default of 50 stays; 150 is held at 100 and -5 at 0.
  if (auto score = integer(value, "min_score")) p.minScore = static_cast<int>(std::clamp<std::int64_t>(*score, 0, 100));
  p.push = flag(value, "push").value_or(true);
  p.email = flag(value, "email").value_or(false);
  if (auto it = value.find("product"); it != value.end() && it->is_string()) {
    const auto& t = it->get_ref<const std::string&>();
    // An unknown product text is ignored and leaves "colour" in place.
    if (t == "colour" || t == "clear" || t == "both") p.product = t;
  }
  return p;
}

std::optional<HvSkyPrefs> HvSkyPrefs::fromJson(const json& value) noexcept {
  return readable<HvSkyPrefs>([&] { return parse(value); });
}

nlohmann::ordered_json HvSkyPrefs::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["sunrise"] = sunrise;
  j["sunset"] = sunset;
  j["min_score"] = minScore;
  j["push"] = push;
  j["email"] = email;
  j["product"] = product;
  return j;
}

HvSkyPrefs HvSkyPrefs::copyWith(std::optional<bool> sunrise_, std::optional<bool> sunset_, std::optional<int> minScore_,
                                std::optional<bool> push_, std::optional<bool> email_,
                                std::optional<std::string> product_) const {
  HvSkyPrefs p = *this;
  if (sunrise_) p.sunrise = *sunrise_;
  if (sunset_) p.sunset = *sunset_;
  if (minScore_) p.minScore = *minScore_;
  if (push_) p.push = *push_;
  if (email_) p.email = *email_;
  if (product_) p.product = std::move(*product_);
  return p;
}

// The level stays as text because its meaning depends on the hazard: a categorical code or a
// probability such as "5%". It is interpreted only in summary.
HvOutlookAtPlace HvOutlookAtPlace::parse(const json& object) {
  HvOutlookAtPlace a;
  if (auto d = integer(object, "day")) a.day = static_cast<int>(std::clamp<std::int64_t>(*d, INT32_MIN, INT32_MAX));
  if (auto h = text(object, "hazard")) a.hazard = *h;
  a.level = text(object, "level");
  a.significant = flag(object, "significant").value_or(false);
  // Part of the format, not kept: still checked for their types.
  (void)text(object, "product");
  (void)text(object, "product_label");
  (void)number(object, "rank");
  (void)flag(object, "would_notify");
  return a;
}

std::optional<std::string> HvOutlookAtPlace::summary() const {
  if (!level) return std::nullopt;
  const std::string dayText = "Day " + std::to_string(day);
  // An unknown categorical code reads as slgt and is therefore shown as "Slight (2 of 5)". The
  // hatched mark is added only for the other hazards.
  if (hazard == "categorical") return dayText + ": " + std::string(longLabel(outlookLevelFromCode(*level)));
  return dayText + " " + hazard + ": " + *level + (significant ? ", hatched" : "");
}

// Entries that are not objects are skipped, but a mistyped member inside an entry throws and fails
// the whole reply.
HvOutlookPlaceNow HvOutlookPlaceNow::parse(const json& object) {
  HvOutlookPlaceNow now;
  now.available = flag(object, "available").value_or(false);
  (void)number(object, "place_id");
  if (auto it = object.find("products"); object.is_object() && it != object.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (e.is_object()) now.products.push_back(HvOutlookAtPlace::parse(e));
    }
  }
  return now;
}

std::optional<HvOutlookPlaceNow> HvOutlookPlaceNow::fromJson(const json& object) noexcept {
  return readable<HvOutlookPlaceNow>([&] { return parse(object); });
}

// Products without a level give no line. If none is left, one fixed sentence takes their place, so
// the result is never empty.
std::vector<std::string> HvOutlookPlaceNow::lines() const {
  std::vector<std::string> out;
  for (const auto& p : products) {
    if (auto s = p.summary()) out.push_back(std::move(*s));
  }
  if (out.empty()) out.emplace_back("Not in any SPC outlook area right now.");
  return out;
}

}  // namespace hv

std::size_t std::hash<hv::HvOutlookPrefs>::operator()(const hv::HvOutlookPrefs& p) const noexcept {
  std::size_t seed = 0;
  for (int d : p.days) hv::combine(seed, std::hash<int>()(d));
  hv::combine(seed, static_cast<std::size_t>(p.minLevel));
  // Adding 1 keeps a stored 0 apart from none, which mixes in 0. The fixed order keeps the same
  // percentage on different hazards apart.
  for (const auto& t : {p.tornadoMin, p.hailMin, p.windMin}) hv::combine(seed, t ? std::hash<int>()(*t) + 1 : 0);
  hv::combine(seed, p.push);
  hv::combine(seed, p.email);
  return seed;
}

// A field added to HvSkyPrefs joins the defaulted equality by itself but has to be added here by
// hand to count in the hash.
std::size_t std::hash<hv::HvSkyPrefs>::operator()(const hv::HvSkyPrefs& p) const noexcept {
  std::size_t seed = 0;
  hv::combine(seed, p.sunrise);
  hv::combine(seed, p.sunset);
  hv::combine(seed, std::hash<int>()(p.minScore));
  hv::combine(seed, p.push);
  hv::combine(seed, p.email);
  hv::combine(seed, std::hash<std::string>()(p.product));
  return seed;
}
