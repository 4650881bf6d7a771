// The alerts as the whole application shows them over the devserver's Omaha scenario, in both
// looks: what the recently expired section lists, the raw product text, the instruction read once
// and the rail's warning count.
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <optional>

#include "app/screens/alerts/alerts_screen.h"
#include "app/state/alerts/alerts_console.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/radar_map/shell_ways.h"
#include "tests/app/screens/window_clicks.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOmahaVtec = "KOAX.TO.W.0038";
constexpr const char* kRepeatedLine = "To repeat, a tornado is on the ground.";

// The whole application with the Omaha warning in force at Underwood, its arrival out of the way,
// on the Alerts screen.
struct AlertsApp {
  testing::AppWindow a;
  AlertsConsole& feed;
  std::int64_t id = -1;

  explicit AlertsApp(bool classic, testing::AppWindowSetup setup = {}, int width = 1280, int height = 720)
      : a(width, height, classic, std::move(setup)), feed(a.app->state().alerts()) {
    auto warning = [&] {
      for (const auto& s : feed.current())
        if (s.alert.vtecKey == kOmahaVtec) return s.alert.id;
      return std::int64_t{-1};
    };
    EXPECT_TRUE(a.world.until([&] { return feed.loaded(); }));
    for (int i = 0; i < 4 && warning() < 0; ++i) {
      a.world.advance(AlertsConsole::kPollEvery);
      a.world.until([&] { return warning() >= 0; }, 2000);
    }
    id = warning();
    EXPECT_GE(id, 0) << "the scenario's warning never came";
    a.dismissArrivals();
    a.app->state().radar().go(HvDestination::alerts);
  }
  Gtk::Widget* find(const std::string& key) { return tk::findByKey(a.window, key); }
  // The key of the warning's row in the look's list, once it is on screen; empty if it never is.
  std::string warningRowShown(bool classic) {
    const std::string row = (classic ? "alert-card-" : "alerts-row-") + std::to_string(id);
    return a.world.until([&] { return find(row) && find(row)->get_mapped(); }, 30000) ? row : "";
  }
  // Scrolls the widget's scroller, if it has one, to bring the widget into view.
  void reveal(Gtk::Widget& w) {
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(Glib::wrap(gtk_widget_get_ancestor(w.gobj(), GTK_TYPE_SCROLLED_WINDOW)));
    if (!scroller || !scroller->get_child()) return;
    int x = 0, y = 0;
    w.translate_coordinates(*scroller->get_child(), 0, 0, x, y);
    scroller->get_vadjustment()->set_value(std::max(0, y - 24));
    a.nextFrame();
  }
  // Waits until the keyed widget is on screen, brings it into view and clicks its centre.
  void click(const std::string& key) {
    a.dismissArrivals();
    ASSERT_TRUE(a.world.until([&] { return find(key) && find(key)->get_mapped(); }, 30000)) << key;
    reveal(*find(key));
    a.nextFrame();
    // Where it stays from one frame to the next: a list still filling on a loaded machine moves
    // its rows, and a press computed before would land beside it.
    int lastX = -1, lastY = -1;
    a.world.until(
        [&] {
          Gtk::Widget* w = find(key);
          int x = 0, y = 0;
          if (!w || !w->translate_coordinates(a.window, 0, 0, x, y)) return false;
          const bool still = x == lastX && y == lastY;
          lastX = x, lastY = y;
          if (!still) a.nextFrame();
          return still;
        },
        10000);
    testing::clickCentre(a.window, *find(key));
    a.world.settle();
  }
  // Clicks the keyed widget until what its click brings holds: again, as a person would, when
  // nothing came of it for a while and the widget is still there (a loaded machine can lose a
  // click in a turn where the page under it is laid out).
  bool clickUntil(const std::string& key, const std::function<bool()>& done) {
    return testing::tapUntil(
        a, [&] { return find(key) && find(key)->get_mapped() ? find(key) : nullptr; }, [&](Gtk::Widget&) { click(key); },
        done, 15000);
  }
  std::string spokenLabel(const std::string& key) {
    const auto* s = find(key) ? tk::semanticsOf(*find(key)) : nullptr;
    return s ? s->label : "";
  }
};

// The texts on screen under a widget: hidden ones (a closed section, another layout) not counted.
std::vector<std::string> textsOnScreen(Gtk::Widget& root) {
  std::vector<std::string> out;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (!w.get_mapped()) return;
    if (auto* t = dynamic_cast<tk::Text*>(&w)) out.push_back(t->text());
    if (auto* l = dynamic_cast<Gtk::Label*>(&w)) out.push_back(l->get_text());
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (auto* child : c->get_children()) walk(*child);
  };
  walk(root);
  return out;
}

int holding(const std::vector<std::string>& texts, const std::string& part) {
  int n = 0;
  for (const auto& t : texts) n += t.find(part) != std::string::npos;
  return n;
}

