/*
 * Checks the devserver's observation fields: the manifest, the wind grid and the PNG tiles. The
 * application's client reads the first two, and raw requests serve where status, bytes or pixels
 * matter. The current cycle follows the fixture's manual clock, so advancing it ten minutes gives
 * another cycle, and a POST to the control address moves the cycle with the clock at rest. The
 * tests also look inside the server, at its request log, its faults and its count of wind files
 * made.
 */
#include "tools/devserver/obs_fields.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "app/data/api/api.h"
#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"
#include "tools/devserver/stations.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/handles.h"

namespace hv::devserver {
namespace {

using testing::run;

struct ObsFieldsRows : ::testing::Test {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  Devserver ds{{.clock = &clock}};
  HvApi api{ds.addresses().api, &clock};
  tk::HttpClient http;

  // A request without an answer is recorded as a failure here, and the caller goes on with a
  // default response.
  tk::HttpResponse get(const std::string& pathAndQuery) {
    auto r = run(http.send(tk::HttpRequest::get(ds.addresses().api + pathAndQuery)));
    EXPECT_TRUE(r) << pathAndQuery;
    return r ? *r : tk::HttpResponse{};
  }
  int nextCycle() {
    tk::HttpRequest p;
    p.method = tk::HttpMethod::Post;
    p.url = ds.addresses().control + "/obsfield/cycle?value=next";
    auto r = run(http.send(std::move(p)));
    return r ? r->status : -1;
  }
};

// Read as the application's image loader reads it.
tk::GObjectPtr<GdkPixbuf> decodePng(const std::string& bytes) {
  // The loader is fixed to PNG, so bytes of another format fail instead of being detected and
  // decoded.
  auto loader = tk::GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  // Closing makes the loader finish its parse, so a truncated file fails here even if the write
  // went through.
  const bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!ok) return {};
  // The loader owns this pixbuf and is released on return, so the result needs a reference of its
  // own: share, not adopt.
  GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return tk::GObjectPtr<GdkPixbuf>::share(p);
}

int alphaAt(GdkPixbuf* p, int x, int y) {
  // Rows are stepped by rowstride because they may be padded. Offset 3 is alpha only in a
  // four-channel image. With a stride of 1024, pixel (200, 40) is at 40 * 1024 + 200 * 4 + 3 =
  // 41763.
  return gdk_pixbuf_get_pixels(p)[y * gdk_pixbuf_get_rowstride(p) + x * gdk_pixbuf_get_n_channels(p) + 3];
}

TEST_F(ObsFieldsRows, ManifestReadsInTheApplicationAndItsCycleMoves) {
  auto m = run(api.obsFieldManifest());
  ASSERT_TRUE(m);
  std::vector<std::string> names;
  for (const auto& f : m->fields) names.push_back(f.name);
  // Comparing whole vectors pins the order of the fields as well as their names.
  EXPECT_EQ(names, (std::vector<std::string>{"temperature", "rain_1h", "rain_24h", "gust", "pressure"}));
  for (const auto& f : m->fields) {
    EXPECT_GT(f.stations, 10) << f.name;
    ASSERT_TRUE(f.min && f.max) << f.name;
    EXPECT_LE(*f.min, *f.max);
  }
  ASSERT_TRUE(m->wind);
  EXPECT_EQ(m->wind->path, "wind.json");
  EXPECT_GT(m->wind->maxSpeed, 0);
  ASSERT_TRUE(m->underlay);
  EXPECT_EQ(m->bounds, kObsFieldDefaultBounds);
  ASSERT_TRUE(m->generatedAt);
  EXPECT_LE(*m->generatedAt, clock.now());
  EXPECT_GT(*m->generatedAt, clock.now() - std::chrono::minutes(10));

  const std::string first = m->cycle;
  clock.advance(std::chrono::minutes(10));
  const std::string second = run(api.obsFieldManifest())->cycle;
  EXPECT_NE(second, first);
  EXPECT_EQ(nextCycle(), 204);
  // The clock has not moved since second was read, so the change comes from the POST alone.
  EXPECT_NE(run(api.obsFieldManifest())->cycle, second);
}

TEST_F(ObsFieldsRows, WindFileIsAGridWithWaterLeftBlankAndRecordsInEitherOrder) {
  std::thread::id parsedOn;
  HvApi::observeWindParse([&] { parsedOn = std::this_thread::get_id(); });
  const auto cycle = ds.obsFields().cycle();
  auto grid = run(api.obsFieldWind({}, cycle, "wind.json"));
  // The hook refers to the local parsedOn, so it is removed before the first ASSERT, which could
  // leave the test early.
  HvApi::observeWindParse(nullptr);
  ASSERT_TRUE(grid);
  // A default id would mean that the hook was not called; the next check shows that parsing stayed
  // off the thread running the test.
  EXPECT_NE(parsedOn, std::thread::id());
  EXPECT_NE(parsedOn, std::this_thread::get_id());
  EXPECT_EQ(grid->nx, 461);
  EXPECT_EQ(grid->ny, 215);
  // The negative step means that rows run from north to south: 215 rows make 214 steps of 0.25, or
  // 53.5 degrees of latitude.
  EXPECT_DOUBLE_EQ(grid->dy, -0.25);

  // The cycle went into "t" encoded.
  const auto& logged = ds.requests().back();
  EXPECT_EQ(logged.path, "/obsfield/wind.json");
  EXPECT_NE(logged.query.find("%3A"), std::string::npos) << logged.query;

  // Over Des Moines the wind is the stations' wind; over the Gulf of Mexico and Lake Michigan
  // there is none.
  WindSample s;
  ASSERT_TRUE(grid->sampleInto(s, -93.5, 41.5));
  // weatherAt takes latitude first, while sampleInto above takes longitude first.
  const Weather w = weatherAt(41.5, -93.5, ds.obsFields().cycleStart());
  // The length of the (u, v) vector is the speed; direction is not compared.
  EXPECT_NEAR(std::hypot(s.u, s.v), w.windSpeed, 0.02);
  EXPECT_FALSE(grid->sampleInto(s, -90.0, 25.0));
  EXPECT_FALSE(grid->sampleInto(s, -87.0, 43.0));
  std::size_t missing = 0;
  for (float u : grid->u) missing += std::isnan(u);
  // A grid of 461 by 215 has 99115 values, so between 24779 and 74335 of them must be blank.
  EXPECT_GT(missing, grid->u.size() / 4);
  EXPECT_LT(missing, grid->u.size() * 3 / 4);

  // Consecutive cycles put the records in both orders; each cycle's file is made once.
  auto firstParameter = [&] {
    auto body = get("/obsfield/wind.json").body;
    EXPECT_GT(body.size(), 500'000u);
    return nlohmann::json::parse(body)[0]["header"]["parameterNumber"].get<int>();
  };
  const int a = firstParameter();
  // The application's read above already had this cycle's file made, so a count of one shows that
  // the second request reused it.
  EXPECT_EQ(ds.obsFields().windFilesMade(), 1);
  clock.advance(std::chrono::minutes(10));
  EXPECT_NE(firstParameter(), a);
  EXPECT_EQ(ds.obsFields().windFilesMade(), 2);
}

TEST_F(ObsFieldsRows, OnlyKnownNamesAndCyclesAreServed) {
  // Zoom 4 numbers its tiles 0 to 15, so x = 16 is off the grid. The tiles asked for at zooms 8
  // and 6 have valid numbers there, yet must be refused too.
  for (const char* path : {"/obsfield/other.json", "/obsfield/..%2Fwind.json", "/obsfield/Wind.json",
                           "/obsfield/wind.json?t=1999-01-01T00:00:00Z", "/obsfield/snow/4/3/5.png",
                           "/obsfield/gust/8/40/90.png", "/obsfield/gust-world/6/10/20.png",
                           "/obsfield/gust/4/16/5.png", "/obsfield/gust/4/3/x.png", "/obsfield/gust/4/3/5/6.png"}) {
    const int status = get(path).status;
    EXPECT_TRUE(status == 404 || status == 400) << path << " " << status;
  }
  // No time: no "t", the current cycle. An empty or unreadable answer: no grid.
  ASSERT_TRUE(run(api.obsFieldWind({}, "", "wind.json")));
  EXPECT_EQ(ds.requests().back().query, "");
  ds.faults().set("/obsfield/wind.json", {.body = ""});
  EXPECT_FALSE(run(api.obsFieldWind({}, "", "wind.json")));
  // Here the body is valid JSON, but nx is text and there is only one record; the client must
  // answer with no grid.
  ds.faults().set("/obsfield/wind.json", {.body = R"([{"header":{"parameterNumber":2,"nx":"461"}}])"});
  EXPECT_FALSE(run(api.obsFieldWind({}, "", "wind.json")));
  // A bad name from a manifest never leaves the application.
  const auto before = ds.requests().size();
  EXPECT_FALSE(run(api.obsFieldWind({}, "", "../wind.json")));
  EXPECT_EQ(ds.requests().size(), before);
}

TEST_F(ObsFieldsRows, TilesPaintLandRegionallyAndEverywhereInTheUnderlay) {
  // Tile 4/3/6 spans -112.5..-90 W, 21.9..41 N: Kansas at pixel (200, 40), the Gulf of Mexico
  // at (244, 205).
  tk::GCharPtr cycle(g_uri_escape_string(ds.obsFields().cycle().c_str(), nullptr, FALSE));
  auto png = get(std::string("/obsfield/temperature/4/3/6.png?t=") + cycle.get());
  ASSERT_EQ(png.status, 200);
  EXPECT_EQ(png.header("content-type"), "image/png");
  auto tile = decodePng(png.body);
  ASSERT_TRUE(tile);
  EXPECT_EQ(gdk_pixbuf_get_width(tile.get()), 256);
  EXPECT_EQ(alphaAt(tile.get(), 200, 40), 255);
  EXPECT_EQ(alphaAt(tile.get(), 244, 205), 0);
  auto world = decodePng(get("/obsfield/temperature-world/4/3/6.png").body);
  ASSERT_TRUE(world);
  // The same pixel of the same tile was transparent above, so the difference comes from the -world
  // variant alone.
  EXPECT_EQ(alphaAt(world.get(), 244, 205), 255);
}

}  // namespace
}  // namespace hv::devserver
