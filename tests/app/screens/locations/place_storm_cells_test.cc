// A place's storm cells against the in-process devserver, with a cell put on track to the place.
#include "app/screens/locations/place_storm_cells.h"

#include <gtkmm/window.h>

#include "tests/app/state/storms/devserver_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/pump_until.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

struct PlaceCells : testing::DevserverFixture {
  HvApi api{ds.addresses().api, &clock};
  Gtk::Window win;
  PlaceStormCells* block = nullptr;
  const std::string path = "/storms/active/geojson";

  void open(SavedLocation place) {
    testing::ensureGtk();
    block = Gtk::make_managed<PlaceStormCells>(api, std::move(place), [this](const StormNearCell& c) { shown = c.cell.stormId; },
                                               PlaceStormCells::kPeriod, clock);
    win.add(*block);
    win.show_all();
  }
  void TearDown() override {
    win.hide();
    settle();
  }
  void settle(int ms = 150) { testing::pumpUntil([] { return false; }, std::chrono::milliseconds(ms)); }
  template <class P>
  bool until(P p) {
    return testing::pumpUntil(p, 5000ms);
  }
  std::optional<std::int64_t> shown;
};

SavedLocation neola() {
  SavedLocation p;
  p.id = 2;
  p.name = p.displayName = "Neola";
  p.point = {41.4475, -95.6136};
  return p;
}

TEST_F(PlaceCells, ACellOnTrackIsListedAndTheTimerFollowsThePlaceNotItsName) {
  const int id = ds.stormFeed().addCellOnTrackTo(41.4475, -95.6136, 20);
  open(neola());
  ASSERT_TRUE(until([&] { return !block->onTrack().empty(); }));
  settle();
  const auto cells = block->onTrack();
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].cell.stormId, id);
  EXPECT_TRUE(cells[0].reach.has_value());
  EXPECT_GT(block->get_allocated_height(), 28);
  auto* map = dynamic_cast<tk::Surface*>(tk::findByKey(win, "storm-cell-map-" + std::to_string(id)));
  ASSERT_TRUE(map);
  map->activate();
  EXPECT_EQ(shown, id);
  EXPECT_EQ(requestsFor(path), 1u);

  // A new name alone: same data, same timer.
  auto renamed = neola();
  renamed.name = "Neola, IA";
  const auto* data = block->data();
  block->show(renamed);
  settle();
  EXPECT_EQ(block->data(), data);
  EXPECT_EQ(requestsFor(path), 1u);
  clock.advance(120s);
  ASSERT_TRUE(until([&] { return requestsFor(path) == 2u; }));

  // A new radius starts over at once.
  auto wider = renamed;
  wider.alertRadiusMi = 30;
  block->show(wider);
  ASSERT_TRUE(until([&] { return requestsFor(path) == 3u; }));
  ASSERT_TRUE(until([&] { return !block->onTrack().empty(); }));
  clock.advance(119s);
  settle();
  EXPECT_EQ(requestsFor(path), 3u);
  clock.advance(1s);
  ASSERT_TRUE(until([&] { return requestsFor(path) == 4u; }));
}

TEST_F(PlaceCells, NoCellOnTrackTakesNoSpace) {
  SavedLocation far = neola();
  far.point = {30.0, -110.0};
  open(far);
  ASSERT_TRUE(until([&] { return block->data()->cellsLoaded; }));
  settle();
  EXPECT_TRUE(block->onTrack().empty());
  EXPECT_TRUE(block->get_children().empty());
  int min = 0, nat = 0;
  block->get_preferred_height(min, nat);
  EXPECT_EQ(nat, 0);
}

// Two cell loads overlap and the older one answers last: its answer is dropped.
TEST_F(PlaceCells, OnlyTheNewestCellLoadApplies) {
  StormCenterData data(api, {neola()}, neola(), HvUnitSystem::auto_, clock);
  ds.faults().set(path, {.delayMs = 5000});
  auto older = data.loadCells();
  older.start();
  ASSERT_TRUE(until([&] { return requestsFor(path) == 1u; }));
  ds.stormFeed().setFeedAge(100s);
  testing::run(data.loadCells());
  ASSERT_EQ(data.cellsAgeSeconds, 100);
  ds.stormFeed().setFeedAge(45s);
  clock.advance(5s);
  ASSERT_TRUE(until([&] { return older.done(); }));
  EXPECT_FALSE(data.cellsFailed);
  EXPECT_EQ(data.cellsAgeSeconds, 100);
}

}  // namespace
}  // namespace hv
