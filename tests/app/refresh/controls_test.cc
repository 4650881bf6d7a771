// Refreshed controls whose layout or inherited style is the behaviour: list rows share their free
// width 3:2 between title and meta; cards hand their tone's ink to plain text and icons inside.
#include "app/refresh/controls.h"

#include "app/refresh/screen_theme.h"
#include "app/theme/theme_host.h"
#include "tests/app/widgets/shell_fixture.h"

namespace hv {
namespace {

using testing::pump;

// A widget of fixed size that paints nothing, giving the row leading and trailing parts of exactly
// known width.
Gtk::Widget* square(int side) {
  return Gtk::make_managed<tk::Painted>(tk::Size{side, side}, [](cairo_t*, double, double) {});
}

// The widget's left and right edges inside `root`.
std::pair<int, int> span(Gtk::Widget& w, Gtk::Widget& root) {
  int x = 0, y = 0;
  // GTK allocations are not relative to `root`, so the left edge is translated into its
  // coordinates before it can be compared.
  w.translate_coordinates(root, 0, 0, x, y);
  return {x, x + w.get_allocated_width()};
}

TEST(RefreshListRow, TitleAndMetaShareTheFreeWidthThreeToTwo) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  struct Case {
    const char* what;
    int leading, trailing;  // widths, 0 = none
    std::string meta;
  };
  const Case cases[] = {
      {"short meta", 0, 0, "2 mi"},
      {"meta longer than its share wraps within it",
       0, 0, "Updated a few minutes ago from the nearest reporting station"},
      {"with leading and trailing", 22, 24, "Today"},
  };
  constexpr int kWidth = 520;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Gtk::Widget* trailing = c.trailing ? square(c.trailing) : nullptr;
    // A null leading or trailing stands for none, and then its gap must vanish as well; the width
    // sums below depend on that.
    auto* row = refreshListRow(p, {.title = "Home", .meta = c.meta, .subtitle = "Norman, Oklahoma",
                                   .leading = c.leading ? square(c.leading) : nullptr, .trailing = trailing});
    Gtk::Window win;
    win.move(-4000, 0);
    win.set_default_size(kWidth, 200);
    auto* box = tk::column(0);
    box->pack_start(*row, false, false);
    win.add(*box);
    win.show_all();
    pump();
    // The sums below start from kWidth, so they hold only if the row really fills the window.
    ASSERT_EQ(row->get_allocated_width(), kWidth);
    // Free width: inside the 16 px padding, less the leading (with its 14 gap), the trailing
    // (with its 12 gap) and the 12 gap before the meta.
    const int inner = kWidth - 32 - (c.leading ? c.leading + 14 : 0) - (c.trailing ? c.trailing + 12 : 0);
    // With a 22 px leading and a 24 px trailing: 520 - 32 - 36 - 36 = 416 inside, 404 free, so the
    // title gets 242.4 and the meta 161.6.
    const double free = inner - 12;
    auto texts = std::vector<tk::Text*>{};
    // A std::function rather than auto, because the lambda has to call itself by name.
    std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& w) {
      if (auto* t = dynamic_cast<tk::Text*>(&w)) texts.push_back(t);
      if (auto* cont = dynamic_cast<Gtk::Container*>(&w))
        for (auto* ch : cont->get_children()) collect(*ch);
    };
    collect(*row);
    tk::Text *title = nullptr, *meta = nullptr;
    for (auto* t : texts) {
      // The texts are told apart by their content, so the title, subtitle and meta of a case must
      // differ.
      if (t->text() == "Home") title = t;
      if (t->text() == c.meta) meta = t;
    }
    ASSERT_TRUE(title && meta);
    // The title is measured by its parent column, which takes the whole share. The meta is
    // measured directly, so even a short "2 mi" must be given its full two fifths.
    const auto [tl, tr] = span(*title->get_parent(), *row);  // the title column
    const auto [ml, mr] = span(*meta, *row);
    // Shares can be fractional, such as 285.6 px, while allocations are whole pixels, hence the
    // tolerance of 1.
    EXPECT_NEAR(tr - tl, free * 3 / 5, 1);
    EXPECT_NEAR(mr - ml, free * 2 / 5, 1);
    EXPECT_EQ(ml - tr, 12);
    EXPECT_EQ(mr, kWidth - 16 - (c.trailing ? c.trailing + 12 : 0));
  }
}

