/*
 * Lays out the classic map for narrow windows as a keyed stack over the camera's canvas, with the
 * layer bar packed below it. sync() does the main work: it gives the current heights to the sheet
 * state, tells the map how much of its edges is covered, then hands the stack the full list of
 * placed elements. Taps and drags on the sheet's head change sheet_ and call update() to have the
 * elements placed again. Outside sync(), motion_ moves the sheet by repositioning the element
 * named by sheetKey_.
 */
#include "app/screens/radar_map/phone_layout.h"

#include <gtkmm/layout.h>

#include "app/models/icon_glyphs.h"
#include "app/screens/radar_map/desktop_layout.h"
#include "app/screens/radar_map/sheet_head.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "app/widgets/hv_rail.h"
#include "app/widgets/map/follow_location_button.h"
#include "app/widgets/map/hv_controls.h"
#include "toolkit/kit/text_scale.h"
#include "app/widgets/map/zoom_buttons.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {
constexpr unsigned kListIcon = glyph::menu;
constexpr double kSheetRadius = 14;

// The ground of the phone's sheets: the classic surface with top corners rounded, a rule along
// its top edge and the sheet shadow; the content clipped to it.
tk::Surface* sheetGround(Gtk::Widget* child, std::string key) {
  auto* ground = Gtk::make_managed<tk::Surface>(child);
  ground->setLook({.fill = HvColors::surface(), .corners = tk::Corners{kSheetRadius, kSheetRadius, 0, 0},
                   .shadows = HvShadow::sheet()},
                  false);
  // cairo_arc joins a new arc to the current point with a straight line, so these two corner arcs
  // also draw the top edge. The radius is 13.5 and not 14, which puts the middle of the 1 px line
  // half a pixel inside the edge and keeps it sharp.
  ground->setPaintOver([](cairo_t* cr, double w, double) {
    const double r = kSheetRadius - 0.5;
    cairo_new_path(cr);
    cairo_arc(cr, kSheetRadius, kSheetRadius, r, M_PI, 1.5 * M_PI);
    cairo_arc(cr, w - kSheetRadius, kSheetRadius, r, 1.5 * M_PI, 2 * M_PI);
    tk::setColor(cr, HvColors::border());
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  });
  // Without the clip the child's square corners would show outside the rounded ones.
  ground->setClipChild(true);
  tk::setKey(*ground, std::move(key));
  return ground;
}

}  // namespace

// motion_ is constructed before the body makes stack_, hence the null check in its callback. The
// callback changes the sheet's height alone and leaves the other elements where the last sync()
// put them.
PhoneLayout::PhoneLayout(const MapLayoutInputs& in, const MapLayoutParts& parts)
    : MapLayoutBase(in, parts), motion_([this](double h) {
        if (stack_) stack_->reposition(sheetKey_, {.left = 0.0, .right = 0.0, .bottom = 0.0, .height = h});
      }) {
  tk::setKey(*this, "classic-map/phone");
  stack_ = Gtk::make_managed<KeyedStack>(&mapCanvas(camera_));
  tk::setKey(*stack_, "classic-map/stack");
  pack_start(*stack_, true, true);
  // Packed beside the stack and not into it, so the height measured for the map leaves the bar
  // out.
  if (auto* bar = fillSlot(parts_.slots.layerBar, slotArgs())) pack_start(*bar, false, false);
}

Gtk::Widget* PhoneLayout::header() {
  auto* r = tk::row(0);
  auto* menu = hvIconButton(kListIcon, [this] {
    if (openDrawer_) openDrawer_();
  }, "Menu", HvControlState::none, 36, 18);
  tk::setKey(*menu, "classic-map/menu");
  r->pack_start(*menu, false, false);
  r->pack_start(*tk::gap(8, 0), false, false);
  MapSlotArgs a = slotArgs();
  if (auto* chase = fillSlot(parts_.slots.chaseButton, a)) r->pack_start(*chase, false, false);
  // An empty expanding box takes the spare width and pushes the count, toggle and account button
  // to the right.
  r->pack_start(*Gtk::make_managed<Gtk::Box>(), true, true);
  if (auto* count = fillSlot(parts_.slots.countChip, a)) {
    r->pack_start(*count, false, false);
    r->pack_start(*tk::gap(2, 0), false, false);
  }
  // Holds the place of the theme toggle before the account button, since the toggle can be made
  // only once the header hangs in a window.
  auto* end = tk::row(0);
  r->pack_start(*end, false, false);
  if (auto* account = fillSlot(parts_.slots.accountButton, a)) r->pack_start(*account, false, false);
  end->signal_hierarchy_changed().connect([end](Gtk::Widget*) {
    // The signal also comes when the header leaves its window or moves to another one. The
    // toplevel test skips the first case, and the test for children prevents a second toggle.
    if (!end->get_toplevel() || !end->get_toplevel()->get_is_toplevel() || !end->get_children().empty()) return;
    if (auto* toggle = hvThemeToggle(*end)) {
      end->pack_start(*toggle, false, false);
      toggle->show_all();
    }
  });
  tk::setKey(*r, "classic-map/header");
  return r;
}

