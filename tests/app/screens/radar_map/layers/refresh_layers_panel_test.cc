// The refreshed layers panel in a real window on a manual clock: press-and-hold drags reported
// to a recording arranger (380 ms, 8 px, primary button only), rows that never drag, the Level II
// row signed out and in, the fling that closes, the overflow of the menu bar, and sampled pixels
// in both refreshed palettes.
#include "app/screens/radar_map/layers/refresh_layers_panel.h"

#include "app/data/map_menu/map_menu.h"
#include "app/theme/text.h"
#include "tests/app/screens/radar_map/layers/layers_window.h"
#include "tests/support/atk_actions.h"
#include "tests/app/widgets/alerts/alert_view_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::LayersWindow;

// What the arranger was asked, in order.
struct DragLog {
  std::vector<std::string> calls;
  // The returned callbacks capture this log by pointer, so it must outlive whatever takes the
  // hooks and must not be moved meanwhile.
  MenuDragHooks hooks() {
    return {[this](const std::string& key, MenuPoint, bool fromLayers) {
              calls.push_back("begin " + key + (fromLayers ? " from layers" : ""));
            },
            [this](MenuPoint) {
              // Motion events that follow one another count as one "move", so the expected lists
              // don't depend on how many a drag delivers: begin, move, move, end is logged as
              // begin, move, end.
              if (calls.empty() || calls.back() != "move") calls.push_back("move");
            },
            [this](bool cancelled) { calls.push_back(cancelled ? "end cancelled" : "end"); }};
  }
};

// A panel in its own window, with everything its callbacks write to. Order matters here: menu
// takes the address of menuPrefs, and w comes after the log, menu and overflow entries, so it is
// destroyed before them. The callbacks capture this, so an instance has to stay where it was
// built.
struct PanelWindow {
  DragLog log;
  tk::MemoryPreferenceStore menuPrefs;
  HvMapMenu menu{&menuPrefs};
  int closes = 0;
  std::vector<std::string> ran;
  std::vector<MenuEntry> overflow;
  std::unique_ptr<LayersWindow> w;
  RefreshLayersPanel* panel = nullptr;

  explicit PanelWindow(bool signedIn = false, HvThemeChoice choice = HvThemeChoice::dark,
                       std::vector<std::string> overflowKeys = {}, std::optional<std::string> pane = std::nullopt) {
    // Filled before the window is made, because the builder below reads overflow when it creates
    // the panel. Each entry captures its key by value, since the loop's reference is gone by the
    // time of a tap.
    for (const auto& k : overflowKeys) {
      overflow.push_back({.key = k, .label = k, .onTap = [this, k] { ran.push_back(k); }});
    }
    w = std::make_unique<LayersWindow>(
        900, 1000, false,
        [this, signedIn, pane](LayersWindow& lw) -> Gtk::Widget* {
          // Set before the panel is constructed, so its first build already sees the signed-in
          // state and no rebuild is needed.
          lw.console.level2SignedIn = signedIn;
          panel = Gtk::make_managed<RefreshLayersPanel>(
              lw.console,
              LayersPanelArgs{
                  .menu = &menu, .hooks = log.hooks(), .overflow = overflow, .pane = pane, .clock = &lw.clock},
              [this] { ++closes; });
          return panel;
        },
        LayerPanes{}, choice);
  }
  LayersWindow& operator*() { return *w; }
};

