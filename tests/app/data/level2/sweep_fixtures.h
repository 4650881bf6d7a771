/*
 * Supplies sweeps for the imaging and shear tests by two routes. syntheticSweep turns a SweepShape
 * and a code function into one radial per slot, while readVolume decodes archive files into one
 * sweep per cut and moment. Both end in RadarSweep::write, so synthetic and real sweeps are filled
 * the same way. The caller owns the sweeps it gets back.
 */
#pragma once
// Sweeps for imaging tests: synthetic ones with chosen codes, and real ones read from archives.
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/data/level2/chunk.h"
#include "app/data/level2/radar_sweep.h"
#include "app/data/level2/radial.h"

namespace hv::testing {

struct SweepShape {
  std::string moment = "REF";
  int cut = 1;
  int gates = 1000;
  // In metres: gate g lies at firstGate + g * gateSpacing, which puts gate 190 at 49625 m.
  int firstGate = 2125;
  int gateSpacing = 250;
  int bits = 8;
  float scale = 2, offset = 66;  // REF encoding: value = (code - 66) / 2
  double elevation = 0.5;
  double lat = 41.6, lon = -88.08, nyquist = 28;
};

// A full 720-slot sweep whose codes come from codeOf(slot, gate).
inline std::unique_ptr<RadarSweep> syntheticSweep(const SweepShape& s,
                                                  const std::function<unsigned(int, int)>& codeOf) {
  // One row of codes, refilled for each slot. bits has to be 8 or 16.
  std::vector<std::uint8_t> data(std::size_t(s.gates) * (s.bits / 8));
  MomentBlock block;
  block.name = s.moment;
  block.gates = s.gates;
  block.firstGate = s.firstGate;
  block.gateSpacing = s.gateSpacing;
  block.bits = s.bits;
  block.scale = s.scale;
  block.offset = s.offset;
  auto sweep = std::make_unique<RadarSweep>("KTST", s.moment, s.cut, block);
  for (int slot = 0; slot < RadarSweep::kSlots; ++slot) {
    for (int g = 0; g < s.gates; ++g) {
      const unsigned c = codeOf(slot, g);
      if (s.bits == 8) {
        // Only the low eight bits are kept: a code of 300 would be stored as 44.
        data[g] = static_cast<std::uint8_t>(c);
      } else {
        // 16-bit codes go high byte first: 0x1234 is stored as 0x12, 0x34.
        data[2 * g] = static_cast<std::uint8_t>(c >> 8);
        data[2 * g + 1] = static_cast<std::uint8_t>(c);
      }
    }
    block.data = data;
    Radial r;
    r.site = "KTST";
    // The middle of the slot, 85.25 degrees for slot 170, keeps clear of the slot edges.
    r.azimuth = slot * 0.5 + 0.25;
    r.elevation = s.elevation;
    r.elevationNumber = s.cut;
    r.azimuthSpacing = 0.5;
    r.time = UtcInstant(std::chrono::milliseconds(1'700'000'000'000LL + slot));
    r.constants = RadarConstants{s.lat, s.lon, 200, 20, s.nyquist};
    sweep->write(r, block);
  }
  return sweep;
}

inline std::vector<std::uint8_t> readFile(const std::string& path) {
  // A file that cannot be opened gives an empty vector, not an error.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every (cut, moment) sweep of a whole archive file, written radial by radial.
struct RealVolume {
  std::map<std::pair<int, std::string>, std::unique_ptr<RadarSweep>> sweeps;
  const RadarSweep* get(int cut, const std::string& moment) const {
    auto it = sweeps.find({cut, moment});
    return it == sweeps.end() ? nullptr : it->second.get();
  }
};

// Whole archive files or the chunks of one volume, in order.
inline RealVolume readVolume(const std::vector<std::string>& paths) {
  RealVolume v;
  const std::vector<std::string> wanted = {"REF", "VEL", "SW", "ZDR", "RHO", "PHI"};
  for (const auto& path : paths) {
    auto bytes = readFile(path);
    InflatedChunk inflated = inflateChunk(bytes);
    DecodedChunk chunk = decodeBody(std::move(inflated), wanted);
    for (const Radial& r : chunk.radials) {
      for (const MomentBlock& b : r.moments) {
        auto& slot = v.sweeps[{r.elevationNumber, b.name}];
        // A key met for the first time has a null slot. A change of gate layout within a cut
        // replaces the sweep, and the radials written to the old one go with it.
        if (!slot || !slot->sameGeometry(b)) slot = std::make_unique<RadarSweep>(r.site, b.name, r.elevationNumber, b);
        slot->write(r, b);
      }
    }
  }
  return v;
}
inline RealVolume readVolume(const std::string& path) { return readVolume(std::vector<std::string>{path}); }

}  // namespace hv::testing
