// The map's report button in the whole application against the in-process devserver, signed in
// as each of its spotter accounts: offered to the certified spotter, not to the lapsed one (the
// classic layer bar's round button; the refreshed portrait's "Send a report" pill).
#include "app/screens/radar_map/cards/spotter_report_button.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/support/atk_reading.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

struct ButtonCase {
  int w, h;
  bool classic;  // the classic layer bar, or the refreshed look's portrait button
  const char* key;
};

// A hail report of a few minutes ago near Des Moines.
HvSpotterDraft hailDraft(testing::AppWindow& win, const std::string& key) {
  HvSpotterDraft d;
  d.eventType = HvEventType::hail;
  d.occurredAt = win.world.clock.now() - std::chrono::minutes(5);
  d.submissionKey = key;
  d.eventPoint = HvLatLng{41.6, -93.6};
  return d;
}

// The classic layer bar's fixed group: "All layers" alone, or after the report button and 4 px.
void expectFixedGroup(testing::AppWindow& win, bool offered) {
  Gtk::Widget* all = tk::findByKey(win.window, "layer-bar/all");
  ASSERT_NE(all, nullptr);
  int width = all->get_allocated_width();
  if (offered) {
    Gtk::Widget* report = tk::findByKey(win.window, "spotter-report-button");
    ASSERT_NE(report, nullptr);
    width += report->get_allocated_width() + 4;
  }
  EXPECT_EQ(all->get_parent()->get_allocated_width(), width);
}

// The session has read the account's standing and type, so what the map offers is final. Asked
// before the window's first refresh moves the clock on: a standing read still under way then
// would run out of its time limit.
bool accountRead(testing::AppWindow& win) {
  const HvSpotterSession& spotter = win.app->state().spotter();
  return win.world.until([&] { return spotter.standing() && spotter.account() && !spotter.refreshing(); }, 30000);
}

TEST(SpotterReportButtonApp, OfferedToTheCertifiedSpotterAndNotToTheLapsedOne) {
  const ButtonCase cases[] = {{1280, 720, true, "spotter-report-button"}, {400, 800, false, "map-report"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.classic ? "classic " : "refreshed ") + std::to_string(c.w) + "x" + std::to_string(c.h));
    {
      testing::AppWindow win(c.w, c.h, c.classic, {.account = 4242});
      ASSERT_TRUE(accountRead(win));
      ASSERT_TRUE(win.ready());
      EXPECT_TRUE(win.app->state().spotter().mayFileOwn());
      ASSERT_TRUE(win.placed(c.key));
      if (c.classic) expectFixedGroup(win, true);
      // Its tap runs the report flow: the way of filing (or the wizard itself) opens.
      win.dismissArrivals();
      testing::clickCentre(win.window, *tk::findByKey(win.window, c.key));
      EXPECT_TRUE(win.world.until(
          [&] {
            return tk::findByKey(win.window, "spotter-sheet") || tk::findByKey(win.window, "spotter-report-screen");
          },
          30000));
    }
    {
      testing::AppWindow win(c.w, c.h, c.classic, {.account = 4343});
      ASSERT_TRUE(accountRead(win));
      ASSERT_TRUE(win.ready());
      HvSpotterSession& spotter = win.app->state().spotter();
      EXPECT_TRUE(win.app->state().auth().signedIn());
      EXPECT_FALSE(spotter.mayOffer());
      // The same wait as the certified account's: the map laid out after the account was read.
      win.world.until([] { return false; }, 500);
      EXPECT_EQ(tk::findByKey(win.window, c.key), nullptr);
      if (c.classic) expectFixedGroup(win, false);
      // One refusal in the outbox is reason enough to offer it again.
      auto filed = tk::runUntilDone(spotter.file(hailDraft(win, "lapsed-1")));
      EXPECT_TRUE(filed.standingRefused());
      EXPECT_TRUE(win.placed(c.key));
    }
  }
}

