// The tray's badge, tooltip and menu over a recording tray: the badge is read back from the PNG
// file the tray was given.
#include "app/desktop/tray.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "app/theme/palette.h"
#include "tests/app/desktop/recording_tray.h"
#include "tests/app/desktop/tray_inputs.h"
#include "tests/support/pump_until.h"
#include "app/theme/text.h"
#include "toolkit/kit/fonts.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// Badge colour at the badge's left edge, and whether any pixel has the ink colour.
struct Pixels {
  std::uint32_t badge = 0;
  std::set<std::uint32_t> all;
  explicit Pixels(const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(s);
    const auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    auto at = [&](int x, int y) { return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4); };
    badge = at(5, 32);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) all.insert(at(x, y));
    }
    cairo_surface_destroy(s);
  }
};

HvAlert alert(std::int64_t id, const char* significance, const char* event = "Tornado Warning") {
  HvAlert a;
  a.id = id;
  a.significance = significance;
  a.event = event;
  return a;
}

class TrayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tk::registerAppFonts(tk::fontsDir(), kFontFolds); }
  TrayTest() {
    actions.show = [this] { ++shown; };
    actions.hide = [this] { ++hidden; };
    actions.refresh = [] {};
    actions.quit = [] {};
    actions.openAlert = [this](const ScopedAlert& a) { opened.push_back(a.alert.id); };
  }
  // The icon is written on the thread pool: what goes with it is shown once the write is back.
  static void settle(const HvTray& t) { ASSERT_TRUE(testing::pumpUntil([&] { return !t.drawing(); })); }
  static std::set<std::string> files(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
  test::RecordingTray tray;
  test::TrayInputs in;
  SavedLocations& places = in.places;
  AlertsConsole& alerts = in.alerts;
  ConditionsConsole& conditions = in.conditions;
  HvTrayActions actions;
  int shown = 0, hidden = 0;
  std::vector<std::int64_t> opened;
};

TEST_F(TrayTest, WithNoPlacesShowsTheNeutralBadgeWithADash) {
  HvTray t(tray, places, alerts, conditions, actions);
  t.start();
  settle(t);
  EXPECT_EQ(tray.tooltip, "Halvane: no saved places yet\nNo active alerts for your places");
  ASSERT_FALSE(tray.menu.empty());
  EXPECT_EQ(tray.menu[0].label, "No saved places yet");
  EXPECT_FALSE(tray.menu[0].enabled);
  EXPECT_EQ(tray.title, "");
  ASSERT_EQ(tray.icons.size(), 1u);
  Pixels px(tray.icons.back());
  EXPECT_EQ(px.badge, HvColors::palette().surface.argb);
  EXPECT_TRUE(px.all.count(HvColors::palette().neutral100.argb)) << "the dash is drawn in the neutral ink";
}

TEST_F(TrayTest, TheBadgeTakesTheTopAlertsColourAndInk) {
  struct Case {
    const char* significance;
    std::uint32_t badge, ink;
    const char* line;
  } cases[] = {
      {"A", 0xFFE79C3C, 0xFF12100A, "1 watch in effect"},
      {"W", 0xFFF04A46, 0xFFFFFFFF, "1 warning in effect"},
      {"Y", 0xFF3FA66A, 0xFF12100A, "1 advisory in effect"},
      {"S", HvColors::palette().surface.argb, HvColors::palette().neutral100.argb, "1 statement in effect"},
  };
  in.savePlaces({test::place(1, "Norman", {35.2, -97.4})});
  HvConditions reading;
  reading.temperature = 72;
  reading.sky = "Sunny";
  reading.unitLabels = {{"temperature", "°F"}};
  conditions.putReading(1, reading);
  for (const auto& c : cases) {
    HvTray t(tray, places, alerts, conditions, actions);
    in.feed({alert(1, c.significance)});
    t.start();
    settle(t);
    EXPECT_EQ(tray.tooltip, std::string("Norman · 72°\nSunny\n") + c.line) << c.significance;
    EXPECT_EQ(tray.title, "72°");
    Pixels px(tray.icons.back());
    EXPECT_EQ(px.badge, c.badge) << c.significance;
    EXPECT_TRUE(px.all.count(c.ink)) << c.significance;
  }
}

