#pragma once
// Children in rows that wrap onto as many lines as the width needs.
#include <gtkmm/container.h>

#include <vector>

namespace tk {

class Wrap : public Gtk::Container {
 public:
  Wrap(int spacing, int runSpacing);
  ~Wrap() override;
  void append(Gtk::Widget& w);

 protected:
  GType child_type_vfunc() const override { return Gtk::Widget::get_type(); }
  void forall_vfunc(gboolean include_internals, GtkCallback callback, gpointer data) override;
  void on_add(Gtk::Widget* w) override;
  void on_remove(Gtk::Widget* w) override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& min, int& nat) const override;
  void get_preferred_height_vfunc(int& min, int& nat) const override;
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override;
  void get_preferred_width_for_height_vfunc(int, int& min, int& nat) const override {
    get_preferred_width_vfunc(min, nat);
  }
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  // Lays children out in a width; returns the height. With `place`, allocates them.
  int layout(int width, const Gtk::Allocation* place) const;
  int spacing_, runSpacing_;
  std::vector<Gtk::Widget*> children_;
};

}  // namespace tk
