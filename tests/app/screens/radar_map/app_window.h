#pragma once
// The application in a real window against the in-process devserver on a manual clock, in a
// given size and look: the map tests wait on its first answers and read what it draws.
#include <gtest/gtest.h>
#include <glibmm/main.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/data/account/auth.h"
#include "app/data/api/api.h"
#include "app/data/basemap/basemap_provider.h"
#include "app/data/level2/level2_fetch.h"
#include "app/data/basemap/basemap_store.h"
#include "app/data/map_memory/map_memory.h"
#include "app/screens/radar_map/radar_map_screen.h"
#include "app/screens/root/halvane_app.h"
#include "app/state/root/start_up.h"
#include "app/widgets/map/map_chrome.h"
#include "app/widgets/shell_chrome.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/app/widgets/shell_fixture.h"
#include "toolkit/map/http_fetch.h"
#include "toolkit/map/map_view.h"

namespace hv::testing {

// What differs from the plain window: the map's other services on the devserver too, and where
// the map opens.
struct AppWindowSetup {
  // The radar tiles, the Level II host and broker (read from the environment when the
  // application is made) and the basemap's tiles (a store of their own) are the devserver's,
  // not only its API.
  bool allServices = false;
  // The view the map remembers, so that it opens there.
  std::optional<std::pair<HvLatLng, double>> view;
  // Spotter photos from the devserver's photo origin (read when the application is made).
  bool photos = false;
  // The application's lifecycle, as the desktop shell would report it (none: always resumed).
  tk::desktop::AppLifecycle* lifecycle = nullptr;
  // Signed in as this devserver account: its tokens in the secret store when the application starts.
  std::optional<int> account;
  // The saved places the application starts with.
  std::vector<SavedLocation> places{underwood()};
  // The photo picker, made for the window the application is shown in.
  std::function<std::shared_ptr<tk::desktop::FileSelector>(GtkWidget*)> fileSelector;
  // A header bar as the window's title bar, as the runner gives it under GNOME Shell and Wayland:
  // the size asked for is then the shell's, under the bar.
  bool headerBar = false;
};

// Where the map's camera puts a point, in window pixels.
inline std::pair<int, int> onWindow(Gtk::Window& window, tk::map::MapView& view, tk::map::LatLng p) {
  int mx = 0, my = 0;
  gtk_widget_translate_coordinates(view.widget(), GTK_WIDGET(window.gobj()), 0, 0, &mx, &my);
  const auto at = view.camera().project(p);
  return {mx + int(std::floor(at.x)), my + int(std::floor(at.y))};
}

// A widget's rectangle in window pixels.
struct WidgetBox {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
};

struct AppWindow {
  FeedWorld world;
  tk::MemorySecureStore secrets;
  HvDiagnostics diagnostics;
  HvSerialGps serial{std::make_unique<test::FakePorts>(), world.clock};
  Gtk::Window window;
  HalvaneApp* app = nullptr;

