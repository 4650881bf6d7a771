/*
 * Shows one storm cell and rebuilds its whole content whenever the cell, its loaded history or the
 * theme changes. StormCard keeps the cell and a history loader; rebuild throws away the shown
 * content and makes it anew in the look in force. Both looks share rowsBlock, which turns the cell
 * into four probability rows and lets probRow choose a bar or, once history is there, a histogram.
 * Nothing is built until the card has a parent, because the look is taken from the widgets above
 * it.
 */
#include "app/screens/radar_map/cards/storm_card.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include <gtkmm/viewport.h>


#include "app/data/settings/settings.h"
#include "app/refresh/controls.h"
#include "app/screens/radar_map/cards/card_parts.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/map/map_sheet.h"
#include "toolkit/kit/contrast.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/fitted_scroll.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/wrap.h"

namespace hv {

namespace {

// Shared by the column scaling, the painter and the height the histogram widget asks for, so the
// tallest column just fits its widget.
constexpr double kHistogramHeight = 20;

tk::Color classicTrack() { return HvColors::neutral700().withOpacity(0.55); }
tk::Color classicShared() { return HvColors::neutral300(); }

}  // namespace

std::string probText(std::optional<double> value, bool classic) {
  if (!value) return classic ? "–" : "None";
  return stormPercent(*value);
}

double histogramColumnHeight(double value, double maximum) {
  // With a maximum of 70, a value of 35 gives 10 px and anything from 70 up gives 20. A value of 0
  // still gives 1.5 px, so a measured zero remains visible. The maximum must be above zero, as it
  // is the divisor.
  return std::clamp(value / maximum * kHistogramHeight, 1.5, kHistogramHeight);
}

void paintProbBar(cairo_t* cr, double w, double h, std::optional<double> value, double maximum, tk::Color fill,
                  tk::Color track) {
  tk::fillRounded(cr, 0, 0, w, h, tk::Corners::all(h / 2), track);
  // A missing value leaves the bare track, and so does a zero below; the text beside the bar tells
  // the two apart.
  if (!value) return;
  // The share is held between 0 and 1 so the fill cannot run past the track: 35 of 70 in a bar 60
  // px wide fills 30 px.
  const double part = std::clamp(*value / maximum, 0.0, 1.0);
  if (part > 0) tk::fillRounded(cr, 0, 0, w * part, h, tk::Corners::all(h / 2), fill);
}

void paintHistogram(cairo_t* cr, double w, double h, const HistoryBins& bins, double maximum, tk::Color fill,
                    tk::Color track) {
  // Columns are separated by 1 px gaps, one fewer than there are columns. With 30 columns a width
  // of 89 leaves 60 px to share, so 2 px each.
  const double column = (w - (kHistoryBins - 1)) / kHistoryBins;
  // A box no wider than its gaps has no room for columns, so nothing is drawn.
  if (column <= 0) return;
  for (int i = 0; i < kHistoryBins; ++i) {
    const double x = i * (column + 1);
    const auto& bin = bins[static_cast<std::size_t>(i)];
    // A bin without data is a full-height column in the track colour, which sets it apart from a
    // low value's short column in the fill colour.
    if (!bin) {
      tk::fillRounded(cr, x, h - kHistogramHeight, column, kHistogramHeight, tk::Corners::all(1), track);
      continue;
    }
    const double height = histogramColumnHeight(*bin, maximum);
    // Columns stand on the bottom edge, so their top is the box height less their own.
    tk::fillRounded(cr, x, h - height, column, height, tk::Corners::all(1), fill);
  }
}

Gtk::Widget* probRow(const ProbRowArgs& a) {
  // A null palette selects the classic look, so the palette may be read only on the other branch
  // of each choice below.
  const bool classic = a.palette == nullptr;
  auto* r = tk::row(0);
  const tk::Color text = classic ? HvColors::text() : a.palette->onSurface;
  const tk::Color track = classic ? classicTrack() : a.palette->trackOff;
  auto labelStyle = classic ? classicSans(13, 400, HvColors::neutral300()) : refreshSans(13, 400, 1.3, a.palette->onSurfaceMuted);
  auto* label = Gtk::make_managed<tk::Text>(a.label, labelStyle);
  // Fixed label and value widths line the graphics up from row to row. The axis margins in
  // rowsBlock are set to match these widths, so change them together.
  label->set_size_request(classic ? 52 : 66, -1);
  label->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*label, false, false);
  const double barHeight = classic ? 5 : 8;
  tk::Painted* graphic;
  if (a.bins) {
    // The painters run later, when the widget is drawn, and the row arguments may be gone by then:
    // rowsBlock passes elements of a temporary list. Everything needed is therefore captured by
    // copy.
    graphic = Gtk::make_managed<tk::Painted>(tk::Size{30, int(kHistogramHeight)},
                                             [bins = *a.bins, max = a.maximum, fill = a.color, track](
                                                 cairo_t* cr, double w, double h) {
                                               paintHistogram(cr, w, h, bins, max, fill, track);
                                             });
  } else {
    graphic = Gtk::make_managed<tk::Painted>(tk::Size{30, int(barHeight)},
                                             [v = a.value, max = a.maximum, fill = a.color, track](
                                                 cairo_t* cr, double w, double h) {
                                               paintProbBar(cr, w, h, v, max, fill, track);
                                             });
  }
  graphic->set_valign(Gtk::ALIGN_CENTER);
  tk::setKey(*graphic, a.bins ? "prob-row/histogram/" + a.label : "prob-row/bar/" + a.label);
  r->pack_start(*graphic, true, true);
  auto valueStyle = classic ? classicSans(13, 500, text) : refreshSans(13, 600, 1.3, text);
  valueStyle.tabular = true;
  const std::string shown = probText(a.value, classic);
  auto* value = Gtk::make_managed<tk::Text>(shown, valueStyle, tk::TextOptions{.align = PANGO_ALIGN_RIGHT});
  value->set_size_request(classic ? 32 : 40, -1);
  value->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*value, false, false);
  // One element for assistive technology; the graphic says nothing of its own.
  tk::setSemantics(*r, {.key = "prob-row/" + a.label, .label = a.label + " " + shown});
  return r;
}

