/*
 * Reads the observation-field manifest from JSON, converts fields to the reader's units, and
 * builds tile addresses and value labels. fromText parses the text and hands it to
 * ObsFieldManifest::fromJson, which reads the fields, the wind grid and the underlay through their
 * own fromJson. Parts that are missing or have the wrong shape are mostly left out or given a
 * default, while a mistyped number throws and ends the whole reading. Tile addresses take two
 * steps: a template for each field, then obsFieldTileAddress for each tile.
 */
#include "app/models/obs_field/obs_field_manifest.h"

#include <glib.h>

#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "app/models/json_read.h"
#include "app/models/obs_field/wind_grid.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/number_text.h"

namespace hv {

namespace {

using nlohmann::json;

// Any value as text: a text as it is, anything else as its JSON form.
std::optional<std::string> anyText(const json& obj, const char* key) {
  const json* v = jsonread::present(obj, key);
  if (!v) return std::nullopt;
  return v->is_string() ? v->get<std::string>() : v->dump();
}

// Exactly four numbers; none for a list of another length; a non-number inside throws.
std::optional<ObsBounds> boundsOf(const json& obj, const char* key) {
  const json* v = jsonread::present(obj, key);
  if (!v || !v->is_array() || v->size() != 4) return std::nullopt;
  ObsBounds b{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!(*v)[i].is_number()) jsonread::wrongType(key, "a list of numbers");
    b[i] = (*v)[i].get<double>();
  }
  return b;
}

int zoomOf(const json& obj, const char* key, int fallback) {
  auto z = jsonread::integer(obj, key);
  if (!z) return fallback;
  // The clamp only makes the narrowing to int harmless for huge values; it does not check that the
  // zoom is sensible.
  return static_cast<int>(std::clamp<std::int64_t>(*z, -1000, 1000));
}

std::uint32_t channel(const json& c) {
  if (!c.is_number()) jsonread::wrongType("stops", "a list of numbers");
  const double v = std::trunc(c.get<double>());
  // The integer part's low 8 bits; out-of-range values wrap the same way.
  const double m = std::fmod(v, 256.0);
  // fmod keeps the sign of its input, so negatives are lifted by 256: -1 becomes 255, 256 becomes
  // 0, and 255.9 was already cut to 255.
  return static_cast<std::uint32_t>(m < 0 ? m + 256 : m) & 0xFF;
}

std::string segment(std::string_view text) {
  // With no extra characters allowed, GLib escapes a slash as well, so the text cannot split into
  // two path segments.
  return tk::adoptString(g_uri_escape_string(std::string(text).c_str(), nullptr, FALSE));
}

// Takes more decimals (up to 4) while a value that is not zero would read as zero.
std::string nonZero(int decimals, double v) {
  while (decimals < 4 && v != 0 && tk::readNumber(tk::fixedNumber(v, decimals)) == 0.0) ++decimals;
  // With one decimal, 0.004 reads as 0.0, then 0.00, and is finally written as 0.004. A value too
  // small for four decimals still shows as zero.
  return tk::fixedNumber(v, decimals);
}

// Works on a copy and changes only the values of the stops and the range. The conversions passed
// in all increase, so the stops keep their order and min stays below max.
ObsFieldEntry converted(const ObsFieldEntry& e, std::string unit, const std::function<double(double)>& f) {
  ObsFieldEntry out = e;
  out.unit = std::move(unit);
  for (auto& s : out.stops) s.first = f(s.first);
  if (out.min) out.min = f(*out.min);
  if (out.max) out.max = f(*out.max);
  return out;
}

}  // namespace

