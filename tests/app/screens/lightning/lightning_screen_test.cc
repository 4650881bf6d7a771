// The lightning screen in a real window over a console on the devserver's flashes, on a manual
// clock: its four layouts, in-place updates on the tick, the site pickers, the no-home state and
// the polls ending when it goes.
#include "app/screens/lightning/lightning_screen.h"

#include <gtest/gtest.h>

#include "app/data/api/api.h"
#include "app/data/places/saved_locations.h"
#include "app/data/settings/settings.h"
#include "app/screens/alerts/add_location_dialog.h"
#include "app/screens/lightning/proximity_plot.h"
#include "app/state/places/my_location.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/screen_frame.h"
#include "tests/app/state/lightning/lightning_places.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/atk_reading.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tests/support/pump_until.h"
#include "tests/support/scroll_into.h"
#include "tools/devserver/devserver.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/shell_back.h"
#include "toolkit/platform/preference_store.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

using testing::kEly;
using testing::scrollInto;
using testing::kTonopah;

struct LightningWorld {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  devserver::Devserver ds{{.clock = &clock}};
  tk::MemoryPreferenceStore prefs;
  HvSettings settings{&prefs};
  SavedLocations places{nullptr, &prefs};
  std::optional<HvLatLng> devicePoint;
  tk::Notifier moved;
  std::unique_ptr<MyLocation> mine;
  std::unique_ptr<LightningConsole> console;
  HvApi api{ds.addresses().api, &clock};
  std::unique_ptr<Gtk::Window> win;
  LightningScreen* screen = nullptr;
  int adds = 0;

  explicit LightningWorld(std::vector<SavedLocation> saved, std::optional<HvLatLng> device = std::nullopt) {
    hv::testing::ensureGtk();
    ds.stormFeed().setCellLightning(false);
    prefs.setString("hv.settings.v1", R"({"location_sharing":true})");
    settings.load();
    prefs.setString(SavedLocations::kListKey, writePlaceList(saved));
    places.load();
    devicePoint = device;
    mine = std::make_unique<MyLocation>(
        HvDevicePosition{[this] { return devicePoint; }, [this](std::function<void()> fn) { return moved.listen(std::move(fn)); },
                         nullptr},
        places, settings);
    console = std::make_unique<LightningConsole>(places, *mine, clock, ds.addresses().api);
  }
  ~LightningWorld() {
    if (win) {
      win->hide();
      win.reset();
      settle();
    }
    console->dispose();
  }
  // Framed: in a screen frame beside an 80-wide stand-in for the rail, as the shell holds it.
  void show(bool classic, int width, int height, bool framed = false) {
    win = std::make_unique<Gtk::Window>();
    win->move(0, 0);
    win->set_default_size(width, height);
    auto* host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = HvThemeChoice::dark, .classic = classic}, [this, framed](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
          screen = Gtk::make_managed<LightningScreen>(LightningScreenInputs{
              .console = *console, .onAdd = [this] {
                ++adds;
                AddLocationDialog::show(*screen, api, places, clock);
              }});
          auto* overlay = Gtk::make_managed<tk::OverlayHost>(clock);
          overlay->setContent(*screen);
          Gtk::Widget* body = overlay;
          if (framed) {
            auto* row = tk::row(0);
            auto* rail = Gtk::make_managed<Gtk::Box>();
            rail->set_size_request(80, -1);
            row->pack_start(*rail, false, false);
            row->pack_start(*overlay, true, true);
            body = Gtk::make_managed<HvScreenFrame>(*row);
          }
          return Gtk::make_managed<ShellBackHost>(*body, [] { return true; }, [] {});
        });
    win->add(*host);
    win->show_all();
    ASSERT_TRUE(until([&] { return screen && screen->layouts() > 0 && screen->wide() == LightningScreen::wideFor(width, height); }));
    settle();
  }
  template <class P>
  bool until(P p, int ms = 60000) {
    return testing::pumpUntil(p, std::chrono::milliseconds(ms));
  }
  void settle() {
    for (int i = 0; i < 4; ++i) hv::testing::pump();
  }
  Gtk::Widget* byKey(const std::string& key) { return tk::findByKey(*win, key); }
  std::string textOf(const std::string& key) {
    Gtk::Widget* w = byKey(key);
    if (auto* t = dynamic_cast<tk::Text*>(w)) return t->text();
    // A line of several texts (the subtitle's place and count) reads as one.
    if (auto* line = dynamic_cast<Gtk::Box*>(w)) {
      std::string joined;
      for (auto* child : line->get_children())
        if (auto* t = dynamic_cast<tk::Text*>(child)) joined += t->text();
      return joined;
    }
    return "<missing " + key + ">";
  }
  void tap(const std::string& key) {
    auto* s = dynamic_cast<tk::Surface*>(byKey(key));
    ASSERT_TRUE(s && s->tappable()) << key;
    s->activate();
    settle();
  }
  std::size_t flashRequests() {
    std::size_t n = 0;
    for (const auto& r : ds.requests()) n += r.path == "/lightning/flashes";
    return n;
  }
  // A storm of 12 flashes 5 miles east of Ely over the last three minutes: a cell inside the
  // 8-mile radius.
  void placeStormEast() {
    const tk::TimePoint t = clock.now();
    for (int i = 0; i < 12; ++i) {
      ds.stormFeed().placeFlash(kEly.point.latitude + (i % 3) * 0.002, kEly.point.longitude + 5 / 53.6 + (i % 4) * 0.002,
                                t - std::chrono::seconds(20 + 15 * i), 1e-13);
    }
  }
  // The first poll, 1 s after the box is set, and its reply.
  void awaitFirstPoll() {
    const std::size_t asked = flashRequests();
    clock.advance(1s);
    ASSERT_TRUE(until([&] { return flashRequests() > asked && console->feed().answering(); }));
    settle();
  }
};

// Where a widget lies in the window.
Gdk::Rectangle boxIn(Gtk::Widget& w, Gtk::Window& win) {
  int x = 0, y = 0;
  w.translate_coordinates(win, 0, 0, x, y);
  return {x, y, w.get_allocated_width(), w.get_allocated_height()};
}

struct LightningLooks : ::testing::TestWithParam<bool> {
  bool classic() const { return GetParam(); }
};

