// The map's controls lie whole where they stand, in the whole application against the in-process
// devserver: the classic layer bar's buttons (each word of a label whole, no button cut by the
// strip's ends), the list panel's filter chips inside the panel in both looks (the refreshed ones
// in rows that scroll across), and in the refreshed portrait the place chips in their row across
// the window and the report pill clear above the warning sheet. Pictures saved under
// build/test-output/<case>.
#include <gtest/gtest.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/theme/palette.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/kit/wrap.h"

namespace hv {
namespace {

using testing::AppWindow;

struct Area {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  bool holds(const Area& b) const { return b.x >= x && b.y >= y && b.right() <= right() && b.bottom() <= bottom(); }
};
std::ostream& operator<<(std::ostream& o, const Area& b) {
  return o << "(" << b.x << ", " << b.y << ") " << b.w << "x" << b.h;
}

Area areaOf(AppWindow& win, Gtk::Widget& w) {
  Area b;
  w.translate_coordinates(win.window, 0, 0, b.x, b.y);
  b.w = w.get_allocated_width(), b.h = w.get_allocated_height();
  return b;
}
Area windowArea(AppWindow& win) { return {0, 0, win.window.get_allocated_width(), win.window.get_allocated_height()}; }

// The keyed widgets under `root` whose key starts with `prefix`, in tree order.
std::vector<std::pair<std::string, Gtk::Widget*>> keyedUnder(Gtk::Widget& root, const std::string& prefix) {
  std::vector<std::pair<std::string, Gtk::Widget*>> out;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (const auto* s = tk::semanticsOf(w); s && s->key.rfind(prefix, 0) == 0) out.push_back({s->key, &w});
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (auto* child : c->get_children()) walk(*child);
  };
  walk(root);
  return out;
}

// Every text inside `w` has at least the width its words need (none broken or cut).
void expectTextsWhole(Gtk::Widget& w, const std::string& key) {
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& x) {
    if (auto* t = dynamic_cast<tk::Text*>(&x); t && x.get_mapped()) {
      int min = 0, nat = 0;
      t->get_preferred_width(min, nat);
      EXPECT_GE(t->get_allocated_width(), nat) << key << ": \"" << t->text() << "\"";
    }
    if (auto* c = dynamic_cast<Gtk::Container*>(&x))
      for (auto* child : c->get_children()) walk(*child);
  };
  walk(w);
}

// The row that scrolls `w` across, scrolled to show it whole; none when `w` stands in no such row.
tk::SidewaysRow* revealed(AppWindow& win, Gtk::Widget& w) {
  for (Gtk::Widget* p = w.get_parent(); p; p = p->get_parent()) {
    if (auto* row = dynamic_cast<tk::SidewaysRow*>(p)) {
      row->reveal(w);
      win.world.settle();
      return row;
    }
  }
  return nullptr;
}

