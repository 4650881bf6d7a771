// The notice host in a real window over a spotter session whose outbox was left by an earlier
// run: one notice at a time in their order, seen and noticed written only after a close, and the
// outbox page from the stuck notice.
#include "app/widgets/spotter_notice_host.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "app/data/gps/device_location.h"
#include "app/data/gps/serial_gps.h"
#include "app/data/endpoints/website.h"
#include "app/data/settings/settings.h"
#include "app/screens/spotter/report_thread_screen.h"
#include "app/theme/text.h"
#include "app/widgets/spotter_notice_dialog.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/app/data/spotter/spotter_fixture.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "toolkit/kit/rebuild.h"
#include "tools/devserver/devserver.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

struct NoticeWorld {
  tk::ManualClock clock{std::chrono::system_clock::now()};
  devserver::Devserver ds{{.clock = &clock}};
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  HvAuth auth{secrets, prefs, clock};
  HvSettings settings{&prefs, clock};
  std::unique_ptr<HvSerialGps> serial = std::make_unique<HvSerialGps>(std::make_unique<test::FakePorts>(), clock);
  HvDeviceLocation device{*serial, settings, clock};
  testing::PhotoDir photos;
  tk::MemoryPreferenceStore outboxPrefs;
  std::unique_ptr<HvSpotterSession> session;
  SpotterNoticeHost* host = nullptr;
  tk::Navigator* nav = nullptr;
  tk::OverlayHost* overlay = nullptr;
  std::unique_ptr<testing::ControlWindow> win;
  int outboxPagesOpened = 0;

