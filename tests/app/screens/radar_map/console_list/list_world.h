/*
 * Turns plain JSON fields into the answers a real console fetches over HTTP, then drives the list
 * built from that console with simulated clicks, hovers and wheel turns. The handlers read the
 * fields anew on each request, so a test changes alerts, storms or a status code first and calls
 * load() or loadStorms() after. ListWindow refers to the ListWorld it is given, so the world must
 * outlive the window. Input helpers finish by pumping the main loop, so a test can read the list
 * straight after them.
 */
#pragma once
// A radar console fed by a loopback backend whose alerts and storm cells the test writes, and a
// real window holding the console list in either look.
#include <gtkmm/container.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <nlohmann/json.hpp>

#include <memory>

#include "app/models/alerts/list_clock.h"
#include "app/screens/radar_map/console_list/console_list.h"
#include "app/theme/theme_host.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "toolkit/map/map_view.h"
#include "toolkit/platform/preference_store.h"

namespace hv::testing {

// Writes UTC with whole seconds, so any fraction of a second in the time is lost.
inline std::string iso(tk::TimePoint t) {
  const std::time_t s = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(t));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&s));
  return buf;
}

// An alert feature near Independence, KS.
inline nlohmann::json alertFeature(std::int64_t id, const std::string& event, const std::string& significance,
                                   tk::TimePoint issued, const std::string& severity = "Severe") {
  // The id shifts the latitude so that neighbouring alerts do not coincide: id 7 gives 37.27. The
  // shift repeats every 20 ids, so ids 1 and 21 share a polygon.
  const double lat = 37.2 + 0.01 * double(id % 20), lon = -95.7;
  // The phenomena code follows the significance and not the event text: any "W" is sent as TO.
  // Expiry is two hours after issue, so an alert issued three hours before the clock's time
  // arrives already expired.
  return {{"type", "Feature"},
          {"id", id},
          {"properties",
           {{"event", event},
            {"area", "Montgomery, KS"},
            {"office", "NWS Wichita KS"},
            {"significance", significance},
            {"phenomena", significance == "W" ? "TO" : significance == "A" ? "SV" : "FL"},
            {"severity", severity},
            {"issued_at", iso(issued)},
            {"expires", iso(issued + std::chrono::hours(2))}}},
          {"geometry",
           {{"type", "Polygon"},
            {"coordinates", {{{lon - 0.1, lat - 0.1}, {lon + 0.1, lat - 0.1}, {lon + 0.1, lat + 0.1}, {lon - 0.1, lat - 0.1}}}}}}};
}

// An empty optional leaves its key out instead of sending null. Without a speed there is no
// bearing either, as both are set together.
inline nlohmann::json cellFeature(std::int64_t id, std::optional<double> severe, std::optional<double> tor,
                                  std::optional<double> speedKmh = 40) {
  nlohmann::json p = {{"kind", "cell"}, {"storm_id", id}, {"lat", 37.2}, {"lon", -95.7}};
  if (severe) p["prob_severe"] = *severe;
  if (tor) p["prob_tor"] = *tor;
  if (speedKmh) p["speed_kmh"] = *speedKmh, p["bearing_deg"] = 45;
  return {{"type", "Feature"}, {"properties", p}, {"geometry", nullptr}};
}

// `n` cells, storm ids 1..n, each more severe than the one before.
inline nlohmann::json cells(int n) {
  // Starting from an explicit array makes zero cells serialize as [] and not as null.
  nlohmann::json features = nlohmann::json::array();
  // Severity climbs by 0.31 a cell up to 99.82 at cell 322; cell 323 wraps to about 0.13, so the
  // rising order holds up to 322 cells.
  for (int i = 1; i <= n; ++i) features.push_back(cellFeature(i, std::fmod(i * 0.31, 100.0), 0));
  return {{"type", "FeatureCollection"}, {"feed_age_seconds", 60}, {"features", features}};
}

// The handlers and the list clock hold pointers into this object, so it has to stay where it was
// built. Members are destroyed in reverse order, which lets the console go before the preferences,
// clock and server it was given.
struct ListWorld {
  LoopbackServer server;
  // Starts on a whole second so that times derived from it in whole seconds pass through iso()
  // unchanged.
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  tk::MemoryPreferenceStore prefs;
  nlohmann::json alerts = {{"type", "FeatureCollection"}, {"features", nlohmann::json::array()}};
  int alertStatus = 200;
  nlohmann::json storms = cells(0);
  int stormStatus = 200;
  std::unique_ptr<RadarConsole> console;
  std::unique_ptr<tk::map::MapView> camera;

  ListWorld() {
    // GTK is started before the camera is created, and both routes are registered before the
    // console learns the server's address.
    ensureGtk();
    setListClock([c = &clock] { return c->now(); });
    server.on("/alerts/in-bounds", [this](SoupServerMessage* m) { reply(m, alertStatus, alerts.dump()); });
    server.on("/storms/active/geojson", [this](SoupServerMessage* m) { reply(m, stormStatus, storms.dump()); });
    console = std::make_unique<RadarConsole>(server.base(), clock, &prefs);
    camera = std::make_unique<tk::map::MapView>(clock);
  }
  // The list clock's callable points at this object's clock, so it is cleared here; left in place,
  // it would read a destroyed clock in the next test.
  ~ListWorld() {
    console->dispose();
    setListClock(nullptr);
  }
  // Without an issue time the alert is five minutes old by the manual clock and has 1 h 55 min
  // left. It reaches the console at the next refresh.
  void addAlert(std::int64_t id, const std::string& event, const std::string& significance,
                std::optional<tk::TimePoint> issued = std::nullopt) {
    alerts["features"].push_back(alertFeature(id, event, significance, issued.value_or(clock.now() - std::chrono::minutes(5))));
  }
  // The view over Independence, KS at zoom 8, and one refresh of the console's feeds.
  void load() {
    // The camera comes first because loadStorms() dereferences the console's view bounds.
    console->onCameraChanged(tk::map::Camera{{37.2242, -95.7083}, 8, 800, 600});
    auto t = console->refresh();
    t.start();
    // A failed ASSERT leaves this function alone: the storms are then not loaded, but the calling
    // test runs on.
    ASSERT_TRUE(pumpUntil([&] { return t.done(); }));
    loadStorms();
  }
  void loadStorms() {
    if (!console->storms().enabled()) return;
    auto s = console->storms().load(*console->viewBounds());
    s.start();
    ASSERT_TRUE(pumpUntil([&] { return s.done(); }));
    for (int i = 0; i < 5; ++i) pump();
  }
};

