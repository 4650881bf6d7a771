#pragma once
// Fills the basemap cache in the background so the map has a background without a network:
// the world at zooms 0–3, the contiguous United States at 4–6, and the surroundings of the
// device's place and every saved place down to zoom 13. Runs 8 s after the last change,
// downloads through the shared provider (so a tile the map wants at the same moment is fetched
// once), at most 4 at a time, and gives up after 6 failures in a row.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/data/basemap/basemap_provider.h"
#include "toolkit/map/camera.h"
#include "toolkit/runtime/clock.h"

namespace hv {

struct PrefetchPlace {
  tk::map::LatLng point;
  int radiusMi = 0;
};

class BasemapPrefetch {
 public:
  // Present in the environment of a toolkit test run: no prefetch then.
  static constexpr const char* kTestModeVariable = "HV_TOOLKIT_TEST_MODE";
  static constexpr tk::Duration kDebounce{8000};
  static constexpr tk::Duration kRerunDelay{2000};
  static constexpr int kWorkers = 4;
  static constexpr int kMaxFailuresInARow = 6;

  BasemapPrefetch(std::function<std::vector<PrefetchPlace>()> places,
                  std::shared_ptr<OfflineFirstTileProvider> provider, tk::Clock& clock = tk::Clock::system());
  ~BasemapPrefetch();

  void schedule(std::optional<tk::Duration> delay = std::nullopt);
  void dispose();

  static std::vector<tk::vector::TileId> tilesFor(const std::vector<PrefetchPlace>& places);

  bool enabled() const { return enabled_; }
  bool running() const;
  int runs() const;  // runs started so far

 private:
  struct State;
  static void run(const std::shared_ptr<State>& s);
  static void download(const std::shared_ptr<State>& s, std::vector<tk::vector::TileId> missing);
  static void endRun(const std::shared_ptr<State>& s);

  bool enabled_;
  std::shared_ptr<State> state_;
};

}  // namespace hv
