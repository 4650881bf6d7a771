// inspect lightning REPLY.json --home LAT,LON --now ISO [--window MIN] [--radius MI]: the snapshot
// the lightning screens would draw from a reply of the flash endpoint, as JSON: the fixes counted,
// the nearest flash, the alarm, rings, cells, bins and the texts of the alarm.
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/models/lightning/lightning_texts.h"
#include "app/models/lightning/lightning_view.h"
#include "app/models/local_time.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

using ojson = nlohmann::ordered_json;

// Runs in three stages: read the arguments, build the view from the reply, print it. A mistake in
// the arguments returns 2; a file that can't be read or isn't a flash reply returns 1.
int lightning(const std::vector<std::string>& args) {
  std::optional<std::string> file;
  std::optional<HvLatLng> home;
  std::optional<tk::TimePoint> now;
  int window = 10, radius = 8;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option in last place has no value, matches none of the option branches and ends up being
    // treated as the file name or as an unexpected argument.
    const bool hasValue = i + 1 < args.size();
    if (a == "--home" && hasValue) {
      const std::string v = args[++i];
      const auto comma = v.find(',');
      // Without a comma both halves become empty, so the one test below covers a missing comma and
      // a bad number alike. "41.9,-87.6" is cut at index 4 into 41.9 and -87.6.
      const auto lat = comma == std::string::npos ? std::nullopt : parseNumber(v.substr(0, comma));
      const auto lon = comma == std::string::npos ? std::nullopt : parseNumber(v.substr(comma + 1));
      if (!lat || !lon) {
        std::fprintf(stderr, "lightning: --home wants LAT,LON\n");
        return 2;
      }
      home = HvLatLng{*lat, *lon};
    } else if (a == "--now" && hasValue) {
      now = parseIso8601(args[++i], HvTimeZone::utc());
      if (!now) {
        std::fprintf(stderr, "lightning: --now wants an ISO 8601 time\n");
        return 2;
      }
    } else if ((a == "--window" || a == "--radius") && hasValue) {
      const auto v = parseNumber(args[++i]);
      // Window and radius share the range 1 to 600. The cast below drops a fraction, so 7.9 counts
      // as 7.
      if (!v || *v < 1 || *v > 600) {
        std::fprintf(stderr, "lightning: %s wants minutes or miles\n", a.c_str());
        return 2;
      }
      (a == "--window" ? window : radius) = static_cast<int>(*v);
    } else if (!file) {
      file = a;
    } else {
      std::fprintf(stderr, "lightning: unexpected %s\n", a.c_str());
      return 2;
    }
  }
  if (!file || !home || !now) {
    std::fprintf(stderr, "lightning: needs REPLY.json --home LAT,LON --now ISO\n");
    return 2;
  }
  const auto text = readFile(*file);
  if (!text) {
    std::fprintf(stderr, "lightning: cannot read %s\n", file->c_str());
    return 1;
  }
  // The time comes from --now, here and in the snapshot below, not from the clock, so a saved
  // reply can be looked at as of its own time.
  const auto reply = FlashHistory::fromText(*text, *now);
  if (!reply) {
    std::fprintf(stderr, "lightning: %s is not a flash reply\n", file->c_str());
    return 1;
  }
  SavedLocation place;
  place.id = 1;
  place.name = place.displayName = "Home";
  place.point = *home;
  // The radius goes in twice, as the place's own alert radius and in the request to the maker;
  // keep both the same.
  place.alertRadiusMi = radius;
  LightningViewMaker maker;
  const LightningView v = maker.make({place, *now, window, radius}, reply->flashes);

  ojson out;
  out["flashes"] = reply->flashes.size();
  out["fixes"] = v.total();
  out["ratePerMin"] = v.ratePerMin();
  // With no nearest flash the key is left out rather than written as null; latencyMs below is
  // handled the same way.
  if (v.nearest) {
    out["nearest"] = {{"miles", v.nearest->miles}, {"bearing", v.nearest->bearing}, {"id", v.nearest->flash.id}};
  }
  out["alarm"] = {{"raised", v.alarm.raised()}, {"minutesToClear", v.alarm.minutesToClear()},
                  {"title", alarmTitle(v)}, {"body", alarmBody(v)}};
  // Made an array explicitly so that an empty list prints as [] and not as null; cells does the
  // same.
  ojson rings = ojson::array();
  for (const auto& r : v.rings) rings.push_back({{"mi", r.mi}, {"count", r.count}});
  out["rings"] = rings;
  out["inside"] = v.insideCount();
  ojson cells = ojson::array();
  for (const auto& c : v.cells) {
    cells.push_back({{"id", c.id}, {"label", c.label}, {"position", c.positionLine()}, {"count", c.count},
                     {"rate", c.rate}, {"share", c.share}, {"trend", trendWord(c.trend)}});
  }
  out["cells"] = cells;
  out["rateBins"] = v.rateBins;
  out["energyBins"] = v.energyBins;
  if (v.latency) out["latencyMs"] = v.latency->count();
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

// The first string is what main compares with the command word; the second follows it in the usage
// list.
const Registration kLightning{{"lightning", "REPLY.json --home LAT,LON --now ISO [--window MIN] [--radius MI]", lightning}};

}  // namespace
}  // namespace hv::inspect
