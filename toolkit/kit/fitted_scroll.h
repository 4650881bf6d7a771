#pragma once
// A vertical scroller as tall as its content at the width it gets, scrolling once it is given
// less. (A plain scrolled window asks its content its height without the width, so wrapped
// lines and wrapping rows end up out of sight.)
#include <gtkmm/scrolledwindow.h>

namespace tk {

class FittedScroll : public Gtk::ScrolledWindow {
 public:
  // `minHeight`: the least it asks for, however tall its content.
  explicit FittedScroll(Gtk::Widget& content, int minHeight = 48);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override;
  void get_preferred_height_vfunc(int& min, int& nat) const override;

 private:
  Gtk::Widget& content_;
  int minHeight_;
};

}  // namespace tk
