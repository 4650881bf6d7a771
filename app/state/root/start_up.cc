/*
 * Supplies the licence page with its font licence texts and runs two background checks beside the
 * root view. A collector hands out producers that walk the rows one at a time and share one cache
 * of texts. The region lookup and the GPU probe are built as tasks, started together and handed
 * back to the caller, who owns them from then on.
 */
#include "app/state/root/start_up.h"

#include "toolkit/runtime/log.h"

namespace hv {

const std::vector<HvLicenseRow>& hvLicenseRows() {
  static const std::vector<HvLicenseRow> rows = {
      {{"Newsreader"}, "licenses/Newsreader-OFL.txt"},
      {{"IBM Plex Sans"}, "licenses/IBMPlexSans-OFL.txt"},
      {{"Inter"}, "licenses/Inter-OFL.txt"},
      {{"Space Grotesk"}, "licenses/SpaceGrotesk-OFL.txt"},
      {{"Phosphor Icons"}, "licenses/Phosphor-MIT.txt"},
  };
  return rows;
}

tk::LicenseRegistry::Collector hvLicenseCollector(std::shared_ptr<const tk::Assets> assets) {
  auto cache = std::make_shared<std::map<std::string, std::string>>();
  return [assets, cache]() -> tk::LicenseRegistry::Producer {
    // Each producer keeps its own row, so every pass starts at the first licence; nullopt after
    // the last row ends the pass.
    return [assets, cache, row = std::size_t{0}]() mutable -> std::optional<tk::LicenseEntry> {
      const auto& rows = hvLicenseRows();
      if (row >= rows.size()) return std::nullopt;
      const auto& r = rows[row++];
      auto it = cache->find(r.asset);
      if (it == cache->end()) {
        auto text = assets->read(r.asset);
        if (!text.ok()) tk::log::warning("Licence text {} not read", r.asset);
        // A failed read is cached as an empty text, so that asset is neither read nor warned about
        // again by this collector's producers.
        it = cache->emplace(r.asset, text.ok() ? std::move(text.value()) : std::string()).first;
      }
      return tk::LicenseEntry{r.packages, it->second};
    };
  };
}

tk::Task<void> probeGpu(std::function<tk::Task<GpuProbeResult>()> ensure, Level2TierSession& tier) {
  try {
    auto probing = ensure();
    auto result = co_await std::move(probing);
    tier.recordVerdict(verdictFrom(result));
  } catch (const std::exception& e) {
    tk::log::debug("Level II GPU probe did not complete: {}", e.what());
  }
}

HvStartBeside startBesideRootView(HvDiagnostics& diagnostics, std::function<tk::Task<GpuProbeResult>()> ensure,
                                  Level2TierSession& tier) {
  HvStartBeside beside{diagnostics.checkRegion(), probeGpu(std::move(ensure), tier)};
  // The tasks keep using diagnostics and tier by reference, so both must outlive the returned
  // struct.
  beside.region.start();
  beside.gpu.start();
  return beside;
}

}  // namespace hv
