// The map card frame: distances, the closing fling, what an empty subtitle or body leaves, the
// fact grid's rows and tips, and when actions share a row.
#include "app/widgets/map/map_sheet.h"

#include <gtkmm/box.h>

#include <algorithm>

#include "app/refresh/controls.h"
#include "toolkit/kit/text_scale.h"
#include "tests/app/widgets/map/map_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/runtime/clock.h"

namespace hv {
namespace {

using testing::near;
using testing::pump;

TEST(MapDistance, RoundsByTheValueBeforeRounding) {
  // The unrounded value picks the number of decimals: below 10 it keeps one, from 10 on it has
  // none. So 9.96 km reads "10.0 km" though it rounds up to ten, while 16.09344 km is exactly 10
  // miles and reads "10 mi".
  struct Case {
    bool metric;
    double km;
    const char* want;
  } cases[] = {
      {false, 16.09344, "10 mi"}, {true, 9.94, "9.9 km"}, {true, 9.96, "10.0 km"}, {true, 3.2, "3.2 km"},
      {true, 12.4, "12 km"},      {true, 0, "0.0 km"},    {false, 1.609344, "1.0 mi"},
  };
  for (const auto& c : cases) EXPECT_EQ(mapDistance(c.metric, c.km), c.want) << c.km;
}

// Builds a primary-button or motion event on the window that holds the widget. The caller owns it
// and frees it with gdk_event_free.
GdkEvent* pointerEvent(GdkEventType type, Gtk::Widget& w, double y, guint32 time) {
  GdkEvent* e = gdk_event_new(type);
  GdkWindow* win = w.get_toplevel()->get_window()->gobj();
  if (type == GDK_MOTION_NOTIFY) {
    // gdk_event_free drops the event's reference to its window, so the event needs one of its own;
    // without it each freed event would take a reference the window still counts on.
    e->motion.window = GDK_WINDOW(g_object_ref(win));
    // Both the window and the root position are set to the same y, so the drag has the same length
    // whichever of them is read.
    e->motion.y = e->motion.y_root = y;
    e->motion.time = time;
  } else {
    e->button.window = GDK_WINDOW(g_object_ref(win));
    e->button.button = 1;
    e->button.y = e->button.y_root = y;
    e->button.time = time;
  }
  return e;
}

// A drag of `dy` pixels over 100 ms on the header.
void dragHeader(Gtk::Widget& header, double dy) {
  // The speed comes from the time stamps, not from how long the test runs: press at 1000 ms,
  // halfway at 1050, release at 1100. A dy of 25.1 is therefore 251 px/s.
  for (auto [type, y, t] : {std::tuple{GDK_BUTTON_PRESS, 100.0, 1000u}, std::tuple{GDK_MOTION_NOTIFY, 100 + dy / 2, 1050u},
                            std::tuple{GDK_BUTTON_RELEASE, 100 + dy, 1100u}}) {
    GdkEvent* e = pointerEvent(type, header, y, t);
    // Hands the event straight to the header, so the pointer's real place and what lies under it
    // play no part.
    gtk_widget_event(header.gobj(), e);
    gdk_event_free(e);
  }
}

TEST(MapSheet, OnlyAFastDownwardFlingOfTheHeaderCloses) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  int closes = 0;
  testing::ControlWindow win(testing::kDark, [&] {
    return mapSheet(p, {.eyebrow = "Storm cell", .title = "Cell K4", .onClose = [&] { ++closes; }, .width = 360});
  });
  auto& header = win.byKey("map-sheet/header");
  struct Case {
    double dy;  // over 100 ms
    int closes;
  } cases[] = {{25.1, 1}, {25.0, 0}, {-60, 0}, {10, 0}};
  // The limit is 250 px/s and has to be exceeded: 25.1 px closes and 25.0 does not. The drag of
  // -60 is fast enough but goes upward.
  for (const auto& c : cases) {
    closes = 0;
    dragHeader(header, c.dy);
    EXPECT_EQ(closes, c.closes) << c.dy * 10 << " px/s";
  }
  // The last case left the count at 0, so the 1 below comes from the close button, which runs the
  // same callback as the fling.
  win.click("map-sheet/close");
  EXPECT_EQ(closes, 1);
}

TEST(MapSheet, FrameInBothLooksAndWhatEmptyPartsLeave) {
  for (const auto& look : {testing::kDark, testing::kLight}) {
    SCOPED_TRACE(look.name);
    const auto p = RefreshPalette::standard(RefreshPaletteName::halvane,
                                            look.choice == HvThemeChoice::dark ? HvBrightness::dark : HvBrightness::light);
    Gtk::Widget *noSub = nullptr, *emptySub = nullptr, *withSub = nullptr, *withBody = nullptr;
    testing::ControlWindow win(look, [&] {
      auto* col = tk::row(10);
      col->pack_start(*(noSub = mapSheet(p, {.eyebrow = "Cell", .title = "K4", .width = 300})), false, false);
      col->pack_start(*(emptySub = mapSheet(p, {.eyebrow = "Cell", .title = "K4", .subtitle = "", .width = 300})), false,
                      false);
      col->pack_start(*(withSub = mapSheet(p, {.eyebrow = "Cell", .title = "K4", .subtitle = "Moving east", .width = 300})),
                      false, false);
      col->pack_start(*(withBody = mapSheet(p, {.eyebrow = "Cell", .title = "K4",
                                                .body = {mapSheetNote(p, "No readings in the latest observation.")},
                                                .width = 300})),
                      false, false);
      col->set_valign(Gtk::ALIGN_START);
      // Without this the row would stretch its sheets to the height of the tallest, and the height
      // comparisons below would tell nothing.
      for (auto* c : col->get_children()) c->set_valign(Gtk::ALIGN_START);
      return col;
    }, 1300, 500);
    EXPECT_EQ(noSub->get_allocated_width(), 300);
    EXPECT_EQ(emptySub->get_allocated_height(), noSub->get_allocated_height());
    EXPECT_GT(withSub->get_allocated_height(), noSub->get_allocated_height() + 6);
    // An empty body leaves the header alone inside the 12 + 20 padding.
    EXPECT_EQ(noSub->get_allocated_height(), win.byKey("map-sheet/header").get_allocated_height() + 32);
    EXPECT_GT(withBody->get_allocated_height(), noSub->get_allocated_height() + 14);

    auto shot = win.snap();
    auto [x, y] = win.originOf(*noSub);
    EXPECT_TRUE(near(shot.at(x + 150, y + 8), p.surface, 3));  // beside the handle
    EXPECT_FALSE(near(shot.at(x + 1, y + 1), p.surface, 3));    // outside the rounded corner
    // One pixel below the 12-px top padding, at the middle of the 300-px sheet, where the handle
    // is drawn.
    EXPECT_TRUE(near(shot.at(x + 150, y + 12 + 1), p.outline, 6));  // the grab handle
  }
}

TEST(MapSheet, BodyScrollsPastSixtyTwoPercentOfTheWindow) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  Gtk::Widget* sheet = nullptr;
  testing::ControlWindow win(testing::kLight, [&] {
    std::vector<Gtk::Widget*> body;
    for (int i = 0; i < 30; ++i) body.push_back(mapSheetNote(p, "Line " + std::to_string(i)));
    return sheet = mapSheet(p, {.eyebrow = "Cell", .title = "K4", .body = body, .width = 300});
  }, 400, 500, 20, 0);
  pump();
  // 62% of 500 is 310, with 1 px allowed for rounding. The lower bound shows that the thirty lines
  // really push the sheet up to its cap instead of fitting beneath it.
  EXPECT_LE(sheet->get_allocated_height(), int(0.62 * 500) + 1);
  EXPECT_GT(sheet->get_allocated_height(), int(0.62 * 500) - 20);
}

