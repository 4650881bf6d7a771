// The decode pool on real worker threads: worker count, placement of sites, names, disposal,
// reply matching and decoding, and real chunks ingested and rendered in a worker.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/data/level2/level2_decode_host_pool.h"
#include "app/data/level2/level2_feed_decoder.h"
#include "app/data/level2/sweep_rasteriser.h"
#include "tests/app/data/level2/chunk_sets.h"

namespace hv {
namespace {

using nlohmann::json;

using test::chunkSet;

// Blocks the test until the task is done. The task is moved in, so a caller cannot await it again
// afterwards.
template <typename T>
T run(tk::Task<T> task) {
  return tk::runUntilDone(std::move(task));
}

// Attaches with only the lowest cut's REF wanted. A failure is recorded and gives null, and
// callers use the result unchecked, so a failed attach is best read from the first message in the
// log.
std::unique_ptr<Level2Decoder> attach(Level2DecodeHostPool& pool, const std::string& site) {
  auto d = run(pool.attach(site, {{1, "REF"}}));
  EXPECT_TRUE(d) << (d ? "" : d.error().describe());
  return d ? std::move(*d) : nullptr;
}

// Attaches that come while every worker allowed is still starting wait for one, whatever their
// number (on a two-processor machine one worker serves two radars chosen together).
TEST(DecodeHostPool, AttachesWhileTheOnlyWorkerStartsWaitForIt) {
  Level2DecodeHostPool pool(1);
  std::vector<std::unique_ptr<Level2Decoder>> decoders(3);
  int done = 0;
  const char* sites[] = {"KLOT", "KDMX", "TORD"};
  for (int i = 0; i < 3; ++i) {
    // The lambda captures nothing on purpose: its closure is gone at the end of the statement
    // while the coroutine goes on, and only parameters are kept in the coroutine's frame. The site
    // is copied for that reason, and the references stay valid because the test loops until all
    // three are done.
    [](Level2DecodeHostPool& pool, std::string site, std::unique_ptr<Level2Decoder>& out, int& done) -> tk::Task<void> {
      auto attaching = pool.attach(std::move(site), {{1, "REF"}});
      auto d = co_await attaching;
      EXPECT_TRUE(d) << (d ? "" : d.error().describe());
      if (d) out = std::move(*d);
      ++done;
    }(pool, sites[i], decoders[i], done)
        .detach("attach");
  }
  while (done < 3) g_main_context_iteration(nullptr, TRUE);
  ASSERT_EQ(pool.hosts().size(), 1u);
  for (const auto& d : decoders) {
    ASSERT_TRUE(d);
    EXPECT_EQ(d->host(), pool.hosts()[0]);
  }
  // Three different sites on one worker: with a cap of 1 the later attaches must join the worker
  // that is starting, not start their own.
  EXPECT_EQ(pool.hosts()[0]->attachedRadars(), 3);

  // A pool closed while they wait fails them.
  Level2DecodeHostPool closing(1);
  int failed = 0;
  for (const char* site : sites) {
    [](Level2DecodeHostPool& pool, std::string site, int& failed) -> tk::Task<void> {
      auto attaching = pool.attach(std::move(site), {{1, "REF"}});
      auto d = co_await attaching;
      if (!d) ++failed;
      else ADD_FAILURE() << "attached to a closed pool";
    }(closing, site, failed)
        .detach("attach");
  }
  // Each waiting attach must still finish, with an error. One left hanging would keep the loop
  // below from ending.
  closing.dispose();
  while (failed < 3) g_main_context_iteration(nullptr, TRUE);
}

TEST(DecodeHostPool, WorkerCountLeavesAProcessorToTheUiThread) {
  // One less than the processor count, held between 1 and 4: 3 gives 2, 5 gives 4 and 64 still
  // gives 4. Zero matters because hardware_concurrency may return it when the count is unknown.
  const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {8, 4}, {64, 4}};
  for (auto [processors, workers] : cases) EXPECT_EQ(recommendedDecodeIsolates(processors), workers) << processors;
  Level2DecodeHostPool pool;
  EXPECT_EQ(pool.maxHosts(), recommendedDecodeIsolates(int(std::thread::hardware_concurrency())));
}

TEST(DecodeHostPool, SitesGetWorkersOfTheirOwnUntilTheCapThenTheLeastLoaded) {
  Level2DecodeHostPool pool(2);
  auto a = attach(pool, "KLOT");
  ASSERT_EQ(pool.hosts().size(), 1u);
  EXPECT_EQ(pool.hosts()[0]->debugName(), "level2-decode-1");
  EXPECT_EQ(pool.hosts()[0]->threadName(), "level2-decode-1");
  auto b = attach(pool, "TORD");
  ASSERT_EQ(pool.hosts().size(), 2u);
  EXPECT_EQ(pool.hosts()[1]->threadName(), "level2-decode-2");
  // Kept as copies because the pool's list shifts later: by the end hosts()[0] is the second
  // worker.
  const auto first = pool.hosts()[0], second = pool.hosts()[1];
  EXPECT_EQ(a->host(), first);
  EXPECT_EQ(b->host(), second);

  auto c = attach(pool, "KFTG");  // at the cap, a tie: the earlier worker
  EXPECT_EQ(c->host(), first);
  EXPECT_EQ(first->attachedSites(), (std::set<std::string>{"KFTG", "KLOT"}));

  b->dispose();  // the second worker keeps running with no site and is reused
  EXPECT_EQ(second->attachedRadars(), 0);
  // The first worker now has two radars and the second none, so the least loaded one is chosen
  // without a new thread.
  auto d = attach(pool, "KCRP");
  EXPECT_EQ(d->host(), second);
  EXPECT_EQ(pool.hosts().size(), 2u);

  first->dispose();  // a closed worker is dropped before the choice; the freed place is refilled
  auto e = attach(pool, "KTLX");
  ASSERT_EQ(pool.hosts().size(), 2u);
  EXPECT_EQ(pool.hosts()[0], second);
  EXPECT_NE(e->host(), second);
  // The number follows the place in the list, not a running count: with one worker left the new
  // one is 2 again, not 3. The surviving worker started under that same name, so a name does not
  // tell two workers apart.
  EXPECT_EQ(e->host()->threadName(), "level2-decode-2");
}

TEST(DecodeHostPool, DisposalClosesEverythingOnce) {
  Level2DecodeHostPool pool(2);
  auto a = attach(pool, "KLOT");
  // This copy keeps the host readable after the pool has emptied its list.
  const auto host = a->host();
  pool.dispose();
  pool.dispose();
  EXPECT_TRUE(host->closed());
  EXPECT_TRUE(pool.hosts().empty());
  EXPECT_EQ(host->threadName(), "");  // joined

  auto later = run(pool.attach("TORD", {}));
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message, "decode pool is closed");
  // The decoder outlives its pool. Calls made on it from then on come back with an error value
  // rather than hanging or throwing, and disposing of it afterwards, even twice, does no harm.
  auto ingest = run(a->ingest({1, 2, 3}));
  ASSERT_FALSE(ingest);
  EXPECT_EQ(ingest.error().message, "decoder is closed");
  a->dispose();
  a->dispose();
  auto render = run(a->render({1, "REF"}));
  ASSERT_FALSE(render);
  EXPECT_EQ(render.error().message, "decoder is closed");
}

