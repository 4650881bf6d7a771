// A place's detail with everything behind it: conditions, forecast, storm cells and the map card
// against the devserver's Omaha scenario at 22:05Z, in both looks and at the four window sizes.
#include "app/screens/locations/location_map_preview.h"
#include "app/screens/locations/locations_screen.h"
#include "app/screens/locations/place_storm_cells.h"
#include "tests/app/screens/locations/locations_world.h"
#include "tests/support/atk_reading.h"
#include "tests/support/fail_on_gtk_warnings.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>

#include <map>

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::near;
using testing::PlacesWorld;
using testing::Snapshot;

using PlaceDetail = testing::PlacesLooks;

// Scrolls the detail so that the widget is in view (tiles load only for a map that draws).
void scrollTo(Gtk::Widget& target) {
  for (Gtk::Widget* w = target.get_parent(); w; w = w->get_parent()) {
    if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(w)) {
      int x = 0, y = 0;
      target.translate_coordinates(*scroller->get_child(), 0, 0, x, y);
      scroller->get_vadjustment()->set_value(y);
      return;
    }
  }
}

// The place's dot at the centre of its preview, in the screenshot of the whole screen.
void expectDotAtCentre(PlacesWorld& w, const Snapshot& shot, int id) {
  auto* preview = dynamic_cast<LocationMapPreview*>(w.byKey("place-preview-" + std::to_string(id)));
  ASSERT_TRUE(preview) << w.keys();
  Gtk::Widget* map = Glib::wrap(preview->map().widget());
  const auto box = w.boxOf(*map);
  if (box.get_y() + box.get_height() > shot.height()) return;  // scrolled out of view
  EXPECT_TRUE(near(shot.at(box.get_x() + box.get_width() / 2, box.get_y() + box.get_height() / 2), HvColors::accent300(), 6));
}

bool wholeNumberThen(const std::string& text, const std::string& unit) {
  if (!text.ends_with(unit) || text.size() == unit.size()) return false;
  const std::string number = text.substr(0, text.size() - unit.size());
  return number.find_first_not_of("-0123456789") == std::string::npos;
}

// The readings carry the units the service names, written after their numbers.
void expectReadingsWithUnits(PlacesWorld& w, bool classic) {
  if (classic) {
    EXPECT_TRUE(wholeNumberThen(w.textOf("place-conditions-temp"), " °F")) << w.textOf("place-conditions-temp");
    return;
  }
  std::map<std::string, std::string> figures;  // caption -> value
  for (int i = 0; auto* f = w.byKey("place-now-" + std::to_string(i)); ++i) {
    const std::string label = tk::semanticsOf(*f)->label;
    const auto comma = label.find(", ");
    figures[label.substr(comma + 2)] = label.substr(0, comma);
  }
  EXPECT_TRUE(wholeNumberThen(figures["Temperature"], " °F")) << figures["Temperature"];
  EXPECT_TRUE(wholeNumberThen(figures["Dew point"], "°")) << figures["Dew point"];
  EXPECT_TRUE(figures.count("Pressure (inHg)"));
  bool wind = false;
  for (const auto& [caption, value] : figures) wind = wind || caption.starts_with("Wind (mph)");
  EXPECT_TRUE(wind) << w.keys();
}

TEST_P(PlaceDetail, EachSizeShowsThePlaceOnItsMapWithItsConditions) {
  struct Size {
    int width, height;
  } sizes[] = {{1280, 720}, {900, 600}, {899, 800}, {400, 800}};
  for (const auto& s : sizes) {
    PlacesWorld w(classic(), s.width, s.height, true);
    if (!w.screen->wide()) w.tap("place-card-1");
    ASSERT_TRUE(w.byKey("place-detail-1")) << w.keys();
    // The classic panel opens on the map; the refreshed one shows it in its card lower down.
    ASSERT_TRUE(w.until([&] { return w.byKey(classic() ? "place-conditions" : "place-now"); })) << w.keys();
    w.settle();
    auto* preview = dynamic_cast<LocationMapPreview*>(w.byKey("place-preview-1"));
    ASSERT_TRUE(preview) << w.keys();
    w.until([&] { return preview->get_allocated_height() > 1; });
    if (classic()) {
      EXPECT_EQ(preview->get_allocated_height(), w.screen->wide() ? 168 : 170);
      EXPECT_FALSE(preview->radarLayer()) << w.keys();
      EXPECT_EQ(w.textOf("place-preview-chip"), "41.3875, -95.6775");
    } else {
      EXPECT_EQ(preview->get_allocated_height(), 200);
      EXPECT_TRUE(preview->radarLayer());
    }
    EXPECT_EQ(w.textOf("place-alert-0"), classic() ? "Tornado Warning in effect" : "Tornado Warning");
    expectReadingsWithUnits(w, classic());
    if (!classic()) {
      EXPECT_EQ(w.textOf("place-alert-until-0"), "Until 6:00 PM");
    }
    EXPECT_EQ(w.byKey("place-alert-until-0") != nullptr, !classic());
    Snapshot shot(*w.screen);
    shot.save("place-detail-" + look() + "-" + std::to_string(s.width) + "x" + std::to_string(s.height));
    if (classic()) expectDotAtCentre(w, shot, 1);
  }
}

