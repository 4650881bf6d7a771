// KLOT's Level II volume replayed by the in-process devserver to a signed-in console: the radar
// section offers one tilt chip per cut the feed found, in both looks, lowest elevation first, and a
// chip moves the tilt.
#include <algorithm>
#include <tuple>

#include "app/data/level2/level2_feed.h"
#include "app/screens/radar_map/panels/radar_section.h"
#include "app/state/radar/radar_console.h"
#include "tests/app/screens/radar_map/panels/pane_window.h"
#include "tests/app/state/radar/level2_world.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

TEST(RadarTiltsLive, KlotOffersATiltChipPerCutOfItsVolume) {
  testing::Level2World world;
  ASSERT_TRUE(world.start());
  RadarConsole console(world.ds.addresses().api, world.clock);
  console.useLevel2Service(world.ds.addresses().level2, world.ds.addresses().broker);
  console.level2SignedIn = true;
  console.onCameraChanged(tk::map::Camera{{41.6, -88.08}, 8, 1280, 720});
  console.chooseRadarSite(RadarSite{"KLOT", "Chicago", 41.6, -88.08, "NEXRAD", "IL"}, std::nullopt);
  auto choosing = console.setLevel2Product(Level2Product::all().front());
  std::move(choosing).detach("level 2");
  // The cuts are known once the volume's pattern has arrived and its first sweeps decoded; they
  // grow as the volume lands, and the section follows every change.
  ASSERT_TRUE(testing::pumpUntil([&] { return console.level2Cuts().size() > 3; }, 90s));
  // The volume comes back to low tilts between higher ones: its own order is not the chips'.
  ASSERT_TRUE(testing::pumpUntil([&] {
    std::vector<double> order;
    for (const auto& c : console.level2Cuts()) order.push_back(radarTiltAngle(c));
    return !std::is_sorted(order.begin(), order.end());
  }, 90s));

  for (bool classic : {false, true}) {
    testing::PaneWindow w(classic, [&] { return RadarSection(console); }, 420, 1600);
    auto chips = [&] { return tk::findAllWithKeyPrefix(*w.window, "radar/tilt/").size(); };
    ASSERT_TRUE(testing::pumpUntil([&] { return chips() == console.level2Cuts().size(); }, 30s))
        << chips() << " chips for " << console.level2Cuts().size() << " cuts";
    const auto cuts = console.level2Cuts();
    for (const auto& cut : cuts) {
      const auto* s = w.sem("radar/tilt/" + std::to_string(cut.cut));
      ASSERT_TRUE(s) << cut.cut;
      EXPECT_EQ(s->label, (classic ? "Elevation " : "") + radarTiltLabel(cut));
      EXPECT_EQ(s->selected, cut.cut == console.level2Product()->cut) << cut.cut;
    }
    EXPECT_TRUE(w.shows(std::to_string(cuts.size()) + " in this volume"));

    // Read as laid out, row by row, the chips climb in elevation, whatever order the volume
    // scans its cuts in.
    std::vector<std::tuple<int, int, double>> seen;  // y, x, elevation
    for (Gtk::Widget* chip : tk::findAllWithKeyPrefix(*w.window, "radar/tilt/")) {
      const int cut = std::stoi(tk::semanticsOf(*chip)->key.substr(std::string("radar/tilt/").size()));
      const auto it = std::find_if(cuts.begin(), cuts.end(), [&](const RadarCut& c) { return c.cut == cut; });
      ASSERT_NE(it, cuts.end()) << cut;
      int x = 0, y = 0;
      chip->translate_coordinates(*w.window, 0, 0, x, y);
      seen.emplace_back(y, x, radarTiltAngle(*it));
    }
    std::sort(seen.begin(), seen.end());
    std::vector<double> angles;
    for (const auto& [y, x, angle] : seen) angles.push_back(angle);
    EXPECT_TRUE(std::is_sorted(angles.begin(), angles.end())) << ::testing::PrintToString(angles);
  }

  // A chip of another elevation moves the tilt.
  testing::PaneWindow w(false, [&] { return RadarSection(console); }, 420, 1600);
  const auto cuts = console.level2Cuts();
  const RadarCut* other = nullptr;
  for (const auto& c : cuts) {
    if (std::abs(c.shownAngle() - cuts.front().shownAngle()) > 0.3) {
      other = &c;
      break;
    }
  }
  ASSERT_TRUE(other);
  const int target = other->cut;
  w.tap("radar/tilt/" + std::to_string(target));
  ASSERT_TRUE(testing::pumpUntil([&] { return console.level2Product()->cut == target; }, 30s));
  // The console tells its listeners once the feed has started over on the new cut, which a
  // loaded machine takes a while to do.
  EXPECT_TRUE(testing::pumpUntil([&] {
    w.settle();
    const auto* s = w.sem("radar/tilt/" + std::to_string(target));
    return s && s->selected;
  }, 30s));
  console.dispose();
}

}  // namespace
}  // namespace hv
