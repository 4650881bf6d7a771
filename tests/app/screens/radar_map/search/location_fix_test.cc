// "Use my location" of the classic place search, through the GeoClue position source, against a
// stand-in GeoClue on a private bus taken as the system bus; the 20-second limit and the 6-second
// messages on a manual clock.
#include <gtest/gtest.h>

#include "tests/support/private_bus.h"

#include "app/data/geoclue/geoclue_position.h"
#include "app/screens/radar_map/search/location_search.h"
#include "app/theme/palette.h"
#include "app/theme/theme_host.h"
#include "tests/app/screens/radar_map/search/stand_in_geoclue.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::pump;
using Mode = testing::StandInGeoClue::Mode;

class LocationFix : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = testing::startPrivateBus();
    // Set before any FixWorld builds its position source, so a system bus address looked up from
    // then on is the private bus's and not the machine's own.
    g_setenv("DBUS_SYSTEM_BUS_ADDRESS", g_test_dbus_get_bus_address(bus_), TRUE);
  }
  static void TearDownTestSuite() { testing::stopPrivateBus(bus_); }
  static std::string address() { return g_test_dbus_get_bus_address(bus_); }
  static inline GTestDBus* bus_ = nullptr;
};

// The search under test in a real window. Member order matters: the clock comes first because the
// api and the source are built on it, and the window comes after the source, so the widgets
// holding a pointer to that source go before it does.
struct FixWorld {
  // Moves only when a test advances it, so time limits do not depend on how fast the machine is.
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  HvApi api{"http://127.0.0.1:9", &clock};
  GeoCluePositionSource source{clock};
  Gtk::Window window;
  LocationSearch* search = nullptr;
  std::vector<std::pair<HvLatLng, double>> picks;

  explicit FixWorld(bool chrome = false) {
    testing::ensureGtk();
    auto* host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = HvThemeChoice::dark, .classic = true},
        [this, chrome](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
          auto* overlay = Gtk::make_managed<tk::OverlayHost>(clock);
          auto* column = tk::column(0);
          // Assigned inside the builder, so after a rebuild of the themed tree the pointer names
          // the newest search.
          search = Gtk::make_managed<LocationSearch>(LocationSearchArgs{
              .mapChrome = chrome,
              .api = api,
              .clock = clock,
              .onPick = [this](HvLatLng p, double z) { picks.emplace_back(p, z); },
              .position = &source});
          column->pack_start(*search, false, false);
          overlay->setContent(*column);
          return overlay;
        });
    window.set_default_size(400, 400);
    window.add(*host);
    window.show_all();
    pump();
  }
  // Hiding and pumping here lets pending main loop work run while the members still exist.
  ~FixWorld() {
    window.hide();
    pump();
  }
  // D-Bus round trips on a loaded machine: generous, since a pass returns at once.
  bool until(std::function<bool()> done) { return testing::pumpUntil(done, 15000ms); }
  // No message reads as an empty string, so a missing sentence fails the comparison instead of
  // dereferencing an empty optional.
  std::string said() { return search->message().value_or(""); }
};

