// Both who steps in real windows over a real relayed-report wizard, searching the devserver's
// roster and directory through a signed-in spotter session, on a manual clock.
#include "app/screens/spotter/report/who_step.h"

#include "app/screens/spotter/report/refresh/refresh_who_step.h"
#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/widgets/shell_context.h"
#include "tests/app/data/spotter/spotter_world.h"
#include "tests/app/screens/spotter/report/wizard_fixture.h"
#include "app/theme/palette.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/scope.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

// A signed-in session, a relay wizard and the window with one who step. The wizard uses the base's
// clock, and the window is declared after the wizard so that the step is destroyed before the
// wizard it refers to.
struct Who : testing::SessionWorld {
  std::unique_ptr<HvReportWizard> wizard;
  std::unique_ptr<testing::ControlWindow> win;
  WhoStepBase* view = nullptr;
  const testing::Look* look = nullptr;

  explicit Who(const testing::Look& l, bool withOrg = true) : look(&l) {
    signIn(4242);
    wizard = std::make_unique<HvReportWizard>(
        clock, HvReportWizard::Options{.mode = HvReportMode::relay, .standing = testing::relayStanding(withOrg)});
  }
  // May be called again in one test: the old window goes and a new step is built over the same
  // wizard, which is how coming back to the step is tested.
  void show(testing::WindowSize size = testing::kNarrow) {
    // The managed step dies with its window, so the pointer is cleared before the window is
    // dropped.
    view = nullptr;
    win.reset();
    auto scope = std::make_shared<HvSpotterScope>();
    // The scope borrows the session as a raw pointer. The base class owns it, so it outlives the
    // window.
    scope->session = session.get();
    win = std::make_unique<testing::ControlWindow>(
        *look,
        [this, scope, size] {
          auto* host = Gtk::make_managed<tk::OverlayHost>();
          // The scope is provided on the host, above the step, so that the step can reach the
          // session from its place in the widget tree.
          tk::provide(*host, scope);
          auto* box = tk::column(0);
          if (look->classic) {
            view = Gtk::make_managed<WhoStep>(*wizard, tk::Insets{16, 14, 16, 24}, true);
          } else {
            view = Gtk::make_managed<RefreshWhoStep>(*wizard);
          }
          box->pack_start(*view, true, true);
          host->setContent(*box);
          host->set_size_request(size.w, size.h);
          return host;
        },
        size.w, size.h, 0, 0);
    testing::pump();
  }
  // Counts the requests the devserver has received so far. The query has to match in full, so
  // "q=h" does not count "q=ha"; "*" accepts whatever the query was.
  int asked(const std::string& path, const std::string& query = "*") {
    int n = 0;
    for (const auto& r : ds.requests()) n += r.path == path && (query == "*" || r.query == query);
    return n;
  }
  // Organisation 7 is the one relayStanding adds when withOrg is true.
  int rosterAsks(const std::string& q = "*") { return asked("/spotter/orgs/7/roster", q); }
  int directoryAsks(const std::string& q = "*") { return asked("/spotter/directory", q); }
  // Without a search object this is false, so waiting for it also waits for the search to be
  // created.
  bool settled() { return view->search() && !view->search()->searching(); }
  // A failed ASSERT in here only leaves this helper; the calling test goes on to its next line.
  void waitSettled() { ASSERT_TRUE(testing::pumpUntil([&] { return settled(); })); }
  Gtk::Widget* key(std::string_view k) { return tk::findByKey(*win->window, k); }
  bool shows(const std::string& t) { return testing::showsText(*win->window, t); }
  Gtk::Entry& field(const std::string& k) {
    auto* e = dynamic_cast<Gtk::Entry*>(key(k));
    EXPECT_TRUE(e) << k;
    return *e;
  }
  // Activates the control directly, without pointer events, and returns false when the key is
  // missing or is not a Surface. Callers that depend on the tap assert the result.
  bool tap(std::string_view k) {
    auto* s = dynamic_cast<tk::Surface*>(key(k));
    if (!s) return false;
    s->activate();
    testing::pump();
    return true;
  }
  // Reads the selection from the semantics and not from the drawing. A missing widget, missing
  // semantics and an unset selected state all read as false.
  bool selected(std::string_view k) {
    auto* w = key(k);
    const auto* s = w ? tk::semanticsOf(*w) : nullptr;
    return s && s->selected.value_or(false);
  }
};


