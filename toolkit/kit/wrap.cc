#include "toolkit/kit/wrap.h"

#include <algorithm>

#include "toolkit/kit/dispose.h"

namespace tk {

Wrap::Wrap(int spacing, int runSpacing)
    : Glib::ObjectBase("TkWrap"), spacing_(spacing), runSpacing_(runSpacing) {
  set_has_window(false);
}

Wrap::~Wrap() {
  // Children are taken out before the container goes (its own remove must still run), and then
  // deleted: taking out alone keeps them alive.
  while (!children_.empty()) {
    Gtk::Widget* c = children_.front();
    remove(*c);
    disposeLater(c);
  }
}

void Wrap::append(Gtk::Widget& w) { add(w); }

void Wrap::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  const auto copy = children_;
  for (auto* c : copy) callback(c->gobj(), data);
}

void Wrap::on_add(Gtk::Widget* w) {
  children_.push_back(w);
  w->set_parent(*this);
  queue_resize();
}

void Wrap::on_remove(Gtk::Widget* w) {
  auto it = std::find(children_.begin(), children_.end(), w);
  if (it == children_.end()) return;
  const bool visible = w->get_visible();
  children_.erase(it);
  w->unparent();
  if (visible) queue_resize();
}

Gtk::SizeRequestMode Wrap::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void Wrap::get_preferred_width_vfunc(int& min, int& nat) const {
  min = nat = 0;
  bool first = true;
  for (auto* c : children_) {
    if (!c->get_visible()) continue;
    int cm = 0, cn = 0;
    c->get_preferred_width(cm, cn);
    min = std::max(min, cm);
    nat += cn + (first ? 0 : spacing_);
    first = false;
  }
}

void Wrap::get_preferred_height_vfunc(int& min, int& nat) const {
  int wm = 0, wn = 0;
  get_preferred_width_vfunc(wm, wn);
  min = nat = layout(wn, nullptr);
}

void Wrap::get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const {
  min = nat = layout(width, nullptr);
}

void Wrap::on_size_allocate(Gtk::Allocation& a) {
  set_allocation(a);
  layout(a.get_width(), &a);
}

int Wrap::layout(int width, const Gtk::Allocation* place) const {
  int x = 0, y = 0, lineH = 0;
  bool lineEmpty = true;
  for (auto* c : children_) {
    if (!c->get_visible()) continue;
    int cm = 0, cn = 0;
    c->get_preferred_width(cm, cn);
    const int w = std::min(cn, std::max(cm, width));
    if (!lineEmpty && x + spacing_ + w > width) {
      y += lineH + runSpacing_;
      x = 0;
      lineH = 0;
      lineEmpty = true;
    }
    if (!lineEmpty) x += spacing_;
    int hm = 0, hn = 0;
    c->get_preferred_height_for_width(w, hm, hn);
    if (place) {
      Gtk::Allocation ca(place->get_x() + x, place->get_y() + y, w, hn);
      c->size_allocate(ca);
    }
    x += w;
    lineH = std::max(lineH, hn);
    lineEmpty = false;
  }
  return y + lineH;
}

}  // namespace tk
