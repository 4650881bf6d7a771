// The radar section over a loopback tile catalog of six radars, in both looks: which rows are
// selected and enabled, the site line with its box, the nearby radars and their limit notes.
#include "app/screens/radar_map/panels/radar_section.h"

#include <nlohmann/json.hpp>

#include "app/data/level2/radar_cut.h"
#include "app/state/radar/radar_console.h"
#include "tests/app/screens/radar_map/panels/pane_window.h"
#include "tests/app/screens/radar_map/panels/radar_catalog_server.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

TEST(RadarTiltLabel, ElevationElseMeanElseZeroWithOneDecimal) {
  // The mean counts only when the elevation is unset: 1.46 alone rounds to 1.5°, and with neither
  // value the label is 0.0°.
  struct Case {
    std::optional<double> elevation, mean;
    const char* want;
  } cases[] = {{0.5, 0.48, "0.5°"}, {std::nullopt, 1.46, "1.5°"}, {std::nullopt, std::nullopt, "0.0°"}, {19.5, {}, "19.5°"}};
  for (const auto& c : cases) {
    RadarCut cut;
    cut.elevation = c.elevation;
    cut.meanElevation = c.mean;
    EXPECT_EQ(radarTiltLabel(cut), c.want);
  }
}

// The bool parameter picks the classic look, so each TEST_P runs once per look. `world` must come
// before `console`, which is read from it, and TearDown drops the window while the console its
// section refers to is still alive.
struct RadarSectionTest : ::testing::TestWithParam<bool> {
  testing::RadarCatalogWorld world;
  RadarConsole* console = world.console.get();
  std::unique_ptr<testing::PaneWindow> w;

  void SetUp() override {
    w = std::make_unique<testing::PaneWindow>(GetParam(), [this] { return RadarSection(*console); }, 400, 1400);
  }
  void TearDown() override { w.reset(); }
  std::optional<bool> selected(const std::string& key) {
    const auto* s = w->sem(key);
    // Empty both for a missing row and for one without a selected state, so comparing with false
    // also proves that the row exists.
    return s ? s->selected : std::nullopt;
  }
  std::string text(const std::string& key) {
    auto* t = dynamic_cast<tk::Text*>(w->find(key));
    return t ? t->text() : "<none>";
  }
  std::string note(const std::string& key) {
    const auto* s = w->sem(key);
    return s ? s->hint : "<missing " + key + ">";
  }
  void siteProduct() {
    // n0b is a single-radar product; drawing it instead of the mosaic is what brings up the site
    // line.
    console->setProduct(*console->catalog().product("n0b"));
    w->settle();
  }
};

TEST_P(RadarSectionTest, OffIsSelectedWhileRadarIsOffAndLevelTwoDeselectsTheTileRows) {
  // The console starts with the radar on and the mosaic drawn, so the Off row starts unselected.
  EXPECT_EQ(selected("radar/product/n0q"), true);
  EXPECT_EQ(selected("radar/off"), false);
  EXPECT_EQ(w->label("radar/product/n0q"), "Base reflectivity mosaic");
  EXPECT_TRUE(w->shows("N0Q"));
  console->toggleRadar();
  w->settle();
  EXPECT_EQ(selected("radar/off"), true);
  for (const char* k : {"radar/product/n0q", "radar/site-product/n0b", "radar/level2/REF"}) EXPECT_EQ(selected(k), false) << k;
  // Tapping a product row while the radar is off also turns it back on.
  w->tap("radar/product/n0q");
  EXPECT_TRUE(console->radarOn());
  EXPECT_EQ(selected("radar/off"), false);

  // Signed out: the Level II rows say why and take no taps.
  EXPECT_TRUE(w->shows("Sign in to use Level II"));
  // The semantics and the surface are checked separately: one is what the row reports, the other
  // whether it takes a tap.
  EXPECT_FALSE(w->sem("radar/level2/VEL")->enabled);
  EXPECT_FALSE(dynamic_cast<tk::Surface*>(w->find("radar/level2/VEL"))->tappable());
  console->level2SignedIn = true;
  // The flag is set directly on the console, so the test sends the notice that makes the section
  // read it again.
  console->notifyListeners();
  w->settle();
  EXPECT_FALSE(w->shows("Sign in to use Level II"));
  w->tap("radar/level2/VEL");
  // The Level II choice completes asynchronously, so the tap's own settling is not enough.
  ASSERT_TRUE(testing::pumpUntil([&] { return console->level2Product().has_value(); }, 10s));
  w->settle();
  // The tile slug survives the switch to Level II, so a row cannot decide that it is selected from
  // the slug alone.
  EXPECT_EQ(console->productSlug(), "n0q");
  EXPECT_EQ(selected("radar/level2/VEL"), true);
  EXPECT_EQ(selected("radar/product/n0q"), false);
  EXPECT_TRUE(w->find("radar/tilt-head"));
  EXPECT_TRUE(w->shows("Waiting for the volume to say which cuts it has"));
}

