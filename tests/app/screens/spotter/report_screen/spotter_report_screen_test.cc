// The report page in real windows of both looks and both sizes, opened from the map's report
// button over the real spotter session on the devserver in process (manual clock): filing a hail
// report with its photo, the offline way through the outbox, every filing outcome, the back rule,
// and the sent page's texts.
#include "app/screens/spotter/spotter_inbox_screen.h"
#include "app/screens/spotter/report_screen/spotter_report_screen.h"

#include <algorithm>

#include "app/models/hail_measurement/hail_estimate.h"
#include "app/screens/radar_map/cards/spotter_report_button.h"
#include "app/screens/spotter/report/refresh_report_shell.h"
#include "app/screens/spotter/report/report_shells.h"
#include "app/screens/spotter/report_screen/report_sent_screen.h"
#include "app/screens/spotter/spotter_outbox_screen.h"
#include "app/screens/spotter/spotter_texts.h"
#include "app/screens/spotter/spotter_way_in.h"
#include "app/widgets/spotter_notice_host.h"
#include "tests/app/screens/spotter/report_world.h"
#include "tests/support/atk_announcements.h"
#include "tests/support/atk_tree.h"
#include "toolkit/kit/semantics.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::pump;
using testing::pumpUntil;
using S = HvReportStep;


// The devserver answers a filing with this body instead (status 200 unless given).
nlohmann::json refusalBody(const std::string& reason, const std::string& message) {
  return {{"detail", {{"reason", reason}, {"message", message}}}};
}

struct Flow : testing::ReportWorld {
  const testing::Look* look = nullptr;
  SpotterReportButton* button = nullptr;

  // The map's page with its report button; the button's flow opens the report page.
  void openFromButton(const testing::Look& l, testing::PageSize size) {
    look = &l;
    show(l, size, [this] {
      auto* page = tk::column(0);
      button = Gtk::make_managed<SpotterReportButton>(session.get(), HvLatLng{41.6, -93.6});
      page->pack_start(*button, false, false);
      return page;
    });
    button->tap();
    pump();
    if (key("spotter-sheet")) tap("spotter-sheet/File my own report");
    ASSERT_TRUE(waitFor("wizard-primary"));
  }
  // Signed in, the page opened from the button and the hail report filled to its send step.
  void readyToSend(const testing::Look& l, testing::PageSize size) {
    signIn();
    openFromButton(l, size);
    fillHail();
  }
  SpotterReportScreen* screen() { return dynamic_cast<SpotterReportScreen*>(key("spotter-report-screen")); }
  HvReportWizard& wizard() { return *screen()->wizard(); }
  // A measured hail report with a photo, on its send step.
  void fillHail() {
    auto& w = wizard();
    w.chooseType(HvEventType::hail);
    [](HvReportWizard& w) -> tk::Task<void> {
      co_await w.locate([]() -> tk::Task<HvReportWizard::Fix> { co_return HvReportWizard::Fix{HvLatLng{41.60, -93.60}, 6.0}; });
    }(w).detach("test fix");
    pumpUntil([&] { return w.deviceFix().has_value() && !w.locating(); }, testing::kWait);
    w.setEventPoint(HvLatLng{41.62, -93.58});
    w.setPhoto(std::make_shared<const HvSpotterPhoto>(HvSpotterPhoto{photos.jpeg("hail.jpg", 4000)}));
    const std::array<HvHailPoint, 2> stone{{{0.18, 0.64}, {0.255, 0.64}}};
    w.applyMeasuredHail(hvHailMeasurementFromEstimate(hvHailFromReference(24.26, 200, 300), HvHailMethod::coin, stone,
                                                      {.reference = "us_quarter", .referenceMm = 24.26}));
    ASSERT_TRUE(w.isComplete());
    ASSERT_TRUE(w.goTo(S::send));
    pump();
  }
  void sendAndWait() {
    tap("wizard-primary");
    ASSERT_TRUE(pumpUntil([&] { return !screen() || !screen()->wizard()->submitting(); }, testing::kWait));
    pump();
  }
  bool pageGone() {
    return pumpUntil([&] { return !key("spotter-report-screen"); }, testing::kWait);
  }
  std::string textOf(std::string_view k) {
    auto* t = dynamic_cast<tk::Text*>(key(k));
    return t ? t->text() : "";
  }
  // Taps the control with that accessible label under `root` (snack bar actions have no key).
  void tapLabelled(Gtk::Widget& root, const std::string& label) {
    tk::Surface* found = nullptr;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
      auto* s = dynamic_cast<tk::Surface*>(Glib::wrap(w));
      if (const auto* sem = s ? tk::semanticsOf(*s) : nullptr; sem && sem->label == label) found = s;
      if (GTK_IS_CONTAINER(w))
        gtk_container_forall(GTK_CONTAINER(w), [](GtkWidget* c, gpointer f) { (*static_cast<decltype(walk)*>(f))(c); }, &walk);
    };
    walk(root.gobj());
    ASSERT_TRUE(found) << label;
    found->activate();
    pump();
  }
  void pressBack() {
    GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(win->window->gobj()))));
    e->key.keyval = GDK_KEY_Escape;
    gtk_widget_event(GTK_WIDGET(win->window->gobj()), e);
    gdk_event_free(e);
    pump();
  }
};

