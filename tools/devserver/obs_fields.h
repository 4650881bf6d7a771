#pragma once
// Observation fields: the manifest of the current cycle, the wind file of the cycle in the
// grib2json layout, and the field tiles, all sampled from the same made-up surface weather as
// the station readings, so a field tile, the wind and a station near it agree. Water is left
// without wind, as the live analyses leave it, by the census and Natural Earth land outlines.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/devserver/http.h"
#include "tools/devserver/stations.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/clock.h"

namespace hv::devserver {

// Land (true) on the wind grid's nodes, row 0 the northern edge.
struct LandMask {
  int nx = 0, ny = 0;
  double west = 0, north = 0, step = 0;
  std::vector<bool> land;  // empty: everything counts as land (no outlines in the data folder)
  bool at(double lat, double lon) const;
  // Reads basemap/states-10m.json and basemap/countries-110m.json; everything land without them.
  static std::shared_ptr<const LandMask> load(const std::string& dataDir, int nx, int ny, double west, double north,
                                              double step);
};

class ObsFields {
 public:
  static constexpr int kNx = 461, kNy = 215;
  static constexpr double kWest = -180, kSouth = 18.5, kEast = -65, kNorth = 72, kStep = 0.25;
  static constexpr int kMaxNativeZoom = 7, kWorldMaxZoom = 5;

  ObsFields(Origin& api, Origin& control, tk::Clock& clock, const std::string& dataDir,
            const std::vector<Airfield>& stations);
  ~ObsFields();

  // The current cycle's name and start: a cycle every 10 minutes of the clock, and one more
  // for each advance a test asks for.
  std::string cycle() const;
  tk::TimePoint cycleStart() const;
  void advanceCycle() { ++advanced_; }
  // Members in the order the backend writes them.
  nlohmann::ordered_json manifest() const;
  // The wind file of a cycle starting at `at`, V before U on odd cycles.
  static std::string windFile(const LandMask& mask, tk::TimePoint at, bool vFirst);
  const LandMask& mask() const { return *mask_; }
  // Wind files made so far (each cycle's once).
  int windFilesMade() const { return windFilesMade_; }

 private:
  void wind(const Request& r);
  void tile(const Request& r, const std::string& rest);
  std::int64_t cycleIndex() const;

  tk::Clock& clock_;
  const std::vector<Airfield>& stations_;
  std::shared_ptr<const LandMask> mask_;
  int advanced_ = 0;
  int windFilesMade_ = 0;
  std::map<std::string, std::shared_ptr<const std::string>> windByCycle_;
  tk::CancelToken token_;
};

}  // namespace hv::devserver
