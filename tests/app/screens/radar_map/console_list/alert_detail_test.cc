// The alert detail beside the map in real windows: the classic column's grading chips, facts and
// hazard detail, and the refreshed panel and sheet.
#include <gtest/gtest.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>

#include "app/models/alerts/list_clock.h"
#include "app/screens/radar_map/console_list/alert_detail.h"
#include "app/theme/theme_host.h"
#include "tests/app/screens/locations/devserver_basemap.h"
#include "tests/app/widgets/alerts/alert_view_fixture.h"
#include "tests/app/widgets/alerts/area_map_sample.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/overlay.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

using testing::pump;

// Puts one alert's detail in a themed window and checks what comes out by widget key, by text and
// by pixel. The constructor builds the window and pumps the main loop, so a test can look things
// up as soon as it has the object; closing is only counted, in `closed`. Tests whose result
// depends on the time set the list clock, which is global, before they build the window, and put
// it back to null at the end. The last test adds a basemap from the in-process devserver and
// samples the drawn area map in both brightnesses.
struct DetailWindow {
  Gtk::Window window;
  HvThemeHost* host = nullptr;
  int closed = 0;
  // The detail is the first page of a navigator, as over the map.
  DetailWindow(const HvAlert& alert, bool classic, bool sheet, int width = 380, int height = 700,
               std::shared_ptr<Basemap> basemap = nullptr, HvThemeChoice choice = HvThemeChoice::dark) {
    testing::ensureGtk();
    window.set_default_size(width, height);
    window.move(0, 0);
    // The builder may run again when the host's inputs change, so it holds its own copies of the
    // alert and the basemap. It also holds `this` for the close count, so the object has to stay
    // where it was constructed.
    host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = choice, .classic = classic}, [this, alert, sheet, basemap](tk::Rebuild&, const HvPalette&) {
          auto* detail = Gtk::make_managed<AlertDetail>(
              AlertDetailArgs{.alert = alert, .close = [this] { ++closed; }, .sheet = sheet, .basemap = basemap});
          // The navigator gives the sheet somewhere to open its full page; the area map test
          // relies on that.
          return Gtk::make_managed<tk::Navigator>(detail);
        });
    window.add(*host);
    window.show_all();
    // Lets layout and drawing catch up, because the tests read allocations and pixels straight
    // after construction.
    for (int i = 0; i < 10; ++i) pump();
  }
  ~DetailWindow() {
    window.hide();
    pump();
  }
  Gtk::Widget* find(std::string_view key) { return tk::findByKey(window, key); }
  // A missing key gives an empty list, the same as a widget without texts. A test that has to tell
  // the two apart also checks `find`.
  std::vector<std::string> texts(std::string_view key) {
    Gtk::Widget* w = find(key);
    return w ? testing::textsOf(*w) : std::vector<std::string>{};
  }
};

// Grades are matched exactly, letter case included: "Extreme" gives a chip and "extreme" gives
// none, while the other two grades of that alert still show. Absent or unlisted values, such as
// "soon" and "Maybe", drop their chip instead of showing the raw word.
TEST(AlertDetail, ClassicGradingChips) {
  struct Case {
    std::optional<std::string> severity, urgency, certainty;
    std::vector<std::string> chips;
  } cases[] = {
      {"Extreme", "Immediate", "Observed", {"Extraordinary threat to life", "Act now", "Already happening"}},
      {"extreme", "Immediate", "Observed", {"Act now", "Already happening"}},
      {"Severe", "Expected", "Unknown", {"Significant threat to life or property", "Act within the hour", "Likelihood not stated"}},
      {std::nullopt, "soon", "Maybe", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.severity.value_or("none"));
    HvAlert a = testing::makeAlert(3, "Tornado Warning", "W");
    a.severity = c.severity, a.urgency = c.urgency, a.certainty = c.certainty;
    DetailWindow win(a, true, false);
    EXPECT_EQ(win.texts("map-detail-grades"), c.chips);
    // No chips leave no empty row; the title keeps its place under them.
    EXPECT_EQ(win.find("map-detail-grades") != nullptr, !c.chips.empty());
    auto* severity = dynamic_cast<tk::Surface*>(win.find("map-detail-grade/severity"));
    // Of the four cases, the first and third have a severity chip. The lower-case "extreme" and
    // the absent severity have none.
    EXPECT_EQ(severity != nullptr, c.severity && *c.severity != "extreme" && c.severity.has_value());
    if (severity && *c.severity == "Extreme") {
      // A warning's significance: the warning ink, its border at 55 %.
      const Color ink(HvSignificance::warningInk());
      EXPECT_EQ(severity->look().border, ink.withOpacity(0.55));
      auto* text = dynamic_cast<tk::Text*>(severity->get_child());
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->style().color, ink);
    }
  }
}

