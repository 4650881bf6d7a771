// The notice host in a real window over a spotter session whose outbox was left by an earlier
// run: one notice at a time in their order, seen and noticed written only after a close, and the
// outbox page from the stuck notice.
#include "app/widgets/spotter_notice_host.h"

#include <gtkmm/label.h>

#include "app/data/gps/device_location.h"
#include "app/data/gps/serial_gps.h"
#include "app/data/settings/settings.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/app/data/spotter/spotter_fixture.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "toolkit/kit/rebuild.h"
#include "tools/devserver/devserver.h"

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
                                        }},
              *nav);
          overlay->setContent(*host);
          overlay->set_size_request(width, height);
          return overlay;
        },
        width, height, 0, 0);
  }
  Gtk::Widget* key(std::string_view k) { return tk::findByKey(*win->window, k); }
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
  auto tokens = w.ds.signIn().mint(4242);
  ASSERT_TRUE(testing::run(w.secrets.store(authkeys::kAccessToken, tk::Secret(tokens["access_token"].get<std::string>()))).ok());
  ASSERT_TRUE(testing::run(w.secrets.store(authkeys::kExpiresAt, tk::Secret(formatLocalExpiry(w.clock.now() + 1h)))).ok());
  testing::run(w.auth.load());
  ASSERT_TRUE(testing::pumpUntil([&] { return w.session->standing() && !w.session->refreshing(); }));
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
    for (const auto [width, height] : {std::pair{1280, 720}, std::pair{400, 800}}) {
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

}  // namespace
}  // namespace hv
