#pragma once
// The state behind the lightning destination: which place is watched, its own flash feed pointed
// at a box of about 40 miles around that place, the user's choices (window, live or frozen
// clock, selected cell) and a one-second tick that moves ages and the all-clear countdown. The
// screens read `view()` once per rebuild. Nothing is stored: the choices last for the run.
//
// Starts and stops are counted: the tick and the feed run only between the first start and the
// stop that ends the last use. UI thread only.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/api/api.h"
#include "app/data/feeds/lightning/lightning_feed.h"
#include "app/models/lightning/lightning_texts.h"
#include "app/models/lightning/lightning_view.h"
#include "app/models/places/saved_location.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/completion.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class SavedLocations;
class MyLocation;

class LightningConsole {
 public:
  static constexpr std::array<int, 4> windows{5, 10, 30, 60};
  static constexpr std::array<int, 3> radii{8, 15, 30};
  static constexpr std::chrono::seconds kFeedTtl{3660};
  static constexpr std::size_t kFeedCap = 4000;
  // 40 miles at 111.32 km a degree of latitude.
  static constexpr double kHalfHeightDeg = 40 * 1.609344 / 111.32;

  LightningConsole(SavedLocations& places, MyLocation& myLocation, tk::Clock& clock = tk::Clock::system(),
                   std::string apiBase = HvApi::defaultBaseAddress());
  ~LightningConsole();
  LightningConsole(const LightningConsole&) = delete;
  LightningConsole& operator=(const LightningConsole&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  // The watched place: the chosen site while it exists, else the device place, else the primary.
  std::optional<SavedLocation> home() const;
  std::optional<SavedLocation> homeBase() const;
  int radiusMi() const;
  // The device place first, then the saved places in their order.
  std::vector<SavedLocation> sites() const;
  bool isWatching(const SavedLocation& place) const;
  // From the primary place (not the watched one); none for the primary itself or within 0.05 mi.
  std::optional<HvOffset> offsetFromHome(const SavedLocation& place) const;
  // A fresh snapshot; updates the cell memory.
  LightningView view();
  // The moment a snapshot is computed for: frozen while live is off.
  tk::TimePoint now() const;

  LightningFeed& feed() { return feed_; }
  const LightningFeed& feed() const { return feed_; }
  LightningFeedStatus feedState() const;
  int windowMin() const { return windowMin_; }
  bool live() const { return live_; }
  std::optional<int> selectedCell() const { return selectedCell_; }
  std::optional<std::int64_t> siteId() const { return siteId_; }
  bool running() const { return running_; }
  bool paused() const { return paused_; }
  bool ticking() const { return ticker_.active(); }
  int users() const { return users_; }
  std::optional<HvLatLng> anchor() const { return anchor_; }
  const CellMemory& cellMemory() const { return maker_.memory(); }

  void setSite(std::int64_t id);
  void setWindow(int minutes);
  void setRadius(int miles);
  void toggleLive();
  void toggleCell(int id);
  void clearCell();
  tk::Task<void> start();
  void stop();
  void pause();
  void resume();
  void dispose();

  // The feed's box around a point: 40 miles north and south, and east and west as far as 40
  // miles reach at that latitude (the cosine floored at 0.1 near the poles). Near the date line
  // the box reaches past ±180°; the feed's polls ask its two sides.
  static GeoBounds boxAround(HvLatLng point);

 private:
  tk::Task<std::optional<FlashHistory>> fetchSides(GeoBounds box, int minutes);
  void onLocationsChanged();
  void applyHome();
  void notify();

  SavedLocations& places_;
  MyLocation& myLocation_;
  tk::Clock& clock_;
  HvApi api_;
  LightningFeed feed_;
  LightningViewMaker maker_;
  int windowMin_ = 10;
  std::optional<std::int64_t> siteId_;
  std::optional<int> selectedCell_;
  bool live_ = true;
  std::optional<tk::TimePoint> frozenAt_;
  tk::Timer ticker_;
  bool running_ = false, disposed_ = false, paused_ = false;
  int users_ = 0;
  std::optional<HvLatLng> anchor_;
  std::optional<tk::Completion> placesLoaded_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  tk::Subscription placesSub_, myLocationSub_, feedSub_;
  tk::Notifier notifier_;
};

}  // namespace hv
