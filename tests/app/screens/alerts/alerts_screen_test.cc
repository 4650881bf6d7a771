// The alerts destination in a real window over the devserver's Omaha scenario, on a manual clock
// in America/Chicago: width class and look, the four layouts' texts and colours, filters, the
// tick that updates rows in place, and the full page on phones.
#include "app/screens/alerts/alerts_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>
#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>

#include "app/models/alerts/alert_tone.h"
#include "app/screens/alerts/add_location_dialog.h"
#include "app/screens/alerts/alerts_filters.h"
#include "app/screens/alerts/alerts_texts.h"
#include "app/theme/hv_theme.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_root.h"
#include "app/widgets/alerts/alert_row.h"
#include "app/data/gps/device_location.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/support/atk_reading.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/app/screens/locations/devserver_basemap.h"
#include "tests/app/widgets/alerts/alert_view_fixture.h"
#include "tests/app/widgets/alerts/area_map_sample.h"
#include "app/data/endpoints/website.h"
#include "tests/support/loopback_server.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/scope.h"
#include "toolkit/runtime/handles.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::contains;
using testing::FeedWorld;
using testing::near;
using testing::pump;
using testing::textsOf;

constexpr const char* kOmaha = "KOAX.TO.W.0038";

// The spoken labels of the subtree, depth first.
std::vector<std::string> spoken(Gtk::Widget& root) {
  std::vector<std::string> out;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (const auto* s = tk::semanticsOf(w); s && !s->label.empty()) out.push_back(s->label);
    if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
      for (auto* child : c->get_children()) walk(*child);
    }
  };
  walk(root);
  return out;
}

// The first widget of type T under root (root included, depth first) that `match` takes.
template <class T>
T* firstUnder(Gtk::Widget& root, const std::function<bool(T&)>& match) {
  if (auto* t = dynamic_cast<T*>(&root); t && match(*t)) return t;
  if (auto* c = dynamic_cast<Gtk::Container*>(&root)) {
    for (auto* child : c->get_children())
      if (T* found = firstUnder<T>(*child, match)) return found;
  }
  return nullptr;
}

bool hasText(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& t : texts) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

struct AlertsWorld : ::testing::Test {
  FeedWorld w{testing::utc("2024-04-26T21:58:00Z")};
  std::unique_ptr<AlertsConsole> console;
  tk::MemoryPreferenceStore radarPrefs;
  std::unique_ptr<RadarConsole> radar;
  std::unique_ptr<Gtk::Window> window;
  HvThemeHost* host = nullptr;
  AlertsScreen* screen = nullptr;
  HvThemeChoice choice = HvThemeChoice::dark;
  std::vector<ScopedAlert> shown;
  int addTaps = 0;
  std::shared_ptr<Basemap> basemap;
  AlertArrivals* screenArrivals = nullptr;
  bool injectAdd = true;  // false: the screen opens its own add-place dialog

  void SetUp() override {
    testing::ensureGtk();
    w.save({testing::underwood(), testing::neola(), testing::omaha()});
    console = w.console();
    testing::run(console->start());
    // 22:05Z: the scenario's tornado warning is in force.
    w.clock.set(testing::utc("2024-04-26T22:05:00Z"));
    testing::run(console->refresh());
    radar = std::make_unique<RadarConsole>(w.ds.addresses().api, w.clock, &radarPrefs);
  }
  void TearDown() override {
    if (window) window->hide();
    pump();
  }
  void show(int width, int height, bool classic) {
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(width, height);
    window->move(0, 0);
    host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = choice, .classic = classic}, [this](tk::Rebuild&, const HvPalette&) {
          auto* overlay = Gtk::make_managed<tk::OverlayHost>(w.clock);
          screen = Gtk::make_managed<AlertsScreen>(AlertsScreenInputs{
              .alerts = *console, .radar = *radar, .places = w.places, .arrivals = screenArrivals,
              .showOnMap = [this](const ScopedAlert& s) { shown.push_back(s); },
              .clock = [this] { return w.clock.now(); },
              .alertClock = {*HvTimeZone::named("America/Chicago"), false},
              .addPlace = injectAdd ? std::function<void()>([this] { ++addTaps; }) : nullptr,
              .basemap = basemap});
          overlay->setContent(*screen);
          return overlay;
        });
    window->add(*host);
    window->show_all();
    settle();
  }
  void setClassic(bool classic) {
    host->setInputs({.choice = choice, .classic = classic});
    settle();
  }
  void settle() {
    for (int i = 0; i < 8; ++i) pump();
  }
  void resize(int width, int height) {
    window->resize(width, height);
    for (int i = 0; i < 200 && (window->get_allocated_width() != width || window->get_allocated_height() != height); ++i)
      pump();
    settle();
  }
  Gtk::Widget* find(std::string_view key) { return tk::findByKey(*window, key); }
  std::vector<std::string> texts(std::string_view key = {}) {
    settle();
    return testing::textsUnder(*window, key);
  }
  void click(std::string_view key) {
    Gtk::Widget* target = find(key);
    ASSERT_NE(target, nullptr) << key;
    testing::clickCentre(*window, *target);
    settle();
  }
  void key(guint keyval) {
    testing::pressKey(*window, keyval);
    settle();
  }
  ScopedAlert warning() {
    for (const auto& list : {console->current(), console->expired()}) {
      for (const auto& s : list) {
        if (s.alert.vtecKey == kOmaha) return s;
      }
    }
    ADD_FAILURE() << "no Omaha warning";
    return {};
  }
  std::string id() { return std::to_string(warning().alert.id); }

  // The device's receiver (a scripted port layer) and a console that watches its position.
  test::FakePorts* ports = nullptr;
  HvSerialGps serial{test::scriptedPorts(ports), w.clock};
  HvDeviceLocation device{serial, w.settings, w.clock};
  // A fix near Underwood with location sharing on; the console is remade over the device.
  void watchTheDevice() {
    console->dispose();
    console = std::make_unique<AlertsConsole>(&device, w.places, w.ds.addresses().api, w.clock);
    testing::run(console->start());
    w.settings.setLocationSharing();
    device.useSerialPort("/dev/ttyUSB0", 4800);
    w.settle();
    test::feed(ports, test::sentence("GPGGA,1,4123.250,N,09541.000,W,1,08,0.9,345.4,M,46.9,M,,"));
    ASSERT_TRUE(w.until([&] {
      const auto places = console->watching();
      return !places.empty() && places.front().id == SavedLocation::deviceId && console->loaded();
    }));
  }
  // The keys of the scope chips in the order they are laid out.
  std::vector<std::string> scopeKeys() {
    settle();
    std::vector<std::string> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (const auto* sem = tk::semanticsOf(w); sem && sem->key.rfind("alerts-scope-", 0) == 0) out.push_back(sem->key);
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children()) walk(*child);
    };
    walk(*window);
    return out;
  }
  // How far the first classic card's content stands in from its left edge, less its bar and gap.
  int cardInset() {
    auto* card = find("alert-card-" + id());
    auto* dot = card ? tk::findByKey(*card, "alert-card-dot") : nullptr;
    if (!dot) return -1;
    int x = 0, y = 0;
    dot->translate_coordinates(*card, 0, 0, x, y);
    return x - 3 - 12;
  }
  bool hasGlyph(std::string_view key) {
    bool found = false;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      found = found || dynamic_cast<tk::IconGlyph*>(&w);
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children()) walk(*child);
    };
    if (auto* chip = find(key)) walk(*chip);
    return found;
  }
};

