#include "app/screens/radar_map/keyed_stack.h"

#include <gtkmm/box.h>

#include <algorithm>
#include <map>

#include "toolkit/kit/dispose.h"
#include "toolkit/kit/shell_back.h"

namespace hv {

KeyedStack::KeyedStack(Gtk::Widget* base) {
  if (!base) base = Gtk::make_managed<Gtk::Box>();
  base->set_hexpand(true);
  base->set_vexpand(true);
  add(*base);
  signal_get_child_position().connect(
      [this](Gtk::Widget* child, Gdk::Rectangle& out) {
        for (const auto& c : children_) {
          if (c.widget != child) continue;
          out = tk::PositionedStack::place(*child, c.at, get_allocated_width(), get_allocated_height());
          return true;
        }
        return false;
      },
      false);
}

void KeyedStack::sync(const std::vector<Placed>& items) {
  std::map<std::string, Child> old;
  for (auto& c : children_) old.emplace(c.key, c);
  std::vector<Child> next;
  next.reserve(items.size());
  bool moved = false;
  for (const auto& item : items) {
    auto it = old.find(item.key);
    if (it != old.end()) {
      Child c = it->second;
      old.erase(it);
      c.covers = item.coversMap && !item.passThrough;
      if (item.back && c.back) c.back->update(true, item.backLayer, item.back);
      else if (item.back) c.back = std::make_shared<ShellBackGuard>(*c.widget, true, item.backLayer, item.back);
      else c.back.reset();
      if (item.update) item.update(*c.widget);
      if (!(c.at.left == item.at.left && c.at.top == item.at.top && c.at.right == item.at.right &&
            c.at.bottom == item.at.bottom && c.at.width == item.at.width && c.at.height == item.at.height)) {
        c.at = item.at;
        moved = true;
      }
      next.push_back(c);
      continue;
    }
    Gtk::Widget* w = item.create ? item.create() : nullptr;
    if (!w) continue;
    ++made_;
    next.push_back({item.key, w, item.at, item.coversMap && !item.passThrough});
    add_overlay(*w);
    // Registered once the widget hangs below the shell's back host.
    if (item.back) next.back().back = std::make_shared<ShellBackGuard>(*w, true, item.backLayer, item.back);
    if (item.passThrough) set_overlay_pass_through(*w, true);
    w->show_all();
  }
  // A key gone takes its widget for good, after this event (the sync may come from inside it).
  for (auto& [key, c] : old) {
    c.back.reset();
    Gtk::Container::remove(*c.widget);
    tk::disposeLater(c.widget);
  }
  // Paint order follows the items; only a changed order is written back.
  bool reorder = next.size() != children_.size();
  for (std::size_t i = 0; !reorder && i < next.size(); ++i) reorder = next[i].widget != children_[i].widget;
  children_ = std::move(next);
  if (reorder) {
    for (std::size_t i = 0; i < children_.size(); ++i) reorder_overlay(*children_[i].widget, int(i));
  }
  if (moved || reorder) queue_resize();
}

Gtk::Widget* KeyedStack::childFor(const std::string& key) const {
  for (const auto& c : children_)
    if (c.key == key) return c.widget;
  return nullptr;
}

void KeyedStack::reposition(const std::string& key, tk::Position at) {
  for (auto& c : children_) {
    if (c.key != key) continue;
    c.at = at;
    queue_resize();
  }
}

bool KeyedStack::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // A container paints the children with windows of their own after those without, whatever
  // order it keeps: an item with a window (a sheet in an event box) would be drawn over a later
  // one without. The items' order is the paint order, as it is the order input goes by.
  std::vector<Gtk::Widget*> rest = get_children();
  auto draw = [&](Gtk::Widget* w) {
    auto it = std::find(rest.begin(), rest.end(), w);
    if (it == rest.end()) return;
    rest.erase(it);
    propagate_draw(*w, cr);
  };
  draw(get_child());
  for (const auto& c : children_) draw(c.widget);
  // What others put over the stack stays over the items.
  for (Gtk::Widget* w : std::vector<Gtk::Widget*>(rest)) draw(w);
  return false;
}

void KeyedStack::on_size_allocate(Gtk::Allocation& a) {
  Gtk::Overlay::on_size_allocate(a);
  if (placed_) placed_();
}

std::vector<Gtk::Widget*> KeyedStack::covering() const {
  std::vector<Gtk::Widget*> out;
  const int W = get_allocated_width(), H = get_allocated_height();
  for (const auto& c : children_) {
    if (!c.covers || !c.widget->get_visible() || c.widget->get_opacity() <= 0) continue;
    const int w = c.widget->get_allocated_width(), h = c.widget->get_allocated_height();
    if (w <= 1 || h <= 1 || (w >= W && h >= H)) continue;
    out.push_back(c.widget);
  }
  return out;
}

std::vector<std::string> KeyedStack::keys() const {
  std::vector<std::string> out;
  for (const auto& c : children_) out.push_back(c.key);
  return out;
}

}  // namespace hv
