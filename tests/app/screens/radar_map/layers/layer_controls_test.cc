// The classic layer bar and the layers dialog in real windows: the hidden-on badge measured
// after the frame and on scroll, the radar button, the dialog's two forms by width, its first
// pane, the nothing-to-configure note, per-pane scroll memory and the hand-over to the refreshed
// panel; pixels sampled in the light and dark classic palettes.
#include <gtkmm/adjustment.h>

#include "app/screens/radar_map/layers/layer_bar.h"
#include "app/screens/radar_map/layers/layers_dialog.h"
#include "tests/app/screens/radar_map/layers/layers_window.h"
#include "tests/app/widgets/alerts/alert_view_fixture.h"
#include "tests/app/widgets/map/loop_log.h"
#include "tests/support/loopback_server.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::LayersWindow;

LayerBar* barOf(LayersWindow& w) { return dynamic_cast<LayerBar*>(w.find("layer-bar")); }

LayersWindow::Build bar(bool compact = false) {
  return [compact](LayersWindow& w) -> Gtk::Widget* {
    auto* col = tk::column(0);
    col->pack_start(*Gtk::make_managed<Gtk::Box>(), true, true);
    col->pack_start(*Gtk::make_managed<LayerBar>(w.console, LayerBarArgs{.compact = compact}), false, false);
    return col;
  };
}

TEST(LayerBarFade, StopsCoverAtMostHalfAtEachEnd) {
  EXPECT_EQ(layerBarFadeStops(200), (std::array<double, 4>{0, 0.07, 0.9, 1}));
  EXPECT_EQ(layerBarFadeStops(20), (std::array<double, 4>{0, 0.5, 0.5, 1}));
  EXPECT_EQ(layerBarFadeStops(28), (std::array<double, 4>{0, 0.5, 0.5, 1}));
}

TEST(LayerBar, ButtonsInTableOrderWithAlertsFirstAndWinterOnlyOnceShown) {
  LayersWindow w(1280, 400, true, bar());
  std::vector<std::string> keys;
  for (Gtk::Widget* b : tk::findAllWithKeyPrefix(*w.window, "layer-bar/")) {
    const std::string k = tk::semanticsOf(*b)->key;
    if (k != "layer-bar/strip" && k != "layer-bar/band" && k != "layer-bar/all") keys.push_back(k.substr(10));
  }
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
            (std::vector<std::string>{"polygons", "radar", "playback", "places"}));
  EXPECT_EQ(keys.size(), 19u) << "17 rows (winter not yet) and the radar and playback buttons";
  EXPECT_FALSE(w.find("layer-bar/winter"));
  w.console.showWinter(WinterMapQuery::wssi(1));
  w.settle();
  // At the strip's far end, past what shows.
  EXPECT_TRUE(w.find("layer-bar/winter"));
  EXPECT_FALSE(w.shown("layer-bar/transport")) << "no loop to drive";
}

TEST(LayerBar, ARebuildOnAConsoleChangeDeletesTheButtonsItReplaces) {
  LayersWindow w(1280, 400, true, bar());
  static tk::testing::DeleteWatch radar;
  radar.watch(*w.find("layer-bar/radar"));
  w.console.toggleWind();
  w.settle();
  // Each change builds the strip anew: the old buttons, with what they listen to, go.
  EXPECT_TRUE(radar.deleted);
  ASSERT_NE(w.find("layer-bar/radar"), nullptr);
  EXPECT_TRUE(w.shown("layer-bar/radar"));
}

TEST(LayerBar, LayersOnAndScrolledOutOfViewCountOnTheBadgeAndScrollingAloneUpdatesIt) {
  LayersWindow w(640, 400, true, bar());
  LayerBar* b = barOf(w);
  ASSERT_TRUE(b);
  for (const MapLayer& row : mapLayers()) {
    if (row.key != "polygons" && row.isOn(w.console)) row.toggle(w.console);
  }
  w.settle();
  EXPECT_EQ(b->hiddenOn(), 0) << "only the alerts are on, at the start";
  // Three at the far end of the strip.
  w.console.toggleOutlook();
  w.console.toggleTemperature();
  w.console.toggleBuoys();
  w.settle();
  EXPECT_EQ(b->hiddenOn(), 3);
  EXPECT_EQ(w.label("layer-bar/all"), "All layers and their settings. 3 on and scrolled out of view");

  auto adj = b->strip().get_hadjustment();
  adj->set_value(adj->get_upper() - adj->get_page_size());
  w.settle();
  EXPECT_EQ(b->hiddenOn(), 1) << "the alerts at the start are now out of view";
  adj->set_value(0);
  w.settle();
  EXPECT_EQ(b->hiddenOn(), 3);

  // A layer that is off and out of view does not count.
  w.console.toggleBuoys();
  w.settle();
  EXPECT_EQ(b->hiddenOn(), 2);
}

