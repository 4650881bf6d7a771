/*
 * Shows one alert, either in plain classic widgets or in the refreshed style, and supplies the
 * words for its grading chips and fact rows. A slot factory calls the builder, which takes the
 * selected alert from the console and wraps it, with callbacks back into the console, in a
 * vertical box. The box waits until it hangs in a window, reads which look applies there, and then
 * fills itself from the arguments it holds. A later theme change goes through the same build step,
 * which throws the old content away first.
 */
#include "app/screens/radar_map/console_list/alert_detail.h"

#include <gtkmm/scrolledwindow.h>

#include <map>

#include "app/models/alerts/alert_tone.h"
#include "app/models/alerts/list_clock.h"
#include "app/models/icon_glyphs.h"
#include "app/models/warning_text/cap_product.h"
#include "app/refresh/controls.h"
#include "app/refresh/screen_theme.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/alerts/alert_badges.h"
#include "app/widgets/alerts/alert_full.h"
#include "app/widgets/alerts/alert_product_detail.h"
#include "app/widgets/alerts/alert_row.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/wrap.h"

namespace hv {
namespace {

constexpr unsigned kCloseGlyph = glyph::close;

// An absent value and a word outside the map both give nullopt, so the caller leaves the chip out
// in either case. "Severe" is found in the severity words; "severe" is not.
std::optional<std::string> lookUp(const std::map<std::string, std::string>& words, const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  auto it = words.find(*v);
  if (it == words.end()) return std::nullopt;
  return it->second;
}

tk::TextStyle bodyStyle() { return HvText::body().withColor(HvColors::neutral300()).withLineHeight(1.55); }

// Draws the label in capitals but gives the semantics the label as written, so assistive tools get
// "What to do" and not "WHAT TO DO".
tk::Text* eyebrow(const std::string& label) {
  std::string up = label;
  // The cast matters because toupper is undefined for negative values, which a plain char can hold
  // for bytes above 127.
  for (auto& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
  auto style = HvText::sectionLabel().withColor(HvColors::neutral500());
  style.letterSpacing = 1.1;
  auto* t = Gtk::make_managed<tk::Text>(up, style);
  tk::setSemantics(*t, {.label = label, .role = tk::Role::heading});
  t->set_halign(Gtk::ALIGN_START);
  return t;
}

Gtk::Widget* chip(const std::string& text, Color ink, Color border) {
  auto* t = Gtk::make_managed<tk::Text>(text, HvText::rowMeta().withSize(12).withColor(ink));
  auto* s = Gtk::make_managed<tk::Surface>(t);
  s->setPadding({9, 3, 9, 3});
  s->setLook({.border = border, .borderWidth = 1, .corners = tk::Corners::stadium()}, false);
  return s;
}

// Takes the callback by value and moves it into the surface. The key matches the one on the
// refreshed look's close button, so the button is found by the same name in either look.
Gtk::Widget* closeButton(std::function<void()> close) {
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(kCloseGlyph, 18, HvColors::neutral200(), 36);
  auto* s = Gtk::make_managed<tk::Surface>(glyph);
  s->setLook({.border = HvColors::neutral700(), .borderWidth = 1, .corners = tk::Corners::all(8),
              .hoverTint = HvColors::text().withOpacity(0.05)},
             false);
  s->setFixedWidth(36), s->setFixedHeight(36);
  s->setOnTap(std::move(close));
  s->setTooltip("Close");
  tk::setSemantics(*s, {.key = "map-detail-close", .label = "Close", .role = tk::Role::button});
  return s;
}

}  // namespace

std::optional<std::string> severityChip(const std::optional<std::string>& v) {
  // Static, so the map is built on the first call and reused by later ones.
  static const std::map<std::string, std::string> words{{"Extreme", "Extraordinary threat to life"},
                                                        {"Severe", "Significant threat to life or property"},
                                                        {"Moderate", "Possible threat"},
                                                        {"Minor", "Minimal threat"},
                                                        {"Unknown", "Severity not stated"}};
  return lookUp(words, v);
}

std::optional<std::string> urgencyChip(const std::optional<std::string>& v) {
  static const std::map<std::string, std::string> words{{"Immediate", "Act now"},
                                                        {"Expected", "Act within the hour"},
                                                        {"Future", "Act soon"},
                                                        {"Past", "No longer urgent"},
                                                        {"Unknown", "Urgency not stated"}};
  return lookUp(words, v);
}

std::optional<std::string> certaintyChip(const std::optional<std::string>& v) {
  static const std::map<std::string, std::string> words{{"Observed", "Already happening"},
                                                        {"Likely", "Likely to happen"},
                                                        {"Possible", "Could happen"},
                                                        {"Unlikely", "Not expected"},
                                                        {"Unknown", "Likelihood not stated"}};
  return lookUp(words, v);
}

// Rows come out in drawing order: areas, issued, expires, office, then the product id if there is
// one. Empty area and office text reads "No data" rather than leaving a blank beside the label.
std::vector<DetailFact> alertDetailFacts(const HvAlert& a) {
  auto orNoData = [](const std::string& s) { return s.empty() ? std::string("No data") : s; };
  std::vector<DetailFact> out{{"Areas", orNoData(a.area)},
                              {"Issued", stampZ(a.issued)},
                              {"Expires", stampZ(a.end())},
                              {"Office", orNoData(a.office)}};
  // vtecKey wins when both ids are present. With neither, the row is left out altogether. The
  // trailing true marks the value as muted.
  if (a.vtecKey || a.capId) out.push_back({"Product id", orNoData(a.vtecKey ? *a.vtecKey : *a.capId), true});
  return out;
}

AlertDetail::AlertDetail(AlertDetailArgs args) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), args_(std::move(args)) {
  tk::setKey(*this, "map-alert-detail/" + std::to_string(args_.alert.id));
  followRefreshTheme(*this, themeWatch_, [this] {
    // An unparented GTK widget returns itself from get_toplevel, so the second test is what tells
    // a real window from a box not yet hung. Building before that would read the look from the
    // wrong place.
    if (!get_toplevel() || !get_toplevel()->get_is_toplevel()) return;
    // A repeat call in an unchanged classic look is dropped. In the refreshed look each call
    // builds again, because the widgets took their colours from the palette when they were made.
    const bool classic = RefreshTheme::classicOf(*this);
    // Built once where it hangs; again only when the look or palette changes.
    if (built_ && classic == classic_ && classic) return;
    // Must be set before build(), which picks the look from it.
    classic_ = classic;
    build();
  });
}

// Replaces the whole content. get_children returns its own list, so removing children inside the
// loop does not disturb the walk.
void AlertDetail::build() {
  for (auto* c : get_children()) remove(*c), tk::disposeLater(c);
  Gtk::Widget* content = classic_ ? classicLook() : refreshedLook();
  pack_start(*content, true, true);
  show_all();
  built_ = true;
}

// Stacks the sections in one column and returns it inside a scroller. Sections without data are
// skipped along with their headings, so the column closes up instead of showing gaps.
Gtk::Widget* AlertDetail::classicLook() {
  const HvAlert& a = args_.alert;
  auto* col = tk::column(0);
  col->set_margin_start(18), col->set_margin_end(18), col->set_margin_top(16);
  col->set_margin_bottom(args_.sheet ? 22 : 17);

  // Header: chips and title on the left, the close button on the right.
  auto* head = tk::row(11);
  auto* titles = tk::column(0);
  std::vector<Gtk::Widget*> chips;
  // The chip's words come from the severity alone, while its ink also weighs the significance. The
  // border is the same ink at 0.55 opacity.
  if (auto s = severityChip(a.severity)) {
    const Color ink(HvSignificance::inkFor(HvSignificance::of(a.severity, a.significance)));
    auto* c = chip(*s, ink, ink.withOpacity(0.55));
    tk::setKey(*c, "map-detail-grade/severity");
    chips.push_back(c);
  }
  if (auto s = urgencyChip(a.urgency)) chips.push_back(chip(*s, HvColors::neutral400(), HvColors::neutral800()));
  if (auto s = certaintyChip(a.certainty)) chips.push_back(chip(*s, HvColors::neutral400(), HvColors::neutral800()));
  // With no chip at all no wrap is added, so an ungraded alert starts with its title.
  if (!chips.empty()) {
    auto* wrap = Gtk::make_managed<tk::Wrap>(5, 5);
    for (auto* c : chips) wrap->append(*c);
    tk::setKey(*wrap, "map-detail-grades");
    titles->pack_start(*wrap, false, false);
  }
  auto* title = Gtk::make_managed<tk::Text>(
      a.event, HvText::rowTitle().withSize(args_.sheet ? 19 : 22).withWeight(500).withColor(HvColors::text()),
      tk::TextOptions{.wrap = true});
  tk::setSemantics(*title, {.key = "map-detail-title", .label = a.event, .role = tk::Role::heading});
  title->set_margin_top(6);
  titles->pack_start(*title, false, false);
  head->pack_start(*titles, true, true);
  auto* close = closeButton(args_.close);
  close->set_valign(Gtk::ALIGN_START);
  head->pack_start(*close, false, false);
  col->pack_start(*head, false, false);

  if (a.headline) {
    auto* h = Gtk::make_managed<tk::Text>(CapProduct::squash(*a.headline),
                                          HvText::rowArea().withColor(HvColors::neutral200()),
                                          tk::TextOptions{.wrap = true});
    h->set_margin_top(8);
    col->pack_start(*h, false, false);
  }

  auto* facts = tk::column(6);
  facts->set_margin_top(14);
  for (const auto& f : alertDetailFacts(a)) {
    auto* r = tk::row(0);
    auto* l = Gtk::make_managed<tk::Text>(f.label, HvText::rowMeta().withColor(HvColors::neutral500()));
    // A fixed label width of 88 lines the values up in one column, though each row is a separate
    // box.
    l->set_size_request(88, -1);
    r->pack_start(*l, false, false);
    auto vs = HvText::rowMeta().withColor(f.muted ? HvColors::neutral400() : HvColors::text());
    // Figures of equal width keep the stamps in the rows aligned with each other.
    vs.tabular = true;
    r->pack_start(*Gtk::make_managed<tk::Text>(f.value, vs, tk::TextOptions{.wrap = true}), true, true);
    tk::setKey(*r, "map-detail-fact/" + f.label);
    facts->pack_start(*r, false, false);
  }
  col->pack_start(*facts, false, false);

  // Tested after squashing, so an instruction that squashes to nothing shows no heading over an
  // empty body.
  if (a.instruction && !CapProduct::squash(*a.instruction).empty()) {
    auto* e = eyebrow("What to do");
    e->set_margin_top(14);
    col->pack_start(*e, false, false);
    auto* t = Gtk::make_managed<tk::Text>(CapProduct::squash(*a.instruction), bodyStyle(), tk::TextOptions{.wrap = true});
    t->set_margin_top(6);
    col->pack_start(*t, false, false);
  }

  const CapProduct& product = a.product();
  // Any one of the four parts opens the section. The triplet may still come back null, in which
  // case the narrative stands first.
  if (product.hazard || product.source || product.impact || product.narrative) {
    auto* e = eyebrow("Hazard detail");
    e->set_margin_top(14);
    col->pack_start(*e, false, false);
    auto* detail = tk::column(0);
    detail->set_margin_top(6);
    tk::setKey(*detail, "map-detail-hazard");
    Gtk::Widget* triplet = hazardTriplet(a, 62);
    if (triplet) detail->pack_start(*triplet, false, false);
    if (product.narrative) {
      auto* n = Gtk::make_managed<tk::Text>(*product.narrative, bodyStyle(), tk::TextOptions{.wrap = true});
      // The gap belongs between the triplet and the narrative; without a triplet the column's own
      // top margin is enough.
      if (triplet) n->set_margin_top(11);
      tk::setKey(*n, "map-detail-narrative");
      detail->pack_start(*n, false, false);
    }
    col->pack_start(*detail, false, false);
  }

  auto* raw = Gtk::make_managed<RawProductText>(product.raw);
  raw->set_margin_top(14);
  col->pack_start(*raw, false, false);

  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // No sideways scrolling, so the column is held to the available width and long text wraps
  // instead of running off.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(*col);
  return scroller;
}

// Takes the clock once and passes the same moment to the badge, the search for other active alerts
// and the full view, so they agree on what has expired. The sheet form returns early; the rest
// builds the wide panel.
Gtk::Widget* AlertDetail::refreshedLook() {
  const RefreshPalette& p = RefreshTheme::of(*this);
  const HvAlert& a = args_.alert;
  const tk::TimePoint now = mapAlertNow();
  std::vector<HvAlert> also = alertsAlsoActive(a, args_.others, now);
  if (args_.sheet) {
    auto open = args_.openOther;
    // The list of other alerts is a local that is gone by the time the button is pressed, so the
    // callback holds copies of it, the palette and the alert.
    auto full = [this, p, a, also, open] {
      pushAlertFullPage(*this, p, a, also, open, nullptr, args_.clock, args_.basemap);
    };
    auto* sheet = Gtk::make_managed<AlertsDetailSheet>(
        p, AlertsDetailSheetArgs{.alert = a, .now = now, .onClose = args_.close, .onFullAlert = full,
                                 .alsoActive = also, .openAlso = args_.openOther, .clock = args_.clock});
    return sheet;
  }
  auto* col = tk::column(0);
  auto* head = tk::row(14);
  head->set_margin_start(20), head->set_margin_end(12), head->set_margin_top(18);
  auto* badge = alertsBadge(p, a, 44, a.expiredAt(now));
  badge->set_valign(Gtk::ALIGN_START);
  tk::setKey(*badge, a.expiredAt(now) ? "map-detail-badge/muted" : "map-detail-badge");
  head->pack_start(*badge, false, false);
  auto* titles = tk::column(2);
  auto* event = Gtk::make_managed<tk::Text>(a.event, refreshSerif(22, 600, 1.2, p.onSurface), tk::TextOptions{.wrap = true});
  tk::setSemantics(*event, {.key = "map-detail-title", .label = a.event, .role = tk::Role::heading});
  titles->pack_start(*event, false, false);
  titles->pack_start(*alertText(a.area, 14, 400, p.onSurfaceMuted, 2), false, false);
  head->pack_start(*titles, true, true);
  auto* close = refreshIconButton(p, {.icon = kCloseGlyph, .tooltip = "Close alert details", .onPressed = args_.close,
                                      .diameter = 48, .iconSize = 20, .key = "map-detail-close"});
  close->set_valign(Gtk::ALIGN_START);
  head->pack_start(*close, false, false);
  col->pack_start(*head, false, false);
  // The area map is passed as the address of a member of this box, not of anything in the column,
  // so it outlives the column when build() replaces it.
  auto* full = alertsFullAlert(p, {.alert = a, .now = now, .alsoActive = also, .openAlso = args_.openOther,
                                   .outer = {20, 12, 20, 24}, .bigHead = false, .keyPrefix = "map-full/",
                                   .clock = args_.clock, .basemap = args_.basemap, .areaMap = &areaMap_});
  col->pack_start(*full, true, true);
  auto* panel = Gtk::make_managed<tk::Surface>(col);
  panel->setLook({.fill = p.card, .corners = tk::Corners::all(28)}, false);
  // Clipping keeps the content from drawing over the rounded corners of the panel.
  panel->setClipChild(true);
  return Gtk::make_managed<RefreshScreenTheme>(*panel);
}

// Returns null when nothing is selected, so the caller has to cope with an empty slot. The
// callbacks hold a plain pointer to the console, which must therefore outlive the widget. A close
// callback from the host replaces the default of clearing the selection.
Gtk::Widget* buildAlertDetail(const MapSlotArgs& a, std::shared_ptr<Basemap> basemap) {
  const auto& selected = a.console.selectedAlert();
  if (!selected) return nullptr;
  RadarConsole* console = &a.console;
  return Gtk::make_managed<AlertDetail>(AlertDetailArgs{
      .alert = *selected,
      .close = a.close ? a.close : [console] { console->clearSelection(); },
      .sheet = a.compact,
      .others = console->ranked(),
      .openOther = [console](const HvAlert& other) { console->openAlert(other); },
      .basemap = std::move(basemap)});
}

// The factory keeps its own share of the basemap and hands a copy to each detail it builds, so it
// can be called again and again.
MapSlots::Factory alertDetailSlot(std::shared_ptr<Basemap> basemap) {
  return [basemap = std::move(basemap)](const MapSlotArgs& a) { return buildAlertDetail(a, basemap); };
}

}  // namespace hv
