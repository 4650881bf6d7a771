// The settings destination as the application builds it: the parts it hands the settings pages
// come from the running services (the error-reporting client, the spotter session's outbox), not
// from flags a test sets.
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <filesystem>

#include "app/data/account/auth.h"
#include "app/data/diagnostics/error_reporting.h"
#include "app/screens/root/halvane_app.h"
#include "app/state/settings_console/settings_console.h"
#include "app/widgets/settings/settings_controls.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/root/reporting_app.h"
#include "tests/app/screens/settings/settings_world.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using testing::textOf;

// Signed in as the devserver's account 4242 with the spotter service unreachable (an offline
// start: no standing is ever read), and error reporting running against the devserver's ingest.
struct OfflineSpotterApp : testing::ReportingApp {
  OfflineSpotterApp()
      : ReportingApp([](ReportingApp& a) {
          a.world.ds.faults().set("/spotter/me", {.close = true, .count = 100000});
          const auto tokens = a.world.ds.signIn().mint(4242);
          for (const auto& [key, value] :
               {std::pair{authkeys::kAccessToken, tokens["access_token"].get<std::string>()},
                std::pair{authkeys::kRefreshToken, tokens["refresh_token"].get<std::string>()},
                std::pair{authkeys::kExpiresAt, formatLocalExpiry(a.world.clock.now() + std::chrono::hours(1))}}) {
            EXPECT_TRUE(tk::runUntilDone(a.secrets.store(key, tk::Secret(value))).ok());
          }
        }) {}
  Gtk::Widget* byKey(const char* key) { return tk::findByKey(window, key); }
  // The section shown again from scratch, as a user going to it would.
  void open(HvSettingsSection section) {
    app->state().preferences().open(section == HvSettingsSection::data ? HvSettingsSection::account
                                                                       : HvSettingsSection::data);
    tk::testing::pump();
    app->state().preferences().open(section);
  }
};

TEST(SettingsApp, DiagnosticsRowsFollowTheErrorReportingClientAndTheOutboxRowItsSession) {
  OfflineSpotterApp a;
  auto& spotter = a.app->state().spotter();
  a.app->state().radar().go(HvDestination::settings);

  // The consent dialog sends people to About: both rows are there while the client runs.
  a.open(HvSettingsSection::data);
  ASSERT_TRUE(a.world.until([&] { return a.byKey("settings-diagnostics-toggle") && a.byKey("settings-report-problem"); },
                            30000));

  // The outbox row before any standing is known, redrawn as the outbox changes.
  a.open(HvSettingsSection::account);
  ASSERT_TRUE(a.world.until([&] { return a.byKey("settings-spotter-outbox") != nullptr; }, 30000));
  EXPECT_FALSE(spotter.standing());
  EXPECT_NE(textOf(a.byKey("settings-spotter-outbox")).find("Nothing is waiting."), std::string::npos);
  HvSpotterDraft refused;
  refused.eventType = HvEventType::hail;
  refused.occurredAt = a.world.clock.now();
  refused.submissionKey = "refused-1";
  refused.eventPoint = HvLatLng{41.6, -93.6};
  tk::runUntilDone(spotter.queue().keepRefused(refused, "No.", std::string("bad")));
  EXPECT_TRUE(a.world.until(
      [&] { return textOf(a.byKey("settings-spotter-outbox")).find("1 was not sent") != std::string::npos; }, 30000))
      << textOf(a.byKey("settings-spotter-outbox"));
  EXPECT_FALSE(spotter.standing());

  // With the client stopped, About has no diagnostics group at all.
  hvStopSentry();
  a.open(HvSettingsSection::data);
  ASSERT_TRUE(a.world.until([&] { return a.byKey("settings-licences") != nullptr; }, 30000));
  EXPECT_FALSE(a.byKey("settings-diagnostics-toggle"));
  EXPECT_FALSE(a.byKey("settings-report-problem"));
}