// A button cut by the strip's end is drawn, fading into the band: shown half or more it counts
// as in view, less than half as scrolled out of view. In both palettes.
TEST(LayerBar, AButtonCutByTheEndFadesAndCountsByItsVisibleHalf) {
  for (const auto choice : {HvThemeChoice::light, HvThemeChoice::dark}) {
    LayersWindow w(640, 400, true, bar(), {}, choice);
    LayerBar* b = barOf(w);
    ASSERT_TRUE(b);
    for (const MapLayer& row : mapLayers()) {
      if (row.isOn(w.console)) row.toggle(w.console);
    }
    w.console.toggleOutlook();
    w.settle();
    Gtk::Widget* outlook = w.find("layer-bar/outlook");
    ASSERT_TRUE(outlook);
    auto adj = b->strip().get_hadjustment();
    adj->set_value(0);
    w.settle();
    int x0 = 0, y0 = 0;
    ASSERT_TRUE(outlook->translate_coordinates(b->strip(), 0, 0, x0, y0));
    const int width = outlook->get_allocated_width(), strip = b->strip().get_allocated_width();
    ASSERT_GT(x0 + width, strip) << "the outlook button lies past the strip's end at first";
    EXPECT_EQ(b->hiddenOn(), 1);
    // Four fifths of it show at the right end.
    adj->set_value(x0 - strip + width * 4 / 5);
    w.settle();
    EXPECT_EQ(b->hiddenOn(), 0);
    // A change of the count builds the buttons anew.
    outlook = w.find("layer-bar/outlook");
    ASSERT_TRUE(outlook);
    EXPECT_TRUE(outlook->get_mapped() && outlook->get_child_visible());
    const auto ring = w.rect("layer-bar/outlook"), band = w.rect("layer-bar/band");
    testing::Snapshot shot(*w.window);
    const Color ground = shot.at(band.get_x() + 5, band.get_y() + 6);
    // Its circle's ring is drawn, fading only towards the end.
    const int cx = ring.get_x() + ring.get_width() / 2;
    EXPECT_FALSE(testing::near(shot.at(cx, ring.get_y()), ground, 12)) << "the cut button is drawn";
    // Two fifths: out of view.
    adj->set_value(x0 - strip + width * 2 / 5);
    w.settle();
    EXPECT_EQ(b->hiddenOn(), 1);
  }
}

TEST(LayerBar, RadarOffReadsOffAndStillOpensTheRadarPane) {
  LayersWindow w(1280, 720, true, bar());
  w.console.toggleRadar();
  w.settle();
  const auto texts = testing::textsOf(*w.find("layer-bar/radar"));
  EXPECT_EQ(texts, (std::vector<std::string>{"NEXRAD", "Off"}));
  EXPECT_EQ(w.label("layer-bar/radar"), "Radar source and product, currently Off");
  EXPECT_EQ(w.label("layer-bar/playback"), "Show the radar loop");
  w.click("layer-bar/radar");
  ASSERT_TRUE(w.shown("layers/dialog"));
  EXPECT_EQ(w.label("layers/pane-title"), "Radar mosaic");
  EXPECT_FALSE(w.console.radarOn()) << "opening the pane switches nothing";
}

