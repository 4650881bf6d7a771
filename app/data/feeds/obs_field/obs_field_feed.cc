/*
 * Holds the state of the station map layers: which are on, the latest manifest, the wind grid and
 * the units for the legends. One load fetches the manifest, then the wind grid if wind is on, then
 * the reader's units if they are automatic, notifying listeners as results are applied. After each
 * wait the code checks that the feed still exists and that its request was not cancelled before it
 * stores anything. The legend, availability and note functions only read this state and send no
 * requests.
 */
#include "app/data/feeds/obs_field/obs_field_feed.h"

#include <cmath>

#include <fmt/format.h>

#include "app/data/api/read_or_none.h"
#include "app/data/settings/settings.h"
#include "app/models/json_read.h"

namespace hv {

namespace {

using nlohmann::json;

// An object or absent; any other type makes the page unreadable.
const json* objectAt(const json& parent, const char* key) {
  const json* v = jsonread::present(parent, key);
  if (v && !v->is_object()) jsonread::wrongType(key, "an object");
  return v;
}

std::optional<std::string> unitOf(const json* fields, const char* key) {
  const json* field = fields ? objectAt(*fields, key) : nullptr;
  return field ? jsonread::text(*field, "unit") : std::nullopt;
}

tk::Task<std::optional<ObsUnits>> askObsUnits(HvApi& api, tk::CancelToken token) {
  // Only the page's unit names are wanted, so a fixed box and a limit of one station keep the
  // reply small.
  auto pending = api.get("/stations",
                         {{"bbox", "-98.0000,38.0000,-97.0000,39.0000"},
                          {"units", std::string(queryValue(HvSettings::displayUnits))},
                          {"limit", "1"},
                          {"detail", "minimal"}},
                         token);
  auto page = co_await pending;
  if (!page) co_return std::nullopt;
  co_return readOrNone("Station units", [&] {
    if (const json* s = jsonread::present(*page, "stations"); s && !s->is_array()) jsonread::wrongType("stations", "a list");
    const json* units = objectAt(*page, "units");
    const json* fields = units ? objectAt(*units, "fields") : nullptr;
    if (fields) {
      if (const json* t = objectAt(*fields, "temperature")) (void)jsonread::text(*t, "label");
    }
    // Temperature falls back to "C", while speed and pressure stay empty when the page does not
    // name them.
    return ObsUnits{unitOf(fields, "temperature").value_or("C"), unitOf(fields, "wind_speed"),
                        unitOf(fields, "pressure_altimeter")};
  });
}

// Rainfall is the one layer whose manifest field depends on a setting; an unknown layer name is
// treated as temperature.
std::string fieldOf(const std::string& layer, const std::string& rainWindow) {
  if (layer == "rainfall") return rainWindow;
  if (layer == "gust" || layer == "pressure") return layer;
  return "temperature";
}

std::string wordOf(const std::string& layer) {
  if (layer == "rainfall" || layer == "gust" || layer == "pressure") return layer;
  return "temperature";
}

}  // namespace

// The lookup keeps a reference to the api, which must outlive it.
StationUnitsLookup stationUnitsFrom(HvApi& api) {
  return [&api](tk::CancelToken token) { return askObsUnits(api, std::move(token)); };
}

std::string groupedCount(std::int64_t n) {
  // Negating the smallest 64-bit value would overflow, so one is added first and given back as
  // unsigned: -5 becomes 4 + 1 = 5.
  const std::string digits = std::to_string(n < 0 ? -(n + 1) + std::uint64_t(1) : std::uint64_t(n));
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one with 6 left
    // and one with 3 left, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

ObsFieldFeed::ObsFieldFeed(HvApi& api, tk::Clock& clock, StationUnitsLookup units)
    : api_(api), clock_(clock), unitsLookup_(units ? std::move(units) : stationUnitsFrom(api)) {}

// Clears the flag the coroutines hold copies of, so one that resumes later leaves without reading
// the destroyed feed.
ObsFieldFeed::~ObsFieldFeed() {
  *alive_ = false;
  cancel(manifestToken_);
  cancel(windToken_);
  cancel(unitsToken_);
}

void ObsFieldFeed::cancel(std::optional<tk::CancelToken>& token) {
  if (token) token->cancel();
  token.reset();
}

void ObsFieldFeed::notify() {
  if (!disposed_) changes_.notify();
}

// Wind has its own switch, apart from the set that holds the other layers, so setOn() does not
// turn it on.
bool ObsFieldFeed::isOn(const std::string& layer) const {
  return layer == "wind" ? windEnabled_ : layersOn_.count(layer) > 0;
}

void ObsFieldFeed::setOn(const std::string& layer, bool on) {
  if ((layersOn_.count(layer) > 0) == on) return;
  if (on) {
    layersOn_.insert(layer);
  } else {
    layersOn_.erase(layer);
    idle();
  }
  notify();
}

void ObsFieldFeed::setWindEnabled(bool on) {
  if (windEnabled_ == on) return;
  windEnabled_ = on;
  if (!on) {
    cancel(windToken_);
    windAsking_.reset();
    // An old failure is forgotten, so turning wind on again does not show it as down because of
    // the earlier attempt.
    windFailed_ = false;
    idle();
  }
  notify();
}

void ObsFieldFeed::setRainWindow(const std::string& id) {
  if (id == rainWindow_ || (id != "rain_1h" && id != "rain_24h")) return;
  // No fetch is needed: entryOf() picks the field by this id each time it is asked, from the
  // manifest already held.
  rainWindow_ = id;
  notify();
}

void ObsFieldFeed::idle() {
  if (active()) return;
  // So the next load fetches at once.
  cancel(manifestToken_);
  fetchedAt_.reset();
}

tk::Task<void> ObsFieldFeed::load() {
  if (!active() || disposed_) co_return;
  auto pending = fetch();
  co_await pending;
}

// With no fetch time the answer is yes at once, which is how the reset in idle() takes effect.
bool ObsFieldFeed::due() const { return active() && (!fetchedAt_ || clock_.now() - *fetchedAt_ >= kRefreshAfter); }

tk::Task<void> ObsFieldFeed::refresh() {
  if (!due()) co_return;
  auto pending = load();
  co_await pending;
}

// Unlike load(), this fetches even when no layer is on. It does nothing once an answer has arrived
// or while a request is under way.
tk::Task<void> ObsFieldFeed::probe() {
  if (loaded_ || manifestToken_ || disposed_) co_return;
  auto pending = fetch();
  co_await pending;
}

void ObsFieldFeed::dispose() {
  // Set before the cancels, so a coroutine that resumes because of them finds the feed disposed
  // and stores nothing.
  disposed_ = true;
  cancel(windToken_);
  cancel(manifestToken_);
  cancel(unitsToken_);
}

tk::Task<void> ObsFieldFeed::fetch() {
  const auto alive = alive_;
  // The newest request wins: the earlier one finds its token cancelled and returns without
  // clearing manifestToken_, which by then belongs to this one.
  cancel(manifestToken_);
  const tk::CancelToken token;
  manifestToken_ = token;
  auto pending = api_.obsFieldManifest(token);
  auto manifest = co_await pending;
  if (!*alive || disposed_ || token.cancelled()) co_return;
  // A reply the reader refused arrives here as no manifest: the token is cleared either way,
  // so the next load or probe fetches again.
  manifestToken_.reset();
  // Means that an answer came, good or bad; failed_ tells which.
  loaded_ = true;
  // The previous manifest and its fetch time are kept on failure. The time is not renewed, so a
  // refresh() that was due stays due and tries again on its next call.
  if (!manifest) {
    failed_ = true;
    // A grid from an earlier load can still be drawn, so wind counts as failed only without one.
    if (windEnabled_ && !windGrid_) windFailed_ = true;
    notify();
    co_return;
  }
  failed_ = false;
  manifest_ = std::move(*manifest);
  fetchedAt_ = clock_.now();
  notify();
  auto wind = loadWind();
  co_await wind;
  // The feed may have been destroyed or disposed while the wind was loading, so this is tested
  // again before another member is used.
  if (!*alive || disposed_) co_return;
  auto units = resolveUnits();
  co_await units;
}

tk::Task<void> ObsFieldFeed::loadWind() {
  if (!windEnabled_) co_return;
  if (!manifest_.wind) {
    // Wind is no longer published, so the old grid is removed, and listeners are told only if
    // there was one.
    if (windGrid_) {
      windGrid_.reset();
      windCycle_.reset();
      notify();
    }
    co_return;
  }
  // Copied because a later fetch may replace manifest_ during the wait, and the grid must be
  // stored under the cycle it was requested for.
  const std::string cycle = manifest_.cycle;
  if (windGrid_ && windCycle_ == cycle) co_return;
  // Wind turned off and on again while this cycle's grid downloads: the download under way goes
  // on and brings the same grid; starting it over each time would fetch the large file again.
  if (windToken_ && windAsking_ == cycle) co_return;
  const auto alive = alive_;
  cancel(windToken_);
  const tk::CancelToken token;
  windToken_ = token;
  windAsking_ = cycle;
  auto pending = api_.obsFieldWind(token, cycle, manifest_.wind->path);
  auto grid = co_await pending;
  if (!*alive || disposed_ || token.cancelled() || !windEnabled_) co_return;
  windToken_.reset();
  windAsking_.reset();
  if (!grid) {
    // An older grid is left in place, and windDown() then still answers false.
    windFailed_ = true;
  } else {
    windFailed_ = false;
    windGrid_ = std::move(grid);
    windCycle_ = cycle;
  }
  notify();
}

tk::Task<void> ObsFieldFeed::resolveUnits() {
  if (unitsAsked_ || HvSettings::displayUnits != HvUnitSystem::auto_) co_return;
  const auto alive = alive_;
  // Set before the wait, so a second load that gets here meanwhile does not send the request
  // again.
  unitsAsked_ = true;
  const tk::CancelToken token;
  unitsToken_ = token;
  auto pending = unitsLookup_(token);
  auto units = co_await pending;
  if (!*alive || disposed_ || token.cancelled()) co_return;
  unitsToken_.reset();
  // One request for the feed's life: a failed one leaves the legends in the published units.
  if (!units) co_return;
  autoTemperatureUnit_ = units->temperature.value_or("C");
  autoSpeedUnit_ = units->speed;
  autoPressureUnit_ = units->pressure;
  notify();
}

// Says true until a good manifest proves otherwise, so a layer is not reported as unpublished
// merely because nothing is known yet. Temperature and rainfall are not checked at all.
bool ObsFieldFeed::published(const std::string& layer) const {
  if (!loaded_ || failed_) return true;
  if (layer == "wind") return manifest_.wind.has_value();
  if (layer == "gust" || layer == "pressure") return manifest_.field(layer) != nullptr;
  return true;
}

// The result may be null. Do not hold it across a fetch, which replaces the manifest it was looked
// up in.
const ObsFieldEntry* ObsFieldFeed::entryOf(const std::string& layer) const {
  return manifest_.field(fieldOf(layer, rainWindow_));
}

std::optional<ObsFieldEntry> ObsFieldFeed::legendEntryOf(const std::string& layer) const {
  const auto* e = entryOf(layer);
  if (!e) return std::nullopt;
  // The order here is temperature, pressure, speed, while ObsUnits lists speed before pressure.
  // All three have the same type, so a swap would compile.
  return e->inUnit(readerUnit(), readerPressureUnit(), readerSpeedUnit());
}

ObsUnits readerUnitsFor(HvUnitSystem units) {
  switch (units) {
    case HvUnitSystem::us: return {"F", "mph", "inHg"};
    case HvUnitSystem::metric: return {"C", "km/h", "hPa"};
    case HvUnitSystem::uk: return {"C", "mph", "hPa"};
    case HvUnitSystem::auto_: break;
  }
  return {};
}

std::optional<std::string> ObsFieldFeed::readerUnit() const {
  // Under automatic units this stays empty until the lookup has answered; the pressure and speed
  // versions behave alike.
  if (HvSettings::displayUnits == HvUnitSystem::auto_) return autoTemperatureUnit_;
  return readerUnitsFor(HvSettings::displayUnits).temperature;
}

std::optional<std::string> ObsFieldFeed::readerPressureUnit() const {
  if (HvSettings::displayUnits == HvUnitSystem::auto_) return autoPressureUnit_;
  return readerUnitsFor(HvSettings::displayUnits).pressure;
}

std::optional<std::string> ObsFieldFeed::readerSpeedUnit() const {
  if (HvSettings::displayUnits == HvUnitSystem::auto_) return autoSpeedUnit_;
  return readerUnitsFor(HvSettings::displayUnits).speed;
}

bool ObsFieldFeed::windDown() const {
  if (!windEnabled_ || !loaded_) return false;
  // A manifest without wind counts as down even if no request failed. Otherwise a grid in hand
  // outweighs any later failure.
  if (!manifest_.wind) return true;
  if (windGrid_) return false;
  return failed_ || windFailed_;
}

std::optional<tk::Duration> ObsFieldFeed::age() const {
  if (!manifest_.generatedAt) return std::nullopt;
  // Counted from when the map was generated, not from when it was fetched.
  return std::chrono::duration_cast<tk::Duration>(clock_.now() - *manifest_.generatedAt);
}

std::string ObsFieldFeed::ageText() const {
  const auto a = age();
  if (!a) return "just now";
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*a).count();
  // The rounding below makes 90 s into 1.5 and then 2 minutes, so the text goes from "just now"
  // straight to "2 min ago".
  if (seconds <= 89) return "just now";
  return fmt::format("{} min ago", static_cast<long long>(std::round(seconds / 60.0)));
}

std::string ObsFieldFeed::windNote() const {
  if (!loaded_) return "Loading the wind map.";
  // After a failed fetch the manifest says nothing current about wind, so that case is left to the
  // next line.
  if (!manifest_.wind && !failed_) return "Wind flow is not being published right now.";
  if (!windGrid_ && (failed_ || windFailed_)) return "Wind map unavailable. Retrying shortly.";
  if (!windGrid_) return "Loading the wind map.";
  return fmt::format(
      "Sustained wind from {} reporting stations, {}. Left blank where too few stations report to say, which "
      "includes most water.",
      groupedCount(manifest_.wind ? manifest_.wind->stations : 0), ageText());
}

// Unlike wind, these layers count as down after a failed fetch even when an older entry is still
// held.
bool ObsFieldFeed::downOf(const std::string& layer) const { return failed_ || (loaded_ && !entryOf(layer)); }

std::string ObsFieldFeed::noteOf(const std::string& layer) const {
  const std::string word = wordOf(layer);
  if (!loaded_) return "Loading the " + word + " map.";
  const auto* e = entryOf(layer);
  if (failed_ || !e) {
    std::string capital = word;
    // Safe arithmetic because wordOf() returns only four lower-case ASCII words: "gust" becomes
    // "Gust".
    capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
    return capital + " map unavailable. Retrying shortly.";
  }
  // An entry with no stations is published but empty, so it reads as waiting rather than as a
  // failure.
  if (e->stations == 0) return "Waiting for the first " + word + " map to be published.";
  const std::string n = groupedCount(e->stations), age = ageText();
  if (word == "rainfall") {
    return fmt::format("Gauge totals for {}, from {} reporting gauges, {}. Dry ground is left unpainted rather than "
                       "coloured.",
                       rainWindow_ == "rain_24h" ? "the past 24 hours" : "the past hour", n, age);
  }
  if (word == "gust") {
    const auto speed = readerSpeedUnit();
    // A missing or unrecognised speed unit falls to the metres-per-second text, which also covers
    // automatic units before their lookup answers.
    const char* threshold = speed == "km/h" ? "16 km/h" : speed == "mph" ? "10 mph" : "4.5 m/s";
    return fmt::format("Latest reported gusts from {} stations, {}. Anything under {} is left unpainted.", n, age,
                       threshold);
  }
  if (word == "pressure") {
    return fmt::format("Sea level pressure from {} stations, {}. Stations far out of line with their neighbours are "
                       "left out.",
                       n, age);
  }
  return fmt::format("Interpolated from {} reporting stations, {}. Smoothed, and it knows nothing about terrain, so "
                     "mountains read warm.",
                     n, age);
}

}  // namespace hv
