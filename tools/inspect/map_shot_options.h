#pragma once
// The options of `inspect map-shot`, read and checked before anything is drawn. What can only be
// checked against the backend (a product slug, a site identifier) is checked once the radar
// catalog is in.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace hv::inspect {

struct ShotOptions {
  std::string api, out, tiles;
  double lat = 0, lon = 0, zoom = 0;
  int width = 0, height = 0;
  std::optional<std::vector<std::string>> layers;
  // --radar: off, a tile product's slug, or a Level II moment.
  enum class Radar { unchanged, off, product, level2 };
  Radar radar = Radar::unchanged;
  std::string radarName;  // the slug or the moment
  std::vector<std::string> sites;
  std::optional<double> replayMinutes;
  bool dark = false;
  bool classic = true;
  bool bar = false;
  bool signedIn = false;
  // --open layers, layers=KEY or site=ID.
  enum class Open { nothing, layers, site };
  Open open = Open::nothing;
  std::string openKey;  // the layer key (may be empty: the last pane) or the site
  std::optional<std::pair<double, double>> tap;
};

// The options, or the one line that says what is wrong with them.
std::variant<ShotOptions, std::string> parseShotOptions(const std::vector<std::string>& args);

inline constexpr const char* kShotUsage =
    "--api URL --center LAT,LON --zoom Z --size WxH [--layers K,...] "
    "[--radar off|PRODUCT|level2:MOMENT] [--sites ID,...] [--replay MINUTES] [--dark] "
    "[--look classic|refreshed] [--bar] [--open layers[=KEY]|site=ID] [--tap X,Y] [--signed-in] "
    "[--tiles TEMPLATE] --out PNG";

}  // namespace hv::inspect