TEST_P(RadarSectionTest, TheSiteLineAndNearbyRadarsFollowWhatIsChosenAndDrawn) {
  // A mosaic belongs to no single radar, hence no site line yet.
  EXPECT_FALSE(w->find("radar/site-line"));
  siteProduct();
  EXPECT_EQ(text("radar/site-line"), "KLOT Chicago");
  EXPECT_EQ(w->label("radar/site-box"), "Draw KLOT");
  EXPECT_EQ(note("radar/nearby/KLOT"), "IL. On screen, chosen by following the map.");
  EXPECT_EQ(note("radar/nearby/KILX"), "Press to draw this radar too.");  // no state, no leading ". "
  EXPECT_FALSE(w->find("radar/nearby/TORD"));  // another network

  // The first tap pins the radar that following the map had picked; the box then offers the way
  // back to following.
  w->tap("radar/site-box");
  EXPECT_EQ(text("radar/site-line"), "KLOT Chicago (chosen)");
  EXPECT_EQ(w->label("radar/site-box"), "Follow the map instead of KLOT");
  EXPECT_EQ(note("radar/nearby/KLOT"), "IL. Drawn. Press it again to follow the map.");

  w->tap("radar/nearby/KMKX");
  EXPECT_TRUE(w->shows("Radars"));
  // With more than one radar drawn the line joins bare ids, and the box and notes speak of
  // removing a radar instead of following the map.
  EXPECT_EQ(text("radar/site-line"), "KLOT + KMKX");
  EXPECT_EQ(w->label("radar/site-box"), "Stop drawing KLOT");
  EXPECT_EQ(note("radar/nearby/KLOT"), "IL. Drawn. Press it again to remove it.");
  EXPECT_TRUE(w->find("radar/combined"));
  w->tap("radar/nearby/KDVN");
  // Three radars are now drawn, so a fourth is refused. Rows already drawn stay enabled, since
  // taking one out is the only way to make room.
  EXPECT_EQ(note("radar/nearby/KILX"), "3 radars at once is the limit. Take one out to add this.");
  EXPECT_FALSE(w->sem("radar/nearby/KILX")->enabled);
  EXPECT_TRUE(w->sem("radar/nearby/KDVN")->enabled);
  EXPECT_EQ(w->sem("radar/nearby/KDVN")->checked, true);

  // Under Level II the limit is two, with its own clause.
  console->level2SignedIn = true;
  auto choosing = console->setLevel2Product(Level2Product::all().front());
  std::move(choosing).detach("level 2");
  ASSERT_TRUE(testing::pumpUntil([&] { return console->level2Product().has_value(); }, 10s));
  console->followSite();  // as the map does when the camera settles
  // Three radars were chosen but only two are drawn; the KDVN note below shows that it is the one
  // left out.
  ASSERT_EQ(console->drawnSites().size(), 2u);
  w->settle();
  EXPECT_TRUE(w->shows("nearest first, up to 2"));
  EXPECT_EQ(note("radar/nearby/KDVN"),
            "IA. 2 radars at once is the limit. Each Level II radar is a live volume being decoded here. Take one "
            "out to add this.");
}

TEST_P(RadarSectionTest, SiteIdsAreComparedWithoutCase) {
  siteProduct();
  // The catalog spells this id in capitals. The lower-case form must mark the existing row, not
  // add a second one.
  console->toggleSite("klot");
  w->settle();
  EXPECT_EQ(text("radar/site-line"), "KLOT Chicago (chosen)");
  EXPECT_EQ(w->sem("radar/nearby/KLOT")->checked, true);
  EXPECT_FALSE(w->find("radar/nearby/klot"));
  EXPECT_EQ(tk::findAllWithKeyPrefix(*w->window, "radar/nearby/").size(), 5u);  // KLOT and the four nearest others
}