TEST_F(AlertsWorld, WidthClassIsWideFrom900By600InclusiveAndALookSwitchKeepsTheConsolesState) {
  show(900, 600, false);
  EXPECT_EQ(screen->kind(), AlertsLayoutKind::refreshedWide);
  console->setKind(AlertKind::warning);
  console->open(warning());
  struct Step {
    int w, h;
    bool classic;
    AlertsLayoutKind want;
  } steps[] = {{899, 800, false, AlertsLayoutKind::refreshedPhone}, {1200, 599, false, AlertsLayoutKind::refreshedPhone},
               {1200, 599, true, AlertsLayoutKind::classicPhone},   {900, 600, true, AlertsLayoutKind::classicDesktop},
               {900, 600, false, AlertsLayoutKind::refreshedWide}};
  for (const auto& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << (s.classic ? " classic" : " refreshed"));
    resize(s.w, s.h);
    setClassic(s.classic);
    EXPECT_EQ(screen->kind(), s.want);
    EXPECT_EQ(console->kindFilter(), AlertKind::warning);
    EXPECT_EQ(console->selectedId(), warning().alert.id);
  }
  // The narrow forms open the shell's drawer from their menu button; here, outside a frame,
  // the button is there and does nothing harmful.
  resize(899, 800);
  EXPECT_NE(find("alerts-menu"), nullptr);
}

// In the shell: a narrow window's menu button opens the drawer on the side the menu model names.
TEST_F(AlertsWorld, NarrowMenuButtonOpensTheShellsDrawerOnTheMenusSide) {
  for (auto side : {HvDrawerSide::left, HvDrawerSide::right}) {
    for (bool classic : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (side == HvDrawerSide::right ? "right" : "left") << (classic ? " classic" : ""));
      HvDestinationHistory nav(HvDestination::alerts);
      ShellScopes scopes;
      scopes.shell = std::make_shared<HvShellScope>();
      scopes.shell->drawerSide = side;
      window = std::make_unique<Gtk::Window>();
      window->set_default_size(899, 800);
      auto* root = Gtk::make_managed<HvShellRoot>(
          HvLookInputs{.choice = HvThemeChoice::dark, .classic = classic}, nav, scopes,
          [this](tk::Rebuild&, HvDestination) -> Gtk::Widget* {
            return screen = Gtk::make_managed<AlertsScreen>(AlertsScreenInputs{
                .alerts = *console, .radar = *radar, .places = w.places, .clock = [this] { return w.clock.now(); },
                .addPlace = [] {}});
          });
      root->setWide(false);
      window->add(*root);
      window->show_all();
      settle();
      ASSERT_FALSE(root->frame()->drawerOpen());
      click("alerts-menu");
      EXPECT_TRUE(root->frame()->drawerOpen());
      EXPECT_EQ(root->frame()->hasEndDrawer(), side == HvDrawerSide::right);
      window->hide();
      window.reset();
      settle();
    }
  }
}

TEST_F(AlertsWorld, RefreshedWideShowsTheOmahaWarningWithItsBannerChipsAndPane) {
  show(1280, 720, false);
  auto t = texts();
  EXPECT_TRUE(contains(t, "1 in effect \u00b7 1 warning \u00b7 all places"));
  // Every text names itself to screen readers: the subline reads its words.
  ASSERT_NE(find("alerts-subline"), nullptr);
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(find("alerts-subline")->gobj())),
               "1 in effect \u00b7 1 warning \u00b7 all places");
  EXPECT_TRUE(contains(t, "Tornado warning for your places"));
  EXPECT_TRUE(contains(spoken(*window), "Warnings"));
  EXPECT_TRUE(contains(t, "Updated 5:05 PM"));  // the sweep's clock, in Chicago
  EXPECT_TRUE(contains(t, "Underwood, IA \u00b7 until 6:00 PM \u00b7 1.50 in hail"));
  EXPECT_TRUE(contains(t, "Ends in 55 min"));
  for (const char* chip : {"All places  1", "Underwood, IA  1", "Neola, IA  1", "Omaha, NE  0", "All  1", "Warnings  1"})
    EXPECT_TRUE(hasText(texts("alerts-screen"), chip)) << chip;
  for (const char* k : {"watch", "advisory", "statement"})
    EXPECT_EQ(find(std::string("alerts-kind-") + k), nullptr) << k;

  // The banner: tornado colours with the 3-px border.
  auto* banner = find("alerts-warning-count");
  ASSERT_NE(banner, nullptr);
  int bx = 0, by = 0;
  banner->translate_coordinates(*window, 0, 0, bx, by);
  const auto snap = testing::Snapshot(*window);
  snap.save("alerts-refreshed-wide");
  EXPECT_TRUE(near(snap.at(bx + 8, by + banner->get_allocated_height() / 2), tk::Color(0xFF7F1D1D)));
  EXPECT_TRUE(near(snap.at(bx + banner->get_allocated_width() / 2, by + 1), tk::Color(0xFFFCA5A5), 40));

  // Opening the row shows the pane and clears its dot; "Show on map" hands over the alert.
  EXPECT_NE(find("alerts-pane-empty"), nullptr);
  click("alerts-row-" + id());
  EXPECT_EQ(console->selectedId(), warning().alert.id);
  EXPECT_TRUE(console->readIds().count(warning().alert.id));
  EXPECT_NE(find("alerts-pane/" + id()), nullptr);
  click("alerts-show-on-map");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].place->name, "Underwood");
  // Omaha has none of it: choosing it drops the selection.
  click("alerts-scope-3");
  EXPECT_FALSE(console->selectedId());
  EXPECT_NE(find("alerts-pane-empty"), nullptr);
  EXPECT_TRUE(contains(texts(), "0 in effect \u00b7 0 warnings \u00b7 Omaha, NE"));
  EXPECT_TRUE(contains(texts(), "Nothing in effect for this filter"));
}

// The refreshed detail in both brightnesses, wide (the pane beside the list) and narrow (the page
// over it), with the devserver's recorded Omaha warning: the alert fills its pane, its threat tags
// read one a line with the dangerous value standing out from the page.
struct RefreshedDetail : AlertsWorld, ::testing::WithParamInterface<std::tuple<HvThemeChoice, int, int>> {};

