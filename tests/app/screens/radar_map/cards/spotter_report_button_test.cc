// The report button against a session of given rights: what it shows and says, which way the
// opening flow goes, the mode sheet's options, and the message after the wizard closes.
#include "app/screens/radar_map/cards/spotter_report_button.h"

#include "app/refresh/controls.h"
#include "app/screens/spotter/report_screen/spotter_report_screen.h"
#include "app/theme/theme_host.h"

#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tests/support/pump_until.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using Offer = HvSpotterOffer;

TEST(SpotterReportButtonSay, FiledQueuedAndRefused) {
  HvFileOutcome filed{.report = HvFiledReport{.ref = "R1", .visibility = "public"}, .photos = HvPhotoOutcome::failed};
  EXPECT_EQ(SpotterReportButton::say(filed), "Filed. It is on the map. The photo did not go up. The report is unaffected.");
  filed.report->visibility = "restricted";
  filed.photos = HvPhotoOutcome::attached;
  EXPECT_EQ(SpotterReportButton::say(filed),
            "Filed. It has gone to the forecast office but is not on the public map yet. Your photo went with it. "
            "Photos are not shown publicly yet.");
  filed.photos = HvPhotoOutcome::refused;
  EXPECT_EQ(SpotterReportButton::say(filed),
            "Filed. It has gone to the forecast office but is not on the public map yet. The photo was not accepted. "
            "The report is unaffected.");
  EXPECT_EQ(SpotterReportButton::say({.message = "Saved to send later.", .queued = true}), "Saved to send later.");
  EXPECT_EQ(SpotterReportButton::say({.message = "Not accepted."}), "Not accepted.");
}

TEST(SpotterReportButtonLooks, BadgeColourAndSpokenLabel) {
  struct Case {
    Offer offer;
    std::optional<int> badge;
    std::uint32_t colour;  // 0: the accent
    const char* spoken;
  } cases[] = {
      {{.mayOffer = true, .waiting = 2}, 2, 0xFFE79C3C, "File a spotter report. 2 reports waiting to send"},
      {{.mayOffer = true, .waiting = 1, .stuck = 1}, 1, 0xFFF04A46, "File a spotter report. 1 report waiting to send"},
      {{.mayOffer = true, .inboxAnswered = true, .inboxUnread = 3}, 3, 0, "File a spotter report. 3 unread in My reports"},
      {{.mayOffer = true, .mayFileOwn = true}, std::nullopt, 0, "File a spotter report"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpotterReportButton::badge(c.offer), c.badge) << c.spoken;
    EXPECT_EQ(SpotterReportButton::badgeColor(c.offer), c.colour ? Color(c.colour) : HvColors::accent300()) << c.spoken;
    EXPECT_EQ(SpotterReportButton::spokenLabel(c.offer), c.spoken);
  }
}

TEST(SpotterModeSheet, OptionsByRights) {
  auto titles = [](const Offer& o) {
    std::vector<std::string> out;
    for (const auto& opt : spotterModeOptions(o)) out.push_back(opt.title);
    return out;
  };
  EXPECT_EQ(titles({.mayRelay = true}), (std::vector<std::string>{"Relay a report"}));
  EXPECT_EQ(titles({.waiting = 2, .inboxAnswered = true, .inboxUnread = 1}),
            (std::vector<std::string>{"Become a Halvane Spotter", "Outbox, 2 waiting to send", "My reports, 1 unread"}));
  const auto stuck = spotterModeOptions({.mayFileOwn = true, .waiting = 1, .stuck = 1});
  EXPECT_EQ(stuck[1].title, "Outbox, 1 waiting to send");
  EXPECT_EQ(stuck[1].subtitle, "One has stopped retrying and needs you");
  EXPECT_TRUE(stuck[1].alertGlyph);
  EXPECT_EQ(spotterModeOptions({.waiting = 3, .stuck = 2})[1].subtitle, "2 have stopped retrying and need you");
}

