// My reports in real windows of both looks and both sizes, over a session signed in to the
// devserver: what a row says of forecasters' doings, paging by time without repeats, the
// filters applied to what was read, the not-available answer, pull and F5, and the app-bar
// button's count.
#include "app/screens/spotter/spotter_inbox_screen.h"

#include "app/theme/hv_theme.h"
#include "tests/app/screens/spotter/report_world.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::kPageSizes;
using testing::kWait;
using testing::ReportWorld;


// Gives access to state the widgets do not show, such as the items read, the cursor and whether a
// page is loading. Null when the inbox page is not in the window.
SpotterInboxScreen* inboxOf(ReportWorld& w) { return dynamic_cast<SpotterInboxScreen*>(w.key("spotter-inbox-page")); }

// Files reports at 14:40, at 13:00 and at 13:00 the day before, then has a forecaster ask about
// the first and mark the second. The page is shown after that, so its first read already carries
// both.
TEST(SpotterInbox, RowsTellWhatForecastersDidInBothLooksAndSizes) {
  for (const auto* look : testing::kBothLooks) {
    for (auto size : kPageSizes) {
      SCOPED_TRACE(std::string(look->name) + " " + std::to_string(size.w));
      // A fresh world for each look and size, so no report or read state carries over.
      ReportWorld w;
      w.signIn();
      const std::string asked = w.file("k-asked", 20min);
      const std::string good = w.file("k-good", 2h);
      const std::string older = w.file("k-old", 26h);
      ASSERT_TRUE(w.ds.forecaster().ask(asked, "Was it still falling?"));
      ASSERT_TRUE(w.ds.forecaster().mark(good, 1, 0, 0));
      w.show(*look, size, [] { return Gtk::make_managed<SpotterInboxScreen>(); });
      // Waits for the oldest report, the last in the list, before looking at the rows above it.
      ASSERT_TRUE(w.waitFor("inbox-row-" + older));

      auto* askedRow = w.key("inbox-row-" + asked);
      auto* goodRow = w.key("inbox-row-" + good);
      ASSERT_TRUE(askedRow && goodRow);
      EXPECT_TRUE(testing::showsText(*askedRow, "A forecaster asked you a question"));
      EXPECT_TRUE(tk::findByKey(*askedRow, "inbox-unread-dot"));
      EXPECT_TRUE(tk::findByKey(*askedRow, "inbox-open-questions"));
      // A mark changes what the row says but does not make it unread or add a question.
      EXPECT_FALSE(tk::findByKey(*goodRow, "inbox-unread-dot"));
      EXPECT_FALSE(tk::findByKey(*goodRow, "inbox-open-questions"));
      // The looks word the public state differently, and the day headings and spacing are checked
      // in the refreshed look.
      if (look->classic) {
        EXPECT_TRUE(testing::showsText(*goodRow, "Marked good by a forecaster"));
        EXPECT_TRUE(testing::showsText(*goodRow, "On the public map"));
      } else {
        // One heading per day, in order.
        std::vector<std::string> days;
        // Headings are read by their accessible label. The report from 26 h ago lies across
        // midnight and so gets a heading of its own.
        for (auto* h : tk::findAllWithKeyPrefix(*w.win->window, "spotter-inbox-day")) days.push_back(tk::semanticsOf(*h)->label);
        EXPECT_EQ(days, (std::vector<std::string>{"Today", "Yesterday"}));
        // A day heading has 18 above and 6 below it, rows of a day stand 8 apart, chips 6.
        const auto top = [&](Gtk::Widget* x) { return w.win->originOf(*x).second; };
        const auto bottom = [&](Gtk::Widget* x) { return top(x) + x->get_allocated_height(); };
        auto headings = tk::findAllWithKeyPrefix(*w.win->window, "spotter-inbox-day");
        ASSERT_EQ(headings.size(), 2u);
        EXPECT_EQ(top(askedRow) - bottom(headings[0]), 6);
        EXPECT_EQ(top(goodRow) - bottom(askedRow), 8);
        EXPECT_EQ(top(headings[1]) - bottom(goodRow), 18);
        auto* state = tk::findByKey(*askedRow, "spotter-inbox-state");
        auto* question = tk::findByKey(*askedRow, "inbox-open-questions");
        ASSERT_TRUE(state && question);
        EXPECT_EQ(w.win->originOf(*question).first - (w.win->originOf(*state).first + state->get_allocated_width()), 6);
        EXPECT_TRUE(testing::showsText(*goodRow, "Marked good by a forecaster"));
        EXPECT_TRUE(testing::showsText(*goodRow, "On the public map and the placefile"));
      }
      // Each row is one button to a screen reader, named by what it shows, unread first.
      const auto nameOf = [](Gtk::Widget* row) {
        AtkObject* acc = gtk_widget_get_accessible(row->gobj());
        EXPECT_EQ(atk_object_get_role(acc), ATK_ROLE_PUSH_BUTTON);
        // ATK gives null for an object without a name; an empty string then fails the checks below
        // with a readable message.
        const char* name = atk_object_get_name(acc);
        return std::string(name ? name : "");
      };
      const std::string askedName = nameOf(askedRow), goodName = nameOf(goodRow);
      EXPECT_TRUE(askedName.starts_with("Unread. Hail, ")) << askedName;
      EXPECT_NE(askedName.find("A forecaster asked you a question."), std::string::npos) << askedName;
      // Starting directly with the event type also shows that a read row has no "Unread." in
      // front.
      EXPECT_TRUE(goodName.starts_with("Hail, ")) << goodName;
      EXPECT_NE(goodName.find("Marked good by a forecaster."), std::string::npos) << goodName;
      // The unread dot is a round dot in the look's accent: filled at its middle, not at its
      // corners, nor beyond its size to either side.
      const tk::Color want = look->classic ? HvColors::accent() : RefreshTheme::of(*askedRow).primary;
      EXPECT_TRUE(testing::near(w.centreOf("inbox-unread-dot"), want));
      auto* dot = w.key("inbox-unread-dot");
      const int side = look->classic ? 9 : 10;
      EXPECT_EQ(dot->get_allocated_width(), side);
      EXPECT_EQ(dot->get_allocated_height(), side);
      // Read after `centreOf`, which has waited for the dot to be laid out.
      auto [dx, dy] = w.win->originOf(*dot);
      const auto snap = w.win->snap();
      // The corner of a 10 px square is about 7 px from its middle, outside a circle of radius 5,
      // so a square dot would fail here.
      EXPECT_FALSE(testing::near(snap.at(dx, dy), want));
      // Two pixels past the right edge at mid height: for a 10 px dot, 12 across and 5 down from
      // its origin.
      EXPECT_FALSE(testing::near(snap.at(dx + side + 2, dy + side / 2), want));
    }
  }
}