// The layer bar's buttons stand in the strip's height with whole labels ("Playback" on one line in
// the compact form too); only the strip's two ends cut a button, which fades there under a chevron
// where more buttons lie beyond. At the strip's start and scrolled to its end.
TEST(MapCutOffs, TheClassicLayerBarCutsButtonsOnlyAtItsEndsAndKeepsLabelsWhole) {
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{400, 800}}) {
    const std::string name = "map-cutoffs-classic-bar-" + std::to_string(w) + "x" + std::to_string(h);
    SCOPED_TRACE(name);
    AppWindow win(w, h, true);
    ASSERT_TRUE(win.ready());
    ASSERT_TRUE(win.placed("layer-bar/playback"));
    win.world.settle();
    auto* strip = dynamic_cast<Gtk::ScrolledWindow*>(tk::findByKey(win.window, "layer-bar/strip"));
    ASSERT_NE(strip, nullptr);
    for (const bool atEnd : {false, true}) {
      SCOPED_TRACE(atEnd ? "scrolled to the end" : "at the start");
      if (atEnd) {
        auto adj = strip->get_hadjustment();
        adj->set_value(adj->get_upper() - adj->get_page_size());
        win.world.settle();
      }
      // The bar is built anew when what it shows changes (a late answer on a loaded machine),
      // also while the picture waits for its frames: the strip is the one the picture shows.
      std::unique_ptr<testing::Snapshot> shot;
      for (int tries = 0; tries < 10; ++tries) {
        strip = dynamic_cast<Gtk::ScrolledWindow*>(tk::findByKey(win.window, "layer-bar/strip"));
        ASSERT_NE(strip, nullptr);
        shot = win.shot();
        if (tk::findByKey(win.window, "layer-bar/strip") == strip) break;
      }
      ASSERT_EQ(tk::findByKey(win.window, "layer-bar/strip"), strip) << "the bar never stayed for a picture";
      shot->save(name + (atEnd ? "-end" : ""));
      const Area stripArea = areaOf(win, *strip);
      // Beyond a cut end lie more buttons: its chevron says so, "se reflectivity" alone would
      // read as a cut word.
      auto adj = strip->get_hadjustment();
      const bool before = adj->get_value() > adj->get_lower() + 0.5;
      const bool after = adj->get_value() < adj->get_upper() - adj->get_page_size() - 0.5;
      auto chevron = [&](int cx) {
        const tk::Color ink = HvColors::neutral500();
        int inked = 0;
        for (int y = stripArea.y + stripArea.h / 2 - 7; y <= stripArea.y + stripArea.h / 2 + 7; ++y)
          for (int x = cx - 4; x <= cx + 4; ++x) {
            const tk::Color c = shot->at(x, y);
            inked += std::abs(c.r() - ink.r()) + std::abs(c.g() - ink.g()) + std::abs(c.b() - ink.b()) <= 30;
          }
        return inked >= 4;
      };
      if (w == 400) {
        EXPECT_TRUE(atEnd ? before && !after : after && !before) << "the narrow strip scrolls";
      }
      if (before) {
        EXPECT_TRUE(chevron(stripArea.x + 7)) << "more buttons before the start with no sign of them";
      }
      if (after) {
        EXPECT_TRUE(chevron(stripArea.right() - 7)) << "more buttons past the end with no sign of them";
      }
      int whole = 0;
      for (const auto& [key, button] : keyedUnder(*strip, "layer-bar/")) {
        if (key == "layer-bar/strip" || !button->get_mapped()) continue;
        const Area b = areaOf(win, *button);
        EXPECT_TRUE(b.y >= stripArea.y && b.bottom() <= stripArea.bottom()) << key << " at " << b << " in " << stripArea;
        if (b.right() <= stripArea.x || b.x >= stripArea.right()) continue;  // scrolled out
        whole += stripArea.holds(b);
        expectTextsWhole(*button, key);
      }
      EXPECT_GE(whole, 3);
    }
    Gtk::Widget* polygons = tk::findByKey(win.window, "layer-bar/polygons");
    ASSERT_NE(polygons, nullptr);
    const Area first = areaOf(win, *polygons);
    EXPECT_LE(first.right(), areaOf(win, *strip).x) << "the first button has scrolled out of view";
  }
}

// The badges and the source row of the list panel lie inside the panel: the refreshed chips in one
// row each that scrolls across (every chip, scrolled to, shows whole inside the panel), the
// classic panel exactly 340 wide.
TEST(MapCutOffs, TheListPanelsChipsLieInsideThePanelInBothLooks) {
  for (const bool classic : {false, true}) {
    const std::string name = std::string("map-cutoffs-panel-") + (classic ? "classic" : "refreshed");
    SCOPED_TRACE(name);
    AppWindow win(1280, 720, classic);
    ASSERT_TRUE(win.ready());
    const char* panelKey = classic ? "classic-map/list-panel" : "refresh-map/list-panel";
    ASSERT_TRUE(win.placed(panelKey));
    ASSERT_TRUE(win.placed("map-badge-statement"));
    win.world.settle();
    win.shot()->save(name);
    Gtk::Widget* panel = tk::findByKey(win.window, panelKey);
    const Area panelArea = areaOf(win, *panel);
    if (classic) {
      EXPECT_EQ(panelArea.w, 340);
    }
    std::vector<std::string> keys = {"map-badge-warning", "map-badge-watch", "map-badge-advisory",
                                     "map-badge-statement", "map-hazard-types", "map-sort"};
    if (!classic) keys.insert(keys.end(), {"map-source-hazards", "map-source-cells", "map-source-both"});
    for (const auto& key : keys) {
      Gtk::Widget* chip = tk::findByKey(*panel, key);
      ASSERT_NE(chip, nullptr) << key;
      if (!classic) {
        tk::SidewaysRow* row = revealed(win, *chip);
        ASSERT_NE(row, nullptr) << key;
        EXPECT_TRUE(panelArea.holds(areaOf(win, *row))) << key << ": its row at " << areaOf(win, *row);
        // Seen through the row: the part of the chip the row shows is all of it.
        const Area seen = areaOf(win, *row);
        EXPECT_TRUE(seen.holds(areaOf(win, *chip))) << key << " at " << areaOf(win, *chip) << " in " << seen;
      }
      EXPECT_TRUE(chip->get_mapped()) << key;
      EXPECT_TRUE(panelArea.holds(areaOf(win, *chip))) << key << " at " << areaOf(win, *chip) << " in " << panelArea;
      expectTextsWhole(*chip, key);
    }
  }
}