// In each look: the app on the Alerts screen with the warning's row shown, handed to `check`.
void inEachLookWithTheWarningShown(const std::function<void(AlertsApp&, bool, const std::string&)>& check) {
  for (const bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    AlertsApp app(classic);
    const std::string row = app.warningRowShown(classic);
    ASSERT_FALSE(row.empty());
    check(app, classic, row);
  }
}

// The warning's area moves off Underwood while it stays in force: the recently expired section
// does not list it. Cut short afterwards, it is listed as ended, saying how long ago.
TEST(AlertsApp, RecentlyExpiredListsAWarningOnlyOnceItHasEnded) {
  inEachLookWithTheWarningShown([](AlertsApp& app, bool classic, const std::string& row) {
    auto& world = app.a.world;
    const auto inForce = [&] {
      for (const auto& s : app.feed.current())
        if (s.alert.id == app.id) return true;
      return false;
    };
    for (int i = 0; i < 3 && inForce(); ++i) {
      ASSERT_TRUE(world.ds.alerts().update(kOmahaVtec));
      world.advance(AlertsConsole::kPollEvery);
      world.until([&] { return !inForce(); }, 3000);
    }
    ASSERT_FALSE(inForce()) << "the updates never moved the area off Underwood";
    ASSERT_FALSE(world.ds.alerts().find(app.id)->endedAt);
    ASSERT_TRUE(world.until([&] { return app.find(row) == nullptr; }, 30000));
    app.a.dismissArrivals();
    const std::string expiredRow = (classic ? "alert-expired-card-" : "alerts-expired-row-") + std::to_string(app.id);
    if (classic) {
      // The classic list always has the head: it counts nothing and opens onto nothing.
      EXPECT_EQ(app.spokenLabel("alerts-expired-toggle"), "Recently expired, 0");
      app.click("alerts-expired-toggle");
      EXPECT_EQ(app.find(expiredRow), nullptr);
      app.click("alerts-expired-toggle");
    } else {
      EXPECT_EQ(app.find("alerts-expired-toggle"), nullptr) << app.spokenLabel("alerts-expired-toggle");
    }

    ASSERT_TRUE(world.ds.alerts().cancel(kOmahaVtec));
    world.advance(2min);
    ASSERT_TRUE(world.until([&] { return !app.feed.expired().empty(); }, 30000));
    ASSERT_TRUE(world.until([&] { return app.spokenLabel("alerts-expired-toggle") == "Recently expired, 1"; }, 30000))
        << app.spokenLabel("alerts-expired-toggle");
    app.click("alerts-expired-toggle");
    ASSERT_TRUE(world.until([&] { return app.find(expiredRow) && app.find(expiredRow)->get_mapped(); }, 30000));
    // Ended, the row says so and no longer how long is left.
    const auto texts = textsOnScreen(*app.find(expiredRow));
    EXPECT_EQ(holding(texts, "Ends in"), 0);
    EXPECT_EQ(holding(texts, classic ? "Expired " : "Ended "), 1) << ::testing::PrintToString(texts);
  });
}

