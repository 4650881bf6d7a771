// Classic map controls: the on and off colour sets, the bar button's label, ring, fill and badge
// in both palettes, and zooming by a step within the map's range. The refreshed zoom buttons'
// glass over a real map: the map under it blurred (sigma 16) beneath the glass tint, following the
// map's moves and the changes its blur reaches.
#include "app/widgets/map/hv_controls.h"

#include "app/widgets/map/zoom_buttons.h"

#include <cmath>

#include "toolkit/map/layers.h"
#include "tests/app/widgets/map/map_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/map/map_view.h"

namespace hv {
namespace {

using testing::near;
using testing::pump;

using testing::kClassicDark;
using testing::kClassicLight;

TEST(HvControlColors, OnOnlyWhenTheFlagIsSet) {
  HvColors::current = &HvPalette::dark();
  const auto on = HvControlColors::on(), off = HvControlColors::off();
  EXPECT_EQ(on.border, HvPalette::dark().accent600);
  EXPECT_EQ(on.content, HvPalette::dark().accent200);
  EXPECT_EQ(off.border, HvPalette::dark().neutral800);
  EXPECT_EQ(off.fill, HvPalette::dark().surface.withOpacity(0.94));
  EXPECT_EQ(HvControlColors::of(true).fill, on.fill);
  EXPECT_EQ(HvControlColors::of(false).fill, off.fill);
  EXPECT_EQ(HvControlColors::of(std::nullopt).border, off.border);
}

TEST(BarButton, LabelBreaksAtSpacesOnlyWithoutADetail) {
  EXPECT_EQ(barButtonLabel("All layers", std::nullopt), "All\nlayers");
  EXPECT_EQ(barButtonLabel("All layers", std::string("Reflectivity")), "All layers\nReflectivity");
}

TEST(BarButton, RingFillAndBadgeInBothPalettes) {
  for (const auto& look : {kClassicDark, kClassicLight}) {
    SCOPED_TRACE(look.name);
    struct Case {
      const char* key;
      bool on, lit;
      std::optional<int> badge;
    } cases[] = {{"on", true, false, 3}, {"lit", false, true, 0}, {"off", false, false, std::nullopt}};
    testing::ControlWindow win(look, [&] {
      auto* r = tk::row(20);
      for (const auto& c : cases)
        r->pack_start(*barButton({.glyph = BarGlyph::alerts, .label = "Alerts", .on = c.on, .onTap = [] {},
                                  .tooltip = "Alerts", .toggle = true, .lit = c.lit, .badge = c.badge, .key = c.key}),
                      false, false);
      r->set_margin_top(10);
      return r;
    });
    const HvPalette& pal = *HvColors::current;
    const Color ground(0xFF808080);
    auto shot = win.snap();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.key);
      auto& b = win.byKey(c.key);
      EXPECT_GE(b.get_allocated_width(), 60);
      auto [x, y] = win.originOf(b);
      const int cx = x + b.get_allocated_width() / 2;
      const bool lit = c.on || c.lit;
      // The ring's left edge, and a point inside the circle clear of the 20-px glyph.
      EXPECT_TRUE(near(shot.at(cx - 21, y + 21), lit ? pal.accent : pal.neutral800, 24));
      const Color inside = c.on ? tk::alphaBlend(pal.accent.withOpacity(0.18), ground) : ground;
      EXPECT_TRUE(near(shot.at(cx - 14, y + 21), inside, 3));
      // The badge sits 15 px right of and above the circle's centre.
      const Color badgeAt = shot.at(cx + 15, y + 21 - 15 + 6);
      if (c.badge.value_or(0) > 0) {
        EXPECT_TRUE(near(badgeAt, pal.accent, 3) || near(badgeAt, pal.well, 3));
        EXPECT_TRUE(near(shot.at(cx + 15, y - 1), pal.accent, 3));  // past the button's top edge
      }
      else
        EXPECT_TRUE(near(badgeAt, ground, 3));
      EXPECT_EQ(tk::semanticsOf(b)->checked, c.on);
    }
  }
}

TEST(ZoomMapBy, StepsWithinTheMapsRangeAboutTheSameCentre) {
  testing::ensureGtk();
  tk::map::MapView map;
  struct Case {
    double from, step, want;
    bool moved;
  } cases[] = {{19, +1, 19, false}, {2.5, -1, 2, true}, {2, -1, 2, false}, {7, +1, 8, true}, {18.5, +1, 19, true}};
  const tk::map::LatLng centre{41.6, -88.1};
  for (const auto& c : cases) {
    map.moveTo(centre, c.from);
    EXPECT_EQ(zoomMapBy(map, c.step), c.moved) << c.from;
    EXPECT_DOUBLE_EQ(map.camera().zoom, c.want) << c.from;
    EXPECT_NEAR(map.camera().center.lat, centre.lat, 1e-9);
  }
}

