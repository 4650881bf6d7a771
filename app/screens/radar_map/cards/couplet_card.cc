/*
 * Turns one rotation couplet into a sheet of strength, facts and explanations, with a button to
 * its storm cell when that can be opened. The static functions make text from a couplet without
 * touching a widget, and build() gathers their results into the sheet. A couplet may carry radar
 * measurements, server data or both; radar wins for the status line and the rotation figures,
 * while the server's motion, debris and alert tier are added either way. Later scans arrive
 * through setCouplet().
 */
#include "app/screens/radar_map/cards/couplet_card.h"

#include <fmt/format.h>

#include <cmath>

#include "app/data/settings/settings.h"
#include "app/models/icon_glyphs.h"
#include "app/models/storms/lsr_report.h"
#include "app/refresh/controls.h"
#include "app/screens/radar_map/cards/card_parts.h"
#include "app/screens/radar_map/couplet_layers.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr unsigned kOpenIcon = glyph::stormCell;

// A missing probability is put in words so that it can't be read as 0 %.
std::string percentOr(std::optional<double> v) { return v ? stormPercent(*v) : "Not given"; }

}  // namespace

CoupletCard::CoupletCard(HvCouplet couplet, HvUnitSystem units, std::function<void()> close,
                         std::function<void(std::int64_t)> openCell, std::optional<double> width)
    : couplet_(std::move(couplet)),
      units_(units),
      close_(std::move(close)),
      openCell_(std::move(openCell)),
      width_(width) {}

void CoupletCard::setCouplet(HvCouplet couplet, std::function<void(std::int64_t)> openCell) {
  // Compared before the members are overwritten below. A std::function can't be compared by
  // target, so only the presence of an opener counts: gaining or losing one rebuilds the card, as
  // does another cell id, while swapping one opener for another does not.
  const bool same = couplet.stormId == couplet_.stormId && bool(openCell) == bool(openCell_);
  couplet_ = std::move(couplet);
  openCell_ = std::move(openCell);
  if (!same) rebuild();
}

std::string CoupletCard::strengthWord(CoupletStrength s) {
  switch (s) {
    case CoupletStrength::strong: return "Strong";
    case CoupletStrength::moderate: return "Moderate";
    // Leaves the switch for the final return, so a value outside the enumerators also reads
    // "Weak".
    case CoupletStrength::weak: break;
  }
  return "Weak";
}

std::string CoupletCard::eyebrow(const HvCouplet& c) {
  return c.radar ? "Rotation couplet · " + c.radar->site : "Rotation couplet";
}

// Radar data settles the line even when server data is present. Among the server's fields an alert
// outranks the state text, so an alerted couplet with the state "tracking" reads "Alerting". An
// empty result makes build() leave the line out.
std::string CoupletCard::statusLine(const HvCouplet& c, HvUnitSystem units) {
  if (c.radar) return coupletTrendLabel(*c.radar, units);
  if (!c.server) return "";
  if (c.server->alerted) return "Alerting";
  if (c.server->state && !c.server->state->empty()) return upperFirst(*c.server->state);
  return "";
}

// Rows appear in the order they are pushed, and a value that is absent mostly means no row rather
// than a blank one. "Strength", "Storm cell", "Delta V" and "Gate to gate" are also the keys in
// tips(), so a label changed here has to change there.
MapFacts CoupletCard::facts(const HvCouplet& c, HvUnitSystem units, const HvTimeZone& zone, bool clock24) {
  MapFacts out{{"Strength", strengthWord(c.strength)}};
  if (c.cell) {
    out.push_back({"Storm cell", "Cell " + std::to_string(c.cell->stormId)});
    out.push_back({"Cell ProbTor", percentOr(c.cell->probTor)});
    out.push_back({"Cell ProbSevere", percentOr(c.cell->probSevere)});
  }
  if (const auto& r = c.radar) {
    out.push_back({"Max inbound", coupletSpeed(units, r->inbound)});
    out.push_back({"Max outbound", coupletSpeed(units, r->outbound)});
    out.push_back({"Delta V", coupletSpeed(units, r->deltaV())});
    out.push_back({"Gate to gate", coupletSpeed(units, r->gateToGate()) + " over " + coupletDistance(units, r->gateKm)});
    out.push_back({"Diameter", coupletDistance(units, r->diameterKm)});
    out.push_back({"Height", coupletHeights(*r, units)});
    out.push_back({"From " + r->site, coupletFromRadar(*r, units)});
    if (r->time) {
      const tk::TimePoint t = std::chrono::time_point_cast<tk::Duration>(*r->time);
      out.push_back({"Scan", hvClock(zone.timeOfDay(t), clock24)});
    }
  } else if (const auto& s = c.server) {
    if (s->vrotMs) {
      out.push_back({"Rotational speed", coupletSpeed(units, *s->vrotMs)});
      // The server gives rotational speed, which is half of Delta V: 25 m/s here means a Delta V
      // of 50 m/s.
      out.push_back({"Delta V", coupletSpeed(units, 2 * *s->vrotMs)});
    }
    if (s->diameterKm) out.push_back({"Diameter", coupletDistance(units, *s->diameterKm)});
    // The test asks whether the flag was given and the dereference asks what it says, so a given
    // false still makes a row, "Shallow".
    if (s->stacked) out.push_back({"Through depth", *s->stacked ? "Stacked" : "Shallow"});
    if (s->scanCount) out.push_back({"Tracked", fmt::format("{} scan{}", *s->scanCount, *s->scanCount == 1 ? "" : "s")});
  }
  // Stands outside the choice above, so these rows follow the radar's figures as well as the
  // server's.
  if (const auto& s = c.server) {
    if (s->speedKmh) {
      const bool metric = units == HvUnitSystem::metric;
      // For example 80 km/h divided by 1.609344 is 49.7, shown as "50 mph".
      const double v = metric ? *s->speedKmh : *s->speedKmh / 1.609344;
      std::string motion = stationCardinal(s->bearingDeg);
      // The separating space is added only after a direction, so without one the text starts with
      // the number.
      motion += (motion.empty() ? "" : " ") + wholeNumber(v) + (metric ? " km/h" : " mph");
      out.push_back({"Motion", motion});
    }
    // Absent and false are treated alike: neither adds a row, so the card never claims that debris
    // was ruled out.
    if (s->debrisConfirmed.value_or(false)) out.push_back({"Debris", "Seen"});
    if (s->tierName) out.push_back({"Alert tier", *s->tierName});
  }
  return out;
}

