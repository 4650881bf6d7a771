/*
 * Checks when reminders about a lost session or missing background location fall due, and how the
 * chase radius and times survive being stored as text or numbers. A test plants values in an
 * in-memory preference store, passes in a fixed instant or a manual clock, then compares the
 * result and the keys left behind. The reminder tests depend on order: a loss is marked, a
 * reminder is shown, its stamp then holds back the next one, and clearing the loss removes the
 * sign-out stamp.
 */
#include "app/data/account/reach.h"

#include <gtest/gtest.h>

#include "app/data/places/device_radius.h"
#include "app/models/local_time.h"

namespace hv {
namespace {

using namespace std::chrono;
using R = HvReachReminder;

// 15:00 UTC, which is 10:00 at -05:00 and 09:00 in Chicago in winter. The time strings written out
// below depend on it, so move them together.
const tk::TimePoint kNow = sys_days{2026y / 12 / 14} + 15h;

TEST(Reach, SessionLostMarkKeepsFirstTime) {
  tk::MemoryPreferenceStore store;
  EXPECT_FALSE(HvReach::sessionLost(store));
  ASSERT_TRUE(HvReach::markSessionLost(store, kNow));
  // The second mark succeeds but must not move the time: the stored text stays 15:00, not 16:00.
  ASSERT_TRUE(HvReach::markSessionLost(store, kNow + 1h));
  EXPECT_EQ(*store.getString("hv.reach.session_lost_at"), "2026-12-14T15:00:00.000Z");
  // Planted by hand so that clearing has a stamp to remove. If it stayed, it could hold back the
  // reminder for the next loss.
  store.setString("hv.reach.signed_out_reminded_at", formatIso8601Utc(kNow));
  ASSERT_TRUE(HvReach::clearSessionLost(store));
  EXPECT_FALSE(HvReach::sessionLost(store));
  EXPECT_FALSE(store.contains("hv.reach.signed_out_reminded_at"));
}

TEST(Reach, DueWithSlack) {
  // An empty stamp means the key is not written at all. The rows place the sign-out limit between
  // 5:58 and 5:59:30, and the location limit between 23:58 and 23:59:30. In the last row 11:00 at
  // -04:00 is 15:00 UTC, so no time has passed and nothing is due; an unreadable stamp would have
  // made it due.
  struct Case {
    const char* name;
    bool lost;
    std::optional<std::string> signedOutStamp;
    std::optional<std::string> locationStamp;
    bool declined, always, sharing;
    std::vector<R> due;
  } cases[] = {
      {"lost, never reminded", true, {}, {}, false, true, false, {R::signedOut}},
      {"5:59:30 ago is within the slack", true, formatIso8601Utc(kNow - 5h - 59min - 30s), {}, false, true, false,
       {R::signedOut}},
      {"5:58 ago is not", true, formatIso8601Utc(kNow - 5h - 58min), {}, false, true, false, {}},
      {"unparseable stamp counts as never", true, std::string("yesterday"), {}, false, true, false, {R::signedOut}},
      {"not lost", false, {}, {}, false, true, false, {}},
      {"sharing without always-permission", false, {}, {}, false, false, true, {R::backgroundLocation}},
      {"sharing with always-permission", false, {}, {}, false, true, true, {}},
      {"not sharing", false, {}, {}, false, false, false, {}},
      {"declined", false, {}, {}, true, false, true, {}},
      {"location 23:59:30 ago", false, {}, formatIso8601Utc(kNow - 23h - 59min - 30s), false, false, true,
       {R::backgroundLocation}},
      {"location 23:58 ago", false, {}, formatIso8601Utc(kNow - 23h - 58min), false, false, true, {}},
      {"both, in order", true, {}, {}, false, false, true, {R::signedOut, R::backgroundLocation}},
      {"stamp with an offset", true, std::string("2026-12-14T11:00:00-04:00"), {}, false, true, false, {}},
  };
  for (const auto& c : cases) {
    // A new store for each row keeps one row's stamps out of the next.
    tk::MemoryPreferenceStore store;
    if (c.lost) {
      // The loss is older than both limits, so only the reminder stamps can hold a reminder back.
      ASSERT_TRUE(HvReach::markSessionLost(store, kNow - 48h));
    }
    if (c.signedOutStamp) store.setString("hv.reach.signed_out_reminded_at", *c.signedOutStamp);
    if (c.locationStamp) store.setString("hv.reach.location_reminded_at", *c.locationStamp);
    if (c.declined) store.setBool("hv.reach.background_location_declined", true);
    EXPECT_EQ(HvReach::due(c.always, c.sharing, kNow, store), c.due) << c.name;
  }
}

TEST(Reach, RemindShowsStampsAndComesBackAfterANewLoss) {
  tk::MemoryPreferenceStore store;
  tk::ManualClock clock(kNow);
  ASSERT_TRUE(HvReach::markSessionLost(store, clock));
  std::vector<std::pair<int, std::string>> shown;
  // Returning true reports the reminder as shown, which is what lets remind() stamp it.
  auto show = [&](R r) {
    shown.emplace_back(HvReach::notificationId(r), HvReach::payload(r));
    return true;
  };
  EXPECT_EQ(HvReach::remind(false, true, store, clock, show), (std::vector<R>{R::signedOut, R::backgroundLocation}));
  EXPECT_EQ(shown, (std::vector<std::pair<int, std::string>>{{30549, "setup:signedOut"},
                                                              {30550, "setup:backgroundLocation"}}));
  EXPECT_EQ(*store.getString("hv.reach.signed_out_reminded_at"), "2026-12-14T15:00:00.000Z");
  EXPECT_EQ(*store.getString("hv.reach.location_reminded_at"), "2026-12-14T15:00:00.000Z");
  // One hour is well inside both limits, so the stamps just written silence both reminders.
  clock.advance(1h);
  EXPECT_TRUE(HvReach::remind(false, true, store, clock, show).empty());

  ASSERT_TRUE(HvReach::clearSessionLost(store));
  ASSERT_TRUE(HvReach::markSessionLost(store, kNow + 2h));
  // Only the sign-out reminder returns: its stamp went with the cleared loss, while the location
  // stamp is two hours old and still holds.
  EXPECT_EQ(HvReach::remind(false, true, store, kNow + 2h, show), std::vector<R>{R::signedOut});

  // A reminder that could not be shown is not stamped.
  tk::MemoryPreferenceStore other;
  ASSERT_TRUE(HvReach::markSessionLost(other, kNow));
  EXPECT_TRUE(HvReach::remind(true, false, other, kNow, [](R) { return false; }).empty());
  EXPECT_FALSE(other.contains("hv.reach.signed_out_reminded_at"));
}

TEST(DeviceRadius, ChaseRadiusSurvivesARestart) {
  tk::MemoryPreferenceStore store;
  EXPECT_FALSE(HvDeviceRadius::read(store));
  for (int miles : {8, 15, 30, 50}) {
    ASSERT_TRUE(HvDeviceRadius::write(store, miles));
    EXPECT_EQ(HvDeviceRadius::read(store), miles);
  }
  // The write reports success for 20, yet nothing reads back, so true from write() does not
  // promise a usable radius.
  ASSERT_TRUE(HvDeviceRadius::write(store, 20));
  EXPECT_FALSE(HvDeviceRadius::read(store));
  store.setDouble("hv.saved_locations.device_radius.v1", 50.0);
  EXPECT_EQ(HvDeviceRadius::read(store), 50);
  // Far outside the range of int, where a plain conversion would be undefined behaviour; the read
  // has to refuse it first.
  store.setDouble("hv.saved_locations.device_radius.v1", 1e300);
  EXPECT_FALSE(HvDeviceRadius::read(store));
  store.setString("hv.saved_locations.device_radius.v1", "50");
  EXPECT_FALSE(HvDeviceRadius::read(store));
}

TEST(LocalTime, Iso8601) {
  EXPECT_EQ(formatIso8601Utc(kNow + 123ms), "2026-12-14T15:00:00.123Z");
  EXPECT_EQ(parseIso8601("2026-12-14T15:00:00.123Z"), kNow + 123ms);
  EXPECT_EQ(parseIso8601("2026-12-14T10:00:00-05:00"), kNow);
  auto chicago = HvTimeZone::named("America/Chicago");
  ASSERT_TRUE(chicago);
  EXPECT_EQ(parseIso8601("2026-12-14T09:00:00", *chicago), kNow);  // no offset: the zone's time
  EXPECT_FALSE(parseIso8601("not a time"));
  EXPECT_FALSE(parseIso8601(""));
  EXPECT_FALSE(HvTimeZone::named("Nowhere/Special"));
  // The offset is negative west of UTC: -21600 seconds on this December date. A summer instant
  // would give -18000.
  EXPECT_EQ(chicago->offsetSeconds(kNow), -6 * 3600);
}

}  // namespace
}  // namespace hv
