// Layer switches, the choices that go with them, and the status texts of the wind and places
// panes.
#include <algorithm>

#include "app/data/places/saved_locations.h"
#include "app/state/radar/radar_console.h"

namespace hv {

// Requests `feed` for the current view, after boundsWithinWorld has fitted it. Until the map has
// reported a view this returns without loading, so a feed switched on that early is enabled but
// not yet asked for data here.
void RadarConsole::loadForView(auto& feed) {
  if (!viewBounds_) return;
  const GeoBounds box = boundsWithinWorld(*viewBounds_);
  // Settled at compile time for each feed type: a feed whose load accepts a zoom gets one, the
  // others get only the box.
  if constexpr (requires { feed.load(box, zoom_); }) {
    detach(feed.load(box, zoom_), "map feed load");
  } else {
    detach(feed.load(box), "map feed load");
  }
}

std::vector<std::string> RadarConsole::layersOn() const {
  // The order must match layerKeys(), because the loop below pairs flag and key by position. A key
  // added there without a flag at the same place here would save the wrong layers or read past the
  // end of this array.
  const bool on[] = {radarOn_,
                     polygonsOn_,
                     lightningWanted_,
                     stations_.enabled(),
                     buoys_.enabled(),
                     storms_.enabled(),
                     outlooks_.enabled(),
                     spotterReports_.enabled(),
                     lsr_.enabled(),
                     spotterPositions_.enabled(),
                     radarSitesOn_,
                     placesOn_,
                     satellite_.enabled(),
                     obsFields_.isOn("temperature"),
                     obsFields_.isOn("rainfall"),
                     obsFields_.isOn("gust"),
                     obsFields_.isOn("pressure"),
                     obsFields_.isOn("wind")};
  std::vector<std::string> out;
  for (std::size_t i = 0; i < layerKeys().size(); ++i) {
    if (on[i]) out.push_back(layerKeys()[i]);
  }
  return out;
}

void RadarConsole::saveLayers() { memory_.saveLayers(layersOn()); }

// A layer switch ends the same way every time: the set is remembered, then heard.
void RadarConsole::switched() {
  saveLayers();
  notifyListeners();
}

// Flips a feed; on, it loads for the view; off, `whenOff` drops what belonged to it.
void RadarConsole::flipFeed(auto& feed, const std::function<void()>& whenOff) {
  // The switch is flipped first, so the test below reads the new state.
  feed.setEnabled(!feed.enabled());
  if (feed.enabled()) {
    loadForView(feed);
  } else if (whenOff) {
    whenOff();
  }
}

void RadarConsole::syncWindStations() {
  // The separate wind feed runs only while barbs come from stations and the stations layer is off.
  const bool wish = barbsFromStations() && !stations_.enabled();
  // Leaving when nothing changes lets callers run this after any switch without causing another
  // load.
  if (wish == windStations_.enabled()) return;
  windStations_.setEnabled(wish);
  if (wish) loadForView(windStations_);
}

void RadarConsole::toggleRadar() {
  radarOn_ = !radarOn_;
  radarSwitched();
  switched();
}

void RadarConsole::toggleRadarSites() {
  radarSitesOn_ = !radarSitesOn_;
  radarSitesSwitched();
  switched();
}

void RadarConsole::toggleBorders() {
  polygonsOn_ = !polygonsOn_;
  if (!polygonsOn_) {
    // A hovered alert and an open detail would otherwise outlast the polygons they were reached
    // from.
    hoveredAlertId_.reset();
    closeDetail();
  }
  switched();
}

void RadarConsole::toggleLightning() {
  lightningWanted_ = !lightningWanted_;
  // While paused only the wish changes and the feed stays off. layersOn() stores the wish, so a
  // pause is not remembered as the layer being switched off.
  lightningFeed_.setEnabled(lightningWanted_ && !paused_);
  switched();
}

void RadarConsole::toggleStations() {
  flipFeed(stations_, [this] {
    // Stations and buoys share one selection. A selected sea report belongs to the buoys and
    // survives this switch; toggleBuoys does the reverse.
    if (selectedStation_ && !seaReport(*selectedStation_)) selectedStation_.reset();
  });
  // Must follow the flip, since it reads whether the stations layer is now on.
  syncWindStations();
  switched();
}

void RadarConsole::toggleBuoys() {
  flipFeed(buoys_, [this] {
    if (selectedStation_ && seaReport(*selectedStation_)) selectedStation_.reset();
  });
  switched();
}

void RadarConsole::toggleStorms() {
  flipFeed(storms_, [this] { selectedStormId_.reset(); });
  // The list follows the layer both ways: cells when storms are on, hazards when they are off.
  listSource_ = storms_.enabled() ? ListSource::cells : ListSource::hazards;
  switched();
}

void RadarConsole::toggleOutlook() {
  outlooks_.setEnabled(!outlooks_.enabled());
  if (outlooks_.enabled()) detach(outlooks_.load(), "outlook load");
  switched();
}

void RadarConsole::toggleSpotterReports() {
  flipFeed(spotterReports_, [this] { selectedReportRef_.reset(); });
  switched();
}

void RadarConsole::toggleLsr() {
  flipFeed(lsr_, [this] {
    selectedLsrId_.reset();
    selectedSpotter_.reset();
  });
  switched();
}

void RadarConsole::toggleSpotterPositions() {
  flipFeed(spotterPositions_, [this] { selectedSpotter_.reset(); });
  switched();
}

void RadarConsole::togglePlaces() {
  placesOn_ = !placesOn_;
  switched();
}

void RadarConsole::toggleSatellite() {
  satellite_.setEnabled(!satellite_.enabled());
  if (satellite_.enabled()) detach(satellite_.load(), "satellite load");
  switched();
}

void RadarConsole::toggleField(const char* kind) {
  // The new state is worked out once, before setOn changes what isOn answers.
  const bool on = !obsFields_.isOn(kind);
  obsFields_.setOn(kind, on);
  if (on) detach(obsFields_.load(), "observation fields load");
  switched();
}

void RadarConsole::toggleWind() {
  const bool on = !obsFields_.isOn("wind");
  obsFields_.setWindEnabled(on);
  if (on) detach(obsFields_.load(), "observation fields load");
  syncWindStations();
  switched();
}

void RadarConsole::setOutlook(const std::string& product) {
  // Picking the current product again does nothing while it is shown, but with the layer off it
  // still turns the outlook on.
  if (product == outlooks_.product() && outlooks_.enabled()) return;
  outlooks_.setProduct(product);
  outlooks_.setEnabled(true);
  memory_.saveOutlook(product);
  detach(outlooks_.load(), "outlook load");
  switched();
}

void RadarConsole::setRainWindow(const std::string& window) {
  obsFields_.setRainWindow(window);
  // Choosing a window also turns rainfall on; the layer set is saved only if that changed it.
  if (!obsFields_.isOn("rainfall")) {
    obsFields_.setOn("rainfall", true);
    detach(obsFields_.load(), "observation fields load");
    saveLayers();
  }
  // Remembers what the fields hold after the call, not the raw argument.
  memory_.saveRainWindow(obsFields_.rainWindow());
  notifyListeners();
}

void RadarConsole::setWindStyle(WindStyle style) {
  windStyle_ = style;
  // Passing the current source through setBarbSource gives a style change the same steps: wind on,
  // station feed matched, both choices saved, listeners told.
  setBarbSource(barbSource_);
}

void RadarConsole::setBarbSource(BarbSource source) {
  barbSource_ = source;
  if (!obsFields_.isOn("wind")) {
    obsFields_.setWindEnabled(true);
    detach(obsFields_.load(), "observation fields load");
    saveLayers();
  }
  syncWindStations();
  memory_.saveWind(windStyle_, barbSource_);
  notifyListeners();
}

// Builds the winter feed on first use and subscribes to it once, so later calls return the same
// feed without adding listeners.
WinterMapFeed& RadarConsole::winter() {
  if (!winter_) {
    winter_ = std::make_unique<WinterMapFeed>(api_.baseAddress(), clock_);
    feedSubs_.push_back(winter_->changes().listen([this] { notifyListeners(); }));
  }
  return *winter_;
}

void RadarConsole::toggleWinter() {
  auto& feed = winter();
  // Winter is not among layersOn(), so nothing is saved here, and listeners hear of it through the
  // feed's own changes.
  feed.setEnabled(!feed.enabled());
}

void RadarConsole::showWinter(WinterMapQuery query) { detach(winter().show(std::move(query)), "winter map"); }

void RadarConsole::setStormLead(int minutes) {
  if (minutes == storms_.lead()) return;
  storms_.setLead(minutes);
  loadForView(storms_);
}

std::vector<SavedLocation> RadarConsole::savedPlaces() const {
  std::vector<SavedLocation> out;
  if (!savedLocations_) return out;
  for (const auto& p : savedLocations_->items()) {
    // The entry for the device itself is not a place the user saved, so it is neither listed nor
    // counted in placesNote().
    if (p.id != SavedLocation::deviceId) out.push_back(p);
  }
  return out;
}

std::string RadarConsole::placesNote() const {
  if (!placesOn_) return "The places you have saved, each drawn as a pin with its name.";
  const auto n = savedPlaces().size();
  if (n == 0) return "No places saved yet. Add one on the Places screen.";
  // One place gives "1 saved place on the map.", three give "3 saved places on the map."
  return std::to_string(n) + " saved place" + (n == 1 ? "" : "s") + " on the map.";
}

std::string RadarConsole::windStatus() {
  // With wind off or drawn as flow there are no barbs to describe, so the field's own note is
  // enough.
  if (!windOn() || windStyle_ == WindStyle::flow) return obsFields_.windNote();
  if (barbSource_ == BarbSource::grid) {
    if (!obsFields_.windGrid()) return obsFields_.windNote() + " Barbs are in knots.";
    return "Barbs from the wind grid, " + obsFields_.ageText() + ". Barbs are in knots.";
  }
  auto& feed = barbStationFeed();
  return stationBarbsStatus({.tooWide = feed.tooWide(), .failed = feed.failed(),
                             .stations = static_cast<long long>(feed.stations().size()),
                             .speedUnit = feed.speedUnit().has_value(),
                             .barbPoints = static_cast<long long>(stationBarbs().size()),
                             .airfieldsOnly = feed.airfieldsOnly()});
}

// Returns the cached barbs, rebuilding them when the stations or the speed unit differ from those
// they were made from. The reference points into the cache, so its contents change at the next
// rebuild.
const std::vector<BarbPoint>& RadarConsole::stationBarbs() {
  auto& feed = barbStationFeed();
  auto& c = barbCache_;
  if (!c.made || c.unit != feed.speedUnit() || !sameStations(c.stations, feed.stations())) {
    c = {.made = true, .stations = feed.stations(), .unit = feed.speedUnit()};
    c.points = stationBarbPoints(c.stations, c.unit);
  }
  return c.points;
}

namespace {
// ObsBounds is read in the order west, south, east, north.
GeoBounds boxOf(const ObsBounds& b) { return {.west = b[0], .south = b[1], .east = b[2], .north = b[3]}; }
}  // namespace

std::optional<GeoBounds> RadarConsole::obsFieldBounds() const {
  // A manifest without fields counts as no bounds, the same as one not loaded yet.
  if (!obsFields_.loaded() || obsFields_.manifest().fields.empty()) return std::nullopt;
  return boxOf(obsFields_.manifest().bounds);
}

std::optional<GeoBounds> RadarConsole::obsFieldUnderlayBounds() const {
  const auto& underlay = obsFields_.manifest().underlay;
  if (!underlay) return std::nullopt;
  return boxOf(underlay->bounds);
}

bool RadarConsole::windStatusDown() {
  if (barbsFromStations()) {
    auto& feed = barbStationFeed();
    // Stations that arrived without a speed unit count as down, since their wind cannot be drawn
    // to scale. An empty station list alone does not.
    return feed.tooWide() || feed.failed() || (!feed.stations().empty() && !feed.speedUnit());
  }
  return obsFields_.windDown();
}

}  // namespace hv