  HvSpotterDraft draft(const std::string& key) {
    HvSpotterDraft d;
    d.eventType = HvEventType::hail;
    d.occurredAt = clock.now() - 30min;
    d.submissionKey = key;
    d.remarks = "Quarter size";
    return d;
  }
  // What an earlier run left: refusals not seen yet and reports it stopped retrying.
  void leave(const std::vector<std::string>& refused, const std::vector<std::string>& stuck) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array(), outbox = nlohmann::ordered_json::array(),
                           delivery = nlohmann::ordered_json::object();
    for (const auto& k : refused) {
      HvOutboxRefusal r{draft(k), "Not taken: " + k, "other", {}, clock.now() - 5min, false};
      rows.push_back(r.toStored());
    }
    for (const auto& k : stuck) {
      outbox.push_back(draft(k).copyWith(clock.now() - 20min).toStored());
      HvOutboxDelivery d;
      d.attempts = 6, d.serverErrors = 6, d.lastFailure = HvSendFailure::serverError;
      delivery[k] = d.toStored();
    }
    outboxPrefs.setString(outboxkeys::kRefused, rows.dump());
    outboxPrefs.setString(outboxkeys::kOutbox, outbox.dump());
    outboxPrefs.setString(outboxkeys::kDelivery, delivery.dump());
  }
  void start(const testing::Look& look = testing::kClassicDark, int width = 1280, int height = 720) {
    makeSession();
    show(look, width, height);
  }
  void makeSession() {
    session = std::make_unique<HvSpotterSession>(
        auth, device, false, outboxPrefs,
        HvSpotterSession::Options{.api = {.base = ds.addresses().api, .photos = photos.dir},
                                  .queue = {.sendLock = photos.dir.parent_path() / "send.lock"},
                                  .clock = &clock});
    testing::run(session->queue().load());
  }
  void show(const testing::Look& look = testing::kClassicDark, int width = 1280, int height = 720) {
    win = std::make_unique<testing::ControlWindow>(
        look,
        [this, width, height] {
          overlay = Gtk::make_managed<tk::OverlayHost>();
          auto* home = Gtk::make_managed<Gtk::Label>("home");
          nav = Gtk::make_managed<tk::Navigator>(home);
          host = Gtk::make_managed<SpotterNoticeHost>(
              SpotterNoticeHost::Config{.session = session.get(),
                                        .overlays = overlay,
                                        .navigator = nav,
                                        .outboxPage = [this](HvSpotterQueue&) -> Gtk::Widget* {
                                          ++outboxPagesOpened;
                                          auto* page = Gtk::make_managed<Gtk::Label>("outbox");
                                          tk::setKey(*page, "test-outbox-page");
                                          return page;
                                        },
                                        .threadPage = [](const std::string& ref) -> Gtk::Widget* {
                                          auto* page = Gtk::make_managed<Gtk::Label>("thread " + ref);
                                          tk::setKey(*page, "test-thread-" + ref);
                                          return page;
                                        },
                                        .ownReportLines = [](const HvOwnReport& r) { return ownReportLines(r); }},
              *nav);
          overlay->setContent(*host);
          overlay->set_size_request(width, height);
          return overlay;
        },
        width, height, 0, 0);
  }
  // Signed in with a token the devserver minted; gives the token.
  std::string signIn() {
    auto tokens = ds.signIn().mint(4242);
    const std::string token = tokens["access_token"].get<std::string>();
    EXPECT_TRUE(testing::run(secrets.store(authkeys::kAccessToken, tk::Secret(token))).ok());
    EXPECT_TRUE(testing::run(secrets.store(authkeys::kExpiresAt, tk::Secret(formatLocalExpiry(clock.now() + 1h)))).ok());
    testing::run(auth.load());
    EXPECT_TRUE(testing::pumpUntil([&] { return session->standing() && !session->refreshing(); }));
    return token;
  }
  // Filed at the devserver, answered with `fields` (the wording review's, say) when given.
  std::string file(const std::string& token, const std::string& key, const nlohmann::json& fields = nullptr) {
    if (!fields.is_null()) { EXPECT_TRUE(ds.spotter().answerNextFiling(fields)); }
    HvSpotterDraft d = draft(key);
    d.eventPoint = HvLatLng{41.6, -93.6};
    d.remarks = "Hail on Main St. call 555 0100";
    auto filed = testing::run(session->api().file(d, token));
    EXPECT_TRUE(filed.value) << key;
    return filed.value ? filed.value->ref : "";
  }
  int reads(const std::string& path) const {
    int n = 0;
    for (const auto& r : ds.requests()) n += r.method == "GET" && r.path == path;
    return n;
  }
  Gtk::Widget* key(std::string_view k) { return tk::findByKey(*win->window, k); }
  std::string labelText(std::string_view k) {
    auto* l = dynamic_cast<Gtk::Label*>(key(k));
    return l ? std::string(l->get_text()) : "";
  }
  bool dialogShows(const char* dialogKey, const std::string& text) {
    auto* d = key(dialogKey);
    return d && testing::showsText(*d, text);
  }
  void tap(std::string_view k) {
    auto* s = dynamic_cast<tk::Surface*>(key(k));
    ASSERT_TRUE(s) << k;
    s->activate();
    testing::pump();
  }
  bool settled() {
    testing::pump();
    return overlay->modalCount() <= 1;
  }
};

TEST(SpotterNoticeHost, RefusalsThenStuckOneAtATimeMarkedAfterClosing) {
  NoticeWorld w;
  w.leave({"r1", "r2"}, {"s1"});
  w.start();
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("outbox-refusal-dialog") != nullptr; }));
  EXPECT_EQ(w.overlay->modalCount(), 1u);
  EXPECT_TRUE(w.dialogShows("outbox-refusal-dialog", "Not taken: r1"));
  EXPECT_TRUE(w.dialogShows("outbox-refusal-dialog",
                            "It waited in the outbox and was refused when it went. Nothing was published."));
  // Still unseen while it is open.
  EXPECT_EQ(w.session->queue().unseenRefusals().size(), 2u);
  w.tap("outbox-refusal-ok");
  ASSERT_TRUE(testing::pumpUntil([&] { return w.dialogShows("outbox-refusal-dialog", "Not taken: r2"); }));
  EXPECT_EQ(w.overlay->modalCount(), 1u);
  // A tap outside closes it and still marks it seen.
  w.overlay->closeTopmost();
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("outbox-stuck-dialog") != nullptr; }));
  EXPECT_TRUE(w.session->queue().unseenRefusals().empty());
  EXPECT_TRUE(w.dialogShows("outbox-stuck-dialog",
                            "The server failed it 6 times in a row, so the app has stopped trying on its own. It is "
                            "still saved on this phone."));
  w.tap("outbox-stuck-ok");
  tk::testing::runFor(100);
  EXPECT_EQ(w.overlay->modalCount(), 0u);
  EXPECT_TRUE(w.session->queue().unnoticedStuck().empty());
  EXPECT_EQ(w.outboxPagesOpened, 0);
  EXPECT_FALSE(w.host->noticeOpen());
}

