// The conditions screen in a real window against the in-process devserver on a manual clock: the
// device place found or not, its blocks, the narrow and wide layouts, and how often the
// conditions here are asked for while the screen is shown (and not at all once it is gone).
#include "app/screens/conditions/conditions_screen.h"

#include <gtkmm/window.h>

#include "app/data/gps/device_location.h"
#include "app/refresh/controls.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "app/state/places/my_location.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/theme_host.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/pump_until.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::near;
using testing::Snapshot;

TEST(ConditionsPositionLine, StatusesInOrderAndTheAgeOfTheLastFetch) {
  const auto now = testing::utc("2024-04-26T22:05:00Z");
  const HvLatLng at{38.5, -96.5};
  struct Case {
    bool loading, hasConditions;
    std::optional<tk::Duration> ago;
    bool failed;
    std::string want;
  } cases[] = {
      {true, false, std::nullopt, false, "38.500, -96.500 · Updating"},
      {true, false, 10min, true, "38.500, -96.500 · Updating"},
      // A fetch running with earlier conditions on show keeps the age.
      {true, true, 5min, false, "38.500, -96.500 · Updated 5m ago"},
      {false, false, std::nullopt, false, "38.500, -96.500 · Not updated yet"},
      {false, true, 59s, false, "38.500, -96.500 · Updated just now"},
      {false, true, 60s, false, "38.500, -96.500 · Updated 1m ago"},
      {false, true, 86399s, false, "38.500, -96.500 · Updated 23h ago"},
      {false, true, 86400s, false, "38.500, -96.500 · Updated 1d ago"},
      {false, false, 2h, true, "38.500, -96.500 · Updated 2h ago, last try failed"},
  };
  for (const auto& c : cases) {
    std::optional<tk::TimePoint> last;
    if (c.ago) last = now - *c.ago;
    EXPECT_EQ(conditionsPositionLine(at, c.loading, c.hasConditions, last, c.failed, now), c.want);
  }
  EXPECT_EQ(conditionsPositionLine({41.6, -93.65}, false, false, now, false, now), "41.600, -93.650 · Updated just now");
}

// The Omaha scenario's places (Underwood has a tornado warning at 22:05Z), a device position the
// test sets, and the screen in a window of the given size.
struct ConditionsWorld {
  // `receiver`: the device place comes from a serial receiver (a scripted port) that the alerts
  // console watches too, so the place has alerts of its own.
  ConditionsWorld(int width, int height, bool receiver = false) {
    world.save({testing::underwood().copyWith(std::nullopt, true), testing::neola(), testing::omaha()});
    world.prefs.setString("hv.settings.v1", R"({"location_sharing":true})");
    world.settings.load();
    if (receiver) {
      serial = std::make_unique<HvSerialGps>(test::scriptedPorts(ports), world.clock);
      device = std::make_unique<HvDeviceLocation>(*serial, world.settings, world.clock);
    }
    alerts = receiver ? std::make_unique<AlertsConsole>(device.get(), world.places, world.ds.addresses().api, world.clock) : world.console();
    testing::run(alerts->start());
    world.clock.advance(60s);
    testing::run(alerts->refresh());
    world.clock.advance(6min);
    testing::run(alerts->refresh());
    mine = std::make_unique<MyLocation>(receiver ? HvDevicePosition::of(*device)
                                                 : HvDevicePosition{[this] { return point; },
                                                                    [this](std::function<void()> fn) { return moved.listen(std::move(fn)); },
                                                                    [this] { ++locates; }},
                                        world.places, world.settings);
    here = std::make_unique<HereConditions>(*mine, world.clock, world.ds.addresses().api);
    radar = std::make_unique<RadarConsole>(world.ds.addresses().api, world.clock, &radarPrefs);
    radar->setRadarServices(world.ds.addresses().radarTiles, world.ds.addresses().level2);
    tk::testing::ensureGtk();
    host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = HvThemeChoice::dark, .classic = false},
                                         [this](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
                                           slot = tk::column(0);
                                           screen = Gtk::make_managed<ConditionsScreen>(ConditionsScreenInputs{
                                               .here = *here,
                                               .alerts = *alerts,
                                               .radar = *radar,
                                               .showPlace = [this](const SavedLocation& p) { shownPlace = p.name; },
                                               .onMenu = [this] { ++menus; },
                                               .clock = &world.clock});
                                           slot->pack_start(*screen, true, true);
                                           return slot;
                                         });
    win.move(0, 0);
    win.set_default_size(width, height);
    win.add(*host);
    win.show_all();
    EXPECT_TRUE(until([&] { return screen && screen->layouts() > 0 && screen->wide() == ConditionsScreen::wideFor(width, height); }));
    settle();
  }
  ~ConditionsWorld() {
    win.hide();
    settle();
    here->dispose();
    radar->dispose();
    alerts->dispose();
    if (device) device->dispose();
  }
  template <class Pred>
  bool until(Pred p, int ms = 60000) {
    return testing::pumpUntil(p, std::chrono::milliseconds(ms));
  }
  // Lets replies and idles run, then lays the window out at once (the frame clock may run late
  // on a loaded machine).
  void settle() {
    until([] { return false; }, 150);
    tk::testing::pump();
  }
  void placeAt(HvLatLng p) {
    point = p;
    moved.notify();
  }
  // Takes the screen away, as choosing another destination does.
  void leaveScreen() {
    slot->remove(*screen);
    delete screen;
    screen = nullptr;
    settle();
  }
  Gtk::Widget* byKey(const std::string& key) { return tk::findByKey(win, key); }
  std::string textOf(const std::string& key) {
    auto* t = dynamic_cast<tk::Text*>(byKey(key));
    return t ? t->text() : "<missing " + key + ">";
  }
  bool shows(const std::string& key) {
    auto* w = byKey(key);
    return w && w->is_visible() && w->get_mapped();
  }
  Gdk::Rectangle boxOf(Gtk::Widget& w) {
    int x = 0, y = 0;
    w.translate_coordinates(*screen, 0, 0, x, y);
    return Gdk::Rectangle(x, y, w.get_allocated_width(), w.get_allocated_height());
  }
  std::size_t weatherAsks() const {
    std::size_t n = 0;
    for (const auto& r : world.ds.requests()) n += r.path == "/weather";
    return n;
  }

  testing::FeedWorld world;
  test::FakePorts* ports = nullptr;
  std::unique_ptr<HvSerialGps> serial;
  std::unique_ptr<HvDeviceLocation> device;
  tk::MemoryPreferenceStore radarPrefs;
  tk::Notifier moved;
  std::optional<HvLatLng> point;
  int locates = 0, menus = 0;
  std::unique_ptr<AlertsConsole> alerts;
  std::unique_ptr<MyLocation> mine;
  std::unique_ptr<HereConditions> here;
  std::unique_ptr<RadarConsole> radar;
  Gtk::Window win;
  HvThemeHost* host = nullptr;
  ConditionsScreen* screen = nullptr;
  Gtk::Box* slot = nullptr;
  std::string shownPlace;
};

