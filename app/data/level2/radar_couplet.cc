/*
 * Turns couplets and volumes into flat JSON arrays and back. The items carry no names: encode
 * fixes their order and decode reads them by position, so a change to one needs the same change in
 * the other. Decoding checks each item's type before using it, and a mismatch throws through fail,
 * so a caller gets a complete object or none. A volume is its time followed by the list of its
 * encoded couplets.
 */
#include "app/data/level2/radar_couplet.h"

#include <stdexcept>

#include <fmt/format.h>

namespace hv {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::invalid_argument("couplet: " + what); }

// The bounds check has to come first, because operator[] on a const JSON array does not check the
// index itself.
const nlohmann::json& item(const nlohmann::json& list, std::size_t i) {
  if (i >= list.size()) fail(fmt::format("item {} is missing", i));
  return list[i];
}

std::int64_t integer(const nlohmann::json& list, std::size_t i) {
  const auto& v = item(list, i);
  if (!v.is_number_integer()) fail(fmt::format("item {} is not an integer", i));
  return v.get<std::int64_t>();
}

// Accepts only numbers stored as floating point: an integer 5 is refused where 5.0 passes, so the
// writer must push doubles.
double real(const nlohmann::json& list, std::size_t i) {
  const auto& v = item(list, i);
  if (!v.is_number_float()) fail(fmt::format("item {} is not a real", i));
  return v.get<double>();
}

// Whole milliseconds; the instants here already hold whole milliseconds.
std::int64_t millis(UtcInstant t) { return t.time_since_epoch().count(); }
UtcInstant instant(std::int64_t ms) { return UtcInstant(std::chrono::milliseconds(ms)); }

}  // namespace

std::string_view toString(CoupletStrength s) {
  switch (s) {
    case CoupletStrength::weak: return "CoupletStrength.weak";
    case CoupletStrength::moderate: return "CoupletStrength.moderate";
    case CoupletStrength::strong: return "CoupletStrength.strong";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "";
}

std::string_view toString(CoupletTrend t) {
  switch (t) {
    case CoupletTrend::fresh: return "CoupletTrend.fresh";
    case CoupletTrend::strengthening: return "CoupletTrend.strengthening";
    case CoupletTrend::steady: return "CoupletTrend.steady";
    case CoupletTrend::weakening: return "CoupletTrend.weakening";
  }
  return "";
}

nlohmann::json RadarCouplet::encode() const {
  using nlohmann::json;
  auto r = [](double v) { return json(static_cast<double>(v)); };
  json out = json::array();
  out.push_back(trackId);
  out.push_back(site);
  out.push_back(time ? json(millis(*time)) : json(nullptr));
  // These sixteen become items 3 (lat) to 18 (topM), in the same order as the pointers in decode.
  for (double v : {lat, lon, rangeKm, azimuth, elevation, inbound, outbound, gateLow, gateHigh, gateKm, gateAzimuthA,
                   gateAzimuthB, gateRangeKm, diameterKm, baseM, topM}) {
    out.push_back(r(v));
  }
  out.push_back(tilts);
  out.push_back(unfolded);
  // The enums travel as their numbers, so renumbering an enumerator changes what the reader sees.
  out.push_back(static_cast<int>(strength));
  out.push_back(static_cast<int>(trend));
  out.push_back(previousDeltaV ? r(*previousDeltaV) : json(nullptr));
  return out;
}

RadarCouplet RadarCouplet::decode(const nlohmann::json& list) {
  if (!list.is_array()) fail("not a list");
  // Three leading items, sixteen reals and five trailing ones make 24; a new field must raise this
  // count.
  if (list.size() != 24) fail(fmt::format("{} items instead of 24", list.size()));
  RadarCouplet c;
  c.trackId = static_cast<int>(integer(list, 0));
  if (!item(list, 1).is_string()) fail("item 1 is not a text");
  c.site = list[1].get<std::string>();
  if (!item(list, 2).is_null()) c.time = instant(integer(list, 2));
  // Order matters here: two swapped entries are both doubles, so they would pass the checks and
  // silently trade values.
  double* reals[] = {&c.lat,     &c.lon,     &c.rangeKm,      &c.azimuth,      &c.elevation,   &c.inbound,
                     &c.outbound, &c.gateLow, &c.gateHigh,     &c.gateKm,       &c.gateAzimuthA, &c.gateAzimuthB,
                     &c.gateRangeKm, &c.diameterKm, &c.baseM, &c.topM};
  for (std::size_t i = 0; i < 16; ++i) *reals[i] = real(list, 3 + i);
  c.tilts = static_cast<int>(integer(list, 19));
  if (!item(list, 20).is_boolean()) fail("item 20 is not a boolean");
  c.unfolded = list[20].get<bool>();
  const auto strength = integer(list, 21), trend = integer(list, 22);
  // Checked on the 64-bit integers before the casts; a new enumerator needs a higher limit here.
  if (strength < 0 || strength > 2) fail("strength index out of range");
  if (trend < 0 || trend > 3) fail("trend index out of range");
  c.strength = static_cast<CoupletStrength>(strength);
  c.trend = static_cast<CoupletTrend>(trend);
  if (!item(list, 23).is_null()) c.previousDeltaV = real(list, 23);
  return c;
}

nlohmann::json CoupletVolume::encode() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& c : couplets) list.push_back(c.encode());
  return nlohmann::json::array({millis(time), std::move(list)});
}

CoupletVolume CoupletVolume::decode(const nlohmann::json& list) {
  if (!list.is_array() || list.size() != 2) fail("a volume is a list of two items");
  CoupletVolume v;
  v.time = instant(integer(list, 0));
  if (!list[1].is_array()) fail("a volume's couplets are not a list");
  // One bad couplet throws out of the loop and rejects the whole volume; an empty list gives a
  // volume without couplets.
  for (const auto& c : list[1]) v.couplets.push_back(RadarCouplet::decode(c));
  return v;
}

}  // namespace hv
