#include "app/widgets/alerts/alert_view_kit.h"

#include "app/data/settings/settings.h"
#include "app/refresh/controls.h"

#include <gtk/gtk.h>

namespace hv {

AlertClock localAlertClock() { return {HvTimeZone::local(), HvSettings::displayClock24}; }

tk::Text* alertText(const std::string& text, double size, int weight, Color color, int maxLines, double lineHeight) {
  return Gtk::make_managed<tk::Text>(
      text, refreshSans(size, weight, lineHeight, color),
      tk::TextOptions{.maxLines = maxLines, .ellipsize = maxLines > 0, .wrap = true});
}

tk::Text* alertLine(const std::string& text, double size, int weight, Color color) {
  return Gtk::make_managed<tk::Text>(text, refreshSans(size, weight, 1.25, color),
                                     tk::TextOptions{.maxLines = 1, .ellipsize = true, .shrink = true});
}

void hideFromReaders(Gtk::Widget& w) {
  atk_object_set_role(gtk_widget_get_accessible(w.gobj()), ATK_ROLE_REDUNDANT_OBJECT);
}

Gtk::Widget* padded(Gtk::Widget* child, tk::Insets margin) {
  auto* s = Gtk::make_managed<tk::Surface>(child);
  s->setPadding(margin);
  return s;
}

}  // namespace hv
