/*
 * Builds the wide map screen: a header across the top, then the alert list beside a column of map
 * and layer bar, with controls and cards floating over the map. The constructor sets up the
 * lasting frame, restyle() renews what depends on the palette, and sync() describes the complete
 * set of floating children from the current state. Since restyle() hands the stack an empty list,
 * the floating children need a following sync() to return.
 */
#include "app/screens/radar_map/desktop_layout.h"

#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "app/widgets/hv_rail.h"
#include "app/widgets/map/follow_location_button.h"
#include "app/widgets/map/zoom_buttons.h"
#include "app/widgets/shell_chrome.h"
#include "toolkit/kit/semantics.h"

namespace hv {

// Wraps a child in a bordered, rounded panel and clips it so that its content follows the corners.
// The colours are taken when the panel is made, so a palette change needs a new panel.
tk::Surface* classicPanel(Gtk::Widget* child, double radius, bool shadow) {
  auto* s = Gtk::make_managed<tk::Surface>(child);
  tk::SurfaceLook look{.fill = HvColors::panel(), .border = HvColors::border(), .borderWidth = 1,
                       .corners = tk::Corners::all(radius)};
  if (shadow) look.shadows = HvShadow::lg();
  s->setLook(look, false);
  s->setClipChild(true);
  return s;
}

DesktopLayout::DesktopLayout(const MapLayoutInputs& in, const MapLayoutParts& parts) : MapLayoutBase(in, parts) {
  tk::setKey(*this, "classic-map/desktop");
  stack_ = Gtk::make_managed<KeyedStack>(&mapCanvas(camera_));
  tk::setKey(*stack_, "classic-map/stack");
  headerSlot_ = tk::column(0);
  pack_start(*headerSlot_, false, false);
  auto* row = tk::row(0);
  MapSlotArgs a = slotArgs();
  auto* panelContent = tk::column(0);
  // An unfilled slot yields null; the panel then stays in place, empty, at its full width.
  if (auto* list = fillSlot(parts_.slots.consoleList, a)) panelContent->pack_start(*list, true, true);
  auto* panel = Gtk::make_managed<tk::Surface>(panelContent);
  listPanel_ = panel;
  // Exactly 340 wide: a wider row or footer wraps inside it, and the badges that stretch across
  // it do not make it take a share of the map column's room.
  panel->setFixedWidth(340);
  panel->set_hexpand(false);
  // Painted over the content, on the last pixel column: x = 339 for a width of 340. The colour is
  // read at each paint.
  panel->setPaintOver([](cairo_t* cr, double w, double h) {
    // The right border, along the map.
    tk::fillRounded(cr, w - 1, 0, 1, h, {}, HvColors::border());
  });
  tk::setKey(*panel, "classic-map/list-panel");
  row->pack_start(*panel, false, false);
  auto* mapColumn = tk::column(0);
  mapColumn->pack_start(*stack_, true, true);
  // The bar is packed below the stack, not over it, so it takes height from the map and covers
  // none of it.
  if (auto* bar = fillSlot(parts_.slots.layerBar, a)) mapColumn->pack_start(*bar, false, false);
  row->pack_start(*mapColumn, true, true);
  pack_start(*row, true, true);
  // Must stay last, because it uses listPanel_, headerSlot_ and stack_, which are set above.
  restyle();
}

Gtk::Widget* DesktopLayout::header() {
  auto* r = tk::row(0);
  r->set_margin_start(14), r->set_margin_end(14);
  auto* logo = shellLogoOfWidth(112, HvColors::palette().isDark());
  logo->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*logo, false, false);
  // This empty expanding box takes the spare width and pushes all that follows to the right edge.
  r->pack_start(*Gtk::make_managed<Gtk::Box>(), true, true);
  MapSlotArgs a = slotArgs();
  if (auto* chase = fillSlot(parts_.slots.chaseButton, a)) {
    chase->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*chase, false, false);
    // The gap is added only together with its button, so an unfilled slot leaves no hole in the
    // row.
    r->pack_start(*tk::gap(10, 0), false, false);
  }
  if (auto* count = fillSlot(parts_.slots.countChip, a)) {
    count->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*count, false, false);
    r->pack_start(*tk::gap(6, 0), false, false);
  }
  auto* bar = Gtk::make_managed<tk::Surface>(r);
  bar->setFixedHeight(52);
  bar->setPaintOver([](cairo_t* cr, double w, double h) {
    // The bottom border.
    tk::fillRounded(cr, 0, h - 1, w, 1, {}, HvColors::border());
  });
  bar->setLook({.fill = HvColors::panel()}, false);
  tk::setKey(*bar, "classic-map/header");
  // The toggle reads the settings scope, found once the header hangs in the tree.
  r->signal_hierarchy_changed().connect([r](Gtk::Widget*) {
    // This handler can run many times. GTK returns the topmost ancestor even when it is no window,
    // hence the second test; the key lookup keeps a later move from adding a second toggle.
    if (!r->get_toplevel() || !r->get_toplevel()->get_is_toplevel() || tk::findByKey(*r, "classic-map/theme")) return;
    if (auto* toggle = hvThemeToggle(*r)) {
      tk::setKey(*toggle, "classic-map/theme");
      toggle->set_valign(Gtk::ALIGN_CENTER);
      r->pack_start(*toggle, false, false);
      toggle->show_all();
    }
  });
  return bar;
}