TEST(ConditionsScreenWindow, NarrowUnlessBothLimitsHold) {
  struct Size {
    int width, height;
    bool wide;
  } sizes[] = {{1000, 500, false}, {899, 800, false}, {900, 600, true}};
  for (const auto& s : sizes) {
    ConditionsWorld w(s.width, s.height);
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    EXPECT_EQ(w.screen->wide(), s.wide);
    // Only the narrow layout opens the drawer from its header.
    EXPECT_EQ(w.shows("conditions-menu"), !s.wide);
    if (!s.wide) {
      dynamic_cast<tk::Surface*>(w.byKey("conditions-menu"))->activate();
      EXPECT_EQ(w.menus, 1);
    }
  }
}

TEST(ConditionsScreenWindow, FindsThePlaceThenShowsItsBlocksInBothSizes) {
  struct Size {
    int width, height;
  } sizes[] = {{1280, 720}, {400, 800}};
  for (const auto& s : sizes) {
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    SCOPED_TRACE(size);
    ConditionsWorld w(s.width, s.height);
    const auto& p = RefreshTheme::of(*w.screen);
    // No position yet: only the search for one, and nothing asked.
    ASSERT_TRUE(w.shows("conditions-finding"));
    EXPECT_EQ(w.textOf("conditions-finding"), "Finding where you are");
    EXPECT_FALSE(w.byKey("conditions-position"));
    EXPECT_EQ(w.locates, 1);
    EXPECT_EQ(w.weatherAsks(), 0u);
    {
      Snapshot shot(*w.screen);
      shot.save("conditions-finding-" + size);
      auto* finding = w.byKey("conditions-finding");
      const auto box = w.boxOf(*finding);
      // Centred on the screen, on the screen's surface.
      EXPECT_NEAR(box.get_x() + box.get_width() / 2, w.screen->get_allocated_width() / 2, 2);
      EXPECT_TRUE(near(shot.at(4, s.height - 4), p.surface, 2));
    }

    // Ames: the first fix fetches at once.
    w.placeAt({42.0308, -93.6319});
    ASSERT_TRUE(w.until([&] { return w.shows("place-now"); }, 10000)) << "conditions shown";
    w.settle();
    EXPECT_EQ(w.weatherAsks(), 1u);
    EXPECT_FALSE(w.byKey("conditions-finding"));
    EXPECT_EQ(w.textOf("conditions-position"), "42.031, -93.632 · Updated just now");
    // Underwood's tornado warning is not where the device is.
    EXPECT_EQ(w.textOf("conditions-no-alerts"), "No active alerts where you are");
    EXPECT_FALSE(w.byKey("place-alert-0"));
    EXPECT_TRUE(w.byKey("place-map-card"));
    EXPECT_TRUE(w.byKey("place-now-0"));
    // The column is capped at 640 and centred.
    // Measured once laid out: the blocks come in after the place, and a busy machine may not
    // have allocated them yet.
    auto* position = w.byKey("conditions-position");
    ASSERT_TRUE(position);
    ASSERT_TRUE(w.until([&] { return position->get_mapped() && position->get_allocated_width() > 1; }));
    const auto line = w.boxOf(*position);
    const int side = std::max(0, (s.width - 640) / 2);
    EXPECT_NEAR(line.get_x(), side + 20, 2) << "the list starts 20 in from its column";

    // The map card opens the device place on the map.
    dynamic_cast<tk::Surface*>(w.byKey("place-open-on-map"))->activate();
    EXPECT_EQ(w.shownPlace, "My location");

    w.settle();
    Snapshot shot(*w.screen);
    shot.save("conditions-" + size);
    // The pill of "Open on map" in the palette's primary colour, at its left end.
    auto* open = w.byKey("place-open-on-map");
    const auto pill = w.boxOf(*open);
    if (pill.get_y() + pill.get_height() < s.height) {
      EXPECT_TRUE(near(shot.at(pill.get_x() + 6, pill.get_y() + pill.get_height() / 2), p.primary, 8));
    }
    EXPECT_TRUE(near(shot.at(s.width - 4, s.height - 4), p.surface, 2));
  }
}