TEST(DecodeHostPool, AWorkerStillStartingWhenThePoolClosesIsDisposedOnceUp) {
  Level2DecodeHostPool pool(1);
  auto attaching = pool.attach("KLOT", {});
  attaching.start();  // the worker is starting; its port has not come back yet
  pool.dispose();
  // The attach can only finish here, after the pool has closed. It must notice that and fail, and
  // the new worker must not enter the list, which is checked last.
  auto result = run(std::move(attaching));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "decode pool is closed");
  EXPECT_TRUE(pool.hosts().empty());
}

TEST(DecodeHost, DisposalFailsUnansweredRequestsAndIgnoresLateReplies) {
  Level2DecodeHostPool pool(1);
  auto a = attach(pool, "KLOT");
  auto host = a->host();
  // Both are posted now; their replies can only be delivered by the loop, which has not run.
  auto one = a->want({{1, "REF"}});
  auto two = a->expire();
  // Both requests count as pending as soon as they are made, before either task is awaited.
  EXPECT_EQ(host->pendingCount(), 2u);
  host->dispose();
  host->dispose();
  EXPECT_EQ(host->pendingCount(), 0u);
  // Id 2 belongs to the first of the two requests, since the attach used 1. Its entry was removed
  // by the disposal, so the reply finds nothing to complete.
  host->onResponse(WorkerMessage{json::array({2, nullptr}), {}});  // too late: ignored
  for (auto* t : {&one, &two}) {
    auto r = run(std::move(*t));
    ASSERT_FALSE(r);
    // Requests cut off by the disposal say "decoder closed", while calls made after it say
    // "decoder is closed", so the two cases can be told apart.
    EXPECT_EQ(r.error().message, "decoder closed");
  }
  a->dispose();  // its host is closed: nothing is sent
  EXPECT_EQ(host->pendingCount(), 0u);
}

