#include "toolkit/kit/stack.h"

#include <cmath>

namespace tk {

PositionedStack::PositionedStack() {
  base_.set_hexpand(true);
  base_.set_vexpand(true);
  add(base_);
  signal_get_child_position().connect(sigc::mem_fun(*this, &PositionedStack::childPosition), false);
}

void PositionedStack::put(Gtk::Widget& child, Position p, bool passThrough) {
  positions_[&child] = p;
  add_overlay(child);
  if (passThrough) set_overlay_pass_through(child, true);
}

void PositionedStack::move(Gtk::Widget& child, Position p) {
  positions_[&child] = p;
  queue_resize();
}

void PositionedStack::takeOut(Gtk::Widget& child) {
  positions_.erase(&child);
  Gtk::Container::remove(child);
}

void PositionedStack::setClipCorners(std::optional<Corners> c) {
  clip_ = c;
  queue_draw();
}

Gdk::Rectangle PositionedStack::place(const Gtk::Widget& child, const Position& p, int width,
                                      int height) {
  auto axis = [](std::optional<double> lo, std::optional<double> hi, std::optional<double> size,
                 int natural, int total, double& pos, double& len) {
    if (lo && hi) {
      pos = *lo;
      len = total - *lo - *hi;
    } else if (lo) {
      pos = *lo;
      len = size ? *size : natural;
    } else if (hi) {
      len = size ? *size : natural;
      pos = total - *hi - len;
    } else {
      len = size ? *size : natural;
      pos = (total - len) / 2;
    }
    len = std::max(0.0, len);
  };
  int minW = 0, natW = 0;
  child.get_preferred_width(minW, natW);
  double x, w, y, h;
  axis(p.left, p.right, p.width, std::min(natW, width), width, x, w);
  if (p.maxWidth && w > *p.maxWidth) {
    x += (w - *p.maxWidth) / 2;
    w = *p.maxWidth;
  }
  int minH = 0, natH = 0;
  child.get_preferred_height_for_width(std::max(1, int(std::lround(w))), minH, natH);
  axis(p.top, p.bottom, p.height, std::min(natH, height), height, y, h);
  return Gdk::Rectangle(int(std::lround(x)), int(std::lround(y)), std::max(1, int(std::lround(w))),
                        std::max(1, int(std::lround(h))));
}

bool PositionedStack::childPosition(Gtk::Widget* child, Gdk::Rectangle& out) {
  auto it = positions_.find(child);
  if (it == positions_.end()) return false;
  out = place(*child, it->second, get_allocated_width(), get_allocated_height());
  return true;
}

void PositionedStack::on_size_allocate(Gtk::Allocation& a) {
  Gtk::Overlay::on_size_allocate(a);
  if (clip_) return;  // a rounded clip keeps everything inside
  // Children may hang over the edges (badges): let them draw there.
  GdkRectangle clip = *a.gobj();
  for (auto* child : get_children()) {
    if (!child->get_visible()) continue;
    GtkAllocation cc;
    gtk_widget_get_clip(child->gobj(), &cc);
    gdk_rectangle_union(&clip, &cc, &clip);
  }
  gtk_widget_set_clip(GTK_WIDGET(gobj()), &clip);
}

bool PositionedStack::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  cairo_t* c = cr->cobj();
  cairo_save(c);
  if (clip_) {
    cairo_new_path(c);
    roundedRect(c, 0, 0, get_allocated_width(), get_allocated_height(), *clip_);
    cairo_clip(c);
  }
  // The container's own drawing orders children by the place of each child's window among its
  // siblings. Every overlay child sits in a window the overlay made for it, but a child with a
  // window of its own (the map's drawing area) is ranked by that inner window, the only one in
  // its parent and so "on top": it was painted over every windowless child that had a later
  // child above it. Children are painted here in the order they were put instead.
  for (auto* child : get_children()) propagate_draw(*child, cr);
  cairo_restore(c);
  return false;
}

}  // namespace tk
