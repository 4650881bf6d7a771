#pragma once
// What a screen reader finds under a widget: the accessible objects below its own, walked through
// ATK as a reader walks them. Objects marked redundant are decoration the reader passes over, with
// everything under them.
#include <atk/atk.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace hv::testing {

struct AtkFound {
  AtkRole role;
  std::string name;
};

// Every accessible object under `w` (its own included) that a reader reaches, in tree order.
inline std::vector<AtkFound> atkHeard(GtkWidget* w) {
  std::vector<AtkFound> out;
  std::function<void(AtkObject*)> walk = [&](AtkObject* obj) {
    const AtkRole role = atk_object_get_role(obj);
    if (role == ATK_ROLE_REDUNDANT_OBJECT) return;
    const char* name = atk_object_get_name(obj);
    out.push_back({role, name ? name : ""});
    const int n = atk_object_get_n_accessible_children(obj);
    for (int i = 0; i < n; ++i) {
      AtkObject* child = atk_object_ref_accessible_child(obj, i);
      if (!child) continue;
      walk(child);
      g_object_unref(child);
    }
  };
  walk(gtk_widget_get_accessible(w));
  return out;
}

inline std::vector<std::string> atkNamesHeard(GtkWidget* w) {
  std::vector<std::string> names;
  for (const auto& f : atkHeard(w))
    if (!f.name.empty()) names.push_back(f.name);
  return names;
}

}  // namespace hv::testing
