#pragma once
// How urgent an alert looks (its tone and the tone's colours), the glyph it is pictured by, the
// glyph ink on a badge colour, the lead of a group of alerts, and the other alerts in force whose
// areas overlap an alert's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/alerts/alert.h"
#include "app/models/alerts/alert_texts.h"

namespace hv {

// Most urgent first; the position is the urgency.
enum class AlertTone { tornado, warning, watch, quiet };

struct AlertToneColors {
  std::uint32_t ink, onInk, onInkSoft;
  std::optional<std::uint32_t> border;  // a 3-px outline
};
// None for quiet: its users fall back to the palette.
std::optional<AlertToneColors> toneColors(AlertTone tone);

AlertTone alertToneOf(const HvAlert& a);
AlertTone alertToneOfAll(const std::vector<HvAlert>& alerts);

enum class AlertGlyph {
  warningSign, tornado, hurricane, thunderstorm, waves, snowflake, flame, hotThermometer,
  coldThermometer, wind, fog, information, check
};
AlertGlyph alertsGlyph(const HvAlert& a);
std::string_view glyphName(AlertGlyph g);
// The icon font's code point of the glyph.
unsigned glyphCodepoint(AlertGlyph g);

// WCAG relative luminance of an ARGB colour (alpha ignored).
double relativeLuminance(std::uint32_t argb);
// Near-black on light badge colours, white on dark ones.
std::uint32_t alertsInkOn(std::uint32_t argb);

// The alert a group leads with: the best rank, then the smaller bounding box; none when empty.
std::optional<std::size_t> leadOf(const std::vector<HvAlert>& alerts);

// The map chip's spoken label over the alerts given.
std::string mapChipSpokenLabel(const std::vector<HvAlert>& alerts, tk::TimePoint now, const AlertClock& ck,
                               const std::string& noAlertSubtitle, const std::string& noAlertTitle = "No active alerts");

struct AlertBox {
  double south, west, north, east;
};
// Plain latitude and longitude extents of every ring point; none without a point.
std::optional<AlertBox> alertBox(const HvAlert& a);
// The other alerts of the list still in force at now whose boxes overlap the alert's (touching
// edges count), ranked by kind with the list's order kept within a kind.
std::vector<HvAlert> alertsAlsoActive(const HvAlert& a, const std::vector<HvAlert>& list, tk::TimePoint now);

}  // namespace hv
