/*
 * Builds the places screen over one shared feed world, so that tests can drive it by widget key
 * and read back what it shows. The world's clock and saved places feed the consoles, the consoles
 * feed the screen, and the screen's callbacks write into plain fields that a test can check.
 * Construction runs in a fixed order: save places, step the clock through the alert refreshes,
 * build the consoles, then open the window and wait for its layout. After that, the helpers that
 * tap or resize let the main loop settle before they return, so a test can look at the result at
 * once.
 */
#pragma once
// The places screen in a real window against the in-process devserver's Omaha scenario at 22:05Z,
// read in America/Chicago: Underwood (primary), Neola and Omaha.
#include <gtkmm/window.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/screens/locations/locations_screen.h"
#include "app/state/radar/radar_console.h"
#include "app/state/settings_console/settings_console.h"
#include "app/state/weather/conditions_console.h"
#include "app/theme/theme_host.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/pump_until.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/platform/secure_store.h"

namespace hv::testing {

// Read before any zone is: every time the tests show is Omaha's.
[[maybe_unused]] inline const bool kChicago = (setenv("TZ", "America/Chicago", 1), tzset(), true);

// A test of the places screens in the classic (true) or the refreshed (false) look.
struct PlacesLooks : ::testing::TestWithParam<bool> {
  bool classic() const { return GetParam(); }
  std::string look() const { return classic() ? "classic" : "refreshed"; }
};

// The settings console the detail's alert level card reads, over a feed world's services.
struct PlaceSettings {
  PlaceSettings(FeedWorld& w, AlertsConsole& alerts)
      : auth(secrets, w.prefs, w.clock),
        serial(test::scriptedPorts(ports), w.clock),
        device(serial, w.settings, w.clock),
        diagnostics({.prefs = [&w]() -> tk::PreferenceStore& { return w.prefs; }, .clock = &w.clock}),
        console(SettingsConsoleServices{alerts, auth, device, serial, diagnostics, w.places, w.settings, nullptr, w.clock}) {}
  // Runs before the members are destroyed, so the console lets go while the services it was given
  // still exist.
  ~PlaceSettings() { console.dispose(); }
  tk::MemorySecureStore secrets;
  HvAuth auth;
  // Declared ahead of serial because members initialize in declaration order: the null is written
  // first, then scriptedPorts(ports) runs. Placed after serial, the null would overwrite whatever
  // that call had stored.
  test::FakePorts* ports = nullptr;
  HvSerialGps serial;
  HvDeviceLocation device;
  HvDiagnostics diagnostics;
  // Last, since it is built from auth, device, serial and diagnostics, and so is also destroyed
  // before them.
  SettingsConsole console;
};

// A test's whole setup. Without `full`, radar and conditions stay null and the screen gets null
// pointers for them; settings is likewise null without `withSettings`.
struct PlacesWorld {
  // `full`: the detail also gets the radar console (forecasts, cells, the map card's radar) and
  // the conditions console, both on the devserver. `withSettings`: and the settings console.
  explicit PlacesWorld(bool classic, int width = 1280, int height = 720, bool full = false, bool withSettings = false) {
    using namespace std::chrono_literals;
    world.save({underwood().copyWith(std::nullopt, true), neola(), omaha()});
    alerts = world.console();
    run(alerts->start());
    // Each step is followed by a refresh at the new time. The two add up to seven minutes, so
    // ending at 22:05Z means starting at 21:58Z and refreshing at 21:59Z on the way.
    world.clock.advance(60s);  // the scenario's tornado warning
    run(alerts->refresh());
    world.clock.advance(6min);  // 22:05Z
    run(alerts->refresh());
    console = std::make_unique<LocationsConsole>(
        world.places,
        LocationsConsole::Feeds{.hasAlerts = [this](const SavedLocation& p) { return !alerts->alertsFor(p.id).empty(); },
                                .changes = {[this](std::function<void()> fn) { return alerts->listen(std::move(fn)); }},
                                .conditions = [this](std::int64_t id) -> std::optional<HvConditions> {
                                  // Looked up on each call, because the conditions console is
                                  // created after this one, and only for `full`. Until then every
                                  // place reports no conditions.
                                  return conditions ? conditions->conditionsFor(id) : std::nullopt;
                                }},
        world.clock);
    if (full) {
      radar = std::make_unique<RadarConsole>(world.ds.addresses().api, world.clock, &radarPrefs);
      radar->setRadarServices(world.ds.addresses().radarTiles, world.ds.addresses().level2);
      conditions = std::make_unique<ConditionsConsole>(world.places, world.clock, world.ds.addresses().api);
      run(conditions->refresh());
    }
    // Needs alerts, which the settings console takes by reference.
    if (withSettings) settings = std::make_unique<PlaceSettings>(world, *alerts);
    ensureGtk();
    host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = HvThemeChoice::dark, .classic = classic},
                                         [this](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
                                           // Reassigned whenever the host runs this builder, so
                                           // screen refers to the latest build. Tests should read
                                           // it afresh rather than keep a copy across a rebuild.
                                           screen = Gtk::make_managed<LocationsScreen>(LocationsScreenInputs{
                                               .places = *console,
                                               .alerts = *alerts,
                                               .settings = settings ? &settings->console : nullptr,
                                               .showOnMap = [this](const SavedLocation& p) { shownOnMap = p.name; },
                                               .onAdd = [this] { ++adds; },
                                               .conditions = conditions.get(),
                                               .radar = radar.get(),
                                               .clock = &world.clock});
                                           return screen;
                                         });
    win.move(0, 0);
    win.set_default_size(width, height);
    win.add(*host);
    win.show_all();
    // A first layout alone is not enough: the screen must also have picked the wide or narrow form
    // that wideFor gives for the requested size. A timeout is recorded as a failure but does not
    // stop the constructor.
    EXPECT_TRUE(until([&] { return screen && screen->layouts() > 0 && screen->wide() == LocationsScreen::wideFor(width, height); }));
    settle();
  }
  ~PlacesWorld() {
    // The window is hidden and pending events are handled while the consoles still work; only then
    // are conditions and radar disposed. The settings console is disposed by its own holder.
    win.hide();
    pump();
    if (conditions) conditions->dispose();
    if (radar) radar->dispose();
  }
  template <class Pred>
  bool until(Pred p, int ms = 60000) {
    return pumpUntil(p, std::chrono::milliseconds(ms));
  }
  // Lets replies and idles run, then lays the window out at once (the frame clock may run late
  // on a loaded machine).
  void settle() {
    // The predicate never holds, so this keeps the loop turning for the full 120 ms instead of
    // ending early.
    until([] { return false; }, 120);
    pump();
  }
  void resize(int w, int h) {
    win.resize(w, h);
    settle();
  }
  Gtk::Widget* byKey(const std::string& key) { return tk::findByKey(win, key); }
  std::string textOf(const std::string& key) {
    auto* t = dynamic_cast<tk::Text*>(byKey(key));
    // A missing key, or a widget that isn't a tk::Text, gives a readable marker such as "<missing
    // title>", so a comparison fails with the key in its message.
    return t ? t->text() : "<missing " + key + ">";
  }
  bool shows(const std::string& key) {
    auto* w = byKey(key);
    // Mapped is checked too, since a widget can be marked visible and still not be on display,
    // like a page of a Gtk::Stack that isn't the current one.
    return w && w->is_visible() && w->get_mapped();
  }
  void tap(const std::string& key) {
    auto* s = dynamic_cast<tk::Surface*>(byKey(key));
    // Ends only this helper; the calling test goes on with the failure recorded.
    ASSERT_TRUE(s) << key;
    // Activates the surface directly, with no pointer event, so it also works on one that is
    // scrolled out of view or covered.
    s->activate();
    settle();
  }
  // Where a widget lies in the screen.
  Gdk::Rectangle boxOf(Gtk::Widget& w) {
    int x = 0, y = 0;
    // x and y stay 0 if the two widgets share no ancestor or aren't realized, so a box at the
    // origin may mean that no position was found.
    w.translate_coordinates(*screen, 0, 0, x, y);
    return Gdk::Rectangle(x, y, w.get_allocated_width(), w.get_allocated_height());
  }
  std::string keys() {
    int ww = 0, wh = 0;
    win.get_size(ww, wh);
    std::string out = "window " + std::to_string(ww) + "x" + std::to_string(wh) + " screen " +
                      std::to_string(screen->get_allocated_width()) + "x" + std::to_string(screen->get_allocated_height()) +
                      " layouts " + std::to_string(screen->layouts()) + ": ";
    // The empty prefix matches every key. Meant for failure messages: a line like "window 1280x720
    // screen 1280x720 layouts 2: " followed by the keys, with "?" for a widget that has no
    // semantics.
    for (auto* k : tk::findAllWithKeyPrefix(win, "")) out += tk::semanticsOf(*k) ? tk::semanticsOf(*k)->key + " " : "? ";
    return out;
  }
  // The order in the places store, not the order of the rows on screen.
  std::vector<std::string> order() {
    std::vector<std::string> names;
    for (const auto& p : world.places.items()) names.push_back(p.name);
    return names;
  }

  // Members are destroyed from the bottom up: the window and its widgets go first, then the
  // consoles they point to, and last this world, whose clock, places and services the consoles
  // use.
  FeedWorld world;
  // Above radar, which holds a pointer to it.
  tk::MemoryPreferenceStore radarPrefs;
  std::unique_ptr<RadarConsole> radar;
  std::unique_ptr<ConditionsConsole> conditions;
  std::unique_ptr<AlertsConsole> alerts;
  std::unique_ptr<LocationsConsole> console;
  std::unique_ptr<PlaceSettings> settings;
  Gtk::Window win;
  HvThemeHost* host = nullptr;
  LocationsScreen* screen = nullptr;
  // Name of the last place sent to the map; empty until that happens.
  std::string shownOnMap;
  int adds = 0;
};

}  // namespace hv::testing
