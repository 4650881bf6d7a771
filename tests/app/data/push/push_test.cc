// Push: idle on the desktop; the message rules by direct calls.
#include "app/data/push/push.h"

#include <gtest/gtest.h>

#include "app/data/notification_history/notification_history.h"
#include "app/data/places/saved_locations.h"
#include "app/data/settings/settings.h"
#include "tests/app/state/alerts/loop_until.h"
#include "tests/support/loopback_server.h"
#include "toolkit/runtime/time_limit.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Records what would be shown: a push handler has no window or server of its own to check.
struct ShownNotifications final : tk::desktop::DesktopNotifier {
  // Kept in the order shown, so a test can match an index to the call that caused it.
  std::vector<tk::desktop::Notification> shown;
  bool setUp(const std::string&) override { return true; }
  // The callbacks are dropped: a test can see what was shown but cannot act on it.
  void show(const tk::desktop::Notification& n, tk::desktop::NotificationCallbacks) override { shown.push_back(n); }
  void close(const std::string&) override {}
};

// Neola (id 5) as the one saved place.
void saveNeola(tk::MemoryPreferenceStore& store) {
  SavedLocation neola;
  neola.id = 5;
  neola.name = "Neola";
  // The list is written straight to the store, which is where the message handler looks, so no
  // SavedLocations object is needed.
  store.setString(SavedLocations::kListKey, writePlaceList({neola}));
}

TEST(Push, TheDesktopSyncCompletesAtOnceAndTheBeaconIsOff) {
  HvPush push;
  testing::run(push.sync());
  EXPECT_FALSE(testing::run(push.beacon()));
  // The id has 32 hex digits, or 16 bytes, and the secret 64, or 32 bytes.
  const auto id = HvPush::mintDeviceId(), secret = HvPush::mintDeviceSecret();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Each of these calls mints a new value, so a caller that needs a lasting id has to keep the
  // first one.
  EXPECT_NE(id, HvPush::mintDeviceId());
}

// A request made during a round cannot count on that round, which may already have passed the
// state it wants sent. One further round serves all who asked meanwhile.
TEST(Push, ASyncAskedForWhileOneRunsGoesRoundOnceMoreAndBothCallersWait) {
  struct Slow final : HvPushPlatform {
    // Held by reference, so the clock must outlive the platform; the test declares it first and it
    // is therefore destroyed last.
    tk::ManualClock& clock;
    int steps = 0;
    explicit Slow(tk::ManualClock& c) : clock(c) {}
    tk::Task<void> syncStep() override {
      // Counted before the wait, so a round shows up as soon as it begins.
      ++steps;
      auto wait = tk::sleep(clock, 1s);
      co_await wait;
    }
  };
  tk::ManualClock clock;
  auto platform = std::make_shared<Slow>(clock);
  HvPush push(platform);
  // All three tasks exist before any is started. Starting them in turn makes the second and third
  // arrive while the first is inside its one-second step.
  auto first = push.sync(), second = push.sync(), third = push.sync();
  first.start();
  second.start();
  third.start();
  // This ends the first round only. Two requests came in during it, so another round begins and
  // even the first caller goes on waiting.
  clock.advance(1s);
  EXPECT_FALSE(first.done());
  clock.advance(1s);
  EXPECT_TRUE(testing::loopUntil([&] { return first.done() && second.done() && third.done(); }, 60000));
  // Three requests cost two steps, because the third shares the round the second asked for.
  EXPECT_EQ(platform->steps, 2);
}

