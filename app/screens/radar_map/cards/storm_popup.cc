/*
 * Lays out a storm card and its arrow over a map. A resize, a map event, a new cell, a new map or
 * changed insets end in relayout(), which works from the area saved at the last allocation and
 * allocates both children itself. In the classic look popupAnchor() turns the cell's box into
 * screen pixels and placePopup() picks the card's corner and the arrow's tip, kept in placement_
 * for paintArrow(). Otherwise dockedCard() places the card and placement_ stays empty.
 */
#include "app/screens/radar_map/cards/storm_popup.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/theme/palette.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/semantics.h"

namespace hv {

// With a 400 × 600 view at 0,0, h 200 and an anchor from y 150 to 190, roomAbove is 142 and
// roomBelow 402, so the card goes below with top 198 and tipY 190.
PopupPlacement placePopup(const PopupRect& view, double w, double h, const PopupRect& anchor) {
  const double clipL = std::max(anchor.left, view.left), clipT = std::max(anchor.top, view.top);
  const double clipR = std::min(anchor.right(), view.right()), clipB = std::min(anchor.bottom(), view.bottom());
  const bool visible = clipR - clipL >= 0 && clipB - clipT >= 0;
  // The centre of the part in view, so the arrow points at something visible; a cell wholly
  // outside keeps its own centre.
  const double cx = visible ? (clipL + clipR) / 2 : (anchor.left + anchor.right()) / 2;
  const double roomAbove = anchor.top - kPopupGap - view.top;
  const double roomBelow = view.bottom() - anchor.bottom() - kPopupGap;
  const bool below = h > roomAbove && (h <= roomBelow || roomBelow > roomAbove);
  double top = below ? anchor.bottom() + kPopupGap : anchor.top - kPopupGap - h;
  bool arrowShown = true;
  // A cell out of view is not clamped, so its card leaves with it.
  if (visible && h > roomAbove && h > roomBelow) {
    // std::clamp needs low ≤ high, hence the test; a card too tall starts at the view's top.
    const double clamped = h < view.height ? std::clamp(top, view.top, view.bottom() - h) : view.top;
    arrowShown = clamped == top;
    top = clamped;
  }
  double left = w < view.width ? std::clamp(cx - w / 2, view.left, view.right() - w) : view.left;
  const double c = std::min(w / 2, 16.0);
  // Runs last and wins over the view: with w 300, cx 5 and view.left 0, left goes from 0 to -11,
  // which keeps the tip 16 px inside the card.
  left = std::clamp(left, cx - w + c, cx - c);
  return {.left = left,
          .top = top,
          .below = below,
          .tipX = cx,
          .tipY = below ? top - kPopupGap : top + h + kPopupGap,
          .arrowShown = arrowShown};
}

PopupOutline popupOutline(const HvStormCell& cell) {
  if (cell.outline.empty()) {
    const double x = tk::map::worldX(cell.position.longitude, 0), y = tk::map::worldY(cell.position.latitude, 0);
    return {x, y, x, y};
  }
  // The empty case has returned, so the first point replaces all four infinities.
  PopupOutline o{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const auto& pt : cell.outline) {
    const double x = tk::map::worldX(pt.longitude, 0), y = tk::map::worldY(pt.latitude, 0);
    o.minX = std::min(o.minX, x), o.maxX = std::max(o.maxX, x), o.minY = std::min(o.minY, y), o.maxY = std::max(o.maxY, y);
  }
  return o;
}

// At zoom 3 the scale is 8: minX 100, maxX 101 and origin.x 700 give left 100 and width 8.
PopupRect popupAnchor(const tk::map::Camera& camera, const PopupOutline& o) {
  const double scale = std::exp2(camera.zoom);
  const auto origin = camera.origin();
  const double l = o.minX * scale - origin.x, t = o.minY * scale - origin.y;
  return {l, t, (o.maxX - o.minX) * scale, (o.maxY - o.minY) * scale};
}

PopupRect dockedCard(const PopupRect& room, double cardWidth, double cardHeight) {
  if (room.width >= 600) return {room.right() - cardWidth, room.bottom() - cardHeight, cardWidth, cardHeight};
  return {room.left, room.bottom() - cardHeight, room.width, cardHeight};
}

StormPopup::StormPopup(tk::map::MapView& map, HvStormCell cell, Gtk::Widget* card, tk::Insets insets)
    : Glib::ObjectBase("HvStormPopup"), map_(&map), cell_(std::move(cell)), outline_(popupOutline(cell_)), card_(card), insets_(insets) {
  set_has_window(false);
  set_redraw_on_allocate(false);
  tk::setKey(*this, "storm-popup");
  // The card in a surface of its own: drawn over the map as one piece.
  card_ = Gtk::make_managed<tk::Surface>(card);
  card_->set_parent(*this);
  arrow_ = Gtk::make_managed<tk::Painted>(tk::Size{0, 0}, [this](cairo_t* cr, double, double) { paintArrow(cr); });
  arrow_->set_parent(*this);
  subscribe();
}

StormPopup::~StormPopup() {
  // Unsubscribed first, so no map event lays out a half-dismantled popup.
  events_ = {};
  // Taken out, they would live on; the card's own close button may be what closes the popup.
  Gtk::Widget* card = card_;
  Gtk::Widget* arrow = arrow_;
  // on_remove() nulls card_ during remove(), so the local copy is what gets disposed of.
  if (card) remove(*card), tk::disposeLater(card);
  if (arrow) remove(*arrow), tk::disposeLater(arrow);
}

void StormPopup::subscribe() {
  events_ = map_->events.listen([this](const tk::map::MapEvent&) { relayout(); });
}

void StormPopup::setMap(tk::map::MapView& map) {
  // Set before subscribe(), which listens to whatever map_ points at.
  map_ = &map;
  subscribe();
  relayout();
}

void StormPopup::setCell(HvStormCell cell) {
  cell_ = std::move(cell);
  outline_ = popupOutline(cell_);
  relayout();
}

void StormPopup::setInsets(tk::Insets insets) {
  if (insets.left == insets_.left && insets.top == insets_.top && insets.right == insets_.right &&
      insets.bottom == insets_.bottom)
    return;
  insets_ = insets;
  relayout();
}

void StormPopup::on_size_allocate(Gtk::Allocation& a) {
  set_allocation(a);
  area_ = a;
  relayout();
}

void StormPopup::relayout() {
  // Setters and map events can come before the first allocation, when area_ has no width.
  if (!card_ || area_.get_width() <= 0) return;
  const double W = area_.get_width(), H = area_.get_height();
  const PopupRect room{insets_.left, insets_.top, std::max(0.0, W - insets_.left - insets_.right),
                       std::max(0.0, H - insets_.top - insets_.bottom)};
  int minW = 0, natW = 0, minH = 0, natH = 0;
  card_->get_preferred_width(minW, natW);
  Gdk::Rectangle box;
  if (!RefreshTheme::classicOf(*this)) {
    const double w = room.width >= 600 ? std::min<double>(natW, room.width) : room.width;
    card_->get_preferred_height_for_width(int(w), minH, natH);
    const auto r = dockedCard(room, w, std::min<double>(natH, room.height));
    box = Gdk::Rectangle(area_.get_x() + int(r.left), area_.get_y() + int(r.top), int(r.width), int(r.height));
    placement_.reset();
  } else {
    const double w = std::min<double>(natW, room.width);
    card_->get_preferred_height_for_width(int(w), minH, natH);
    const double h = std::min<double>(natH, std::max(0.0, room.height - 8));
    // The camera places the cell on the map; the popup may not start where the map does.
    PopupRect anchor = popupAnchor(map_->camera(), outline_);
    int mapX = 0, mapY = 0;
    // Fails while the widgets are unrealized or share no ancestor; the anchor then stays in map
    // coordinates.
    if (gtk_widget_translate_coordinates(map_->widget(), GTK_WIDGET(gobj()), 0, 0, &mapX, &mapY)) {
      anchor.left += mapX;
      anchor.top += mapY;
    }
    const PopupPlacement p = placePopup(room, w, h, anchor);
    // A widget without its own window is allocated in its parent window's coordinates, hence the
    // area_ offset.
    box = Gdk::Rectangle(area_.get_x() + int(std::lround(p.left)), area_.get_y() + int(std::lround(p.top)), int(w),
                         int(h));
    // A map event that leaves the placement equal costs no arrow repaint.
    if (placement_ != p) {
      placement_ = p;
      ++arrowRepaints_;
      arrow_->queue_draw();
    }
  }
  card_->size_allocate(box);
  Gdk::Rectangle whole = area_;
  // Covering the whole area lets paintArrow() use placement coordinates unshifted.
  arrow_->size_allocate(whole);
}

void StormPopup::paintArrow(cairo_t* cr) const {
  if (!placement_ || !placement_->arrowShown) return;
  const auto& p = *placement_;
  // The base lies 9 px from the tip, one more than kPopupGap, so it overlaps the card by 1 px.
  const double base = p.below ? p.tipY + 9 : p.tipY - 9;
  cairo_move_to(cr, p.tipX - 7, base);
  cairo_line_to(cr, p.tipX, p.tipY);
  cairo_line_to(cr, p.tipX + 7, base);
  cairo_close_path(cr);
  tk::setColor(cr, HvColors::surface().withOpacity(0.97));
  cairo_fill(cr);
  // Only the slanted sides: the base joins the card without a seam.
  cairo_move_to(cr, p.tipX - 7, base);
  cairo_line_to(cr, p.tipX, p.tipY);
  cairo_line_to(cr, p.tipX + 7, base);
  cairo_set_line_width(cr, 1);
  tk::setColor(cr, HvColors::palette().border);
  cairo_stroke(cr);
}

// GTK reaches the children through here; either may already be gone after on_remove().
void StormPopup::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  if (card_) callback(card_->gobj(), data);
  if (arrow_) callback(arrow_->gobj(), data);
}

void StormPopup::on_add(Gtk::Widget*) {}

void StormPopup::on_remove(Gtk::Widget* w) {
  if (w == card_) {
    card_->unparent();
    card_ = nullptr;
  } else if (w == arrow_) {
    arrow_->unparent();
    arrow_ = nullptr;
  }
}

}  // namespace hv
