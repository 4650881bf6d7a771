/*
 * Derives the map's floating chrome colours from the refresh palette and builds the credit toggle.
 * The colours are a pure function of the palette: one fixed set for a single dark palette, blends
 * for the other dark ones and mostly direct roles for light ones. The toggle rebuilds its children
 * on a theme change but only flips visibility on a tap, and shown_ carries its state across
 * rebuilds.
 */
#include "app/widgets/map/map_chrome.h"

#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/theme/theme_host.h"

namespace hv {

using tk::lerp;

MapChrome MapChrome::of(const RefreshPalette& p) {
  // Role names: background = surface, ink = onSurface, muted ink = onSurfaceMuted, accent =
  // primary, tonal fill = primaryContainer, card surface = card, subtle ink = trackOff.
  const Color bg = p.surface, tonal = p.primaryContainer;
  // Only the standard-contrast dark halvane palette gets fixed colours; its other contrasts fall
  // through to the blends. All three returns fill MapChrome by position, so their order must match
  // the field order in the struct.
  if (p.isDark() && p.name == RefreshPaletteName::halvane && p.contrast == RefreshContrast::standard) {
    return {Color(0xFF0F172A), Color(0xFF0F172A), Color(0xFF1E293B), Color(0xFF1A2539), Color(0xFF0B1222),
            Color(0xFF94A3B8), Color(0xFF475569), Color(0xFF16213A), Color(0xFF121B2F), Color(0xFF243049),
            Color(0xFF06B6D4)};
  }
  if (p.isDark()) {
    // The third argument is the share of the second colour: 0.55 lies just past halfway from
    // surface to tonal fill.
    const Color panel = lerp(bg, tonal, 0.55);
    return {panel,
            panel,
            lerp(tonal, p.outline, 0.35),
            lerp(bg, tonal, 0.8),
            p.card,
            lerp(p.onSurfaceMuted, p.onSurface, 0.2),
            p.trackOff,
            lerp(bg, tonal, 0.9),
            lerp(bg, tonal, 0.7),
            lerp(tonal, p.outline, 0.5),
            p.primary};
  }
  return {bg,        bg,        tonal,
          tonal,     p.card,    p.onSurfaceMuted,
          p.outline, tonal,     lerp(tonal, p.outline, 0.35),
          p.outline, p.primary};
}

MapChrome mapChrome(const Gtk::Widget& w) { return MapChrome::of(RefreshTheme::of(w)); }

MapCreditToggle::MapCreditToggle(std::string credit, bool creditFirst)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0), credit_(std::move(credit)), creditFirst_(creditFirst) {
  set_halign(Gtk::ALIGN_START);
  set_valign(Gtk::ALIGN_START);
  followRefreshTheme(*this, watch_, [this] { build(); });
  build();
}

void MapCreditToggle::toggle() {
  shown_ = !shown_;
  applyShown();
}

// Changes in place: the tap that flips it runs inside the button, which must outlive it.
void MapCreditToggle::applyShown() {
  // Both pointers are null until the first build().
  if (!button_ || !credit_box_) return;
  credit_box_->set_visible(shown_);
  // Position 0 puts the credit before the button, 1 after it.
  reorder_child(*credit_box_, creditFirst_ ? 0 : 1);
  tk::setSemantics(*button_, {.key = "map-credit-toggle", .label = "Map credits", .role = tk::Role::toggle,
                              .checked = shown_});
}

void MapCreditToggle::build() {
  // get_children returns a copy, so the children can be removed while looping. The old button_ and
  // credit_box_ are dead from here until they are assigned again below.
  for (auto* c : get_children()) remove(*c), delete c;
  const RefreshPalette& p = RefreshTheme::of(*this);
  const Color fill = p.surface.withOpacity(0.92);

  auto* info = Gtk::make_managed<tk::IconGlyph>(glyph::info, 16, p.onSurfaceMuted);
  info->set_halign(Gtk::ALIGN_CENTER);
  info->set_valign(Gtk::ALIGN_CENTER);
  auto* circle = Gtk::make_managed<tk::Surface>(info);
  circle->setLook({.fill = fill, .corners = tk::Corners::stadium()});
  circle->setFixedWidth(28);
  circle->setFixedHeight(28);
  // The tap margin belongs to the button: a near miss still flips the credit.
  button_ = Gtk::make_managed<tk::Surface>(circle);
  // 28 px of circle plus 10 on each side makes a 48 px tap target.
  button_->setPadding(tk::Insets::all(10));
  button_->setOnTap([this] { toggle(); });
  button_->set_valign(Gtk::ALIGN_CENTER);

  auto* text = Gtk::make_managed<tk::Text>(credit_, refreshSans(12, 400, 1.2, p.onSurfaceMuted),
                                           tk::TextOptions{.wrap = true, .shrink = true});
  credit_box_ = Gtk::make_managed<tk::Surface>(text);
  credit_box_->setLook({.fill = fill, .corners = tk::Corners::all(12)});
  credit_box_->setPadding(tk::Insets::symmetric(10, 5));
  credit_box_->set_valign(Gtk::ALIGN_CENTER);
  // Keeps the show_all below from revealing a hidden credit. It also skips the text inside, which
  // is therefore shown by hand.
  credit_box_->set_no_show_all(true);
  text->show();
  pack_start(*button_, false, false);
  pack_start(*credit_box_, true, true);
  show_all();
  // Comes last because reorder_child needs both children packed; it restores the visibility and
  // order held before a rebuild.
  applyShown();
}

}  // namespace hv
