/*
 * Builds the English wording for the lightning screens, both visible labels and spoken
 * descriptions. Each function formats values already worked out in a view, a storm cell or a feed
 * status, and changes none of them. Small helpers for ages, plurals, energy and compass words are
 * shared, so the same figure reads alike wherever they are used. Optional parts such as home, the
 * nearest flash and latency are tested before use, and their absence has its own wording.
 */
#include "app/models/lightning/lightning_texts.h"

#include <chrono>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

namespace hv {

namespace {

// Cuts toward zero, so an age of 59.9 seconds counts as 59 and stays below the switch to minutes.
long long wholeSeconds(FlashAge age) { return std::chrono::duration_cast<std::chrono::seconds>(age).count(); }

// Only exactly 1 takes the singular; zero reads as "0 flashes".
std::string plural(long long n, const char* one, const char* many) { return fmt::format("{} {}", n, n == 1 ? one : many); }

// The flash must have an energy, so callers test for it first. Joules are scaled to femtojoules:
// 2e-15 gives "2.0 fJ".
std::string energyText(const HvFlash& f) { return fmt::format("{:.1f} fJ", *f.energy * 1e15); }

// Changes only ASCII capitals, so the bytes of other UTF-8 characters pass through intact.
std::string lowered(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The fallback is the caller's, because it may open a caption ("Home") or sit inside a sentence
// ("home").
std::string homeName(const LightningView& v, const char* none) { return v.home ? v.home->name : none; }

}  // namespace

// Minutes are cut, not rounded, and never turn into hours: 119 seconds gives "1 min", 7200 gives
// "120 min".
std::string lightningAge(FlashAge age) {
  const long long s = wholeSeconds(age);
  if (s <= 59) return fmt::format("{} s", s);
  return fmt::format("{} min", s / 60);
}

// The long form of lightningAge with the same switch at 60 seconds: 90 seconds gives "1 minute
// ago", 150 gives "2 minutes ago".
std::string refreshAgo(FlashAge age) {
  const long long s = wholeSeconds(age);
  if (s < 60) return fmt::format("{} seconds ago", s);
  const long long m = s / 60;
  return m == 1 ? "1 minute ago" : fmt::format("{} minutes ago", m);
}

// Takes the sector from compassPoint and only spells it out, so words and abbreviations agree for
// a bearing. A point not in the table is returned as it is.
std::string compassWord(double bearing) {
  static constexpr std::pair<std::string_view, const char*> kWords[] = {
      {"N", "North"},          {"NNE", "North northeast"}, {"NE", "Northeast"}, {"ENE", "East northeast"},
      {"E", "East"},           {"ESE", "East southeast"},  {"SE", "Southeast"}, {"SSE", "South southeast"},
      {"S", "South"},          {"SSW", "South southwest"}, {"SW", "Southwest"}, {"WSW", "West southwest"},
      {"W", "West"},           {"WNW", "West northwest"},  {"NW", "Northwest"}, {"NNW", "North northwest"}};
  const std::string_view name = compassPoint(bearing);
  for (const auto& [point, word] : kWords) {
    if (point == name) return word;
  }
  return std::string(name);
}

std::string milesText(double miles) { return fmt::format("{:.1f} mi", miles); }

std::string lightningSubline(const LightningView& v) {
  return fmt::format("{} · {} in {} min", v.home ? v.home->displayName : std::string("No place saved"),
                     plural(v.total(), "flash", "flashes"), v.windowMin);
}

std::string alarmTitle(const LightningView& v) {
  if (v.alarm.raised()) return fmt::format("Alarm · lightning within {} mi", v.radiusMi);
  return fmt::format("All clear within {} mi", v.radiusMi);
}

// Reading the last flash's age relies on a raised alarm having one. With no alarm, the text
// depends on whether the view holds flashes at all.
std::string alarmBody(const LightningView& v) {
  if (v.alarm.raised()) {
    return fmt::format("Last flash inside the radius {} ago. All clear in {} min if nothing else strikes inside it.",
                       lightningAge(*v.alarm.sinceLast), v.alarm.minutesToClear());
  }
  if (!v.fixes.empty()) return "Nothing inside the radius for over 30 minutes. Outdoor activity may resume.";
  // The cast prints the search distance without decimals.
  return fmt::format("No flashes within {} miles in this window.", static_cast<int>(LightningView::kSearchMiles));
}

// The age comes from the flash's own time, not from when it was heard. A full line reads "NE 45° ·
// 3 min ago · 12.5 fJ", and the last part drops out when the energy is unknown.
std::string nearestMeta(const LightningView& v) {
  if (!v.nearest) return "No flashes in window";
  const FlashFix& n = *v.nearest;
  std::string out = fmt::format("{} {}° · {} ago", compassPoint(n.bearing), static_cast<long long>(std::round(n.bearing)),
                                lightningAge(v.now - n.flash.time));
  if (n.flash.energy) out += " · " + energyText(n.flash);
  return out;
}

std::string closestStrikeFigure(const LightningView& v) {
  if (!v.nearest) return "None";
  return milesText(v.nearest->miles);
}

// Says the same as nearestMeta in full words and without the degrees, as in "Northeast · 3 minutes
// ago · 12.5 fJ".
std::string closestStrikeLine(const LightningView& v) {
  if (!v.nearest) {
    return fmt::format("No flashes within {} mi in the last {} minutes", static_cast<int>(LightningView::kSearchMiles),
                       v.windowMin);
  }
  const FlashFix& n = *v.nearest;
  std::string out = compassWord(n.bearing) + " · " + refreshAgo(v.now - n.flash.time);
  if (n.flash.energy) out += " · " + energyText(n.flash);
  return out;
}

std::string flashRateTrailing(const LightningView& v) {
  return fmt::format("peak {}/min · {} total", v.peakPerMin(), v.total());
}

// Labels for the start, middle and end of the window. Dividing by 2.0 keeps the half for rounding:
// 60 minutes gives 30 in the middle, 15 gives 8.
std::array<std::string, 3> flashRateAxis(const LightningView& v) {
  return {fmt::format("\u2212{} min", v.windowMin),
          fmt::format("\u2212{} min", static_cast<long long>(std::round(v.windowMin / 2.0))), "now"};
}

// Compares the first half of the bins with the second and calls a change only beyond a factor of
// 1.2. With 10 older flashes, 13 newer ones are rising, 12 or 9 are steady and 8 are falling.
std::string flashRateTrend(const LightningView& v) {
  if (v.fixes.empty()) return "no strikes";
  int older = 0, newer = 0;
  // The conditional picks which of the two sums the bin is added to.
  for (int i = 0; i < LightningView::kRateBins; ++i) (i < LightningView::kRateBins / 2 ? older : newer) += v.rateBins[i];
  if (newer > 1.2 * older) return "rising";
  if (older > 1.2 * newer) return "falling";
  return "steady";
}

std::string refreshRateHeading(const LightningView& v) {
  return fmt::format("Strikes within {} mi, last {} minutes", static_cast<int>(LightningView::kSearchMiles), v.windowMin);
}

std::string refreshRateLabel(const LightningView& v) {
  return fmt::format("Strike count {} over the last {} minutes. {} in all, peak {} a minute.", flashRateTrend(v),
                     v.windowMin, v.total(), v.peakPerMin());
}

std::string refreshRatePeak(const LightningView& v) { return fmt::format("Peak {}/min · {} total", v.peakPerMin(), v.total()); }

// The range and the number of buckets are fixed words here, so a change to how the view fills its
// bins must be carried into this sentence.
std::string refreshEnergyLabel(const LightningView& v) {
  return fmt::format(
      "Optical energy of the flashes in the window, in six buckets from 1 to 320 femtojoules: {}, {}, {}, {}, {}, {}.",
      v.energyBins[0], v.energyBins[1], v.energyBins[2], v.energyBins[3], v.energyBins[4], v.energyBins[5]);
}

// The order of the tests matters: a disabled feed reads "off" whatever its other flags say, and a
// failure shows only while not connected. refreshFeedLine makes the same choices in its own words,
// so a new state belongs in both.
std::string classicFeedValue(const LightningFeedStatus& feed, bool live) {
  if (!feed.enabled) return "off";
  if (feed.connected) return live ? "connected" : "connected · plot paused";
  return feed.failed ? "unreachable" : "connecting…";
}

std::string latencyValue(const LightningView& v) {
  if (!v.latency) return "No Data";
  // The count is divided as a double to keep the fraction: 1500 gives "1.5 s".
  return fmt::format("{:.1f} s", static_cast<double>(v.latency->count()) / 1000);
}

std::string refreshFeedLine(const LightningFeedStatus& feed, const LightningView& v, bool live) {
  std::string state;
  if (!feed.enabled) {
    state = "off";
  } else if (feed.connected) {
    state = live ? "connected" : "connected, plot paused";
  } else {
    state = feed.failed ? "unreachable" : "connecting";
  }
  std::string out = "GOES-19 lightning mapper · " + state;
  // Tested here so that the "No Data" wording of latencyValue does not end up inside this line.
  if (v.latency) out += " · median delay " + latencyValue(v);
  out += fmt::format(" · {} flashes held{}", feed.flashCount, feed.capped ? ", capped" : "");
  return out;
}

// Without a default case, compilers can warn when a new trend is not handled; flat leaves the
// switch and shares the final return.
std::string trendWord(CellTrend t) {
  switch (t) {
    case CellTrend::up:
      return "building";
    case CellTrend::down:
      return "weakening";
    case CellTrend::flat:
      break;
  }
  return "steady";
}

std::string refreshCellRate(const StormCell& c) { return fmt::format("{}/min, {}", c.rate, trendWord(c.trend)); }

std::string refreshCellDetail(const StormCell& c, const LightningView& v) {
  std::string out = fmt::format("{} · {} flashes, {}% of the window", c.positionLine(), c.count, c.share);
  // A cell exactly at the alarm radius counts as inside.
  if (c.miles <= v.radiusMi) out += " · inside your alarm range";
  return out;
}

// Separates two reasons for an empty table: no flashes at all, or flashes that did not form a
// cell.
std::string cellTableEmpty(const LightningView& v) {
  if (v.fixes.empty()) return "No flashes in this window.";
  return fmt::format("Too few flashes to resolve a cell; the window has {} scattered across the range.", v.total());
}

std::string cellCardsEmpty(const LightningView& v) {
  return v.fixes.empty() ? "No flashes in this window." : "Too few flashes to resolve a cell.";
}

// A selection that yields no cell falls back to the title for all cells.
std::string proximityTitle(const LightningView& v, std::optional<int> selected) {
  if (const StormCell* c = v.cell(selected)) return "Proximity · " + c->label;
  return fmt::format("Proximity · all cells · {} min", v.windowMin);
}

// The selection goes through shownCell before counting. plotImageLabel does the same, so the
// visible and the spoken count agree.
std::string proximityTrailing(const LightningView& v, std::optional<int> selected) {
  return fmt::format("{} plotted", v.countForCell(v.shownCell(selected)));
}

std::string proximityCaption(const LightningView& v) {
  return homeName(v, "Home") + " at center · dot size by optical energy, brightness by age";
}

// The ring distances are fixed text and must match the rings on the plot; only the alarm radius
// comes from the view. The compass word is lowered because it falls mid-sentence, as in "Closest
// 12.3 miles north northeast."
std::string plotImageLabel(const LightningView& v, std::optional<int> selected) {
  const long long n = static_cast<long long>(v.countForCell(v.shownCell(selected)));
  std::string out = fmt::format("{} plotted around {}, with rings at 10, 20, 30 and 40 miles and the alarm range at {} miles.",
                                plural(n, "flash", "flashes"), homeName(v, "home"), v.radiusMi);
  if (v.nearest) {
    out += fmt::format(" Closest {:.1f} miles {}.", v.nearest->miles, lowered(compassWord(v.nearest->bearing)));
  }
  return out;
}

// No offset stands for home itself, and the flag only selects the capital. An offset of 3.2 miles
// at bearing 45 gives "3.2 mi NE".
std::string siteOffset(const std::optional<HvOffset>& offset, bool refreshed) {
  if (!offset) return refreshed ? "Home" : "home";
  return fmt::format("{:.1f} mi {}", offset->miles, compassPoint(offset->bearing));
}

std::string siteBarOffset(const std::optional<HvOffset>& offset) {
  // Handled before the suffix is added, which would otherwise give "home of home".
  if (!offset) return "home";
  return siteOffset(offset, false) + " of home";
}

// An empty offset also drops the comma, leaving just the name of the place.
std::string siteSpoken(const std::optional<SavedLocation>& watched, const std::string& offset) {
  if (!watched) return "No place saved";
  return "Watching from " + watched->name + (offset.empty() ? "" : ", " + offset);
}

// A dash or an empty value is spoken as "none", without its unit. Otherwise "Rate", "5", "/min"
// gives "Rate: 5/min", while "Nearest", "3.2", "mi" gives "Nearest: 3.2 mi".
std::string figureSpoken(const std::string& label, const std::string& value, const std::string& unit) {
  if (value == "–" || value.empty()) return label + ": none";
  // "/min" and "°" read with their number; words stand apart.
  const bool joined = unit.starts_with("/") || unit.starts_with("°");
  return label + ": " + value + (unit.empty() ? "" : joined ? unit : " " + unit);
}

std::string nearestSpoken(const LightningView& v) {
  // Returning here keeps nearestMeta's own wording for an empty window out of the sentence.
  if (!v.nearest) return "Nearest flash: none in this window.";
  return "Nearest flash: " + milesText(v.nearest->miles) + ", " + nearestMeta(v);
}

std::string rateSpoken(const LightningView& v) { return "Rate: " + plural(v.ratePerMin(), "flash", "flashes") + " a minute"; }

std::string bandSpoken(const RingCount& ring) { return fmt::format("Within {} mi: {}", ring.mi, ring.count); }

std::string classicRateChartSpoken(const LightningView& v) {
  return fmt::format("Flash rate over the last {} minutes: {} in all, peak {} a minute.", v.windowMin,
                     plural(v.total(), "flash", "flashes"), v.peakPerMin());
}

// Shares its sentence with refreshEnergyLabel, so an edit there changes both.
std::string classicEnergyChartSpoken(const LightningView& v) { return refreshEnergyLabel(v); }

}  // namespace hv