TEST(RowDrag, ACancelledDragPlacesNothingAndAPressWithoutAHoldNeverBegins) {
  tk::ManualClock clock{std::chrono::system_clock::now()};
  DragLog log;
  RowDrag drag(clock, "storms", log.hooks());
  drag.down(1, false, {10, 10});
  // One millisecond short of the hold.
  clock.advance(379ms);
  drag.up(false);
  // Takes the clock to 389 ms after the press, past the 380 ms hold. If the release had left the
  // hold pending, it would begin a drag here with no button down.
  clock.advance(10ms);
  EXPECT_TRUE(log.calls.empty());

  drag.down(1, false, {10, 10});
  clock.advance(380ms);
  // Fifty pixels is far over the 8 px slop, but the slop applies only until the hold has passed;
  // now the movement is part of the drag.
  drag.move({60, 10});
  drag.up(true);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"begin storms from layers", "move", "end cancelled"}));
  EXPECT_FALSE(drag.dragging());

  // The same RowDrag goes on after its cancelled drag, so this also relies on up() leaving it
  // ready for a new press.
  log.calls.clear();
  drag.down(1, true, {10, 10});  // another button held with the primary one
  clock.advance(500ms);
  EXPECT_TRUE(log.calls.empty());
}

// A real press on a row, moved by `slop` px before the hold time, then moved on and released.
std::vector<std::string> holdAndDrag(PanelWindow& p, const char* key, int slop, int button = 1) {
  // Returns everything logged since the window was made, not just this gesture, so each call needs
  // a fresh PanelWindow for its result to stand alone.
  LayersWindow& w = *p;
  w.ready();
  const auto [x, y] = w.centre(key);
  w.moveTo(x, y);
  w.button(x, y, button, GDK_BUTTON_PRESS);
  // The slop is moved while the clock still stands at the press. The hold time then passes with
  // the pointer already displaced, which makes the distance alone decide whether a drag begins.
  w.moveTo(x + slop, y);
  w.clock.advance(380ms);
  w.settle();
  // By now the hold has either begun a drag or been dropped. A begun drag logs "move" and then
  // "end"; otherwise both events leave the log empty.
  w.moveTo(x + slop + 40, y + 200);
  w.button(x + slop + 40, y + 200, button, GDK_BUTTON_RELEASE);
  return p.log.calls;
}

TEST(RefreshLayersPanel, AHoldWithinEightPixelsDragsOntoTheBarAndNineDoesNot) {
  {
    PanelWindow p;
    // Read before the gesture, because the release that ends a drag could also be taken for a
    // click that flips the layer.
    const bool on = (*p).console.storms().enabled();
    // The limit is inclusive: 8 px still drags, and 9 px in the next window gives up the hold.
    EXPECT_EQ(holdAndDrag(p, "map-layers/row/storms", 8),
              (std::vector<std::string>{"begin storms from layers", "move", "end"}));
    EXPECT_EQ((*p).console.storms().enabled(), on) << "the drop is not a tap on the row";
  }
  {
    PanelWindow p;
    EXPECT_TRUE(holdAndDrag(p, "map-layers/row/storms", 9).empty());
  }
}

TEST(RefreshLayersPanel, SecondaryButtonLockedRowAndLevelTwoRowNeverDrag) {
  {
    PanelWindow p;
    EXPECT_TRUE(holdAndDrag(p, "map-layers/row/storms", 0, 3).empty()) << "secondary button";
  }
  {
    PanelWindow p(false);
    EXPECT_TRUE(holdAndDrag(p, "map-layers/row/level2", 0).empty()) << "locked";
  }
  {
    // Signed in, the row is no longer locked, so this separates the second reason for not dragging
    // from the first.
    PanelWindow p(true);
    EXPECT_TRUE(holdAndDrag(p, "map-layers/row/level2", 0).empty()) << "no key to pin";
  }
}

