// libFuzzer target: wind files and manifests from the observation-field backend. A grid that
// comes back must be as large as it says, and sampling anywhere must stay inside it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/models/json_read.h"
#include "app/models/obs_field/obs_field_manifest.h"
#include "app/models/obs_field/wind_grid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    if (auto g = hv::parseWindGrid(text)) {
      const auto nodes = static_cast<std::size_t>(g->nx) * static_cast<std::size_t>(g->ny);
      if (g->nx < 2 || g->ny < 2 || g->u.size() != nodes || g->v.size() != nodes || !(g->dx > 0)) std::abort();
      hv::WindSample s;
      const double west = g->lo1, north = g->la1;
      for (double f : {-0.5, 0.0, 0.3, 0.999, 1.0, 1.5}) {
        g->sampleInto(s, west + f * g->dx * (g->nx - 1), north + f * g->dy * (g->ny - 1));
        g->sampleInto(s, west + f * 400, north - f * 100);
      }
    }
  } catch (const hv::HvFormatError&) {
  }
  const auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return 0;
  try {
    if (auto m = hv::ObsFieldManifest::fromJson(doc)) {
      for (const auto& f : m->fields) {
        const auto e = f.inUnit("F", "inHg", "mph");
        for (const auto& [v, c] : e.stops) (void)hv::obsFieldValueLabel(v, e.unit);
      }
    }
  } catch (const hv::HvFormatError&) {
  }
  return 0;
}
