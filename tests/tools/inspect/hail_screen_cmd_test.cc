// hail-screen run as a program on photos made here: the measurement the default handles give,
// a ruler distance typed in centimetres, and a file that is not a photo.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "tests/support/inspect_run.h"

namespace {

using hv::testing::runInspect;
using nlohmann::json;
namespace fs = std::filesystem;

// A scratch folder named after the process, so test programs running side by side do not share
// one. It is removed with its contents when the test ends.
struct Dir {
  fs::path dir = fs::temp_directory_path() / ("hv-hail-screen-" + std::to_string(::getpid()));
  Dir() { fs::create_directories(dir); }
  ~Dir() { fs::remove_all(dir); }
};

// Writes a photo of one plain colour: the tests depend on its size, not on anything pictured.
std::string jpeg(const Dir& d, int w, int h) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  gdk_pixbuf_fill(pb, 0x4A7A3CFF);
  const auto path = (d.dir / "stone.jpg").string();
  EXPECT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "jpeg", nullptr, nullptr));
  g_object_unref(pb);
  return path;
}

TEST(InspectHailScreen, ConfirmsTheDefaultHandlesInBothLooks) {
  Dir d;
  const auto photo = jpeg(d, 4000, 3000);
  for (const bool classic : {false, true}) {
    std::vector<std::string> args{"hail-screen", photo};
    if (classic) args.push_back("--classic");
    const auto r = runInspect(args);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto out = json::parse(r.out);
    EXPECT_EQ(out["width"], 4000);
    // The default handle scales with the photo: 720 is 18% of 4000 and 1920 is 64% of 3000.
    EXPECT_EQ(out["handles"][0], json::array({720.0, 1920.0}));
    EXPECT_EQ(out["use"], "Use 1.25 in");
    const auto& m = out["measurement"];
    EXPECT_EQ(m["method"], "coin");
    EXPECT_EQ(m["inches"], 1.25);
    // The coin's 24.26 mm span 600 pixels and the stone 720, which gives 29.11 mm or about 1.15
    // in, reported above as 1.25.
    EXPECT_NEAR(m["stone_mm"].get<double>(), 24.26 / 600 * 720, 0.01);
  }
}

TEST(InspectHailScreen, RulerDistanceAndAFileThatIsNoPhoto) {
  Dir d;
  const auto photo = jpeg(d, 4000, 3000);
  auto r = runInspect({"hail-screen", photo, "--ruler"});
  // A refusal sets the exit status but still prints JSON, so the reason can be read from it.
  EXPECT_EQ(r.status, 1);
  auto out = json::parse(r.out);
  EXPECT_EQ(out["refusal"], "Enter the distance between the two ruler marks.");
  EXPECT_TRUE(out["measurement"].is_null());

  // 2 cm are 20 mm; the same 2 taken as inches would make the stone 2.54 times larger.
  r = runInspect({"hail-screen", photo, "--ruler", "--distance", "2", "--cm", "--classic"});
  ASSERT_EQ(r.status, 0) << r.out;
  out = json::parse(r.out);
  EXPECT_EQ(out["measurement"]["method"], "ruler");
  EXPECT_EQ(out["use"], "Use 1 in");

  const auto text = (d.dir / "notes.txt").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // program opens it.
  std::ofstream(text) << "not a photo\n";
  r = runInspect({"hail-screen", text});
  EXPECT_EQ(r.status, 1);
  out = json::parse(r.out);
  EXPECT_EQ(out["opened"], false);
  EXPECT_EQ(out["message"], "The photo could not be opened.");
}

}  // namespace
