// The storm layer's pane in both looks: the lead chips follow the feed and call the action once
// per tap; the tornado-chance bar runs from the lowest to the highest colour of the ramp.
#include "app/screens/radar_map/panels/storm_controls.h"

#include "app/models/storms/storm_scan.h"
#include "app/state/radar/radar_console.h"
#include "tests/app/screens/radar_map/panels/pane_window.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/platform/preference_store.h"

namespace hv {
namespace {

struct StormControlsTest : ::testing::TestWithParam<bool> {
  tk::MemoryPreferenceStore prefs;
  tk::ManualClock clock{std::chrono::system_clock::now()};
  RadarConsole console{"http://127.0.0.1:9", clock, &prefs};
  std::vector<int> calls;
  testing::PaneWindow w{GetParam(), [this] {
                          return StormControls(console.storms(), [this](int m) {
                            calls.push_back(m);
                            console.setStormLead(m);
                          });
                        }};
  ~StormControlsTest() override { console.dispose(); }
};

TEST_P(StormControlsTest, LeadFortyFiveAtThirtyCallsOnceAndIsSelectedAfter) {
  for (int m : kStormLeads) {
    EXPECT_EQ(w.sem("storm-lead/" + std::to_string(m))->selected, m == 30) << m;
  }
  EXPECT_TRUE(w.shows(GetParam() ? "45" : "45 min"));
  w.tap("storm-lead/45");
  EXPECT_EQ(calls, std::vector<int>{45});
  EXPECT_EQ(console.storms().lead(), 45);
  EXPECT_EQ(w.sem("storm-lead/45")->selected, true);
  EXPECT_EQ(w.sem("storm-lead/30")->selected, false);
  // The selected chip calls too; the console ignores the unchanged value.
  w.tap("storm-lead/45");
  EXPECT_EQ(calls, (std::vector<int>{45, 45}));
}

TEST_P(StormControlsTest, TheLegendReadsAsTheLayerDraws) {
  EXPECT_TRUE(w.shows("Path ahead"));
  for (const char* t : {"Low", "Tornado chance", "Extreme"}) EXPECT_TRUE(w.shows(t)) << t;
  auto* bar = w.find("storm-bar");
  ASSERT_TRUE(bar);
  auto at = w.placeOf(*bar);
  EXPECT_EQ(at.get_height(), 8);
  testing::Snapshot shot(*w.window);
  auto colour = [](const HvRgba& c) { return Color::fromArgb(255, c.red, c.green, c.blue); };
  EXPECT_TRUE(testing::near(shot.at(at.get_x() + 2, at.get_y() + 4), colour(torColor(0.0)), 8));
  EXPECT_TRUE(testing::near(shot.at(at.get_x() + at.get_width() - 3, at.get_y() + 4), colour(torColor(70.0)), 8));
  // The middle sample is 35 %.
  EXPECT_TRUE(testing::near(shot.at(at.get_x() + at.get_width() / 2, at.get_y() + 4), colour(torColor(35.0)), 12));
}

INSTANTIATE_TEST_SUITE_P(BothLooks, StormControlsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "classic" : "refreshed"; });

}  // namespace
}  // namespace hv