// The button on a page of a navigator inside an overlay host, in a real window.
struct ButtonWorld {
  HvSpotterSession session;
  SpotterReportButton* button = nullptr;
  tk::OverlayHost* overlay = nullptr;
  tk::Navigator* nav = nullptr;
  std::unique_ptr<testing::ControlWindow> win;
  explicit ButtonWorld(Offer offer, const testing::Look& look = testing::kClassicDark) : session(offer) {
    win = std::make_unique<testing::ControlWindow>(
        look,
        [this] {
          overlay = Gtk::make_managed<tk::OverlayHost>();
          auto* page = tk::column(0);
          button = Gtk::make_managed<SpotterReportButton>(&session, HvLatLng{41.8, -88.0});
          page->pack_start(*button, false, false);
          nav = Gtk::make_managed<tk::Navigator>(page);
          overlay->setContent(*nav);
          overlay->set_size_request(600, 700);
          return overlay;
        },
        640, 740, 0, 0);
  }
  Gtk::Widget* key(std::string_view k) { return tk::findByKey(*win->window, k); }
  void tapButton() {
    button->tap();
    testing::pump();
  }
  void pick(std::string_view k) {
    auto* row = dynamic_cast<tk::Surface*>(key(k));
    ASSERT_TRUE(row) << k;
    row->activate();
    testing::pump();
  }
  SpotterReportScreen* report() { return dynamic_cast<SpotterReportScreen*>(key("spotter-report-screen")); }
  void closeWizard() {
    auto* close = dynamic_cast<tk::Surface*>(key("wizard-close"));
    ASSERT_TRUE(close);
    close->activate();
    testing::pump();
  }
};

TEST(SpotterReportButtonFlow, ACompleteSpotterGoesStraightIntoTheWizard) {
  ButtonWorld w({.mayOffer = true, .mayFileOwn = true, .profileComplete = true});
  w.tapButton();
  EXPECT_EQ(w.overlay->modalCount(), 0u);
  ASSERT_TRUE(w.report());
  EXPECT_TRUE(w.report()->get_mapped());
  ASSERT_TRUE(w.report()->wizard());
  EXPECT_EQ(w.report()->wizard()->mode(), HvReportMode::self);
  EXPECT_EQ(w.report()->wizard()->startPoint(), (HvLatLng{41.8, -88.0}));
  // Closed without filing: back on the map's page, nothing said, the flow over.
  w.closeWizard();
  EXPECT_FALSE(w.key("spotter-report-screen"));
  EXPECT_TRUE(w.key("spotter-report-button")->get_mapped());
  EXPECT_FALSE(w.overlay->snackBar());
  EXPECT_FALSE(w.button->opening());
}

// A report kept in the outbox is told in a notice with its way to the outbox that waits for the
// user on the map; once a page is opened over the map it goes, rather than covering that page.
TEST(SpotterReportButtonFlow, AQueuedReportsNoticeStaysOnTheMapUntilTheMapIsLeft) {
  ButtonWorld w({.mayOffer = true, .mayFileOwn = true, .profileComplete = true});
  w.tapButton();
  ASSERT_TRUE(w.report());
  const std::string said = "No signal. Your report is saved and will send itself when you are back online.";
  w.nav->pop(HvFileOutcome{.message = said, .queued = true, .failure = HvSendFailure::offline});
  testing::pump();
  ASSERT_TRUE(w.overlay->snackBar());
  EXPECT_TRUE(w.key("spotter-report/message"));
  testing::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(w.overlay->snackBar()) << "it waits for the user while the map is shown";
  w.nav->push(Gtk::make_managed<tk::Painted>(tk::Size{100, 100}, nullptr));
  testing::pump();
  EXPECT_FALSE(w.overlay->snackBar());
  w.nav->pop();
  testing::pump();
  EXPECT_FALSE(w.overlay->snackBar());
}

