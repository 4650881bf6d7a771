// NMEA decoder throughput: a 10 MB receiver-style stream (real sentences from the shared logs,
// their bad-checksum and overrun lines, and bursts of wrong-baud noise) fed in 1024-byte chunks,
// as the serial reader delivers it. Reported as bytes/s and fixes/s; "x_line_rate" compares the
// rate with a receiver at 115200 baud (11,520 bytes/s).
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <sstream>

#include "app/data/gps/nmea_decoder.h"

namespace {

std::string readLog(const char* name) {
  std::ifstream in(std::string(HV_TEST_DATA_DIR) + "/nmea/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string& stream() {
  static const std::string text = [] {
    const std::string good = readLog("telit-he910.log");
    const std::string hostile = readLog("gp-320fw-2019-04-07-coldboot.log");
    std::mt19937 rng(42);
    std::string out;
    out.reserve(10u << 20);
    while (out.size() < (10u << 20)) {
      out += good;
      out += hostile;
      std::string noise(2048, '\0');
      for (auto& c : noise) c = static_cast<char>(rng() & 0xFF);
      out += noise;
    }
    return out;
  }();
  return text;
}

void BM_NmeaDecoder(benchmark::State& state) {
  const std::string& s = stream();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  std::int64_t fixes = 0;
  std::vector<hv::HvNmeaFix> out;
  out.reserve(16);
  for (auto _ : state) {
    hv::HvNmeaDecoder d;
    for (std::size_t at = 0; at < s.size(); at += 1024) {
      out.clear();
      d.addBytes(std::span(bytes + at, std::min<std::size_t>(1024, s.size() - at)), out);
    }
    fixes += d.stats().fixes;
    benchmark::DoNotOptimize(d.stats());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.size()));
  state.counters["fixes_per_s"] = benchmark::Counter(static_cast<double>(fixes), benchmark::Counter::kIsRate);
  state.counters["x_line_rate"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(s.size()) / 11520.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NmeaDecoder)->Unit(benchmark::kMillisecond);

}  // namespace