TEST(DecodeHost, MalformedReplyMessagesAreIgnored) {
  Level2DecodeHostPool pool(1);
  auto a = attach(pool, "KLOT");
  auto host = a->host();
  auto wanted = a->want({{1, "REF"}});
  ASSERT_EQ(host->pendingCount(), 1u);
  const std::int64_t id = 2;  // attach took 1
  // In turn: no second item, an object instead of a list, a bare string, and an id that is a
  // string. Three of them carry the pending id in some form, yet none may complete or drop the
  // request.
  for (json bad : {json::array({id}), json::object({{"id", id}}), json("reply"), json::array({"2", nullptr})}) {
    host->onResponse(WorkerMessage{bad, {}});
    EXPECT_EQ(host->pendingCount(), 1u) << bad.dump();
  }
  EXPECT_TRUE(run(std::move(wanted)));  // the worker's own reply still completes it
}

// A valid reply that the tests below spoil one field at a time. It leaves out the couplets and the
// shear counters, which a reply may lack.
json ingestReplyFixture() {
  return json{{"site", "KLOT"},
              {"touched", json::array({json::array({1, "REF"})})},
              {"radials", 120},
              {"ended", false},
              {"volume", "901"},
              {"tilts", json::array({1})},
              {"available", json::array({json::array({1, 0.48, 0.5, json::array({"REF"}), json::array({"REF"}), 1, nullptr})})},
              {"retained", 1000},
              {"status", nullptr},
              {"error", nullptr}};
}

TEST(DecodeReplies, IngestReplyIsReadStrictly) {
  auto r = ingestResultFrom(ingestReplyFixture());  // no "couplets" nor counters
  // Fields that are absent read as empty or zero. Present ones must have the right type, as the
  // "coupletRevision" case below shows.
  EXPECT_TRUE(r.couplets.empty());
  EXPECT_EQ(r.coupletRevision, 0);
  EXPECT_EQ(r.shearMicros, 0);
  EXPECT_EQ(r.shearSearched, 0);
  EXPECT_EQ(r.shearBytes, 0);
  EXPECT_EQ(r.touched, (std::set<SweepKey>{{1, "REF"}}));
  ASSERT_EQ(r.available.size(), 1u);
  // The 1 near the end of the fixture's "available" row is the state, read as confirmed.
  EXPECT_EQ(r.available[0].state, CutState::confirmed);
  EXPECT_EQ(r.volume, "901");

  // Near misses that a lenient reader would convert: digits in a string, 0 for false, 1.5 for a
  // whole number. Each starts from a fresh fixture, so exactly one field is wrong and the
  // exception can be put down to it.
  const std::pair<const char*, json> broken[] = {
      {"radials", "120"}, {"ended", 0}, {"touched", json::array({json::array({1})})}, {"retained", 1.5},
      {"volume", 901},    {"tilts", json::array({"1"})}, {"status", json::array({1, 2})}, {"error", false},
      {"coupletRevision", "3"}, {"available", json::array({json::array({1})})}};
  for (const auto& [key, value] : broken) {
    json reply = ingestReplyFixture();
    reply[key] = value;
    EXPECT_THROW(ingestResultFrom(reply), std::invalid_argument) << key;
  }
  // These five must be present; leaving one out is refused just like a wrong type.
  for (const char* key : {"site", "touched", "radials", "ended", "retained"}) {
    json reply = ingestReplyFixture();
    reply.erase(key);
    EXPECT_THROW(ingestResultFrom(reply), std::invalid_argument) << key;
  }
}

