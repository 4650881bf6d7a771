#pragma once
// Requests to the radar tile service: its catalog (products, then sites when a site product
// needs them) and the scans one site holds of a product. Each call makes its own short-lived
// client with the service's time-outs; failures come back as none or an empty list.
#include <optional>
#include <string>
#include <vector>

#include "app/models/radar/radar_catalog.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/task.h"

namespace hv {

class RadarCatalogClient {
 public:
  explicit RadarCatalogClient(std::string baseAddress = defaultBaseAddress(), tk::Clock& clock = tk::Clock::system());
  static std::string defaultBaseAddress();
  const std::string& baseAddress() const { return base_; }

  // None on any failure, and for a catalog left without products.
  tk::Task<std::optional<RadarCatalog>> fetch(tk::CancelToken token = {});
  // Oldest first; empty on any failure.
  tk::Task<std::vector<RadarScanTime>> fetchScans(RadarSite site, std::string slug, tk::CancelToken token = {});

 private:
  tk::Task<std::optional<nlohmann::json>> getJson(std::string url, tk::CancelToken token);
  std::string base_;
  tk::Clock* clock_;
};

}  // namespace hv