bool nearColor(tk::Color a, tk::Color b) {
  return std::abs(a.r() - b.r()) <= 3 && std::abs(a.g() - b.g()) <= 3 && std::abs(a.b() - b.b()) <= 3;
}

TEST(ReportSentTexts, StatesBodiesAndNotes) {
  HvFiledReport restricted{.ref = "R1", .visibility = "restricted", .visibilityReasonLabel = "  Awaiting review "};
  HvFiledReport blank{.ref = "R2", .visibility = "restricted", .visibilityReasonLabel = "   "};
  HvFiledReport trimmed{.ref = "R3", .remarksReview = "trim", .remarksPublic = "Quarter size"};
  struct Case {
    const char* name;
    HvFileOutcome outcome;
    std::optional<std::string> label;
    ReportSentState state;
    const char* title;
    const char* body;
  } cases[] = {
      {"queued, no failure recorded", {.queued = true}, "Hail", ReportSentState::waiting, "Waiting to send",
       "You have no signal. The report is safe in your outbox and sends on its own when you are back online, with the "
       "time you saw it."},
      {"queued, server error", {.queued = true, .failure = HvSendFailure::serverError}, std::nullopt,
       ReportSentState::waiting, "Waiting to send",
       "The server could not take it just now. The report is safe in your outbox and is sent again on its own, with "
       "the time you saw it."},
      {"queued, signed out", {.queued = true, .failure = HvSendFailure::signedOut}, std::nullopt,
       ReportSentState::waiting, "Waiting to send",
       "You are not signed in. The report is safe in your outbox and goes as soon as you sign in, with the time you "
       "saw it."},
      {"restricted with a label", {.report = restricted}, "Hail", ReportSentState::notPublicYet, "Sent, not public yet",
       "Forecasters can see it in their placefile. It stays off the public map for now: Awaiting review"},
      {"restricted, blank label", {.report = blank}, "Hail", ReportSentState::notPublicYet, "Sent, not public yet",
       "Forecasters can see it in their placefile. It stays off the public map for now."},
      {"live, Tree down", {.report = HvFiledReport{.ref = "R4"}}, "Tree down", ReportSentState::live, "Live on the map",
       "Your tree down report is on the public map and in the placefile forecasters read."},
      {"live, no type", {.report = HvFiledReport{.ref = "R5"}}, std::nullopt, ReportSentState::live, "Live on the map",
       "Your report is on the public map and in the placefile forecasters read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t = reportSentTexts(c.outcome, c.label);
    EXPECT_EQ(t.state, c.state);
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.body, c.body);
  }
  // A queued report that also says "filed" is still waiting: waiting is decided first.
  EXPECT_EQ(reportSentTexts({.report = HvFiledReport{.ref = "R6"}, .queued = true}, {}).state, ReportSentState::waiting);
  EXPECT_EQ(reportSentTexts({.queued = true}, {}).next[0], "Keep the app installed until it sends.");
  EXPECT_EQ(reportSentTexts({.report = blank}, {}).next[1], "If it is confirmed, it can move to the public map.");
  struct Photo {
    HvPhotoOutcome o;
    std::optional<std::string> note;
  } notes[] = {{HvPhotoOutcome::attached, "Your photo went with it. It is screened before anyone else sees it."},
               {HvPhotoOutcome::failed, "The photo did not go up. The report is unaffected."},
               {HvPhotoOutcome::refused, "The photo was not accepted. The report is unaffected."},
               {HvPhotoOutcome::none, std::nullopt}};
  for (const auto& n : notes) EXPECT_EQ(reportSentTexts({.report = HvFiledReport{}, .photos = n.o}, {}).photoNote, n.note);
  // The card about cut words only when the public copy lost some.
  EXPECT_FALSE(reportSentTexts({.report = HvFiledReport{}}, {}).filteredNotes);
  EXPECT_EQ(reportSentTexts({.report = trimmed}, {}).filteredNotes, hvFilteredNotesSentence(trimmed));
}