TEST(SpotterNoticeHost, OpenTheOutboxPushesThePageAndHoldsNoNotice) {
  NoticeWorld w;
  w.leave({}, {"s1"});
  w.start();
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("outbox-stuck-dialog") != nullptr; }));
  w.tap("outbox-stuck-open");
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("test-outbox-page") != nullptr; }));
  EXPECT_EQ(w.outboxPagesOpened, 1);
  EXPECT_FALSE(w.host->noticeOpen());
  EXPECT_TRUE(w.session->queue().unnoticedStuck().empty());
  w.nav->pop();
  tk::testing::runFor(50);
  EXPECT_EQ(w.overlay->modalCount(), 0u);
}

// A stuck notice dismissed by a tap outside is noticed and opens nothing; the next one's "Open the
// outbox" leaves no notice held, so a refusal that comes while the outbox page is up shows over it.
TEST(SpotterNoticeHost, StuckTappedOutsideThenARefusalOverTheOutboxPage) {
  NoticeWorld w;
  w.leave({}, {"s1", "s2"});
  w.start();
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("outbox-stuck-dialog") != nullptr; }));
  w.overlay->closeTopmost();
  ASSERT_TRUE(testing::pumpUntil([&] { return w.session->queue().unnoticedStuck().size() == 1; }));
  EXPECT_EQ(w.session->queue().unnoticedStuck()[0].submissionKey, "s2");
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("outbox-stuck-dialog") != nullptr; }));
  EXPECT_EQ(w.outboxPagesOpened, 0);
  w.tap("outbox-stuck-open");
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("test-outbox-page") != nullptr; }));
  EXPECT_FALSE(w.host->noticeOpen());
  // Signed in, a report sent from the outbox now is refused by the server: an unseen refusal.
  w.signIn();
  w.ds.faults().set("/spotter/reports",
                    {.status = 409, .body = R"({"detail":{"reason":"duplicate_event","message":"Not taken: late"}})"});
  ASSERT_TRUE(testing::run(w.session->queue().add(w.draft("late"))));
  EXPECT_EQ(testing::run(w.session->queue().sendNow("late")), HvOutboxSend::refused);
  ASSERT_TRUE(testing::pumpUntil([&] { return w.dialogShows("outbox-refusal-dialog", "Not taken: late"); }));
  EXPECT_TRUE(w.key("test-outbox-page"));  // still under the dialog
  EXPECT_EQ(w.overlay->modalCount(), 1u);
}

// The refusal notice in both looks at both sizes: a 420 px panel where there is room, else the
// window less 24 px each side; its border in the warning amber, its fill the classic surface.
TEST(SpotterNoticeHost, TheDialogFitsTheWindowInBothLooks) {
  for (const auto* look : {&testing::kClassicDark, &testing::kLight}) {
    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{400, 800}}) {
      SCOPED_TRACE(std::string(look->name) + " " + std::to_string(width));
      NoticeWorld w;
      w.leave({"r1"}, {});
      w.start(*look, width, height);
      Gtk::Widget* dialog = nullptr;
      ASSERT_TRUE(testing::pumpUntil([&] {
        dialog = w.key("outbox-refusal-dialog");
        return dialog && dialog->get_mapped() && dialog->get_allocated_height() > 100;
      }));
      const int expected = std::min(420, width - 48);
      EXPECT_EQ(dialog->get_allocated_width(), expected);
      auto [x, y] = w.win->originOf(*dialog);
      EXPECT_EQ(x, (width - expected) / 2);
      const auto snap = w.win->snap();
      const auto border = snap.at(x, y + dialog->get_allocated_height() / 2);
      EXPECT_GT(border.r(), border.b() + 40);  // amber
      const auto fill = snap.at(x + 10, y + dialog->get_allocated_height() / 2);
      const auto surface = HvColors::surface();
      EXPECT_NEAR(fill.r(), surface.r(), 12);
      EXPECT_NEAR(fill.g(), surface.g(), 12);
      EXPECT_NEAR(fill.b(), surface.b(), 12);
      // Text actions: the closing one in the text colour, the other muted.
      auto inkOf = [&](const char* k) {
        auto* s = dynamic_cast<tk::Surface*>(w.key(k));
        auto* t = s ? dynamic_cast<tk::Text*>(s->get_child()) : nullptr;
        return t ? t->style().color : tk::Color(0u);
      };
      EXPECT_EQ(inkOf("outbox-refusal-ok"), HvColors::text());
      EXPECT_EQ(inkOf("outbox-refusal-copy"), HvColors::neutral400());
    }
  }
}

