// The arrival dialog in a real window over the feed and arrivals, alert lists given as the
// devserver's answer.
#include "app/widgets/alerts/alert_arrival_host.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <gtkmm/adjustment.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "app/data/alert_sound/alert_sound.h"
#include "app/state/alerts/alert_open.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/app/widgets/alerts/alert_view_fixture.h"
#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/kit/shell_back.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::run;

nlohmann::json warning(std::int64_t id, std::optional<std::string> headline = std::nullopt) {
  nlohmann::json j{{"id", id}, {"event", "Tornado Warning"}, {"phenomena", "TO"}, {"significance", "W"}};
  if (headline) j["headline"] = *headline;
  return j;
}

TEST(ArrivalTexts, WaitingAndSecondLines) {
  EXPECT_EQ(waitingLine(0), "");
  EXPECT_EQ(waitingLine(1), "One more alert after this.");
  EXPECT_EQ(waitingLine(3), "3 more alerts after this.");
  AlertArrival bare;
  EXPECT_EQ(arrivalLine(bare), "");
  bare.placeLabel = "";
  EXPECT_EQ(arrivalLine(bare), "");
  bare.placeLabel = "Neola, IA";
  EXPECT_EQ(arrivalLine(bare), "Neola, IA");
}

struct Dialog : ::testing::Test {
  testing::FeedWorld w{testing::utc("2024-04-26T21:30:00Z"), false};
  std::unique_ptr<AlertsConsole> feed;
  std::unique_ptr<AlertArrivals> arrivals;
  Gtk::Window window;
  tk::OverlayHost overlay;
  Gtk::Label map{"map"};
  // The shell behind, as the application has it: its back action changes the destination.
  int shellBacks = 0;
  ShellBackHost content{map, [] { return false; }, [this] { ++shellBacks; }};
  std::unique_ptr<AlertArrivalHost> host;
  int wentToAlerts = 0;

  void SetUp() override {
    HvAlertSound::resetForTests();  // no asset folder: the tone only logs
    w.save({testing::underwood()});
    w.settings.load();
    feed = w.console();
    arrivals = std::make_unique<AlertArrivals>(*feed, w.settings, w.clock);
    arrivals->start();
    overlay.setContent(content);
    window.add(overlay);
    window.set_default_size(800, 600);
    host = std::make_unique<AlertArrivalHost>(overlay, *arrivals, [this](const AlertArrival& a) {
      openArrival(a, *arrivals, *feed, [this] { ++wentToAlerts; });
    });
    sweep({});
  }
  void sweep(std::vector<nlohmann::json> list) {
    w.ds.faults().set("/alerts/at", {.body = nlohmann::json(list).dump()});
    w.clock.advance(1s);
    run(feed->refresh());
    tk::testing::pump();
  }
  std::string text(const char* key) {
    auto* t = dynamic_cast<tk::Text*>(tk::findByKey(overlay, key));
    return t && t->get_visible() ? t->text() : "<hidden>";
  }
  void click(const char* key) {
    auto* b = dynamic_cast<tk::Surface*>(tk::findByKey(overlay, key));
    ASSERT_TRUE(b);
    b->activate();
    tk::testing::pump();
  }
  void showWindow(int width, int height) {
    window.set_default_size(width, height);
    window.resize(width, height);
    window.move(0, 0);
    window.show_all();
    for (int i = 0; i < 200 && (window.get_allocated_width() != width || window.get_allocated_height() != height); ++i)
      tk::testing::pump();
    tk::testing::pump();
  }
  std::int64_t shownId() { return host->dialog() ? host->dialog()->arrival().alert.id : -1; }
};