TEST_F(LocationFix, EachRefusalHasItsSentence) {
  struct Case {
    std::optional<Mode> mode;  // none: no service on the bus
    const char* sentence;
  };
  const Case cases[] = {
      {std::nullopt, "Location is switched off on this device."},
      {Mode::off, "Location is switched off on this device."},
      {Mode::blocked, "Location is blocked for Halvane in system settings."},
      {Mode::declined, "Location permission was declined."},
      {Mode::broken, "Could not get a location fix."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    testing::StandInGeoClue geoclue(address());
    if (c.mode) {
      geoclue.mode = *c.mode;
      geoclue.serve();
    }
    FixWorld w;
    w.search->useMyLocation();
    EXPECT_TRUE(w.search->busy());
    ASSERT_TRUE(w.until([&] { return !w.search->busy(); }));
    EXPECT_EQ(w.said(), c.sentence);
    EXPECT_TRUE(w.search->dropDownShown());
    EXPECT_TRUE(w.picks.empty());
    // An empty mode compares unequal to both values, so the case without a service skips this
    // check.
    if (c.mode == Mode::blocked || c.mode == Mode::declined) EXPECT_EQ(geoclue.desktopId, "net.halvane.Halvane");
  }
}

TEST_F(LocationFix, NoFixWithin20SecondsSaysSo) {
  testing::StandInGeoClue geoclue(address());
  geoclue.mode = Mode::silent;
  geoclue.serve();
  FixWorld w;
  w.search->useMyLocation();
  // Waits until the request has reached the service, so that the silence tested is that of a
  // started client. The manual clock stands still meanwhile.
  ASSERT_TRUE(w.until([&] { return geoclue.starts == 1; }));
  w.clock.advance(19s);
  // The condition never holds, so this pumps for the full 200 ms and gives a limit that fired too
  // early, at 19 s, time to show.
  testing::pumpUntil([] { return false; }, 200ms);
  EXPECT_TRUE(w.search->busy());
  // The spinner stands in for the locate control meanwhile: a ring in the accent.
  Gtk::Widget* ring = tk::findByKey(*w.search, "location-search/busy");
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(tk::findByKey(*w.search, "location-search/locate"), nullptr);
  {
    testing::Snapshot snap(w.window);
    int x = 0, y = 0, lit = 0;
    ring->translate_coordinates(w.window, 0, 0, x, y);
    EXPECT_EQ(ring->get_allocated_width(), 14);
    // Counts the pixels of the 14 by 14 square that are close to the accent; more than 6 of the
    // 196 must be.
    for (int dy = 0; dy < 14; ++dy)
      for (int dx = 0; dx < 14; ++dx) lit += testing::near(snap.at(x + dx, y + dy), HvColors::accent300(), 40) ? 1 : 0;
    EXPECT_GT(lit, 6);
  }
  // 19 s and 1 s make the 20 s at which the search gives up.
  w.clock.advance(1s);
  ASSERT_TRUE(w.until([&] { return !w.search->busy(); }));
  EXPECT_EQ(w.said(), "Could not get a location fix.");
}

TEST_F(LocationFix, ADoubleTapTakesOneFixAtZoom9) {
  testing::StandInGeoClue geoclue(address());
  geoclue.serve();
  FixWorld w;
  // The control, then a second tap while the first is under way.
  auto* locate = tk::findByKey(*w.search, "location-search/locate");
  ASSERT_NE(locate, nullptr);
  static_cast<tk::Surface*>(locate)->activate();
  // The search is already busy from the activation, so this call must start nothing: one client,
  // one start and one pick in the checks below.
  w.search->useMyLocation();
  ASSERT_TRUE(w.until([&] { return !w.picks.empty(); }));
  // Keeps pumping after the first pick, since a second one could arrive late and would otherwise
  // go unseen.
  testing::pumpUntil([] { return false; }, 200ms);
  ASSERT_EQ(w.picks.size(), 1u);
  EXPECT_EQ(geoclue.clients, 1);
  EXPECT_EQ(geoclue.starts, 1);
  EXPECT_EQ(geoclue.desktopId, "net.halvane.Halvane");
  EXPECT_NEAR(w.picks[0].first.latitude, 41.2586, 1e-9);
  EXPECT_NEAR(w.picks[0].first.longitude, -95.9378, 1e-9);
  EXPECT_EQ(w.picks[0].second, 9);
  EXPECT_FALSE(w.search->busy());
  EXPECT_EQ(w.search->field().get_text(), "");
  EXPECT_FALSE(w.search->message());
}

TEST_F(LocationFix, AMessageLastsSixSecondsAndASecondOneRestartsThem) {
  testing::StandInGeoClue geoclue(address());
  geoclue.mode = Mode::off;
  geoclue.serve();
  FixWorld w;
  w.search->useMyLocation();
  ASSERT_TRUE(w.until([&] { return !w.search->busy(); }));
  w.clock.advance(5s);
  EXPECT_TRUE(w.search->message());
  w.search->useMyLocation();
  ASSERT_TRUE(w.until([&] { return !w.search->busy(); }));
  // The first message came at 0 s and would end at 6 s; the second came at 5 s. Now, at 10 s, a
  // message can only be there if the second request restarted the six seconds, and it ends at 11
  // s.
  w.clock.advance(5s);
  EXPECT_TRUE(w.search->message());
  EXPECT_TRUE(w.search->dropDownShown());
  w.clock.advance(1s);
  EXPECT_FALSE(w.search->message());
  EXPECT_FALSE(w.search->dropDownShown());
}

TEST_F(LocationFix, TheMapChromeStyleOffersNoLocation) {
  FixWorld w(true);
  EXPECT_EQ(tk::findByKey(*w.search, "location-search/locate"), nullptr);
  // Called directly as well, because a hidden control alone would not show that the request is
  // refused: the source is supplied, yet the search must not become busy.
  w.search->useMyLocation();
  EXPECT_FALSE(w.search->busy());
}

}  // namespace
}  // namespace hv
