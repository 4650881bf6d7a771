// The refreshed profile page in real windows over the devserver's accounts: what each standing
// shows, the outbox row, a browser that does not open, no sign-in, and overlapping loads.
#include "app/screens/spotter/profile/spotter_profile_refresh.h"

#include <gtkmm/box.h>
#include <gtkmm/clipboard.h>

#include "app/data/endpoints/website.h"
#include "app/refresh/controls.h"
#include "app/theme/theme_host.h"
#include "tests/app/screens/spotter/profile/profile_world.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::kProfileSizes;
using testing::pump;
using testing::pumpUntil;

struct Page : testing::ProfileWorld {
  SpotterProfileRefresh* page = nullptr;
  void open(const testing::Look& look = testing::kLight, testing::ProfileSize size = kProfileSizes[0]) {
    show(look, size, [this] { return page = Gtk::make_managed<SpotterProfileRefresh>(options()); });
    ASSERT_TRUE(pumpUntil([&] { return !page->loading(); }, 60s));
    pump();
  }
};

TEST(SpotterProfileRefresh, TheOutboxValuePutsFixesFirst) {
  struct Case {
    std::size_t refusals, waiting;
    const char* value;
  } cases[] = {{1, 2, "1 needs a fix"}, {2, 0, "2 need a fix"}, {0, 2, "2 waiting"}, {0, 1, "1 waiting"}, {0, 0, "Empty"}};
  for (const auto& c : cases) EXPECT_EQ(spotterOutboxValue(c.refusals, c.waiting), c.value) << c.refusals << c.waiting;
}

// What each standing shows, by the cards' keys, in both palettes and at both sizes.
TEST(SpotterProfileRefresh, EachStandingShowsItsCards) {
  struct Case {
    const char* name;
    int account;
    const char* chip;
    std::vector<const char*> shown, absent;
    const char* fact;
  } cases[] = {
      {"current spotter", 4242, "profile-type-spotter", {"profile-credential", "profile-eoc-request", "profile-record"},
       {"profile-become-spotter", "profile-renew", "profile-eoc", "profile-meteorologist"}, "Good through"},
      {"lapsed", 4343, "profile-type-spotter", {"profile-credential", "profile-renew", "profile-eoc-request"},
       {"profile-become-spotter", "profile-eoc"}, "Lapsed on"},
      {"revoked", devserver::kRevokedAccount, "profile-type-spotter", {"profile-become-spotter"},
       {"profile-credential", "profile-renew"}, nullptr},
      {"EOC operator", devserver::kEocAccount, "profile-type-eoc", {"profile-eoc", "profile-eoc-relaying-off"},
       {"profile-eoc-request", "profile-credential"}, nullptr},
      {"meteorologist", devserver::kMeteorologistAccount, "profile-type-meteorologist",
       {"profile-meteorologist", "profile-credential"}, {"profile-become-spotter", "profile-eoc-request"}, nullptr},
      {"personal", devserver::kPersonalAccount, "profile-type-personal", {"profile-become-spotter", "profile-eoc-request"},
       {"profile-credential", "profile-eoc"}, nullptr},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& look = i % 2 ? testing::kDark : testing::kLight;
    const auto size = kProfileSizes[i++ % 2];
    Page p;
    p.ds.spotter().spotter(c.account).certificate["certified_until"] = "2027-05-01T00:00:00Z";
    p.signIn(c.account);
    p.open(look, size);
    EXPECT_TRUE(p.key(c.chip));
    for (const char* k : c.shown) EXPECT_TRUE(p.key(k)) << k;
    for (const char* k : c.absent) EXPECT_FALSE(p.key(k)) << k;
    if (c.fact) { EXPECT_TRUE(p.shows(c.fact)); }
    EXPECT_TRUE(p.key("profile-outbox"));
    EXPECT_TRUE(p.key("profile-edit"));
    // The avatar is a 64 px circle: filled at its middle, not at the corners of its box.
    if (auto* avatar = p.key("spotter-profile-avatar")) {
      EXPECT_EQ(avatar->get_allocated_width(), 64);
      EXPECT_EQ(avatar->get_allocated_height(), 64);
      auto [ax, ay] = p.win->originOf(*avatar);
      const auto fill = RefreshTheme::of(*p.page).primaryContainer;
      const auto snap = p.win->snap();
      EXPECT_EQ(snap.at(ax + 32, ay + 8), fill);
      EXPECT_NE(snap.at(ax + 3, ay + 3), fill);
      EXPECT_NE(snap.at(ax + 60, ay + 61), fill);
    } else {
      ADD_FAILURE() << "no avatar";
    }
    // The record's three tiles share their row equally, 8 apart, whatever their numbers' widths.
    if (auto* record = dynamic_cast<Gtk::Box*>(p.key("profile-record"))) {
      Gtk::Box* row = nullptr;
      for (auto* child : record->get_children())
        if (auto* b = dynamic_cast<Gtk::Box*>(child); b && b->get_orientation() == Gtk::ORIENTATION_HORIZONTAL) row = b;
      ASSERT_TRUE(row);
      const auto tiles = row->get_children();
      ASSERT_EQ(tiles.size(), 3u);
      int sum = 0;
      for (auto* t : tiles) {
        EXPECT_NEAR(t->get_allocated_width(), tiles[0]->get_allocated_width(), 1);
        sum += t->get_allocated_width();
      }
      EXPECT_EQ(sum + 2 * 8, row->get_allocated_width());
    }
    if (auto* card = p.key("profile-credential")) {
      ASSERT_TRUE(pumpUntil([&] { return card->get_mapped() && card->get_allocated_height() > 60; }, 60s));
      auto [x, y] = p.win->originOf(*card);
      const auto& palette = RefreshTheme::of(*p.page);
      const auto snap = p.win->snap();
      EXPECT_EQ(snap.at(x + 30, y + card->get_allocated_height() - 6), palette.primary);
      EXPECT_EQ(snap.at(x - 8, y + card->get_allocated_height() / 2), palette.surface);
    }
  }
}

