// inspect windgrid FILE [LON LAT]...: what the wind layer makes of a wind file: the grid's header
// (dy signed as sampling uses it), its missing values, and the samples at the given points.
// inspect obsfield FILE [BASE]: what the layer panes make of a manifest: each field's legend
// texts per unit system, and the tile and wind addresses on a base address.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/data/api/api.h"
#include "app/data/feeds/obs_field/obs_field_feed.h"
#include "app/models/json_read.h"
#include "app/models/obs_field/obs_field_manifest.h"
#include "app/models/obs_field/wind_grid.h"
#include "tools/inspect/command.h"
#include "toolkit/runtime/handles.h"

namespace hv::inspect {
namespace {

using nlohmann::ordered_json;

// What `read` makes of the file; none, with a line on stderr, when the file cannot be opened,
// reads as nothing, or holds a value of the wrong type.
template <typename Read>
auto readFieldFile(const std::string& path, const char* what, Read read) -> decltype(read(std::string())) {
  // The return type is whatever optional the reader yields, which is why the failure paths can
  // return nullopt for a wind grid and a manifest alike.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return std::nullopt;
  }
  std::stringstream s;
  s << in.rdbuf();
  // The reader runs inside the try because it signals a value of the wrong type by throwing. Just
  // HvFormatError is handled here; other exceptions pass through to the caller.
  try {
    auto value = read(s.str());
    // An empty result is reported here and still returned, so callers need no message of their own
    // and simply exit with 1.
    if (!value) std::fprintf(stderr, "no %s in %s\n", what, path.c_str());
    return value;
  } catch (const HvFormatError& e) {
    std::fprintf(stderr, "unreadable %s: %s\n", what, e.what());
    return std::nullopt;
  }
}

int windgrid(const std::vector<std::string>& args) {
  // The file plus whole pairs makes an odd count: 1 argument is the file alone, 3 add one point,
  // and 2 would leave a longitude without its latitude.
  if (args.empty() || args.size() % 2 != 1) {
    std::fprintf(stderr, "usage: inspect windgrid FILE [LON LAT]...\n");
    return 2;
  }
  const auto grid = readFieldFile(args[0], "wind grid", [](const std::string& t) { return parseWindGrid(t); });
  if (!grid) return 1;
  std::size_t missing = 0;
  // The condition adds 0 or 1, so a grid point lacking both components counts once, the same as a
  // point lacking one. The index runs over u and is used for v too, which relies on the two arrays
  // being of equal length.
  for (std::size_t i = 0; i < grid->u.size(); ++i) missing += std::isnan(grid->u[i]) || std::isnan(grid->v[i]);
  ordered_json samples = ordered_json::array();
  // Points start after the file name, longitude first. With 5 arguments the loop takes the pairs
  // at 1 and 3.
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    const double lon = leadingNumber(args[i]), lat = leadingNumber(args[i + 1]);
    WindSample s;
    ordered_json one{{"lon", lon}, {"lat", lat}};
    // Where the grid has no sample, u and v are written as null and the speed and band keys are
    // left out. Otherwise the speed is the length of the vector: u 3 and v 4 give 5, and the band
    // is chosen from that.
    if (grid->sampleInto(s, lon, lat)) {
      const double speed = std::hypot(s.u, s.v);
      one["u"] = s.u;
      one["v"] = s.v;
      one["speed"] = speed;
      one["band"] = windBandOf(speed);
    } else {
      one["u"] = nullptr;
      one["v"] = nullptr;
    }
    samples.push_back(one);
  }
  ordered_json out{{"nx", grid->nx}, {"ny", grid->ny},  {"lo1", grid->lo1},    {"la1", grid->la1},
                   {"dx", grid->dx}, {"dy", grid->dy},  {"nan", missing},      {"samples", samples}};
  std::cout << out.dump() << '\n';
  return 0;
}

