#pragma once
// A card that builds itself in the look above it and again whenever that look changes.
#include <gtkmm/box.h>

#include "app/theme/refresh_palette.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class ThemedCard : public Gtk::Box {
 public:
  ThemedCard();
  // Builds again now (a card whose values changed).
  void rebuild();

 protected:
  // The refreshed palette, or none in the classic look.
  virtual Gtk::Widget* build(const RefreshPalette* refreshed) = 0;

 private:
  tk::Subscription theme_;
  Gtk::Widget* shown_ = nullptr;
};

}  // namespace hv
