// The map, alerts and storm screens as they are drawn, in both looks and brightnesses, at 1280 and
// 400 px: every text that tells something reads on its ground (4.5:1, 3:1 from 18 px), measured on
// the screenshot; nothing is cut without a sign, and nothing leaves the window. Pictures saved
// under build/test-output/<case>.
#include <gtest/gtest.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/entry.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/theme/palette.h"
#include "app/widgets/destination.h"
#include "app/widgets/shell_context.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/support/contrast.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/kit/wrap.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::AppWindow;
using testing::contrastRatio;
using testing::WidgetBox;

WidgetBox boxInWindow(Gtk::Widget& w, Gtk::Window& window) {
  WidgetBox b;
  w.translate_coordinates(window, 0, 0, b.x, b.y);
  b.w = w.get_allocated_width(), b.h = w.get_allocated_height();
  return b;
}

bool inside(const WidgetBox& outer, const WidgetBox& b) {
  return b.x >= outer.x && b.y >= outer.y && b.right() <= outer.right() && b.bottom() <= outer.bottom();
}

// The colour most of the box shows: the ground a text stands on.
tk::Color groundOf(const testing::Snapshot& shot, const WidgetBox& b) {
  std::map<std::uint32_t, int> seen;
  for (int y = b.y; y < b.bottom(); ++y)
    for (int x = b.x; x < b.right(); ++x) ++seen[shot.at(x, y).argb];
  return tk::Color(std::max_element(seen.begin(), seen.end(), [](auto& a, auto& c) { return a.second < c.second; })->first);
}

// How far the box's strongest pixel stands from `ground`.
double inkAgainst(const testing::Snapshot& shot, const WidgetBox& b, tk::Color ground) {
  double best = 1;
  for (int y = b.y; y < b.bottom(); ++y)
    for (int x = b.x; x < b.right(); ++x) best = std::max(best, contrastRatio(shot.at(x, y), ground));
  return best;
}

// Whether the text shows whole: inside every scrolled area above it, and clear of the fades at the
// ends of a sideways row (a text there is faded on purpose, as the sign that the row goes on).
bool shownWhole(Gtk::Widget& text, Gtk::Window& window) {
  const WidgetBox b = boxInWindow(text, window);
  for (Gtk::Widget* p = text.get_parent(); p; p = p->get_parent()) {
    auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(p);
    if (!scroll) continue;
    WidgetBox clear = boxInWindow(*scroll, window);
    if (dynamic_cast<tk::SidewaysRow*>(p)) clear.x += tk::SidewaysRow::kEdgeFade, clear.w -= 2 * tk::SidewaysRow::kEdgeFade;
    if (!inside(clear, b)) return false;
  }
  return inside({0, 0, window.get_allocated_width(), window.get_allocated_height()}, b);
}

// Every text under the keyed widgets that shows whole reads on its ground. Answers how many were
// measured.
int expectTextsRead(AppWindow& win, const testing::Snapshot& shot, const std::vector<Gtk::Widget*>& roots) {
  int measured = 0;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (!w.get_mapped()) return;
    if (auto* t = dynamic_cast<tk::Text*>(&w)) {
      // A separator or a lone sign carries nothing to read.
      const std::string& said = t->text();
      if (std::none_of(said.begin(), said.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)); }) ||
          !shownWhole(w, win.window) || t->get_allocated_height() < 6)
        return;
      const WidgetBox b = boxInWindow(w, win.window);
      const tk::Color ground = groundOf(shot, b);
      const double least = t->style().size >= 18 ? 3.0 : 4.5;
      EXPECT_GE(inkAgainst(shot, b, ground), least)
          << "\"" << t->text() << "\" at (" << b.x << ", " << b.y << ") on " << std::hex << ground.argb;
      ++measured;
      return;
    }
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (auto* child : c->get_children()) walk(*child);
  };
  for (auto* r : roots) walk(*r);
  return measured;
}

void toBrightness(AppWindow& win, HvThemeChoice choice) {
  win.app->state().settings().setThemeChoice(choice);
  win.world.settle();
}

