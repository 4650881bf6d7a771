#include "toolkit/kit/rebuild.h"

#include "toolkit/kit/dispose.h"
#include "toolkit/kit/scope.h"

namespace tk {

namespace detail {
void provideRaw(GtkWidget* w, const char* key, std::shared_ptr<void> value) {
  auto* holder = new std::shared_ptr<void>(std::move(value));
  g_object_set_data_full(G_OBJECT(w), key, holder,
                         [](gpointer p) { delete static_cast<std::shared_ptr<void>*>(p); });
}
std::shared_ptr<void> lookupShared(GtkWidget* w, const char* key) {
  for (GtkWidget* p = w; p; p = gtk_widget_get_parent(p)) {
    if (auto* holder = static_cast<std::shared_ptr<void>*>(g_object_get_data(G_OBJECT(p), key))) return *holder;
  }
  return nullptr;
}
void* lookupRaw(GtkWidget* w, const char* key) {
  for (GtkWidget* p = w; p; p = gtk_widget_get_parent(p)) {
    if (auto* holder = static_cast<std::shared_ptr<void>*>(g_object_get_data(G_OBJECT(p), key)))
      return holder->get();
  }
  return nullptr;
}
}  // namespace detail

namespace {
int gBuildDepth = 0;
}
int buildDepth() { return gBuildDepth; }

Rebuild::Rebuild(BuildFn build) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), build_(std::move(build)) {
  signal_hierarchy_changed().connect([this](Gtk::Widget*) {
    if (builds_ == 0 && get_toplevel() && get_toplevel()->get_is_toplevel()) rebuild();
  });
}

void Rebuild::watch(Notifier& n) {
  for (auto& w : subs_)
    if (w.notifier == &n) return;
  subs_.push_back({&n, nullptr, n.listen([this] { rebuild(); })});
}

void Rebuild::watch(Notifier& n, std::function<bool()> differs) {
  for (auto& w : subs_) {
    if (w.notifier != &n) continue;
    if (w.differs) *w.differs = std::move(differs);
    return;
  }
  auto test = std::make_shared<std::function<bool()>>(std::move(differs));
  subs_.push_back({&n, test, n.listen([this, test] {
                     if (!*test || (*test)()) rebuild();
                   })});
}

void Rebuild::rebuild() {
  Gtk::Widget* old = content_;
  if (old) {
    remove(*old);
    content_ = nullptr;
  }
  ++builds_;
  ++gBuildDepth;
  content_ = build_ ? build_(*this) : nullptr;
  --gBuildDepth;
  // The old content goes once this event is over: a handler inside it may be what asked for the
  // build. A build that hands back the old content (or moved parts of it) keeps what it uses.
  if (old != content_) disposeLater(old);
  if (content_) {
    pack_start(*content_, true, true);
    content_->show_all();
  }
  // Content may have been built while this box was still hidden, when size caches above it are
  // not cleared: clear them now.
  queue_resize();
}

KeyedBox::KeyedBox(Gtk::Orientation o, int spacing) : Gtk::Box(o, spacing) {}

void KeyedBox::update(const std::vector<Item>& items) {
  std::map<std::string, Gtk::Widget*> next;
  // Moving a child makes the box lay out again: only children out of place are moved.
  std::vector<Gtk::Widget*> order = get_children();
  int position = 0;
  for (const auto& item : items) {
    Gtk::Widget* w = nullptr;
    if (auto it = children_.find(item.key); it != children_.end()) {
      w = it->second;
      children_.erase(it);
      if (item.update) item.update(*w);
    } else {
      w = item.create();
      pack_start(*w, false, false);
      w->show_all();
    }
    if (position >= int(order.size()) || order[position] != w) {
      reorder_child(*w, position);
      order = get_children();
    }
    ++position;
    next[item.key] = w;
  }
  // A key gone takes its widget for good (after this event: the update may come from inside it).
  for (auto& [key, w] : children_) {
    remove(*w);
    disposeLater(w);
  }
  children_ = std::move(next);
}

Gtk::Widget* KeyedBox::childFor(const std::string& key) const {
  auto it = children_.find(key);
  return it == children_.end() ? nullptr : it->second;
}

}  // namespace tk
