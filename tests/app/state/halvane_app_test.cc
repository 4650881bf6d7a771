// The root view in a real window: the navigation shell on the root state's radar console, the
// scopes it carries and its named routes.
#include "app/screens/root/halvane_app.h"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/container.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include "app/screens/alerts/alerts_screen.h"
#include "app/screens/conditions/conditions_screen.h"
#include "app/screens/lightning/lightning_screen.h"
#include "app/screens/locations/locations_screen.h"
#include "app/screens/radar_map/radar_map_screen.h"
#include "app/screens/settings/settings_screen.h"
#include "app/state/radar/radar_console.h"
#include "app/state/root/start_up.h"
#include "app/widgets/shell_context.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/support/pump_until.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/time_limit.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

class HalvaneAppTest : public ::testing::Test {
 protected:
  HalvaneAppTest() {
    g_setenv(BasemapPrefetch::kTestModeVariable, "1", TRUE);
    tk::testing::ensureGtk();
    serial = std::make_unique<HvSerialGps>(std::make_unique<test::FakePorts>(), clock);
    app = Gtk::make_managed<HalvaneApp>(
        HalvaneAppServices{nullptr, *serial, diagnostics, secrets, prefs, clock, nullptr, nullptr, {}});
    window.add(*app);
    window.set_default_size(1280, 720);
    window.show_all();
    tk::testing::pump();
  }

  tk::ManualClock clock{std::chrono::system_clock::now()};
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  HvDiagnostics diagnostics;
  std::unique_ptr<HvSerialGps> serial;
  Gtk::Window window;
  HalvaneApp* app = nullptr;
};

TEST_F(HalvaneAppTest, CarriesItsRoutesAndScopesToThePagesBelow) {
  // Looked up from deep inside the shell, as a page would.
  auto* shell = HvShellScope::maybeOf(*app->shell().frame());
  ASSERT_NE(shell, nullptr);
  for (const char* route : {"/notifications", "/storm-center", "/storm-center/winter", "/storm-center/lsr"}) {
    EXPECT_TRUE(shell->canOpen(route)) << route;
    EXPECT_NE(app->generateRoute(route), nullptr) << route;
  }
  for (const char* route : {"/storm-center/", "/settings", "", "/notifications/x"}) {
    EXPECT_FALSE(shell->canOpen(route)) << route;
    EXPECT_EQ(app->generateRoute(route), nullptr) << route;
  }
  // The scopes carry the root state's own services.
  auto* auth = HvAuthScope::maybeOf(*app->shell().frame());
  auto* settings = HvSettingsScope::maybeOf(*app->shell().frame());
  auto* chase = HvChaseScope::maybeOf(*app->shell().frame());
  ASSERT_NE(auth, nullptr);
  ASSERT_NE(settings, nullptr);
  ASSERT_NE(chase, nullptr);
  EXPECT_EQ(&auth->service, &app->state().auth());
  EXPECT_EQ(&settings->service, &app->state().settings());
  EXPECT_EQ(&chase->service, &app->state().chase());
  EXPECT_NE(HvSpotterScope::maybeOf(*app->shell().frame()), nullptr);
  int told = 0;
  auto sub = settings->changed.listen([&] { ++told; });
  auto& prefs = app->state().settings();
  prefs.setThemeChoice(prefs.themeChoice() == HvThemeChoice::dark ? HvThemeChoice::light : HvThemeChoice::dark);
  EXPECT_EQ(told, 1) << "the scope passes on its service's notices";
}

// The shell's "Submitted reports" entry and a request to open a report's conversation lead to
// the real pages on the shell's navigator.
TEST_F(HalvaneAppTest, MyReportsAndAReportsConversationOpenOnTheShellsNavigator) {
  auto* spotter = HvSpotterScope::maybeOf(*app->shell().frame());
  ASSERT_TRUE(spotter && spotter->openInbox && spotter->openReport);
  spotter->openInbox();
  ASSERT_TRUE(testing::pumpUntil([&] {
    auto* page = tk::findByKey(window, "spotter-inbox-page");
    return page && page->get_mapped();
  }, std::chrono::seconds(60)));
  EXPECT_EQ(app->shell().navigator().depth(), 2u);
  app->shell().navigator().pop();
  app->state().spotter().requestReport("r-1");
  ASSERT_TRUE(testing::pumpUntil([&] {
    auto* page = tk::findByKey(window, "spotter-thread-screen");
    return page && page->get_mapped();
  }, std::chrono::seconds(60)));
}

