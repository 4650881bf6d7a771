#pragma once
// Two ways to bring a subtree up to date. Rebuild replaces its content from a build function
// when something it watches changes. KeyedBox updates children in place by key, so a child that
// stays (and its typing, focus and scroll) survives the update.
#include <gtkmm/box.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "toolkit/runtime/notifier.h"

namespace tk {

class Rebuild : public Gtk::Box {
 public:
  using BuildFn = std::function<Gtk::Widget*()>;
  explicit Rebuild(BuildFn build);
  // Rebuilds whenever the notifier notifies, for as long as this widget lives.
  void watch(Notifier& n);
  void rebuild();
  Gtk::Widget* content() const { return content_; }
  int builds() const { return builds_; }

 private:
  BuildFn build_;
  Gtk::Widget* content_ = nullptr;
  std::vector<Subscription> subs_;
  int builds_ = 0;
};

class KeyedBox : public Gtk::Box {
 public:
  struct Item {
    std::string key;
    std::function<Gtk::Widget*()> create;                // a new (managed) widget for a new key
    std::function<void(Gtk::Widget&)> update = nullptr;  // brings a kept widget up to date
  };
  explicit KeyedBox(Gtk::Orientation o = Gtk::ORIENTATION_VERTICAL, int spacing = 0);
  // Children end up in the order of `items`; kept keys keep their widget.
  void update(const std::vector<Item>& items);
  Gtk::Widget* childFor(const std::string& key) const;

 private:
  std::map<std::string, Gtk::Widget*> children_;
};

}  // namespace tk