bool WindFieldInfo::safePath(std::string_view p) {
  constexpr std::string_view ext = ".json";
  // Leaves a stem of 1 to 40 characters before the extension.
  if (p.size() <= ext.size() || p.size() > 40 + ext.size() || p.substr(p.size() - ext.size()) != ext) return false;
  for (char c : p.substr(0, p.size() - ext.size())) {
    // Neither a dot nor a slash may occur in the stem, so the path stays a plain file name:
    // "wind_10.json" passes, "../wind.json" does not.
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

std::optional<WindFieldInfo> WindFieldInfo::fromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto nx = jsonread::integer(value, "nx"), ny = jsonread::integer(value, "ny");
  // Read for their types only: a mistyped description is as unreadable as a mistyped manifest.
  (void)jsonread::number(value, "grid_deg");
  (void)jsonread::number(value, "max_age_minutes");
  (void)jsonread::number(value, "points");
  // The sizes are only a test that a usable grid exists; they are not kept, since the grid file
  // carries its own.
  if (!nx || !ny || *nx <= 1 || *ny <= 1) return std::nullopt;
  WindFieldInfo w;
  // A refused name is not an error: the default path of the struct stays in place.
  if (auto p = anyText(value, "path"); p && safePath(*p)) w.path = *p;
  w.stations = jsonread::integer(value, "stations").value_or(0);
  w.maxSpeed = jsonread::number(value, "max_speed").value_or(0);
  return w;
}

std::optional<ObsFieldEntry> ObsFieldEntry::fromJson(const std::string& name, const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto stops = value.find("stops");
  if (stops == value.end() || !stops->is_array()) return std::nullopt;
  ObsFieldEntry e;
  e.name = name;
  for (const auto& s : *stops) {
    // A stop is [value, [red, green, blue]]. One of another shape is skipped, but a non-number
    // inside the right shape throws.
    if (!s.is_array() || s.size() != 2 || !s[1].is_array() || s[1].size() != 3) continue;
    if (!s[0].is_number()) jsonread::wrongType("stops", "a list of numbers");
    const auto& c = s[1];
    // Packs an opaque ARGB colour: [10, [255, 128, 0]] is stored as 10 with 0xFFFF8000.
    e.stops.emplace_back(s[0].get<double>(), 0xFF000000u | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]));
  }
  // A field without a single usable stop has no colours to show and is dropped.
  if (e.stops.empty()) return std::nullopt;
  if (const json* range = jsonread::present(value, "range"); range && range->is_object()) {
    e.min = jsonread::number(*range, "min");
    e.max = jsonread::number(*range, "max");
  }
  e.label = anyText(value, "label").value_or(name);
  e.unit = anyText(value, "unit").value_or("");
  e.opacity = jsonread::number(value, "opacity").value_or(0.5);
  e.stations = jsonread::integer(value, "stations").value_or(0);
  return e;
}

ObsFieldEntry ObsFieldEntry::inUnit(const std::optional<std::string>& temperature,
                                    const std::optional<std::string>& pressure,
                                    const std::optional<std::string>& speed) const {
  if (unit == "hPa") {
    // A pressure of 1013.25 hPa becomes about 29.92 inHg.
    if (pressure == "inHg") return converted(*this, "inHg", [](double v) { return v / 33.8639; });
    return *this;
  }
  if (unit == "m/s" && speed && *speed != "m/s") {
    // A speed of 10 m/s becomes 36 km/h. The factor is captured by value because the function
    // object is handed on to converted.
    const double k = *speed == "mph" ? 2.236936 : *speed == "km/h" ? 3.6 : *speed == "kt" ? 1.943844 : 1;
    return converted(*this, *speed, [k](double v) { return v * k; });
  }
  if (unit == "C" && temperature && *temperature != "C") {
    // Multiplying before dividing keeps this in floating point: 20 C gives 20 * 9 / 5 + 32 = 68 F.
    if (*temperature == "F") return converted(*this, "F", [](double v) { return v * 9 / 5 + 32; });
    if (*temperature == "K") return converted(*this, "K", [](double v) { return v + 273.15; });
    return converted(*this, *temperature, [](double v) { return v; });
  }
  // Rainfall follows the temperature unit: inches exactly when temperatures are in Fahrenheit.
  if (unit == "mm" && temperature == "F") return converted(*this, "in", [](double v) { return v / 25.4; });
  return *this;
}

std::optional<ObsFieldUnderlay> ObsFieldUnderlay::fromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto suffix = value.find("suffix");
  // obsFieldUnderlayTileUrl appends exactly this suffix, so an underlay published under another
  // one could not be addressed.
  if (suffix == value.end() || !suffix->is_string() || suffix->get<std::string>() != "-world") return std::nullopt;
  auto bounds = boundsOf(value, "bounds");
  // Unlike the manifest itself, an underlay has no default bounds and is left out without them.
  if (!bounds) return std::nullopt;
  ObsFieldUnderlay u;
  u.bounds = *bounds;
  u.minZoom = zoomOf(value, "min_zoom", 3);
  u.maxNativeZoom = zoomOf(value, "max_native_zoom", 5);
  return u;
}

