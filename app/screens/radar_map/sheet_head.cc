/*
 * Turns one primary-button drag gesture into either a tap or a run of drag steps.
 */
#include "app/screens/radar_map/sheet_head.h"

#include <cmath>

#include "app/screens/radar_map/map_layout_rules.h"

namespace hv {

SheetHead::SheetHead(Gtk::Widget& content, Actions actions) : actions_(std::move(actions)) {
  set_visible_window(false);
  add(content);
  drag_ = Gtk::GestureDrag::create(*this);
  drag_->set_button(GDK_BUTTON_PRIMARY);
  drag_->signal_drag_begin().connect([this](double, double) {
    lastY_ = 0, moved_ = 0, started_ = false;
  });
  drag_->signal_drag_update().connect([this](double, double oy) {
    const double dy = oy - lastY_;
    lastY_ = oy;
    // Travel adds up in both directions: 3 px down and 3 px back count as 6.
    moved_ += std::abs(dy);
    // The sheet starts to follow once the pointer has truly moved.
    if (!started_ && moved_ >= kSheetTapDistance) {
      started_ = true;
      if (actions_.dragStart) actions_.dragStart();
      // The first step passes the whole offset so far, so the sheet catches up with the pointer;
      // later steps pass only the difference.
      if (actions_.dragUpdate) actions_.dragUpdate(oy);
      return;
    }
    if (started_ && actions_.dragUpdate) actions_.dragUpdate(dy);
  });
  drag_->signal_drag_end().connect([this](double, double) {
    if (started_) {
      if (actions_.dragEnd) actions_.dragEnd();
    } else if (actions_.tap) {
      actions_.tap();
    }
    started_ = false;
  });
}

}  // namespace hv
