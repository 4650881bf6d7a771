/*
 * Sends back actions (Escape, Alt+Left, the Back key, mouse button 8) to whatever should close
 * first. A ShellBackHost provides a registry to its subtree and listens on its window; a
 * ShellBackGuard finds that registry from its anchor and keeps an entry there while active, or
 * listens on the window itself when there is none. The host tries an overlay above it, then the
 * topmost entry, then its own onBack_, and at the root with no overlay it lets the event through.
 */
#include "toolkit/kit/shell_back.h"

#include <gtkmm/window.h>

#include <algorithm>

#include "toolkit/runtime/task.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/scope.h"

namespace hv {

std::shared_ptr<ShellBackEntry> ShellBack::add(std::function<void()> close, int layer) {
  auto e = std::make_shared<ShellBackEntry>(ShellBackEntry{std::move(close), layer});
  entries_.push_back(e);
  announce();
  return e;
}

// Entries are matched by pointer, so the one add returned is needed. An entry already gone changes
// nothing and sends no notice.
void ShellBack::remove(const std::shared_ptr<ShellBackEntry>& entry) {
  auto it = std::find(entries_.begin(), entries_.end(), entry);
  if (it == entries_.end()) return;
  entries_.erase(it);
  announce();
}

bool ShellBack::closeTopmost() {
  if (entries_.empty()) return false;
  std::shared_ptr<ShellBackEntry> top = entries_.front();
  // The highest layer wins, and among equals the latest added, because of >=: layers 1, 2, 2
  // choose the third.
  for (const auto& e : entries_)
    if (e->layer >= top->layer) top = e;
  auto close = top->close;  // the action may remove the entry
  if (close) close();
  return true;
}

void ShellBack::dispose() {
  disposed_ = true;
  announcement_.reset();
}

void ShellBack::announce() {
  if (disposed_) return;
  if (tk::buildDepth() == 0) {
    changes_.notify();
    return;
  }
  // Views register while being built: one notice once the build is over.
  if (announcement_) return;
  announcement_ = tk::idle([this] {
    // Cleared before the notice, so a listener that changes entries during a build can queue
    // another one.
    announcement_.reset();
    changes_.notify();
  });
}

ShellBack* ShellBack::maybeOf(const Gtk::Widget& w) { return tk::lookup<ShellBack>(w); }

bool isBackEvent(const GdkEvent* e) {
  if (e->type == GDK_KEY_PRESS) {
    const auto& k = e->key;
    if (k.keyval == GDK_KEY_Escape) return true;
    if (k.keyval == GDK_KEY_Left && (k.state & GDK_MOD1_MASK)) return true;
    if (k.keyval == GDK_KEY_Back) return true;
  }
  if (e->type == GDK_BUTTON_PRESS && e->button.button == 8) return true;
  return false;
}

namespace {
// Connects a back handler to the window the widget sits in (before other handlers).
void connectBack(Gtk::Widget& w, Gtk::Window*& window, sigc::connection& keyConn, sigc::connection& buttonConn,
                 std::function<bool()> handler) {
  auto* top = dynamic_cast<Gtk::Window*>(w.get_toplevel());
  // Still the same window: the handlers stay, and repeated hierarchy changes do not stack up more
  // of them.
  if (top == window) return;
  keyConn.disconnect();
  buttonConn.disconnect();
  window = top;
  if (!top) return;
  top->add_events(Gdk::KEY_PRESS_MASK | Gdk::BUTTON_PRESS_MASK);
  keyConn = top->signal_key_press_event().connect(
      [handler](GdkEventKey* e) { return isBackEvent(reinterpret_cast<GdkEvent*>(e)) && handler(); }, false);
  buttonConn = top->signal_button_press_event().connect(
      [handler](GdkEventButton* e) { return isBackEvent(reinterpret_cast<GdkEvent*>(e)) && handler(); }, false);
}
}  // namespace

ShellBackHost::ShellBackHost(Gtk::Widget& child, std::function<bool()> atRoot, std::function<void()> onBack)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      registry_(std::make_shared<ShellBack>()),
      atRoot_(std::move(atRoot)),
      onBack_(std::move(onBack)) {
  // Provided before the child goes in, so lookups from inside it find this registry as soon as it
  // is in the tree.
  tk::provide(*this, registry_);
  pack_start(child, true, true);
  signal_hierarchy_changed().connect([this](Gtk::Widget*) { attach(); });
}

ShellBackHost::~ShellBackHost() {
  keyConn_.disconnect();
  buttonConn_.disconnect();
  registry_->dispose();
}

void ShellBackHost::attach() {
  connectBack(*this, window_, keyConn_, buttonConn_, [this] { return back(); });
}

bool ShellBackHost::back() {
  // The dialogs and sheets of an overlay host above the shell cover all of it, and nothing in the
  // shell can see them: the top one goes before anything under it.
  if (auto* overlay = tk::OverlayHost::of(*this); overlay && overlay->closeTopmost()) return true;
  const bool atRoot = atRoot_ && atRoot_();
  if (atRoot && !registry_->hasOverlay()) return false;  // goes through: leaves the shell
  // onBack_ runs only when no entry was there to close and the shell is not at its root. The event
  // is used up either way.
  if (!registry_->closeTopmost() && !atRoot && onBack_) onBack_();
  return true;
}

ShellBackGuard::ShellBackGuard(Gtk::Widget& anchor, bool active, int layer, std::function<void()> close)
    : anchor_(anchor), active_(active), layer_(layer),
      close_(std::make_shared<std::function<void()>>(std::move(close))) {
  hierarchyConn_ = anchor_.signal_hierarchy_changed().connect([this](Gtk::Widget*) { resolve(); });
  resolve();
}

ShellBackGuard::~ShellBackGuard() {
  hierarchyConn_.disconnect();
  keyConn_.disconnect();
  buttonConn_.disconnect();
  unregister();
}

// The new action goes into the function the entry already shares, so it takes effect without
// registering again. Only a new layer drops the entry, and sync then adds it anew, last among its
// equals.
void ShellBackGuard::update(bool active, int layer, std::function<void()> close) {
  *close_ = std::move(close);
  if (layer != layer_) unregister();
  layer_ = layer;
  active_ = active;
  sync();
}

void ShellBackGuard::resolve() {
  std::shared_ptr<ShellBack> found = tk::lookupShared<ShellBack>(anchor_);
  if (found != registry_.lock()) {
    // Before registry_ changes, since unregister takes the entry out of the registry held there.
    unregister();
    registry_ = found;
  }
  if (!found) {
    // No host above: this guard answers the window's back action itself.
    connectBack(anchor_, window_, keyConn_, buttonConn_, [this] {
      // Read when the event comes, so update can switch the guard on and off without reconnecting.
      if (!active_) return false;
      if (*close_) (*close_)();
      return true;
    });
  } else {
    // The host answers now, and one press must not be handled twice. Clearing window_ lets
    // connectBack connect again to the same window later.
    keyConn_.disconnect();
    buttonConn_.disconnect();
    window_ = nullptr;
  }
  sync();
}

void ShellBackGuard::sync() {
  std::shared_ptr<ShellBack> registry = registry_.lock();
  if (!registry) return;
  if (active_ && !entry_) {
    // Held weakly, so an entry that outlives its guard does nothing when closed.
    std::weak_ptr<std::function<void()>> close = close_;
    entry_ = registry->add(
        [close] {
          if (auto c = close.lock(); c && *c) (*c)();
        },
        layer_);
  } else if (!active_) {
    unregister();
  }
}

void ShellBackGuard::unregister() {
  if (auto registry = registry_.lock(); entry_ && registry) registry->remove(entry_);
  // Cleared even when the registry is gone, so sync can register with the next one.
  entry_.reset();
}

}  // namespace hv