TEST_P(LightningLooks, TheSizeClassChoosesTheLayout) {
  LightningWorld w({kEly});
  const std::string look = classic() ? "classic" : "refreshed";
  struct Size {
    int width, height;
    bool wide, framed = false;
  } sizes[] = {{900, 600, true}, {899, 800, false}, {1200, 599, false},
               // The frame's size decides, rail included: 820 wide beside the rail is still wide.
               {900, 600, true, true}, {899, 800, false, true}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.framed ? "framed" : "alone");
    w.show(classic(), s.width, s.height, s.framed);
    const std::string key = std::string("lightning-") + (s.wide ? "desktop-" : "phone-") + look;
    EXPECT_TRUE(w.byKey(key)) << s.width << "x" << s.height;
    EXPECT_EQ(w.screen->wide(), s.wide);
    if (classic()) {
      EXPECT_EQ(w.byKey("lightning-toolbar") != nullptr, s.wide);
      EXPECT_EQ(w.byKey("lightning-site-bar") != nullptr, !s.wide);
    } else {
      EXPECT_TRUE(w.byKey("lightning-closest"));
      EXPECT_EQ(w.byKey("lightning-refresh-list") != nullptr, !s.wide);
    }
    EXPECT_EQ(w.textOf("lightning-alarm-title"), "All clear within 8 mi");
    w.win.reset();
    w.settle();
  }
}

TEST_P(LightningLooks, ATickMovesTheFiguresInPlace) {
  LightningWorld w({kEly});
  const tk::TimePoint t = w.clock.now();
  const HvLatLng near{kEly.point.latitude - 3 / 69.05, kEly.point.longitude};
  w.ds.stormFeed().placeFlash(near.latitude, near.longitude, t - 50s, 2.4e-15);
  w.show(classic(), 1200, 800);
  w.awaitFirstPoll();
  ASSERT_TRUE(w.until([&] { return w.screen->view() && w.screen->view()->total() == 1; }));
  const int layouts = w.screen->layouts();
  if (classic()) {
    EXPECT_EQ(w.textOf("lightning-kpi-nearest"), "3.0");
    EXPECT_EQ(w.textOf("lightning-subline"), "Ely, NV · 1 flash in 10 min");
  } else {
    EXPECT_EQ(w.textOf("lightning-closest-figure"), "3.0 mi");
    EXPECT_EQ(w.textOf("lightning-closest-line"), "South · 51 seconds ago · 2.4 fJ");
  }
  EXPECT_EQ(w.textOf("lightning-alarm-title"), "Alarm · lightning within 8 mi");
  const std::string before = w.textOf("lightning-alarm-body");
  auto* title = w.byKey("lightning-alarm-title");
  const int updates = w.screen->updates();
  w.clock.advance(9s);  // 60 s old now
  w.settle();
  EXPECT_GE(w.screen->updates(), updates + 9);
  EXPECT_EQ(w.screen->layouts(), layouts) << "a tick makes no layout";
  EXPECT_EQ(w.byKey("lightning-alarm-title"), title) << "the same label, its text changed in place";
  EXPECT_NE(w.textOf("lightning-alarm-body"), before);
  EXPECT_EQ(w.textOf("lightning-alarm-body"),
            "Last flash inside the radius 1 min ago. All clear in 29 min if nothing else strikes inside it.");
  if (!classic()) { EXPECT_EQ(w.textOf("lightning-closest-line"), "South · 1 minute ago · 2.4 fJ"); }
}

std::string spokenName(Gtk::Widget* w) { return testing::atkName(w); }
std::string attribute(Gtk::Widget& w, const char* name) { return testing::atkAttribute(w, name); }

TEST_P(LightningLooks, ScreenReadersHearEveryFigureAndTheAlarmWhenItsWordsChange) {
  LightningWorld w({kEly});
  const HvLatLng near{kEly.point.latitude - 3 / 69.05, kEly.point.longitude};
  w.ds.stormFeed().placeFlash(near.latitude, near.longitude, w.clock.now() - 5min, 2.4e-15);
  w.show(classic(), 1200, 800);
  w.awaitFirstPoll();
  ASSERT_TRUE(w.until([&] { return w.screen->view() && w.screen->view()->total() == 1; }));
  const std::string plot = "1 flash plotted around Ely, with rings at 10, 20, 30 and 40 miles and the alarm range at 8 "
                           "miles. Closest 3.0 miles south.";
  EXPECT_EQ(spokenName(w.byKey("lightning-plot")), plot);
  if (classic()) {
    EXPECT_EQ(spokenName(w.byKey("lightning-figure-nearest")), "Nearest: 3.0 mi");
    EXPECT_EQ(spokenName(w.byKey("lightning-figure-bearing")), "Bearing: S 180°");
    EXPECT_EQ(spokenName(w.byKey("lightning-figure-rate")), "Rate: 1/min");
    EXPECT_EQ(spokenName(w.byKey("lightning-figure-inside")), "Inside 8 mi: 1 flashes");
    EXPECT_EQ(spokenName(w.byKey("lightning-rate-bars")), "Flash rate over the last 10 minutes: 1 flash in all, peak 3 a minute.");
    EXPECT_EQ(spokenName(w.byKey("lightning-energy-bars")),
              "Optical energy of the flashes in the window, in six buckets from 1 to 320 femtojoules: 0, 1, 0, 0, 0, 0.");
  } else {
    EXPECT_EQ(spokenName(w.byKey("lightning-closest")), "Closest strike 3.0 mi. South · 5 minutes ago · 2.4 fJ");
    const char* tiles[] = {"Strike rate: 1/min", "Within 8 mi: 1", "Within 15 mi: 1", "Within 30 mi: 1"};
    for (int i = 0; i < 4; ++i) {
      Gtk::Widget* tile = w.byKey("lightning-stat-tile-" + std::to_string(i));
      EXPECT_EQ(spokenName(tile), tiles[i]);
      if (tile) { EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(tile->gobj())), ATK_ROLE_PANEL) << i; }
    }
  }

  // The alarm is a polite live region read as one unit: it speaks when its words change, and a
  // tick that leaves them as they were says nothing.
  Gtk::Widget* alarm = w.byKey(classic() ? "lightning-alarm-banner" : "lightning-alarm");
  ASSERT_TRUE(alarm);
  AtkObject* acc = gtk_widget_get_accessible(alarm->gobj());
  EXPECT_EQ(atk_object_get_role(acc), ATK_ROLE_STATUSBAR);
  EXPECT_EQ(attribute(*alarm, "container-live"), "polite");
  EXPECT_EQ(spokenName(alarm), "Alarm · lightning within 8 mi. Last flash inside the radius 5 min ago. All clear in 25 min "
                               "if nothing else strikes inside it.");
  int heard = 0;
  const gulong watch = g_signal_connect(acc, "notify::accessible-name",
                                        G_CALLBACK(+[](GObject*, GParamSpec*, gpointer n) { ++*static_cast<int*>(n); }), &heard);
  for (int i = 0; i < 58; ++i) {  // 5 min 59 s old
    w.clock.advance(1s);
    w.settle();
  }
  EXPECT_EQ(heard, 0);
  w.clock.advance(1s);
  w.settle();
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(spokenName(alarm), "Alarm · lightning within 8 mi. Last flash inside the radius 6 min ago. All clear in 24 min "
                               "if nothing else strikes inside it.");
  g_signal_handler_disconnect(acc, watch);

  if (classic()) {
    w.win.reset();
    w.settle();
    w.show(true, 600, 800);
    w.awaitFirstPoll();
    ASSERT_TRUE(w.until([&] { return w.screen->view() && w.screen->view()->total() == 1; }));
    EXPECT_EQ(spokenName(w.byKey("lightning-figure-nearest")), "Nearest flash: 3.0 mi, S 180° · 6 min ago · 2.4 fJ");
    EXPECT_EQ(spokenName(w.byKey("lightning-figure-rate")), "Rate: 1 flash a minute");
    EXPECT_EQ(spokenName(w.byKey("lightning-band-0")), "Within 8 mi: 1");
    EXPECT_EQ(spokenName(w.byKey("lightning-plot")), plot);
  }
}

