// The forecast scope against a SoupServer whose answers the test holds back and releases, and in
// the running places screen against the devserver, where an account sync moves a place.
#include "app/screens/locations/place_forecast.h"

#include <gtkmm/window.h>

#include <deque>

#include "app/data/account/auth.h"
#include "app/data/places/places_backend.h"
#include "app/screens/locations/location_map_preview.h"
#include "app/screens/locations/locations_screen.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/theme_host.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/platform/secure_store.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

struct Held {
  SoupServerMessage* msg;
  double lat;
};

struct ForecastWorld {
  tk::ManualClock clock{std::chrono::system_clock::now()};
  LoopbackServer server;
  // The requests' time limits run on a clock of their own that never moves: the scope's period
  // jumps 900 s at once, which on the scope's clock would also end every request still on its
  // way, and on a loaded machine that takes the first load's sky ratings before they are sent.
  tk::ManualClock requestClock{std::chrono::system_clock::now()};
  HvApi api{server.base(), &requestClock};
  std::deque<Held> held;  // forecasts not yet answered, oldest first
  int skyAsked = 0;
  Gtk::Window win;
  PlaceForecastScope* scope = nullptr;
  int builds = 0;

  ForecastWorld() {
    server.on("/forecast", [this](SoupServerMessage* msg) {
      soup_server_message_pause(msg);
      const char* q = g_uri_get_query(soup_server_message_get_uri(msg));
      const std::string query = q ? q : "";
      const auto at = query.find("lat=");
      held.push_back({msg, at == std::string::npos ? 0 : std::stod(query.substr(at + 4))});
    });
    server.on("/sky/outlook", [this](SoupServerMessage* msg) {
      ++skyAsked;
      testing::reply(msg, 200, R"({"events":[]})");
    });
    testing::ensureGtk();
  }
  ~ForecastWorld() {
    for (auto& h : held) {
      testing::reply(h.msg, 503, "{}");
      soup_server_message_unpause(h.msg);
    }
    win.hide();
    settle();
  }
  void open(SavedLocation place) {
    scope = Gtk::make_managed<PlaceForecastScope>(api, std::move(place), [this](const PlaceForecastData&) -> Gtk::Widget* {
      ++builds;
      return nullptr;
    }, PlaceForecastScope::kPeriod, clock);
    win.add(*scope);
    win.show_all();
    settle();
  }
  // Answers the oldest held forecast request.
  void answer(int status, const std::string& name) {
    ASSERT_FALSE(held.empty());
    auto h = held.front();
    held.pop_front();
    testing::reply(h.msg, status, status == 200 ? R"({"location":{"name":")" + name + R"("},"hourly":[],"daily":[]})" : R"({"detail":"x"})");
    soup_server_message_unpause(h.msg);
  }
  void answerNewest(int status, const std::string& name) {
    ASSERT_FALSE(held.empty());
    std::swap(held.front(), held.back());
    answer(status, name);
  }
  void settle(int ms = 150) { testing::pumpUntil([] { return false; }, std::chrono::milliseconds(ms)); }
  template <class P>
  bool until(P p) {
    return testing::pumpUntil(p, 5000ms);
  }
  std::optional<std::string> shown() const {
    return scope->data().forecast ? scope->data().forecast->placeName : std::nullopt;
  }
};

SavedLocation at(std::int64_t id, double lat) {
  SavedLocation p;
  p.id = id;
  p.name = "P" + std::to_string(id);
  p.point = {lat, -95.5};
  return p;
}

TEST(PlaceForecastScope, NewestLoadWinsAFailedOneKeepsWhatIsShownAnotherPlaceClearsAtOnce) {
  ForecastWorld w;
  w.open(at(1, 41.25));
  ASSERT_TRUE(w.until([&] { return w.held.size() == 1; }));
  // The periodic load starts while the first is still waiting; the newer answer comes first.
  w.clock.advance(900s);
  ASSERT_TRUE(w.until([&] { return w.held.size() == 2; }));
  w.answerNewest(200, "newer");
  ASSERT_TRUE(w.until([&] { return w.shown() == "newer"; }));
  w.answer(200, "older");
  w.settle(300);
  EXPECT_EQ(w.shown(), "newer");

  // A 404 yields nothing: the forecast on screen stays.
  w.clock.advance(900s);
  ASSERT_TRUE(w.until([&] { return w.held.size() == 1; }));
  w.answer(404, "");
  w.settle(300);
  EXPECT_EQ(w.shown(), "newer");
  // Every load asked for the sky ratings too, the first one included.
  EXPECT_TRUE(w.until([&] { return w.skyAsked == 3; })) << w.skyAsked;
  ASSERT_TRUE(w.until([&] { return w.scope->data().sky.has_value(); }));

  // Another place: cleared before anything is answered, and the old place's answer changes nothing.
  w.clock.advance(899s);
  w.settle();
  EXPECT_TRUE(w.held.empty());  // no load before the period is over
  w.clock.advance(1s);
  ASSERT_TRUE(w.until([&] { return w.held.size() == 1; }));
  const int builds = w.builds;
  w.scope->show(w.api, at(2, 42.5));
  EXPECT_FALSE(w.scope->data().forecast);
  EXPECT_FALSE(w.scope->data().sky);
  EXPECT_GT(w.builds, builds);
  ASSERT_TRUE(w.until([&] { return w.held.size() == 2; }));
  EXPECT_DOUBLE_EQ(w.held.back().lat, 42.5);
  w.answer(200, "old place");
  w.settle(300);
  EXPECT_FALSE(w.shown());
  w.answer(200, "new place");
  ASSERT_TRUE(w.until([&] { return w.shown() == "new place"; }));

  // The same place again restarts nothing.
  w.scope->show(w.api, at(2, 42.5));
  w.settle();
  EXPECT_TRUE(w.held.empty());
  EXPECT_EQ(w.shown(), "new place");
}