// The console's loop over its opening mosaic product, told by a loop the test sets.
TEST(LayerBar, TheTransportStandsAboveTheBandExactlyWhileShown) {
  testing::LoopLog loop;
  loop.status = {.playable = true, .open = true, .count = 12, .ready = 3, .spanMinutes = 55};
  LayersWindow w(1280, 400, true, [&loop](LayersWindow& lw) -> Gtk::Widget* {
    auto* col = tk::column(0);
    col->pack_start(*Gtk::make_managed<Gtk::Box>(), true, true);
    col->pack_start(*Gtk::make_managed<LayerBar>(lw.console, LayerBarArgs{.compact = true, .loop = &loop}), false, false);
    return col;
  });
  // A mosaic product with three lags: four frames, enough for a loop.
  testing::LoopbackServer server;
  server.on("/radar/products.json", [](SoupServerMessage* m) {
    testing::reply(m, 200, R"({"scan_seconds":300,"history_scans":10,"products":[{"slug":"n0q","label":"Base",
      "lags":[{"slug":"a","minutes":5},{"slug":"b","minutes":10},{"slug":"c","minutes":15}]}]})");
  });
  server.on("/radar/sites.json", [](SoupServerMessage* m) { testing::reply(m, 200, R"({"sites":[]})"); });
  w.console.setRadarServices(server.base() + "/radar", server.base() + "/level2");
  testing::run(w.console.loadCatalogNow());
  w.console.toggleRadar();
  w.console.toggleRadar();
  w.settle();
  ASSERT_TRUE(w.console.transportShown());
  auto* transport = dynamic_cast<RadarTransport*>(w.find("layer-bar/transport"));
  ASSERT_TRUE(transport && transport->get_mapped());
  EXPECT_EQ(transport->spanText(), "LOADING 3/12\u2026");
  EXPECT_LT(w.rect("layer-bar/transport").get_y(), w.rect("layer-bar/band").get_y()) << "above the band";

  loop.status.ready = 12;
  w.console.notifyListeners();
  w.settle();
  EXPECT_EQ(transport->spanText(), "LAST 55 MIN");

  w.click("layer-bar/playback");
  EXPECT_FALSE(w.console.transportShown());
  EXPECT_FALSE(w.shown("layer-bar/transport"));
  EXPECT_EQ(w.label("layer-bar/playback"), "Show the radar loop");
  w.click("layer-bar/playback");
  EXPECT_TRUE(w.shown("layer-bar/transport"));
  EXPECT_EQ(w.label("layer-bar/playback"), "Hide the radar loop");
}

TEST(LayerBar, SampledPixelsInBothPalettes) {
  for (const auto choice : {HvThemeChoice::light, HvThemeChoice::dark}) {
    LayersWindow w(1280, 400, true, bar(), {}, choice);
    const auto band = w.rect("layer-bar/band");
    const auto alerts = w.rect("layer-bar/polygons");
    testing::Snapshot shot(*w.window);
    // The band's top rule, and its fill (95 % surface over the window's own background).
    EXPECT_TRUE(testing::near(shot.at(band.get_x() + 5, band.get_y()), HvColors::neutral800(), 24));
    // The alerts button is on: its circle is ringed in its accent.
    const int cx = alerts.get_x() + alerts.get_width() / 2;
    const Color ring = shot.at(cx, alerts.get_y());
    EXPECT_TRUE(testing::near(ring, Color(0xFFE79C3C), 40)) << std::hex << ring.argb;
    // Inside it, the accent at 18 % over the band.
    const Color under = shot.at(band.get_x() + 5, band.get_y() + 5);
    EXPECT_TRUE(testing::near(shot.at(cx, alerts.get_y() + 5), tk::alphaBlend(Color(0xFFE79C3C).withOpacity(0.18), under), 4));
    // The strip's first pixels are faded out to the band.
    const auto strip = w.rect("layer-bar/strip");
    EXPECT_TRUE(testing::near(shot.at(strip.get_x() + 1, alerts.get_y() + 21), shot.at(band.get_x() + 1, band.get_y() + 6), 6));
  }
}

// ---- the layers dialog ----

LayersWindow::Build plain() {
  return [](LayersWindow&) -> Gtk::Widget* {
    auto* b = Gtk::make_managed<Gtk::Box>();
    tk::setKey(*b, "test/context");
    return b;
  };
}