// The pointer refers into the fields vector, so it holds only while the manifest lives and that
// vector is not changed. Null when no field has the name.
const ObsFieldEntry* ObsFieldManifest::field(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::optional<ObsFieldManifest> ObsFieldManifest::fromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto cycle = value.find("cycle");
  auto fields = value.find("fields");
  if (cycle == value.end() || !cycle->is_string() || fields == value.end() || !fields->is_object()) return std::nullopt;
  ObsFieldManifest m;
  m.cycle = cycle->get<std::string>();
  for (const auto& [name, entry] : fields->items()) {
    // An unusable entry costs only itself, but a mistyped number in it throws and takes the
    // manifest along.
    if (auto e = ObsFieldEntry::fromJson(name, entry)) m.fields.push_back(std::move(*e));
  }
  if (auto w = value.find("wind"); w != value.end()) m.wind = WindFieldInfo::fromJson(*w);
  // Wind alone is enough for a manifest, and so is one field; with neither there is nothing to
  // draw.
  if (m.fields.empty() && !m.wind) return std::nullopt;
  m.bounds = boundsOf(value, "bounds").value_or(kObsFieldDefaultBounds);
  // Only a text is a generation time; anything else leaves it out rather than the whole manifest.
  if (auto at = value.find("generated_at"); at != value.end() && at->is_string())
    m.generatedAt = jsonread::instant(at->get<std::string>());
  m.minZoom = zoomOf(value, "min_zoom", 3);
  m.maxNativeZoom = zoomOf(value, "max_native_zoom", 7);
  if (auto u = value.find("underlay"); u != value.end()) m.underlay = ObsFieldUnderlay::fromJson(*u);
  return m;
}

std::optional<ObsFieldManifest> ObsFieldManifest::fromText(std::string_view text) {
  // The last argument turns exceptions off, so broken text comes back as a discarded value.
  const json value = json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  auto m = fromJson(value);
  if (!m) return m;
  // The default JSON object sorts its members by key, so the text is parsed again into a type that
  // keeps their order. That fromJson succeeded guarantees the "fields" object read below.
  const auto ordered = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
  std::vector<ObsFieldEntry> inOrder;
  for (const auto& [name, entry] : ordered["fields"].items()) {
    for (auto& f : m->fields) {
      // A moved-from string has no specified content, so the name is cleared to mark the entry as
      // taken and keep it from being moved twice.
      if (f.name == name && !f.name.empty()) inOrder.push_back(std::move(f)), f.name.clear();
    }
  }
  m->fields = std::move(inOrder);
  return m;
}

std::string obsFieldTileUrl(std::string_view base, std::string_view field) {
  // Doubled braces come out single, leaving {z}, {x}, {y} and {t} in the text for
  // obsFieldTileAddress to fill.
  return fmt::format("{}/obsfield/{}/{{z}}/{{x}}/{{y}}.png?t={{t}}", base, segment(field));
}

std::string obsFieldUnderlayTileUrl(std::string_view base, std::string_view field) {
  return fmt::format("{}/obsfield/{}/{{z}}/{{x}}/{{y}}.png?t={{t}}", base, segment(std::string(field) + "-world"));
}

std::string obsFieldTileAddress(std::string_view tmpl, int z, int x, int y, std::string_view cycle) {
  std::string out;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    auto take = [&](std::string_view key, const std::string& with) {
      // compare stops at the end of the template, so a cut-off placeholder simply does not match
      // and is copied as it is.
      if (tmpl.compare(i, key.size(), key) != 0) return false;
      out += with;
      // Stops on the closing brace; the loop's own step moves past it. Inserted text is never
      // scanned for placeholders.
      i += key.size() - 1;
      return true;
    };
    if (tmpl[i] == '{' && (take("{z}", std::to_string(z)) || take("{x}", std::to_string(x)) ||
                           take("{y}", std::to_string(y)) || take("{t}", segment(cycle)))) {
      continue;
    }
    out += tmpl[i];
  }
  return out;
}

std::string obsFieldValueLabel(double value, std::string_view unit) {
  // 12.3 gives "12mm", and 0.04 gives "0.04mm" rather than "0.0mm", so a trace of rain does not
  // read as none.
  if (unit == "mm") return nonZero(std::fabs(value) < 10 ? 1 : 0, value) + "mm";
  if (unit == "in") return nonZero(std::fabs(value) < 10 ? 2 : 1, value) + "in";
  if (unit == "m/s" || unit == "mph" || unit == "km/h" || unit == "kt") return windSpeedLabel(unit, value);
  if (unit == "inHg") return tk::fixedNumber(value, 2) + " inHg";
  if (unit == "hPa") return roundedText(value) + " hPa";
  if (unit == "C" || unit == "F") return roundedText(value) + "°" + std::string(unit);
  // Other units, kelvin among them, follow the number directly: 293.15 with "K" gives "293K".
  return roundedText(value) + std::string(unit);
}

}  // namespace hv