// A sheet opened on a window already shown is laid out within the window from its first layout
// (the map's cards open so), and grows with a taller window.
TEST(MapSheet, AnOpenedSheetIsCappedFromItsFirstLayoutAndFollowsTheWindow) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  Gtk::Box* slot = nullptr;
  testing::ControlWindow win(testing::kLight, [&] { return slot = Gtk::make_managed<Gtk::Box>(); }, 400, 500, 20, 0);
  std::vector<Gtk::Widget*> body;
  for (int i = 0; i < 30; ++i) body.push_back(mapSheetNote(p, "Line " + std::to_string(i)));
  Gtk::Widget* sheet = mapSheet(p, {.eyebrow = "Cell", .title = "K4", .body = body, .width = 300});
  int tallest = 0;
  // Keeps the greatest height of any layout, so a first layout that is too tall fails the test
  // even if a later one corrects it.
  sheet->signal_size_allocate().connect([&](Gtk::Allocation& a) { tallest = std::max(tallest, a.get_height()); });
  slot->pack_start(*sheet, false, false);
  // The window's own show_all ran before this sheet existed, so the sheet and its children have to
  // be shown here.
  sheet->show_all();
  pump();
  EXPECT_GT(tallest, int(0.62 * 500) - 20);
  EXPECT_LE(tallest, int(0.62 * 500) + 1);
  // A resize is only a request that the window system answers later, hence the bounded wait below
  // for both the window's new height and a sheet taller than the old cap.
  win.window->resize(400, 800);
  // The cap follows the window's new height in the layout after the one that brought it.
  auto followed = [&] {
    return win.window->get_allocated_height() == 800 && sheet->get_allocated_height() > int(0.62 * 500) + 1;
  };
  for (int i = 0; i < 200 && !followed(); ++i) pump();
  ASSERT_TRUE(followed()) << win.window->get_allocated_height() << " " << sheet->get_allocated_height();
  // The new cap is 62% of 800, which is 496, plus the same pixel for rounding.
  EXPECT_LE(sheet->get_allocated_height(), int(0.62 * 800) + 1);
}

