#pragma once
// The back action (Escape, Alt+Left, the mouse's back button) closes the topmost open overlay
// before it navigates between destinations. Overlays register while open; higher layers close
// first, and within a layer the latest registered. Layers in use: 0 page-level details, 10 and
// 20 sheets and panes of the map, 30 the navigation drawer.
#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <vector>

#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

struct ShellBackEntry {
  std::function<void()> close;
  int layer = 0;
};

class ShellBack {
 public:
  ~ShellBack() { dispose(); }
  std::shared_ptr<ShellBackEntry> add(std::function<void()> close, int layer = 0);
  void remove(const std::shared_ptr<ShellBackEntry>& entry);
  bool hasOverlay() const { return !entries_.empty(); }
  // Runs the topmost entry's close action; the entry stays until its guard lets go.
  bool closeTopmost();
  void dispose();
  tk::Notifier& changes() { return changes_; }
  std::size_t size() const { return entries_.size(); }

  // The registry of the nearest host above the widget, or null.
  static ShellBack* maybeOf(const Gtk::Widget& w);

 private:
  void announce();
  std::vector<std::shared_ptr<ShellBackEntry>> entries_;
  tk::Notifier changes_;
  bool disposed_ = false;
  tk::SourcePtr announcement_;
};

// The system back action as a key or button event: Escape, Alt+Left, or mouse button 8.
bool isBackEvent(const GdkEvent* e);

// Placed around the current destination's screen: owns the registry and takes the window's back
// action. The top modal layer of an overlay host above it closes first; with nothing open, back
// runs `onBack` unless `atRoot` (then the action goes through).
class ShellBackHost : public Gtk::Box {
 public:
  ShellBackHost(Gtk::Widget& child, std::function<bool()> atRoot, std::function<void()> onBack);
  ~ShellBackHost() override;
  ShellBack& registry() { return *registry_; }
  // Handles one back attempt; true when it was taken (did not go through).
  bool back();

 private:
  void attach();
  std::shared_ptr<ShellBack> registry_;
  std::function<bool()> atRoot_;
  std::function<void()> onBack_;
  Gtk::Window* window_ = nullptr;
  sigc::connection keyConn_, buttonConn_;
};

// Registers one overlay while it is active and its anchor sits below a host. Without a host (a
// page pushed above the shell) it takes the window's back action itself while active.
class ShellBackGuard {
 public:
  ShellBackGuard(Gtk::Widget& anchor, bool active, int layer, std::function<void()> close);
  ~ShellBackGuard();
  ShellBackGuard(const ShellBackGuard&) = delete;
  ShellBackGuard& operator=(const ShellBackGuard&) = delete;
  // A new configuration: a new layer re-registers; only a new close action keeps the entry.
  void update(bool active, int layer, std::function<void()> close);
  bool registered() const { return bool(entry_); }

 private:
  void resolve();
  void sync();
  void unregister();
  Gtk::Widget& anchor_;
  bool active_;
  int layer_;
  std::shared_ptr<std::function<void()>> close_;
  // Weak: the host (and its registry) may go before the overlay that registered with it.
  std::weak_ptr<ShellBack> registry_;
  std::shared_ptr<ShellBackEntry> entry_;
  sigc::connection hierarchyConn_, keyConn_, buttonConn_;
  Gtk::Window* window_ = nullptr;
};

}  // namespace hv
