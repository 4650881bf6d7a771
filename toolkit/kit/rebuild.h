#pragma once
// Two ways to bring a subtree up to date. Rebuild replaces its content from a build function
// when something it watches changes. KeyedBox updates children in place by key, so a child that
// stays (and its typing, focus and scroll) survives the update.
#include <gtkmm/box.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/runtime/notifier.h"

namespace tk {

// The build function gets the Rebuild itself as its context: it is in the tree by then, so
// values provided above it can be looked up. The first build happens when the widget is first
// anchored in a window (or on ensureBuilt()).
// How many Rebuilds are building right now (0 outside builds). Registries that views change
// while being built defer their notices until the build is over.
int buildDepth();

class Rebuild : public Gtk::Box {
 public:
  using BuildFn = std::function<Gtk::Widget*(Rebuild& context)>;
  explicit Rebuild(BuildFn build);
  // Rebuilds whenever the notifier notifies, for as long as this widget lives. Watching the
  // same notifier again adds nothing.
  void watch(Notifier& n);
  // Rebuilds on the notifier's notices only when `differs` finds that what the content shows from
  // it has changed (a notifier that speaks often of things the content does not show). Watching
  // the same notifier again replaces the test: each build passes one holding what it read.
  void watch(Notifier& n, std::function<bool()> differs);
  void rebuild();
  void ensureBuilt() {
    if (builds_ == 0) rebuild();
  }
  Gtk::Widget* content() const { return content_; }
  int builds() const { return builds_; }

 private:
  BuildFn build_;
  Gtk::Widget* content_ = nullptr;
  struct Watched {
    Notifier* notifier;
    std::shared_ptr<std::function<bool()>> differs;
    Subscription sub;
  };
  std::vector<Watched> subs_;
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
