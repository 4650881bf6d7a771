#pragma once
// The storm card over the map: in the classic look a callout beside the cell whose arrow points
// at it and follows every pan and zoom; in the refreshed look docked at the bottom of the map.
#include <gtkmm/container.h>

#include <optional>

#include "app/models/storms/storm_scan.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/map/map_view.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

struct PopupRect {
  double left = 0, top = 0, width = 0, height = 0;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
};

struct PopupPlacement {
  double left = 0, top = 0;  // the card's top-left corner in the map area
  bool below = false;        // the card sits under the cell
  double tipX = 0, tipY = 0;
  bool arrowShown = false;
  bool operator==(const PopupPlacement&) const = default;
};

inline constexpr double kPopupGap = 8;

// Where a card of w × h goes for a cell at `anchor`, inside `view`: above when it fits, else
// below; clamped into the view only when it fits neither way (the arrow then shows only if the
// clamp left it where it was); never so far that the arrow comes nearer than 16 px to an edge.
PopupPlacement placePopup(const PopupRect& view, double w, double h, const PopupRect& anchor);
// The cell's outline as a box in world pixels at zoom 0 (its position without an outline): made
// once per cell, since Mercator keeps the order of points, every camera's anchor is this box
// scaled and moved.
struct PopupOutline {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};
PopupOutline popupOutline(const HvStormCell& cell);
// The screen box of the cell's outline (a zero-size box at its position without one).
PopupRect popupAnchor(const tk::map::Camera& camera, const PopupOutline& outline);
// Docked: at the bottom right at the card's width from 600 px of room, else full width.
PopupRect dockedCard(const PopupRect& room, double cardWidth, double cardHeight);

class StormPopup : public Gtk::Container {
 public:
  StormPopup(tk::map::MapView& map, HvStormCell cell, Gtk::Widget* card, tk::Insets insets = {});
  ~StormPopup() override;

  void setCell(HvStormCell cell);
  void setInsets(tk::Insets insets);
  void setMap(tk::map::MapView& map);
  // Classic form only; none before the first layout.
  const std::optional<PopupPlacement>& placement() const { return placement_; }
  int arrowRepaints() const { return arrowRepaints_; }
  Gtk::Widget* card() const { return card_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }
  void get_preferred_width_vfunc(int& min, int& nat) const override { min = nat = 0; }
  void get_preferred_height_vfunc(int& min, int& nat) const override { min = nat = 0; }
  void on_size_allocate(Gtk::Allocation& a) override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_add(Gtk::Widget* w) override;
  void on_remove(Gtk::Widget* w) override;
  GType child_type_vfunc() const override { return Gtk::Widget::get_type(); }

 private:
  void relayout();
  void paintArrow(cairo_t* cr) const;
  void subscribe();

  tk::map::MapView* map_;
  HvStormCell cell_;
  PopupOutline outline_;
  Gtk::Widget* card_;
  tk::Painted* arrow_ = nullptr;
  tk::Insets insets_;
  std::optional<PopupPlacement> placement_;
  int arrowRepaints_ = 0;
  tk::Subscription events_;
  Gdk::Rectangle area_;
};

}  // namespace hv
