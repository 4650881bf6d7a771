#pragma once
// The measures of the map layouts as plain numbers: breakpoint, sheet stops and their snapping,
// list sheet heights, the wide column's centre box, and the overlays' texts. Kept apart from
// the widgets so that every formula is checked at tiny and ordinary window sizes.
#include <optional>
#include <string>
#include <vector>

namespace hv {

// A clamp whose range may come out empty on a small window: then the upper bound (the room
// there is) wins over the wished-for minimum. std::clamp would be undefined there.
double clampSafe(double v, double lo, double hi);

// 900 × 600 and up, both bounds inclusive.
bool isWideMap(double width, double height);

// Classic phone sheet.
// The collapsed height: 20 px of text at the user's scale plus 18, at least 38.
double collapsedSheetHeight(double textScale);
// Ascending stops of the list sheet: h is the map area's height (above the layer bar), c the
// collapsed height and H the whole layout's height.
std::vector<double> sheetStops(double h, double c, double H);
// The stop nearest to a height; on a tie the lower one.
int snapStop(const std::vector<double>& stops, double height);
// A drag shorter than this in total counts as a tap.
inline constexpr double kSheetTapDistance = 6;
inline bool sheetDragIsTap(double distance) { return distance < kSheetTapDistance; }
// The alert detail sheet: 0.66 H, within the map area.
double classicDetailHeight(double H, double h);

// Refreshed phone list sheet.
enum class ListSheet { closed, half, full };
struct ListHeights {
  double full, half;
};
// Full is 0.88 H; half is 0.59 of that, rounded, from 500 high (below, one open height).
ListHeights listHeights(double H);
// Where a released drag rests.
ListSheet snapListSheet(double x, const ListHeights& heights);
// A tap on the head: half grows to full, anything else opens half.
ListSheet tapListSheet(ListSheet s);
// The alert detail: 0.62 H, leaving the top inset and 12 px; never negative.
double refreshDetailHeight(double H, double topInset);

// Refreshed wide map column: the centred box of the transport and edit strip.
struct CentreBox {
  double width, left;
};
CentreBox centreBox(double columnWidth);
// The transport's height: 60, or 88 with the replay note; 0 when hidden.
double wideTransportHeight(bool shown, bool replayNote);

// Overlay texts.
std::string groupThousands(long long n);
// The spoken label of the alert pill's list zone.
std::string alertListZoneLabel(int others);
struct NationalCountText {
  std::string shown, spoken;
  bool amber;  // the dot: amber while not updating
};
inline constexpr unsigned kNotUpdatingAmber = 0xFFE79C3C;
NationalCountText nationalCountText(std::optional<long long> count, bool updating);

}  // namespace hv