TEST(AlertDetail, ClassicFacts) {
  // 22:05Z lies between the alert's issue at 21:59Z and its expiry at 23:00Z, so it is still in
  // force here.
  setListClock([] { return testing::at("2024-04-26T22:05:00Z"); });
  const HvAlert tornado = testing::omahaTornado();
  {
    DetailWindow win(tornado, true, false);
    EXPECT_EQ(win.texts("map-detail-fact/Issued"), (std::vector<std::string>{"Issued", "2024-04-26 21:59Z"}));
    EXPECT_EQ(win.texts("map-detail-fact/Expires"), (std::vector<std::string>{"Expires", "2024-04-26 23:00Z"}));
    EXPECT_EQ(win.texts("map-detail-fact/Product id"), (std::vector<std::string>{"Product id", "KOAX.TO.W.0038"}));
    // The product's parsed lines: hazard, source, impact and the narrative 11 below them.
    EXPECT_NE(win.find("hazard-triplet/Source"), nullptr);
    // An assertion, not an expectation, because the next line dereferences the same lookup.
    ASSERT_NE(win.find("map-detail-narrative"), nullptr);
    EXPECT_EQ(win.find("map-detail-narrative")->get_margin_top(), 11);
  }
  HvAlert bare = testing::makeAlert(4, "Flood Warning", "W");
  // With neither identifier the product id fact is left out, which is why four facts are expected
  // below.
  bare.vtecKey.reset(), bare.capId.reset();
  bare.area.clear();
  bare.issued.reset();
  bare.expires = testing::at("2024-04-27T01:00:00Z");
  // Set two hours after `expires` so the two can be told apart: the third fact has to read 03:00Z,
  // the end, and not 01:00Z.
  bare.ends = testing::at("2024-04-27T03:00:00Z");
  const auto facts = alertDetailFacts(bare);
  ASSERT_EQ(facts.size(), 4u);
  // With the area and the issue time cleared, the first two facts stay in the list and say so, as
  // "No data" and "–", so the later indexes do not shift.
  EXPECT_EQ(facts[0].value, "No data");
  EXPECT_EQ(facts[1].value, "–");
  EXPECT_EQ(facts[2].value, "2024-04-27 03:00Z");
  // A CAP id alone is enough to bring the identifier back as a fifth fact, placed last and muted.
  bare.capId = "urn:oid:2.49.0.1.840.0.x";
  EXPECT_EQ(alertDetailFacts(bare).size(), 5u);
  EXPECT_TRUE(alertDetailFacts(bare).back().muted);
  setListClock(nullptr);
}

