#pragma once
// The map layouts' overlay stack, brought up to date by key: a child whose key stays keeps its
// widget (and its typing, scroll and animations) and only moves; a new key makes a new widget;
// a key gone takes its widget out. The map canvas, when given, is the main child under them all.
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/kit/stack.h"

namespace hv {

class ShellBackGuard;

struct Placed {
  std::string key;
  tk::Position at;
  std::function<Gtk::Widget*()> create;                // a new (managed) widget for a new key
  std::function<void(Gtk::Widget&)> update = nullptr;  // brings a kept widget up to date
  bool passThrough = false;                            // pointer input goes to what lies below
  // Its rectangle is chrome over the map (what places itself inside a larger rectangle says no).
  bool coversMap = true;
  // What the back action runs to close it while it is shown (none: it takes no part), at this
  // layer of the back registry.
  std::function<void()> back = nullptr;
  int backLayer = 10;
};

class KeyedStack : public Gtk::Overlay {
 public:
  // Without a base, an empty box fills the stack under the overlays.
  explicit KeyedStack(Gtk::Widget* base = nullptr);
  // Children end up in the order of `items`, the later over the earlier.
  void sync(const std::vector<Placed>& items);
  Gtk::Widget* childFor(const std::string& key) const;
  // Moves a kept child between updates (a sheet's height while it animates).
  void reposition(const std::string& key, tk::Position at);
  std::vector<std::string> keys() const;
  // The children laid out over part of the stack that take input and cover the map: neither
  // passing input through nor filling the whole stack.
  std::vector<Gtk::Widget*> covering() const;
  // Called each time the children have been laid out.
  void onPlaced(std::function<void()> fn) { placed_ = std::move(fn); }
  // How many widgets were made since the stack was: a kept key makes none.
  int made() const { return made_; }

 private:
  void on_size_allocate(Gtk::Allocation& a) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

  struct Child {
    std::string key;
    Gtk::Widget* widget;
    tk::Position at;
    bool covers = true;
    std::shared_ptr<ShellBackGuard> back;
  };
  std::vector<Child> children_;
  std::function<void()> placed_;
  int made_ = 0;
};

}  // namespace hv
