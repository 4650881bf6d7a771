#pragma once
// Every text the lightning screens show, as functions of one snapshot. The classic and the
// refreshed look word some figures differently (ages, the feed's state), so each has its own.
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "app/models/geo.h"
#include "app/models/lightning/lightning_view.h"

namespace hv {

inline constexpr const char* kLightningNote =
    "GLM reports optical energy at cloud top and cannot separate cloud-to-ground from intra-cloud flashes. "
    "Distances are to the flash centroid; a cell is a cluster of flashes, and its position is that cluster's "
    "center over the window.";
inline constexpr const char* kSiteSentence =
    "The proximity plot, the range bands, the alarm and every cell distance are recomputed from the selected "
    "location.";

// "59 s", "1 min": whole seconds up to 59, then whole minutes.
std::string lightningAge(FlashAge age);
// "42 seconds ago", "1 minute ago", "3 minutes ago".
std::string refreshAgo(FlashAge age);
// "Southwest" for SW; any other name unchanged.
std::string compassWord(double bearing);
// "12.3 mi" style one-decimal miles.
std::string milesText(double miles);

// "Oak Hill · 12 flashes in 10 min"
std::string lightningSubline(const LightningView& v);
// The alarm's title and body, shared by both looks.
std::string alarmTitle(const LightningView& v);
std::string alarmBody(const LightningView& v);
// Classic nearest-flash meta line: "WSW 250° · 59 s ago · 2.4 fJ".
std::string nearestMeta(const LightningView& v);
// Refreshed closest-strike figure and line.
std::string closestStrikeFigure(const LightningView& v);
std::string closestStrikeLine(const LightningView& v);

// Classic flash-rate chart: "peak 3/min · 0 total" and its axis ("−10 min", "−5 min", "now").
std::string flashRateTrailing(const LightningView& v);
std::array<std::string, 3> flashRateAxis(const LightningView& v);
inline constexpr std::array<const char*, 6> kEnergyTicks{"1", "3", "10", "32", "100", "320"};

// Refreshed flash-rate: "no strikes", "rising", "falling" or "steady".
std::string flashRateTrend(const LightningView& v);
std::string refreshRateHeading(const LightningView& v);
std::string refreshRateLabel(const LightningView& v);
std::string refreshRatePeak(const LightningView& v);
std::string refreshEnergyLabel(const LightningView& v);

// What the screens read of the feed.
struct LightningFeedStatus {
  bool enabled = false;
  bool connected = false;  // its last poll answered
  bool failed = false;     // it reports an error
  std::size_t flashCount = 0;
  bool capped = false;
};
// Classic feed row: "off", "connected", "connected · plot paused", "connecting…", "unreachable".
std::string classicFeedValue(const LightningFeedStatus& feed, bool live);
// "0.1 s" or "No Data".
std::string latencyValue(const LightningView& v);
// Refreshed feed line: "GOES-19 lightning mapper · connected · median delay 0.1 s · 12 flashes held".
std::string refreshFeedLine(const LightningFeedStatus& feed, const LightningView& v, bool live);

std::string trendWord(CellTrend t);
// Refreshed cell rows: "3/min, building" and "… · 12 flashes, 40% of the window · inside your alarm range".
std::string refreshCellRate(const StormCell& c);
std::string refreshCellDetail(const StormCell& c, const LightningView& v);
// Without cells: the classic table's line, and the cards' and refreshed list's line.
std::string cellTableEmpty(const LightningView& v);
std::string cellCardsEmpty(const LightningView& v);

// Classic proximity panel: title (shown in capitals), trailing count, caption.
std::string proximityTitle(const LightningView& v, std::optional<int> selected);
std::string proximityTrailing(const LightningView& v, std::optional<int> selected);
std::string proximityCaption(const LightningView& v);
// Refreshed proximity image label for screen readers.
std::string plotImageLabel(const LightningView& v, std::optional<int> selected);

// What screen readers hear for the classic figures, from the words each shows.
// A figure: "Nearest: 3.2 mi", "Bearing: WSW 250°", "Rate: 4/min", "Inside 8 mi: 2 flashes"; a dash
// reads "none".
std::string figureSpoken(const std::string& label, const std::string& value, const std::string& unit);
// The phone's nearest-flash figures: "Nearest flash: 3.2 mi, SW 225° · 42 s ago" ("Nearest flash:
// none in this window." without one) and "Rate: 4 flashes a minute"; a range band: "Within 8 mi: 3".
std::string nearestSpoken(const LightningView& v);
std::string rateSpoken(const LightningView& v);
std::string bandSpoken(const RingCount& ring);
// The classic charts as images, in sentences: "Flash rate over the last 10 minutes: 12 flashes in
// all, peak 3 a minute." and the energy as the refreshed chart reads it.
std::string classicRateChartSpoken(const LightningView& v);
std::string classicEnergyChartSpoken(const LightningView& v);

// A place's offset from the primary place: "home"/"Home" without one, else "12.4 mi NNE".
std::string siteOffset(const std::optional<HvOffset>& offset, bool refreshed);
// The classic phone bar: "3.2 mi SW of home" or "home".
std::string siteBarOffset(const std::optional<HvOffset>& offset);
// The classic site button and bar to screen readers: "Watching from Ely", the bar adding what it
// shows of the offset ("Watching from Ely, 3.2 mi SW of home"); "No place saved" without one.
std::string siteSpoken(const std::optional<SavedLocation>& watched, const std::string& offset = {});

}  // namespace hv
