#pragma once
// The satellite service's list of frames (/frames.json) and the reading of its frame keys as
// instants: which frame a replay time shows and how the satellite pane words the frame on show.
#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/runtime/clock.h"

namespace hv {

struct SatelliteFrames {
  static constexpr const char* kDefaultSatellite = "GOES-19";
  static constexpr int kMaxZoom = 7, kDetailMinZoom = 8, kDetailMaxZoom = 9, kLightsMaxZoom = 9;

  std::optional<std::string> latest;
  std::vector<std::string> frames;
  std::set<std::string> detailFrames;
  std::string satellite = kDefaultSatellite;
  int maxZoom = kMaxZoom;
  int detailMinZoom = kDetailMinZoom;
  int detailMaxZoom = kDetailMaxZoom;
  int lightsMaxZoom = kLightsMaxZoom;
  bool lights = false;

  // None unless the reply is a JSON object; every field falls back on its own.
  static std::optional<SatelliteFrames> parse(const nlohmann::json& reply);
};

// A frame key read as an instant (ISO 8601 with an offset); none when it does not read.
std::optional<tk::TimePoint> satelliteFrameTime(std::string_view key);

// The satellite pane's line for the frame on show (none: no frame yet).
std::string satelliteNote(const std::optional<std::string>& frame, const std::string& satellite, bool failed,
                          tk::TimePoint now);

}  // namespace hv