TEST(ZoomButtons, BothSetsZoomTheMapInBothLooks) {
  testing::ensureGtk();
  for (const auto& look : {kClassicDark, testing::kLight}) {
    SCOPED_TRACE(look.name);
    tk::map::MapView map;
    map.moveTo({41.6, -88.1}, 7);
    testing::ControlWindow win(look, [&] {
      auto* r = tk::row(20);
      r->pack_start(*mapZoomButtons(map), false, false);
      r->pack_start(*shellZoomButtons(RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::light), map),
                    false, false);
      return r;
    });
    EXPECT_EQ(win.byKey("zoom/in").get_allocated_width(), 34);
    EXPECT_EQ(win.byKey("zoom/in").get_allocated_height(), 32);
    EXPECT_EQ(win.byKey("shell-zoom/out").get_allocated_height(), 48);
    win.click("zoom/in");
    EXPECT_DOUBLE_EQ(map.camera().zoom, 8);
    win.click("shell-zoom/out");
    win.click("shell-zoom/out");
    EXPECT_DOUBLE_EQ(map.camera().zoom, 6);
    auto shot = win.snap();
    auto [x, y] = win.originOf(win.byKey("zoom/in"));
    EXPECT_TRUE(near(shot.at(x, y + 33), HvColors::current->neutral800, 40));  // the rule between them
  }
}

// The map split at a longitude, red to its west and blue to its east; the zoom buttons' glass laid
// over the split. Each read is checked against a Gaussian blur of sigma 16 of that split under the
// palette's glass tint.
TEST(ShellGlass, TheZoomButtonsBlurTheMapUnderThemAndFollowIt) {
  testing::ensureGtk();
  const tk::Color red(0xFFE02020), blue(0xFF2040E0);
  for (const auto& look : {testing::kLight, testing::kDark}) {
    SCOPED_TRACE(look.name);
    const RefreshPalette& p = RefreshPalette::standard(
        RefreshPaletteName::halvane, look.choice == HvThemeChoice::dark ? HvBrightness::dark : HvBrightness::light);
    tk::map::MapView map;
    map.moveTo({0, 0}, 4);
    double splitLon = 0;
    auto split = std::make_shared<tk::map::PainterLayer>([&](cairo_t* cr, const tk::map::Camera& cam) {
      const double x = cam.project({0, splitLon}).x;
      tk::fillRounded(cr, 0, 0, x, cam.height, {}, red);
      tk::fillRounded(cr, x, 0, cam.width - x, cam.height, {}, blue);
    });
    map.setLayers({split});
    tk::Surface* glass = nullptr;
    constexpr double kLeft = 150, kTop = 100;
    testing::ControlWindow win(look, [&] {
      auto* stack = Gtk::make_managed<tk::PositionedStack>();
      stack->set_size_request(360, 260);
      stack->put(*Glib::wrap(map.widget()), tk::Position::fill());
      Gtk::Widget* buttons = shellZoomButtons(p, map);
      glass = dynamic_cast<tk::Surface*>(buttons);
      stack->put(*buttons, {.left = kLeft, .top = kTop});
      return stack;
    }, 400, 300, 0, 0);
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(glass->backdrop(), map.widget());
    // The split under the middle of the glass (the map sits at the window's origin).
    const double middle = kLeft + 24;
    auto splitAt = [&](double x) {
      splitLon = map.camera().unproject({x, 0}).lon;
      split->markDirty();
    };
    splitAt(middle);
    // What the glass shows `d` px east of the split: the red share is the Gaussian's tail.
    auto expected = [&](double d) {
      const double redShare = 0.5 * std::erfc(d / (16 * std::sqrt(2.0)));
      return tk::alphaBlend(p.surfaceGlass, tk::lerp(blue, red, redShare));
    };
    // Clear of the glyphs and the rule, on the straight part of the glass.
    const int y = int(kTop) + 40;
    auto check = [&](const char* what) {
      auto shot = win.snap();
      shot.save(std::string("shell-glass-") + look.name + "-" + what);
      for (int dx : {-16, -8, 0, 8, 16}) {
        const double d = dx + 0.5;
        EXPECT_TRUE(near(shot.at(int(middle) + dx, y), expected(d), 3)) << what << " at " << dx;
      }
      // The map unblurred under the tint would read otherwise: the check tells the two apart.
      const tk::Color crisp = tk::alphaBlend(p.surfaceGlass, red);
      EXPECT_FALSE(near(expected(-7.5), crisp, 4));
    };
    check("split");

    // The map moved: the glass shows the split where it now lies.
    const int made = glass->backdropBlur().made();
    map.moveTo(map.camera().unproject({map.camera().width / 2 - 12, map.camera().height / 2}), 4);
    pump();
    EXPECT_GT(glass->backdropBlur().made(), made);
    auto shot = win.snap();
    const double at = map.camera().project({0, splitLon}).x;
    EXPECT_NEAR(at, middle + 12, 0.5);
    EXPECT_TRUE(near(shot.at(int(middle), y), expected(middle + 0.5 - at), 3)) << "moved";

    // Drawn again with the map unchanged, the picture is the one kept.
    const int kept = glass->backdropBlur().made();
    glass->queue_draw();
    pump();
    EXPECT_EQ(glass->backdropBlur().made(), kept);
    // A change beside the glass that its blur reaches makes a new one; one beyond it does not.
    split->markDirty({kLeft - 20, kTop + 40, 10, 10});
    pump();
    EXPECT_EQ(glass->backdropBlur().made(), kept + 1);
    split->markDirty({kLeft - 100, kTop + 40, 10, 10});
    pump();
    EXPECT_EQ(glass->backdropBlur().made(), kept + 1);
    map.setLayers({});
  }
}

}  // namespace
}  // namespace hv