TEST_F(HalvaneAppTest, RunsWhileTheRegionLookupAndTheGpuProbeNeverFinish) {
  // Both wait on the manual clock, which never moves here.
  tk::MemoryPreferenceStore diagnosticPrefs;
  HvDiagnostics waiting({.prefs = [&]() -> tk::PreferenceStore& { return diagnosticPrefs; },
                         .lookup = [this](tk::HttpClient*, tk::Duration) -> tk::Task<std::optional<std::string>> {
                           co_await tk::sleep(clock, std::chrono::hours(24));
                           co_return "US";
                         },
                         .clock = &clock});
  Level2TierSession tier;
  auto beside = startBesideRootView(
      waiting,
      [this]() -> tk::Task<GpuProbeResult> {
        co_await tk::sleep(clock, std::chrono::hours(24));
        co_return GpuProbeResult{.outcome = GpuProbeOutcome::passed, .detail = "never"};
      },
      tier);
  tk::testing::pump();
  app->state().radar().go(HvDestination::settings);
  tk::testing::pump();
  EXPECT_EQ(app->state().radar().destination(), HvDestination::settings);
  EXPECT_TRUE(app->shell().get_mapped());
  EXPECT_GT(app->shell().get_allocated_width(), 0);
  EXPECT_FALSE(beside.region.done());
  EXPECT_FALSE(beside.gpu.done());
  EXPECT_EQ(waiting.regionDefault(), std::nullopt);
  EXPECT_FALSE(tier.verdict());
  // The lookup's work runs detached and ends only when its wait does: let both waits end before
  // the clock goes, or their suspended coroutines are never freed.
  clock.advance(std::chrono::hours(24));
  tk::testing::pump();
  EXPECT_TRUE(beside.region.done());
  EXPECT_TRUE(beside.gpu.done());
}

TEST_F(HalvaneAppTest, TheShellFollowsTheRadarConsolesDestination) {
  app->state().radar().go(HvDestination::settings);
  tk::testing::pump();
  ASSERT_TRUE(app->shell().backHost());
  app->state().openNotifications();
  EXPECT_EQ(app->state().preferences().section(), HvSettingsSection::alerts);
  EXPECT_TRUE(app->state().radar().canGoBack());
  EXPECT_TRUE(app->state().radar().goBack());
  EXPECT_EQ(app->state().radar().destination(), HvDestination::radarMap);
}

template <typename T>
T* findScreen(Gtk::Widget& w) {
  if (auto* t = dynamic_cast<T*>(&w)) return t;
  if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
    for (auto* child : c->get_children()) {
      if (auto* t = findScreen<T>(*child)) return t;
    }
  }
  return nullptr;
}

TEST_F(HalvaneAppTest, EachDestinationShowsItsScreenAndTheNotificationsRouteItsPage) {
  auto& radar = app->state().radar();
  radar.go(HvDestination::alerts);
  tk::testing::pump();
  EXPECT_NE(findScreen<AlertsScreen>(*app), nullptr);
  radar.go(HvDestination::locations);
  tk::testing::pump();
  EXPECT_NE(findScreen<LocationsScreen>(*app), nullptr);
  EXPECT_EQ(findScreen<AlertsScreen>(*app), nullptr) << "the previous screen goes";
  radar.go(HvDestination::settings);
  tk::testing::pump();
  EXPECT_NE(findScreen<SettingsScreen>(*app), nullptr);
  radar.go(HvDestination::lightning);
  tk::testing::pump();
  EXPECT_NE(findScreen<LightningScreen>(*app), nullptr);
  radar.go(HvDestination::conditions);
  tk::testing::pump();
  EXPECT_NE(findScreen<ConditionsScreen>(*app), nullptr);
  radar.go(HvDestination::radarMap);
  tk::testing::pump();
  EXPECT_NE(findScreen<RadarMapScreen>(*app), nullptr);
  EXPECT_EQ(findScreen<ConditionsScreen>(*app), nullptr);
  auto* page = Gtk::manage(app->generateRoute("/notifications"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(dynamic_cast<Gtk::Label*>(page), nullptr) << "a real page, not the route's name";
  Gtk::Box holder;
  holder.pack_start(*page);
}

// Without the desktop shell nothing else keeps the places' conditions current: the places screen
// runs their console while it is shown.
TEST_F(HalvaneAppTest, ThePlacesScreenRunsTheConditionsWhileItIsShown) {
  auto& radar = app->state().radar();
  ASSERT_FALSE(app->state().conditions().running());
  radar.go(HvDestination::locations);
  tk::testing::pump();
  ASSERT_NE(findScreen<LocationsScreen>(*app), nullptr);
  EXPECT_TRUE(app->state().conditions().running());
  radar.go(HvDestination::alerts);
  tk::testing::pump();
  EXPECT_FALSE(app->state().conditions().running());
}

// The rail's pages open over the whole shell in the running application, stay open across a
// change of look, and close with the back action or their back button, the map kept under them.
TEST_F(HalvaneAppTest, RailPagesOpenOverTheShellAndCloseWithTheBackAction) {
  auto& settings = app->state().settings();
  // Laid out, not only built: a click before the rail has its place lands beside it.
  hv::testing::pumpUntil(
      [&] {
        auto* n = tk::findByKey(window, "rail/notifications");
        return n && n->get_mapped() && n->get_allocated_width() > 1;
      },
      std::chrono::seconds(60));
  auto* notifications = tk::findByKey(window, "rail/notifications");
  ASSERT_NE(notifications, nullptr);
  testing::clickCentre(window, *notifications);
  auto& nav = app->shell().navigator();
  hv::testing::pumpUntil([&] { return nav.depth() == 2u; }, std::chrono::seconds(60));
  ASSERT_EQ(nav.depth(), 2u);
  Gtk::Widget* page = tk::findByKey(window, "notifications-page");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->get_mapped());
  EXPECT_FALSE(app->shell().frame()->get_mapped()) << "the rail and the map are under the page";

  // A new frame (here the narrow one, with the drawer) and a change of theme keep the page.
  app->shell().setWide(false);
  settings.setThemeChoice(settings.themeChoice() == HvThemeChoice::dark ? HvThemeChoice::light : HvThemeChoice::dark);
  tk::testing::pump();
  EXPECT_EQ(nav.depth(), 2u);
  EXPECT_EQ(tk::findByKey(window, "notifications-page"), page);
  EXPECT_TRUE(page->get_mapped());
  ASSERT_TRUE(app->shell().backHost()->back());
  tk::testing::pump();
  EXPECT_EQ(nav.depth(), 1u);
  EXPECT_TRUE(app->shell().frame()->get_mapped());
  EXPECT_NE(findScreen<RadarMapScreen>(*app), nullptr);

  // A storm center section opens as a page that names itself and closes with its back button.
  HvShellScope::maybeOf(*app->shell().frame())->pushNamed("/storm-center/winter");
  tk::testing::pump();
  ASSERT_EQ(nav.depth(), 2u);
  const auto texts = testing::textsOf(*nav.top());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Winter weather"), texts.end());
  std::function<Gtk::Widget*(Gtk::Widget&)> labelled = [&](Gtk::Widget& w) -> Gtk::Widget* {
    if (const auto* s = tk::semanticsOf(w); s && s->label == "Back") return &w;
    if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
      for (auto* child : c->get_children()) {
        if (auto* found = labelled(*child)) return found;
      }
    }
    return nullptr;
  };
  Gtk::Widget* back = labelled(*nav.top());
  ASSERT_NE(back, nullptr);
  testing::clickCentre(window, *back);
  tk::testing::pump();
  EXPECT_EQ(nav.depth(), 1u);
}

