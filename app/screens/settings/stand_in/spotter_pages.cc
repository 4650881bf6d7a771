/*
 * Builds a settings page that holds nothing but a title and one note, to stand where the spotter
 * profile will open.
 */
#include "app/screens/settings/stand_in/spotter_pages.h"

#include "app/refresh/settings_page.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {
// `note` is captured by value, since the page may call `sections` after this function has
// returned.
Gtk::Widget* titledPage(const std::string& title, const std::string& note, const std::string& key) {
  auto* page = settingsPage({.title = title, .eyebrow = "Settings", .sections = [note](const RefreshPalette& p) {
                               return std::vector<Gtk::Widget*>{refreshNote(p, note)};
                             }});
  tk::setKey(*page, key);
  return page;
}
}  // namespace

Gtk::Widget* spotterProfileStandIn() {
  return titledPage("Spotter profile", "Your spotter profile opens here.", "spotter-profile-page");
}

}  // namespace hv