TEST_F(Dialog, ShowsTheHeadInAHiddenWindowAndDismissMovesOn) {
  // The window was never shown: the dialog still comes.
  sweep({warning(1), warning(2, "<b>Take cover</b> & <img src=\"http://127.0.0.1:9/x.png\">")});
  ASSERT_EQ(overlay.modalCount(), 1u);
  ASSERT_TRUE(tk::findByKey(overlay, AlertArrivalDialog::kKey));
  EXPECT_EQ(shownId(), 1);
  EXPECT_EQ(text("alert-arrival-title"), "Tornado Warning");
  EXPECT_EQ(text("alert-arrival-line"), "Underwood, IA");
  EXPECT_EQ(text("alert-arrival-waiting"), "One more alert after this.");
  EXPECT_EQ(text("alert-arrival-ended"), "<hidden>");
  click("alert-arrival-dismiss");
  EXPECT_EQ(shownId(), 2);
  EXPECT_EQ(overlay.modalCount(), 1u);
  EXPECT_EQ(text("alert-arrival-waiting"), "<hidden>");
  // Literal text, never markup (kit texts have no markup to read).
  EXPECT_EQ(text("alert-arrival-headline"), "<b>Take cover</b> & <img src=\"http://127.0.0.1:9/x.png\">");
  click("alert-arrival-dismiss");
  EXPECT_EQ(overlay.modalCount(), 0u);
  EXPECT_FALSE(arrivals->current());
}

TEST_F(Dialog, TheWaitingCountAndEndedNoteChangeInTheOpenDialog) {
  sweep({warning(1), warning(2), warning(3), warning(4)});
  auto* first = host->dialog();
  EXPECT_EQ(text("alert-arrival-waiting"), "3 more alerts after this.");
  sweep({warning(2), warning(3), warning(4)});
  EXPECT_EQ(host->dialog(), first);
  EXPECT_EQ(text("alert-arrival-ended"), "No longer in effect.");
}

TEST_F(Dialog, OpeningTheShownAlertElsewhereMovesOnWithoutDismissingTheNext) {
  sweep({warning(1), warning(2)});
  openScoped(feed->all()[0], *arrivals, *feed, [this] { ++wentToAlerts; });
  tk::testing::pump();
  EXPECT_EQ(shownId(), 2);
  EXPECT_EQ(arrivals->queue().size(), 1u);
  EXPECT_EQ(feed->selectedId(), 1);
  EXPECT_EQ(feed->scope(), 1);
}

TEST_F(Dialog, ViewOpensTheAlertScopedOrByIdWhenItLeftTheFeed) {
  sweep({warning(1), warning(2)});
  click("alert-arrival-view");
  EXPECT_EQ(feed->selectedId(), 1);
  EXPECT_EQ(feed->scope(), 1);
  EXPECT_EQ(wentToAlerts, 1);
  EXPECT_EQ(shownId(), 2);
  // The next one leaves the feed before it is viewed: fetched by id, unscoped.
  const auto real = w.ds.alerts().alerts().rbegin()->first;  // an id the backend knows
  sweep({warning(real)});
  arrivals->dismiss();
  tk::testing::pump();
  ASSERT_EQ(shownId(), real);
  sweep({});
  w.clock.advance(61min);
  sweep({});  // no longer listed as ended either
  click("alert-arrival-view");
  EXPECT_EQ(wentToAlerts, 2);
  EXPECT_FALSE(feed->scope());
  ASSERT_TRUE(w.until([&] { return feed->selected().has_value(); }));
  EXPECT_EQ(feed->selected()->alert.id, real);
  EXPECT_FALSE(feed->selected()->place);
}

TEST_F(Dialog, EscapeDismissesTheDialogAndTheShellBehindKeepsItsDestination) {
  showWindow(800, 600);
  sweep({warning(1), warning(2)});
  ASSERT_EQ(shownId(), 1);
  testing::pressKey(window, GDK_KEY_Escape);
  ASSERT_TRUE(w.until([&] { return shownId() == 2; }));
  EXPECT_EQ(shellBacks, 0) << "the back action went through the dialog to the shell";
  EXPECT_EQ(arrivals->queue().size(), 1u);
  testing::pressKey(window, GDK_KEY_Escape);
  ASSERT_TRUE(w.until([&] { return overlay.modalCount() == 0; }));
  EXPECT_EQ(shellBacks, 0);
  EXPECT_FALSE(arrivals->current());
  // With the dialog gone the back action is the shell's again.
  testing::pressKey(window, GDK_KEY_Escape);
  ASSERT_TRUE(w.until([&] { return shellBacks == 1; }));
}

