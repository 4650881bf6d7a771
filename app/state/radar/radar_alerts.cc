// The alerts in view, their derived lists, and what the user picked on the map.
#include <algorithm>

#include "app/models/radar/replay.h"
#include "app/state/radar/radar_console.h"

namespace hv {

void RadarConsole::setAlerts(std::vector<HvAlert> alerts) {
  alerts_ = std::move(alerts);
  derive();
}

// Rebuilds ranked_ and byArea_ from alerts_ and the type filter. It must run after a change to
// either, to nearYou_ or to sortReversed_, and it does not notify listeners itself. The pointers
// in passing aim into alerts_, which must not change before the copies are made.
void RadarConsole::derive() {
  // Each passing alert is copied once into each list.
  std::vector<const HvAlert*> passing;
  passing.reserve(alerts_.size());
  for (const auto& a : alerts_) {
    if (typeFilter_.matches(a)) passing.push_back(&a);
  }
  // nearYou_ goes before the middle of the view; with neither, the distances are all 0 and danger
  // leads the ranking.
  std::optional<GeoPoint> anchor = nearYou_;
  if (!anchor && viewCenter_) anchor = GeoPoint{viewCenter_->latitude, viewCenter_->longitude};
  auto order = dangerOrder(passing, anchor);
  if (sortReversed_) std::reverse(order.begin(), order.end());
  ranked_.clear();
  ranked_.reserve(order.size());
  for (auto i : order) ranked_.push_back(*passing[i]);
  byArea_.clear();
  byArea_.reserve(passing.size());
  for (auto i : areaOrder(passing)) byArea_.push_back(*passing[i]);
  // Tells painted() that its replay result is stale.
  ++byAreaGeneration_;
}

// Outside replay this is byArea_ itself, in replay the cached list, so the reference shows other
// contents after the next derive() or rebuild; copy what must last.
const std::vector<HvAlert>& RadarConsole::painted() const {
  if (!replayAt_) return byArea_;
  auto& c = paintedCache_;
  // Read on every frame during replay: rebuilt only when the time or a source list changed.
  if (!c.made || c.at != replayAt_ || c.byArea != byAreaGeneration_ || c.ended != endedGeneration_) {
    c.result = paintedAt(byArea_, endedAlerts_, *replayAt_, [this](const HvAlert& a) { return typeFilter_.matches(a); });
    c.made = true;
    c.at = replayAt_;
    c.byArea = byAreaGeneration_;
    c.ended = endedGeneration_;
  }
  return c.result;
}

void RadarConsole::applyBadge(AlertKind kind) {
  // Picking the kind that is already shown alone resets the filter, so one badge switches both
  // ways.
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
  // clearSelection() notifies by itself, so the early return keeps this to one notification, sent
  // after the lists are rebuilt.
  if (selectedAlert_ && !typeFilter_.matches(*selectedAlert_)) return clearSelection();
  notifyListeners();
}

// ---- Selection and picks ----

void RadarConsole::openAlert(const HvAlert& alert) {
  selectedAlert_ = alert;
  detailOpen_ = true;
  if (alert.hasGeometry()) pendingFit_ = alert;
  // Cleared only now, because choosePick() may pass an alert that lives inside picks_: the copies
  // above must be made before it is destroyed.
  picks_.clear();
  pickerAt_.reset();
  notifyListeners();
}

void RadarConsole::closeDetail() {
  // selectedAlert_ stays, so closing the detail keeps the alert selected; clearSelection() drops
  // both.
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
// One bit for each kind, so a call can name several at once. Each caller leaves out its own kind,
// whose field showOne() sets itself.
enum Sel : unsigned { kCell = 1, kStation = 2, kReport = 4, kLsr = 8, kSpotter = 16, kCouplet = 32 };
}  // namespace

// One map object at a time: a value for one kind clears the kinds `clears` names.
template <class T>
void RadarConsole::showOne(std::optional<T>& field, std::optional<T> value, unsigned clears, bool closesPicker) {
  // An empty value closes just its own kind: showStation(std::nullopt) leaves a selected cell and
  // an open picker alone.
  if (value) {
    if (clears & kCell) selectedStormId_.reset();
    if (clears & kStation) selectedStation_.reset();
    if (clears & kReport) selectedReportRef_.reset();
    if (clears & kLsr) selectedLsrId_.reset();
    if (clears & kSpotter) selectedSpotter_.reset();
    if (clears & kCouplet) selectedCoupletKey_.reset();
    if (closesPicker) picks_.clear(), pickerAt_.reset();
  }
  field = std::move(value);
  notifyListeners();
}

void RadarConsole::showCell(std::optional<std::int64_t> id) {
  // The one caller that leaves the picker open; choosePick() therefore clears it before coming
  // here.
  showOne(selectedStormId_, id, kCouplet | kStation | kReport | kLsr | kSpotter, false);
}
void RadarConsole::showStation(std::optional<HvStation> s) {
  showOne(selectedStation_, std::move(s), kCouplet | kCell | kReport | kLsr | kSpotter, true);
}
void RadarConsole::showSpotterPosition(std::optional<HvSpotterPosition> s) {
  showOne(selectedSpotter_, std::move(s), kCouplet | kStation | kCell | kReport | kLsr, true);
}
void RadarConsole::showCouplet(std::optional<std::string> key) {
  showOne(selectedCoupletKey_, std::move(key), kCell | kStation | kReport | kLsr | kSpotter, true);
}
void RadarConsole::showLsr(std::optional<std::int64_t> id) {
  showOne(selectedLsrId_, id, kCouplet | kStation | kCell | kReport | kSpotter, true);
}
void RadarConsole::showReport(std::optional<std::string> ref) {
  showOne(selectedReportRef_, std::move(ref), kCouplet | kStation | kCell | kLsr | kSpotter, true);
}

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
  // Web Mercator keeps each axis in order, so a point inside a projected ring lies inside the
  // ring's geographic box: rings whose box misses the tapped place are never projected.
  const auto place = camera.unproject(point);
  // Scratch buffers shared by the rings tested in this call, so their memory is reused.
  std::vector<ScreenXY> screen;
  std::vector<tk::map::LatLng> shape;
  auto hits = [&](const auto& ring, auto latOf, auto lonOf) {
    // Longitudes taken the short way from one point to the next, as the map draws the ring (one
    // across the 180th meridian stays whole).
    double south = 90, north = -90, west = 0, east = 0, lon = 0;
    bool first = true;
    for (const auto& p : ring) {
      lon = first ? lonOf(p) : tk::map::longitudeNear(lonOf(p), lon);
      south = std::min(south, latOf(p)), north = std::max(north, latOf(p));
      west = first ? lon : std::min(west, lon), east = first ? lon : std::max(east, lon);
      first = false;
    }
    // Brings the tapped longitude into the ring's own run of degrees. A ring from 179 to -179
    // spans 179 to 181 here, with its middle at 180, so a tap at -179.5 becomes 180.5 and falls
    // inside.
    const double placeLon = tk::map::longitudeNear(place.lon, (west + east) / 2);
    // If first is still set, the ring had no points.
    if (first || place.lat < south || place.lat > north || placeLon < west || placeLon > east) return false;
    shape.clear();
    for (const auto& p : ring) shape.push_back({latOf(p), lonOf(p)});
    screen.clear();
    for (const auto& s : camera.projectShape(shape)) screen.push_back({s.x, s.y});
    return pointInRing(screen, at);
  };
  auto geoLat = [](const GeoPoint& p) { return p.lat; };
  auto geoLon = [](const GeoPoint& p) { return p.lon; };
  if (polygonsOn_) {
    const auto& shown = painted();
    // painted() puts the largest first, so walking backwards lists the topmost, smallest polygon
    // first.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
      for (const auto& ring : it->rings) {
        if (hits(ring, geoLat, geoLon)) {
          alertsHit.emplace_back(std::in_place_type<AlertPick>, AlertPick{*it});
          // One pick for an alert, however many of its rings are hit.
          break;
        }
      }
    }
  }
  if (storms_.enabled()) {
    // In replay a cell is picked where the map draws it then; one not seen yet is not drawn.
    const auto replay = replayAt();
    const std::vector<HvStormCell> replayed =
        replay ? cellsAt(storms_.scan(), *replay, clock_.now()) : std::vector<HvStormCell>{};
    for (const auto& cell : replay ? replayed : storms_.scan().cells) {
      if (cell.outline.size() < 3) continue;
      if (hits(cell.outline, [](const HvLatLng& p) { return p.latitude; }, [](const HvLatLng& p) { return p.longitude; })) {
        cellsHit.emplace_back(std::in_place_type<CellPick>, CellPick{cell});
      }
    }
  }
  // Alerts come before cells in the result, whatever their size.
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
  // Copied out first, since pick may be an element of the picks_ cleared next.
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

