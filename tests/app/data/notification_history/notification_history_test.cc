/*
 * Checks the list of received notifications kept in the preferences: what record() retains, what
 * toJson() writes and what read() makes of damaged text. record() takes the current time as an
 * argument, so a test sets the age of an entry without waiting. The list comes back newest first.
 */
#include "app/data/notification_history/notification_history.h"

#include <gtest/gtest.h>

#include "app/models/local_time.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

const tk::TimePoint kNow = *parseIso8601("2024-05-01T12:00:00Z", HvTimeZone::utc());

HvReceivedNotification note(std::string title, tk::TimePoint at) { return {std::move(title), "", at, {}, {}, false}; }

std::vector<std::string> titles(const std::vector<HvReceivedNotification>& list) {
  std::vector<std::string> out;
  for (const auto& n : list) out.push_back(n.title);
  return out;
}

TEST(NotificationHistory, RecordingKeepsTheNewest200WithinThirtyDays) {
  tk::MemoryPreferenceStore store;
  // Entry i is stamped 200 - i minutes before kNow, so "0" is 200 minutes old and "199" one
  // minute. All lie well inside thirty days, which leaves the count limit as the sole reason to
  // drop one when "new" arrives.
  for (int i = 0; i < 200; ++i) HvNotificationHistory::record(store, note(std::to_string(i), kNow - 200min + std::chrono::minutes(i)), kNow);
  ASSERT_EQ(HvNotificationHistory::read(store).size(), 200u);
  HvNotificationHistory::record(store, note("new", kNow), kNow);
  const auto list = HvNotificationHistory::read(store);
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(list.front().title, "new");
  EXPECT_EQ(list.back().title, "1");  // the oldest, "0", went

  tk::MemoryPreferenceStore aged;
  // Recorded with its own time as the current time, so it is fresh when it goes in and ages out
  // only when a later call passes a later time.
  HvNotificationHistory::record(aged, note("31 days", kNow - 31 * 24h), kNow - 31 * 24h);
  HvNotificationHistory::record(aged, note("29 days", kNow - 29 * 24h), kNow - 29 * 24h);
  HvNotificationHistory::record(aged, note("now", kNow), kNow);
  EXPECT_EQ(titles(HvNotificationHistory::read(aged)), (std::vector<std::string>{"now", "29 days"}));
}

TEST(NotificationHistory, StoredFormAndLenientReading) {
  HvReceivedNotification n{"Tornado Warning", "Take cover", kNow, "alert", "42", true};
  EXPECT_EQ(n.toJson().dump(),
            R"({"title":"Tornado Warning","body":"Take cover","at":"2024-05-01T12:00:00.000Z","kind":"alert","payload":"42","life_safety":true})");
  EXPECT_EQ(note("x", kNow).toJson().dump(), R"({"title":"x","body":"","at":"2024-05-01T12:00:00.000Z"})");

  tk::MemoryPreferenceStore store;
  // An entry needs a time that parses, so two of the five elements survive. A title of the wrong
  // type reads as empty without costing the entry, and the text "yes" is not a JSON boolean, so
  // the flag stays false.
  store.setString(HvNotificationHistory::kStoreKey,
                  R"([{"title":"kept","at":"2024-05-01T11:00:00Z","life_safety":"yes"},{"title":"no time"},
                      {"title":7,"body":null,"at":"2024-05-01T10:00:00Z"},{"at":"not a time"},3])");
  const auto list = HvNotificationHistory::read(store);
  ASSERT_EQ(titles(list), (std::vector<std::string>{"kept", ""}));
  EXPECT_FALSE(list[0].lifeSafety);
  store.setString(HvNotificationHistory::kStoreKey, "{broken");
  EXPECT_TRUE(HvNotificationHistory::read(store).empty());
  HvNotificationHistory::record(store, note("fresh", kNow), kNow);
  EXPECT_EQ(titles(HvNotificationHistory::read(store)), (std::vector<std::string>{"fresh"}));
}

}  // namespace
}  // namespace hv