TEST_P(LightningLooks, WithoutAPlaceWatchAPlaceOpensTheAddPlaceDialog) {
  LightningWorld w({});
  for (auto [width, height] : {std::pair{1200, 800}, std::pair{600, 800}, std::pair{400, 800}}) {
    w.show(classic(), width, height);
    ASSERT_TRUE(w.byKey("lightning-no-home")) << width;
    // A centred block no wider than its limit, inside a phone's window too.
    const auto block = boxIn(*w.byKey("lightning-no-home"), *w.win);
    EXPECT_LE(block.get_width(), classic() ? 380 : 420) << width;
    EXPECT_GE(block.get_width(), std::min(300, width - 40)) << width;
    EXPECT_GE(block.get_x(), 0) << width;
    EXPECT_LE(block.get_x() + block.get_width(), width) << width;
    if (classic() && width < 900) {
      EXPECT_TRUE(w.byKey("lightning-site-bar")) << "the phone keeps its header";
      EXPECT_EQ(w.textOf("lightning-subline"), "No place saved · 0 flashes in 10 min");
      EXPECT_EQ(w.textOf("lightning-site-offset"), "home");
    }
    EXPECT_FALSE(w.byKey("lightning-alarm-title"));
    w.tap("lightning-watch-place");
    EXPECT_TRUE(w.until([&] { return w.byKey("add-location-dialog") != nullptr; })) << width;
    w.win.reset();
    w.settle();
  }
  EXPECT_EQ(w.adds, 3);
}

TEST_P(LightningLooks, ThePickerListsMyLocationFirstAndPicksAPlace) {
  LightningWorld w({kEly, kTonopah}, HvLatLng{40.0, -116.0});
  w.show(classic(), classic() ? 1200 : 600, 800);
  ASSERT_EQ(w.console->home()->id, SavedLocation::deviceId);
  w.tap(classic() ? "lightning-site-button" : "lightning-change-place");
  Gtk::Widget* rows = nullptr;
  ASSERT_TRUE(w.until([&] {
    rows = w.byKey("lightning-site-rows");
    return rows && rows->get_mapped();
  }));
  std::vector<Gtk::Widget*> found;
  for (auto* r : tk::findAllWithKeyPrefix(*rows, "lightning-site-")) {
    if (r != rows) found.push_back(r);
  }
  ASSERT_EQ(found.size(), 3u);
  if (!classic()) {
    // The refreshed rows stand 2 apart in their group.
    for (std::size_t i = 1; i < found.size(); ++i) {
      const auto above = boxIn(*found[i - 1], *w.win), below = boxIn(*found[i], *w.win);
      EXPECT_EQ(below.get_y() - (above.get_y() + above.get_height()), 2) << i;
    }
  }
  EXPECT_EQ(tk::semanticsOf(*found[0])->label, "My location");
  EXPECT_EQ(tk::semanticsOf(*found[1])->label, "Ely");
  EXPECT_EQ(tk::semanticsOf(*found[2])->label, "Tonopah");
  EXPECT_EQ(tk::semanticsOf(*found[0])->selected, classic() ? std::optional(true) : std::nullopt);
  auto* tonopah = dynamic_cast<tk::Surface*>(found[2]);
  ASSERT_TRUE(tonopah);
  tonopah->activate();
  ASSERT_TRUE(w.until([&] { return w.console->home()->id == kTonopah.id; }));
  w.settle();
  EXPECT_TRUE(w.until([&] {
    auto* r = w.byKey("lightning-site-rows");
    return !r || !r->get_mapped();
  })) << "the picker closes after a pick";
  if (!classic()) { EXPECT_EQ(w.console->anchor(), kTonopah.point); }
}

TEST_P(LightningLooks, LeavingTheScreenStopsThePolls) {
  LightningWorld w({kEly});
  w.show(classic(), 1200, 800);
  EXPECT_EQ(w.console->users(), 1);
  w.awaitFirstPoll();
  EXPECT_TRUE(w.console->feed().enabled());
  w.win.reset();
  w.settle();
  EXPECT_EQ(w.console->users(), 0);
  EXPECT_FALSE(w.console->feed().enabled());
  EXPECT_FALSE(w.console->ticking());
  const std::size_t asked = w.flashRequests();
  w.clock.advance(60s);
  w.settle();
  EXPECT_EQ(w.flashRequests(), asked);
}

