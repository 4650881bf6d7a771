#include "toolkit/kit/style_sheet.h"

#include <fmt/format.h>
#include <gtkmm/stylecontext.h>

#include <unordered_set>

#include "toolkit/runtime/log.h"
#include "toolkit/runtime/number_text.h"

namespace tk {

std::string cssColor(Color c) {
  return fmt::format("rgba({},{},{},{})", c.r(), c.g(), c.b(), fixedNumber(c.a() / 255.0, 3));
}

std::string cssPixels(double px) { return fixedNumber(px, 1) + "px"; }

std::string cssFontSize(double px) { return fixedNumber(px * 0.75, 3) + "pt"; }

bool loadStyleSheet(GtkCssProvider* provider, const std::string& sheet, std::string_view what) {
  GError* error = nullptr;
  if (gtk_css_provider_load_from_data(provider, sheet.c_str(), static_cast<gssize>(sheet.size()), &error)) return true;
  // A sheet rebuilt on every restyle would repeat its line each time: each is told once (the
  // sheets are few, so the set stays small; it is cleared should one ever grow without end).
  static std::unordered_set<std::string> told;
  if (told.size() >= 256) told.clear();
  if (told.insert(sheet).second) {
    log::warning("style: {} style sheet refused ({}): {}", what, error ? error->message : "no reason given", sheet);
  }
  g_clear_error(&error);
  return false;
}

bool loadStyleSheet(const Glib::RefPtr<Gtk::CssProvider>& provider, const std::string& sheet, std::string_view what) {
  return provider && loadStyleSheet(provider->gobj(), sheet, what);
}

Glib::RefPtr<Gtk::CssProvider> addStyleSheet(Gtk::Widget& widget, const std::string& sheet, std::string_view what,
                                             int priority) {
  auto provider = Gtk::CssProvider::create();
  loadStyleSheet(provider, sheet, what);
  widget.get_style_context()->add_provider(provider, priority);
  return provider;
}

}  // namespace tk
