/*
 * Builds the chrome around the map as managed widgets, and paints directly the parts that must
 * stay out of layout. Counts, states and labels are fixed when a widget is built, so a caller
 * shows a new value by building the widget again. The count badge exists both as a widget and as a
 * painter with the same text, font and sizes; the menu tile uses the painter so that its badge can
 * lie over the tile. The logo uses an image from the asset folder if one loads and is otherwise
 * painted, so the folder must be set before the first logo is built.
 */
#include "app/widgets/shell_chrome.h"

#include <gdkmm/general.h>
#include <gdkmm/pixbuf.h>
#include <pango/pangocairo.h>

#include <cmath>

#include "app/data/settings/settings.h"
#include "app/models/icon_glyphs.h"
#include "app/theme/hv_theme.h"
#include "app/theme/text.h"

namespace hv {

using tk::Corners;
using tk::Surface;

namespace {
// While this is empty, logoImage gives no image and the logo is painted instead.
std::filesystem::path gAssetDir;
}

// A logo looks for its image once, while it is built, so a folder set later does not change logos
// already made.
void setShellAssetDir(std::filesystem::path dir) { gAssetDir = std::move(dir); }
const std::filesystem::path& shellAssetDir() { return gAssetDir; }

// Zero is not hidden here and reads "0". A caller that wants no badge for it has to test the count
// first, as shellMenuTile does.
std::string badgeText(int count) { return count < 100 ? std::to_string(count) : "99+"; }

namespace {
// The height (18 or 24), side padding (5 or 8) and font repeat those in paintCountBadge. Change
// both together, or the two forms of the badge stop matching.
Surface* pill(int count, bool small, Color fill, Color ink) {
  auto* t = Gtk::make_managed<tk::Text>(badgeText(count), refreshSans(small ? 11 : 13, 600, 1.2, ink));
  t->set_halign(Gtk::ALIGN_CENTER);
  t->set_valign(Gtk::ALIGN_CENTER);
  auto* b = Gtk::make_managed<Surface>(t);
  const int m = small ? 18 : 24;
  b->setLook({.fill = fill, .corners = Corners::all(m / 2.0)});
  b->setPadding({small ? 5.0 : 8.0, 0, small ? 5.0 : 8.0, 0});
  // The minimum width equals the height and the corners are half of it, so narrow text sits in a
  // circle and wider text in a pill.
  b->setMinSize(m, m);
  b->set_halign(Gtk::ALIGN_START);
  b->set_valign(Gtk::ALIGN_CENTER);
  return b;
}
}  // namespace

void paintCountBadge(cairo_t* cr, PangoContext* pango, double right, double top, int count, bool small,
                     Color fill, Color ink) {
  // `layout` owns the Pango object and `l` only borrows it, so `layout` has to stay in scope until
  // the text is shown.
  const auto layout = tk::makeTextLayout(pango, badgeText(count), refreshSans(small ? 11 : 13, 600, 1.2, ink));
  PangoLayout* l = layout.get();
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(l, &tw, &th);
  const double m = small ? 18 : 24, pad = small ? 5 : 8;
  // A small badge with text 6 wide needs 6 + 10 = 16 and is held at 18, a circle; text 20 wide
  // gives 30. The right edge stays put, so a longer count grows to the left.
  const double w = std::max(m, tw + 2 * pad);
  tk::fillRounded(cr, right - w, top, w, m, Corners::all(m / 2), fill);
  tk::setColor(cr, ink);
  cairo_move_to(cr, right - w + (w - tw) / 2, top + (m - th) / 2);
  pango_cairo_show_layout(cr, l);
}

tk::Surface* shellCountBadge(const RefreshPalette& p, int count, bool small) {
  return pill(count, small, p.primary, p.onPrimary);
}

tk::Surface* warningCountBadge(int count, bool small) { return pill(count, small, kWarningBadgeFill, tk::kWhite); }

namespace painted {
namespace {
// The tile's side as a share of the logo's height. Measuring and painting both use it, so the
// reserved width follows a change here.
constexpr double kTileShare = 0.62;
tk::TextStyle nameStyle(double height, bool dark) {
  return refreshSerif(height * 0.42, 600, 1.0, dark ? Color(0xFFF8FAFC) : Color(0xFF0F172A));
}
}  // namespace

double logoWidth(PangoContext* pango, double height) {
  // Either brightness measures the same, because it changes only the colour of the name.
  const auto layout = tk::makeTextLayout(pango, "Halvane", nameStyle(height, false));
  PangoLayout* l = layout.get();
  int w = 0, lh = 0;
  pango_layout_get_pixel_size(l, &w, &lh);
  const double tile = height * kTileShare;
  // The name starts 1.3 tiles in, which must match paintLogo, and 2 px are kept spare after it. At
  // height 36 the tile is 22.32 and the name starts at about 29.
  return tile * 1.3 + w + 2;
}

// The bolt on a rounded navy tile, then the name in the display serif.
void paintLogo(cairo_t* cr, PangoContext* pango, double height, bool dark) {
  const double tile = height * kTileShare;
  const double y = (height - tile) / 2;
  tk::fillRounded(cr, 0, y, tile, tile, Corners::all(tile * 0.24), Color(0xFF0B1B2E));
  cairo_save(cr);
  // The scale treats the bolt's path as drawn in a 24-unit square and fits that into 76% of the
  // tile, leaving 12% on each side. At height 36 it is 22.32 * 0.76 / 24, about 0.71.
  cairo_translate(cr, tile * 0.12, y + tile * 0.12);
  cairo_scale(cr, tile * 0.76 / 24, tile * 0.76 / 24);
  pathsOf(ShellIcon::lightning).front().path->appendTo(cr);
  tk::setColor(cr, Color(0xFFF5B300));
  cairo_fill(cr);
  cairo_restore(cr);
  const auto style = nameStyle(height, dark);
  const auto layout = tk::makeTextLayout(pango, "Halvane", style);
  PangoLayout* l = layout.get();
  int w = 0, lh = 0;
  pango_layout_get_pixel_size(l, &w, &lh);
  tk::setColor(cr, style.color);
  cairo_move_to(cr, tile * 1.3, (height - lh) / 2);
  pango_cairo_show_layout(cr, l);
}
}  // namespace painted

namespace {
Glib::RefPtr<Gdk::Pixbuf> logoImage(bool dark) {
  const auto file = gAssetDir / "images" / (dark ? "logo-dark.png" : "logo-light.png");
  std::error_code ec;
  // With an error code, exists answers false on a failed lookup instead of throwing. The catch
  // below covers a file that is present but cannot be read or decoded. In each case the empty
  // result makes logoSized paint the logo.
  if (gAssetDir.empty() || !std::filesystem::exists(file, ec)) return {};
  try {
    return Gdk::Pixbuf::create_from_file(file.string());
  } catch (const Glib::Error&) {
    return {};
  }
}

// The logo sized by its height, or (height 0) by its width.
Gtk::Widget* logoSized(double height, double width, bool dark) {
  // Decided once for the life of the widget: the image branch and the painted branch are never
  // swapped later.
  Glib::RefPtr<Gdk::Pixbuf> image = logoImage(dark);
  tk::Painted* logo = nullptr;
  if (image) {
    // The images are drawn large and scaled down here, so they stay sharp on dense screens.
    const double k = height > 0 ? height / image->get_height() : width / image->get_width();
    const double drawnH = image->get_height() * k;
    // Without the 1e-6, rounding noise such as 36.0000000001 would be rounded up to a whole extra
    // pixel. An image of 400 by 100 at height 36 has k = 0.36 and takes 144 by 36.
    const int w = int(std::ceil(image->get_width() * k - 1e-6)), h = int(std::ceil(drawnH - 1e-6));
    logo = Gtk::make_managed<tk::Painted>(tk::Size{w, h}, [image, k, drawnH](cairo_t* cr, double, double hh) {
      // With false the wrapper takes a reference of its own and drops it at the end, so the
      // caller's context stays alive.
      auto ctx = Cairo::RefPtr<Cairo::Context>(new Cairo::Context(cr, false));
      ctx->translate(0, (hh - drawnH) / 2);
      ctx->scale(k, k);
      Gdk::Cairo::set_source_pixbuf(ctx, image, 0, 0);
      // The filter belongs to the source pattern, so it can only be set once set_source_pixbuf has
      // put that pattern in place.
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      ctx->paint();
    });
  } else {
    // By width: painted at a reference height and scaled, so the width is met exactly.
    constexpr double kReference = 36;
    logo = Gtk::make_managed<tk::Painted>();
    const double drawnAt = height > 0 ? height : kReference;
    // Worked out at each measure and paint, since the name's width depends on the widget's current
    // Pango context. If the logo is 120 wide at the reference height of 36 and 60 is wanted, the
    // scale is 0.5 and the logo takes 60 by 18.
    auto scale = [logo, height, width] {
      return height > 0 ? 1.0 : width / painted::logoWidth(logo->get_pango_context()->gobj(), kReference);
    };
    logo->setMeasure([logo, scale, drawnAt](int) {
      const double s = scale();
      const double w = painted::logoWidth(logo->get_pango_context()->gobj(), drawnAt) * s;
      return tk::Size{int(std::ceil(w - 1e-6)), int(std::lround(drawnAt * s))};
    });
    logo->setPaint([dark, logo, scale, drawnAt](cairo_t* cr, double, double hh) {
      // The same scale as in the measure step, so the drawing fills the width that was asked for;
      // only the height is centred.
      const double s = scale();
      cairo_save(cr);
      cairo_translate(cr, 0, (hh - drawnAt * s) / 2);
      cairo_scale(cr, s, s);
      painted::paintLogo(cr, logo->get_pango_context()->gobj(), drawnAt, dark);
      cairo_restore(cr);
    });
  }
  logo->set_halign(Gtk::ALIGN_START);
  logo->set_valign(Gtk::ALIGN_CENTER);
  tk::setSemantics(*logo, {.label = "Halvane", .role = tk::Role::heading});
  return logo;
}
}  // namespace

Gtk::Widget* shellLogo(double height, bool dark) { return logoSized(height, 0, dark); }
Gtk::Widget* shellLogoOfWidth(double width, bool dark) { return logoSized(0, width, dark); }

// A tap sets the opposite of the palette the button was built with, so the button has to be
// rebuilt after the theme changes. `settings` is held as a bare pointer and must outlive the
// button.
Gtk::Widget* shellThemeToggle(const RefreshPalette& p, HvSettings* settings) {
  if (!settings) return tk::gap(0, 0);
  const bool dark = p.isDark();
  const std::string label = std::string("Switch to the ") + (dark ? "light" : "dark") + " theme";
  return refreshIconButton(p, {.icon = dark ? glyph::sun : glyph::moon,
                               .tooltip = label,
                               .onPressed = [settings, dark] {
                                 settings->setThemeChoice(dark ? HvThemeChoice::light : HvThemeChoice::dark);
                               },
                               .diameter = 48,
                               .iconSize = 20,
                               .key = "shell/theme-toggle"});
}

// Only the surface follows `size`; the glyph stays at 24 and the corners at 20.
tk::Surface* shellFab(const RefreshPalette& p, Callback onTap, double size) {
  auto* g = shellGlyph(ShellIcon::menu, 24, p.onPrimary, 2.0);
  g->set_halign(Gtk::ALIGN_CENTER);
  g->set_valign(Gtk::ALIGN_CENTER);
  auto* fab = Gtk::make_managed<Surface>(g);
  fab->setLook({.fill = p.primary,
                .corners = Corners::all(20),
                .shadows = {{p.shadow.withOpacity(p.isDark() ? 0.5 : 0.22), 0, 6, 20, 0}},
                .hoverTint = p.onPrimary.withOpacity(0.08),
                .splash = p.onPrimary.withOpacity(0.12)});
  fab->setFixedWidth(size);
  fab->setFixedHeight(size);
  fab->setPressScale(0.96);
  fab->setOnTap(std::move(onTap));
  hvTooltip(*fab, "Open navigation menu");
  tk::setSemantics(*fab, {.key = "shell/fab", .label = "Open navigation menu", .role = tk::Role::button});
  return fab;
}

tk::Surface* shellToast(const RefreshPalette& p, const std::string& message) {
  auto* t = Gtk::make_managed<tk::Text>(message, refreshSans(14, 600, 1.2, p.onPrimary),
                                        tk::TextOptions{.wrap = true, .align = PANGO_ALIGN_CENTER});
  auto* toast = Gtk::make_managed<Surface>(t);
  toast->setLook({.fill = p.primary, .corners = Corners::all(22), .shadows = p.buttonShadow()});
  toast->setPadding(tk::Insets::symmetric(20, 10));
  // The minimum height is twice the corner radius, so a one-line message gets fully round ends. A
  // message that wraps makes the toast taller while its corners stay at 22.
  toast->setMinSize(0, 44);
  tk::setSemantics(*toast, {.label = message, .role = tk::Role::liveRegion});
  return toast;
}

tk::Surface* shellSurface(const RefreshPalette& p, Gtk::Widget* child, double radius, tk::Insets padding,
                          std::optional<Color> glow, Gtk::Widget* behind) {
  // The palette's shadows are copied into a new list so that the optional glow can go ahead of
  // them.
  tk::Shadows shadows;
  if (glow) shadows.push_back({*glow, 0, 0, 0, 3});
  for (const auto& s : p.floatShadow()) shadows.push_back(s);
  auto* s = Gtk::make_managed<Surface>(child);
  s->setLook({.fill = p.surfaceGlass, .corners = Corners::all(radius), .shadows = shadows});
  s->setPadding(padding);
  // Keeps a child that paints up to its edges from covering the rounded corners.
  s->setClipChild(true);
  if (behind) s->setBackdrop(behind, 16);
  return s;
}

// Active is tested first, so the active tile keeps its highlight while the bar is being
// rearranged.
std::pair<Color, Color> shellMenuTileColors(const RefreshPalette& p, bool active, bool arranging) {
  if (active) return {p.onPrimaryContainer, p.primaryContainer};
  if (arranging) return {p.onSurface, p.onSurface.withOpacity(0.07)};
  return {p.onSurface, tk::kTransparent};
}

tk::Surface* shellMenuTile(const RefreshPalette& p, const ShellMenuTileArgs& a) {
  // Named, not bound: clang 14 cannot capture a structured binding in the lambda below.
  const auto colors = shellMenuTileColors(p, a.active, a.arranging);
  const Color ink = colors.first, fill = colors.second;
  auto* col = tk::column(4);
  col->set_valign(Gtk::ALIGN_CENTER);
  if (a.glyph) {
    // The callback may be unset or return null; the tile then holds just its label.
    if (Gtk::Widget* g = a.glyph(ink)) {
      g->set_halign(Gtk::ALIGN_CENTER);
      col->pack_start(*g, false, false);
    }
  }
  // One line, centred, shrunk as a whole (never cut) when it is wider than the tile.
  const auto style = refreshSans(11, a.active ? 600 : 500, 1.0, ink);
  // The 4 is the tile's side padding of 2 on both sides, set further down; the two have to change
  // together.
  const double inner = std::max(0.0, a.width - 4);
  auto* label = Gtk::make_managed<tk::Painted>();
  // At the default width of 72 there is room for 68. A label 85 wide and 14 high gets k = 0.8 and
  // asks for 68 by 12, so the height shrinks with the text.
  label->setMeasure([label, style, text = a.label, inner](int) {
    const auto layout = tk::makeTextLayout(label->get_pango_context()->gobj(), text, style);
    PangoLayout* l = layout.get();
    int w = 0, h = 0;
    pango_layout_get_pixel_size(l, &w, &h);
    const double k = w > inner && w > 0 ? inner / w : 1.0;
    return tk::Size{int(std::ceil(std::min<double>(w, inner))), int(std::ceil(h * k))};
  });
  label->setPaint([label, style, text = a.label](cairo_t* cr, double w, double h) {
    const auto layout = tk::makeTextLayout(label->get_pango_context()->gobj(), text, style);
    PangoLayout* l = layout.get();
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(l, &tw, &th);
    // Taken from the width actually given, so the label still fits if that is less than it asked
    // for. A label that already fits is not enlarged.
    const double k = tw > w && tw > 0 ? w / tw : 1.0;
    cairo_save(cr);
    cairo_translate(cr, (w - tw * k) / 2, (h - th * k) / 2);
    cairo_scale(cr, k, k);
    tk::setColor(cr, style.color);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, l);
    cairo_restore(cr);
  });
  label->set_halign(Gtk::ALIGN_CENTER);
  col->pack_start(*label, false, false);