// Where a widget lies in the window.
TEST_P(LightningLooks, AStormInsideTheRadiusIsDrawnAsAnAlarmWithItsCell) {
  LightningWorld w({kEly});
  w.placeStormEast();
  for (auto [width, height] : {std::pair{1200, 900}, std::pair{600, 900}}) {
    w.show(classic(), width, height);
    w.awaitFirstPoll();
    ASSERT_TRUE(w.until([&] { return w.screen->view() && w.screen->view()->cells.size() == 1; })) << width;
    w.settle();
    const std::string name = std::string("lightning-") + (classic() ? "classic-" : "refreshed-") + std::to_string(width);
    hv::testing::Snapshot shot(*w.win);
    shot.save(name);

    // The alarm: the classic banner is tinted red; the refreshed card shows a red disc.
    auto* alarm = w.byKey(classic() ? "lightning-alarm-banner" : "lightning-alarm");
    ASSERT_TRUE(alarm) << name;
    const auto box = boxIn(*alarm, *w.win);
    if (classic()) {
      const tk::Color c = shot.at(box.get_x() + 6, box.get_y() + box.get_height() - 6);
      const tk::Color page = shot.at(box.get_x() - 6, box.get_y() + box.get_height() - 6);
      EXPECT_GT(c.r(), page.r() + 10) << name << " banner fill";
    } else {
      const tk::Color c = shot.at(box.get_x() + 20 + 20, box.get_y() + 20 + 20);
      EXPECT_GT(c.r(), 200) << name << " disc";
      EXPECT_LT(c.g(), 120) << name << " disc";
    }
    // The plot draws the storm's dots east of its centre, in the dot colour, brighter than the ground.
    auto* plot = dynamic_cast<ProximityPlot*>(w.byKey("lightning-plot"));
    ASSERT_TRUE(plot) << name;
    const PlotFrame& frame = plot->frame();
    ASSERT_FALSE(frame.dots.empty()) << name;
    const auto pbox = boxIn(*plot, *w.win);
    const double left = pbox.get_x() + std::floor((pbox.get_width() - frame.width) / 2);
    const PlotDot& dot = frame.dots.back();
    const tk::Color core = shot.at(static_cast<int>(left + dot.x), static_cast<int>(pbox.get_y() + dot.y));
    const tk::Color ground = shot.at(static_cast<int>(left + frame.width * 0.15), static_cast<int>(pbox.get_y() + frame.width * 0.85));
    EXPECT_GT(core.r() + core.g() + core.b(), ground.r() + ground.g() + ground.b() + 60) << name;
    EXPECT_GT(dot.x, frame.cx + 5 * frame.scale * 0.8) << name;

    // The cell is listed; a tap on it selects it, a second clears it.
    // The second showing restarted the console: the storm keeps counting letters ("Cell B").
    const std::string rowKey = "lightning-cell-" + w.screen->view()->cells[0].label.substr(5);
    ASSERT_TRUE(w.byKey(rowKey)) << name;
    if (classic() && width < 900) {
      // The card's second line keeps its figures in columns: position, flashes and share.
      int figures = 0;
      std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& x) {
        if (auto* t = dynamic_cast<tk::Text*>(&x); t && (t->text().ends_with(" flashes") || t->text().ends_with(" mi across") ||
                                                          t->text().ends_with("%"))) {
          ++figures;
          EXPECT_TRUE(t->style().tabular) << t->text();
        }
        if (auto* c = dynamic_cast<Gtk::Container*>(&x)) {
          for (auto* child : c->get_children()) walk(*child);
        }
      };
      walk(*w.byKey(rowKey));
      EXPECT_EQ(figures, 3) << name;
    }
    w.tap(rowKey);
    EXPECT_EQ(w.console->selectedCell(), w.screen->view()->cells[0].id);
    if (width >= 900 || !classic()) { EXPECT_TRUE(w.byKey("lightning-cell-filter")) << name; }
    w.tap(rowKey);
    EXPECT_FALSE(w.console->selectedCell());

    // A selection the snapshot no longer holds shows as none: every flash plotted, no chip; the
    // console keeps it.
    w.console->toggleCell(999);
    w.settle();
    EXPECT_EQ(w.console->selectedCell(), 999);
    auto* chip = w.byKey("lightning-cell-filter");
    EXPECT_TRUE(!chip || !chip->get_mapped()) << name;
    EXPECT_EQ(plot->frame().dots.size(), 12u) << name;
    if (classic() && width >= 900) { EXPECT_EQ(w.textOf("lightning-plotted"), "12 plotted"); }
    w.console->clearCell();
    w.win.reset();
    w.settle();
  }
}

// Scrolls the nearest scrolling ancestor so that the widget stands near its top.
int contrast(tk::Color a, tk::Color b) { return std::abs(a.r() - b.r()) + std::abs(a.g() - b.g()) + std::abs(a.b() - b.b()); }

TEST_P(LightningLooks, ScreenshotsShowTheBinsTheStubsAndTheAlarmAtBothSizes) {
  LightningWorld w({kEly});
  // Over the last three minutes: a few bins of one and two flashes, the older two thirds of the
  // window empty.
  w.placeStormEast();
  const int stub = classic() ? 1 : 3;
  for (auto [width, height] : {std::pair{1280, 720}, std::pair{400, 800}}) {
    const std::string name = std::string("lightning-shot-") + (classic() ? "classic-" : "refreshed-") +
                             std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(name);
    w.show(classic(), width, height);
    w.awaitFirstPoll();
    ASSERT_TRUE(w.until([&] { return w.screen->view() && w.screen->view()->cells.size() == 1; }));
    auto* bars = w.byKey("lightning-rate-bars");
    ASSERT_TRUE(bars);
    scrollInto(*bars);
    w.settle();
    hv::testing::Snapshot shot(*w.win);
    shot.save(name);
    const LightningView& v = *w.screen->view();

    // The rate bars: each as high as its bin over the peak, an empty bin a stub; the newest two
    // strong, the rest faint.
    const auto box = boxIn(*bars, *w.win);
    // Nothing is cut at the right edge, a phone's 400 px included.
    EXPECT_LE(box.get_x() + box.get_width(), width);
    if (auto* stats = w.byKey("lightning-stats")) { EXPECT_LE(boxIn(*stats, *w.win).get_x() + boxIn(*stats, *w.win).get_width(), width); }
    ASSERT_GT(box.get_y(), 0);
    ASSERT_LT(box.get_y() + box.get_height(), height);
    const double gap = classic() ? 2 : 3, h = box.get_height();
    const double bw = (box.get_width() - gap * 29) / 30;
    auto column = [&](int i) { return static_cast<int>(box.get_x() + i * (bw + gap) + bw / 2); };
    const tk::Color ground = shot.at(column(0), box.get_y() + 1);
    const int bottom = box.get_y() + box.get_height() - 1;
    for (int i = 0; i < 30; ++i) {
      int painted = 0;
      while (painted < h && contrast(shot.at(column(i), bottom - painted), ground) > 24) ++painted;
      const int bin = v.rateBins[static_cast<std::size_t>(i)];
      const double expected = std::clamp(h * bin / v.peakBin(), static_cast<double>(stub), h);
      if (bin == 0) {
        EXPECT_EQ(painted, stub) << "bar " << i;
      } else {
        EXPECT_NEAR(painted, expected, 1.5) << "bar " << i << " of " << bin << " at a peak of " << v.peakBin();
      }
    }
    EXPECT_GT(contrast(shot.at(column(29), bottom), ground), contrast(shot.at(column(0), bottom), ground) + 40);
    EXPECT_GT(contrast(shot.at(column(28), bottom), ground), contrast(shot.at(column(27), bottom), ground) + 40);

    // The alarm: the plot's dashed ring at the radius in the alarm red; the refreshed card's disc
    // in it exactly.
    auto* plot = dynamic_cast<ProximityPlot*>(w.byKey("lightning-plot"));
    ASSERT_TRUE(plot);
    scrollInto(*plot);
    w.settle();
    hv::testing::Snapshot again(*w.win);
    const PlotFrame& frame = plot->frame();
    const auto pbox = boxIn(*plot, *w.win);
    const double left = pbox.get_x() + std::floor((pbox.get_width() - frame.width) / 2);
    ASSERT_LE(left + frame.width, width) << pbox.get_x() << " " << pbox.get_width() << " " << frame.width;
    int reddest = -999;
    for (int k = 0; k < 16; ++k) {
      // The middle of each dash, and the pixels either side of the 1-px line.
      const double a = (k * 22.5 + 6.2) * 3.14159265358979 / 180, r = frame.radiusMi * frame.scale;
      for (double d : {-0.7, 0.0, 0.7}) {
        const int x = static_cast<int>(left + frame.cx + (r + d) * std::cos(a));
        const int y = static_cast<int>(pbox.get_y() + frame.cy + (r + d) * std::sin(a));
        if (y < 0 || y >= height) continue;
        const tk::Color c = again.at(x, y);
        reddest = std::max(reddest, c.r() - std::max(c.g(), c.b()));
      }
    }
    EXPECT_GT(reddest, 30) << "the dashed alarm ring";
    if (!classic()) {
      auto* alarm = w.byKey("lightning-alarm");
      ASSERT_TRUE(alarm);
      scrollInto(*alarm);
      w.settle();
      hv::testing::Snapshot card(*w.win);
      const auto abox = boxIn(*alarm, *w.win);
      const tk::Color disc = card.at(abox.get_x() + 20 + 20 - 12, abox.get_y() + 20 + 20);
      EXPECT_LE(contrast(disc, tk::Color(0xFFF04A46)), 6) << std::hex << disc.argb;
    }
    w.win.reset();
    w.settle();
  }
}

