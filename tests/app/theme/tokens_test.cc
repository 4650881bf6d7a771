// Palettes, contrast variants, text styles and shadows of both looks, and the page colour as drawn.
#include <gtest/gtest.h>

#include <gtkmm/label.h>

#include "app/models/alerts/alert.h"
#include "app/theme/refresh_palette.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "tests/app/widgets/shell_fixture.h"

namespace hv {
namespace {

// The tokens are functions that look up HvColors::current when called, so moving that pointer
// changes the next answer with no notification.
TEST(ClassicTokens, ReadTheCurrentPaletteAtEachCall) {
  // Before any host has run, the tokens read the dark palette.
  ASSERT_EQ(HvColors::current, &HvPalette::dark());
  EXPECT_EQ(HvColors::bg(), Color(0xFF111E1F));
  EXPECT_EQ(HvText::body().color, HvPalette::dark().neutral400);
  const HvPalette* saved = HvColors::current;
  HvColors::current = &HvPalette::light();
  EXPECT_EQ(HvColors::bg(), Color(0xFFF0F7F8));
  EXPECT_EQ(HvText::body().color, Color(0xFF334A4D));
  HvColors::current = saved;
}

TEST(ClassicTokens, SignificanceInksAreThePalettesInForce) {
  const HvPalette* saved = HvColors::current;
  struct Case {
    HvThemeChoice choice;
    std::uint32_t warning, watch, advisory, statement;
  };
  const Case cases[] = {{HvThemeChoice::dark, 0xFFF04A46, 0xFFE79C3C, 0xFF3FA66A, 0xFF6B7280},
                        {HvThemeChoice::light, 0xFFD32A2D, 0xFF975D00, 0xFF007B43, 0xFF7B8391}};
  // The application's own wiring: the theme host puts the chosen palette in force.
  HvThemeHost host({HvThemeChoice::light}, [](tk::Rebuild&, const HvPalette&) {
    return Gtk::make_managed<Gtk::Label>("x");
  });
  // The host starts out light and the first case is dark, so each pass really changes the palette.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice == HvThemeChoice::dark ? "dark" : "light");
    // The new palette must be in force by the time setInputs returns, as the inks are read
    // straight after it without the loop running.
    host.setInputs({c.choice});
    EXPECT_EQ(HvSignificance::warningInk(), c.warning);
    EXPECT_EQ(HvSignificance::watchInk(), c.watch);
    EXPECT_EQ(HvSignificance::advisoryInk(), c.advisory);
    EXPECT_EQ(HvSignificance::statementInk(), c.statement);
    // inkFor takes one of the fixed significance colours and gives the matching ink of the palette
    // in force, so the same argument gives a different answer in each pass.
    EXPECT_EQ(HvSignificance::inkFor(HvSignificance::warningRed), c.warning);
    EXPECT_EQ(HvSignificance::inkFor(HvSignificance::statementGrey), c.statement);
  }
  // A palette put in force directly is followed too.
  HvColors::current = &HvPalette::dark();
  EXPECT_EQ(HvSignificance::watchInk(), 0xFFE79C3Cu);
  HvColors::current = saved;
}

TEST(ClassicTokens, ScalesDerivedColoursAndShadows) {
  for (const HvPalette* p : {&HvPalette::dark(), &HvPalette::light()}) {
    EXPECT_EQ(p->panel(), p->railFill());
    // 0.96 of 255 is 244.8, which rounds to 245.
    EXPECT_EQ(p->panel().a(), 245);  // 0.96
    EXPECT_EQ(p->controlFillOn(), tk::alphaBlend(p->accent.withOpacity(0.18), p->surface.withOpacity(0.94)));
  }
  // The scales run from the text end to the background end in both palettes.
  auto lum = [](Color c) { return c.r() * 299 + c.g() * 587 + c.b() * 114; };
  // The weights add up to 1000 and are never divided out, since only the order matters. Step 100
  // is the light end in the dark palette and the dark end in the light one.
  EXPECT_GT(lum(HvPalette::dark().neutral100), lum(HvPalette::dark().neutral900));
  EXPECT_LT(lum(HvPalette::light().neutral100), lum(HvPalette::light().neutral900));

  HvColors::current = &HvPalette::dark();
  // The shadow also depends on the palette in force: 0.44 of 255 is 112.2 here, and 0.08 of it is
  // 20.4 in the light palette.
  EXPECT_EQ(HvShadow::sheet()[0].color.a(), 112);  // 0.44
  EXPECT_EQ(HvShadow::md()[0].dy, 6);
  HvColors::current = &HvPalette::light();
  EXPECT_EQ(HvShadow::sheet()[0].color.a(), 20);  // 0.08
  // A negative offset throws the shadow upwards, above the sheet's top edge.
  EXPECT_EQ(HvShadow::sheet()[0].dy, -12);
  // Dark goes back in force before the text style below is read, because its colour comes from the
  // current palette.
  HvColors::current = &HvPalette::dark();

  const auto mono = HvText::mono();
  EXPECT_EQ(mono.size, 14);
  EXPECT_EQ(mono.weight, 500);
  EXPECT_DOUBLE_EQ(mono.letterSpacing, 0.06);
  EXPECT_EQ(mono.color, HvPalette::dark().neutral500);
  EXPECT_EQ(mono.families.back(), "monospace");
  EXPECT_TRUE(mono.tabular);
}

TEST(RefreshPalettes, TableAndContrast) {
  using N = RefreshPaletteName;
  // Standard contrast hands out the constant itself.
  EXPECT_EQ(&RefreshPalette::standard(N::halvane, HvBrightness::dark),
            &RefreshPalette::standard(N::halvane, HvBrightness::dark));
  const auto& hd = RefreshPalette::standard(N::halvane, HvBrightness::dark);
  EXPECT_EQ(hd.surface, Color(0xFF020617));
  EXPECT_EQ(hd.outlineVariant, Color(0xFF1E2C44));
  EXPECT_EQ(hd.knob(false), Color(0xFF020617));
  EXPECT_EQ(hd.knob(true), hd.onPrimary);
  for (auto n : kRefreshPaletteNames) {
    const auto& light = RefreshPalette::standard(n, HvBrightness::light);
    EXPECT_EQ(light.knob(false), tk::kWhite);
    EXPECT_EQ(light.surfaceGlass.a(), n == N::graphite ? 0xE6 : 0xE0);
    // Halvane is left out because its dark outlineVariant is a colour of its own, checked above;
    // in the other palettes it equals primaryContainer.
    if (n != N::halvane) {
      EXPECT_EQ(RefreshPalette::standard(n, HvBrightness::dark).outlineVariant,
                RefreshPalette::standard(n, HvBrightness::dark).primaryContainer);
    }
  }
  EXPECT_EQ(RefreshPalette::standard(N::halvane, HvBrightness::light).primary,
            RefreshPalette::standard(N::halvane, HvBrightness::light).onSurface);

  const auto& s = RefreshPalette::standard(N::dusk, HvBrightness::light);
  // High contrast moves colours between roles: the standard onSurface becomes the outline and the
  // muted text, and the standard trackOff becomes outlineVariant.
  const auto high = RefreshPalette::resolve(N::dusk, HvBrightness::light, RefreshContrast::high);
  EXPECT_EQ(high.onSurfaceMuted, s.onSurface);
  EXPECT_EQ(high.outline, s.onSurface);
  EXPECT_EQ(high.outlineVariant, s.trackOff);
  // Mixed from the standard trackOff, the same value that outlineVariant has just taken over, and
  // not from a colour already changed.
  EXPECT_EQ(high.trackOff, tk::lerp(s.trackOff, s.onSurface, 0.5));
  // From high to medium starts again from the standard colours.
  const auto medium = withContrast(high, RefreshContrast::medium);
  EXPECT_EQ(medium.contrast, RefreshContrast::medium);
  EXPECT_EQ(medium.outlineVariant, s.outline);
  EXPECT_EQ(medium.outline, s.trackOff);
  // This shows the fresh start. In the high variant the muted text already equals onSurface, so a
  // mix made from there would give onSurface again and not a colour 0.45 of the way to it.
  EXPECT_EQ(medium.onSurfaceMuted, tk::lerp(s.onSurfaceMuted, s.onSurface, 0.45));
  EXPECT_EQ(medium.trackOff, tk::lerp(s.trackOff, s.onSurface, 0.25));
  EXPECT_EQ(withContrast(high, RefreshContrast::standard).outline, s.outline);
  // Equality is by name, brightness and contrast only.
  EXPECT_EQ(medium, RefreshPalette::resolve(N::dusk, HvBrightness::light, RefreshContrast::medium));
  // The two differ in contrast alone, and that is enough to make them unequal.
  EXPECT_FALSE(medium == high);

  EXPECT_EQ(hd.sheetShadow()[0].color.a(), 128);
  EXPECT_EQ(RefreshPalette::standard(N::harbor, HvBrightness::light).buttonShadow()[0].color.a(), 71);
}

// The page colours of each look reach the screen: read back from a page painted in them,
// clear of the rail.
TEST(ThemeHost, PageBackgroundAsDrawn) {
  struct Case {
    const char* name;
    // The third case names a palette and leaves classic unset, so its page colour is that of the
    // refresh palette.
    HvLookInputs look;
    Color page;
  };
  const Case cases[] = {
      {"classic dark", {.choice = HvThemeChoice::dark, .classic = true}, Color(0xFF111E1F)},
      {"classic light", {.choice = HvThemeChoice::light, .classic = true}, Color(0xFFF0F7F8)},
      {"halvane dark", {.choice = HvThemeChoice::dark, .paletteName = RefreshPaletteName::halvane}, Color(0xFF020617)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ShellWindow w(c.look);
    const auto shot = w.snap();
    // Twelve pixels in from the bottom right corner the page itself shows; one step per channel is
    // allowed for rounding.
    EXPECT_TRUE(testing::near(shot.at(shot.width() - 12, shot.height() - 12), c.page, 1));
  }
  // Building the windows changes the palette in force, and the first test of this file asserts
  // that it finds the dark one.
  HvColors::current = &HvPalette::dark();
}

// Addresses are compared because each palette is a single shared object that must be handed out,
// not copied. The desktop's brightness counts only when the choice is system; an explicit dark or
// light overrides it.
TEST(ThemeHost, ResolvesTheClassicPaletteFromChoiceAndDesktop) {
  EXPECT_EQ(&HvThemeHost::resolve(HvThemeChoice::system, HvBrightness::dark), &HvPalette::dark());
  EXPECT_EQ(&HvThemeHost::resolve(HvThemeChoice::system, HvBrightness::light), &HvPalette::light());
  EXPECT_EQ(&HvThemeHost::resolve(HvThemeChoice::dark, HvBrightness::light), &HvPalette::dark());
  EXPECT_EQ(&HvThemeHost::resolve(HvThemeChoice::light, HvBrightness::dark), &HvPalette::light());
}

}  // namespace
}  // namespace hv
