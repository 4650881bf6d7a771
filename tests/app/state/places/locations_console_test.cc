#include "app/state/places/locations_console.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_server.h"

namespace hv {
namespace {

SavedLocation place(std::int64_t id, std::string name, HvLatLng point = {41.0, -93.0}, std::string kind = "city") {
  SavedLocation p;
  p.id = id;
  p.name = name;
  p.displayName = name + " County";
  p.point = point;
  p.kind = kind;
  return p;
}

struct Fixture {
  tk::ManualClock clock;
  tk::MemoryPreferenceStore prefs;
  SavedLocations places{nullptr, &prefs};
  tk::Notifier alerts;
  std::set<std::int64_t> alerted;
  LocationsConsole console{places,
                           {[this](const SavedLocation& p) { return alerted.count(p.id) > 0; },
                            {[this](std::function<void()> fn) { return alerts.listen(std::move(fn)); }}},
                           clock};
  int notices = 0;
  tk::Subscription sub = console.listen([this] { ++notices; });

  void add(std::vector<SavedLocation> list) {
    for (auto& p : list) testing::run(places.add(p));
  }
  std::vector<std::string> names(const std::vector<SavedLocation>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.name);
    return out;
  }
};

TEST(LocationsConsole, CountLineFilterAndAwayLine) {
  Fixture f;
  f.add({place(1, "Ames", {42.0, -93.6}), place(2, "Boone", {42.0, -93.6}, "town"), place(3, "Colo"),
         place(4, "Dallas Center"), place(5, "Gilbert")});
  f.alerted = {2, 4};
  EXPECT_EQ(f.console.countLine(), "5 saved · 2 with active alerts");
  f.alerts.notify();
  EXPECT_EQ(f.notices, 6);  // five adds reach it through the places, then the alerts console

  f.console.setQuery("  TOWN ");
  EXPECT_EQ(f.names(f.console.visible()), (std::vector<std::string>{"Boone"}));
  f.console.setQuery("   ");
  EXPECT_EQ(f.console.visible().size(), 5u);
  f.console.setQuery("county");
  EXPECT_EQ(f.console.visible().size(), 5u);

  // 3.2 miles north-east of home (Ames, the first place) and home itself.
  const HvLatLng home{42.0, -93.6};
  auto ne = place(9, "NE", {home.latitude + 0.0327, home.longitude + 0.0441});
  EXPECT_EQ(f.console.awayLine(ne), "3.2 mi NE");
  EXPECT_EQ(f.console.awayLine(f.places.items()[0]), "at home");
  EXPECT_EQ(f.console.awayLine(f.places.items()[1]), "at home");  // same point as home
}

TEST(LocationsConsole, RemovalNeedsASecondCallWithinTheWindow) {
  Fixture f;
  f.add({place(1, "A"), place(2, "B"), place(3, "C")});
  f.console.open(2);
  EXPECT_FALSE(f.console.remove(2));
  EXPECT_TRUE(f.console.removeArmed());
  f.clock.advance(std::chrono::milliseconds(3199));
  EXPECT_TRUE(f.console.remove(2));
  EXPECT_EQ(f.names(f.places.items()), (std::vector<std::string>{"A", "C"}));
  EXPECT_FALSE(f.console.selectedId());

  EXPECT_FALSE(f.console.remove(3));
  f.clock.advance(std::chrono::milliseconds(3200));
  EXPECT_FALSE(f.console.removeArmed());
  EXPECT_FALSE(f.console.remove(3));  // armed again, nothing removed
  f.console.open(1);                  // another place disarms
  EXPECT_FALSE(f.console.remove(3));
  EXPECT_EQ(f.places.items().size(), 2u);

  // A place that goes away some other way closes too; an empty list leaves editing.
  f.console.open(3);
  f.console.toggleEditing();
  testing::run(f.places.remove(3));
  EXPECT_FALSE(f.console.selectedId());
  testing::run(f.places.remove(1));
  EXPECT_FALSE(f.console.editing());
}

// The pending removal is the console's, shown on the open place: opening or closing a place
// disarms it; a place that goes by another road (an account sync) disarms it too, so the detail
// that falls back to the primary place never shows a confirmation meant for another.
TEST(LocationsConsole, ArmedRemovalBelongsToTheConsole) {
  Fixture f;
  f.add({place(1, "A"), place(2, "B"), place(3, "C")});
  f.console.open(2);
  EXPECT_FALSE(f.console.remove(2));
  EXPECT_TRUE(f.console.removeArmed());
  f.console.close();
  EXPECT_FALSE(f.console.removeArmed());
  EXPECT_FALSE(f.console.remove(1));
  EXPECT_TRUE(f.console.remove(1));  // the console's confirmation, whichever place asks
  EXPECT_EQ(f.names(f.places.items()), (std::vector<std::string>{"B", "C"}));

  f.console.open(3);
  EXPECT_FALSE(f.console.remove(3));
  testing::run(f.places.remove(3));  // gone by another road
  EXPECT_FALSE(f.console.removeArmed());
  EXPECT_FALSE(f.console.remove(2));
  EXPECT_EQ(f.places.items().size(), 1u);
}

TEST(LocationsConsole, ConditionsForReadsTheConditionsFeed) {
  tk::ManualClock clock;
  tk::MemoryPreferenceStore prefs;
  SavedLocations places{nullptr, &prefs};
  HvConditions reading;
  reading.temperature = 77.4;
  LocationsConsole console{places,
                           {.conditions = [&](std::int64_t id) -> std::optional<HvConditions> {
                             if (id == 7) return reading;
                             return std::nullopt;
                           }},
                           clock};
  ASSERT_TRUE(console.conditionsFor(7));
  EXPECT_EQ(console.conditionsFor(7)->temperature, 77.4);
  EXPECT_FALSE(console.conditionsFor(8));
  LocationsConsole without{places, {}, clock};
  EXPECT_FALSE(without.conditionsFor(7));
}

TEST(LocationsConsole, DropMovesToTheTargetsIndex) {
  Fixture f;
  f.add({place(1, "A"), place(2, "B"), place(3, "C"), place(4, "D")});
  f.console.startDrag(1);
  f.console.dropOn(3);
  EXPECT_EQ(f.names(f.places.items()), (std::vector<std::string>{"B", "C", "A", "D"}));
  f.console.startDrag(4);
  f.console.dropOn(99);  // not in the list: to the front
  EXPECT_EQ(f.names(f.places.items()), (std::vector<std::string>{"D", "B", "C", "A"}));
  const int before = f.notices;
  f.console.startDrag(2);
  f.console.dropOn(2);
  EXPECT_EQ(f.notices, before + 2);
  EXPECT_EQ(f.names(f.places.items()), (std::vector<std::string>{"D", "B", "C", "A"}));
  EXPECT_FALSE(f.console.draggingId());
}

}  // namespace
}  // namespace hv