TEST(SpotterReportButtonFlow, ARelayerPicksRelayFromTheSheet) {
  ButtonWorld w({.mayOffer = true, .mayRelay = true, .profileComplete = true});
  w.tapButton();
  ASSERT_EQ(w.overlay->modalCount(), 1u);
  EXPECT_FALSE(w.key("spotter-sheet/File my own report"));
  EXPECT_FALSE(w.key("spotter-sheet-become"));
  // A second tap while the flow runs does nothing, nor does the menu bar's way in.
  w.tapButton();
  EXPECT_EQ(w.overlay->modalCount(), 1u);
  SpotterReportButton::openFrom(*w.button, w.session, HvLatLng{41.8, -88.0});
  testing::pump();
  EXPECT_EQ(w.overlay->modalCount(), 1u);
  w.pick("spotter-sheet/Relay a report");
  EXPECT_EQ(w.overlay->modalCount(), 0u);
  ASSERT_TRUE(w.report());
  EXPECT_EQ(w.report()->wizard()->mode(), HvReportMode::relay);
  // Nor while the report page is open.
  SpotterReportButton::openFrom(*w.button, w.session, HvLatLng{41.8, -88.0});
  testing::pump();
  EXPECT_EQ(w.overlay->modalCount(), 0u);
  w.closeWizard();
  EXPECT_FALSE(w.key("spotter-report-screen"));
  // Over: the menu bar's way in opens the sheet again, and then the button waits for it.
  SpotterReportButton::openFrom(*w.button, w.session, HvLatLng{41.8, -88.0});
  testing::pump();
  EXPECT_EQ(w.overlay->modalCount(), 1u);
  EXPECT_TRUE(w.button->opening());
  w.tapButton();
  EXPECT_EQ(w.overlay->modalCount(), 1u);
}

// The sheet has the button's one look whichever look the map is in: the classic surface and serif
// rows; a report that stopped retrying marks the outbox row with an amber alert glyph.
TEST(SpotterReportButtonFlow, TheSheetHasOneLookInEitherLookOfTheMap) {
  for (const auto* look : {&testing::kClassicDark, &testing::kDark}) {
    SCOPED_TRACE(look->name);
    ButtonWorld w({.mayOffer = true, .mayFileOwn = true, .mayRelay = true, .profileComplete = true, .waiting = 1,
                   .stuck = 1},
                  *look);
    w.tapButton();
    Gtk::Widget* sheet = w.key("spotter-sheet");
    Gtk::Widget* row = w.key("spotter-sheet/Relay a report");
    ASSERT_TRUE(sheet && row);
    ASSERT_TRUE(testing::pumpUntil([&] { return row->get_mapped() && row->get_allocated_height() >= 64; }));
    testing::pump();
    tk::Text* title = nullptr;
    std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
      if (auto* t = dynamic_cast<tk::Text*>(Glib::wrap(w)); t && t->text() == "Relay a report") title = t;
      if (GTK_IS_CONTAINER(w))
        gtk_container_forall(GTK_CONTAINER(w), [](GtkWidget* c, gpointer f) { (*static_cast<decltype(find)*>(f))(c); }, &find);
    };
    find(row->gobj());
    ASSERT_TRUE(title);
    auto [sx, sy] = w.win->originOf(*sheet);
    const auto snap = w.win->snap();
    EXPECT_EQ(title->style().families, HvText::rowTitle().families);
    EXPECT_EQ(snap.at(sx + sheet->get_allocated_width() / 2, sy + 4), HvColors::surface());
    // The outbox row's glyph: some of its pixels in the amber, none in the red of the badge.
    Gtk::Widget* outbox = w.key("spotter-sheet-outbox");
    ASSERT_TRUE(outbox);
    auto [ox, oy] = w.win->originOf(*outbox);
    int amber = 0, red = 0;
    for (int y = oy; y < oy + outbox->get_allocated_height(); ++y) {
      for (int x = ox; x < ox + 48; ++x) {
        amber += testing::near(snap.at(x, y), HvColors::palette().watchInk, 24) ? 1 : 0;
        red += testing::near(snap.at(x, y), Color(0xFFF04A46), 24) ? 1 : 0;
      }
    }
    EXPECT_GT(amber, 8);
    EXPECT_EQ(red, 0);
    w.pick("spotter-sheet/Relay a report");
    ASSERT_TRUE(w.report());
    EXPECT_EQ(w.report()->wizard()->mode(), HvReportMode::relay);
  }
}

TEST(SpotterReportButtonFlow, AFlowWhoseSheetWentWithItsWindowEnds) {
  {
    ButtonWorld w({.mayOffer = true, .mayRelay = true, .profileComplete = true});
    w.tapButton();
    ASSERT_EQ(w.overlay->modalCount(), 1u);
  }
  EXPECT_FALSE(spotterFlowState()->busy) << "else no report could be filed again";
}

