#pragma once
// The console map's stack as data: which rows are drawn, bottom first, each with the key that
// keeps its layer (and its tiles) across rebuilds and the opacity it is drawn at. Pure: the map
// turns the rows into layers, tests read them directly.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hv {

enum class MapRowKind {
  ground, satellite, obsField, outlook, winter, level2, radarLoop, radarTiles, roads, borders, wind, labels,
  storms, alertPolygons, warningLabels, couplets, radarSites, spotterPositions, spotterReports, lsr, stations,
  buoys, lightning, places, accuracy, position
};

struct MapRow {
  int row = 0;  // 1..24, the place in the fixed order
  MapRowKind kind = MapRowKind::ground;
  std::string key;
  double opacity = 1;
  // What the layer shows: a site, a field's tile name, a frame key or a sub-layer name.
  std::string detail;
  std::map<std::string, std::string> urlOptions;
  bool underlay = false;  // an observation field's world underlay
};

struct ObsFieldRow {
  std::string field;     // temperature, rainfall, gust, pressure
  std::string tileName;  // rainfall: the rain window id
  std::optional<double> manifestOpacity;
  bool hasUnderlay = false;
  std::string cycle;
};

// What the stack depends on, read from the console and its feeds at each rebuild.
struct MapStackState {
  bool replay = false;
  bool satelliteOn = false, satelliteHasFrame = false;
  std::vector<ObsFieldRow> obsFields;  // the fields that are on, in the fixed field order
  bool outlookOn = false, winterOn = false;
  bool radarOn = false;
  bool level2Product = false;
  std::vector<std::string> level2Sites;  // one per watch
  bool loopOpen = false;
  std::vector<std::string> loopFrames;   // mounted frame keys, in frame order
  std::optional<std::string> loopCurrent;
  std::string productSlug;
  std::vector<std::string> companionSites;
  std::string radarLayerKey;
  std::map<std::string, std::string> radarUrlOptions;
  bool windOn = false;
  bool stormsOn = false, polygonsOn = false, warningLabelsWanted = false, hasCouplets = false;
  bool radarSitesOn = false, spotterPositionsOn = false, spotterReportsOn = false, lsrOn = false;
  bool stationsOn = false, buoysOn = false, lightningOn = false, placesOn = false;
};

inline constexpr double kRadarOpacity = 0.88;
inline constexpr double kDimmedOpacity = 0.3;

std::vector<MapRow> mapRows(const MapStackState& s);

}  // namespace hv