std::optional<std::string> stormHazardSentence(const HvStormCell& cell) {
  // The alert comes first, so an alerted cell gets this sentence whatever its severe chance is.
  // Otherwise the limit is inclusive: 70 gives the severe sentence, 69.9 gives none.
  if (cell.alerted) return "Rotation, and a high probability of damaging wind, hail or a tornado.";
  if (cell.probSevere && *cell.probSevere >= 70)
    return "Severe hazard likely: " + stormPercent(*cell.probSevere) + " for damaging wind, hail or a tornado.";
  return std::nullopt;
}

std::optional<long long> trackedMinutes(const HvStormCell& cell, tk::TimePoint now) {
  if (!cell.firstSeen) return std::nullopt;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - *cell.firstSeen).count();
  // Integer division drops the unfinished minute, so 7 min 59 s gives 7. A first-seen time ahead
  // of the clock is not held at zero: 90 s ahead gives -1.
  return us / 60'000'000;
}

StormCard::StormCard(HvStormCell cell, HvApi& api, std::function<void()> close, double width, tk::Clock& clock)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      cell_(std::move(cell)),
      close_(std::move(close)),
      width_(width),
      clock_(clock),
      loader_(api, [this] { rebuild(); }) {
  // Neither call here can put content on screen, since rebuild returns early while the card has no
  // parent. Both callbacks hold a bare pointer to the card, so they must not outlive it.
  loader_.show(cell_.stormId);
  followRefreshTheme(*this, theme_, [this] { rebuild(); });
}

StormCard::~StormCard() = default;

namespace {

// Compares the fields through tuples of references, without copying the cells. A field the card
// starts to display must be added to this list, or setCell will ignore a change to it.
bool sameCell(const HvStormCell& a, const HvStormCell& b) {
  auto fields = [](const HvStormCell& c) {
    return std::tie(c.stormId, c.outline, c.position, c.probTor, c.probSevere, c.probHail, c.probWind, c.peakProbTor,
                    c.peakProbSevere, c.speedKmh, c.coneSpeedKmh, c.bearingDeg, c.alerted, c.tierName, c.validTime,
                    c.firstSeen);
  };
  return fields(a) == fields(b);
}

}  // namespace

void StormCard::setCell(HvStormCell cell) {
  // The map hands the card its cell at every change of the console: made again only when the
  // cell changed, or a press on its close button would lose its widget before the release.
  if (sameCell(cell, cell_)) return;
  // The new cell is stored before the loader is told, so a rebuild set off by the loader already
  // reads the new values. The rebuild at the end is still needed for a newer copy of the same
  // storm.
  cell_ = std::move(cell);
  loader_.show(cell_.stormId);
  rebuild();
}