void DesktopLayout::restyle() {
  listPanel_->setLook({.fill = HvColors::panel()}, false);
  for (auto* c : headerSlot_->get_children()) headerSlot_->remove(*c), delete c;
  // The header is built again, not recoloured, because its logo and fill are chosen from the
  // palette at build time.
  headerSlot_->pack_start(*header(), false, false);
  headerSlot_->show_all();
  // Emptying the stack keeps children made with the old colours from being carried over by key
  // into the next sync().
  stack_->sync({});
}

void DesktopLayout::sync() {
  // The fit's right inset keeps a fitted alert clear of the 380-px detail panel.
  giveMap({.openingInsets = {48, 48, 48, 96}, .fitInsets = {60, 60, 436, 60}, .hoverEnabled = !hvTouch()},
          std::nullopt);
  std::vector<Placed> out;
  MapSlotArgs base = slotArgs();
  const double side = hvTouch() ? 48 : 34;
  out.push_back({"zoom", {.left = 14.0, .bottom = 14.0}, [this] {
                   return hvTouch() ? mapZoomButtons(camera_, 48.0) : mapZoomButtons(camera_);
                 }});
  // The button exists only when there is a follow object. Its callback keeps a plain pointer to
  // the console, which must therefore outlive the button.
  if (follow_) {
    out.push_back({"follow", {.left = 14.0, .top = 14.0}, [this, side] {
                     return Gtk::make_managed<FollowLocationButton>(*follow_, side,
                                                                    [c = &console_] { c->openReceiverSettings(); });
                   }});
  }
  for (auto& c : selectionCards(console_, parts_.slots, base,
                                {.left = 14, .top = 14, .right = 14, .bottom = 14, .width = 314.0, .coupletWidth = 340.0}))
    out.push_back(std::move(c));
  // The panel's left edge lies 380 + 16 = 396 from the right side of the map, so the fit inset of
  // 436 leaves 40 to spare. Change these numbers together.
  addAlertDetail(out, {.top = 16.0, .right = 16.0, .bottom = 16.0, .width = 380.0}, [](Gtk::Widget* content) {
    auto* panel = classicPanel(content, 8, true);
    tk::setKey(*panel, "classic-map/cap-panel");
    return panel;
  }, false);
  addPicker(out);
  // The list is the whole wanted set, not a change to the last one, so anything that should stay
  // on the map has to be added again on each call.
  stack_->sync(out);
}

}  // namespace hv