TEST(WhoStep, ListsTheRosterOnArrivalAndSearchesBothListsAfterTheDelay) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Who w(*look);
    w.show();
    w.waitSettled();
    // The rows may be built a little after the search settles, so the loop is pumped until one is
    // there.
    ASSERT_TRUE(testing::pumpUntil([&] { return w.key("wizard-who-hit-roster-17"); }));
    EXPECT_EQ(w.rosterAsks(), 1);
    EXPECT_EQ(w.directoryAsks(), 0);
    EXPECT_TRUE(w.shows("Member 17"));
    // The refreshed row reads the callsign and the name on one line.
    EXPECT_TRUE(w.shows(look->classic ? "Ann Lee" : "KD0ANN · Ann Lee"));

    // Two keys 200 ms apart: one search with both.
    w.field("wizard-who-search").set_text("h");
    // Trace of the delay: "h" at 0 ms, "ha" at 200 ms, nothing sent by 449 ms, one search at 450
    // ms. Had the second key not restarted the 250 ms wait, "h" would have been sent at 250 ms.
    w.clock.advance(200ms);
    w.field("wizard-who-search").set_text("ha");
    w.clock.advance(249ms);
    EXPECT_EQ(w.rosterAsks(), 1);
    w.clock.advance(1ms);
    w.waitSettled();
    EXPECT_EQ(w.rosterAsks("q=ha"), 1);
    EXPECT_EQ(w.directoryAsks("q=ha"), 1);
    // Two in all: the listing on arrival and "ha". A third would mean that "h" had been searched
    // as well.
    EXPECT_EQ(w.rosterAsks(), 2);
    // hail_hunter is on the roster and in the directory: one row, tagged Roster.
    ASSERT_TRUE(testing::pumpUntil([&] { return w.key("wizard-who-hit-roster-5103"); }));
    EXPECT_FALSE(w.key("wizard-who-hit-directory-5103"));
    EXPECT_TRUE(w.shows("Roster"));

    // Enter searches now, and the pending one never runs.
    w.field("wizard-who-search").set_text("cedar");
    w.field("wizard-who-search").activate();
    w.waitSettled();
    EXPECT_EQ(w.directoryAsks("q=cedar"), 1);
    // One second is well past the 250 ms delay, so a search still pending from the typing would
    // have been sent by now and raised the counts below.
    w.clock.advance(1s);
    testing::pump();
    EXPECT_EQ(w.directoryAsks("q=cedar"), 1);
    EXPECT_EQ(w.directoryAsks(), 2);
    EXPECT_TRUE(w.key("wizard-who-hit-directory-5102"));
    EXPECT_TRUE(w.shows("Opted in to the directory"));
  }
}

TEST(WhoStep, PickingMarksTheRowAndTheClassicPhoneLayoutShowsTheCard) {
  for (const auto* look : testing::kBothLooks) {
   // Both sizes carry the same expectations: the classic look shows the observer card after a
   // pick, the refreshed look does not.
   for (const auto size : {testing::kWide, testing::kNarrow}) {
    SCOPED_TRACE(std::string(look->name) + " " + std::to_string(size.w));
    Who w(*look);
    w.show(size);
    w.waitSettled();
    ASSERT_TRUE(testing::pumpUntil([&] { return w.key("wizard-who-hit-roster-5201"); }));
    ASSERT_TRUE(w.tap("wizard-who-hit-roster-5201"));
    ASSERT_TRUE(w.wizard->observer());
    // std::get throws if the wizard holds a walk-up instead, so this also checks which kind of
    // observer was picked.
    EXPECT_EQ(std::get<HvRosterObserver>(*w.wizard->observer()).userId, 5201);
    EXPECT_TRUE(w.selected("wizard-who-hit-roster-5201"));
    EXPECT_FALSE(w.selected("wizard-who-hit-roster-5202"));
    if (look->classic) {
      ASSERT_TRUE(w.key("wizard-who-observer-card"));
      EXPECT_TRUE(w.shows("Phone on file"));
      EXPECT_TRUE(w.shows("North"));
      // The picked row is tinted with the accent, the others keep the list's surface.
      auto* picked = w.key("wizard-who-hit-roster-5201");
      auto* other = w.key("wizard-who-hit-roster-5202");
      ASSERT_TRUE(picked && other);
      // One snapshot serves both rows, so the two colours come from the same painted frame.
      const auto snap = w.win->snap();
      auto [px, py] = w.win->originOf(*picked);
      auto [ox, oy] = w.win->originOf(*other);
      // Sampled 4 px in from the row's corner. The expected tint is the accent at 12 % over the
      // list's surface, blended here because the snapshot holds only the final colour.
      EXPECT_TRUE(testing::near(snap.at(px + 4, py + 4), tk::alphaBlend(HvColors::accent().withOpacity(0.12), HvColors::surface())));
      EXPECT_TRUE(testing::near(snap.at(ox + 4, oy + 4), HvColors::surface()));
    } else {
      EXPECT_FALSE(w.key("wizard-who-observer-card"));
    }
   }
  }
}