// The notifications page's places row leads to My Places: every page closes and the places
// destination shows, with no add-place dialog over it.
TEST_F(HalvaneAppTest, TheNotificationsPlacesRowOpensMyPlaces) {
  auto& nav = app->shell().navigator();
  HvShellScope::maybeOf(*app->shell().frame())->pushNamed("/notifications");
  tk::testing::pump();
  ASSERT_EQ(nav.depth(), 2u);
  // Activated as a click would, wherever the page has scrolled them.
  auto* byPlace = dynamic_cast<tk::Surface*>(tk::findByKey(window, "notifications-by-place"));
  ASSERT_NE(byPlace, nullptr);
  byPlace->activate();
  hv::testing::pumpUntil([&] { return nav.depth() == 3u && tk::findByKey(window, "notifications-by-place/add"); });
  auto* places = dynamic_cast<tk::Surface*>(tk::findByKey(window, "notifications-by-place/add"));
  ASSERT_NE(places, nullptr);
  places->activate();
  hv::testing::pumpUntil([&] { return findScreen<LocationsScreen>(*app) != nullptr; });
  EXPECT_EQ(nav.depth(), 1u);
  EXPECT_EQ(app->state().radar().destination(), HvDestination::locations);
  EXPECT_NE(findScreen<LocationsScreen>(*app), nullptr);
  EXPECT_EQ(app->overlay().modalCount(), 0u);
}

// A page pushed over the narrow place detail takes the back action first; the detail closes on the
// next one. Nothing acts on what lies behind the page.
// A page that replaced another on the shell's navigator gets the back action in its place (the
// guard of the page it replaced goes with that page).
TEST_F(HalvaneAppTest, TheBackActionClosesAPageThatReplacedAnother) {
  auto& nav = app->shell().navigator();
  auto* first = tk::column(0);
  tk::setKey(*first, "test-first-page");
  nav.push(first);
  tk::testing::pump();
  auto* second = tk::column(0);
  tk::setKey(*second, "test-second-page");
  nav.replace(second);
  tk::testing::pump();
  ASSERT_EQ(nav.depth(), 2u);
  EXPECT_FALSE(tk::findByKey(window, "test-first-page"));
  ASSERT_TRUE(app->shell().backHost()->back());
  tk::testing::pump();
  EXPECT_EQ(nav.depth(), 1u);
  EXPECT_FALSE(tk::findByKey(window, "test-second-page"));
  // And the navigator's pages are guarded as before.
  nav.push(tk::column(0));
  tk::testing::pump();
  ASSERT_TRUE(app->shell().backHost()->back());
  tk::testing::pump();
  EXPECT_EQ(nav.depth(), 1u);
}