std::vector<HvCouplet> RadarConsole::couplets() const {
  if (!storms_.enabled()) return {};
  const auto& scan = storms_.scan();
  const std::vector<RadarCouplet> radar = level2Couplets();
  // In replay the backend's couplets stand where their storms were at the replay time.
  const auto replay = replayAt();
  const std::vector<HvServerCouplet> server =
      replay ? serverCoupletsAt(scan, *replay, clock_.now()) : scan.serverCouplets;
  if (radar.empty() && server.empty()) return {};
  // The merge is given the moment the backend's couplets stand for: the replay time they were
  // moved to, or the feed's own time when live. The gate gets the feed's time and the clock in
  // either case.
  return gateCouplets(mergeCouplets(radar, server, replay ? replay : scan.feedValidTime), true, scan.cells,
                      scan.feedValidTime, clock_.now());
}

// Builds the couplets afresh and returns a copy. The key can outlast its couplet: the result is
// then empty though selectedCoupletKey_ is still set.
std::optional<HvCouplet> RadarConsole::selectedCouplet() const {
  if (!selectedCoupletKey_) return std::nullopt;
  const std::string& key = *selectedCoupletKey_;
  // For example, the key "s:12" finds the couplet whose server part has coupletId 12, even after
  // its own key() has changed.
  for (auto& c : couplets()) {
    // A key kept from before our own radar paired it still finds the backend's couplet.
    if (c.key() == key || (c.server && "s:" + std::to_string(c.server->coupletId) == key)) return c;
  }
  return std::nullopt;
}

bool RadarConsole::holds(const StationFeed& feed, const HvStation& s) {
  // Matched by id alone, so a station selected from an earlier load is still found after its
  // report changed.
  return std::ranges::any_of(feed.stations(), [&](const HvStation& x) { return x.stationId == s.stationId; });
}

// Finds the feed that now holds the selected station, asking buoys_ only for a sea report, then
// stations_, then windStations_. If none holds it, the kind of report decides: buoys_ for sea,
// stations_ otherwise, which is also the answer with nothing selected.
StationFeed& RadarConsole::stationFeedOfSelection() {
  if (!selectedStation_) return stations_;
  const bool sea = seaReport(*selectedStation_);
  if (sea && holds(buoys_, *selectedStation_)) return buoys_;
  if (holds(stations_, *selectedStation_)) return stations_;
  if (holds(windStations_, *selectedStation_)) return windStations_;
  return sea ? buoys_ : stations_;
}

}  // namespace hv