// What a screen reader hears of the sent page: its title once, as a heading that is a polite live
// region, and the next steps without the figures of their badges.
TEST(ReportSentScreen, TheTitleIsReadOutAndTheBadgesAreNot) {
  Flow f;
  testing::Heard heard;
  f.show(testing::kLight, {400, 800}, [] {
    return Gtk::make_managed<ReportSentScreen>(HvFileOutcome{.report = HvFiledReport{.ref = "R1"}}, "Hail",
                                               ReportSentActions{.outbox = [] {}, .done = [] {}});
  });
  ASSERT_TRUE(f.waitFor("report-sent-title"));
  ASSERT_EQ(heard.said.size(), 1u);
  EXPECT_EQ(heard.said[0].text, "Live on the map");
  EXPECT_EQ(heard.said[0].role, ATK_ROLE_HEADING);
  EXPECT_EQ(heard.said[0].live, "polite");
  const auto names = testing::atkNamesHeard(GTK_WIDGET(f.key("report-sent")->gobj()));
  const auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  EXPECT_TRUE(has("Live on the map"));
  EXPECT_TRUE(has("A forecaster may ask you a question. You can answer each one once."));
  for (const char* figure : {"1", "2", "3"}) EXPECT_FALSE(has(figure)) << figure;
}

// The whole way from the map's button: filed once with its photo; the classic page closes and the
// map says so, the refreshed page turns into the sent page, whose done action goes back to the map.
TEST(SpotterReportScreen, AHailReportWithAPhotoIsFiledOnceFromTheMapButton) {
  for (const auto* look : testing::kBothLooks) {
    for (const auto size : testing::kPageSizes) {
      SCOPED_TRACE(std::string(look->name) + " " + std::to_string(size.w));
      Flow f;
      f.signIn();
      f.openFromButton(*look, size);
      const bool wide = size.w >= 900;
      Gtk::Widget* shell = f.screen()->shell();
      if (look->classic) {
        EXPECT_EQ(dynamic_cast<ReportWideShell*>(shell) != nullptr, wide);
        EXPECT_EQ(dynamic_cast<ReportPhoneShell*>(shell) != nullptr, !wide);
      } else {
        auto* r = dynamic_cast<RefreshReportShell*>(shell);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->wide(), wide);
      }
      f.fillHail();
      const std::string k = f.wizard().submissionKey();
      f.sendAndWait();
      if (look->classic) {
        ASSERT_TRUE(f.pageGone());
        EXPECT_EQ(f.snack(), "Filed. It is on the map. Your photo went with it. Photos are not shown publicly yet.");
        EXPECT_TRUE(f.key("spotter-report-button")->get_mapped());
      } else {
        ASSERT_TRUE(f.waitFor("report-sent-title"));
        EXPECT_EQ(f.textOf("report-sent-title"), "Live on the map");
        EXPECT_EQ(f.textOf("report-sent-body"), "Your hail report is on the public map and in the placefile forecasters read.");
        EXPECT_TRUE(f.shows("Your photo went with it. It is screened before anyone else sees it."));
        // The live badge in the primary colour, beside the glyph.
        EXPECT_TRUE(nearColor(f.centreOf("report-sent-badge", 0.12, 0.5), RefreshTheme::of(*f.screen()).primary));
        // Without My reports the way back is the primary button.
        EXPECT_EQ(f.key("report-sent-primary") != nullptr, f.session->inboxAvailable());
        // One column of a phone's width, the whole page's on a phone and centred on a wide window:
        // the list 24 px in from its sides, the buttons 20, never the wide window's width.
        Gtk::Widget* page = f.key("report-sent");
        Gtk::Widget* title = f.key("report-sent-title");
        Gtk::Widget* done = f.key("report-sent-done");
        ASSERT_TRUE(page && title && done);
        const int width = page->get_allocated_width(), column = std::min(width, 560);
        const int left = f.win->originOf(*page).first + (width - column) / 2;
        EXPECT_EQ(f.win->originOf(*title).first, left + 24);
        EXPECT_EQ(title->get_allocated_width(), column - 48);
        EXPECT_EQ(f.win->originOf(*done).first, left + 20);
        EXPECT_EQ(done->get_allocated_width(), column - 40);
        if (wide) {
          EXPECT_EQ(column, 560);
          if (Gtk::Widget* primary = f.key("report-sent-primary")) {
            EXPECT_EQ(f.win->originOf(*primary).first, left + 20);
            EXPECT_EQ(primary->get_allocated_width(), column - 40);
          }
        }
        testing::Snapshot(*f.win->window).save("report-sent-" + std::to_string(size.w));
        f.tap("report-sent-done");
        ASSERT_TRUE(f.pageGone());
        EXPECT_TRUE(f.key("spotter-report-button")->get_mapped());
      }
      EXPECT_EQ(f.ds.spotter().filings(k), 1);
      EXPECT_EQ(f.ds.spotter().photos().size(), 1u);
      EXPECT_TRUE(f.session->queue().waiting().empty());
      EXPECT_FALSE(f.button->opening());
    }
  }
}

