#pragma once
// The positioned stack: children pinned to any edge (left, top, right, bottom, with optional
// width and height), centred when unpinned on an axis, painted in insertion order (later over
// earlier), with an optional rounded clip.
#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include <map>
#include <optional>

#include "toolkit/kit/paint.h"

namespace tk {

struct Position {
  std::optional<double> left, top, right, bottom, width, height;
  // Pinned to both sides, no wider than this: centred between them when there is more room.
  std::optional<double> maxWidth;
  static Position fill() { return {0.0, 0.0, 0.0, 0.0}; }
  // Unpinned on both axes: centred at its natural size.
  static Position center() { return {}; }
};

class PositionedStack : public Gtk::Overlay {
 public:
  PositionedStack();
  // A pass-through child never takes pointer input: it goes to whatever lies below (decoration
  // over a control that handles the clicks itself).
  void put(Gtk::Widget& child, Position p, bool passThrough = false);
  void move(Gtk::Widget& child, Position p);
  void takeOut(Gtk::Widget& child);
  void setClipCorners(std::optional<Corners> c);
  // The rectangle a child is laid out in, for a stack of the given size.
  static Gdk::Rectangle place(const Gtk::Widget& child, const Position& p, int width, int height);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  bool childPosition(Gtk::Widget* child, Gdk::Rectangle& out);
  Gtk::Box base_;
  std::map<Gtk::Widget*, Position> positions_;
  std::optional<Corners> clip_;
};

}  // namespace tk