std::vector<ProbRowArgs> StormCard::rows(const RefreshPalette* p) const {
  // The loader's points are dereferenced below only when this is true.
  const bool history = loader_.shown();
  const auto now = clock_.now();
  const tk::Color shared = p ? p->primary : classicShared();
  struct Kind {
    const char* label;
    std::optional<double> value;
    double max;
    tk::Color color;
  };
  // Tornado is drawn against 70 and the others against 100, so a 35% tornado chance fills half its
  // bar while 35% for hail fills about a third. Only the tornado colour depends on the value.
  const Kind kinds[] = {{"Tornado", cell_.probTor, 70, cardColor(torColor(cell_.probTor))},
                        {"Severe", cell_.probSevere, 100, shared},
                        {"Wind", cell_.probWind, 100, shared},
                        {"Hail", cell_.probHail, 100, shared}};
  std::vector<ProbRowArgs> out;
  for (const auto& k : kinds) {
    ProbRowArgs a{.label = k.label, .value = k.value, .maximum = k.max, .color = k.color, .palette = p};
    // The label also tells binHistory which series to take, so rewording a row's label affects its
    // history as well as the text on screen. All rows use the same now, which keeps their columns
    // aligned in time.
    if (history) a.bins = binHistory(*loader_.points(), k.label, now);
    out.push_back(std::move(a));
  }
  return out;
}

Gtk::Widget* StormCard::rowsBlock(const RefreshPalette* p) const {
  const bool history = loader_.shown();
  auto* box = tk::column(p ? 6 : 3);
  for (const auto& a : rows(p)) box->pack_start(*probRow(a), false, false);
  if (history) {
    // Under the columns only: inset by the label and value columns.
    auto* axis = tk::row(0);
    // The classic axis ink is pale on the light card: the same grey, read on the card's ground.
    auto style = p ? refreshSans(11, 400, 1.2, p->onSurfaceMuted) : HvText::flashRateAxis();
    if (!p) style = style.withColor(tk::readableOn(style.color, HvColors::surface(), tk::kInkOnPanel));
    axis->pack_start(*Gtk::make_managed<tk::Text>(p ? "60 min ago" : "−60 min", style), false, false);
    axis->pack_end(*Gtk::make_managed<tk::Text>("now", style), false, false);
    // Each margin is a little more than probRow's fixed column: 66 + 4 and 40 + 6 refreshed, 52 +
    // 4 and 32 + 6 classic.
    axis->set_margin_start(p ? 70 : 56);
    axis->set_margin_end(p ? 46 : 38);
    tk::setKey(*axis, "storm-card/axis");
    box->pack_start(*axis, false, false);
  }
  tk::setSemantics(*box, {.key = "storm-card/rows",
                          .label = history ? "The last 60 minutes of each probability" : "Each probability now"});
  return box;
}

void StormCard::rebuild() {
  // The look comes from the theme above the card, which cannot be found before it has a parent.
  if (!get_parent()) return;
  // The old content leaves the box at once to make room for the new, but its disposal is put off.
  if (shown_) remove(*shown_), tk::disposeLater(shown_);
  shown_ = RefreshTheme::classicOf(*this) ? buildClassic() : buildRefreshed(RefreshTheme::of(*this));
  pack_start(*shown_, false, false);
  // GTK 3 widgets start hidden, so freshly built content has to be shown explicitly.
  shown_->show_all();
}

Gtk::Widget* StormCard::buildRefreshed(const RefreshPalette& p) {
  std::vector<std::string> sub;
  // The units are read at each build, so the label follows the setting as of the last rebuild. The
  // first letter is raised because this part opens the subtitle, as in "Motion not yet fitted ·
  // tracked 12 min".
  if (auto motion = stormMotionLabel(cell_, HvSettings::displayUnits)) sub.push_back(upperFirst(*motion));
  else sub.push_back("Motion not yet fitted");
  if (auto m = trackedMinutes(cell_, clock_.now())) sub.push_back(fmt::format("tracked {} min", *m));
  std::string subtitle;
  for (const auto& s : sub) subtitle += (subtitle.empty() ? "" : " · ") + s;

  std::vector<Gtk::Widget*> body;
  if (auto sentence = stormHazardSentence(cell_)) {
    body.push_back(Gtk::make_managed<tk::Text>(*sentence, refreshSans(14, 600, 1.35, p.onSurface),
                                               tk::TextOptions{.wrap = true, .shrink = true}));
  }
  MapFacts facts{{"Chance severe", probText(cell_.probSevere, false)},
                 {"Chance tornado", probText(cell_.probTor, false)},
                 {"Chance of damaging wind", probText(cell_.probWind, false)},
                 {"Chance of severe hail", probText(cell_.probHail, false)}};
  // The peak is listed only when known, whereas the four current chances above keep their place
  // and read "None" when missing.
  if (cell_.peakProbTor) facts.push_back({"Peak tornado chance", probText(cell_.peakProbTor, false)});
  facts.push_back({"Cell", std::to_string(cell_.stormId)});
  body.push_back(mapFactGrid(p, facts));
  // rowsBlock asks the loader the same question, so the heading matches what is drawn below it:
  // columns over the hour, or bars for now.
  const bool history = loader_.shown();
  // 10 more than the body's own spacing above the heading.
  auto* heading = refreshSectionHeading(p, history ? "Last 60 minutes" : "Now");
  heading->set_margin_top(10);
  body.push_back(heading);
  auto* rowsBox = rowsBlock(&p);
  body.push_back(rowsBox);
  auto* sheet = mapSheet(p, {.eyebrow = "Storm cell",
                             .title = cell_.tierName.value_or("Storm cell"),
                             .subtitle = subtitle,
                             .onClose = close_,
                             .closeTooltip = "Close storm cell",
                             .body = body,
                             .width = width_});
  tk::setKey(*sheet, "storm-card");
  return sheet;
}

