// The storm popup: where placePopup puts a card in the cases that matter, the docked form's
// breakpoint, and a real callout over a real map whose arrow follows a pan and repaints only
// when the placement changes.
#include "app/screens/radar_map/cards/storm_popup.h"

#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/stack.h"

namespace hv {
namespace {

const PopupRect kView{0, 0, 400, 300};

TEST(PlacePopup, GoesAboveWhenItFitsExactly) {
  const auto p = placePopup(kView, 100, 100, {150, 108, 20, 20});  // room above: 100
  EXPECT_FALSE(p.below);
  EXPECT_EQ(p.top, 0);
  EXPECT_TRUE(p.arrowShown);
  EXPECT_EQ(p.tipX, 160);
  EXPECT_EQ(p.tipY, 108);
}

TEST(PlacePopup, EqualRoomNeitherEnoughGoesAboveAndIsClampedWithoutItsArrow) {
  const auto p = placePopup(kView, 100, 150, {150, 100, 20, 100});  // 92 above, 92 below
  EXPECT_FALSE(p.below);
  EXPECT_EQ(p.top, 0);
  EXPECT_FALSE(p.arrowShown);
}

TEST(PlacePopup, ACardAsTallAsTheViewSitsAtItsTop) {
  auto p = placePopup(kView, 100, 300, {150, 100, 20, 20});
  EXPECT_TRUE(p.below);  // more room below
  EXPECT_EQ(p.top, 0);
  EXPECT_FALSE(p.arrowShown);
  // Unclamped already at the view's top: the arrow stays.
  p = placePopup({0, 0, 400, 300}, 100, 320, {150, -8, 20, 0});
  EXPECT_TRUE(p.below);
  EXPECT_EQ(p.top, 0);
  EXPECT_TRUE(p.arrowShown);
}

TEST(PlacePopup, AnOutlineOutsideTheViewIsNotClampedAndCentresOnTheWholeOutline) {
  const auto p = placePopup(kView, 100, 100, {500, -200, 40, 40});
  EXPECT_TRUE(p.below);
  EXPECT_EQ(p.top, -152);
  EXPECT_TRUE(p.arrowShown);
  EXPECT_EQ(p.tipX, 520);
  EXPECT_EQ(p.left, 520 - 100 + 16);  // pulled out of the view to keep the arrow on the card
}

TEST(PlacePopup, TheArrowKeepsItsMarginFromTheCardsSide) {
  // A 20 px card: the margin is half its width.
  auto p = placePopup(kView, 20, 50, {2, 150, 0, 0});
  EXPECT_EQ(p.tipX - p.left, 10);
  // A cell at the view's left edge pushes the card left until the arrow is 16 px in.
  p = placePopup(kView, 200, 50, {0, 150, 0, 0});
  EXPECT_EQ(p.left, -16);
  EXPECT_EQ(p.tipX - p.left, 16);
}

TEST(DockedCard, FullWidthUnder600BottomRightFrom600) {
  auto r = dockedCard({0, 0, 599, 500}, 300, 200);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.width, 599);
  EXPECT_EQ(r.top, 300);
  r = dockedCard({0, 0, 600, 500}, 300, 200);
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.width, 300);
}

TEST(PopupAnchor, TheOutlinesBoxOrTheCellsPoint) {
  tk::map::Camera cam{.center = {41.8, -88.0}, .zoom = 8, .width = 600, .height = 500};
  HvStormCell c{.position = {41.8, -88.0}};
  auto a = popupAnchor(cam, popupOutline(c));
  EXPECT_NEAR(a.left, 300, 1e-6);
  EXPECT_EQ(a.width, 0);
  c.outline = {{41.7, -88.1}, {41.9, -88.1}, {41.9, -87.9}};
  a = popupAnchor(cam, popupOutline(c));
  EXPECT_NEAR(a.left + a.width / 2, 300, 1e-6);
  EXPECT_GT(a.height, 10);
}

// What the layouts may put over the map after the popup.
enum class After { nothing, cornerCard, passThroughLayer };

