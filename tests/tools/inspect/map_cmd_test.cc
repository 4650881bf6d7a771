// The map-alerts and map-state commands run as a program on files written here.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/inspect_run.h"

namespace {

namespace fs = std::filesystem;
using hv::testing::runInspect;

// Builds a square alert centred on lat, lon, with half as half its side in degrees. Corners are
// longitude first, as GeoJSON wants, and the first one is repeated at the end to close the ring.
nlohmann::json feature(int id, const char* sig, const char* ph, double lat, double lon, double half,
                       const char* issued) {
  nlohmann::json ring = nlohmann::json::array(
      {{lon - half, lat - half}, {lon + half, lat - half}, {lon + half, lat + half}, {lon - half, lat + half},
       {lon - half, lat - half}});
  return {{"type", "Feature"},
          {"id", id},
          {"geometry", {{"type", "Polygon"}, {"coordinates", {ring}}}},
          {"properties", {{"event", "Alert " + std::to_string(id)}, {"significance", sig}, {"phenomena", ph},
                          {"issued_at", issued}}}};
}

// Gives each test a directory named by process id, so runs side by side don't share files, and
// deletes it with its contents even when an ASSERT ends the test early.
class InspectMap : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hv-inspect-map-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const char* name, const nlohmann::json& doc) {
    const auto path = dir_ / name;
    // The temporary stream is closed when this statement ends, so a command started after write
    // sees the whole document.
    std::ofstream(path) << doc.dump();
    return path;
  }
  nlohmann::json run(std::vector<std::string> args) {
    const auto r = runInspect(std::move(args));
    // EXPECT, because ASSERT returns without a value and can't be used here. Parsing without
    // exceptions turns bad output into a discarded value, which the is_object checks in the tests
    // catch.
    EXPECT_EQ(r.status, 0) << r.out;
    return nlohmann::json::parse(r.out, nullptr, false);
  }
  fs::path dir_;
};

TEST_F(InspectMap, AlertsAreRankedAroundTheAnchorWithTheirPaintOrderAndBadges) {
  const nlohmann::json answer = {
      {"features",
       {feature(1, "Y", "WI", 37, -97, 0.5, "2024-04-26T21:00:00Z"),   // advisory, 2 degrees north
        feature(2, "W", "SV", 35, -97, 0.2, "2024-04-26T21:00:00Z"),   // on the anchor
        feature(3, "W", "TO", 35.5, -97, 0.1, "2024-04-26T20:00:00Z"),  // half a degree away
        feature(4, "A", "TO", 38, -97, 3, "2024-04-26T19:00:00Z")}}};  // a wide watch holding the anchor
  const auto file = write("answer.json", answer);
  auto doc = run({"map-alerts", file.string(), "--anchor", "35,-97"});
  ASSERT_TRUE(doc.is_object());
  std::vector<int> ranked, byArea;
  for (const auto& r : doc["ranked"]) ranked.push_back(r["id"]);
  for (const auto& r : doc["byArea"]) byArea.push_back(r["id"]);
  // Danger outweighs distance: warning 3 leads although it is half a degree off and warning 2 lies
  // on the anchor. Watch 4 spans 35 to 41 N, so the anchor is right on its southern edge.
  EXPECT_EQ(ranked, (std::vector<int>{3, 2, 4, 1}));
  EXPECT_EQ(doc["ranked"][0]["rank"], 5);
  EXPECT_EQ(doc["ranked"][1]["distance"], 0.0);
  EXPECT_EQ(doc["ranked"][3]["near"], false);
  // Largest first: the squares are 6, 1, 0.4 and 0.2 degrees a side.
  EXPECT_EQ(byArea, (std::vector<int>{4, 1, 2, 3}));
  EXPECT_EQ(doc["badgeCounts"], (nlohmann::json{{"warning", 2}, {"watch", 1}, {"advisory", 1}, {"statement", 0}}));
  EXPECT_EQ(doc["emptyNote"], "No active alerts in this view. Pan or zoom out to find some.");

  // Without an anchor distance counts for nothing: danger, then the later issue.
  doc = run({"map-alerts", file.string()});
  ranked.clear();
  for (const auto& r : doc["ranked"]) ranked.push_back(r["id"]);
  // Warning 3 was issued an hour before warning 2 and still comes first, so a later issue does not
  // override danger.
  EXPECT_EQ(ranked, (std::vector<int>{3, 2, 4, 1}));
  EXPECT_EQ(doc["anchor"], nullptr);

  EXPECT_NE(runInspect({"map-alerts", file.string(), "--anchor", "95,0"}).status, 0);
  EXPECT_NE(runInspect({"map-alerts", (dir_ / "missing.json").string()}).status, 0);
}

TEST_F(InspectMap, StateShowsOnlyWhatTheMapWouldRestore) {
  auto file = write("prefs.json", {{"hv.map.layers", {"radar", "storms"}},
                                   {"hv.map.lat", 91.0},
                                   {"hv.map.lon", -95.0},
                                   {"hv.map.zoom", 6.0},
                                   {"hv.map.outlook", "day4-categorical"},
                                   {"hv.map.rain", "rain_24h"},
                                   {"hv.map.wind.style", "barbs"},
                                   {"hv.map.alertTypesOff", {"tornado"}}});
  auto doc = run({"map-state", file.string()});
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["layers"], (nlohmann::json{"radar", "storms"}));
  // Latitude 91 is out of range, and that one value drops the whole view, valid longitude and zoom
  // included.
  EXPECT_EQ(doc["view"], nullptr);
  EXPECT_EQ(doc["outlook"], nullptr);
  EXPECT_EQ(doc["rain"], "rain_24h");
  EXPECT_EQ(doc["windStyle"], "barbs");
  EXPECT_EQ(doc["barbSource"], nullptr);
  // With alertTypesOff stored but no alertKinds the entry is null; the second file has the kinds
  // alone and gets them with an empty hidden list.
  EXPECT_EQ(doc["alertTypes"], nullptr);

  file = write("prefs2.json", {{"hv.map.lat", 90.0},
                               {"hv.map.lon", -180.0},
                               {"hv.map.zoom", 19.0},
                               {"hv.map.alertKinds", {"warning"}}});
  doc = run({"map-state", file.string()});
  // 90 and -180 are the very ends of latitude and longitude, so the accepted range includes its
  // limits.
  EXPECT_EQ(doc["view"], (nlohmann::json{{"lat", 90.0}, {"lon", -180.0}, {"zoom", 19.0}}));
  EXPECT_EQ(doc["layers"], nullptr);
  EXPECT_EQ(doc["alertTypes"], (nlohmann::json{{"kinds", {"warning"}}, {"hidden", nlohmann::json::array()}}));
  EXPECT_NE(runInspect({"map-state", (dir_ / "none.json").string()}).status, 0);
}

}  // namespace
