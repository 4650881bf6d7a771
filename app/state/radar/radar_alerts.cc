// The alerts in view, their derived lists, and what the user picked on the map.
#include <algorithm>

#include "app/state/radar/radar_console.h"

namespace hv {

void RadarConsole::setAlerts(std::vector<HvAlert> alerts) {
  alerts_ = std::move(alerts);
  derive();
}

void RadarConsole::derive() {
  std::vector<HvAlert> passing;
  for (const auto& a : alerts_) {
    if (typeFilter_.matches(a)) passing.push_back(a);
  }
  std::optional<GeoPoint> anchor = nearYou_;
  if (!anchor && viewCenter_) anchor = GeoPoint{viewCenter_->latitude, viewCenter_->longitude};
  ranked_ = rankByDanger(passing, anchor);
  if (sortReversed_) std::reverse(ranked_.begin(), ranked_.end());
  byArea_ = sortByArea(std::move(passing));
}

std::vector<HvAlert> RadarConsole::painted() const {
  if (!replayAt_) return byArea_;
  return paintedAt(byArea_, endedAlerts_, *replayAt_, [this](const HvAlert& a) { return typeFilter_.matches(a); });
}

void RadarConsole::applyBadge(AlertKind kind) {
  if (typeFilter_.onlyKind(kind)) {
    typeFilter_.reset();
  } else {
    typeFilter_.setKinds({kind});
  }
}

std::string RadarConsole::emptyNote() const {
  return hv::emptyNote({.wide = typeFilter_.wide(), .noKinds = typeFilter_.shownKinds().empty(),
                        .hiddenInView = hiddenInView()});
}

void RadarConsole::selectSource(ListSource source) {
  listSource_ = source;
  if (source != ListSource::hazards && !storms_.enabled()) {
    storms_.setEnabled(true);
    saveLayers();
    loadForView(storms_);
  }
  notifyListeners();
}

void RadarConsole::toggleSort() {
  sortReversed_ = !sortReversed_;
  derive();
  notifyListeners();
}

void RadarConsole::setNearYou(std::optional<GeoPoint> point) {
  if (point == nearYou_) return;
  nearYou_ = point;
  derive();
  notifyListeners();
}

void RadarConsole::onTypesChanged() {
  derive();
  if (selectedAlert_ && !typeFilter_.matches(*selectedAlert_)) return clearSelection();
  notifyListeners();
}

// ---- Selection and picks ----

void RadarConsole::openAlert(const HvAlert& alert) {
  selectedAlert_ = alert;
  detailOpen_ = true;
  if (alert.hasGeometry()) pendingFit_ = alert;
  picks_.clear();
  pickerAt_.reset();
  notifyListeners();
}

void RadarConsole::closeDetail() {
  detailOpen_ = false;
  notifyListeners();
}

void RadarConsole::clearSelection() {
  selectedAlert_.reset();
  detailOpen_ = false;
  picks_.clear();
  pickerAt_.reset();
  notifyListeners();
}

void RadarConsole::hoverAlert(std::optional<std::int64_t> id) {
  if (id == hoveredAlertId_) return;
  hoveredAlertId_ = id;
  notifyListeners();
}

namespace {
enum Sel : unsigned { kCell = 1, kStation = 2, kReport = 4, kLsr = 8, kSpotter = 16, kCouplet = 32 };
}  // namespace

// One map object at a time: a value for one kind clears the others the table of each call names.
#define HV_SHOW(kind, value, clears, closesPicker)                        \
  do {                                                                    \
    const bool set = value.has_value();                                   \
    if (set) {                                                            \
      if ((clears) & kCell) selectedStormId_.reset();                     \
      if ((clears) & kStation) selectedStation_.reset();                  \
      if ((clears) & kReport) selectedReportRef_.reset();                 \
      if ((clears) & kLsr) selectedLsrId_.reset();                        \
      if ((clears) & kSpotter) selectedSpotter_.reset();                  \
      if ((clears) & kCouplet) selectedCoupletKey_.reset();               \
      if (closesPicker) picks_.clear(), pickerAt_.reset();                \
    }                                                                     \
    kind = std::move(value);                                              \
    notifyListeners();                                                    \
  } while (false)

void RadarConsole::showCell(std::optional<std::int64_t> id) {
  HV_SHOW(selectedStormId_, id, kCouplet | kStation | kReport | kLsr | kSpotter, false);
}
void RadarConsole::showStation(std::optional<HvStation> s) {
  HV_SHOW(selectedStation_, s, kCouplet | kCell | kReport | kLsr | kSpotter, true);
}
void RadarConsole::showSpotterPosition(std::optional<HvSpotterPosition> s) {
  HV_SHOW(selectedSpotter_, s, kCouplet | kStation | kCell | kReport | kLsr, true);
}
void RadarConsole::showCouplet(std::optional<std::string> key) {
  HV_SHOW(selectedCoupletKey_, key, kCell | kStation | kReport | kLsr | kSpotter, true);
}
void RadarConsole::showLsr(std::optional<std::int64_t> id) {
  HV_SHOW(selectedLsrId_, id, kCouplet | kStation | kCell | kReport | kSpotter, true);
}
void RadarConsole::showReport(std::optional<std::string> ref) {
  HV_SHOW(selectedReportRef_, ref, kCouplet | kStation | kCell | kLsr | kSpotter, true);
}
#undef HV_SHOW

void RadarConsole::openCell(std::int64_t stormId) {
  if (!storms_.enabled()) {
    storms_.setEnabled(true);
    saveLayers();
  }
  showCell(stormId);
}

std::vector<MapPick> RadarConsole::picksAt(const tk::map::Camera& camera, tk::map::ScreenPoint point) const {
  std::vector<MapPick> alertsHit, cellsHit;
  const ScreenXY at{point.x, point.y};
  std::vector<ScreenXY> screen;
  auto project = [&](const auto& ring, auto latOf, auto lonOf) {
    screen.clear();
    for (const auto& p : ring) {
      const auto s = camera.project({latOf(p), lonOf(p)});
      screen.push_back({s.x, s.y});
    }
  };
  if (polygonsOn_) {
    const auto shown = painted();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
      for (const auto& ring : it->rings) {
        project(ring, [](const GeoPoint& p) { return p.lat; }, [](const GeoPoint& p) { return p.lon; });
        if (pointInRing(screen, at)) {
          alertsHit.push_back(AlertPick{*it});
          break;
        }
      }
    }
  }
  if (storms_.enabled()) {
    // Storm offsets at a replay time come with replay; nothing is replayed yet.
    for (const auto& cell : storms_.scan().cells) {
      if (cell.outline.size() < 3) continue;
      project(cell.outline, [](const HvLatLng& p) { return p.latitude; }, [](const HvLatLng& p) { return p.longitude; });
      if (pointInRing(screen, at)) cellsHit.push_back(CellPick{cell});
    }
  }
  alertsHit.insert(alertsHit.end(), std::make_move_iterator(cellsHit.begin()), std::make_move_iterator(cellsHit.end()));
  return alertsHit;
}

void RadarConsole::showPicker(std::vector<MapPick> picks, tk::map::ScreenPoint at) {
  picks_ = std::move(picks);
  pickerAt_ = at;
  notifyListeners();
}

void RadarConsole::choosePick(const MapPick& pick) {
  if (const auto* a = std::get_if<AlertPick>(&pick)) return openAlert(a->alert);
  const auto stormId = std::get<CellPick>(pick).cell.stormId;
  picks_.clear();
  pickerAt_.reset();
  showCell(stormId);
}

void RadarConsole::dismissPicker() {
  if (picks_.empty()) return;
  picks_.clear();
  pickerAt_.reset();
  notifyListeners();
}

StationFeed& RadarConsole::stationFeedOfSelection() {
  if (!selectedStation_) return stations_;
  const bool sea = selectedStation_->seaReport();
  if (sea && buoys_.holds(*selectedStation_)) return buoys_;
  if (stations_.holds(*selectedStation_)) return stations_;
  if (windStations_.holds(*selectedStation_)) return windStations_;
  return sea ? buoys_ : stations_;
}

}  // namespace hv
