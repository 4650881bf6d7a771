#pragma once
// The cards' tests: the texts a card draws, in a real window of either look.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/widgets/map/map_fixture.h"
#include "toolkit/kit/widgets.h"

namespace hv::testing {

inline void cardTexts(GtkWidget* w, std::vector<std::string>& out) {
  if (auto* t = dynamic_cast<tk::Text*>(Glib::wrap(w))) out.push_back(t->text());
  if (GTK_IS_CONTAINER(w)) {
    gtk_container_forall(
        GTK_CONTAINER(w), [](GtkWidget* c, gpointer data) { cardTexts(c, *static_cast<std::vector<std::string>*>(data)); },
        &out);
  }
}
inline std::vector<std::string> cardTexts(Gtk::Widget& root) {
  std::vector<std::string> out;
  cardTexts(root.gobj(), out);
  return out;
}
inline bool showsText(Gtk::Widget& root, const std::string& text) {
  auto all = cardTexts(root);
  return std::find(all.begin(), all.end(), text) != all.end();
}

}  // namespace hv::testing