TEST(DecodeReplies, RenderReplyNoneIsNoImageAndPixelsAreTakenOver) {
  WorkerMessage none;
  EXPECT_FALSE(sweepRasterFrom(json(nullptr), none));

  const json plain{{"width", 3}, {"height", 2}, {"north", 42.0}, {"south", 41.0}, {"west", -89.0}, {"east", -88.0},
                   {"moment", "REF"}, {"elevation", 0.5}, {"site", "KLOT"}, {"filled", 720},
                   {"newest", 1774728900000}, {"codes", false}, {"scale", 2.0}, {"offset", 66.0}, {"bits", 8},
                   {"lat", 41.6}, {"lon", -88.08}, {"beam", nullptr}};
  // The pixels travel beside the JSON: attach puts the buffer in the carrier and returns what the
  // reply stores to refer to it. A reply therefore only makes sense together with its own carrier.
  auto withPixels = [&](WorkerMessage& carrier, std::size_t count) {
    json reply = plain;
    reply["pixels"] = carrier.attach(TransferBuffer(std::make_shared<const std::vector<std::uint32_t>>(count, 0xFF0000FFu)));
    return reply;
  };
  WorkerMessage wrongSize;
  // 3 x 2 needs 6 pixels, so 5 are refused.
  EXPECT_THROW(sweepRasterFrom(withPixels(wrongSize, 5), wrongSize), std::invalid_argument);
  WorkerMessage colorsAsCodes;
  json asCodes = withPixels(colorsAsCodes, 6);
  // The count of 6 is right here, but the buffer holds 32-bit colours while the reply now
  // announces codes.
  asCodes["codes"] = true;
  EXPECT_THROW(sweepRasterFrom(asCodes, colorsAsCodes), std::invalid_argument);
  WorkerMessage noBuffer;
  json inline_ = plain;
  // Again six values, but written into the JSON instead of a buffer.
  inline_["pixels"] = json::array({1, 2, 3, 4, 5, 6});
  EXPECT_THROW(sweepRasterFrom(inline_, noBuffer), std::invalid_argument);

  WorkerMessage carrier;
  const json reply = withPixels(carrier, 6);
  // Noted before the call, which takes the buffer out of the carrier. The same address afterwards
  // shows that the pixels were not copied.
  const void* address = carrier.buffers[0]->bytes().data();
  auto raster = sweepRasterFrom(reply, carrier);
  ASSERT_TRUE(raster);
  EXPECT_EQ(raster->pixels().data(), address);
  EXPECT_EQ(raster->newest->time_since_epoch().count(), 1774728900000);
  EXPECT_THROW(sweepRasterFrom(reply, carrier), std::invalid_argument);  // a buffer is taken once
}

TEST(Level2Decoder, RealChunksAreIngestedAndRenderedInTheWorker) {
  Level2DecodeHostPool pool(1);
  auto decoder = attach(pool, "KLOT");
  const auto chunks = chunkSet("KLOT-20260328-201457", 7);
  // The same chunks also go through a store on this thread, and its results are what the worker's
  // are compared with. It must want the same key as the attach and see the same chunk numbers,
  // counted from 1.
  RadarStores local;
  local.forSite("KLOT").want({{1, "REF"}});
  std::optional<IngestResult> last;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    auto r = run(decoder->ingest(chunks[i], int(i) + 1));
    ASSERT_TRUE(r) << r.error().describe();
    // Failure has two levels: the request itself can fail, or it can succeed with a result that
    // carries an error about the chunk. Both are checked.
    ASSERT_FALSE(r->error) << *r->error;
    last = std::move(*r);
    const std::vector<std::string> moments{"REF"};
    DecodedChunk d = decodeBody(inflateChunk(chunks[i]), moments);
    local.ingest("KLOT", d, false, d.vcp, int(i) + 1);
  }
  EXPECT_EQ(last->site, "KLOT");
  EXPECT_EQ(last->volume, local.find("KLOT")->volumeId());
  EXPECT_EQ(last->tilts, std::vector<int>{1});
  ASSERT_TRUE(last->status);
  EXPECT_EQ(last->status->pattern, 35);

  const RadarSweep* sweep = local.find("KLOT")->sweep({1, "REF"});
  ASSERT_TRUE(sweep);
  // Spells out what the render call below uses when given only a key. If render's defaults change,
  // these arguments must follow, or the pixels will differ.
  auto expected = rasteriseSweep(*sweep, false, std::nullopt, Declutter::defaults(), {}, 1024, std::nullopt);
  auto raster = run(decoder->render({1, "REF"}));
  ASSERT_TRUE(raster) << raster.error().describe();
  ASSERT_TRUE(*raster);
  EXPECT_EQ((*raster)->width, expected->width);
  EXPECT_EQ(*(*raster)->colors, *expected->colors);
  // value() throws if the request failed, so this asks for a successful reply without an image,
  // which is not the same as an error.
  EXPECT_FALSE(run(decoder->render({3, "REF"})).value());  // no such sweep: no image

  // The raster views the very buffer the worker drew into.
  WorkerMessage payload;
  payload.items = json::array({encodeKey({1, "REF"}), 256});
  // Sent through the host directly because render returns only the finished raster, and the test
  // needs the message to see the buffer's address before it is taken.
  auto reply = run(awaitReplyMessage(decoder->host()->send("render", "KLOT", std::move(payload))));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->buffers.size(), 1u);
  const std::uint8_t* drawn = reply->buffers[0]->bytes().data();
  auto viewed = sweepRasterFrom(reply->items, *reply);
  ASSERT_TRUE(viewed);
  EXPECT_EQ(viewed->pixels().data(), drawn);
}

