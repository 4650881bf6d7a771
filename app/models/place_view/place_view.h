#pragma once
// Figures and geometry the places screens draw, kept free of widgets so each is checked alone.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/geo.h"

namespace hv::place_view {

// ---- Still preview map ----

inline constexpr double kPreviewMinZoom = 4;
inline constexpr double kPreviewMaxZoom = 13;
// The zoom at which the alert disc's diameter spans 78 % of the shorter side of the map.
double previewZoom(double latitude, double radiusMiles, double sidePx);

// 65 points at bearings i × 360 / 64 around the place; the last is the first again.
std::vector<HvLatLng> radiusRing(HvLatLng centre, double metres);

// A dash pattern stretched so that a line of `length` holds whole periods (at least one).
struct DashPattern {
  double dash = 0;
  double gap = 0;
};
DashPattern stretchedDashes(double length, double dash, double gap);

// ---- Texts ----

// "10 mi · 16.1 km".
std::string radiusLine(int miles);
// The index of the offered radius (8, 15, 30) equal to the place's, or none.
std::optional<int> markedRadius(int miles);
inline constexpr int kOfferedRadii[] = {8, 15, 30};

// Station distance, "1.0 mi".
std::string stationMiles(double metres);
// "just now" below a minute (a future time counts as now), else "25m ago", "3h ago", "1d ago".
std::string ageLine(double seconds);
// Latitude and longitude with the given decimals, joined by ", ".
std::string coordsLine(HvLatLng p, int decimals);
// Two decimals for inHg, else whole.
std::string pressureText(double value, std::string_view unit);

// Whole numbers, halves away from zero; "-" when missing.
std::string degText(std::optional<double> v);
std::string pctText(std::optional<double> v);
// A day's rain chance is shown from 10 % up.
bool rainShown(std::optional<double> chance);

// The time axis label of row `index` given the device clock text of its time: "Now" first, then
// the clock text with its first ":00 " made a single space ("3 PM"; "15:00" stays).
std::string axisLabel(int index, std::string_view clockText);

// ---- Charts ----

struct ChartPoint {
  double x = 0;
  double y = 0;
};
struct Sparkline {
  std::vector<std::vector<ChartPoint>> runs;  // unbroken stretches of present values
  std::vector<ChartPoint> dots;               // the lowest and the highest (one when the same)
};
// Empty when no value is present or there are fewer than two entries.
Sparkline sparkline(const std::vector<std::optional<double>>& values, double width, double height,
                    std::optional<double> fixedMin = std::nullopt, std::optional<double> fixedMax = std::nullopt);

struct Segment {
  double left = 0;
  double width = 0;
};
// The day's segment on the week's range bar of width W, or none (only the track shows).
std::optional<Segment> rangeSegment(std::optional<double> low, std::optional<double> high,
                                    std::optional<double> weekLow, std::optional<double> weekHigh, double width);

// ---- Account groups ----

// Lightning range choices in miles (Off aside): the fixed list plus the stored range, already in
// miles, when it is not listed, ascending.
std::vector<int> lightningMileOptions(std::optional<int> storedMiles);
// Threshold choices: the listed percentages plus the stored one when not listed, ascending.
std::vector<int> thresholdOptions(std::vector<int> listed, std::optional<int> stored);
// "Good, 50 and up" below 75, "Great, 75 and up" from 75.
std::string_view scoreChoice(int minScore);
inline constexpr std::string_view kScoreGood = "Good, 50 and up";
inline constexpr std::string_view kScoreGreat = "Great, 75 and up";

}  // namespace hv::place_view