TEST(PushMessages, DueSetupRemindersAreShownWithTheirIdsAndPayloads) {
  tk::MemoryPreferenceStore store;
  ShownNotifications notifier;
  // A fixed instant, 20000 days after the epoch, keeps the result independent of today's date.
  const auto now = tk::TimePoint(std::chrono::hours(24 * 20000));
  // The loss is stamped an hour before now so that the signed-out reminder is already due.
  ASSERT_TRUE(HvReach::markSessionLost(store, now - std::chrono::hours(1)));
  // Signed out and sharing the position without leave to use it in the background: both are due.
  const auto shown = HvReach::remind(false, true, store, now, [&](HvReachReminder r) {
    HvPushMessages::showSetup(r, notifier);
    return true;
  });
  // The order matters here, since the checks below pair index 0 with signedOut and index 1 with
  // backgroundLocation.
  ASSERT_EQ(shown, (std::vector<HvReachReminder>{HvReachReminder::signedOut, HvReachReminder::backgroundLocation}));
  ASSERT_EQ(notifier.shown.size(), 2u);
  // Each reminder has a fixed id of its own, one apart, and a title of its own.
  EXPECT_EQ(notifier.shown[0].id, "30549");
  EXPECT_EQ(notifier.shown[1].id, "30550");
  EXPECT_FALSE(notifier.shown[0].title.empty());
  EXPECT_NE(notifier.shown[0].title, notifier.shown[1].title);
  EXPECT_EQ(HvPushMessages::setupPayload(HvReachReminder::signedOut), "setup:signedOut");
  EXPECT_EQ(HvPushMessages::setupPayload(HvReachReminder::backgroundLocation), "setup:backgroundLocation");
  // The notifications carry those payloads on the setup channel.
  EXPECT_EQ(notifier.shown[0].payload, "setup:signedOut");
  EXPECT_EQ(notifier.shown[1].payload, "setup:backgroundLocation");
  for (const auto& n : notifier.shown) EXPECT_EQ(n.channel, "hv_setup");
  // Stamped: asked again at once, nothing more is shown.
  HvReach::remind(false, true, store, now, [&](HvReachReminder r) {
    HvPushMessages::showSetup(r, notifier);
    return true;
  });
  // The count is unchanged although the store, the flags and the time were the same, so the first
  // call must have left its mark in the store.
  EXPECT_EQ(notifier.shown.size(), 2u);
}

// A report reference comes from ref or, failing that, from the link: the segment after "/r/" gives
// R-10. With neither there is no payload. Outlook products must be known ones, so day2-categorical
// passes while day4-categorical and day1-Cat do not.
TEST(PushMessages, TargetsAndPayloads) {
  struct Case {
    json data;
    std::optional<std::string> payload;
  };
  // Values are trimmed, so " 42 " gives "42", and an alert id that is not a number gives nothing.
  // A storm-center payload runs kind, place, storm. An unusable place or storm id only empties its
  // slot, which is why place "x" and storm "null" end in "winter::", but a kind outside the
  // accepted ones, such as "storm", rejects the whole message.
  const std::vector<Case> cases{
      {{{"alert_id", " 42 "}}, "42"},
      {{{"alert_id", "x42"}}, std::nullopt},
      {{{"type", "storm_center"}, {"kind", " tropical "}, {"storm_id", "al052024"}, {"place_id", "7"}},
       "storm-center:tropical:7:al052024"},
      {{{"type", "storm_center"}, {"kind", "winter"}, {"storm_id", "null"}, {"place_id", "x"}}, "storm-center:winter::"},
      {{{"type", "storm_center"}, {"kind", "storm"}}, std::nullopt},
      {{{"type", "report_feedback"}, {"ref", " R-9 "}}, "report-feedback:R-9"},
      {{{"type", "report_feedback"}, {"link", "https://example.test/a/r/R-10/view"}}, "report-feedback:R-10"},
      {{{"type", "report_feedback"}}, std::nullopt},
      {{{"kind", "spotter_remarks_trimmed"}, {"ref", "R-1"}}, "spotter-report:R-1"},
      {{{"kind", "outlook"}, {"product", "day2-categorical"}}, "outlook:day2-categorical"},
      {{{"kind", "outlook"}, {"product", "day4-categorical"}}, std::nullopt},
      {{{"kind", "outlook"}, {"product", "day1-Cat"}}, std::nullopt},
      {{{"kind", "sky"}, {"evaluation_id", "12"}}, "sky:12"},
  };
  // The message is printed on failure, as the rows have no names.
  for (const auto& c : cases) EXPECT_EQ(HvPushMessages::payloadFor(c.data), c.payload) << c.data.dump();
}