// A notice on screen when the application stops is raised again at the next start.
TEST(SpotterNoticeHost, ADialogOpenAtQuitReturnsNextStart) {
  NoticeWorld w;
  w.leave({"r1"}, {});
  w.start();
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("outbox-refusal-dialog") != nullptr; }));
  w.win.reset();
  w.session->dispose();
  w.session.reset();
  w.start();
  ASSERT_TRUE(testing::pumpUntil([&] { return w.dialogShows("outbox-refusal-dialog", "Not taken: r1"); }));
}

// A request made while a frame is being built is taken right after that frame, not during it.
TEST(SpotterNoticeHost, ARequestDuringABuildWaitsForTheFrame) {
  NoticeWorld w;
  w.start();
  tk::testing::runFor(50);
  bool requestedInBuild = false;
  tk::Rebuild rebuild([&](tk::Rebuild&) -> Gtk::Widget* {
    w.session->requestReport("R9");
    requestedInBuild = w.session->reportRequest().has_value();
    return Gtk::make_managed<Gtk::Label>("x");
  });
  rebuild.rebuild();
  EXPECT_TRUE(requestedInBuild);  // the host did not take it inside the build
  EXPECT_FALSE(w.key("test-thread-R9"));
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("test-thread-R9") != nullptr; }));
  EXPECT_FALSE(w.session->reportRequest());
}

// The requested report's thread goes before an unseen refusal, whose dialog follows its close.
TEST(SpotterNoticeHost, ARequestedThreadGoesBeforeARefusal) {
  NoticeWorld w;
  w.leave({"r1"}, {});
  w.makeSession();
  w.session->requestReport("R7");
  w.show();
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("test-thread-R7") != nullptr; }));
  EXPECT_EQ(w.overlay->modalCount(), 0u);
  w.nav->pop();
  ASSERT_TRUE(testing::pumpUntil([&] { return w.dialogShows("outbox-refusal-dialog", "Not taken: r1"); }));
}