// The three maps differ only in their "Strength" text. They are function statics, built on the
// first call and kept for the rest of the run, so the returned reference stays valid.
const std::map<std::string, std::string>& CoupletCard::tips(CoupletStrength s) {
  static const std::string kDeltaV =
      "Delta V: the outbound speed minus the inbound speed across the couplet. Half of it is how fast the air is "
      "spinning.";
  static const std::string kGate =
      "Gate to gate: the biggest change in speed between two neighbouring radar beams at the same range, and how far "
      "apart they are there. A tornado shows as a large change over a short distance.";
  static const std::string kCell =
      "The ProbSevere storm cell this rotation sits in. A rotation is only shown inside a current cell, or within 3 km "
      "of one, because velocity alone does not make one.";
  auto make = [&](const char* strength) {
    return std::map<std::string, std::string>{
        {"Strength", strength}, {"Delta V", kDeltaV}, {"Gate to gate", kGate}, {"Storm cell", kCell}};
  };
  static const auto strong = make(
      "Tight, intense rotation of the kind the NWS tornado detection algorithm flags: a gate to gate change of 49 kt "
      "or more within 100 km of the radar.");
  static const auto moderate = make("A mesocyclone: a rotational speed of 29 kt or more across 10 km or less.");
  static const auto weak = make("Weak rotation: a rotational speed of 19 kt or more across 10 km or less.");
  return s == CoupletStrength::strong ? strong : s == CoupletStrength::moderate ? moderate : weak;
}

// The palette argument is left unnamed because it makes no difference here: the palette comes from
// the theme around the widget, whichever look is on.
Gtk::Widget* CoupletCard::build(const RefreshPalette*) {
  // One form in both looks.
  const RefreshPalette& p = RefreshTheme::of(*this);
  std::vector<Gtk::Widget*> body;
  auto* top = tk::row(10);
  // The strength is copied into the callback, so painting does not reach back into the card.
  auto* glyph = Gtk::make_managed<tk::Painted>(tk::Size{34, 34}, [s = couplet_.strength](cairo_t* cr, double w, double h) {
    CoupletGlyphPainter(s, false).paint(cr, w, h);
  });
  top->pack_start(*glyph, false, false);
  const auto status = statusLine(couplet_, units_);
  if (!status.empty()) {
    auto* t = Gtk::make_managed<tk::Text>(status, refreshSans(14, 500, 1.3, p.onSurfaceMuted),
                                          tk::TextOptions{.wrap = true, .shrink = true});
    t->set_valign(Gtk::ALIGN_CENTER);
    tk::setKey(*t, "couplet-card/status");
    top->pack_start(*t, true, true);
  }
  body.push_back(top);
  body.push_back(mapFactGrid(p, facts(couplet_, units_, HvTimeZone::local(), HvSettings::displayClock24), tips(couplet_.strength)));
  // Needs both a cell id and something to open it with; a couplet in a cell that can't be opened
  // still shows its facts, without the button.
  if (couplet_.stormId && openCell_) {
    const auto id = *couplet_.stormId;
    body.push_back(refreshButton(p, {.label = "Open cell " + std::to_string(id),
                                     .onPressed = [f = openCell_, id] { f(id); },
                                     .variant = RefreshButtonVariant::outline,
                                     .icon = kOpenIcon,
                                     .key = "couplet-card/open-cell"}));
  }
  auto* sheet = mapSheet(p, {.eyebrow = eyebrow(couplet_),
                             .title = strengthWord(couplet_.strength) + " rotation",
                             .onClose = close_,
                             .closeTooltip = "Close rotation couplet",
                             .body = body,
                             .width = width_});
  tk::setKey(*sheet, "couplet-card");
  return sheet;
}

}  // namespace hv