TEST(MapFactGrid, FactsTwoToARowWithTheOddOneHalfWidth) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  // The tip's time runs on this clock, so the test moves it by hand and never waits. It is
  // declared before the window and so outlives the widgets that use it.
  tk::ManualClock clock;
  Gtk::Widget* grid = nullptr;
  testing::ControlWindow win(testing::kDark, [&] {
    grid = mapFactGrid(p, {{"Top", "41,000 ft"}, {"Hail", "1.5 in"}, {"VIL", "52"}, {"Speed", "35 mph"}, {"Dir", "NE"}},
                       {{"VIL", "Vertically integrated liquid"}}, clock);
    // With the 8-px gap this leaves (300 - 8) / 2 = 146 px for each cell, as long as no text needs
    // more.
    grid->set_size_request(300, -1);
    return grid;
  });
  auto pos = [&](const char* label) {
    auto& w = win.byKey(std::string("map-fact/") + label);
    int x = 0, y = 0;
    w.translate_coordinates(*grid, 0, 0, x, y);
    return std::tuple{x, y, w.get_allocated_width(), w.get_allocated_height()};
  };
  const auto [x1, y1, w1, h1] = pos("Top");
  const auto [x2, y2, w2, h2] = pos("Hail");
  const auto [x3, y3, w3, h3] = pos("VIL");
  const auto [x5, y5, w5, h5] = pos("Dir");
  EXPECT_EQ(y1, y2);
  EXPECT_EQ(w1, w2);
  EXPECT_EQ(x2 - (x1 + w1), 8);
  // The third fact opens the second row, one cell height and an 8-px gap below the first.
  EXPECT_EQ(y3, y1 + h1 + 8);
  EXPECT_EQ(x5, x1);
  EXPECT_EQ(w5, w1);  // half the row, the other half empty
  EXPECT_GT(y5, y3);

  // Only the cell with a tip shows it, on a tap, for 8 s.
  auto tipShown = [] {
    // Looks through the process's top-level windows for a visible popup, so a popup of any kind
    // would count as the tip.
    for (auto* t : Gtk::Window::list_toplevels())
      if (t->get_visible() && t->property_type() == Gtk::WINDOW_POPUP) return true;
    return false;
  };
  win.click("map-fact/Top");
  EXPECT_FALSE(tipShown());
  win.click("map-fact/VIL");
  EXPECT_TRUE(tipShown());
  // One millisecond short of the 8 s the tip must still be up; the single millisecond added next
  // takes it down.
  clock.advance(std::chrono::milliseconds(7999));
  pump();
  EXPECT_TRUE(tipShown());
  clock.advance(std::chrono::milliseconds(1));
  pump();
  EXPECT_FALSE(tipShown());
}

