#include "toolkit/kit/dispose.h"

#include <glibmm/main.h>

#include <vector>

namespace tk {

namespace {
struct Waiting {
  Gtk::Widget* widget;  // null once deleted by someone else
};

std::vector<Waiting*>& waiting() {
  static std::vector<Waiting*> list;
  return list;
}
bool gScheduled = false;

void* forget(void* data) {
  static_cast<Waiting*>(data)->widget = nullptr;
  return nullptr;
}
}  // namespace

void disposeLater(Gtk::Widget* w) {
  if (!w || !w->is_managed_()) return;
  auto* entry = new Waiting{w};
  w->add_destroy_notify_callback(entry, &forget);
  waiting().push_back(entry);
  // Before anything else in the loop, so what it listens to is let go as soon as possible.
  if (gScheduled) return;
  gScheduled = true;
  Glib::signal_idle().connect_once(
      [] {
        gScheduled = false;
        disposeWaiting();
      },
      Glib::PRIORITY_HIGH);
}

void disposeWaiting() {
  // Deleting one may hand over more (its destructor closing something): those wait for the next round.
  std::vector<Waiting*> now;
  now.swap(waiting());
  for (Waiting* entry : now) {
    if (Gtk::Widget* w = entry->widget) {
      w->remove_destroy_notify_callback(entry);
      if (!w->get_parent()) delete w;
    }
    delete entry;
  }
}

int disposalsWaiting() { return int(waiting().size()); }

}  // namespace tk
