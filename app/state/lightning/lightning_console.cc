/*
 * Turns place changes, user choices and flash arrivals into one flash feed kept on the watched
 * place, and notifies the screens to read a new snapshot. Changes to the places or the site go
 * through applyHome(), which moves the feed only while the console is running, not paused and not
 * disposed. anchor_ holds the point the feed was last aimed at, so an unchanged place costs
 * nothing, and clearing it forces the next applyHome() to aim again. Each start() needs a matching
 * stop(), while pause() and resume() leave that count alone.
 */
#include "app/state/lightning/lightning_console.h"

#include <algorithm>
#include <cmath>

#include "app/data/places/saved_locations.h"
#include "app/state/places/my_location.h"

namespace hv {

using namespace std::chrono_literals;

LightningConsole::LightningConsole(SavedLocations& places, MyLocation& myLocation, tk::Clock& clock, std::string apiBase)
    : places_(places), myLocation_(myLocation), clock_(clock), api_(std::move(apiBase), &clock),
      feed_(clock, kFeedTtl, kFeedCap) {
  // The screens read the live flashes only: a replay history would be up to 70 minutes of copies.
  feed_.setKeepsHistory(false);
  if (!feed_.fetchFlashes) {
    feed_.fetchFlashes = [this](GeoBounds box, int minutes) { return fetchSides(box, minutes); };
  }
  placesSub_ = places_.listen([this] { onLocationsChanged(); });
  myLocationSub_ = myLocation_.listen([this] { onLocationsChanged(); });
  feedSub_ = feed_.listen([this] { notify(); });
}

// alive_ goes false before dispose() finishes placesLoaded_, so a start() still waiting there
// returns without touching a member of the destroyed console.
LightningConsole::~LightningConsole() {
  *alive_ = false;
  dispose();
}

void LightningConsole::notify() {
  if (!disposed_) notifier_.notify();
}

std::optional<SavedLocation> LightningConsole::homeBase() const { return places_.primary(); }

std::optional<SavedLocation> LightningConsole::home() const {
  const auto& device = myLocation_.place();
  if (siteId_ == SavedLocation::deviceId && device) return device;
  if (siteId_) {
    for (const auto& p : places_.items()) {
      if (p.id == *siteId_) return p;
    }
  }
  // Reached with no site chosen, or with a chosen one that matches no place, so an unknown id
  // given to setSite() falls back here instead of leaving nothing watched.
  if (device) return device;
  return homeBase();
}

int LightningConsole::radiusMi() const {
  const auto h = home();
  return h ? h->alertRadiusMi : SavedLocation::kDefaultRadiusMi;
}

std::vector<SavedLocation> LightningConsole::sites() const {
  std::vector<SavedLocation> out;
  if (myLocation_.place()) out.push_back(*myLocation_.place());
  for (const auto& p : places_.items()) out.push_back(p);
  return out;
}

bool LightningConsole::isWatching(const SavedLocation& place) const {
  const auto h = home();
  return h && h->id == place.id;
}

std::optional<HvOffset> LightningConsole::offsetFromHome(const SavedLocation& place) const {
  const auto primary = places_.primary();
  if (!primary || primary->id == place.id) return std::nullopt;
  return offsetBetween(primary->point, place.point);
}

tk::TimePoint LightningConsole::now() const { return frozenAt_ ? *frozenAt_ : clock_.now(); }

LightningView LightningConsole::view() {
  return maker_.make({home(), now(), windowMin_, radiusMi()}, feed_.flashes());
}

LightningFeedStatus LightningConsole::feedState() const {
  return {feed_.enabled(), feed_.answering(), feed_.error().has_value(), feed_.flashCount(), feed_.capped()};
}

void LightningConsole::setSite(std::int64_t id) {
  if (siteId_ == id) return;
  siteId_ = id;
  applyHome();
  notify();
}

void LightningConsole::setWindow(int minutes) {
  if (minutes == windowMin_) return;
  windowMin_ = minutes;
  selectedCell_.reset();
  notify();
}

void LightningConsole::setRadius(int miles) {
  const auto h = home();
  if (!h || miles == h->alertRadiusMi) return;
  // The saved places notify; the change comes back through the listeners.
  places_.setRadius(h->id, miles);
}

void LightningConsole::toggleLive() {
  live_ = !live_;
  // Freezing stops neither the feed nor the ticker: the tick merely skips its notice, and view()
  // goes on computing for this stored moment, even when new flashes trigger a rebuild.
  frozenAt_ = live_ ? std::nullopt : std::optional<tk::TimePoint>(clock_.now());
  notify();
}

void LightningConsole::toggleCell(int id) {
  selectedCell_ = selectedCell_ == id ? std::nullopt : std::optional<int>(id);
  notify();
}

void LightningConsole::clearCell() {
  selectedCell_.reset();
  notify();
}

tk::Task<void> LightningConsole::start() {
  if (disposed_) co_return;
  // Counted before the wait below, so that a stop() arriving meanwhile can cancel this start.
  ++users_;
  if (!places_.loaded()) {
    // One wait for every start that comes before the places are read.
    if (!placesLoaded_) {
      placesLoaded_.emplace();
      tk::post([this, alive = alive_] {
        if (*alive && !disposed_ && !places_.loaded()) places_.load();
      });
    }
    // Both copies live in the coroutine: onLocationsChanged() resets placesLoaded_ right after
    // finishing it, and the console itself may be gone by the time the wait ends.
    auto loaded = *placesLoaded_;
    auto alive = alive_;
    auto wait = loaded.wait();
    co_await wait;
    if (!*alive) co_return;
  }
  // A stop that ended the last use while this start waited leaves nothing to arm.
  if (disposed_ || users_ == 0) co_return;
  running_ = true;
  // A second start finds the ticker active and, in applyHome(), the anchor unchanged, so it only
  // adds to the count.
  if (!ticker_.active()) {
    ticker_ = clock_.every(1s, [this] {
      if (live_) notify();
    });
  }
  applyHome();
}

void LightningConsole::stop() {
  if (users_ > 0) --users_;
  if (users_ > 0) return;
  running_ = false;
  ticker_.cancel();
  // Without this reset, the next start at the same place would find its anchor unchanged in
  // applyHome() and leave the feed disabled. pause() resets it for the same reason.
  anchor_.reset();
  feed_.setEnabled(false);
}

void LightningConsole::pause() {
  if (paused_) return;
  paused_ = true;
  anchor_.reset();
  feed_.setEnabled(false);
}

void LightningConsole::resume() {
  if (!paused_) return;
  paused_ = false;
  applyHome();
}

void LightningConsole::dispose() {
  if (disposed_) return;
  disposed_ = true;
  ticker_.cancel();
  placesSub_.reset();
  myLocationSub_.reset();
  feedSub_.reset();
  feed_.dispose();
  // Releases the starts still waiting for the places; they then see disposed_ and arm nothing.
  if (placesLoaded_) placesLoaded_->finish();
}

void LightningConsole::onLocationsChanged() {
  if (disposed_) return;
  if (placesLoaded_ && places_.loaded()) {
    placesLoaded_->finish();
    placesLoaded_.reset();
  }
  if (siteId_ && *siteId_ != SavedLocation::deviceId) {
    const auto& items = places_.items();
    if (std::none_of(items.begin(), items.end(), [&](const SavedLocation& p) { return p.id == *siteId_; })) {
      siteId_.reset();
    }
  }
  if (siteId_ == SavedLocation::deviceId && !myLocation_.place()) siteId_.reset();
  applyHome();
  notify();
}

tk::Task<std::optional<FlashHistory>> LightningConsole::fetchSides(GeoBounds box, int minutes) {
  // A place near the date line watches flashes on both sides of it; either side failing fails
  // the poll, which the feed then repeats whole.
  std::vector<FlashHistory> replies;
  // The sides are asked one after the other, and their replies are joined into the single history
  // the feed expects.
  for (const GeoBounds& side : sidesOfDateLine(box)) {
    auto pending = api_.recentFlashes(side, minutes);
    auto reply = co_await pending;
    if (!reply) co_return std::nullopt;
    replies.push_back(std::move(*reply));
  }
  co_return joinSides(std::move(replies));
}

GeoBounds LightningConsole::boxAround(HvLatLng p) {
  constexpr double kRad = 3.14159265358979323846 / 180;
  const double h = kHalfHeightDeg;
  // A degree of longitude shrinks with this cosine. The half height is about 0.578°, so at
  // latitude 60 (cosine 0.5) the box reaches about 1.157° east and west; at 89 the floor holds it
  // to about 5.78°.
  const double c = std::max(std::cos(p.latitude * kRad), 0.1);
  return {p.longitude - h / c, p.latitude - h, p.longitude + h / c, p.latitude + h};
}

void LightningConsole::applyHome() {
  const auto h = home();
  if (!running_ || paused_ || disposed_) return;
  if (!h) {
    anchor_.reset();
    feed_.setEnabled(false);
    return;
  }
  // A new radius or name also arrives here through the listeners, but with the same point, so the
  // feed, the cell memory and the selection survive it.
  if (anchor_ == h->point) return;
  anchor_ = h->point;
  maker_.memory().forget();
  selectedCell_.reset();
  feed_.setEnabled(true);
  feed_.setBounds(boxAround(h->point));
}

}  // namespace hv