TEST_P(RefreshedDetail, FillsItsPaneAndReadsItsTagsOnTheirGround) {
  const auto [look, width, height] = GetParam();
  const bool wide = width >= 900;
  choice = look;
  show(width, height, false);
  click("alerts-row-" + id());
  Gtk::Widget* full = find((wide ? "alerts-pane/" : "alerts-full/") + id());
  ASSERT_NE(full, nullptr);
  const std::string name = std::string("alerts-detail-") + (look == HvThemeChoice::dark ? "dark-" : "light-") +
                           std::to_string(width);
  if (wide) {
    // The pane right of the list is about 780 wide here: the alert takes it up to 720, never a
    // column of one word a line.
    auto* pane = full->get_parent();
    while (pane && pane->get_allocated_width() <= full->get_allocated_width() + 1) pane = pane->get_parent();
    ASSERT_NE(pane, nullptr);
    EXPECT_GE(full->get_allocated_width(), std::min(720, pane->get_allocated_width() - 48)) << "squeezed";
  } else {
    EXPECT_GE(full->get_allocated_width(), width - 2);
  }
  // The threat lines of the recorded text, one tag each; the strong value reads on the page.
  const auto t = texts((wide ? "alerts-pane/" : "alerts-full/") + id());
  EXPECT_TRUE(contains(t, "confirmed on the ground"));
  EXPECT_TRUE(contains(t, "up to 1.50\" (ping pong ball size)"));
  for (const auto& line : t) EXPECT_EQ(line.find("..."), std::string::npos) << "an unread tag line: " << line;
  auto* strong = firstUnder<tk::Text>(*full, [](tk::Text& t) { return t.text() == "confirmed on the ground"; });
  ASSERT_NE(strong, nullptr);
  auto* scroll = firstUnder<Gtk::ScrolledWindow>(*full, [](Gtk::ScrolledWindow&) { return true; });
  ASSERT_NE(scroll, nullptr);
  int sx = 0, sy = 0;
  // Brought into view, then its ink against the page behind it.
  int ty = 0, tx = 0;
  strong->translate_coordinates(*scroll->get_child(), 0, 0, tx, ty);
  scroll->get_vadjustment()->set_value(std::max(0, ty - 100));
  settle();
  strong->translate_coordinates(*window, 0, 0, sx, sy);
  {
    const auto snap = testing::Snapshot(*window);
    snap.save(name + "-tags");
    const tk::Color page = snap.at(std::max(0, sx - 4), sy + strong->get_allocated_height() / 2);
    const double ink = relativeLuminance(strong->style().color.argb), ground = relativeLuminance(page.argb);
    EXPECT_GE((std::max(ink, ground) + 0.05) / (std::min(ink, ground) + 0.05), 4.5) << "strong value on its page";
    int darkest = 255 * 3, lightest = 0;
    for (int x = sx; x < sx + strong->get_allocated_width(); ++x) {
      const tk::Color c = snap.at(x, sy + strong->get_allocated_height() / 2);
      darkest = std::min(darkest, c.r() + c.g() + c.b());
      lightest = std::max(lightest, c.r() + c.g() + c.b());
    }
    EXPECT_GT(lightest - darkest, 150) << "the words are not drawn in a colour of their own";
  }

  window->hide();
  window.reset();
  pump();
}

INSTANTIATE_TEST_SUITE_P(LooksAndWidths, RefreshedDetail,
                         ::testing::Values(std::make_tuple(HvThemeChoice::dark, 1280, 720),
                                           std::make_tuple(HvThemeChoice::light, 1280, 720),
                                           std::make_tuple(HvThemeChoice::dark, 400, 800),
                                           std::make_tuple(HvThemeChoice::light, 400, 800)));

// The devserver's Omaha warning as the feed brings it to the screen, wide (the pane) and narrow
// (the page): its warned area drawn over the basemap, and "Official NWS record" handing the
// record's address to the application's URL launcher.
TEST_P(RefreshedDetail, TheFeedsWarningDrawsItsAreaAndOpensItsRecord) {
  const auto [look, width, height] = GetParam();
  const std::string prefix = width >= 900 ? "alerts-pane/" : "alerts-full/";
  testing::DevserverBasemap ground(w.ds.addresses().basemapTemplate, HV_SOURCE_DIR);
  basemap = ground.basemap;
  choice = look;
  ASSERT_FALSE(warning().alert.rings.empty()) << "the polygon was lost on the way";
  show(width, height, false);
  click("alerts-row-" + id());
  auto* full = dynamic_cast<Gtk::ScrolledWindow*>(find(prefix + id()));
  ASSERT_NE(full, nullptr);
  // Scrolled so that the widget's top is 40 below its column's, as far as the column scrolls.
  auto bringIntoView = [&](Gtk::Widget& w) {
    auto* column = dynamic_cast<Gtk::ScrolledWindow*>(w.get_ancestor(GTK_TYPE_SCROLLED_WINDOW));
    ASSERT_NE(column, nullptr);
    int x = 0, y = 0;
    w.translate_coordinates(*column, 0, 0, x, y);
    column->get_vadjustment()->set_value(std::max(0.0, column->get_vadjustment()->get_value() + y - 40));
    settle();
  };
  Gtk::Widget* map = find("alert-area-map/" + id());
  ASSERT_NE(map, nullptr);
  bringIntoView(*map);
  const RefreshPalette& p = RefreshTheme::of(*map);
  const auto seen = testing::sampleAreaMap(*window, *map, tk::Color(warning().alert.color()), p.mapBackdrop,
                                           "alerts-feed-area-map-" + std::to_string(width));
  EXPECT_TRUE(seen.ready()) << seen.drawn << " of " << seen.sampled << " pixels drawn by the basemap, "
                            << seen.outline << " outline pixels";

  auto launcher = std::make_shared<testing::RecordingLauncher>();
  hvInstallBrowserOpener([launcher](const std::string& url) { return launcher->open(url).ok(); });
  Gtk::Widget* record = find("alerts-nws-record");
  ASSERT_NE(record, nullptr);
  bringIntoView(*record);
  testing::clickCentre(*window, *record);
  settle();
  hvInstallBrowserOpener(nullptr);
  EXPECT_EQ(launcher->opened, (std::vector<std::string>{"https://" + hvAlertRecordsHost() +
                                                        "/alerts/urn:oid:2.49.0.1.840.0.devserver.KOAX.TO.W.0038"}));
  window->hide();
  window.reset();
  pump();
}

TEST_F(AlertsWorld, ClassicWideGroupsByKindWithAllFiveKindButtons) {
  show(1280, 720, true);
  auto t = texts();
  EXPECT_TRUE(contains(t, "1 in effect \u00b7 1 warning \u00b7 all locations"));
  EXPECT_TRUE(contains(t, "WARNINGS"));
  EXPECT_TRUE(contains(t, "ENDS IN 55M"));
  EXPECT_TRUE(contains(t, "Issued 6m ago"));
  EXPECT_TRUE(contains(t, "Expired products stay listed for an hour, this session only. Updated 22:05Z."));
  EXPECT_EQ(cardInset(), 18);
  const std::pair<const char*, const char*> buttons[] = {
      {"alerts-kind-all", "1"}, {"alerts-kind-warning", "1"}, {"alerts-kind-watch", "0"},
      {"alerts-kind-advisory", "0"}, {"alerts-kind-statement", "0"}};
  for (const auto& [key, count] : buttons) {
    const std::string label = tk::semanticsOf(*find(key))->label;
    EXPECT_EQ(label.substr(label.rfind(", ") + 2), count) << key;
  }
  EXPECT_EQ(tk::semanticsOf(*find("alerts-kind-statement"))->label, "Stmts, 0");
  // The expired header stands at 0 and opens onto nothing.
  EXPECT_TRUE(contains(texts("alerts-expired-toggle"), "0"));
  click("alerts-expired-toggle");
  EXPECT_TRUE(console->showEnded());
  // A chosen kind without alerts keeps its button at 0, selected; no group is shown.
  click("alerts-kind-watch");
  EXPECT_EQ(console->kindFilter(), AlertKind::watch);
  EXPECT_TRUE(contains(texts(), "Nothing in effect for this filter."));
  EXPECT_FALSE(contains(texts(), "WARNINGS"));
  testing::Snapshot(*window).save("alerts-classic-wide");
}

