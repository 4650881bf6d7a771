// inspect map-alerts FILE [--anchor LAT,LON]: what the live map makes of an in-bounds alerts answer
// (the danger ranking with each alert's rank and distance, the paint order, the badge counts and
// the empty-list sentence) as JSON.
// inspect map-state PREFS_FILE: what the live map restores from a preference file, as JSON. Only
// reads: the file is never written.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/data/map_memory/map_memory.h"
#include "app/state/radar/map_alerts.h"
#include "toolkit/platform/file_preference_store.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

// Both limits are included, so "90,180" passes and "91,0" doesn't. The comparisons are negated so
// that NaN, which fails every comparison, is refused as well.
std::optional<GeoPoint> parseAnchor(const std::string& text) {
  const auto v = parseNumbers(text, 2);
  if (!v || !(std::fabs((*v)[0]) <= 90) || !(std::fabs((*v)[1]) <= 180)) return std::nullopt;
  return GeoPoint{(*v)[0], (*v)[1]};
}

// Without --anchor the ranking and the distances get an empty anchor. An unreadable file returns 2
// like a bad argument; a file that opens but holds no usable JSON returns 1.
int mapAlerts(const std::vector<std::string>& args) {
  std::optional<GeoPoint> anchor;
  std::string file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--anchor" && i + 1 < args.size()) {
      anchor = parseAnchor(args[++i]);
      if (!anchor) {
        std::fprintf(stderr, "map-alerts: --anchor needs LAT,LON\n");
        return 2;
      }
    } else if (file.empty()) {
      file = args[i];
    } else {
      std::fprintf(stderr, "map-alerts: needs FILE [--anchor LAT,LON]\n");
      return 2;
    }
  }
  std::ifstream in(file, std::ios::binary);
  if (file.empty() || !in) {
    std::fprintf(stderr, "map-alerts: cannot read %s\n", file.c_str());
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, bad JSON comes back as a discarded value instead of a throw.
  const auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  // Valid JSON that is a bare number, string or null is refused too, as it can't hold a list of
  // alerts.
  if (doc.is_discarded() || (!doc.is_object() && !doc.is_array())) {
    std::fprintf(stderr, "map-alerts: %s is not a JSON answer\n", file.c_str());
    return 1;
  }
  const auto alerts = HvAlert::listFromFeatures(doc);

  nlohmann::ordered_json out;
  // Two numbers in braces make a JSON array, so the anchor prints as [lat, lon].
  out["anchor"] = anchor ? nlohmann::ordered_json{anchor->lat, anchor->lon} : nlohmann::ordered_json(nullptr);
  out["ranked"] = nlohmann::ordered_json::array();
  for (const auto& a : rankByDanger(alerts, anchor)) {
    // Uses the same anchor as the ranking, so the printed distance belongs to the order shown.
    const double d = dangerDistance(a, anchor);
    // JSON has no infinity, so an infinite distance is printed as null; near is still worked out
    // from the number itself.
    out["ranked"].push_back({{"id", a.id},
                             {"event", a.event},
                             {"rank", dangerRank(a)},
                             {"distance", std::isinf(d) ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(d)},
                             {"near", d <= kNearDegrees}});
  }
  out["byArea"] = nlohmann::ordered_json::array();
  for (const auto& a : sortByArea(alerts)) out["byArea"].push_back({{"id", a.id}, {"area", a.bboxArea()}});
  const auto counts = badgeCounts(alerts);
  out["badgeCounts"] = nlohmann::ordered_json::object();
  // The position in counts is also the position in the names of AlertKind, so the two must keep
  // the same order. Kinds with a count of 0 are printed too.
  for (std::size_t k = 0; k < counts.size(); ++k) out["badgeCounts"][std::string(EnumNames<AlertKind>::names[k])] = counts[k];
  // Printed whether or not the file holds alerts; it is asked for with an empty argument, not with
  // the list above.
  out["emptyNote"] = emptyNote({});
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

int mapState(const std::vector<std::string>& args) {
  std::error_code ec;
  // The overload with an error code makes a missing path plain false instead of an exception.
  if (args.size() != 1 || !std::filesystem::is_regular_file(args[0], ec)) {
    std::fprintf(stderr, "map-state: needs PREFS_FILE\n");
    return 2;
  }
  // The memory gets only a raw pointer to the store, so the store is declared first and destroyed
  // last.
  auto store = tk::FilePreferenceStore::inFile(args[0]);
  const MapMemory memory(store.get());
  // Turns an optional into its value or null, so a preference that wasn't restored still shows up
  // under its key.
  auto orNull = [](const auto& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr); };
  nlohmann::ordered_json out;
  out["layers"] = orNull(memory.loadLayers());
  if (const auto view = memory.loadView()) {
    out["view"] = {{"lat", view->center.latitude}, {"lon", view->center.longitude}, {"zoom", view->zoom}};
  } else {
    out["view"] = nullptr;
  }
  out["outlook"] = orNull(memory.loadOutlook());
  out["rain"] = orNull(memory.loadRainWindow());
  const auto wind = memory.loadWind();
  // Style and source are separate optionals: one can be null while the other has a name.
  out["windStyle"] = wind.style ? nlohmann::ordered_json(std::string(enumName(*wind.style))) : nullptr;
  out["barbSource"] = wind.source ? nlohmann::ordered_json(std::string(enumName(*wind.source))) : nullptr;
  if (const auto types = memory.loadAlertTypes()) {
    out["alertTypes"] = {{"kinds", types->kinds}, {"hidden", types->hidden}};
  } else {
    out["alertTypes"] = nullptr;
  }
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

const Registration alertsCommand{{"map-alerts", "FILE [--anchor LAT,LON]", mapAlerts}};
const Registration stateCommand{{"map-state", "PREFS_FILE", mapState}};

}  // namespace
}  // namespace hv::inspect