// The desktop's text size reaches every text of the screen, the shared cards' and headings'
// too, and the texts grow with it; a change of it while shown lays the screen out again.
TEST_P(LightningLooks, LargeTextReachesEveryText) {
  LightningWorld w({kEly});
  const HvLatLng near{kEly.point.latitude - 3 / 69.05, kEly.point.longitude};
  w.ds.stormFeed().placeFlash(near.latitude, near.longitude, w.clock.now() - 50s, 2.4e-15);
  auto texts = [&] {
    std::vector<tk::Text*> out;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* g) {
      if (auto* t = dynamic_cast<tk::Text*>(Glib::ObjectBase::_get_current_wrapper(G_OBJECT(g)))) out.push_back(t);
      if (GTK_IS_CONTAINER(g)) {
        gtk_container_forall(GTK_CONTAINER(g), [](GtkWidget* c, gpointer f) { (*static_cast<decltype(walk)*>(f))(c); }, &walk);
      }
    };
    walk(GTK_WIDGET(w.screen->gobj()));
    return out;
  };
  std::map<std::string, int> usual;
  for (int dpi : {96 * 1024, 2 * 96 * 1024}) {
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi, nullptr);
    w.show(classic(), 1200, 900);
    w.awaitFirstPoll();
    ASSERT_TRUE(w.until([&] { return w.screen->view() && w.screen->view()->total() == 1; }));
    w.settle();
    const double scale = dpi / (96.0 * 1024);
    const auto all = texts();
    ASSERT_GT(all.size(), 20u);
    for (auto* t : all) EXPECT_EQ(t->textScale(), scale) << "\"" << t->text() << "\"";
    if (classic()) {
      // The toolbar is 54 high, and grows rather than cutting its title and line at large text.
      auto* bar = w.byKey("lightning-toolbar");
      auto* line = w.byKey("lightning-subline");
      ASSERT_TRUE(bar && line);
      if (scale == 1) {
        EXPECT_EQ(bar->get_allocated_height(), 54);
      }
      int x = 0, y = 0;
      line->translate_coordinates(*bar, 0, 0, x, y);
      EXPECT_GE(y, 0);
      EXPECT_LE(y + line->get_allocated_height(), bar->get_allocated_height());
    }
    for (const char* key : {"lightning-alarm-title", "lightning-alarm-body", classic() ? "lightning-subline" : "lightning-closest-line"}) {
      auto* t = w.byKey(key);
      ASSERT_TRUE(t) << key;
      int min = 0, nat = 0;
      t->get_preferred_height(min, nat);
      if (scale == 1) {
        usual[key] = nat;
      } else {
        EXPECT_GE(nat, 1.8 * usual[key]) << key;
      }
    }
    if (scale != 1) {
      // The place picker hangs outside the screen (a popover, or a sheet in the window's host).
      w.tap(classic() ? "lightning-site-button" : "lightning-change-place");
      const char* picker = classic() ? "lightning-site-popover" : "lightning-site-sheet";
      Gtk::Widget* shown = nullptr;
      ASSERT_TRUE(w.until([&] {
        shown = w.byKey(picker);
        return shown && shown->get_mapped();
      })) << picker;
      int pickerTexts = 0;
      std::function<void(GtkWidget*)> check = [&](GtkWidget* g) {
        if (auto* t = dynamic_cast<tk::Text*>(Glib::ObjectBase::_get_current_wrapper(G_OBJECT(g)))) {
          ++pickerTexts;
          EXPECT_EQ(t->textScale(), scale) << picker << " \"" << t->text() << "\"";
        }
        if (GTK_IS_CONTAINER(g)) {
          gtk_container_forall(GTK_CONTAINER(g), [](GtkWidget* c, gpointer f) { (*static_cast<decltype(check)*>(f))(c); }, &check);
        }
      };
      check(GTK_WIDGET(shown->gobj()));
      EXPECT_GE(pickerTexts, 2);
      const int layouts = w.screen->layouts();
      g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 96 * 1024, nullptr);
      ASSERT_TRUE(w.until([&] { return w.screen->layouts() > layouts; })) << "a new text size lays the screen out again";
      w.settle();
      for (auto* t : texts()) EXPECT_EQ(t->textScale(), 1.0);
    }
    w.win.reset();
    w.settle();
  }
}

TEST(LightningRefreshed, LargeTextPutsTheFiguresInTwoRows) {
  for (auto [dpi, rows] : {std::pair{96 * 1024, 1}, std::pair{2 * 96 * 1024, 2}}) {
    LightningWorld w({kEly});
    hv::testing::ensureGtk();
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi, nullptr);
    w.show(false, 1200, 900);
    auto* first = w.byKey("lightning-stat-0");
    auto* second = w.byKey("lightning-stat-1");
    auto* third = w.byKey("lightning-stat-2");
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(boxIn(*second, *w.win).get_y(), boxIn(*first, *w.win).get_y()) << dpi;
    EXPECT_EQ(boxIn(*third, *w.win).get_y() > boxIn(*first, *w.win).get_y(), rows == 2) << dpi;
  }
}