TEST(RefreshListRow, LongMetaWrapsInsteadOfSqueezingTheTitle) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  auto* oneLine = refreshListRow(p, {.title = "Home", .meta = "2 mi"});
  auto* wrapped = refreshListRow(p, {.title = "Home", .meta = "Updated a few minutes ago from the nearest station"});
  Gtk::Window win;
  win.move(-4000, 0);
  win.set_default_size(400, 300);
  auto* box = tk::column(0);
  box->pack_start(*oneLine, false, false);
  box->pack_start(*wrapped, false, false);
  win.add(*box);
  win.show_all();
  pump();
  // The rows have the same width and differ only in their meta, so extra height means that the
  // long meta has wrapped.
  EXPECT_GT(wrapped->get_allocated_height(), oneLine->get_allocated_height());
}

TEST(RefreshCard, PlainTextAndIconsInsideTakeTheTonesInkAndBodyStyle) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  auto theme = std::make_shared<RefreshTheme>();
  theme->palette = p;
  const RefreshCardTone tones[] = {RefreshCardTone::container, RefreshCardTone::primary, RefreshCardTone::outlined,
                                   RefreshCardTone::emphasis};
  for (auto tone : tones) {
    SCOPED_TRACE(int(tone));
    const Color ink = inkOf(p, tone);
    auto* content = tk::row(8);
    // The icon and the text are created without a colour, so whatever they show has to come from
    // the widgets around them.
    auto* glyph = refreshDefaultIcon(0xE4C4, 40);
    auto* text = refreshDefaultText("Storm total");
    content->pack_start(*glyph, false, false);
    content->pack_start(*text, false, false);
    auto* card = refreshCard(p, {.child = content, .tone = tone});
    // The counterpart outside the card: it must keep the screen's colour, which shows that the
    // tone's ink does not leak past the card.
    auto* outside = refreshDefaultText("Beside");
    auto* screen = tk::column(0);
    tk::provide(*screen, theme);
    screen->pack_start(*Gtk::make_managed<RefreshScreenTheme>(*card), false, false);
    screen->pack_start(*outside, false, false);
    Gtk::Window win;
    win.move(-4000, 0);
    win.add(*screen);
    win.show_all();
    pump();
    // Read only after the card is in a shown window, because the style is inherited from the
    // widgets above the text.
    const tk::TextStyle st = text->style();
    EXPECT_EQ(st.families.front(), "IBM Plex Sans");
    EXPECT_EQ(st.size, 15);
    EXPECT_EQ(st.weight, 400);
    EXPECT_EQ(st.lineHeight, 1.45);
    EXPECT_EQ(st.color, ink);
    EXPECT_EQ(RefreshScreenTheme::defaultIconColorOf(*glyph), ink);
    EXPECT_EQ(outside->style().color, p.onSurface);  // the screen's default beside the card
    // The glyph is drawn in the ink: its strongest pixel is the ink over the card's fill.
    testing::Snapshot shot(*glyph);
    // The cast relies on refreshCard returning a tk::Surface.
    const Color fill = static_cast<tk::Surface*>(card)->look().fill;
    // Lower than any possible sum, so the first pixel is taken even if it is black.
    int best = -1;
    Color bestColor = fill;
    for (int y = 0; y < glyph->get_allocated_height(); ++y)
      for (int x = 0; x < glyph->get_allocated_width(); ++x) {
        // Snapshot of the glyph alone: ink pixels over transparent black.
        const Color c = shot.at(x, y);
        // Over transparent black, partly covered edge pixels are dimmer than fully covered ones,
        // so the largest channel sum finds the purest ink.
        const int sum = c.r() + c.g() + c.b();
        if (sum > best) {
          best = sum;
          bestColor = c;
        }
      }
    // Very dark ink can hardly be told from the empty background this way, so its pixels are not
    // compared.
    if (ink.r() + ink.g() + ink.b() > 60) {
      EXPECT_TRUE(testing::near(bestColor, ink, 6));
    }
  }
}