// The hazard section depends on its parts one by one. Prose without parsed hazard lines keeps the
// section but has no triplet, so the narrative loses the 11 px gap it has below one and starts at
// 0.
TEST(AlertDetail, NarrativeAloneHasNoTriplet) {
  HvAlert a = testing::makeAlert(5, "Flood Warning", "W");
  a.description = "At 1205 PM CDT, local law enforcement reported continued flooding concerns in northern Montgomery County.";
  DetailWindow win(a, true, false);
  ASSERT_NE(win.find("map-detail-hazard"), nullptr);
  EXPECT_EQ(win.find("hazard-triplet/Hazard"), nullptr);
  ASSERT_NE(win.find("map-detail-narrative"), nullptr);
  EXPECT_EQ(win.find("map-detail-narrative")->get_margin_top(), 0);
  // Without any of them the section is gone.
  HvAlert plain = testing::makeAlert(6, "Flood Warning", "W");
  plain.description = "";
  DetailWindow none(plain, true, false);
  EXPECT_EQ(none.find("map-detail-hazard"), nullptr);
}

// The same alert is shown at two times. At 23:30Z it is half an hour past its 23:00Z expiry and
// the badge is muted; at 22:05Z it is in force and the badge has its full colour.
TEST(AlertDetail, RefreshedPanelMutesTheBadgeOfAnEndedAlert) {
  setListClock([] { return testing::at("2024-04-26T23:30:00Z"); });
  DetailWindow ended(testing::omahaTornado(), false, false);
  EXPECT_NE(ended.find("map-detail-badge/muted"), nullptr);
  // The full alert column fills the panel below the header.
  EXPECT_NE(ended.find("map-full/38"), nullptr);
  setListClock([] { return testing::at("2024-04-26T22:05:00Z"); });
  DetailWindow active(testing::omahaTornado(), false, false);
  Gtk::Widget* badge = active.find("map-detail-badge");
  ASSERT_NE(badge, nullptr);
  // The disc in the warning's colour, left of its glyph.
  int x = 0, y = 0;
  // Snapshots are indexed in window pixels, so the badge's own origin is translated first and the
  // sample points are offsets from it.
  badge->translate_coordinates(active.window, 0, 0, x, y);
  const testing::Snapshot shot(active.window);
  EXPECT_TRUE(testing::near(shot.at(x + 6, y + 22), Color(HvSignificance::warningRed), 3));
  // Beside the badge: the panel lies on the palette's card colour, not the screen's ground.
  const auto& p = RefreshTheme::of(*badge);
  // If the two colours were equal, the next check could not tell the card from the ground, so the
  // test stops here.
  ASSERT_NE(p.card, p.surface);
  EXPECT_TRUE(testing::near(shot.at(x - 8, y + 22), p.card, 2));
  active.window.show();
  Gtk::Widget* close = active.find("map-detail-close");
  ASSERT_NE(close, nullptr);
  // Activating the button must run the `close` callback exactly once, which shows as a count of 1.
  static_cast<tk::Surface*>(close)->activate();
  EXPECT_EQ(active.closed, 1);
  setListClock(nullptr);
}

TEST(AlertDetail, RefreshedSheetIsTheDetailSheet) {
  setListClock([] { return testing::at("2024-04-26T22:05:00Z"); });
  DetailWindow win(testing::omahaTornado(), false, true, 400, 500);
  ASSERT_NE(win.find("alerts-sheet-close"), nullptr);
  // The sheet lies on the palette's card colour, as the panel does.
  Gtk::Widget* sheet = win.find("alerts-detail-sheet");
  ASSERT_NE(sheet, nullptr);
  int x = 0, y = 0;
  sheet->translate_coordinates(win.window, 0, 0, x, y);
  const testing::Snapshot shot(win.window);
  // The expected colour comes from the palette in force at the sheet itself, so the check follows
  // the theme instead of a fixed value.
  EXPECT_TRUE(testing::near(shot.at(x + 6, y + 60), RefreshTheme::of(*sheet).card, 2));
  win.window.show();
  static_cast<tk::Surface*>(win.find("alerts-sheet-close"))->activate();
  EXPECT_EQ(win.closed, 1);
  setListClock(nullptr);
}

