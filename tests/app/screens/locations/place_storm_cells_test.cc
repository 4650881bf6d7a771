// A place's storm cells against the in-process devserver, with a cell put on track to the place.
#include "app/screens/locations/place_storm_cells.h"

#include <gtkmm/window.h>

#include "tests/app/state/storms/devserver_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

// Checks how a place's block of approaching storm cells loads, refreshes, collapses when empty and
// passes a cell on to the map. A test plants a cell or a feed age in the server, opens the block
// or loads the data directly, and follows the number of requests for the active-storms path. The
// client, the block and the server's delays run on the fixture's manual clock, so the refresh
// period and overlapping replies can be stepped exactly. The last test builds rows by hand to
// check their wording, layout and colours.
struct PlaceCells : testing::DevserverFixture {
  HvApi api{ds.addresses().api, &clock};
  Gtk::Window win;
  PlaceStormCells* block = nullptr;
  const std::string path = "/storms/active/geojson";

  void open(SavedLocation place) {
    testing::ensureGtk();
    // The callback keeps just the storm id of the request, and shown stays empty until a map
    // button is used.
    block = Gtk::make_managed<PlaceStormCells>(api, std::move(place), [this](const StormMapRequest& r) { shown = r.stormId; },
                                               PlaceStormCells::kPeriod, clock);
    win.add(*block);
    win.show_all();
  }
  // Hides the window and pumps while the fixture's server and clock still exist, so outstanding
  // work can finish before they are destroyed.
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

// Builds a new place on each call, so a test can alter its name or radius without touching the one
// the block was opened with.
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
  // Stops the test on a wrong count, because the next lines index the first cell.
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
  // The address identifies the data object: if show() had started over, data() would return a
  // different one.
  const auto* data = block->data();
  block->show(renamed);
  settle();
  EXPECT_EQ(block->data(), data);
  EXPECT_EQ(requestsFor(path), 1u);
  // The period counts from the first load. The rename in between did not restart it, so 120 s
  // brings the second request.
  clock.advance(120s);
  ASSERT_TRUE(until([&] { return requestsFor(path) == 2u; }));

  // A new radius starts over at once.
  auto wider = renamed;
  wider.alertRadiusMi = 30;
  block->show(wider);
  ASSERT_TRUE(until([&] { return requestsFor(path) == 3u; }));
  ASSERT_TRUE(until([&] { return !block->onTrack().empty(); }));
  // The new radius caused request 3 at 120 s on the test's clock, and the period starts again from
  // there. Nothing is sent at 239 s, and request 4 follows at 240 s.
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
  // An empty list also describes a block that has not loaded yet, so the test waits for the answer
  // before it checks for emptiness.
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
  // The delay is measured on the manual clock, so the first reply stays held until the test
  // advances it by five seconds.
  ds.faults().set(path, {.delayMs = 5000});
  auto older = data.loadCells();
  // Started without being awaited, which leaves it under way while the second load runs to its
  // end.
  older.start();
  // The older request must have reached the server first, or the second could take the delay in
  // its place.
  ASSERT_TRUE(until([&] { return requestsFor(path) == 1u; }));
  ds.stormFeed().setFeedAge(100s);
  testing::run(data.loadCells());
  ASSERT_EQ(data.cellsAgeSeconds, 100);
  // Changes the feed once more before the held reply is let go. An age other than 100 at the end
  // would mean that the older load had been applied.
  ds.stormFeed().setFeedAge(45s);
  clock.advance(5s);
  ASSERT_TRUE(until([&] { return older.done(); }));
  // A dropped answer does not count as a failed load either.
  EXPECT_FALSE(data.cellsFailed);
  EXPECT_EQ(data.cellsAgeSeconds, 100);
}

// The position is fixed and does not follow the miles and bearing given, so the rows' distances
// come from these fields and not from the coordinates. inside and reach keep their defaults unless
// the caller sets them.
StormNearCell nearNeola(std::int64_t id, double miles, double bearing) {
  StormNearCell c;
  c.cell.stormId = id;
  c.cell.position = {41.49, -95.56};
  c.place = neola();
  c.distanceMi = miles;
  c.bearingDeg = bearing;
  return c;
}

