// The map picker: where the card goes, its heading and row texts, and the card in a real window
// placed as the map layouts place it (a pass-through overlay), in both classic palettes.
#include "app/screens/radar_map/layer_panes/map_picker.h"

#include <gtest/gtest.h>

#include "app/models/alerts/list_clock.h"
#include "app/screens/radar_map/keyed_stack.h"
#include "toolkit/kit/text_scale.h"
#include "tests/app/widgets/map/map_fixture.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/map/map_view.h"

namespace hv {
namespace {

using testing::near;
using testing::pump;

HvAlert alert(std::int64_t id, const char* event, const char* significance) {
  HvAlert a;
  a.id = id;
  a.event = event;
  a.significance = significance;
  a.severity = "Severe";
  a.expires = tk::TimePoint{} + std::chrono::seconds(1797249600 + 3 * 3600 + 5 * 60);  // 15:05Z
  return a;
}

HvStormCell cell(std::int64_t id, std::optional<double> tor, std::optional<double> severe) {
  HvStormCell c;
  c.stormId = id;
  c.probTor = tor;
  c.probSevere = severe;
  return c;
}

TEST(MapPickerPlacement, KeepsTheCardInTheUsableBand) {
  const tk::Insets insets{10, 50, 10, 20};  // usable band: y 58 to 572 of 600
  struct Case {
    const char* what;
    double width, height, x, y;
    std::size_t n;
    double scale;
    PickerBox want;
  } cases[] = {
      {"below the point", 800, 600, 400, 100, 3, 1, {282, 114, 168}},
      {"above the point near the bottom", 800, 600, 400, 500, 3, 1, {282, 318, 168}},
      {"never above the band near the top", 800, 600, 400, 20, 3, 1, {282, 58, 168}},
      {"many rows fill the band", 800, 600, 400, 300, 20, 1, {282, 58, 514}},
      {"a short band keeps one row and the heading", 800, 120, 400, 70, 3, 1, {282, 58, 76}},
      {"8 px inside the left inset", 800, 600, 30, 100, 2, 1, {18, 114, 122}},
      {"8 px inside the right inset", 800, 600, 790, 100, 2, 1, {546, 114, 122}},
      {"a map narrower than the card", 200, 600, 100, 100, 2, 1, {18, 114, 122}},
      {"larger text", 800, 600, 400, 100, 2, 1.5, {282, 114, 183}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PickerBox got = pickerPlacement(c.width, c.height, insets, {c.x, c.y}, c.n, c.scale);
    EXPECT_DOUBLE_EQ(got.left, c.want.left);
    EXPECT_DOUBLE_EQ(got.top, c.want.top);
    EXPECT_DOUBLE_EQ(got.height, c.want.height);
  }
}

TEST(MapPickerTexts, HeadingAndRows) {
  const MapPick a1 = AlertPick{alert(1, "Tornado Warning", "W")}, a2 = AlertPick{alert(2, "Severe Thunderstorm Watch", "A")};
  const MapPick c1 = CellPick{cell(7, 12.4, 71)}, c2 = CellPick{cell(8, std::nullopt, std::nullopt)};
  EXPECT_EQ(pickerHeading({a1, a2, c1}), "3 here");
  EXPECT_EQ(pickerHeading({a1, a2, a1}), "3 alerts here");
  EXPECT_EQ(pickerHeading({c1, c2}), "2 cells here");
  // Without an end time the expiry stands in.
  EXPECT_EQ(pickerRowText(a1).subtitle, "Until 15:05Z");
  HvAlert ending = alert(3, "Flood Warning", "W");
  ending.ends = *ending.expires + std::chrono::hours(1);
  EXPECT_EQ(pickerRowText(AlertPick{ending}).subtitle, "Until 16:05Z");
  EXPECT_EQ(pickerRowText(a1).title, "Tornado Warning");
  EXPECT_EQ(pickerRowText(c1).title, "Storm cell");
  EXPECT_EQ(pickerRowText(c1).subtitle, "tor 12 \u00B7 sev 71");
  EXPECT_EQ(pickerRowText(c2).subtitle, "tor 0 \u00B7 sev 0");
}

// The picker as the map layouts place it: a pass-through overlay over the map, here a grey
// ground that counts the taps reaching it, in a window of the look.
struct PickerWindow {
  PickerWindow(const testing::Look& look, RadarConsole& console)
      : args(std::make_unique<MapSlotArgs>(MapSlotArgs{console, view})),
        win(look, [this] {
          auto* base = Gtk::make_managed<tk::Surface>();
          base->setLook({.fill = Color(0xFF808080)}, false);
          base->setOnTap([this] { ++baseTaps; });
          stack = Gtk::make_managed<KeyedStack>(base);
          stack->set_size_request(800, 600);
          const auto slot = mapPickerSlot();
          stack->sync({{"picker", tk::Position::fill(), [this, slot] { return slot(*args); }, nullptr, true}});
          return stack;
        }, 800, 600, 0, 0, 800) {}
  MapPicker& picker() { return *static_cast<MapPicker*>(stack->childFor("picker")); }

  tk::map::MapView view;
  std::unique_ptr<MapSlotArgs> args;
  KeyedStack* stack = nullptr;
  int baseTaps = 0;
  testing::ControlWindow win;
};

TEST(MapPicker, OpensBesideThePointActsAndCloses) {
  for (const auto& look : {testing::kClassicDark, testing::kClassicLight}) {
    SCOPED_TRACE(look.name);
    tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
    RadarConsole console{"http://127.0.0.1:9", clock};
    PickerWindow pw(look, console);
    testing::ControlWindow& win = pw.win;
    const HvPalette* palette = HvColors::current;
    // Closed, the picker lets taps through to the map.
    win.clickAt(100, 100);
    EXPECT_EQ(pw.baseTaps, 1);
    const HvAlert second = alert(2, "Severe Thunderstorm Warning", "W");
    console.showPicker({AlertPick{alert(1, "Tornado Warning", "W")}}, {400, 500});
    pump();
    EXPECT_FALSE(pw.picker().open());

    console.showPicker({AlertPick{alert(1, "Tornado Warning", "W")}, AlertPick{second}, CellPick{cell(7, 40, 80)}},
                       {400, 500});
    pump();
    ASSERT_TRUE(pw.picker().open());
    Gtk::Widget& card = *pw.picker().card();
    const double scale = tk::textScale();
    const PickerBox box = pickerPlacement(800, 600, {}, {400, 500}, 3, scale);
    auto [x, y] = win.originOf(card);
    EXPECT_EQ(x, 282);
    EXPECT_EQ(y, int(box.top));
    EXPECT_LT(y + card.get_allocated_height(), 500 - 13);  // above the point near the bottom
    EXPECT_EQ(card.get_allocated_width(), 236);
    EXPECT_EQ(static_cast<tk::Text*>(static_cast<tk::Surface*>(tk::findByKey(card, "picker-heading"))->get_child())->text(),
              "3 here");
    auto shot = win.snap();
    shot.save(std::string("map-picker-") + (palette->isDark() ? "dark" : "light"));
    // The card's fill in the heading strip, clear of its text; the map's grey beside the card.
    EXPECT_TRUE(near(shot.at(x + 230, y + 12), tk::alphaBlend(palette->surface.withOpacity(0.97), Color(0xFF808080)), 8));
    EXPECT_TRUE(near(shot.at(x, y + card.get_allocated_height() / 2), palette->neutral800, 24));
    // The cell's colour bar, with its severe edge.
    Gtk::Widget* bars[3] = {};
    auto found = tk::findAllWithKeyPrefix(card, "pick-bar");
    ASSERT_EQ(found.size(), 3u);
    std::copy(found.begin(), found.end(), bars);
    auto [bx, by] = win.originOf(*bars[2]);
    EXPECT_TRUE(near(shot.at(bx + 1, by + bars[2]->get_allocated_height() / 2), [&] {
      const HvRgba c = cell(7, 40, 80).color();
      return Color::fromArgb(255, c.red, c.green, c.blue);
    }(), 6));

    // A row acts on its candidate, and the card goes with the console's picks: deleted once the
    // row's own tap is over, not left alive out of the window.
    Gtk::Widget* row = tk::findByKey(card, "pick/Severe Thunderstorm Warning");
    ASSERT_NE(row, nullptr);
    static tk::testing::DeleteWatch cardGone, backdropGone;
    cardGone.watch(card);
    backdropGone.watch(*tk::findByKey(*pw.stack, "picker-backdrop"));
    auto [rx, ry] = win.originOf(*row);
    win.clickAt(rx + 100, ry + row->get_allocated_height() / 2);
    ASSERT_TRUE(console.selectedAlert());
    EXPECT_EQ(console.selectedAlert()->id, 2);
    EXPECT_FALSE(pw.picker().open());
    pump();
    EXPECT_TRUE(cardGone.deleted);
    EXPECT_TRUE(backdropGone.deleted);

    // A tap beside the card closes it without reaching the map.
    console.showPicker({CellPick{cell(7, 40, 80)}, CellPick{cell(8, 1, 2)}}, {30, 40});
    pump();
    ASSERT_TRUE(pw.picker().open());
    auto [cx, cy] = win.originOf(*pw.picker().card());
    EXPECT_EQ(cx, 8);
    EXPECT_EQ(cy, 54);
    backdropGone.watch(*tk::findByKey(*pw.stack, "picker-backdrop"));
    win.clickAt(700, 500);
    EXPECT_FALSE(pw.picker().open());
    EXPECT_TRUE(console.picks().empty());
    testing::pumpUntil([&] { return backdropGone.deleted; });
    EXPECT_TRUE(backdropGone.deleted) << "the backdrop closed from its own tap";
    EXPECT_EQ(pw.baseTaps, 1);
    console.dispose();
  }
}

}  // namespace
}  // namespace hv
