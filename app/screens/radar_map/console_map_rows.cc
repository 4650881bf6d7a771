/*
 * Builds the map's layer list from one state snapshot, bottom row first. A small helper appends
 * the rows, and the order of the calls is the drawing order; the row number marks the fixed place,
 * and several rows may share one. Only the argument is read, so equal states give equal rows with
 * equal keys.
 */
#include "app/screens/radar_map/console_map_rows.h"

namespace hv {

std::vector<MapRow> mapRows(const MapStackState& s) {
  std::vector<MapRow> out;
  const double dimmed = s.replay ? kDimmedOpacity : 1.0;
  // The returned reference points into the vector, so finish with it before the next add, which
  // may reallocate the storage and leave it dangling.
  auto add = [&](int row, MapRowKind kind, std::string key, double opacity = 1.0, std::string detail = {}) -> MapRow& {
    out.push_back({row, kind, std::move(key), opacity, std::move(detail), {}, false});
    return out.back();
  };

  add(1, MapRowKind::ground, "basemap/ground");
  if (s.satelliteOn && s.satelliteHasFrame) add(2, MapRowKind::satellite, "satellite");
  for (const auto& f : s.obsFields) {
    // A field without a manifest opacity counts as 0.5, and replay scales whatever results: 0.5 *
    // 0.3 = 0.15.
    const double o = f.manifestOpacity.value_or(0.5) * (s.replay ? kDimmedOpacity : 1.0);
    // The underlay goes in first so that it lies beneath the field's own tiles. Both rows carry
    // the same detail, so the "/world" suffix is what keeps their keys apart.
    if (f.hasUnderlay) {
      MapRow& r = add(3, MapRowKind::obsField, "obsfield/" + f.tileName + "/world", o, f.tileName);
      r.underlay = true;
      r.urlOptions = {{"t", f.cycle}};
    }
    add(3, MapRowKind::obsField, "obsfield/" + f.tileName, o, f.tileName).urlOptions = {{"t", f.cycle}};
  }
  if (s.outlookOn) add(4, MapRowKind::outlook, "outlook");
  if (s.winterOn) add(5, MapRowKind::winter, "winter");
  // Every mounted frame is stacked, so that each loads; only `shown` is seen.
  auto loopFrames = [&](const std::optional<std::string>& shown) {
    // An empty `shown` equals no frame key, so every frame is then stacked at opacity 0: mounted
    // but unseen.
    for (const auto& frame : s.loopFrames) {
      add(6, MapRowKind::radarLoop, "radar-loop/" + frame, shown == frame ? kRadarOpacity : 0.0, frame);
    }
  };
  if (s.radarOn) {
    if (s.level2Product) {
      // Level II has no past volumes to play: the loop's earlier frames are the tile scans, and
      // its newest frame is the live sweep.
      if (s.loopOpen) loopFrames(s.replay ? s.loopCurrent : std::nullopt);
      // With the loop open, replay leaves the live sweep out and shows a past frame instead. With
      // the loop closed the sweep is drawn even in replay.
      if (!s.loopOpen || !s.replay) {
        // Two or more sites share a single mosaic row with no detail, one site gets a row of its
        // own, and none adds nothing.
        if (s.level2Sites.size() >= 2) {
          add(6, MapRowKind::level2, "level2/mosaic", kRadarOpacity);
        } else {
          for (const auto& site : s.level2Sites) add(6, MapRowKind::level2, "level2/" + site, kRadarOpacity, site);
        }
      }
    } else if (s.loopOpen) {
      loopFrames(s.loopCurrent);
    } else {
      // The companions under the primary, each from its own site's newest tiles.
      for (const auto& site : s.companionSites) {
        add(6, MapRowKind::radarTiles, s.productSlug + "/" + site, kRadarOpacity, site).urlOptions = {{"v", ""}};
      }
      add(6, MapRowKind::radarTiles, s.radarLayerKey, kRadarOpacity).urlOptions = s.radarUrlOptions;
    }
  }
  if (s.radarOn || s.satelliteOn) add(7, MapRowKind::roads, "basemap/roads");
  if (s.satelliteOn) add(8, MapRowKind::borders, "basemap/borders");
  if (s.windOn) add(9, MapRowKind::wind, "wind", dimmed);
  add(10, MapRowKind::labels, "basemap/labels");
  if (s.stormsOn) {
    // Replay keeps only the cells. Live, the parts are pushed from cones up to cells, so the cells
    // end on top.
    if (s.replay) {
      add(11, MapRowKind::storms, "storms/cells", 1.0, "cells");
    } else {
      for (const char* part : {"cones", "tracks", "forecasts", "ticks", "cells"}) {
        add(11, MapRowKind::storms, std::string("storms/") + part, 1.0, part);
      }
    }
  }
  if (s.polygonsOn) add(12, MapRowKind::alertPolygons, "alerts");
  if (s.polygonsOn && s.warningLabelsWanted) add(13, MapRowKind::warningLabels, "alerts/labels");
  if (s.hasCouplets) add(14, MapRowKind::couplets, "couplets");
  if (s.radarSitesOn) add(15, MapRowKind::radarSites, "radar-sites");
  if (s.spotterPositionsOn) add(16, MapRowKind::spotterPositions, "spotter-positions", dimmed);
  if (s.spotterReportsOn) {
    for (const char* part : {"rays", "origins", "markers"}) {
      add(17, MapRowKind::spotterReports, std::string("spotter-reports/") + part, 1.0, part);
    }
  }
  if (s.lsrOn) add(18, MapRowKind::lsr, "lsr");
  if (s.stationsOn) add(19, MapRowKind::stations, "stations", dimmed);
  if (s.buoysOn) add(20, MapRowKind::buoys, "buoys", dimmed);
  if (s.lightningOn) add(21, MapRowKind::lightning, "lightning");
  if (s.placesOn) add(22, MapRowKind::places, "places");
  // These two rows are added in every state and come last, so the device position lies above all
  // other layers and over its accuracy circle.
  add(23, MapRowKind::accuracy, "position/accuracy");
  add(24, MapRowKind::position, "position");
  return out;
}

}  // namespace hv
