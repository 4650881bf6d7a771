// The lightning paths the performance goals name: absorbing a 30,000-flash reply into the lightning
// console's feed (lifetime 3660 s, cap 4000), the same reply again, reading the reply, and heardAt
// on a full history.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "app/data/feeds/lightning/lightning_feed.h"

namespace {

using namespace std::chrono_literals;

// Four of the five benchmarks work from one synthetic JSON reply of 30,000 flashes, read from its
// text or absorbed into a feed, while the heardAt run fills a feed with rows of its own. All times
// count back from this one instant, cut to whole seconds, and the manual clocks stand still at it,
// so no flash ages however long a run takes.
const tk::TimePoint kNow = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());

// Rows as the service sends them: in time order over the last hour, energies across three decades.
std::string replyText(std::size_t rows) {
  std::mt19937 rng(7);
  // The exponent is drawn, not the energy, so each decade gets about a third of the rows; a
  // uniform energy would put about nine in ten in the top decade.
  std::uniform_real_distribution<double> lat(40.3, 43.6), lon(-96.7, -90.1), exponent(-15, -12);
  const auto start = std::chrono::duration_cast<std::chrono::milliseconds>((kNow - 3600s).time_since_epoch()).count();
  nlohmann::json rowsJson = nlohmann::json::array();
  for (std::size_t i = 0; i < rows; ++i) {
    // Multiplying before dividing keeps the spacing exact: 30,000 rows lie 120 ms apart, and the
    // last falls at 3,599,880 ms, just short of kNow.
    rowsJson.push_back({start + static_cast<long long>(i * 3600000 / rows), std::round(lat(rng) * 1e4) / 1e4,
                        std::round(lon(rng) * 1e4) / 1e4, std::pow(10, exponent(rng))});
  }
  return nlohmann::json{{"truncated", false}, {"since", "2024-07-14T12:00:00Z"}, {"flashes", rowsJson}}.dump();
}

const std::string& reply30k() {
  static const std::string text = replyText(30000);
  return text;
}

void BM_ReadReply(benchmark::State& state) {
  for (auto _ : state) {
    // The text is parsed anew each round, so the time covers building the JSON tree as well as
    // turning it into flashes.
    auto h = hv::FlashHistory::fromJson(nlohmann::json::parse(reply30k()), kNow);
    benchmark::DoNotOptimize(h.flashes.data());
  }
}
BENCHMARK(BM_ReadReply)->Unit(benchmark::kMillisecond);

// As the backend client reads it: straight from the text.
void BM_ReadReplyText(benchmark::State& state) {
  for (auto _ : state) {
    auto h = hv::FlashHistory::fromText(reply30k(), kNow);
    benchmark::DoNotOptimize(h->flashes.data());
  }
}
BENCHMARK(BM_ReadReplyText)->Unit(benchmark::kMillisecond);

void BM_AbsorbNew(benchmark::State& state) {
  const auto flashes = hv::FlashHistory::fromJson(nlohmann::json::parse(reply30k()), kNow).flashes;
  tk::ManualClock clock(kNow);
  for (auto _ : state) {
    // Each round needs an empty feed, or the flashes would be repeats; making and destroying it
    // stay off the clock.
    state.PauseTiming();
    auto feed = std::make_unique<hv::LightningFeed>(clock, 3660s, 4000);
    state.ResumeTiming();
    feed->absorb(flashes, true);
    benchmark::DoNotOptimize(feed->flashCount());
    state.PauseTiming();
    feed.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AbsorbNew)->Unit(benchmark::kMillisecond);

void BM_AbsorbSameAgain(benchmark::State& state) {
  const auto flashes = hv::FlashHistory::fromJson(nlohmann::json::parse(reply30k()), kNow).flashes;
  tk::ManualClock clock(kNow);
  hv::LightningFeed feed(clock, 3660s, 4000);
  // This first absorb is untimed, so every timed one brings rows the feed has already been given.
  feed.absorb(flashes, true);
  for (auto _ : state) {
    feed.absorb(flashes, false);
    benchmark::DoNotOptimize(feed.flashCount());
  }
}
BENCHMARK(BM_AbsorbSameAgain)->Unit(benchmark::kMillisecond);

void BM_HeardAtFullHistory(benchmark::State& state) {
  tk::ManualClock clock(kNow);
  hv::LightningFeed feed(clock, 3660s, 4000);
  std::vector<hv::HvFlash> many;
  for (std::size_t i = 0; i < hv::LightningFeed::kHistoryCap; ++i) {
    // Rows ascend in time from 4000 s before kNow, 66 ms apart: row 1000 lies 66 s after the
    // first.
    const auto t = kNow - 4000s + std::chrono::milliseconds(i * 66);
    many.push_back(hv::HvFlash::at(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(),
                                   {41, -93}));
  }
  feed.merge(many);
  std::size_t i = 0;
  for (auto _ : state) {
    // The moment asked for moves back a second per round, from 600 to 2399 s before kNow, then
    // starts over, so no single lookup is repeated throughout.
    auto heard = feed.heardAt(kNow - std::chrono::seconds(600 + (i++ % 1800)));
    benchmark::DoNotOptimize(heard.size());
  }
}
BENCHMARK(BM_HeardAtFullHistory)->Unit(benchmark::kMicrosecond);

}  // namespace
