// The forecast scope against a SoupServer whose answers the test holds back and releases.
#include "app/screens/locations/place_forecast.h"

#include <gtkmm/window.h>

#include <deque>

#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"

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
  HvApi api{server.base(), &clock};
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
  // The sky ratings' request may reach the server after the settle on a loaded machine.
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

}  // namespace
}  // namespace hv
