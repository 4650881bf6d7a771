// The application's looks as a user meets them: every text field drawn in the look and brightness
// in force, and a change of brightness repainting the whole window at once.
#include <gtest/gtest.h>
#include <algorithm>
#include <gtkmm/entry.h>

#include "app/screens/radar_map/console_map.h"
#include "app/theme/palette.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/support/contrast.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using testing::contrastRatio;

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

Box boxOf(Gtk::Widget& w, Gtk::Window& window) {
  Box b;
  w.translate_coordinates(window, 0, 0, b.x, b.y);
  b.w = w.get_allocated_width();
  b.h = w.get_allocated_height();
  return b;
}

// The pixel of the box that stands out most from `ground`, and by how much.
double strongestAgainst(const testing::Snapshot& shot, Box b, tk::Color ground) {
  double best = 1;
  for (int y = b.y; y < b.y + b.h; ++y)
    for (int x = b.x; x < b.x + b.w; ++x) best = std::max(best, contrastRatio(shot.at(x, y), ground));
  return best;
}

void setBrightness(testing::AppWindow& win, HvThemeChoice choice) {
  win.app->state().settings().setThemeChoice(choice);
  testing::pump();
}

// An empty field: its ground at the far end, its hint at the start, readable in both looks and
// brightnesses; the field is never the system's white box on a dark screen. The map keeps its
// dark variant in the light look while the dark map is on: the field follows the theme it is in.
void expectReadableEmptyField(testing::AppWindow& win, const char* key) {
  SCOPED_TRACE(key);
  ASSERT_TRUE(win.placed(key));
  auto* entry = dynamic_cast<Gtk::Entry*>(tk::findByKey(win.window, key));
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->get_text().empty());
  ASSERT_FALSE(entry->get_placeholder_text().empty());
  const bool dark = RefreshTheme::classicOf(*entry) ? HvColors::palette().isDark() : RefreshTheme::of(*entry).isDark();
  const auto shot = win.shot();
  const Box b = boxOf(*entry, win.window);
  const tk::Color ground = shot->at(b.x + b.w - 6, b.y + b.h / 2);
  const double groundLight = testing::relativeLuminance(ground);
  if (dark) {
    EXPECT_LT(groundLight, 0.3) << "a light field on the dark look: " << std::hex << ground.argb;
  } else {
    EXPECT_GT(groundLight, 0.3) << "a dark field on the light look: " << std::hex << ground.argb;
  }
  const Box hint{b.x, b.y + 2, b.w / 2, b.h - 4};
  EXPECT_GE(strongestAgainst(*shot, hint, ground), 4.5) << "the hint on " << std::hex << ground.argb;
}

TEST(LooksApp, TextFieldsAreReadableInBothLooksAndBrightnesses) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    testing::AppWindow win(1280, 720, classic);
    for (auto choice : {HvThemeChoice::dark, HvThemeChoice::light}) {
      const bool dark = choice == HvThemeChoice::dark;
      SCOPED_TRACE(dark ? "dark" : "light");
      setBrightness(win, choice);
      win.app->state().radar().go(HvDestination::radarMap);
      expectReadableEmptyField(win, "location-search/field");
      win.app->state().radar().go(HvDestination::locations);
      expectReadableEmptyField(win, "locations-filter");
      if (auto* filter = tk::findByKey(win.window, "locations-filter")) {
        EXPECT_EQ(RefreshTheme::of(*filter).isDark(), dark) << "My Places follows the brightness";
      }
    }
  }
}

// Switching the classic look to light repaints the map at once: the layer bar's ground and
// labels and the alert list's panel take the light palette without waiting for a resize, and the
// map itself without waiting for the radar console's next notice.
TEST(LooksApp, AClassicBrightnessChangeRepaintsTheMapAtOnce) {
  testing::AppWindow win(1280, 720, true);
  ASSERT_TRUE(win.placed("layer-bar/polygons"));
  // The start's own notices over: nothing but the brightness may draw the map anew.
  win.world.settle(500);
  setBrightness(win, HvThemeChoice::light);
  ASSERT_EQ(&HvColors::palette(), &HvPalette::light());
  auto* band = tk::findByKey(win.window, "layer-bar/band");
  auto* alerts = tk::findByKey(win.window, "layer-bar/polygons");
  ASSERT_TRUE(band && alerts);
  const auto shot = win.shot();
  const Box bandBox = boxOf(*band, win.window);
  const tk::Color ground = shot->at(bandBox.x + 4, bandBox.y + bandBox.h / 2);
  EXPECT_GT(testing::relativeLuminance(ground), 0.5) << std::hex << ground.argb;
  EXPECT_GE(strongestAgainst(*shot, boxOf(*alerts, win.window), ground), 4.5) << "the Alerts label";
  auto* panel = tk::findByKey(win.window, "classic-map/list-panel");
  ASSERT_TRUE(panel);
  const Box panelBox = boxOf(*panel, win.window);
  const tk::Color panelGround = shot->at(panelBox.x + panelBox.w - 6, panelBox.y + panelBox.h / 2);
  EXPECT_GT(testing::relativeLuminance(panelGround), 0.5) << "the list panel: " << std::hex << panelGround.argb;
  // The map itself, where no tile is drawn: its ground in the new palette, with the chrome.
  auto& view = win.camera();
  auto* map = Glib::wrap(view.widget());
  const std::uint32_t want = mapBackground(MapLook::of(view.widget()));
  int mx = 0, my = 0, matching = 0;
  map->translate_coordinates(win.window, 0, 0, mx, my);
  const int w = map->get_allocated_width(), h = map->get_allocated_height();
  for (int i = 1; i <= 9; ++i) matching += shot->at(mx + w * i / 10, my + h / 2).argb == want;
  EXPECT_GE(matching, 5) << "the map's ground " << std::hex << want << " at once, e.g. " << shot->at(mx + w / 10, my + h / 2).argb;
}

// The playback strip in the classic bar takes the new palette with the rest of the bar: its ground
// and its span text, from dark to light and back.
TEST(LooksApp, TheClassicPlaybackStripFollowsABrightnessChange) {
  testing::AppWindow win(1280, 720, true, {.allServices = true});  // the radar's frames from the devserver
  ASSERT_TRUE(win.placed("layer-bar/polygons"));
  // The strip shows once the radar's frames can be played: the devserver's catalog, with its
  // mosaic's recent scans.
  ASSERT_TRUE(win.ready());
  tk::runUntilDone(win.app->state().radar().loadCatalogNow());
  ASSERT_TRUE(win.placed("radar-transport/span"));
  for (auto choice : {HvThemeChoice::light, HvThemeChoice::dark}) {
    const bool dark = choice == HvThemeChoice::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    setBrightness(win, choice);
    auto* strip = tk::findByKey(win.window, "layer-bar/transport");
    auto* span = tk::findByKey(win.window, "radar-transport/span");
    ASSERT_TRUE(strip && span);
    const auto shot = win.shot();
    const Box stripBox = boxOf(*strip, win.window);
    const tk::Color ground = shot->at(stripBox.x + 4, stripBox.y + stripBox.h / 2);
    EXPECT_EQ(ground.argb, HvColors::surface().argb) << std::hex << ground.argb;
    EXPECT_GE(strongestAgainst(*shot, boxOf(*span, win.window), ground), 3.0) << "the span text";
  }
}

}  // namespace
}  // namespace hv
