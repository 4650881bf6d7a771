/*
 * Turns one station observation into a card, either as a refreshed map sheet or as a classic boxed
 * card. The static helpers make the texts and pick the marker's value from the observation alone,
 * and build arranges them for the look in force. Both looks take their readings from rows, so a
 * reading added there appears in both. Readings the station did not send are left out, not shown
 * as blanks.
 */
#include "app/screens/radar_map/cards/station_card.h"

#include <fmt/format.h>
#include <glib.h>

#include "app/models/storms/storm_scan.h"
#include "app/refresh/controls.h"
#include "app/screens/radar_map/cards/card_parts.h"
#include "app/theme/station_colour.h"
#include "app/theme/text.h"
#include "app/widgets/map/map_sheet.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/wrap.h"
#include "toolkit/runtime/handles.h"

namespace hv {

StationCard::StationCard(HvStation station, std::string unitLabel, std::string unit, std::function<void()> close,
                         std::optional<double> width, std::optional<std::string> speedUnit)
    : station_(std::move(station)),
      unitLabel_(std::move(unitLabel)),
      unit_(std::move(unit)),
      close_(std::move(close)),
      width_(width),
      speedUnit_(std::move(speedUnit)) {}

// The wind speed must be present, since it is read without a check; rows calls this only when it
// is. The gust and unit are optional. With a cardinal of "NW", speed 12, gust 20 and unit "kt" the
// parts join to "NW 12 g20 kt".
std::string StationCard::wind(const HvStation& s, const std::optional<std::string>& speedUnit) {
  std::vector<std::string> parts{stationCardinal(s.windDirection), wholeNumber(*s.windSpeed)};
  if (s.windGust) parts.push_back("g" + wholeNumber(*s.windGust));
  if (speedUnit) parts.push_back(*speedUnit);
  std::string out;
  for (const auto& p : parts) {
    // An empty part, such as a cardinal that came back empty, is skipped so that no stray space is
    // left in the text.
    if (p.empty()) continue;
    out += (out.empty() ? "" : " ") + p;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> StationCard::rows(const HvStation& s, const std::string& unitLabel,
                                                                   const std::optional<std::string>& speedUnit,
                                                                   bool longLabels) {
  std::vector<std::pair<std::string, std::string>> out;
  // Adds a temperature only when it is present. The unit label is joined on with no space, so it
  // has to bring its own if one is wanted.
  auto temp = [&](const std::optional<double>& v, const char* longLabel, const char* shortLabel) {
    if (v) out.push_back({longLabels ? longLabel : shortLabel, wholeNumber(*v) + unitLabel});
  };
  temp(s.temperature, "Temperature", "Air");
  temp(s.waterTemperature, "Water", "Water");
  temp(s.dewpoint, "Dew point", "Dew point");
  if (s.relativeHumidity) out.push_back({"Humidity", wholeNumber(*s.relativeHumidity) + "%"});
  if (s.windSpeed) out.push_back({"Wind", wind(s, speedUnit)});
  // Waves are printed in metres with one decimal, whatever the temperature and speed units are:
  // 1.26 gives "1.3 m".
  if (s.waveHeight) out.push_back({"Waves", fmt::format("{:.1f} m", *s.waveHeight)});
  if (s.precip1h) out.push_back({longLabels ? "Rain, last hour" : "Rain 1 h", fmt::format("{:.2f}", *s.precip1h)});
  if (s.pressureSeaLevel) out.push_back({"Pressure", fmt::format("{:.2f}", *s.pressureSeaLevel)});
  return out;
}

std::optional<double> StationCard::markerValue(const HvStation& s) {
  // Waves alone make a station marine, so one may have no water temperature; it then falls through
  // to the air temperature, which may be missing as well.
  if (marine(s) && s.waterTemperature) return s.waterTemperature;
  return s.temperature;
}

std::string StationCard::title(const HvStation& s) {
  const auto label = s.label(), shortId = s.shortId();
  // The short id is added in brackets only when it differs from the label, so a station known just
  // by its id is not named twice.
  return label == shortId ? label : label + " (" + shortId + ")";
}

std::string StationCard::eyebrow(const HvStation& s) {
  if (!s.ageSeconds) return "Weather station";
  return "Weather station · " + stormScanAge(double(*s.ageSeconds));
}

std::string StationCard::classicMeta(const HvStation& s) {
  std::string out = s.shortId();
  // Each separator is added together with the part it introduces, so a missing network or age
  // leaves no dangling dot.
  if (s.network && !s.network->empty()) out += " · " + *s.network;
  if (s.ageSeconds) out += " · " + stationAge(s.ageSeconds) + " old";
  return out;
}

Gtk::Widget* StationCard::build(const RefreshPalette* p) {
  // A palette means the refreshed look; null falls through to the classic one below.
  if (p) {
    std::vector<Gtk::Widget*> body;
    const auto readings = rows(station_, unitLabel_, speedUnit_, true);
    // The sheet says so when there are no readings, while the classic card simply leaves the block
    // out.
    if (readings.empty()) body.push_back(mapSheetNote(*p, "No readings in the latest observation."));
    else body.push_back(mapFactGrid(*p, readings));
    if (station_.raw && !station_.raw->empty()) {
      body.push_back(selectableText(*station_.raw, HvText::mono({.size = 13, .color = p->onSurfaceMuted}),
                                    "station-card/raw", "Raw observation"));
    }
    std::optional<std::string> subtitle;
    // An empty network name is treated like a missing one, so the sheet gets no blank subtitle.
    if (station_.network && !station_.network->empty()) subtitle = station_.network;
    auto* sheet = mapSheet(*p, {.eyebrow = eyebrow(station_),
                                .title = title(station_),
                                .subtitle = subtitle,
                                .onClose = close_,
                                .closeTooltip = "Close weather station",
                                .body = body,
                                .width = width_});
    tk::setKey(*sheet, "station-card");
    return sheet;
  }
  auto* col = tk::column(0);
  auto* head = tk::row(8);
  const auto value = markerValue(station_);
  // Without a value the marker is neutral grey. The colour is worked out from unit_, while
  // unitLabel_ is only text to print; the two must describe the same scale or the colour and the
  // reading disagree.
  auto* marker = classicMarker(10, value ? stationTempColor(value, unit_) : HvColors::neutral500(), marine(station_));
  marker->set_valign(Gtk::ALIGN_START);
  marker->set_margin_top(5);
  tk::setKey(*marker, marine(station_) ? "station-card/marker/square" : "station-card/marker/round");
  head->pack_start(*marker, false, false);
  auto* titles = tk::column(1);
  titles->pack_start(*classicText(station_.label(), classicSerif(15), 2), false, false);
  auto* meta = classicText(classicMeta(station_), HvText::mono({.size = 12}), 1);
  tk::setKey(*meta, "station-card/meta");
  titles->pack_start(*meta, false, false);
  head->pack_start(*titles, true, true);
  // Packed from the end, so the close glyph stays at the right edge while the titles take the
  // space between.
  head->pack_end(*classicCloseGlyph(close_, "Close weather station"), false, false);
  col->pack_start(*head, false, false);
  const auto readings = rows(station_, unitLabel_, speedUnit_, false);
  if (!readings.empty()) {
    auto* wrap = Gtk::make_managed<tk::Wrap>(16, 8);
    for (const auto& [label, v] : readings) {
      auto* cell = tk::column(1);
      auto ls = classicSans(10.5, 600, HvColors::neutral500());
      ls.letterSpacing = 0.7;
      // g_utf8_strup returns a new C string that the caller must free, so it goes through
      // adoptString and not straight into the text.
      cell->pack_start(*Gtk::make_managed<tk::Text>(tk::adoptString(g_utf8_strup(label.c_str(), -1)), ls), false, false);
      auto vs = classicSans(14, 500);
      // Digits of equal width.
      vs.tabular = true;
      cell->pack_start(*Gtk::make_managed<tk::Text>(v, vs), false, false);
      wrap->append(*cell);
    }
    wrap->set_margin_top(10);
    col->pack_start(*wrap, false, false);
  }
  // The same key and accessible name as in the refreshed look, so the raw text is found alike in
  // both.
  if (station_.raw && !station_.raw->empty()) {
    auto* raw = selectableText(*station_.raw, HvText::mono({.size = 12, .color = HvColors::neutral500()}),
                               "station-card/raw", "Raw observation");
    raw->set_margin_top(8);
    col->pack_start(*raw, false, false);
  }
  auto* box = classicCardBox(col, width_, ClassicShadow::lg, tk::Insets{13, 11, 9, 12});
  tk::setKey(*box, "station-card");
  return box;
}

}  // namespace hv