TEST_F(AlertsWorld, RefreshedChipsShowAChosenEmptyKindAtZero) {
  show(1280, 720, false);
  console->setKind(AlertKind::watch);
  settle();
  EXPECT_TRUE(contains(texts("alerts-kind-watch"), "Watches  0"));
  EXPECT_EQ(find("alerts-kind-advisory"), nullptr);
  // Choosing a place changes the kind counts, never the place counts.
  console->setKind(std::nullopt);
  console->setScope(3);
  settle();
  EXPECT_TRUE(contains(texts("alerts-kind-all"), "All  0"));
  EXPECT_TRUE(contains(texts("alerts-scope-1"), "Underwood, IA  1"));
}

TEST_F(AlertsWorld, TheDevicePlaceComesFirstWithItsGlyph) {
  const std::string here = "alerts-scope-" + std::to_string(SavedLocation::deviceId);
  const std::vector<std::string> saved{"alerts-scope-all", "alerts-scope-1", "alerts-scope-2", "alerts-scope-3"};
  // Without a position the first saved place follows "all"; with one, the device place does.
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    show(1280, 720, classic);
    EXPECT_EQ(scopeKeys(), saved);
    EXPECT_FALSE(hasGlyph("alerts-scope-1"));
    TearDown();
  }
  watchTheDevice();
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    show(1280, 720, classic);
    std::vector<std::string> withHere = saved;
    withHere.insert(withHere.begin() + 1, here);
    EXPECT_EQ(scopeKeys(), withHere);
    EXPECT_TRUE(hasGlyph(here));
    EXPECT_FALSE(hasGlyph("alerts-scope-1"));
    // The warning covers Underwood and so the device beside it; choosing it keeps the warning.
    EXPECT_TRUE(contains(texts(here), classic ? "My location" : "My location  1"));
    click(here);
    EXPECT_EQ(console->scope(), SavedLocation::deviceId);
    EXPECT_NE(find((classic ? "alert-card-" : "alerts-row-") + id()), nullptr);
    console->setScope(std::nullopt);
    TearDown();
  }
}

TEST_F(AlertsWorld, TheTickUpdatesRowsInPlace) {
  show(1280, 720, false);
  auto* row = find("alerts-row-" + id());
  ASSERT_NE(row, nullptr);
  const int builds = screen->layoutBuilds();
  w.clock.advance(20s);  // the console's tick
  settle();
  w.clock.advance(20s);
  settle();
  w.clock.advance(20s);
  settle();
  EXPECT_EQ(screen->now(), w.clock.now());
  EXPECT_EQ(screen->layoutBuilds(), builds);
  EXPECT_EQ(find("alerts-row-" + id()), row);
  EXPECT_TRUE(contains(textsOf(*row), "Ends in 54 min"));
}

// Forty warnings a minute apart, answered for every point: a list much longer than its view.
std::string fortyWarnings(tk::TimePoint now) {
  auto iso = [](tk::TimePoint t) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    GDateTime* d = g_date_time_new_from_unix_utc(s);
    std::string out = tk::adoptString(g_date_time_format(d, "%Y-%m-%dT%H:%M:%SZ"));
    g_date_time_unref(d);
    return out;
  };
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < 40; ++i) {
    list.push_back({{"id", 9000 + i}, {"event", "Severe Thunderstorm Warning"}, {"phenomena", "SV"},
                    {"significance", "W"}, {"area", "County " + std::to_string(i) + ", IA"}, {"office", "KDMX"},
                    {"issued_at", iso(now - std::chrono::minutes(i))}, {"expires", iso(now + std::chrono::minutes(20 + i))},
                    {"headline", "Headline"}, {"description", "HAZARD...Wind."}});
  }
  return list.dump();
}

TEST_F(AlertsWorld, ATickBringsRowsOutOfViewUpToDateAsTheyScrollIn) {
  testing::LoopbackServer feed;
  const std::string body = fortyWarnings(w.clock.now());
  feed.on("/alerts/at", [body](SoupServerMessage* msg) { testing::reply(msg, 200, body); });
  console->dispose();
  console = std::make_unique<AlertsConsole>(nullptr, w.places, feed.base(), w.clock);
  testing::run(console->start());
  ASSERT_EQ(console->current().size(), 40u);
  auto alertOf = [&](std::int64_t id) {
    for (const auto& s : console->current())
      if (s.alert.id == id) return s.alert;
    ADD_FAILURE() << id;
    return HvAlert{};
  };
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    // The screen's own clock, moved apart from the feed's so that no poll replaces the alerts.
    tk::TimePoint screenNow = w.clock.now();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(1280, 720);
    host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = HvThemeChoice::dark, .classic = classic}, [&](tk::Rebuild&, const HvPalette&) {
          auto* overlay = Gtk::make_managed<tk::OverlayHost>(w.clock);
          screen = Gtk::make_managed<AlertsScreen>(AlertsScreenInputs{
              .alerts = *console, .radar = *radar, .places = w.places, .clock = [&] { return screenNow; },
              .alertClock = {*HvTimeZone::named("America/Chicago"), false}, .addPlace = [] {}});
          overlay->setContent(*screen);
          return overlay;
        });
    window->add(*host);
    window->show_all();
    settle();
    // Ranked by issue time: the first warning heads the list, the last is far below the view. A
    // refreshed row keeps its widget; a classic card is made again inside its place.
    const std::string prefix = classic ? "alert-card-" : "alerts-row-";
    const std::string first = prefix + "9000", last = prefix + "9039";
    auto* firstRow = find(first);
    auto* lastRow = find(last);
    ASSERT_NE(firstRow, nullptr);
    ASSERT_NE(lastRow, nullptr);
    auto timeText = [&](std::int64_t id) {
      // The classic chip prints its label in capitals.
      return classic ? tk::adoptString(g_utf8_strup(remainingLabel(alertOf(id), screenNow).c_str(), -1))
                     : *alertsRemaining(alertOf(id), screenNow);
    };
    const int builds = screen->layoutBuilds();
    for (int minutes : {3, 7}) {
      SCOPED_TRACE(minutes);
      screenNow += std::chrono::minutes(minutes);
      screen->update();
      settle();
      // The entry in view reads the new time at once.
      ASSERT_NE(find(first), nullptr);
      EXPECT_TRUE(contains(textsOf(*find(first)), timeText(9000)));
      // The one below reads it once scrolled to.
      auto* scroll = tk::ancestor<Gtk::ScrolledWindow>(*find(last));
      ASSERT_NE(scroll, nullptr);
      auto adj = scroll->get_vadjustment();
      adj->set_value(adj->get_upper() - adj->get_page_size());
      settle();
      ASSERT_NE(find(last), nullptr);
      if (!classic) { EXPECT_EQ(find(last), lastRow); }
      EXPECT_TRUE(contains(textsOf(*find(last)), timeText(9039)));
      adj->set_value(0);
      settle();
    }
    EXPECT_EQ(screen->layoutBuilds(), builds);
    if (!classic) { EXPECT_EQ(find(first), firstRow); }
    TearDown();
  }
}