// Signed in as the devserver's certified spotter, whose saved places the scenario's tornado
// warnings reach: in the refreshed portrait the place chips (long warned names among them) stand
// in one 52 px row across the window, each whole once scrolled to, above the locate button; the
// report pill stands clear above the expanded warning card and inside the window.
TEST(MapCutOffs, TheRefreshedPortraitKeepsThePlaceChipsInTheWindowAndTheReportButtonAboveTheSheet) {
  AppWindow win(400, 800, false, {.account = 4242});
  const HvSpotterSession& spotter = win.app->state().spotter();
  ASSERT_TRUE(win.world.until([&] { return spotter.standing() && spotter.account() && !spotter.refreshing(); }, 30000));
  ASSERT_TRUE(win.ready());
  auto& places = win.app->state().mapPlaces();
  win.world.advance(std::chrono::seconds(61));
  win.world.advance(RadarConsole::kRefreshEvery);
  ASSERT_TRUE(win.world.until([&] { return places.warned() && places.warned()->warning; }, 10000));
  // The arrivals of the warnings out of the way.
  for (int i = 0; i < 10; ++i) {
    win.world.settle(300);
    Gtk::Widget* dismiss = tk::findByKey(win.window, "alert-arrival-dismiss");
    if (!dismiss || !dismiss->get_mapped()) break;
    testing::clickCentre(win.window, *dismiss);
  }
  ASSERT_TRUE(win.placed("map-status/card"));
  ASSERT_TRUE(win.placed("map-report"));
  // The card's growth runs on the application's clock.
  win.world.advance(std::chrono::milliseconds(400));
  win.world.settle(500);
  win.shot()->save("map-cutoffs-refreshed-400x800");

  const Area window = windowArea(win);
  Gtk::Widget* chips = tk::findByKey(win.window, "map-top/chips");
  ASSERT_NE(chips, nullptr);
  const Area row = areaOf(win, *chips);
  EXPECT_EQ(row.y, 66);
  EXPECT_EQ(row.h, 52);
  EXPECT_EQ(row.w, window.w);
  int warned = 0;
  for (const auto& [key, chip] : keyedUnder(*chips, "map-top/")) {
    if (key == "map-top/chips") continue;
    ASSERT_NE(revealed(win, *chip), nullptr) << key;
    const Area b = areaOf(win, *chip);
    EXPECT_TRUE(window.holds(b)) << key << " at " << b;
    EXPECT_TRUE(row.holds(b)) << key << " at " << b;
    expectTextsWhole(*chip, key);
    warned += tk::semanticsOf(*chip)->label.find("Warning") != std::string::npos;
  }
  EXPECT_GE(warned, 1);
  Gtk::Widget* locate = tk::findByKey(win.window, "map-top/locate");
  ASSERT_NE(locate, nullptr);
  EXPECT_GE(areaOf(win, *locate).y, row.bottom()) << "the locate button stands under the row of chips";

  const Area sheet = areaOf(win, *tk::findByKey(win.window, "map-status"));
  const Area report = areaOf(win, *tk::findByKey(win.window, "map-report"));
  EXPECT_TRUE(window.holds(report)) << report;
  EXPECT_LE(report.bottom(), sheet.y) << "the report button at " << report << ", the sheet from " << sheet.y;
  const Area locateArea = areaOf(win, *locate);
  EXPECT_TRUE(report.bottom() <= locateArea.y || report.y >= locateArea.bottom() || report.right() <= locateArea.x)
      << "the report button at " << report << " clear of the locate button at " << locateArea;
}

}  // namespace
}  // namespace hv