// A request without its thread shows the report in a dialog: a ring while the read is under way,
// then the report's lines under a title that says whether the wording review shortened it, and
// its public link. The read is made once, whatever rebuilds the dialog; "Copy link" copies and
// says so; "Open in My reports" closes it and opens the report's thread.
TEST(SpotterNoticeHost, AReportRequestedWithoutItsThreadShowsInADialog) {
  NoticeWorld w;
  w.start();
  const std::string token = w.signIn();
  testing::run(w.session->refreshInbox());
  ASSERT_TRUE(w.session->inboxAvailable());
  const std::string trimmed =
      w.file(token, "k-trim",
             {{"remarks_review", "trim"}, {"remarks_public", "Hail on Main St."}, {"remarks_removed", "call 555 0100"}});
  ASSERT_FALSE(trimmed.empty());
  const std::string path = "/spotter/reports/" + trimmed;
  w.ds.faults().set(path, {.delayMs = 5000});
  w.session->requestReport(trimmed, false);
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("own-report-dialog") && w.key("own-report-loading"); }));
  EXPECT_FALSE(w.session->reportRequest());
  EXPECT_FALSE(w.key("test-thread-" + trimmed));
  EXPECT_TRUE(w.dialogShows("own-report-dialog", "Your report note was shortened"));
  EXPECT_EQ(w.labelText("own-report-link"), hvReportPage(trimmed));
  ASSERT_TRUE(testing::pumpUntil([&] { return w.reads(path) == 1; }));
  w.clock.advance(5s);
  ASSERT_TRUE(testing::pumpUntil([&] { return !w.key("own-report-loading"); }));
  for (const char* text : {"Your report note was shortened", "ON THE PUBLIC MAP", "Hail on Main St.", "TAKEN OUT",
                           "call 555 0100"})
    EXPECT_TRUE(w.dialogShows("own-report-dialog", text)) << text;
  // Each caption in capitals in the section-label style, 4 px above its text.
  {
    const auto captions = tk::findAllWithKeyPrefix(*w.key("own-report-dialog"), "spotter-labelled-caption");
    const auto texts = tk::findAllWithKeyPrefix(*w.key("own-report-dialog"), "spotter-labelled-text");
    ASSERT_EQ(captions.size(), 2u);
    ASSERT_EQ(texts.size(), 2u);
    ASSERT_TRUE(testing::pumpUntil([&] { return texts.back()->get_mapped() && texts.back()->get_allocated_height() > 1; }));
    testing::pump();
    const tk::TextStyle label = HvText::sectionLabel();
    for (std::size_t i = 0; i < captions.size(); ++i) {
      auto* caption = dynamic_cast<tk::Text*>(captions[i]);
      ASSERT_TRUE(caption);
      EXPECT_EQ(caption->style().families, label.families);
      EXPECT_EQ(caption->style().size, 14);
      EXPECT_EQ(caption->style().letterSpacing, label.letterSpacing);
      EXPECT_EQ(caption->style().color, HvColors::neutral500());
      int cx = 0, cy = 0, tx = 0, ty = 0;
      caption->translate_coordinates(*w.win->window, 0, 0, cx, cy);
      texts[i]->translate_coordinates(*w.win->window, 0, 0, tx, ty);
      EXPECT_EQ(ty - (cy + caption->get_allocated_height()), 4);
    }
  }
  EXPECT_FALSE(w.dialogShows("own-report-dialog", "Your report"));
  auto* dialog = dynamic_cast<OwnReportDialog*>(w.key("own-report-dialog"));
  ASSERT_TRUE(dialog);
  dialog->rebuild();
  testing::pump();
  EXPECT_TRUE(w.dialogShows("own-report-dialog", "TAKEN OUT"));
  EXPECT_EQ(dialog->reads(), 1);
  EXPECT_EQ(w.reads(path), 1);

  w.tap("own-report-copy-link");
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), hvReportPage(trimmed));
  ASSERT_TRUE(w.overlay->snackBar());
  EXPECT_TRUE(testing::showsText(*w.overlay->snackBar(), "Link copied."));
  EXPECT_TRUE(w.key("own-report-dialog"));

  w.tap("own-report-open-inbox");
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("test-thread-" + trimmed) != nullptr; }));
  EXPECT_EQ(w.overlay->modalCount(), 0u);
  EXPECT_TRUE(w.host->noticeOpen());

  // A report the review left alone: "Your report" over its notes; without My reports, no way there.
  w.nav->pop();
  ASSERT_TRUE(testing::pumpUntil([&] { return !w.host->noticeOpen(); }));
  const std::string plain = w.file(token, "k-plain");
  w.ds.spotter().setInboxAvailable(false);
  testing::run(w.session->refreshInbox());
  ASSERT_FALSE(w.session->inboxAvailable());
  w.session->requestReport(plain, false);
  ASSERT_TRUE(testing::pumpUntil([&] { return w.dialogShows("own-report-dialog", "YOUR NOTES"); }));
  EXPECT_TRUE(w.dialogShows("own-report-dialog", "Your report"));
  EXPECT_TRUE(w.dialogShows("own-report-dialog", "Hail on Main St. call 555 0100"));
  EXPECT_FALSE(w.key("own-report-open-inbox"));
  w.tap("own-report-close");
  ASSERT_TRUE(testing::pumpUntil([&] { return !w.key("own-report-dialog"); }));
  EXPECT_FALSE(w.host->noticeOpen());
}

