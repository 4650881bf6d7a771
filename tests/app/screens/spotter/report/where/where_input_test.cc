// The where maps of both looks in real windows: in a relay, the place search of the bar, asking
// the devserver's gazetteer, moves the map to the place picked and places the point there.
#include "app/data/api/api.h"
#include "app/screens/radar_map/search/location_search.h"
#include "app/screens/spotter/report/refresh/refresh_where_map.h"
#include "app/screens/spotter/report/where/where_step.h"
#include "tests/app/screens/spotter/report/where_fixture.h"
#include "tools/devserver/devserver.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::pumpUntil;
using testing::whereOptions;
using testing::WhereWindow;
using namespace std::chrono_literals;

const HvLatLng kInputTown{41.2565, -95.9345};

struct RelayWhere {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  devserver::Devserver ds{{.clock = &clock}};
  HvApi api{ds.addresses().api, &clock};
  HvReportWizard wizard;
  WherePlacer* placer = nullptr;
  std::unique_ptr<WhereWindow> win;

  // The classic where step or the refreshed where map of a relay, narrow.
  explicit RelayWhere(bool classic) : wizard(clock, whereOptions(HvReportMode::relay, kInputTown)) {
    testing::ensureGtk();
    const WhereMapServices services{.clock = &clock};
    Gtk::Widget* view = nullptr;
    if (classic) {
      auto* step = Gtk::make_managed<WhereStep>(wizard, &api, false, services);
      placer = &step->placer();
      view = step;
    } else {
      const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::light);
      auto* map = Gtk::make_managed<RefreshWhereMap>(p, wizard, &api, false, [] {}, nullptr, services);
      placer = &map->placer();
      view = map;
    }
    win = std::make_unique<WhereWindow>(view, 400, 800);
    EXPECT_TRUE(pumpUntil([&] { return placer->ready(); }, 20s)) << "the map never drew";
    win->settle();
  }
  HvLatLng centre() { return {placer->map().camera().center.lat, placer->map().camera().center.lon}; }
};

TEST(WhereInput, RelayBarSearchPlacesThePointAtThePlacePicked) {
  for (const bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    RelayWhere t(classic);
    auto* search = t.win->find<LocationSearch>("wizard-where-search");
    ASSERT_TRUE(search && search->get_mapped());
    search->field().set_text("omaha, ne");
    t.clock.advance(LocationSearch::kDebounce);
    ASSERT_TRUE(pumpUntil([&] { return !search->results().empty(); }, 10s));
    const HvLocation first = search->results().front();
    int asked = 0;
    for (const auto& r : t.ds.requests()) asked += r.path == "/locations/search";
    EXPECT_EQ(asked, 1);
    search->field().activate();
    t.win->settle();
    // The view's own move places the point at once, where the map now centres.
    ASSERT_TRUE(t.wizard.eventPoint());
    EXPECT_NEAR(t.wizard.eventPoint()->latitude, first.point.latitude, 1e-6);
    EXPECT_NEAR(t.wizard.eventPoint()->longitude, first.point.longitude, 1e-6);
    EXPECT_NEAR(t.centre().latitude, first.point.latitude, 1e-6);
    EXPECT_EQ(search->field().get_text(), "Omaha, NE");
  }
}

}  // namespace
}  // namespace hv