// A place whose account copy carries sunrise and outlook settings, in the classic look at the
// given width: the account refuses the next change of it. Its alert card, with those sections,
// is on the place's detail in My Places.
struct RefusingAccountPlace {
  testing::AppWindow win;
  SavedLocation chicago;
  explicit RefusingAccountPlace(int width) : win(width, 720, true, {.account = 4242}) {
    win.world.ds.placesApi().seedChicago(4242);
    tk::runUntilDone(win.app->state().locations().syncNow());
    for (const auto& p : win.app->state().locations().items()) {
      if (p.name == "Chicago") chicago = p;
    }
    EXPECT_TRUE(chicago.remoteId);
    win.app->state().places().open(chicago.id);
    win.app->state().radar().go(HvDestination::locations);
  }
  std::optional<bool> checked(const std::string& key) {
    auto* w = tk::findByKey(win.window, key);
    return w && tk::semanticsOf(*w) ? tk::semanticsOf(*w)->checked : std::nullopt;
  }
  std::string snackText() {
    auto* bar = win.app->overlay().snackBar();
    return bar && bar->get_mapped() ? textOf(bar) : "";
  }
};

// The account refuses a sunrise or outlook change: the card is drawn anew at once with the change,
// then takes the old value back, and the person is told so.
TEST(SettingsApp, ARefusedSunriseOrOutlookChangeIsToldOnThePlacesCard) {
  for (int width : {1280, 400}) {
    SCOPED_TRACE(width);
    RefusingAccountPlace a(width);
    const std::string id = std::to_string(a.chicago.id);
    for (const std::string& toggle : {"sky-sunset-" + id, "outlook-day3-" + id}) {
      SCOPED_TRACE(toggle);
      ASSERT_TRUE(a.win.placed(toggle.c_str()));
      ASSERT_EQ(a.checked(toggle), false);
      a.win.app->overlay().hideSnackBar();
      a.win.world.ds.placesApi().failChanges(1, 500);
      static_cast<tk::Surface*>(tk::findByKey(a.win.window, toggle))->activate();
      ASSERT_TRUE(a.win.world.until([&] { return a.snackText() == "Could not save that. Check the connection and try again."; },
                                    30000))
          << a.snackText();
      EXPECT_TRUE(a.win.world.until([&] { return a.checked(toggle) == false; }, 30000)) << "the old value is back";
    }
  }
}


// "Report a problem" opens the form as a page of its own over the whole window, in the look in
// force, with plain (unspaced) field labels and a way back; in both looks, wide and narrow.
TEST(SettingsApp, ReportAProblemOpensAFullScreenPageInTheLookInForce) {
  for (bool classic : {true, false}) {
    for (int width : {1280, 400}) {
      SCOPED_TRACE(std::string(classic ? "classic " : "refreshed ") + std::to_string(width));
      testing::AppWindow win(width, 720, classic);
      testing::ScratchDir scratch{"report-problem-app"};
      ASSERT_TRUE(tk::runUntilDone(
          hvStartSentry({.dsn = win.world.ds.addresses().sentryDsn, .crashMarker = (scratch / "crash-marker").string()})));
      win.app->state().radar().go(HvDestination::settings);
      win.app->state().preferences().open(HvSettingsSection::data);
      ASSERT_TRUE(win.placed("settings-report-problem"));
      static_cast<tk::Surface*>(tk::findByKey(win.window, "settings-report-problem"))->activate();
      ASSERT_TRUE(win.placed("report-problem/send"));
      auto* page = tk::findByKey(win.window, "report-problem");
      ASSERT_TRUE(page);
      EXPECT_EQ(page->get_allocated_width(), width) << "the whole window";
      EXPECT_EQ(page->get_allocated_height(), 720);
      EXPECT_EQ(RefreshTheme::classicOf(*page), classic);
      // The field labels are sentences, not section labels spaced letter by letter.
      int labels = 0;
      std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (auto* t = dynamic_cast<tk::Text*>(&w);
            t && (t->text() == "What happened" || t->text() == "Email (optional, only if you want a reply)")) {
          ++labels;
          EXPECT_EQ(t->style().letterSpacing, 0) << t->text();
        }
        if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
          for (auto* child : c->get_children()) walk(*child);
        }
      };
      walk(*page);
      EXPECT_EQ(labels, 2);
      const auto shot = win.shot();
      shot->save(std::string("report-problem-") + (classic ? "classic-" : "refreshed-") + std::to_string(width));
      const tk::Color ground = shot->at(width - 3, 700);
      EXPECT_EQ(ground.argb, (classic ? HvColors::bg() : RefreshTheme::of(*page).surface).argb) << std::hex << ground.argb;
      static_cast<tk::Surface*>(tk::findByKey(win.window, "report-problem/close"))->activate();
      EXPECT_TRUE(win.world.until([&] { return tk::findByKey(win.window, "report-problem") == nullptr; }, 10000));
      EXPECT_NE(tk::findByKey(win.window, "settings-report-problem"), nullptr) << "back on the settings";
      hvStopSentry();
    }
  }
}