TEST(RefreshLayersPanel, SignedOutTheLevelTwoRowIsLockedAndOpensTheRadarPane) {
  PanelWindow p(false);
  LayersWindow& w = *p;
  Gtk::Widget* row = w.find("map-layers/row/level2");
  ASSERT_TRUE(row);
  // The fade is on the row's parent, not on the row itself, so the opacity has to be read there.
  EXPECT_NEAR(row->get_parent()->get_opacity(), 0.62, 0.005);
  const auto texts = testing::textsOf(*row);
  EXPECT_TRUE(testing::holds(texts, "Sign in"));
  EXPECT_TRUE(testing::holds(texts, "Full resolution radar from one site. Sign in to use it"));
  EXPECT_FALSE(w.find("map-layers/settings/level2"));
  EXPECT_TRUE(w.find("map-layers/locked-track"));
  EXPECT_EQ(tk::semanticsOf(*row)->hint, "Sign in to use it. Opens the radar settings");
  w.click("map-layers/row/level2");
  EXPECT_EQ(p.panel->pane(), std::optional<std::string>("radar"));
  EXPECT_EQ(w.label("map-layers/title"), "Radar");
  EXPECT_EQ(w.console.layersSection, "radar");
  // Taken after the first visit to the pane, so the comparison at the end covers the tap on the
  // locked track alone.
  const bool radarOn = w.console.radarOn();
  // Back to the list, where the locked track is; the title has just shown the radar pane in its
  // place.
  w.click("map-layers/back");
  w.click("map-layers/locked-track");
  EXPECT_EQ(p.panel->pane(), std::optional<std::string>("radar"));
  EXPECT_EQ(w.console.radarOn(), radarOn) << "nothing switched";
}

TEST(RefreshLayersPanel, SignedInTheLevelTwoSwitchAlsoOpensTheRadarPane) {
  PanelWindow p(true);
  LayersWindow& w = *p;
  EXPECT_DOUBLE_EQ(w.find("map-layers/row/level2")->get_parent()->get_opacity(), 1.0);
  EXPECT_TRUE(w.find("map-layers/settings/level2"));
  w.click("map-layers/switch/level2");
  EXPECT_EQ(p.panel->pane(), std::optional<std::string>("radar"));
  EXPECT_FALSE(w.console.level2Product());
}

TEST(RefreshLayersPanel, AFastDownwardFlingOnTheHeadClosesASlowDragDoesNot) {
  // Both runs travel the same 60 px in two steps and differ only in time: 50 ms a step is 100 ms
  // in all, or 600 px/s, while 400 ms a step is 800 ms, or 75 px/s.
  for (const auto& [stepMs, closes] : {std::pair{50, 1}, std::pair{400, 0}}) {
    PanelWindow p;
    LayersWindow& w = *p;
    w.ready();
    const auto r = w.rect("map-layers/head");
    const int x = r.get_x() + r.get_width() / 2, y = r.get_y() + 3;
    w.moveTo(x, y);
    w.button(x, y, 1, GDK_BUTTON_PRESS);
    // The clock advances before each motion, so the two 30 px moves fall at different times and
    // the speed comes from the manual clock, not from how fast the test runs.
    w.clock.advance(std::chrono::milliseconds(stepMs));
    w.moveTo(x, y + 30);
    w.clock.advance(std::chrono::milliseconds(stepMs));
    w.moveTo(x, y + 60);
    w.button(x, y + 60, 1, GDK_BUTTON_RELEASE);
    EXPECT_EQ(p.closes, closes) << stepMs << " ms a step";
  }
}

TEST(RefreshLayersPanel, TheMenuOverflowShowsWhatIsNotALayerAndClosesBeforeMostActions) {
  {
    // Two of these keys have layer rows and the third is the layers entry itself, so nothing is
    // left to list and the heading goes too.
    PanelWindow p(false, HvThemeChoice::dark, {"radar", "storms", "layers"});
    EXPECT_FALSE((*p).find("menu-item/radar"));
    const auto texts = testing::textsOf(*(*p).window);
    EXPECT_FALSE(testing::holds(texts, "MORE FROM THE MENU BAR"));
  }
  PanelWindow p(false, HvThemeChoice::dark, {"forecast", "storms", "follow"});
  LayersWindow& w = *p;
  const auto texts = testing::textsOf(*w.window);
  EXPECT_TRUE(testing::holds(texts, "MORE FROM THE MENU BAR"));
  EXPECT_TRUE(testing::holds(texts, "The forecast for your place"));
  EXPECT_FALSE(w.find("menu-item/storms"));
  // The exception among the actions: it runs with the panel still open, so the same window can
  // serve the next click, which does close it.
  w.click("menu-item/follow");
  EXPECT_EQ(p.closes, 0);
  w.click("menu-item/forecast");
  EXPECT_EQ(p.closes, 1);
  EXPECT_EQ(p.ran, (std::vector<std::string>{"follow", "forecast"}));
}