// The line stands as every empty line of these pages: 64 px under the identity block (after the
// list's 24) and 24 px in from the list's sides.
TEST(SpotterProfileRefresh, WithoutASignInItAsksForOne) {
  Page p;
  p.open(testing::kDark, kProfileSizes[1]);
  EXPECT_TRUE(p.shows("Your account"));
  EXPECT_TRUE(p.shows("Sign in to see your profile."));
  Gtk::Widget* identity = p.key("spotter-profile-identity");
  Gtk::Widget* line = p.key("spotter-profile-error");
  ASSERT_TRUE(identity && line);
  const auto [ix, iy] = p.win->originOf(*identity);
  const auto [lx, ly] = p.win->originOf(*line);
  EXPECT_EQ(ly - (iy + identity->get_allocated_height()), 24 + 64);
  EXPECT_EQ(lx, ix + 24);
  EXPECT_EQ(line->get_allocated_width(), identity->get_allocated_width() - 48);
  EXPECT_TRUE(p.key("profile-outbox"));
  EXPECT_EQ(p.requestsTo("/spotter/profile"), 0);
}

TEST(SpotterProfileRefresh, AFailedBrowserCopiesTheAddress) {
  Page p;
  p.signIn(4242);
  hvInstallBrowserOpener([](const std::string&) { return false; });
  p.open();
  p.tap("profile-certificate");
  EXPECT_EQ(p.snack(), "Could not open a browser. The link is copied instead.");
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), hvCertificatePage());
}

// Two loads at once: the one started last is what stays, whatever order they end in.
TEST(SpotterProfileRefresh, TheLoadStartedLastWins) {
  Page p;
  p.signIn(4242);
  p.ds.faults().set("/spotter/profile", {.delayMs = 5000});
  p.show(testing::kLight, kProfileSizes[0], [&p] { return p.page = Gtk::make_managed<SpotterProfileRefresh>(p.options()); });
  ASSERT_TRUE(pumpUntil([&] { return p.requestsTo("/spotter/profile") == 1; }, 60s));
  p.page->load();
  ASSERT_TRUE(pumpUntil([&] { return p.page->loadsApplied() == 1; }, 60s));
  ASSERT_TRUE(p.waitForText("test_spotter"));
  // The held answer, made now, would name someone else.
  devserver::SpotterProfiles::State later;
  later.set = {{"full_name", "Late Name"}};
  p.states().setState(4242, later);
  p.clock.advance(5s);
  pumpUntil([] { return false; }, 500ms);
  EXPECT_EQ(p.page->loadsApplied(), 1);
  EXPECT_FALSE(p.shows("Late Name"));
  EXPECT_TRUE(p.shows("test_spotter"));
}

// F5 loads the page again; the rows follow the standing read by the session.
TEST(SpotterProfileRefresh, F5LoadsAgain) {
  Page p;
  p.signIn(4242);
  p.open(testing::kLight, kProfileSizes[1]);
  EXPECT_TRUE(p.key("profile-teams"));
  EXPECT_TRUE(p.key("profile-show-callsign"));
  GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
  e->key.keyval = GDK_KEY_F5;
  e->key.window = static_cast<GdkWindow*>(g_object_ref(p.win->window->get_window()->gobj()));
  gtk_widget_event(GTK_WIDGET(p.page->gobj()), e);
  gdk_event_free(e);
  EXPECT_TRUE(pumpUntil([&] { return p.page->loadsApplied() == 2; }, 60s));
  EXPECT_EQ(p.requestsTo("/spotter/profile"), 2);
}

// The edit row opens the editor; closing it loads the page again.
TEST(SpotterProfileRefresh, EditingPushesTheFormAndReloadsAfter) {
  Page p;
  p.signIn(4242);
  p.open(testing::kDark, kProfileSizes[1]);
  p.tap("profile-edit");
  ASSERT_TRUE(p.waitFor("spotter-profile-form"));
  ASSERT_TRUE(p.waitFor("spotter-profile-save"));
  p.nav->pop();
  ASSERT_TRUE(pumpUntil([&] { return p.page->loadsApplied() == 2; }, 60s));
}

}  // namespace
}  // namespace hv
