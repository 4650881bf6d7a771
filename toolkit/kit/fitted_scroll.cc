/*
 * Wraps content in a scroller that scrolls only vertically and reports the content's own height
 * for a width as its natural height.
 */
#include "toolkit/kit/fitted_scroll.h"

#include <algorithm>

namespace tk {

FittedScroll::FittedScroll(Gtk::Widget& content, int minHeight)
    : Glib::ObjectBase("TkFittedScroll"), content_(content), minHeight_(minHeight) {
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  add(content);
}

void FittedScroll::get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const {
  int cmin = 0;
  content_.get_preferred_height_for_width(std::max(1, width), cmin, nat);
  // Content shorter than minHeight_ lowers the minimum too, so it never exceeds the natural
  // height.
  min = std::min(nat, minHeight_);
}

void FittedScroll::get_preferred_height_vfunc(int& min, int& nat) const {
  int wmin = 0, wnat = 0;
  content_.get_preferred_width(wmin, wnat);
  get_preferred_height_for_width_vfunc(wnat, min, nat);
}

}  // namespace tk
