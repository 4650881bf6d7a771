/*
 * Alerts are turned here into what a badge, a map chip or a list needs: a tone with its colours, a
 * glyph, a lead and overlapping neighbours. Text tests run on a lower-cased copy of the event
 * name, so "Tornado Watch" and "TORNADO WATCH" are judged alike. Urgency is a number in which
 * lower is more urgent, both for the tone's position and for the rank that picks the lead and
 * sorts the neighbours. The glyph functions share the order of AlertGlyph, and the chip label
 * builds on leadOf. No state changes between calls.
 */
#include "app/models/alerts/alert_tone.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/models/icon_glyphs.h"

namespace hv {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A present significance decides alone: with "A" and severity "Extreme" the result is false.
// Severity counts only when there is no significance.
bool warningLike(const HvAlert& a) {
  if (a.significance) return *a.significance == "W";
  return a.severity && (*a.severity == "Extreme" || *a.severity == "Severe");
}

struct GlyphWords {
  std::vector<std::string_view> words;
  AlertGlyph glyph;
};

// Rows are tried from the top and the first substring found wins, so moving a row can change a
// glyph. "wind chill watch" stops at "chill" in the cold row and does not reach the later "wind"
// row.
const std::vector<GlyphWords>& glyphTable() {
  static const std::vector<GlyphWords> table{
      {{"tornado"}, AlertGlyph::tornado},
      {{"hurricane", "tropical", "storm surge"}, AlertGlyph::hurricane},
      {{"thunderstorm"}, AlertGlyph::thunderstorm},
      {{"flood", "surf", "rip current"}, AlertGlyph::waves},
      {{"winter", "snow", "blizzard", "ice", "sleet"}, AlertGlyph::snowflake},
      {{"fire", "red flag"}, AlertGlyph::flame},
      {{"heat"}, AlertGlyph::hotThermometer},
      {{"freeze", "frost", "cold", "chill"}, AlertGlyph::coldThermometer},
      {{"wind"}, AlertGlyph::wind},
      {{"fog"}, AlertGlyph::fog},
      {{"smoke", "dust"}, AlertGlyph::fog},
  };
  return table;
}

}  // namespace

std::optional<AlertToneColors> toneColors(AlertTone tone) {
  switch (tone) {
    case AlertTone::tornado: return AlertToneColors{0xFF7F1D1D, 0xFFFFFFFF, 0xFFFDE2E2, 0xFFFCA5A5};
    case AlertTone::warning: return AlertToneColors{0xFFB3261E, 0xFFFFFFFF, 0xFFFDE7E5, std::nullopt};
    case AlertTone::watch: return AlertToneColors{0xFFF59E0B, 0xFF1C1917, 0xFF2E2416, std::nullopt};
    case AlertTone::quiet: return std::nullopt;
  }
  // Reached only by a value outside the enumerators, which gets no colours, like quiet.
  return std::nullopt;
}

AlertTone alertToneOf(const HvAlert& a) {
  // The word "tornado" raises the tone only of a warning-like alert, so a tornado watch with
  // significance "A" falls through to watch.
  if (warningLike(a)) return lower(a.event).find("tornado") != std::string::npos ? AlertTone::tornado : AlertTone::warning;
  if (a.significance && *a.significance == "A") return AlertTone::watch;
  return AlertTone::quiet;
}

AlertTone alertToneOfAll(const std::vector<HvAlert>& alerts) {
  AlertTone best = AlertTone::quiet;
  // The smaller enumerator is the more urgent, so std::min over a watch (2) and a warning (1)
  // keeps the warning. An empty list stays quiet.
  for (const auto& a : alerts) best = std::min(best, alertToneOf(a));
  return best;
}

AlertGlyph alertsGlyph(const HvAlert& a) {
  const AlertKind kind = a.kind();
  // Warnings leave before the table is searched, so the event pictures only the other kinds.
  if (kind == AlertKind::warning) return AlertGlyph::warningSign;
  const std::string event = lower(a.event);
  for (const auto& row : glyphTable()) {
    for (auto w : row.words) {
      if (event.find(w) != std::string::npos) return row.glyph;
    }
  }
  return kind == AlertKind::statement ? AlertGlyph::information : AlertGlyph::warningSign;
}

