/*
 * Wraps content in a vertical scroller that returns to the offset stored under its key once the
 * layout is tall enough.
 */
#include "app/screens/radar_map/layers/scroll_memory.h"

#include <gtkmm/adjustment.h>

#include <memory>

#include "toolkit/kit/semantics.h"

namespace hv {

Gtk::ScrolledWindow* ScrollMemory::view(Gtk::Widget& content, const std::string& key) {
  auto* view = Gtk::make_managed<Gtk::ScrolledWindow>();
  view->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  view->add(content);
  tk::setKey(*view, key);
  Gtk::Adjustment* adj = view->get_vadjustment().get();
  const auto found = positions_.find(key);
  const double want = found == positions_.end() ? 0 : found->second;
  auto restored = std::make_shared<bool>(want <= 0);
  adj->signal_changed().connect([adj, want, restored] {
    // With 600 wanted, an upper of 900 and a page of 400 reach only 500, so it waits; an upper of
    // 1100 restores it.
    if (*restored || adj->get_upper() - adj->get_page_size() < want) return;
    *restored = true;
    adj->set_value(want);
  });
  // Nothing is stored before the restore, so early values cannot replace the wanted offset.
  adj->signal_value_changed().connect([this, adj, key, restored] {
    if (*restored) positions_[key] = adj->get_value();
  });
  return view;
}

}  // namespace hv