// What the detail lays side by side keeps its room, at a desktop's size and a phone's: the classic
// alert level card leaves its words whole lines (beside the level choice they once ran two to four
// letters a line), and the refreshed map card's place label stops short of its "Open on map"
// button instead of running under it.
TEST_P(PlaceDetail, AlertLevelWordsAndTheMapLabelKeepTheirRoom) {
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{400, 800}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    PlacesWorld w(classic(), width, height, true, true);
    w.tap("place-card-3");
    ASSERT_TRUE(w.byKey("place-detail-3")) << w.keys();
    const std::string shotName = "place-room-" + look() + "-" + std::to_string(width) + "x" + std::to_string(height);
    if (classic()) {
      auto* card = w.byKey("place-alert-card");
      ASSERT_TRUE(card) << w.keys();
      scrollTo(*card);
      w.settle();
      auto* note = w.byKey("settings-place-note-3");
      ASSERT_TRUE(note && note->get_mapped()) << w.keys();
      Snapshot(*w.screen).save(shotName);
      EXPECT_GE(note->get_allocated_width(), card->get_allocated_width() / 2)
          << "the level's note is " << note->get_allocated_width() << " px wide in a card of " << card->get_allocated_width();
    } else {
      ASSERT_TRUE(w.until([&] { return w.byKey("place-open-on-map") != nullptr; })) << w.keys();
      auto* open = w.byKey("place-open-on-map");
      scrollTo(*open);
      w.settle();
      // A place line as long as a forecast can name one.
      auto* preview = dynamic_cast<LocationMapPreview*>(w.byKey("place-preview-3"));
      ASSERT_TRUE(preview) << w.keys();
      preview->setLabel("4 mi NE of Council Bluffs, Pottawattamie County, IA");
      w.settle();
      auto* chip = w.byKey("place-preview-chip");
      ASSERT_TRUE(chip && chip->get_mapped());
      Snapshot(*w.screen).save(shotName);
      const auto chipBox = w.boxOf(*chip), openBox = w.boxOf(*open);
      EXPECT_LE(chipBox.get_x() + chipBox.get_width(), openBox.get_x())
          << "the label runs under the button: " << chipBox.get_x() + chipBox.get_width() << " > " << openBox.get_x();
    }
  }
}