// Signed in as 4242 with one account place, "Chicago", open in the refreshed places screen.
struct SyncedPlaceWorld {
  tk::ManualClock clock{std::chrono::system_clock::now()};
  devserver::Devserver ds{{.clock = &clock}};
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs, radarPrefs;
  HvAuth auth{secrets, prefs, clock};
  HvApi api{ds.addresses().api, &clock};
  HvApiPlacesBackend backend{auth, api};
  SavedLocations places{&backend, &prefs};
  std::string token;
  int chicago = 0;
  std::unique_ptr<AlertsConsole> alerts;
  std::unique_ptr<LocationsConsole> console;
  std::unique_ptr<RadarConsole> radar;
  Gtk::Window win;

  SyncedPlaceWorld() {
    auto tokens = ds.signIn().mint(4242);
    token = tokens["access_token"].get<std::string>();
    EXPECT_TRUE(testing::run(secrets.store(authkeys::kAccessToken, tk::Secret(token))).ok());
    EXPECT_TRUE(testing::run(secrets.store(authkeys::kRefreshToken, tk::Secret(tokens["refresh_token"].get<std::string>()))).ok());
    EXPECT_TRUE(testing::run(secrets.store(authkeys::kExpiresAt, tk::Secret(formatLocalExpiry(clock.now() + 1h)))).ok());
    testing::run(auth.load());
    chicago = ds.placesApi().seedChicago(4242);
    places.load();
    testing::run(places.syncNow());
    alerts = std::make_unique<AlertsConsole>(nullptr, places, ds.addresses().api, clock);
    console = std::make_unique<LocationsConsole>(places, LocationsConsole::Feeds{}, clock);
    radar = std::make_unique<RadarConsole>(ds.addresses().api, clock, &radarPrefs);
    testing::ensureGtk();
    auto* host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = HvThemeChoice::dark, .classic = false},
                                                [this](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
                                                  return Gtk::make_managed<LocationsScreen>(LocationsScreenInputs{
                                                      .places = *console, .alerts = *alerts, .radar = radar.get(), .clock = &clock});
                                                });
    win.set_default_size(1280, 720);
    win.add(*host);
    win.show_all();
  }
  ~SyncedPlaceWorld() {
    win.hide();
    testing::pump();
    radar->dispose();
    alerts->dispose();
  }
  template <class P>
  bool until(P p) {
    return testing::pumpUntil(p, 60000ms);
  }
  std::string text(const std::string& key) {
    auto* t = dynamic_cast<tk::Text*>(tk::findByKey(win, key));
    return t ? t->text() : "<missing " + key + ">";
  }
  std::vector<std::string> forecastsAsked() {
    std::vector<std::string> out;
    for (const auto& r : ds.requests()) {
      if (r.path == "/forecast") out.push_back(r.query);
    }
    return out;
  }
};

TEST(PlaceForecastScope, APlaceMovedByAnAccountSyncGetsTheForecastOfItsNewPoint) {
  SyncedPlaceWorld w;
  const std::int64_t id = -w.chicago;  // an account place's id on this device
  auto place = [&]() -> std::optional<SavedLocation> {
    for (const auto& p : w.places.items()) {
      if (p.id == id) return p;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(place());
  ASSERT_EQ(place()->name, "Chicago");
  w.console->open(id);
  // The forecast names the town at the place's point.
  ASSERT_TRUE(w.until([&] { return w.text("place-location") == "Chicago, IL"; })) << w.text("place-location");
  const std::size_t asked = w.forecastsAsked().size();

  // Another device renames the place and moves it to Joliet; this one's sync brings the change in
  // under the same id.
  HvRemotePlace moved = w.places.remotePlaces().at(id);
  moved.label = "Joliet";
  moved.point = {41.5250, -88.0817};
  ASSERT_TRUE(testing::run(w.api.updatePlaceMutes(w.token, {}, moved)));
  testing::run(w.places.syncNow());
  ASSERT_TRUE(place());
  ASSERT_EQ(place()->name, "Joliet");
  ASSERT_DOUBLE_EQ(place()->point.latitude, 41.525);

  // The same page stays; the old point's forecast goes at once and the new point's is asked for.
  EXPECT_TRUE(tk::findByKey(w.win, "place-detail-" + std::to_string(id)));
  EXPECT_TRUE(w.until([&] { return w.text("place-location") == "Joliet, IL"; })) << w.text("place-location");
  const auto queries = w.forecastsAsked();
  ASSERT_GT(queries.size(), asked);
  EXPECT_NE(queries.back().find("lat=41.525"), std::string::npos) << queries.back();
  // The map card's preview is centred on the new point.
  auto* preview = dynamic_cast<LocationMapPreview*>(tk::findByKey(w.win, "place-preview-" + std::to_string(id)));
  ASSERT_TRUE(preview);
  EXPECT_DOUBLE_EQ(preview->args().place.point.latitude, 41.525);
}

}  // namespace
}  // namespace hv
