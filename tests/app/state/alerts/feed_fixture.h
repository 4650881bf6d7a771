#pragma once
// The alert feed over the in-process devserver on a manual clock, with the Omaha scenario's places.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/data/places/saved_locations.h"
#include "app/data/settings/settings.h"
#include "app/models/local_time.h"
#include "app/state/alerts/alerts_console.h"
#include "tests/app/state/alerts/loop_until.h"
#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"

namespace hv::testing {

inline SavedLocation town(std::int64_t id, std::string name, std::string state, double lat, double lon) {
  SavedLocation p;
  p.id = id;
  p.name = std::move(name);
  p.displayName = p.name;
  p.state = std::move(state);
  p.point = {lat, lon};
  return p;
}

inline SavedLocation underwood() { return town(1, "Underwood", "IA", 41.3875, -95.6775); }
inline SavedLocation neola() { return town(2, "Neola", "IA", 41.4475, -95.6136); }
inline SavedLocation omaha() { return town(3, "Omaha", "NE", 41.2565, -95.9345); }
inline SavedLocation independence() { return town(4, "Independence", "KS", 37.2242, -95.7083); }

inline tk::TimePoint utc(const char* iso) { return *parseIso8601(iso, HvTimeZone::utc()); }

// The devserver's scenario brings the Omaha tornado warning 60 s after its start.
struct FeedWorld {
  explicit FeedWorld(tk::TimePoint start = utc("2024-04-26T21:58:00Z"), bool scenario = true)
      : clock(start), ds(devserver::Options{.clock = &clock, .alertScenario = scenario}) {}

  void save(const std::vector<SavedLocation>& list) {
    prefs.setString(SavedLocations::kListKey, writePlaceList(list));
    places.load();
  }
  std::unique_ptr<AlertsConsole> console() {
    return std::make_unique<AlertsConsole>(nullptr, places, ds.addresses().api, clock);
  }
  // Moves the clock and lets every sweep it set off finish.
  void advance(tk::Duration d) {
    clock.advance(d);
    settle();
  }
  template <class Pred>
  bool until(Pred done, int ms = 60000) {
    return loopUntil(done, ms);
  }
  // Lets whatever was set off answer; for checks that nothing more happens.
  void settle(int ms = 150) {
    until([] { return false; }, ms);
  }
  int atRequests() const {
    int n = 0;
    for (const auto& r : ds.requests()) n += r.path == "/alerts/at";
    return n;
  }

  tk::ManualClock clock;
  devserver::Devserver ds;
  tk::MemoryPreferenceStore prefs;
  SavedLocations places{nullptr, &prefs};
  HvSettings settings{&prefs, clock};
};

}  // namespace hv::testing