TEST(RefreshLayersPanel, RowsFlipTheirLayerAndTheRadarRowNamesItsSource) {
  PanelWindow p;
  LayersWindow& w = *p;
  const bool on = w.console.lightningOn();
  w.click("map-layers/row/lightning");
  EXPECT_NE(w.console.lightningOn(), on);
  EXPECT_FALSE(w.find("map-layers/settings/lightning")) << "nothing to configure";
  EXPECT_TRUE(testing::holds(testing::textsOf(*w.find("map-layers/row/lightning")), "In menu bar"));
  EXPECT_FALSE(testing::holds(testing::textsOf(*w.find("map-layers/row/satellite")), "In menu bar"));
  // The row has to pick up a change made directly in the menu, not through the panel. It is looked
  // up again afterwards, as a rebuild replaces the widget.
  p.menu.place("satellite", 0);
  w.settle();
  EXPECT_TRUE(testing::holds(testing::textsOf(*w.find("map-layers/row/satellite")), "In menu bar"));
  w.console.toggleRadar();
  w.quiet();
  const auto texts = testing::textsOf(*w.find("map-layers/row/radar"));
  EXPECT_TRUE(testing::holds(texts, "Where rain, hail and snow are falling now. Off"));
  w.click("map-layers/settings/radar");
  EXPECT_EQ(w.label("map-layers/title"), "Radar");
  Gtk::Widget* loop = w.find("map-layers/radar-loop");
  ASSERT_TRUE(loop);
  EXPECT_FALSE(tk::semanticsOf(*loop)->enabled) << "radar off: the loop switch rests";
}

// A screen reader's "Add to menu bar" and "Remove from menu bar" on the rows: offered by whether
// the layer is on the bar, doing what a drop or a removal on the bar would, the rest of the order
// untouched; the keyless Level II row offers nothing.
TEST(RefreshLayersPanel, RowsOfferAddingToAndRemovingFromTheMenuBar) {
  PanelWindow p;
  LayersWindow& w = *p;
  // Finds the row by key on every call, since a change to the menu makes the row anew and a kept
  // pointer would go stale.
  auto names = [&](const std::string& id) {
    return testing::atkActionNames(GTK_WIDGET(w.find("map-layers/row/" + id)->gobj()));
  };
  using Names = std::vector<std::string>;
  const Names add{"Add to menu bar"}, remove{"Remove from menu bar"};
  struct Case {
    std::string key;
    Names before;
  } cases[] = {{"lightning", remove}, {"radar", remove}, {"satellite", add}, {"rainfall", add}};
  // The cases share one menu, so each starts from the order the previous one left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(names(c.key), c.before);
    // A copy, edited below into the expected order: an added key goes to the end, and a removed
    // one leaves the others in sequence.
    auto order = p.menu.order();
    ASSERT_TRUE(testing::atkDoAction(GTK_WIDGET(w.find("map-layers/row/" + c.key)->gobj()), c.before[0]));
    w.settle();
    if (c.before == add) order.push_back(c.key);
    else order.erase(std::find(order.begin(), order.end(), c.key));
    EXPECT_EQ(p.menu.order(), order);
    // The row is made anew and offers the other action now.
    EXPECT_EQ(names(c.key), c.before == add ? remove : add);
    EXPECT_EQ(testing::holds(testing::textsOf(*w.find("map-layers/row/" + c.key)), "In menu bar"), c.before == add);
  }
  EXPECT_EQ(names("level2"), Names{});
}

