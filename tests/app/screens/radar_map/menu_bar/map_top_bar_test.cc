// The top bar's search row, place chips, locate button and report pill in real windows.
#include "app/screens/radar_map/menu_bar/map_top_bar.h"

#include <gtest/gtest.h>

#include "app/models/alerts/alert_tone.h"
#include "app/widgets/map/map_chrome.h"
#include "tests/app/screens/radar_map/menu_bar/menu_fixture.h"
#include "tests/app/widgets/map/map_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

// The plain texts under a widget, in tree order.
void collectTexts(Gtk::Widget& w, std::vector<std::string>& out) {
  if (auto* t = dynamic_cast<tk::Text*>(&w)) out.push_back(t->text());
  if (auto* c = dynamic_cast<Gtk::Container*>(&w))
    for (auto* child : c->get_children()) collectTexts(*child, out);
}
std::vector<std::string> textsOf(Gtk::Widget& w) {
  std::vector<std::string> out;
  collectTexts(w, out);
  return out;
}

// The identity keys of the row's direct children, in order.
std::vector<std::string> rowKeys(testing::ControlWindow& win) {
  std::vector<std::string> out;
  auto* row = dynamic_cast<Gtk::Box*>(&win.byKey("map-top/row"));
  for (auto* c : row->get_children())
    if (const auto* s = tk::semanticsOf(*c)) out.push_back(s->key);
  return out;
}

TEST(MapSearchRow, TheMenuButtonFollowsTheDrawersSideOrIsAbsent) {
  testing::MenuWorld w;
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  int searches = 0, menus = 0;
  const MapSearchField field = [&](RadarConsole&, std::function<void(HvLatLng, double)>) {
    ++searches;
    return Gtk::make_managed<tk::Text>("Search places", tk::TextStyle{});
  };
  struct Case {
    bool menu, atEnd;
    std::vector<std::string> keys;
  } cases[] = {
      {true, false, {"map-top/menu", "map-top/search", "map-top/account"}},
      {true, true, {"map-top/search", "map-top/account", "map-top/menu"}},
      {false, true, {"map-top/search", "map-top/account"}},
  };
  for (const auto& c : cases) {
    testing::ControlWindow win(testing::kDark, [&] {
      return mapSearchRow(p, w.console, c.menu ? std::function<void()>([&] { ++menus; }) : nullptr, c.atEnd, field);
    }, 440, 120, 20, 20, 400.0);
    EXPECT_EQ(rowKeys(win), c.keys);
    if (c.menu) {
      win.click("map-top/menu");
      EXPECT_EQ(tk::semanticsOf(win.byKey("map-top/menu"))->label, "Open navigation menu");
    }
  }
  EXPECT_EQ(menus, 2);
  EXPECT_EQ(searches, 3);
}

TEST(MapPlaceChips, OneChipPerPlaceWithItsWarningThenAddAPlace) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  std::vector<std::string> tapped;
  int adds = 0;
  {
    testing::ControlWindow win(testing::kDark, [&] { return mapPlaceChips(p, {}, nullptr, [&] { ++adds; }); }, 440, 120,
                               20, 20, 400.0);
    EXPECT_TRUE(tk::findAllWithKeyPrefix(*win.window, "map-top/chip/").empty());
    EXPECT_EQ(tk::semanticsOf(win.byKey("map-top/add-place"))->label, "Add a place");
    EXPECT_EQ(textsOf(win.byKey("map-top/chips")), std::vector<std::string>{"+ Add a place"});
    win.click("map-top/add-place");
    EXPECT_EQ(adds, 1);
  }
  HvAlert tornado;
  tornado.event = "Tornado Warning";
  std::vector<MapPlaceStatus> places{{.place = {.id = 1, .name = "Home"}, .warning = tornado},
                                     {.place = {.id = 2, .name = "Work"}}};
  testing::ControlWindow win(testing::kDark, [&] {
    return mapPlaceChips(p, places, [&](const MapPlaceStatus& s) { tapped.push_back(s.name()); }, nullptr);
  }, 440, 120, 20, 20, 400.0);
  EXPECT_EQ(tk::semanticsOf(win.byKey("map-top/chip/1"))->label, "Home, Tornado Warning");
  EXPECT_EQ(tk::semanticsOf(win.byKey("map-top/chip/2"))->label, "Work, no warnings");
  EXPECT_EQ(textsOf(win.byKey("map-top/chip/1")), std::vector<std::string>{"Home \u00B7 Tornado Warning"});
  auto shot = win.snap();
  auto& chip = win.byKey("map-top/chip/1");
  auto [x, y] = win.originOf(chip);
  EXPECT_TRUE(testing::near(shot.at(x + 6, y + chip.get_allocated_height() / 2), Color(0xFFDC2626)));
  win.click("map-top/chip/2");
  EXPECT_EQ(tapped, std::vector<std::string>{"Work"});
}

