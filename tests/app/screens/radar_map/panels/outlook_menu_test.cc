// The outlook pane against a loopback backend, in both looks: the catalog's states, the chip
// rows, the note and the legend with its swatches read at pixels.
#include "app/screens/radar_map/panels/outlook_menu.h"

#include <nlohmann/json.hpp>

#include "app/state/radar/radar_console.h"
#include "tests/app/screens/radar_map/panels/pane_window.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/platform/preference_store.h"

namespace hv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs the outlook pane on a real console that fetches from a loopback server, once in each look.
// The server answers from the fixture's status codes, catalog and features at the moment of each
// request, so a test sets these first, then toggles the layer, waits for the console's state and
// reads the pane. The JSON builders here shape the catalog entries and the map features that feed
// the chips and the legend.
json summary(const char* product, int day, const char* hazard) {
  return {{"product", product}, {"day", day}, {"hazard", hazard},
          {"label", std::string("Day ") + std::to_string(day) + " " + hazard + " outlook"},
          {"issued_at", "2024-04-26T12:57:00Z"}};
}

// Entries in extra are merged last, so they add to level and rank and would replace them under the
// same name. The ring ends on its first point, as a GeoJSON polygon must.
json area(const char* level, double rank, json extra = json::object()) {
  json props = {{"level", level}, {"rank", rank}};
  props.update(extra);
  return {{"type", "Feature"},
          {"properties", props},
          {"geometry", {{"type", "Polygon"}, {"coordinates", {{{-97, 37}, {-96, 37}, {-96, 38}, {-97, 37}}}}}}};
}

struct OutlookMenuTest : ::testing::TestWithParam<bool> {
  testing::LoopbackServer server;
  // The handler reads these through this on every request, so changing one affects the next fetch
  // and not what is already loaded.
  int catalogStatus = 200, productStatus = 200;
  json catalog = json::array({summary("day1-categorical", 1, "categorical"), summary("day2-categorical", 2, "categorical"),
                              summary("day1-tornado", 1, "tornado"), summary("day1-hail", 1, "hail")});
  json features = json::array();
  tk::MemoryPreferenceStore prefs;
  tk::ManualClock clock{std::chrono::system_clock::now()};
  std::unique_ptr<RadarConsole> console;
  std::unique_ptr<testing::PaneWindow> w;

  void SetUp() override {
    server.on("/outlooks", [this](SoupServerMessage* m) {
      const std::string path = g_uri_get_path(soup_server_message_get_uri(m));
      if (path == "/outlooks") return testing::reply(m, catalogStatus, json{{"outlooks", catalog}}.dump());
      // The prefix "/outlooks/" is 10 characters long. In "/outlooks/day1-tornado/geojson" the
      // suffix starts at 22, so 22 - 10 = 12 characters are taken: "day1-tornado".
      const std::string product = path.substr(10, path.find("/geojson") - 10);
      // Relies on names of the form day, one digit, dash, hazard: for "day1-tornado", index 3
      // gives 1 and the text from index 5 gives "tornado".
      json head = summary(product.c_str(), product[3] - '0', product.substr(5).c_str());
      testing::reply(m, productStatus, json{{"outlook", head}, {"features", features}}.dump());
    });
    console = std::make_unique<RadarConsole>(server.base(), clock, &prefs);
    w = std::make_unique<testing::PaneWindow>(GetParam(), [this] { return OutlookMenu(*console); });
  }
  void TearDown() override {
    // The window goes first because its pane is built on the console. The server is a member and
    // outlives both steps.
    w.reset();
    console->dispose();
  }
  std::string text(const std::string& key) {
    auto* t = dynamic_cast<tk::Text*>(w->find(key));
    return t ? t->text() : "<none>";
  }
  // Waits on the console's state for up to 10 seconds, then settles the window so that the pane
  // has caught up before it is read.
  bool until(const std::function<bool()>& p) {
    const bool ok = testing::pumpUntil(p, 10s);
    w->settle();
    return ok;
  }
  // Waits for a legend as well as the catalog, so a test must fill features first; the default is
  // an empty list. A failed assertion here leaves only this function, and the calling test goes
  // on.
  void turnOn() {
    console->toggleOutlook();
    ASSERT_TRUE(until([&] { return console->outlooks().catalogLoaded() && !console->outlooks().legend().empty(); }));
  }
};

TEST_P(OutlookMenuTest, TheStatusFollowsTheCatalogAndTheProduct) {
  EXPECT_EQ(text("outlook/status"), "Checking which outlooks are published…");
  EXPECT_FALSE(w->find("outlook/note"));

  catalogStatus = 500;
  console->toggleOutlook();
  // A failed fetch also counts as loaded, so this wait ends on the 500 too; the status text tells
  // the two apart.
  ASSERT_TRUE(until([&] { return console->outlooks().catalogLoaded(); }));
  EXPECT_EQ(text("outlook/status"), "Outlook service unreachable.");
  EXPECT_FALSE(w->find("outlook/row/categorical"));

  catalogStatus = 200;
  catalog = json::array();
  // The first toggle turns the layer off and the second turns it on again, which fetches the
  // catalog anew. The wait is on the failure clearing, because the loaded flag was already true
  // after the failed attempt.
  console->toggleOutlook();
  console->toggleOutlook();
  ASSERT_TRUE(until([&] { return !console->outlooks().catalogFailed(); }));
  EXPECT_EQ(text("outlook/status"), "This API build does not publish outlooks yet.");
}

