// Switch tracks (colours, motion, motion across a rebuild) and sheets shown modally with the
// opener's theme, closed with a value or dismissed.
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include "app/refresh/controls.h"
#include "app/refresh/refresh_sheet.h"
#include "app/refresh/screen_theme.h"
#include "app/theme/theme_host.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/pump_until.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/scope.h"
#include "toolkit/runtime/abandoned.h"

namespace hv {
namespace {

using testing::Snapshot;

template <class W>
void collect(GtkWidget* w, std::vector<W*>& out) {
  if (auto* found = dynamic_cast<W*>(Glib::wrap(w))) out.push_back(found);
  if (GTK_IS_CONTAINER(w))
    gtk_container_forall(GTK_CONTAINER(w), [](GtkWidget* c, gpointer d) { collect(c, *static_cast<std::vector<W*>*>(d)); },
                         &out);
}
template <class W>
std::vector<W*> findAll(Gtk::Widget& root) {
  std::vector<W*> out;
  collect(root.gobj(), out);
  return out;
}

using tk::testing::Animated;
using tk::testing::runFor;

TEST(RefreshSwitchTrack, ColoursOfBothValuesInLightAndDark) {
  testing::ensureGtk();
  struct Case {
    RefreshPaletteName name;
    HvBrightness brightness;
  };
  for (const Case c : {Case{RefreshPaletteName::harbor, HvBrightness::light},
                       Case{RefreshPaletteName::halvane, HvBrightness::dark}}) {
    const auto& p = RefreshPalette::standard(c.name, c.brightness);
    Gtk::Window win;
    win.move(-4000, 0);
    auto* box = tk::row(0);
    box->pack_start(*refreshSwitchTrack(p, false), false, false);
    box->pack_start(*refreshSwitchTrack(p, true), false, false);
    win.add(*box);
    win.show_all();
    testing::pump();
    Snapshot shot(*box);
    // Off: knob at the left end, white in a light palette and the surface colour in a dark one.
    EXPECT_TRUE(testing::near(shot.at(16, 16), p.isDark() ? p.surface : tk::kWhite));
    EXPECT_TRUE(testing::near(shot.at(40, 16), p.trackOff));
    // On: knob at the right end in onPrimary on a primary track.
    EXPECT_TRUE(testing::near(shot.at(52 + 36, 16), p.onPrimary));
    EXPECT_TRUE(testing::near(shot.at(52 + 10, 16), p.primary));
  }
}

TEST(RefreshSwitchTrack, SlidesOver150msInPlaceAndAcrossARebuild) {
  testing::ensureGtk();
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  Gtk::Window win;
  win.move(-4000, 0);
  auto* holder = tk::row(0);
  win.add(*holder);
  auto* track = refreshSwitchTrack(p, false, "quiet/track");
  holder->pack_start(*track, false, false);
  win.show_all();
  testing::pump();
  Animated on;

  // In place: the knob passes through the middle and lands on; the value is the new one at once.
  track->setValue(true);
  EXPECT_TRUE(track->value());
  EXPECT_EQ(track->position(), 0.0);
  on.advance(50);
  EXPECT_GT(track->position(), 0.05);
  EXPECT_LT(track->position(), 0.95);
  on.advance(50);
  EXPECT_LT(track->position(), 1.0);
  on.advance(60);
  EXPECT_EQ(track->position(), 1.0);

  // A rebuild: the successor under the same key starts where the old one stood.
  auto* next = refreshSwitchTrack(p, false, "quiet/track");
  EXPECT_EQ(next->position(), 1.0);
  holder->remove(*track);
  delete track;
  holder->pack_start(*next, false, false);
  next->show();
  on.advance(200);
  EXPECT_EQ(next->position(), 0.0);

  // The successor built just after the old one went also carries on; a later one, an unkeyed
  // one or one of another key starts where its value puts it.
  holder->remove(*next);
  delete next;
  auto* after = Gtk::manage(new RefreshSwitchTrack(p, true, "quiet/track"));
  EXPECT_EQ(after->position(), 0.0);
  holder->pack_start(*after, false, false);
  after->show();
  on.advance(200);
  EXPECT_EQ(after->position(), 1.0);
  holder->remove(*after);
  delete after;
  runFor(300);  // real time: the carry-over is for one rebuild only
  auto* late = Gtk::manage(new RefreshSwitchTrack(p, false, "quiet/track"));
  EXPECT_EQ(late->position(), 0.0);
  auto* unkeyed = Gtk::manage(new RefreshSwitchTrack(p, true));
  EXPECT_EQ(unkeyed->position(), 1.0);
  delete late;
  delete unkeyed;
}

TEST(RefreshSwitch, TapAsksForTheOppositeValueAndRowsWithoutCallbackAreDimmed) {
  testing::ensureGtk();
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  std::optional<bool> asked;
  auto* sw = refreshSwitch(p, true, [&](bool v) { asked = v; }, "Sound", "s/sound");
  sw->activate();
  EXPECT_EQ(asked, false);
  auto* row = refreshSwitchRow(p, "Sound", "For warnings", true, nullptr);
  EXPECT_FALSE(row->tappable());
  EXPECT_NEAR(row->get_opacity(), 0.38, 0.01);
  delete sw;
  delete row;
}

// A screen under a dark theme with an overlay host above it.
struct SheetWindow {
  tk::OverlayHost host;
  Gtk::Window win;
  Gtk::Box* screen = tk::column(0);
  std::shared_ptr<RefreshTheme> theme = std::make_shared<RefreshTheme>();
  SheetWindow() {
    theme->palette = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
    theme->classic = true;
    tk::provide(*screen, theme);
    host.setContent(*screen);
    win.set_default_size(600, 500);
    win.move(-4000, 0);
    win.add(host);
    win.show_all();
    testing::pump();
  }
};

template <class T>
tk::Task<> await(tk::Task<std::optional<T>> task, std::optional<std::optional<T>>& out) {
  out = co_await task;
}

TEST(ShowRefreshSheet, CarriesTheOpenersThemeAndEndsWithTheValueOrNone) {
  testing::ensureGtk();
  SheetWindow w;
  Gtk::Widget* picker = nullptr;
  RefreshPalette seen = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  bool seenClassic = false;
  auto builder = [&](Gtk::Widget& ctx) -> Gtk::Widget* {
    seen = RefreshTheme::of(ctx);
    seenClassic = RefreshTheme::classicOf(ctx);
    picker = tk::gap(100, 40);
    return refreshSheet(seen, "Units", {picker});
  };

  std::optional<std::optional<std::string>> result;
  await<std::string>(showRefreshSheet<std::string>(*w.screen, builder), result).detach("sheet");
  testing::pump();
  EXPECT_EQ(w.host.modalCount(), 1u);
  EXPECT_EQ(seen, w.theme->palette);  // the sheet is not under the screen, yet it is dark
  EXPECT_TRUE(seenClassic);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(RefreshScreenTheme::defaultTextOf(*picker).size, 15);
  EXPECT_EQ(RefreshScreenTheme::defaultTextOf(*picker).color, w.theme->palette.onSurface);
  EXPECT_FALSE(result);
  EXPECT_TRUE(closeRefreshSheet(*picker, std::string("metric")));
  EXPECT_FALSE(result) << "the waiter resumes from the loop, not inside the close";
  testing::pump();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, std::optional<std::string>("metric"));
  EXPECT_EQ(w.host.modalCount(), 0u);

