// Markers that yield (labels): left out where they would cover an earlier one or an area kept
// clear for what lies over the map; the others are drawn regardless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/map/layers.h"
#include "toolkit/runtime/cairo_handles.h"

namespace tk::map {
namespace {

const Camera kCamera{{41.5, -95.7}, 9, 400, 800};

// A 100 × 20 label whose box's top-left corner is at (x, y) on screen.
Marker label(double x, double y, bool yields = true) {
  Marker m;
  m.point = kCamera.unproject({x, y});
  m.width = 100;
  m.height = 20;
  m.alignX = 0;
  m.alignY = 0;
  m.takesTaps = false;
  m.yields = yields;
  return m;
}

TEST(MarkerYield, ALabelOverAnEarlierOneOrUnderTheChromeIsLeftOut) {
  struct Case {
    const char* name;
    std::vector<Marker> markers;
    std::vector<ScreenBox> keepClear;
    std::vector<bool> shown;
  };
  Marker narrow = label(150, 100);
  narrow.footprint = {0, 0, 40, 20};  // draws only its left 40 px
  const Case cases[] = {
      {"apart", {label(10, 100), label(10, 140)}, {}, {true, true}},
      {"the later one over the earlier", {label(10, 100), label(60, 110)}, {}, {true, false}},
      {"edge to edge", {label(10, 100), label(110, 100), label(10, 120)}, {}, {true, true, true}},
      {"a third clear of the dropped one only", {label(10, 100), label(60, 110), label(150, 110)}, {},
       {true, false, true}},
      {"under the chrome", {label(300, 300), label(10, 300)}, {{280, 290, 108, 44}}, {false, true}},
      {"a label left out blocks nothing", {label(300, 300), label(320, 305)}, {{280, 290, 40, 20}},
       {false, true}},
      {"what it draws, not its box", {label(195, 105), narrow}, {}, {true, true}},
      {"chrome over its box beside what it draws", {narrow}, {{220, 90, 50, 50}}, {true}},
      {"others never yield", {label(10, 100, false), label(60, 110, false), label(300, 300, false)},
       {{280, 290, 108, 44}}, {true, true, true}},
      {"off the screen", {label(-200, 100), label(10, 100)}, {}, {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkerLayer layer;
    layer.setMarkers(c.markers);
    layer.setKeepClear(c.keepClear);
    EXPECT_EQ(layer.shown(kCamera), c.shown);
  }
}

TEST(MarkerYield, PaintDrawsOnlyWhatIsShownAndTheChromeMovingFreesALabel) {
  std::vector<std::string> drawn;
  std::vector<Marker> markers = {label(10, 100), label(60, 110), label(300, 300)};
  const char* names[] = {"first", "over the first", "by the button"};
  for (int i = 0; i < 3; ++i) markers[i].draw = [&drawn, n = names[i]](cairo_t*, double, double) { drawn.push_back(n); };
  MarkerLayer layer;
  layer.setMarkers(markers);
  layer.setKeepClear({{290, 295, 100, 40}});
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 800));
  CairoContext cr(cairo_create(surface.get()));
  layer.paint({cr.get(), kCamera, 1});
  EXPECT_EQ(drawn, (std::vector<std::string>{"first"}));
  // The button gone from over the map, its label comes back.
  drawn.clear();
  layer.setKeepClear({});
  layer.paint({cr.get(), kCamera, 1});
  EXPECT_EQ(drawn, (std::vector<std::string>{"first", "by the button"}));
}

}  // namespace
}  // namespace tk::map
