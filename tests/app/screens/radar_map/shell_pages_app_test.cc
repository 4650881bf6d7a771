// Pages pushed over the whole shell (the spotter profile, the outbox) in the running application,
// across a change between the wide and the narrow window: the page open before is the page open
// after, over the whole window, with the frame (rail, drawer, screen) built anew under it and
// nothing of either shown where it should not be. Pictures saved under build/test-output/<case>.
#include <gtest/gtest.h>

#include <string>

#include "app/widgets/destination.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/radar_map/shell_ways.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"

namespace hv {
// Named: the program's files are built as one unit.
namespace shell_pages_app {

using testing::AppWindow;

constexpr int kWideW = 1280, kWideH = 720, kNarrowW = 400, kNarrowH = 760;

// The window at w × h, with the shell's frame made again for that width class.
::testing::AssertionResult resized(AppWindow& win, int w, int h) {
  auto& shell = win.app->shell();
  const bool wide = isWideWindow(w, h);
  win.window.resize(w, h);
  const bool done = win.world.until(
      [&] {
        return win.window.get_allocated_width() == w && win.window.get_allocated_height() == h && shell.wide() == wide &&
               (shell.rail() != nullptr) == wide;
      },
      30000);
  if (!done)
    return ::testing::AssertionFailure() << "the window did not become " << w << "x" << h << " (now "
                                         << win.window.get_allocated_width() << "x" << win.window.get_allocated_height()
                                         << ", shell " << (shell.wide() ? "wide" : "narrow") << ")";
  win.world.settle();
  return ::testing::AssertionSuccess();
}

// The keyed widgets that are mapped: what a screen reader is told is showing.
int mappedWithKey(AppWindow& win, const std::string& key) {
  int n = 0;
  for (auto* w : tk::findAllWithKeyPrefix(win.window, key)) n += w->get_mapped() && tk::semanticsOf(*w)->key == key;
  return n;
}

// Settings › Account, then the row `row` there, as a user taps them; the page it pushes, on top.
Gtk::Widget* openFromAccount(AppWindow& win, const std::string& row, const std::string& pageKey) {
  EXPECT_TRUE(testing::go(win, HvDestination::settings));
  // A wide settings screen may show the account section at once; a narrow one lists the sections.
  Gtk::Widget* target = nullptr;
  const bool found = win.world.until(
      [&] {
        if (tk::testing::laidOut(target = tk::findByKey(win.window, row))) return true;
        if (Gtk::Widget* account = tk::findByKey(win.window, "settings-row-account"); tk::testing::laidOut(account)) {
          testing::scrolledTo(*account);
          testing::clickCentre(win.window, *account);
          win.world.settle(50);
        }
        return false;
      },
      20000);
  EXPECT_TRUE(found) << "no " << row << " in Settings › Account";
  if (!found) return nullptr;
  testing::scrolledTo(*target);
  testing::clickCentre(win.window, *target);
  tk::Navigator& nav = win.app->shell().navigator();
  Gtk::Widget* page = nullptr;
  EXPECT_TRUE(win.world.until(
      [&] {
        page = nav.top();
        const auto* s = page ? tk::semanticsOf(*page) : nullptr;
        return s && s->key == pageKey && tk::testing::laidOut(page);
      },
      20000))
      << row << " pushed no " << pageKey;
  win.world.settle();
  return page;
}

// What must hold with `page` open over a shell of the window's size: it is the top page, mapped
// over the whole window, and the frame under it (rail or drawer, and the screen) is not shown.
void expectOnlyPage(AppWindow& win, Gtk::Widget& page, const std::string& pageKey) {
  auto& shell = win.app->shell();
  EXPECT_EQ(shell.navigator().top(), &page) << "another page is on top";
  EXPECT_TRUE(page.get_mapped());
  int x = -1, y = -1;
  page.translate_coordinates(win.window, 0, 0, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(page.get_allocated_width(), win.window.get_allocated_width());
  EXPECT_EQ(page.get_allocated_height(), win.window.get_allocated_height());
  ASSERT_NE(shell.frame(), nullptr);
  EXPECT_FALSE(shell.frame()->get_mapped()) << "the frame (" << (shell.wide() ? "rail" : "drawer")
                                            << " and screen) shows with the page open";
  if (shell.rail()) {
    EXPECT_FALSE(shell.rail()->get_mapped());
  }
  EXPECT_EQ(mappedWithKey(win, pageKey), 1) << "more than the one page shows";
}

// Open the page, resize, and the same page is the one shown; back closes it and leaves nothing
// of it under the rail or any screen.
void pageSurvivesResize(bool classic, const std::string& row, const std::string& pageKey, bool wideFirst) {
  const std::string look = classic ? "classic" : "refreshed";
  SCOPED_TRACE(look + " " + pageKey + (wideFirst ? " wide to narrow" : " narrow to wide"));
  const int w0 = wideFirst ? kWideW : kNarrowW, h0 = wideFirst ? kWideH : kNarrowH;
  const int w1 = wideFirst ? kNarrowW : kWideW, h1 = wideFirst ? kNarrowH : kWideH;
  AppWindow win(w0, h0, classic, {.account = 4242});
  ASSERT_TRUE(win.ready());
  win.dismissArrivals();
  auto& shell = win.app->shell();
  ASSERT_TRUE(resized(win, w0, h0));
  Gtk::Widget* page = openFromAccount(win, row, pageKey);
  ASSERT_NE(page, nullptr);
  expectOnlyPage(win, *page, pageKey);

  ASSERT_TRUE(resized(win, w1, h1));
  ASSERT_TRUE(win.nextFrame());
  win.shot()->save("shell-pages-" + look + "-" + pageKey + "-" + std::to_string(w1));
  expectOnlyPage(win, *page, pageKey);
  // Once more the other way: the frame made a second time keeps the page over it too.
  ASSERT_TRUE(resized(win, w0, h0));
  expectOnlyPage(win, *page, pageKey);
  ASSERT_TRUE(resized(win, w1, h1));
  expectOnlyPage(win, *page, pageKey);

  // Back closes the page: the settings screen shows, and nothing of the page stays behind it.
  ASSERT_TRUE(shell.backHost()->back());
  ASSERT_TRUE(win.world.until([&] { return shell.navigator().depth() == 1 && shell.frame()->get_mapped(); }, 10000));
  win.world.settle();
  EXPECT_EQ(mappedWithKey(win, pageKey), 0);
  EXPECT_EQ(shell.navigator().top(), shell.frame());
  ASSERT_TRUE(shell.screen());
  EXPECT_TRUE(shell.screen()->get_mapped());
  if (shell.wide()) {
    EXPECT_TRUE(shell.rail() && shell.rail()->get_mapped());
  }
  // A narrow settings screen may show the section, whose way out is its back button.
  for (int i = 0; i < 3 && !testing::wayOut(win); ++i) {
    shell.backHost()->back();
    win.world.settle();
  }
  ASSERT_TRUE(testing::go(win, HvDestination::conditions));
  EXPECT_EQ(mappedWithKey(win, pageKey), 0) << "the page shows under another destination";
}

TEST(ShellPagesInTheApp, TheSpotterProfileStaysTheOpenPageWhenTheWindowWidens) {
  for (bool classic : {true, false}) pageSurvivesResize(classic, "settings-spotter-profile", "spotter-profile-page", false);
}

TEST(ShellPagesInTheApp, TheOutboxStaysTheOpenPageWhenTheWindowNarrows) {
  for (bool classic : {true, false}) pageSurvivesResize(classic, "settings-spotter-outbox", "spotter-outbox-page", true);
}

// The refreshed sign-in page, a phone-width page: its buttons span its text column, centred on a
// wide window, and the whole column on a phone-sized one.
TEST(ShellPagesInTheApp, TheSignInButtonsSpanTheTextColumnAtEverySize) {
  for (const auto& [w, h] : {std::pair{kWideW, kWideH}, std::pair{kNarrowW, kNarrowH}}) {
    SCOPED_TRACE(w);
    AppWindow win(w, h, false);
    ASSERT_TRUE(win.ready());
    win.dismissArrivals();
    ASSERT_TRUE(resized(win, w, h));
    Gtk::Widget* page = openFromAccount(win, "settings-sign-in", "sign-in-page");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(win.placed("sign-in-start"));
    ASSERT_TRUE(win.nextFrame());
    win.shot()->save("shell-pages-sign-in-" + std::to_string(w));
    const auto start = win.box("sign-in-start"), create = win.box("sign-in-create");
    // The column: 560 wide at most, centred, its text 24 px in from its sides.
    const int column = std::min(w, 560), text = (w - column) / 2 + 24;
    EXPECT_EQ(start.x, text);
    EXPECT_EQ(start.w, column - 48);
    EXPECT_EQ(create.x, start.x);
    EXPECT_EQ(create.w, start.w);
    // The heading starts the text column the buttons line up with.
    EXPECT_EQ(win.box("sign-in-heading").x, start.x);
  }
}

}  // namespace shell_pages_app
}  // namespace hv
