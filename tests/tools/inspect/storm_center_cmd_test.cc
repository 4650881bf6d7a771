// storm-fit and tropical-symbol run as a program.
#include <cairo.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <string>

#include "tests/support/inspect_run.h"
#include "tests/support/scratch_dir.h"

namespace {

using hv::testing::runInspect;
using nlohmann::json;

// Runs two drawing helpers as programs and checks what they produce: longitudes and a span printed
// as JSON, and a symbol written as a PNG. Points on both sides of the date line must come out as
// neighbours, so longitudes beyond 180 are expected in the results. Both tests also pass arguments
// the command has to refuse.
TEST(InspectStormCenter, StormFitKeepsPointsTogetherAcrossTheDateLine) {
  struct Case {
    std::vector<std::string> points;
    std::vector<double> lons;
    double span;
  };
  // The first pair becomes 179 and 181, 2 degrees apart instead of 358. The second has its middle
  // at -180 and stays as given; the third has its middle at -185 and moves by 360 to 160 and 190.
  const Case cases[] = {
      {{"21,179", "21,-179"}, {179, 181}, 2},
      {{"10,-190", "10,-170"}, {-190, -170}, 20},
      {{"10,-200", "10,-170"}, {160, 190}, 30},
      {{"40,-95"}, {-95}, 0},
  };
  for (const auto& c : cases) {
    auto args = c.points;
    args.insert(args.begin(), "storm-fit");
    const auto r = runInspect(args);
    ASSERT_EQ(r.status, 0) << args[1];
    const auto out = json::parse(r.out);
    ASSERT_EQ(out["points"].size(), c.lons.size());
    for (std::size_t i = 0; i < c.lons.size(); ++i) EXPECT_DOUBLE_EQ(out["points"][i][1].get<double>(), c.lons[i]) << args[1];
    EXPECT_DOUBLE_EQ(out["span"].get<double>(), c.span) << args[1];
  }
  // The first case opens between the two, on the meridian.
  const auto across = json::parse(runInspect({"storm-fit", "21,179", "21,-179", "--size", "400x240"}).out);
  // The meridian may be printed as 180 or -180; adding 360 and taking the remainder turns both
  // into 180.
  EXPECT_NEAR(std::fmod(across["centre"][1].get<double>() + 360, 360), 180, 1e-6);

  // No point, text that is no point, a latitude past 90, and a width of zero.
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"storm-fit"}, {"storm-fit", "x"}, {"storm-fit", "91,0"}, {"storm-fit", "1,2", "--size", "0x5"}}) {
    EXPECT_NE(runInspect(bad).status, 0) << bad.back();
  }
}

TEST(InspectStormCenter, TropicalSymbolWritesTheCodesColour) {
  const hv::testing::ScratchDir dir("tropical-symbol");
  const auto png = (dir / "symbol.png").string();
  ASSERT_EQ(runInspect({"tropical-symbol", "4", "--size", "88", "--out", png}).status, 0);
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(s), 88);
  // Inside the disc, above the code: the category 4 fill #D7263D.
  const auto* data = cairo_image_surface_get_data(s);
  // Row 22, column 44 of an 88 pixel image: a quarter of the way down, in the middle. Rows are a
  // stride apart and a pixel takes 4 bytes; the mask below drops the top byte.
  const auto px = *reinterpret_cast<const std::uint32_t*>(data + 22 * cairo_image_surface_get_stride(s) + 44 * 4);
  EXPECT_EQ(px & 0xFFFFFF, 0xD7263Du);
  cairo_surface_destroy(s);
  // Without --out there is nowhere to write the image, so the command refuses.
  EXPECT_NE(runInspect({"tropical-symbol", "4"}).status, 0);
}

}  // namespace
