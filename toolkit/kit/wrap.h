#pragma once
// Children in rows that wrap onto as many lines as the width needs, or in one row that scrolls
// across when it is wider than its place.
#include <gtkmm/container.h>
#include <gtkmm/scrolledwindow.h>

#include <array>
#include <vector>

namespace tk {

// A windowless container of children in the order they were added; what it does with them is
// its subclass's layout, height for width: a subclass gives its widths, its height in a width and
// its allocation. Its children go with it.
class ChildList : public Gtk::Container {
 public:
  ChildList();
  ~ChildList() override;
  void append(Gtk::Widget& w) { add(w); }

 protected:
  GType child_type_vfunc() const override { return Gtk::Widget::get_type(); }
  void forall_vfunc(gboolean include_internals, GtkCallback callback, gpointer data) override;
  void on_add(Gtk::Widget* w) override;
  void on_remove(Gtk::Widget* w) override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  // The height at the natural width.
  void get_preferred_height_vfunc(int& min, int& nat) const override;
  void get_preferred_width_for_height_vfunc(int, int& min, int& nat) const override {
    get_preferred_width_vfunc(min, nat);
  }
  std::vector<Gtk::Widget*> children_;
};

class Wrap : public ChildList {
 public:
  Wrap(int spacing, int runSpacing);
  // Each line of two or more children spreads them across the whole width, its ends pushed to
  // the sides.
  void setSpread(bool spread);

 protected:
  void get_preferred_width_vfunc(int& min, int& nat) const override;
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override;
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  // Lays children out in a width; returns the height. With `place`, allocates them.
  int layout(int width, const Gtk::Allocation* place) const;
  int spacing_, runSpacing_;
  bool spread_ = false;
};

// One row of children at their natural widths, `spacing` apart, with `margins` (left, top, right,
// bottom) around it. Wider than its place, it scrolls across under a drag, a touchpad or the
// wheel (a desktop wheel turns vertically: that scrolls it too), with no scroll bar shown; it
// never asks its parent for more width than it has.
class SidewaysRow : public Gtk::ScrolledWindow {
 public:
  SidewaysRow(const std::vector<Gtk::Widget*>& children, int spacing, std::array<int, 4> margins = {});
  // Scrolls so that `child` (a widget inside the row) shows whole, when it can.
  void reveal(Gtk::Widget& child);
  // How far the content fades out at an end beyond which more of the row lies.
  static constexpr double kEdgeFade = 32;

 protected:
  bool on_scroll_event(GdkEventScroll* e) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

}  // namespace tk