// Filed from My reports, "See it in My reports" goes back to that page instead of stacking a second
// one over it: one page per step back.
TEST(SpotterReportScreen, SeeItInMyReportsReturnsToTheMyReportsItWasFiledFrom) {
  Flow f;
  f.signIn();
  tk::runUntilDone(f.session->refreshInbox());
  ASSERT_TRUE(f.session->inboxAvailable());
  f.show(testing::kLight, testing::kPageSizes[0], [&f] {
    f.button = Gtk::make_managed<SpotterReportButton>(f.session.get(), HvLatLng{41.6, -93.6});
    return f.button;
  });
  // My reports, and over it the report page, as its "New report" opens it.
  auto* inbox = Gtk::make_managed<SpotterInboxScreen>(f.session.get());
  f.nav->push(inbox);
  pump();
  const std::size_t atInbox = f.nav->depth();
  f.button->tap();
  pump();
  if (f.key("spotter-sheet")) f.tap("spotter-sheet/File my own report");
  ASSERT_TRUE(f.waitFor("wizard-primary"));
  ASSERT_GT(f.nav->depth(), atInbox);
  f.fillHail();
  f.sendAndWait();
  ASSERT_TRUE(f.waitFor("report-sent-primary"));
  f.tap("report-sent-primary");
  ASSERT_TRUE(f.pageGone());
  EXPECT_EQ(f.nav->depth(), atInbox);
  EXPECT_EQ(f.nav->top(), inbox);
}

// With the devserver stopped the report waits in the outbox; "Open the outbox" replaces the page
// (back then returns to the map), and once the server is back a send from the outbox files it,
// with its photo, once.
TEST(SpotterReportScreen, OfflineTheReportWaitsAndGoesOnceFromTheOutbox) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Flow f;
    f.readyToSend(*look, {400, 800});
    const std::string k = f.wizard().submissionKey();
    const std::size_t depth = f.nav->depth();  // the report page on top
    f.ds.stop();
    f.sendAndWait();
    if (look->classic) {
      ASSERT_TRUE(f.pageGone());
      EXPECT_EQ(f.snack(), "No signal. Your report is saved and will send itself when you are back online.");
      f.tapLabelled(*f.overlay->snackBar(), "Outbox");
    } else {
      ASSERT_TRUE(f.waitFor("report-sent-title"));
      EXPECT_EQ(f.textOf("report-sent-title"), "Waiting to send");
      EXPECT_TRUE(f.shows("Open the outbox"));
      // Waiting: the badge in the primary container colour.
      EXPECT_TRUE(nearColor(f.centreOf("report-sent-badge", 0.12, 0.5), RefreshTheme::of(*f.screen()).primaryContainer));
      f.tap("report-sent-primary");
      EXPECT_FALSE(f.key("spotter-report-screen"));
    }
    ASSERT_TRUE(f.waitFor("spotter-outbox-page"));
    EXPECT_EQ(f.nav->depth(), depth) << "the outbox stands where the report page stood";
    ASSERT_EQ(f.session->queue().waiting().size(), 1u);
    if (!look->classic) {
      EXPECT_TRUE(f.shows("No signal"));
      EXPECT_TRUE(f.shows("Photo waiting \u00B7 Tried once"));
      EXPECT_TRUE(f.shows("Waiting for signal"));
    }
    EXPECT_EQ(f.ds.spotter().filings(k), 0);
    f.ds.restart();
    f.tap(look->classic ? "spotter-outbox-send-" + k : std::string("outbox-try-all"));
    ASSERT_TRUE(pumpUntil([&] { return f.session->queue().waiting().empty() && !f.session->queue().sending(); }, testing::kWait));
    EXPECT_EQ(f.ds.spotter().filings(k), 1);
    EXPECT_EQ(f.ds.spotter().reports().size(), 1u);
    EXPECT_EQ(f.ds.spotter().photos().size(), 1u);
    // Back from the outbox is back on the map.
    f.nav->pop();
    pump();
    EXPECT_TRUE(f.key("spotter-report-button")->get_mapped());
  }
}