// A read that fails keeps the dialog with the reason and the link; closing it lets the next
// notice through. The request goes before a refusal that was left unseen.
TEST(SpotterNoticeHost, AnOwnReportThatCannotBeReadKeepsItsLink) {
  struct Case {
    const char* what;
    bool signedIn;
    devserver::Fault fault;
    const char* sentence;
  };
  const Case cases[] = {
      {"signed out", false, {}, "Sign in to see your report."},
      {"not found", true, {.status = 404, .body = "{}"}, "That report could not be found. It may have been withdrawn."},
      {"connection dropped", true, {.close = true, .count = 5},
       "The report could not be read just now. Its page is at the link below."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NoticeWorld w;
    w.leave({"r1"}, {});
    w.makeSession();
    if (c.signedIn) w.signIn();
    const std::string ref = "R42";
    w.ds.faults().set("/spotter/reports/" + ref, c.fault);
    w.session->requestReport(ref, false);
    w.show();
    ASSERT_TRUE(testing::pumpUntil([&] { return w.key("own-report-message") != nullptr; }));
    EXPECT_TRUE(w.dialogShows("own-report-dialog", c.sentence));
    EXPECT_TRUE(w.dialogShows("own-report-dialog", "Your report note was shortened"));
    EXPECT_EQ(w.labelText("own-report-link"), hvReportPage(ref));
    EXPECT_FALSE(w.key("outbox-refusal-dialog"));
    w.tap("own-report-close");
    ASSERT_TRUE(testing::pumpUntil([&] { return w.dialogShows("outbox-refusal-dialog", "Not taken: r1"); }));
  }
}

// The report dialog in both looks at both sizes: the panel's width, its border and the report
// icon in accent300, the link under the body.
TEST(SpotterNoticeHost, TheOwnReportDialogInBothLooks) {
  for (const auto* look : {&testing::kClassicDark, &testing::kLight}) {
    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{400, 800}}) {
      SCOPED_TRACE(std::string(look->name) + " " + std::to_string(width));
      NoticeWorld w;
      w.makeSession();
      w.session->requestReport("R42", false);
      w.show(*look, width, height);
      Gtk::Widget* panel = nullptr;
      ASSERT_TRUE(testing::pumpUntil([&] {
        auto* dialog = w.key("own-report-dialog");
        panel = dialog && w.key("own-report-message") ? dynamic_cast<SpotterNoticeDialog*>(
                                                            dynamic_cast<Gtk::Box*>(dialog)->get_children().at(0))
                                                      : nullptr;
        return panel && panel->get_mapped() && panel->get_allocated_height() > 100;
      }));
      const int expected = std::min(420, width - 48);
      EXPECT_EQ(panel->get_allocated_width(), expected);
      const auto [x, y] = w.win->originOf(*panel);
      EXPECT_EQ(x, (width - expected) / 2);
      auto* icon = tk::findByKey(*panel, "notice-dialog-icon");
      auto* link = w.key("own-report-link");
      auto* message = w.key("own-report-message");
      ASSERT_TRUE(icon && link && message);
      EXPECT_GE(w.win->originOf(*link).second, w.win->originOf(*message).second + message->get_allocated_height() + 12);
      EXPECT_TRUE(w.key("own-report-copy-link") && w.key("own-report-close"));
      const auto snap = w.win->snap();
      const auto accent = HvColors::accent300();
      auto near = [&](tk::Color p, int tolerance) {
        return std::abs(p.r() - accent.r()) < tolerance && std::abs(p.g() - accent.g()) < tolerance &&
               std::abs(p.b() - accent.b()) < tolerance;
      };
      const auto [iconX, iconY] = w.win->originOf(*icon);
      bool inked = false;
      for (int dy = 0; dy < icon->get_allocated_height() && !inked; ++dy)
        for (int dx = 0; dx < icon->get_allocated_width() && !inked; ++dx) inked = near(snap.at(iconX + dx, iconY + dy), 24);
      EXPECT_TRUE(inked);
      // The border: accent300 at 0.6 over the scrimmed window, nearer the accent than the fill is.
      const auto border = snap.at(x, y + panel->get_allocated_height() / 2);
      const auto fill = snap.at(x + 6, y + panel->get_allocated_height() / 2);
      auto distance = [&](tk::Color p) {
        return std::abs(p.r() - accent.r()) + std::abs(p.g() - accent.g()) + std::abs(p.b() - accent.b());
      };
      EXPECT_LT(distance(border) + 60, distance(fill));
    }
  }
}

