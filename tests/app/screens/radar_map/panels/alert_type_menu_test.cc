// The alert-type pane in real windows of both looks: its counts and sentence, the kind chips, the
// tri-state boxes and which rows a tap opens or toggles.
#include "app/screens/radar_map/panels/alert_type_menu.h"

#include "app/state/radar/radar_console.h"
#include "app/widgets/map/pane_ink.h"
#include "tests/app/screens/radar_map/panels/pane_window.h"
#include "tests/support/atk_reading.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/platform/preference_store.h"

namespace hv {
namespace {

// Drives the alert-type pane over a real console, once in each look. A test puts alerts in the
// console, builds the pane, then changes the shared filter either directly or by tapping rows
// found by key, and compares the filter, the sentence and the boxes. Direct filter changes are
// followed by a settle before the pane is read. The expected numbers come from the twelve sample
// alerts, so a change to that list changes the sentences and counts in the tests.
HvAlert alert(std::int64_t id, const char* significance, const char* phenomena, const char* event) {
  HvAlert a;
  a.id = id;
  a.significance = significance;
  a.phenomena = phenomena;
  a.event = event;
  return a;
}

// Twelve alerts: five advisories, two warnings or watches of the types hidden below, five shown.
std::vector<HvAlert> twelve() {
  // The order matters as well as the counts: the first nine are the five advisories, both tornado
  // alerts and two of the four thunderstorm warnings, and one test takes just those.
  std::vector<HvAlert> out;
  for (int i = 0; i < 5; ++i) out.push_back(alert(100 + i, "Y", "WW", "Winter Weather Advisory"));
  out.push_back(alert(200, "W", "TO", "Tornado Warning"));
  out.push_back(alert(201, "A", "TO", "Tornado Watch"));
  for (int i = 0; i < 4; ++i) out.push_back(alert(300 + i, "W", "SV", "Severe Thunderstorm Warning"));
  out.push_back(alert(400, "W", "FF", "Flash Flood Warning"));
  return out;
}

// The parameter picks the look, true for classic. The window is declared last so that it is
// destroyed first, before the console its builder refers to and the clock and store the console
// was given.
struct AlertTypeMenuTest : ::testing::TestWithParam<bool> {
  tk::MemoryPreferenceStore prefs;
  tk::ManualClock clock{std::chrono::system_clock::now()};
  RadarConsole console{"http://127.0.0.1:9", clock, &prefs};
  AlertTypeFilter& filter = console.typeFilter();
  std::unique_ptr<testing::PaneWindow> w;

