// Fuzz target: arbitrary bytes through the NMEA decoder, cut into chunks by the first input byte,
// and each line also straight through addLine. Checks the counters and the buffer bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/data/gps/nmea_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 64;
  hv::HvNmeaDecoder d;
  std::size_t fixes = 0;
  for (std::size_t at = 1; at < size; at += step) {
    const std::size_t n = std::min(step, size - at);
    fixes += d.addBytes(std::span(data + at, n)).size();
    if (d.pending().size() > hv::HvNmeaDecoder::kMaxLine) std::abort();
  }
  const auto& s = d.stats();
  if (s.bytes != static_cast<std::int64_t>(size - 1) || s.fixes != static_cast<std::int64_t>(fixes) ||
      s.fixes > s.sentences)
    std::abort();
  for (const auto& f : {d.lastFix()}) {
    if (f && (std::abs(f->point.latitude) > 90 || std::abs(f->point.longitude) > 180)) std::abort();
  }
  hv::HvNmeaDecoder line;
  line.addLine(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
