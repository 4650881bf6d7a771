// The way in for someone who may not report: which sheet the standing gives, its texts, its
// button opening the website page after the sheet has gone, and the notice when nothing has been
// read yet; real windows of both looks over a session of the devserver's spotter service.
#include "app/screens/spotter/spotter_way_in.h"

#include "app/data/endpoints/website.h"
#include "app/screens/spotter/spotter_texts.h"
#include "tests/app/data/spotter/spotter_world.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

HvCertificate lapsed(std::int64_t required, std::int64_t done) {
  HvCertificate c;
  c.credentialNo = "HS-1", c.certified = false, c.ceRequired = required, c.ceInWindow = done;
  return c;
}

TEST(BecomeSpotterSheet, VariantAndContentFollowReasonAndCertificate) {
  HvCertificate current;
  current.credentialNo = "HS-2", current.certified = true;
  struct Case {
    const char* what;
    std::optional<std::string> reason;
    std::optional<HvCertificate> certificate;
    BecomeSpotterVariant variant;
    const char* title;
    const char* button;
    std::string page;
  } cases[] = {
      {"EOC refusal, lapsed too", "eoc_required", lapsed(3, 1), BecomeSpotterVariant::eocAccess, "EOC access needed",
       "Request EOC access", hvAccountPage()},
      {"lapsed", std::nullopt, lapsed(3, 1), BecomeSpotterVariant::renew, "Renew your spotter certification",
       "Open continuing education", hvTrainingPage()},
      {"lapsed, spotter refusal", "spotter_required", lapsed(3, 3), BecomeSpotterVariant::renew,
       "Renew your spotter certification", "Open continuing education", hvTrainingPage()},
      {"no certificate", std::nullopt, std::nullopt, BecomeSpotterVariant::become, "Become a Halvane Spotter",
       "Start the General course", hvTrainingPage()},
      {"current certificate", std::nullopt, current, BecomeSpotterVariant::become, "Become a Halvane Spotter",
       "Start the General course", hvTrainingPage()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto variant = becomeSpotterVariant(c.reason, c.certificate);
    EXPECT_EQ(variant, c.variant);
    const auto content = becomeSpotterContent(variant, c.certificate);
    EXPECT_EQ(content.title, c.title);
    EXPECT_EQ(content.button, c.button);
    EXPECT_EQ(content.page, c.page);
  }
  const auto eoc = becomeSpotterContent(BecomeSpotterVariant::eocAccess, std::nullopt);
  EXPECT_TRUE(eoc.steps.empty());
  EXPECT_EQ(eoc.text, "Only an EOC operator can relay reports. Your EOC coordinator can request access for you on the "
                      "Halvane website.");
  const auto renew = becomeSpotterContent(BecomeSpotterVariant::renew, lapsed(0, 1));
  EXPECT_EQ(renew.text, hvLapsedSentence(lapsed(0, 1)));
  ASSERT_EQ(renew.steps.size(), 3u);
  EXPECT_EQ(renew.steps[1], "Finish 2 more modules of continuing education. Three modules in any 12 months keep a "
                            "certification current.");
  const auto join = becomeSpotterContent(BecomeSpotterVariant::become, std::nullopt);
  EXPECT_EQ(join.steps, hvJoinSteps());
  EXPECT_EQ(join.steps[0], "Take the free General course on the Halvane training site. Sign in with this account.");
}

struct WayInSize {
  int w, h;
};
constexpr WayInSize kWayInSizes[] = {{1280, 720}, {400, 800}};

// A session of the devserver in a window with an overlay host and a page stack; the browser
// opener records what it was asked to open and whether a sheet was still up then.
struct WayInWorld : testing::SessionWorld {
  tk::OverlayHost* overlay = nullptr;
  Gtk::Widget* page = nullptr;
  std::unique_ptr<testing::ControlWindow> win;
  std::vector<std::string> opened;
  std::size_t modalsAtOpen = 99;

  WayInWorld() {
    hvInstallBrowserOpener([this](const std::string& url) {
      opened.push_back(url);
      modalsAtOpen = overlay ? overlay->modalCount() : 99;
      return true;
    });
  }
  ~WayInWorld() { hvInstallBrowserOpener(nullptr); }
  void show(const testing::Look& look, WayInSize size) {
    win = std::make_unique<testing::ControlWindow>(
        look,
        [this, size] {
          overlay = Gtk::make_managed<tk::OverlayHost>();
          page = tk::column(0);
          overlay->setContent(*Gtk::make_managed<tk::Navigator>(page));
          overlay->set_size_request(size.w, size.h);
          return overlay;
        },
        size.w, size.h, 0, 0);
  }
  Gtk::Widget* key(std::string_view k) { return tk::findByKey(*win->window, k); }
  void tap(std::string_view k) {
    auto* s = dynamic_cast<tk::Surface*>(key(k));
    ASSERT_TRUE(s) << k;
    s->activate();
    testing::pump();
  }
};

// A lapsed spotter gets the renew sheet with its steps, in both looks at both sizes; the button
// closes the sheet, then opens the training page; "Not now" opens nothing.
TEST(SpotterWayIn, ALapsedSpotterGetsTheRenewSheet) {
  for (const auto* look : {&testing::kClassicDark, &testing::kLight}) {
    for (const auto size : kWayInSizes) {
      SCOPED_TRACE(std::string(look->name) + " " + std::to_string(size.w));
      WayInWorld w;
      w.signIn(4343);
      w.show(*look, size);
      int done = 0;
      showSpotterWayIn(*w.page, *w.session, [&] { ++done; });
      ASSERT_TRUE(testing::pumpUntil([&] { return w.key("spotter-become-sheet-renew") != nullptr; }));
      auto* sheet = w.key("spotter-become-sheet-renew");
      EXPECT_TRUE(testing::showsText(*sheet, "SPOTTER ZONE"));
      EXPECT_TRUE(testing::showsText(*sheet, "Renew your spotter certification"));
      EXPECT_TRUE(testing::showsText(*sheet, "Finish 2 more modules of continuing education. Three modules in any 12 "
                                             "months keep a certification current."));
      auto* step = w.key("spotter-become-step-2");
      ASSERT_TRUE(step);
      EXPECT_EQ(tk::semanticsOf(*step)->label, "Step 2. " + hvRenewSteps(lapsed(3, 1))[1]);
      // The sheet's surface, and the step's number circle in the primary colour, once laid out.
      const auto& p = RefreshTheme::of(*w.page);
      ASSERT_TRUE(testing::pumpUntil([&] {
        if (!step->get_mapped() || step->get_allocated_height() < 28) return false;
        auto [sx, sy] = w.win->originOf(*step);
        const auto snap = w.win->snap();
        return snap.at(sx + 4, sy + 14) == p.primary && snap.at(sx + 6, sy - 6) == p.surface;
      }));
      EXPECT_EQ(done, 0);
      if (size.w == 400) {
        w.tap("spotter-become-not-now");
        ASSERT_TRUE(testing::pumpUntil([&] { return done == 1; }));
        EXPECT_TRUE(w.opened.empty());
      } else {
        w.tap("spotter-become-open");
        ASSERT_TRUE(testing::pumpUntil([&] { return done == 1; }));
        ASSERT_EQ(w.opened, std::vector<std::string>{hvTrainingPage()});
        EXPECT_EQ(w.modalsAtOpen, 0u);  // the sheet had gone
      }
      EXPECT_EQ(w.overlay->modalCount(), 0u);
    }
  }
}

// Signed in with neither a certificate nor a relay right: the become-spotter sheet. A refusal for
// EOC access shows the EOC sheet even with a lapsed certificate, and its button opens the account
// page.
TEST(SpotterWayIn, BecomeASpotterAndEocAccess) {
  WayInWorld w;
  // The signed-in account as one with no spotter standing at all.
  w.ds.spotter().setSpotter(4242, {{{"type", "personal"}, {"spotter_current", false}, {"eoc", false}},
                                   {{"can_submit", false}, {"can_relay", false}, {"certified", false}, {"orgs", nlohmann::json::array()}},
                                   {{"certified", false}}});
  w.signIn(4242);
  w.show(testing::kDark, kWayInSizes[0]);
  showSpotterWayIn(*w.page, *w.session);
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("spotter-become-sheet") != nullptr; }));
  EXPECT_TRUE(testing::showsText(*w.key("spotter-become-sheet"), "Become a Halvane Spotter"));
  EXPECT_TRUE(testing::showsText(*w.key("spotter-become-sheet"), hvJoinSteps()[2]));
  w.tap("spotter-become-not-now");
  ASSERT_TRUE(testing::pumpUntil([&] { return w.overlay->modalCount() == 0; }));

  bool closed = false;
  [](Gtk::Widget& from, bool& closed) -> tk::Task<void> {
    auto sheet = showBecomeSpotterSheet(from, lapsed(3, 0), "eoc_required");
    co_await std::move(sheet);
    closed = true;
  }(*w.page, closed).detach("test: eoc sheet");
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("spotter-become-sheet-eoc") != nullptr; }));
  EXPECT_FALSE(w.key("spotter-become-step-1"));
  w.tap("spotter-become-open");
  ASSERT_TRUE(testing::pumpUntil([&] { return closed; }));
  EXPECT_EQ(w.opened, std::vector<std::string>{hvAccountPage()});
}