  // The alerts go in before the window is built, so the pane's first build already counts them.
  void open(std::vector<HvAlert> alerts) {
    console.setAlerts(std::move(alerts));
    w = std::make_unique<testing::PaneWindow>(GetParam(), [this] { return AlertTypeMenu(console); });
  }
  std::string status() {
    auto* t = dynamic_cast<tk::Text*>(w->find("alert-type/status"));
    return t ? t->text() : "<no status>";
  }
  // An empty result has two meanings, a box that is mixed or a box that was not found. Use mixed()
  // to tell them apart, since it also requires the box to exist.
  std::optional<bool> checked(const std::string& key) {
    const auto* s = w->sem(key + "/box");
    return s ? s->checked : std::nullopt;
  }
  bool mixed(const std::string& key) {
    const auto* s = w->sem(key + "/box");
    return s && !s->checked;
  }
};

TEST_P(AlertTypeMenuTest, TheSentenceSaysWhatTheFilterDoesToTheAlertsInView) {
  const auto all = twelve();
  open(std::vector<HvAlert>(all.begin(), all.begin() + 9));
  EXPECT_EQ(status(), "All 73 alert types. 9 in view.");
  EXPECT_FALSE(w->find("alert-type/show-all"));

  console.setAlerts(twelve());
  // Warnings and watches drop the 5 advisories, and hiding tornado drops its warning and its
  // watch: 12 - 5 - 2 = 5 shown. No sample alert is an avalanche or earthquake, so those two only
  // lower the types, 73 - 3 = 70.
  filter.setKinds({AlertKind::warning, AlertKind::watch});
  filter.setHazards({"tornado", "avalanche", "earthquake"}, false);
  w->settle();
  EXPECT_EQ(status(), "Warnings and watches, 70 of 73 types. Showing 5 of 12 alerts in view.");
  ASSERT_TRUE(w->find("alert-type/show-all"));

  // Both kinds are on here, so each tap takes one away and the set ends empty. The three hidden
  // hazards are still hidden, and the show-all tap below must clear both limits at once.
  for (const char* kind : {"warning", "watch"}) w->tap(std::string("alert-type/kind/") + kind);
  EXPECT_TRUE(filter.shownKinds().empty());
  EXPECT_EQ(status(), "No warning, watch, advisory or statement selected, so nothing is drawn.");
  w->tap("alert-type/show-all");
  EXPECT_TRUE(filter.wide());
  EXPECT_EQ(status(), "All 73 alert types. 12 in view.");
  for (const char* kind : {"warning", "watch", "advisory", "statement"}) {
    EXPECT_EQ(w->sem(std::string("alert-type/kind/") + kind)->selected, true) << kind;
  }
}

TEST_P(AlertTypeMenuTest, CountsLeaveOutHiddenKindsButKeepThemInTheTotal) {
  open(twelve());
  filter.setKinds({AlertKind::warning});
  w->settle();
  // Hazard rows exist only while their category is open, so it is opened before the tornado row is
  // read.
  w->tap("alert-type/category/convective");
  // The tornado watch is of a hidden kind: one tornado counted, not two; the advisories none.
  auto texts = w->texts(w->find("alert-type/hazard/tornado"));
  EXPECT_EQ(texts, (std::vector<std::string>{"Tornado", "1"}));
  // One tornado warning and four thunderstorm warnings make 5. The flash flood warning brings the
  // sentence below to 6.
  EXPECT_EQ(w->texts(w->find("alert-type/category/convective")),
            (std::vector<std::string>{"Thunderstorms and tornadoes", "5"}));
  // All five winter alerts are advisories, a hidden kind, so the row has its name and no number
  // instead of a zero.
  EXPECT_EQ(w->texts(w->find("alert-type/category/winter")), (std::vector<std::string>{"Winter weather"}));
  EXPECT_EQ(status(), "Warnings. Showing 6 of 12 alerts in view.");
  // A type without alerts shows no count.
  EXPECT_EQ(w->texts(w->find("alert-type/hazard/extreme-wind")), (std::vector<std::string>{"Extreme wind"}));
}

TEST_P(AlertTypeMenuTest, BoxesGoFromMixedToOnToOffAndLabelsExpandOrToggle) {
  open(twelve());
  // Hiding one hazard of several leaves the category partly on, which is the mixed state the first
  // tap starts from.
  filter.setHazards({"tornado"}, false);
  w->settle();
  EXPECT_TRUE(mixed("alert-type/category/convective"));
  w->tap("alert-type/category/convective/box");
  EXPECT_TRUE(filter.wide());
  EXPECT_EQ(checked("alert-type/category/convective"), true);
  // An on box is filled in the pane's accent; an off one only edged.
  const Color accent = PaneInk::of(*w->pane).accent();
  auto corner = [&](const char* key) {
    testing::Snapshot shot(*w->window);
    auto at = w->placeOf(*w->find(key));
    // Samples a point 4 in from the left edge and 5 above the middle. The place is looked up on
    // each call because a tap can rebuild the rows.
    return shot.at(at.get_x() + 4, at.get_y() + at.get_height() / 2 - 5);
  };
  EXPECT_TRUE(testing::near(corner("alert-type/category/convective/box"), accent, 6));
  w->tap("alert-type/category/convective/box");
  EXPECT_EQ(checked("alert-type/category/convective"), false);
  // The tolerance is wide on purpose: for a check that must fail to match, 40 demands a clear
  // difference from the accent where 6 would accept a slight one.
  EXPECT_FALSE(testing::near(corner("alert-type/category/convective/box"), accent, 40));
  // Nothing was hidden before this tap, so the 4 are exactly the hazards of this category.
  EXPECT_EQ(filter.hiddenHazards().size(), 4u);
  EXPECT_FALSE(w->find("alert-type/hazard/tornado"));

  // The category's label opens it and leaves its box alone.
  w->tap("alert-type/category/convective");
  EXPECT_EQ(checked("alert-type/category/convective"), false);
  ASSERT_TRUE(w->find("alert-type/hazard/tornado"));
  // A disclosure: open, not chosen.
  EXPECT_EQ(w->sem("alert-type/category/convective")->expanded, true);
  EXPECT_FALSE(w->sem("alert-type/category/convective")->selected.has_value());
  EXPECT_TRUE(testing::atkState(*w->find("alert-type/category/convective"), ATK_STATE_EXPANDED));
  EXPECT_FALSE(testing::atkState(*w->find("alert-type/category/convective"), ATK_STATE_SELECTED));
  // A hazard's label toggles it.
  w->tap("alert-type/hazard/tornado");
  // Tornado is now the only one of the four hazards turned back on, which makes the category mixed
  // again.
  EXPECT_EQ(checked("alert-type/hazard/tornado"), true);
  EXPECT_TRUE(mixed("alert-type/category/convective"));
  EXPECT_EQ(w->sem("alert-type/hazard/tornado")->hint, "Tornado: issued as warnings, watches");
  w->tap("alert-type/category/convective");
  EXPECT_FALSE(w->find("alert-type/hazard/tornado"));

  // A group row's label toggles its types.
  w->tap("alert-type/category/other");
  // Only the thunderstorm category has been changed so far, so the flood types are still on and
  // one tap turns the whole group off.
  w->tap("alert-type/group/flood");
  EXPECT_EQ(checked("alert-type/group/flood"), false);
  EXPECT_EQ(checked("alert-type/hazard/flash-flood"), false);
}

TEST_P(AlertTypeMenuTest, GroupedCategoriesIndentTheirHazardsDeeperThanFlatOnes) {
  open(twelve());
  w->tap("alert-type/category/other");
  w->tap("alert-type/category/tropical");
  // Indents are measured from a category's own box, which stands at 13. A group box at 20 is
  // therefore 7 further in, and a hazard box under a group at 26 is 13 further in.
  const int base = w->placeOf(*w->find("alert-type/category/other/box")).get_x();
  int groups = 0;
  for (const char* g : {"flood", "temperature", "wind", "fire", "visibility", "marine", "geophysical", "civil",
                        "statements"}) {
    auto* row = w->find(std::string("alert-type/group/") + g + "/box");
    ASSERT_TRUE(row) << g;
    ++groups;
    EXPECT_EQ(w->placeOf(*row).get_x() - base, 20 - 13) << g;
  }
  EXPECT_EQ(groups, 9);
  EXPECT_EQ(w->placeOf(*w->find("alert-type/hazard/flash-flood/box")).get_x() - base, 26 - 13);
  // A category without groups lists its hazards directly, with their boxes in line with the
  // category's.
  EXPECT_FALSE(w->find("alert-type/group/tropical/box"));
  int tropical = 0;
  for (const char* h : {"hurricane", "tropical-storm", "typhoon", "storm-surge", "tropical-cyclone-statement"}) {
    auto* row = w->find(std::string("alert-type/hazard/") + h + "/box");
    ASSERT_TRUE(row) << h;
    ++tropical;
    EXPECT_EQ(w->placeOf(*row).get_x() - base, 0) << h;  // 13, as the category row
  }
  EXPECT_EQ(tropical, 5);
}

TEST_P(AlertTypeMenuTest, NoticesThatChangeNothingItShowsRebuildNothing) {
  open(twelve());
  auto* view = dynamic_cast<tk::Rebuild*>(w->pane);
  ASSERT_TRUE(view);
  // The build counter is compared with its earlier value, so the test does not depend on how many
  // builds opening the pane took.
  const int builds = view->builds();
  console.hoverAlert(200);
  console.hoverAlert(std::nullopt);
  console.notifyListeners();
  EXPECT_EQ(view->builds(), builds);
  auto more = twelve();
  more.push_back(alert(500, "W", "TO", "Tornado Warning"));
  // The thirteenth alert changes the total in the sentence. It must cost one build, although
  // another notice follows right after it.
  console.setAlerts(more);
  console.notifyListeners();
  EXPECT_EQ(view->builds(), builds + 1);
  EXPECT_EQ(status(), "All 73 alert types. 13 in view.");
}

// A category's chevron turns a quarter at an even rate over 120 ms; a rebuild or a second tap
// caught halfway carries on from where it stands instead of jumping.
TEST_P(AlertTypeMenuTest, TheChevronTurnsAQuarterOverAHundredAndTwentyMilliseconds) {
  open(twelve());
  const std::string key = "alert-type/category/convective";
  // The chevron is looked up by key each time, because a rebuild may have put another widget in
  // its place. The -1 for a missing one can match no expected turn.
  auto turn = [&] {
    auto* t = dynamic_cast<AlertTypeTwisty*>(w->find(key + "/twisty"));
    return t ? t->turn() : -1.0;
  };
  auto drawn = [&] {
    testing::Snapshot shot(*w->window);
    const auto at = w->placeOf(*w->find(key + "/twisty"));
    std::vector<Color> px;
    for (int y = 0; y < at.get_height(); ++y)
      for (int x = 0; x < at.get_width(); ++x) px.push_back(shot.at(at.get_x() + x, at.get_y() + y));
    return px;
  };
  EXPECT_EQ(turn(), 0.0);
  EXPECT_EQ(w->sem(key)->expanded, false);
  const auto closed = drawn();
  // Created after the closed picture is taken; from here on the turn moves only as the steps
  // advance the time.
  tk::testing::Animated animated;
  struct Step {
    const char* action;  // "tap", "notify" or nothing: only time passes
    int ms;
    double turn;
  };
  // Each step acts first and then lets its time pass, and 30 ms of 120 is a turn of 0.25. The
  // notify step thus rebuilds at 0.75 and is read at 0.5. The tap after it turns back from 0.5 and
  // needs only 60 ms to reach 1.
  const Step steps[] = {
      {"tap", 0, 0.0},   {nullptr, 30, 0.25},  {nullptr, 30, 0.5},      {nullptr, 30, 0.75}, {nullptr, 30, 1.0},
      {nullptr, 50, 1.0},  // open: a quarter turn
      {"tap", 0, 1.0},   {nullptr, 30, 0.75},  {"notify", 30, 0.5},     // a rebuild halfway keeps the turn
      {"tap", 0, 0.5},   {nullptr, 30, 0.75},  {nullptr, 30, 1.0},      {nullptr, 60, 1.0},  // back from halfway
  };
  for (const auto& s : steps) {
    if (s.action && std::string(s.action) == "tap") {
      w->tap(key);
    } else if (s.action) {
      auto more = twelve();
      // An extra alert is needed to force the rebuild, since a notice that changes nothing shown
      // would not cause one.
      more.push_back(alert(600 + s.ms, "W", "TO", "Tornado Warning"));
      console.setAlerts(more);
      console.notifyListeners();
    }
    animated.advance(s.ms);
    EXPECT_NEAR(turn(), s.turn, 0.02) << (s.action ? s.action : "") << " +" << s.ms << " ms";
  }
  EXPECT_EQ(w->sem(key)->expanded, true);
  EXPECT_NE(drawn(), closed) << "the open chevron is drawn turned";
}

INSTANTIATE_TEST_SUITE_P(BothLooks, AlertTypeMenuTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "classic" : "refreshed"; });

}  // namespace
}  // namespace hv