// The console changing between a press and its release (a feed's answer) keeps the rows until
// the release, so the tap still lands.
TEST(RefreshLayersPanel, AChangeBetweenPressAndReleaseDoesNotLoseTheTap) {
  PanelWindow p;
  LayersWindow& w = *p;
  w.ready();
  const bool on = w.console.lightningOn();
  const auto [x, y] = w.centre("map-layers/row/lightning");
  w.button(x, y, 1, GDK_BUTTON_PRESS);
  w.console.notifyListeners();
  // Lets a rebuild caused by the notification run while the button is still down. Without this the
  // release could come first and the test would pass without exercising the wait.
  w.settle();
  w.button(x, y, 1, GDK_BUTTON_RELEASE);
  EXPECT_NE(w.console.lightningOn(), on);
}

// The head: the grab handle, 6 px, then the row with the title. Asked for a layer without
// settings, the panel says so in the note style the classic dialog uses (14 px, line 1.5).
TEST(RefreshLayersPanel, TheHandleStands6PxAboveTheTitleRowAndALayerWithoutSettingsSaysSo) {
  PanelWindow p(false, HvThemeChoice::dark, {}, std::string("lightning"));
  LayersWindow& w = *p;
  EXPECT_EQ(w.label("map-layers/title"), "GLM lightning");
  const auto head = w.rect("map-layers/head");
  const auto back = w.rect("map-layers/back");
  EXPECT_EQ(back.get_y(), head.get_y() + head.get_height());
  // The head is a container around the handle. Its bottom edge touches the title row, so the 6 px
  // gap lies inside the head and is measured from the child.
  Gtk::Widget* handle = dynamic_cast<Gtk::Bin*>(w.find("map-layers/head"))->get_child();
  int hx = 0, hy = 0;
  handle->translate_coordinates(*w.window, 0, 0, hx, hy);
  EXPECT_EQ(back.get_y() - (hy + handle->get_allocated_height()), 6);
  tk::Text* note = nullptr;
  // The note is found by its text, walking the whole widget tree. The lambda calls itself, which
  // is why it is held in a std::function.
  std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& x) {
    if (auto* t = dynamic_cast<tk::Text*>(&x); t && t->text() == kNothingToConfigure) note = t;
    if (auto* c = dynamic_cast<Gtk::Container*>(&x))
      for (auto* child : c->get_children()) find(*child);
  };
  find(*w.window);
  ASSERT_NE(note, nullptr);
  const tk::TextStyle want = HvText::note().withSize(14);
  EXPECT_EQ(note->style().size, want.size);
  EXPECT_EQ(note->style().lineHeight, want.lineHeight);
  EXPECT_EQ(note->style().color, want.color);
  EXPECT_EQ(note->style().families, want.families);
}

TEST(RefreshLayersPanel, SampledPixelsInBothPalettes) {
  for (const auto choice : {HvThemeChoice::light, HvThemeChoice::dark}) {
    // Signed out, because the locked track is only there in that state.
    PanelWindow p(false, choice);
    LayersWindow& w = *p;
    const RefreshPalette& pal = RefreshTheme::of(*p.panel);
    const auto track = w.rect("map-layers/locked-track");
    const auto sw = w.rect("map-layers/switch/storms");
    testing::Snapshot shot(*w.window);
    // The locked track's muted knob at 62 % over the sheet.
    const Color under = shot.at(track.get_x() + 1, track.get_y() + 1);
    const Color knob = shot.at(track.get_x() + 4 + 12, track.get_y() + 24);
    // The row's opacity applied by hand: each channel is 62 % outline and 38 % of what lies under
    // it, so 200 over 100 gives 162. The tolerance of 10 absorbs rounding and drawing differences.
    EXPECT_TRUE(testing::near(knob, tk::alphaBlend(pal.outline.withOpacity(0.62), under), 10))
        << std::hex << knob.argb;
    // A switch that is off differs from one on the same palette's primary.
    EXPECT_FALSE(testing::near(shot.at(sw.get_x() + sw.get_width() / 2, sw.get_y() + sw.get_height() / 2),
                               pal.primary, 10));
  }
}

}  // namespace
}  // namespace hv
