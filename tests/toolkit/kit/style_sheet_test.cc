// Style sheets handed to GTK: one it refuses is told once and builds nothing less, and the numbers
// the kit writes into sheets keep their point under a decimal comma.
#include "toolkit/kit/style_sheet.h"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <map>
#include <string>

#include "tests/support/gtk_warnings.h"
#include "tests/support/numeric_locale.h"
#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/runtime/log.h"

namespace tk {
namespace {

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

Color colourOf(Gtk::Widget& w) {
  const Gdk::RGBA c = w.get_style_context()->get_color(Gtk::STATE_FLAG_NORMAL);
  return Color::fromArgb(int(std::lround(c.get_alpha() * 255)), int(std::lround(c.get_red() * 255)),
                         int(std::lround(c.get_green() * 255)), int(std::lround(c.get_blue() * 255)));
}

// Pixels of the widget's font (GTK gives its font in points, at 96 pixels an inch).
double fontPixels(Gtk::Widget& w) {
  const auto font = w.get_style_context()->get_font(Gtk::STATE_FLAG_NORMAL);
  return double(font.get_size()) / PANGO_SCALE * 96 / 72;
}

TEST(StyleSheet, ARefusedSheetIsToldOnceAndTheWidgetIsStillBuilt) {
  testing::ensureGtk();
  hv::testing::GtkWarnings::install(false);
  const int warningsBefore = hv::testing::GtkWarnings::count().load();
  log::Capture capture;
  // The comma ends the colour early: GTK refuses the whole sheet.
  const std::string broken = "label { color: rgba(1,2,3,0,5); font-size: 21px; }";
  Gtk::Window window;
  Gtk::Label* label = nullptr;
  ASSERT_NO_THROW({
    label = Gtk::make_managed<Gtk::Label>("Radar");
    addStyleSheet(*label, broken, "test label");
    window.add(*label);
  });
  window.show_all();
  testing::pump();
  EXPECT_TRUE(label->get_mapped());
  EXPECT_GT(label->get_allocated_width(), 1);
  // Loaded again (a restyle rebuilds its sheet), it is not told again; another broken one is.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(loadStyleSheet(Gtk::CssProvider::create(), broken, "test label"));
  EXPECT_FALSE(loadStyleSheet(Gtk::CssProvider::create(), "label { color: rgba(4,5,6,0,5); }", "test label"));
  EXPECT_TRUE(loadStyleSheet(Gtk::CssProvider::create(), "label { color: rgba(4,5,6,0.5); }", "test label"));
  EXPECT_EQ(count(capture.text(), "style sheet refused"), 2u) << capture.text();
  EXPECT_EQ(count(capture.text(), "rgba(1,2,3,0,5)"), 1u) << capture.text();
  EXPECT_EQ(hv::testing::GtkWarnings::count().load(), warningsBefore) << "GTK printed a warning of its own";
}

class StyleSheetLocale : public hv::testing::EachNumericLocale {};

TEST_P(StyleSheetLocale, ColoursAndSizesAreWrittenWithAPointThatGtkReads) {
  EXPECT_EQ(cssColor(Color(0x80204060)), "rgba(32,64,96,0.502)");
  EXPECT_EQ(cssColor(Color(0xFF0A0B0C)), "rgba(10,11,12,1.000)");
  EXPECT_EQ(cssPixels(14.5), "14.5px");
  EXPECT_EQ(cssPixels(15), "15.0px");
  EXPECT_EQ(cssFontSize(15), "11.250pt");

  log::Capture capture;
  Gtk::Window window;
  auto* label = Gtk::make_managed<Gtk::Label>("Radar");
  const Color ink(0xFF3366CC);
  addStyleSheet(*label, "label { color: " + cssColor(ink) + "; font-size: " + cssPixels(14.5) + "; }", "test label");
  window.add(*label);
  window.show_all();
  testing::pump();
  EXPECT_FALSE(capture.contains("refused")) << capture.text();
  EXPECT_EQ(colourOf(*label), ink);
  EXPECT_NEAR(fontPixels(*label), 14.5, 0.01);
}

// A field's font written with cssFontSize grows with the desktop's text size, as the kit's own
// texts do; one written in pixels stays. (GTK sizes a field's font when the field is made.)
TEST(StyleSheet, AFontSizeFollowsTheDesktopsTextSize) {
  testing::ensureGtk();
  GtkSettings* settings = gtk_settings_get_default();
  auto textHeight = [](Gtk::Entry& e) {
    int w = 0, h = 0;
    pango_layout_get_pixel_size(e.get_layout()->gobj(), &w, &h);
    return h;
  };
  std::map<double, std::pair<int, int>> heights;  // scale: (points, pixels)
  for (double scale : {1.0, 1.5}) {
    g_object_set(settings, "gtk-xft-dpi", int(scale * 96 * 1024), nullptr);
    Gtk::Window window;
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    auto* points = Gtk::make_managed<Gtk::Entry>();
    auto* pixels = Gtk::make_managed<Gtk::Entry>();
    addStyleSheet(*points, "entry { font-size: " + cssFontSize(20) + "; }", "test entry");
    addStyleSheet(*pixels, "entry { font-size: 20px; }", "test entry");
    box->pack_start(*points, false, false);
    box->pack_start(*pixels, false, false);
    window.add(*box);
    window.show_all();
    testing::pump();
    heights[scale] = {textHeight(*points), textHeight(*pixels)};
  }
  g_object_set(settings, "gtk-xft-dpi", -1, nullptr);
  const auto [usualPoints, usualPixels] = heights[1.0];
  EXPECT_EQ(usualPoints, usualPixels) << "the same size at the usual text size";
  EXPECT_NEAR(heights[1.5].first, usualPoints * 1.5, usualPoints * 0.15);
  EXPECT_EQ(heights[1.5].second, usualPixels);
}

HV_EACH_NUMERIC_LOCALE(StyleSheetLocale);

}  // namespace
}  // namespace tk
