#pragma once
// A widget's custom actions as a screen reader reaches them: through the AtkAction interface of
// its accessible object.
#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

namespace hv::testing {

inline std::vector<std::string> atkActionNames(GtkWidget* w) {
  std::vector<std::string> out;
  AtkObject* acc = gtk_widget_get_accessible(w);
  if (!ATK_IS_ACTION(acc)) return out;
  for (int i = 0; i < atk_action_get_n_actions(ATK_ACTION(acc)); ++i) {
    const char* name = atk_action_get_name(ATK_ACTION(acc), i);
    out.emplace_back(name ? name : "");
  }
  return out;
}

// Does the action of that name; false when the widget offers none or the action refused.
inline bool atkDoAction(GtkWidget* w, std::string_view name) {
  AtkObject* acc = gtk_widget_get_accessible(w);
  if (!ATK_IS_ACTION(acc)) return false;
  for (int i = 0; i < atk_action_get_n_actions(ATK_ACTION(acc)); ++i) {
    const char* n = atk_action_get_name(ATK_ACTION(acc), i);
    if (n && name == n) return atk_action_do_action(ATK_ACTION(acc), i);
  }
  return false;
}

}  // namespace hv::testing