// The site picker's controls and the flash-rate chart as screen readers and the eye meet them:
// the classic button and bar named by the watched place, the charts' axis in the one axis style
// (the radar map's storm card shares it), the refreshed title a heading and the line under its
// bars left out (the chart's own label says it all).
TEST_P(LightningLooks, TheSitePickerAndTheFlashRateChartReadAsTheyShow) {
  LightningWorld w({kEly, kTonopah});
  w.console->setSite(kTonopah.id);
  for (auto [width, height] : {std::pair{1200, 800}, std::pair{600, 800}}) {
    SCOPED_TRACE(width);
    w.show(classic(), width, height);
    if (classic()) {
      Gtk::Widget* site = w.byKey(width >= 900 ? "lightning-site-button" : "lightning-site-bar");
      ASSERT_TRUE(site);
      EXPECT_EQ(testing::atkRole(*site), ATK_ROLE_PUSH_BUTTON);
      const std::string offset = w.textOf("lightning-site-offset");
      EXPECT_EQ(spokenName(site), width >= 900 ? "Watching from Tonopah" : "Watching from Tonopah, " + offset);
      if (width < 900) { EXPECT_NE(offset.find(" of home"), std::string::npos) << offset; }
      // The phone's axis has its two ends only.
      auto* axis = dynamic_cast<tk::Text*>(w.byKey("lightning-rate-axis-left"));
      ASSERT_TRUE(axis);
      EXPECT_EQ(w.byKey("lightning-rate-axis-middle") != nullptr, width >= 900);
      const tk::TextStyle want = HvText::flashRateAxis();
      EXPECT_EQ(axis->style().families, want.families);
      EXPECT_EQ(axis->style().size, 14);
      EXPECT_EQ(axis->style().weight, 500);
      EXPECT_EQ(axis->style().letterSpacing, 0);
      EXPECT_EQ(axis->style().lineHeight, 1.0);
      EXPECT_TRUE(axis->style().tabular);
      EXPECT_EQ(axis->style().color, HvColors::neutral700());
      // The nearest flash's figure keeps its digits in columns as they change.
      auto* nearest = dynamic_cast<tk::Text*>(w.byKey(width >= 900 ? "lightning-kpi-nearest" : "lightning-nearest-miles"));
      ASSERT_TRUE(nearest);
      EXPECT_TRUE(nearest->style().tabular);
      EXPECT_EQ(nearest->style().families.front(), "Newsreader");
    } else {
      Gtk::Widget* heading = w.byKey("lightning-rate-heading");
      ASSERT_TRUE(heading);
      EXPECT_EQ(testing::atkRole(*heading), ATK_ROLE_HEADING);
      EXPECT_EQ(spokenName(heading), "Strikes within 40 mi, last 10 minutes");
      int looked = 0;
      EXPECT_TRUE(testing::hiddenFromReaders(*w.byKey("lightning-rate-under"), &looked));
      EXPECT_GE(looked, 4) << "the line and its three texts";
      // The line stands 6 under the bars.
      const auto bars = boxIn(*w.byKey("lightning-rate-bars"), *w.win), under = boxIn(*w.byKey("lightning-rate-under"), *w.win);
      EXPECT_EQ(under.get_y() - (bars.get_y() + bars.get_height()), 6);
      EXPECT_EQ(w.textOf("lightning-rate-peak"), "Peak 0/min · 0 total");
      // The caption under the plot repeats what the plot's label says.
      Gtk::Widget* caption = w.byKey("lightning-plot-caption");
      ASSERT_TRUE(caption);
      EXPECT_TRUE(testing::hiddenFromReaders(*caption));
    }
    w.win.reset();
    w.settle();
  }
}

// Places far apart, enough to fill the classic phone sheet past a short window's height.
std::vector<SavedLocation> eightPlaces() {
  std::vector<SavedLocation> out{kEly, kTonopah};
  const char* names[] = {"Austin", "Eureka", "Wells", "Pioche", "Caliente", "Beatty"};
  for (int i = 0; i < 6; ++i) {
    out.push_back(testing::lightningPlace(20 + i, names[i], {38.0 + 0.4 * i, -116.0 + 0.3 * i}));
  }
  return out;
}

// A wheel turn down over the widget, as a mouse gives it.
void wheelDown(Gtk::Widget& w) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(w.gobj()));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
  GdkEvent* e = gdk_event_new(GDK_SCROLL);
  e->scroll.window = GDK_WINDOW(g_object_ref(window));
  e->scroll.direction = GDK_SCROLL_DOWN;
  e->scroll.time = GDK_CURRENT_TIME;
  gdk_event_set_device(e, pointer);
  gdk_event_set_source_device(e, pointer);
  gtk_widget_event(GTK_WIDGET(w.gobj()), e);
  gdk_event_free(e);
}

// The refreshed "Change place" sheet over a window that is made smaller and larger again while it
// is open: it stays inside the window (its places scroll), centred and no wider than 640; and
// opening it, as every case of this program, prints no GTK warning.
TEST(LightningRefreshed, TheSitePickerFollowsTheWindow) {
  LightningWorld w(eightPlaces());
  w.show(false, 1280, 720);
  // The chip looks as pressable as it is: its fill at full strength, not faded like an inert one.
  if (auto* chip = w.byKey("lightning-change-place")) {
    hv::testing::Snapshot shot(*w.win);
    const auto box = boxIn(*chip, *w.win);
    EXPECT_EQ(shot.at(box.get_x() + 10, box.get_y() + box.get_height() / 2), RefreshTheme::of(*chip).primaryContainer);
  } else {
    ADD_FAILURE() << "no Change place chip";
  }
  {
    // It rises from nothing to its height: its places scroll from the first frame on.
    tk::testing::Animated rising;
    w.tap("lightning-change-place");
    for (int i = 0; i < 8; ++i) rising.advance(40);
  }
  Gtk::Widget* sheet = nullptr;
  ASSERT_TRUE(w.until([&] {
    sheet = w.byKey("lightning-site-sheet");
    return sheet && sheet->get_mapped();
  }));
  // The sheet's layer: the scroller the sheet was put in, under the overlay.
  auto layerOf = [&] {
    Gtk::Widget* layer = sheet;
    while (layer->get_parent() && !dynamic_cast<tk::OverlayHost*>(layer->get_parent())) layer = layer->get_parent();
    return layer;
  };
  auto boxOf = [&](Gtk::Widget& x) {
    int ox = 0, oy = 0;
    x.translate_coordinates(*w.win, 0, 0, ox, oy);
    return Gdk::Rectangle(ox, oy, x.get_allocated_width(), x.get_allocated_height());
  };
  struct Size {
    int width, height;
  } sizes[] = {{1280, 720}, {520, 360}, {1000, 700}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.width);
    w.win->resize(size.width, size.height);
    ASSERT_TRUE(w.until([&] {
      const auto b = boxOf(*layerOf());
      const int width = std::min(size.width, 640);
      // What scrolls is no taller than what shows, so every place can be scrolled to.
      auto* inner = dynamic_cast<Gtk::Bin*>(layerOf())->get_child();
      return w.win->get_allocated_width() == size.width && w.win->get_allocated_height() == size.height &&
             b.get_width() == width && b.get_x() == (size.width - width) / 2 && b.get_y() >= 0 &&
             b.get_y() + b.get_height() == size.height && inner->get_allocated_height() <= b.get_height();
    })) << "the sheet is at " << boxOf(*layerOf()).get_x() << "," << boxOf(*layerOf()).get_y() << " "
        << boxOf(*layerOf()).get_width() << "x" << boxOf(*layerOf()).get_height();
  }
}

