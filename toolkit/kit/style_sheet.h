#pragma once
// Style sheets handed to GTK, and the numbers written into them. GTK refuses a sheet it cannot
// parse by throwing out of gtkmm, which must neither leave a screen half built nor cross a signal
// handler: a refused sheet is logged once and the widget goes on without it.
#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/widget.h>

#include <string>
#include <string_view>

#include "toolkit/kit/color.h"

namespace tk {

// "rgba(12,34,56,0.500)": a point whatever the process locale (a comma would end the colour).
std::string cssColor(Color c);
// "14.5px".
std::string cssPixels(double px);
// A font size of `px` at the usual text size, written in points ("11.25pt" for 15): GTK scales
// points by the desktop's text size and leaves pixels as they are.
std::string cssFontSize(double px);

// Loads `sheet` into `provider`, replacing what it held. False when GTK refuses it: one log line
// per distinct sheet, naming `what` asked for it.
bool loadStyleSheet(GtkCssProvider* provider, const std::string& sheet, std::string_view what);
bool loadStyleSheet(const Glib::RefPtr<Gtk::CssProvider>& provider, const std::string& sheet, std::string_view what);

// A new provider loaded with `sheet` and added to the widget's own styles at `priority`.
Glib::RefPtr<Gtk::CssProvider> addStyleSheet(Gtk::Widget& widget, const std::string& sheet, std::string_view what,
                                             int priority = GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

}  // namespace tk
