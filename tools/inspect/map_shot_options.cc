/*
 * Turns the argument list of a map shot into checked options, or into a message about the first
 * thing found wrong. One pass takes the plain switches first, then the options with a value,
 * checking each value as it is read. Rules that join several options wait until the pass is over,
 * so the order of the arguments doesn't matter to them. Layers and Level II moments are checked
 * against the application's own lists, but sites and products only for their form: whether they
 * exist is known once the command has loaded the catalog.
 */
#include "tools/inspect/map_shot_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "app/data/level2/level2_decoder.h"
#include "app/screens/radar_map/layers/map_layers.h"
#include "app/state/radar/radar_console.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

// Empty items are dropped: "a,,b," gives a and b, and an empty string gives an empty list.
std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// Splits at the first separator, so "960x600" with 'x' gives 960 and 600. Ranges are left to the
// callers.
std::optional<std::pair<double, double>> pair(const std::string& s, char sep) {
  const auto at = s.find(sep);
  if (at == std::string::npos) return std::nullopt;
  const auto a = parseNumber(s.substr(0, at)), b = parseNumber(s.substr(at + 1));
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

// Radar identifiers are short runs of letters and digits ("KLOT", "TJUA").
bool siteId(const std::string& s) {
  // The characters are taken as unsigned because isalnum is undefined for negative values, which a
  // plain char can hold.
  return s.size() >= 3 && s.size() <= 5 &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

bool slug(const std::string& s) {
  return !s.empty() && s.size() <= 32 && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::islower(c) || std::isdigit(c) || c == '_' || c == '-';
  });
}

}  // namespace

// The caller tells success from failure by which alternative the variant holds. When a value
// option is repeated, the later value replaces the earlier one.
std::variant<ShotOptions, std::string> parseShotOptions(const std::vector<std::string>& args) {
  ShotOptions o;
  // Kept apart from the values because 0 is a valid latitude or longitude and can't stand for "not
  // given".
  bool center = false, zoom = false, size = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--dark") {
      o.dark = true;
      continue;
    }
    if (a == "--bar") {
      o.bar = true;
      continue;
    }
    if (a == "--signed-in") {
      o.signedIn = true;
      continue;
    }
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    if (a.rfind("--", 0) != 0) return "unexpected argument " + a;
    if (i + 1 >= args.size()) return a + " takes a value";
    // Taken as the value whatever it looks like, so a center with a negative latitude such as
    // "-10,20" works.
    const std::string& v = args[++i];
    if (a == "--api") {
      o.api = v;
    } else if (a == "--out") {
      o.out = v;
    } else if (a == "--tiles") {
      o.tiles = v;
    } else if (a == "--center") {
      const auto p = pair(v, ',');
      if (!p || std::fabs(p->first) > 90 || std::fabs(p->second) > 180) return "--center LAT,LON";
      o.lat = p->first, o.lon = p->second, center = true;
    } else if (a == "--zoom") {
      const auto z = parseNumber(v);
      if (!z || *z < 2 || *z > 19) return "--zoom Z (2 to 19)";
      o.zoom = *z, zoom = true;
    } else if (a == "--size") {
      const auto p = pair(v, 'x');
      // Only whole numbers from 16 to 8192 pass, so the casts below lose nothing: "1280x720" is
      // fine, "1280.5x720" is not.
      if (!p || p->first < 16 || p->second < 16 || p->first > 8192 || p->second > 8192 ||
          p->first != std::floor(p->first) || p->second != std::floor(p->second)) {
        return "--size WxH";
      }
      o.width = static_cast<int>(p->first), o.height = static_cast<int>(p->second), size = true;
    } else if (a == "--layers") {
      // An empty value sets an empty list, which differs from leaving the option out: the command
      // saves any list that is set, even an empty one.
      o.layers = splitList(v);
      const auto& known = RadarConsole::layerKeys();
      for (const auto& k : *o.layers) {
        if (std::find(known.begin(), known.end(), k) == known.end()) return "unknown layer " + k;
      }
    } else if (a == "--radar") {
      // Tested before the product form, because "off" would pass as a product slug too.
      if (v == "off") {
        o.radar = ShotOptions::Radar::off;
      } else if (v.rfind("level2:", 0) == 0) {
        o.radar = ShotOptions::Radar::level2;
        o.radarName = v.substr(7);
        const auto& all = Level2Product::all();
        if (std::none_of(all.begin(), all.end(), [&](const Level2Product& p) { return p.moment == o.radarName; })) {
          return "unknown Level II moment " + o.radarName;
        }
      } else if (slug(v)) {
        o.radar = ShotOptions::Radar::product;
        o.radarName = v;
      } else {
        return "--radar off|PRODUCT|level2:MOMENT";
      }
    } else if (a == "--sites") {
      o.sites = splitList(v);
      if (o.sites.empty()) return "--sites ID,...";
      for (const auto& s : o.sites) {
        if (!siteId(s)) return "not a radar site: " + s;
      }
    } else if (a == "--replay") {
      const auto m = parseNumber(v);
      if (!m || *m <= 0 || *m > 720) return "--replay MINUTES (more than 0, at most 720)";
      o.replayMinutes = *m;
    } else if (a == "--look") {
      if (v != "classic" && v != "refreshed") return "--look classic|refreshed";
      o.classic = v == "classic";
    } else if (a == "--open") {
      if (v == "layers") {
        o.open = ShotOptions::Open::layers;
      } else if (v.rfind("layers=", 0) == 0) {
        o.open = ShotOptions::Open::layers;
        o.openKey = v.substr(7);
        // "radar" is let through by name next to the keys mapLayer knows.
        if (o.openKey != "radar" && !mapLayer(o.openKey)) return "unknown layer " + o.openKey;
      } else if (v.rfind("site=", 0) == 0) {
        o.open = ShotOptions::Open::site;
        o.openKey = v.substr(5);
        if (!siteId(o.openKey)) return "not a radar site: " + o.openKey;
      } else {
        return "--open layers[=KEY]|site=ID";
      }
    } else if (a == "--tap") {
      o.tap = pair(v, ',');
      if (!o.tap) return "--tap X,Y";
    } else {
      return "unknown option " + a;
    }
  }
  if (o.api.empty() || o.out.empty() || !center || !zoom || !size) {
    return "needs --api URL --center LAT,LON --zoom Z --size WxH --out PNG";
  }
  // Has to wait for the size, which may come after --tap. The far edges are outside: at a width of
  // 800, 799.5 passes and 800 doesn't.
  if (o.tap && (o.tap->first < 0 || o.tap->second < 0 || o.tap->first >= o.width || o.tap->second >= o.height)) {
    return "--tap X,Y inside the size";
  }
  if (o.radar == ShotOptions::Radar::level2 && !o.signedIn) return "Level II needs --signed-in";
  if (o.radar == ShotOptions::Radar::off && (!o.sites.empty() || o.replayMinutes)) {
    return "--sites and --replay need the radar on";
  }
  // Comes before the general limit so that three Level II sites are refused with the tighter rule,
  // while three sites of a product pass.
  if (o.radar == ShotOptions::Radar::level2 && o.sites.size() > 2) return "Level II draws at most 2 sites";
  if (o.sites.size() > 3) return "at most 3 radar sites";
  return o;
}

}  // namespace hv::inspect
