/*
 * Checks the wording shown and spoken for a LightningView, in the classic look and the refreshed
 * one. The helpers build a view by hand around a fixed clock, and the tests then set rings, bins,
 * alarm or latency directly, without computing them from flashes. The text functions therefore
 * have to take their figures from the view as it stands. Both looks are often checked on the same
 * view, so that a change to one does not silently alter the other.
 */
#include "app/models/lightning/lightning_texts.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using namespace std::chrono_literals;

const tk::TimePoint kTextsNow = tk::TimePoint(1721000600000ms);

SavedLocation oakHill() {
  SavedLocation h;
  h.id = 3;
  h.name = "Oak Hill";
  h.displayName = "Oak Hill";
  h.point = {38, -97};
  return h;
}

// The miles and bearing go into the fix as given and are not worked out from the flash, which sits
// at the same position each time. A test can thus choose 4.26 miles and 225 degrees freely; only
// the age affects the flash's time.
FlashFix fixAt(double miles, double bearing, std::chrono::milliseconds age, std::optional<double> energy = std::nullopt) {
  HvFlash f = HvFlash::at(std::chrono::duration_cast<std::chrono::milliseconds>((kTextsNow - age).time_since_epoch()).count(),
                          {38.1, -97.1}, energy);
  return {f, miles, bearing};
}

// The first fix is taken as the nearest without any sorting, so callers must pass the closest one
// first. The alarm radius is 8 miles, and the other figures stay as empty() leaves them.
LightningView viewWith(std::vector<FlashFix> fixes, int window = 10) {
  LightningView v = LightningView::empty(oakHill(), kTextsNow, window, 8);
  v.fixes = std::move(fixes);
  if (!v.fixes.empty()) v.nearest = v.fixes.front();
  return v;
}

TEST(LightningTexts, AgesInBothLooks) {
  // Ages are cut, not rounded: 59.9 seconds is still 59 s and 119 seconds still 1 minute. Minutes
  // begin at exactly 60 seconds, and the refreshed words have a singular for 1.
  struct Case {
    std::chrono::milliseconds age;
    const char* classic;
    const char* refreshed;
  } cases[] = {{59900ms, "59 s", "59 seconds ago"}, {60s, "1 min", "1 minute ago"}, {119s, "1 min", "1 minute ago"},
               {42s, "42 s", "42 seconds ago"},     {61s, "1 min", "1 minute ago"}, {180s, "3 min", "3 minutes ago"}};
  for (const auto& c : cases) {
    EXPECT_EQ(lightningAge(c.age), c.classic);
    EXPECT_EQ(refreshAgo(c.age), c.refreshed);
  }
  EXPECT_EQ(compassWord(225), "Southwest");
  EXPECT_EQ(compassWord(250), "West southwest");
  EXPECT_EQ(compassWord(0), "North");
}

TEST(LightningTexts, NearestLinesOfBothLooks) {
  auto v = viewWith({fixAt(4.26, 225, 42s)});
  EXPECT_EQ(closestStrikeLine(v), "Southwest · 42 seconds ago");
  EXPECT_EQ(closestStrikeFigure(v), "4.3 mi");
  EXPECT_EQ(nearestMeta(v), "SW 225° · 42 s ago") << "without energy: two parts";
  // An energy of 2.4e-15 joules is 2.4 femtojoules. It adds a third part to the line, which is
  // left out altogether when the flash has none.
  v = viewWith({fixAt(4.26, 225, 61s, 2.4e-15)});
  EXPECT_EQ(closestStrikeLine(v), "Southwest · 1 minute ago · 2.4 fJ");
  EXPECT_EQ(nearestMeta(v), "SW 225° · 1 min ago · 2.4 fJ");
  v = viewWith({fixAt(4.26, 225, 59900ms)});
  EXPECT_EQ(nearestMeta(v), "SW 225° · 59 s ago");

  const auto none = viewWith({});
  EXPECT_EQ(closestStrikeFigure(none), "None");
  EXPECT_EQ(closestStrikeLine(none), "No flashes within 40 mi in the last 10 minutes");
  EXPECT_EQ(nearestMeta(none), "No flashes in window");
}

