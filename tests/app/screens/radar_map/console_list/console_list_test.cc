// The map's console list in real windows of both looks, over a console fed by a loopback
// backend: its notes and footers, the storm half's cap and order, the badges and the source row,
// and rows that are updated in place.
#include <gtest/gtest.h>
#include <gtkmm/adjustment.h>

#include "app/models/alerts/alert_hazards.h"
#include "app/screens/radar_map/map_overlays.h"
#include "tests/app/screens/radar_map/console_list/list_world.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/wrap.h"

namespace hv {
namespace {

using testing::ListWindow;
using testing::ListWorld;
using testing::pump;

// Loads a `ListWorld` with made-up alerts and storm cells, then compares what the console list
// says and draws with what that data calls for. The `ConsoleListWords` tests call the text and
// plan functions directly, while the `ConsoleList` tests open a `ListWindow` on the world's
// console and find widgets by key. Changes to the world's data reach the console through `load`,
// and a window needs `settle` before its texts or pixels are read again. Most window tests run
// once per entry of `kLooks`, since wording and layout differ between the looks.
struct LookCase {
  bool classic;
  const char* name;
};
const LookCase kLooks[] = {{true, "classic"}, {false, "refreshed"}};

// Hazard types that none of the test alerts (tornado, severe thunderstorm, flood, other) has.
std::vector<std::string> unusedHazards(int n) {
  // Gives the first `n` unused keys in the order of `hvHazardKeys`, so the same `n` picks the same
  // types each time. It gives fewer if the list runs out.
  std::vector<std::string> out;
  // The keys come from the same function that sorts alerts into types, with a phenomenon code
  // where there is one and otherwise by event name. Hiding the returned types therefore leaves the
  // test alerts showing.
  const std::vector<std::string_view> used = {hvHazardKeyOf(std::string("TO"), "Tornado"),
                                              hvHazardKeyOf(std::string("SV"), "Severe Thunderstorm"),
                                              hvHazardKeyOf(std::string("FL"), "Flood"),
                                              hvHazardKeyOf(std::nullopt, "Test Alert"),
                                              hvHazardKeyOf(std::nullopt, "Special Weather Statement")};
  for (auto k : hvHazardKeys()) {
    // Tested before anything is added, so `n` = 0 gives an empty list, which the cases that hide
    // nothing rely on.
    if (int(out.size()) == n) break;
    if (std::find(used.begin(), used.end(), k) == used.end()) out.emplace_back(k);
  }
  return out;
}

// Without hover the wording changes from "Hover" to "Tap". A failed feed replaces the hint and is
// emphasised only where alerts are listed: the cells case also has `failed` set and still shows
// its ordinary hint.
TEST(ConsoleListWords, FooterByCaseInBothLooks) {
  struct Case {
    ListSource source;
    bool hover, failed;
    const char *classic, *refreshed;
    bool emphasised;
  } cases[] = {
      {ListSource::hazards, true, false, "Hover a row to highlight it on the map · click for the full CAP message",
       "Hover a row to highlight it on the map. Click for the alert.", false},
      {ListSource::both, false, false, "Tap a row for the full CAP message", "Tap a row for the alert.", false},
      {ListSource::cells, true, false, "Hover a cell to highlight it · click for its nowcast, track and cone",
       "Hover a cell to highlight it. Click for its nowcast, track and cone.", false},
      {ListSource::cells, false, true, "Tap a cell for its nowcast, track and cone",
       "Tap a cell for its nowcast, track and cone.", false},
      {ListSource::hazards, true, true,
       "The alert feed stopped answering; this list is the last set that reached the device.",
       "The alert feed stopped answering. This list is the last set that reached the device.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.classic);
    EXPECT_EQ(listFooter(true, c.source, c.hover, c.failed).text, c.classic);
    EXPECT_EQ(listFooter(false, c.source, c.hover, c.failed).text, c.refreshed);
    EXPECT_EQ(listFooter(false, c.source, c.hover, c.failed).emphasised, c.emphasised);
  }
  // Failing before any alerts came: there is no last set to speak of.
  EXPECT_EQ(listFooter(true, ListSource::hazards, true, true, false).text,
            "The alert feed is not answering; no alerts have reached the device yet.");
  // The last argument says whether alerts ever arrived. When false, the text must not mention a
  // last set, and a list of cells alone still ignores the alert feed altogether.
  EXPECT_EQ(listFooter(false, ListSource::both, false, true, false).text,
            "The alert feed is not answering. No alerts have reached the device yet.");
  EXPECT_EQ(listFooter(false, ListSource::cells, false, true, false).text, "Tap a cell for its nowcast, track and cone.");
}

TEST(ConsoleListWords, StormRowTexts) {
  const tk::TimePoint now = std::chrono::sys_days{std::chrono::year{2025} / 5 / 7} + std::chrono::hours(21);
  HvStormCell c;
  c.stormId = 42;
  // Chances are rounded to whole percents: 72.6 reads 73% and 12.2 reads 12%.
  c.probSevere = 72.6;
  c.probTor = 12.2;
  // 25 minutes 40 seconds reads "25 min", so the tracked time is cut to whole minutes and not
  // rounded up to 26.
  c.firstSeen = now - std::chrono::seconds(25 * 60 + 40);
  auto t = stormRowTexts(c, now, HvUnitSystem::us, false);
  EXPECT_EQ(t.title, "Storm cell 42");
  EXPECT_EQ(t.severe, "73%");
  EXPECT_EQ(t.below, "severe, 12% tornado");
  EXPECT_EQ(t.second, "motion not yet fitted · tracked 25 min");
  EXPECT_EQ(stormRowTexts(c, now, HvUnitSystem::us, true).tor, "12% tor");

  c.probSevere.reset();
  // A chance of zero and a missing one are treated differently. Zero tornado chance drops its
  // words, leaving just "severe", whereas a missing severe chance is said aloud, as "No data" or,
  // in the other form, "--".
  c.probTor = 0;
  c.firstSeen.reset();
  // Speed and bearing are both set, so a motion label exists and can be dereferenced below. With
  // no first sighting, the second line is that label and nothing more.
  c.speedKmh = 40, c.bearingDeg = 45;
  t = stormRowTexts(c, now, HvUnitSystem::us, false);
  EXPECT_EQ(t.severe, "No data");
  EXPECT_EQ(t.below, "severe");
  EXPECT_EQ(stormRowTexts(c, now, HvUnitSystem::us, true).severe, "--");
  EXPECT_TRUE(stormRowTexts(c, now, HvUnitSystem::us, true).tor.empty());
  EXPECT_EQ(t.second, *stormMotionLabel(c, HvUnitSystem::us));
}

TEST(ConsoleListWords, IssuedPartReadsJustNowInItsFirstMinute) {
  const tk::TimePoint now = std::chrono::sys_days{std::chrono::year{2025} / 5 / 7} + std::chrono::hours(21);
  HvAlert a;
  a.office = "NWS Wichita KS";
  a.expires = now + std::chrono::hours(1);
  // Forty seconds is under a minute, so the age reads "just now". That phrase must not get the
  // "ago" that minute counts take, hence the check for "now ago".
  a.issued = now - std::chrono::seconds(40);
  const AlertClock utc{HvTimeZone::utc(), true};
  const std::string meta = alertRowMeta(a, now, utc);
  EXPECT_NE(meta.find(" · NWS Wichita KS · issued just now"), std::string::npos) << meta;
  EXPECT_EQ(meta.find("now ago"), std::string::npos);
  a.issued = now - std::chrono::minutes(12);
  EXPECT_NE(alertRowMeta(a, now, utc).find("issued 12m ago"), std::string::npos);
  a.issued.reset();
  EXPECT_EQ(alertRowMeta(a, now, utc).find("issued"), std::string::npos);
  // An empty office has to take its separator with it. Comparing the whole line, not a part of it,
  // would show a doubled or dangling " · ".
  a.office.clear();
  a.issued = now - std::chrono::minutes(5);
  EXPECT_EQ(alertRowMeta(a, now, utc), alertsUntilShort(a, now, utc) + " · issued 5m ago");
}

TEST(ConsoleListWords, StormCapAndFlippedOrder) {
  // Either side of the cap of 120, and well past it: 120 cells fit exactly and carry no note, 121
  // is the first count that is cut, and 300 shows that the note gives the real total.
  for (int n : {120, 121, 300}) {
    SCOPED_TRACE(n);
    ListWorld world;
    world.storms = testing::cells(n);
    world.console->selectSource(ListSource::cells);
    world.load();
    const StormListPlan plan = stormListPlan(world.console->storms(), false);
    const StormListPlan flipped = stormListPlan(world.console->storms(), true);
    ASSERT_EQ(plan.rows.size(), 120u);
    // The most severe first: the highest ids.
    EXPECT_EQ(plan.rows.front().stormId, n);
    // 120 rows counted down from `n` end at `n` - 119: 121 cells give ids 121 to 2, and 300 give
    // 300 to 181.
    EXPECT_EQ(plan.rows.back().stormId, n - 119);
    // Flipped: the same 120, least severe first.
    ASSERT_EQ(flipped.rows.size(), 120u);
    // The cap is applied before the order is flipped. Flipping first would keep the 120 least
    // severe, so 121 cells would start at id 1 instead of 2.
    for (std::size_t i = 0; i < 120; ++i) EXPECT_EQ(flipped.rows[i].stormId, plan.rows[119 - i].stormId);
    if (n == 120) {
      EXPECT_FALSE(plan.cut);
    } else {
      EXPECT_EQ(*plan.cut, "Showing the 120 most severe of " + std::to_string(n) +
                               " cells in this view. Zoom in for the rest.");
      // The note still says "most severe" when flipped, because the set of rows is the same and
      // only their order changed.
      EXPECT_EQ(flipped.cut, plan.cut);
    }
  }
}

TEST(ConsoleListWords, HazardTypesText) {
  ListWorld world;
  world.addAlert(1, "Tornado Warning", "W");
  world.addAlert(2, "Flood Advisory", "Y");
  world.addAlert(3, "Special Weather Statement", "S");
  world.load();
  EXPECT_EQ(hazardTypesText(*world.console, false), "Choose which alert types to show");
  auto& filter = world.console->typeFilter();
  // Leaves out the advisory and the statement, which are the two alerts counted as hidden here.
  filter.setKinds({AlertKind::warning, AlertKind::watch});
  // Brings the types down from 73 to 70. None of the three alerts is of these types, so the hidden
  // count stays at 2.
  filter.setHazards(unusedHazards(3), false);
  ASSERT_EQ(world.console->hiddenInView(), 2);
  EXPECT_EQ(hazardTypesText(*world.console, false), "Hazard types: Warnings and watches, 70 of 73 types, 2 hidden here");
  // The other form drops the "Hazard types:" lead and ends with a hint to tap.
  EXPECT_EQ(hazardTypesText(*world.console, true), "Warnings and watches, 70 of 73 types, 2 hidden here. Tap to change.");
}

// ---- In a window ----

TEST(ConsoleList, LoadingAndTheFourEmptyNotesInBothLooks) {
  // Each significance adds one "Test Alert", and the kinds and hidden types set the filter. With
  // no kind selected the note says that first, even though an alert is in view. The "W" and "W",
  // "Y" cases differ in number to check "1 other alert is" against "2 other alerts are".
  struct Case {
    std::vector<const char*> significances;
    std::vector<AlertKind> kinds;
    int hiddenTypes;
    const char* note;
  } cases[] = {
      {{}, {AlertKind::warning, AlertKind::watch, AlertKind::advisory, AlertKind::statement}, 0,
       "No active alerts in this view. Pan or zoom out to find some."},
      {{"W"}, {}, 0, "No alert kind is selected, so nothing can show. Pick one above."},
      {{"W"}, {AlertKind::watch}, 0, "Nothing here matches the alert types you have picked. 1 other alert is in this view."},
      {{"W", "Y"}, {AlertKind::watch}, 0,
       "Nothing here matches the alert types you have picked. 2 other alerts are in this view."},
      {{}, {AlertKind::warning, AlertKind::watch, AlertKind::advisory, AlertKind::statement}, 3,
       "No alerts of these types in this view. Pan or zoom out to find some."},
  };
  for (const auto& look : kLooks) {
    SCOPED_TRACE(look.name);
    ListWorld world;
    ListWindow win(world, look.classic);
    // The window is opened before the first load, the only time at which the list should say it is
    // loading.
    EXPECT_TRUE(win.shows("Loading alerts…"));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.note);
      // One world and window serve all the cases, so the alerts of the case before are removed
      // first.
      world.alerts["features"] = nlohmann::json::array();
      int id = 1;
      for (const char* sig : c.significances) world.addAlert(id++, "Test Alert", sig);
      // Clears the types hidden by an earlier case; setting the kinds alone is not relied on for
      // that.
      world.console->typeFilter().reset();
      world.console->typeFilter().setKinds(c.kinds);
      world.console->typeFilter().setHazards(unusedHazards(c.hiddenTypes), false);
      world.load();
      win.settle();
      // The note is the first text in the list, and the check below makes sure that no alert row
      // stands with it.
      EXPECT_EQ(win.texts().front(), c.note);
      EXPECT_TRUE(tk::findAllWithKeyPrefix(*win.window, "map-alert-row-").empty());
    }
    // The classic hints under the rows are a step quieter than the notes among them.
    auto* footer = dynamic_cast<tk::Text*>(tk::findByKey(*win.window, "map-list-footer"));
    ASSERT_NE(footer, nullptr);
    if (look.classic) {
      EXPECT_TRUE(footer->style().color == HvColors::neutral600());
    }
  }
}

// A first start with the alert feed down: the list says it could not be reached instead of
// loading for ever, and neither it nor its footer speaks of a set that never came; once the feed
// answers, the list is the usual one.
TEST(ConsoleList, AFeedThatNeverAnsweredIsSaidSoNotLoadingForEver) {
  for (const auto& look : kLooks) {
    SCOPED_TRACE(look.name);
    ListWorld world;
    // Set before the first load, so the console has never had an answer, which is a different
    // state from a feed that stops after it has delivered.
    world.alertStatus = 503;
    ListWindow win(world, look.classic);
    world.load();
    win.settle();
    EXPECT_EQ(win.texts().front(), "Could not reach the alert feed. Retrying on the next refresh.");
    EXPECT_FALSE(win.shows("Loading alerts…"));
    auto* footer = dynamic_cast<tk::Text*>(tk::findByKey(*win.window, "map-list-footer"));
    ASSERT_NE(footer, nullptr);
    // The search text starts at the "o" so that it fits both "no alerts" in the classic sentence
    // and "No alerts" in the refreshed one.
    EXPECT_NE(footer->text().find("o alerts have reached the device yet."), std::string::npos) << footer->text();
    // The pill takes its words from the same loaded and stale flags, so it has to agree with the
    // list: "unavailable" here, and "No active alerts" only after a real answer.
    EXPECT_EQ(alertPillTitle(world.console->alertsLoaded(), world.console->alertsStale()), "Alerts unavailable");
    EXPECT_EQ(alertPillSubtitle(world.console->alertsLoaded(), true, world.console->alertsStale()),
              "Could not reach the alert feed");

    world.alertStatus = 200;
    world.load();
    win.settle();
    EXPECT_EQ(win.texts().front(), "No active alerts in this view. Pan or zoom out to find some.");
    // Read through the pointer found before the reload, so the footer has to be updated in place
    // and not replaced.
    EXPECT_EQ(footer->text().find("not answering"), std::string::npos) << footer->text();
    EXPECT_EQ(alertPillTitle(world.console->alertsLoaded(), world.console->alertsStale()), "No active alerts");
  }
}

TEST(ConsoleList, BothSourcesWithStormServiceDown) {
  for (const auto& look : kLooks) {
    SCOPED_TRACE(look.name);
    ListWorld world;
    world.stormStatus = 500;
    world.console->selectSource(ListSource::both);
    world.load();
    ListWindow win(world, look.classic);
    const auto texts = win.texts();
    // The full list of texts is compared, so a failing storm service may change only its own half.
    // The alert half keeps its empty note, and the footer keeps its ordinary hint because the
    // alert feed did answer.
    const std::vector<std::string> want = {
        "No active alerts in this view. Pan or zoom out to find some.", "STORM CELLS",
        "Could not reach the storm-cell service. Retrying on the next refresh.",
        look.classic ? "Hover a row to highlight it on the map · click for the full CAP message"
                     : "Hover a row to highlight it on the map. Click for the alert."};
    EXPECT_EQ(texts, want);
  }
}

TEST(ConsoleList, StormRowsCappedAndFlippedInTheWindow) {
  for (const auto& look : kLooks) {
    SCOPED_TRACE(look.name);
    ListWorld world;
    world.storms = testing::cells(121);
    world.console->selectSource(ListSource::cells);
    world.load();
    ListWindow win(world, look.classic);
    // 121 cells are one more than the cap, so exactly one cell, the least severe, has no row.
    EXPECT_EQ(tk::findAllWithKeyPrefix(*win.window, "map-storm-row-").size(), 120u);
    EXPECT_EQ(win.texts().back(), look.classic ? "Hover a cell to highlight it · click for its nowcast, track and cone"
                                               : "Hover a cell to highlight it. Click for its nowcast, track and cone.");
    const auto texts = win.texts();
    // The note about the cap stands after the rows and before the footer, so it is the last text
    // but one.
    EXPECT_EQ(texts[texts.size() - 2], "Showing the 120 most severe of 121 cells in this view. Zoom in for the rest.");
    EXPECT_EQ(texts.front(), "Storm cell 121");
    world.console->toggleSort();
    win.settle();
    const auto flipped = win.texts();
    // Id 1 was cut, so the least severe row left is cell 2. Flipping must not bring the cut cell
    // back.
    EXPECT_EQ(flipped.front(), "Storm cell 2");
    EXPECT_EQ(flipped[flipped.size() - 2], texts[texts.size() - 2]);
    // The source row counts the scan's cells.
    EXPECT_NE(win.byKey("map-source-cells"), nullptr);
    // The count is 121, the whole scan, and not the 120 rows shown. The classic button holds it in
    // a text of its own, the refreshed one in a single text after two spaces.
    const auto sourceTexts = win.texts(win.byKey("map-source-cells"));
    if (look.classic) {
      EXPECT_EQ(sourceTexts, (std::vector<std::string>{"Cells", " 121"}));
    } else {
      EXPECT_NE(std::find(sourceTexts.begin(), sourceTexts.end(), "Cells  121"), sourceTexts.end());
    }
  }
}

// A storm row in the widths the layouts give the list (the wide panel's 340, a 400-px phone): the
// motion line ends, cut if it must be, 12 px before the chances begin, and nothing is drawn between.
TEST(ConsoleList, AStormRowsMotionEndsBeforeItsChancesBegin) {
  struct Width {
    int px;
    bool compact;
  };
  for (const auto& look : kLooks) {
    for (const Width width : {Width{340, false}, Width{400, true}}) {
      SCOPED_TRACE(std::string(look.name) + " " + std::to_string(width.px));
      ListWorld world;
      auto cell = testing::cellFeature(7, 56, 56, 45);
      // 67.5° is three steps of 22.5° clockwise from north (NNE, NE, ENE), which gives the "ENE"
      // looked for below.
      cell["properties"]["bearing_deg"] = 67.5;
      cell["properties"]["first_seen"] = testing::iso(world.clock.now() - std::chrono::minutes(34));
      world.storms = {{"type", "FeatureCollection"}, {"feed_age_seconds", 60}, {"features", {cell}}};
      world.console->selectSource(ListSource::cells);
      world.load();
      ListWindow win(world, look.classic, width.compact, width.px);
      Gtk::Widget* row = win.byKey("map-storm-row-7");
      ASSERT_NE(row, nullptr);
      // Finds a visible text in the row and returns its box in window coordinates, or nothing if
      // no text matches. The walk does not stop at a match, so a later one wins; each predicate
      // has to fit one text only.
      auto boxOf = [&](const std::function<bool(const std::string&)>& match) {
        std::optional<Gdk::Rectangle> found;
        std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
          if (auto* t = dynamic_cast<tk::Text*>(&w); t && t->get_visible() && match(t->text())) {
            int x = 0, y = 0;
            t->translate_coordinates(*win.window, 0, 0, x, y);
            found = Gdk::Rectangle(x, y, t->get_allocated_width(), t->get_allocated_height());
          }
          if (auto* c = dynamic_cast<Gtk::Container*>(&w))
            for (auto* ch : c->get_children()) walk(*ch);
        };
        walk(*row);
        return found;
      };
      const auto motion = boxOf([](const std::string& t) { return t.find("ENE at 28 mph") != std::string::npos; });
      const auto chance = boxOf([](const std::string& t) { return t == "56%"; });
      const auto under = boxOf([](const std::string& t) { return t.find("severe") == 0; });
      ASSERT_TRUE(motion && chance && under);
      // The percentage and the words under it can start at different places, so the gap is
      // measured to whichever begins further left.
      const int chancesStart = std::min(chance->get_x(), under->get_x());
      EXPECT_GE(chancesStart - (motion->get_x() + motion->get_width()), 12);
      const auto shot = win.snap();
      // Taken just past the end of the motion text, as the colour the rest of the gap must have.
      const tk::Color ground = shot.at(motion->get_x() + motion->get_width() + 1, motion->get_y() + 1);
      for (int x = motion->get_x() + motion->get_width(); x < chancesStart; ++x) {
        // Each pixel between the two texts is compared over the full height of the motion line, so
        // overflowing glyphs would show even where the allocated boxes stay apart.
        for (int y = motion->get_y(); y < motion->get_y() + motion->get_height(); ++y)
          ASSERT_TRUE(testing::near(shot.at(x, y), ground, 2)) << x << "," << y;
      }
    }
  }
}

