/*
 * Shows one of two spotter profile pages, chosen by the look in force where the widget stands. The
 * constructor hands show() to the theme subscription, and show() replaces the child only when the
 * look differs from the one last built. openSpotterProfile() pushes this widget on the navigator
 * it finds, and does nothing when there is none.
 */
#include "app/screens/spotter/profile/spotter_profile_screen.h"

#include "app/screens/spotter/profile/spotter_profile_refresh.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace hv {

SpotterProfileScreen::SpotterProfileScreen(SpotterProfileOptions options)
    : Glib::ObjectBase("HvSpotterProfileScreen"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), options_(std::move(options)) {
  tk::setKey(*this, "spotter-profile-page");
  followRefreshTheme(*this, themeSub_, [this] { show(); });
}

void SpotterProfileScreen::show() {
  // classic_ starts empty, and an empty optional equals neither true nor false, so the first call
  // gets past the check below and builds a page.
  const bool classic = RefreshTheme::classicOf(*this);
  // Only a change of look makes a new page: a palette change is followed by the page itself.
  if (classic_ == classic) return;
  classic_ = classic;
  for (auto* c : get_children()) remove(*c), delete c;
  Gtk::Widget* page = classic ? static_cast<Gtk::Widget*>(Gtk::make_managed<SpotterProfileFormScreen>(options_))
                              : Gtk::make_managed<SpotterProfileRefresh>(options_);
  pack_start(*page, true, true);
  page->show();
}

void openSpotterProfile(Gtk::Widget& from, std::function<void()> done) {
  auto* nav = tk::Navigator::of(from);
  if (!nav) return;
  nav->push(Gtk::make_managed<SpotterProfileScreen>(), [done](std::any) {
    // done is empty by default, and calling an empty std::function throws.
    if (done) done();
  });
}

}  // namespace hv
