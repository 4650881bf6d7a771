/*
 * Builds widgets for one place from plain values: the current readings, an alert row, a map card
 * and a width-capped column. The builders keep no state, so a new reading or a later hour shows
 * only when the caller builds the block again. The map card also returns its preview, so that the
 * owner can reach it after the card is packed.
 */
#include "app/screens/locations/refresh_place_blocks.h"

#include <gtkmm/overlay.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/data/settings/settings.h"
#include "app/models/alerts/alert.h"
#include "app/models/local_time.h"
#include "app/models/place_view/place_view.h"
#include "app/refresh/controls.h"
#include "app/refresh/settings_kit.h"
#include "app/theme/text.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"

namespace hv {

namespace {

// Without a key the text gets no semantics here; a figure's two texts rely on this, as their box
// carries one label for both.
tk::Text* blockText(const std::string& s, tk::TextStyle style, tk::TextOptions o = {}, std::string key = {}) {
  auto* t = Gtk::make_managed<tk::Text>(s, std::move(style), o);
  t->set_halign(Gtk::ALIGN_START);
  if (!key.empty()) tk::setSemantics(*t, {.key = std::move(key), .label = s});
  return t;
}

// Rounds to the nearest whole number, halves away from zero: 12.5 gives "13" and -0.4 gives "0".
std::string wholeText(double v) { return fmt::format("{}", std::lround(v)); }

}  // namespace

// c.station must be present, as it is read without a test; refreshPlaceNow checks it first.
// Without an observation time the line ends after the distance.
std::string placeStationLine(const HvConditions& c, tk::TimePoint now) {
  std::string line = c.station->label() + " · " + place_view::stationMiles(double(c.station->distanceM));
  if (c.observedAt) line += " · " + place_view::ageLine(double(std::chrono::duration_cast<std::chrono::seconds>(now - *c.observedAt).count()));
  return line;
}

Gtk::Widget* refreshPlaceNow(const RefreshPalette& p, const HvConditions& c, tk::TimePoint now) {
  auto* col = tk::column(8);
  tk::setKey(*col, "place-now");
  col->pack_start(*settingsSectionLabel(p, "Now", 0), false, false);
  if (c.sky) col->pack_start(*blockText(*c.sky, refreshSans(15, 400, 1.3, p.onSurfaceMuted), {.wrap = true}), false, false);
  // Only readings that are present are added, so later figures move up into the place of a missing
  // one. The order here is the order on screen, left to right and then down.
  std::vector<std::pair<std::string, std::string>> figures;
  if (const auto t = c.temperatureLong()) figures.emplace_back(*t, "Temperature");
  if (auto f = c.feelsLikeShort()) {
    // The caption already says what the figure is, so the six characters of the prefix go: "Feels
    // 72°" becomes "72°". A text without the prefix stays whole.
    if (f->rfind("Feels ", 0) == 0) f->erase(0, 6);
    figures.emplace_back(*f, "Feels like");
  }
  if (c.relativeHumidity) figures.emplace_back(wholeText(*c.relativeHumidity) + "%", "Humidity");
  if (const auto d = c.dewpointShort()) figures.emplace_back(*d, "Dew point");
  if (c.windSpeed) {
    std::string value = (c.windDirectionCardinal ? *c.windDirectionCardinal + " " : "") + wholeText(*c.windSpeed);
    std::string caption = "Wind";
    if (const auto u = c.unitLabels.find("wind_speed"); u != c.unitLabels.end()) caption += " (" + u->second + ")";
    // A gust is told only when it exceeds the speed. Direction NW, speed 12, gust 20 and the label
    // mph give the value "NW 12" and the caption "Wind (mph), gusts 20".
    if (c.windGust && *c.windGust > *c.windSpeed) caption += ", gusts " + wholeText(*c.windGust);
    figures.emplace_back(value, caption);
  }
  if (c.pressure) {
    const auto u = c.unitLabels.find("pressure");
    const std::string unit = u != c.unitLabels.end() ? u->second : "";
    figures.emplace_back(place_view::pressureText(*c.pressure, unit), unit.empty() ? "Pressure" : "Pressure (" + unit + ")");
  }
  auto* grid = tk::column(20);
  for (std::size_t i = 0; i < figures.size(); i += 2) {
    auto* pair = tk::row(16);
    pair->set_homogeneous(true);
    for (std::size_t j = i; j < std::min(i + 2, figures.size()); ++j) {
      // Half the width each, however long the figure: it is cut rather than widening the pane.
      auto* f = tk::column(3);
      f->pack_start(*blockText(figures[j].first, refreshSerif(26, 600, 1.15, p.onSurface), {.ellipsize = true, .shrink = true}), false, false);
      f->pack_start(*blockText(figures[j].second, refreshSans(13, 400, 1.35, p.onSurfaceMuted), {.wrap = true}), false, false);
      // The key counts the figures present, not their kinds: with no temperature, place-now-0 is
      // the next reading that is there.
      tk::setSemantics(*f, {.key = "place-now-" + std::to_string(j), .label = figures[j].first + ", " + figures[j].second});
      pair->pack_start(*f, true, true);
    }
    // An odd count leaves one figure in the last row, and a homogeneous row would give it the full
    // width; the empty filler takes the other half. With 5 figures the row at i = 4 gets it, since
    // 4 + 1 >= 5.
    if (i + 1 >= figures.size()) pair->pack_start(*Gtk::make_managed<tk::Painted>(), true, true);
    grid->pack_start(*pair, false, false);
  }
  col->pack_start(*grid, false, false);
  if (c.station) {
    const std::string line = placeStationLine(c, now) + (c.staleAt(now) ? ". More than an hour old" : "");
    auto* note = refreshNote(p, line);
    tk::setSemantics(*note, {.key = "place-now-station", .label = line});
    col->pack_start(*note, false, false);
  }
  return col;
}

Gtk::Widget* refreshPlaceAlertRow(const RefreshPalette& p, const ScopedAlert& a, const std::string& index) {
  const Color colour(HvSignificance::of(a.alert.severity, a.alert.significance));
  const bool warning = a.alert.significance && *a.alert.significance == "W";
  auto* r = tk::row(14);
  r->pack_start(*settingsAlertDisc(p, colour, warning, 40), false, false);
  auto* words = tk::column(2);
  words->set_valign(Gtk::ALIGN_CENTER);
  words->pack_start(*blockText(a.alert.event, refreshSans(16, 600, 1.3, p.onSurface), {.maxLines = 2, .ellipsize = true, .wrap = true},
                          "place-alert-" + index),
                    false, false);
  // Until when, in this device's clock.
  const auto end = a.alert.end();
  // Empty without an end time; then neither the second line nor the label mentions one.
  const std::string until = end ? hvClock(HvTimeZone::local().timeOfDay(*end)) : "";
  if (end) words->pack_start(*blockText("Until " + until, refreshSans(14, 400, 1.3, p.onSurfaceMuted), {}, "place-alert-until-" + index), false, false);
  r->pack_start(*words, true, true);
  auto* box = Gtk::make_managed<tk::Surface>(r);
  box->setPadding(tk::Insets::symmetric(14, 12));
  box->setLook({.fill = p.card, .corners = tk::Corners::all(20)});
  box->setMinSize(0, 68);
  tk::setSemantics(*box, {.label = a.alert.event + (end ? ", until " + until : ""), .role = tk::Role::group});
  return box;
}

RefreshPlaceMapCard refreshPlaceMapCard(const RefreshPalette& p, RefreshPlaceMapCardArgs a) {
  // Copied before a.place is moved into the preview, because the button's label needs it later.
  const std::string name = a.place.name;
  auto* open = refreshButton(p, {.label = "Open on map", .onPressed = std::move(a.onOpen), .key = "place-open-on-map"});
  // The chip in the bottom left corner stops short of the button in the bottom right one.
  int openMinimum = 0, openNatural = 0;
  open->show_all();  // a hidden widget measures nothing
  // Measured before the margins are set, since GTK counts margins in a preferred width and the end
  // margin of 12 is added by hand below. A natural width of 130 keeps 130 + 12 + 8 = 150 free of
  // the chip, 8 being the gap.
  open->get_preferred_width(openMinimum, openNatural);
  auto* preview = Gtk::make_managed<LocationMapPreview>(LocationMapPreviewArgs{.place = std::move(a.place),
                                                                               .height = 200,
                                                                               .radar = std::move(a.radar),
                                                                               .label = std::move(a.caption),
                                                                               .basemap = std::move(a.basemap),
                                                                               .corners = 24,
                                                                               .chipEndRoom = openNatural + 12.0 + 8});
  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  overlay->add(*preview);
  tk::setSemantics(*open, {.key = "place-open-on-map", .label = "Open " + name + " on the map", .role = tk::Role::button});
  open->set_halign(Gtk::ALIGN_END);
  open->set_valign(Gtk::ALIGN_END);
  open->set_margin_end(12);
  open->set_margin_bottom(12);
  overlay->add_overlay(*open);
  tk::setKey(*overlay, "place-map-card");
  return {overlay, preview};
}

Gtk::Widget* refreshPlaceColumn(Gtk::Widget* content) {
  auto* limit = Gtk::make_managed<tk::Surface>(content);
  limit->setMaxChildWidth(640);
  limit->set_valign(Gtk::ALIGN_START);
  return limit;
}

}  // namespace hv