TEST(LayersDialog, BelowEightSixtyTheFullScreenPageAtEightSixtyTheDialog) {
  {
    LayersWindow w(859, 600, true, plain());
    EXPECT_EQ(openLayersDialog(*w.content, w.console), LayersOpened::page);
    w.settle();
    EXPECT_TRUE(w.shown("layers/page"));
    EXPECT_TRUE(w.shown("layers/list")) << "no key: the list";
    EXPECT_FALSE(w.find("layers/pane-title"));
    w.click("layers/row/lightning");
    EXPECT_EQ(w.label("layers/pane-title"), "GLM lightning");
    EXPECT_TRUE(testing::holds(testing::textsOf(*w.find("layers/page")), kNothingToConfigure));
    w.click("layers/back");
    EXPECT_TRUE(w.shown("layers/list"));
    EXPECT_EQ(w.console.layersSection, "lightning");
  }
  {
    LayersWindow w(860, 600, true, plain());
    EXPECT_EQ(openLayersDialog(*w.content, w.console), LayersOpened::dialog);
    w.settle();
    EXPECT_TRUE(w.shown("layers/list"));
    EXPECT_EQ(w.label("layers/pane-title"), "Radar mosaic") << "the first opening";
    const auto r = w.rect("layers/dialog");
    EXPECT_EQ(r.get_width(), 760);
    EXPECT_EQ(r.get_height(), 552);
  }
  {
    LayersWindow w(1280, 720, true, plain());
    openLayersDialog(*w.content, w.console);
    w.settle();
    const auto r = w.rect("layers/dialog");
    EXPECT_EQ(r.get_width(), 760);
    EXPECT_EQ(r.get_height(), 620);
  }
}

TEST(LayersDialog, SelectionIsRememberedSwitchesDoNotMoveItAndEachPaneKeepsItsScroll) {
  LayerPanes panes;
  panes.byKey["polygons"] = [](RadarConsole&, const PaneInk&) {
    auto* tall = Gtk::make_managed<Gtk::Box>();
    tall->set_size_request(100, 3000);
    return tall;
  };
  LayersWindow w(1280, 720, true, plain(), panes);
  bool closed = false;
  openLayersDialog(*w.content, w.console, std::string("polygons"), [&] { closed = true; });
  w.settle();
  EXPECT_EQ(w.label("layers/pane-title"), "NWS polygons");
  auto* view = dynamic_cast<Gtk::ScrolledWindow*>(w.find("layers-pane-polygons"));
  ASSERT_TRUE(view);
  view->get_vadjustment()->set_value(300);
  w.settle();

  static tk::testing::DeleteWatch closeButton;
  closeButton.watch(*w.find("layers/close"));
  const bool stormsOn = w.console.storms().enabled();
  w.click("layers/switch/storms");
  EXPECT_NE(w.console.storms().enabled(), stormsOn);
  EXPECT_EQ(w.label("layers/pane-title"), "NWS polygons") << "a switch leaves the selection";
  view = dynamic_cast<Gtk::ScrolledWindow*>(w.find("layers-pane-polygons"));
  ASSERT_TRUE(view);
  w.settle();
  EXPECT_EQ(view->get_vadjustment()->get_value(), 300) << "kept across the rebuild";
  // While Level II loads the console changes several times a frame: a close button remade each
  // time would miss clicks aimed at it.
  EXPECT_FALSE(closeButton.deleted) << "the head stays as built across console changes";

  w.click("layers/row/lightning");
  EXPECT_EQ(w.label("layers/pane-title"), "GLM lightning");
  w.click("layers/row/polygons");
  view = dynamic_cast<Gtk::ScrolledWindow*>(w.find("layers-pane-polygons"));
  ASSERT_TRUE(view);
  w.settle();
  EXPECT_EQ(view->get_vadjustment()->get_value(), 300) << "back on the pane, where it was";

  w.click("layers/close");
  EXPECT_TRUE(closed);
  EXPECT_FALSE(w.find("layers/dialog"));
  openLayersDialog(*w.content, w.console);
  w.settle();
  EXPECT_EQ(w.label("layers/pane-title"), "NWS polygons") << "the last selection";
}

TEST(LayersDialog, TheRefreshedLookWithAHostOpensThePanelOnTheKey) {
  LayersWindow w(1280, 720, false, plain());
  std::vector<std::optional<std::string>> asked;
  provideLayersHost(*w.content, [&](std::optional<std::string> k) { asked.push_back(k); });
  EXPECT_EQ(openLayersDialog(*w.content, w.console, std::string("wind")), LayersOpened::panel);
  EXPECT_EQ(openLayersDialog(*w.content, w.console), LayersOpened::panel);
  EXPECT_EQ(asked, (std::vector<std::optional<std::string>>{"wind", std::nullopt}));
  EXPECT_EQ(w.console.layersSection, "wind");
  w.settle();
  EXPECT_FALSE(w.find("layers/dialog"));
}