TEST(ConsoleList, HoverTouchesTwoRowsAndPhoneRowsNeverHover) {
  for (const auto& look : kLooks) {
    SCOPED_TRACE(look.name);
    ListWorld world;
    for (int i = 1; i <= 30; ++i) world.addAlert(i, "Severe Thunderstorm Warning", "W");
    world.load();
    {
      ListWindow win(world, look.classic);
      ConsoleList& list = win.list();
      // Kept to show that hovering makes no rows: the count must be the same afterwards, and row 7
      // must still be the same widget.
      const int made = list.rowsMade();
      ASSERT_EQ(made, 30);
      Gtk::Widget* row = win.byKey("map-alert-row-7");
      ASSERT_NE(row, nullptr);
      // Wherever the server's pointer happens to rest, start from no hover.
      world.console->hoverAlert(std::nullopt);
      win.settle();
      win.cross(*row, true);
      EXPECT_EQ(world.console->hoveredAlertId(), 7);
      // Only the row that lights up is touched, since nothing was hovered before.
      EXPECT_EQ(list.rowsTouched(), 1);
      world.console->hoverAlert(9);
      win.settle();
      // Moving the hover from 7 to 9 touches the row that goes dark and the one that lights up.
      // The count covers the latest update, otherwise it would have reached 3.
      EXPECT_EQ(list.rowsTouched(), 2);
      EXPECT_EQ(list.rowsMade(), made);
      EXPECT_EQ(win.byKey("map-alert-row-7"), row);
      // Leaving the row that is hovered clears the hover, even though row 9 got it from the
      // console and not from the pointer.
      win.cross(*win.byKey("map-alert-row-9"), false);
      EXPECT_EQ(world.console->hoveredAlertId(), std::nullopt);
      // A tap opens the alert.
      win.click("map-alert-row-2");
      ASSERT_TRUE(world.console->selectedAlert());
      EXPECT_EQ(world.console->selectedAlert()->id, 2);
    }
    // The same enter event on a compact list must leave the console without a hover, and the
    // footer says "Tap" to match.
    ListWindow phone(world, look.classic, true, 400, 800);
    phone.cross(*phone.byKey("map-alert-row-3"), true);
    EXPECT_EQ(world.console->hoveredAlertId(), std::nullopt);
    EXPECT_EQ(phone.texts().back(), look.classic ? "Tap a row for the full CAP message" : "Tap a row for the alert.");
  }
}

