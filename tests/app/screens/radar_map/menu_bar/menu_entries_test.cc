// Saved keys to bar entries, tile widths and how many entries fit.
#include "app/screens/radar_map/menu_bar/menu_entries.h"

#include <gtest/gtest.h>

#include "app/data/chase/chase_mode.h"
#include "app/data/places/saved_locations.h"
#include "app/data/settings/settings.h"
#include "tests/app/screens/radar_map/menu_bar/menu_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/runtime/time_limit.h"

namespace hv {
namespace {

using testing::MenuWorld;

// The wanted widths come out as the label plus 6, rounded up to a whole number, with 54 as the
// floor: 60.2 makes 66.2 and so 67, 48.5 makes 54.5 and so 55, and 48 lands on 54 exactly. A label
// of no width still gets a full tile.
TEST(MenuTileWidth, PadsTheLabelAndNeverGoesUnder54) {
  struct Case {
    double label, want;
  } cases[] = {{40, 54}, {48, 54}, {60.2, 67}, {48.5, 55}, {0, 54}};
  for (auto c : cases) EXPECT_DOUBLE_EQ(tileWidthFor(c.label), c.want) << c.label;
}

// Measuring text needs GTK up, hence the first call. The long label is measured at scale 1 again
// after 1.5, so a width kept for one scale cannot pass for another's.
TEST(MenuTileWidth, MeasuresTheLabelUnderTheTextScale) {
  testing::ensureMenuFonts();
  EXPECT_DOUBLE_EQ(menuTileWidth("Radar", 1), 54);
  const double wide = menuTileWidth("Storm outlook and more", 1);
  EXPECT_GT(wide, 54);
  EXPECT_EQ(wide, std::ceil(wide));
  EXPECT_GT(menuTileWidth("Storm outlook and more", 1.5), wide + 20);
  EXPECT_DOUBLE_EQ(menuTileWidth("Storm outlook and more", 1), wide);
}

MenuEntry entry(std::string key, bool on = false) {
  return MenuEntry{.key = std::move(key), .label = "x", .on = on};
}

// Two tiles of 54 fit in 110 but not in 109.9, so a gap of 2 between them counts towards the
// width: 54 + 2 + 54. A reserved ghost takes its room before the entries do, which is why 112
// holds two tiles without one and a single tile with one.
TEST(FitMenuEntries, KeepsRoomForGhostsAndCountsHiddenRadarAndLayersThatAreOn) {
  const auto w54 = [](const MenuEntry&) { return 54.0; };
  struct Case {
    int reserved;
    double available;
    std::size_t shown;
  } cases[] = {{0, 100, 1}, {1, 100, 0}, {0, 110, 2}, {0, 109.9, 1}, {1, 112, 1}, {0, 53, 0}};
  for (auto c : cases) {
    auto fit = fitMenuEntries({entry("radar"), entry("polygons")}, c.reserved, c.available, w54);
    EXPECT_EQ(fit.shown.size(), c.shown) << c.reserved << " " << c.available;
    // Whatever does not fit must turn up in hidden; no entry may be lost between the two lists.
    EXPECT_EQ(fit.shown.size() + fit.hidden.size(), 2u);
  }
  // The first entry alone too wide: all hidden, and only the radar and layers that are on count.
  auto fit = fitMenuEntries({entry("radar", true), entry("forecast", true), entry("polygons", true),
                             entry("storms", false), entry("chase", true), entry("lightning", true)},
                            0, 40, w54);
  EXPECT_TRUE(fit.shown.empty());
  // The three are radar, polygons and lightning. Forecast and chase are on but are neither the
  // radar nor a layer, and storms is a layer that is off.
  EXPECT_EQ(fit.hiddenOn(), 3);
  EXPECT_EQ(fit.hidden.front().key, "radar");
}

// Reports waiting to send win over unread ones: with 3 waiting and 2 unread the badge is 3 and the
// sentence speaks only of sending. With neither, the expected badge is 0 rather than an empty
// optional, and the sentence has no second part.
TEST(ResolveMenuEntry, ReportBadgeAndSentenceFollowTheOutboxThenTheInbox) {
  MenuWorld w;
  struct Case {
    int waiting, unread;
    std::optional<int> badge;
    const char* spoken;
  } cases[] = {
      {3, 2, 3, "File a spotter report. 3 waiting to send"},
      {0, 2, 2, "File a spotter report. 2 unread in My reports"},
      {0, 0, 0, "File a spotter report"},
  };
  for (auto c : cases) {
    auto s = w.sources();
    s.report = MenuReport{.waiting = c.waiting, .unread = c.unread};
    auto e = resolveMenuEntry(s, "report");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->badge, c.badge);
    EXPECT_EQ(e->spokenText(), c.spoken);
  }
  auto s = w.sources();
  // Without a report source the key resolves to nothing, so the bar gets no tile for it.
  s.report.reset();
  EXPECT_FALSE(resolveMenuEntry(s, "report"));
}

TEST(ResolveMenuEntry, UnknownAndInapplicableKeysGiveNoTileButStaySaved) {
  MenuWorld w;
  w.menu.place("nonsense", 0);
  w.menu.place("wind", 1);  // the console offers no wind field here
  // Resolving skips the two keys and leaves the saved order as it was. They stay at positions 0
  // and 1 there, while the first resolved entry is polygons.
  const auto entries = resolveMenuEntries(w.sources(), w.menu.order());
  for (const auto& e : entries) {
    EXPECT_NE(e.key, "nonsense");
    EXPECT_NE(e.key, "wind");
  }
  EXPECT_EQ(entries.front().key, "polygons");
  EXPECT_EQ(w.menu.order()[0], "nonsense");
  EXPECT_EQ(w.menu.order()[1], "wind");
  // follow and chase need their services; report needs filing to be offered.
  std::vector<std::string> keys;
  for (const auto& e : entries) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"polygons", "radar", "places", "lightning", "lsr", "storms", "conditions",
                                            "forecast", "layers"}));
}

