// inspect lsr FILE...: the storm reports the devserver makes of LSR product texts, read back
// through the application's report record. inspect outlook FILE [LAT LON]...: the risk areas of an
// outlook (a product GeoJSON, or each section of a points product converted as the devserver
// does), then the area and label at each point. Both print JSON.
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/models/storms/lsr_report.h"
#include "app/models/storms/outlook.h"
#include "app/models/storms/storm_near.h"
#include "tools/devserver/weather_products.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

using ojson = nlohmann::ordered_json;

// The first unreadable file or record ends the run with 1, and nothing is printed to standard
// output, so the JSON is not a partial list.
int lsr(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "lsr: needs FILE...\n");
    return 2;
  }
  ojson out = ojson::array();
  // The count runs on across the files, so numbering does not start again with each one: after
  // three records from the first file it stands at 4 for the second.
  int nextId = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto text = readFile(args[i]);
    if (!text) {
      std::fprintf(stderr, "lsr: cannot read %s\n", args[i].c_str());
      return 1;
    }
    for (const auto& record : devserver::readLsrProduct(*text, nextId, static_cast<int>(i))) {
      ++nextId;
      std::optional<HvLsrReport> report;
      try {
        // The record goes through the same JSON form that the application reads. Reading can fail
        // in two ways, by an exception or by an empty result, and each has its own message.
        report = HvLsrReport::fromJson(devserver::lsrRecordJson(record));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "lsr: record %d unreadable: %s\n", record.id, e.what());
        return 1;
      }
      if (!report) {
        std::fprintf(stderr, "lsr: record %d rejected\n", record.id);
        return 1;
      }
      out.push_back({{"id", report->id},
                     {"category", lsrCategorySlug(report->category)},
                     {"headline", report->headline()},
                     {"place", report->place()},
                     {"provenance", report->provenance()}});
    }
  }
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

// "polygons" is the number of shapes, not their coordinates, which keeps the output short.
ojson areaJson(const HvOutlookArea& a) {
  return {{"level", a.level}, {"rank", a.rank}, {"label", a.legendLabel()}, {"significant", a.significant},
          {"polygons", a.shapes.size()}};
}

int outlook(const std::vector<std::string>& args) {
  // One file plus pairs makes an odd count: FILE alone is 1 and FILE 35.2 -97.4 is 3. An even
  // count means half a pair is missing.
  if (args.empty() || args.size() % 2 == 0) {
    std::fprintf(stderr, "outlook: needs FILE and LAT LON pairs\n");
    return 2;
  }
  auto text = readFile(args[0]);
  if (!text) {
    std::fprintf(stderr, "outlook: cannot read %s\n", args[0].c_str());
    return 1;
  }
  std::vector<HvLatLng> points;
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    auto lat = parseNumber(args[i]), lon = parseNumber(args[i + 1]);
    if (!lat || !lon) {
      std::fprintf(stderr, "outlook: %s %s is not a point\n", args[i].c_str(), args[i + 1].c_str());
      return 2;
    }
    points.push_back({*lat, *lon});
  }
  std::vector<devserver::OutlookProduct> products;
  // GeoJSON is tried first and gives one product. A points product may hold several sections, so
  // each of the four is tried in this fixed order and the absent ones are skipped; only when none
  // is found is the file refused.
  if (auto g = devserver::readOutlookGeoJson(*text)) {
    products.push_back(std::move(*g));
  } else {
    for (const char* section : {"CATEGORICAL", "TORNADO", "WIND", "HAIL"}) {
      if (auto p = devserver::readPointsProduct(*text, section)) products.push_back(std::move(*p));
    }
  }
  if (products.empty()) {
    std::fprintf(stderr, "outlook: %s is neither an outlook GeoJSON nor a points product\n", args[0].c_str());
    return 1;
  }
  ojson out = ojson::array();
  for (const auto& p : products) {
    HvOutlook o;
    try {
      // As with the storm reports, the product is turned into the served JSON and read back, so
      // the areas below are what the application itself would hold.
      o = HvOutlook::fromJson(devserver::outlookProductJson(p, {}, p.issued));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "outlook: %s unreadable: %s\n", p.product.c_str(), e.what());
      return 1;
    }
    ojson item = {{"product", o.outlook.product}, {"areas", ojson::array()}, {"points", ojson::array()}};
    for (const auto& a : o.areas) item["areas"].push_back(areaJson(a));
    for (const auto& pt : points) {
      // The lookup is made per product, so a point appears once under each. Outside the areas
      // "level" is null, and "label" is null when there is no text for the place; the keys are
      // there in both cases.
      const auto here = outlookAt(o, pt);
      const auto label = outlookHereLabel(o.outlook, here);
      item["points"].push_back({{"lat", pt.latitude},
                                {"lon", pt.longitude},
                                {"level", here.area ? ojson(here.area->level) : ojson()},
                                {"label", label ? ojson(*label) : ojson()}});
    }
    out.push_back(std::move(item));
  }
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

const Registration lsrCommand({"lsr", "FILE...", lsr});
const Registration outlookCommand({"outlook", "FILE [LAT LON]...", outlook});

}  // namespace
}  // namespace hv::inspect
