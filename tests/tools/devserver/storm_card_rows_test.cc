// The storm card's rows of the devserver, read by the application's backend client: a card cell
// added over the control origin with its couplet in it, its track at set ages, and the storm
// whose id holds "/", "?" and "#".
#include <gtest/gtest.h>

#include "app/data/api/api.h"
#include "tools/devserver/devserver.h"
#include "toolkit/platform/http_client.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

TEST(StormCardRows, ACardCellWithItsCoupletAndTrackAtSetAges) {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  devserver::Devserver ds{{.clock = &clock}};
  HvApi api{ds.addresses().api, &clock};
  tk::HttpClient client;
  auto post = [&](const std::string& path) {
    tk::HttpRequest r;
    r.method = tk::HttpMethod::Post;
    r.url = ds.addresses().control + path;
    auto reply = tk::runUntilDone(client.send(std::move(r)));
    return reply ? reply->status : -1;
  };
  EXPECT_EQ(post("/storms/card-cell?value=1"), 204);
  EXPECT_EQ(post("/storms/card-cell"), 400);  // a control call takes its value

  auto answer = tk::runUntilDone(api.storms({-90, 40, -87, 43}, 30));
  ASSERT_TRUE(answer && *answer);
  const auto& scan = *answer;
  const auto cell = std::find_if(scan->cells.begin(), scan->cells.end(), [](auto& c) { return c.stormId == 3001; });
  ASSERT_NE(cell, scan->cells.end());
  const auto couplet = std::find_if(scan->serverCouplets.begin(), scan->serverCouplets.end(),
                                    [](auto& c) { return c.stormId == 3001; });
  ASSERT_NE(couplet, scan->serverCouplets.end());

  auto track = tk::runUntilDone(api.stormHistory(3001));
  ASSERT_TRUE(track);
  ASSERT_EQ(track->size(), 4u);
  EXPECT_EQ(clock.now() - track->front().validTime, 55min);
  EXPECT_EQ(track->back().validTime, clock.now());
  EXPECT_EQ(track->back().probTor, 41);

  // A missing probability goes as null and is read as none.
  const int id = ds.stormFeed().addCardCell(42, -88, {{60s, std::nullopt, 50, 20, 10}});
  auto sparse = tk::runUntilDone(api.stormHistory(id));
  ASSERT_TRUE(sparse);
  ASSERT_EQ(sparse->size(), 1u);
  EXPECT_EQ(sparse->front().probTor, std::nullopt);
  EXPECT_EQ(sparse->front().probSevere, 50);

  // The hostile id reaches its route only as one encoded segment; raw, it names another path.
  const auto segment = pathSegment(devserver::StormFeed::kHostileStormId);
  ASSERT_TRUE(segment);
  auto hostile = tk::runUntilDone(api.get("/storms/" + *segment + "/track"));
  ASSERT_TRUE(hostile);
  EXPECT_EQ((*hostile)["points"].size(), 1u);
  auto raw = tk::runUntilDone(api.get(std::string("/storms/") + devserver::StormFeed::kHostileStormId + "/track"));
  EXPECT_FALSE(raw);
}

}  // namespace
}  // namespace hv