  auto* tile = Gtk::make_managed<Surface>(col);
  tile->setLook({.fill = fill, .corners = Corners::all(20)});
  tile->setPadding(tk::Insets::symmetric(2, 7));
  tile->setMinSize(int(std::ceil(a.width)), 56);
  tile->setFixedWidth(a.width);
  // The lock appears only during rearranging, the one time when it matters that a tile cannot be
  // removed.
  const bool lock = a.arranging && a.pinned;
  const int count = a.count.value_or(0);
  if (lock || count >= 1) {
    // Painted over the finished tile, so a badge or lock never moves the glyph or label. The
    // colours are captured by value because painting happens after this call, when the palette
    // reference may no longer be valid.
    tile->setPaintOver([tile, lock, count, ink, badgeFill = p.primary, badgeInk = p.onPrimary](cairo_t* cr, double w,
                                                                                              double) {
      if (lock) {
        cairo_save(cr);
        // Puts the 11 px lock 8 px in from the right edge: from 53 to 64 on a tile 72 wide.
        cairo_translate(cr, w - 8 - 11, 5);
        paintGlyph(cr, pathsOf(ShellIcon::lock), 11, 11, 2.6, ink);
        cairo_restore(cr);
      }
      if (count >= 1)
        paintCountBadge(cr, tile->get_pango_context()->gobj(), w - 4, 2, count, true, badgeFill, badgeInk);
    });
  }
  // The label carries the exact count, so 120 is announced as 120 while the badge shows "99+".
  tk::setSemantics(*tile, {.label = count >= 1 ? a.label + ", " + std::to_string(count) : a.label,
                           .selected = a.active});
  return tile;
}

