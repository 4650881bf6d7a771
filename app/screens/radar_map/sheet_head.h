#pragma once
// The grab area of a map sheet: a tap, or a vertical drag reported step by step (downwards
// positive). A drag that moves less than the tap distance in all is a tap, so a wobble of the
// finger does what a tap does. The whole area is hit, its empty space included.
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturedrag.h>

#include <functional>

namespace hv {

class SheetHead : public Gtk::EventBox {
 public:
  struct Actions {
    std::function<void()> tap;
    std::function<void()> dragStart;
    std::function<void(double dy)> dragUpdate;
    std::function<void()> dragEnd;
  };
  SheetHead(Gtk::Widget& content, Actions actions);

 private:
  Actions actions_;
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  double lastY_ = 0, moved_ = 0;
  bool started_ = false;
};

}  // namespace hv