// Screen readers are told which of the classic bar's layer buttons show: one scrolled to a
// sliver at the end of the strip, under the pinned report button, is as hidden as those past it,
// as the bar's own count of what it hides has it; those in the strip show.
TEST(SpotterReportButtonApp, LayerButtonsCutAtTheStripsEndUnderTheReportButtonAreNotShowing) {
  testing::AppWindow win(400, 800, true, {.account = 4242});
  ASSERT_TRUE(accountRead(win));
  ASSERT_TRUE(win.ready());
  ASSERT_TRUE(win.placed("spotter-report-button"));
  win.dismissArrivals();
  Gtk::ScrolledWindow* strip = nullptr;
  int left = 0, top = 0, right = 0;
  // The strip as now laid out (a loaded machine lays the bar out late, and may build it anew).
  auto measured = [&] {
    strip = dynamic_cast<Gtk::ScrolledWindow*>(tk::findByKey(win.window, "layer-bar/strip"));
    if (!tk::testing::laidOut(strip)) return false;
    strip->translate_coordinates(win.window, 0, 0, left, top);
    right = left + strip->get_allocated_width();
    return true;
  };
  auto buttons = [&] {
    std::vector<std::pair<Gtk::Widget*, int>> out;  // each button and its left edge in the window
    for (Gtk::Widget* b : tk::findAllWithKeyPrefix(*strip, "layer-bar/")) {
      if (b == strip || !b->get_mapped()) continue;
      int x = 0, y = 0;
      b->translate_coordinates(win.window, 0, 0, x, y);
      out.push_back({b, x});
    }
    return out;
  };
  // The first button reaching past the strip's end, scrolled to show its first 10 px.
  constexpr int kNone = std::numeric_limits<int>::max();
  int cut = kNone;
  ASSERT_TRUE(win.world.until(
      [&] {
        cut = kNone;
        if (!measured()) return false;
        for (auto [b, x] : buttons()) {
          if (x + b->get_allocated_width() > right) cut = std::min(cut, x);
        }
        return cut != kNone;
      },
      30000))
      << "the strip at 400 px holds more buttons than it shows";
  auto adj = strip->get_hadjustment();
  adj->set_value(adj->get_value() + cut - (right - 10));
  win.world.settle(300);
  int shown = 0, sliver = 0;
  for (auto [b, x] : buttons()) {
    const std::string key = tk::semanticsOf(*b)->key;
    const int w = b->get_allocated_width();
    const int seen = std::max(0, std::min(x + w, right) - std::max(x, left));
    const bool halfInView = 2 * seen >= w;
    EXPECT_EQ(testing::atkState(*b, ATK_STATE_SHOWING), halfInView) << key << ": " << seen << " of " << w << " px in view";
    if (halfInView) {
      EXPECT_EQ(testing::atkHiddenOnTheWay(*b), "") << key;
    }
    shown += halfInView;
    sliver += seen > 0 && !halfInView;
  }
  EXPECT_GT(shown, 0);
  EXPECT_EQ(sliver, 1);
}

// The refreshed menu bar's report tile as the application wires it: its badge and spoken text
// follow the session's outbox and inbox as they change, the waiting drafts first.
TEST(SpotterReportButtonApp, TheMenuBarsReportTileCountsWhatWaitsAndWhatIsUnread) {
  testing::AppWindow win(1280, 720, false, {.account = 4242});
  ASSERT_TRUE(accountRead(win));
  ASSERT_TRUE(win.ready());
  HvSpotterSession& spotter = win.app->state().spotter();
  ASSERT_TRUE(win.placed("menu/report"));
  auto spoken = [&] {
    Gtk::Widget* tile = tk::findByKey(win.window, "menu/report");
    const tk::Semantics* s = tile ? tk::semanticsOf(*tile) : nullptr;
    return s ? s->label : std::string();
  };
  auto badge = [&](const std::string& count) {
    Gtk::Widget* tile = tk::findByKey(win.window, "menu/report");
    return tile && testing::showsText(*tile, count);
  };
  auto shows = [&](const std::string& said, std::optional<std::string> count) {
    return win.world.until([&] { return spoken() == said && (!count || badge(*count)); }, 30000);
  };
  ASSERT_TRUE(win.world.until([&] { return spotter.unreadCount().has_value(); }, 30000));
  EXPECT_TRUE(shows("File a spotter report", std::nullopt));

  // A report filed, then a forecaster's question on it: one unread reply, once the inbox is read.
  auto filed = tk::runUntilDone(spotter.file(hailDraft(win, "filed-1")));
  ASSERT_TRUE(filed.report);
  ASSERT_TRUE(win.world.ds.spotter().askOnReport(filed.report->ref, "Was the hail still falling?"));
  tk::runUntilDone(spotter.refreshInbox());
  EXPECT_TRUE(shows("File a spotter report. 1 unread in My reports", "1"));

  // Two drafts the service turns away wait in the outbox: they are counted before the unread.
  win.world.ds.faults().set("/spotter/reports", {.status = 503, .count = 1000000});
  ASSERT_TRUE(tk::runUntilDone(spotter.queue().add(hailDraft(win, "waiting-1"), HvSendFailure::offline)));
  EXPECT_TRUE(shows("File a spotter report. 1 waiting to send", "1"));
  ASSERT_TRUE(tk::runUntilDone(spotter.queue().add(hailDraft(win, "waiting-2"), HvSendFailure::offline)));
  EXPECT_TRUE(shows("File a spotter report. 2 waiting to send", "2"));
  tk::runUntilDone(spotter.queue().discard("waiting-1"));
  tk::runUntilDone(spotter.queue().discard("waiting-2"));
  EXPECT_TRUE(shows("File a spotter report. 1 unread in My reports", "1"));
}

}  // namespace
}  // namespace hv