// The panel as drawn in both looks, and on a window too short for it the buttons stay in reach
// while the upper part scrolls.
TEST_F(Dialog, ThePanelsLookAndAShortWindowScrollsItsUpperPart) {
  for (bool light : {false, true}) {
    HvColors::current = light ? &HvPalette::light() : &HvPalette::dark();
    showWindow(1280, 720);
    sweep({warning(light ? 11 : 1, std::string(600, 'x'))});
    auto* panel = tk::findByKey(overlay, AlertArrivalDialog::kKey);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->get_allocated_width(), 420);
    // Tall enough for its six lines of headline: nothing hidden behind a scroll.
    auto* upper = dynamic_cast<Gtk::ScrolledWindow*>(tk::findByKey(overlay, "alert-arrival-scroll"));
    ASSERT_NE(upper, nullptr);
    EXPECT_LE(upper->get_vadjustment()->get_upper(), upper->get_vadjustment()->get_page_size() + 1);
    EXPECT_GT(tk::findByKey(overlay, "alert-arrival-headline")->get_allocated_height(), 100) << "six lines";
    int px = 0, py = 0;
    panel->translate_coordinates(window, 0, 0, px, py);
    const auto shot = testing::Snapshot(window);
    shot.save(light ? "arrival-dialog-light" : "arrival-dialog-dark");
    // The menu fill inside, the warning red border at 60 % on the edge, the scrim outside.
    EXPECT_TRUE(testing::near(shot.at(px + 8, py + panel->get_allocated_height() / 2), HvColors::menuFill(), 40));
    auto* view = tk::findByKey(overlay, "alert-arrival-view");
    int vx = 0, vy = 0;
    view->translate_coordinates(window, 4, view->get_allocated_height() / 2, vx, vy);
    EXPECT_TRUE(testing::near(shot.at(vx, vy), tk::Color(HvSignificance::warningRed), 16)) << "View alert is filled red";
    // Its label in the filled button's own foreground, which reads on the red.
    auto* label = dynamic_cast<Gtk::Bin*>(view)->get_child();
    int lx = 0, ly = 0, labelled = 0;
    label->translate_coordinates(window, 0, 0, lx, ly);
    for (int y = ly; y < ly + label->get_allocated_height(); ++y)
      for (int x = lx; x < lx + label->get_allocated_width(); ++x) labelled += testing::near(shot.at(x, y), HvColors::onAccent(), 24);
    EXPECT_GT(labelled, 20) << "View alert's label is not in the filled foreground";
    arrivals->dismiss();
    tk::testing::pump();
  }
  HvColors::current = &HvPalette::dark();
  showWindow(400, 500);
  sweep({warning(21, std::string(900, 'y')), warning(22), warning(23)});
  auto* view = tk::findByKey(overlay, "alert-arrival-view");
  auto* dismiss = tk::findByKey(overlay, "alert-arrival-dismiss");
  ASSERT_NE(view, nullptr);
  int vx = 0, vy = 0;
  view->translate_coordinates(window, 0, 0, vx, vy);
  EXPECT_GE(vy, 0);
  EXPECT_LE(vy + view->get_allocated_height(), 500) << "View alert is below the window's edge";
  // Shorter still: the upper part gives way and scrolls, the buttons stay in the window.
  showWindow(400, 300);
  view->translate_coordinates(window, 0, 0, vx, vy);
  EXPECT_GE(vy, 0);
  EXPECT_LE(vy + view->get_allocated_height(), 300) << "View alert is below the window's edge";
  auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(tk::findByKey(overlay, "alert-arrival-scroll"));
  ASSERT_NE(scroll, nullptr);
  EXPECT_GT(scroll->get_vadjustment()->get_upper(), scroll->get_vadjustment()->get_page_size() + 20) << "nothing to scroll";
  testing::clickCentre(window, *dismiss);
  ASSERT_TRUE(w.until([&] { return shownId() == 22; }));
}