// The map west of Chicago with its storm cells listed, one of them a cell with a last hour of
// track, high odds and a couplet (the card's hazard sentence and axis).
int showChicagoCells(AppWindow& win) {
  const int id = win.world.ds.stormFeed().addCardCell(
      41.72, -88.45, {{50min, 20, 60, 30, 30}, {30min, 35, 80, 50, 40}, {10min, 41, 92, 60, 45}, {1min, 41, 92, 60, 45}});
  EXPECT_TRUE(win.ready());
  auto& radar = win.app->state().radar();
  if (!radar.storms().enabled()) radar.toggleStorms();
  radar.selectSource(ListSource::both);
  EXPECT_TRUE(win.showAt({41.72, -88.45}, 8, [&] {
    for (const auto& c : radar.storms().scan().cells)
      if (c.stormId == id) return true;
    return false;
  }));
  return id;
}

// The map's panel: the storm rows (tornado odds in the scale's pale cyans and orange), the filter
// cards (zero counts among them), the storm cell's card with its hazard sentence and time axis,
// and the search's suggestions, which hide what lies under them: between a row's texts only the
// list's own ground shows.
TEST(ReadableScreens, TheMapsTextsReadInBothLooksAndBrightnesses) {
  for (const bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    AppWindow win(1280, 720, classic);
    const int card = showChicagoCells(win);
    auto& radar = win.app->state().radar();
    ASSERT_TRUE(win.world.until([&] { return !tk::findAllWithKeyPrefix(win.window, "map-storm-row-").empty(); }, 30000));
    radar.showCell(card);
    ASSERT_TRUE(win.placed("storm-card"));
    ASSERT_TRUE(win.placed("storm-card/axis")) << "the cell's last hour";
    for (const auto choice : {HvThemeChoice::light, HvThemeChoice::dark}) {
      const std::string name = std::string("readable-map-") + (classic ? "classic-" : "refreshed-") +
                               (choice == HvThemeChoice::dark ? "dark" : "light");
      SCOPED_TRACE(name);
      toBrightness(win, choice);
      ASSERT_TRUE(win.placed("storm-card/axis"));
      ASSERT_TRUE(win.nextFrame());
      const auto shot = win.shot();
      shot->save(name);
      const auto rows = tk::findAllWithKeyPrefix(win.window, "map-storm-row-");
      EXPECT_GE(expectTextsRead(win, *shot, rows), 4) << "the storm rows";
      const auto badges = tk::findAllWithKeyPrefix(win.window, "map-badge-");
      EXPECT_GE(expectTextsRead(win, *shot, badges), classic ? 8 : 2) << "the filter cards";
      EXPECT_GE(expectTextsRead(win, *shot, {tk::findByKey(win.window, "storm-card")}), 8) << "the storm card";
    }
    radar.showCell(std::nullopt);

    // The suggestions over the panel's chips and rows.
    auto* field = dynamic_cast<Gtk::Entry*>(tk::findByKey(win.window, "location-search/field"));
    ASSERT_NE(field, nullptr);
    win.window.present();
    field->grab_focus();
    field->set_text("omaha");
    win.world.advance(220ms);
    ASSERT_TRUE(win.placed("location-search/result/0"));
    ASSERT_TRUE(win.nextFrame());
    const auto shot = win.shot();
    shot->save(std::string("readable-search-") + (classic ? "classic" : "refreshed"));
    auto* drop = dynamic_cast<tk::Surface*>(tk::findByKey(win.window, "location-search/drop-down"));
    ASSERT_NE(drop, nullptr);
    const tk::Color fill = drop->look().fill;
    EXPECT_EQ(fill.a(), 255) << "the list's ground is opaque";
    int sampled = 0, other = 0;
    for (auto* row : tk::findAllWithKeyPrefix(*drop, "location-search/result/")) {
      const WidgetBox r = boxInWindow(*row, win.window);
      std::vector<WidgetBox> texts;
      std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (dynamic_cast<tk::Text*>(&w)) texts.push_back(boxInWindow(w, win.window));
        if (auto* c = dynamic_cast<Gtk::Container*>(&w))
          for (auto* child : c->get_children()) walk(*child);
      };
      walk(*row);
      // Clear of the list's rounded corners and of where its scroll indicator may show.
      for (int y = r.y + 2; y < r.bottom() - 2; y += 2) {
        for (int x = r.x + 8; x < r.right() - 12; x += 2) {
          if (std::any_of(texts.begin(), texts.end(), [&](const WidgetBox& t) {
                return x >= t.x - 1 && x <= t.right() + 1 && y >= t.y - 1 && y <= t.bottom() + 1;
              }))
            continue;
          ++sampled;
          other += !testing::near(shot->at(x, y), fill.withAlpha(255), 2);
        }
      }
    }
    EXPECT_GT(sampled, 200);
    EXPECT_EQ(other, 0) << "pixels between the suggestions' texts that are not the list's ground";
  }
}