// Each row in both brightnesses, on a page pushed over the first one: its texts, its two parts
// of one height, and a map button that closes the pushed page before it hands on its request.
TEST_F(PlaceCells, RowsReadTheirCellAndTheirMapButtonLeavesThePagesForTheMap) {
  testing::ensureGtk();
  StormCenterData data(api, {neola()}, neola(), HvUnitSystem::us, clock);
  std::vector<StormMapRequest> asked;
  StormCenterScope scope{.data = data, .showOnMap = [&](const StormMapRequest& r) { asked.push_back(r); }};

  auto tornado = nearNeola(31, 3.4, 45);
  tornado.inside = true;
  tornado.cell.probTor = 12;
  tornado.cell.tierName = "Strong";
  // 17.6 miles is shown as 18. The bearing falls on one of sixteen points, 22.5° apart: 250 / 22.5
  // is 11.1, and the eleventh point after north is WSW.
  auto hail = nearNeola(32, 17.6, 250);
  hail.reach = std::chrono::minutes(25);
  hail.cell.probHail = 40;
  hail.cell.probWind = 35;
  // Has no hazard chances, is not over the place and has no arrival time, so it takes the fallback
  // wording for both headline and outlook.
  auto quiet = nearNeola(33, 41, 180);
  struct Case {
    StormNearCell cell;
    std::string place, headline, outlook;
    std::optional<std::string> tier;
  } cases[] = {
      {tornado, "Cell 31 · 3 mi NE of Neola", "Tornado possible", "Over Neola now", "Strong"},
      {hail, "Cell 32 · 18 mi WSW of Neola", "Large hail and damaging wind possible", "Reaches Neola in about 25 min", std::nullopt},
      {quiet, "Cell 33 · 41 mi S of Neola", "Storm cell", "Motion not yet measured", std::nullopt},
  };
  for (const auto brightness : {HvBrightness::light, HvBrightness::dark}) {
    const auto palette = RefreshPalette::standard(RefreshPaletteName::harbor, brightness);
    // An empty bottom page, so the rows stand on a pushed page that the map button can close.
    auto* first = Gtk::make_managed<tk::Painted>();
    auto* nav = Gtk::make_managed<tk::Navigator>(first);
    auto* page = tk::column(10);
    for (const auto& c : cases) page->pack_start(*Gtk::make_managed<StormCellRow>(palette, scope, c.cell), false, false);
    nav->push(page);
    Gtk::Window w;
    w.set_default_size(600, 500);
    w.add(*nav);
    w.show_all();
    settle();
    auto textOf = [&](const std::string& key) {
      auto* t = dynamic_cast<tk::Text*>(tk::findByKey(w, key));
      return t ? t->text() : "<missing " + key + ">";
    };
    testing::Snapshot shot(w);
    for (const auto& c : cases) {
      const std::string id = std::to_string(c.cell.cell.stormId);
      SCOPED_TRACE(id);
      EXPECT_EQ(textOf("storm-cell-place-" + id), c.place);
      EXPECT_EQ(textOf("storm-cell-headline-" + id), c.headline);
      EXPECT_EQ(textOf("storm-cell-outlook-" + id), c.outlook);
      auto* tier = tk::findByKey(w, "storm-cell-tier-" + id);
      // An absent tier label becomes an empty optional, so one comparison covers both the row with
      // a tier and those that must not have one.
      EXPECT_EQ(tier ? std::optional(tk::semanticsOf(*tier)->label) : std::nullopt, c.tier);
      auto* card = tk::findByKey(w, "storm-cell-" + id);
      auto* map = tk::findByKey(w, "storm-cell-map-" + id);
      ASSERT_TRUE(card && map);
      EXPECT_EQ(map->get_allocated_height(), card->get_allocated_height());
      EXPECT_LT(map->get_allocated_width(), card->get_allocated_width() / 4);
      EXPECT_EQ(tk::semanticsOf(*map)->label, "Show cell " + id + " on map");
      EXPECT_EQ(map->get_tooltip_text(), "Show cell " + id + " on map");
      // The card in the container colour, the button in the primary one (sampled off their glyphs).
      int x = 0, y = 0;
      card->translate_coordinates(w, 0, 0, x, y);
      // Halfway across and 4 pixels down, to land on the background and not on text or an icon.
      EXPECT_EQ(shot.at(x + card->get_allocated_width() / 2, y + 4), palette.primaryContainer) << id;
      map->translate_coordinates(w, 0, 0, x, y);
      EXPECT_EQ(shot.at(x + map->get_allocated_width() / 2, y + 4), palette.primary) << id;
    }
    ASSERT_EQ(nav->depth(), 2u);
    dynamic_cast<tk::Surface*>(tk::findByKey(w, "storm-cell-map-32"))->activate();
    // Checked without pumping, so the page must already be gone when activate() returns.
    EXPECT_EQ(nav->depth(), 1u);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().stormId, 32);
    EXPECT_EQ(asked.back().zoom, 9);
    EXPECT_EQ(asked.back().target, hail.cell.position);
    // The request names a storm cell and nothing else, so the map is not asked to open a report,
    // an outlook or the winter view too.
    EXPECT_FALSE(asked.back().lsrId || asked.back().outlookProduct || asked.back().winter);
    w.hide();
    settle();
  }
  // One map button was used in each of the two brightnesses, so a row that sent its request twice
  // would show here.
  EXPECT_EQ(asked.size(), 2u);
}

}  // namespace
}  // namespace hv