// The server failing the filing: the report waits and is tried again on the outbox's back-off, the
// first time a minute later; the sixth failure stops the retries, the notice host says so once, and
// its "Open the outbox" shows the stuck card.
TEST(SpotterReportScreen, ServerErrorsRetryThenTheSixthIsStuckWithOneNotice) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Flow f;
    int outboxPages = 0;
    f.around = [&](tk::Navigator& nav) -> Gtk::Widget* {
      return Gtk::make_managed<SpotterNoticeHost>(
          SpotterNoticeHost::Config{.session = f.session.get(),
                                    .overlays = f.overlay,
                                    .navigator = &nav,
                                    .outboxPage = [&](HvSpotterQueue& q) -> Gtk::Widget* {
                                      ++outboxPages;
                                      return Gtk::make_managed<SpotterOutboxScreen>(&q);
                                    },
                                    .threadPage = [](const std::string&) -> Gtk::Widget* { return nullptr; },
                                    .ownReportLines = [](const HvOwnReport& r) { return ownReportLines(r); }},
          nav);
    };
    f.readyToSend(*look, {400, 800});
    const std::string k = f.wizard().submissionKey();
    f.ds.faults().set("/spotter/reports", {.status = 503, .body = "<html/>", .count = 6});
    auto posts = [&] { return f.requests("POST", "/spotter/reports"); };
    auto settled = [&](int n) {
      return pumpUntil([&] { return posts() == n && !f.session->queue().sending(); }, testing::kWait);
    };
    f.sendAndWait();
    ASSERT_TRUE(settled(1));
    if (look->classic) {
      ASSERT_TRUE(f.pageGone());
      EXPECT_EQ(f.snack(), "The server could not take it just now. Your report is saved and will be sent again in a minute.");
    } else {
      ASSERT_TRUE(f.waitFor("report-sent-title"));
      EXPECT_EQ(f.textOf("report-sent-title"), "Waiting to send");
    }
    ASSERT_EQ(f.session->queue().waiting().size(), 1u);
    // Not a moment early: the minute is the outbox's, on the clock.
    f.clock.advance(59s);
    pump();
    EXPECT_EQ(posts(), 1);
    f.clock.advance(1s);
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(f.session->queue().deliveryOf(k).serverErrors, 2);
    // The later tries, each at its own wait; no notice while the outbox still retries.
    const tk::Duration waits[] = {300s, 900s, 1800s, 3600s};
    int expected = 2;
    for (const auto wait : waits) {
      EXPECT_FALSE(f.key("outbox-stuck-dialog"));
      f.clock.advance(wait);
      ASSERT_TRUE(settled(++expected)) << "try " << expected;
    }
    EXPECT_EQ(f.session->queue().deliveryOf(k).serverErrors, 6);
    ASSERT_EQ(f.session->queue().stuck().size(), 1u);
    ASSERT_TRUE(f.waitFor("outbox-stuck-dialog"));
    EXPECT_TRUE(testing::showsText(*f.key("outbox-stuck-dialog"),
                                   "The server failed it 6 times in a row, so the app has stopped trying on its own. "
                                   "It is still saved on this phone."));
    f.tap("outbox-stuck-open");
    ASSERT_TRUE(f.waitFor(look->classic ? "outbox-card-" + k : "outbox-card-" + k));
    EXPECT_EQ(outboxPages, 1);
    EXPECT_FALSE(f.key("outbox-stuck-dialog"));
    EXPECT_TRUE(f.session->queue().unnoticedStuck().empty());
    EXPECT_TRUE(f.shows("Stopped trying after 6 server errors in a row. Send it now, or delete it."));
    if (look->classic) {
      Gtk::Widget* card = nullptr;
      ASSERT_TRUE(pumpUntil([&] {
        card = f.key("outbox-card-" + k);
        return card && card->get_mapped() && card->get_allocated_height() > 40;
      }, testing::kWait));
      auto [x, y] = f.win->originOf(*card);
      const auto border = f.win->snap().at(x, y + card->get_allocated_height() / 2);
      EXPECT_GT(border.r(), border.b() + 40) << "amber, not the neutral outline";
    } else {
      EXPECT_TRUE(f.shows("Stopped trying"));
      EXPECT_TRUE(f.key("outbox-stuck-" + k));
      // The stuck chip is filled in the primary colour (a waiting one is tonal); sampled in its end padding.
      const std::string chip = "outbox-chip-" + k;
      ASSERT_TRUE(f.waitFor(chip));
      const double fx = 1.0 - 4.0 / std::max(8, f.key(chip)->get_allocated_width());
      EXPECT_TRUE(nearColor(f.centreOf(chip, fx, 0.5), RefreshTheme::of(*f.key(chip)).primary));
    }
    // Stuck means no more tries on its own, and the notice is not raised again, here or after
    // the outbox page closes.
    f.clock.advance(2h);
    f.nav->pop();
    pump();
    pump();
    EXPECT_FALSE(f.key("outbox-stuck-dialog"));
    EXPECT_EQ(posts(), 6);
    EXPECT_EQ(f.ds.spotter().filings(k), 0);
  }
}

