#pragma once
// The refreshed look's alert marks: the badge disc with its glyph, the tone mark, and the alert
// chip over the map that sums up the alerts in view.
#include <functional>
#include <string>
#include <vector>

#include "app/models/alerts/alert_tone.h"
#include "app/theme/refresh_palette.h"
#include "app/widgets/alerts/alert_view_kit.h"
#include "toolkit/kit/widgets.h"

namespace hv {

// A disc of the diameter with the glyph in the middle; muted: the palette's container colours.
// Hidden from screen readers.
tk::Painted* alertsBadgeMark(const RefreshPalette& p, Color colour, AlertGlyph glyph, double diameter, bool muted);
// The same disc around any code point of the icon font (marks that are not an alert's glyph).
tk::Painted* alertsBadgeMark(const RefreshPalette& p, Color colour, unsigned codepoint, double diameter, bool muted);
// The badge of an alert: its significance colour and glyph.
tk::Painted* alertsBadge(const RefreshPalette& p, const HvAlert& alert, double diameter, bool muted);
// A disc holding a glyph of the size given, for marks drawn at their own size.
tk::Painted* alertsGlyphDisc(double diameter, Color fill, unsigned codepoint, double glyphSize, Color ink);
// A disc in the set's onInk with the glyph in its ink.
tk::Painted* alertsToneMark(const AlertToneColors& set, AlertGlyph glyph, double diameter);

struct AlertsMapChipArgs {
  std::vector<HvAlert> alerts;
  tk::TimePoint now;
  std::function<void()> onTap;
  std::string noAlertSubtitle;
  std::string noAlertTitle = "No active alerts";
  AlertClock clock = localAlertClock();
};
tk::Surface* alertsMapChip(const RefreshPalette& p, const AlertsMapChipArgs& a);

}  // namespace hv
