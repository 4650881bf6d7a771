// The radar site dialog over a loopback catalog, in a real window with an overlay host: what it
// preselects, that drawing closes it before the console changes, and its texts.
#include "app/screens/radar_map/panels/radar_site_dialog.h"

#include "tests/app/screens/radar_map/panels/pane_window.h"
#include "tests/app/screens/radar_map/panels/radar_catalog_server.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "app/screens/radar_map/layer_panes/site_marks.h"
#include "toolkit/kit/overlay.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

struct RadarSiteDialogTest : ::testing::TestWithParam<bool> {
  testing::RadarCatalogWorld world;
  RadarConsole& console = *world.console;
  tk::OverlayHost* host = nullptr;
  Gtk::Box* anchor = nullptr;
  std::unique_ptr<testing::PaneWindow> w;
  int closed = 0;

  void SetUp() override {
    w = std::make_unique<testing::PaneWindow>(
        GetParam(),
        [this] {
          host = Gtk::make_managed<tk::OverlayHost>();
          anchor = Gtk::make_managed<Gtk::Box>();
          host->setContent(*anchor);
          host->set_size_request(1280, 720);
          return host;
        },
        1280, 720);
  }
  void TearDown() override { w.reset(); }
  void open(const char* id) {
    ASSERT_TRUE(openRadarSiteDialog(*anchor, console, world.site(id), [this] { ++closed; }));
    w->settle();
    ASSERT_EQ(host->modalCount(), 1u);
  }
  std::optional<bool> checked(const std::string& key) {
    const auto* s = w->sem(key);
    return s ? s->checked : std::nullopt;
  }
};

TEST_P(RadarSiteDialogTest, TheDrawnSitePreselectsTheConsolesProduct) {
  // A site product drawn on KLOT: its product, though the site offers another first.
  console.setProduct(*console.catalog().product("n0u"));
  w->settle();
  ASSERT_TRUE(console.siteSelected(world.site("KLOT")));
  open("KLOT");
  EXPECT_EQ(checked("radar-site/product/n0u"), true);
  EXPECT_EQ(checked("radar-site/product/n0b"), false);
  EXPECT_TRUE(w->shows("IEM serves one elevation per product, so the product above is the tilt. Level II is where "
                       "the tilt becomes a choice."));
  w->tap("radar-site/cancel");
  EXPECT_EQ(host->modalCount(), 0u);
  EXPECT_EQ(closed, 1);

  // Level II drawn on KLOT: its Level II product.
  console.level2SignedIn = true;
  auto choosing = console.setLevel2Product(Level2Product::all()[1]);
  std::move(choosing).detach("level 2");
  ASSERT_TRUE(testing::pumpUntil([&] { return console.level2Product().has_value(); }, 10s));
  open("KLOT");
  EXPECT_EQ(checked("radar-site/level2/VEL"), true);
  EXPECT_EQ(checked("radar-site/level2/REF"), false);
  EXPECT_EQ(checked("radar-site/product/n0u"), false);
  EXPECT_EQ(w->label("radar-site/level2/VEL"), "Level II velocity");
  EXPECT_TRUE(w->shows("No sweep has been decoded from this radar yet, so there is no list of elevations to pick "
                       "from. It draws whichever the first volume carries, and every cut it has appears in the radar "
                       "pane as it lands."));
  // Another site opens on its first product; a tap moves the pick and a console notice keeps it.
  w->tap("radar-site/close");
  open("KMKX");
  EXPECT_EQ(checked("radar-site/product/n0b"), true);
  w->tap("radar-site/level2/ZDR");
  console.notifyListeners();
  w->settle();
  EXPECT_EQ(checked("radar-site/level2/ZDR"), true);
  EXPECT_EQ(checked("radar-site/product/n0b"), false);
}

TEST_P(RadarSiteDialogTest, DrawingClosesTheDialogBeforeTheConsoleChanges) {
  open("KMKX");
  std::vector<std::size_t> openAtNotice;
  auto sub = console.listen([&] { openAtNotice.push_back(host->modalCount()); });
  w->tap("radar-site/draw");
  ASSERT_FALSE(openAtNotice.empty());
  EXPECT_EQ(openAtNotice.front(), 0u);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(console.isChosen("KMKX"));
  EXPECT_EQ(console.productSlug(), "n0b");
  EXPECT_TRUE(console.siteSelected(world.site("KMKX")));
}

TEST_P(RadarSiteDialogTest, SignedOutLevelTwoRowsStayButCannotBeChosen) {
  open("KLOT");
  const auto* ref = w->sem("radar-site/level2/REF");
  ASSERT_TRUE(ref);
  EXPECT_FALSE(ref->enabled);
  EXPECT_EQ(ref->hint, "Sign in to use Level II");
  EXPECT_FALSE(dynamic_cast<tk::Surface*>(w->find("radar-site/level2/REF"))->tappable());
}