TEST(LightningTexts, SublineAlarmAndCells) {
  auto v = viewWith({fixAt(12, 250, 1min)});
  EXPECT_EQ(lightningSubline(v), "Oak Hill · 1 flash in 10 min");
  LightningView noHome = LightningView::empty(std::nullopt, kTextsNow, 10, 8);
  EXPECT_EQ(lightningSubline(noHome), "No place saved · 0 flashes in 10 min");

  // With no time since a last flash inside the radius the title is the all clear. The body still
  // tells two cases apart: nothing in the window at all, or flashes that lie outside the radius,
  // like the one at 12 miles.
  EXPECT_EQ(alarmTitle(noHome), "All clear within 8 mi");
  EXPECT_EQ(alarmBody(noHome), "No flashes within 40 miles in this window.");
  EXPECT_EQ(alarmBody(v), "Nothing inside the radius for over 30 minutes. Outdoor activity may resume.");
  // The all clear comes 30 minutes after the last flash inside the radius, so 20 minutes leave 10.
  v.alarm.sinceLast = 20min;
  // The alarm does not depend on the window: a flash 20 minutes old keeps it on even when only 5
  // minutes are shown.
  v.windowMin = 5;
  EXPECT_EQ(alarmTitle(v), "Alarm · lightning within 8 mi");
  EXPECT_EQ(alarmBody(v), "Last flash inside the radius 20 min ago. All clear in 10 min if nothing else strikes inside it.");

  StormCell c;
  c.miles = 12.34;
  c.bearing = 250;
  c.spreadMi = 2.06;
  c.count = 12;
  c.share = 40;
  c.rate = 3;
  c.trend = CellTrend::up;
  EXPECT_EQ(c.positionLine(), "12.3 mi WSW · 2.1 mi across");
  EXPECT_EQ(refreshCellRate(c), "3/min, building");
  EXPECT_EQ(refreshCellDetail(c, v), "12.3 mi WSW · 2.1 mi across · 12 flashes, 40% of the window");
  // The cell is now closer than the 8-mile alarm radius, which adds the last part; at 12.34 miles
  // it was absent.
  c.miles = 7.9;
  EXPECT_EQ(refreshCellDetail(c, v), "7.9 mi WSW · 2.1 mi across · 12 flashes, 40% of the window · inside your alarm range");
  EXPECT_EQ(cellTableEmpty(v), "Too few flashes to resolve a cell; the window has 1 scattered across the range.");
  EXPECT_EQ(cellCardsEmpty(v), "Too few flashes to resolve a cell.");
  EXPECT_EQ(cellCardsEmpty(noHome), "No flashes in this window.");
}

TEST(LightningTexts, ChartsAndTrend) {
  LightningView v = viewWith({}, 10);
  // No flash in the window: no peak either, in both looks and to screen readers.
  EXPECT_EQ(flashRateTrailing(v), "peak 0/min · 0 total");
  EXPECT_EQ(refreshRatePeak(v), "Peak 0/min · 0 total");
  // The label uses the true minus sign U+2212, so a plain hyphen would fail the comparison.
  EXPECT_EQ(flashRateAxis(v)[0], "\u221210 min");
  EXPECT_EQ(flashRateTrend(v), "no strikes");
  EXPECT_EQ(refreshRateLabel(v), "Strike count no strikes over the last 10 minutes. 0 in all, peak 0 a minute.");
  v.windowMin = 5;
  // Half of a 5-minute window is 2.5, shown as a whole 3.
  EXPECT_EQ(flashRateAxis(v)[1], "\u22123 min");

  struct Case {
    int older, newer;
    const char* trend;
  } cases[] = {{10, 12, "steady"}, {10, 13, "rising"}, {13, 10, "falling"}, {0, 0, "steady"}};
  for (const auto& c : cases) {
    // The view needs a fix here, because one without flashes reads as no strikes, as above, and
    // the 0 and 0 case expects steady.
    LightningView t = viewWith({fixAt(3, 0, 1min)});
    t.rateBins.fill(0);
    // The counts go into the first and the last of the 30 bins, the oldest and the newest, so they
    // land on opposite sides of the comparison.
    t.rateBins[0] = c.older;
    t.rateBins[29] = c.newer;
    EXPECT_EQ(flashRateTrend(t), c.trend) << c.older << " " << c.newer;
  }
  EXPECT_EQ(refreshEnergyLabel(v),
            "Optical energy of the flashes in the window, in six buckets from 1 to 320 femtojoules: 0, 0, 0, 0, 0, 0.");
}

TEST(LightningTexts, FeedStateInBothLooks) {
  struct Case {
    LightningFeedStatus feed;
    bool live;
    const char* classic;
    const char* refreshedState;
  } cases[] = {
      {{false, false, false, 0, false}, true, "off", "off"},
      {{true, false, false, 0, false}, true, "connecting…", "connecting"},
      {{true, false, true, 0, false}, true, "unreachable", "unreachable"},
      {{true, true, false, 12, false}, true, "connected", "connected"},
      {{true, true, false, 12, false}, false, "connected · plot paused", "connected, plot paused"},
  };
  // This view has no latency, so the refreshed line has no part for the median delay.
  LightningView v = viewWith({});
  for (const auto& c : cases) {
    EXPECT_EQ(classicFeedValue(c.feed, c.live), c.classic);
    EXPECT_EQ(refreshFeedLine(c.feed, v, c.live),
              std::string("GOES-19 lightning mapper · ") + c.refreshedState + " · " + std::to_string(c.feed.flashCount) +
                  " flashes held");
  }
  v.latency = std::chrono::milliseconds(2150);
  // 2150 ms is expected as 2.1 and not 2.2, so a change in how the half is rounded shows up here.
  EXPECT_EQ(latencyValue(v), "2.1 s");
  EXPECT_EQ(refreshFeedLine({true, true, false, 4000, true}, v, true),
            "GOES-19 lightning mapper · connected · median delay 2.1 s · 4000 flashes held, capped");
  EXPECT_EQ(latencyValue(viewWith({})), "No Data");
}

