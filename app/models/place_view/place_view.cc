/*
 * Turns plain numbers into map zooms, ring points, chart coordinates and short label texts. No
 * state is kept between calls, so the functions can be called in any order. Missing values become
 * "-", gaps or empty results, and several guards are written as negated comparisons so that NaN
 * takes the fallback too. Chart positions are scaled to the width and height the caller passes.
 */
#include "app/models/place_view/place_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

namespace hv::place_view {

namespace {

constexpr double kMetresPerMile = 1609.344;
// Metres per pixel at the equator at zoom 0, for 256-pixel tiles. It halves with each zoom level
// and shrinks with the cosine of the latitude.
constexpr double kGroundResolutionZ0 = 156543.03392;

double radians(double deg) { return deg * std::numbers::pi / 180.0; }

// Tests for a finite value before rounding, because llround has no defined result for NaN or
// infinity.
std::string whole(std::optional<double> v, std::string_view suffix) {
  if (!v || !std::isfinite(*v)) return "-";
  // Halves away from zero; an integer never prints "-0".
  return fmt::format("{}{}", std::llround(*v), suffix);
}

}  // namespace

// At the equator, 8 miles on a 300 px side gives a span of 25749.5 m over 234 px, a ratio of about
// 1422.6 and so a zoom of about 10.47.
double previewZoom(double latitude, double radiusMiles, double sidePx) {
  const double span = radiusMiles * kMetresPerMile * 2;
  const double z = std::log2(std::cos(radians(latitude)) * kGroundResolutionZ0 * (sidePx * 0.78) / span);
  // A zero radius gives +infinity and the closest zoom; a zero side gives -infinity and the
  // widest. NaN fails z > 0 and also gets the widest, where clamp would have let it through.
  if (!std::isfinite(z)) return z > 0 ? kPreviewMaxZoom : kPreviewMinZoom;
  return std::clamp(z, kPreviewMinZoom, kPreviewMaxZoom);
}

std::vector<HvLatLng> radiusRing(HvLatLng centre, double metres) {
  std::vector<HvLatLng> ring;
  ring.reserve(65);
  for (int i = 0; i < 64; ++i) ring.push_back(destinationFrom(centre, i * 360.0 / 64, metres));
  ring.push_back(ring.front());  // closes exactly, not within rounding
  return ring;
}

DashPattern stretchedDashes(double length, double dash, double gap) {
  const double period = dash + gap;
  if (!(length > 0) || !(period > 0)) return {dash, gap};
  // A line shorter than half a period would round to 0 periods and divide by zero below.
  const double periods = std::max(1.0, std::round(length / period));
  const double scale = length / (periods * period);
  return {dash * scale, gap * scale};
}

std::string radiusLine(int miles) { return fmt::format("{} mi · {:.1f} km", miles, miles * kMetresPerMile / 1000); }

std::optional<int> markedRadius(int miles) {
  for (int i = 0; i < static_cast<int>(std::size(kOfferedRadii)); ++i) {
    if (kOfferedRadii[i] == miles) return i;
  }
  return std::nullopt;
}

std::string stationMiles(double metres) { return fmt::format("{:.1f} mi", metres * 0.000621371192); }

std::string ageLine(double seconds) {
  if (!(seconds >= 60)) return "just now";
  // Dropping the fraction and dividing whole numbers rounds down at each step: 7199 seconds is "1h
  // ago", not 2.
  const auto s = static_cast<long long>(seconds);
  if (s < 3600) return fmt::format("{}m ago", s / 60);
  if (s < 86400) return fmt::format("{}h ago", s / 3600);
  return fmt::format("{}d ago", s / 86400);
}

std::string coordsLine(HvLatLng p, int decimals) {
  return fmt::format("{:.{}f}, {:.{}f}", p.latitude, decimals, p.longitude, decimals);
}

std::string pressureText(double value, std::string_view unit) {
  if (unit == "inHg") return fmt::format("{:.2f}", value);
  return whole(value, "");
}

std::string degText(std::optional<double> v) { return whole(v, "°"); }
std::string pctText(std::optional<double> v) { return whole(v, "%"); }
bool rainShown(std::optional<double> chance) { return chance && *chance >= 10; }

std::string axisLabel(int index, std::string_view clockText) {
  if (index == 0) return "Now";
  const auto at = clockText.find(":00 ");
  if (at == std::string_view::npos) return std::string(clockText);
  // In "3:00 PM" the match is at 1, so "3" and the text from position 5, "PM", are joined. "3:30
  // PM" has no match and stays whole.
  return std::string(clockText.substr(0, at)) + " " + std::string(clockText.substr(at + 4));
}

Sparkline sparkline(const std::vector<std::optional<double>>& values, double width, double height,
                    std::optional<double> fixedMin, std::optional<double> fixedMax) {
  Sparkline out;
  const auto n = values.size();
  std::optional<double> least, most;
  std::size_t lowAt = 0, highAt = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!values[i]) continue;
    // Strict comparisons keep the first of equal extremes, so in a flat series both indexes agree
    // and one dot is drawn.
    if (!least || *values[i] < *least) least = values[i], lowAt = i;
    if (!most || *values[i] > *most) most = values[i], highAt = i;
  }
  // Fewer than two entries would make the x step below divide by zero.
  if (!least || n < 2) return out;
  // Fixed bounds replace only the scale. The dots still mark the real extremes, and a value beyond
  // the bounds is drawn past the 4-unit margin.
  double lo = fixedMin.value_or(*least);
  double hi = fixedMax.value_or(*most);
  // A flat series has no height to divide by. Widening it by 1 each way puts it at half height: 50
  // between 49 and 51.
  if (hi - lo < 0.000001) hi += 1, lo -= 1;
  auto at = [&](std::size_t i) {
    // x follows the index in the whole list, so gaps keep their width. y is flipped because it
    // grows downwards: at height 40 the low bound is at 36 and the high at 4.
    return ChartPoint{static_cast<double>(i) * width / static_cast<double>(n - 1),
                      4 + (height - 8) * (1 - (*values[i] - lo) / (hi - lo))};
  };
  std::vector<ChartPoint> run;
  for (std::size_t i = 0; i < n; ++i) {
    if (values[i]) {
      run.push_back(at(i));
    } else if (!run.empty()) {
      out.runs.push_back(std::move(run));
      // A moved-from vector has unspecified contents, so it is cleared before the next run.
      run.clear();
    }
  }
  if (!run.empty()) out.runs.push_back(std::move(run));
  out.dots.push_back(at(lowAt));
  if (highAt != lowAt) out.dots.push_back(at(highAt));
  return out;
}