// A press spreads the ink on the chip's own stadium, not on the square band around it; a tap on the
// band beside the chip still reaches it.
TEST(RefreshFilterChip, TheRippleKeepsToTheChipsShapeAndTheBandPassesTapsOn) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::dark);
  int taps = 0;
  auto* band = refreshFilterChip(p, "Tornado", false, [&] { ++taps; });
  // Aligned to the start so the band keeps its natural size; stretched to fill the window, it
  // would no longer show the band's own height.
  band->set_halign(Gtk::ALIGN_START);
  band->set_valign(Gtk::ALIGN_START);
  auto* ground = Gtk::make_managed<tk::Surface>(band);
  // An opaque ground gives the pixels around the chip a definite colour to compare before and
  // during the press.
  ground->setLook({.fill = Color(0xFF000000)});
  ground->setPadding(tk::Insets::all(10));
  Gtk::Window win;
  win.set_default_size(240, 100);
  win.add(*ground);
  win.show_all();
  pump();
  // What the factory returns is the outer band, a Gtk::Bin; the visible chip is its only child.
  Gtk::Widget* chip = static_cast<Gtk::Bin*>(band)->get_child();
  ASSERT_TRUE(chip);
  // The sample point above the chip lies halfway between the two top edges, so it needs this spare
  // height to fall outside the chip.
  ASSERT_GT(band->get_allocated_height(), chip->get_allocated_height()) << "the band is taller than the chip";
  int cx = 0, cy = 0, bx = 0, by = 0;
  chip->translate_coordinates(win, 0, 0, cx, cy);
  band->translate_coordinates(win, 0, 0, bx, by);
  const int midX = cx + chip->get_allocated_width() / 2;
  const int aboveChip = by + (cy - by) / 2;  // in the band, above the chip
  // Both colours are taken at rest, before the press, as the reference for the later snapshot.
  const Color fill = Snapshot(win).at(midX, cy + 4);
  const Color besideFill = Snapshot(win).at(midX, aboveChip);

  tk::testing::Animated animated;
  auto gdkw = win.get_window();
  // Simulated events take coordinates relative to the GDK window, which is why the chip and the
  // band were translated to `win`.
  gdk_test_simulate_button(gdkw->gobj(), midX, cy + chip->get_allocated_height() / 2, 1, GdkModifierType(0),
                           GDK_BUTTON_PRESS);
  // The button is still down, so the ink is caught while it shows; the release follows after the
  // snapshot.
  animated.advance(300);
  const Snapshot pressed(win);
  EXPECT_NE(pressed.at(midX, cy + 4), fill) << "the ink covers the chip";
  EXPECT_EQ(pressed.at(midX, aboveChip), besideFill) << "and nothing of the band around it";
  gdk_test_simulate_button(gdkw->gobj(), midX, cy + chip->get_allocated_height() / 2, 1, GdkModifierType(0),
                           GDK_BUTTON_RELEASE);
  animated.advance(400);
  // A press and its release count as one tap, and a press alone as none.
  EXPECT_EQ(taps, 1);

  // This point lies above the chip's allocation but within the band's, so the count can rise only
  // if the band takes the tap.
  gdk_test_simulate_button(gdkw->gobj(), midX, aboveChip, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
  gdk_test_simulate_button(gdkw->gobj(), midX, aboveChip, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
  pump();
  EXPECT_EQ(taps, 2) << "a tap on the band beside the chip";
}

}  // namespace
}  // namespace hv