TEST(WhoStep, AStaleAnswerLosesAndUnreachableSaysSo) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Who w(*look);
    w.show();
    w.waitSettled();
    // The first search's roster answer comes late, after the second search has finished.
    w.ds.faults().set("/spotter/orgs/7/roster", {.delayMs = 5000});
    w.field("wizard-who-search").set_text("ann");
    w.field("wizard-who-search").activate();
    // The second search starts without waiting for the first, so that two are under way and the
    // older answer can arrive last.
    w.field("wizard-who-search").set_text("ben");
    w.field("wizard-who-search").activate();
    w.waitSettled();
    ASSERT_TRUE(testing::pumpUntil([&] { return w.key("wizard-who-hit-roster-5202"); }));
    // Six seconds on the manual clock take it past the 5 s delay and release the answer for "ann".
    w.clock.advance(6s);
    // Shows that the roster was really asked for "ann". Without this, the missing row 5201 below
    // could simply mean that the request was never sent.
    ASSERT_TRUE(testing::pumpUntil([&] { return w.rosterAsks("q=ann") == 1; }));
    testing::pump();
    EXPECT_TRUE(w.key("wizard-who-hit-roster-5202"));
    EXPECT_FALSE(w.key("wizard-who-hit-roster-5201"));

    // A refused request gets the same message as a failed connection, and the detail in the
    // server's body is not shown.
    w.ds.faults().set("/spotter/orgs/7/roster", {.status = 401, .body = R"({"detail":"expired"})"});
    w.field("wizard-who-search").activate();
    w.waitSettled();
    auto* error = dynamic_cast<tk::Text*>(w.key("wizard-who-error"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), "Could not reach the roster. Check the connection, or enter a walk-up.");

    // An answer that arrives after the step is gone changes nothing.
    w.ds.faults().set("/spotter/orgs/7/roster", {.delayMs = 5000});
    w.field("wizard-who-search").set_text("cara");
    w.field("wizard-who-search").activate();
    // Both requests have to reach the server before the window goes; otherwise there would be no
    // late answer to test.
    ASSERT_TRUE(testing::pumpUntil([&] { return w.rosterAsks("q=cara") == 1 && w.directoryAsks("q=cara") == 1; }));
    w.win.reset();
    w.view = nullptr;
    w.clock.advance(6s);
    // A lookup asked after the late answers was sent comes back after them.
    EXPECT_TRUE(testing::run(w.session->roster(7, "ann")).value);
    // Waits for the disposals put off by the closing to finish, so that they run inside this test
    // and while the wizard still exists.
    ASSERT_TRUE(testing::pumpUntil([&] { return tk::disposalsWaiting() == 0; }));
    EXPECT_FALSE(w.wizard->observer());
  }
}

