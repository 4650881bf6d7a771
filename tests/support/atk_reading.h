#pragma once
// What a screen reader reads of a widget through ATK: its name, role, states and attributes, and
// whether a part is left out for it.
#include <atk/atk.h>
#include <gtk/gtk.h>
#include <gtkmm/container.h>
#include <gtkmm/widget.h>

#include <string>

namespace hv::testing {

inline AtkObject* accessibleOf(Gtk::Widget& w) { return gtk_widget_get_accessible(w.gobj()); }

inline std::string atkName(Gtk::Widget* w) {
  if (!w) return "<missing>";
  const char* n = atk_object_get_name(accessibleOf(*w));
  return n ? n : "";
}

inline AtkRole atkRole(Gtk::Widget& w) { return atk_object_get_role(accessibleOf(w)); }

inline bool atkState(Gtk::Widget& w, AtkStateType state) {
  AtkStateSet* set = atk_object_ref_state_set(accessibleOf(w));
  const bool on = atk_state_set_contains_state(set, state);
  g_object_unref(set);
  return on;
}

inline std::string atkAttribute(Gtk::Widget& w, const char* name) {
  AtkAttributeSet* set = atk_object_get_attributes(accessibleOf(w));
  std::string out;
  for (GSList* l = set; l; l = l->next) {
    auto* a = static_cast<AtkAttribute*>(l->data);
    if (std::string(a->name) == name) out = a->value;
  }
  atk_attribute_set_free(set);
  return out;
}

// What keeps a reader that passes over objects not showing from `w`: the first object from `w` up
// to its window that is not showing, or is placed outside the window; empty when none is.
inline std::string atkHiddenOnTheWay(Gtk::Widget& w) {
  Gtk::Widget* top = w.get_toplevel();
  const int width = top->get_allocated_width(), height = top->get_allocated_height();
  for (Gtk::Widget* at = &w; at && at != top; at = at->get_parent()) {
    AtkObject* acc = accessibleOf(*at);
    const std::string what = std::string(G_OBJECT_TYPE_NAME(at->gobj())) + " \"" + atkName(at) + "\"";
    if (!atkState(*at, ATK_STATE_SHOWING)) return what + " is not showing";
    int x = 0, y = 0, ew = 0, eh = 0;
    atk_component_get_extents(ATK_COMPONENT(acc), &x, &y, &ew, &eh, ATK_XY_WINDOW);
    if (x + ew <= 0 || y + eh <= 0 || x >= width || y >= height)
      return what + " lies at " + std::to_string(x) + "," + std::to_string(y) + " outside the window";
  }
  return "";
}

// The widget and everything under it are marked redundant, so readers pass over them; counts
// what was looked at.
inline bool hiddenFromReaders(Gtk::Widget& w, int* looked = nullptr) {
  bool hidden = atkRole(w) == ATK_ROLE_REDUNDANT_OBJECT;
  if (looked) ++*looked;
  if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
    for (auto* child : c->get_children()) hidden = hiddenFromReaders(*child, looked) && hidden;
  }
  return hidden;
}

}  // namespace hv::testing