Gtk::Widget* StormCard::buildClassic() {
  auto* col = tk::column(0);
  auto* head = tk::row(8);
  // The same limit as in stormHazardSentence, kept here separately. It alone decides the swatch's
  // casing, so an alerted cell below 70 gets the sentence but no casing.
  const bool severe = cell_.probSevere && *cell_.probSevere >= 70;
  const auto swatchFill = cardColor(torColor(cell_.probTor));
  // The mask strips the alpha byte from the text colour, leaving the plain RGB value from which
  // the casing is chosen.
  auto* swatch = classicMarker(10, swatchFill, true,
                               severe ? std::optional(cardColor(severeCasingOn(HvRgba::hex(HvColors::text().argb & 0xFFFFFF))))
                                      : std::nullopt);
  swatch->set_valign(Gtk::ALIGN_START);
  swatch->set_margin_top(5);
  head->pack_start(*swatch, false, false);
  auto* titles = tk::column(1);
  titles->pack_start(*classicText(cell_.tierName.value_or("Storm cell"), classicSerif(15), 2), false, false);
  titles->pack_start(*classicText("cell " + std::to_string(cell_.stormId), HvText::mono({.size = 14}), 1), false, false);
  head->pack_start(*titles, true, true);
  head->pack_end(*classicCloseGlyph(close_, "Close storm cell"), false, false);
  if (auto sentence = stormHazardSentence(cell_)) {
    // The sentence keeps the tornado colour of the swatch beside the title, in a shade that reads.
    const tk::Color ink = tk::readableOn(cell_.alerted ? cardColor(torColor(cell_.probTor)) : HvColors::neutral400(),
                                         HvColors::surface(), tk::kInkOnPanel);
    auto* s = classicText(*sentence, classicSans(13, 500, ink));
    s->set_margin_top(6);
    col->pack_start(*s, false, false);
  }
  auto* rowsBox = rowsBlock(nullptr);
  rowsBox->set_margin_top(8);
  col->pack_start(*rowsBox, false, false);
  auto* facts = Gtk::make_managed<tk::Wrap>(16, 8);
  // Adds one small fact under an upper-case label. The letters are raised byte by byte, which
  // suits only ASCII labels like those passed below; the key and the accessible label keep the
  // normal spelling.
  auto fact = [&](const std::string& label, const std::string& value) {
    auto* c = tk::column(1);
    auto upper = label;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    auto ls = classicSans(10.5, 600, HvColors::neutral500());
    ls.letterSpacing = 0.7;
    c->pack_start(*Gtk::make_managed<tk::Text>(upper, ls), false, false);
    auto vs = classicSans(13, 500);
    vs.tabular = true;
    c->pack_start(*Gtk::make_managed<tk::Text>(value, vs), false, false);
    tk::setSemantics(*c, {.key = "storm-card/fact/" + label, .label = label + " " + value});
    facts->append(*c);
  };
  // Motion is listed even when unknown, while the tracked time and the peak appear only when there
  // is something to show.
  fact("Motion", stormMotionLabel(cell_, HvSettings::displayUnits, true).value_or("not yet fitted"));
  if (auto m = trackedMinutes(cell_, clock_.now())) fact("Tracked", fmt::format("{} min", *m));
  if (cell_.peakProbTor) fact("Peak", stormPercent(*cell_.peakProbTor) + " tornado");
  facts->set_margin_top(10);
  col->pack_start(*facts, false, false);
  // Where the map leaves less room than the card needs, its content scrolls inside the box under
  // the head, which keeps the close button: a pointer press inside the scrolled part over the map
  // never reached it.
  auto* scroll = Gtk::make_managed<tk::FittedScroll>(*col);
  // GTK gives a viewport an inward shadow by default, which would draw a frame around the content
  // inside the card.
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(scroll->get_child())) viewport->set_shadow_type(Gtk::SHADOW_NONE);
  tk::setKey(*scroll, "storm-card/scroll");
  auto* whole = tk::column(0);
  whole->pack_start(*head, false, false);
  // Only the scrolled part expands, so the head keeps its natural height when the card is given
  // less or more room.
  whole->pack_start(*scroll, true, true);
  auto* box = classicCardBox(whole, width_, ClassicShadow::lg, tk::Insets{13, 11, 9, 12});
  tk::setKey(*box, "storm-card");
  return box;
}

}  // namespace hv
