// Both looks' where maps with a real receiver log on a pty and the devserver in-process: the
// report's fix comes from the spotter session's device position through the serial service's
// real reader thread, the untouched map follows it once, and the devserver's basemap draws under
// the marks. A relay's locate asks nothing.
#include <gtest/gtest.h>

#include "app/screens/spotter/report/refresh/refresh_where_map.h"
#include "app/screens/spotter/report/where/locate_for_report.h"
#include "app/screens/spotter/report/where/where_step.h"
#include "app/theme/palette.h"
#include "tests/app/data/gps/serial_gps_pty.h"
#include "tests/app/data/spotter/spotter_world.h"
#include "tests/app/screens/locations/devserver_basemap.h"
#include "tests/app/screens/spotter/report/where_fixture.h"
#include "toolkit/map/vector_band_layer.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::pumpUntil;
using testing::whereOptions;
using testing::WhereWindow;
using namespace std::chrono_literals;

const HvLatLng kPtyTown{41.5868, -93.625};  // the radar view the report was opened from

struct World : testing::SpotterWorld {
  World() : SpotterWorld(std::make_unique<HvLibSerialPorts>()) {}
  std::unique_ptr<test::PtyReceiver> receiver;
  ~World() {
    session->dispose();
    serial->dispose();
    pumpUntil([] { return false; }, 300ms);  // the reader threads close their ports
  }
  void plugIn() {
    receiver = std::make_unique<test::PtyReceiver>(test::receiverBytes("bu353s4.log"), 4800);
    device.useSerialPort(receiver->name(), 4800);
    ASSERT_TRUE(pumpUntil([&] { return device.current().has_value(); }, 10s))
        << toString(serial->state()) << " " << serial->error().value_or("");
  }
};

TEST(WhereGpsPty, RetryTakesTheReceiversFixAndTheUntouchedMapFollowsIt) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    World w;
    w.plugIn();
    testing::DevserverBasemap tiles(w.ds.addresses().basemapTemplate, HV_SOURCE_DIR);
    tk::ManualClock clock{tk::TimePoint{}};
    HvReportWizard wizard(clock, whereOptions(HvReportMode::self, kPtyTown));
    auto locate = [&]() { return locateForReport(w.session.get(), wizard); };
    Gtk::Widget* view = nullptr;
    WherePlacer* placer = nullptr;
    testing::ensureGtk();
    if (classic) {
      auto* step = Gtk::make_managed<WhereStep>(wizard, nullptr, false,
                                                WhereMapServices{.basemap = tiles.basemap, .locate = locate});
      view = step;
      placer = &step->placer();
    } else {
      auto* map = Gtk::make_managed<RefreshWhereMap>(
          RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark), wizard, nullptr, false, [] {},
          nullptr, WhereMapServices{.basemap = tiles.basemap, .locate = locate});
      view = map;
      placer = &map->placer();
    }
    WhereWindow win(view, 400, 800);
    ASSERT_TRUE(pumpUntil([&] { return placer->ready(); }, 20s));
    win.settle();
    EXPECT_FALSE(wizard.deviceFix());  // the wizard has not asked yet
    win.tap("wizard-where-retry");
    ASSERT_TRUE(pumpUntil([&] { return wizard.deviceFix().has_value(); }, 10s));
    win.settle();
    const HvLatLng fix = *wizard.deviceFix();
    EXPECT_NEAR(fix.latitude, w.serial->fix()->point.latitude, 0.01);
    EXPECT_EQ(wizard.eventPoint(), fix);
    EXPECT_NEAR(placer->map().camera().center.lat, fix.latitude, 1e-9);
    EXPECT_GE(placer->map().camera().zoom, 13);

    // The basemap draws under the marks: a corner of the map is no longer the bare background.
    auto* band = dynamic_cast<tk::map::VectorBandLayer*>(placer->map().layerByKey("basemap").get());
    ASSERT_TRUE(band);
    ASSERT_TRUE(pumpUntil([&] { return band->readyTiles() >= 1; }, 20s));
    win.settle();
    placer->map().redraw();
    win.settle();
    testing::Snapshot shot(*Glib::wrap(placer->map().widget()));
    // A corner of the map, away from the marks: the basemap's land, not the bare background.
    const tk::Color background = classic ? HvColors::well()
                                         : RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark).mapBackdrop;
    EXPECT_FALSE(testing::near(shot.at(4, shot.height() - 4), background, 1));
    shot.save(std::string("where-gps-basemap-") + (classic ? "classic" : "refreshed"));
  }
}

TEST(WhereGpsPty, ARelaysLocateAsksNothing) {
  World w;
  w.plugIn();
  tk::ManualClock clock{tk::TimePoint{}};
  HvReportWizard relay(clock, whereOptions(HvReportMode::relay, kPtyTown));
  int notices = 0;
  auto sub = relay.listen([&] { ++notices; });
  tk::runUntilDone(locateForReport(w.session.get(), relay));
  EXPECT_FALSE(relay.deviceFix());
  EXPECT_EQ(notices, 0);  // never even showed a locating state

  HvReportWizard own(clock, whereOptions(HvReportMode::self, kPtyTown));
  tk::runUntilDone(locateForReport(nullptr, own));
  EXPECT_FALSE(own.deviceFix());
  tk::runUntilDone(locateForReport(w.session.get(), own));
  EXPECT_TRUE(own.deviceFix());
}

}  // namespace
}  // namespace hv