TEST(LayersDialog, SampledPixelsInBothPalettes) {
  for (const auto choice : {HvThemeChoice::light, HvThemeChoice::dark}) {
    LayersWindow w(1280, 720, true, plain(), {}, choice);
    const Color under = testing::Snapshot(*w.window).at(5, 5);
    openLayersDialog(*w.content, w.console);
    w.settle();
    const auto d = w.rect("layers/dialog");
    const auto radar = w.rect("layers/row/radar");
    testing::Snapshot shot(*w.window);
    // The scrim: the well colour at 72 % over whatever lies beneath.
    EXPECT_TRUE(testing::near(shot.at(5, 5), tk::alphaBlend(HvColors::well().withOpacity(0.72), under), 3));
    // The surface, inside the rounded corner.
    EXPECT_TRUE(testing::near(shot.at(d.get_x() + d.get_width() - 30, d.get_y() + d.get_height() - 10),
                              HvColors::surface(), 3));
    // The selected radar row is tinted with the accent.
    EXPECT_TRUE(testing::near(shot.at(radar.get_x() + 4, radar.get_y() + 4),
                              tk::alphaBlend(HvColors::accent().withOpacity(0.15), HvColors::surface()), 4));
    // The list's rule at 236 px.
    EXPECT_TRUE(testing::near(shot.at(d.get_x() + 235, d.get_y() + d.get_height() - 10), HvColors::neutral800(), 3));
  }
}

// A row is tinted with the text colour at 7 % under the pointer; a switch's knob slides to its
// other end at an even rate over 120 ms, and a rebuild caught halfway carries on from there. In
// both palettes.
TEST(LayersDialog, RowsTintUnderThePointerAndTheKnobSlidesOverAHundredAndTwentyMs) {
  for (const auto choice : {HvThemeChoice::light, HvThemeChoice::dark}) {
    LayersWindow w(1280, 720, true, plain(), {}, choice);
    openLayersDialog(*w.content, w.console);
    w.settle();
    const auto row = w.rect("layers/row/lightning");
    const Color plainRow = testing::Snapshot(*w.window).at(row.get_x() + 4, row.get_y() + 4);
    EXPECT_TRUE(testing::near(plainRow, HvColors::surface(), 3));
    w.ready();
    w.moveTo(row.get_x() + row.get_width() / 2, row.get_y() + row.get_height() / 2);
    EXPECT_TRUE(testing::near(testing::Snapshot(*w.window).at(row.get_x() + 4, row.get_y() + 4),
                              tk::alphaBlend(HvColors::text().withOpacity(0.07), HvColors::surface()), 3));
    w.moveTo(5, 5);

    const std::string key = "layers/switch/lightning";
    auto knob = [&] {
      auto* t = dynamic_cast<LayerSwitchTrack*>(w.find(key + "/track"));
      return t ? t->position() : -1.0;
    };
    const bool wasOn = mapLayer("lightning")->isOn(w.console);
    const double off = wasOn ? 1 : 0, on = 1 - off;
    EXPECT_EQ(knob(), off);
    tk::testing::Animated animated;
    mapLayer("lightning")->toggle(w.console);
    animated.advance(0);
    EXPECT_NEAR(knob(), off, 0.02);
    animated.advance(60);
    EXPECT_NEAR(knob(), 0.5, 0.02) << "halfway at 60 ms";
    // Another notice rebuilds the list: the new switch goes on from the middle.
    w.console.notifyListeners();
    animated.advance(30);
    EXPECT_NEAR(knob(), on == 1 ? 0.75 : 0.25, 0.02);
    animated.advance(40);
    EXPECT_EQ(knob(), on);
    // Drawn at its end: the knob's middle is its colour, the other end is not.
    const auto track = w.rect(key + "/track");
    testing::Snapshot shot(*w.window);
    const Color knobInk = on == 1 ? HvColors::accent200() : HvColors::neutral600();
    const int at = on == 1 ? track.get_x() + 30 - 2 - 6 : track.get_x() + 2 + 5;
    const int other = on == 1 ? track.get_x() + 2 + 5 : track.get_x() + 30 - 2 - 6;
    EXPECT_TRUE(testing::near(shot.at(at, track.get_y() + 8), knobInk, 8));
    EXPECT_FALSE(testing::near(shot.at(other, track.get_y() + 8), knobInk, 8));
  }
}

}  // namespace
}  // namespace hv
