#pragma once
// Where each scrolling list or pane of the layer controls was left, by its storage key, for as
// long as the control that shows them lives: the controls rebuild on every console change, and
// a pane opened again starts where it was.
#include <gtkmm/scrolledwindow.h>

#include <map>
#include <string>

namespace hv {

class ScrollMemory {
 public:
  // A vertically scrolling view of `content`, identified by `key`, that returns to the position
  // last left under the same key once its content is tall enough.
  Gtk::ScrolledWindow* view(Gtk::Widget& content, const std::string& key);

 private:
  std::map<std::string, double> positions_;
};

}  // namespace hv

