/*
 * Lays out one spotter report as a card in either look and opens its web pages in the browser.
 * build() works out the age reference, feedback headline and trimmed remarks once, then takes the
 * refreshed branch when given a palette and the classic one otherwise. The static helpers turn
 * report fields into text without needing a card. Both link buttons go through openOnPublicSite,
 * which checks the address before the browser gets it.
 */
#include "app/screens/radar_map/cards/spotter_report_card.h"

#include <fmt/format.h>

#include "app/data/api/api.h"
#include "app/data/endpoints/website.h"
#include "app/models/geo.h"
#include "app/models/icon_glyphs.h"
#include "app/models/storms/lsr_report.h"
#include "app/refresh/controls.h"
#include "app/screens/radar_map/cards/card_parts.h"
#include "app/theme/text.h"
#include "app/widgets/map/map_sheet.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/wrap.h"
#include "toolkit/runtime/handles.h"

namespace hv {

namespace {

constexpr unsigned kCheckIcon = glyph::check, kWarningIcon = glyph::warning, kPhotoIcon = glyph::image;

// Sets the top byte so the colour is fully opaque: 0x112233 becomes 0xFF112233.
tk::Color bandColour(SpotterBand b) { return tk::Color(0xFF000000u | spotterBandColour(b)); }

}  // namespace

std::optional<std::string> vetHeadline(const HvVetSummary& v) { return v.headline(); }

std::string spotterReportUrl(const std::string& ref) { return hvReportPage(ref); }

std::string spotterProfileUrl(const std::string& handle) { return hvPublicProfileUrl(handle); }

// Returns false without opening anything unless the address parses, uses https and names exactly
// the website's host.
bool openOnPublicSite(const std::string& url) {
  // The error argument is null because only success matters here; a failed parse gives a null
  // pointer.
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  // The getters return strings owned by the parsed address, and the host may be null. Both are
  // copied before the unref below frees them.
  const std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  // The whole host is compared, so a subdomain does not pass. An empty host is refused separately,
  // so it cannot match an empty configured one.
  if (scheme != "https" || host.empty() || host != hvWebsiteHost()) return false;
  return hvOpenInBrowser(url);
}

// The clock is kept by reference and must outlive the card.
SpotterReportCard::SpotterReportCard(HvSpotterReport report, std::function<void()> close, std::optional<double> width,
                                     tk::Clock& clock, bool metric)
    : report_(std::move(report)), close_(std::move(close)), width_(width), clock_(clock), metric_(metric) {}

std::string SpotterReportCard::headline(const HvSpotterReport& r) {
  // The suffix is for tornadoes alone, and an unknown ground state counts as not on the ground.
  return r.headline() + (r.eventType == "tornado" && r.onGround.value_or(false) ? ", on the ground" : "");
}

// Prefers the callsign, then the handle, and treats empty strings as missing. A report with handle
// "sky" and relay organisation "County Net" reads "County Net relaying @sky".
std::string SpotterReportCard::handleLine(const HvSpotterReport& r) {
  std::string who = r.observerCallsign && !r.observerCallsign->empty() ? *r.observerCallsign
                    : r.observerHandle && !r.observerHandle->empty()   ? "@" + *r.observerHandle
                                                                       : "Unattributed";
  if (r.relayOrgName && !r.relayOrgName->empty()) return *r.relayOrgName + " relaying " + who;
  return who;
}

// Needs both distance and bearing; a report lacking either has no line, however close it is. At
// 0.2 km or less the direction is dropped, while 0.3 km is written out with its compass point.
std::optional<std::string> SpotterReportCard::rangeLine(const HvSpotterReport& r, bool metric) {
  if (!r.distanceKm || !r.bearingDeg) return std::nullopt;
  if (*r.distanceKm <= 0.2) return "At the spotter";
  return mapDistance(metric, *r.distanceKm) + " " + std::string(compassPoint(*r.bearingDeg)) + " of the spotter";
}

Gtk::Widget* SpotterReportCard::build(const RefreshPalette* p) {
  const auto now = clock_.now();
  const auto vet = vetHeadline(report_.vetSummary);
  const bool isFlagged = flagged(report_);
  // Trimming makes remarks of blanks alone count as none, so neither look shows an empty
  // paragraph.
  const auto remarks = report_.remarks ? trimmed(*report_.remarks) : "";
  if (p) {
    std::vector<Gtk::Widget*> body;
    auto* chips = Gtk::make_managed<tk::Wrap>(6, 6);
    // Tracks whether the wrap received a chip; without one it is left out of the body.
    bool anyChip = false;
    if (vet) {
      auto* chip = refreshStatusChip(*p, *vet, isFlagged ? RefreshStatusTone::tonal : RefreshStatusTone::filled,
                                     isFlagged ? kWarningIcon : kCheckIcon);
      tk::setKey(*chip, "spotter-card-feedback");
      chips->append(*chip), anyChip = true;
    }
    // A missing count and a count of zero both give no chip.
    if (report_.photoCount && *report_.photoCount > 0) {
      const auto n = *report_.photoCount;
      auto* chip = refreshStatusChip(*p, n == 1 ? "1 photo" : fmt::format("{} photos", n), RefreshStatusTone::tonal,
                                     kPhotoIcon);
      tk::setKey(*chip, "spotter-card/photos");
      chips->append(*chip), anyChip = true;
    }
    if (anyChip) body.push_back(chips);
    auto* conf = tk::row(8);
    auto* dot = classicMarker(10, bandColour(report_.band()), false);
    dot->set_valign(Gtk::ALIGN_CENTER);
    conf->pack_start(*dot, false, false);
    conf->pack_start(*Gtk::make_managed<tk::Text>(report_.confidence(), refreshSans(14, 400, 1.35, p->onSurface),
                                                  tk::TextOptions{.wrap = true, .shrink = true}),
                     true, true);
    body.push_back(conf);
    if (!remarks.empty()) {
      body.push_back(Gtk::make_managed<tk::Text>(remarks, refreshSans(14, 400, 1.45, p->onSurface),
                                                 tk::TextOptions{.wrap = true, .shrink = true}));
    }
    for (const auto& rem : report_.forecasterRemarks) {
      auto* col = tk::column(2);
      col->pack_start(*Gtk::make_managed<tk::Text>(rem.authorLabel, refreshSans(12, 600, 1.3, p->onSurfaceMuted),
                                                   tk::TextOptions{.wrap = true, .shrink = true}),
                      false, false);
      col->pack_start(*Gtk::make_managed<tk::Text>(rem.body, refreshSans(14, 400, 1.4, p->onSurface),
                                                   tk::TextOptions{.wrap = true, .shrink = true}),
                      false, false);
      auto* box = Gtk::make_managed<tk::Surface>(col);
      box->setLook({.fill = p->card, .border = p->outlineVariant, .borderWidth = 1, .corners = tk::Corners::all(14)});
      box->setPadding(tk::Insets::symmetric(12, 10));
      // Author and text are joined into one label, so the remark is announced as a whole.
      tk::setSemantics(*box, {.key = "spotter-card-remark-" + std::to_string(rem.id),
                              .label = rem.authorLabel + "\n" + rem.body});
      body.push_back(box);
    }
    std::vector<Gtk::Widget*> buttons{refreshButton(*p, {.label = "Open report",
                                                        .onPressed = [ref = report_.ref] { openOnPublicSite(spotterReportUrl(ref)); },
                                                        .expand = true,
                                                        .semanticsLabel = "Open report in your browser",
                                                        .key = "spotter-card/open-report"})};
    // The profile page is addressed by handle, so a report with only a callsign gets no second
    // button.
    if (report_.observerHandle && !report_.observerHandle->empty()) {
      const auto handle = *report_.observerHandle;
      buttons.push_back(refreshButton(*p, {.label = "Spotter's profile",
                                           .onPressed = [handle] { openOnPublicSite(spotterProfileUrl(handle)); },
                                           .variant = RefreshButtonVariant::secondary,
                                           .expand = true,
                                           .semanticsLabel = "Open @" + handle + "'s profile in your browser",
                                           .key = "spotter-card/profile"}));
    }
    body.push_back(Gtk::make_managed<MapButtonRow>(buttons));
    std::string subtitle = handleLine(report_);
    // The range joins the observer on one line, and the separator is added only when there is a
    // range.
    if (auto range = rangeLine(report_, metric_)) subtitle += " · " + *range;
    auto* sheet = mapSheet(*p, {.eyebrow = "Unofficial spotter report · " + report_.age(now),
                                .title = headline(report_),
                                .subtitle = subtitle,
                                .onClose = close_,
                                .closeTooltip = "Close spotter report",
                                .body = body,
                                .width = width_});
    tk::setKey(*sheet, "spotter-card");
    return sheet;
  }
  const tk::Color band = bandColour(report_.band());
  // Painting happens after build() returns, so the drawing function holds its own copies of the
  // colour and the glyph text.
  auto* glyph = Gtk::make_managed<tk::Painted>(tk::Size{20, 20}, [band, g = std::string(report_.glyph())](cairo_t* cr, double w, double h) {
    tk::strokeRounded(cr, 0, 0, w, h, tk::Corners::stadium(), 1.6, band);
    auto ctx = pango_cairo_create_context(cr);
    auto layout = tk::makeTextLayout(ctx, g, classicSans(14, 700, band));
    // The layout keeps its own reference to the context, so this one can be released before
    // drawing.
    g_object_unref(ctx);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout.get(), &tw, &th);
    // Centres the glyph by its measured size: in the 20 pixel square, a glyph 8 wide and 16 high
    // starts at 6, 2.
    cairo_move_to(cr, (w - tw) / 2, (h - th) / 2);
    pango_cairo_show_layout(cr, layout.get());
  });
  auto* col = tk::column(2);
  col->pack_start(*Gtk::make_managed<tk::Text>("UNOFFICIAL SPOTTER REPORT", HvText::sectionLabel()), false, false);
  col->pack_start(*classicText(headline(report_), classicSerif(14)), false, false);
  // This look takes its wording from the report's who() and range(), not from handleLine and
  // rangeLine, so a change to those helpers or to the metric flag does not reach it.
  auto* who = classicText(report_.who() + " · " + report_.age(now), classicSans(12.5, 400, HvColors::neutral400()));
  tk::setKey(*who, "spotter-card/who");
  col->pack_start(*who, false, false);
  if (auto range = report_.range()) col->pack_start(*classicText(*range, classicSans(12.5, 400, HvColors::neutral400())), false, false);
  // Non-empty trimmed remarks prove that the optional is set, so it can be dereferenced here.
  if (!remarks.empty()) col->pack_start(*classicText(*report_.remarks, classicSans(12.5, 400, HvColors::neutral500()), 4), false, false);
  col->pack_start(*classicText(report_.confidence(), classicSans(12.5, 500, band)), false, false);
  if (vet) {
    // The flag picks both ink and icon here, where the refreshed look picks the chip's tone and
    // icon.
    const tk::Color ink = isFlagged ? HvColors::accent300() : HvColors::okBright();
    auto* line = tk::row(6);
    line->pack_start(*Gtk::make_managed<tk::IconGlyph>(isFlagged ? kWarningIcon : kCheckIcon, 12, ink), false, false);
    line->pack_start(*classicText(*vet, classicSans(12.5, 500, ink)), true, true);
    // Feedback and remark lines carry the same keys as in the refreshed look, so a lookup by key
    // works in both.
    tk::setKey(*line, "spotter-card-feedback");
    col->pack_start(*line, false, false);
  }
  for (const auto& rem : report_.forecasterRemarks) {
    auto* line = tk::row(0);
    line->pack_start(*Gtk::make_managed<tk::Text>(rem.authorLabel + ": ", classicSans(12.5, 600)), false, false);
    line->pack_start(*classicText(rem.body, classicSans(12.5), 4), true, true);
    tk::setKey(*line, "spotter-card-remark-" + std::to_string(rem.id));
    col->pack_start(*line, false, false);
  }
  return classicReportBox(glyph, col, close_, "Close spotter report", width_, "spotter-card");
}

}  // namespace hv
