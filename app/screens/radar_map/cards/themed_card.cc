/*
 * Keeps one child built for the current look and swaps it for a fresh one on rebuild().
 */
#include "app/screens/radar_map/cards/themed_card.h"

#include "app/theme/theme_host.h"
#include "toolkit/kit/dispose.h"

namespace hv {

ThemedCard::ThemedCard() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  followRefreshTheme(*this, theme_, [this] { rebuild(); });
}

void ThemedCard::rebuild() {
  // Before it has a parent, the card builds nothing.
  if (!get_parent()) return;
  if (shown_) remove(*shown_), tk::disposeLater(shown_);
  shown_ = RefreshTheme::classicOf(*this) ? build(nullptr) : build(&RefreshTheme::of(*this));
  pack_start(*shown_, false, false);
  shown_->show_all();
}

}  // namespace hv
