#pragma once
// Rebuilding a layer control on every console change without losing the user's press: the
// held rebuild, and taking the old content out.
#include <gtkmm/box.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>

namespace hv {

// Takes every child out for good; each is deleted once the current event is over (a child may be
// handling its own tap).
void takeOutChildren(Gtk::Box& box);

// Holds a control's rebuilds while the primary button is down inside it, so that a press and
// its release land on the same widgets even when the console changes in between (a feed's
// answer arriving mid-click); the held rebuild runs when the press ends.
class PressHold {
 public:
  PressHold(Gtk::Widget& area, std::function<void()> rebuild);
  // Rebuilds now, or once the press ends.
  void request();
  bool down() const { return down_; }

 private:
  Gtk::Widget& area_;
  Glib::RefPtr<Gtk::GestureMultiPress> gesture_;
  std::function<void()> rebuild_;
  bool down_ = false, pending_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hv