TEST_F(TrayTest, TheMenuListsEightAlertsAndCountsTheRest) {
  // The feed has alerts only for a saved place.
  in.savePlaces({test::place(1, "Norman", {35.2, -97.4})});
  for (int n : {8, 9}) {
    std::vector<HvAlert> list;
    for (int i = 0; i < n; ++i) list.push_back(alert(i, i < 2 ? "W" : "A"));
    in.feed(list);
    HvTray t(tray, places, alerts, conditions, actions);
    t.start();
    settle(t);
    const auto labels = tray.labels();
    const auto more = std::find(labels.begin(), labels.end(), "and 1 more");
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Tornado Warning · Norman"), 8) << n;
    EXPECT_EQ(more != labels.end(), n == 9) << n;
    EXPECT_EQ(tray.tooltip, "Norman\n2 warnings, " + std::to_string(n - 2) + " watches in effect");
    tray.menu[2].onChosen();
    EXPECT_EQ(opened.back(), 0) << n;
  }
  EXPECT_TRUE(tray.menu.empty()) << "a disposed tray leaves no entry that could reach it";
}

// An entry names the saved place an alert was found for; one found only at the device's position
// names none.
TEST_F(TrayTest, AnAlertAtTheDevicePositionAloneNamesNoPlace) {
  in.fixAt("3512.000", "09724.000");
  in.feed({alert(1, "W")});
  HvTray t(tray, places, alerts, conditions, actions);
  t.start();
  settle(t);
  ASSERT_EQ(alerts.current().size(), 1u);
  ASSERT_TRUE(alerts.current().front().place);
  EXPECT_EQ(alerts.current().front().place->id, SavedLocation::deviceId);
  auto labels = tray.labels();
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Tornado Warning"), labels.end());
  EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [](const std::string& l) { return l.find("Tornado") == 0; }), 1);

  // Found for a saved place as well: that place is named.
  in.savePlaces({test::place(1, "Norman", {35.2, -97.4})});
  in.feed({alert(1, "W")});
  settle(t);
  labels = tray.labels();
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Tornado Warning \u00b7 Norman"), labels.end())
      << ::testing::PrintToString(labels);
}

TEST_F(TrayTest, KeepsTwoIconFilesInAPrivateFolderAndRedrawsOnlyOnChange) {
  in.savePlaces({test::place(1, "Norman", {35.2, -97.4})});  // the feed has alerts only for a saved place
  HvTray t(tray, places, alerts, conditions, actions);
  t.start();
  settle(t);
  const std::string dir = t.icons().dir();
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(fs::path(dir).filename().string().rfind("halvane-tray.", 0), 0u);

  in.feed({});  // same snapshot: nothing drawn
  EXPECT_FALSE(t.drawing());
  EXPECT_EQ(tray.icons.size(), 1u);
  for (int i = 1; i < 10; ++i) {
    in.feed({alert(i, "W")});
    settle(t);
  }
  EXPECT_EQ(tray.icons.size(), 10u);
  EXPECT_EQ(files(dir), (std::set<std::string>{"tray-8.png", "tray-9.png"}));

  t.dispose();
  EXPECT_TRUE(tray.removed);
  EXPECT_FALSE(fs::exists(dir));
  in.feed({});
  EXPECT_EQ(tray.icons.size(), 10u) << "nothing drawn after disposal";
}

// Holds every thread of the shared pool until released (or until it goes).
class HeldPool {
 public:
  HeldPool() {
    auto& pool = tk::ThreadPool::shared();
    for (std::size_t i = 0; i < pool.size(); ++i) {
      pool.submit(
          [state = state_] {
            std::unique_lock lock(state->mutex);
            ++state->held;
            state->wake.notify_all();
            state->wake.wait(lock, [&] { return state->released; });
          },
          [] {});
    }
    std::unique_lock lock(state_->mutex);
    state_->wake.wait(lock, [&] { return state_->held == int(pool.size()); });
  }
  ~HeldPool() { release(); }
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->wake.notify_all();
  }

 private:
  // Shared with the held jobs, which wake after this goes.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    int held = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A warning's change never waits on the disk: the badge file is written on the thread pool, so
// while every pool thread is busy the change writes nothing and shows nothing yet; the new badge
// and what goes with it come once a thread is free.
TEST_F(TrayTest, TheBadgeIsWrittenOnTheThreadPool) {
  in.savePlaces({test::place(1, "Norman", {35.2, -97.4})});
  HvTray t(tray, places, alerts, conditions, actions);
  t.start();
  settle(t);
  const std::string dir = t.icons().dir();
  HeldPool held;
  in.feed({alert(1, "W")});
  in.feed({alert(1, "W"), alert(2, "A")});  // while the first is out: one more update after it
  EXPECT_TRUE(t.drawing());
  EXPECT_EQ(files(dir), std::set<std::string>{"tray-0.png"}) << "written on the UI thread";
  EXPECT_EQ(tray.icons.size(), 1u);
  EXPECT_EQ(tray.tooltip, "Norman\nNo active alerts for your places");
  held.release();
  settle(t);
  EXPECT_EQ(tray.icons.size(), 3u);
  EXPECT_EQ(tray.tooltip, "Norman\n1 warning, 1 watch in effect");
  EXPECT_EQ(files(dir), (std::set<std::string>{"tray-1.png", "tray-2.png"}));
}