// A phone-wide window: the panel keeps its inset inside the window in both palettes, tall or
// short, and Tab goes round its two buttons with a ring, never to the map behind; Return then
// presses the button Tab reached.
TEST_F(Dialog, FitsA400PxWindowAndTabGoesRoundItsButtonsWithARing) {
  std::int64_t id = 30;
  for (bool light : {false, true}) {
    for (int height : {800, 500}) {
      SCOPED_TRACE(std::string(light ? "light " : "dark ") + std::to_string(height));
      HvColors::current = light ? &HvPalette::light() : &HvPalette::dark();
      showWindow(400, height);
      sweep({warning(id, std::string(700, 'z')), warning(id + 1)});
      ASSERT_EQ(shownId(), id);
      auto* panel = tk::findByKey(overlay, AlertArrivalDialog::kKey);
      ASSERT_NE(panel, nullptr);
      ASSERT_TRUE(w.until([&] { return panel->get_allocated_width() > 1; }));
      int px = 0, py = 0;
      panel->translate_coordinates(window, 0, 0, px, py);
      EXPECT_EQ(px, 24);
      EXPECT_EQ(panel->get_allocated_width(), 400 - 2 * 24);
      EXPECT_GE(py, 24);
      EXPECT_LE(py + panel->get_allocated_height(), height - 24);

      auto* dismiss = tk::findByKey(overlay, "alert-arrival-dismiss");
      auto* view = tk::findByKey(overlay, "alert-arrival-view");
      ASSERT_TRUE(dismiss && view);
      // Laid out for the width it has: both buttons whole inside the panel, and on a tall window
      // the whole headline without a scroll.
      for (auto* b : {dismiss, view}) {
        int bx = 0, by = 0;
        b->translate_coordinates(*panel, 0, 0, bx, by);
        EXPECT_GE(bx, 0);
        EXPECT_LE(bx + b->get_allocated_width(), panel->get_allocated_width());
        EXPECT_LE(by + b->get_allocated_height(), panel->get_allocated_height());
      }
      auto* upper = dynamic_cast<Gtk::ScrolledWindow*>(tk::findByKey(overlay, "alert-arrival-scroll"));
      ASSERT_NE(upper, nullptr);
      if (height == 800) EXPECT_LE(upper->get_vadjustment()->get_upper(), upper->get_vadjustment()->get_page_size() + 1);
      auto ringPoint = [&](Gtk::Widget& b) {
        int x = 0, y = 0;
        b.translate_coordinates(window, -2, b.get_allocated_height() / 2, x, y);
        return std::pair(x, y);
      };
      const auto before = testing::Snapshot(window);
      const auto [dx, dy] = ringPoint(*dismiss);
      const auto [vx, vy] = ringPoint(*view);
      // The scrim in the inset, the menu fill just inside the panel's edge.
      EXPECT_FALSE(testing::near(before.at(12, py + panel->get_allocated_height() / 2), HvColors::menuFill(), 10));
      EXPECT_TRUE(testing::near(before.at(px + 8, py + panel->get_allocated_height() / 2), HvColors::menuFill(), 40));
      EXPECT_TRUE(testing::near(before.at(px + panel->get_allocated_width() - 8, py + panel->get_allocated_height() / 2),
                                HvColors::menuFill(), 40));

      testing::pressKey(window, GDK_KEY_Tab);
      ASSERT_TRUE(w.until([&] { return dismiss->has_focus(); }));
      ASSERT_TRUE(tk::semanticsOf(*dismiss));
      EXPECT_EQ(tk::semanticsOf(*dismiss)->label, "Dismiss");
      const auto onDismiss = testing::Snapshot(window);
      EXPECT_NE(onDismiss.at(dx, dy).argb, before.at(dx, dy).argb) << "no ring round Dismiss";
      EXPECT_EQ(onDismiss.at(vx, vy).argb, before.at(vx, vy).argb);
      testing::pressKey(window, GDK_KEY_Tab);
      ASSERT_TRUE(w.until([&] { return view->has_focus(); }));
      const auto onView = testing::Snapshot(window);
      EXPECT_NE(onView.at(vx, vy).argb, before.at(vx, vy).argb) << "no ring round View alert";
      testing::pressKey(window, GDK_KEY_Tab);
      ASSERT_TRUE(w.until([&] { return dismiss->has_focus(); })) << "Tab left the dialog";
      testing::pressKey(window, GDK_KEY_Return);
      ASSERT_TRUE(w.until([&] { return shownId() == id + 1; }));
      EXPECT_EQ(wentToAlerts, 0);
      arrivals->dismiss();
      ASSERT_TRUE(w.until([&] { return overlay.modalCount() == 0; }));
      id += 2;
    }
  }
  HvColors::current = &HvPalette::dark();
}