namespace {
// The look shared by both classic buttons. Size, padding and semantics are left to the caller.
Surface* classicAddPlace(Gtk::Widget* content, Callback onTap) {
  auto* b = Gtk::make_managed<Surface>(content);
  b->setLook({.fill = HvColors::accent().withOpacity(0.12),
              .border = HvColors::accent600(),
              .borderWidth = 1,
              .corners = Corners::all(8),
              .hoverTint = HvColors::text().withOpacity(0.06)});
  b->setOnTap(std::move(onTap));
  return b;
}
}  // namespace

tk::Surface* hvAddPlaceButton(Callback onTap, bool full) {
  // Full, it still opens the dialog, which says why nothing more can be added.
  const std::string label = full ? "List full" : "Add a place";
  auto* r = tk::row(7);
  r->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::plus, 14, HvColors::accent200()), false, false);
  r->pack_start(*Gtk::make_managed<tk::Text>(label, HvText::control().withColor(HvColors::accent200())), false, false);
  auto* b = classicAddPlace(r, std::move(onTap));
  b->setPadding(tk::Insets::symmetric(12, 0));
  b->setFixedHeight(34);
  b->set_halign(Gtk::ALIGN_START);
  tk::setSemantics(*b, {.label = label, .role = tk::Role::button});
  return b;
}

// The plus looks the same when the list is full; only the tooltip and the announced label change.
tk::Surface* hvAddPlaceSquareButton(Callback onTap, double size, bool full) {
  const std::string label = full ? "List full" : "Add a place";
  auto* g = Gtk::make_managed<tk::IconGlyph>(glyph::plus, 15, HvColors::accent200());
  g->set_halign(Gtk::ALIGN_CENTER);
  g->set_valign(Gtk::ALIGN_CENTER);
  auto* b = classicAddPlace(g, std::move(onTap));
  b->setFixedWidth(size);
  b->setFixedHeight(size);
  hvTooltip(*b, label);
  tk::setSemantics(*b, {.label = label, .role = tk::Role::button});
  return b;
}

// Shows the shorter "Add place" but is announced with the same words as the classic buttons.
tk::Surface* refreshAddPlaceButton(const RefreshPalette& p, Callback onPressed) {
  return refreshButton(p, {.label = "Add place",
                           .onPressed = std::move(onPressed),
                           .variant = RefreshButtonVariant::primary,
                           .icon = glyph::plus,
                           .expand = true,
                           .raised = false,
                           .semanticsLabel = "Add a place"});
}

}  // namespace hv
