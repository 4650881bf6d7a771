// The lsr and outlook commands run as a program on the recorded products the devserver serves.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "tests/support/inspect_run.h"

namespace {

using hv::testing::runInspect;
using nlohmann::json;

// Runs two commands on recorded weather products and checks the parsed records: storm reports from
// text files, and outlook areas looked up at given points. The inputs are read straight from the
// source tree, so no server is running here. The counts and levels expected below belong to those
// recordings and change if a recording is replaced.
const std::string kSpc = std::string(HV_SOURCE_DIR) + "/tools/devserver/data/spc/";

TEST(InspectStorms, LsrReadsEveryReportBack) {
  const auto r = runInspect({"lsr", kSpc + "LSR_LSR.txt"});
  ASSERT_EQ(r.status, 0);
  const auto out = json::parse(r.out);
  ASSERT_EQ(out.size(), 58u);
  // Repeated ids would collapse in the set, so its size of 58 shows that no two records share one.
  std::set<std::int64_t> ids;
  std::set<std::string> categories;
  for (const auto& rec : out) {
    ids.insert(rec["id"].get<std::int64_t>());
    categories.insert(rec["category"].get<std::string>());
    EXPECT_FALSE(rec["headline"].get<std::string>().empty()) << rec.dump();
    EXPECT_FALSE(rec["place"].get<std::string>().empty()) << rec.dump();
  }
  EXPECT_EQ(ids.size(), 58u);
  EXPECT_TRUE(categories.count("hail") && categories.count("wind")) << out.dump();

  // Two files: ids run on across them.
  const auto both = runInspect({"lsr", kSpc + "LSR_LSR.txt", kSpc + "LSR_LSROUN_hail.txt"});
  ASSERT_EQ(both.status, 0);
  const auto two = json::parse(both.out);
  EXPECT_GT(two.size(), 58u);
  // If numbering began again with the second file, the last id would be smaller than the total
  // number of records.
  EXPECT_EQ(two.back()["id"].get<std::size_t>(), two.size());

  EXPECT_NE(runInspect({"lsr"}).status, 0);
  EXPECT_NE(runInspect({"lsr", kSpc + "missing.txt"}).status, 0);
}

TEST(InspectStorms, OutlookAtPoints) {
  // The coordinates are read in pairs, latitude first, which gives three points.
  const auto r = runInspect({"outlook", kSpc + "spc_day1otlk_20210317_1200_lyr.geojson", "32.2988", "-90.1848", "35.1495",
                             "-90.0490", "41.8781", "-87.6298"});
  ASSERT_EQ(r.status, 0);
  const auto out = json::parse(r.out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["product"], "day1-categorical");
  EXPECT_EQ(out[0]["areas"].size(), 6u);
  const auto& points = out[0]["points"];
  ASSERT_EQ(points.size(), 3u);
  // The areas of an outlook lie inside one another, so a point can fall in several; the level
  // printed for this one is the highest.
  EXPECT_EQ(points[0]["level"], "HIGH");
  EXPECT_EQ(points[0]["label"], "High (5 of 5)");
  EXPECT_EQ(points[1]["level"], "MDT");
  // A point outside the areas still gets its entry, with null for level and label, so results stay
  // in step with the points asked for.
  EXPECT_EQ(points[2]["level"], nullptr);  // Chicago: in no area
  EXPECT_EQ(points[2]["label"], nullptr);

  // A points product gives one product per section it holds.
  const auto pts = runInspect({"outlook", kSpc + "SPCPTS_PTSDY1.txt", "32.2988", "-90.1848"});
  ASSERT_EQ(pts.status, 0);
  const auto products = json::parse(pts.out);
  ASSERT_GE(products.size(), 2u);
  std::set<std::string> names;
  for (const auto& p : products) names.insert(p["product"].get<std::string>());
  EXPECT_TRUE(names.count("day1-tornado")) << pts.out;

  // A storm report file is readable text but holds no outlook, and that counts as a failure.
  EXPECT_NE(runInspect({"outlook", kSpc + "LSR_LSR.txt"}).status, 0);
  // A latitude without its longitude is refused.
  EXPECT_NE(runInspect({"outlook", kSpc + "SPCPTS_PTSDY1.txt", "32.3"}).status, 0);
  EXPECT_NE(runInspect({"outlook", kSpc + "SPCPTS_PTSDY1.txt", "north", "-90"}).status, 0);
}

}  // namespace