// Each filing outcome at the page, in the look where it differs.
TEST(SpotterReportScreen, OutcomesDecideWhatFollows) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    // Notes refused: back on the send step with the words marked, the page open.
    {
      Flow f;
      f.signIn();
      f.openFromButton(*look, {1280, 720});
      f.fillHail();
      f.ds.spotter().refuseNotesOnce("stormcam-.net", "link");
      f.wizard().setNotes(u"Quarter size, video on stormcam-.net later");
      ASSERT_TRUE(f.wizard().goTo(S::what));
      ASSERT_TRUE(f.wizard().goTo(S::send));
      f.sendAndWait();
      EXPECT_TRUE(f.screen());
      EXPECT_EQ(f.wizard().step(), S::send);
      ASSERT_EQ(f.wizard().notesProblems().size(), 1u);
      EXPECT_TRUE(f.wizard().refusalMessage());
    }
    // A plain refusal closes the page; the server's sentence is told and kept in the outbox.
    {
      Flow f;
      f.signIn();
      f.openFromButton(*look, {400, 800});
      f.fillHail();
      f.ds.faults().set("/spotter/reports",
                        {.status = 422, .body = refusalBody("county_closed", "Reports from Story County are closed today.").dump()});
      f.sendAndWait();
      ASSERT_TRUE(f.pageGone());
      EXPECT_EQ(f.snack(), "Reports from Story County are closed today.");
      ASSERT_EQ(f.session->queue().refusals().size(), 1u);
    }
    // Filed but kept off the public map: the classic message, or the refreshed page with the label.
    {
      Flow f;
      f.signIn();
      f.openFromButton(*look, {400, 800});
      f.fillHail();
      f.ds.faults().set("/spotter/reports", {.status = 201,
                                             .body = nlohmann::json{{"ref", "R77"},
                                                                    {"visibility", "restricted"},
                                                                    {"visibility_reason_label", "Awaiting review"}}
                                                         .dump()});
      f.sendAndWait();
      if (look->classic) {
        ASSERT_TRUE(f.pageGone());
        // (The photo goes to a report the devserver does not hold, so its note follows.)
        EXPECT_EQ(f.snack().rfind("Filed. It has gone to the forecast office but is not on the public map yet.", 0), 0u)
            << f.snack();
      } else {
        ASSERT_TRUE(f.waitFor("report-sent-title"));
        EXPECT_EQ(f.textOf("report-sent-title"), "Sent, not public yet");
        EXPECT_EQ(f.textOf("report-sent-body"),
                  "Forecasters can see it in their placefile. It stays off the public map for now: Awaiting review");
        // The sent page leaves by the back action.
        f.pressBack();
        EXPECT_TRUE(f.pageGone());
      }
    }
  }
}

// Refused for the user's standing: the sheet the application gives explains, and after it the
// page is gone without a result. A lapsed spotter (whose account still lets them file) is offered
// the renewal for "spotter_required", but the EOC sheet for "eoc_required" all the same.
TEST(SpotterReportScreen, AStandingRefusalShowsTheSheetThenThePageIsGone) {
  const struct {
    const char* reason;
    int account;
    const char* sheet;
  } cases[] = {{"spotter_required", 4242, "spotter-become-sheet"},
               {"eoc_required", 4242, "spotter-become-sheet-eoc"},
               {"spotter_required", 4343, "spotter-become-sheet-renew"},
               {"eoc_required", 4343, "spotter-become-sheet-eoc"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reason) + " " + std::to_string(c.account));
    Flow f;
    f.ds.spotter().spotter(4343).accountType["can_file"] = true;
    f.signIn(c.account);
    ASSERT_TRUE(pumpUntil([&] { return f.session->credential().has_value(); }, testing::kWait));
    EXPECT_EQ(f.session->credential()->lapsed(), c.account == 4343);
    std::vector<std::string> sheets;
    // The application's own sheet, as the root installs it.
    f.scope->showStandingSheet = [&](Gtk::Widget& from, const std::string& r, std::function<void()> done) {
      sheets.push_back(r);
      showStandingRefusalSheet(from, *f.session, r, std::move(done));
    };
    f.openFromButton(testing::kLight, {400, 800});
    EXPECT_EQ(f.wizard().mode(), HvReportMode::self);
    f.fillHail();
    f.ds.faults().set("/spotter/reports",
                      {.status = 403, .body = refusalBody(c.reason, "Only spotters may file.").dump()});
    f.sendAndWait();
    ASSERT_TRUE(f.waitFor(c.sheet));
    EXPECT_EQ(sheets, std::vector<std::string>{c.reason});
    EXPECT_TRUE(f.key("spotter-report-screen")) << "the page waits under the sheet";
    auto* notNow = dynamic_cast<tk::Surface*>(f.key("spotter-become-not-now"));
    ASSERT_TRUE(notNow);
    notNow->activate();
    ASSERT_TRUE(f.pageGone());
    EXPECT_FALSE(f.overlay->snackBar()) << "closed without a result: nothing more is said";
    EXPECT_EQ(f.session->queue().refusals().size(), 1u);
  }
}

