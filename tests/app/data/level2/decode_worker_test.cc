// The decode worker's answers, request by request, without a thread: malformed and empty
// requests, the rotation search switch, render and probe on real chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/data/level2/decode_worker.h"
#include "app/data/level2/sweep_rasteriser.h"
#include "tests/app/data/level2/chunk_sets.h"

namespace hv {
namespace {

using nlohmann::json;

using test::chunkSet;

// Builds the four-item list that handle() reads: id, op, site, payload. The id is json, not int,
// so that a test can also send a text id, which handle() must leave unanswered.
WorkerMessage request(json id, std::string op, std::string site, json payload) {
  WorkerMessage m;
  m.items = json::array({std::move(id), std::move(op), std::move(site), std::move(payload)});
  return m;
}

// The chunk travels as a buffer beside the items: attach() hands over the bytes and what it
// returns goes into payload slot 0. The entries of rest follow in order: the chunk's number or
// null, the merge flag and, where given, the rotation search switch.
WorkerMessage ingestRequest(int id, const std::string& site, test::Bytes bytes, json rest) {
  WorkerMessage m;
  json payload = json::array({m.attach(TransferBuffer(std::move(bytes)))});
  for (auto& r : rest) payload.push_back(r);
  m.items = json::array({id, "ingest", site, std::move(payload)});
  return m;
}

// Each request carries id 7 and must come back as [7, null]: an answer is owed even to nonsense,
// because the id is readable.
TEST(DecodeWorker, MalformedAndEmptyRequestsGetNoneAndCreateNoStore) {
  const json key = json::array({1, "REF"});
  struct Case {
    const char* name;
    WorkerMessage message;
  };
  std::vector<Case> cases;
  cases.push_back({"unknown op", request(7, "rotate", "KLOT", nullptr)});
  cases.push_back({"render, no store", request(7, "render", "KLOT", json::array({key, 1024}))});
  cases.push_back({"render, size not an integer", request(7, "render", "KLOT", json::array({key, "big"}))});
  cases.push_back({"render, huge size", request(7, "render", "KLOT", json::array({key, 1 << 20}))});
  cases.push_back({"render, payload not a list", request(7, "render", "KLOT", 3)});
  cases.push_back({"probe, no store", request(7, "probe", "KLOT", json::array({key, 41.6, -88.1}))});
  cases.push_back({"probe, bad latitude", request(7, "probe", "KLOT", json::array({key, "n", -88.1}))});
  cases.push_back({"expire, no store", request(7, "expire", "KLOT", 720000)});
  cases.push_back({"expire, bad age", request(7, "expire", "KLOT", "old")});
  cases.push_back({"attach, key not a pair", request(7, "attach", "KLOT", json::array({json::array({1})}))});
  cases.push_back({"want, keys not a list", request(7, "want", "KLOT", "REF")});
  cases.push_back({"place, not a pair", request(7, "place", "KLOT", json::array({41.6}))});
  // These are plausible degrees times 1000, far outside the 90 and 180 that latitude and longitude
  // allow.
  cases.push_back({"place, off the globe", request(7, "place", "KLOT", json::array({41604, -88084}))});
  cases.push_back({"place, not numbers", request(7, "place", "KLOT", json::array({"n", "w"}))});
  cases.push_back({"site not a text", request(7, "attach", json(5).dump(), nullptr)});
  // Built by hand, since request() fills in all four items.
  WorkerMessage shortOne;
  shortOne.items = json::array({7, "attach"});
  cases.push_back({"three items short", std::move(shortOne)});

  for (auto& c : cases) {
    // A new worker for each case, so that a store made by one request can't be blamed on the next.
    DecodeWorker worker;
    auto reply = worker.handle(std::move(c.message));
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->items, json::array({7, nullptr})) << c.name;
    EXPECT_TRUE(reply->buffers.empty()) << c.name;
    // Looking up a site must not create its store as a side effect, or a refused request would
    // leave an empty one behind.
    EXPECT_EQ(worker.stores().length(), 0u) << c.name;
  }
}

// No reply means an empty result from handle(), not a null item. Shutdown gets none even with a
// whole-number id, and the other two give no id to answer to: one is text, the other message is an
// object instead of a list.
TEST(DecodeWorker, ShutdownAndIdlessRequestsAreNotAnswered) {
  DecodeWorker worker;
  EXPECT_FALSE(worker.handle(request(0, "shutdown", "", nullptr)));
  EXPECT_FALSE(worker.handle(request("x", "attach", "KLOT", json::array())));
  WorkerMessage notAList;
  notAList.items = json::object({{"id", 1}});
  EXPECT_FALSE(worker.handle(std::move(notAList)));
}

// Ingest differs from the other ops, whose refusal is a bare null. It answers with its result
// object, puts the cause in "error" and still fills the remaining fields, such as an empty
// "touched" and all 18 status entries.
TEST(DecodeWorker, MalformedIngestGetsAnErrorReply) {
  DecodeWorker worker;
  // No buffer where the chunk belongs, then a merge that is not a boolean.
  auto noBytes = worker.handle(request(3, "ingest", "KLOT", json::array({"bytes", nullptr, false})));
  ASSERT_TRUE(noBytes);
  EXPECT_EQ(noBytes->items[0], 3);
  EXPECT_EQ(noBytes->items[1]["error"], "the ingest payload carries no chunk bytes");
  EXPECT_EQ(noBytes->items[1]["touched"], json::array());
  EXPECT_EQ(noBytes->items[1]["status"].size(), 18u);

  // The chunk is a real one here, so the text in the merge place is the one thing left to object
  // to.
  auto badMerge = worker.handle(ingestRequest(4, "KLOT", chunkSet("KLOT-20260328-201457", 1)[0], {nullptr, "yes"}));
  ASSERT_TRUE(badMerge);
  EXPECT_EQ(badMerge->items[1]["error"], "merge is not a boolean");

  auto garbage = worker.handle(ingestRequest(5, "KLOT", test::Bytes{1, 2, 3}, {nullptr, false}));
  ASSERT_TRUE(garbage);
  const std::string error = garbage->items[1]["error"];
  // rfind with position 0 is a starts-with test. The rest of the message may change without
  // breaking this.
  EXPECT_EQ(error.rfind("Level2FormatException: ", 0), 0u) << error;
  EXPECT_EQ(garbage->items[1]["radials"], 0);
}

TEST(DecodeWorker, CoupletSearchRunsByDefaultAndIsDroppedWhenTurnedOff) {
  DecodeWorker worker;
  auto chunks = chunkSet("KLOT-20260328-201457", 9);  // chunk 8 opens the first velocity cut
  // Only REF is asked for, on cuts 1 and 2. A velocity tilt that gets decoded is therefore there
  // for the search alone.
  worker.handle(request(1, "attach", "KLOT", json::array({json::array({1, "REF"}), json::array({2, "REF"})})));
  json last;
  for (int i = 0; i < 8; ++i) {
    // The rest list stops after the merge flag, so the search switch takes its default, on. At i =
    // 7 this is request 9 with chunk number 8.
    last = worker.handle(ingestRequest(i + 2, "KLOT", chunks[i], {i + 1, false}))->items[1];
    ASSERT_TRUE(last["error"].is_null()) << last["error"];
  }
  EXPECT_TRUE(worker.hasShearStore("KLOT"));
  EXPECT_GT(last["shearBytes"].get<std::int64_t>(), 0);  // the velocity tilt is copied for the search
  for (const auto& k : last["touched"]) EXPECT_NE(k[1], "VEL");  // but kept out of the store
  EXPECT_FALSE(worker.stores().find("KLOT")->sweep({2, "VEL"}));

  // The third entry of rest is the search switch, now false. This one ingest must drop the shear
  // store built so far and report zeros, while the chunk's 120 radials are still decoded.
  auto off = worker.handle(ingestRequest(20, "KLOT", chunks[8], {9, false, false}))->items[1];
  EXPECT_FALSE(worker.hasShearStore("KLOT"));
  EXPECT_EQ(off["couplets"], json::array());
  EXPECT_EQ(off["coupletRevision"], 0);
  EXPECT_EQ(off["shearBytes"], 0);
  EXPECT_EQ(off["shearMicros"], 0);
  EXPECT_EQ(off["radials"], 120);
}

// A terminal radar writing its position times 1000: the site's known position that came with
// "place" decides, and "detach" forgets it.
TEST(DecodeWorker, ASitesPlaceChecksTheRadarsScaledPosition) {
  // Chunk 0 stays as recorded and chunk 1 alone gets the scaled positions.
  const auto chunks = chunkSet("TORD-20260811-225858", 2);
  const auto scaled = test::withScaledPositions(chunks[1]);
  // Runs the same attach and two ingests before and after "detach", so that the known place is the
  // difference between the two results. It gives nullopt when the sweep or its constants are
  // missing.
  auto positionAfter = [&](DecodeWorker& worker) {
    worker.handle(request(1, "attach", "TORD", json::array({json::array({1, "REF"})})));
    worker.handle(ingestRequest(2, "TORD", chunks[0], {1, false, false}));
    auto r = worker.handle(ingestRequest(3, "TORD", scaled, {2, false, false}));
    EXPECT_TRUE(r->items[1]["error"].is_null()) << r->items[1]["error"];
    const RadarSweep* sweep = worker.stores().find("TORD")->sweep({1, "REF"});
    return sweep && sweep->constants() ? std::optional(SitePosition{sweep->constants()->lat, sweep->constants()->lon})
                                       : std::nullopt;
  };
  DecodeWorker worker;
  auto place = worker.handle(request(5, "place", "TORD", json::array({41.6045, -88.0847})));
  // A refused place gets this same null reply, so the position read after the ingest is what shows
  // that it was accepted.
  EXPECT_EQ(place->items, json::array({5, nullptr}));
  auto far = positionAfter(worker);
  ASSERT_TRUE(far);
  // The two expected latitudes, 41.6045 here and 41.797 after the detach, are 0.19 degrees apart,
  // so the tolerances leave no doubt which source decided.
  EXPECT_NEAR(far->lat, 41.6045, 1e-6);
  EXPECT_NEAR(far->lon, -88.0847, 1e-6);

  worker.handle(request(6, "detach", "TORD", nullptr));
  auto unknown = positionAfter(worker);
  ASSERT_TRUE(unknown);
  EXPECT_NEAR(unknown->lat, 41.797, 1e-4);
  EXPECT_NEAR(unknown->lon, -87.858, 1e-4);
}

TEST(DecodeWorker, RendersTheWholeDiscFromAKeyAndASizeAndProbesAGate) {
  DecodeWorker worker;
  const auto chunks = chunkSet("KLOT-20260328-201457", 7);  // the S chunk and cut 1 whole
  worker.handle(request(1, "attach", "KLOT", json::array({json::array({1, "REF"})})));
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    auto r = worker.handle(ingestRequest(int(i) + 2, "KLOT", chunks[i], {int(i) + 1, false, false}));
    ASSERT_TRUE(r->items[1]["error"].is_null()) << r->items[1]["error"];
  }
  const RadarSweep* sweep = worker.stores().find("KLOT")->sweep({1, "REF"});
  ASSERT_NE(sweep, nullptr);
  // A full circle is needed first: with slots missing, the disc and the probe below would depend
  // on where the gap lies.
  ASSERT_EQ(sweep->filled(), RadarSweep::kSlots);