TEST(SpotterReportButtonFlow, NeitherRightWithTwoWaitingShowsAmberBadgeAndTheSheet) {
  ButtonWorld w({.mayOffer = true, .waiting = 2});
  auto* b = w.key("spotter-report-button");
  ASSERT_TRUE(b);
  EXPECT_EQ(tk::semanticsOf(*b)->label, "File a spotter report. 2 reports waiting to send");
  w.tapButton();
  ASSERT_TRUE(w.key("spotter-sheet-become"));
  ASSERT_TRUE(w.key("spotter-sheet-outbox"));
  EXPECT_TRUE(testing::showsText(*w.key("spotter-sheet"), "Become a Halvane Spotter"));
  EXPECT_TRUE(testing::showsText(*w.key("spotter-sheet"), "Outbox, 2 waiting to send"));
  w.pick("spotter-sheet-outbox");
  // The outbox page itself; its back control returns to the map's page.
  ASSERT_TRUE(w.key("spotter-outbox-page"));
  EXPECT_TRUE(w.key("spotter-outbox-page")->get_mapped());
  EXPECT_FALSE(w.key("spotter-report-screen"));
  auto* back = dynamic_cast<tk::Surface*>(w.key("spotter-outbox-back"));
  ASSERT_TRUE(back);
  back->activate();
  testing::pump();
  EXPECT_FALSE(w.key("spotter-outbox-page"));
  EXPECT_TRUE(w.key("spotter-report-button"));
}

TEST(SpotterReportButtonFlow, AnIncompleteProfileGetsTheMessageAndTheProfile) {
  ButtonWorld w({.mayOffer = true, .mayFileOwn = true, .profileComplete = false});
  w.tapButton();
  EXPECT_TRUE(w.key("spotter-profile-page"));
  ASSERT_TRUE(w.overlay->snackBar());
  EXPECT_TRUE(testing::showsText(*w.overlay->snackBar(),
                                 "Finish your spotter profile first. It takes a minute and is attached to everything "
                                 "you file afterwards."));
  EXPECT_FALSE(w.key("spotter-report-screen"));
}

// My reports is the real page; back from it comes back to the map's page.
TEST(SpotterReportButtonFlow, TheInboxOptionOpensMyReports) {
  ButtonWorld w({.mayOffer = true, .mayFileOwn = true, .mayRelay = true, .profileComplete = true, .inboxAnswered = true,
                 .inboxUnread = 1});
  w.tapButton();
  w.pick("spotter-sheet-inbox");
  ASSERT_TRUE(w.key("spotter-inbox-page"));
  EXPECT_TRUE(w.key("spotter-inbox-page")->get_mapped());
  auto* nav = tk::Navigator::of(*w.key("spotter-inbox-page"));
  ASSERT_TRUE(nav);
  nav->pop();
  testing::pump();
  EXPECT_FALSE(w.key("spotter-inbox-page"));
  EXPECT_TRUE(w.key("spotter-report-button"));
}

// "Become a Halvane Spotter" is the way in; a session that has read nothing yet says so instead
// of guessing a sheet, and the flow is over.
TEST(SpotterReportButtonFlow, TheWayInWithNothingReadGivesTheNotice) {
  ButtonWorld w({.mayOffer = true, .waiting = 2});
  w.tapButton();
  w.pick("spotter-sheet-become");
  ASSERT_TRUE(w.overlay->snackBar());
  EXPECT_TRUE(testing::showsText(*w.overlay->snackBar(),
                                 "We couldn't check your spotter certification. Check your signal and try again."));
  EXPECT_EQ(w.overlay->modalCount(), 0u);
  EXPECT_FALSE(w.button->opening());
}

TEST(SpotterReportButtonFlow, NothingShownWithoutAnOffer) {
  ButtonWorld w({.mayOffer = false});
  EXPECT_FALSE(w.key("spotter-report-button"));
  EXPECT_FALSE(SpotterReportButton::offeredIn(nullptr));
  w.session.setOffer({.mayOffer = true, .waiting = 1, .stuck = 1});
  testing::pump();
  EXPECT_TRUE(w.key("spotter-report-button"));
}

}  // namespace
}  // namespace hv