// The console list's slot in a real window, in the given look.
struct ListWindow {
  ListWorld& world;
  std::unique_ptr<Gtk::Window> window;
  int width;

  ListWindow(ListWorld& w, bool classic, bool compact = false, int width = 340, int height = 720,
             ConsoleListHooks hooks = {})
      : world(w), width(width) {
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(width, height);
    MapSlotArgs args{*w.console, *w.camera};
    args.compact = compact;
    // The builder captures args and hooks by value because the host may call it again after this
    // constructor has returned. The host is managed, so the window owns it once added.
    auto* host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = HvThemeChoice::dark, .classic = classic},
        [args, hooks](tk::Rebuild&, const HvPalette&) { return buildConsoleList(args, hooks); });
    window->add(*host);
    window->show_all();
    settle();
  }
  // Hides the window and pumps once while its widgets still exist, so the pending work of hiding
  // runs before they are destroyed.
  ~ListWindow() {
    window->hide();
    pump();
  }
  // A fixed ten pumps, not a wait for a condition; work of unknown length, such as a load, needs
  // pumpUntil.
  void settle() {
    for (int i = 0; i < 10; ++i) pump();
  }
  Gtk::Widget* byKey(std::string_view key) { return tk::findByKey(*window, key); }
  // Needs the list to be built already, since the result of the lookup and cast is dereferenced.
  ConsoleList& list() { return *dynamic_cast<ConsoleList*>(byKey("map-console-list")); }
  // The texts the list shows, in order, visible ones only.
  std::vector<std::string> texts(Gtk::Widget* root = nullptr) {
    std::vector<std::string> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      // Stopping at a hidden widget also skips everything below it. Text that is merely scrolled
      // out of view still counts.
      if (!w.get_visible()) return;
      if (auto* t = dynamic_cast<tk::Text*>(&w)) out.push_back(t->text());
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* ch : c->get_children()) walk(*ch);
    };
    walk(root ? *root : static_cast<Gtk::Widget&>(list()));
    return out;
  }
  bool shows(const std::string& text) {
    for (const auto& t : texts())
      if (t == text) return true;
    return false;
  }
  void click(std::string_view key) {
    Gtk::Widget* w = byKey(key);
    ASSERT_NE(w, nullptr) << key;
    // The centre of the part its ancestors leave visible (sideways rows scroll).
    int x0 = 0, y0 = 0;
    w->translate_coordinates(*window, 0, 0, x0, y0);
    int x1 = x0 + w->get_allocated_width(), y1 = y0 + w->get_allocated_height();
    // Narrows the rectangle to its overlap with each ancestor. A chip spanning x 300 to 420 in a
    // row that ends at 340 keeps 300 to 340, and the click lands at 320.
    for (Gtk::Widget* p = w->get_parent(); p && p != window.get(); p = p->get_parent()) {
      int px = 0, py = 0;
      p->translate_coordinates(*window, 0, 0, px, py);
      x0 = std::max(x0, px), y0 = std::max(y0, py);
      x1 = std::min(x1, px + p->get_allocated_width()), y1 = std::min(y1, py + p->get_allocated_height());
    }
    ASSERT_LT(x0, x1) << key << " is scrolled out of view";
    const int x = (x0 + x1) / 2, y = (y0 + y1) / 2;
    window->present();
    pump();
    auto gdkw = window->get_window();
    // A button acts on a press followed by a release, so both are sent at the same point.
    gdk_test_simulate_button(gdkw->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(gdkw->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    settle();
  }
  // The pointer entering or leaving a widget, as GTK delivers it.
  void cross(Gtk::Widget& w, bool in) {
    GdkEvent* e = gdk_event_new(in ? GDK_ENTER_NOTIFY : GDK_LEAVE_NOTIFY);
    // gdk_event_free drops a reference to the event's window, so one is taken here; without it the
    // widget's own window would be released too early.
    e->crossing.window = GDK_WINDOW(g_object_ref(w.get_window()->gobj()));
    e->crossing.detail = GDK_NOTIFY_ANCESTOR;
    e->crossing.mode = GDK_CROSSING_NORMAL;
    gtk_widget_event(w.gobj(), e);
    gdk_event_free(e);
    settle();
  }
  // A turn of the mouse wheel over a widget.
  void wheel(Gtk::Widget& w, GdkScrollDirection direction, int turns) {
    // The events go straight to this widget and do not bubble to its parents, so pass the widget
    // that handles scrolling. All turns are sent before the loop is pumped.
    for (int i = 0; i < turns; ++i) {
      GdkEvent* e = gdk_event_new(GDK_SCROLL);
      e->scroll.window = GDK_WINDOW(g_object_ref(w.get_window()->gobj()));
      e->scroll.direction = direction;
      gtk_widget_event(w.gobj(), e);
      gdk_event_free(e);
    }
    settle();
  }
  Snapshot snap() {
    settle();
    return Snapshot(*window);
  }
};

}  // namespace hv::testing