// The outbox cannot store the report (a full disk, say) while the server cannot be reached: the
// report was neither sent nor kept, so the page stays open with the report and says why.
TEST(SpotterReportScreen, AReportThatCannotBeSavedKeepsThePage) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Flow f;
    f.readyToSend(*look, {1280, 720});
    f.ds.stop();
    f.outboxPrefs.failWrites = true;
    f.sendAndWait();
    ASSERT_TRUE(f.screen());
    EXPECT_EQ(f.wizard().step(), S::send);
    EXPECT_TRUE(f.wizard().isComplete());
    EXPECT_EQ(f.snack(),
              "Your report could not be saved on this computer, so it was not sent. Free some disk space and send it again.");
    EXPECT_FALSE(f.key("report-sent-title"));
    EXPECT_TRUE(f.session->queue().waiting().empty());
    // Once it can be kept the same page sends it.
    f.outboxPrefs.failWrites = false;
    f.ds.restart();
    const std::string k = f.wizard().submissionKey();
    f.sendAndWait();
    ASSERT_TRUE(pumpUntil([&] { return f.ds.spotter().filings(k) == 1; }, testing::kWait));
  }
}

// Back steps through the wizard and closes on its first step; nothing is filed.
TEST(SpotterReportScreen, BackStepsBackThenClosesOnTheFirstStep) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Flow f;
    f.readyToSend(*look, {1280, 720});
    ASSERT_TRUE(f.wizard().goTo(f.wizard().steps()[1]));
    pump();
    f.pressBack();
    EXPECT_EQ(f.wizard().stepIndex(), 0);
    EXPECT_TRUE(f.key("spotter-report-screen"));
    f.pressBack();
    ASSERT_TRUE(f.pageGone());
    EXPECT_FALSE(f.overlay->snackBar());
    EXPECT_TRUE(f.ds.spotter().reports().empty());
    EXPECT_FALSE(f.button->opening());
  }
}

// Without a spotter service above it the page still composes, and a send keeps it open with a
// notice rather than failing.
TEST(SpotterReportScreen, WithoutAServiceSendKeepsThePageWithANotice) {
  Flow f;
  f.scope->session = nullptr;
  f.show(testing::kClassicDark, {400, 800}, [] { return tk::column(0); });
  pushSpotterReportScreen(*f.nav->top(), HvLatLng{41.6, -93.6}, HvReportMode::self);
  ASSERT_TRUE(f.waitFor("wizard-primary"));
  EXPECT_FALSE(f.wizard().standing());
  f.fillHail();
  f.tap("wizard-primary");
  EXPECT_TRUE(f.key("spotter-report-screen"));
  EXPECT_EQ(f.snack(), "Reports cannot be filed from here just now. Your report is still here; try again in a moment.");
}