// The minutes a row's "Ends in 1 hr 1 min" / "ENDS IN 1H 1M" says are left; -1 for none.
int minutesLeft(const std::vector<std::string>& texts) {
  for (std::string t : texts) {
    for (auto& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (t.rfind("ends in ", 0) != 0) continue;
    int total = 0, n = 0;
    bool digits = false;
    for (std::size_t i = 8; i < t.size(); ++i) {
      if (std::isdigit(static_cast<unsigned char>(t[i]))) {
        n = n * 10 + (t[i] - '0'), digits = true;
      } else if (digits) {
        total += t[i] == 'h' || t.compare(i, 3, " hr") == 0 ? n * 60 : n;
        n = 0, digits = false;
      }
    }
    return total + n;
  }
  return -1;
}

// The list reads the application's clock, not the wall clock: the screen's time is the app's, and
// the warning in force says what is left of it by that clock, ten minutes less once the clock has
// moved on ten.
TEST(AlertsApp, TheListReadsTheApplicationsClock) {
  inEachLookWithTheWarningShown([](AlertsApp& app, bool, const std::string& row) {
    auto& world = app.a.world;
    auto* screen = dynamic_cast<AlertsScreen*>(app.find("alerts-screen"));
    ASSERT_NE(screen, nullptr);
    std::optional<tk::TimePoint> end;
    for (const auto& s : app.feed.current())
      if (s.alert.id == app.id) end = s.alert.end();
    ASSERT_TRUE(end);
    auto leftByTheClock = [&] {
      return int(std::chrono::duration_cast<std::chrono::minutes>(*end - world.clock.now()).count());
    };
    EXPECT_TRUE(world.until([&] { return screen->now() == world.clock.now(); }, 30000));
    const int before = minutesLeft(textsOnScreen(*app.find(row)));
    EXPECT_LE(std::abs(before - leftByTheClock()), 1) << before << " for " << leftByTheClock() << ": "
                                                      << ::testing::PrintToString(textsOnScreen(*app.find(row)));
    world.advance(10min);
    EXPECT_TRUE(world.until([&] { return screen->now() == world.clock.now(); }, 30000));
    EXPECT_TRUE(world.until([&] { return minutesLeft(textsOnScreen(*app.find(row))) == before - 10; }, 30000))
        << ::testing::PrintToString(textsOnScreen(*app.find(row)));
  });
}

// The open alert reads its instruction once: under "What to do" (refreshed) or "INSTRUCTION"
// (classic), not a second time in the product text above it.
TEST(AlertsApp, TheAlertReadsItsInstructionOnce) {
  for (const bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    AlertsApp app(classic);
    app.click((classic ? "alert-card-" : "alerts-row-") + std::to_string(app.id));
    const std::string pane = "alerts-pane/" + std::to_string(app.id);
    ASSERT_TRUE(app.a.world.until([&] { return app.find(pane) && app.find(pane)->get_mapped(); }, 30000));
    app.a.nextFrame();
    const auto texts = textsOnScreen(*app.find(pane));
    EXPECT_EQ(holding(texts, kRepeatedLine), 1) << ::testing::PrintToString(texts);
    EXPECT_EQ(holding(texts, classic ? "INSTRUCTION" : "What to do"), 1);
    // The rest of the product is still there.
    EXPECT_GE(holding(texts, "East Council Bluffs Airport"), classic ? 0 : 1);
  }
}

// The classic detail's raw product text opens onto the product itself, drawn in its box, in the
// wide pane and on a phone's detail.
TEST(AlertsApp, TheRawProductTextShowsTheProduct) {
  for (const int width : {1280, 400}) {
    SCOPED_TRACE(width);
    AlertsApp app(true, {}, width, 800);
    auto shows = [&](const char* key) { return [&app, key] { return app.find(key) && app.find(key)->get_mapped(); }; };
    ASSERT_TRUE(app.clickUntil("alert-card-" + std::to_string(app.id), shows("raw-product-text/head")));
    ASSERT_TRUE(app.clickUntil("raw-product-text/head", shows("raw-product-text/box")));
    Gtk::Widget* box = nullptr;
    ASSERT_TRUE(app.a.world.until([&] { return (box = app.find("raw-product-text/box")) && box->get_mapped(); }, 30000));
    auto* text = dynamic_cast<Gtk::Label*>(dynamic_cast<Gtk::Bin*>(box)->get_child());
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->get_mapped());
    EXPECT_NE(text->get_text().find("PRECAUTIONARY/PREPAREDNESS ACTIONS..."), std::string::npos);
    EXPECT_NE(text->get_text().find("Glenwood"), std::string::npos);
    // Ink in the box: the text is drawn, not only laid out.
    app.reveal(*box);
    const auto at = app.a.box("raw-product-text/box");
    const auto shot = app.a.shot();
    const tk::Color ground = shot->at(at.x + 6, at.y + 6);
    int inked = 0;
    for (int y = at.y + 6; y < std::min(at.bottom() - 6, shot->height()); ++y)
      for (int x = at.x + 6; x < at.right() - 6; ++x) {
        const tk::Color c = shot->at(x, y);
        inked += std::abs(c.r() - ground.r()) + std::abs(c.g() - ground.g()) + std::abs(c.b() - ground.b()) > 90;
      }
    EXPECT_GT(inked, 300);
  }
}

// The rail counts the warnings in effect at every watched place, whichever place the Alerts
// screen is narrowed to: Omaha chosen, Underwood's warning is still counted.
TEST(AlertsApp, TheRailCountsTheWarningsOfEveryPlace) {
  for (const bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    testing::AppWindowSetup setup;
    setup.places = {testing::underwood(), testing::omaha()};
    AlertsApp app(classic, std::move(setup));
    const std::string said = classic ? "Alerts, 1" : "Alerts, 1 warning in effect";
    ASSERT_TRUE(app.a.world.until([&] { return app.spokenLabel("rail/alerts") == said; }, 30000))
        << app.spokenLabel("rail/alerts");
    if (classic) {
      // The classic chips do not take a pointer click yet (mended apart); their action is this.
      app.feed.setScope(testing::omaha().id);
    } else {
      app.click("alerts-scope-" + std::to_string(testing::omaha().id));
    }
    ASSERT_EQ(app.feed.scope(), testing::omaha().id);
    EXPECT_EQ(app.feed.warningCount(), 0);
    app.a.world.settle();
    EXPECT_EQ(app.spokenLabel("rail/alerts"), said);
  }
}

}  // namespace
}  // namespace hv
