/*
 * Draws the state of a menu drag above the map and supplies the controls for arranging mode. The
 * overlay listens to the arranger and, on every notice, repaints the remove band, compares the
 * wanted pill and tile with the ones it last built, and replaces only those that differ. The
 * floating tile's position is then set through its margins. The arrangement object at the end
 * wraps the arranger in callbacks, through which a hosting layout binds its area and obtains the
 * overlay and the edit strip.
 */
#include "app/screens/radar_map/menu_bar/menu_drag_overlay.h"

#include <map>

#include "app/refresh/controls.h"
#include "app/screens/radar_map/menu_bar/menu_entries.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_chrome.h"
#include "app/widgets/shell_icon.h"

namespace hv {

namespace {

// Fixed keys are looked up first, then the layer table; a key that neither knows gets the layers
// icon, so the ghost has a glyph whatever the key.
Gtk::Widget* ghostGlyph(std::string_view key, const MenuLayerTable* layers, Color c) {
  static const std::map<std::string_view, ShellIcon> shortcuts{
      {"layers", ShellIcon::layers}, {"forecast", ShellIcon::forecast}, {"conditions", ShellIcon::thermometer},
      {"follow", ShellIcon::follow}, {"chase", ShellIcon::chase},       {"report", ShellIcon::report},
      {"radar", ShellIcon::radar}};
  if (auto it = shortcuts.find(key); it != shortcuts.end()) return shellGlyph(it->second, 22, c);
  if (layers && layers->find)
    if (auto l = layers->find(key)) return barGlyphIcon(l->glyph, 22, c);
  return shellGlyph(ShellIcon::layers, 22, c);
}

}  // namespace

MenuDragOverlay::MenuDragOverlay(MenuArranger& arranger) : arranger_(arranger) {
  // The band is the overlay's main child, and the pill and the floating tile are laid over it.
  band_ = Gtk::make_managed<tk::Painted>(tk::Size{0, 0}, nullptr);
  add(*band_);
  set_can_focus(false);
  // Shown only during a drag: a parent's show_all must not bring it up.
  set_no_show_all(true);
  tk::setKey(*this, "menu-drag");
  sub_ = arranger_.listen([this] { refresh(); });
  followRefreshTheme(*this, themeWatch_, [this] {
    // Forgetting what was last built makes the refresh below rebuild the pill and tile of a
    // running drag in the new theme's colours; otherwise the unchanged text and key would keep the
    // old ones.
    pillState_.clear(), floatingKey_.clear();
    refresh();
  });
}

void MenuDragOverlay::refresh() {
  const auto& drag = arranger_.drag();
  // A row dragged from the layers panel has nothing to remove from the bar, so it gets neither
  // shading nor pill.
  const bool band = drag && !drag->fromLayers;
  const RefreshPalette& p = RefreshTheme::of(*this);
  const double depth = arranger_.removeDepth;
  const bool bottom = arranger_.removeAtBottom;
  // The band: shaded from the edge inward.
  band_->setPaint(!band ? tk::Painted::PaintFn{} : [depth, bottom](cairo_t* cr, double w, double h) {
    // The gradient runs from the outer edge to the band's inner edge: with a height of 800 and a
    // depth of 120, a bottom band goes from 800 up to 680, fading to fully clear there.
    const double y0 = bottom ? h : 0, y1 = bottom ? h - depth : depth;
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(g, 0, 0x0C / 255.0, 0x14 / 255.0, 0x22 / 255.0, 0x8C / 255.0);
    cairo_pattern_add_color_stop_rgba(g, 1, 0x0C / 255.0, 0x14 / 255.0, 0x22 / 255.0, 0);
    cairo_set_source(cr, g);
    cairo_rectangle(cr, 0, bottom ? h - depth : 0, w, depth);
    cairo_fill(cr);
    // The context holds its own reference to the source, so this only gives up the one from the
    // create call.
    cairo_pattern_destroy(g);
  });

  const std::string text = band ? menuDragPillText(*drag) : "";
  // The mark keeps the removal look apart from the plain one. Without a band the state is empty,
  // which takes an existing pill down and builds none.
  const std::string state = band ? text + (drag->willRemove() ? "!" : "") : "";
  if (state != pillState_) {
    pillState_ = state;
    pillText_ = text;
    // The old pill leaves the overlay before it is deleted, and the pointer is cleared because no
    // new pill follows once the band is gone.
    if (pill_) Gtk::Container::remove(*pill_), delete pill_, pill_ = nullptr;
    if (band) {
      const bool will = drag->willRemove();
      const Color fill = will ? p.surface : Color(0xB80C1422);
      const Color ink = will ? p.onSurface : Color(0xFFFFFFFF);
      auto* r = tk::row(10);
      auto* glyph = shellGlyph(drag->removable() ? ShellIcon::trash : ShellIcon::lock, 22, ink, 2.0);
      glyph->set_valign(Gtk::ALIGN_CENTER);
      r->pack_start(*glyph, false, false);
      auto* t = Gtk::make_managed<tk::Text>(text, refreshSans(15, 600, 1.2, ink));
      t->set_valign(Gtk::ALIGN_CENTER);
      r->pack_start(*t, false, false);
      auto* pill = Gtk::make_managed<tk::Surface>(r);
      pill->setLook({.fill = fill, .corners = tk::Corners::all(24), .shadows = p.buttonShadow()}, false);
      pill->setPadding({.left = 16, .top = 10, .right = 22, .bottom = 10});
      pill->setMinSize(0, 48);
      pill->set_halign(Gtk::ALIGN_CENTER);
      pill->set_valign(bottom ? Gtk::ALIGN_END : Gtk::ALIGN_START);
      // Leaves 14 px between a 48 px high pill and the band's inner edge: a depth of 120 gives an
      // inset of 58, so the pill spans 58 to 106. Depths under 62 put it right at the edge.
      const int inset = std::max(0, int(depth) - 14 - 48);
      (bottom ? pill->property_margin_bottom() : pill->property_margin_top()) = inset;
      tk::setSemantics(*pill, {.key = "menu-drag/pill", .label = text, .role = tk::Role::liveRegion});
      pill_ = pill;
      add_overlay(*pill_);
      set_overlay_pass_through(*pill_, true);
      pill_->show_all();
    }
  }

  // No drag reads as an empty key, so the end of a drag counts as a change of key and removes the
  // tile.
  const std::string key = drag ? drag->key : "";
  if (key != floatingKey_) {
    floatingKey_ = key;
    if (floating_) Gtk::Container::remove(*floating_), delete floating_, floating_ = nullptr;
    if (drag) {
      // The glyph callback keeps this table pointer, so the table has to outlive the tile.
      const MenuLayerTable* layers = arranger_.layers();
      auto* tile = shellMenuTile(p, {.label = menuLabel(key, layers),
                                     .glyph = [key, layers](Color c) { return ghostGlyph(key, layers, c); },
                                     .width = 58});
      auto* box = Gtk::make_managed<tk::Surface>(tile);
      box->setLook({.fill = p.surface, .corners = tk::Corners::all(20), .shadows = p.buttonShadow()}, false);
      box->set_halign(Gtk::ALIGN_START), box->set_valign(Gtk::ALIGN_START);
      // Lifted off the bar: larger than the tiles left on it.
      box->setScale(1.14);
      tk::setKey(*box, "menu-drag/tile");
      floating_ = box;
      add_overlay(*floating_);
      set_overlay_pass_through(*floating_, true);
      floating_->show_all();
    }
  }
  // Hidden between drags, so it never stands between the pointer and the map.
  set_visible(drag.has_value());
  // The overlay is closed to show_all, so its band has to be shown by hand.
  band_->set_visible(drag.has_value());
  if (floating_ && drag) {
    // Half of the 58 px tile width centres it on the pointer, and 34 px lifts its top above it: a
    // pointer at (100, 200) gives margins 71 and 166. Margins can't be negative, so near the start
    // and top edges the tile stops at 0.
    floating_->set_margin_start(std::max(0, int(drag->position.x - 29)));
    floating_->set_margin_top(std::max(0, int(drag->position.y - 34)));
  }
}

Gtk::Widget* menuEditStrip(const RefreshPalette& p, std::function<void()> onReset, std::function<void()> onDone,
                           const std::string& hint, GtkWidget* behind) {
  auto* r = tk::row(8);
  auto* texts = tk::column(2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(*Gtk::make_managed<tk::Text>("Drag to reorder.", refreshSans(14, 600, 1.3, p.onSurface)), false,
                    false);
  texts->pack_start(*Gtk::make_managed<tk::Text>(hint, refreshSans(13, 400, 1.3, p.onSurfaceMuted)), false, false);
  // The texts take the spare width, which pushes both buttons to the end of the strip.
  r->pack_start(*texts, true, true);
  auto* reset = refreshButton(p, {.label = "Reset", .onPressed = std::move(onReset),
                                  .variant = RefreshButtonVariant::secondary, .size = RefreshButtonSize::small,
                                  .semanticsLabel = "Reset menu to default", .key = "menu-edit/reset"});
  auto* done = refreshButton(p, {.label = "Done", .onPressed = std::move(onDone),
                                 .variant = RefreshButtonVariant::primary, .size = RefreshButtonSize::small,
                                 .semanticsLabel = "Done arranging", .key = "menu-edit/done"});
  reset->set_valign(Gtk::ALIGN_CENTER), done->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*reset, false, false);
  r->pack_start(*done, false, false);
  auto* strip = shellSurface(p, r, 28, {.left = 20, .top = 6, .right = 8, .bottom = 6}, std::nullopt, behind);
  strip->setMinSize(0, 44);
  tk::setKey(*strip, "menu-edit");
  return strip;
}

// Each callback holds a plain pointer to the arranger, which must therefore outlive the
// arrangement and the widgets made from it.
MapArrangement mapArrangementOf(MenuArranger& arranger) {
  MenuArranger* a = &arranger;
  return MapArrangement{
      .arranging = [a] { return a->arranging(); },
      .drag =
          [a] {
            const auto& d = a->drag();
            return !d ? MapMenuDrag::none : d->fromLayers ? MapMenuDrag::fromLayers : MapMenuDrag::fromBar;
          },
      .listen = [a](std::function<void()> fn) { return a->listen(std::move(fn)); },
      .bindArea =
          [a](Gtk::Widget* area, double depth, bool atBottom) {
            // These settings notify nobody: an overlay picks up a new depth or edge at its next
            // refresh.
            a->setArea(area);
            a->removeDepth = depth;
            a->removeAtBottom = atBottom;
          },
      .bindLayout =
          [a](std::function<void(const std::string&)> toast, std::function<void()> placed) {
            // Binding replaces the earlier callbacks, so only the layout bound last hears of
            // toasts and placed layers.
            a->toast = std::move(toast);
            a->onLayerPlaced = std::move(placed);
          },
      .dragOverlay = [a]() -> Gtk::Widget* { return Gtk::make_managed<MenuDragOverlay>(*a); },
      .editStrip = [a](const RefreshPalette& p, GtkWidget* behind) -> Gtk::Widget* {
        // Reset acts on the menu and leaves arranging mode on; Done only ends the mode, as each
        // drop has already been saved.
        return menuEditStrip(p, [a] { a->menu().reset(); }, [a] { a->setEditing(false); }, "Drag up to remove.",
                             behind);
      }};
}

}  // namespace hv