// A tray that goes while its badge is still being written leaves no file and no folder behind.
TEST_F(TrayTest, DisposedWhileAWriteIsOutLeavesNothing) {
  in.savePlaces({test::place(1, "Norman", {35.2, -97.4})});
  auto t = std::make_unique<HvTray>(tray, places, alerts, conditions, actions);
  t->start();
  settle(*t);
  const std::string dir = t->icons().dir();
  {
    HeldPool held;
    in.feed({alert(1, "W")});
    ASSERT_TRUE(t->drawing());
    t.reset();
    EXPECT_FALSE(fs::exists(dir));
  }
  // Every thread of the pool free again: the held write has run, after the tray went.
  HeldPool().release();
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(tray.icons.size(), 1u);
}

TEST_F(TrayTest, ALongTemperatureShrinksToTheSmallestSizeAndIsDrawnAsItIs) {
  double px = 0;
  TrayGlyph::paint(TrayGlyph::forAlert(nullptr), "7", &px);
  EXPECT_DOUBLE_EQ(px, 40.96);
  TrayGlyph::paint(TrayGlyph::forAlert(nullptr), "72°", &px);
  EXPECT_LT(px, 40.96) << "too wide at the first size";
  EXPECT_GT(px, 20.48);
  TrayGlyph::paint(TrayGlyph::forAlert(nullptr), "-100.5 °F", &px);
  EXPECT_NEAR(px, 20.48, 1e-9);
}

TEST_F(TrayTest, AClickShowsOrHidesAndTheMenuFollowsTheWindow) {
  HvTray t(tray, places, alerts, conditions, actions);
  t.start();
  settle(t);
  EXPECT_NE(std::find(tray.labels().begin(), tray.labels().end(), "Hide window"), tray.labels().end());
  tray.handler(tk::desktop::TrayEvent::primaryClick);
  EXPECT_EQ(hidden, 1);
  t.setWindowVisible(false);
  settle(t);
  auto labels = tray.labels();
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Open Halvane"), labels.end());
  tray.handler(tk::desktop::TrayEvent::primaryClick);
  EXPECT_EQ(shown, 1);
}

// While the update checker offers an update the menu says which, after "Refresh now", and choosing
// it opens the offer's download page; an offer withdrawn takes the entry away.
TEST_F(TrayTest, TheMenuOffersTheAvailableUpdateByItsVersion) {
  std::optional<HvTrayUpdates::Offer> offer;
  tk::Notifier changed;
  std::vector<std::string> opened;
  HvTrayUpdates updates{.offered = [&] { return offer; },
                        .changed = &changed,
                        .openPage = [&](const std::string& page) { opened.push_back(page); }};
  HvTray t(tray, places, alerts, conditions, actions, updates);
  t.start();
  settle(t);
  auto entry = [&]() -> const tk::desktop::TrayMenuItem* {
    for (const auto& m : tray.menu) {
      if (m.label.rfind("Update available", 0) == 0) return &m;
    }
    return nullptr;
  };
  EXPECT_EQ(entry(), nullptr);
  offer = HvTrayUpdates::Offer{"2.4.1", "https://example.org/download"};
  changed.notify();
  settle(t);
  ASSERT_NE(entry(), nullptr);
  EXPECT_EQ(entry()->label, "Update available: 2.4.1");
  EXPECT_TRUE(entry()->enabled);
  const auto labels = tray.labels();
  const auto refresh = std::find(labels.begin(), labels.end(), "Refresh now");
  ASSERT_NE(refresh, labels.end());
  EXPECT_EQ(*(refresh + 1), "Update available: 2.4.1");
  entry()->onChosen();
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/download"}));
  offer.reset();
  changed.notify();
  settle(t);
  EXPECT_EQ(entry(), nullptr);
}

// The badge and the menu read the conditions console's reading for the home place, and follow it
// when a refresh brings another.
TEST_F(TrayTest, TheTemperatureIsTheConsolesCurrentReading) {
  in.savePlaces({test::place(1, "Omaha", {41.26, -95.93})});
  HvTray t(tray, places, alerts, conditions, actions);
  t.start();
  HvConditions reading;
  reading.temperature = 79.2;
  reading.unitLabels = {{"temperature", "\u00b0F"}};
  conditions.putReading(1, reading);
  settle(t);
  EXPECT_EQ(tray.title, "79\u00b0");
  reading.temperature = 76.6;
  conditions.putReading(1, reading);
  settle(t);
  EXPECT_EQ(tray.title, "77\u00b0");
  EXPECT_EQ(tray.menu[0].label, "Omaha  77\u00b0");
  EXPECT_EQ(*conditions.conditionsFor(1)->temperatureShort(), "77\u00b0");
}

}  // namespace
}  // namespace hv
