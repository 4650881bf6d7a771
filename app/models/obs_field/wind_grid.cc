#include "app/models/obs_field/wind_grid.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "app/models/json_read.h"

namespace hv {

namespace {

using nlohmann::json;

struct Header {
  std::int64_t nx = 0, ny = 0;
  double lo1 = 0, la1 = 0, dx = 0, dy = 0;
  std::optional<double> la2;
};

std::optional<Header> headerOf(const json& h) {
  auto nx = jsonread::integer(h, "nx"), ny = jsonread::integer(h, "ny");
  auto lo1 = jsonread::number(h, "lo1"), la1 = jsonread::number(h, "la1");
  auto dx = jsonread::number(h, "dx"), dy = jsonread::number(h, "dy");
  auto la2 = jsonread::number(h, "la2");
  if (auto ref = jsonread::text(h, "refTime")) (void)jsonread::instant(*ref);
  if (!nx || !ny || !lo1 || !la1 || !dx || !dy) return std::nullopt;
  return Header{*nx, *ny, *lo1, *la1, *dx, *dy, la2};
}

bool componentInto(const json& record, std::size_t count, std::vector<float>& out) {
  auto data = record.find("data");
  if (data == record.end() || !data->is_array() || data->size() != count) return false;
  out.resize(count);
  std::size_t i = 0;
  for (const auto& e : *data) {
    out[i++] = e.is_number() ? static_cast<float>(e.get<double>()) : std::numeric_limits<float>::quiet_NaN();
  }
  return true;
}

std::uint32_t opaque(std::uint32_t rgb) { return 0xFF000000u | rgb; }

constexpr std::array<double, kWindBands + 1> kEdges = {0, 0.5, 1, 1.75, 2.5, 3.75, 5, 6.5, 8, 10, 12, 14, 16, 18, 20};

}  // namespace

std::optional<WindGrid> WindGrid::fromVelocityJson(const json& value) {
  if (!value.is_array()) return std::nullopt;
  const json *uRec = nullptr, *vRec = nullptr;
  for (const auto& e : value) {
    if (!e.is_object()) continue;
    auto h = e.find("header");
    if (h == e.end() || !h->is_object()) continue;
    auto p = jsonread::integer(*h, "parameterNumber");
    if (p == 2) uRec = &e;
    if (p == 3) vRec = &e;
  }
  if (!uRec || !vRec) return std::nullopt;
  auto uh = headerOf(uRec->at("header"));
  if (!uh) return std::nullopt;
  if (uh->nx <= 1 || uh->ny <= 1 || !(uh->dx > 0) || !(uh->dy > 0)) return std::nullopt;
  // Sizes come from outside: checked in 64 bits before they size anything.
  if (uh->nx > kMaxNodes || uh->ny > kMaxNodes || uh->nx * uh->ny > kMaxNodes) return std::nullopt;
  const json& vh = vRec->at("header");
  auto vnx = jsonread::integer(vh, "nx"), vny = jsonread::integer(vh, "ny");
  auto vlo1 = jsonread::number(vh, "lo1"), vla1 = jsonread::number(vh, "la1");
  if (vnx != uh->nx || vny != uh->ny || vlo1 != uh->lo1 || vla1 != uh->la1) return std::nullopt;

  WindGrid g;
  const auto count = static_cast<std::size_t>(uh->nx * uh->ny);
  if (!componentInto(*uRec, count, g.u) || !componentInto(*vRec, count, g.v)) return std::nullopt;
  g.nx = static_cast<int>(uh->nx);
  g.ny = static_cast<int>(uh->ny);
  g.lo1 = uh->lo1;
  g.la1 = uh->la1;
  g.dx = uh->dx;
  // Rows run northward only when the file says its last row lies north of the first.
  g.dy = uh->la2 && uh->la1 < *uh->la2 ? uh->dy : -uh->dy;
  return g;
}

std::optional<WindGrid> parseWindGrid(std::string_view text) {
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return WindGrid::fromVelocityJson(doc);
}

double wrapLongitude(double x) {
  if (x >= -180 && x < 180) return x;
  return std::fmod(std::fmod(x + 180, 360) + 360, 360) - 180;
}

double WindGrid::colOf(double longitude) const { return (wrapLongitude(longitude) - lo1) / dx; }

bool WindGrid::sampleInto(WindSample& sample, double longitude, double latitude) const {
  const double col = colOf(longitude), row = rowOf(latitude);
  if (std::isnan(col) || std::isnan(row)) return false;
  if (col < 0 || row < 0 || col > nx - 1 || row > ny - 1) return false;
  const int c0 = static_cast<int>(col), r0 = static_cast<int>(row);
  const int c1 = c0 + 1 < nx ? c0 + 1 : c0, r1 = r0 + 1 < ny ? r0 + 1 : r0;
  const std::size_t i00 = std::size_t(r0) * nx + c0, i01 = std::size_t(r0) * nx + c1;
  const std::size_t i10 = std::size_t(r1) * nx + c0, i11 = std::size_t(r1) * nx + c1;
  const float u00 = u[i00], u01 = u[i01], u10 = u[i10], u11 = u[i11];
  const float v00 = v[i00], v01 = v[i01], v10 = v[i10], v11 = v[i11];
  // Any NaN among the eight poisons the sum, so one test covers them all.
  if (std::isnan(u00 + u01 + u10 + u11 + v00 + v01 + v10 + v11)) return false;
  const double fx = col - c0, fy = row - r0;
  const double w00 = (1 - fx) * (1 - fy), w01 = fx * (1 - fy), w10 = (1 - fx) * fy, w11 = fx * fy;
  sample.u = u00 * w00 + u01 * w01 + u10 * w10 + u11 * w11;
  sample.v = v00 * w00 + v01 * w01 + v10 * w10 + v11 * w11;
  return true;
}

const std::vector<WindStop>& windStops(bool light) {
  static const std::vector<WindStop> dark = {
      {0, opaque(0x8A9CB0)},  {1, opaque(0xB0C2D2)},  {2.5, opaque(0xD6E2EC)}, {5, opaque(0xFCFCFC)},
      {8, opaque(0xFFE896)},  {12, opaque(0xFFB860)}, {16, opaque(0xFF8454)},  {20, opaque(0xF45C5C)}};
  static const std::vector<WindStop> lightMap = {
      {0, opaque(0x6E7A8C)},  {1, opaque(0x4C5A70)},  {2.5, opaque(0x2C3A56)}, {5, opaque(0x141A38)},
      {8, opaque(0x602678)},  {12, opaque(0xA0244C)}, {16, opaque(0xC41E28)},  {20, opaque(0xAA1414)}};
  return light ? lightMap : dark;
}

int windBandOf(double speed) {
  if (std::isnan(speed)) return kWindBands - 1;
  int band = 0;
  for (std::size_t i = 1; i + 1 < kEdges.size(); ++i) {
    if (kEdges[i] <= speed) ++band;
  }
  return band;
}

std::uint32_t windRampAt(const std::vector<WindStop>& stops, double speed) {
  if (stops.empty()) throw std::invalid_argument("a wind ramp needs at least one stop");
  if (std::isnan(speed)) return stops.back().second;
  if (speed <= stops.front().first) return stops.front().second;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (stops[i].first < speed) continue;
    const auto& [s0, c0] = stops[i - 1];
    const auto& [s1, c1] = stops[i];
    const double span = s1 - s0;
    const double t = span == 0 ? 1 : (speed - s0) / span;
    std::uint32_t out = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
      const double a = (c0 >> shift) & 0xFF, b = (c1 >> shift) & 0xFF;
      out |= static_cast<std::uint32_t>(std::round(a + (b - a) * t)) << shift;
    }
    return out;
  }
  return stops.back().second;
}

const std::array<std::uint32_t, kWindBands>& windBandColorsFor(bool light) {
  auto make = [](bool l) {
    std::array<std::uint32_t, kWindBands> out{};
    for (int k = 0; k < kWindBands; ++k) out[k] = windRampAt(windStops(l), (kEdges[k] + kEdges[k + 1]) / 2);
    return out;
  };
  static const auto dark = make(false), lightMap = make(true);
  return light ? lightMap : dark;
}

std::string windSpeedLabel(std::string_view unit, double speed) {
  if (unit == "m/s") return fmt::format("{:.{}f}m/s", speed, std::fabs(speed) < 10 ? 1 : 0);
  return roundedText(speed) + std::string(unit);
}

std::string roundedText(double value) {
  const double r = std::round(value);
  if (!std::isfinite(r) || std::fabs(r) > 9e18) return fmt::format("{:.0f}", r);
  return fmt::format("{}", static_cast<long long>(r));
}

}  // namespace hv