// Someone typing a search when warnings arrive goes on typing in it once the last dialog is
// dismissed, after the words they had (nothing selected, nothing replaced); a field gone in the
// meantime gets nothing and nothing breaks.
TEST_F(Dialog, ClosingTheLastDialogGivesTheKeyboardBackToTheFieldThatHadIt) {
  Gtk::Entry search;
  auto* note = new Gtk::Entry;
  content.remove(map);
  content.pack_start(search, false, false);
  content.pack_start(*note, false, false);
  showWindow(800, 600);
  search.grab_focus();
  for (guint k : {GDK_KEY_O, GDK_KEY_m, GDK_KEY_a}) testing::pressKey(window, k);
  ASSERT_TRUE(w.until([&] { return search.get_text() == "Oma"; }));

  sweep({warning(1), warning(2)});
  ASSERT_EQ(shownId(), 1);
  EXPECT_FALSE(search.has_focus()) << "keys would reach the field behind the dialog";
  auto* dismiss = tk::findByKey(overlay, "alert-arrival-dismiss");
  ASSERT_NE(dismiss, nullptr);
  testing::clickCentre(window, *dismiss);
  ASSERT_TRUE(w.until([&] { return shownId() == 2; }));
  EXPECT_FALSE(search.has_focus()) << "the next dialog is still open";
  testing::clickCentre(window, *tk::findByKey(overlay, "alert-arrival-dismiss"));
  ASSERT_TRUE(w.until([&] { return overlay.modalCount() == 0 && search.has_focus(); }));
  for (guint k : {GDK_KEY_h, GDK_KEY_a}) testing::pressKey(window, k);
  ASSERT_TRUE(w.until([&] { return search.get_text() == "Omaha"; })) << search.get_text();

  // The note had the keyboard, and went while the dialog was open.
  note->grab_focus();
  sweep({warning(1), warning(2), warning(3)});
  ASSERT_EQ(shownId(), 3);
  delete note;
  arrivals->dismiss();
  ASSERT_TRUE(w.until([&] { return overlay.modalCount() == 0; }));
  tk::testing::pump();
  EXPECT_EQ(window.get_focus(), nullptr);
}

TEST_F(Dialog, TheScrimDismissesAndAHostGoneLeavesTheDialog) {
  sweep({warning(1), warning(2)});
  overlay.closeTopmost();
  tk::testing::pump();
  EXPECT_EQ(shownId(), 2);
  host.reset();
  EXPECT_EQ(overlay.modalCount(), 1u);
}

}  // namespace
}  // namespace hv