TEST(PushMessages, CriticalRuleAndBody) {
  // For a storm message the rung decides, given as text: 80 is enough, and 79 is not, even with a
  // TO code beside it.
  EXPECT_TRUE(HvPushMessages::critical({{"kind", "storm"}, {"rung", "80"}}));
  EXPECT_FALSE(HvPushMessages::critical({{"kind", "storm"}, {"rung", "79"}, {"phenomena", "TO"}}));
  // Codes are compared without regard to case, and significance A qualifies here, so this rule
  // reaches beyond warnings.
  EXPECT_TRUE(HvPushMessages::critical({{"phenomena", "tr"}, {"significance", "A"}}));
  EXPECT_TRUE(HvPushMessages::critical({{"event", "Tornado Warning"}, {"phenomena", "TO"}, {"significance", "W"}}));
  // A significance of W is not enough by itself; the phenomenon has to qualify too.
  EXPECT_FALSE(HvPushMessages::critical({{"phenomena", "FL"}, {"significance", "W"}}));
  // The body falls back in steps: the trimmed headline, then a sentence naming the place, then one
  // for the area.
  EXPECT_EQ(HvPushMessages::alertBody({{"headline", "  Take cover  "}}), "Take cover");
  EXPECT_EQ(HvPushMessages::alertBody({{"place", "Neola"}}), "In effect for Neola.");
  EXPECT_EQ(HvPushMessages::alertBody(json::object()), "In effect for your area.");
}

TEST(PushMessages, AnAlertMessageIsKeptAndShownCriticalForItsPlace) {
  tk::MemoryPreferenceStore store;
  saveNeola(store);
  tk::ManualClock clock;
  ShownNotifications notifier;
  // The first member is the notification the platform shows itself, none here, so the handler has
  // to show one. The place matches the saved "Neola" despite its spaces and capitals.
  HvPushMessages::handle({std::nullopt,
                          {{"event", "Tornado Warning"}, {"alert_id", "77"}, {"phenomena", "TO"}, {"significance", "W"},
                           {"place", " NEOLA "}, {"headline", "Take cover"}}},
                         store, notifier, clock);
  ASSERT_EQ(notifier.shown.size(), 1u);
  // The alert id serves both as the notification's id and as its payload.
  EXPECT_EQ(notifier.shown[0].id, "77");
  EXPECT_EQ(notifier.shown[0].title, "Tornado Warning");
  EXPECT_EQ(notifier.shown[0].body, "Take cover");
  EXPECT_TRUE(notifier.shown[0].urgent);
  EXPECT_EQ(notifier.shown[0].payload, "77");
  EXPECT_TRUE(notifier.shown[0].lifeSafety);
  EXPECT_TRUE(notifier.shown[0].loud);
  EXPECT_FALSE(notifier.shown[0].silent);
  // History is read back from the same store, so this checks what was persisted.
  const auto history = HvNotificationHistory::read(store);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].title, "Tornado Warning");
  EXPECT_EQ(history[0].kind, "alert");
  EXPECT_EQ(history[0].payload, "77");
  EXPECT_TRUE(history[0].lifeSafety);

  // A message the platform shows itself is only kept; one with just an event keeps an empty body.
  HvPushMessages::handle({std::pair<std::string, std::string>{"Shown", "by the platform"}, {{"alert_id", "78"}}}, store,
                         notifier, clock);
  HvPushMessages::handle({std::nullopt, {{"event", "Flood Advisory"}}}, store, notifier, clock);
  // Without a place or a code no rule holds it back: shown at normal urgency.
  ASSERT_EQ(notifier.shown.size(), 2u);
  // The fallback sentence belongs to the notification only. The history entry for this message
  // keeps an empty body, as checked below.
  EXPECT_EQ(notifier.shown[1].body, "In effect for your area.");
  EXPECT_FALSE(notifier.shown[1].urgent);
  const auto later = HvNotificationHistory::read(store);
  // Three messages are kept against two shown: 78 went to history alone. The newest comes first,
  // so the advisory is at index 0.
  ASSERT_EQ(later.size(), 3u);
  EXPECT_EQ(later[0].title, "Flood Advisory");
  EXPECT_EQ(later[0].body, "");
}