TEST_P(RadarSectionTest, ANewlySelectedRowTintsOverTwoHundredMilliseconds) {
  // Takes a fresh snapshot on each call and samples one point near the row's lower left corner, 7
  // pixels in and 3 up from the bottom, so the same spot is compared between rows and over time.
  auto pixel = [&](const char* key) {
    testing::Snapshot shot(*w->window);
    auto at = w->placeOf(*w->find(key));
    return shot.at(at.get_x() + 7, at.get_y() + at.get_height() - 3);
  };
  const Color plain = pixel("radar/off");
  const Color tinted = pixel("radar/product/n0q");
  // The later checks mean nothing unless the two end colours differ by more than their tolerance.
  ASSERT_FALSE(testing::near(plain, tinted, 3));
  // Must exist before the tap, so that the tint the tap starts runs on the time advanced here.
  tk::testing::Animated animated;
  w->tap("radar/off");
  animated.advance(0);
  EXPECT_TRUE(testing::near(pixel("radar/off"), plain, 3));
  // Halfway through the 200 ms the colour must match neither end.
  animated.advance(100);
  const Color mid = pixel("radar/off");
  EXPECT_FALSE(testing::near(mid, plain, 2));
  EXPECT_FALSE(testing::near(mid, tinted, 2));
  // Brings the total to 250 ms, past the end of the tint.
  animated.advance(150);
  EXPECT_TRUE(testing::near(pixel("radar/off"), tinted, 3));
}

INSTANTIATE_TEST_SUITE_P(BothLooks, RadarSectionTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "classic" : "refreshed"; });

}  // namespace
}  // namespace hv

namespace hv {
namespace {

// The catalog may offer a mosaic and a single-radar product under one slug: only the one drawn is
// marked.
TEST(RadarSectionSharedSlug, AMosaicAndASiteProductOfOneSlugAreMarkedApart) {
  // One world serves both looks, so the second pass starts with the site product that the first
  // pass left selected.
  testing::RadarCatalogWorld world(true);
  RadarConsole& console = *world.console;
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    testing::PaneWindow w(classic, [&] { return RadarSection(console); }, 400, 1400);
    auto selected = [&](const char* key) {
      const auto* s = w.sem(key);
      return s ? s->selected : std::nullopt;
    };
    // Looking up the shared slug yields the mosaic, which puts each pass back at the same start.
    console.setProduct(*console.catalog().product("n0q"));
    w.settle();
    EXPECT_EQ(selected("radar/product/n0q"), true);
    EXPECT_EQ(selected("radar/site-product/n0q"), false);
    w.tap("radar/site-product/n0q");
    EXPECT_TRUE(console.product().isSite());
    // The slug is unchanged by the tap; only isSite tells the two products apart.
    EXPECT_EQ(console.productSlug(), "n0q");
    EXPECT_EQ(selected("radar/product/n0q"), false);
    EXPECT_EQ(selected("radar/site-product/n0q"), true);
  }
}

TEST(RadarSectionSubstitute, TheNearestRadarNotSendingIsNamedInAmber) {
  testing::RadarCatalogWorld world;
  RadarConsole& console = *world.console;
  // The Level II directory carries Milwaukee and Davenport but not Chicago.
  world.server.on("/nexrad/", [](SoupServerMessage* m) {
    testing::reply(m, 200,
                   R"([{"type":"directory","name":"KMKX","mtime":"Sun, 28 Mar 2026 20:14:57 GMT"},
                       {"type":"directory","name":"KDVN","mtime":"Sun, 28 Mar 2026 20:13:10 GMT"}])");
  });
  // The second address now leads to this server too, so the directory request reaches the handler
  // registered above.
  console.setRadarServices(world.server.url("/radar"), world.server.base());
  console.level2SignedIn = true;
  testing::PaneWindow w(false, [&] { return RadarSection(console); }, 400, 1400);
  auto choosing = console.setLevel2Product(Level2Product::all().front());
  std::move(choosing).detach("level 2");
  // Waits for the list of sending sites rather than for the product, because the choice of a
  // substitute depends on that list.
  ASSERT_TRUE(testing::pumpUntil([&] { return console.level2Sites().loaded(); }, std::chrono::seconds(10)));
  // Picks the site again now that the list is in. KLOT is nearest but not listed; KMKX, roughly
  // 160 km from the view's centre, beats KDVN at about 205 km.
  console.followSite();
  w.settle();
  ASSERT_TRUE(console.skippedNearest());
  auto* note = dynamic_cast<tk::Text*>(w.find("radar/substitute"));
  // Stops here if the note is absent, as the lines below dereference it.
  ASSERT_TRUE(note);
  EXPECT_EQ(note->text(), "KLOT Chicago is not sending data, so this is the next closest radar.");
  EXPECT_EQ(note->style().color, Color(0xFFE79C3C));
  EXPECT_EQ(dynamic_cast<tk::Text*>(w.find("radar/site-line"))->text(), "KMKX Milwaukee");
}

}  // namespace
}  // namespace hv
