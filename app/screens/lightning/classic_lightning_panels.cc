/*
 * Builds the dashboard's panels: alarm banner, proximity plot, nearest flash, flash rate, optical
 * energy and feed status, plus the page shown when there is no place to watch. Apart from that
 * page, a panel is laid out once with empty or placeholder texts and gives the binder functions
 * that fill it from a LightningFrame. Those functions copy the widget pointers, so the widgets
 * must live as long as the binder may call them. Visible texts are put first where the spoken
 * label is read back from them.
 */
#include "app/screens/lightning/lightning_parts.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/models/lightning/lightning_texts.h"
#include "app/screens/lightning/lightning_kit.h"
#include "app/screens/lightning/proximity_plot.h"
#include "app/theme/text.h"
#include "toolkit/kit/widgets.h"

namespace hv {

namespace {

using namespace lightning_glyph;
using namespace lightning_kit;
// By name: a source batched with this one may hold a text() of its own, which would hide the kit's.
using lightning_kit::text;
using tk::Insets;

}  // namespace

// Shows the alarm's state in words, colour and a pulsing glyph. The desktop form adds four figures
// at the right; the other form has the radius choice under the text instead.
Gtk::Widget* classicAlarmBanner(LightningBinder& b, LightningConsole& c, bool desktop) {
  auto* rowBox = tk::row(14);
  auto* glyph = Gtk::make_managed<Glyph>(kCheck, desktop ? 21 : 19, HvColors::okBright());
  glyph->set_valign(Gtk::ALIGN_START);
  // The frame function further down keeps a copy of this pointer, so the pulse outlives the
  // builder.
  auto pulse = std::make_shared<Pulse>(*glyph, 1500, [glyph](double o) { glyph->setOpacity(o); });
  rowBox->pack_start(*glyph, false, false);
  auto* texts = tk::column(4);
  auto* title = text("", HvText::panelTitle(), "lightning-alarm-title");
  auto* body = text("", HvText::note().withColor(HvColors::neutral400()), "lightning-alarm-body",
                    {.wrap = true});
  texts->pack_start(*title, false, false);
  texts->pack_start(*body, false, false);
  if (!desktop) {
    auto* radiusRow = tk::row(8);
    radiusRow->pack_start(*text("RADIUS", HvText::sectionLabel().withColor(HvColors::neutral600())), false, false);
    // A height of 24 gives the picker its round-ended buttons.
    radiusRow->pack_start(*radiusPicker(b, c, 24), false, false);
    radiusRow->set_margin_top(6);
    texts->pack_start(*radiusRow, false, false);
  }
  rowBox->pack_start(*texts, true, true);
  if (desktop) {
    // The figures: nearest, bearing, rate and the count inside the radius.
    auto* kpis = tk::row(16);
    struct Kpi {
      tk::Text *label, *value, *unit;
      Gtk::Widget* figure = nullptr;
      std::string key;
    };
    // Makes one figure, packs it and returns its pointers. It captures the builder's locals by
    // reference, so it may be used only while the banner is being built; the frame function copies
    // the finished Kpi values instead.
    auto make = [&](const char* key) {
      auto* col = tk::column(2);
      auto figure = HvText::panelTitle();
      figure.tabular = true;
      Kpi k{text("", HvText::sectionLabel()), text("", figure), text("", HvText::note())};
      col->pack_start(*k.label, false, false);
      auto* line = tk::row(3);
      line->pack_start(*k.value, false, false);
      line->pack_start(*k.unit, false, false);
      line->set_halign(Gtk::ALIGN_END);
      k.label->set_halign(Gtk::ALIGN_END);
      col->pack_start(*line, false, false);
      // A minimum width, so that the figures don't move sideways as their digits change.
      col->set_size_request(78, -1);
      tk::setKey(*k.value, std::string("lightning-kpi-") + key);
      tk::setKey(*col, std::string("lightning-figure-") + key);
      kpis->pack_start(*col, false, false);
      k.figure = col;
      k.key = std::string("lightning-figure-") + key;
      return k;
    };
    const Kpi nearest = make("nearest"), bearing = make("bearing"), rate = make("rate"), inside = make("inside");
    b.add([=](const LightningFrame& f) {
      const auto& v = *f.view;
      const Color warn = warningInk();
      put(nearest.label, "NEAREST");
      // The warning colour compares the exact distance, limit included. With a radius of 10, a
      // flash at 10.0 miles warns, while one at 10.04 also reads "10.0" but keeps the normal
      // colour. With no flash a dash is shown.
      put(nearest.value, v.nearest ? fmt::format("{:.1f}", v.nearest->miles) : "–",
          v.nearest && v.nearest->miles <= v.radiusMi ? warn : HvColors::text());
      put(nearest.unit, "mi");
      put(bearing.label, "BEARING");
      put(bearing.value, v.nearest ? std::string(compassPoint(v.nearest->bearing)) : "–", HvColors::text());
      put(bearing.unit, v.nearest ? fmt::format("{}°", static_cast<long long>(std::round(v.nearest->bearing))) : "");
      put(rate.label, "RATE");
      put(rate.value, std::to_string(v.ratePerMin()), HvColors::accent200());
      put(rate.unit, "/min");
      put(inside.label, upper(fmt::format("Inside {} mi", v.radiusMi)));
      // The colour follows the alarm and not the count beside it, so it agrees with the banner's
      // title.
      put(inside.value, std::to_string(v.insideCount()), v.alarm.raised() ? warn : HvColors::okBright());
      put(inside.unit, "flashes");
      // Read as one figure each: the label in its own case, the value, the unit.
      const std::pair<const Kpi*, std::string> spoken[] = {
          {&nearest, "Nearest"}, {&bearing, "Bearing"}, {&rate, "Rate"}, {&inside, fmt::format("Inside {} mi", v.radiusMi)}};
      for (const auto& [k, words] : spoken) {
        // Reads the value and unit back from the widgets, so this has to come after the puts
        // above. The label is passed apart, as the visible one is in capitals.
        speak(*k->figure, {.key = k->key,
                           .label = figureSpoken(words, k->value->text(), k->unit->text()),
                           .role = tk::Role::group});
      }
    });
    rowBox->pack_end(*kpis, false, false);
  }
  auto* banner = Gtk::make_managed<tk::Surface>(rowBox);
  banner->setPadding(Insets::all(16));
  tk::setKey(*banner, "lightning-alarm-banner");
  // A second frame function for the parts both forms have, kept apart from the desktop figures.
  b.add([=](const LightningFrame& f) {
    const bool alarmed = f.view->alarm.raised();
    const Color ink = alarmed ? warningInk() : HvColors::okBright();
    glyph->set(alarmed ? kAlarm : kCheck, ink);
    pulse->set(alarmed);
    // The pulse can stop at a faint moment, so the calm glyph is put back to full opacity.
    if (!alarmed) glyph->setOpacity(1);
    put(title, alarmTitle(*f.view), ink);
    put(body, alarmBody(*f.view));
    // Joins the title and body just put. As a live region, its changes can be announced by a
    // screen reader without the banner having focus.
    speak(*banner, {.key = "lightning-alarm-banner", .label = title->text() + ". " + body->text(), .role = tk::Role::liveRegion});
    const Color base = alarmed ? kAlarmRed : kGreen;
    banner->setLook({.fill = base.withOpacity(alarmed ? 0.09 : 0.06), .border = base.withOpacity(alarmed ? 0.4 : 0.3),
                     .borderWidth = 1, .corners = Corners::all(8)},
                    false);
  });
  return banner;
}

// The large plot with a caption. Title, trailing text, plot and spoken label all take the same
// selection, read once per frame, so they can't disagree about the cell.
Gtk::Widget* classicProximityPanel(LightningBinder& b, LightningConsole& c) {
  // This title is only a placeholder: the frame function writes one that depends on the view and
  // the selection.
  Panel p = lightningPanel("Proximity", true, fillStandard());
  auto* plot = Gtk::make_managed<ProximityPlot>(PlotOptions::large());
  plot->setMaxWidth(326);
  plot->set_halign(Gtk::ALIGN_CENTER);
  tk::setKey(*plot, "lightning-plot");
  p.body->pack_start(*plot, false, false);
  auto* caption = text("", HvText::note(), "lightning-plot-caption");
  caption->set_halign(Gtk::ALIGN_CENTER);
  caption->set_margin_top(8);
  p.body->pack_start(*caption, false, false);
  tk::setKey(*p.surface, "lightning-proximity");
  tk::setKey(*p.trailing, "lightning-plotted");
  b.add([=, &c](const LightningFrame& f) {
    const auto sel = c.selectedCell();
    put(p.title, upper(proximityTitle(*f.view, sel)));
    put(p.trailing, proximityTrailing(*f.view, sel));
    put(caption, proximityCaption(*f.view));
    // The plot is given the view itself and not a copy of its fields, along with the selected
    // cell.
    plot->set(f.view, sel);
    speak(*plot, {.key = "lightning-plot", .label = plotImageLabel(*f.view, sel), .role = tk::Role::image});
  });
  return p.surface;
}

// Puts the nearest distance and the flash rate over a small plot and three distance tiles. It
// shows the same nearest distance and rate as the desktop banner, by the same warning rule, in
// larger type.
Gtk::Widget* classicNearestPanel(LightningBinder& b, LightningConsole& c) {
  Panel p = lightningPanel("", false, fillStandard());
  auto* top = tk::row(8);
  auto* left = tk::column(3);
  left->pack_start(*text("NEAREST FLASH", HvText::sectionLabel()), false, false);
  auto* figure = tk::row(4);
  auto figureStyle = HvText::panelTitle().withSize(38);
  figureStyle.tabular = true;
  auto* miles = text("", figureStyle, "lightning-nearest-miles");
  auto* mi = text("mi", HvText::note());
  mi->set_valign(Gtk::ALIGN_END);
  figure->pack_start(*miles, false, false);
  figure->pack_start(*mi, false, false);
  left->pack_start(*figure, false, false);
  auto* meta = text("", HvText::rowMeta(), "lightning-nearest-meta");
  left->pack_start(*meta, false, false);
  top->pack_start(*left, true, true);
  auto* right = tk::column(3);
  right->set_halign(Gtk::ALIGN_END);
  auto* rateLabel = text("RATE", HvText::sectionLabel());
  rateLabel->set_halign(Gtk::ALIGN_END);
  auto* rate = text("", HvText::panelTitle().withSize(26).withColor(HvColors::accent200()), "lightning-rate");
  rate->set_halign(Gtk::ALIGN_END);
  auto* per = text("flashes / min", HvText::note());
  per->set_halign(Gtk::ALIGN_END);
  right->pack_start(*rateLabel, false, false);
  right->pack_start(*rate, false, false);
  right->pack_start(*per, false, false);
  top->pack_end(*right, false, false);
  p.body->pack_start(*top, false, false);
  PlotOptions small = PlotOptions::small();
  // Changes a local copy of the small preset, so other plots made from it keep their cells, axes
  // and compass as the preset has them.
  small.showCells = small.axes = small.compass = false;
  auto* plot = Gtk::make_managed<ProximityPlot>(small);
  plot->setMaxWidth(250);
  plot->set_halign(Gtk::ALIGN_CENTER);
  plot->set_margin_top(10);
  tk::setKey(*plot, "lightning-plot");
  p.body->pack_start(*plot, false, false);
  auto* tiles = tk::row(8);
  // Equal widths keep the three tiles in even columns whatever their counts.
  tiles->set_homogeneous(true);
  tiles->set_margin_top(10);
  std::vector<std::pair<tk::Surface*, tk::Text*>> bands;
  // The tiles stand for the first three entries of the view's rings, in order, so the view must
  // hold at least three.
  for (int i = 0; i < 3; ++i) {
    auto* col = tk::column(2);
    auto* l = text("", HvText::mono({.size = 12}));
    auto* n = text("", HvText::panelTitle().withSize(22), "lightning-band-count-" + std::to_string(i));
    col->pack_start(*l, false, false);
    col->pack_start(*n, false, false);
    auto* tile = Gtk::make_managed<tk::Surface>(col);
    tile->setPadding(Insets::all(8));
    tk::setKey(*tile, "lightning-band-" + std::to_string(i));
    tiles->pack_start(*tile, true, true);
    bands.push_back({tile, n});
    b.add([tile, l, n, i](const LightningFrame& f) {
      const RingCount& r = f.view->rings[static_cast<std::size_t>(i)];
      // The tile whose distance equals the alarm radius is marked red. If the radius is 20 and the
      // rings are 5, 10 and 20, that is the third; if no ring matches, none is marked.
      const bool marked = r.mi == f.view->radiusMi;
      put(l, fmt::format("≤ {} MI", r.mi));
      speak(*tile, {.key = "lightning-band-" + std::to_string(i), .label = bandSpoken(r), .role = tk::Role::group});
      put(n, std::to_string(r.count), marked ? warningInk() : HvColors::neutral200());
      tile->setLook({.fill = marked ? kAlarmRed.withOpacity(0.07) : tk::kTransparent,
                     .border = marked ? kAlarmRed.withOpacity(0.32) : HvColors::neutral900(),
                     .borderWidth = 1,
                     .corners = Corners::all(6)},
                    false);
    });
  }
  p.body->pack_start(*tiles, false, false);
  tk::setKey(*p.surface, "lightning-nearest");
  tk::setKey(*left, "lightning-figure-nearest");
  tk::setKey(*right, "lightning-figure-rate");
  b.add([=, &c](const LightningFrame& f) {
    const auto& v = *f.view;
    // The unrounded distance decides the colour, and a flash exactly at the radius counts as
    // inside.
    put(miles, v.nearest ? fmt::format("{:.1f}", v.nearest->miles) : "–",
        v.nearest && v.nearest->miles <= v.radiusMi ? warningInk() : HvColors::text());
    put(meta, nearestMeta(v));
    put(rate, std::to_string(v.ratePerMin()));
    // The whole column is spoken as one figure, so a screen reader needn't piece together number,
    // unit and heading.
    speak(*left, {.key = "lightning-figure-nearest", .label = nearestSpoken(v), .role = tk::Role::group});
    speak(*right, {.key = "lightning-figure-rate", .label = rateSpoken(v), .role = tk::Role::group});
    plot->set(f.view, c.selectedCell());
    speak(*plot, {.key = "lightning-plot", .label = plotImageLabel(v, c.selectedCell()), .role = tk::Role::image});
  });
  return p.surface;
}

// Draws the view's rate bins as bars, scaled to the tallest, with the time axis below. The height
// is the bars' own; heading and axis come on top of it.
Gtk::Widget* flashRateChart(LightningBinder& b, int height, bool middleLabel) {
  Panel p = lightningPanel("Flash rate", true, fillStandard());
  auto* bars = chart(b, height, [](cairo_t* cr, double w, double h, const LightningView& v) {
    const int n = LightningView::kRateBins;
    // The n bars have n - 1 gaps of 2 between them, and the bars share what is left.
    const double bw = (w - 2.0 * (n - 1)) / n;
    for (int i = 0; i < n; ++i) {
      // At a height of 40 with a peak of 8, a bin of 2 is 10 high. An empty bin still gets 1, so
      // the time line stays visible. The height must be at least 1, since clamp needs its lower
      // limit not above the upper.
      const double bh = std::clamp(h * v.rateBins[static_cast<std::size_t>(i)] / v.peakBin(), 1.0, h);
      // The last two bars, next to "now" on the axis, are drawn brighter.
      const Color c = i >= n - 2 ? HvColors::accent200() : HvColors::accent().withOpacity(0.4);
      bar(cr, i * (bw + 2), h - bh, bw, bh, Corners::all(1.5), c);
    }
  });
  tk::setKey(*bars, "lightning-rate-bars");
  p.body->pack_start(*bars, false, false);
  auto* axis = tk::row(0);
  axis->set_margin_top(6);
  const tk::TextStyle axisStyle = HvText::flashRateAxis();
  auto* left = text("", axisStyle, "lightning-rate-axis-left");
  auto* mid = text("", axisStyle, "lightning-rate-axis-middle");
  auto* right = text("now", axisStyle);
  axis->pack_start(*left, false, false);
  if (middleLabel) {
    mid->set_halign(Gtk::ALIGN_CENTER);
    // A centre widget is centred on the whole axis, even when the left and right labels differ in
    // width.
    axis->set_center_widget(*mid);
  }
  axis->pack_end(*right, false, false);
  p.body->pack_start(*axis, false, false);
  tk::setKey(*p.trailing, "lightning-rate-trailing");
  b.add([=](const LightningFrame& f) {
    speak(*bars, {.key = "lightning-rate-bars", .label = classicRateChartSpoken(*f.view), .role = tk::Role::image});
    put(p.trailing, flashRateTrailing(*f.view));
    // The left and middle labels come from the view, while "now" is fixed.
    const auto a = flashRateAxis(*f.view);
    put(left, a[0]);
    put(mid, a[1]);
  });
  return p.surface;
}

// Draws six energy bins as bars with a tick label under each. Heights above 56 also get the wider
// gap and the larger tick type.
Gtk::Widget* energyHistogram(LightningBinder& b, int height) {
  Panel p = lightningPanel("Optical energy", true, fillStandard());
  const double gap = height > 56 ? 6 : 5;
  auto* bars = chart(b, height, [gap](cairo_t* cr, double w, double h, const LightningView& v) {
    // The floor of 1 keeps the division below valid when all bins are empty.
    const int most = std::max(1, *std::max_element(v.energyBins.begin(), v.energyBins.end()));
    // Six bars have five gaps: 330 wide with gaps of 6 leaves 300, so each bar is 50 wide and the
    // bars start at 0, 56, 112 and so on.
    const double bw = (w - gap * 5) / 6;
    for (int i = 0; i < 6; ++i) {
      // With a height of 56 and a largest bin of 14, a bin of 7 is 28 high. An empty bin keeps a
      // stub of 2, and the height has to be at least 2 for the clamp.
      const double bh = std::clamp(h * v.energyBins[static_cast<std::size_t>(i)] / most, 2.0, h);
      // The two highest bins are the bright ones.
      const Color c = i >= 4 ? HvColors::accent200() : HvColors::accent().withOpacity(0.45);
      bar(cr, i * (bw + gap), h - bh, bw, bh, Corners{2, 2, 0, 0}, c);
    }
  });
  tk::setKey(*bars, "lightning-energy-bars");
  p.body->pack_start(*bars, false, false);
  // The same gap as the bars, with equal widths, keeps each label centred under its bar. A change
  // to one spacing needs the same change in the other.
  auto* ticks = tk::row(static_cast<int>(gap));
  ticks->set_homogeneous(true);
  ticks->set_margin_top(4);
  for (const char* t : kEnergyTicks) {
    auto* l = text(t, HvText::mono({.size = height > 56 ? 9.0 : 8.5, .color = HvColors::neutral700()}));
    l->set_halign(Gtk::ALIGN_CENTER);
    ticks->pack_start(*l, true, true);
  }
  p.body->pack_start(*ticks, false, false);
  // Fixed text, so it is put once here and not on each frame.
  put(p.trailing, "fJ · GLM group sum");
  b.add([bars](const LightningFrame& f) {
    speak(*bars, {.key = "lightning-energy-bars", .label = classicEnergyChartSpoken(*f.view), .role = tk::Role::image});
  });
  return p.surface;
}

// Three lines, each with a coloured dot and a value: the feed's state, its median latency and the
// number of flashes held. The general note can be added below them.
Gtk::Widget* feedStatus(LightningBinder& b, bool withNote) {
  Panel p = lightningPanel("", false, fillQuiet());
  auto* col = tk::column(8);
  // The colour is shared with the dot's paint function, so copies of a Row still change the same
  // dot.
  struct Row {
    tk::Painted* dot;
    std::shared_ptr<Color> colour;
    tk::Text* value;
  };
  auto make = [&](const char* label, const char* key) {
    auto* r = tk::row(8);
    // The dots start amber and keep that colour until the first frame sets them.
    auto colour = std::make_shared<Color>(kAmber);
    auto* dot = Gtk::make_managed<tk::Painted>(tk::Size{5, 5}, [colour](cairo_t* cr, double w, double h) {
      tk::setColor(cr, *colour);
      cairo_arc(cr, w / 2, h / 2, 2.5, 0, 2 * 3.14159265358979);
      cairo_fill(cr);
    });
    dot->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*dot, false, false);
    r->pack_start(*text(label, HvText::body().withSize(14).withColor(HvColors::neutral400())), true, true);
    auto* v = text("", HvText::mono({.size = 14, .color = HvColors::neutral500()}), key);
    r->pack_end(*v, false, false);
    col->pack_start(*r, false, false);
    return Row{dot, colour, v};
  };
  // These words are fixed: nothing here reads the source or the polling interval, so a change to
  // either has to be made in this text too.
  const Row feed = make("GOES-19 GLM · polled every 15 s", "lightning-feed-state");
  const Row latency = make("Feed latency (median)", "lightning-feed-latency");
  const Row held = make("Held for this screen", "lightning-feed-held");
  if (withNote) col->pack_start(*text(kLightningNote, HvText::note().withColor(HvColors::neutral700()), {}, {.wrap = true}), false, false);
  p.body->pack_start(*col, false, false);
  tk::setKey(*p.surface, "lightning-feed-status");
  auto setDot = [](const Row& r, Color c) {
    // A frame that leaves the colour as it was asks for no redraw.
    if (*r.colour == c) return;
    *r.colour = c;
    r.dot->queue_draw();
  };
  b.add([=](const LightningFrame& f) {
    const LightningFeedStatus s = f.console.feedState();
    const bool live = f.console.live();
    put(feed.value, classicFeedValue(s, live));
    // Amber means the feed is off or not connected, and this wins over pause. A connected feed is
    // green while live and grey when paused.
    setDot(feed, s.enabled && s.connected ? (live ? kGreen : HvColors::neutral600()) : kAmber);
    put(latency.value, latencyValue(*f.view));
    // Grey here means that the view has no latency to show.
    setDot(latency, f.view->latency ? kGreen : HvColors::neutral600());
    put(held.value, fmt::format("{} flashes", s.flashCount));
    // Amber tells that the held flashes have reached the cap, as the status reports it.
    setDot(held, s.capped ? kAmber : kGreen);
  });
  return p.surface;
}

