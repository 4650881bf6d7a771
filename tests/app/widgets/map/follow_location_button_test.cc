// The follow button: drawn on from the moment following starts, its tooltip by state, and each
// notice of the follow state shown once, with "Choose receiver" only after a receiver refusal.
#include "app/widgets/map/follow_location_button.h"

#include "app/theme/hv_theme.h"
#include "tests/app/widgets/map/map_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/overlay.h"

namespace hv {
namespace {

using testing::pump;

using testing::kClassicDark;

// Map follow as the console will hold it: state the test sets, notices it leaves.
struct FollowLog : FollowState {
  // Setting these fields tells nobody; a test calls n.notify() when the button should look at them
  // again.
  bool isEngaged = false, isStarting = false, isWaiting = false;
  std::optional<HvWatchRefusal> pendingRefusal;
  std::optional<std::string> notice;
  int toggles = 0;
  tk::Notifier n;
  bool engaged() const override { return isEngaged; }
  bool starting() const override { return isStarting; }
  bool waiting() const override { return isWaiting; }
  std::optional<HvWatchRefusal> refusal() const override { return pendingRefusal; }
  // Hands the notice over once and clears the refusal with it, so a caller that needs the refusal
  // must read refusal() before this.
  std::optional<std::string> takeNotice() override {
    auto out = notice;
    notice.reset();
    pendingRefusal.reset();
    return out;
  }
  // Stops at starting and never sets isEngaged, which holds the state between the tap and the
  // device's answer for the test to look at.
  void toggle() override {
    ++toggles;
    isStarting = true;
    n.notify();
  }
  void disengage() override {}
  tk::Subscription listen(std::function<void()> fn) override { return n.listen(std::move(fn)); }
};

// The texts and the tappable action of a snack bar.
void collect(Gtk::Widget& w, std::vector<std::string>& texts, tk::Surface*& action) {
  // Walks the widget tree depth first, adding texts in the order met. `action` is written only on
  // a match, so the caller has to start it at null to tell that there was none.
  if (auto* t = dynamic_cast<tk::Text*>(&w)) texts.push_back(t->text());
  if (auto* s = dynamic_cast<tk::Surface*>(&w); s && s->tappable() && tk::semanticsOf(*s) &&
                                                 tk::semanticsOf(*s)->label == "Choose receiver")
    action = s;
  if (auto* c = dynamic_cast<Gtk::Container*>(&w))
    for (auto* ch : c->get_children()) collect(*ch, texts, action);
}

// A follow button inside an overlay host in a real window, with a count of the calls to its
// "Choose receiver" callback. `follow` is declared before `win`, so it is still there while the
// window and the listening button are destroyed.
struct FollowWindow {
  FollowLog follow;
  int chosen = 0;
  tk::OverlayHost* overlay = nullptr;
  std::unique_ptr<testing::ControlWindow> win;
  FollowLocationButton* button = nullptr;
  FollowWindow() {
    // The builder fills in `button` and `overlay` as it runs, and the assignment's value is also
    // the widget it returns.
    win = std::make_unique<testing::ControlWindow>(kClassicDark, [this] {
      button = Gtk::make_managed<FollowLocationButton>(follow, 34, [this] { ++chosen; });
      return overlay = testing::overlayAround(button, 600, 400);
    }, 600, 400, 0, 0, 600);
  }
};

TEST(FollowLocationButton, DrawnOnWhileStartingAndTooltipsByState) {
  FollowWindow w;
  // Looks the widget up by key on each call, so it reads the present semantics and not those from
  // before the tap.
  auto checked = [&] { return tk::semanticsOf(w.win->byKey("follow-location"))->checked; };
  EXPECT_EQ(checked(), false);
  w.win->click("follow-location");
  EXPECT_EQ(w.follow.toggles, 1);
  pump();
  EXPECT_EQ(checked(), true);  // before the device answers
  EXPECT_EQ(hvTooltipText(w.win->byKey("follow-location")), "Follow my location");

  struct Case {
    bool engaged, waiting;
    const char* tooltip;
  } cases[] = {{true, true, "Waiting for a position; tap to stop"},
               {true, false, "Following your location; tap to stop"},
               {false, false, "Follow my location"}};
  for (const auto& c : cases) {
    // The tap above left this true. It is cleared so that each row is decided by engaged and
    // waiting alone; followTooltip reads the state directly, so no notify is needed.
    w.follow.isStarting = false;
    w.follow.isEngaged = c.engaged;
    w.follow.isWaiting = c.waiting;
    EXPECT_EQ(followTooltip(w.follow), c.tooltip);
  }
}

// Each case gets a window of its own, so no snack bar or taken notice carries over to the next.
TEST(FollowLocationButton, EachNoticeShowsOnceAndOnlyReceiverRefusalsOfferTheSettings) {
  struct Case {
    std::optional<HvWatchRefusal> refusal;
    const char* notice;
    bool action;
  } cases[] = {{HvWatchRefusal::noReceiver, "No GPS receiver is chosen.", true},
               {HvWatchRefusal::receiverOff, "The GPS receiver is disconnected.", true},
               {std::nullopt, "Waiting for the GPS receiver on /dev/ttyUSB0 to get a fix.", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice);
    FollowWindow w;
    // Refusal and notice are both in place before the notify, because the button takes the notice
    // in response to it, and taking clears the two together.
    w.follow.pendingRefusal = c.refusal;
    w.follow.notice = c.notice;
    w.follow.n.notify();
    pump();
    ASSERT_NE(w.overlay->snackBar(), nullptr);
    std::vector<std::string> texts;
    tk::Surface* action = nullptr;
    collect(*w.overlay->snackBar(), texts, action);
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.notice), texts.end());
    EXPECT_EQ(action != nullptr, c.action);
    if (action) {
      action->activate();
      EXPECT_EQ(w.chosen, 1);
    }
    // Taken once: another change shows nothing new.
    w.overlay->hideSnackBar();
    // With the old bar hidden, a bar found after this notify could only be a new one; takeNotice()
    // has nothing left to give.
    w.follow.n.notify();
    pump();
    EXPECT_EQ(w.overlay->snackBar(), nullptr);
  }
}

TEST(FollowLocationButton, ListensOnlyToTheFollowStateItIsGiven) {
  FollowLog other;  // outlives the button that listens to it
  FollowWindow w;
  other.isEngaged = true;
  // Nothing notifies `other` after this, so setFollow itself has to bring the button to the new
  // state.
  w.button->setFollow(other);
  testing::pump();
  EXPECT_EQ(tk::semanticsOf(w.win->byKey("follow-location"))->checked, true);

  w.follow.notice = "Waiting for the GPS receiver on /dev/ttyUSB0 to get a fix.";
  // If the button still listened here, it would take the notice and leave the field empty, which
  // the check on has_value() would show.
  w.follow.n.notify();
  testing::pump();
  EXPECT_EQ(w.overlay->snackBar(), nullptr);
  EXPECT_TRUE(w.follow.notice.has_value());  // left for whoever follows it

  // The same kind of change on the new state does bring up a snack bar, so the silence above comes
  // from the switch and not from a button that stopped listening altogether.
  other.notice = "No GPS receiver is chosen.";
  other.pendingRefusal = HvWatchRefusal::noReceiver;
  other.n.notify();
  testing::pump();
  EXPECT_NE(w.overlay->snackBar(), nullptr);
}

}  // namespace
}  // namespace hv