struct PopupWindow {
  tk::map::MapView map;
  StormPopup* popup = nullptr;
  std::unique_ptr<testing::ControlWindow> win;
  explicit PopupWindow(const testing::Look& look, HvStormCell cell, After after = After::nothing) {
    map.moveTo({41.8, -88.0}, 8);
    win = std::make_unique<testing::ControlWindow>(
        look,
        [&, cell] {
          auto* stack = Gtk::make_managed<tk::PositionedStack>();
          stack->set_size_request(600, 500);
          stack->put(*Glib::wrap(map.widget()), tk::Position::fill());
          auto* card = Gtk::make_managed<tk::Surface>(tk::gap(0, 0));
          card->setLook({.fill = tk::Color(0xFF00FF00)});
          card->setMinSize(200, 100);
          popup = Gtk::make_managed<StormPopup>(map, cell, card);
          stack->put(*popup, tk::Position::fill());
          auto* later = Gtk::make_managed<tk::Surface>(tk::gap(0, 0));
          if (after == After::cornerCard) {
            later->setLook({.fill = tk::Color(0xFFFF0000)});
            stack->put(*later, {.top = 10.0, .right = 10.0, .width = 100.0, .height = 60.0});
          } else if (after == After::passThroughLayer) {
            stack->put(*later, tk::Position::fill(), true);
          }
          return stack;
        },
        640, 540, 0, 0);
  }
};

TEST(StormPopupWindow, DrawsOverTheMapWhateverComesAfterIt) {
  for (const auto after : {After::nothing, After::cornerCard, After::passThroughLayer}) {
    for (const auto* look : {&testing::kClassicDark, &testing::kDark}) {
      SCOPED_TRACE(::testing::Message() << "after " << int(after) << (look->classic ? " classic" : " refreshed"));
      PopupWindow w(*look, HvStormCell{.position = {41.8, -88.0}}, after);
      auto [x, y] = w.win->originOf(*w.popup->card());
      const auto snap = w.win->snap();
      const int cx = x + w.popup->card()->get_allocated_width() / 2, cy = y + w.popup->card()->get_allocated_height() / 2;
      EXPECT_TRUE(testing::near(snap.at(cx, cy), tk::Color(0xFF00FF00), 2)) << cx << "," << cy;
      if (after == After::cornerCard) {
        EXPECT_TRUE(testing::near(snap.at(560, 30), tk::Color(0xFFFF0000), 2));
      }
    }
  }
}

TEST(StormPopupWindow, TheClassicArrowPointsAtTheCellAndFollowsAPan) {
  HvStormCell cell{.position = {41.8, -88.0}};
  PopupWindow w(testing::kClassicDark, cell);
  ASSERT_TRUE(w.popup->placement());
  auto p = *w.popup->placement();
  EXPECT_NEAR(p.tipX, 300, 1);
  EXPECT_NEAR(p.tipY, 250, 1);
  EXPECT_FALSE(p.below);
  auto snap = w.win->snap();
  EXPECT_TRUE(testing::near(snap.at(int(p.tipX), int(p.tipY) - 4), HvColors::surface(), 12));
  EXPECT_TRUE(testing::near(snap.at(int(p.tipX), int(p.top) + 50), tk::Color(0xFF00FF00), 2));
  const int repaints = w.popup->arrowRepaints();
  // The same camera again: no new placement, no repaint of the arrow.
  w.map.moveTo({41.8, -88.0}, 8);
  testing::pump();
  EXPECT_EQ(w.popup->arrowRepaints(), repaints);
  // A pan: the arrow follows the cell.
  const auto moved = w.map.camera().panned(40, 0);
  w.map.moveTo(moved.center, 8);
  testing::pump();
  EXPECT_NEAR(w.popup->placement()->tipX, 340, 1);
  EXPECT_EQ(w.popup->arrowRepaints(), repaints + 1);
}

TEST(StormPopupWindow, TheRefreshedCardDocksAtTheBottomRight) {
  HvStormCell cell{.position = {41.8, -88.0}};
  PopupWindow w(testing::kDark, cell);
  EXPECT_FALSE(w.popup->placement());
  const auto a = w.popup->card()->get_allocation();
  EXPECT_EQ(a.get_x() + a.get_width(), 600);
  EXPECT_EQ(a.get_y() + a.get_height(), 500);
}

}  // namespace
}  // namespace hv