// Before the service has read anything: the notice, a refresh, and no sheet.
TEST(SpotterWayIn, NothingReadYetGivesTheNoticeAndARefresh) {
  WayInWorld w;
  for (const char* path : {"/spotter/me", "/account/type", "/training/certificate"})
    w.ds.faults().set(path, {.status = 502, .body = "<html/>", .count = 1000});
  auto tokens = w.ds.signIn().mint(4343);
  ASSERT_TRUE(testing::run(w.secrets.store(authkeys::kAccessToken, tk::Secret(tokens["access_token"].get<std::string>()))).ok());
  ASSERT_TRUE(testing::run(w.secrets.store(authkeys::kExpiresAt, tk::Secret(formatLocalExpiry(w.clock.now() + 1h)))).ok());
  testing::run(w.auth.load());
  auto asked = [&](const std::string& path) {
    int n = 0;
    for (const auto& r : w.ds.requests()) n += r.path == path;
    return n;
  };
  ASSERT_TRUE(testing::pumpUntil([&] { return asked("/account/type") > 0 && !w.session->refreshing(); }));
  ASSERT_FALSE(w.session->standing());
  ASSERT_FALSE(w.session->account());
  w.ds.faults().clear();
  const int before = asked("/spotter/me");
  w.show(testing::kClassicLight, kWayInSizes[1]);
  int done = 0;
  showSpotterWayIn(*w.page, *w.session, [&] { ++done; });
  testing::pump();
  EXPECT_EQ(done, 1);
  ASSERT_TRUE(w.overlay->snackBar());
  EXPECT_TRUE(testing::showsText(*w.overlay->snackBar(),
                                 "We couldn't check your spotter certification. Check your signal and try again."));
  ASSERT_TRUE(testing::pumpUntil([&] { return w.session->standing().has_value(); }));
  EXPECT_GT(asked("/spotter/me"), before);
  EXPECT_EQ(w.overlay->modalCount(), 0u);
  EXPECT_FALSE(w.key("spotter-become-sheet-renew"));
}

}  // namespace
}  // namespace hv