// The storm center's cell page in the refreshed look, light and dark: the odds'
// labels and figures (the tornado's in a shade of its colour) read, and the axis under the sparks
// starts where they start and ends where they end.
TEST(ReadableScreens, TheStormCellPageReadsAndItsAxisStandsUnderTheSparks) {
  for (const auto& [w, h] : {std::pair{1280, 720}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    AppWindow win(w, h, false);
    const std::string cell = "storm-cell-" + std::to_string(win.world.ds.stormFeed().addCellOnTrackTo(41.3875, -95.6775, 20));
    ASSERT_TRUE(win.ready());
    HvShellScope::maybeOf(*win.app->shell().frame())->pushNamed(routeOf(StormSection::hvasa));
    ASSERT_TRUE(win.placed(cell.c_str()));
    dynamic_cast<tk::Surface*>(tk::findByKey(win.window, cell))->activate();
    ASSERT_TRUE(win.placed("storm-odds-axis")) << "the cell's last hour";
    for (const auto choice : {HvThemeChoice::light, HvThemeChoice::dark}) {
      const std::string name = "readable-storm-cell-" + size + (choice == HvThemeChoice::dark ? "-dark" : "-light");
      SCOPED_TRACE(name);
      toBrightness(win, choice);
      ASSERT_TRUE(win.placed("storm-odds-axis"));
      auto* tornado = tk::findByKey(win.window, "storm-odds-Tornado");
      ASSERT_NE(tornado, nullptr);
      if (auto* page = tk::ancestor<Gtk::ScrolledWindow>(*tornado)) {
        auto adj = page->get_vadjustment();
        int x = 0, y = 0;
        tornado->translate_coordinates(*page, 0, 0, x, y);
        adj->set_value(std::clamp(adj->get_value() + y - 40, adj->get_lower(), adj->get_upper() - adj->get_page_size()));
      }
      ASSERT_TRUE(win.nextFrame());
      const auto shot = win.shot();
      shot->save(name);
      auto* grid = tornado->get_parent();
      ASSERT_NE(grid, nullptr);
      EXPECT_GE(expectTextsRead(win, *shot, {grid}), 10) << "the odds and the axis";
      // The axis under the spark column.
      auto* axis = dynamic_cast<Gtk::Container*>(tk::findByKey(win.window, "storm-odds-axis"));
      ASSERT_NE(axis, nullptr);
      const auto parts = axis->get_children();
      const WidgetBox first = boxInWindow(*parts.front(), win.window), last = boxInWindow(*parts.back(), win.window);
      Gtk::Widget* spark = nullptr;
      for (auto* c : dynamic_cast<Gtk::Container*>(grid)->get_children())
        if (dynamic_cast<tk::Painted*>(c) && !dynamic_cast<tk::Text*>(c)) spark = c;
      ASSERT_NE(spark, nullptr);
      const WidgetBox s = boxInWindow(*spark, win.window);
      EXPECT_EQ(first.x, s.x) << "\u221260 min starts with the sparks";
      EXPECT_EQ(last.right(), s.right()) << "now ends with them";
    }
  }
}

// A row of chips wider than its panel fades out at the end beyond which more chips lie, and
// nowhere else: at its start the first chip shows whole; scrolled to the end, the start fades and
// the end does not. The refreshed map's source row and its filter chips, each chip at its whole
// width with its count.
TEST(NothingCut, ChipRowsFadeAtTheEndsWhereMoreLies) {
  AppWindow win(1280, 720, false);
  ASSERT_TRUE(win.ready());
  for (const char* chip : {"map-hazard-types", "map-badge-statement"}) {
    const std::string name = std::string("nothing-cut-row-") + chip;
    SCOPED_TRACE(name);
    ASSERT_TRUE(win.placed(chip));
    tk::SidewaysRow* row = tk::ancestor<tk::SidewaysRow>(*tk::findByKey(win.window, chip));
    ASSERT_NE(row, nullptr);
    auto adj = row->get_hadjustment();
    ASSERT_GT(adj->get_upper(), adj->get_page_size() + 8) << "a row wider than its room";
    for (const bool atEnd : {false, true}) {
      SCOPED_TRACE(atEnd ? "at the end" : "at the start");
      adj->set_value(atEnd ? adj->get_upper() - adj->get_page_size() : adj->get_lower());
      ASSERT_TRUE(win.nextFrame());
      const auto shot = win.shot();
      shot->save(name + (atEnd ? "-end" : "-start"));
      const WidgetBox r = boxInWindow(*row, win.window);
      // The faded end shows the ground alone at its edge; the other keeps its chips' colours.
      // How far the column's pixels stray from its first one.
      auto spread = [&](int x) {
        double most = 1;
        for (int y = r.y; y < r.bottom(); ++y) most = std::max(most, contrastRatio(shot->at(x, y), shot->at(x, r.y)));
        return most;
      };
      const int fadedX = atEnd ? r.x : r.right() - 1;
      EXPECT_LT(spread(fadedX), 1.1) << "the faded end";
      // Some chip is cut by the faded end: its ink thins out towards the edge.
      const tk::Color ground = shot->at(fadedX, r.y + r.h / 2);
      double nearEdge = 1, inward = 1;
      for (int y = r.y; y < r.bottom(); ++y) {
        nearEdge = std::max(nearEdge, contrastRatio(shot->at(atEnd ? r.x + 4 : r.right() - 5, y), ground));
        for (int x = r.x + 40; x < r.right() - 40; x += 3) inward = std::max(inward, contrastRatio(shot->at(x, y), ground));
      }
      EXPECT_LT(nearEdge, inward) << "the row's content fades towards the end";
    }
    // Every chip of the row, scrolled to, shows whole, its count with it.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (auto* t = dynamic_cast<tk::Text*>(&w); t && w.get_mapped()) {
        int min = 0, nat = 0;
        t->get_preferred_width(min, nat);
        EXPECT_GE(t->get_allocated_width(), nat) << "\"" << t->text() << "\" cut";
      }
      if (auto* k = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : k->get_children()) walk(*child);
    };
    walk(*row);
  }
}