  AppWindow(int w, int h, bool classic, AppWindowSetup setup = {}) {
    g_setenv(BasemapPrefetch::kTestModeVariable, "1", TRUE);
    std::shared_ptr<OfflineFirstTileProvider> tiles;
    if (setup.allServices) {
      for (const auto& [name, value] : world.ds.addresses().assignments()) {
        if (name == "HV_RADAR_TILES_BASE" || name == "HV_LEVEL2_BASE" || name == "HV_BROKER_URL") {
          g_setenv(name.c_str(), value.c_str(), TRUE);
          set_.push_back(name);
        }
      }
      char dir[] = "/tmp/hv-app-window-tiles-XXXXXX";
      tileDir_ = mkdtemp(dir);
      const std::string address = world.ds.addresses().basemapTemplate;
      auto store = std::make_shared<BasemapStore>(
          address, [root = tileDir_](std::string&) { return std::optional<std::filesystem::path>(root); });
      tiles = std::make_shared<OfflineFirstTileProvider>(store, address, tk::map::makeSoupFetch("halvane-test"));
      // The basemap's styles, from the asset folder as the application's start names it.
      setShellAssetDir(std::filesystem::path(HV_SOURCE_DIR) / "assets");
    }
    if (setup.photos) {
      g_setenv("HV_PHOTO_ORIGIN", world.ds.addresses().photo.c_str(), TRUE);
      set_.push_back("HV_PHOTO_ORIGIN");
    }
    if (setup.view) MapMemory(&world.prefs).saveView(setup.view->first, setup.view->second);
    if (setup.account) {
      signedIn_ = true;
      const auto tokens = world.ds.signIn().mint(*setup.account);
      for (const auto& [key, value] :
           {std::pair{authkeys::kAccessToken, tokens["access_token"].get<std::string>()},
            std::pair{authkeys::kRefreshToken, tokens["refresh_token"].get<std::string>()},
            std::pair{authkeys::kExpiresAt, formatLocalExpiry(world.clock.now() + std::chrono::hours(1))}}) {
        EXPECT_TRUE(tk::runUntilDone(secrets.store(key, tk::Secret(value))).ok());
      }
    }
    ensureGtk();
    world.save(setup.places);
    storeLook(classic);
    HalvaneAppServices services{nullptr, serial, diagnostics, secrets, world.prefs, world.clock, setup.lifecycle, nullptr, {}};
    services.apiBase = world.ds.addresses().api;
    services.basemapTiles = std::move(tiles);
    if (setup.fileSelector) services.fileSelector = setup.fileSelector(GTK_WIDGET(window.gobj()));
    app = Gtk::make_managed<HalvaneApp>(std::move(services));
    // The look as stored above, in force from the first frame.
    app->shell().setInputs({.choice = HvThemeChoice::dark, .paletteName = RefreshPaletteName::halvane, .classic = classic});
    if (setup.headerBar) {
      auto* bar = Gtk::make_managed<Gtk::HeaderBar>();
      bar->set_title("Halvane");
      bar->set_show_close_button(true);
      window.set_titlebar(*bar);
    }
    window.add(*app);
    window.set_default_size(w, h);
    window.show_all();
    if (setup.headerBar) {
      EXPECT_TRUE(contentSized(w, h)) << "the shell never got " << w << "x" << h << " under the header bar";
      return;
    }
    for (int i = 0; i < 200 && (window.get_allocated_width() != w || window.get_allocated_height() != h); ++i)
      pump();
  }
  // The window resized so that the area the shell gives its screens (under a header bar, if any)
  // is w × h: the window's size less the shell's, measured while no resize is under way, is what
  // the bar (and any shadow) takes.
  bool contentSized(int w, int h) {
    auto& shell = app->shell();
    auto sized = [&] { return shell.get_allocated_width() == w && shell.get_allocated_height() == h; };
    for (int i = 0; i < 5; ++i) {
      world.settle(50);
      if (sized()) return true;
      int ww = 0, wh = 0;
      window.get_size(ww, wh);
      window.resize(w + ww - shell.get_allocated_width(), h + wh - shell.get_allocated_height());
      if (world.until(sized, 5000)) {
        world.settle(50);
        if (sized()) return true;
      }
    }
    return false;
  }
  // The look (dark, the product's palette, classic or refreshed) as the user's stored settings:
  // the application hands the shell the stored look on every change of the settings.
  void storeLook(bool classic) {
    const std::string key(HvSettings::kStoreKey);
    nlohmann::json doc = nlohmann::json::object();
    if (auto stored = world.prefs.getString(key)) doc = nlohmann::json::parse(*stored, nullptr, false);
    if (!doc.is_object()) doc = nlohmann::json::object();
    doc["classic_look"] = classic;
    doc["theme"] = "dark";
    doc["palette"] = "halvane";
    world.prefs.setString(key, doc.dump());
  }
  // The map's first answers: the national count the console asks for on its refresh tick,
  // once the start-up has started it.
  bool ready() {
    auto& radar = app->state().radar();
    if (!world.until([&] { return radar.started(); }, 60000)) return false;
    // A signed-in start asks for the spotter's standing; the clock moved while that request is
    // still on its way (a loaded machine) would cut it off.
    if (signedIn_) {
      const HvSpotterSession& spotter = app->state().spotter();
      auto asked = [&] {
        const auto& r = world.ds.requests();
        return std::any_of(r.begin(), r.end(), [](const auto& q) { return q.path == "/spotter/me"; });
      };
      if (!world.until([&] { return asked() && !spotter.refreshing(); }, 60000)) return false;
    }
    world.advance(RadarConsole::kRefreshEvery);
    return world.until([&] { return radar.nationalCount().has_value(); }, 60000);
  }
  // Signed in to Level II as the devserver's test account: the token and broker login the
  // account start hands the feeds, and the radar console told.
  void signInForLevel2() {
    const std::string token = world.ds.signIn().mint(4242)["access_token"];
    const std::string api = world.ds.addresses().api;
    Level2TokenSource tokens = [token]() -> tk::Task<std::optional<std::string>> { co_return token; };
    setLevel2TokenSource(tokens);
    setLevel2LoginSource(std::make_shared<Level2Credentials>(
        tokens, [api](std::string t) { return HvApi::level2AccountId(api, std::move(t)); }));
    app->state().radar().level2SignedIn = true;
  }
  // The keyed element laid out: the layouts place their elements just after GTK has laid the
  // window out, which a loaded machine may take a while to reach.
  bool placed(const char* key) {
    return world.until([&] { return laidOut(tk::findByKey(window, key)); }, 30000);
  }
  // Waits for a frame of the window begun after now, so that what changed before it is laid out.
  bool nextFrame() {
    GdkWindow* gdkw = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
    GdkFrameClock* clock = gdkw ? gdk_window_get_frame_clock(gdkw) : nullptr;
    if (!clock) return false;
    bool painted = false;
    const gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* p) { *p = true; }), &painted);
    gtk_widget_queue_draw(GTK_WIDGET(window.gobj()));
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
    const bool drawn = world.until([&] { return painted; }, 10000);
    g_signal_handler_disconnect(clock, id);
    return drawn;
  }
  // The storm cell of the radar's scan with an outline nearest `centre` (within 0.35°), if any.
  std::optional<HvStormCell> outlinedCellNear(tk::map::LatLng centre) {
    double best = 0.35;
    std::optional<HvStormCell> cell;
    for (const auto& s : app->state().radar().storms().scan().cells) {
      const double d = std::hypot(s.position.latitude - centre.lat, s.position.longitude - centre.lon);
      if (s.outline.size() >= 3 && d < best) best = d, cell = s;
    }
    return cell;
  }
  // The map screen's camera (the screen must be shown).
  tk::map::MapView& camera() {
    auto* screen = dynamic_cast<RadarMapScreen*>(tk::findByKey(window, "radar-map-screen"));
    EXPECT_NE(screen, nullptr);
    return screen->camera();
  }
  // Moves the camera to `centre` (again, should the start's own move land after it) and steps the
  // clock past the camera's quiet time until `loaded` holds.
  bool showAt(tk::map::LatLng centre, double zoom, const std::function<bool()>& loaded) {
    auto& view = camera();
    for (int i = 0; i < 20; ++i) {
      const auto at = view.camera().center;
      if (std::abs(at.lat - centre.lat) > 1e-3 || std::abs(at.lon - centre.lon) > 1e-3 || view.camera().zoom != zoom)
        view.moveTo(centre, zoom);
      world.advance(RadarConsole::kCameraQuiet);
      if (world.until(loaded, 1500)) return true;
    }
    return false;
  }
  // The rectangle of the keyed widget (zero when there is none).
  WidgetBox box(const char* key) {
    WidgetBox b;
    Gtk::Widget* w = tk::findByKey(window, key);
    if (!w) return b;
    w->translate_coordinates(window, 0, 0, b.x, b.y);
    b.w = w->get_allocated_width(), b.h = w->get_allocated_height();
    return b;
  }
  // Arrivals of the scenario's warnings out of the way: their dialog takes the pointer and keys.
  // One a loaded machine announces later (a sweep late with its answers) would stand over the
  // next tap, so from here on each is put aside as it comes, as its Dismiss button would.
  void dismissArrivals() {
    if (!puttingAside_) {
      puttingAside_ = true;
      lateArrivals_ = app->state().arrivals().listen([this] {
        lateDismiss_.disconnect();
        lateDismiss_ = Glib::signal_idle().connect([this] {
          auto& arrivals = app->state().arrivals();
          while (arrivals.current()) arrivals.dismiss();
          return false;
        });
      });
    }
    for (int i = 0; i < 10; ++i) {
      world.settle(300);
      Gtk::Widget* dismiss = tk::findByKey(window, "alert-arrival-dismiss");
      if (!dismiss || !dismiss->get_mapped()) return;
      int x = 0, y = 0;
      dismiss->translate_coordinates(window, dismiss->get_allocated_width() / 2, dismiss->get_allocated_height() / 2, x, y);
      window.present();
      gdk_test_simulate_button(window.get_window()->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
      gdk_test_simulate_button(window.get_window()->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    }
  }
  // The window as drawn once it has been laid out.
  std::unique_ptr<Snapshot> shot() {
    // A widget placed may still have children laid out for its last place (a loaded machine
    // runs the frame clock late): they are read off the picture's own layout.
    pump();
    auto s = std::make_unique<Snapshot>(window);
    for (int i = 0; i < 200 && s->blank(); ++i) {
      pump();
      s = std::make_unique<Snapshot>(window);
    }
    return s;
  }
  ~AppWindow() {
    lateArrivals_.reset();
    lateDismiss_.disconnect();
    window.hide();
    pump();
    for (const auto& name : set_) g_unsetenv(name.c_str());
    if (!tileDir_.empty()) {
      setShellAssetDir({});
      std::error_code ignored;
      std::filesystem::remove_all(tileDir_, ignored);
    }
  }

 private:
  std::vector<std::string> set_;
  bool signedIn_ = false;
  std::filesystem::path tileDir_;
  bool puttingAside_ = false;
  tk::Subscription lateArrivals_;
  sigc::connection lateDismiss_;
};

}  // namespace hv::testing