// The minute turns: the rows in view read their new times at once, rows far below only once they
// scroll near; no row is made again, and a row whose texts kept their size is not laid out again.
TEST(ConsoleList, AMinuteTickRewritesTheTimesInViewWithoutLayingRowsOut) {
  for (const auto& look : kLooks) {
    SCOPED_TRACE(look.name);
    ListWorld world;
    // Forty alerts 15 minutes old: the tick turns each "15" into "16".
    for (int i = 1; i <= 40; ++i)
      world.addAlert(i, "Severe Thunderstorm Warning", "W", world.clock.now() - std::chrono::minutes(15));
    world.load();
    ListWindow win(world, look.classic);
    ConsoleList& list = win.list();
    const int made = list.rowsMade();
    ASSERT_EQ(made, 40);
    auto reads = [&](std::int64_t id, const char* part) {
      for (const auto& t : win.texts(win.byKey("map-alert-row-" + std::to_string(id))))
        if (t.find(part) != std::string::npos) return true;
      return false;
    };
    const char* before = look.classic ? "15m" : "issued 15m ago";
    const char* after = look.classic ? "16m" : "issued 16m ago";
    // The rows stand in the console's order: the first at the top, the last far below.
    const std::int64_t first = world.console->ranked().front().id, last = world.console->ranked().back().id;
    ASSERT_TRUE(reads(first, before));
    ASSERT_TRUE(reads(last, before));

    // Each row's texts with their sizes, and how often each row is laid out.
    struct Watched {
      Gtk::Widget* row;
      // Natural widths from before the tick, to be measured again afterwards to tell which rows
      // changed size.
      std::vector<std::pair<tk::Text*, int>> widths;
      int allocations = 0;
    };
    std::vector<Watched> rows;
    for (int id = 1; id <= 40; ++id) {
      Watched w{win.byKey("map-alert-row-" + std::to_string(id)), {}, 0};
      ASSERT_NE(w.row, nullptr);
      std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& x) {
        if (auto* t = dynamic_cast<tk::Text*>(&x)) {
          int min = 0, nat = 0;
          t->get_preferred_width(min, nat);
          w.widths.emplace_back(t, nat);
        }
        if (auto* c = dynamic_cast<Gtk::Container*>(&x))
          for (auto* ch : c->get_children()) walk(*ch);
      };
      walk(*w.row);
      rows.push_back(std::move(w));
    }
    std::vector<sigc::connection> counting;
    // The handlers keep references to the elements of `rows`, so they are connected only once the
    // vector is complete; adding to it later could move the elements away from under them.
    for (auto& w : rows)
      counting.push_back(w.row->signal_size_allocate().connect([&w](Gtk::Allocation&) { ++w.allocations; }));

    world.clock.advance(std::chrono::minutes(1));
    // Advancing the manual clock moves the time, and this notification makes the list look at it
    // again.
    world.console->notifyListeners();
    // Checked before `settle`, so the rows in view must be rewritten during the notification
    // itself, and a count under 40 shows that the others were put off.
    EXPECT_GT(list.rowsTouched(), 0);
    EXPECT_LT(list.rowsTouched(), 40) << "rows far out of view wait";
    win.settle();
    // Stops counting before the scroll further down, which may lay rows out for other reasons, and
    // while the counters still exist.
    for (auto& c : counting) c.disconnect();

    EXPECT_EQ(list.rowsMade(), made);
    EXPECT_TRUE(reads(first, after));
    EXPECT_TRUE(reads(last, before)) << "the last row waits until it comes near";
    int kept = 0;
    for (auto& w : rows) {
      bool sameSize = true;
      for (auto& [t, width] : w.widths) {
        int min = 0, nat = 0;
        t->get_preferred_width(min, nat);
        sameSize = sameSize && nat == width;
      }
      // Only rows whose texts all kept their width are held to no new layout. A text that became
      // wider or narrower may well need one.
      if (!sameSize) continue;
      ++kept;
      EXPECT_EQ(w.allocations, 0) << tk::semanticsOf(*w.row)->key << " kept its size but was laid out again";
    }
    // The classic age has tabular figures: every row keeps its size there.
    if (look.classic) {
      EXPECT_EQ(kept, 40);
    }

    // Scrolled to the end, the last row catches up.
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(list.get_children().front());
    ASSERT_NE(scroller, nullptr);
    auto adj = scroller->get_vadjustment();
    // The furthest the list can scroll is the content height less the visible height: 3000 with a
    // page of 600 would give 2400.
    adj->set_value(adj->get_upper() - adj->get_page_size());
    win.settle();
    EXPECT_TRUE(reads(last, after));
    // The late rewrite also happens in the existing rows.
    EXPECT_EQ(list.rowsMade(), made);
  }
}