  auto reply = worker.handle(request(20, "render", "KLOT", json::array({json::array({1, "REF"}), 512})));
  ASSERT_TRUE(reply->items[1].is_object());
  // Rasterises the same stored sweep directly, with the arguments that the request leaves at their
  // defaults. The worker must match it pixel for pixel.
  const auto expected = rasteriseSweep(*sweep, false, std::nullopt, std::nullopt, {}, 512, std::nullopt);
  ASSERT_TRUE(expected);
  EXPECT_EQ(reply->items[1]["width"], expected->width);
  EXPECT_EQ(reply->items[1]["codes"], false);
  // "pixels" holds a reference, not the data; take() exchanges it for the buffer that travels with
  // the reply.
  auto pixels = reply->take(reply->items[1]["pixels"]);
  ASSERT_TRUE(pixels && pixels->colors());
  EXPECT_EQ(**pixels->colors(), *expected->colors);

  // A gate 60 km east of the radar: the probe reads the code of the slot and gate it reports.
  const auto& c = *sweep->constants();
  // A degree of longitude shrinks with the cosine of the latitude, about 0.75 here, so the metres
  // are divided by that shorter degree.
  const double lon = c.lon + 60000.0 / (geo2::kMetresPerDegree * std::cos(c.lat * M_PI / 180));
  auto probe = worker.handle(request(21, "probe", "KLOT", json::array({json::array({1, "REF"}), c.lat, lon})));
  const json& p = probe->items[1];
  if (!p.is_null()) {
    // Undoes the slot-centre azimuth: slots are half a degree wide, so slot 180 reports 90.25, and
    // 90.25 * 2 - 0.5 gives 180 again. Rounding absorbs floating-point error.
    const int slot = int(std::lround(p["azimuth"].get<double>() * 2 - 0.5));
    const int gate = int(std::lround((p["range"].get<double>() - sweep->firstGate) / sweep->gateSpacing));
    EXPECT_NEAR(p["azimuth"].get<double>(), 90, 1);
    EXPECT_DOUBLE_EQ(p["value"].get<double>(), sweep->value(sweep->code(slot, gate)));
    EXPECT_EQ(p["unit"], "dBZ");
  } else {
    // None is right only where that gate holds no value.
    auto hit = gateAtPoint(*sweep, c.lat, lon);
    ASSERT_TRUE(hit);
    // Codes 0 and 1 carry no value; 2 is the first that does.
    EXPECT_LT(sweep->code(hit->bin, hit->gate), 2u);
  }
  // Past the last gate there is nothing to read.
  auto far = worker.handle(request(22, "probe", "KLOT", json::array({json::array({1, "REF"}), c.lat + 8, c.lon})));
  // Eight degrees of latitude is close to 890 km.
  EXPECT_TRUE(far->items[1].is_null());
}

}  // namespace
}  // namespace hv
