/*
 * Shows one local storm report in either of two looks: a sheet with a fact grid when build() is
 * handed a palette, the classic report box when it is not. The static functions make the sheet's
 * texts from a report and an explicit time, clock format and zone, so they can be used without a
 * card. Both looks read the same stored report and take the current time once per build.
 */
#include "app/screens/radar_map/cards/lsr_card.h"

#include "app/data/settings/settings.h"
#include "app/refresh/controls.h"
#include "app/screens/radar_map/cards/card_parts.h"
#include "app/screens/radar_map/marker_layers.h"
#include "app/theme/text.h"
#include "toolkit/kit/semantics.h"

namespace hv {

LsrCard::LsrCard(HvLsrReport report, std::function<void()> close, std::optional<double> width, tk::Clock& clock,
                 std::optional<bool> clock24, HvTimeZone zone)
    : report_(std::move(report)),
      close_(std::move(close)),
      width_(width),
      clock_(clock),
      clock24_(clock24.value_or(HvSettings::displayClock24)),
      zone_(std::move(zone)) {}

std::string LsrCard::eyebrow(const HvLsrReport& r) {
  return r.office.empty() ? "NWS local storm report" : "NWS local storm report · " + r.office;
}

// Tells how the magnitude was obtained, never the figure. A trace counts even without a number:
// measured, it gives "Trace, Measured", while a plain measured number gives "Measured". With
// neither, the result is empty and facts() drops the row.
std::optional<std::string> LsrCard::magnitude(const HvLsrReport& r) {
  if (!r.magnitudeTrace && !r.magnitude) return std::nullopt;
  const char* method = r.magnitudeMethod == LsrMethod::measured    ? "Measured"
                       : r.magnitudeMethod == LsrMethod::estimated ? "Estimated"
                                                                   : "Method not stated";
  return r.magnitudeTrace ? std::string("Trace, ") + method : std::string(method);
}

// Event time and source are always present, the source falling back to "Not stated" when missing
// or empty. The other two rows depend on the report.
MapFacts LsrCard::facts(const HvLsrReport& r, tk::TimePoint now, bool clock24, const HvTimeZone& zone) {
  MapFacts out{{"Event time", r.localWhen(now, clock24, zone)},
               {"Source", r.source && !r.source->empty() ? *r.source : "Not stated"}};
  if (!r.office.empty()) out.push_back({"Issued by", "National Weather Service"});
  if (auto m = magnitude(r)) out.push_back({"Magnitude", *m});
  return out;
}

Gtk::Widget* LsrCard::build(const RefreshPalette* p) {
  const auto now = clock_.now();
  if (p) {
    std::vector<Gtk::Widget*> body{mapFactGrid(*p, facts(report_, now, clock24_, zone_))};
    // Trimmed before the test, so remarks made only of blanks add no empty paragraph to the sheet.
    const auto remarks = report_.remarks ? trimmed(*report_.remarks) : "";
    if (!remarks.empty()) {
      auto* t = Gtk::make_managed<tk::Text>(remarks, refreshSans(14, 400, 1.45, p->onSurface),
                                            tk::TextOptions{.wrap = true, .shrink = true});
      tk::setKey(*t, "lsr-card/remarks");
      body.push_back(t);
    }
    auto* sheet = mapSheet(*p, {.eyebrow = eyebrow(report_),
                                .title = report_.headline(),
                                .subtitle = report_.place(),
                                .onClose = close_,
                                .closeTooltip = "Close storm report",
                                .body = body,
                                .width = width_});
    tk::setKey(*sheet, "lsr-card");
    return sheet;
  }
  // No palette means the classic look, which puts the facts into lines of text instead of a grid.
  auto* circle = classicGlyphDisc(20, cardColor(lsrCategoryColor(report_.category)), lsrCategoryGlyph(report_.category),
                                  11, tk::Color(kLsrGlyphInk));
  tk::setKey(*circle, "lsr-card/glyph");
  auto* col = tk::column(2);
  col->pack_start(*Gtk::make_managed<tk::Text>("NWS LOCAL STORM REPORT", HvText::sectionLabel()), false, false);
  col->pack_start(*classicText(report_.headline(), classicSerif(14)), false, false);
  col->pack_start(*classicText(report_.place(), classicSans(13)), false, false);
  auto* when = classicText(report_.provenance() + " · " + report_.localWhen(now, clock24_, zone_),
                           classicSans(12.5, 400, HvColors::neutral400()));
  tk::setKey(*when, "lsr-card/when");
  col->pack_start(*when, false, false);
  if (report_.remarks && !report_.remarks->empty()) {
    // Cut to four lines with an ellipsis to keep the box small; the sheet above sets no such
    // limit.
    auto* t = classicText(*report_.remarks, classicSans(12.5, 400, HvColors::neutral500()), 4);
    tk::setKey(*t, "lsr-card/remarks");
    col->pack_start(*t, false, false);
  }
  // `close_` is passed as a copy, not moved, because build() can run again and needs it then.
  return classicReportBox(circle, col, close_, "Close storm report", width_, "lsr-card");
}

}  // namespace hv