// An entry holds the state at the moment it was resolved, so each step resolves the key again
// after a change instead of looking at the earlier entry.
TEST(ResolveMenuEntry, SpokenTextsAndStates) {
  MenuWorld w;
  auto s = w.sources();
  s.follow = &w.follow;
  w.follow.engagedNow = true;
  w.follow.waitingNow = true;
  EXPECT_EQ(resolveMenuEntry(s, "follow")->spokenText(), "Follow my location, waiting for a position");
  EXPECT_TRUE(resolveMenuEntry(s, "follow")->isOn());
  w.follow.waitingNow = false;
  EXPECT_EQ(resolveMenuEntry(s, "follow")->spokenText(), "Follow my location, on");
  w.follow.engagedNow = false;
  EXPECT_EQ(resolveMenuEntry(s, "follow")->spokenText(), "Follow my location");
  EXPECT_FALSE(resolveMenuEntry(s, "follow")->isOn());
  EXPECT_TRUE(resolveMenuEntry(s, "follow")->pinned());

  EXPECT_EQ(resolveMenuEntry(s, "conditions")->spokenText(), "Conditions");
  EXPECT_EQ(resolveMenuEntry(s, "layers")->spokenText(), "Map layers");
  // The starting state is read from the console, so the test holds whether the radar begins on or
  // off.
  const bool radar = w.console.radarOn();
  auto r = resolveMenuEntry(s, "radar");
  EXPECT_EQ(r->spokenText(), radar ? "Radar, on" : "Radar, off");
  r->onTap();
  EXPECT_EQ(w.console.radarOn(), !radar);
  EXPECT_EQ(resolveMenuEntry(s, "radar")->spokenText(), !radar ? "Radar, on" : "Radar, off");

  // A layer has two names: the short one goes on the tile and the longer one is spoken.
  auto alerts = resolveMenuEntry(s, "polygons");
  EXPECT_EQ(alerts->label, "Alerts");
  EXPECT_EQ(alerts->spokenText(), "NWS polygons, off");
  alerts->onTap();
  EXPECT_EQ(resolveMenuEntry(s, "polygons")->spokenText(), "NWS polygons, on");

  EXPECT_EQ(menuLabel("storms", &w.layers), "Storms");
  EXPECT_EQ(menuLabel("report"), "Report");
  // A key found in no table is its own label, so an unknown key still yields text.
  EXPECT_EQ(menuLabel("mystery", &w.layers), "mystery");
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

// Chase mode whose position share waits 5 s on the manual clock, so a change stays busy.
struct SlowChase {
  SlowChase() {
    settings.load();
    places.load();
  }
  // The hooks capture this, so the object must stay where it was built while the chase mode can
  // call them.
  HvChaseHooks hooks() {
    return {[] { return true; },
            [] { return std::optional<bool>(false); },
            [this](bool on) -> tk::Task<HvShareResult> {
              // The request is noted before the wait begins, so a test can count shares while the
              // change is still running.
              shares.push_back(on);
              auto wait = tk::sleep(world.clock, std::chrono::seconds(5));
              co_await wait;
              co_return HvShareResult{};
            },
            [](bool) -> tk::Task<std::optional<std::string>> { co_return std::nullopt; },
            [this] { return places.deviceRadiusMi(); },
            [this](int miles) { places.setRadius(SavedLocation::deviceId, miles); },
            [](bool) {}};
  }
  // The members below hold on to this world's clock and preferences, so it is declared first and
  // destroyed last.
  testing::MenuWorld world;
  HvSettings settings{&world.prefs, world.clock};
  SavedLocations places{nullptr, &world.prefs};
  std::vector<bool> shares;
  HvChaseMode chase{settings, hooks(), world.prefs, world.clock};
};

// The first tap starts a share that hangs on the manual clock, and the second tap comes while it
// hangs. Only one share may be recorded by then; advancing 5 s lets the change finish and the mode
// become active.
TEST(ResolveMenuEntry, ChaseIgnoresTapsWhileAChangeIsRunning) {
  SlowChase c;
  auto s = c.world.sources();
  s.chase = &c.chase;
  auto e = resolveMenuEntry(s, "chase");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->spokenText(), "Chase mode, off");
  e->onTap();
  EXPECT_TRUE(c.chase.busy());
  resolveMenuEntry(s, "chase")->onTap();
  EXPECT_EQ(c.shares, std::vector<bool>{true});
  c.world.clock.advance(std::chrono::seconds(5));
  // The loop turns without blocking and at most 50 times, so a change that never ends fails the
  // checks below instead of hanging the test.
  for (int i = 0; i < 50 && c.chase.busy(); ++i) g_main_context_iteration(nullptr, FALSE);
  ASSERT_TRUE(c.chase.active());
  EXPECT_EQ(resolveMenuEntry(s, "chase")->spokenText(), "Chase mode, on");
  EXPECT_TRUE(resolveMenuEntry(s, "chase")->isOn());
  resolveMenuEntry(s, "chase")->onTap();
  EXPECT_EQ(c.shares, (std::vector<bool>{true, false}));
  // Let the turn-off's share end before its clock goes, or its coroutines are never freed.
  c.world.clock.advance(std::chrono::seconds(5));
  for (int i = 0; i < 50 && c.chase.busy(); ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(c.chase.busy());
  EXPECT_FALSE(c.chase.active());
}

}  // namespace
}  // namespace hv
