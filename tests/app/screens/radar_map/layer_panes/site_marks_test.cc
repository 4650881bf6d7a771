// The radar site marks: sizes and visibility by zoom, feed inks of both palettes, the spoken
// label, and the layer on a real map over a console whose catalog a small tile service serves.
#include "app/screens/radar_map/layer_panes/site_marks.h"

#include <gtest/gtest.h>
#include <gtkmm/widget.h>

// Before the fixtures that open a tk::testing namespace, which its unqualified names would meet.
#include "tests/toolkit/map/map_window.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using nlohmann::json;
using testing::near;

RadarSite site(const char* id, double lat, double lon, const char* network = "NEXRAD", const char* state = "IL") {
  return {id, std::string(id) + " name", lat, lon, network, state};
}

TEST(SiteMarks, FeedInksOfBothPalettes) {
  const HvPalette* saved = HvColors::current;
  struct Case {
    SiteFeedState state;
    std::uint32_t light, dark;
  } cases[] = {{SiteFeedState::feeding, 0xFF007B43, 0xFF3FA66A},
               {SiteFeedState::lagging, 0xFF8C6200, 0xFFD9A441},
               {SiteFeedState::silent, 0xFFCB4E45, 0xFFD1534A}};
  for (const auto& c : cases) {
    HvColors::current = &HvPalette::light();
    EXPECT_EQ(siteFeedInk(c.state), Color(c.light));
    HvColors::current = &HvPalette::dark();
    EXPECT_EQ(siteFeedInk(c.state), Color(c.dark));
  }
  for (const HvPalette* p : {&HvPalette::light(), &HvPalette::dark()}) {
    HvColors::current = p;
    EXPECT_EQ(siteFeedInk(SiteFeedState::unknown), p->neutral600);
    EXPECT_EQ(siteFeedInk(SiteFeedState::none), p->neutral600);
  }
  HvColors::current = saved;
}

TEST(SiteMarks, WhatEachZoomShows) {
  const std::vector<RadarSite> sites{site("KLOT", 41.6, -88.08), site("TORD", 41.8, -87.86, "TWDR")};
  struct Case {
    double zoom;
    std::size_t marks;
    int detail;
    double nexrad, terminal;
  } cases[] = {{5.9, 1, 0, 9, 0}, {6.0, 2, 1, 12, 9}, {7.99, 2, 1, 12, 9}, {8.0, 2, 2, 15, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    EXPECT_EQ(radarSiteMarkers(sites, c.zoom, {}, {}).size(), c.marks);
    EXPECT_EQ(siteDetail(c.zoom), c.detail);
    EXPECT_EQ(siteMarkSize(c.detail, false), c.nexrad);
    EXPECT_EQ(siteMarkSize(c.detail, true), c.terminal);
  }
  // Catalog order; each a 48 px box centred on its site that hands its site on.
  std::vector<std::string> tapped;
  const auto marks = radarSiteMarkers(sites, 6, {}, [&](const RadarSite& s) { tapped.push_back(s.id); });
  EXPECT_EQ(marks[0].key, "site/KLOT");
  EXPECT_EQ(marks[1].key, "site/TORD");
  EXPECT_EQ(marks[1].width, 48);
  EXPECT_EQ(marks[1].alignX, 0.5);
  EXPECT_TRUE(marks[1].takesTaps);
  marks[1].onTap();
  EXPECT_EQ(tapped, std::vector<std::string>{"TORD"});
}

TEST(SiteMarks, SpokenLabel) {
  RadarSiteMark mark{site("KLOT", 41.6, -88.08), 1, {SiteFeedState::feeding, "Feeding Level II"}, true};
  EXPECT_EQ(siteSpokenLabel(mark),
            "KLOT, KLOT name IL. NEXRAD. Feeding Level II. Currently drawn. Choose this radar.");
  mark.site = site("TORD", 41.8, -87.86, "TWDR", "  ");
  mark.drawn = false;
  mark.feed = {SiteFeedState::unknown, "Status not read yet"};
  EXPECT_EQ(siteSpokenLabel(mark), "TORD, TORD name. Terminal Doppler. Status not read yet. Choose this radar.");
}

// The pixel at (x, y) of a mark painted alone, alpha unpremultiplied away for opaque ones.
std::uint32_t pixelOf(const RadarSiteMark& mark, int x, int y) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48);
  cairo_t* cr = cairo_create(image);
  paintSiteMark(cr, mark);
  cairo_destroy(cr);
  cairo_surface_flush(image);
  const auto* data = cairo_image_surface_get_data(image);
  const std::uint32_t px = *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(image) + x * 4);
  cairo_surface_destroy(image);
  return px;
}

TEST(SiteMarks, TheDrawnRadarWearsAnAccentHalo) {
  const HvPalette* saved = HvColors::current;
  HvColors::current = &HvPalette::dark();
  RadarSiteMark mark{site("KLOT", 41.6, -88.08), 1, {SiteFeedState::feeding, "Feeding"}, true};
  // A 12 px circle centred at 24: drawn, an accent ring 2 px wide and the well's 1 px beyond it.
  // Edge pixels lose a little to anti-aliasing, hence the tolerances.
  EXPECT_TRUE(near(Color(pixelOf(mark, 16, 24)), HvColors::accent(), 12));
  EXPECT_NEAR(pixelOf(mark, 15, 24) >> 24, 178, 10);
  EXPECT_EQ(pixelOf(mark, 14, 24), 0u);
  // Not drawn: only the well's 1 px ring.
  mark.drawn = false;
  EXPECT_NEAR(pixelOf(mark, 17, 24) >> 24, 178, 10);
  EXPECT_EQ(pixelOf(mark, 16, 24), 0u);
  // The ring itself in the feed's ink.
  EXPECT_TRUE(near(Color(pixelOf(mark, 18, 24)), siteFeedInk(SiteFeedState::feeding), 12));
  HvColors::current = saved;
}