// With the reports numbered 0 to 3 from the newest, the pages are 0 and 1, then 1 and 2, then 2
// and 3. Each later page repeats one report already shown, so the list must grow by one each time:
// 2, 3, 4.
TEST(SpotterInbox, OlderPagesAddOnlyReportsNotShownAndEndWithTheCursor) {
  ReportWorld w;
  w.signIn();
  std::vector<std::string> refs;
  // Ages of 10, 20, 30 and 40 minutes, so `refs` is already newest first and can be compared with
  // the list as it stands.
  for (int i = 0; i < 4; ++i) refs.push_back(w.file("k-" + std::to_string(i), std::chrono::minutes(10 + 10 * i)));
  // Pages of two, each starting one report back.
  w.ds.spotter().setInboxPaging(2, 1);
  w.show(testing::kClassicDark, kPageSizes[0], [] { return Gtk::make_managed<SpotterInboxScreen>(); });
  ASSERT_TRUE(w.waitFor("inbox-more"));
  auto* inbox = inboxOf(w);
  ASSERT_EQ(inbox->items().size(), 2u);
  w.tap("inbox-more");
  // Waits for the load to end as well as for the new item, so the next tap does not land while a
  // page is still being read.
  ASSERT_TRUE(testing::pumpUntil([&] { return inbox->items().size() == 3u && !inbox->loadingMore(); }, kWait));
  w.tap("inbox-more");
  ASSERT_TRUE(testing::pumpUntil([&] { return inbox->items().size() == 4u && !inbox->loadingMore(); }, kWait));
  std::vector<std::string> shown;
  for (const auto& i : inbox->items()) shown.push_back(i.ref);
  // One comparison covers order, repeats and gaps.
  EXPECT_EQ(shown, refs);
  // No cursor means nothing older is left to ask for, which is also why the button goes.
  EXPECT_FALSE(inbox->cursor());
  testing::pump();
  EXPECT_FALSE(w.key("inbox-more"));
}