// A receiver's fix near Underwood, inside the tornado warning: the warning is listed as the
// device place's own, one row read as one item.
TEST(ConditionsScreenWindow, TheDevicePlacesOwnAlertsAreListed) {
  ConditionsWorld w(400, 800, true);
  EXPECT_TRUE(w.shows("conditions-finding"));
  w.device->useSerialPort("/dev/ttyUSB0", 4800);
  w.settle();
  test::feed(w.ports, test::sentence("GPGGA,1,4123.250,N,09541.000,W,1,08,0.9,345.4,M,46.9,M,,"));
  ASSERT_TRUE(w.until([&] { return w.byKey("place-alert-0") != nullptr; }, 10000)) << w.textOf("conditions-position");
  EXPECT_EQ(w.textOf("place-alert-0"), "Tornado Warning");
  EXPECT_EQ(w.textOf("place-alert-until-0").rfind("Until ", 0), 0u) << w.textOf("place-alert-until-0");
  EXPECT_FALSE(w.byKey("conditions-no-alerts"));
  EXPECT_EQ(w.textOf("conditions-position").rfind("41.388, -95.683 · ", 0), 0u) << w.textOf("conditions-position");
  w.settle();
  Snapshot(*w.screen).save("conditions-alert-400x800");
}

TEST(ConditionsScreenWindow, AsksAtMostEveryFiveMinutesWhileShownAndNoneAfterLeaving) {
  ConditionsWorld w(1280, 720);
  w.placeAt({42.0308, -93.6319});
  ASSERT_TRUE(w.until([&] { return w.weatherAsks() == 1u && w.shows("place-now"); }, 10000));
  w.world.clock.advance(299s);
  w.settle();
  EXPECT_EQ(w.weatherAsks(), 1u);
  w.world.clock.advance(1s);
  ASSERT_TRUE(w.until([&] { return w.weatherAsks() == 2u && !w.here->loading(); }));

  // A failed fetch keeps the reading and says so.
  w.world.ds.faults().set("/weather", {.status = 503});
  w.world.clock.advance(300s);
  ASSERT_TRUE(w.until([&] { return w.weatherAsks() == 3u && !w.here->loading(); }));
  ASSERT_TRUE(w.until([&] { return w.textOf("conditions-position") == "42.031, -93.632 · Updated just now, last try failed"; }))
      << w.textOf("conditions-position");
  EXPECT_TRUE(w.byKey("place-now"));

  w.leaveScreen();
  EXPECT_FALSE(w.here->visiting());
  w.world.clock.advance(900s);
  w.settle();
  EXPECT_EQ(w.weatherAsks(), 3u);
  w.world.ds.faults().clear();
}

}  // namespace
}  // namespace hv
