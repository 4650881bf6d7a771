// The classic report controls in real windows of both classic palettes: the colours that tell a
// card's and a chip's state, the grid's equal cells, and what assistive technology hears.
#include "app/screens/spotter/report/controls/report_controls.h"

#include <atk/atk.h>
#include <gtkmm/entry.h>

#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tests/support/numeric_locale.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using testing::ControlWindow;

bool hasState(Gtk::Widget& w, AtkStateType t) {
  AtkStateSet* s = atk_object_ref_state_set(gtk_widget_get_accessible(w.gobj()));
  const bool has = atk_state_set_contains_state(s, t);
  g_object_unref(s);
  return has;
}
AtkRole roleOf(Gtk::Widget& w) { return atk_object_get_role(gtk_widget_get_accessible(w.gobj())); }

tk::Text* textWidget(Gtk::Widget& root, const std::string& text) {
  if (auto* t = dynamic_cast<tk::Text*>(&root); t && t->text() == text) return t;
  if (auto* c = dynamic_cast<Gtk::Container*>(&root))
    for (auto* child : c->get_children())
      if (auto* found = textWidget(*child, text)) return found;
  return nullptr;
}

const tk::Color kGround(0xFF808080);  // the fixture's ground under the controls

// Blending rounds differently in Cairo and in tk::alphaBlend: one step either way is the same.
::testing::AssertionResult near(tk::Color a, tk::Color b) {
  const int d = std::max({std::abs(a.r() - b.r()), std::abs(a.g() - b.g()), std::abs(a.b() - b.b())});
  if (d <= 1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hex << a.argb << " is not " << b.argb;
}

TEST(ReportControls, CardAndChipStatesInBothPalettes) {
  for (const auto* look : {&testing::kClassicDark, &testing::kClassicLight}) {
    SCOPED_TRACE(look->name);
    int taps = 0;
    ControlWindow win(
        *look,
        [&] {
          auto* col = tk::column(12);
          auto* plain = Gtk::make_managed<ReportCard>(tk::gap(10, 30));
          tk::setKey(*plain, "card");
          auto* warned = Gtk::make_managed<ReportCard>(tk::gap(10, 30), tk::Insets::all(14), reportWarningAmber());
          tk::setKey(*warned, "card-warn");
          col->pack_start(*plain, false, false);
          col->pack_start(*warned, false, false);
          auto* chips = tk::row(12);
          chips->pack_start(*Gtk::make_managed<ReportChip>(ReportChipArgs{
                                .label = "Quarter", .note = "24.26 mm", .chosen = true,
                                .onPressed = [&] { ++taps; }, .checkMark = true, .key = "chosen"}),
                            false, false);
          chips->pack_start(*Gtk::make_managed<ReportChip>(ReportChipArgs{
                                .label = "Dime", .onPressed = [&] { ++taps; }, .error = true, .key = "error"}),
                            false, false);
          chips->pack_start(*Gtk::make_managed<ReportChip>(ReportChipArgs{.label = "Penny", .key = "inactive"}),
                            false, false);
          chips->pack_start(*Gtk::make_managed<ReportChip>(ReportChipArgs{
                                .label = "Nickel", .onPressed = [&] { ++taps; }, .key = "plain"}),
                            false, false);
          col->pack_start(*chips, false, false);
          col->show_all();
          return col;
        },
        560, 360, 20, 20, 500.0);
    const auto snap = win.snap();
    auto edgeColour = [&](std::string_view key, int dx, int dy) {
      auto& w = win.byKey(key);
      auto [x, y] = win.originOf(w);
      return snap.at(x + (dx < 0 ? w.get_allocated_width() + dx : dx), y + (dy < 0 ? w.get_allocated_height() + dy : dy));
    };
    auto midTop = [&](std::string_view key) {
      auto& w = win.byKey(key);
      auto [x, y] = win.originOf(w);
      return snap.at(x + w.get_allocated_width() / 2, y);
    };
    // Full width, border in neutral800 or the colour given, surface inside.
    EXPECT_EQ(win.byKey("card").get_allocated_width(), 500);
    EXPECT_EQ(midTop("card"), HvColors::neutral800());
    EXPECT_EQ(midTop("card-warn"), reportWarningAmber());
    EXPECT_EQ(edgeColour("card", 4, 20), HvColors::surface());
    // Chosen: accent border over the accent tint; error: danger border; inactive: no fill;
    // plain: surface inside a neutral800 border.
    EXPECT_EQ(midTop("chosen"), HvColors::accent500());
    EXPECT_TRUE(near(edgeColour("chosen", 3, 24), tk::alphaBlend(HvColors::accentChip(), kGround)));
    EXPECT_EQ(midTop("error"), reportDangerRed());
    EXPECT_EQ(midTop("inactive"), HvColors::neutral800());
    EXPECT_EQ(edgeColour("inactive", 3, 24), kGround);
    EXPECT_EQ(midTop("plain"), HvColors::neutral800());
    EXPECT_EQ(edgeColour("plain", 3, 24), HvColors::surface());
    EXPECT_GE(win.byKey("chosen").get_allocated_height(), 48);

    // Announced as buttons with their chosen and enabled states; the inactive one ignores taps.
    for (auto key : {"chosen", "error", "inactive", "plain"}) EXPECT_EQ(roleOf(win.byKey(key)), ATK_ROLE_PUSH_BUTTON);
    EXPECT_TRUE(hasState(win.byKey("chosen"), ATK_STATE_SELECTED));
    EXPECT_FALSE(hasState(win.byKey("plain"), ATK_STATE_SELECTED));
    EXPECT_TRUE(hasState(win.byKey("plain"), ATK_STATE_ENABLED));
    EXPECT_FALSE(hasState(win.byKey("inactive"), ATK_STATE_ENABLED));
    win.click("inactive");
    EXPECT_EQ(taps, 0);
    win.click("plain");
    EXPECT_EQ(taps, 1);
  }
}

// Cells are (width - (columns - 1) x spacing) / columns wide, rows are spaced alike, a short
// last row keeps the cell width at the left, and a short child is not stretched to its row.
TEST(ReportControls, GridCellsShareTheWidth) {
  struct Case {
    int width, columns, spacing, children;
  };
  for (const Case c : {Case{320, 3, 10, 5}, Case{301, 2, 8, 3}, Case{500, 4, 12, 4}}) {
    SCOPED_TRACE(std::to_string(c.width) + " in " + std::to_string(c.columns));
    std::vector<Gtk::Widget*> cells;
    ControlWindow win(
        testing::kClassicDark,
        [&] {
          for (int i = 0; i < c.children; ++i) {
            auto* chip = Gtk::make_managed<ReportChip>(ReportChipArgs{
                .label = "C" + std::to_string(i), .onPressed = [] {}, .minHeight = i == 0 ? 80.0 : 48.0});
            cells.push_back(chip);
          }
          auto* grid = Gtk::make_managed<ReportGrid>(c.columns, cells, c.spacing);
          grid->show_all();
          return grid;
        },
        600, 400, 10, 10, double(c.width));
    const double cell = double(c.width - (c.columns - 1) * c.spacing) / c.columns;
    for (int i = 0; i < c.children; ++i) {
      auto [x, y] = win.originOf(*cells[i]);
      const int col = i % c.columns, rowIndex = i / c.columns;
      EXPECT_NEAR(cells[i]->get_allocated_width(), cell, 1.0) << i;
      EXPECT_NEAR(x - 10, col * (cell + c.spacing), 1.0) << i;
      const int firstRowHeight = cells[0]->get_allocated_height();
      EXPECT_EQ(y - 10, rowIndex == 0 ? 0 : firstRowHeight + c.spacing) << i;
    }
    EXPECT_EQ(cells[0]->get_allocated_height(), 80);
    EXPECT_EQ(cells[1]->get_allocated_height(), 48);
  }
}

// Caption in capitals with its trailing text, headline as a heading, the buttons' states, the big
// option's dashed outline and the field decoration that follows focus and content.
TEST(ReportControls, LabelsButtonsOptionAndInput) {
  for (const auto* look : {&testing::kClassicDark, &testing::kClassicLight}) {
    SCOPED_TRACE(look->name);
    Gtk::Entry* entry = nullptr;
    ReportInput* input = nullptr;
    int links = 0;
    ControlWindow win(
        *look,
        [&] {
          auto* col = tk::column(10);
          col->pack_start(*Gtk::make_managed<ReportLabel>("Coin in the photo", "3 / 280"), false, false);
          auto* link = Gtk::make_managed<ReportLinkButton>("Change type", [&] { ++links; }, "link");
          col->pack_start(*Gtk::make_managed<ReportHeadline>("Hail", link), false, false);
          col->pack_start(*Gtk::make_managed<ReportLinkButton>("Nothing", nullptr, "link-off"), false, false);
          col->pack_start(*Gtk::make_managed<ReportOutlineButton>(ReportOutlineButtonArgs{
                              .label = "Skip", .onPressed = [] {}, .key = "outline"}),
                          false, false);
          col->pack_start(*Gtk::make_managed<ReportOutlineButton>(ReportOutlineButtonArgs{
                              .label = "Retry", .onPressed = [] {}, .color = reportDangerRed(), .key = "outline-red"}),
                          false, false);
          col->pack_start(*Gtk::make_managed<ReportBigOption>(ReportBigOptionArgs{
                              .glyph = kReportPhotoGlyph, .title = "Choose a photo", .help = "JPEG or PNG",
                              .key = "big-off"}),
                          false, false);
          entry = Gtk::make_managed<Gtk::Entry>();
          input = hvReportInput(*entry, "2");
          tk::setKey(*input, "input");
          col->pack_start(*input, false, false);
          col->show_all();
          return col;
        },
        460, 560, 20, 20, 400.0);
    EXPECT_TRUE(testing::showsText(*win.window, "COIN IN THE PHOTO"));
    EXPECT_TRUE(testing::showsText(*win.window, "3 / 280"));
    auto* heading = textWidget(*win.window, "Hail");
    ASSERT_TRUE(heading);
    EXPECT_EQ(roleOf(*heading), ATK_ROLE_HEADING);
    EXPECT_GE(win.byKey("link").get_allocated_height(), 48);
    EXPECT_GE(win.byKey("link").get_allocated_width(), 48);
    EXPECT_FALSE(hasState(win.byKey("link-off"), ATK_STATE_ENABLED));
    EXPECT_FALSE(hasState(win.byKey("big-off"), ATK_STATE_ENABLED));
    EXPECT_EQ(roleOf(win.byKey("big-off")), ATK_ROLE_PUSH_BUTTON);
    win.click("link");
    EXPECT_EQ(links, 1);

    const auto snap = win.snap();
    auto midTop = [&](const testing::Snapshot& shot, std::string_view key) {
      auto& w = win.byKey(key);
      auto [x, y] = win.originOf(w);
      return shot.at(x + w.get_allocated_width() / 2, y);
    };
    EXPECT_EQ(midTop(snap, "outline"), HvColors::border());
    EXPECT_EQ(midTop(snap, "outline-red"), reportDangerRed());
    EXPECT_GE(win.byKey("outline").get_allocated_height(), 48);
    // The dashed outline: along the top edge, runs of 5 outline pixels and 4 of the ground.
    {
      auto& big = win.byKey("big-off");
      const auto origin = win.originOf(big);
      const int x = origin.first, y = origin.second;
      // Dashes start every 9 pixels: the pattern along the edge repeats with that period, and
      // each period has 5 outline pixels and about 4 of the ground (a gap's ends may be blended).
      auto ground = [&](int i) { return snap.at(x + i, y) == kGround; };
      int groundCount = 0;
      for (int i = 40; i < 40 + 90; ++i) {
        EXPECT_EQ(ground(i), ground(i + 9)) << i;
        groundCount += ground(i);
      }
      EXPECT_GE(groundCount, 20);
      EXPECT_LE(groundCount, 40);
    }
    // The headline and the help lines in their line heights and colour.
    EXPECT_EQ(heading->style().lineHeight, 1.15);
    auto* help = textWidget(*win.window, "JPEG or PNG");
    ASSERT_TRUE(help);
    EXPECT_EQ(help->style().color, HvColors::neutral400());
    EXPECT_EQ(help->style().lineHeight, 1.45);
    EXPECT_EQ(help->style().size, 14);
    // The field: well fill, a neutral700 outline rounded by 10, the content 14 px in, the hint
    // at 15 px in neutral600 while empty; the outline in accent500 once focused.
    EXPECT_EQ(midTop(snap, "input"), HvColors::neutral700());
    {
      auto [ix, iy] = win.originOf(*input);
      EXPECT_EQ(snap.at(ix + 1, iy + 3), kGround);  // outside a corner of radius 10
      EXPECT_EQ(snap.at(ix + 12, iy + input->get_allocated_height() / 2), HvColors::well());
      auto [ex, ey] = win.originOf(*entry);
      EXPECT_EQ(ex - ix, 14);
      EXPECT_GE(input->get_allocated_height(), entry->get_allocated_height() + 24);
    }
    auto* hint = textWidget(*input, "2");
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->style().size, 15);
    EXPECT_EQ(hint->style().color, HvColors::neutral600());
    EXPECT_TRUE(input->hintShown());
    entry->set_text("2.5");
    EXPECT_FALSE(input->hintShown());
    // Whatever shows the widgets around it, the hint stays away while there is text.
    win.window->show_all();
    EXPECT_FALSE(hint->get_visible());
    win.window->present();
    entry->grab_focus();
    ASSERT_TRUE(testing::pumpUntil([&] { return entry->has_focus(); }));
    EXPECT_EQ(midTop(win.snap(), "input"), HvColors::accent500());
  }
}