std::optional<Segment> rangeSegment(std::optional<double> low, std::optional<double> high,
                                    std::optional<double> weekLow, std::optional<double> weekHigh, double width) {
  // A missing week bound gives span 0, which the next test turns into no segment. With a week of
  // 40 to 80, a day of 50 to 60 on width 100 starts at 25 and is 25 wide.
  const double span = weekLow && weekHigh ? *weekHigh - *weekLow : 0;
  if (!low || !high || !(span > 0)) return std::nullopt;
  // Keeps room for the 6-unit minimum width at the right end. The inner max keeps the clamp bounds
  // in order on bars narrower than 6.
  const double left = std::clamp((*low - *weekLow) / span * width, 0.0, std::max(0.0, width - 6));
  const double w = std::clamp(std::max((*high - *low) / span * width, 6.0), 6.0, std::max(6.0, width));
  return Segment{left, w};
}

std::vector<int> lightningMileOptions(std::optional<int> storedMiles) {
  return thresholdOptions({5, 10, 25, 50, 100, 200}, storedMiles);
}

// Works on its own copy of the list. A stored value of 0 or less is not offered as a choice.
std::vector<int> thresholdOptions(std::vector<int> listed, std::optional<int> stored) {
  if (stored && *stored > 0 && std::find(listed.begin(), listed.end(), *stored) == listed.end()) {
    listed.push_back(*stored);
  }
  std::sort(listed.begin(), listed.end());
  return listed;
}

std::string_view scoreChoice(int minScore) { return minScore < 75 ? kScoreGood : kScoreGreat; }

}  // namespace hv::place_view