// The locate button is called what following is doing, and its tap toggles it.
TEST(MapLocateButton, CalledWhatFollowingIsDoing) {
  testing::HandFollow follow;
  testing::ControlWindow win(testing::kDark, [&] { return mapLocateButton(follow, nullptr); }, 120, 120, 20, 20);
  // The button draws itself again once the notice has been told.
  auto label = [&] {
    tk::testing::pump();
    return tk::semanticsOf(win.byKey("map-top/locate"))->label;
  };
  EXPECT_EQ(label(), "Follow my location");
  win.click("map-top/locate");
  EXPECT_EQ(follow.toggles, 1);
  follow.waitingNow = true;
  follow.changed.notify();
  EXPECT_EQ(label(), "Follow my location, waiting for a position");
  follow.waitingNow = false;
  follow.changed.notify();
  EXPECT_EQ(label(), "Follow my location, on");
}

// The pill: 44 high, amber ring on the panel colour, "Send a report", its tap the action. Its ink
// is the amber on the dark panel and the deeper amber on a light one, where the light amber
// would hardly show: either way the words stand out from what is drawn under them.
TEST(MapReportButton, AnAmberPillThatSendsAReport) {
  struct Case {
    const testing::Look& look;
    HvBrightness brightness;
    Color ink;
  };
  for (const Case& c : {Case{testing::kDark, HvBrightness::dark, Color(0xFFFCD34D)},
                        Case{testing::kLight, HvBrightness::light, Color(0xFFB45309)}}) {
    SCOPED_TRACE(c.look.name);
    const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, c.brightness);
    int taps = 0;
    testing::ControlWindow win(c.look, [&] { return mapReportButton([&] { ++taps; }); }, 260, 120, 20, 20);
    Gtk::Widget& pill = win.byKey("map-report");
    EXPECT_EQ(tk::semanticsOf(pill)->label, "Send a report");
    EXPECT_EQ(pill.get_allocated_height(), 44);
    EXPECT_EQ(textsOf(pill), std::vector<std::string>{"Send a report"});
    auto shot = win.snap();
    auto [x, y] = win.originOf(pill);
    // The ring along the top edge, the panel's fill (at 92 % over the grey ground) just under it.
    EXPECT_TRUE(testing::near(shot.at(x + 30, y), Color(0xFFF59E0B), 24));
    const Color ground = shot.at(x + 30, y + 8);
    EXPECT_TRUE(testing::near(ground, tk::alphaBlend(MapChrome::of(p).panel.withOpacity(0.92), Color(0xFF808080)), 8));
    // The words' strongest ink is the amber of the look, well apart from the ground.
    Gtk::Widget* words = nullptr;
    std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& w) {
      if (auto* t = dynamic_cast<tk::Text*>(&w)) words = t;
      if (auto* box = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : box->get_children()) find(*child);
    };
    find(pill);
    ASSERT_NE(words, nullptr);
    auto [tx, ty] = win.originOf(*words);
    Color inkiest = ground;
    auto apart = [&](Color a) { return std::abs(a.r() - ground.r()) + std::abs(a.g() - ground.g()) + std::abs(a.b() - ground.b()); };
    for (int j = ty; j < ty + words->get_allocated_height(); ++j)
      for (int i = tx; i < tx + words->get_allocated_width(); ++i)
        if (apart(shot.at(i, j)) > apart(inkiest)) inkiest = shot.at(i, j);
    EXPECT_TRUE(testing::near(inkiest, c.ink, 48)) << std::hex << inkiest.argb;
    // Over a map as light or dark as the panel, the words keep a contrast of 4.5:1.
    const double a = relativeLuminance(c.ink.argb), b = relativeLuminance(MapChrome::of(p).panel.argb);
    EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 4.5);
    win.click("map-report");
    EXPECT_EQ(taps, 1);
  }
}

}  // namespace
}  // namespace hv