TEST_P(PlaceDetail, RefreshedDetailLoadsForecastCellsAndMapCardRadarWithoutTheBearer) {
  if (classic()) GTEST_SKIP() << "the classic detail shows neither forecast nor cells";
  PlacesWorld w(false, 1280, 720, true);
  const int cell = w.world.ds.stormFeed().addCellOnTrackTo(41.4475, -95.6136, 20);
  setHvCurrentToken([] { return std::optional<std::string>("token-4242"); });
  const auto before = w.world.ds.requests().size();
  w.tap("place-card-2");
  ASSERT_TRUE(w.byKey("place-detail-2"));
  ASSERT_TRUE(w.until([&] { return w.byKey("place-hourly") && w.byKey("place-week-6") && w.byKey("storm-cell-map-" + std::to_string(cell)); }, 10000))
      << w.keys();
  w.settle();
  // The nearest town the forecast names is more than 20 mi from Neola: the point stays.
  EXPECT_EQ(w.textOf("place-coords"), "41.4475, -95.6136");
  EXPECT_EQ(w.textOf("place-preview-chip"), "41.4475, -95.6136");
  EXPECT_FALSE(w.byKey("place-location"));
  EXPECT_EQ(w.textOf("place-hourly-temp-now").back(), '\xb0');
  EXPECT_FALSE(w.byKey("place-week-7"));
  const std::string scan = std::to_string(w.radar->catalog().liveScan(w.world.clock.now()));
  scrollTo(*w.byKey("place-map-card"));
  w.settle();
  auto tiles = [&] {
    std::vector<devserver::LoggedRequest> out;
    for (std::size_t i = before; i < w.world.ds.requests().size(); ++i) {
      if (w.world.ds.requests()[i].path.rfind("/radar/n0q/", 0) == 0) out.push_back(w.world.ds.requests()[i]);
    }
    return out;
  };
  ASSERT_TRUE(w.until([&] { return !tiles().empty(); }, 10000));
  for (const auto& r : tiles()) {
    EXPECT_EQ(r.query, "s=" + scan);
    EXPECT_FALSE(r.authorization);
  }
  // The backend's own requests do carry it.
  bool forecastSigned = false;
  for (std::size_t i = before; i < w.world.ds.requests().size(); ++i) {
    if (w.world.ds.requests()[i].path == "/forecast") forecastSigned = forecastSigned || w.world.ds.requests()[i].authorization;
  }
  EXPECT_TRUE(forecastSigned);
  setHvCurrentToken(nullptr);

  Snapshot shot(*w.screen);
  shot.save("place-detail-refreshed-forecast");
  // The map card's dot, at the centre of its preview, in the refreshed look too.
  expectDotAtCentre(w, shot, 2);

  // A cell's map button: the storm layer comes on, the cell is selected and the map moves to it,
  // with the places behind it in the back history; pressed again, the layer stays on.
  auto* block = dynamic_cast<PlaceStormCells*>(w.byKey("place-storm-cells"));
  ASSERT_TRUE(block && !block->onTrack().empty());
  const HvLatLng at = block->onTrack()[0].cell.position;
  w.radar->go(HvDestination::locations);
  ASSERT_FALSE(w.radar->storms().enabled());
  for (int press = 0; press < 2; ++press) {
    w.tap("storm-cell-map-" + std::to_string(cell));
    EXPECT_TRUE(w.radar->storms().enabled());
    EXPECT_EQ(w.radar->selectedStormId(), cell);
    EXPECT_EQ(w.radar->destination(), HvDestination::radarMap);
    EXPECT_EQ(w.radar->backHistory(), std::deque<HvDestination>{HvDestination::locations});
    ASSERT_TRUE(w.radar->pendingMove());
    EXPECT_EQ(w.radar->pendingMove()->center, at);
    EXPECT_EQ(w.radar->pendingMove()->zoom, 9);
  }

  // A console notice (the radius) keeps the forecast and the cells where they are.
  auto* forecast = w.byKey("place-forecast");
  const auto forecasts = w.world.ds.requests().size();
  w.tap("place-radius-15");
  EXPECT_EQ(w.byKey("place-forecast"), forecast);
  EXPECT_EQ(w.textOf("place-radius-line"), "15 mi · 24.1 km");
  std::size_t asked = 0;
  for (std::size_t i = forecasts; i < w.world.ds.requests().size(); ++i) asked += w.world.ds.requests()[i].path == "/forecast";
  EXPECT_EQ(asked, 0u);

  w.tap("place-open-on-map");
  EXPECT_EQ(w.shownOnMap, "Neola");

  // Omaha's forecast names Omaha itself: the facts and the map's chip show it instead of the point.
  w.tap("place-card-3");
  ASSERT_TRUE(w.until([&] { return w.byKey("place-location"); }, 10000)) << w.keys();
  w.settle();
  EXPECT_EQ(w.textOf("place-location"), "Omaha, NE");
  EXPECT_EQ(w.textOf("place-preview-chip"), "Omaha, NE");
  EXPECT_FALSE(w.byKey("place-coords"));
  EXPECT_FALSE(w.byKey("storm-cell-map-" + std::to_string(cell)));
}