// The back key, the mouse's back button and the shell's back action, through the radar console's
// own history as the application wires it: an earlier visit of a destination leaves the history,
// back with nothing left goes to the map, and on the map with nothing left it is not taken.
TEST_F(HalvaneAppTest, BackGoesThroughTheRadarConsolesHistory) {
  RadarConsole& radar = app->state().radar();
  auto press = [&](guint keyval, GdkModifierType mods) {
    window.present();
    tk::testing::pump();
    gdk_test_simulate_key(window.get_window()->gobj(), -1, -1, keyval, mods, GDK_KEY_PRESS);
    gdk_test_simulate_key(window.get_window()->gobj(), -1, -1, keyval, mods, GDK_KEY_RELEASE);
    tk::testing::pump();
  };
  auto mouseBack = [&] {
    window.present();
    tk::testing::pump();
    auto gdkw = window.get_window();
    gdk_test_simulate_button(gdkw->gobj(), 640, 360, 8, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(gdkw->gobj(), 640, 360, 8, GdkModifierType(0), GDK_BUTTON_RELEASE);
    tk::testing::pump();
  };
  ASSERT_EQ(radar.destination(), HvDestination::radarMap);
  for (auto d : {HvDestination::alerts, HvDestination::settings, HvDestination::alerts}) radar.go(d);
  tk::testing::pump();
  EXPECT_EQ(radar.backHistory(), (std::deque<HvDestination>{HvDestination::radarMap, HvDestination::settings}));
  press(GDK_KEY_Left, GDK_MOD1_MASK);
  EXPECT_EQ(radar.destination(), HvDestination::settings);
  mouseBack();
  EXPECT_EQ(radar.destination(), HvDestination::radarMap);
  EXPECT_FALSE(app->shell().backHost()->back()) << "on the map with nothing left";
  EXPECT_EQ(radar.destination(), HvDestination::radarMap);
  // On the alerts with nothing left behind them: back is taken, to the map.
  for (auto d : {HvDestination::alerts, HvDestination::radarMap, HvDestination::settings}) radar.go(d);
  ASSERT_TRUE(app->shell().backHost()->back());
  ASSERT_TRUE(app->shell().backHost()->back());
  tk::testing::pump();
  ASSERT_EQ(radar.destination(), HvDestination::alerts);
  ASSERT_TRUE(radar.backHistory().empty());
  press(GDK_KEY_Left, GDK_MOD1_MASK);
  EXPECT_EQ(radar.destination(), HvDestination::radarMap);
}

TEST_F(HalvaneAppTest, TheBackActionClosesThePageAboveThePlaceDetailFirst) {
  window.resize(400, 800);
  ASSERT_TRUE(hv::testing::pumpUntil([&] { return !app->shell().wide(); }));
  SavedLocation omaha;
  omaha.name = "Omaha";
  omaha.displayName = "Omaha";
  omaha.point = {41.2565, -95.9345};
  tk::runUntilDone(app->state().locations().add(omaha));
  ASSERT_FALSE(app->state().locations().items().empty());
  const auto id = app->state().locations().items().front().id;
  app->state().radar().go(HvDestination::locations);
  ASSERT_TRUE(hv::testing::pumpUntil([&] { return findScreen<LocationsScreen>(*app) != nullptr; }));
  app->state().places().open(id);
  ASSERT_TRUE(hv::testing::pumpUntil([&] { return tk::findByKey(window, "place-detail-" + std::to_string(id)) != nullptr; }));
  auto& nav = app->shell().navigator();
  HvShellScope::maybeOf(*app->shell().frame())->pushNamed("/notifications");
  tk::testing::pump();
  ASSERT_EQ(nav.depth(), 2u);
  testing::pressKey(window, GDK_KEY_Escape);
  ASSERT_TRUE(hv::testing::pumpUntil([&] { return nav.depth() == 1u; }));
  for (int i = 0; i < 20; ++i) tk::testing::pump();
  EXPECT_EQ(app->state().places().selectedId(), id) << "the detail under the page stays open";
  testing::pressKey(window, GDK_KEY_Escape);
  EXPECT_TRUE(hv::testing::pumpUntil([&] { return !app->state().places().selectedId(); }));
}

// A 900 x 600 window is wide: the rail, and beside it each screen's wide layout. Narrower, each
// screen carries its own menu button: only the map floats one, so none covers a title.
TEST_F(HalvaneAppTest, NineHundredBySixHundredIsWideAndOnlyTheMapFloatsAMenuButton) {
  auto& radar = app->state().radar();
  auto sized = [&](int w, int h) {
    window.resize(w, h);
    return hv::testing::pumpUntil([&] {
      return app->shell().get_allocated_width() == w && app->shell().get_allocated_height() == h &&
             app->shell().wide() == (w >= 900 && h >= 600);
    });
  };
  ASSERT_TRUE(sized(900, 600));
  radar.go(HvDestination::locations);
  EXPECT_TRUE(hv::testing::pumpUntil([&] {
    auto* s = findScreen<LocationsScreen>(*app);
    return s && s->layouts() > 0 && s->wide() && tk::findByKey(window, "locations-wide-refreshed");
  }));
  EXPECT_NE(app->shell().rail(), nullptr);
  radar.go(HvDestination::settings);
  ASSERT_TRUE(hv::testing::pumpUntil([&] {
    auto* s = findScreen<SettingsScreen>(*app);
    return s && s->layout() == SettingsLayout::refreshWide;
  }));
  radar.go(HvDestination::alerts);
  ASSERT_TRUE(hv::testing::pumpUntil([&] {
    auto* s = findScreen<AlertsScreen>(*app);
    return s && s->kind() == AlertsLayoutKind::refreshedWide;
  }));
  radar.go(HvDestination::lightning);
  EXPECT_TRUE(hv::testing::pumpUntil([&] {
    auto* s = findScreen<LightningScreen>(*app);
    return s && s->layouts() > 0 && s->wide() && tk::findByKey(window, "lightning-desktop-refreshed");
  }));

  ASSERT_TRUE(sized(400, 800));
  auto shown = [&](const char* key) {
    auto* w = tk::findByKey(window, key);
    return w && w->get_mapped();
  };
  // Conditions last: its header's menu button is used below.
  for (auto d : {HvDestination::settings, HvDestination::locations, HvDestination::alerts, HvDestination::lightning,
                 HvDestination::conditions}) {
    radar.go(d);
    for (int i = 0; i < 20; ++i) tk::testing::pump();
    EXPECT_FALSE(shown("shell/fab")) << labelOf(d);
  }
  // Shown, the conditions screen keeps the conditions here fetched; gone, it stops.
  EXPECT_TRUE(app->state().here().visiting());
  // The narrow conditions screen opens the drawer from its header.
  ASSERT_TRUE(hv::testing::pumpUntil([&] { return shown("conditions-menu"); }));
  testing::clickCentre(window, *tk::findByKey(window, "conditions-menu"));
  ASSERT_TRUE(hv::testing::pumpUntil([&] { return app->shell().frame()->drawerOpen(); }));
  app->shell().frame()->closeDrawer();
  radar.go(HvDestination::radarMap);
  EXPECT_TRUE(hv::testing::pumpUntil([&] { return shown("refresh-map/menu"); }));
  EXPECT_FALSE(app->state().here().visiting());
}

// A user's report: the narrow refreshed look, the drawer opened and closed, the status sheet
// opened and the list under it closed again, then the window wide again: the frames and map
// layouts of the narrow window must be gone, not left listening to the consoles.
TEST_F(HalvaneAppTest, NarrowThenWideAfterTheDrawerAndTheStatusSheetKeepsRunning) {
  auto& settings = app->state().settings();
  ASSERT_FALSE(settings.classicLook()) << "the refreshed look";
  auto resize = [&](int w, int h, bool wide) {
    window.resize(w, h);
    hv::testing::pumpUntil([&] {
      tk::testing::pump();
      return window.get_allocated_width() == w && window.get_allocated_height() == h && app->shell().wide() == wide;
    }, std::chrono::seconds(60));
    ASSERT_EQ(app->shell().wide(), wide);
  };
  auto notifyAll = [&] {
    for (int i = 0; i < 3; ++i) {
      app->state().radar().notifyListeners();
      tk::testing::pump();
    }
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    resize(400, 758, false);
    ASSERT_TRUE(hv::testing::pumpUntil([&] { return tk::findByKey(window, "map-status/handle") != nullptr; }, std::chrono::seconds(60)));
    openShellDrawer(app->shell().frame());
    tk::testing::pump();
    ASSERT_TRUE(app->shell().frame()->drawerOpen());
    notifyAll();
    app->shell().frame()->closeDrawer();
    tk::testing::pump();
    // The sheet's handle opens the list (no warning here); the back action closes it.
    auto* handle = tk::findByKey(window, "map-status/handle");
    ASSERT_NE(handle, nullptr);
    testing::clickCentre(window, *handle);
    tk::testing::pump();
    notifyAll();
    app->shell().backHost()->back();
    tk::testing::pump();
    notifyAll();
    resize(1278, 720, true);
    notifyAll();
    EXPECT_NE(findScreen<RadarMapScreen>(*app), nullptr);
  }
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

using namespace std::chrono_literals;

struct GtkForTheApp {
  GtkForTheApp() {
    g_setenv(BasemapPrefetch::kTestModeVariable, "1", TRUE);
    tk::testing::ensureGtk();
  }
};

// The application in a 1280 x 720 window over the in-process devserver, with these places saved.
struct DevserverApp : GtkForTheApp {
  template <class... World>
  explicit DevserverApp(const std::vector<SavedLocation>& places, World&&... world) : w(std::forward<World>(world)...) {
    w.save(places);
    HalvaneAppServices services{nullptr, serial, diagnostics, secrets, w.prefs, w.clock, nullptr, nullptr, {}};
    services.apiBase = w.ds.addresses().api;
    app = Gtk::make_managed<HalvaneApp>(std::move(services));
    window.add(*app);
    window.set_default_size(1280, 720);
    window.show_all();
  }
  testing::FeedWorld w;
  tk::MemorySecureStore secrets;
  HvDiagnostics diagnostics;
  HvSerialGps serial{std::make_unique<test::FakePorts>(), w.clock};
  Gtk::Window window;
  HalvaneApp* app = nullptr;
};

// The root view over the devserver's Omaha scenario: the warning for a saved place reaches the
// root overlay as the arrival dialog, and its view button opens it scoped on the alerts screen.
TEST(HalvaneAppAlerts, TheOmahaWarningsDialogSitsOnTheRootOverlayAndOpensTheAlert) {
  DevserverApp d({testing::underwood()});
  auto& w = d.w;
  auto& window = d.window;
  auto* app = d.app;
  auto& feed = app->state().alerts();
  ASSERT_TRUE(w.until([&] { return feed.loaded(); }));
  w.settle();
  EXPECT_EQ(app->arrivalHost().dialog(), nullptr) << "the first sweep only seeds";

  for (int i = 0; i < 4 && app->arrivalHost().dialog() == nullptr; ++i) {
    w.advance(AlertsConsole::kPollEvery);
    w.until([&] { return app->arrivalHost().dialog() != nullptr; }, 500);
  }
  auto* dialog = app->arrivalHost().dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->arrival().alert.event, "Tornado Warning");
  EXPECT_EQ(app->overlay().modalCount(), 1u);
  auto* view = dynamic_cast<tk::Surface*>(tk::findByKey(window, "alert-arrival-view"));
  ASSERT_NE(view, nullptr);
  // Opening closes the dialog, which then goes for good.
  const auto id = dialog->arrival().alert.id;
  view->activate();
  tk::testing::pump();
  EXPECT_EQ(app->arrivalHost().dialog(), nullptr);
  EXPECT_EQ(app->state().radar().destination(), HvDestination::alerts);
  EXPECT_EQ(feed.scope(), testing::underwood().id);
  EXPECT_EQ(feed.selectedId(), id);
}

// The warning count on the rail, and on a drawer while it is open, is that of every watched
// place: a new sweep of alerts moves it at once, another place chosen on the Alerts screen not.
TEST(HalvaneAppAlerts, TheRailAndAnOpenDrawerCountTheWarningsOfEveryPlace) {
  DevserverApp d({testing::underwood(), testing::omaha()});
  auto& w = d.w;
  auto* app = d.app;
  auto& feed = app->state().alerts();
  ASSERT_TRUE(w.until([&] { return feed.loaded(); }));
  for (int i = 0; i < 4 && feed.warningsInEffect() == 0; ++i) {
    w.advance(AlertsConsole::kPollEvery);
    w.until([&] { return feed.warningsInEffect() > 0; }, 500);
  }
  const int n = feed.warningsInEffect();
  ASSERT_GT(n, 0);
  EXPECT_EQ(app->shell().alertCount, n);
  // Narrowed to Omaha, where nothing is in effect: the count stays.
  feed.setScope(testing::omaha().id);
  EXPECT_EQ(feed.warningCount(), 0);
  EXPECT_EQ(app->shell().alertCount, n);

  // Narrow, with the drawer open: its alerts row says the count, and follows the sweeps.
  d.window.resize(400, 800);
  ASSERT_TRUE(w.until([&] { return !app->shell().wide(); }));
  openShellDrawer(app->shell().frame());
  ASSERT_TRUE(w.until([&] { return tk::findByKey(d.window, "drawer/alerts") != nullptr; }));
  auto label = [&] { return tk::semanticsOf(*tk::findByKey(d.window, "drawer/alerts"))->label; };
  EXPECT_NE(label().find(std::to_string(n) + (n == 1 ? " warning in effect" : " warnings in effect")),
            std::string::npos)
      << label();
  // Every place's sweep answers nothing any more.
  w.ds.faults().set("/alerts/at", {.body = "[]", .count = 1000});
  w.advance(AlertsConsole::kPollEvery);
  ASSERT_TRUE(w.until([&] { return feed.warningsInEffect() == 0; }));
  EXPECT_EQ(app->shell().alertCount, 0);
  ASSERT_TRUE(w.until([&] { return tk::findByKey(d.window, "drawer/alerts") != nullptr; }));
  EXPECT_EQ(label().find("in effect"), std::string::npos) << label();
}

// Two warnings queued for the arrival dialog, the first of them on screen: the devserver's
// markup warning issued after the first sweep. False, with a failure, when they never came.
bool twoArrivalsShown(DevserverApp& d) {
  auto& w = d.w;
  auto& arrivals = d.app->state().arrivals();
  if (!w.until([&] { return d.app->state().alerts().loaded(); })) return false;
  w.settle();
  if (!w.ds.alerts().issue(devserver::AlertFeed::kHostileKey)) return false;
  for (int i = 0; i < 4 && arrivals.queue().size() < 2; ++i) {
    w.advance(AlertsConsole::kPollEvery);
    w.until([&] { return arrivals.queue().size() >= 2; }, 500);
  }
  EXPECT_EQ(arrivals.queue().size(), 2u);
  return arrivals.queue().size() == 2 && w.until([&] { return d.app->arrivalHost().dialog() != nullptr; });
}

// The alerts list as the application wires it tells the arrivals: the warning whose dialog is up,
// opened from the list (its own tap, behind the scrim), gives way to the next arrival, which is
// not dismissed in its place.
TEST(HalvaneAppAlerts, AWarningOpenedFromTheAlertsListLeavesTheArrivalQueue) {
  DevserverApp d({testing::underwood()});
  auto& w = d.w;
  auto* app = d.app;
  auto& feed = app->state().alerts();
  auto& arrivals = app->state().arrivals();
  ASSERT_TRUE(twoArrivalsShown(d));
  const auto head = arrivals.queue()[0].alert.id, next = arrivals.queue()[1].alert.id;
  app->state().radar().go(HvDestination::alerts);
  tk::Surface* row = nullptr;
  ASSERT_TRUE(w.until([&] {
    row = dynamic_cast<tk::Surface*>(tk::findByKey(d.window, "alerts-row-" + std::to_string(head)));
    return row != nullptr;
  }));
  row->activate();
  ASSERT_TRUE(w.until([&] {
    auto* dialog = app->arrivalHost().dialog();
    return dialog && dialog->arrival().alert.id == next;
  }));
  EXPECT_EQ(arrivals.queue().size(), 1u);
  EXPECT_EQ(feed.selectedId(), head);
  // The rail's badge counts the warnings of every place, whichever place the list is narrowed to.
  EXPECT_EQ(app->shell().alertCount, 2);
  feed.setScope(testing::omaha().id);
  tk::testing::pump();
  EXPECT_EQ(app->shell().alertCount, 2);
}

// The map's outlook note says when the outlook was issued on the clock of the application's
// settings, whichever way they are changed.
TEST(HalvaneAppStorms, TheMapsOutlookNoteIssuedTimeFollowsThe24HourSetting) {
  DevserverApp d({testing::underwood()});
  auto& w = d.w;
  auto& radar = d.app->state().radar();
  auto& settings = d.app->state().settings();
  radar.setOutlook("day1-categorical");
  const OutlookFeed& feed = radar.outlooks();
  ASSERT_TRUE(w.until([&] { return feed.summary() && feed.summary()->issuedAt; }, 30000));
  for (const bool on : {true, false, true}) {
    settings.setClock24(on);
    const std::string note = feed.note();
    EXPECT_NE(note.find(feed.summary()->issuedLabel(on)), std::string::npos) << note;
    EXPECT_EQ(note.find(feed.summary()->issuedLabel(!on)), std::string::npos) << note;
  }
  settings.setClock24(false);
}

// The map's list as the application wires it tells the arrivals too: the warning whose dialog is
// up, opened from its row on the map, gives way to the next arrival.
TEST(HalvaneAppAlerts, AWarningOpenedFromTheMapsListLeavesTheArrivalQueue) {
  DevserverApp d({testing::underwood()});
  auto& w = d.w;
  auto* app = d.app;
  auto& arrivals = app->state().arrivals();
  auto& radar = app->state().radar();
  ASSERT_TRUE(twoArrivalsShown(d));
  const HvAlert head = arrivals.queue()[0].alert;
  const auto next = arrivals.queue()[1].alert.id;
  ASSERT_FALSE(head.rings.empty());
  const auto& corner = head.rings.front().front();
  radar.showOnMap(HvLatLng{corner.lat, corner.lon}, 8);
  tk::Surface* row = nullptr;
  auto listed = [&] {
    row = dynamic_cast<tk::Surface*>(tk::findByKey(d.window, "map-alert-row-" + std::to_string(head.id)));
    return row != nullptr;
  };
  // The camera settles, then the map asks for the alerts in view.
  for (int i = 0; i < 20 && !listed(); ++i) {
    w.advance(RadarConsole::kCameraQuiet);
    w.until(listed, 500);
  }
  ASSERT_TRUE(listed()) << "destination " << int(radar.destination()) << ", " << radar.ranked().size() << " ranked";
  row->activate();
  ASSERT_TRUE(w.until([&] {
    auto* dialog = app->arrivalHost().dialog();
    return dialog && dialog->arrival().alert.id == next;
  }));
  EXPECT_EQ(arrivals.queue().size(), 1u);
  ASSERT_TRUE(radar.selectedAlert());
  EXPECT_EQ(radar.selectedAlert()->id, head.id);
}

// "Show on map" on the outlook, in the running application over the devserver: from the section
// opened by its route and from the hub's page, every storm center page closes and the radar map
// shows with the outlook's product on and its camera where the page asked. Coming from the alerts,
// the back history holds them; already on the map, it is unchanged.
TEST(HalvaneAppStorms, OutlookShowOnMapFromTheSectionAndTheHubLandsOnTheRadarMap) {
  DevserverApp d({testing::underwood()}, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()), false);
  auto& w = d.w;
  auto* app = d.app;
  tk::testing::pump();
  auto& radar = app->state().radar();
  auto& nav = app->shell().navigator();
  auto showOnMap = [&] {
    Gtk::Widget* button = nullptr;
    EXPECT_TRUE(w.until([&] { return (button = tk::findByKey(*nav.top(), "outlook-show-on-map")) != nullptr; }, 20000));
    auto* surface = dynamic_cast<tk::Surface*>(button);
    if (!surface) return;
    surface->activate();
    w.until([&] { return nav.depth() == 1u; });
  };

  // The outlook page asks for the primary place at zoom 5.5: the running map's camera goes there.
  const PendingMove asked{testing::underwood().point, 5.5};
  auto cameraThere = [&] {
    return w.until(
        [&] {
          RadarMapScreen* screen = findScreen<RadarMapScreen>(*app);
          if (!screen) return false;
          const auto& c = screen->camera().camera();
          return std::abs(c.zoom - asked.zoom) < 0.01 && std::abs(c.center.lat - asked.center.latitude) < 1e-4 &&
                 std::abs(c.center.lon - asked.center.longitude) < 1e-4;
        },
        20000);
  };

  radar.go(HvDestination::alerts);
  tk::testing::pump();
  if (radar.outlookOn()) radar.toggleOutlook();
  HvShellScope::maybeOf(*app->shell().frame())->pushNamed("/storm-center/spc");
  tk::testing::pump();
  ASSERT_EQ(nav.depth(), 2u);
  showOnMap();
  EXPECT_EQ(nav.depth(), 1u);
  EXPECT_EQ(radar.destination(), HvDestination::radarMap);
  EXPECT_TRUE(cameraThere());
  ASSERT_FALSE(radar.backHistory().empty());
  EXPECT_EQ(radar.backHistory().back(), HvDestination::alerts);
  EXPECT_TRUE(radar.outlookOn());
  const std::string product = radar.outlooks().product();
  EXPECT_FALSE(product.empty());

  // From the hub's outlook page, already on the map: the page and the hub both close.
  radar.toggleOutlook();
  ASSERT_FALSE(radar.outlookOn());
  // The camera elsewhere first.
  radar.showOnMap(HvLatLng{30, -90}, 7);
  ASSERT_TRUE(w.until([&] {
    RadarMapScreen* screen = findScreen<RadarMapScreen>(*app);
    return screen && std::abs(screen->camera().camera().zoom - 7) < 0.01;
  }, 20000));
  const auto onMap = radar.backHistory();
  HvShellScope::maybeOf(*app->shell().frame())->pushNamed("/storm-center");
  tk::testing::pump();
  ASSERT_EQ(nav.depth(), 2u);
  Gtk::Widget* row = nullptr;
  ASSERT_TRUE(w.until([&] { return (row = tk::findByKey(*nav.top(), "storm-hub-spc")) != nullptr; }, 20000));
  dynamic_cast<tk::Surface*>(row)->activate();
  tk::testing::pump();
  ASSERT_EQ(nav.depth(), 3u);
  showOnMap();
  EXPECT_EQ(nav.depth(), 1u);
  EXPECT_EQ(radar.destination(), HvDestination::radarMap);
  EXPECT_TRUE(cameraThere());
  EXPECT_EQ(radar.backHistory(), onMap);
  EXPECT_TRUE(radar.outlookOn());
  EXPECT_EQ(radar.outlooks().product(), product);
}

