#pragma once
// Pieces of the application's start that run beside the root view: the licence texts of the
// shipped fonts and the GPU probe that picks the Level II rendering tier.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/data/diagnostics/diagnostics.h"
#include "app/data/level2/gpu/gpu_probe.h"
#include "app/data/level2/gpu/level2_tier.h"
#include "app/data/level2/level2_fetch.h"
#include "toolkit/platform/assets.h"
#include "toolkit/platform/licenses.h"

namespace hv {

struct HvLicenseRow {
  std::vector<std::string> packages;
  std::string asset;
};

// The five shipped font licences, in the order the licence page lists them.
const std::vector<HvLicenseRow>& hvLicenseRows();

// Reads each text through the asset bundle once, when the consumer reaches its row.
tk::LicenseRegistry::Collector hvLicenseCollector(std::shared_ptr<const tk::Assets> assets);

// Records the verdict of a finished probe; a probe that fails leaves one debug line and no verdict.
tk::Task<void> probeGpu(std::function<tk::Task<GpuProbeResult>()> ensure,
                        Level2TierSession& tier = Level2TierSession::instance());

// The region lookup and the GPU probe, started after the root view and never awaited, so neither
// can hold back the first frame. Their owner stops whichever is still waiting when it goes.
struct HvStartBeside {
  tk::Task<void> region, gpu;
};
HvStartBeside startBesideRootView(HvDiagnostics& diagnostics, std::function<tk::Task<GpuProbeResult>()> ensure,
                                  Level2TierSession& tier = Level2TierSession::instance());

}  // namespace hv