// Builds the sheet once for the height of its top stop. Moving between stops then changes the
// height of the frame around it, not the layout of the list.
Gtk::Widget* PhoneLayout::listSheet(double topStop) {
  auto* col = tk::column(0);
  auto* handle = tk::row(10);
  auto* grab = Gtk::make_managed<tk::Painted>(tk::Size{28, 4}, [](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, tk::Corners::stadium(), HvColors::neutral500());
  });
  grab->set_valign(Gtk::ALIGN_CENTER);
  handle->set_margin_start(14);
  handle->pack_start(*grab, false, false);
  auto* title = Gtk::make_managed<tk::Text>("Alerts and storm cells", HvText::body());
  title->set_valign(Gtk::ALIGN_CENTER);
  handle->pack_start(*title, false, false);
  auto* head = Gtk::make_managed<SheetHead>(
      *handle, SheetHead::Actions{.tap = [this] {
                                    sheet_.tap();
                                    update();
                                  },
                                  .dragStart = [this] { sheet_.dragStart(); },
                                  .dragUpdate = [this](double dy) {
                                    sheet_.dragUpdate(dy);
                                    update();
                                  },
                                  .dragEnd = [this] {
                                    sheet_.dragEnd();
                                    update();
                                  }});
  // The head is as tall as the lowest stop, so a collapsed sheet shows exactly its head and
  // nothing of the list.
  head->set_size_request(-1, int(sheet_.stops().front()));
  // Recorded here so that the check at the end of sync() does not tell the head the same state
  // again.
  headExpanded_ = sheet_.index() > 0;
  tk::setSemantics(*head, {.key = "phone/list-head", .label = "Alerts and storm cells", .role = tk::Role::button,
                           .expanded = headExpanded_});
  col->pack_start(*head, false, false);
  MapSlotArgs a = slotArgs();
  a.raise = [this] {
    sheet_.raiseFull();
    update();
  };
  // A storm drops the sheet out of the way of its card; a place leaves the sheet where it is.
  a.stormPicked = [this] {
    sheet_.collapse();
    update();
  };
  if (auto* list = fillSlot(parts_.slots.consoleList, a)) col->pack_start(*list, true, true);
  // Laid out at the top stop's height and anchored at its top.
  auto* holder = Gtk::make_managed<Gtk::Layout>();
  // Gtk::Layout gives a child the size it asks for whatever its own height is, so a lower sheet
  // cuts the list off at the bottom instead of squeezing it.
  col->set_size_request(int(W_), int(topStop));
  holder->put(*col, 0, 0);
  return sheetGround(holder, "phone/list-sheet");
}