TEST(WhoStep, WalkUpFormMakesTheObserverAndComesBackFilled) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Who w(*look);
    w.show();
    w.waitSettled();
    ASSERT_TRUE(w.tap("wizard-who-toggle"));
    ASSERT_TRUE(w.key("wizard-who-walkup-name"));
    EXPECT_FALSE(w.key("wizard-who-search"));
    // An empty form is an incomplete observer: the step holds and says what it needs.
    EXPECT_FALSE(w.wizard->advance());
    testing::pump();
    auto* note = dynamic_cast<tk::Text*>(w.key("wizard-who-walkup-note"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), "A name or a callsign is needed.");
    if (look->classic) { EXPECT_EQ(note->style().color, reportDangerRed()); }
    // A phone number alone does not make the observer complete, so the note has to stay as it was.
    w.field("wizard-who-walkup-phone").set_text("555 0100");
    testing::pump();
    // The note is looked up afresh after each edit, since a rebuild may have replaced the widget
    // found earlier.
    EXPECT_EQ(dynamic_cast<tk::Text*>(w.key("wizard-who-walkup-note"))->text(), "A name or a callsign is needed.");
    // Spaces at both ends and lower case, to show that the callsign is trimmed and capitalised: "
    // k0abc " becomes "K0ABC".
    w.field("wizard-who-walkup-callsign").set_text("  k0abc ");
    testing::pump();
    const auto& o = std::get<HvWalkUpObserver>(*w.wizard->observer());
    EXPECT_EQ(o.callsign, "K0ABC");
    EXPECT_EQ(o.phone, "555 0100");
    // A name that was not typed is unset, not an empty string.
    EXPECT_FALSE(o.name);
    EXPECT_TRUE(o.isComplete());
    EXPECT_EQ(dynamic_cast<tk::Text*>(w.key("wizard-who-walkup-note"))->text(),
              "A name or a callsign is enough. Phone and email stay private.");

    // Back to the step later: the form again, filled from the observer.
    w.show();
    ASSERT_TRUE(w.key("wizard-who-walkup-callsign"));
    EXPECT_EQ(w.field("wizard-who-walkup-callsign").get_text(), "K0ABC");
    EXPECT_EQ(w.field("wizard-who-walkup-phone").get_text(), "555 0100");
    EXPECT_EQ(w.rosterAsks(), 1) << "no roster listing behind the form";
    // Switching to the search clears the walk-up observer.
    ASSERT_TRUE(w.tap("wizard-who-toggle"));
    EXPECT_FALSE(w.wizard->observer());
    w.waitSettled();
    // One listing from the first arrival and one from the switch back to the search; the visit
    // that opened on the form added none.
    EXPECT_EQ(w.rosterAsks(), 2);
  }
}

TEST(WhoStep, PositionSourcesAndNoOrganisation) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    // Without an organisation the standing still allows relaying, so the step works but has no
    // roster to list.
    Who w(*look, false);
    w.show();
    EXPECT_TRUE(w.key("wizard-who-no-org"));
    EXPECT_TRUE(w.selected("wizard-who-source-said-on-air"));
    auto* aprs = dynamic_cast<tk::Surface*>(w.key("wizard-who-source-aprs"));
    ASSERT_TRUE(aprs);
    // The APRS chip is shown but cannot be tapped.
    EXPECT_FALSE(aprs->tappable());
    // Takes a new snapshot on each call, so it sees the current fill. The point is 6 px in from
    // the chip's left edge at half its height.
    auto fillOf = [&](std::string_view k) {
      auto* chip = w.key(k);
      auto [x, y] = w.win->originOf(*chip);
      return w.win->snap().at(x + 6, y + chip->get_allocated_height() / 2);
    };
    const auto onAirBefore = fillOf("wizard-who-source-said-on-air");
    const auto unknownBefore = fillOf("wizard-who-source-unknown");
    // The two fills have to differ to begin with, or the swapped comparisons after the tap would
    // pass even if nothing had changed.
    EXPECT_FALSE(testing::near(onAirBefore, unknownBefore, 8));
    ASSERT_TRUE(w.tap("wizard-who-source-unknown"));
    EXPECT_EQ(w.wizard->positionSource(), HvSpotterPositionSource::unknown);
    EXPECT_TRUE(w.selected("wizard-who-source-unknown"));
    // The chosen chip's fill moves with the choice.
    EXPECT_TRUE(testing::near(fillOf("wizard-who-source-unknown"), onAirBefore));
    EXPECT_TRUE(testing::near(fillOf("wizard-who-source-said-on-air"), unknownBefore));

    // Without an organisation: no roster is asked; a text asks the directory alone.
    testing::pump();
    EXPECT_EQ(w.rosterAsks(), 0);
    w.field("wizard-who-search").set_text("prairie");
    w.field("wizard-who-search").activate();
    w.waitSettled();
    // Still zero after a typed search: the missing organisation rules out the roster for searches
    // as well as for the listing on arrival.
    EXPECT_EQ(w.rosterAsks(), 0);
    EXPECT_EQ(w.directoryAsks("q=prairie"), 1);
    ASSERT_TRUE(testing::pumpUntil([&] { return w.key("wizard-who-hit-directory-5101"); }));
  }
}

}  // namespace
}  // namespace hv