  // Dismissed (the scrim, a drag, the back action): no value.
  result.reset();
  await<std::string>(showRefreshSheet<std::string>(*w.screen, builder), result).detach("sheet");
  testing::pump();
  EXPECT_TRUE(w.host.closeTopmost());
  testing::pump();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);

  // The back action (Escape here) dismisses it too.
  result.reset();
  await<std::string>(showRefreshSheet<std::string>(*w.screen, builder), result).detach("sheet");
  testing::pump();
  ASSERT_EQ(w.host.modalCount(), 1u);
  GdkEvent* esc = gdk_event_new(GDK_KEY_PRESS);
  esc->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(w.win.gobj()))));
  esc->key.keyval = GDK_KEY_Escape;
  gdk_event_set_device(esc, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(esc);
  gtk_main_do_event(esc);  // a second press finds nothing left to close
  gdk_event_free(esc);
  testing::pump();
  EXPECT_EQ(w.host.modalCount(), 0u);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);

  // A value of another type counts as none; nowhere to show it ends at once with none.
  result.reset();
  await<std::string>(showRefreshSheet<std::string>(*w.screen, builder), result).detach("sheet");
  testing::pump();
  EXPECT_TRUE(closeRefreshSheet(*picker, 42));
  testing::pump();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  Gtk::Box loose;
  result.reset();
  await<std::string>(showRefreshSheet<std::string>(loose, builder), result).detach("sheet");
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
}

