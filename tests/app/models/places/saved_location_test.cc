/*
 * Checks the saved place record: its stored JSON, the place made for the device's own position,
 * and the choice of a label that no other saved place uses. A stored list is read entry by entry,
 * so one broken place does not lose the others. Labels are compared without regard to case and cut
 * by characters instead of bytes, which the last test shows with letters of two bytes.
 */
#include "app/models/places/saved_location.h"

#include <gtest/gtest.h>

#include "app/models/json_read.h"

namespace hv {
namespace {

SavedLocation place(std::int64_t id, std::string name, std::optional<std::string> state = std::nullopt,
                    std::string display = "") {
  SavedLocation p;
  p.id = id;
  p.name = std::move(name);
  p.state = std::move(state);
  // Falls back on p.name and not on the parameter, which was moved from above and no longer has a
  // dependable value.
  p.displayName = display.empty() ? p.name : display;
  return p;
}

TEST(SavedLocation, StoredFormKeepsItsKeyOrderAndReadsBack) {
  auto p = place(7, "Omaha", "NE", "Omaha, Douglas County");
  p.point = {41.25, -95.93};
  p.remoteId = 99;
  const auto j = p.toJson();
  std::vector<std::string> keys;
  // The keys are gathered in the order they are iterated, since comparing two JSON objects need
  // not reveal a changed order.
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "display_name", "lat", "lon", "kind", "state", "primary",
                                            "alert_radius_mi", "remote_id"}));
  EXPECT_EQ(SavedLocation::parse(nlohmann::json::parse(j.dump())), p);
  // Missing optional values are written as null, so the stored object keeps the same set of keys.
  EXPECT_TRUE(place(1, "A").toJson()["remote_id"].is_null());
  EXPECT_TRUE(place(1, "A").toJson()["state"].is_null());
}

TEST(SavedLocation, AbsentKeysTakeTheirDefaultsAndAWrongTypeIsAnError) {
  const auto p = SavedLocation::parse(nlohmann::json::parse(R"({"name":"Ames","id":4.9})"));
  EXPECT_EQ(p.id, 4);
  // With no display_name the name is used in its place.
  EXPECT_EQ(p.displayName, "Ames");
  EXPECT_EQ(p.kind, "city");
  EXPECT_EQ(p.alertRadiusMi, 8);
  EXPECT_FALSE(p.remoteId);
  EXPECT_EQ(SavedLocation::parse(nlohmann::json::object()).id, -1);
  EXPECT_THROW(SavedLocation::parse(nlohmann::json::parse(R"({"lat":"41"})")), HvFormatError);

  int dropped = 0;
  auto list = readPlaceList(nlohmann::json::parse(R"([{"id":1,"name":"A"},{"id":2,"lat":"x"},3,{"id":4,"name":"D"}])"),
                            &dropped);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].id, 4);
  // Only the object that failed to read is counted; the bare 3 is passed over without counting.
  EXPECT_EQ(dropped, 1);
}

TEST(SavedLocation, DevicePlaceAndChipLabel) {
  const auto d = SavedLocation::device({1, 2});
  // Far from -1, the id given to a stored place that has none, so the two cannot be confused.
  EXPECT_EQ(d.id, -2147483647);
  EXPECT_EQ(d.name, "My location");
  EXPECT_EQ(d.kind, "device");
  EXPECT_EQ(d.alertRadiusMi, 8);
  EXPECT_EQ(SavedLocation::device({1, 2}, 30).alertRadiusMi, 30);

  EXPECT_EQ(place(1, "Ames", "IA").chipLabel(), "Ames, IA");
  EXPECT_EQ(place(1, "Ames").chipLabel(), "Ames");
  EXPECT_EQ(place(1, "Ames", "").chipLabel(), "Ames");
  // The state is left off when the name already contains it, to avoid "Ames IA, IA".
  EXPECT_EQ(place(1, "Ames IA", "IA").chipLabel(), "Ames IA");
  EXPECT_EQ(place(1, "Ames ia", "IA").chipLabel(), "Ames ia, IA");  // the state test keeps case
  // remoteId cannot be cleared through copyWith.
  auto linked = place(1, "A").copyWith(std::nullopt, std::nullopt, std::nullopt, 5);
  EXPECT_EQ(linked.copyWith("B").remoteId, 5);
}

TEST(SavedLocation, LabelsAreFreeWithoutRegardToCaseAndCutByCharacters) {
  const std::vector<SavedLocation> list = {place(1, "Springfield"), place(2, "Springfield, IL")};
  // Candidates are tried in turn: the name, the name with its state, then the display name.
  // "SPRINGFIELD" is taken by place 1, so the state is added.
  EXPECT_EQ(labelFor(place(3, "SPRINGFIELD", "MO", "Springfield, Greene County"), list), "SPRINGFIELD, MO");
  EXPECT_EQ(labelFor(place(3, "springfield", "IL", "Springfield, Sangamon County"), list),
            "Springfield, Sangamon County");
  // All three candidates are taken here, which leaves no label; duplicateReason then names the
  // saved place that stands in the way.
  EXPECT_EQ(labelFor(place(3, "springfield", "IL", "SPRINGFIELD"), list), std::nullopt);
  EXPECT_EQ(duplicateReason(place(3, "springfield", "IL", "SPRINGFIELD"), list),
            "You already watch Springfield, which is this same place under a name it already answers to.");
  // Unicode lower case: "ÉVRY" and "évry" are one name.
  EXPECT_EQ(labelFor(place(3, "ÉVRY"), {place(1, "évry")}), std::nullopt);
  EXPECT_EQ(labelFor(place(1, "Springfield"), list), "Springfield");  // its own id does not count

  // 100 characters, empty state, a display name over 80: the first 80 characters, of two bytes each.
  std::string longName;
  for (int i = 0; i < 100; ++i) longName += "é";
  auto p = place(5, longName, "", longName + "x");
  auto label = labelFor(p, {});
  ASSERT_TRUE(label);
  EXPECT_EQ(characterCount(*label), 80u);
  // 80 characters of two bytes make 160 bytes. A cut at 80 bytes would keep only 40 letters.
  EXPECT_EQ(label->size(), 160u);
  EXPECT_EQ(firstCharacters("ab\xC3", 3), "ab");  // a cut sequence is never kept
}

}  // namespace
}  // namespace hv