TEST_P(OutlookMenuTest, AFailedProductSaysSoInTheStatusAndTheNote) {
  // Only the product request fails. The catalog still answers 200, so the message concerns this
  // outlook and not the service.
  productStatus = 500;
  console->toggleOutlook();
  ASSERT_TRUE(until([&] { return console->outlooks().failed(); }));
  EXPECT_EQ(text("outlook/status"), "Could not load this outlook. Retrying shortly.");
  auto* note = dynamic_cast<tk::Text*>(w->find("outlook/note"));
  ASSERT_TRUE(note);
  EXPECT_EQ(note->style().color, HvColors::palette().watchInk);
}

TEST_P(OutlookMenuTest, ChipsAreSelectedOnlyWhileTheLayerIsOn) {
  features = json::array({area("SLGT", 2)});
  turnOn();
  EXPECT_EQ(w->label("outlook/chip/day1-categorical"), GetParam() ? "Day 1 categorical outlook" : "Day 1");
  EXPECT_EQ(w->sem("outlook/chip/day1-categorical")->selected, true);
  EXPECT_EQ(w->sem("outlook/chip/day1-tornado")->selected, false);
  // Categorical and hazard outlooks stand on two rows 5 apart.
  auto first = w->placeOf(*w->find("outlook/row/categorical"));
  auto second = w->placeOf(*w->find("outlook/row/other"));
  EXPECT_EQ(second.get_y() - (first.get_y() + first.get_height()), 5);
  EXPECT_TRUE(w->shows("Tornado"));

  w->tap("outlook/chip/day1-tornado");
  EXPECT_EQ(console->outlooks().product(), "day1-tornado");
  EXPECT_EQ(w->sem("outlook/chip/day1-tornado")->selected, true);
  EXPECT_EQ(w->sem("outlook/chip/day1-categorical")->selected, false);

  // Turning the layer off keeps the chosen product, yet no chip may look selected while nothing is
  // drawn.
  console->toggleOutlook();
  w->settle();
  EXPECT_EQ(console->outlooks().product(), "day1-tornado");
  for (const char* p : {"day1-categorical", "day2-categorical", "day1-tornado", "day1-hail"}) {
    EXPECT_EQ(w->sem(std::string("outlook/chip/") + p)->selected, false) << p;
  }
}

TEST_P(OutlookMenuTest, OnlyCategoricalOutlooksMakeOneRowWithNoGap) {
  catalog = json::array({summary("day1-categorical", 1, "categorical"), summary("day2-categorical", 2, "categorical")});
  features = json::array({area("MRGL", 1)});
  turnOn();
  EXPECT_FALSE(w->find("outlook/row/other"));
  auto row = w->placeOf(*w->find("outlook/row/categorical"));
  auto note = w->placeOf(*w->find("outlook/note"));
  // With no second row, the note follows the categorical row directly at 9; an empty row left in
  // place would add to that distance.
  EXPECT_EQ(note.get_y() - (row.get_y() + row.get_height()), 9);
}

TEST_P(OutlookMenuTest, TheLegendRanksHighestFirstWithItsSwatches) {
  // The areas are given out of order, and 4.5 puts the significant one between 5 and 4. ENH shows
  // the label it carries, while XYZ, a level without a name of its own, shows as it is.
  features = json::array({area("TSTM", 1, {{"fill", "#C0E8C0"}}), area("SLGT", 3, {{"stroke", "#FF0000"}}),
                          area("HIGH", 6, {{"fill", "#FF00FF"}}), area("MRGL", 2), area("MDT", 5),
                          area("ENH", 4, {{"label", "Enhanced risk"}}), area("SIG", 4.5, {{"significant", true}}),
                          area("XYZ", 0.5)});
  turnOn();
  auto* legend = w->find("outlook/legend");
  ASSERT_TRUE(legend);
  EXPECT_EQ(w->texts(legend), (std::vector<std::string>{"High", "Moderate", "Significant", "Enhanced risk", "Slight",
                                                        "Marginal", "Thunder", "XYZ"}));
  auto rows = dynamic_cast<Gtk::Container*>(legend)->get_children();
  auto swatch = [&](int row) { return dynamic_cast<Gtk::Container*>(rows[row])->get_children()[0]; };
  testing::Snapshot shot(*w->window);
  // Rows are numbered in legend order, highest rank first: 0 is HIGH, 2 is SIG, 4 is SLGT and 5 is
  // MRGL. The point is relative to the swatch's top left corner.
  auto px = [&](int row, int x, int y) {
    auto at = w->placeOf(*swatch(row));
    return shot.at(at.get_x() + x, at.get_y() + y);
  };
  EXPECT_TRUE(testing::near(px(0, 8, 5), Color(0xFFFF00FF)));
  EXPECT_TRUE(testing::near(px(4, 8, 5), Color(0xFFFF0000)));   // a stroke alone fills too
  EXPECT_TRUE(testing::near(px(5, 8, 5), Color(0xFF7A8B96)));    // neither colour: the grey
  // The significant swatch: hatch lines 4 apart rising to the right, nothing filled between.
  EXPECT_TRUE(testing::near(px(2, 6, 5), Color(0xFF12181D), 24));
  // Columns 6 and 10 fall on two neighbouring hatch lines, and column 8 lies halfway between them,
  // where no ink may show.
  EXPECT_TRUE(testing::near(px(2, 10, 5), Color(0xFF12181D), 24));
  EXPECT_FALSE(testing::near(px(2, 8, 5), Color(0xFF12181D), 40));
  EXPECT_TRUE(testing::near(px(2, 8, 5), px(2, 8, 12), 6));      // the pane shows through
}

INSTANTIATE_TEST_SUITE_P(BothLooks, OutlookMenuTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "classic" : "refreshed"; });

}  // namespace
}  // namespace hv
