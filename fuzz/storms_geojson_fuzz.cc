// Untrusted GeoJSON and JSON through every reader of the storm products: the storm scan and cell
// history, storm reports, outlook products and polygons, winter outlooks and maps, and the
// tropical replies. A reader may refuse a reply (HvFormatError), but nothing else may escape and
// nothing may crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/models/json_read.h"
#include "app/models/storms/lsr_report.h"
#include "app/models/storms/outlook.h"
#include "app/models/storms/storm_near.h"
#include "app/models/storms/storm_scan.h"
#include "app/models/storms/tropical.h"
#include "app/models/storms/winter.h"

namespace {

template <class F>
void refusable(F&& read) {
  try {
    read();
  } catch (const hv::HvFormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
  if (json.is_discarded()) return 0;
  const hv::HvLatLng here{35.1495, -90.0490};

  refusable([&] {
    const auto o = hv::HvOutlook::fromJson(json);
    for (const auto& a : o.areas) (void)hv::inOutlookArea(a, here);
    (void)hv::outlookHereLabel(o.outlook, hv::outlookAt(o, here));
    (void)hv::outlookLegendRows(o.areas);
  });
  (void)hv::HvOutlookArea::shapesOf(json);
  refusable([&] { (void)hv::HvStormScan::fromJson(json); });
  refusable([&] { (void)hv::HvStormHistoryPoint::fromJson(json); });
  refusable([&] {
    if (auto r = hv::HvLsrReport::fromJson(json)) (void)r->headline(), (void)r->provenance();
  });
  refusable([&] {
    const auto w = hv::WinterAt::fromJson(json);
    (void)w.headlineAt("Ames");
    for (const auto& h : w.hazards) (void)h.dates();
  });
  refusable([&] { (void)hv::winterLegendRows(hv::winterAreasFrom(json)); });
  (void)hv::TropicalOutlook::fromJson(json);
  (void)hv::TropicalStorm::fromJson(json);
  (void)hv::TropicalForPlace::fromJson(json);
  refusable([&] {
    if (auto d = hv::TropicalStormDetail::fromJson(json)) {
      const std::function<hv::HvLatLng(const hv::TropicalTrackPoint&)> at = [](const auto& p) { return p.position; };
      (void)hv::tropicalThin(d->forecast, at, 1.0, d->storm.position);
    }
  });
  refusable([&] { (void)hv::TropicalModels::fromJson(json); });
  refusable([&] { (void)hv::tropicalShapes(json); });
  return 0;
}
