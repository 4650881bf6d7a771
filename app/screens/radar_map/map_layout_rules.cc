/*
 * Computes the sizes, snap positions and texts of the map layouts from plain numbers, with no
 * widget and no stored state. The height rules rest on clampSafe, which lets the available room
 * win when a window is too small for the wished minimum. The same stops and list heights that size
 * a sheet are passed back in to decide where a released drag rests.
 */
#include "app/widgets/screen_frame.h"
#include "app/screens/radar_map/map_layout_rules.h"

#include <algorithm>
#include <cmath>

namespace hv {

double clampSafe(double v, double lo, double hi) {
  // With v 100, lo 38 and hi 20 the result is 20.
  if (hi < lo) return hi;
  return std::min(std::max(v, lo), hi);
}

bool isWideMap(double width, double height) { return isWideWindow(width, height); }

double collapsedSheetHeight(double textScale) {
  const double c = 20 * textScale + 18;
  return std::isnan(c) ? 38 : std::max(38.0, c);
}

std::vector<double> sheetStops(double h, double c, double H) {
  // The highest stop leaves 12 % of the whole height free above the sheet; on a map area lower
  // than the collapsed height it is one stop at the map's height.
  const double top = clampSafe(0.88 * H - (H - h), c, h);
  const double first = std::min(c, top);
  const double mid = std::round(0.59 * top);
  std::vector<double> stops{first};
  // A stop is added only when more than 80 px from its neighbours. With H 800, h 740 and c 38, top
  // is 704 - 60 = 644 and mid 380, giving 38, 380 and 644.
  if (mid > first + 80 && mid < top - 80) stops.push_back(mid);
  if (top > first + 80) stops.push_back(top);
  return stops;
}

int snapStop(const std::vector<double>& stops, double height) {
  // An empty list also gives 0, so the caller must check before indexing with it.
  int best = 0;
  for (int i = 1; i < int(stops.size()); ++i)
    if (std::abs(stops[i] - height) < std::abs(stops[best] - height)) best = i;
  return best;
}

double classicDetailHeight(double H, double h) { return std::max(0.0, clampSafe(0.66 * H, 0, h)); }

ListHeights listHeights(double H) {
  const double full = 0.88 * H;
  return {full, H >= 500 ? std::round(0.59 * full) : full};
}

ListSheet snapListSheet(double x, const ListHeights& l) {
  if (x < l.half - 90) return ListSheet::closed;
  // With H 800 the heights are 704 and 415: below 325 closes, and from the midpoint 559.5 up it
  // rests at full. When both heights are equal the tie gives full.
  return std::abs(x - l.half) >= std::abs(x - l.full) ? ListSheet::full : ListSheet::half;
}

ListSheet tapListSheet(ListSheet s) { return s == ListSheet::half ? ListSheet::full : ListSheet::half; }

double refreshDetailHeight(double H, double topInset) {
  return std::max(0.0, clampSafe(0.62 * H, 0, H - (topInset + 12)));
}

CentreBox centreBox(double columnWidth) {
  const double e = clampSafe(columnWidth - 48, 0, 640);
  // A column of 1000 gives width 640 and left 180; one of 500 gives 452 and 24.
  return {std::max(0.0, e), (columnWidth - std::max(0.0, e)) / 2};
}

double wideTransportHeight(bool shown, bool replayNote) { return shown ? (replayNote ? 88 : 60) : 0; }

std::string groupThousands(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 12345 gets it before the
    // third digit, as 12,345.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string alertListZoneLabel(int others) { return std::to_string(others) + " more. Open the alert list"; }

NationalCountText nationalCountText(std::optional<long long> count, bool updating) {
  std::string text = count ? groupThousands(*count) + " active alerts nationally" : "Counting active alerts";
  if (updating) return {text, text, false};
  return {text + ". Not updating", text + ". Alerts are not updating", true};
}

}  // namespace hv
