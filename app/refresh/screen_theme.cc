/*
 * Derives a full set of colour roles, text styles and component defaults from one palette and
 * makes them available to a widget subtree. The screen theme wraps a child, publishes the derived
 * data on itself and derives it again when the refresh theme changes. Lookups start from the
 * asking widget and use what was published above it only if that was made for the asker's current
 * palette; otherwise they derive the answer afresh. Default text and icons go through the same
 * lookups once they are placed.
 */
#include "app/refresh/screen_theme.h"

#include "app/refresh/controls.h"
#include "app/theme/hv_theme.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/scope.h"

#include <pango/pangocairo.h>

#include <cmath>

namespace hv {

namespace {
// Not taken from the palette, so the error colour is the same under each one; it is paired with
// white below.
constexpr Color kError{0xFFF04A46};

tk::TextStyle serif(double size, double lineHeight, Color c) { return refreshSerif(size, 600, lineHeight, c); }
tk::TextStyle sans(double size, int weight, double lineHeight, Color c, double spacing = 0) {
  return refreshSans(size, weight, lineHeight, c, spacing);
}
}  // namespace

tk::TextStyle refreshBodyStyle(const RefreshPalette& p) { return sans(15, 400, 1.45, p.onSurface); }

// A new field in the struct needs a line here too: `d` is default-initialised, so a plain double
// left unset would hold an indeterminate value.
RefreshThemeData refreshThemeData(const RefreshPalette& p) {
  RefreshThemeData d;
  d.brightness = p.brightness;
  d.scaffoldBackground = d.canvas = p.surface;

  auto& s = d.scheme;
  s.primary = s.secondary = p.primary;
  s.onPrimary = s.onSecondary = p.onPrimary;
  s.error = kError;
  s.onError = tk::kWhite;
  s.surface = p.surface;
  s.onSurface = p.onSurface;
  // The palette has fewer tones than the scheme has roles, so five container roles share one fill,
  // and the two lowest surfaces take the card colour instead.
  s.primaryContainer = s.secondaryContainer = s.surfaceContainer = s.surfaceContainerHigh =
      s.surfaceContainerHighest = p.primaryContainer;
  s.onPrimaryContainer = s.onSecondaryContainer = p.onPrimaryContainer;
  s.surfaceContainerLowest = s.surfaceContainerLow = p.card;
  s.onSurfaceVariant = p.onSurfaceMuted;
  s.outline = p.outline;
  s.outlineVariant = p.outlineVariant;
  s.shadow = p.shadow;
  s.scrim = p.scrim;

  auto& t = d.text;
  t.displayLarge = serif(40, 1.0, p.onSurface);
  t.displayMedium = t.displaySmall = t.headlineLarge = serif(32, 1.05, p.onSurface);
  t.headlineMedium = serif(26, 1.1, p.onSurface);
  t.headlineSmall = serif(24, 1.15, p.onSurface);
  t.titleLarge = serif(22, 1.2, p.onSurface);
  t.titleMedium = sans(16, 600, 1.3, p.onSurface);
  t.titleSmall = sans(15, 500, 1.3, p.onSurface);
  t.bodyLarge = sans(16, 400, 1.45, p.onSurface);
  t.bodyMedium = refreshBodyStyle(p);
  t.bodySmall = sans(13, 400, 1.35, p.onSurfaceMuted);
  t.labelLarge = sans(15, 600, 1.2, p.onSurface);
  t.labelMedium = sans(13, 600, 1.2, p.onSurface);
  t.labelSmall = sans(13, 600, 1.25, p.onSurfaceMuted, 0.52);

  d.cursor = d.selectionHandle = p.primary;
  d.selection = p.primary.withOpacity(0.28);

  const auto buttonLabel = sans(15, 600, 1.2, p.onPrimaryContainer);
  // Positional, in the order fill, ink, minimum width, minimum height, side padding, label,
  // border, border width: the filled button is at least 64 by 56 with 24 of padding and no border.
  d.filledButton = {p.primary, p.onPrimary, 64, 56, 24, sans(16, 600, 1.2, p.onPrimary), tk::kTransparent, 0};
  d.outlinedButton = {tk::kTransparent, p.onPrimaryContainer, 64, 48, 20, buttonLabel, p.outline, 1.5};
  d.textButton = {tk::kTransparent, p.onPrimaryContainer, 48, 48, 16, buttonLabel, tk::kTransparent, 0};
  d.iconButtonFill = p.primaryContainer;
  d.iconButtonInk = p.onPrimaryContainer;

  d.inputFill = p.primaryContainer;
  d.inputFocusBorder = p.primary;
  d.inputRadius = 20;
  d.inputPadding = 18;
  d.inputLabel = sans(13, 600, 1.35, p.onSurfaceMuted);
  d.inputHint = sans(16, 400, 1.45, p.onSurfaceMuted);

  d.thumbOn = p.knob(true);
  d.thumbOff = p.knob(false);
  d.trackOn = p.primary;
  d.trackOff = p.trackOff;

  d.sheetBackground = p.surface;
  d.barrier = p.scrim;
  d.sheetRadius = 28;
  d.dialogRadius = 28;
  d.dialogTitle = serif(24, 1.15, p.onSurface);
  d.dialogContent = refreshBodyStyle(p);
  const HvSnackBarTheme snack = refreshSnackBarTheme(p);
  d.snackBackground = snack.background;
  // The ink is the snack bar's action colour; its message text has its own style in snackContent.
  d.snackInk = snack.action;
  d.snackRadius = snack.radius;
  d.snackContent = snack.content;

  d.divider = p.outlineVariant;
  d.progress = p.primary;
  d.progressTrack = p.primaryContainer;
  return d;
}

RefreshScreenTheme::RefreshScreenTheme(Gtk::Widget& child)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      installed_(std::make_shared<Installed>(Installed{RefreshTheme::of(child), {}, {}})) {
  pack_start(child, true, true);
  // Fills data and text, which are still empty, before the next line publishes them.
  install();
  tk::provide(*this, installed_);
  // Re-read the palette once the subtree hangs under its theme, and whenever that theme changes.
  followRefreshTheme(*this, watch_, [this] { install(); });
}

// Updates the published object in place, so it is provided only once. The palette stored with the
// data is the stamp that lookups compare. The default style is a new object on each run, with no
// icon colour, so icons follow the text colour.
void RefreshScreenTheme::install() {
  const RefreshPalette& p = RefreshTheme::of(*this);
  installed_->palette = p;
  installed_->data = refreshThemeData(p);
  installed_->text = refreshBodyStyle(p);
  provideDefaultStyle(*this, {p, installed_->text, std::nullopt});
}

RefreshThemeData RefreshScreenTheme::dataOf(const Gtk::Widget& w) {
  // A theme change may reach the asker before the screen theme: never hand out a stale one.
  const RefreshPalette& p = RefreshTheme::of(w);
  if (const auto* i = tk::lookup<Installed>(w); i && i->palette == p) return i->data;
  return refreshThemeData(p);
}

// Looks for a default style, not the screen's data, so a card's ink wins over the screen around
// it. A stale style is passed over for the plain body style of the current palette.
tk::TextStyle RefreshScreenTheme::defaultTextOf(const Gtk::Widget& w) {
  const RefreshPalette& p = RefreshTheme::of(w);
  if (const auto* d = tk::lookup<RefreshDefaultStyle>(w); d && d->palette == p) return d->text;
  return refreshBodyStyle(p);
}

Color RefreshScreenTheme::defaultIconColorOf(const Gtk::Widget& w) {
  const RefreshPalette& p = RefreshTheme::of(w);
  if (const auto* d = tk::lookup<RefreshDefaultStyle>(w); d && d->palette == p) return d->icon.value_or(d->text.color);
  return refreshBodyStyle(p).color;
}

void provideDefaultStyle(Gtk::Widget& w, RefreshDefaultStyle style) {
  tk::provide(w, std::make_shared<RefreshDefaultStyle>(std::move(style)));
}

tk::Text* refreshDefaultText(const std::string& text, tk::TextOptions options) {
  auto* t = Gtk::make_managed<tk::Text>(text, tk::TextStyle{}, options);
  // The style is known only once the text hangs somewhere.
  t->signal_hierarchy_changed().connect([t](Gtk::Widget*) { t->set(t->text(), RefreshScreenTheme::defaultTextOf(*t)); });
  return t;
}

tk::Painted* refreshDefaultIcon(unsigned codepoint, double size) {
  auto* icon = Gtk::make_managed<tk::Painted>();
  // Rounded up so that a fractional size still fits: 22.5 asks for a 23 by 23 box.
  const int box = int(std::ceil(size));
  icon->setMeasure([box](int) { return tk::Size{box, box}; });
  icon->setPaint([icon, codepoint, size](cairo_t* cr, double w, double h) {
    const auto layout = tk::makeIconLayout(icon->get_pango_context()->gobj(), codepoint, size);
    PangoLayout* l = layout.get();
    int lw = 0, lh = 0;
    pango_layout_get_pixel_size(l, &lw, &lh);
    // Looked up at each paint, so the icon needs no hierarchy handler like the text's.
    tk::setColor(cr, RefreshScreenTheme::defaultIconColorOf(*icon));
    // Centres the glyph's measured size. One wider than the box overhangs both sides equally: 24
    // in 22 starts at -1.
    cairo_move_to(cr, (w - lw) / 2, (h - lh) / 2);
    pango_cairo_show_layout(cr, l);
  });
  return icon;
}

}  // namespace hv