// Pages of two leave the third report behind the cursor, so the older-reports button is there to
// begin with. Of the two that were read, one is public and one restricted, and neither has a
// question.
TEST(SpotterInbox, FiltersWorkOnWhatWasReadAndNeedsReplyWithNoneShowsNoOlderButton) {
  ReportWorld w;
  w.signIn();
  const std::string a = w.file("k-a", 10min), b = w.file("k-b", 20min);
  w.file("k-c", 30min);
  ASSERT_TRUE(w.ds.forecaster().restrict(b, "below_threshold"));
  w.ds.spotter().setInboxPaging(2);
  w.show(testing::kLight, kPageSizes[1], [] { return Gtk::make_managed<SpotterInboxScreen>(); });
  ASSERT_TRUE(w.waitFor("inbox-more"));
  // Counted once the first page is up; the check at the end needs exactly this number again.
  const int reads = w.requests("GET", "/spotter/inbox");
  // The older-reports button stands 12 under the last row.
  auto* lastRow = w.key("inbox-row-" + b);
  ASSERT_TRUE(lastRow);
  EXPECT_EQ(w.win->originOf(*w.key("inbox-more")).second -
                (w.win->originOf(*lastRow).second + lastRow->get_allocated_height()),
            12);

  w.tap("spotter-inbox-filter-needs-reply");
  // The sentence for a filter that matches nothing, which differs from the one for an inbox
  // without reports.
  EXPECT_TRUE(w.shows("No reports here"));
  EXPECT_FALSE(w.key("inbox-more")) << "older pages are not offered under a filter that shows nothing";
  w.tap("spotter-inbox-filter-restricted");
  EXPECT_TRUE(w.key("inbox-row-" + b));
  EXPECT_FALSE(w.key("inbox-row-" + a));
  // The code given to the server, `below_threshold`, has to reach the user as a sentence.
  EXPECT_TRUE(testing::showsText(*w.key("inbox-row-" + b), "Its scores were below the publishing threshold."));
  w.tap("spotter-inbox-filter-public");
  EXPECT_TRUE(w.key("inbox-row-" + a));
  EXPECT_FALSE(w.key("inbox-row-" + b));
  EXPECT_EQ(w.requests("GET", "/spotter/inbox"), reads) << "filters apply to what was read";
}

// Starts from a page that shows a row, so the answer has to remove rows as well as add its
// sentence. The classic look is refreshed with F5 and the other by pulling.
TEST(SpotterInbox, NotAvailableReplacesTheRowsOnPullAndF5) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    ReportWorld w;
    w.signIn();
    const std::string ref = w.file("k-1", 10min);
    w.show(*look, kPageSizes[0], [] { return Gtk::make_managed<SpotterInboxScreen>(); });
    ASSERT_TRUE(w.waitFor("inbox-row-" + ref));
    // Switched off after the row is up, so the change can reach the page only through another
    // read.
    w.ds.spotter().setInboxAvailable(false);
    const int reads = w.requests("GET", "/spotter/inbox");
    if (look->classic) w.pressF5();
    else w.pull();
    ASSERT_TRUE(w.waitForText("My reports is not available yet. Check back soon."));
    EXPECT_GT(w.requests("GET", "/spotter/inbox"), reads);
    EXPECT_FALSE(w.key("inbox-row-" + ref));
    // An inbox that is not offered must not be taken for an empty one.
    EXPECT_FALSE(w.shows("No reports yet. Reports you file show up here."));
    // The session keeps the answer too, and the app-bar button depends on it.
    EXPECT_FALSE(w.session->inboxAvailable());
  }
}

// A smooth scroll upwards from the pointer over the list, as a touchpad sends at the top.
void scrollPastTheTop(ReportWorld& w) {
  // Unlike `ReportWorld::pull`, this sends a real scroll event through GTK's own handling, so the
  // list itself has to notice that it is already at the top.
  auto* list = tk::ancestor<Gtk::ScrolledWindow>(*w.key("spotter-pull-content"));
  ASSERT_TRUE(list);
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(list->gobj()));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
  GdkEvent* e = gdk_event_new(GDK_SCROLL);
  e->scroll.window = GDK_WINDOW(g_object_ref(window));
  e->scroll.direction = GDK_SCROLL_SMOOTH;
  // Negative is upwards. The list has not been scrolled, so the whole movement goes past its top
  // edge.
  e->scroll.delta_y = -10;
  e->scroll.time = GDK_CURRENT_TIME;
  // An event made by hand carries no device, so the seat's pointer is set as both the device and
  // its source.
  gdk_event_set_device(e, pointer);
  gdk_event_set_source_device(e, pointer);
  gtk_widget_event(GTK_WIDGET(list->gobj()), e);
  gdk_event_free(e);
  testing::pump();
}

