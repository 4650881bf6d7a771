/*
 * Works out which tiles the places need, asks the store which of them are absent and downloads
 * those through the shared provider. schedule arms a timer, run trims the store once and looks the
 * tiles up, download works through the list, and endRun closes the run and may arm the next. The
 * steps share one State, which their callbacks keep alive. Each path out of a run has to reach
 * endRun, because running stays true until then and later runs would just set rerun.
 */
#include "app/data/basemap/basemap_prefetch.h"

#include <cmath>
#include <cstdlib>
#include <set>

#include "toolkit/runtime/log.h"

namespace hv {

using tk::vector::TileId;

struct BasemapPrefetch::State {
  std::function<std::vector<PrefetchPlace>()> places;
  std::shared_ptr<OfflineFirstTileProvider> provider;
  tk::Clock& clock;
  tk::Timer timer;
  bool running = false;
  bool rerun = false;
  bool trimmed = false;
  bool disposed = false;
  int runs = 0;
  // The download in progress.
  std::vector<TileId> missing;
  std::size_t cursor = 0;
  int failuresInARow = 0;
  int workersLeft = 0;

  State(std::function<std::vector<PrefetchPlace>()> p, std::shared_ptr<OfflineFirstTileProvider> prov, tk::Clock& c)
      : places(std::move(p)), provider(std::move(prov)), clock(c) {}
  // The timer lives inside State, so its callback holds a weak pointer; a strong one would make
  // State own itself. Storing the new timer over the old one makes a burst of schedule calls end
  // in one run.
  void arm(tk::Duration delay, std::weak_ptr<State> self) {
    timer = clock.after(delay, [self] {
      if (auto s = self.lock()) BasemapPrefetch::run(s);
    });
  }
};

// The variable's presence is what counts, so even an empty value turns the prefetch off.
BasemapPrefetch::BasemapPrefetch(std::function<std::vector<PrefetchPlace>()> places,
                                 std::shared_ptr<OfflineFirstTileProvider> provider, tk::Clock& clock)
    : enabled_(std::getenv(kTestModeVariable) == nullptr),
      state_(std::make_shared<State>(std::move(places), std::move(provider), clock)) {}

BasemapPrefetch::~BasemapPrefetch() { dispose(); }

bool BasemapPrefetch::running() const { return state_->running; }
int BasemapPrefetch::runs() const { return state_->runs; }

void BasemapPrefetch::schedule(std::optional<tk::Duration> delay) {
  if (!enabled_ || state_->disposed) return;
  state_->arm(delay.value_or(kDebounce), state_);
}

void BasemapPrefetch::dispose() {
  state_->disposed = true;
  state_->timer.cancel();
}

void BasemapPrefetch::run(const std::shared_ptr<State>& s) {
  // A change during a run is remembered, not started alongside: endRun arms one follow-up after
  // kRerunDelay, however many requests came in.
  if (s->running) {
    s->rerun = true;
    return;
  }
  s->running = true;
  ++s->runs;
  auto afterTrim = [s] {
    try {
      BasemapStore& store = s->provider->store();
      // Without a directory there is nowhere to keep tiles, so nothing is looked up or downloaded.
      if (!store.directory()) {
        endRun(s);
        return;
      }
      auto tiles = tilesFor(s->places ? s->places() : std::vector<PrefetchPlace>{});
      const std::size_t total = tiles.size();
      // The store looks the tiles up off this thread, in list order.
      store.missing(std::move(tiles), [s, total](std::vector<TileId> missing) {
        if (missing.empty()) {
          endRun(s);
          return;
        }
        tk::log::debug("Basemap prefetch: {} of {}", missing.size(), total);
        download(s, std::move(missing));
      });
    } catch (const std::exception& e) {
      tk::log::debug("Basemap prefetch stopped: {}", e.what());
      endRun(s);
    }
  };
  // The trim happens once per State, ahead of the first lookup, so that the lookup sees the store
  // as the trim left it.
  if (!s->trimmed) {
    s->trimmed = true;
    s->provider->store().trim(afterTrim);
  } else {
    afterTrim();
  }
}

void BasemapPrefetch::download(const std::shared_ptr<State>& s, std::vector<TileId> missing) {
  s->missing = std::move(missing);
  s->cursor = 0;
  s->failuresInARow = 0;
  s->workersLeft = kWorkers;
  // Four interleaved loops on the UI thread share the cursor and the failure count.
  auto step = std::make_shared<std::function<void()>>();
  *step = [s, weakStep = std::weak_ptr<std::function<void()>>(step)] {
    // A worker stops when the list is used up or the failures reach the limit. It lowers
    // workersLeft once as it stops, so the last of the four ends the run, after the answers in
    // flight have come in.
    if (s->cursor >= s->missing.size() || s->failuresInARow >= kMaxFailuresInARow) {
      if (--s->workersLeft == 0) endRun(s);
      return;
    }
    const TileId t = s->missing[s->cursor++];
    auto again = weakStep.lock();
    s->provider->fetch(t.z, t.x, t.y, [s, again](tk::vector::TileAnswer a) {
      // An answer without bytes counts as a failure. Any success sets the count back to zero, so
      // five failures, a success and five more do not reach the limit of six.
      s->failuresInARow = a.bytes ? 0 : s->failuresInARow + 1;
      (*again)();
    });
  };
  // Each download in flight holds the loop body; it goes when the last worker stops.
  for (int i = 0; i < kWorkers; ++i) (*step)();
}

void BasemapPrefetch::endRun(const std::shared_ptr<State>& s) {
  s->running = false;
  s->missing.clear();
  // running is already false here, so the armed run can start. After dispose the request is
  // dropped.
  if (s->rerun && !s->disposed) {
    s->rerun = false;
    s->arm(kRerunDelay, s);
  }
  s->rerun = false;
}

// The set merges tiles that several boxes share and sorts by zoom first, so a download cut short
// has fetched the wide views before the detail.
std::vector<TileId> BasemapPrefetch::tilesFor(const std::vector<PrefetchPlace>& places) {
  std::set<std::tuple<int, int, int>> set;  // (z, x, y), so the list comes out by zoom
  for (int z = 0; z <= 3; ++z)
    for (int x = 0; x < (1 << z); ++x)
      for (int y = 0; y < (1 << z); ++y) set.insert({z, x, y});
  auto addBox = [&](double south, double north, double west, double east, int z) {
    const int x0 = tk::map::tileColumn(west, z), x1 = tk::map::tileColumn(east, z);
    // Rows count from north to south, so the northern edge gives the smaller row.
    const int y0 = tk::map::tileRow(north, z), y1 = tk::map::tileRow(south, z);
    for (int x = x0; x <= x1; ++x)
      for (int y = y0; y <= y1; ++y) set.insert({z, x, y});
  };
  for (int z = 4; z <= 6; ++z) addBox(24, 50, -125, -66, z);
  // Turns miles into degrees; a degree of longitude shrinks with the cosine of the latitude. At
  // latitude 60, 70 miles are 112.65 km, which gives about 1.02 degrees north and south but 2.02
  // east and west.
  auto around = [&](const PrefetchPlace& p, double miles, int z) {
    const double km = miles * 1.609344;
    const double dLat = km / 110.574;
    const double cosLat = std::fabs(std::cos(p.point.lat * M_PI / 180));
    // Near the poles the box takes the whole width of the grid.
    const double dLon = cosLat < 1e-9 ? 360 : km / (111.32 * cosLat);
    addBox(p.point.lat - dLat, p.point.lat + dLat, p.point.lon - dLon, p.point.lon + dLon, z);
  };
  for (const auto& p : places) {
    // The margin narrows as tiles get smaller and more numerous: a 50-mile radius is covered to 70
    // miles up to zoom 11, 55 at zoom 12 and 50 at zoom 13.
    for (int z = 4; z <= 11; ++z) around(p, p.radiusMi + 20, z);
    around(p, p.radiusMi + 5, 12);
    around(p, p.radiusMi, 13);
  }
  std::vector<TileId> out;
  out.reserve(set.size());
  for (auto [z, x, y] : set) out.push_back({z, x, y});
  return out;
}

}  // namespace hv
