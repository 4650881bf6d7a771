#include "app/screens/radar_map/layers/press_hold.h"

#include "toolkit/kit/dispose.h"
#include "toolkit/runtime/task.h"

namespace hv {

void takeOutChildren(Gtk::Box& box) {
  for (auto* c : box.get_children()) box.remove(*c), tk::disposeLater(c);
}

PressHold::PressHold(Gtk::Widget& area, std::function<void()> rebuild)
    : area_(area), gesture_(Gtk::GestureMultiPress::create(area)), rebuild_(std::move(rebuild)) {
  // Seen before the children, which keep their own handling of the press.
  gesture_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  gesture_->set_button(GDK_BUTTON_PRIMARY);
  gesture_->signal_begin().connect([this](GdkEventSequence*) { down_ = true; });
  // The release reaches the children after this: the held rebuild waits for it to be handled.
  gesture_->signal_end().connect([this](GdkEventSequence*) {
    down_ = false;
    if (!pending_) return;
    pending_ = false;
    tk::post([alive = std::weak_ptr<bool>(alive_), this] {
      if (alive.lock()) request();
    });
  });
}

void PressHold::request() {
  if (down_) {
    pending_ = true;
    return;
  }
  rebuild_();
  // New widgets have no place until the next frame's layout, and a press landing before it
  // finds no button under the pointer: a feed notifying several times a frame would then eat
  // every click. Placing them now keeps each press on the widget drawn under it.
  if (auto* top = dynamic_cast<Gtk::Window*>(area_.get_toplevel()); top && top->get_realized()) top->check_resize();
}

}  // namespace hv