std::string_view glyphName(AlertGlyph g) {
  // Indexed by the enumerator's position: a change to AlertGlyph needs the same change here and in
  // points below, or the lookup gives a wrong entry or reads past the array.
  static constexpr std::string_view names[] = {"warning",    "tornado",         "hurricane",        "thunderstorm",
                                               "waves",      "snowflake",       "flame",            "thermometer-hot",
                                               "thermometer-cold", "wind",      "fog",              "information",
                                               "check"};
  return names[static_cast<int>(g)];
}

unsigned glyphCodepoint(AlertGlyph g) {
  // Phosphor's code points.
  static constexpr unsigned points[] = {glyph::warning, glyph::tornado, glyph::hurricane, glyph::stormCell, glyph::waves, glyph::snowflake, glyph::fire,
                                        glyph::thermometerHot, glyph::thermometerCold, glyph::wind, glyph::cloudFog, glyph::info, glyph::check};
  return points[static_cast<int>(g)];
}

double relativeLuminance(std::uint32_t argb) {
  // Undoes the sRGB curve for one 0 to 255 channel. The weights below add up to 1, so black gives
  // 0 and white gives 1.
  auto channel = [](int v) {
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((argb >> 16) & 0xFF) + 0.7152 * channel((argb >> 8) & 0xFF) + 0.0722 * channel(argb & 0xFF);
}

// The watch ink 0xFFF59E0B has a luminance of about 0.44 and takes the dark ink; the warning ink
// 0xFFB3261E has about 0.11 and takes white.
std::uint32_t alertsInkOn(std::uint32_t argb) { return relativeLuminance(argb) > 0.25 ? 0xFF14181D : 0xFFFFFFFF; }

std::optional<std::size_t> leadOf(const std::vector<HvAlert>& alerts) {
  if (alerts.empty()) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t i = 1; i < alerts.size(); ++i) {
    const int r = alertsRank(alerts[i]), rb = alertsRank(alerts[best]);
    // Both comparisons are strict, so on a full tie the earlier alert keeps the lead.
    if (r < rb || (r == rb && alerts[i].bboxArea() < alerts[best].bboxArea())) best = i;
  }
  return best;
}

std::string mapChipSpokenLabel(const std::vector<HvAlert>& alerts, tk::TimePoint now, const AlertClock& ck,
                               const std::string& noAlertSubtitle, const std::string& noAlertTitle) {
  const auto lead = leadOf(alerts);
  if (!lead) return noAlertTitle + ". " + noAlertSubtitle + ".";
  const HvAlert& a = alerts[*lead];
  const std::size_t n = alerts.size();
  // The count covers the whole list, while event, area and end time come from the lead alone.
  return std::to_string(n) + " active alert" + (n == 1 ? "" : "s") + " near you. " + a.event + ", " +
         alertsShortArea(a) + ", " + alertsUntilShort(a, now, ck) + ". Open details.";
}

std::optional<AlertBox> alertBox(const HvAlert& a) {
  std::optional<AlertBox> box;
  for (const auto& ring : a.rings) {
    for (const auto& p : ring) {
      // The first point sets all four edges; starting from zeros would stretch each box to
      // latitude and longitude 0.
      if (!box) {
        box = AlertBox{p.lat, p.lon, p.lat, p.lon};
        continue;
      }
      box->south = std::min(box->south, p.lat);
      box->north = std::max(box->north, p.lat);
      box->west = std::min(box->west, p.lon);
      box->east = std::max(box->east, p.lon);
    }
  }
  return box;
}

std::vector<HvAlert> alertsAlsoActive(const HvAlert& a, const std::vector<HvAlert>& list, tk::TimePoint now) {
  std::vector<HvAlert> out;
  const auto mine = alertBox(a);
  // Without a ring point there is no area to overlap, so nothing is listed.
  if (!mine) return out;
  std::vector<const HvAlert*> taken;
  for (const auto& other : list) {
    if (other.id == a.id) continue;
    // An alert ending exactly at now is over; one without an end stays in.
    if (const auto end = other.end(); end && *end <= now) continue;
    const auto box = alertBox(other);
    if (!box) continue;
    if (box->south <= mine->north && mine->south <= box->north && box->west <= mine->east && mine->west <= box->east)
      taken.push_back(&other);
  }
  // Sorting pointers avoids moving whole alerts about; they point into list, which outlives them
  // here, and only the chosen alerts are copied afterwards.
  std::stable_sort(taken.begin(), taken.end(),
                   [](const HvAlert* x, const HvAlert* y) { return alertsRank(*x) < alertsRank(*y); });
  out.reserve(taken.size());
  for (const auto* t : taken) out.push_back(*t);
  return out;
}

}  // namespace hv