// The navigation reads the map's own lightning feed: enabled it is reconnecting, and once a
// poll has failed it is down; switched off it says nothing.
TEST(RadarNavConsole, TellsWhatTheMapsLightningFeedIsUpTo) {
  tk::ManualClock clock{std::chrono::system_clock::now()};
  tk::MemoryPreferenceStore prefs;
  RadarConsole radar("http://127.0.0.1:9", clock, &prefs);  // nothing answers there
  RadarNavConsole nav(radar);
  // The lightning line among the troubles (the alerts, asked of nobody, fail too).
  auto lightning = [&] {
    std::vector<std::string> lines;
    for (const auto& l : feedTrouble(nav)) {
      if (l.starts_with("Lightning")) lines.push_back(l);
    }
    return lines;
  };
  EXPECT_TRUE(lightning().empty());
  radar.onCameraChanged(tk::map::Camera{{41.9, -87.6}, 7, 1280, 720});
  radar.lightningFeed().setEnabled(true);
  EXPECT_EQ(lightning(), std::vector<std::string>{"Lightning is reconnecting"});
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(testing::pumpUntil([&] { return !nav.lightningFeed().error.empty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(lightning(), std::vector<std::string>{"Lightning is down"});
  radar.lightningFeed().setEnabled(false);
  EXPECT_TRUE(lightning().empty());
  radar.dispose();
}

}  // namespace
}  // namespace hv