// A place's name and where it lies keep to a line each in the refreshed picker, however long:
// its row stands as high as a short name's.
TEST(LightningRefreshed, ThePickersRowsKeepTheirTextsToOneLine) {
  const auto far = testing::lightningPlace(13, "Tonopah Test Range Airfield North Entrance Gate Number Three", {38.1, -116.9});
  LightningWorld w({kEly, far});
  w.show(false, 400, 800);
  w.tap("lightning-change-place");
  Gtk::Widget *ely = nullptr, *gate = nullptr;
  ASSERT_TRUE(w.until([&] {
    ely = w.byKey("lightning-site-" + std::to_string(kEly.id));
    gate = w.byKey("lightning-site-" + std::to_string(far.id));
    return ely && gate && ely->get_mapped() && gate->get_mapped();
  }));
  w.settle();
  EXPECT_LT(gate->get_allocated_width(), 400);
  EXPECT_EQ(gate->get_allocated_height(), ely->get_allocated_height());
}

// A press and release at (x, y) of the window, as the pointer gives them.
void clickAt(Gtk::Window& win, int x, int y) {
  win.present();
  auto gdkw = win.get_window();
  for (int i = 0; i < 200 && !gdk_window_is_viewable(gdkw->gobj()); ++i) hv::testing::pump();
  gdk_test_simulate_button(gdkw->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
  gdk_test_simulate_button(gdkw->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
  gdk_display_sync(gdkw->get_display()->gobj());
  hv::testing::pump();
}

// The classic desktop's place panel: 272 wide, 36 under the button's top-left corner and there
// again after the window is resized, "WATCHING FROM" over a divider, in a rounded frame of its
// own; a tap anywhere outside closes it without a change, and the phone layout taking over
// takes it away.
TEST(LightningClassic, ThePlacePanelHangsUnderTheButtonAndClosesOnATapOutside) {
  LightningWorld w({kEly, kTonopah});
  w.show(true, 1200, 800);
  const auto home = w.console->home()->id;
  w.tap("lightning-site-button");
  Gtk::Widget* panel = nullptr;
  ASSERT_TRUE(w.until([&] {
    panel = w.byKey("lightning-site-popover");
    return panel && panel->get_mapped() && tk::testing::laidOut(panel);
  }));
  auto* button = w.byKey("lightning-site-button");
  ASSERT_TRUE(button);
  auto hangs = [&] {
    w.settle();
    const auto b = boxIn(*button, *w.win), p = boxIn(*panel, *w.win);
    return p.get_width() == 272 && p.get_y() == b.get_y() + 36 && p.get_x() == std::min(b.get_x(), w.win->get_allocated_width() - 272);
  };
  EXPECT_TRUE(w.until(hangs)) << boxIn(*panel, *w.win).get_x() << "," << boxIn(*panel, *w.win).get_y() << " under "
                              << boxIn(*button, *w.win).get_x() << "," << boxIn(*button, *w.win).get_y();
  // Once placed it stays put: the window is not laid out again and again while it is open.
  auto* host = tk::OverlayHost::of(*button);
  ASSERT_TRUE(host);
  int layouts = 0;
  auto counting = host->signal_size_allocate().connect([&](Gtk::Allocation&) { ++layouts; });
  w.until([] { return false; }, 300);
  counting.disconnect();
  EXPECT_EQ(layouts, 0);
  // The label, then the divider, then the places.
  auto* divider = w.byKey("lightning-site-divider");
  auto* rows = w.byKey("lightning-site-rows");
  ASSERT_TRUE(divider && rows);
  const auto line = boxIn(*divider, *w.win);
  EXPECT_EQ(line.get_height(), 1);
  EXPECT_EQ(boxIn(*rows, *w.win).get_y(), line.get_y() + 1);
  hv::testing::Snapshot shot(*w.win);
  shot.save("lightning-place-panel");
  const auto p = boxIn(*panel, *w.win);
  EXPECT_TRUE(hv::testing::near(shot.at(p.get_x() + 136, line.get_y()), HvColors::border(), 24));
  // Its own rounded corner: the toolbar shows through at the very corner, the panel a little in.
  EXPECT_NE(shot.at(p.get_x(), p.get_y()), shot.at(p.get_x() + 12, p.get_y() + 4));

  w.win->resize(1000, 800);
  EXPECT_TRUE(w.until([&] { return w.win->get_allocated_width() == 1000 && hangs(); })) << "the panel follows the button";

  // A tap far from it closes it and changes nothing.
  clickAt(*w.win, 500, 780);
  EXPECT_TRUE(w.until([&] { return !w.byKey("lightning-site-popover"); }));
  EXPECT_EQ(w.console->home()->id, home);

  // Open again, then the window narrows to the phone layout: the button goes, and the panel with it.
  w.tap("lightning-site-button");
  ASSERT_TRUE(w.until([&] { return w.byKey("lightning-site-popover") != nullptr; }));
  w.win->resize(600, 800);
  EXPECT_TRUE(w.until([&] { return !w.screen->wide() && !w.byKey("lightning-site-popover"); }));
}

// The classic phone sheet of places in a short window: what does not fit scrolls, and the wheel
// brings every place and the closing sentence into the window in turn.
TEST(LightningClassic, TheSiteSheetScrollsToEveryPlaceIn400x420) {
  LightningWorld w(eightPlaces());
  w.show(true, 400, 420);
  w.tap("lightning-site-bar");
  Gtk::Widget* rows = nullptr;
  ASSERT_TRUE(w.until([&] {
    rows = w.byKey("lightning-site-rows");
    return rows && tk::testing::laidOut(rows);
  }));
  w.settle();
  std::vector<Gtk::Widget*> places;
  for (auto* r : tk::findAllWithKeyPrefix(*rows, "lightning-site-")) {
    if (r != rows) places.push_back(r);
  }
  ASSERT_EQ(places.size(), 8u);
  auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(w.byKey("lightning-site-scroller"));
  ASSERT_TRUE(scroller) << "the places scroll";
  const auto view = boxIn(*scroller, *w.win);
  EXPECT_LE(view.get_y() + view.get_height(), 420) << "the sheet stays inside the window";
  auto* note = dynamic_cast<Gtk::Box*>(rows->get_parent())->get_children().back();
  std::vector<Gtk::Widget*> wanted = places;
  wanted.push_back(note);
  for (auto* want : wanted) {
    // Wheel down until it shows whole inside the sheet's view, or the list ends.
    auto shows = [&] {
      const auto box = boxIn(*want, *w.win);
      return box.get_y() >= view.get_y() && box.get_y() + box.get_height() <= view.get_y() + view.get_height();
    };
    auto adj = scroller->get_vadjustment();
    for (int turns = 0; !shows() && turns < 60 && adj->get_value() < adj->get_upper() - adj->get_page_size(); ++turns) {
      wheelDown(*scroller);
      w.settle();
    }
    EXPECT_TRUE(shows()) << (tk::semanticsOf(*want) ? tk::semanticsOf(*want)->label : "the sentence") << " at "
                         << boxIn(*want, *w.win).get_y();
  }
  EXPECT_GT(scroller->get_vadjustment()->get_value(), 0) << "the wheel moved the list";
}

// The classic cell table: its six columns share the width 16 : 14 : 7 : 7 : 11 : 8, 12 apart, in
// the header and in every row alike; a title or value stands at its column's start, or at its
// end where the column is aligned right.
TEST(LightningClassic, TheCellTableColumnsShareTheWidthInTheirParts) {
  LightningWorld w({kEly});
  w.placeStormEast();
  w.show(true, 1280, 900);
  w.awaitFirstPoll();
  ASSERT_TRUE(w.until([&] { return w.screen->view() && w.screen->view()->cells.size() == 1; }));
  w.settle();
  auto* head = dynamic_cast<Gtk::Container*>(w.byKey("lightning-cell-head"));
  auto* row = dynamic_cast<tk::Surface*>(w.byKey("lightning-cell-" + w.screen->view()->cells[0].label.substr(5)));
  ASSERT_TRUE(head && row);
  auto* line = dynamic_cast<Gtk::Container*>(row->get_child());
  ASSERT_TRUE(line);
  for (Gtk::Container* columns : {head, line}) {
    SCOPED_TRACE(columns == head ? "header" : "row");
    const auto cells = columns->get_children();
    ASSERT_EQ(cells.size(), 6u);
    const auto box = boxIn(*columns, *w.win);
    const double free = box.get_width() - 5 * 12;
    const int parts[] = {16, 14, 7, 7, 11, 8};
    double start = box.get_x();
    for (std::size_t i = 0; i < 6; ++i) {
      const double end = start + free * parts[i] / 63;
      const auto cell = boxIn(*cells[i], *w.win);
      if (cells[i]->get_halign() == Gtk::ALIGN_END) {
        EXPECT_NEAR(cell.get_x() + cell.get_width(), end, 1.0) << "column " << i << " ends";
      } else {
        EXPECT_NEAR(cell.get_x(), start, 1.0) << "column " << i << " starts";
      }
      if (cells[i]->get_halign() == Gtk::ALIGN_FILL) { EXPECT_NEAR(cell.get_width(), end - start, 1.0) << "column " << i; }
      start = end + 12;
    }
  }
  EXPECT_EQ(boxIn(*head, *w.win).get_x(), boxIn(*line, *w.win).get_x()) << "the header over the rows";
  EXPECT_EQ(head->get_allocated_width(), line->get_allocated_width());
}

// With no flash anywhere the dashboard reads empty rather than zeroed alarms: dashes and an all
// clear, yet the band tile at the alarm radius stays marked, its count in the warning ink.
TEST(LightningClassic, WithNoFlashTheFiguresAndChartsReadEmpty) {
  LightningWorld w({kEly});
  auto colorOf = [&](const std::string& key) {
    auto* t = dynamic_cast<tk::Text*>(w.byKey(key));
    return t ? t->style().color : Color{0};
  };
  w.show(true, 1200, 800);
  w.awaitFirstPoll();
  ASSERT_TRUE(w.until([&] { return w.screen->view() != nullptr; }));
  w.settle();
  EXPECT_EQ(w.textOf("lightning-alarm-title"), "All clear within 8 mi");
  EXPECT_EQ(colorOf("lightning-alarm-title"), HvColors::okBright());
  EXPECT_EQ(w.textOf("lightning-alarm-body"), "No flashes within 40 miles in this window.");
  EXPECT_EQ(w.textOf("lightning-kpi-nearest"), "–");
  EXPECT_EQ(colorOf("lightning-kpi-nearest"), HvColors::text());
  EXPECT_EQ(w.textOf("lightning-kpi-rate"), "0");
  EXPECT_EQ(w.textOf("lightning-kpi-inside"), "0");
  EXPECT_EQ(colorOf("lightning-kpi-inside"), HvColors::okBright());
  const std::pair<const char*, const char*> spoken[] = {
      {"lightning-figure-nearest", "Nearest: none"},
      {"lightning-figure-bearing", "Bearing: none"},
      {"lightning-figure-rate", "Rate: 0/min"},
      {"lightning-figure-inside", "Inside 8 mi: 0 flashes"},
      {"lightning-rate-bars", "Flash rate over the last 10 minutes: 0 flashes in all, peak 0 a minute."},
      {"lightning-energy-bars",
       "Optical energy of the flashes in the window, in six buckets from 1 to 320 femtojoules: 0, 0, 0, 0, 0, 0."},
  };
  for (const auto& [key, words] : spoken) EXPECT_EQ(spokenName(w.byKey(key)), words) << key;
  EXPECT_EQ(w.textOf("lightning-cells-empty"), "No flashes in this window.");

  w.win.reset();
  w.settle();
  w.show(true, 600, 800);
  ASSERT_TRUE(w.until([&] { return w.byKey("lightning-nearest-miles") != nullptr; }));
  EXPECT_EQ(w.textOf("lightning-nearest-miles"), "–");
  EXPECT_EQ(colorOf("lightning-nearest-miles"), HvColors::text());
  EXPECT_EQ(w.textOf("lightning-nearest-meta"), "No flashes in window");
  EXPECT_EQ(spokenName(w.byKey("lightning-figure-nearest")), "Nearest flash: none in this window.");
  EXPECT_EQ(spokenName(w.byKey("lightning-figure-rate")), "Rate: 0 flashes a minute");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(w.textOf("lightning-band-count-" + std::to_string(i)), "0");
  EXPECT_EQ(colorOf("lightning-band-count-0"), HvColors::palette().warningInk) << "8 mi is the alarm radius";
  EXPECT_EQ(colorOf("lightning-band-count-1"), HvColors::neutral200());
  EXPECT_EQ(spokenName(w.byKey("lightning-band-0")), "Within 8 mi: 0");
  EXPECT_EQ(w.textOf("lightning-cells-empty"), "No flashes in this window.");
}

INSTANTIATE_TEST_SUITE_P(Looks, LightningLooks, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Classic" : "Refreshed"; });

}  // namespace
}  // namespace hv