ordered_json legend(const ObsFieldEntry& e) {
  ordered_json stops = ordered_json::array();
  // The first, middle and last stops stand for the whole scale. Five stops give the indexes 0, 2
  // and 4; two give 0, 1 and 1, so the last label shows twice.
  for (std::size_t i : {std::size_t(0), e.stops.size() / 2, e.stops.size() - 1}) {
    stops.push_back(obsFieldValueLabel(e.stops[i].first, e.unit));
  }
  ordered_json out{{"unit", e.unit}, {"stops", stops}};
  // A missing bound becomes null, not a label. The explicit ordered_json on both sides gives the
  // conditional a single type.
  out["min"] = e.min ? ordered_json(obsFieldValueLabel(*e.min, e.unit)) : ordered_json(nullptr);
  out["max"] = e.max ? ordered_json(obsFieldValueLabel(*e.max, e.unit)) : ordered_json(nullptr);
  return out;
}

int obsfield(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr, "usage: inspect obsfield FILE [BASE]\n");
    return 2;
  }
  const auto m = readFieldFile(args[0], "manifest", [](const std::string& t) { return ObsFieldManifest::fromText(t); });
  if (!m) return 1;
  const std::string base = args.size() == 2 ? args[1] : HvApi::defaultBaseAddress();
  ordered_json fields = ordered_json::object();
  for (const auto& f : m->fields) {
    // The legend in the manifest's own unit comes first, as the reference against which the
    // converted ones can be compared.
    ordered_json byUnits{{"published", legend(f)}};
    for (auto units : {HvUnitSystem::us, HvUnitSystem::metric, HvUnitSystem::uk}) {
      const auto u = readerUnitsFor(units);
      // The units for temperature, pressure and speed are handed over together, so this loop need
      // not know which quantity a field measures.
      byUnits[std::string(queryValue(units))] = legend(f.inUnit(u.temperature, u.pressure, u.speed));
    }
    const auto tiles = obsFieldTileUrl(base, f.name);
    // Fields are keyed by name in manifest order. Should a name occur twice, the later entry
    // replaces the contents of the earlier one.
    fields[f.name] = {{"label", f.label},
                      {"stations", f.stations},
                      {"opacity", f.opacity},
                      {"legend", byUnits},
                      {"tiles", tiles},
                      {"first_tile", obsFieldTileAddress(tiles, m->minZoom, 0, 0, m->cycle)}};
    // This has to follow the assignment above, which replaces the field's whole object and would
    // drop a key added before it.
    if (m->underlay) fields[f.name]["underlay_tiles"] = obsFieldUnderlayTileUrl(base, f.name);
  }
  ordered_json out{{"cycle", m->cycle},
                   {"bounds", m->bounds},
                   {"min_zoom", m->minZoom},
                   {"max_native_zoom", m->maxNativeZoom},
                   {"fields", fields}};
  if (m->wind) {
    const auto segment = pathSegment(m->wind->path);
    // GLib allocates the escaped text and the GCharPtr frees it. Reserved characters are escaped
    // as well, so a cycle of 12:00 becomes 12%3A00. An empty cycle leaves the query off the
    // address altogether.
    tk::GCharPtr t(g_uri_escape_string(m->cycle.c_str(), nullptr, FALSE));
    out["wind"] = {{"path", m->wind->path},
                   {"stations", m->wind->stations},
                   {"max_speed", windSpeedLabel("m/s", m->wind->maxSpeed)},
                   {"address", base + "/obsfield/" + segment.value_or("") + (m->cycle.empty() ? "" : "?t=" + std::string(t.get()))}};
  } else {
    // The key stays present as null, so a manifest without wind can be told from output that omits
    // it.
    out["wind"] = nullptr;
  }
  std::cout << out.dump() << '\n';
  return 0;
}

const Registration windgridCommand({"windgrid", "FILE [LON LAT]...", windgrid});
const Registration obsfieldCommand({"obsfield", "FILE [BASE]", obsfield});

}  // namespace
}  // namespace hv::inspect
