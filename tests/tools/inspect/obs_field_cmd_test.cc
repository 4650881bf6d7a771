/*
 * Runs the inspect program's windgrid and obsfield commands on small JSON documents and checks the
 * JSON they print. Each test writes its input through TempFile, passes the path to runInspect and
 * parses the output once the status is known to be 0. Input a command can't use has to end in a
 * nonzero status.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/support/inspect_run.h"

namespace hv {
namespace {

using nlohmann::json;
using testing::runInspect;

// The file lasts only as long as the object, so keep it in a named local until the command has
// run.
struct TempFile {
  std::string path;
  explicit TempFile(const std::string& text) {
    gchar* name = nullptr;
    // GLib creates the file and hands back an open descriptor and an allocated name; the
    // descriptor is not needed, because the text goes through a stream opened by path.
    const int fd = g_file_open_tmp("obsfield-XXXXXX.json", &name, nullptr);
    close(fd);
    path = name;
    g_free(name);
    std::ofstream(path) << text;
  }
  ~TempFile() { std::remove(path.c_str()); }
};

TEST(InspectObsField, WindgridPrintsHeaderMissingValuesAndSamples) {
  // 3 × 2, rows southward from 50 N; one U value missing.
  json h = {{"nx", 3}, {"ny", 2}, {"lo1", -100.0}, {"la1", 50.0}, {"la2", 49.75}, {"dx", 0.5}, {"dy", 0.25}};
  json u = h, v = h;
  u["parameterNumber"] = 2;
  v["parameterNumber"] = 3;
  // V stands before U here, so the samples come out right only if the components are told apart by
  // parameterNumber, not by position.
  TempFile file(json::array({{{"header", v}, {"data", {0, 0, 0, 0, 0, 0}}},
                             {{"header", u}, {"data", {3, 4, 3, 4, 3, nullptr}}}})
                    .dump());
  auto r = runInspect({"windgrid", file.path, "-100", "50", "-99", "49.75", "-120", "40"});
  ASSERT_EQ(r.status, 0);
  auto out = json::parse(r.out);
  EXPECT_EQ(out["nx"], 3);
  EXPECT_EQ(out["dy"], -0.25);
  EXPECT_EQ(out["nan"], 1);
  ASSERT_EQ(out["samples"].size(), 3u);
  EXPECT_EQ(out["samples"][0]["u"], 3.0);
  EXPECT_EQ(out["samples"][0]["band"], 4);  // 3 m/s: between 2.5 and 3.75
  // The second point is the grid's last cell, whose U is null; the third lies outside the grid.
  // Both print null.
  EXPECT_TRUE(out["samples"][1]["u"].is_null());
  EXPECT_TRUE(out["samples"][2]["u"].is_null());

  EXPECT_NE(runInspect({"windgrid", file.path, "-100"}).status, 0);
  TempFile bad("[{\"header\":");
  EXPECT_NE(runInspect({"windgrid", bad.path}).status, 0);
}

TEST(InspectObsField, ObsfieldPrintsLegendsPerUnitSystemAndAddresses) {
  TempFile file(R"({"cycle":"2026-12-15T03:10:00Z","fields":{
      "temperature":{"stops":[[-40,[0,0,255]],[0,[9,9,9]],[40,[255,0,0]]],"unit":"C","range":{"min":-0.5,"max":35}},
      "rain_1h":{"stops":[[0.1,[1,2,3]],[25.4,[1,2,3]]],"unit":"mm","stations":12}},
      "wind":{"nx":461,"ny":215,"path":"wind.json","stations":1234,"max_speed":12.3},
      "underlay":{"suffix":"-world","bounds":[-180,-85,180,85]}})");
  auto r = runInspect({"obsfield", file.path, "http://127.0.0.1:9"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto out = json::parse(r.out);
  const auto& t = out["fields"]["temperature"]["legend"];
  EXPECT_EQ(t["published"]["stops"], json({"-40°C", "0°C", "40°C"}));
  // The minimum of -0.5 prints as -1, so this half rounds away from zero.
  EXPECT_EQ(t["published"]["min"], "-1°C");
  EXPECT_EQ(t["us"]["stops"], json({"-40°F", "32°F", "104°F"}));
  EXPECT_EQ(t["metric"]["unit"], "C");
  const auto& rain = out["fields"]["rain_1h"]["legend"];
  // Two stops still give three labels, the middle one repeating the last; 0.1 mm / 25.4 is 0.0039,
  // shown as 0.004in.
  EXPECT_EQ(rain["us"]["stops"], json({"0.004in", "1.00in", "1.00in"}));
  EXPECT_EQ(rain["uk"]["stops"], json({"0.1mm", "25mm", "25mm"}));
  EXPECT_EQ(out["fields"]["rain_1h"]["first_tile"], "http://127.0.0.1:9/obsfield/rain_1h/3/0/0.png?t=2026-12-15T03%3A10%3A00Z");
  EXPECT_EQ(out["fields"]["rain_1h"]["underlay_tiles"], "http://127.0.0.1:9/obsfield/rain_1h-world/{z}/{x}/{y}.png?t={t}");
  EXPECT_EQ(out["wind"]["address"], "http://127.0.0.1:9/obsfield/wind.json?t=2026-12-15T03%3A10%3A00Z");
  EXPECT_EQ(out["wind"]["max_speed"], "12m/s");

  TempFile empty(R"({"cycle":"c","fields":{}})");
  EXPECT_NE(runInspect({"obsfield", empty.path}).status, 0);
}

}  // namespace
}  // namespace hv
