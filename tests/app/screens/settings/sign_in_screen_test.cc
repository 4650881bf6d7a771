// Signing in from a control, in both looks, against the devserver's provider and the stand-in
// browser.
#include "app/screens/settings/sign_in_screen.h"

#include "app/theme/theme_host.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/stand_in_browser.h"
#include "tests/support/pump_until.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

using testing::pump;

// The small painted control is the navigator's first page and the place the sign-in starts from.
// Depth 1 therefore means that no sign-in page is up, and depth 2 that one is.
struct SignInWorld : testing::StandInAccount {
  Gtk::Window win;
  tk::Navigator* nav = nullptr;
  Gtk::Widget* control = nullptr;

  explicit SignInWorld(bool classic) {
    auto* host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = HvThemeChoice::light, .classic = classic},
                                                [this](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
                                                  control = Gtk::make_managed<tk::Painted>(tk::Size{10, 10}, nullptr);
                                                  nav = Gtk::make_managed<tk::Navigator>(control);
                                                  return nav;
                                                });
    win.move(-4000, 0);
    win.set_default_size(420, 900);
    win.add(*host);
    win.show_all();
    pump();
  }
  // False for a missing widget or one without semantics as well as for a disabled one, so a false
  // here does not show that the control exists.
  bool enabled(const char* key) {
    auto* w = tk::findByKey(win, key);
    return w && tk::semanticsOf(*w) && tk::semanticsOf(*w)->enabled;
  }
  // As a control would: the answer arrives when the sign-in ends.
  void signIn(std::optional<bool>& answer) {
    // The world and the answer are parameters, not captures: the coroutine's frame keeps its
    // parameters, while captures would die with the temporary lambda at the end of this statement.
    // Both are references, so the caller's `answer` must outlive the sign-in.
    [](SignInWorld& w, std::optional<bool>& answer) -> tk::Task<void> {
      auto signing = hvSignIn(*w.auth, *w.control);
      answer = co_await signing;
    }(*this, answer).detach("sign in");
  }
  template <class Pred>
  bool until(Pred p, int ms = 8000) {
    // Waiting does not move the manual `clock`; a step held back by that clock needs its own
    // `advance`.
    return hv::testing::pumpUntil(p, std::chrono::milliseconds(ms));
  }
};

TEST(SignInScreen, RefreshedWaitsForTheBrowserThenClosesWithTrue) {
  SignInWorld w(false);
  std::optional<bool> answer;
  w.signIn(answer);
  pump();
  // Fatal, because the start button is used below without a null check and is on the pushed page.
  ASSERT_EQ(w.nav->depth(), 2u);
  // The provider holds the browser's page until the clock moves.
  w.ds.faults().set("/application/o/authorize/", {.delayMs = 60000});
  dynamic_cast<tk::Surface*>(tk::findByKey(w.win, "sign-in-start"))->activate();
  ASSERT_TRUE(w.until([&] { return tk::findByKey(w.win, "sign-in-waiting") != nullptr; }));
  // Both ways in are off while the browser is out, so a second press cannot begin another sign-in.
  EXPECT_FALSE(w.enabled("sign-in-start"));
  EXPECT_FALSE(w.enabled("sign-in-create"));
  // The request must have reached the provider before the clock moves. An earlier advance would be
  // spent before there was a held page to release.
  ASSERT_TRUE(w.until([&] {
    for (const auto& r : w.ds.requests()) {
      if (r.path == "/application/o/authorize/") return true;
    }
    return false;
  }));
  // 60 s is exactly the 60000 ms delay set above.
  w.clock.advance(std::chrono::seconds(60));
  ASSERT_TRUE(w.until([&] { return answer.has_value(); }));
  EXPECT_TRUE(*answer);
  EXPECT_EQ(w.nav->depth(), 1u);
  EXPECT_EQ(w.auth->email(), "test-4242@example.test");
}

// The refusal is set before the page opens. The page then stays up with its start button enabled
// again, and the caller hears nothing until the page is popped.
TEST(SignInScreen, ARefusalStaysWithItsSentenceAndClosingAnswersFalse) {
  SignInWorld w(false);
  w.ds.signIn().setOutcome(devserver::SignInOutcome::refuse);
  std::optional<bool> answer;
  w.signIn(answer);
  pump();
  dynamic_cast<tk::Surface*>(tk::findByKey(w.win, "sign-in-start"))->activate();
  ASSERT_TRUE(w.until([&] { return tk::findByKey(w.win, "sign-in-error") != nullptr; }));
  EXPECT_TRUE(w.enabled("sign-in-start"));
  // Tests that the optional is empty, not that it holds false: the sign-in is still running.
  EXPECT_FALSE(answer);
  w.nav->pop();  // the system back: no value
  ASSERT_TRUE(w.until([&] { return answer.has_value(); }));
  EXPECT_FALSE(*answer);
}

// The top bar's back-style button: a 48 px round button with the close glyph, named "Close";
// it closes the page with false.
TEST(SignInScreen, TheCloseButtonIsBackStyleAndAnswersFalse) {
  SignInWorld w(false);
  std::optional<bool> answer;
  w.signIn(answer);
  pump();
  auto* close = dynamic_cast<tk::Surface*>(tk::findByKey(w.win, "sign-in-close"));
  // The size is read only once the button is mapped, since an unmapped widget may have no real
  // allocation.
  ASSERT_TRUE(close && close->get_mapped());
  EXPECT_EQ(close->get_allocated_width(), 48);
  EXPECT_EQ(close->get_allocated_height(), 48);
  EXPECT_EQ(tk::semanticsOf(*close)->label, "Close");
  bool wordShown = false;
  // A `std::function`, so that the lambda can call itself by name. The walk starts at the button,
  // so the word "Close" elsewhere on the page does not count.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& x) {
    if (auto* t = dynamic_cast<tk::Text*>(&x); t && t->text() == "Close") wordShown = true;
    if (auto* c = dynamic_cast<Gtk::Container*>(&x)) {
      for (auto* child : c->get_children()) walk(*child);
    }
  };
  walk(*close);
  EXPECT_FALSE(wordShown) << "the label is the button's name and tooltip, not a word beside the glyph";
  close->activate();
  ASSERT_TRUE(w.until([&] { return answer.has_value(); }));
  EXPECT_FALSE(*answer);
  EXPECT_EQ(w.nav->depth(), 1u);
}

// No button is pressed here: in the classic look the call itself goes on to the browser, and the
// provider's default outcome signs the account in.
TEST(SignInScreen, ClassicShowsNoPageAndAnswersTheSignIn) {
  SignInWorld w(true);
  std::optional<bool> answer;
  w.signIn(answer);
  pump();
  // Checked after a single pump, the point at which the other look already has its page up at
  // depth 2.
  EXPECT_EQ(w.nav->depth(), 1u);
  ASSERT_TRUE(w.until([&] { return answer.has_value(); }));
  EXPECT_TRUE(*answer);
  EXPECT_TRUE(w.auth->signedIn());
}

}  // namespace
}  // namespace hv