// Takes no binder, because nothing on this page changes with a frame; its one action is the
// button's.
Gtk::Widget* noHomeState(LightningAction onAdd) {
  auto* col = tk::column(12);
  col->pack_start(*text("Nowhere to watch yet", HvText::panelTitle().withSize(18)), false, false);
  col->pack_start(*text("The lightning dashboard measures everything from one place: how far the nearest flash is, what is "
                        "inside the alarm radius, when it is clear again. Save a location and it centers on the first one.",
                        HvText::note(), {}, {.wrap = true, .maxWidth = 380}),
                  false, false);
  const HvButtonStyle style = HvButtonStyles(HvColors::palette()).filled();
  auto* label = text("Watch a place", style.label.withColor(style.foreground));
  label->set_halign(Gtk::ALIGN_CENTER);
  auto* button = Gtk::make_managed<tk::Surface>(label);
  button->setLook({.fill = style.background, .border = style.side, .borderWidth = style.side.a() ? 1.0 : 0.0,
                   .corners = Corners::all(style.radius), .hoverTint = HvColors::text().withOpacity(0.06)});
  button->setPadding(Insets::symmetric(style.padH, style.padV));
  button->setMinSize(static_cast<int>(style.minWidth), static_cast<int>(style.minHeight));
  button->set_halign(Gtk::ALIGN_START);
  // Hands the action over to the button; onAdd must not be used after this.
  button->setOnTap(std::move(onAdd));
  tk::setSemantics(*button, {.key = "lightning-watch-place", .label = "Watch a place", .role = tk::Role::button});
  col->pack_start(*button, false, false);
  // At most as wide as its words wrap (380); a narrower window narrows it.
  col->set_halign(Gtk::ALIGN_CENTER);
  // Together with the horizontal setting, this keeps the block in the middle of the space it is
  // given, not stretched over it.
  col->set_valign(Gtk::ALIGN_CENTER);
  tk::setKey(*col, "lightning-no-home");
  return col;
}

}  // namespace hv
