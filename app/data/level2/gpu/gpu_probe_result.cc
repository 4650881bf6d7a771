/*
 * Makes the fixed input the probe draws, judges the picture that comes back, and writes and reads
 * the result as text and JSON. The synthetic sweep is flattened into a byte grid and a colour
 * table, and the CPU raster draws its reference from those two. Comparing two pictures yields
 * counts; the outcome weighs those counts first and the two times second. Reading is built on
 * helpers that throw, with one catch at the top that turns a bad document into no result.
 */
#include "app/data/level2/gpu/gpu_probe_result.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/data/level2/moment_palette.h"
#include "app/data/level2/radial.h"
#include "app/models/json_read.h"
#include "app/models/local_time.h"

namespace hv {

std::string_view describe(GpuProbeOutcome outcome) {
  switch (outcome) {
    case GpuProbeOutcome::passed: return "GPU path available";
    case GpuProbeOutcome::compileFailed: return "Shader would not compile";
    case GpuProbeOutcome::renderFailed: return "Shader would not render";
    case GpuProbeOutcome::disagreed: return "GPU render disagrees with the CPU";
    case GpuProbeOutcome::slower: return "GPU render is slower than the CPU";
  }
  return {};
}

std::string GpuProbeComparison::toString() const {
  return fmt::format("max {} of 255, {} of {} pixels over tolerance", maxDiff, over, pixels);
}

nlohmann::json GpuProbeComparison::toJson() const {
  return {{"pixels", pixels}, {"differing", differing}, {"over", over}, {"maxDiff", maxDiff}};
}

namespace {

// An optional number made whole; any other type throws.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) throw std::invalid_argument(std::string(key) + " is not a number");
  const double v = it->get<double>();
  // NaN would pass through the clamp below unchanged, and casting it to an integer is undefined.
  if (!std::isfinite(v)) throw std::invalid_argument(std::string(key) + " is not finite");
  // The bounds sit just inside the 64-bit range, so the cast cannot overflow. Fractions drop
  // towards zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<std::int64_t>(std::trunc(std::clamp(v, -9.2e18, 9.2e18)));
}

// Missing or null reads as 0, and large values saturate instead of wrapping: 3000000000 becomes
// 2147483647.
int whole32(const nlohmann::json& obj, const char* key) {
  const auto v = wholeNumber(obj, key).value_or(0);
  return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

GpuProbeComparison GpuProbeComparison::fromJson(const nlohmann::json& object) {
  // Needed because find on a non-object just reports nothing found, so an array would otherwise
  // read as four zeros.
  if (!object.is_object()) throw std::invalid_argument("comparison is not an object");
  return {whole32(object, "pixels"), whole32(object, "differing"), whole32(object, "over"), whole32(object, "maxDiff")};
}

std::string GpuProbeResult::toString() const {
  std::vector<std::string> parts{std::string(describe(outcome))};
  if (gpuMicros && cpuMicros) {
    parts.push_back(fmt::format("GPU {:.1f} ms, CPU {:.1f} ms at {} square", *gpuMicros / 1000.0, *cpuMicros / 1000.0, size));
  }
  if (comparison) parts.push_back(comparison->toString());
  if (detail) parts.push_back(*detail);
  return fmt::format("{}", fmt::join(parts, ". "));
}

nlohmann::json GpuProbeResult::toJson() const {
  nlohmann::json j = {{"outcome", std::string(enumName(outcome))},
                      {"identity", identity},
                      {"at", formatIso8601Utc(at)},
                      {"size", size}};
  // Empty optionals leave their key out, and fromJson reads a missing key back as empty.
  if (comparison) j["comparison"] = comparison->toJson();
  if (gpuMicros) j["gpuMicros"] = *gpuMicros;
  if (cpuMicros) j["cpuMicros"] = *cpuMicros;
  if (detail) j["detail"] = *detail;
  return j;
}

std::optional<GpuProbeResult> GpuProbeResult::fromJson(const nlohmann::json& value) {
  try {
    if (!value.is_object()) return std::nullopt;
    // A key of the wrong type counts as missing, which for these three required texts rejects the
    // whole result.
    auto text = [&](const char* key) -> std::optional<std::string> {
      auto it = value.find(key);
      if (it == value.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    const auto outcomeName = text("outcome"), identity = text("identity"), atText = text("at");
    if (!outcomeName || !identity || !atText) return std::nullopt;
    const auto outcome = enumByName<GpuProbeOutcome>(*outcomeName);
    const auto at = jsonread::instant(*atText);
    if (!outcome || !at) return std::nullopt;
    GpuProbeResult r;
    r.outcome = *outcome;
    r.identity = *identity;
    r.at = tk::TimePoint(std::chrono::duration_cast<tk::TimePoint::duration>(at->time_since_epoch()));
    r.size = static_cast<int>(wholeNumber(value, "size").value_or(kGpuProbeSize));
    if (auto c = value.find("comparison"); c != value.end() && !c->is_null()) r.comparison = GpuProbeComparison::fromJson(*c);
    r.gpuMicros = wholeNumber(value, "gpuMicros");
    r.cpuMicros = wholeNumber(value, "cpuMicros");
    // Absent or null detail is fine, but a detail of another type rejects the result.
    if (auto d = value.find("detail"); d != value.end() && !d->is_null()) {
      if (!d->is_string()) return std::nullopt;
      r.detail = d->get<std::string>();
    }
    // Builds that judged on the picture alone stored a slower GPU as passed.
    if (r.outcome == GpuProbeOutcome::passed && r.gpuMicros && r.cpuMicros && *r.gpuMicros > *r.cpuMicros)
      r.outcome = GpuProbeOutcome::slower;
    return r;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::unique_ptr<RadarSweep> gpuProbeSweep() {
  std::vector<std::uint8_t> data(kGpuProbeGates);
  MomentBlock block;
  block.name = "REF";
  block.gates = kGpuProbeGates;
  block.firstGate = 2125;
  block.gateSpacing = 250;
  block.bits = 8;
  block.scale = 2;
  block.offset = 66;
  auto sweep = std::make_unique<RadarSweep>("PROBE", "REF", 1, block);
  for (int i = 0; i < kGpuProbeSlots; ++i) {
    // Each pass rewrites all 256 gates, so the shared buffer carries nothing over from the
    // previous slot.
    for (int j = 0; j < kGpuProbeGates; ++j) {
      if (j < kGpuProbeDiscGates) {
        // The slot part climbs from 0 at north to 50 at slot 360 and back down, so slots 719 and 0
        // meet without a jump. The gate part reaches 199 at gate 223. With the 2 added, codes run
        // from 2 to 251: they fit a byte and never hit the 0 of the no-data ring.
        data[j] = static_cast<std::uint8_t>((i <= 360 ? i : 720 - i) * 50 / 360 + j * 200 / 224 + 2);
      } else {
        data[j] = j < 228 ? 0 : 251;
      }
    }
    block.data = data;
    Radial r;
    r.site = "PROBE";
    r.azimuth = i * 0.5 + 0.25;
    r.elevation = 0;
    r.elevationNumber = 1;
    r.azimuthSpacing = 0.5;
    sweep->write(r, block);
  }
  return sweep;
}

std::vector<std::uint8_t> gpuProbeCodes(const RadarSweep& sweep) {
  std::vector<std::uint8_t> codes(std::size_t(kGpuProbeSlots) * kGpuProbeGates, 0);
  // The row stride stays at 256 whatever the sweep holds: missing gates remain 0 and surplus ones
  // are dropped.
  const int gates = std::min(sweep.gates, kGpuProbeGates);
  for (int i = 0; i < kGpuProbeSlots; ++i)
    for (int j = 0; j < gates; ++j) codes[std::size_t(i) * kGpuProbeGates + j] = static_cast<std::uint8_t>(sweep.code(i, j));
  return codes;
}

std::vector<std::uint32_t> gpuProbeTable(const RadarSweep& sweep) {
  return MomentPalette::forMoment("REF")->lookupFor(sweep);
}

std::vector<std::uint32_t> gpuProbeReferenceRaster(std::span<const std::uint8_t> codes,
                                                   std::span<const std::uint32_t> table) {
  constexpr int n = kGpuProbeSize;
  std::vector<std::uint32_t> out(std::size_t(n) * n, 0);
  // A byte code can index up to 255, so a table of 256 entries makes the lookup below need no
  // check. Short input gives an all-zero picture.
  if (codes.size() < std::size_t(kGpuProbeSlots) * kGpuProbeGates || table.size() < 256) return out;
  for (int i = 0; i < n; ++i) {
    // Samples at pixel centres: row 0 lies at -511.5/512 and row 1023 at +511.5/512, so no sample
    // falls exactly on the centre.
    const double y = (i + 0.5 - n / 2.0) / (n / 2.0);
    for (int j = 0; j < n; ++j) {
      const double x = (j + 0.5 - n / 2.0) / (n / 2.0);
      const double d = std::sqrt(x * x + y * y);
      if (d > 1) continue;
      // Rows grow downwards, so -y points north and the angle runs clockwise from there. Due east
      // gives 0.25 turns; due west gives -0.25, which the next line wraps to 0.75.
      double turns = std::atan2(x, -y) / 6.28318530718;
      turns -= std::floor(turns);
      // Rounds to the nearest gate: d = 0.5 gives 112. From about d = 0.998 it gives 224, so the
      // rim of the disc shows the first no-data gate.
      const int gate = std::clamp(static_cast<int>(std::floor(d * kGpuProbeDiscGates + 0.5)), 0, kGpuProbeGates - 1);
      // Just short of a full turn the rounding reaches 720; the clamp holds it at 719 and does not
      // wrap to slot 0.
      const int slot = std::clamp(static_cast<int>(std::floor(turns * kGpuProbeSlots + 0.5)), 0, kGpuProbeSlots - 1);
      out[std::size_t(i) * n + j] = table[codes[std::size_t(slot) * kGpuProbeGates + gate]];
    }
  }
  return out;
}

GpuProbeComparison gpuProbeCompare(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // Zero pixels makes agrees() false, whatever the other counts are.
  if (a.size() != b.size() || a.empty()) return {0, 0, 0, 255};
  GpuProbeComparison c;
  c.pixels = static_cast<int>(a.size() / 4);
  for (std::size_t p = 0; p + 3 < a.size(); p += 4) {
    int diff = 0;
    // A pixel is judged by its worst channel: differences of 0, 6, 0 and 0 make 6, which is above
    // the tolerance of 4 and counts in both differing and over.
    for (int k = 0; k < 4; ++k) diff = std::max(diff, std::abs(int(a[p + k]) - int(b[p + k])));
    if (diff == 0) continue;
    ++c.differing;
    c.maxDiff = std::max(c.maxDiff, diff);
    if (diff > kGpuProbeTolerance) ++c.over;
  }
  return c;
}

GpuProbeOutcome gpuProbeOutcome(const GpuProbeComparison& comparison, std::int64_t gpuMicros, std::int64_t cpuMicros) {
  // The picture comes first, so a fast but wrong GPU is still refused. Of 1048576 pixels, 5242 may
  // exceed the tolerance; 5243 is too many.
  if (!comparison.agrees()) return GpuProbeOutcome::disagreed;
  return gpuMicros <= cpuMicros ? GpuProbeOutcome::passed : GpuProbeOutcome::slower;
}

// Sorts its own copy, so the caller's order survives: 5, 2, 9, 3 sorts to 2, 3, 5, 9 and gives 5.
std::int64_t gpuProbeMedian(std::array<std::int64_t, 4> times) {
  std::sort(times.begin(), times.end());
  return times[2];
}

std::string gpuProbeRefusal(const GpuProbeComparison& comparison) {
  return fmt::format("Refused: {}, tolerance {} per channel and {:.3f}% of pixels", comparison.toString(),
                     kGpuProbeTolerance, kGpuProbeAgreement * 100);
}

}  // namespace hv
