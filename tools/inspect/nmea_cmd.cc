// inspect nmea FILE: feeds a receiver log through the NMEA decoder the way a serial port would
// (1024-byte chunks) and prints one JSON line per fix, then one with the counters.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

#include "app/data/gps/nmea_decoder.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

// Turns an absent optional into a JSON null, so every fix line carries the same keys whether or
// not the receiver reported the value. Both branches are spelled as json because the conditional
// needs one common type.
template <typename T>
nlohmann::json orNull(const std::optional<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

int runNmea(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: inspect nmea FILE\n");
    return 2;
  }
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", args[0].c_str());
    return 1;
  }
  // One decoder serves the whole file. A sentence can straddle a 1024-byte boundary, and a new
  // decoder per chunk would lose its first half.
  HvNmeaDecoder decoder;
  std::vector<std::uint8_t> chunk(1024);
  std::vector<HvNmeaFix> fixes;
  std::int64_t index = 0;
  while (in) {
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    // The last read usually falls short and puts the stream in a failed state, yet gcount still
    // tells how much arrived. A 2500-byte file gives 1024, 1024 and 452; a 2048-byte file gives
    // two full chunks, then 0, which ends the loop.
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    // The vector is reused, so it is emptied first; otherwise fixes of an earlier chunk could be
    // printed again.
    fixes.clear();
    decoder.addBytes(std::span(chunk.data(), got), fixes);
    for (const auto& f : fixes) {
      // The number runs on across chunks and starts at 1.
      nlohmann::ordered_json line{{"fix", ++index},
                                  {"latitude", f.point.latitude},
                                  {"longitude", f.point.longitude},
                                  {"accuracy_m", orNull(f.accuracyM)},
                                  {"sats", orNull(f.sats)},
                                  {"altitude_m", orNull(f.altitudeM)},
                                  {"speed_knots", orNull(f.speedKnots)},
                                  {"course_deg", orNull(f.courseDeg)}};
      std::cout << line.dump() << '\n';
    }
  }
  const auto& s = decoder.stats();
  nlohmann::ordered_json stats{{"bytes", s.bytes},
                               {"sentences", s.sentences},
                               {"corrupt", s.checksumRejected},
                               {"fixes", s.fixes}};
  std::cout << nlohmann::ordered_json{{"stats", stats}}.dump() << '\n';
  return 0;
}

const Registration kNmeaCommand({"nmea", "FILE", runNmea});

}  // namespace
}  // namespace hv::inspect