// The place's card as a new user meets it, wide and narrow: the sunrise lines wrap inside the
// window once they load, and the outlook levels take their short names where the full ones would
// be cut.
TEST(SettingsApp, ThePlacesCardKeepsInsideTheWindowAndNamesItsLevelsWhole) {
  for (int width : {1280, 400}) {
    SCOPED_TRACE(width);
    RefusingAccountPlace a(width);
    const std::string id = std::to_string(a.chicago.id);
    ASSERT_TRUE(a.win.placed(("outlook-level-" + id).c_str()));
    // The preview's lines, once the account has answered.
    auto previewLines = [&] {
      int n = 0;
      std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (auto* t = dynamic_cast<tk::Text*>(&w); t && t->style().families.front() == "Menlo") ++n;
        if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
          for (auto* child : c->get_children()) walk(*child);
        }
      };
      if (auto* sky = tk::findByKey(a.win.window, "sky-" + id)) walk(*sky);
      return n;
    };
    ASSERT_TRUE(a.win.world.until([&] { return previewLines() > 0; }, 30000));
    ASSERT_TRUE(a.win.nextFrame());
    a.win.shot()->save("place-card-" + std::to_string(width));
    auto* card = tk::findByKey(a.win.window, "place-alert-card");
    ASSERT_TRUE(card);
    const auto box = a.win.box("place-alert-card");
    for (const char* prefix : {"sky-", "outlook-"}) {
      auto* section = tk::findByKey(a.win.window, prefix + id);
      ASSERT_TRUE(section);
      EXPECT_LE(a.win.box((prefix + id).c_str()).right(), box.right()) << prefix;
    }
    // A preview line longer than the card is wide goes on to a second line, inside the section,
    // neither cut nor pushing past it; its letters are not spaced.
    auto* sky = tk::findByKey(a.win.window, "sky-" + id);
    const auto skyBox = a.win.box(("sky-" + id).c_str());
    int longLines = 0;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (auto* t = dynamic_cast<tk::Text*>(&w); t && t->style().families.front() == "Menlo") {
        int x = 0, y = 0;
        t->translate_coordinates(a.win.window, 0, 0, x, y);
        EXPECT_LE(x + t->get_allocated_width(), skyBox.right()) << t->text();
        EXPECT_EQ(t->style().letterSpacing, 0) << t->text();
        if (t->get_allocated_height() >= 2 * 14) ++longLines;
      }
      if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
        for (auto* child : c->get_children()) walk(*child);
      }
    };
    walk(*sky);
    EXPECT_GT(longLines, 0) << "the devserver's preview lines are longer than the card is wide";
    auto* levels = dynamic_cast<HvSegmentedRow*>(tk::findByKey(a.win.window, "outlook-level-" + id));
    ASSERT_TRUE(levels);
    const double share = (levels->get_allocated_width() - 5 * 3) / 6.0;
    if (levels->naturalWidth(false) > levels->get_allocated_width() || share < levels->naturalWidth(false) / 6) {
      EXPECT_TRUE(levels->usingShortLabels()) << "full names would be cut in " << levels->get_allocated_width() << " px";
    }
  }
}

}  // namespace
}  // namespace hv