// Both ways of pulling, in both looks, read the inbox again and show what came since.
TEST(SpotterInbox, ScrollingPastTheTopOrF5ReadsItAgain) {
  for (const auto* look : testing::kBothLooks) {
    for (bool scroll : {true, false}) {
      SCOPED_TRACE(std::string(look->name) + (scroll ? " scroll" : " F5"));
      ReportWorld w;
      w.signIn();
      const std::string first = w.file("k-1", 20min);
      w.show(*look, kPageSizes[1], [] { return Gtk::make_managed<SpotterInboxScreen>(); });
      ASSERT_TRUE(w.waitFor("inbox-row-" + first));
      // Filed while the page is already open, so its row shows that the inbox was read again and
      // not just redrawn.
      const std::string second = w.file("k-2", 10min);
      const int reads = w.requests("GET", "/spotter/inbox");
      if (scroll) scrollPastTheTop(w);
      else w.pressF5();
      ASSERT_TRUE(w.waitFor("inbox-row-" + second));
      // The earlier row must survive the new read.
      EXPECT_TRUE(w.key("inbox-row-" + first));
      EXPECT_GT(w.requests("GET", "/spotter/inbox"), reads);
    }
  }
}

// The page stays in the navigator under the opened report, so coming back has to start a read
// itself.
TEST(SpotterInbox, ARowOpensItsReportAndComingBackReadsTheInboxAgain) {
  ReportWorld w;
  w.signIn();
  const std::string ref = w.file("k-1", 10min);
  w.show(testing::kClassicDark, kPageSizes[0], [] { return Gtk::make_managed<SpotterInboxScreen>(); });
  w.tap("inbox-row-" + ref);
  ASSERT_TRUE(w.waitFor("spotter-thread-classic"));
  // Counted with the thread already open, so reads made before then cannot satisfy the check after
  // the pop.
  const int reads = w.requests("GET", "/spotter/inbox");
  w.nav->pop();
  EXPECT_TRUE(testing::pumpUntil([&] { return w.requests("GET", "/spotter/inbox") > reads; }, kWait));
}

// Starts with no reports filed, which also checks the sentence for an empty inbox.
TEST(SpotterInbox, TheRefreshedPageOpensTheWizardAndTheProfile) {
  ReportWorld w;
  w.signIn();
  w.show(testing::kLight, kPageSizes[1], [] { return Gtk::make_managed<SpotterInboxScreen>(); });
  ASSERT_TRUE(w.waitForText("No reports yet. Reports you file show up here."));
  const int reads = w.requests("GET", "/spotter/inbox");
  w.tap("inbox-new-report");
  EXPECT_EQ(w.reportsOpened, 1);
  // The world's `openReport` calls its callback at once, and the page answers by reading the inbox
  // again so that a new report would show.
  EXPECT_TRUE(testing::pumpUntil([&] { return w.requests("GET", "/spotter/inbox") > reads; }, kWait));
  w.tap("inbox-profile");
  EXPECT_EQ(w.profilesOpened, 1);
}

// The button stands alone in a row with no inbox page around it, so what it shows has to come from
// the session.
TEST(SpotterInboxButton, TooltipAndBadgeFollowTheUnreadCount) {
  ReportWorld w;
  w.signIn();
  std::vector<std::string> refs;
  for (int i = 0; i < 3; ++i) refs.push_back(w.file("k-" + std::to_string(i), std::chrono::minutes(10 + i)));
  w.show(testing::kClassicDark, kPageSizes[0], [] {
    auto* bar = tk::row(0);
    bar->pack_start(*Gtk::make_managed<SpotterInboxButton>(), false, false);
    return bar;
  });
  ASSERT_TRUE(w.waitFor("spotter-inbox-button"));
  EXPECT_EQ(hvTooltipText(*w.key("spotter-inbox-button")), "My reports");
  // Reports nobody has asked about are not unread, so three of them give no badge, not a zero.
  EXPECT_FALSE(w.key("spotter-inbox-badge"));
  // One question for each report, asked behind the session's back: the count stays as it was until
  // the refresh below.
  for (const auto& ref : refs) ASSERT_TRUE(w.ds.forecaster().ask(ref, "Where were you?"));
  testing::run(w.session->refreshInbox());
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("spotter-inbox-badge") != nullptr; }, kWait));
  EXPECT_EQ(hvTooltipText(*w.key("spotter-inbox-button")), "My reports, 3 unread");
  EXPECT_EQ(testing::cardTexts(*w.key("spotter-inbox-badge")), std::vector<std::string>{"3"});
  // Sampled 15% in from the left, beside the digit; the centre could hit the "3" instead of the
  // fill.
  EXPECT_TRUE(testing::near(w.centreOf("spotter-inbox-badge", 0.15, 0.5), HvColors::accent300(), 30));
  // Not offered: no button at all.
  w.ds.spotter().setInboxAvailable(false);
  // The session learns that the inbox is gone from this read, and the button follows.
  testing::run(w.session->inbox());
  // Checks that the button has left the tree, not merely that it is hidden.
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("spotter-inbox-button") == nullptr; }, kWait));
}

}  // namespace
}  // namespace hv