// The refreshed detail's name and where it lies stay above its scrolling body: a heading for
// screen readers, clear of the top (24 on the desktop, 52 on the phone, beside its back button).
TEST(PlaceDetailRefreshed, TheHeaderStaysAboveTheBodyAndNamesThePlaceAsAHeading) {
  for (auto [width, height] : {std::pair{1280, 720}, std::pair{400, 800}}) {
    SCOPED_TRACE(width);
    PlacesWorld w(false, width, height, true);
    if (width < 900) w.tap("place-card-1");
    auto* name = w.byKey("place-detail-name");
    ASSERT_TRUE(name) << w.keys();
    EXPECT_EQ(testing::atkRole(*name), ATK_ROLE_HEADING);
    EXPECT_EQ(testing::atkName(name), "Underwood");
    auto* style = dynamic_cast<tk::Text*>(name);
    ASSERT_TRUE(style);
    EXPECT_EQ(style->style().size, 22);
    EXPECT_EQ(style->style().weight, 600);
    EXPECT_EQ(w.byKey("place-back") != nullptr, width < 900);
    const int top = w.boxOf(*name).get_y();
    EXPECT_GE(top, width < 900 ? 52 : 24);
    // The whole detail fits the window: the body scrolls under the header.
    auto* page = w.byKey("place-detail-1");
    ASSERT_TRUE(page);
    EXPECT_LE(w.boxOf(*page).get_y() + page->get_allocated_height(), height);
    EXPECT_GE(w.boxOf(*page).get_y(), 0);
    auto* far = w.byKey("place-remove");
    ASSERT_TRUE(far);
    scrollTo(*far);
    w.settle();
    EXPECT_EQ(w.boxOf(*name).get_y(), top) << "the header does not scroll";
  }
}

// A reader that passes over what is not showing reaches the detail's buttons in its scrolled
// body, placed where they are; what the body has scrolled away is not showing.
TEST_P(PlaceDetail, ReadersReachTheScrolledBodysButtonsWhereTheyShow) {
  for (auto [width, height] : {std::pair{1280, 720}, std::pair{400, 800}}) {
    SCOPED_TRACE(width);
    PlacesWorld w(classic(), width, height, true);
    if (width < 900) w.tap("place-card-1");
    ASSERT_TRUE(w.until([&] { return w.byKey("place-remove"); }, 10000)) << w.keys();
    w.settle();
    auto* remove = w.byKey("place-remove");
    scrollTo(*remove);
    w.settle();
    EXPECT_EQ(testing::atkHiddenOnTheWay(*remove), "");
    auto* page = w.byKey("place-detail-1");
    ASSERT_TRUE(page);
    Gtk::Widget* body = remove;
    while (body && !dynamic_cast<Gtk::Viewport*>(body->get_parent())) body = body->get_parent();
    ASSERT_TRUE(body);
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(body->get_parent()->get_parent());
    ASSERT_TRUE(scroller);
    if (width < 900) {
      ASSERT_GT(scroller->get_vadjustment()->get_value(), 0) << "the phone's body scrolls";
    }
    // The first of the body's parts wholly above what is in view.
    for (auto* part : dynamic_cast<Gtk::Container*>(body)->get_children()) {
      const int bottom = w.boxOf(*part).get_y() + part->get_allocated_height();
      if (bottom >= w.boxOf(*scroller).get_y() || part->get_allocated_height() < 2) continue;
      EXPECT_FALSE(testing::atkState(*part, ATK_STATE_SHOWING)) << G_OBJECT_TYPE_NAME(part->gobj());
      break;
    }
  }
}

// Neola keeps Chicago's clock; the desktop is half an hour off the hour, or past the date line,
// where it is already tomorrow at 22:05Z. The sunset is still tonight's and the sunrise
// tomorrow's, both on Neola's clock.
TEST(PlaceDetailRefreshed, SunriseAndSunsetAreReadOnThePlacesClockFromAnyDesktopZone) {
  for (const char* zone : {"Asia/Kolkata", "Pacific/Auckland"}) {
    SCOPED_TRACE(zone);
    g_setenv("TZ", zone, TRUE);
    PlacesWorld w(false, 1280, 720, true);
    w.tap("place-card-2");
    ASSERT_TRUE(w.until([&] { return w.byKey("place-sun-1"); }, 10000)) << w.keys();
    const std::string sunset = tk::semanticsOf(*w.byKey("place-sun-0"))->label;
    const std::string sunrise = tk::semanticsOf(*w.byKey("place-sun-1"))->label;
    EXPECT_EQ(sunset.substr(0, sunset.find(", Sky")), "7:02 PM, Sunset tonight");
    EXPECT_EQ(sunrise.substr(0, sunrise.find(", Sky")), "6:02 AM, Sunrise tomorrow");
    EXPECT_EQ(w.textOf("place-sun-clock-0"), "7:02 PM");
  }
  g_setenv("TZ", "America/Chicago", TRUE);
}

INSTANTIATE_TEST_SUITE_P(Looks, PlaceDetail, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "classic" : "refreshed"; });

}  // namespace
}  // namespace hv