// Marks its frame's end: a local of a coroutine is destroyed with the frame.
struct FrameEnd {
  bool* gone;
  ~FrameEnd() { *gone = true; }
};

tk::Task<std::optional<std::string>> askUnits(Gtk::Widget& screen, bool& gone) {
  FrameEnd end{&gone};
  SheetBuilder builder = [](Gtk::Widget& ctx) -> Gtk::Widget* {
    return refreshSheet(RefreshTheme::of(ctx), "Units", {tk::gap(100, 40)});
  };
  auto asking = showRefreshSheet<std::string>(screen, std::move(builder));
  co_return co_await std::move(asking);
}

tk::Task<> pickUnits(Gtk::Widget& screen, bool& innerGone, bool& outerGone, bool& ranOn) {
  FrameEnd end{&outerGone};
  auto inner = askUnits(screen, innerGone);
  co_await std::move(inner);
  ranOn = true;  // what follows a sheet may use the window; it must not run once that is gone
}

TEST(ShowRefreshSheet, ASheetGoneWithItsWindowUnwindsItsWaitersWithoutRunningOnOrReportingAFailure) {
  testing::ensureGtk();
  static int failures = 0;
  failures = 0;
  tk::setDetachedFailureObserver([](const std::string&, const std::string&) { ++failures; });
  for (const bool detached : {true, false}) {
    SCOPED_TRACE(detached ? "detached" : "owned");
    auto w = std::make_unique<SheetWindow>();
    bool innerGone = false, outerGone = false, ranOn = false;
    tk::Task<> owned = pickUnits(*w->screen, innerGone, outerGone, ranOn);
    if (detached) std::move(owned).detach("units");
    else owned.start();
    testing::pump();
    ASSERT_EQ(w->host.modalCount(), 1u);

    w.reset();
    EXPECT_TRUE(testing::pumpUntil([&] { return innerGone && outerGone; }));
    EXPECT_FALSE(ranOn);
    if (!detached) {
      // An owner that awaits the chain learns why it ended.
      ASSERT_TRUE(owned.done());
      EXPECT_THROW(tk::runUntilDone(std::move(owned)), tk::Abandoned);
    }
  }
  EXPECT_EQ(failures, 0);
  tk::setDetachedFailureObserver(nullptr);
}

TEST(RefreshSheet, EyebrowStandsFourAboveTheTitle) {
  testing::ensureGtk();
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  for (const bool withEyebrow : {false, true}) {
    Gtk::Window win;
    win.move(-4000, 0);
    win.set_default_size(400, -1);
    auto* sheet = refreshSheet(p, "Choose units", {tk::gap(10, 10)}, withEyebrow ? "Display" : "");
    win.add(*sheet);
    win.show_all();
    testing::pump();
    auto texts = findAll<tk::Text>(*sheet);
    ASSERT_EQ(texts.size(), withEyebrow ? 2u : 1u);
    auto* title = texts.back();
    EXPECT_EQ(title->text(), "Choose units");
    Gtk::Allocation t = title->get_allocation();
    if (withEyebrow) {
      Gtk::Allocation e = texts.front()->get_allocation();
      int ex = 0, ey = 0, tx = 0, ty = 0;
      texts.front()->translate_coordinates(*sheet, 0, 0, ex, ey);
      title->translate_coordinates(*sheet, 0, 0, tx, ty);
      EXPECT_EQ(ty - (ey + e.get_height()), 4);
    }
    EXPECT_GT(t.get_height(), 0);
  }
}

}  // namespace
}  // namespace hv