// The attach function the radar console hands the feed asks where the site stands and the
// worker checks a terminal radar's scaled position against it.
TEST(Level2Decoder, TheAttachCarriesTheSitesKnownPositionToTheWorker) {
  const auto chunks = chunkSet("TORD-20260811-225858", 4);
  // When the table agrees closely, the expected latitude is 41.797, not the table's 41.7973: they
  // differ by 0.0003, three times the tolerance below, so the test can tell which was used. When
  // the table is 24 km off, its own position is expected.
  struct Case {
    const char* what;
    std::optional<SitePosition> known, want;
  } cases[] = {
      {"the site table's O'Hare", SitePosition{41.7973, -87.8579}, SitePosition{41.797, -87.858}},
      {"a site table 24 km off", SitePosition{41.6045, -88.0847}, SitePosition{41.6045, -88.0847}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Level2DecodeHostPool pool(1);
    std::vector<std::string> asked;
    // Hides the helper of the same name within this loop. The callback refers to `asked` and `c`,
    // which both last for the whole round.
    auto attach = decodePoolAttach(pool, [&](const std::string& site) {
      asked.push_back(site);
      return c.known;
    });
    auto decoder = run(attach("TORD", {{1, "REF"}}));
    ASSERT_TRUE(decoder) << decoder.error().describe();
    // Asked exactly once, and already at the attach, before a chunk is sent.
    EXPECT_EQ(asked, std::vector<std::string>{"TORD"});
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const auto bytes = i == 0 ? chunks[i] : test::withScaledPositions(chunks[i]);
      auto r = run((*decoder)->ingest(std::string(bytes.begin(), bytes.end()), int(i) + 1, false, false));
      ASSERT_TRUE(r && !r->error);
    }
    auto raster = run((*decoder)->render({1, "REF"}, false, std::nullopt, std::nullopt));
    ASSERT_TRUE(raster && *raster);
    EXPECT_NEAR((*raster)->lat, c.want->lat, 1e-4);
    EXPECT_NEAR((*raster)->lon, c.want->lon, 1e-4);
    (*decoder)->dispose();
  }
}

TEST(Level2Decoder, AnotherSitesChunkIsRefusedAndLeavesTheStoreAlone) {
  Level2DecodeHostPool pool(1);
  auto decoder = attach(pool, "TORD");
  const auto tord = chunkSet("TORD-20260811-225858", 3);
  std::optional<IngestResult> before;
  for (std::size_t i = 0; i < tord.size(); ++i) before = run(decoder->ingest(tord[i], int(i) + 1)).value();
  // These two make sure the store holds something, or the comparisons at the end would pass on an
  // empty one.
  ASSERT_FALSE(before->error);
  ASSERT_FALSE(before->touched.empty());

  auto klot = run(decoder->ingest(chunkSet("KLOT-20260328-201457", 1)[0], 1));
  // The request succeeds although the chunk is refused: the refusal is in the result's error
  // field, next to a description of the unchanged store.
  ASSERT_TRUE(klot);
  ASSERT_TRUE(klot->error);
  EXPECT_EQ(*klot->error, "chunk is for KLOT and this store is for TORD");
  // Empty because this lists what the refused chunk changed; the fields after it describe the
  // whole store and so must equal the earlier ones.
  EXPECT_TRUE(klot->touched.empty());
  EXPECT_EQ(klot->volume, before->volume);
  EXPECT_EQ(klot->tilts, before->tilts);
  EXPECT_EQ(klot->retained, before->retained);
  EXPECT_EQ(klot->available, before->available);
  EXPECT_EQ(klot->status->confirmed, before->status->confirmed);
}

}  // namespace
}  // namespace hv