TEST(LightningTexts, ProximityLabelsFollowTheShownSelection) {
  LightningView v = viewWith({fixAt(12.34, 250, 1min)});
  EXPECT_EQ(plotImageLabel(v, std::nullopt),
            "1 flash plotted around Oak Hill, with rings at 10, 20, 30 and 40 miles and the alarm range at 8 miles. "
            "Closest 12.3 miles west southwest.");
  // A selection can outlive its cell. When the cell is not in the view, the title and the count
  // fall back to all cells and every fix, so the plot is not shown as empty.
  EXPECT_EQ(proximityTitle(v, 4), "Proximity · all cells · 10 min") << "a cell not in the view";
  EXPECT_EQ(proximityTrailing(v, 4), "1 plotted") << "a cell not in the view shows every fix";
  EXPECT_EQ(proximityCaption(v), "Oak Hill at center · dot size by optical energy, brightness by age");
  EXPECT_EQ(proximityCaption(LightningView::empty(std::nullopt, kTextsNow, 10, 8)),
            "Home at center · dot size by optical energy, brightness by age");
  // The flag chooses the capital letter for text that stands by itself; it makes no difference to
  // an offset with miles.
  EXPECT_EQ(siteOffset(std::nullopt, false), "home");
  EXPECT_EQ(siteOffset(std::nullopt, true), "Home");
  // HvOffset takes the bearing first and the miles second, the reverse of FlashFix, so swapped
  // values would compile and only show up in the text.
  EXPECT_EQ(siteOffset(HvOffset{22.5, 12.44}, true), "12.4 mi NNE");
  EXPECT_EQ(siteBarOffset(HvOffset{225, 3.2}), "3.2 mi SW of home");
}

TEST(LightningTexts, ClassicFiguresAreSpokenFromTheirWords) {
  // A dash stands for no value and is spoken as none, with its unit dropped. A unit such as /min
  // follows the number directly, while mi or flashes gets a space.
  struct Case {
    const char *label, *value, *unit, *spoken;
  } cases[] = {
      {"Nearest", "3.2", "mi", "Nearest: 3.2 mi"},        {"Bearing", "WSW", "250°", "Bearing: WSW 250°"},
      {"Rate", "4", "/min", "Rate: 4/min"},               {"Inside 10 mi", "0", "flashes", "Inside 10 mi: 0 flashes"},
      {"Nearest", "–", "mi", "Nearest: none"},            {"Bearing", "–", "", "Bearing: none"},
  };
  for (const auto& c : cases) EXPECT_EQ(figureSpoken(c.label, c.value, c.unit), c.spoken);

  auto v = viewWith({fixAt(4.26, 225, 42s, 2.4e-15), fixAt(12, 90, 3min)});
  v.rings[0].count = 1;
  // The 30 bins share 10 minutes, 20 seconds each, so 3 flashes in one bin are a peak of 9 a
  // minute. The total of 2 comes from the fixes, which is why the two figures need not agree in
  // this view.
  v.rateBins[29] = 3;
  v.energyBins = {0, 2, 5, 1, 0, 0};
  EXPECT_EQ(nearestSpoken(v), "Nearest flash: 4.3 mi, SW 225° · 42 s ago · 2.4 fJ");
  EXPECT_EQ(rateSpoken(v), "Rate: 1 flash a minute");
  EXPECT_EQ(bandSpoken(v.rings[0]), "Within 8 mi: 1");
  EXPECT_EQ(classicRateChartSpoken(v), "Flash rate over the last 10 minutes: 2 flashes in all, peak 9 a minute.");
  EXPECT_EQ(classicEnergyChartSpoken(v),
            "Optical energy of the flashes in the window, in six buckets from 1 to 320 femtojoules: 0, 2, 5, 1, 0, 0.");
  // With no nearest flash the sentence says so and does not read out an empty distance and
  // bearing.
  EXPECT_EQ(nearestSpoken(viewWith({})), "Nearest flash: none in this window.");
}

}  // namespace
}  // namespace hv
