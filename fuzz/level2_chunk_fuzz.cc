// Fuzz target for everything a Level II chunk from the network goes through: framing, bzip2
// inflate, the message walk, Message 31 and Message 5 decoding, the sweep store, the cut table
// and the volume assessment. The first byte picks the entry: even = a compressed chunk as the
// feed delivers it, odd = already-inflated radar messages (so mutations reach the message
// decoders without having to survive bzip2's checksums); the next bit picks backfill mode.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/data/level2/archive_split.h"
#include "app/data/level2/chunk.h"
#include "app/data/level2/radial.h"
#include "app/data/level2/sweep_store.h"
#include "app/data/level2/volume_status.h"

namespace {

const std::vector<std::string> kMoments{"REF", "VEL", "SW", "ZDR", "PHI", "RHO", "CFP"};

void ingest(hv::InflatedChunk inflated, bool merge) {
  hv::DecodedChunk decoded = hv::decodeBody(std::move(inflated), kMoments);
  (void)hv::withoutMoment(decoded);
  std::string site = decoded.header ? decoded.header->site : "KXXX";
  hv::RadarStores stores;
  std::set<hv::SweepKey> wanted;
  // One 8-bit and one 16-bit moment keep the sweep allocations (the slow part under ASan) few.
  for (int cut = 0; cut <= 32; ++cut) {
    for (const char* m : {"REF", "PHI"}) wanted.insert({cut, m});
  }
  stores.forSite(site).want(wanted);
  try {
    stores.ingest(site, decoded, merge, std::nullopt, 3);
  } catch (const hv::SiteMismatch&) {
    return;
  }
  const hv::SweepStore& store = stores.forSite(site);
  const auto now = hv::UtcInstant(std::chrono::milliseconds(1700000000000));
  const auto status = stores.trackerFor(site).assess(store, now);
  (void)status.describe();
  for (const auto& cut : store.availableCuts()) (void)hv::siblingCut(store, cut.cut, "RHO");
  for (const auto& [key, sweep] : store.sweeps()) {
    unsigned sum = 0;
    for (int slot = 0; slot < hv::RadarSweep::kSlots; slot += 97) sum += sweep->code(slot, sweep->gates - 1);
    (void)sum;
  }
  stores.forSite(site).expire(std::chrono::milliseconds(720000), now);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool raw = data[0] & 1;
  const bool merge = data[0] & 2;
  std::span<const std::uint8_t> bytes(data + 1, size - 1);
  if (raw) {
    hv::InflatedChunk chunk;
    chunk.bytes.resize(bytes.size());
    if (!bytes.empty()) std::memcpy(chunk.bytes.data(), bytes.data(), bytes.size());
    chunk.header = hv::VolumeHeader::tryRead(bytes);
    ingest(std::move(chunk), merge);
    return 0;
  }
  for (auto piece : hv::splitArchive(bytes)) {
    try {
      ingest(hv::inflateChunk(piece), merge);
    } catch (const hv::Level2FormatException&) {
    }
  }
  return 0;
}