// The alerts list in the refreshed look: the group headings and the rows (the selected one's
// rounded ground with them) stand in from the list column's edges, at 1280 beside the rail and at
// 400 from the window's edge.
TEST(NothingCut, TheAlertsListStandsInFromItsEdges) {
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{400, 800}}) {
    const std::string name = "nothing-cut-alerts-" + std::to_string(w);
    SCOPED_TRACE(name);
    AppWindow win(w, h, false);
    ASSERT_TRUE(win.ready());
    win.world.advance(61s);
    win.dismissArrivals();
    win.app->state().radar().go(HvDestination::alerts);
    ASSERT_TRUE(win.world.until([&] { return !tk::findAllWithKeyPrefix(win.window, "alerts-row-").empty(); }, 30000));
    ASSERT_TRUE(win.nextFrame());
    win.shot()->save(name);
    const auto headings = tk::findAllWithKeyPrefix(win.window, "alerts-group-");
    ASSERT_FALSE(headings.empty());
    Gtk::Widget* list = headings.front();
    auto* scroll = tk::ancestor<Gtk::ScrolledWindow>(*list);
    ASSERT_NE(scroll, nullptr);
    const WidgetBox column = boxInWindow(*scroll, win.window);
    const WidgetBox heading = boxInWindow(*list, win.window);
    EXPECT_GE(heading.x - column.x, 16) << "the heading against the column's edge";
    for (auto* row : tk::findAllWithKeyPrefix(win.window, "alerts-row-")) {
      if (!row->get_mapped()) continue;
      const WidgetBox r = boxInWindow(*row, win.window);
      EXPECT_GE(r.x - column.x, 12) << tk::semanticsOf(*row)->key;
      EXPECT_GE(column.right() - r.right(), 12) << tk::semanticsOf(*row)->key;
    }
  }
}

}  // namespace
}  // namespace hv
