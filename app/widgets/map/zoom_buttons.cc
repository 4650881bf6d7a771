/*
 * Builds the zoom-in and zoom-out controls of both looks and applies their steps to the map's
 * camera. A tap runs zoomMapBy, which clamps the target zoom and moves the camera only when the
 * result differs from the current zoom. No zoom is remembered here: each tap reads the camera
 * afresh. The buttons hold the map by reference, so the map must outlive them.
 */
#include "app/widgets/map/zoom_buttons.h"

#include <algorithm>

#include "app/models/icon_glyphs.h"
#include "app/theme/hv_theme.h"
#include "app/theme/palette.h"
#include "app/widgets/shell_chrome.h"
#include "toolkit/map/map_view.h"

namespace hv {

namespace {
constexpr unsigned kPlus = glyph::plus, kMinus = glyph::minus;
constexpr double kMinZoom = 2, kMaxZoom = 19;
}  // namespace

bool zoomMapBy(tk::map::MapView& map, double step) {
  const auto& cam = map.camera();
  // At zoom 18.5 a step of +1 clamps to 19, so the camera moves by half a step. At 19 the same
  // step clamps back to 19, the comparison below finds no change and the camera is left alone.
  const double next = std::clamp(cam.zoom + step, kMinZoom, kMaxZoom);
  if (next == cam.zoom) return false;
  map.moveTo(cam.center, next);
  return true;
}

Gtk::Widget* mapZoomButtons(tk::map::MapView& map, std::optional<double> side) {
  const double w = side.value_or(34), h = side.value_or(32), icon = side ? 18 : 14;
  auto* col = tk::column(0);
  auto button = [&](unsigned glyph, const char* label, double step) {
    auto* g = Gtk::make_managed<tk::IconGlyph>(glyph, icon, HvColors::neutral200());
    auto* b = Gtk::make_managed<tk::Surface>(g);
    b->setFixedWidth(w);
    b->setFixedHeight(h);
    b->setLook({.hoverTint = HvColors::text().withOpacity(0.08)});
    // The step is captured by value because the tap comes long after this function has returned;
    // only the map is held by reference.
    b->setOnTap([&map, step] { zoomMapBy(map, step); });
    hvTooltip(*b, label);
    tk::setSemantics(*b, {.key = std::string("zoom/") + (step > 0 ? "in" : "out"), .label = label,
                          .role = tk::Role::button});
    return b;
  };
  col->pack_start(*button(kPlus, "Zoom in", +1), false, false);
  const Color rule = HvColors::neutral800();
  col->pack_start(*Gtk::make_managed<tk::Painted>(tk::Size{int(w), 1}, [rule](cairo_t* cr, double pw, double ph) {
    tk::fillRounded(cr, 0, 0, pw, ph, {}, rule);
  }),
                  false, false);
  col->pack_start(*button(kMinus, "Zoom out", -1), false, false);
  auto* box = Gtk::make_managed<tk::Surface>(col);
  box->setLook({.fill = HvColors::controlFill(), .border = HvColors::neutral800(), .borderWidth = 1,
                .corners = tk::Corners::all(8)});
  // The buttons are square, so without the clip their hover tint would paint over the box's
  // rounded corners.
  box->setClipChild(true);
  box->set_halign(Gtk::ALIGN_START);
  box->set_valign(Gtk::ALIGN_START);
  return box;
}

Gtk::Widget* shellZoomButtons(const RefreshPalette& p, tk::map::MapView& map) {
  auto* col = tk::column(0);
  auto button = [&](unsigned glyph, const char* label, double step) {
    auto* g = Gtk::make_managed<tk::IconGlyph>(glyph, 20, p.onSurface, 48);
    auto* b = Gtk::make_managed<tk::Surface>(g);
    b->setFixedWidth(48);
    b->setFixedHeight(48);
    b->setOnTap([&map, step] { zoomMapBy(map, step); });
    // Shown on hover but not read out: the button's own name says the same.
    b->set_tooltip_text(label);
    tk::setSemantics(*b, {.key = std::string("shell-zoom/") + (step > 0 ? "in" : "out"), .label = label,
                          .role = tk::Role::button});
    return b;
  };
  col->pack_start(*button(kPlus, "Zoom in", +1), false, false);
  // The colour is copied into the painter, which runs on later draws when the palette reference
  // may no longer be valid.
  auto* rule = Gtk::make_managed<tk::Painted>(tk::Size{28, 1}, [c = p.outline](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, {}, c);
  });
  rule->set_halign(Gtk::ALIGN_CENTER);
  col->pack_start(*rule, false, false);
  col->pack_start(*button(kMinus, "Zoom out", -1), false, false);
  auto* s = shellSurface(p, col, 24, tk::Insets{}, std::nullopt, map.widget());
  s->set_halign(Gtk::ALIGN_START);
  s->set_valign(Gtk::ALIGN_START);
  return s;
}

}  // namespace hv
