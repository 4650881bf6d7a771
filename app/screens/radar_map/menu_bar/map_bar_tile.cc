/*
 * Turns a palette and a set of arguments into one menu tile: a painted ground, with a column of
 * glyph and label and an optional count badge laid over it. The constructor settles accent, width
 * and ground colour first, because the painter and the inks are derived from them. Colours and
 * state are captured at construction, so a changed look needs a new tile. The screen-reader
 * actions are the exception: they can be replaced on a living tile.
 */
#include "app/screens/radar_map/menu_bar/map_bar_tile.h"

#include <map>

#include "app/refresh/controls.h"
#include "app/screens/radar_map/menu_bar/menu_entries.h"
#include "app/widgets/map/map_chrome.h"
#include "toolkit/kit/text_scale.h"
#include "app/widgets/shell_chrome.h"

namespace hv {

// The lookup is exact. The table's string_view keys point at literals, so they stay valid for as
// long as the static map does.
std::optional<tk::Color> accentFor(std::string_view key, bool dark) {
  struct Pair {
    std::uint32_t dark, light;
  };
  static const std::map<std::string_view, Pair> colours{
      {"polygons", {0xFFF87171, 0xFFDC2626}}, {"radar", {0xFF67E8F9, 0xFF0E7490}},
      {"places", {0xFFC4B5FD, 0xFF7C3AED}},   {"lightning", {0xFFFCD34D, 0xFFB45309}},
      {"lsr", {0xFF6EE7B7, 0xFF047857}},      {"storms", {0xFFFDBA74, 0xFFC2410C}},
  };
  auto it = colours.find(key);
  if (it == colours.end()) return std::nullopt;
  return tk::Color(dark ? it->second.dark : it->second.light);
}

std::optional<ShellIcon> glyphFor(std::string_view key) {
  static const std::map<std::string_view, ShellIcon> icons{
      {"polygons", ShellIcon::warning}, {"radar", ShellIcon::signal}, {"places", ShellIcon::home},
      {"lightning", ShellIcon::lightning}, {"lsr", ShellIcon::diamond}, {"storms", ShellIcon::cell},
      {"layers", ShellIcon::layers}};
  auto it = icons.find(key);
  return it == icons.end() ? std::nullopt : std::optional(it->second);
}

MapBarTile::MapBarTile(const RefreshPalette& p, MapBarTileArgs a)
    : Glib::ObjectBase("HvMapBarTile"), args_(std::move(a)) {
  tk::useKitAccessible(*this);
  const MapChrome chrome = MapChrome::of(p);
  // The fallback to the primary colour means accent_ holds a value from here on; the glyph ink
  // below dereferences it without a check.
  accent_ = accentFor(args_.key, p.isDark()).value_or(p.primary);
  width_ = args_.width.value_or(menuTileWidth(args_.label, tk::textScale()));
  const bool on = args_.on;
  // The on state wins over arranging. With neither, ground_ stays empty and the painter returns
  // before drawing anything.
  if (on) ground_ = chrome.tileOn;
  else if (args_.arranging) ground_ = p.onSurface.withOpacity(0.07);
  const std::optional<tk::Color> underline = on ? accent_ : std::nullopt;

  auto* ground = Gtk::make_managed<tk::Painted>(
      tk::Size{int(std::ceil(width_)), int(std::ceil(kTileHeight))},
      [fill = ground_, underline](cairo_t* cr, double w, double h) {
        if (!fill) return;
        if (underline) {
          // The accent shows as a 2 px line where the ground stops short of the bottom.
          tk::fillRounded(cr, 0, 0, w, h, tk::Corners::all(10), *underline);
          // At the requested size the height is 57.5 rounded up to 58, so the ground ends at 56
          // and the accent below it stays visible.
          const double gh = h - 2;
          // Bottom corners 10 across and 8 down.
          cairo_move_to(cr, 10, 0);
          cairo_line_to(cr, w - 10, 0);
          cairo_curve_to(cr, w - 4.5, 0, w, 4.5, w, 10);
          cairo_line_to(cr, w, gh - 8);
          cairo_curve_to(cr, w, gh - 3.6, w - 4.5, gh, w - 10, gh);
          cairo_line_to(cr, 10, gh);
          cairo_curve_to(cr, 4.5, gh, 0, gh - 3.6, 0, gh - 8);
          cairo_line_to(cr, 0, 10);
          cairo_curve_to(cr, 0, 4.5, 4.5, 0, 10, 0);
          cairo_close_path(cr);
          tk::setColor(cr, *fill);
          cairo_fill(cr);
        } else {
          tk::fillRounded(cr, 0, 0, w, h, tk::Corners::all(10), *fill);
        }
      });
  add(*ground);

  const tk::Color glyphInk = on ? *accent_ : chrome.muted;
  const tk::Color labelInk = on ? p.onSurface : chrome.muted;
  auto* content = tk::column(0);
  content->set_halign(Gtk::ALIGN_CENTER);
  content->set_valign(Gtk::ALIGN_CENTER);
  content->set_margin_start(3), content->set_margin_end(3);
  Gtk::Widget* glyph = nullptr;
  // A shell glyph found for the key wins over the one in the arguments. With neither, the tile has
  // no glyph, but the gap and label are still packed.
  if (auto icon = glyphFor(args_.key)) glyph = shellGlyph(*icon, 20, glyphInk);
  else if (args_.glyph) glyph = args_.glyph(glyphInk);
  if (glyph) {
    glyph->set_halign(Gtk::ALIGN_CENTER);
    content->pack_start(*glyph, false, false);
  }
  content->pack_start(*tk::gap(1, 6), false, false);
  auto* label = Gtk::make_managed<tk::Text>(args_.label, refreshSans(10.75, 400, 1.2, labelInk),
                                             tk::TextOptions{.ellipsize = true, .shrink = true,
                                                             .align = PANGO_ALIGN_CENTER});
  label->set_halign(Gtk::ALIGN_CENTER);
  content->pack_start(*label, false, false);
  add_overlay(*content);
  // The tile only shows; whoever holds it takes the pointer.
  set_overlay_pass_through(*content, true);
  // A badge of 0 is treated like no badge.
  if (args_.badge && *args_.badge > 0) {
    auto* badge = shellCountBadge(p, *args_.badge, true);
    badge->set_halign(Gtk::ALIGN_END), badge->set_valign(Gtk::ALIGN_START);
    badge->set_margin_top(4), badge->set_margin_end(4);
    tk::setKey(*badge, "menu-badge/" + args_.key);
    add_overlay(*badge);
    set_overlay_pass_through(*badge, true);
  }
}

// Starts from a copy of the semantics already on the tile, so key, label, role and checked state
// are handed back along with the new actions. Set them first and the actions after, as the bar
// does for tiles it keeps.
void MapBarTile::setActions(std::vector<tk::CustomAction> actions) {
  tk::Semantics s;
  if (const tk::Semantics* now = tk::semanticsOf(*this)) s = *now;
  s.actions = std::move(actions);
  tk::setSemantics(*this, std::move(s));
}

}  // namespace hv