TEST(ConsoleList, RefreshedRowReadsIssuedJustNow) {
  ListWorld world;
  // Twenty seconds old, inside the first minute, to check that the row in the window uses the
  // "just now" wording too.
  world.addAlert(5, "Tornado Warning", "W", world.clock.now() - std::chrono::seconds(20));
  world.load();
  ListWindow win(world, false);
  bool found = false;
  for (const auto& t : win.texts(win.byKey("map-alert-row-5"))) found |= t.find("issued just now") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST(ConsoleList, BadgeTapShowsOneKindThenResets) {
  for (const auto& look : kLooks) {
    SCOPED_TRACE(look.name);
    ListWorld world;
    world.addAlert(1, "Tornado Warning", "W");
    world.addAlert(2, "Severe Thunderstorm Watch", "A");
    world.load();
    // Hides one type that neither alert has. The list looks the same, but it leaves something for
    // the second tap to reset.
    world.console->typeFilter().setHazards(unusedHazards(1), false);
    ListWindow win(world, look.classic);
    win.click("map-badge-warning");
    EXPECT_TRUE(world.console->badgeActive(AlertKind::warning));
    EXPECT_EQ(world.console->ranked().size(), 1u);
    // The first tap changes only the kinds, so the type hidden earlier is still hidden.
    EXPECT_EQ(world.console->typeFilter().hiddenHazards().size(), 1u);
    EXPECT_EQ(tk::semanticsOf(*win.byKey("map-badge-warning"))->selected, true);
    // The second tap resets the whole filter. It brings back all four kinds and also clears the
    // type that was hidden before the first tap.
    win.click("map-badge-warning");
    EXPECT_FALSE(world.console->badgeActive(AlertKind::warning));
    EXPECT_EQ(world.console->typeFilter().shownKinds().size(), 4u);
    EXPECT_TRUE(world.console->typeFilter().hiddenHazards().empty());
    EXPECT_EQ(world.console->ranked().size(), 2u);
  }
}

TEST(ConsoleList, ClassicZeroBadgeIsDimmedUnlessActive) {
  ListWorld world;
  world.addAlert(1, "Tornado Warning", "W");
  world.load();
  ListWindow win(world, true);
  // Gives two colours at the badge's mid-height: the stripe 2 px inside its left edge, and the
  // ground 3 px outside it. Each call takes a new snapshot, so it can be used again after the
  // badge has changed.
  auto stripeOf = [&](const char* key) {
    Gtk::Widget* b = win.byKey(key);
    int x = 0, y = 0;
    b->translate_coordinates(*win.window, 0, 0, x, y);
    const auto shot = win.snap();
    return std::pair{shot.at(x + 2, y + b->get_allocated_height() / 2), shot.at(x - 3, y + b->get_allocated_height() / 2)};
  };
  // The warning badge counts one: its stripe at full strength.
  const auto [warn, warnGround] = stripeOf("map-badge-warning");
  EXPECT_TRUE(testing::near(warn, Color(HvSignificance::warningRed), 3));
  // The watch badge counts none: 45 % over the ground beside it.
  const auto [watch, ground] = stripeOf("map-badge-watch");
  // Works out the blend for one colour channel: 200 over a ground of 20 gives 0.45 × 200 + 0.55 ×
  // 20 = 101.
  auto mix = [](int a, int b) { return int(std::lround(0.45 * a + 0.55 * b)); };
  const Color orange(HvSignificance::watchOrange);
  // The tolerance of 4 leaves room for rounding in the blend. The stripe at full strength would
  // pass only if the ground were nearly the same orange.
  EXPECT_TRUE(testing::near(watch, Color::fromArgb(255, mix(orange.r(), ground.r()), mix(orange.g(), ground.g()),
                                                   mix(orange.b(), ground.b())),
                            4));
  // Active, it is drawn in full although it counts none.
  world.console->applyBadge(AlertKind::watch);
  win.settle();
  const auto [active, ground2] = stripeOf("map-badge-watch");
  EXPECT_TRUE(testing::near(active, orange, 3));
}

TEST(ConsoleList, SourceRowKeysAndHazardTypesCallback) {
  for (const auto& look : kLooks) {
    SCOPED_TRACE(look.name);
    ListWorld world;
    world.load();
    int opened = 0;
    ListWindow win(world, look.classic, false, 340, 720, {.openHazardTypes = [&] { ++opened; }});
    win.click("map-hazard-types");
    EXPECT_EQ(opened, 1);
    if (!look.classic) {
      // The row is wider than the panel: one row beside the sources, scrolled across to show its
      // end whole inside the panel.
      Gtk::Widget* sort = win.byKey("map-sort");
      int x = 0, y = 0, hx = 0, hy = 0;
      sort->translate_coordinates(*win.window, 0, 0, x, y);
      win.byKey("map-source-hazards")->translate_coordinates(*win.window, 0, 0, hx, hy);
      // Makes sure the button really starts out of sight, since otherwise the reveal below would
      // prove nothing.
      EXPECT_GT(x + sort->get_allocated_width(), 340) << "past the panel's edge at first";
      // Equal vertical centres show that the button did not wrap onto a second line.
      EXPECT_EQ(y + sort->get_allocated_height() / 2, hy + win.byKey("map-source-hazards")->get_allocated_height() / 2);
      tk::SidewaysRow* row = nullptr;
      // Climbs from the button to the nearest sideways row around it, the one that has to scroll.
      for (Gtk::Widget* p = sort->get_parent(); p && !row; p = p->get_parent()) row = dynamic_cast<tk::SidewaysRow*>(p);
      ASSERT_NE(row, nullptr);
      row->reveal(*sort);
      win.settle();
      sort->translate_coordinates(*win.window, 0, 0, x, y);
      // Both ends are checked, so the button must be whole inside the 340 px and not scrolled past
      // the left edge.
      EXPECT_GE(x, 0);
      EXPECT_LE(x + sort->get_allocated_width(), 340);
    } else {
      // Where the segments and the buttons share a line, its ends are pushed apart: the
      // segments at the left margin, the sort button at the right one.
      ListWindow wide(world, true, false, 600, 720);
      Gtk::Widget* sort = wide.byKey("map-sort");
      int x = 0, y = 0, ax = 0, ay = 0;
      sort->translate_coordinates(*wide.window, 0, 0, x, y);
      wide.byKey("map-source-hazards")->translate_coordinates(*wide.window, 0, 0, ax, ay);
      // The 14 px margin at the right puts the button's end at 586 in a window of 600, give or
      // take 1.
      EXPECT_NEAR(x + sort->get_allocated_width(), 600 - 14, 1);
      EXPECT_NEAR(ax, 14 + 1, 1);
      // The button's top lies above the segments' bottom, so the two share a line.
      EXPECT_LT(y, ay + wide.byKey("map-source-hazards")->get_allocated_height());
    }
    win.click("map-sort");
    EXPECT_TRUE(world.console->sortReversed());
    win.click("map-source-both");
    EXPECT_EQ(world.console->listSource(), ListSource::both);
    // Choosing both sources also has to switch the storm cells on, not just change which source is
    // listed.
    EXPECT_TRUE(world.console->storms().enabled());
    EXPECT_EQ(tk::semanticsOf(*win.byKey("map-sort"))->label,
              look.classic ? "Least severe first. Tap to reverse." : "Least serious and farthest first. Tap to reverse.");
  }
}

// A panel narrower than the classic segments (counting 121 cells): the pill shrinks whole, its
// segments alike and its words drawn smaller inside them, and the panel gets no wider than the
// buttons beside it need. The refreshed row scrolls instead, and the panel keeps its width.
TEST(ConsoleList, ANarrowPanelShrinksTheSegmentsAndKeepsItsWidth) {
  for (const auto& look : kLooks) {
    SCOPED_TRACE(look.name);
    ListWorld world;
    world.storms = testing::cells(121);
    world.console->selectSource(ListSource::cells);
    world.load();
    ListWindow narrow(world, look.classic, false, 180, 600);
    // The width the window really got, which in the classic look may be more than the 180 asked
    // for, because the buttons need their room. The limits below are measured from it.
    const int width = narrow.window->get_allocated_width();
    if (!look.classic) {
      EXPECT_EQ(width, 180);
      continue;
    }
    // The same list with room to spare, to give each segment's full width for comparison.
    ListWindow wide(world, true, false, 600, 600);
    auto box = [](ListWindow& win, const char* key) {
      Gtk::Widget* w = win.byKey(key);
      int x = 0, y = 0;
      w->translate_coordinates(*win.window, 0, 0, x, y);
      return Gtk::Allocation(x, y, w->get_allocated_width(), w->get_allocated_height());
    };
    const auto fullEnd = box(wide, "map-source-both");
    // A precondition: at full size the segments would run past the narrow panel's 14 px margin, so
    // they do have to shrink.
    ASSERT_GT(fullEnd.get_x() + fullEnd.get_width(), width - 14) << "the whole pill would not fit";
    const auto both = box(narrow, "map-source-both");
    EXPECT_LE(both.get_x() + both.get_width(), width - 14 + 1);
    // Each segment gives up width; its padding stays, so the words shrink alike.
    double ratio = 0;
    for (const char* key : {"map-source-hazards", "map-source-cells", "map-source-both"}) {
      SCOPED_TRACE(key);
      // Takes off the 20 px of padding, which does not shrink, to compare the words alone.
      // Segments of 60 and 80 px would give 40 / 60, about 0.67, where the raw widths would give
      // 0.75.
      const double got = box(narrow, key).get_width() - 20, full = box(wide, key).get_width() - 20;
      EXPECT_LT(got, full);
      // The first segment sets the ratio, and the others must come within 0.1 of it, so that no
      // single segment gives up the width alone.
      if (ratio == 0) ratio = got / full;
      EXPECT_NEAR(got / full, ratio, 0.1);
    }
    // The chosen segment is filled to its edge, and the last one's word is drawn inside it.
    const auto cells = box(narrow, "map-source-cells");
    const auto shot = narrow.snap();
    EXPECT_TRUE(testing::near(shot.at(cells.get_x() + 3, cells.get_y() + cells.get_height() / 2),
                              HvColors::accent700(), 3));
    // The ground of the last segment, taken near its left edge before the word begins, to tell ink
    // from background.
    const tk::Color ground = shot.at(both.get_x() + 3, both.get_y() + both.get_height() / 2);
    int inked = 0;
    // Scans the segment's middle line, leaving 8 px free at each end, and counts pixels clearly
    // unlike the ground. A word that was clipped away or drawn outside the segment would leave
    // next to none.
    for (int x = both.get_x() + 8; x < both.get_x() + both.get_width() - 8; ++x)
      if (!testing::near(shot.at(x, both.get_y() + both.get_height() / 2), ground, 24)) ++inked;
    EXPECT_GT(inked, 2);
  }
}

}  // namespace
}  // namespace hv