TEST_F(AlertsWorld, RefreshedPhonePageCoversTheListAndEscapeClosesIt) {
  show(400, 800, false);
  EXPECT_EQ(screen->kind(), AlertsLayoutKind::refreshedPhone);
  click("alerts-row-" + id());
  ASSERT_NE(find("alerts-page/" + id()), nullptr);
  EXPECT_TRUE(contains(spoken(*find("alerts-page/" + id())), "Back to alerts"));
  testing::Snapshot(*window).save("alerts-refreshed-phone-page");
  key(GDK_KEY_Escape);
  EXPECT_FALSE(console->selectedId());
  EXPECT_EQ(find("alerts-page/" + id()), nullptr);
}

TEST_F(AlertsWorld, ClassicPhoneHasTheBannerInEffectRowAndABackButton) {
  show(400, 800, true);
  EXPECT_EQ(screen->kind(), AlertsLayoutKind::classicPhone);
  auto t = texts();
  EXPECT_TRUE(contains(t, "1 active warning for your places"));
  EXPECT_TRUE(contains(t, "IN EFFECT"));
  EXPECT_TRUE(contains(t, "Updated 22:05Z"));
  const auto snap = testing::Snapshot(*window);
  snap.save("alerts-classic-phone");
  auto* banner = find("alerts-classic-banner");
  ASSERT_NE(banner, nullptr);
  int bx = 0, by = 0;
  banner->translate_coordinates(*window, 0, 0, bx, by);
  // The warning red at 10 % over the classic background.
  const tk::Color bg = HvColors::bg();
  const tk::Color want = tk::alphaBlend(tk::Color(0xFFF04A46).withOpacity(0.10), bg);
  EXPECT_TRUE(near(snap.at(bx + banner->get_allocated_width() - 6, by + banner->get_allocated_height() / 2), want, 4));
  // A phone's cards stand 16 in from the sides: the dot after the 3-px bar and its 12-px gap.
  EXPECT_EQ(cardInset(), 16);
  click("alert-card-" + id());
  ASSERT_NE(find("alerts-detail/" + id()), nullptr);
  EXPECT_TRUE(contains(texts("alerts-detail/" + id()), std::string(kOmaha) + " \u00b7 Underwood \u00b7 CAP"));
  click("alerts-detail-back");
  EXPECT_FALSE(console->selectedId());
  EXPECT_EQ(find("alerts-detail/" + id()), nullptr);
}

// WCAG's contrast of two opaque colours.
double contrast(tk::Color a, tk::Color b) {
  auto luminance = [](tk::Color c) {
    auto channel = [](int v) {
      const double s = v / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r()) + 0.7152 * channel(c.g()) + 0.0722 * channel(c.b());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The narrow classic banner's title reads on the banner in either brightness: the strongest ink
// sampled in the title against the banner's own ground is at least 4.5 to 1 (the light palette's
// once drew it pale on the pale pink).
TEST_F(AlertsWorld, ClassicBannerTitleReadsOnItsGroundInEitherBrightness) {
  for (const auto brightness : {HvThemeChoice::dark, HvThemeChoice::light}) {
    SCOPED_TRACE(brightness == HvThemeChoice::dark ? "dark" : "light");
    choice = brightness;
    show(400, 800, true);
    auto* banner = find("alerts-classic-banner");
    auto* title = find("alerts-classic-banner-title");
    ASSERT_TRUE(banner && title);
    const auto snap = testing::Snapshot(*window);
    int bx = 0, by = 0, tx = 0, ty = 0;
    banner->translate_coordinates(*window, 0, 0, bx, by);
    title->translate_coordinates(*window, 0, 0, tx, ty);
    const tk::Color ground = snap.at(bx + banner->get_allocated_width() - 6, by + banner->get_allocated_height() / 2);
    double best = 1;
    for (int y = ty; y < ty + title->get_allocated_height(); ++y) {
      for (int x = tx; x < tx + title->get_allocated_width(); ++x) best = std::max(best, contrast(snap.at(x, y), ground));
    }
    EXPECT_GE(best, 4.5);
  }
}

// A feed that stops answering: the classic phone's foot note says so in the palette's watch ink,
// in either brightness; the desktop's says it in the note style.
TEST_F(AlertsWorld, ClassicStaleFootNoteIsInTheWatchInkOnAPhoneInEitherBrightness) {
  const std::pair<HvThemeChoice, tk::Color> cases[] = {{HvThemeChoice::dark, tk::Color(0xFFE79C3C)},
                                                       {HvThemeChoice::light, tk::Color(0xFF975D00)}};
  w.ds.faults().set("/alerts/at", {.status = 503});
  testing::run(console->refresh());
  ASSERT_TRUE(console->stale());
  for (const auto& [brightness, watch] : cases) {
    SCOPED_TRACE(brightness == HvThemeChoice::dark ? "dark" : "light");
    choice = brightness;
    show(400, 800, true);
    auto* foot = find("alerts-foot");
    ASSERT_NE(foot, nullptr);
    ASSERT_TRUE(hasText(texts("alerts-foot"), "The alert feed stopped answering"));
    const auto snap = testing::Snapshot(*window);
    int fx = 0, fy = 0, inked = 0;
    foot->translate_coordinates(*window, 0, 0, fx, fy);
    for (int y = fy; y < fy + foot->get_allocated_height(); ++y)
      for (int x = fx; x < fx + foot->get_allocated_width(); ++x) inked += near(snap.at(x, y), watch, 24);
    EXPECT_GT(inked, 20);
    // The desktop's stale note reads as its other notes: no watch ink.
    show(1280, 720, true);
    foot = find("alerts-foot");
    ASSERT_NE(foot, nullptr);
    const auto wide = testing::Snapshot(*window);
    foot->translate_coordinates(*window, 0, 0, fx, fy);
    inked = 0;
    for (int y = fy; y < fy + foot->get_allocated_height(); ++y)
      for (int x = fx; x < fx + foot->get_allocated_width(); ++x) inked += near(wide.at(x, y), watch, 24);
    EXPECT_EQ(inked, 0);
  }
}

// The classic kind buttons keep their words inside their borders at a desktop's and a phone's
// width ("Advisories" once ran past its border and was cut there): sampled just inside each
// border, a button shows its own even ground, no ink of its words.
TEST_F(AlertsWorld, ClassicKindButtonsKeepTheirWordsInsideTheirBorders) {
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{400, 800}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    show(width, height, true);
    const auto snap = testing::Snapshot(*window);
    for (const char* kind : {"all", "warning", "watch", "advisory", "statement"}) {
      SCOPED_TRACE(kind);
      auto* button = find(std::string("alerts-kind-") + kind);
      ASSERT_TRUE(button && button->get_mapped());
      int x = 0, y = 0;
      button->translate_coordinates(*window, 0, 0, x, y);
      const int w = button->get_allocated_width(), h = button->get_allocated_height();
      const tk::Color ground = snap.at(x + w / 2, y + 2);
      for (const int column : {x + 2, x + w - 3}) {
        for (int row = y + 5; row < y + h - 5; ++row)
          ASSERT_TRUE(near(snap.at(column, row), ground, 12)) << "ink at (" << column - x << ", " << row - y << ")";
      }
    }
  }
}

// The recently expired head is one button that says whether its section is open; its caret
// (refreshed) or chevron (classic) turns over 140 ms instead of jumping.
TEST_F(AlertsWorld, TheExpiredHeadTurnsAndSaysWhetherItIsOpen) {
  w.clock.set(testing::utc("2024-04-26T23:01:00Z"));
  testing::run(console->refresh());
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    show(1280, 720, classic);
    auto* head = dynamic_cast<ExpiredHeader*>(find("alerts-expired-toggle"));
    ASSERT_NE(head, nullptr);
    EXPECT_TRUE(testing::atkState(*head, ATK_STATE_EXPANDABLE));
    EXPECT_FALSE(testing::atkState(*head, ATK_STATE_EXPANDED));
    EXPECT_FALSE(testing::atkState(*head, ATK_STATE_CHECKABLE));
    EXPECT_EQ(testing::atkName(head), "Recently expired, 1");
    {
      tk::testing::Animated motion;
      click("alerts-expired-toggle");
      ASSERT_EQ(find("alerts-expired-toggle"), head) << "the head was made again: its turn is not seen";
      motion.advance(70);
      EXPECT_GT(head->turn(), 0.2);
      EXPECT_LT(head->turn(), 0.9);
      motion.advance(100);
      EXPECT_EQ(head->turn(), 1);
    }
    EXPECT_TRUE(testing::atkState(*head, ATK_STATE_EXPANDED));
    click("alerts-expired-toggle");
    EXPECT_EQ(head->turn(), 0);
    EXPECT_FALSE(testing::atkState(*head, ATK_STATE_EXPANDED));
    window->hide();
    window.reset();
  }
}