void PhoneLayout::sync() {
  const double T = 0;
  const double h = H_;  // the map area: the layer bar is below the stack
  // H counts the layer bar as well, h does not. Before the first allocation there is no total
  // height yet and h stands in for it.
  const double H = get_allocated_height() > 0 ? get_allocated_height() : h;
  const double c = collapsedSheetHeight(scale_.value_or(tk::textScale()));
  // The stops must be set first: the sheet's height, first and top below are all read from them.
  sheet_.setStops(sheetStops(h, c, H));
  const bool detailOpen = console_.detailOpen() && console_.selectedAlert();
  sheet_.showAlert(detailOpen ? std::optional<std::string>(std::to_string(console_.selectedAlert()->id)) : std::nullopt);
  const double first = sheet_.stops().front(), top = sheet_.stops().back();
  const double e = classicDetailHeight(H, h);
  const double sheetH = motion_.to(*stack_, sheet_.height(), sheet_.dragging());
  // What covers the bottom of the map: the alert's sheet when one is open, else the list sheet.
  // The cards and the picker are kept above it.
  const double b = detailOpen ? e : sheetH;
  MapSlotArgs base = slotArgs();
  // The opening view reckons with the lowest stop, a fit with the height of the alert's sheet,
  // whether or not that sheet is open now.
  giveMap({.openingInsets = {24, T + 80, 24, first + 24}, .fitInsets = {24, T + 12, 24, e + 12}, .hoverEnabled = false},
          std::nullopt);

  std::vector<Placed> out;
  out.push_back({"fade", {.left = 0.0, .top = 0.0, .right = 0.0, .height = 64 + T},
                 [] {
                   return Gtk::make_managed<tk::Painted>(tk::Size{0, 0}, [](cairo_t* cr, double w, double hh) {
                     const Color bg = HvColors::bg();
                     cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, hh);
                     auto stop = [&](double at, double alpha) {
                       cairo_pattern_add_color_stop_rgba(g, at, bg.r() / 255.0, bg.g() / 255.0, bg.b() / 255.0, alpha);
                     };
                     // At the default height of 64 the fade falls from 0.92 to 0.55 at about 40
                     // px, then to nothing at the bottom edge.
                     stop(0, 0.92), stop(0.62, 0.55), stop(1, 0);
                     cairo_rectangle(cr, 0, 0, w, hh);
                     cairo_set_source(cr, g);
                     cairo_fill(cr);
                     cairo_pattern_destroy(g);
                   });
                 },
                 nullptr, true});
  out.push_back({"header", {.left = 10.0, .top = T + 8, .right = 10.0}, [this] { return header(); }});
  if (follow_) {
    out.push_back({"follow", {.left = 10.0, .top = T + 60}, [this] {
                     return Gtk::make_managed<FollowLocationButton>(*follow_, 38,
                                                                    [c = &console_] { c->openReceiverSettings(); });
                   }});
  }
  // Measured from the lowest stop and not from the current height, so the buttons stay put while
  // the sheet moves.
  out.push_back({"zoom", {.left = 11.0, .bottom = first + 16}, [this] { return mapZoomButtons(camera_); }});
  // The storm popup keeps 10 px from the sides; the others span 12 px in.
  for (auto& card : selectionCards(console_, parts_.slots, base,
                                   {.left = 12, .top = T + 60, .right = 12, .bottom = b + 12,
                                    .stormRoom = tk::Insets{10, T + 60, 10, b + 12}}))
    out.push_back(std::move(card));
  // Made again only when the height it is laid out at changes.
  sheetKey_ = "list-sheet/" + std::to_string(int(top)) + "/" + std::to_string(int(W_));
  // The key holds the whole-pixel top stop and width, such as list-sheet/600/390. Both are baked
  // into the content by listSheet(), so a change of either needs a new element, while a mere move
  // of the sheet keeps the list.
  out.push_back({sheetKey_,
                 {.left = 0.0, .right = 0.0, .bottom = 0.0, .height = sheetH}, [this, top] { return listSheet(top); }});
  addAlertDetail(out, {.left = 0.0, .right = 0.0, .bottom = 0.0, .height = e},
                 [](Gtk::Widget* content) { return sheetGround(content, "phone/cap-sheet"); }, true);
  // Clear of the header and the follow button above, and of the sheet that covers the bottom.
  addPicker(out, {.top = T + 60, .bottom = b});
  stack_->sync(out);
  // The sheet is made again only for a new size: its head is told when it opens or closes.
  if (headExpanded_ != (sheet_.index() > 0)) {
    // Runs after the stack's sync so that a head made there is found. If there is no head yet,
    // headExpanded_ keeps its old value and the next sync() tries again.
    if (auto* head = tk::findByKey(*stack_, "phone/list-head")) {
      headExpanded_ = sheet_.index() > 0;
      tk::setSemantics(*head, {.key = "phone/list-head", .label = "Alerts and storm cells", .role = tk::Role::button,
                               .expanded = headExpanded_});
    }
  }
}

}  // namespace hv