// The map's detail draws the warned area over the basemap the alerts screen uses: in the wide
// panel and in the full page the sheet opens, in both brightnesses.
TEST(AlertDetail, TheAreaMapsOfThePanelAndTheFullPageLieOnTheBasemap) {
  tk::ManualClock clock;
  devserver::Devserver ds{{.clock = &clock}};
  testing::DevserverBasemap ground(ds.addresses().basemapTemplate, HV_SOURCE_DIR);
  // The devserver's manual clock does not set the time the detail reads; that is fixed separately
  // here, while the alert is in force.
  setListClock([] { return testing::at("2024-04-26T22:05:00Z"); });
  const HvAlert tornado = testing::omahaTornado();
  for (const auto choice : {HvThemeChoice::dark, HvThemeChoice::light}) {
    const std::string look = choice == HvThemeChoice::dark ? "dark" : "light";
    SCOPED_TRACE(look);
    // An ASSERT inside this lambda returns from the lambda alone, so after a failure here the test
    // still goes on to the next window and brightness.
    auto check = [&](DetailWindow& win, std::string_view column, const std::string& name) {
      auto* full = dynamic_cast<Gtk::ScrolledWindow*>(win.find(column));
      ASSERT_NE(full, nullptr) << column;
      // Searched inside the given column and not the whole window, so that a map on another page
      // of the navigator is not taken for this one.
      Gtk::Widget* map = tk::findByKey(*full, "alert-area-map/38");
      ASSERT_NE(map, nullptr);
      int x = 0, y = 0;
      map->translate_coordinates(*full, 0, 0, x, y);
      // `y` is measured from the visible top of the column, so adding it to the current scroll
      // value and taking off 20 leaves the map 20 px below that top. From 0 with the map at 620,
      // the value becomes 600; a map at 10 would give -10, which is held at 0.
      full->get_vadjustment()->set_value(std::max(0.0, full->get_vadjustment()->get_value() + y - 20));
      const RefreshPalette& p = RefreshTheme::of(*full);
      const auto seen = testing::sampleAreaMap(win.window, *map, Color(tornado.color()), p.mapBackdrop, name);
      EXPECT_TRUE(seen.ready()) << seen.drawn << " of " << seen.sampled << " pixels drawn by the basemap, "
                                << seen.outline << " outline pixels";
    };
    {
      DetailWindow panel(tornado, false, false, 520, 900, ground.basemap, choice);
      check(panel, "map-full/38", "map-detail-area-map-" + look);
      // Another palette of the same brightness rebuilds the panel around the same area map.
      Gtk::Widget* detail = panel.find("map-alert-detail/38");
      Gtk::Widget* map = panel.find("alert-area-map/38");
      Gtk::Widget* column = panel.find("map-full/38");
      panel.host->setInputs({.choice = choice, .paletteName = RefreshPaletteName::dusk});
      // A different column widget is the sign that the rebuild has happened. Only then does it
      // mean anything that the detail and the area map are still the same objects.
      ASSERT_TRUE(testing::pumpUntil([&] { return panel.find("map-full/38") != column; }));
      EXPECT_EQ(panel.find("map-alert-detail/38"), detail);
      EXPECT_EQ(panel.find("alert-area-map/38"), map);
    }
    DetailWindow sheet(tornado, false, true, 400, 800, ground.basemap, choice);
    auto* view = dynamic_cast<tk::Surface*>(sheet.find("alerts-view-full"));
    ASSERT_NE(view, nullptr);
    view->activate();
    ASSERT_TRUE(testing::pumpUntil([&] { return sheet.find("alerts-full/38") != nullptr; }));
    // The page's key can be found before its layout has settled, and `check` needs final positions
    // to scroll and sample.
    for (int i = 0; i < 10; ++i) pump();
    check(sheet, "alerts-full/38", "map-full-page-area-map-" + look);
  }
  setListClock(nullptr);
}

}  // namespace
}  // namespace hv
