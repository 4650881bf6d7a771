// The live map's alert filter and its two remembered keys.
#include "app/state/alerts/alert_type_filter.h"

#include <gtest/gtest.h>

#include "app/models/alerts/alert_hazards.h"
#include "toolkit/platform/preference_store.h"

namespace hv {
namespace {

HvAlert make(const char* phen, const char* sig, const char* event) {
  HvAlert a;
  a.phenomena = phen;
  a.significance = sig;
  a.event = event;
  return a;
}

// The order of declaration matters: the memory points to the store and the filter is built on the
// memory, so each must exist before the next. The counter likewise comes before the subscription
// that raises it.
struct Filter : ::testing::Test {
  tk::MemoryPreferenceStore prefs;
  MapMemory memory{&prefs};
  AlertTypeFilter filter{memory};
  int notices = 0;
  tk::Subscription sub = filter.listen([this] { ++notices; });
  // The placeholder tells a key that was never saved from a saved empty list.
  std::vector<std::string> storedKinds() { return prefs.getStringList(MapMemory::kAlertKinds).value_or(std::vector<std::string>{"<none>"}); }
};

TEST_F(Filter, SummariesFollowKindsAndHiddenHazards) {
  const auto total = static_cast<int>(hvHazardKeys().size());
  EXPECT_EQ(filter.summary(), "Every alert type");
  filter.setKinds({AlertKind::watch, AlertKind::warning});
  EXPECT_EQ(filter.summary(), "Warnings and watches");
  // The kinds are given out of order on purpose: the summary names them in its own fixed order.
  filter.setKinds({AlertKind::statement, AlertKind::warning, AlertKind::advisory});
  EXPECT_EQ(filter.summary(), "Warnings and advisories and statements");
  filter.reset();
  // This needs at least 13 hazard keys, or the range would run past the end of the list.
  const std::vector<std::string> some(hvHazardKeys().begin(), hvHazardKeys().begin() + 13);
  filter.setHazards(some, false);
  EXPECT_EQ(filter.summary(), std::to_string(total - 13) + " of " + std::to_string(total) + " types");
  filter.setKinds({AlertKind::watch});
  EXPECT_EQ(filter.summary(), "Watches, " + std::to_string(total - 13) + " of " + std::to_string(total) + " types");
  // Toggling the only shown kind leaves none, and the summary then drops the type count although
  // 13 keys are still hidden.
  for (auto k : {AlertKind::watch}) filter.toggleKind(k);
  EXPECT_EQ(filter.summary(), "No warning, watch, advisory or statement selected");
  filter.setHazards(some, true);
  EXPECT_EQ(filter.shownTypes(), total);  // hidden keys only, whatever the kinds
}

TEST_F(Filter, MatchingKindsHazardsAndOnlyKind) {
  const auto tornado = make("TO", "W", "Tornado Warning");
  const auto watchByWord = make("", "", "Tornado Watch");  // no letter: the event's last word
  EXPECT_TRUE(filter.matches(tornado));
  filter.setKinds({AlertKind::watch});
  EXPECT_TRUE(filter.onlyKind(AlertKind::watch));
  EXPECT_FALSE(filter.matches(tornado));
  EXPECT_TRUE(filter.matches(watchByWord));
  // The watch kind is still shown, so the hidden hazard key alone makes the match fail: an alert
  // must pass both tests.
  filter.setHazards({std::string(hvHazardKeyOf(watchByWord))}, false);
  EXPECT_FALSE(filter.matches(watchByWord));
  filter.toggleKind(AlertKind::warning);
  EXPECT_FALSE(filter.onlyKind(AlertKind::watch));
  // Both kinds are on at this point, so toggling each once leaves no kind, and nothing matches.
  for (auto k : {AlertKind::warning, AlertKind::watch}) filter.toggleKind(k);
  EXPECT_FALSE(filter.matches(tornado));
}

TEST_F(Filter, EveryChangeIsSavedAndNotifiedAHiddenKindReturnsLast) {
  filter.toggleKind(AlertKind::warning);
  filter.toggleKind(AlertKind::warning);
  // Switching a kind off removes it from the list and switching it on appends it, so warning moves
  // from first to last.
  EXPECT_EQ(storedKinds(), (std::vector<std::string>{"watch", "advisory", "statement", "warning"}));
  // An unknown key is stored as given; names are checked on restoring, not here.
  filter.setHazards({"tornado_x_unknown_ok"}, false);
  EXPECT_EQ(prefs.getStringList(MapMemory::kAlertTypesOff), (std::vector<std::string>{"tornado_x_unknown_ok"}));
  // Two toggles and one hazard change, one notice each.
  EXPECT_EQ(notices, 3);
}

TEST_F(Filter, RestoreDropsUnknownNamesAndKeysAndKeepsAnEmptyKindList) {
  // For kinds and hidden, no value means the key is absent from the store, which differs from an
  // empty list: absent kinds show all four, an empty list shows none.
  struct Case {
    std::optional<std::vector<std::string>> kinds, hidden;
    std::vector<AlertKind> shown;
    std::size_t hiddenCount;
  };
  const std::string known(hvHazardKeys().front());
  // In the first case "bogus" and "nope" are dropped, leaving two kinds in their stored order and
  // one hidden key.
  const std::vector<Case> cases{
      {std::vector<std::string>{"watch", "bogus", "warning"}, std::vector<std::string>{known, "nope"},
       {AlertKind::watch, AlertKind::warning}, 1},
      {std::vector<std::string>{}, std::nullopt, {}, 0},
      // Hidden keys alone restore nothing.
      {std::nullopt, std::vector<std::string>{known}, {AlertKind::warning, AlertKind::watch, AlertKind::advisory, AlertKind::statement}, 0},
  };
  for (const auto& c : cases) {
    tk::MemoryPreferenceStore store;
    if (c.kinds) store.setStringList(MapMemory::kAlertKinds, *c.kinds);
    if (c.hidden) store.setStringList(MapMemory::kAlertTypesOff, *c.hidden);
    MapMemory m(&store);
    AlertTypeFilter f(m);
    f.restore();
    EXPECT_EQ(f.shownKinds(), c.shown);
    EXPECT_EQ(f.hiddenHazards().size(), c.hiddenCount);
    EXPECT_EQ(store.getStringList(MapMemory::kAlertKinds), c.kinds);  // restoring does not save
  }
}

}  // namespace
}  // namespace hv
