// The refreshed wizard's shared parts in real windows: the grid's equal cells, the tile's error
// border, the stepper without a decrease action and the alert card's optional chip.
#include "app/screens/spotter/report/refresh/refresh_parts.h"

#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

TEST(RefreshParts, GridFillsShortLastRowWithEmptyCells) {
  RefreshGrid* grid = nullptr;
  // Filled while the window builds its content and read afterwards; the widgets are managed, so
  // these pointers are good only while the window holds the grid.
  std::vector<Gtk::Widget*> kids;
  testing::ControlWindow win(
      testing::kLight,
      [&] {
        for (int i = 0; i < 5; ++i) {
          auto* t = Gtk::make_managed<tk::Text>("cell " + std::to_string(i), refreshSans(14, 400, 1.2, tk::kWhite));
          auto* s = Gtk::make_managed<tk::Surface>(t);
          // The minimum heights are 20, 30, 40, 50 and 60, so in two columns the second row pairs
          // 40 with 50.
          s->setMinSize(0, 20 + 10 * i);  // rows differ in height
          kids.push_back(s);
        }
        grid = Gtk::make_managed<RefreshGrid>(2, kids, 8);
        return grid;
      },
      400, 300, 20, 20, 300.0);
  // Five children in two columns need three rows, which leaves the sixth cell to the filler.
  EXPECT_EQ(grid->rows(), 3);
  ASSERT_EQ(grid->get_children().size(), 6u);  // one empty filler cell
  // The fifth child is alone in its row and must keep its column's width rather than spread over
  // the row.
  EXPECT_EQ(kids[4]->get_allocated_width(), kids[2]->get_allocated_width());
  // The content is 300 wide; less the gap of 8, each column gets 146.
  EXPECT_EQ(kids[0]->get_allocated_width(), (300 - 8) / 2);
  // A row's cells stretch to its tallest.
  EXPECT_EQ(kids[2]->get_allocated_height(), kids[3]->get_allocated_height());
  EXPECT_EQ(kids[3]->get_allocated_height(), 50);
}

// The error flag is set on both passes and only the selection differs, so the selection alone
// decides which border is drawn.
TEST(RefreshParts, ChoiceTileErrorBorderOnlyWhenNotSelected) {
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected" : "not selected");
    RefreshChoiceTile* tile = nullptr;
    // Declared before the window so that it outlives the tile, whose callback holds a reference to
    // it. Being inside the loop, it starts at 0 on each pass.
    int taps = 0;
    testing::ControlWindow win(
        testing::kLight,
        [&] {
          tile = Gtk::make_managed<RefreshChoiceTile>(
              RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::light),
              RefreshChoiceTileArgs{.label = "Hail", .selected = selected, .onTap = [&] { ++taps; },
                                    .radio = true, .error = true, .key = "tile"});
          return tile;
        },
        400, 200, 20, 20, 200.0);
    const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::light);
    EXPECT_EQ(tile->showsErrorBorder(), !selected);
    auto [x, y] = win.originOf(*tile);
    const auto snap = win.snap();
    // Both samples are taken halfway down: one pixel in from the left lands on the border, eight
    // pixels in lands past it on the fill.
    const Color edge = snap.at(x + 1, y + tile->get_allocated_height() / 2);
    const Color inside = snap.at(x + 8, y + tile->get_allocated_height() / 2);
    EXPECT_EQ(inside, selected ? p.primary : p.primaryContainer);
    // A selected tile has the same primary colour at its edge as inside, so no red shows even
    // though the error is set.
    if (selected) EXPECT_EQ(edge, p.primary);
    else EXPECT_EQ(edge, refreshAlertRed(p));
    EXPECT_GE(tile->get_allocated_height(), 56);
    tile->activate();
    EXPECT_EQ(taps, 1);
  }
}

TEST(RefreshParts, StepperWithoutDecreaseIgnoresMinus) {
  int plus = 0;
  testing::ControlWindow win(
      testing::kDark,
      [&] {
        // No decrease callback is given, which is what turns the minus off; the button is still
        // built and can be found by its key.
        return refreshStepper(RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark),
                              {.value = "0.25", .unit = "in", .onIncrease = [&] { ++plus; }, .key = "size"});
      },
      400, 200, 20, 20, 300.0);
  auto* minus = dynamic_cast<tk::Surface*>(&win.byKey("size-minus"));
  auto* add = dynamic_cast<tk::Surface*>(&win.byKey("size-plus"));
  // The cast gives null if a button is not a Surface, so this must stop the test before either
  // pointer is used.
  ASSERT_TRUE(minus && add);
  EXPECT_FALSE(minus->tappable());
  // Clicking the minus first shows that it does not reach the increase callback either, since the
  // count ends at 1 after both clicks.
  win.click("size-minus");
  win.click("size-plus");
  EXPECT_EQ(plus, 1);
  EXPECT_TRUE(testing::showsText(*win.window, "0.25"));
  EXPECT_TRUE(testing::showsText(*win.window, "in"));
}

TEST(RefreshParts, AlertCardChipNeedsALabel) {
  // Kept outside the loop, so the final count covers both passes: 0 without the label plus 1 with
  // it.
  int taps = 0;
  for (bool labelled : {false, true}) {
    testing::ControlWindow win(
        testing::kLight,
        [&] {
          // The action callback is given on both passes, so a callback without a label is not
          // enough to make the chip appear.
          return refreshAlertCard(RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::light),
                                  {.title = "Not sent", .body = "Remarks not allowed",
                                   .actionLabel = labelled ? std::optional<std::string>("Fix it") : std::nullopt,
                                   .onAction = [&] { ++taps; }, .key = "alert"});
        },
        400, 200, 20, 20, 300.0);
    EXPECT_TRUE(testing::showsText(*win.window, "Not sent"));
    EXPECT_TRUE(testing::showsText(*win.window, "Remarks not allowed"));
    EXPECT_EQ(tk::findByKey(*win.window, "alert-action") != nullptr, labelled);
    // Without a label there is no widget under this key to click.
    if (labelled) win.click("alert-action");
  }
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace hv
