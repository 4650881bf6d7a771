#pragma once
// What the GPU probe found, how it is stored, and the pure pieces of the probe: the synthetic
// sweep, the CPU reference picture and the pixel comparison. No GL here.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data/level2/radar_sweep.h"
#include "app/models/named_enum.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// `slower`: compiled and matched, but the GPU's median time was above the CPU's. Such a path is
// not worth taking, so only a faster (or equal) GPU passes.
enum class GpuProbeOutcome { passed, compileFailed, renderFailed, disagreed, slower };

template <>
struct EnumNames<GpuProbeOutcome> {
  static constexpr std::string_view type = "GpuProbeOutcome";
  static constexpr std::array<std::string_view, 5> names{"passed", "compileFailed", "renderFailed", "disagreed",
                                                         "slower"};
};
std::string_view describe(GpuProbeOutcome outcome);

inline constexpr int kGpuProbeSize = 1024;
inline constexpr int kGpuProbeGates = 256;
inline constexpr int kGpuProbeSlots = 720;
inline constexpr int kGpuProbeDiscGates = 224;
inline constexpr int kGpuProbeTolerance = 4;         // per channel
inline constexpr double kGpuProbeAgreement = 0.005;  // of the pixels may exceed it
inline constexpr std::string_view kGpuProbeKey = "hv.level2.gpu.probe.v1";

struct GpuProbeComparison {
  int pixels = 0, differing = 0, over = 0, maxDiff = 0;

  bool agrees() const { return pixels > 0 && double(over) / pixels <= kGpuProbeAgreement; }
  std::string toString() const;
  nlohmann::json toJson() const;
  // Each field optional (0); a mistyped one throws std::invalid_argument.
  static GpuProbeComparison fromJson(const nlohmann::json& object);
  bool operator==(const GpuProbeComparison&) const = default;
};

struct GpuProbeResult {
  GpuProbeOutcome outcome = GpuProbeOutcome::compileFailed;
  std::string identity;
  tk::TimePoint at;
  int size = kGpuProbeSize;
  std::optional<GpuProbeComparison> comparison;
  std::optional<std::int64_t> gpuMicros, cpuMicros;
  std::optional<std::string> detail;

  bool useGpu() const { return outcome == GpuProbeOutcome::passed; }
  bool isCurrent(std::string_view todaysIdentity) const { return identity == todaysIdentity; }
  std::string toString() const;
  nlohmann::json toJson() const;
  // None for anything but the stored form (see the key table in gpu_probe_result.cc).
  static std::optional<GpuProbeResult> fromJson(const nlohmann::json& value);
  bool operator==(const GpuProbeResult&) const = default;
};

// The verdict of a picture that rendered: it must agree with the reference and take no longer.
GpuProbeOutcome gpuProbeOutcome(const GpuProbeComparison& comparison, std::int64_t gpuMicros, std::int64_t cpuMicros);

// The synthetic reflectivity sweep every probe draws: 720 slots by 256 gates, codes rising
// outward and towards the south, a no-data ring at gates 224..227 and 251 beyond.
std::unique_ptr<RadarSweep> gpuProbeSweep();
// Codes as the data texture carries them: row = slot, column = gate.
std::vector<std::uint8_t> gpuProbeCodes(const RadarSweep& sweep);
// The colour table of the sweep (the reflectivity palette).
std::vector<std::uint32_t> gpuProbeTable(const RadarSweep& sweep);
// 1024² packed colours: north up, slots clockwise, nearest gate and slot, a disc of 224 gates.
std::vector<std::uint32_t> gpuProbeReferenceRaster(std::span<const std::uint8_t> codes,
                                                   std::span<const std::uint32_t> table);
// Two RGBA byte pictures, pixel by pixel; unequal or empty ones never agree.
GpuProbeComparison gpuProbeCompare(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
// The upper of the two middle values of four.
std::int64_t gpuProbeMedian(std::array<std::int64_t, 4> times);
// "Refused: " + the comparison + the tolerance and agreement.
std::string gpuProbeRefusal(const GpuProbeComparison& comparison);

}  // namespace hv
