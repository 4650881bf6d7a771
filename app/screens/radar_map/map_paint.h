#pragma once
// Small drawing helpers the console map's layers share: colours with a replaced alpha and plain
// text (never markup) laid out with Pango.
#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/models/geo.h"
#include "app/models/storms/colour.h"
#include "toolkit/map/camera.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// The colour with its alpha replaced.
constexpr std::uint32_t withAlpha(std::uint32_t argb, double alpha) {
  const auto a = static_cast<std::uint32_t>(alpha * 255 + 0.5);
  return (argb & 0x00FFFFFFu) | (a << 24);
}
constexpr std::uint32_t argbOf(const HvRgba& c) {
  return withAlpha((static_cast<std::uint32_t>(c.red) << 16) | (static_cast<std::uint32_t>(c.green) << 8) |
                       static_cast<std::uint32_t>(c.blue),
                   c.alpha);
}

struct MapTextStyle {
  const char* family = "IBM Plex Sans";
  double size = 12;
  int weight = 400;
  std::uint32_t argb = 0xFFFFFFFF;
  bool tabular = false;
  // Beyond maxWidth, further lines rather than an ellipsis.
  bool wrap = false;
  // Times the size; 0 keeps the font's own line height.
  double lineHeight = 0;
};

struct TextExtent {
  double width = 0, height = 0;
};

// Lays the text out on one line, cut with an ellipsis beyond maxWidth (when above 0) unless the
// style wraps; paints it
// with its top-left at (x, y) unless cr is null. Returns the laid-out size.
TextExtent mapText(cairo_t* cr, const std::string& text, const MapTextStyle& style, double x = 0, double y = 0,
                   double maxWidth = -1);


// What a replayable layer shows: everything live; during replay what happened by the replay time.
template <class T, class TimeOf>
std::vector<T> shownAt(const std::vector<T>& drawn, std::optional<tk::TimePoint> replayAt, TimeOf timeOf) {
  if (!replayAt) return drawn;
  std::vector<T> out;
  for (const auto& item : drawn) {
    if (timeOf(item) <= *replayAt) out.push_back(item);
  }
  return out;
}

inline tk::map::LatLng toMap(const HvLatLng& p) { return {p.latitude, p.longitude}; }

}  // namespace hv