TEST_F(AlertsWorld, PastItsEndTheWarningIsListedAsExpiredAndOpensEnded) {
  w.clock.set(testing::utc("2024-04-26T23:01:00Z"));
  testing::run(console->refresh());
  show(1280, 720, false);
  EXPECT_TRUE(contains(texts(), "Nothing in effect for this filter"));
  EXPECT_TRUE(contains(texts("alerts-expired-toggle"), "1"));
  click("alerts-expired-toggle");
  click("alerts-expired-row-" + id());
  EXPECT_EQ(console->selectedId(), warning().alert.id);
  EXPECT_NE(find("alerts-pane/" + id()), nullptr);
}

TEST_F(AlertsWorld, MarkupInAlertTextsReadsBackAsWritten) {
  using Hostile = devserver::AlertFeed::HostileTexts;
  const auto hostileId = w.ds.alerts().issue(devserver::AlertFeed::kHostileKey);
  ASSERT_TRUE(hostileId);
  testing::run(console->refresh());
  const std::string key = std::to_string(*hostileId);
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    show(1280, 720, classic);
    auto t = texts();
    EXPECT_TRUE(contains(t, Hostile::event));
    EXPECT_TRUE(contains(t, Hostile::area));
    click(classic ? "alert-card-" + key : "alerts-row-" + key);
    ASSERT_EQ(console->selectedId(), *hostileId);
    t = texts();
    EXPECT_TRUE(hasText(t, "<b>Take cover</b> &amp; read <a href=\"https://example.invalid/\">this</a>"));
    testing::Snapshot(*window).save(std::string("alerts-hostile-") + (classic ? "classic" : "refreshed"));
    console->close();
    window->hide();
    window.reset();
  }
}

TEST_F(AlertsWorld, TheClassicTickMovesAKeptCardsCountdownAndAgeInPlace) {
  show(1280, 720, true);
  auto* card = find("alert-card-" + id());
  ASSERT_NE(card, nullptr);
  const int builds = screen->layoutBuilds();
  w.clock.advance(60s);  // three of the console's ticks
  settle();
  EXPECT_EQ(find("alert-card-" + id()), card);
  EXPECT_EQ(screen->layoutBuilds(), builds);
  const auto t = textsOf(*card);
  EXPECT_TRUE(contains(t, "ENDS IN 54M"));
  EXPECT_TRUE(contains(t, "Issued 7m ago"));
  EXPECT_FALSE(contains(t, "Issued 6m ago"));
}

// The open detail's relative times follow the console's tick without the detail being made
// again; past the end it reads as ended. Each layout on a fresh scenario.
struct DetailCase {
  int width, height;
  bool classic;
  const char* key;
};
struct AlertsDetailTick : AlertsWorld, ::testing::WithParamInterface<DetailCase> {};

TEST_P(AlertsDetailTick, TheOpenDetailsTimesTickInPlaceAndReadEndedPastTheEnd) {
  const DetailCase& c = GetParam();
  show(c.width, c.height, c.classic);
  click((c.classic ? "alert-card-" : "alerts-row-") + id());
  const std::string key = c.key + id();
  auto* detail = find(key);
  ASSERT_NE(detail, nullptr);
  const auto before = texts(key);
  w.clock.advance(60s);
  settle();
  EXPECT_EQ(find(key), detail);
  const auto after = texts(key);
  EXPECT_NE(after, before);
  if (c.classic) {
    EXPECT_TRUE(contains(before, "Ends in 55m"));
    EXPECT_TRUE(contains(before, "21:59Z \u00b7 6m ago"));
    EXPECT_TRUE(contains(after, "Ends in 54m"));
    EXPECT_TRUE(contains(after, "21:59Z \u00b7 7m ago"));
  } else {
    EXPECT_TRUE(contains(before, "Ends in 55 min"));
    EXPECT_TRUE(contains(after, "Ends in 54 min"));
  }
  w.clock.set(testing::utc("2024-04-26T23:01:00Z"));
  settle();
  ASSERT_NE(find(key), nullptr);
  const auto ended = texts(key);
  EXPECT_TRUE(contains(ended, c.classic ? "Expired 1m ago" : "This warning has ended. It is no longer in effect."));
}

INSTANTIATE_TEST_SUITE_P(Layouts, AlertsDetailTick,
                         ::testing::Values(DetailCase{1280, 720, false, "alerts-pane/"},
                                           DetailCase{1280, 720, true, "alerts-pane/"},
                                           DetailCase{400, 800, false, "alerts-page/"},
                                           DetailCase{400, 800, true, "alerts-detail/"}));

TEST(AlertsTexts, AlsoActiveIsBySharedPlaceOnly) {
  auto scoped = [](std::int64_t id, std::optional<std::int64_t> place, std::set<std::int64_t> covering) {
    ScopedAlert s;
    s.alert = testing::makeAlert(id, "Flood Watch", "A");
    if (place) s.place = testing::town(*place, "P", "IA", 41, -95);
    if (!covering.empty()) s.covering = covering;
    return s;
  };
  const auto selected = scoped(1, 1, {});
  const std::vector<ScopedAlert> all = {selected, scoped(2, 1, {1, 2}), scoped(3, 2, {2}), scoped(4, std::nullopt, {})};
  std::vector<std::int64_t> got;
  for (const auto& s : alertsAlsoActiveScoped(all, selected)) got.push_back(s.alert.id);
  EXPECT_EQ(got, (std::vector<std::int64_t>{2}));
  EXPECT_TRUE(alertsAlsoActiveScoped(all, scoped(9, std::nullopt, {})).empty());
}

TEST(AlertsTexts, BannerLinesCountTheOthers) {
  EXPECT_EQ(alertsBannerTitle(1, true), "Tornado warning for your places");
  EXPECT_EQ(alertsBannerTitle(3, true), "Tornado warning and 2 more for your places");
  EXPECT_EQ(alertsBannerTitle(1, false), "1 active warning for your places");
  EXPECT_EQ(alertsBannerTitle(2, false), "2 active warnings for your places");
  EXPECT_TRUE(alertsWide(900, 600));
  EXPECT_FALSE(alertsWide(899, 800));
  EXPECT_FALSE(alertsWide(1200, 599));
}