// The input's style sheet carries its colours with a point: under a decimal comma GTK refused it.
class ReportControlsLocale : public hv::testing::EachNumericLocale {};

TEST_P(ReportControlsLocale, TheInputIsStyledUnderEveryNumberLocale) {
  tk::log::Capture log;
  Gtk::Entry* entry = nullptr;
  ControlWindow win(
      testing::kClassicDark,
      [&] {
        entry = Gtk::make_managed<Gtk::Entry>();
        auto* input = hvReportInput(*entry, "2");
        input->show_all();
        return input;
      },
      300, 120, 20, 20, 260.0);
  ASSERT_TRUE(entry && entry->get_mapped());
  const auto font = entry->get_style_context()->get_font(Gtk::STATE_FLAG_NORMAL);
  EXPECT_NEAR(double(font.get_size()) / PANGO_SCALE * 96 / 72, 15, 0.01);  // points at 96 pixels an inch
  const Gdk::RGBA ink = entry->get_style_context()->get_color(Gtk::STATE_FLAG_NORMAL);
  const tk::Color text = HvColors::text();
  EXPECT_NEAR(ink.get_red() * 255, text.r(), 0.5);
  EXPECT_NEAR(ink.get_green() * 255, text.g(), 0.5);
  EXPECT_NEAR(ink.get_blue() * 255, text.b(), 0.5);
  EXPECT_FALSE(log.contains("refused")) << log.text();
}

HV_EACH_NUMERIC_LOCALE(ReportControlsLocale);

}  // namespace
}  // namespace hv