// The opening rules of the spotter pages' way in.
TEST(OpenSpotterReportWizard, OpensByTheUsersRights) {
  // A spotter with a complete profile: the page, in own-report mode.
  {
    Flow f;
    f.signIn();
    f.show(testing::kLight, {400, 800}, [] { return tk::column(0); });
    bool done = false;
    openSpotterReportWizard(*f.nav->top(), nullptr, [&] { done = true; });
    ASSERT_TRUE(f.waitFor("wizard-primary"));
    EXPECT_EQ(f.wizard().mode(), f.session->mayFileOwn() ? HvReportMode::self : HvReportMode::relay);
    EXPECT_FALSE(f.wizard().startPoint());
    EXPECT_FALSE(done);
    f.tap("wizard-close");
    ASSERT_TRUE(f.pageGone());
    EXPECT_TRUE(done);
  }
  // By the account's rights: relay only opens the relay wizard; a lapsed spotter gets the way in;
  // an incomplete profile gets the notice and the profile, never the wizard.
  struct Case {
    const char* name;
    bool canFile, canRelay, profileComplete;
    const char* expect;  // "relay", "way in" or "profile"
  } cases[] = {{"relay only", false, true, true, "relay"},
               {"neither", false, false, true, "way in"},
               {"incomplete profile", true, true, false, "profile"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Flow f;
    f.ds.spotter().setSpotter(
        4343, {{{"type", "spotter"}, {"spotter_current", c.canFile}, {"can_file", c.canFile}, {"can_relay", c.canRelay},
                {"eoc", false}},
               {{"handle", "rights_spotter"}, {"can_submit", c.canFile}, {"can_relay", c.canRelay}, {"certified", c.canFile},
                {"profile_complete", c.profileComplete}, {"share_location", false},
                {"orgs", nlohmann::json::array({{{"id", 7}, {"name", "Story County EOC"}, {"can_relay", c.canRelay}}})}},
               {{"certified", c.canFile}, {"credential_no", "HS-4343"}, {"ce_required", 3}, {"ce_in_window", 3}}});
    f.signIn(4343);
    f.show(testing::kLight, {400, 800}, [] { return tk::column(0); });
    bool done = false;
    openSpotterReportWizard(*f.nav->top(), nullptr, [&] { done = true; });
    pump();
    const std::string expect = c.expect;
    if (expect == "way in") {
      // The caller goes on only once the way in's sheet is closed.
      ASSERT_TRUE(f.waitFor("spotter-become-not-now"));
      EXPECT_FALSE(done);
      f.tap("spotter-become-not-now");
      EXPECT_TRUE(pumpUntil([&] { return done; }, testing::kWait));
    } else {
      EXPECT_FALSE(f.key("spotter-become-not-now"));
    }
    if (expect == "relay") {
      ASSERT_TRUE(f.waitFor("wizard-primary"));
      EXPECT_EQ(f.wizard().mode(), HvReportMode::relay);
    } else {
      EXPECT_FALSE(f.key("spotter-report-screen"));
    }
    if (expect == "profile") {
      EXPECT_TRUE(f.waitFor("spotter-profile-page"));
      EXPECT_EQ(f.snack(),
                "Finish your spotter profile first. It takes a minute and is attached to everything you file afterwards.");
    }
  }
  // Signed in, but neither the standing nor the account could be read yet: the way in's own
  // sentence, heard by screen readers, and another read, never the page; once read, the page opens.
  {
    Flow f;
    f.ds.faults().set("/spotter/me", {.status = 503, .body = "<html/>"});
    f.ds.faults().set("/account/type", {.status = 503, .body = "<html/>"});
    f.signIn(4242, false);
    ASSERT_TRUE(pumpUntil([&] {
      return f.requests("GET", "/account/type") == 1 && f.requests("GET", "/spotter/me") == 1 && !f.session->refreshing();
    }, testing::kWait));
    pump();
    ASSERT_FALSE(f.session->standing());
    ASSERT_FALSE(f.session->account());
    f.show(testing::kClassicDark, {400, 800}, [] { return tk::column(0); });
    bool done = false;
    openSpotterReportWizard(*f.nav->top(), nullptr, [&] { done = true; });
    pump();
    EXPECT_TRUE(done);
    EXPECT_FALSE(f.key("spotter-report-screen"));
    const std::string sentence = "We couldn't check your spotter certification. Check your signal and try again.";
    EXPECT_EQ(f.snack(), sentence);
    const auto heard = testing::atkNamesHeard(GTK_WIDGET(f.overlay->snackBar()->gobj()));
    EXPECT_NE(std::find(heard.begin(), heard.end(), sentence), heard.end());
    EXPECT_FALSE(f.key("spotter-become-not-now"));
    ASSERT_TRUE(pumpUntil([&] { return f.session->standing() && f.session->account() && !f.session->refreshing(); },
                          testing::kWait));
    EXPECT_EQ(f.requests("GET", "/spotter/me"), 2);
    openSpotterReportWizard(*f.nav->top());
    EXPECT_TRUE(f.waitFor("wizard-primary"));
  }
  // Not signed in: the way in (which has nothing read to go on), never the page.
  {
    Flow f;
    f.show(testing::kLight, {400, 800}, [] { return tk::column(0); });
    bool done = false;
    openSpotterReportWizard(*f.nav->top(), nullptr, [&] { done = true; });
    pump();
    EXPECT_TRUE(done);
    EXPECT_EQ(f.snack(), "We couldn't check your spotter certification. Check your signal and try again.");
    EXPECT_FALSE(f.key("spotter-report-screen"));
  }
}

}  // namespace
}  // namespace hv
