#pragma once
// A real window holding one alert view, the recorded Omaha tornado warning as an alert, and the
// texts a view shows in order.
#include <glib.h>

#include <functional>
#include <string>
#include <vector>

#include <gtkmm/label.h>

#include "app/theme/palette.h"
#include "app/theme/refresh_palette.h"
#include "tests/app/models/alerts/alert_fixtures.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/gtk_warnings.h"
#include "toolkit/kit/widgets.h"
#include "tools/devserver/product_reader.h"

namespace hv::testing {

struct ViewWindow {
  ViewWindow(Gtk::Widget* view, int width, int height) {
    ensureGtk();
    window.set_default_size(width, height);
    window.move(0, 0);
    window.add(*view);
    window.show_all();
    pump();
  }
  ~ViewWindow() {
    window.hide();
    pump();
  }
  Gtk::Widget* find(std::string_view key) { return tk::findByKey(window, key); }
  Snapshot snap() {
    pump();
    return Snapshot(window);
  }
  // The widget's top-left corner in the window.
  std::pair<int, int> origin(Gtk::Widget& w) {
    int x = 0, y = 0;
    w.translate_coordinates(window, 0, 0, x, y);
    return {x, y};
  }
  Gtk::Window window;
};

// Both looks: the classic palette in force and the refreshed palette handed to the views.
struct BrightnessLook {
  const char* name;
  const HvPalette* classic;
  const RefreshPalette* refreshed;
};
inline std::vector<BrightnessLook> bothBrightnesses() {
  return {{"light", &HvPalette::light(), &RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light)},
          {"dark", &HvPalette::dark(), &RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark)}};
}

// Every plain text of the view, depth first: painted texts and labels.
inline std::vector<std::string> textsOf(Gtk::Widget& root) {
  std::vector<std::string> out;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (auto* t = dynamic_cast<tk::Text*>(&w)) out.push_back(t->text());
    if (auto* l = dynamic_cast<Gtk::Label*>(&w)) out.push_back(l->get_text());
    if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
      for (auto* child : c->get_children()) walk(*child);
    }
  };
  walk(root);
  return out;
}

inline bool contains(const std::vector<std::string>& texts, const std::string& s) {
  for (const auto& t : texts) {
    if (t == s) return true;
  }
  return false;
}

// The recorded Omaha tornado warning (issued 21:59Z, until 23:00Z) as the backend gives it.
inline HvAlert omahaTornado() {
  const std::string raw = readText(HV_TEST_DATA_DIR "/nws-alerts/text/TOROAX_0.txt");
  const auto product = devserver::readTextProduct(raw);
  HvAlert a = makeAlert(38, "Tornado Warning", "W");
  a.phenomena = "TO";
  a.office = "KOAX";
  a.area = "Mills, IA; Pottawattamie, IA";
  a.vtecKey = "KOAX.TO.W.0038";
  a.capId = "urn:oid:2.49.0.1.840.0.omaha.0038";
  a.severity = "Extreme";
  a.issued = product->issued;
  a.expires = at("2024-04-26T23:00:00Z");
  a.headline = "Tornado Warning issued April 26 at 4:59PM CDT until April 26 at 6:00PM CDT by NWS Omaha/Valley NE";
  a.description = raw;
  a.instruction = "TAKE COVER NOW! Move to a basement or an interior room on the lowest floor of a sturdy building.";
  GeoRing ring;
  for (const auto& p : product->segments.at(0).polygon) ring.push_back({p.lat, p.lon});
  a.rings.push_back(ring);
  return a;
}

// Counts GTK, GDK, Pango and GLib warnings and criticals from the moment it is made.
struct WarningCount {
  WarningCount() {
    GtkWarnings::install(false);
    GtkWarnings::count() = 0;
  }
  static int count() { return GtkWarnings::count().load(); }
};

}  // namespace hv::testing