// An alert read from the list is no news for the arrivals: its queued arrival goes (without the
// one before it), and when the watch read there becomes a warning under its id, nothing arrives
// again. The list is the screen's own, clicked.
TEST_F(AlertsWorld, OpeningFromTheListTellsTheArrivalsQueue) {
  auto item = [](std::int64_t id, const char* sig, const char* event) {
    return nlohmann::json{{"id", id},
                          {"event", event},
                          {"phenomena", "TO"},
                          {"significance", sig},
                          {"area", "Pottawattamie, IA"},
                          {"issued_at", "2024-04-26T22:00:00Z"},
                          {"expires", "2024-04-26T23:30:00Z"}};
  };
  auto sweep = [&](const std::vector<nlohmann::json>& list) {
    // The same answer for each of the three places.
    w.ds.faults().set("/alerts/at", {.body = nlohmann::json(list).dump(), .count = 3});
    w.clock.advance(1s);
    testing::run(console->refresh());
    settle();
  };
  w.settings.setMode(1, HvLocationMode::advance);
  w.settings.setType("tornado", std::nullopt, HvAlertLevel::both);
  AlertArrivals arrivals(*console, w.settings, w.clock);
  arrivals.start();  // what is in force now is known already
  auto queued = [&] {
    std::vector<std::int64_t> out;
    for (const auto& a : arrivals.queue()) out.push_back(a.alert.id);
    return out;
  };
  sweep({item(7, "A", "Tornado Watch"), item(8, "W", "Tornado Warning")});
  ASSERT_EQ(queued(), (std::vector<std::int64_t>{8, 7}));

  screenArrivals = &arrivals;
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    show(1280, 1100, classic);  // tall enough for every row
    if (!classic) {
      click("alerts-row-7");
      EXPECT_EQ(console->selectedId(), 7);
      EXPECT_EQ(queued(), (std::vector<std::int64_t>{8})) << "the arrival of what was read stays queued";
      sweep({item(7, "W", "Tornado Warning"), item(8, "W", "Tornado Warning")});
      EXPECT_EQ(queued(), (std::vector<std::int64_t>{8, 7})) << "the upgrade of what was read is announced";
    } else {
      // The head, read from the classic list, leaves the queue too; so does the upgrade, read.
      click("alert-card-8");
      EXPECT_EQ(console->selectedId(), 8);
      EXPECT_EQ(queued(), (std::vector<std::int64_t>{7}));
      click("alert-card-7");
      EXPECT_TRUE(queued().empty());
    }
    window->hide();
    window.reset();
  }
}

// The classic add buttons read "List full" with twelve places saved, and still open the dialog,
// which says why; a place gone, they read "Add a place" again.
TEST_F(AlertsWorld, TheClassicAddButtonsSayWhenTheSavedPlacesAreFull) {
  const std::vector<SavedLocation> three = {testing::underwood(), testing::neola(), testing::omaha()};
  auto twelve = three;
  while (twelve.size() < SavedLocations::maxPlaces)
    twelve.push_back(testing::town(100 + std::int64_t(twelve.size()), "Town " + std::to_string(twelve.size()), "IA", 41, -95));
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{400, 800}}) {
    SCOPED_TRACE(std::to_string(width));
    const bool wide = width >= 900;
    w.save(twelve);
    show(width, height, true);
    auto said = [&] {
      auto* add = find("alerts-add-place");
      if (!add) return std::string("<none>");
      if (wide) {
        const auto t = textsOf(*add);
        EXPECT_EQ(t.size(), 1u);
        EXPECT_EQ(tk::semanticsOf(*add)->label, t.empty() ? "" : t.front());
      } else {
        EXPECT_EQ(hvTooltipText(*add), tk::semanticsOf(*add)->label);
      }
      return tk::semanticsOf(*add)->label;
    };
    EXPECT_EQ(said(), "List full");
    const int taps = addTaps;
    click("alerts-add-place");
    EXPECT_EQ(addTaps, taps + 1);
    w.save(three);
    settle();
    EXPECT_EQ(said(), "Add a place");
    window->hide();
    window.reset();
  }
}

// The classic pane's raw text stays open, or closed, as the reader left it when another alert is
// chosen from the list; after "Select an alert", and on a phone's detail, it starts closed.
TEST_F(AlertsWorld, TheClassicRawTextStaysAsLeftWhenAnotherAlertIsChosen) {
  const auto hostile = w.ds.alerts().issue(devserver::AlertFeed::kHostileKey);
  ASSERT_TRUE(hostile);
  testing::run(console->refresh());
  const std::string other = std::to_string(*hostile);
  show(1280, 720, true);
  auto rawOpen = [&] {
    auto* box = find("raw-product-text/box");
    return box && box->get_mapped();
  };
  click("alert-card-" + id());
  ASSERT_NE(find("raw-product-text/head"), nullptr);
  EXPECT_FALSE(rawOpen());
  click("raw-product-text/head");
  ASSERT_TRUE(rawOpen());
  click("alert-card-" + other);
  ASSERT_NE(find("alerts-pane/" + other), nullptr);
  EXPECT_TRUE(rawOpen()) << "the next alert closed the raw text";
  EXPECT_TRUE(testing::atkState(*find("raw-product-text/head"), ATK_STATE_EXPANDED));
  click("raw-product-text/head");
  click("alert-card-" + id());
  EXPECT_FALSE(rawOpen()) << "the next alert opened the raw text";
  click("raw-product-text/head");
  console->close();
  settle();
  click("alert-card-" + other);
  EXPECT_FALSE(rawOpen()) << "a pane made after none was chosen starts closed";
  // The phone's detail opens closed each time.
  click("raw-product-text/head");
  ASSERT_TRUE(rawOpen());
  resize(400, 800);
  ASSERT_NE(find("alerts-detail/" + other), nullptr);
  EXPECT_FALSE(rawOpen());
}

// Without an add action handed in, the add button opens the add-place dialog over the screen,
// searching through the radar console's backend client; the empty state's button does the same.
TEST_F(AlertsWorld, TheAddButtonOpensTheAddPlaceDialogOnTheRadarConsolesClient) {
  injectAdd = false;
  auto searches = [&] {
    int n = 0;
    for (const auto& r : w.ds.requests()) n += r.path == "/locations/search";
    return n;
  };
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    show(1280, 720, classic);
    ASSERT_EQ(find("add-location-dialog"), nullptr);
    click("alerts-add-place");
    auto* dialog = dynamic_cast<AddLocationDialog*>(find("add-location-dialog"));
    ASSERT_NE(dialog, nullptr);
    const int before = searches();
    dialog->field().set_text("Omaha");
    ASSERT_TRUE(w.until([&] { return searches() > before; }));
    dialog->close();
    window->hide();
    window.reset();
  }
  w.save({});
  show(1280, 720, false);
  click("no-locations-add");
  EXPECT_NE(find("add-location-dialog"), nullptr);
}