// ---- On a map ----

json siteJson(const RadarSite& s) {
  return {{"id", s.id}, {"name", s.name}, {"network", s.network}, {"lat", s.lat}, {"lon", s.lon}, {"state", s.state}};
}

class SiteLayerTest : public tk::map::MapWindowTest {
 protected:
  void SetUp() override {
    MapWindowTest::SetUp();
    const json products = {{"scan_seconds", 300},
                           {"products", {{{"slug", "n0q"}, {"label", "Base"}}}},
                           {"site_products", {{{"slug", "tr0"}, {"label", "Terminal"}, {"network", "TWDR"}}}}};
    server.on("/radar/products.json", [products](SoupServerMessage* m) { testing::reply(m, 200, products.dump()); });
    server.on("/radar/sites.json", [this](SoupServerMessage* m) {
      testing::reply(m, 200, json{{"sites", {siteJson(nexrad), siteJson(terminal)}}}.dump());
    });
    console.setRadarServices(server.base() + "/radar", server.base() + "/level2");
    testing::run(console.loadCatalogNow());
    ASSERT_EQ(console.catalog().sites.size(), 2u);
    view = std::make_unique<tk::map::MapView>();
    view->setBackground(0xFF2050C0);  // far from the grey of a radar not known yet
    open();
    layer = radarSiteLayer(console, *view, "radar-sites", [this](const RadarSite& s) { tapped.push_back(s.id); });
    view->setLayers({layer});
  }
  void TearDown() override {
    layer.reset();
    MapWindowTest::TearDown();
    console.dispose();
  }
  // Centres the map on the site and measures the ring of its mark along the row through it.
  int ringWidth(const RadarSite& s, double zoom, Color ink) {
    view->moveTo({s.lat, s.lon}, zoom);
    spinUntil([] { return false; }, 50);
    Gtk::Widget* w = Glib::wrap(view->widget());
    testing::Snapshot shot(*w);
    const int cx = shot.width() / 2, cy = shot.height() / 2;
    int left = -1, right = -1;
    for (int x = cx - 20; x <= cx + 20; ++x) {
      if (near(shot.at(x, cy), ink, 30)) {
        if (left < 0) left = x;
        right = x;
      }
    }
    labelled = false;
    for (int y = cy + 8; y < cy + 24 && !labelled; ++y)
      for (int x = cx - 16; x <= cx + 16 && !labelled; ++x) labelled = near(shot.at(x, y), ink, 30);
    shot.save("site-mark-" + s.id + "-" + std::to_string(int(zoom * 10)) + (HvColors::palette().isDark() ? "-dark" : "-light"));
    return left < 0 ? 0 : right - left + 1;
  }

  RadarSite nexrad = site("KLOT", 41.6, -88.08), terminal = site("TORD", 41.8, -87.86, "TWDR");
  testing::LoopbackServer server;
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  RadarConsole console{"http://127.0.0.1:9", clock};
  std::shared_ptr<tk::map::Layer> layer;
  std::vector<std::string> tapped;
  bool labelled = false;
};

TEST_F(SiteLayerTest, MarksGrowWithTheZoomInBothPalettes) {
  const HvPalette* saved = HvColors::current;
  for (const HvPalette* p : {&HvPalette::dark(), &HvPalette::light()}) {
    HvColors::current = p;
    // No Level II site list: every radar reads as not known yet.
    const Color ink = siteFeedInk(console.siteFeed(nexrad).state);
    EXPECT_EQ(ink, p->neutral600);
    struct Case {
      double zoom;
      int nexradWidth, terminalWidth;
      bool label;
    } cases[] = {{5.9, 9, 0, false}, {6.0, 12, 9, false}, {8.0, 15, 11, true}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.zoom);
      EXPECT_NEAR(ringWidth(nexrad, c.zoom, ink), c.nexradWidth, 1);
      EXPECT_EQ(labelled, c.label);
      const int t = ringWidth(terminal, c.zoom, ink);
      if (c.terminalWidth == 0) EXPECT_EQ(t, 0);
      else EXPECT_NEAR(t, c.terminalWidth, 1);
    }
  }
  HvColors::current = saved;
}

TEST_F(SiteLayerTest, ATapHandsTheSiteOn) {
  view->moveTo({terminal.lat, terminal.lon}, 7);
  spinUntil([] { return false; }, 50);
  const auto at = view->camera().project({terminal.lat, terminal.lon});
  sendPointer(GDK_BUTTON_PRESS, at.x + 3, at.y + 3, 1000);
  sendPointer(GDK_BUTTON_RELEASE, at.x + 3, at.y + 3, 1020);
  spinUntil([&] { return !tapped.empty(); });
  EXPECT_EQ(tapped, std::vector<std::string>{"TORD"});
  // The marks speak for themselves.
  auto* markers = dynamic_cast<tk::map::MarkerLayer*>(layer.get());
  ASSERT_NE(markers, nullptr);
  ASSERT_EQ(markers->markers().size(), 2u);
  EXPECT_EQ(markers->markers()[1].label.rfind("TORD, TORD name IL. Terminal Doppler. ", 0), 0u);
}

}  // namespace
}  // namespace hv
