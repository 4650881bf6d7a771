#pragma once
// Chase mode's page: the master switch, what it changes, when it turns itself off, why the
// position is not on the spotter map yet, and notes on battery, data and privacy. It finds chase
// mode in the surrounding scope and holds nothing of its own.
#include <gtkmm/box.h>

#include <functional>

#include "toolkit/runtime/notifier.h"

namespace hv {

class HvChaseMode;

class ChaseModeScreen : public Gtk::Box {
 public:
  // `signIn` runs the application's sign-in from the given control.
  explicit ChaseModeScreen(std::function<void(Gtk::Widget&)> signIn);

 private:
  void rebuild();
  Gtk::Widget* build();
  std::function<void(Gtk::Widget&)> signIn_;
  HvChaseMode* chase_ = nullptr;
  tk::Subscription themeSub_, chaseSub_, spotterSub_;
};

ChaseModeScreen* chaseModeScreen(std::function<void(Gtk::Widget&)> signIn);

}  // namespace hv