TEST(MapButtonRow, SharesOneRowOnlyWithRoomAndModestText) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  // Both limits are inclusive: 280 px at scale 1.3 shares a row, while 279 px or scale 1.31
  // stacks. The last two cases fix no scale, so the desktop's setting decides even with 400 px to
  // spare.
  struct Case {
    int width;
    std::optional<double> scale;
    int xftDpi;  // the desktop's setting, read when no scale is fixed
    bool sideBySide;
  } cases[] = {
      {280, 1.3, -1, true}, {279, 1.3, -1, false}, {280, 1.31, -1, false}, {400, std::nullopt, int(1.31 * 98304), false},
      {400, std::nullopt, 98304, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.width) + " at " + ::testing::PrintToString(c.scale.value_or(c.xftDpi)));
    // GTK keeps this setting as dots per inch times 1024, so 98304 is 96 dpi, or scale 1. It is
    // set before the window is built, for the row to find.
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", c.xftDpi, nullptr);
    MapButtonRow* row = nullptr;
    std::vector<Gtk::Widget*> buttons;
    testing::ControlWindow win(testing::kLight, [&] {
      for (const char* l : {"Track", "Share", "Close"})
        buttons.push_back(refreshButton(p, {.label = l, .onPressed = [] {}}));
      row = Gtk::make_managed<MapButtonRow>(buttons);
      row->setTextScale(c.scale);
      return row;
    }, 600, 400, 20, 20, c.width);
    // The arithmetic below assumes exactly this width, so a different one ends the test here.
    ASSERT_EQ(row->get_allocated_width(), c.width);
    int ys[3], xs[3];
    for (int i = 0; i < 3; ++i) buttons[i]->translate_coordinates(*row, 0, 0, xs[i], ys[i]);
    if (c.sideBySide) {
      EXPECT_EQ(ys[0], ys[2]);
      EXPECT_EQ(xs[1] - (xs[0] + buttons[0]->get_allocated_width()), 8);
      // Two 8-px gaps take 16 px and the rest is split in three: 88 px each at 280, 128 at 400.
      // The 1 px of slack covers widths that do not divide evenly.
      EXPECT_NEAR(buttons[0]->get_allocated_width(), (c.width - 16) / 3.0, 1);
    } else {
      // Stacked, each button starts at the same left edge and takes the full width, with the 8-px
      // gap now between rows.
      EXPECT_EQ(xs[0], xs[2]);
      EXPECT_EQ(buttons[1]->get_allocated_width(), c.width);
      EXPECT_EQ(ys[1] - (ys[0] + buttons[0]->get_allocated_height()), 8);
    }
  }
  // The setting belongs to the whole process, so it goes back to -1, its default, for the tests
  // that follow.
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", -1, nullptr);
}

TEST(TextScale, ReadsTheScreensFontResolution) {
  // The scale is the resolution over 96, so 120 gives 1.25; -1 stands for no resolution set and
  // counts as 1.
  EXPECT_DOUBLE_EQ(tk::textScaleOf(96), 1.0);
  EXPECT_DOUBLE_EQ(tk::textScaleOf(120), 1.25);
  EXPECT_DOUBLE_EQ(tk::textScaleOf(-1), 1.0);
}

}  // namespace
}  // namespace hv