// The frame in both looks at both sizes and in a short window: the icon 18 px in from the border
// and 9 px before the title, the neutral800 divider, the actions 12 px in from the right and 8 px
// under the divider. A short window scrolls the title and body; the actions stay on screen.
TEST(SpotterNoticeHost, TheFrameScrollsItsBodyAndKeepsItsActions) {
  struct Size {
    int width, height;
    bool shortWindow;
  };
  for (const auto* look : {&testing::kClassicDark, &testing::kLight}) {
    for (const auto size : {Size{1280, 720, false}, Size{400, 800, false}, Size{400, 220, true}}) {
      SCOPED_TRACE(std::string(look->name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
      NoticeWorld w;
      w.leave({"r1"}, {});
      w.start(*look, size.width, size.height);
      Gtk::Widget* dialog = nullptr;
      ASSERT_TRUE(testing::pumpUntil([&] {
        dialog = w.key("outbox-refusal-dialog");
        return dialog && dialog->get_mapped() && dialog->get_allocated_height() > 60;
      }));
      auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(tk::findByKey(*dialog, "notice-dialog-scroll"));
      auto* icon = tk::findByKey(*dialog, "notice-dialog-icon");
      auto* title = tk::findByKey(*dialog, "notice-dialog-title");
      auto* divider = tk::findByKey(*dialog, "notice-dialog-divider");
      auto* ok = w.key("outbox-refusal-ok");
      ASSERT_TRUE(scroll && icon && title && divider && ok);
      const auto [x, y] = w.win->originOf(*dialog);
      const int width = dialog->get_allocated_width(), height = dialog->get_allocated_height();
      EXPECT_GE(y, 24);
      EXPECT_LE(y + height, size.height - 24);
      const auto [iconX, iconY] = w.win->originOf(*icon);
      const auto [titleX, titleY] = w.win->originOf(*title);
      const auto [dividerX, dividerY] = w.win->originOf(*divider);
      const auto [okX, okY] = w.win->originOf(*ok);
      auto vadj = scroll->get_vadjustment();
      if (size.shortWindow) {
        EXPECT_GT(vadj->get_upper(), vadj->get_page_size() + 20);  // the body scrolls
      } else {
        EXPECT_LE(vadj->get_upper(), vadj->get_page_size());
        EXPECT_EQ(iconX - x, 1 + 18);
        EXPECT_EQ(iconY - y, 1 + 18 + 2);
        EXPECT_EQ(titleY - y, 1 + 18);
      }
      EXPECT_EQ(titleX - (iconX + icon->get_allocated_width()), 9);
      EXPECT_EQ(divider->get_allocated_height(), 1);
      EXPECT_EQ(divider->get_allocated_width(), width - 2);
      // The closing action is the last: 12 px from the inside of the border, fully on screen.
      EXPECT_EQ(x + width - 1 - 12, okX + ok->get_allocated_width());
      EXPECT_GE(okY, dividerY + 1 + 8);
      EXPECT_EQ(y + height - 1 - 8, okY + ok->get_allocated_height());

      const auto snap = w.win->snap();
      const auto line = snap.at(dividerX + width / 2, dividerY);
      const auto neutral800 = HvColors::neutral800();
      EXPECT_NEAR(line.r(), neutral800.r(), 6);
      EXPECT_NEAR(line.g(), neutral800.g(), 6);
      EXPECT_NEAR(line.b(), neutral800.b(), 6);
      const auto below = snap.at(dividerX + width / 2, dividerY + 3);  // the panel again
      EXPECT_NEAR(below.r(), HvColors::surface().r(), 12);
      // The warning glyph in amber somewhere in its box.
      bool amber = false;
      for (int dy = 0; dy < icon->get_allocated_height() && !amber; ++dy)
        for (int dx = 0; dx < icon->get_allocated_width() && !amber; ++dx) {
          const auto p = snap.at(iconX + dx, iconY + dy);
          amber = p.r() > 180 && p.g() > 110 && p.b() < 120;
        }
      EXPECT_TRUE(amber);
    }
  }
}

}  // namespace
}  // namespace hv
