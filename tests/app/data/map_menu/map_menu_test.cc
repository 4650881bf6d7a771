// The map menu bar model over a memory store: what it reads back from stored text, and what each
// change stores and notifies.
#include "app/data/map_menu/map_menu.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using Order = std::vector<std::string>;

struct MapMenuTest : ::testing::Test {
  tk::MemoryPreferenceStore prefs;
  HvMapMenu menu{&prefs};
  int notices = 0;
  tk::Subscription sub = menu.listen([this] { ++notices; });

  nlohmann::json stored() const { return nlohmann::json::parse(prefs.getString(HvMapMenu::kKey).value_or("null")); }
  void store(const std::string& text) { prefs.setString(HvMapMenu::kKey, text); }
};

TEST_F(MapMenuTest, ReadsStoredTextDroppingWhatTheBarNoLongerOffers) {
  store(R"({"order":["radar","settings",7,"polygons"],"removedAt":{"notifications":3,"lsr":"x","storms":5},
            "position":"middle","drawerSide":"right","darkMap":false})");
  menu.load();
  EXPECT_EQ(menu.order(), (Order{"radar", "polygons", "layers", "follow"}));
  EXPECT_EQ(menu.removedAt(), (std::map<std::string, int>{{"storms", 5}}));
  EXPECT_EQ(menu.position(), HvMenuPosition::bottom);
  EXPECT_EQ(menu.drawerSide(), HvMenuDrawerSide::right);
  EXPECT_FALSE(menu.darkMap());
  EXPECT_EQ(notices, 1);
}

TEST_F(MapMenuTest, UnreadableTextKeepsWhatWasAppliedAndIsLogged) {
  struct {
    const char* text;
    Order order;
  } cases[] = {
      {"{not json", HvMapMenu::defaultOrder()},
      {"[1,2]", HvMapMenu::defaultOrder()},
      {R"({"order":"radar"})", HvMapMenu::defaultOrder()},
      // The order was applied before the bad removedAt stopped the reading.
      {R"({"order":["lsr"],"removedAt":[1]})", Order{"lsr", "layers", "follow"}},
  };
  for (const auto& c : cases) {
    HvMapMenu fresh(&prefs);
    int heard = 0;
    auto s = fresh.listen([&] { ++heard; });
    tk::log::Capture log;
    store(c.text);
    fresh.load();
    EXPECT_EQ(fresh.order(), c.order) << c.text;
    EXPECT_EQ(heard, 0) << c.text;
    EXPECT_NE(log.text().find("map menu not read: "), std::string::npos) << c.text;
  }
  // Nothing stored: nothing read, nobody told.
  prefs.remove(HvMapMenu::kKey);
  menu.load();
  EXPECT_EQ(notices, 0);
}

TEST_F(MapMenuTest, PlaceRemoveNudgeAndResetStoreEveryChange) {
  menu.place("lsr", 99);
  EXPECT_EQ(menu.order().back(), "lsr");
  menu.place("lsr", -3);
  EXPECT_EQ(menu.order().front(), "lsr");
  EXPECT_EQ(stored()["order"][0], "lsr");

  EXPECT_FALSE(menu.remove("layers"));
  EXPECT_FALSE(menu.remove("nowhere"));
  const int before = notices;
  ASSERT_TRUE(menu.remove("radar"));  // index 2 after lsr moved first
  EXPECT_EQ(notices, before + 1);
  EXPECT_FALSE(menu.contains("radar"));
  EXPECT_EQ(stored()["removedAt"]["radar"], 2);
  menu.place("radar", 0);
  EXPECT_TRUE(menu.removedAt().empty());

  notices = 0;
  menu.nudge("radar", -1);  // already first: stays, yet saves and notifies
  EXPECT_EQ(menu.order().front(), "radar");
  EXPECT_EQ(notices, 1);
  menu.nudge("places", 1);
  const auto order = menu.order();
  EXPECT_EQ(std::find(order.begin(), order.end(), "places") - order.begin(), 4) << stored().dump();

  menu.setDarkMap(false);
  notices = 0;
  prefs.remove(HvMapMenu::kKey);
  menu.setDarkMap(false);  // the same value: neither saved nor notified
  EXPECT_EQ(notices, 0);
  EXPECT_FALSE(prefs.contains(HvMapMenu::kKey));
  menu.reset();
  EXPECT_EQ(menu.order(), HvMapMenu::defaultOrder());
  EXPECT_FALSE(menu.darkMap());
  EXPECT_EQ(stored()["darkMap"], false);
  EXPECT_EQ(stored()["position"], "bottom");
  EXPECT_EQ(stored()["drawerSide"], "left");

  // What one instance stored, another reads back.
  HvMapMenu reread(&prefs);
  menu.remove("chase");
  reread.load();
  EXPECT_EQ(reread.order(), menu.order());
  EXPECT_EQ(reread.removedAt(), menu.removedAt());
}

}  // namespace
}  // namespace hv
