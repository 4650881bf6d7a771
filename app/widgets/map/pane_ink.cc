/*
 * Answers each colour and type token from one of two sources, the classic HvColors and HvText or a
 * RefreshPalette held by value, and the presence of palette_ alone decides which. of() settles the
 * look from the widget's theme, and the tokens then go through pick() or test classic()
 * themselves. The refreshed look has fewer inks, so several neutral steps share one palette colour
 * there and can't be told apart.
 */
#include "app/widgets/map/pane_ink.h"

#include "app/theme/theme_host.h"

namespace hv {

// The classic test comes first because an ink without a palette is what classic means here.
// Otherwise the theme's palette is stored in the ink, which doesn't follow a later theme change.
PaneInk PaneInk::of(const Gtk::Widget& w) {
  if (RefreshTheme::classicOf(w)) return PaneInk();
  return PaneInk(RefreshTheme::of(w));
}

Color PaneInk::text() const { return pick(HvColors::text(), [](const RefreshPalette& p) { return p.onSurface; }); }
Color PaneInk::n200() const { return pick(HvColors::neutral200(), [](const RefreshPalette& p) { return p.onSurface; }); }
Color PaneInk::n300() const { return pick(HvColors::neutral300(), [](const RefreshPalette& p) { return p.onSurface; }); }
// n400, n500 and n600 all become onSurfaceMuted in the refreshed look, so a contrast between them
// shows in the classic look alone.
Color PaneInk::n400() const {
  return pick(HvColors::neutral400(), [](const RefreshPalette& p) { return p.onSurfaceMuted; });
}
Color PaneInk::n500() const {
  return pick(HvColors::neutral500(), [](const RefreshPalette& p) { return p.onSurfaceMuted; });
}
Color PaneInk::n600() const {
  return pick(HvColors::neutral600(), [](const RefreshPalette& p) { return p.onSurfaceMuted; });
}
Color PaneInk::n700() const { return pick(HvColors::neutral700(), [](const RefreshPalette& p) { return p.outline; }); }
Color PaneInk::n800() const {
  return pick(HvColors::neutral800(), [](const RefreshPalette& p) { return p.outlineVariant; });
}
Color PaneInk::accent() const { return pick(HvColors::accent(), [](const RefreshPalette& p) { return p.primary; }); }
Color PaneInk::accent200() const {
  return pick(HvColors::accent200(), [](const RefreshPalette& p) { return p.onPrimaryContainer; });
}
Color PaneInk::accent600() const {
  return pick(HvColors::accent600(), [](const RefreshPalette& p) { return p.primary; });
}
// accentOn and accentRow share primaryContainer when refreshed; accent200 gives
// onPrimaryContainer, the ink meant to stand on it.
Color PaneInk::accentOn() const {
  return pick(HvColors::accentOn(), [](const RefreshPalette& p) { return p.primaryContainer; });
}
Color PaneInk::accentRow() const {
  return pick(HvColors::accentRow(), [](const RefreshPalette& p) { return p.primaryContainer; });
}
Color PaneInk::menuFill() const { return pick(HvColors::menuFill(), [](const RefreshPalette& p) { return p.card; }); }
Color PaneInk::panel() const { return pick(HvColors::panel(), [](const RefreshPalette& p) { return p.card; }); }

TextStyle PaneInk::note() const {
  // This return also guards the palette_ dereference below, which has no value in the classic
  // look.
  if (classic()) return HvText::note();
  TextStyle s;
  s.families = {"IBM Plex Sans", "Roboto", "sans-serif"};
  s.size = 13;
  s.weight = 400;
  s.lineHeight = 1.35;
  s.color = palette_->onSurfaceMuted;
  return s;
}

TextStyle PaneInk::sectionLabel() const {
  if (classic()) return HvText::sectionLabel();
  TextStyle s;
  s.families = {"IBM Plex Sans", "Roboto", "sans-serif"};
  s.size = 13;
  s.weight = 600;
  s.letterSpacing = 0.52;
  s.lineHeight = 1.25;
  s.color = palette_->onSurfaceMuted;
  return s;
}

std::string PaneInk::heading() const { return classic() ? "Newsreader" : "IBM Plex Sans"; }
std::string PaneInk::body() const { return "IBM Plex Sans"; }

}  // namespace hv