TEST_P(RadarSiteDialogTest, ATerminalRadarOffersNoLevelTwoAndNamesStayPlainText) {
  open("TORD");
  EXPECT_TRUE(w->find("radar-site/terminal"));
  EXPECT_FALSE(w->find("radar-site/level2/REF"));
  // Nothing to draw: the body says so and the button stays off.
  EXPECT_TRUE(w->find("radar-site/nothing"));
  EXPECT_FALSE(w->sem("radar-site/draw")->enabled);
  EXPECT_FALSE(dynamic_cast<tk::Surface*>(w->find("radar-site/draw"))->tappable());
  w->tap("radar-site/close");

  open("KILX");
  EXPECT_TRUE(w->shows("NEXRAD WSR-88D · Lincoln <i>&amp;</i> Co"));
  auto feed = console.siteFeed(world.site("KILX"));
  auto* text = dynamic_cast<tk::Text*>(w->find("radar-site/feed"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), feed.text);
  EXPECT_EQ(text->style().color, HvColors::neutral500());  // unknown: the plain grey
}

TEST(RadarSiteFeedInk, FollowsThePaletteBrightness) {
  const HvPalette* was = HvColors::current;
  HvColors::current = &HvPalette::light();
  EXPECT_EQ(siteFeedInk(SiteFeedState::feeding), Color(0xFF007B43));
  EXPECT_EQ(siteFeedInk(SiteFeedState::silent), Color(0xFFCB4E45));
  HvColors::current = &HvPalette::dark();
  EXPECT_EQ(siteFeedInk(SiteFeedState::lagging), Color(0xFFD9A441));
  EXPECT_EQ(siteFeedInk(SiteFeedState::unknown), HvPalette::dark().neutral600);
  HvColors::current = was;
}

INSTANTIATE_TEST_SUITE_P(BothLooks, RadarSiteDialogTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "classic" : "refreshed"; });

}  // namespace
}  // namespace hv

namespace hv {
namespace {

// A window of the given width whose navigator stands over an overlay host, as the map's are.
struct NavigatorWindow {
  testing::RadarCatalogWorld world;
  tk::Navigator* nav = nullptr;
  tk::OverlayHost* host = nullptr;
  Gtk::Box* anchor = nullptr;
  std::unique_ptr<testing::PaneWindow> w;
  int closed = 0;

  explicit NavigatorWindow(int width) {
    w = std::make_unique<testing::PaneWindow>(
        true,
        [this, width] {
          host = Gtk::make_managed<tk::OverlayHost>();
          anchor = Gtk::make_managed<Gtk::Box>();
          host->setContent(*anchor);
          nav = Gtk::make_managed<tk::Navigator>(host);
          nav->set_size_request(width, 700);
          return nav;
        },
        width, 700);
    w->window->resize(width, 700);
    w->settle();
  }
  bool open(const char* site) {
    return openRadarSiteDialog(*anchor, *world.console, world.site(site), [this] { ++closed; });
  }
};

// Below 860 wide the dialog is a page of the navigator; at 860 it is the dialog form.
TEST(RadarSiteDialogForm, AWindowOf860IsWideEnoughForTheDialog) {
  for (int width : {859, 860}) {
    NavigatorWindow n(width);
    auto& w = *n.w;
    ASSERT_EQ(w.window->get_allocated_width(), width);
    ASSERT_TRUE(n.open("KLOT")) << width;
    w.settle();
    EXPECT_EQ(n.nav->depth(), width < 860 ? 2u : 1u) << width;
    EXPECT_EQ(n.host->modalCount(), width < 860 ? 0u : 1u) << width;
    ASSERT_TRUE(w.find("radar-site-dialog")) << width;
    // The page is named by its site for a screen reader.
    if (width < 860) {
      EXPECT_EQ(tk::semanticsOf(*w.find("radar-site-dialog"))->label, "KLOT");
    }
    w.tap("radar-site/close");
    EXPECT_EQ(n.nav->depth(), 1u);
    EXPECT_EQ(n.host->modalCount(), 0u);
    EXPECT_EQ(n.closed, 1) << width;
  }
}

// The page comes in from clear over 300 ms along the ease-out curve; the dialog form is there at
// once.
TEST(RadarSiteDialogForm, ThePageFadesInEasedOut) {
  for (int width : {859, 860}) {
    SCOPED_TRACE(width);
    NavigatorWindow n(width);
    tk::testing::Animated animated;
    ASSERT_TRUE(n.open("KLOT"));
    Gtk::Widget* frame = n.w->find("radar-site-dialog");
    ASSERT_TRUE(frame);
    const bool page = width < 860;
    struct Sample {
      int atMs;
      double opacity;
    };
    const Sample samples[] = {{0, 0.0}, {60, tk::applyCurve(tk::Curve::easeOut, 0.2)},
                              {150, tk::applyCurve(tk::Curve::easeOut, 0.5)},
                              {240, tk::applyCurve(tk::Curve::easeOut, 0.8)}, {300, 1.0}, {400, 1.0}};
    int at = 0;
    for (const auto& s : samples) {
      animated.advance(s.atMs - at);
      at = s.atMs;
      EXPECT_NEAR(frame->get_opacity(), page ? s.opacity : 1.0, 0.01) << "at " << s.atMs << " ms";
    }
  }
}

}  // namespace
}  // namespace hv