// The place named in a message is looked up among the saved places (a flood warning is not
// life-safety, so the place's own mode decides), and each notification carries its payload,
// channel and sound flags: silent mode hushes all but life-safety alerts, and a storm-center
// message is silent when the settings are hushed or the message says so.
TEST(PushMessages, ThePlaceNamedDecidesAndEachNotificationCarriesItsPayloadChannelAndSound) {
  tk::MemoryPreferenceStore store;
  saveNeola(store);
  tk::ManualClock clock;
  HvSettings settings(&store, clock);
  settings.load();
  // The handler is given the store and not this settings object, so the mode counts only because
  // setMode writes it through.
  settings.setMode(5, HvLocationMode::off);
  ShownNotifications notifier;
  // The place is the only part that matters to the first two calls; the ids differ so that each
  // result can be traced to its message.
  auto flood = [](const char* id, const char* place) {
    return json{{"event", "Flood Warning"}, {"alert_id", id}, {"phenomena", "FA"}, {"significance", "W"}, {"place", place}};
  };
  HvPushMessages::handle({std::nullopt, flood("81", " NEOLA ")}, store, notifier, clock);
  EXPECT_TRUE(notifier.shown.empty()) << "Neola's notifications are off";
  HvPushMessages::handle({std::nullopt, flood("82", "Springfield")}, store, notifier, clock);
  ASSERT_EQ(notifier.shown.size(), 1u) << "a place not saved leaves the default mode to decide";
  EXPECT_EQ(notifier.shown[0].payload, "82");
  EXPECT_TRUE(notifier.shown[0].loud);
  EXPECT_FALSE(notifier.shown[0].lifeSafety);
  EXPECT_FALSE(notifier.shown[0].silent);

  // Silent mode also reaches the handler through the store. It changes how the next flood warning
  // is delivered, not whether it is shown.
  settings.setSilentMode(true);
  HvPushMessages::handle({std::nullopt, flood("83", "Springfield")}, store, notifier, clock);
  HvPushMessages::handle(
      {std::nullopt, {{"event", "Tornado Warning"}, {"alert_id", "84"}, {"phenomena", "TO"}, {"significance", "W"}}},
      store, notifier, clock);
  ASSERT_EQ(notifier.shown.size(), 3u);
  // A hushed notification is marked silent and loses its loud flag as well.
  EXPECT_TRUE(notifier.shown[1].silent);
  EXPECT_FALSE(notifier.shown[1].loud);
  EXPECT_FALSE(notifier.shown[2].silent) << "life-safety alerts are never hushed";
  EXPECT_TRUE(notifier.shown[2].loud);
  EXPECT_TRUE(notifier.shown[2].lifeSafety);

  const json storm{{"type", "storm_center"}, {"kind", "tropical"}, {"storm_id", "al052024"}, {"place_id", "7"},
                   {"title", "Hurricane Debby"}};
  // Parentheses make a copy. Braces could make nlohmann::json wrap the object in a one-element
  // array.
  auto saysSilent = json(storm);
  // The flag arrives as text and is read without regard to case.
  saysSilent["silent"] = "TRUE";
  HvPushMessages::handle({std::nullopt, storm}, store, notifier, clock);  // hushed by silent mode
  settings.setSilentMode(false);
  HvPushMessages::handle({std::nullopt, storm}, store, notifier, clock);
  HvPushMessages::handle({std::nullopt, saysSilent}, store, notifier, clock);
  ASSERT_EQ(notifier.shown.size(), 6u);
  // Indexes 3 to 5 are the three storm-center messages. The expected id is computed from the plain
  // message each time, so the silent flag must not alter the id.
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(notifier.shown[i].channel, "storm_center");
    EXPECT_EQ(notifier.shown[i].payload, "storm-center:tropical:7:al052024");
    EXPECT_EQ(notifier.shown[i].id, std::to_string(HvPushMessages::stormCenterNotificationId(storm)));
  }
  // In order: hushed by the settings, sounding once silent mode is off, and silent because the
  // message asks for it.
  EXPECT_TRUE(notifier.shown[3].silent);
  EXPECT_FALSE(notifier.shown[4].silent);
  EXPECT_TRUE(notifier.shown[5].silent);
}

}  // namespace
}  // namespace hv