TEST_F(AlertsWorld, NoPlacesShowTheEmptyStateAndItsAddAction) {
  w.save({});
  settle();
  show(1280, 720, false);
  EXPECT_TRUE(contains(texts(), "No places watched"));
  EXPECT_TRUE(contains(texts(), "No places watched yet"));
  EXPECT_EQ(find("alerts-scope-all"), nullptr);
  auto* add = find("no-locations-add");
  ASSERT_NE(add, nullptr);
  click("no-locations-add");
  EXPECT_EQ(addTaps, 1);
  setClassic(true);
  EXPECT_TRUE(contains(texts(), "No places watched yet"));
}

// Where a widget lies in the window.
Gdk::Rectangle boxIn(Gtk::Widget& w, Gtk::Window& win) {
  int x = 0, y = 0;
  w.translate_coordinates(win, 0, 0, x, y);
  return {x, y, w.get_allocated_width(), w.get_allocated_height()};
}

// The detail, opened wide and then narrowed to a phone's 400 px, fits the window as one opened at
// 400 does: the classic facts (400 − 60) / 2 wide, 14 apart, none past the window's edge; and
// nothing of the refreshed page past it either.
TEST_F(AlertsWorld, TheDetailFitsAWindowNarrowedTo400) {
  auto checkFacts = [&](const char* how) {
    SCOPED_TRACE(how);
    auto* detail = find("alerts-detail/" + id());
    ASSERT_NE(detail, nullptr);
    EXPECT_LE(detail->get_allocated_width(), 400);
    auto* issued = find("product-fact/Issued");
    auto* ends = find("product-fact/Ends");
    ASSERT_TRUE(issued && ends);
    const auto a = boxIn(*issued, *window), b = boxIn(*ends, *window);
    EXPECT_EQ(a.get_width(), 170);
    EXPECT_EQ(b.get_x() - (a.get_x() + a.get_width()), 14);
    for (auto* fact : tk::findAllWithKeyPrefix(*detail, "product-fact/")) {
      const auto f = boxIn(*fact, *window);
      EXPECT_LE(f.get_x() + f.get_width(), 400 - 16) << tk::semanticsOf(*fact)->key;
    }
  };
  show(1280, 720, true);
  click("alert-card-" + id());
  ASSERT_EQ(console->selectedId(), warning().alert.id);
  // Narrowed as a hand drags it: the narrow layout is first made just under 900.
  resize(899, 720);
  resize(400, 720);
  ASSERT_EQ(screen->kind(), AlertsLayoutKind::classicPhone);
  checkFacts("narrowed");
  testing::Snapshot(*window).save("alerts-classic-narrowed-detail");
  click("alerts-detail-back");

  window->hide();
  window.reset();
  console->close();
  show(400, 720, true);
  click("alert-card-" + id());
  checkFacts("opened at 400");

  // The refreshed page narrowed the same way fits too: nothing in it reaches past the window.
  window->hide();
  window.reset();
  console->close();
  show(1280, 720, false);
  click("alerts-row-" + id());
  ASSERT_EQ(console->selectedId(), warning().alert.id);
  resize(899, 720);
  resize(400, 720);
  ASSERT_EQ(screen->kind(), AlertsLayoutKind::refreshedPhone);
  auto* page = find("alerts-page/" + id());
  ASSERT_NE(page, nullptr);
  EXPECT_LE(boxIn(*page, *window).get_width(), 400);
  int parts = 0;
  for (auto* part : tk::findAllWithKeyPrefix(*page, "")) {
    if (!part->get_mapped()) continue;
    ++parts;
    const auto b = boxIn(*part, *window);
    EXPECT_LE(b.get_x() + b.get_width(), 400) << tk::semanticsOf(*part)->key;
  }
  EXPECT_GT(parts, 5);
  testing::Snapshot(*window).save("alerts-refreshed-narrowed-page");
}

// The add-place dialog in both looks keeps its width where the window has room and narrows to a
// phone's window, always clear of the edges and under its height cap; the refreshed empty state
// is a centred block that scrolls in a short window.
TEST_F(AlertsWorld, TheAddPlaceDialogAndTheEmptyStateFitAPhoneWindow) {
  injectAdd = false;
  w.save({});
  settle();
  for (bool classic : {false, true}) {
    const int width = classic ? AddLocationDialog::kClassicWidth : AddLocationDialog::kWidth;
    const int tallest = classic ? AddLocationDialog::kClassicMaxHeight : AddLocationDialog::kMaxHeight;
    const int edge = classic ? AddLocationDialog::kClassicEdge : AddLocationDialog::kEdge;
    for (auto [ww, wh] : {std::pair{1280, 720}, std::pair{400, 700}, std::pair{400, 420}}) {
      SCOPED_TRACE(std::string(classic ? "classic " : "refreshed ") + std::to_string(ww) + "x" + std::to_string(wh));
      show(ww, wh, classic);
      auto* add = find("no-locations-add");
      ASSERT_NE(add, nullptr);
      if (!classic) {
        // At most 400 wide, centred; in a window too short for it, it scrolls to its button.
        auto* block = find("no-locations");
        ASSERT_NE(block, nullptr);
        auto* column = dynamic_cast<Gtk::Bin*>(block)->get_child();
        const auto c = boxIn(*column, *window), b = boxIn(*block, *window);
        EXPECT_LE(c.get_width(), 400);
        EXPECT_NEAR(c.get_x() + c.get_width() / 2.0, b.get_x() + b.get_width() / 2.0, 1);
        auto* sw = dynamic_cast<Gtk::ScrolledWindow*>(find("no-locations-scroller"));
        ASSERT_NE(sw, nullptr) << "the empty state scrolls";
        auto adj = sw->get_vadjustment();
        if (wh == 420) {
          EXPECT_GT(adj->get_upper(), adj->get_page_size()) << "the block is taller than the room left for it";
          adj->set_value(adj->get_upper() - adj->get_page_size());
          settle();
          const auto button = boxIn(*add, *window), view = boxIn(*sw, *window);
          EXPECT_GE(button.get_y(), view.get_y());
          EXPECT_LE(button.get_y() + button.get_height(), view.get_y() + view.get_height());
        }
      }
      click("no-locations-add");
      auto* panel = find("add-location-panel");
      ASSERT_NE(panel, nullptr);
      settle();
      const auto p = boxIn(*panel, *window);
      EXPECT_EQ(p.get_width(), std::min(width, ww - 2 * edge));
      EXPECT_EQ(p.get_x(), (ww - p.get_width()) / 2);
      EXPECT_LE(p.get_height(), std::min(tallest, wh - 2 * edge));
      EXPECT_GE(p.get_y(), edge);
      EXPECT_LE(p.get_y() + p.get_height(), wh - edge);
      // Drawn so: the scrim beside it, the panel's own fill just inside either side.
      const auto shot = testing::Snapshot(*window);
      shot.save(std::string("add-place-") + (classic ? "classic-" : "refreshed-") + std::to_string(ww) + "x" + std::to_string(wh));
      const int y = p.get_y() + p.get_height() / 2;
      // (The classic panel lets 3 % of what is under it through.)
      EXPECT_TRUE(near(shot.at(p.get_x() + 6, y), shot.at(p.get_x() + p.get_width() - 7, y), 6));
      EXPECT_NE(shot.at(p.get_x() - edge / 2, y), shot.at(p.get_x() + 6, y));
      dynamic_cast<AddLocationDialog*>(find("add-location-dialog"))->close();
      window->hide();
      window.reset();
    }
  }
}

}  // namespace
}  // namespace hv
