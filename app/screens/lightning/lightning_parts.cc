/*
 * Builds the parts of the lightning dashboard in two looks, classic and refreshed: alarm,
 * proximity plot, charts, cell lists, feed status, controls and site pickers. A builder makes its
 * widgets once and, where they follow the data, registers a callback with the LightningBinder;
 * each LightningFrame brings a snapshot and the console, and the callback updates the widgets in
 * place. Taps go the other way: they call the LightningConsole, and the widgets show the outcome
 * when a later frame reads it back. Handlers hold the console by reference, so it must outlive the
 * widgets.
 */
#include "app/screens/lightning/lightning_parts.h"

#include <gtkmm/overlay.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/models/lightning/lightning_texts.h"
#include "app/refresh/controls.h"
#include "app/refresh/refresh_sheet.h"
#include "app/screens/lightning/proximity_plot.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/map/text_scale.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"

namespace hv {

namespace {

using namespace lightning_glyph;
using tk::Corners;
using tk::Insets;
using tk::SurfaceLook;

constexpr Color kGreen{0xFF3FA66A}, kAmber{0xFFE79C3C};

// A function and not a constant, so the palette is asked on each call and a frame callback gets
// the ink in force at that moment.
Color warningInk() { return HvColors::palette().warningInk; }

// Starts out left-aligned at its natural width; callers that want it centred or at the end set
// halign again afterwards. An empty key leaves the widget without one.
tk::Text* text(const std::string& s, tk::TextStyle style, std::string key = {}, tk::TextOptions o = {}) {
  auto* t = Gtk::make_managed<tk::Text>(s, std::move(style), o);
  t->set_halign(Gtk::ALIGN_START);
  if (!key.empty()) tk::setKey(*t, std::move(key));
  return t;
}

// Sets the text (and colour) only when it differs: a repaint, never a new widget.
void put(tk::Text* t, const std::string& s, std::optional<Color> color = std::nullopt) {
  // Editing a copy of the current style keeps font and size. When no colour is passed, the old
  // colour stays and only the text decides whether anything is written.
  tk::TextStyle style = t->style();
  if (color) style.color = *color;
  if (t->text() == s && style.color == t->style().color) return;
  t->set(s, style);
}

// Names a widget for screen readers. Only a change reaches them: a tick that leaves the words as
// they were sets nothing, so a live region is announced when what it says changes.
void speak(Gtk::Widget& w, tk::Semantics s) {
  // Key, label, role, selected and checked are compared, the hint is not: a call that differs only
  // in its hint sets nothing.
  if (const tk::Semantics* now = tk::semanticsOf(w); now && now->key == s.key && now->label == s.label &&
                                                     now->role == s.role && now->selected == s.selected &&
                                                     now->checked == s.checked) {
    return;
  }
  tk::setSemantics(w, std::move(s));
}

std::string upper(const std::string& s) {
  std::string out = s;
  for (char& ch : out) {
    // Plain ASCII only, independent of the locale. The bytes of characters such as the degree sign
    // lie outside a to z, so UTF-8 text stays intact.
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

tk::TextStyle mono14(Color c) { return HvText::mono({.size = 14, .color = c}); }

// A framed classic block with an optional title row.
struct Panel {
  tk::Surface* surface = nullptr;
  // Null when the panel was made without a title.
  tk::Text* title = nullptr;
  // Null unless the panel was made with both a title and withTrailing, so only callers that asked
  // for it may write to it.
  tk::Text* trailing = nullptr;
  Gtk::Box* body = nullptr;
};
// The title is shown in capitals, and the trailing text sits in the same row. With an empty title
// there is no such row, and withTrailing then has no effect. Callers fill body, and put the
// returned surface on the screen.
Panel lightningPanel(const std::string& title, bool withTrailing, Color fill) {
  Panel p;
  auto* col = tk::column(10);
  if (!title.empty()) {
    auto* head = tk::row(8);
    p.title = text(upper(title), HvText::sectionLabel());
    head->pack_start(*p.title, true, true);
    if (withTrailing) {
      p.trailing = text("", mono14(HvColors::neutral500()));
      p.trailing->set_halign(Gtk::ALIGN_END);
      head->pack_end(*p.trailing, false, false);
    }
    col->pack_start(*head, false, false);
  }
  p.body = tk::column(0);
  col->pack_start(*p.body, true, true);
  p.surface = Gtk::make_managed<tk::Surface>(col);
  p.surface->setLook({.fill = fill, .border = HvColors::neutral900(), .borderWidth = 1, .corners = Corners::all(8)});
  p.surface->setPadding(Insets::all(14));
  return p;
}
Color fillStandard() { return HvColors::surface().withOpacity(0.7); }
Color fillQuiet() { return HvColors::surface().withOpacity(0.55); }

// A leaf that paints from the current snapshot and repaints with each one.
tk::Painted* chart(LightningBinder& b, int height, std::function<void(cairo_t*, double, double, const LightningView&)> paint) {
  // The outer pointer is a slot shared by the painter and the binder callback; the inner one is
  // the snapshot in it. Holding the snapshot keeps it alive for repaints between frames, such as
  // after a resize. The slot is null before the first frame, and the chart then paints nothing.
  auto view = std::make_shared<std::shared_ptr<const LightningView>>();
  auto* leaf = Gtk::make_managed<tk::Painted>(tk::Size{60, height}, [view, paint](cairo_t* cr, double w, double h) {
    if (*view) paint(cr, w, h, **view);
  });
  leaf->setMinWidth(60);
  b.add([view, leaf](const LightningFrame& f) {
    *view = f.view;
    leaf->queue_draw();
  });
  return leaf;
}

void bar(cairo_t* cr, double x, double y, double w, double h, Corners c, Color fill) { tk::fillRounded(cr, x, y, w, h, c, fill); }

// A pulse: opacity from 0.9 to 0.3 and back while on, handed to `apply` on every frame; 0.9 at rest.
class Pulse : public std::enable_shared_from_this<Pulse> {
 public:
  // Must be created with make_shared, because run() takes a weak pointer to the object. The widget
  // is held by reference and has to outlive the pulse.
  Pulse(Gtk::Widget& w, int ms, std::function<void(double)> apply) : widget_(w), ms_(ms), apply_(std::move(apply)) {}
  void set(bool on) {
    // Frames call this again and again with the same value. Without this check each of them would
    // restart the swing from its beginning.
    if (on == on_) return;
    on_ = on;
    if (on) {
      run(false);
    } else {
      // Stop first, then set the resting value, so that no later tween step overwrites the 0.9.
      tween_.stop();
      apply_(0.9);
    }
  }

 private:
  // Runs one half of the swing: back is false for 0.9 down to 0.3 and true for the way up.
  // Halfway, at t = 0.5, both directions give 0.6. With animations turned off nothing is applied
  // here, so the opacity stays as it was.
  void run(bool back) {
    if (!tk::animationsEnabled()) return;
    tween_.start(widget_, ms_, tk::Curve::easeInOut, [this, back](double t) {
      apply_(back ? 0.3 + 0.6 * t : 0.9 - 0.6 * t);
      if (t >= 1 && on_) {
        // The next half is posted instead of started here, because this code runs inside the
        // tween's own callback. By the time it runs the pulse may be gone or switched off, so it
        // holds only a weak pointer and checks on_ again.
        tk::post([weak = weak_from_this(), back] {
          if (auto self = weak.lock(); self && self->on_) self->run(!back);
        });
      }
    });
  }
  Gtk::Widget& widget_;
  int ms_;
  std::function<void(double)> apply_;
  bool on_ = false;
  tk::Tween tween_;
};

// Gives the button its size, label and tap action but no look: border, fill and label colour come
// from segSelect, which the pickers call on each frame. The Text is the surface's direct child,
// and segSelect finds it that way.
tk::Surface* segButton(const std::string& label, bool stretch, int height, bool mono, std::function<void()> tap) {
  auto* t = text(label, mono ? HvText::mono({.size = 14}) : HvText::control().withSize(14));
  t->set_halign(Gtk::ALIGN_CENTER);
  t->set_valign(Gtk::ALIGN_CENTER);
  auto* s = Gtk::make_managed<tk::Surface>(t);
  s->setMinSize(0, height);
  // A stretched button is sized by its homogeneous row and needs no side padding; the others get
  // 10 on each side of the label.
  s->setPadding(Insets::symmetric(stretch ? 0 : 10, 0));
  s->setOnTap(std::move(tap));
  return s;
}
void segSelect(tk::Surface* s, bool selected, double radius) {
  s->setLook({.fill = selected ? HvColors::accent().withOpacity(0.16) : tk::kTransparent,
              .border = selected ? HvColors::accent600() : HvColors::neutral900(),
              .borderWidth = 1,
              .corners = Corners::all(radius),
              .hoverTint = HvColors::text().withOpacity(0.06)},
             false);
  // Passes the label's own text back to put, so only the colour can differ.
  if (auto* t = dynamic_cast<tk::Text*>(s->get_child())) put(t, t->text(), selected ? HvColors::accent200() : HvColors::neutral500());
  // Takes over what the picker set when it made the button, so the key and label are kept and only
  // the role and the selected state are written.
  auto sem = tk::semanticsOf(*s) ? *tk::semanticsOf(*s) : tk::Semantics{};
  sem.role = tk::Role::button;
  sem.selected = selected;
  tk::setSemantics(*s, sem);
}

// The rows of a list, kept by cell id and brought up to date in place.
template <class Row>
tk::KeyedBox* keyedRows(LightningBinder& b, int spacing, std::function<Row*(const StormCell&)> make,
                        std::function<void(Row&, const StormCell&, const LightningFrame&)> update) {
  auto* box = Gtk::make_managed<tk::KeyedBox>(Gtk::ORIENTATION_VERTICAL, spacing);
  b.add([box, make, update](const LightningFrame& f) {
    // One item per cell, keyed by its id: the first function builds a missing row, the second
    // updates a kept one. Both hold the frame by reference, so they may only run during the
    // box->update call below and must not be stored past it.
    std::vector<tk::KeyedBox::Item> items;
    for (const auto& cell : f.view->cells) {
      // A new row shows its cell at once, as a kept one does.
      items.push_back({std::to_string(cell.id),
                       [make, update, cell, &f]() -> Gtk::Widget* {
                         // make builds an empty row and update fills it, so both ways of reaching
                         // a row end in the same update code.
                         Row* r = make(cell);
                         update(*r, cell, f);
                         return r;
                       },
                       [update, cell, &f](Gtk::Widget& w) {
                         if (auto* r = dynamic_cast<Row*>(&w)) update(*r, cell, f);
                       }});
    }
    box->update(items);
  });
  return box;
}

// The limit is inclusive: with a radius of 20, a cell at 20 miles is drawn in the alarm red and
// one beyond it in the accent.
Color cellKeyColor(const StormCell& c, int radiusMi) { return c.miles <= radiusMi ? kAlarmRed : HvColors::accent400(); }
Color cellTrendColor(CellTrend t) {
  // Growing activity gets the warning ink, steady activity grey, and the remaining case the same
  // bright colour that marks a calm alarm.
  return t == CellTrend::up ? warningInk() : t == CellTrend::flat ? HvColors::neutral600() : HvColors::okBright();
}
unsigned trendGlyph(CellTrend t) { return t == CellTrend::up ? kUp : t == CellTrend::flat ? kFlat : kDown; }

// A rounded track with a filled part on the left. The bar doesn't watch its data: read is called
// on each paint, so the code that changes the value must call queue_draw.
tk::Painted* shareBar(double height, std::function<std::pair<int, Color>()> read) {
  auto* leaf = Gtk::make_managed<tk::Painted>(tk::Size{40, static_cast<int>(height)}, [read, height](cairo_t* cr, double w, double) {
    const auto [share, colour] = read();
    const Corners c = Corners::all(height / 2);
    bar(cr, 0, 0, w, height, c, HvColors::neutral900());
    // Clamped so that a share outside 0 to 100 can't draw past the track. A share of 25 on a bar
    // 160 wide fills 40; a share of 0 leaves only the track.
    const double f = std::clamp(share / 100.0, 0.0, 1.0);
    if (f > 0) bar(cr, 0, 0, w * f, height, c, colour);
  });
  leaf->setMinWidth(20);
  return leaf;
}

// A glyph whose code point and colour follow the state.
class Glyph : public tk::Painted {
 public:
  Glyph(unsigned cp, double size, Color c) : Glib::ObjectBase("HvLightningGlyph"), cp_(cp), size_(size), color_(c) {
    // The box is a whole number of pixels, rounded up so that a fractional size still fits.
    const int s = static_cast<int>(std::ceil(size));
    setMeasure([s](int) { return tk::Size{s, s}; });
    setPaint([this](cairo_t* cr, double w, double h) {
      // The layout is made anew on each paint, so a changed code point needs nothing more than a
      // redraw.
      auto l = tk::makeIconLayout(get_pango_context()->gobj(), cp_, size_);
      PangoRectangle ink, logical;
      pango_layout_get_pixel_extents(l.get(), &ink, &logical);
      // The pulse opacity multiplies the colour's own alpha and doesn't replace it: an alpha of
      // 0.5 at opacity 0.3 paints at 0.15.
      tk::setColor(cr, color_.withOpacity(color_.alpha() * opacity_));
      // Centred by the logical box, so the glyph also sits in the middle when its parent gives it
      // more room than it asked for.
      cairo_move_to(cr, (w - logical.width) / 2.0, (h - logical.height) / 2.0);
      pango_cairo_show_layout(cr, l.get());
    });
  }
  void set(unsigned cp, Color c) {
    // An unchanged state costs no repaint, so frame callbacks can call this freely.
    if (cp == cp_ && c == color_) return;
    cp_ = cp, color_ = c;
    queue_draw();
  }
  void setOpacity(double o) {
    opacity_ = o;
    queue_draw();
  }

 private:
  unsigned cp_;
  double size_;
  Color color_;
  double opacity_ = 1;
};

}  // namespace

// ---------------------------------------------------------------- classic: alarm, figures, cells

Gtk::Widget* classicAlarmBanner(LightningBinder& b, LightningConsole& c, bool desktop) {
  // The desktop form ends in four figures, while the other form has a radius picker under the
  // text. Both share one frame callback further down, which sets the glyph, pulse, texts and frame
  // from the alarm state.
  auto* rowBox = tk::row(14);
  auto* glyph = Gtk::make_managed<Glyph>(kCheck, desktop ? 21 : 19, HvColors::okBright());
  glyph->set_valign(Gtk::ALIGN_START);
  // Kept alive by the frame callback at the end, which captures this shared pointer by value. The
  // 1500 ms are one half of the swing, so a full cycle takes twice as long.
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
    radiusRow->pack_start(*radiusPicker(b, c, 24), false, false);
    radiusRow->set_margin_top(6);
    texts->pack_start(*radiusRow, false, false);
  }
  rowBox->pack_start(*texts, true, true);
  if (desktop) {
    // The figures: nearest, bearing, rate and the count inside the radius.
    auto* kpis = tk::row(16);
    // The three texts of one figure, with the column that holds them. The column is what a screen
    // reader gets, under the key kept here.
    struct Kpi {
      tk::Text *label, *value, *unit;
      Gtk::Widget* figure = nullptr;
      std::string key;
    };
    auto make = [&](const char* key) {
      auto* col = tk::column(2);
      Kpi k{text("", HvText::sectionLabel()), text("", HvText::panelTitle()), text("", HvText::note())};
      col->pack_start(*k.label, false, false);
      auto* line = tk::row(3);
      line->pack_start(*k.value, false, false);
      line->pack_start(*k.unit, false, false);
      line->set_halign(Gtk::ALIGN_END);
      k.label->set_halign(Gtk::ALIGN_END);
      col->pack_start(*line, false, false);
      // A minimum width of 78 keeps the columns from moving about when a short value changes, for
      // instance from 9 to 10.
      col->set_size_request(78, -1);
      tk::setKey(*k.value, std::string("lightning-kpi-") + key);
      tk::setKey(*col, std::string("lightning-figure-") + key);
      kpis->pack_start(*col, false, false);
      k.figure = col;
      k.key = std::string("lightning-figure-") + key;
      return k;
    };
    // make also packs the column, so the order of these calls is the order on the screen.
    const Kpi nearest = make("nearest"), bearing = make("bearing"), rate = make("rate"), inside = make("inside");
    b.add([=](const LightningFrame& f) {
      const auto& v = *f.view;
      const Color warn = warningInk();
      put(nearest.label, "NEAREST");
      // One decimal, so 12.34 miles reads 12.3, and a dash when there is no nearest flash. The
      // colour test uses the unrounded distance and includes the radius itself.
      put(nearest.value, v.nearest ? fmt::format("{:.1f}", v.nearest->miles) : "–",
          v.nearest && v.nearest->miles <= v.radiusMi ? warn : HvColors::text());
      put(nearest.unit, "mi");
      put(bearing.label, "BEARING");
      put(bearing.value, v.nearest ? std::string(compassPoint(v.nearest->bearing)) : "–", HvColors::text());
      // Whole degrees: a bearing of 247.6 shows as 248°. Without a flash the unit is cleared, so
      // that no degree sign stands beside the dash.
      put(bearing.unit, v.nearest ? fmt::format("{}°", static_cast<long long>(std::round(v.nearest->bearing))) : "");
      put(rate.label, "RATE");
      put(rate.value, std::to_string(v.ratePerMin()), HvColors::accent200());
      put(rate.unit, "/min");
      put(inside.label, upper(fmt::format("Inside {} mi", v.radiusMi)));
      // The colour follows the alarm state, not the count shown, so this figure always agrees with
      // the banner around it.
      put(inside.value, std::to_string(v.insideCount()), v.alarm.raised() ? warn : HvColors::okBright());
      put(inside.unit, "flashes");
      // Read as one figure each: the label in its own case, the value, the unit.
      const std::pair<const Kpi*, std::string> spoken[] = {
          {&nearest, "Nearest"}, {&bearing, "Bearing"}, {&rate, "Rate"}, {&inside, fmt::format("Inside {} mi", v.radiusMi)}};
      for (const auto& [k, words] : spoken) {
        // Built from the texts as they are displayed, so this loop has to come after the put calls
        // above. speak then drops the figures that haven't changed.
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
  b.add([=](const LightningFrame& f) {
    const bool alarmed = f.view->alarm.raised();
    const Color ink = alarmed ? warningInk() : HvColors::okBright();
    glyph->set(alarmed ? kAlarm : kCheck, ink);
    pulse->set(alarmed);
    // Switching the pulse off leaves the glyph at 0.9, and a calm banner shows it at full
    // strength, so this must follow pulse->set.
    if (!alarmed) glyph->setOpacity(1);
    put(title, alarmTitle(*f.view), ink);
    put(body, alarmBody(*f.view));
    // Title and body are read back from the widgets and so must be set first. As a live region the
    // banner is announced when this sentence changes; speak holds back the repeats.
    speak(*banner, {.key = "lightning-alarm-banner", .label = title->text() + ". " + body->text(), .role = tk::Role::liveRegion});
    const Color base = alarmed ? kAlarmRed : kGreen;
    banner->setLook({.fill = base.withOpacity(alarmed ? 0.09 : 0.06), .border = base.withOpacity(alarmed ? 0.4 : 0.3),
                     .borderWidth = 1, .corners = Corners::all(8)},
                    false);
  });
  return banner;
}

Gtk::Widget* classicProximityPanel(LightningBinder& b, LightningConsole& c) {
  // Asks for trailing text, so both p.title and p.trailing exist for the callback below. The title
  // given here stays only until the first frame replaces it.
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
    // Read once and passed to the title, the trailing text, the plot and the spoken label, so the
    // four describe the same selection.
    const auto sel = c.selectedCell();
    put(p.title, upper(proximityTitle(*f.view, sel)));
    put(p.trailing, proximityTrailing(*f.view, sel));
    put(caption, proximityCaption(*f.view));
    plot->set(f.view, sel);
    speak(*plot, {.key = "lightning-plot", .label = plotImageLabel(*f.view, sel), .role = tk::Role::image});
  });
  return p.surface;
}

Gtk::Widget* classicNearestPanel(LightningBinder& b, LightningConsole& c) {
  // With an empty title, p.title and p.trailing are null. This panel has its own heading above the
  // miles on the left and another above the rate on the right.
  Panel p = lightningPanel("", false, fillStandard());
  auto* top = tk::row(8);
  auto* left = tk::column(3);
  left->pack_start(*text("NEAREST FLASH", HvText::sectionLabel()), false, false);
  auto* figure = tk::row(4);
  auto* miles = text("", HvText::panelTitle().withSize(38), "lightning-nearest-miles");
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
  // Changes a local copy of the small preset: this plot leaves out cells, axes and compass, since
  // the panel writes the figures beside and below it.
  small.showCells = small.axes = small.compass = false;
  auto* plot = Gtk::make_managed<ProximityPlot>(small);
  plot->setMaxWidth(250);
  plot->set_halign(Gtk::ALIGN_CENTER);
  plot->set_margin_top(10);
  tk::setKey(*plot, "lightning-plot");
  p.body->pack_start(*plot, false, false);
  auto* tiles = tk::row(8);
  tiles->set_homogeneous(true);
  tiles->set_margin_top(10);
  std::vector<std::pair<tk::Surface*, tk::Text*>> bands;
  // One tile for each of the first three rings of the snapshot. Each tile registers its own
  // callback and captures i by value to find its ring again.
  for (int i = 0; i < 3; ++i) {
    auto* col = tk::column(2);
    auto* l = text("", HvText::mono({.size = 12}));
    auto* n = text("", HvText::panelTitle().withSize(22));
    col->pack_start(*l, false, false);
    col->pack_start(*n, false, false);
    auto* tile = Gtk::make_managed<tk::Surface>(col);
    tile->setPadding(Insets::all(8));
    tk::setKey(*tile, "lightning-band-" + std::to_string(i));
    tiles->pack_start(*tile, true, true);
    bands.push_back({tile, n});
    b.add([tile, l, n, i](const LightningFrame& f) {
      const RingCount& r = f.view->rings[static_cast<std::size_t>(i)];
      // Only the ring equal to the alarm radius is marked. With a radius of 20 the tile for 20
      // miles turns red and the ones for smaller or larger rings stay plain; a radius that matches
      // none of the three marks none.
      const bool marked = r.mi == f.view->radiusMi;
      put(l, fmt::format("≤ {} MI", r.mi));
      // The key is passed again because it is part of the semantics that speak compares and sets.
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
    // The same rules as in the desktop banner: a dash without a flash, one decimal with one, and
    // the warning ink up to and including the radius.
    put(miles, v.nearest ? fmt::format("{:.1f}", v.nearest->miles) : "–",
        v.nearest && v.nearest->miles <= v.radiusMi ? warningInk() : HvColors::text());
    put(meta, nearestMeta(v));
    put(rate, std::to_string(v.ratePerMin()));
    // The whole column is spoken as one group with a sentence of its own, so the label, number and
    // unit are not read as three loose pieces.
    speak(*left, {.key = "lightning-figure-nearest", .label = nearestSpoken(v), .role = tk::Role::group});
    speak(*right, {.key = "lightning-figure-rate", .label = rateSpoken(v), .role = tk::Role::group});
    plot->set(f.view, c.selectedCell());
    speak(*plot, {.key = "lightning-plot", .label = plotImageLabel(v, c.selectedCell()), .role = tk::Role::image});
  });
  return p.surface;
}

Gtk::Widget* flashRateChart(LightningBinder& b, int height, bool middleLabel) {
  Panel p = lightningPanel("Flash rate", true, fillStandard());
  auto* bars = chart(b, height, [](cairo_t* cr, double w, double h, const LightningView& v) {
    const int n = LightningView::kRateBins;
    // n bars leave n - 1 gaps of 2 px, and the bars share the rest. If there were 30 bins on a
    // width of 358, the gaps would take 58 and each bar 10.
    const double bw = (w - 2.0 * (n - 1)) / n;
    for (int i = 0; i < n; ++i) {
      // Scaled to the highest bin: on a height of 60, a bin of 3 with a peak of 12 gives 15. The
      // product starts with a double, so nothing is lost to integer division. An empty bin keeps 1
      // px, which leaves the baseline visible; clamp therefore needs a height of at least 1.
      const double bh = std::clamp(h * v.rateBins[static_cast<std::size_t>(i)] / v.peakBin(), 1.0, h);
      // Bins run from oldest to newest, with "now" at the right end of the axis. The last two are
      // the recent ones and get the bright colour.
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
    // Set as the centre widget, so it stays in the middle of the row even though the labels at the
    // two ends differ in width.
    mid->set_halign(Gtk::ALIGN_CENTER);
    axis->set_center_widget(*mid);
  }
  axis->pack_end(*right, false, false);
  p.body->pack_start(*axis, false, false);
  tk::setKey(*p.trailing, "lightning-rate-trailing");
  b.add([=](const LightningFrame& f) {
    speak(*bars, {.key = "lightning-rate-bars", .label = classicRateChartSpoken(*f.view), .role = tk::Role::image});
    put(p.trailing, flashRateTrailing(*f.view));
    const auto a = flashRateAxis(*f.view);
    // The first two entries are the left and middle labels for the snapshot; the right one is
    // fixed at "now".
    put(left, a[0]);
    put(mid, a[1]);
  });
  return p.surface;
}

Gtk::Widget* energyHistogram(LightningBinder& b, int height) {
  Panel p = lightningPanel("Optical energy", true, fillStandard());
  const double gap = height > 56 ? 6 : 5;
  auto* bars = chart(b, height, [gap](cairo_t* cr, double w, double h, const LightningView& v) {
    // At least 1, so a snapshot with no flashes divides by one and not by zero.
    const int most = std::max(1, *std::max_element(v.energyBins.begin(), v.energyBins.end()));
    // Six bars and five gaps: a width of 330 with a gap of 6 leaves 300, or 50 for each bar.
    const double bw = (w - gap * 5) / 6;
    for (int i = 0; i < 6; ++i) {
      // On a height of 60, a bin of 5 with a maximum of 20 gives 15. Bars never drop below 2 px,
      // so an empty bin can still be seen.
      const double bh = std::clamp(h * v.energyBins[static_cast<std::size_t>(i)] / most, 2.0, h);
      const Color c = i >= 4 ? HvColors::accent200() : HvColors::accent().withOpacity(0.45);
      bar(cr, i * (bw + gap), h - bh, bw, bh, Corners{2, 2, 0, 0}, c);
    }
  });
  tk::setKey(*bars, "lightning-energy-bars");
  p.body->pack_start(*bars, false, false);
  // The same gap as between the bars, and homogeneous, so that each tick label gets a cell as wide
  // as its bar and sits centred under it. Change one of the two rows and the other has to follow.
  auto* ticks = tk::row(static_cast<int>(gap));
  ticks->set_homogeneous(true);
  ticks->set_margin_top(4);
  for (const char* t : kEnergyTicks) {
    auto* l = text(t, HvText::mono({.size = height > 56 ? 9.0 : 8.5, .color = HvColors::neutral700()}));
    l->set_halign(Gtk::ALIGN_CENTER);
    ticks->pack_start(*l, true, true);
  }
  p.body->pack_start(*ticks, false, false);
  // Written once here and not in the callback, since the text doesn't depend on the snapshot.
  put(p.trailing, "fJ · GLM group sum");
  b.add([bars](const LightningFrame& f) {
    speak(*bars, {.key = "lightning-energy-bars", .label = classicEnergyChartSpoken(*f.view), .role = tk::Role::image});
  });
  return p.surface;
}

Gtk::Widget* feedStatus(LightningBinder& b, bool withNote) {
  Panel p = lightningPanel("", false, fillQuiet());
  auto* col = tk::column(8);
  // One status line. The colour lies in a shared slot, because the dot's painter and the code that
  // changes it are separate closures.
  struct Row {
    tk::Painted* dot;
    std::shared_ptr<Color> colour;
    tk::Text* value;
  };
  auto make = [&](const char* label, const char* key) {
    auto* r = tk::row(8);
    // Amber until the first frame arrives, so no line looks healthy before anything is known.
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
  const Row feed = make("GOES-19 GLM · polled every 15 s", "lightning-feed-state");
  const Row latency = make("Feed latency (median)", "lightning-feed-latency");
  const Row held = make("Held for this screen", "lightning-feed-held");
  if (withNote) col->pack_start(*text(kLightningNote, HvText::note().withColor(HvColors::neutral700()), {}, {.wrap = true}), false, false);
  p.body->pack_start(*col, false, false);
  tk::setKey(*p.surface, "lightning-feed-status");
  // Writes the slot and repaints the dot only for a new colour. The slot is what the painter
  // reads, so it must be set before the redraw is queued.
  auto setDot = [](const Row& r, Color c) {
    if (*r.colour == c) return;
    *r.colour = c;
    r.dot->queue_draw();
  };
  b.add([=](const LightningFrame& f) {
    const LightningFeedStatus s = f.console.feedState();
    const bool live = f.console.live();
    put(feed.value, classicFeedValue(s, live));
    // The connection counts first: a feed that is disabled or not connected is amber whether or
    // not the plot is live. Only a working feed shows the difference between green for live and
    // grey for paused.
    setDot(feed, s.enabled && s.connected ? (live ? kGreen : HvColors::neutral600()) : kAmber);
    put(latency.value, latencyValue(*f.view));
    // No measured latency is shown in grey, not amber: it means nothing is known yet, not that
    // something is wrong.
    setDot(latency, f.view->latency ? kGreen : HvColors::neutral600());
    put(held.value, fmt::format("{} flashes", s.flashCount));
    // Amber tells that the feed reports its store as capped, so the count beside it is not the
    // full number.
    setDot(held, s.capped ? kAmber : kGreen);
  });
  return p.surface;
}

namespace {

// One cell's row, used by both the desktop table and the cards. The builders create the texts and
// fill these pointers, and updateCellRow writes through them. The cards leave dot and trend null,
// so code that uses those two must check. Colours and share sit in shared slots that the painters
// capture.
class CellRowView : public tk::Surface {
 public:
  CellRowView() : Glib::ObjectBase("HvLightningCellRow") {}
  tk::Painted* dot = nullptr;
  tk::Text *label = nullptr, *position = nullptr, *count = nullptr, *rate = nullptr, *share = nullptr,
           *trend = nullptr;
  Glyph* trendGlyph = nullptr;
  std::shared_ptr<std::pair<int, Color>> bar = std::make_shared<std::pair<int, Color>>(0, Color{});
  tk::Painted* barView = nullptr;
  std::shared_ptr<Color> key = std::make_shared<Color>();
  int id = 0;
};

// Brings a row up to date for both layouts; desktop only chooses the wording. It runs for each
// cell on each frame, so the dot and the bar are compared first and redrawn only after a change.
void updateCellRow(CellRowView& r, const StormCell& cell, const LightningFrame& f, bool desktop) {
  const bool selected = f.console.selectedCell() == cell.id;
  const Color keyColour = cellKeyColor(cell, f.view->radiusMi);
  if (*r.key != keyColour) {
    *r.key = keyColour;
    // Only the table rows have a dot. The colour itself is stored in either case, since the
    // comparison above depends on it.
    if (r.dot) r.dot->queue_draw();
  }
  put(r.label, cell.label, selected ? HvColors::accent200() : HvColors::text());
  put(r.position, cell.positionLine());
  // The table has column heads and shows the bare number, such as 12; a card has none and needs
  // the words, as in "12 flashes".
  if (r.count) put(r.count, desktop ? std::to_string(cell.count) : fmt::format("{} flashes", cell.count));
  put(r.rate, desktop ? std::to_string(cell.rate) : fmt::format("{}/min", cell.rate));
  put(r.share, fmt::format("{}%", cell.share));
  if (r.trend) put(r.trend, trendWord(cell.trend));
  r.trendGlyph->set(trendGlyph(cell.trend), cellTrendColor(cell.trend));
  // The bar depends on share and colour together, so it is also redrawn when only the alarm radius
  // moves past the cell and its share stays the same.
  if (*r.bar != std::pair{cell.share, keyColour}) {
    *r.bar = {cell.share, keyColour};
    r.barView->queue_draw();
  }
  r.setLook({.fill = selected ? HvColors::accent().withOpacity(0.1) : tk::kTransparent,
             .hoverTint = HvColors::text().withOpacity(0.04)},
            false);
  // The painter captures selected by value, so it has to be set again on each update to follow the
  // selection. It draws a 1 px line along the bottom and, on the selected row, a 2 px accent bar
  // at the left edge.
  r.setPaintOver([selected](cairo_t* cr, double w, double h) {
    tk::setColor(cr, HvColors::neutral900());
    cairo_rectangle(cr, 0, h - 1, w, 1);
    cairo_fill(cr);
    if (selected) {
      tk::setColor(cr, HvColors::accent());
      cairo_rectangle(cr, 0, 0, 2, h);
      cairo_fill(cr);
    }
  });
  // Dereferenced without a check: both builders give the row its semantics when they make it,
  // before the first update. A new builder must do the same. The key and role are kept from there.
  auto sem = *tk::semanticsOf(r);
  sem.selected = selected;
  sem.label = cell.label;
  tk::setSemantics(r, sem);
}

// Columns that share the width in fixed parts, a gap apart, whatever their natural widths, so
// the header and every row line up. A column is never given less than its minimum; the others
// then share what is left in their parts.
class FlexRow : public Gtk::Box {
 public:
  // Needs one part for each cell, in the same order. The widths are computed for the shorter of
  // the two lists but read for each cell, so the lengths must agree.
  FlexRow(const std::vector<Gtk::Widget*>& cells, std::vector<int> parts, int gap)
      : Glib::ObjectBase("HvLightningFlexRow"), Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), parts_(std::move(parts)), gap_(gap) {
    for (auto* c : cells) pack_start(*c, false, false);
  }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& min, int& nat) const override {
    const auto cells = get_children();
    // One gap fewer than there are columns; the max keeps an empty row at 0 and not at minus one
    // gap.
    min = nat = gap_ * std::max(0, int(cells.size()) - 1);
    for (const auto* c : cells) {
      int m = 0, n = 0;
      c->get_preferred_width(m, n);
      min += m, nat += n;
    }
  }
  // A wrapped or shortened text may need a different height at a different width, so each column
  // is asked at the width it will really get. The tallest one sets the height of the row.
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override {
    const auto cells = get_children();
    const auto widths = shares(width);
    min = nat = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      int m = 0, n = 0;
      cells[i]->get_preferred_height_for_width(widths[i], m, n);
      min = std::max(min, m), nat = std::max(nat, n);
    }
  }
  // Without a given width, the height is the one for the row's natural width.
  void get_preferred_height_vfunc(int& min, int& nat) const override {
    int m = 0, n = 0;
    get_preferred_width_vfunc(m, n);
    get_preferred_height_for_width_vfunc(n, min, nat);
  }
  // The children only: the box's own CSS node is never allocated here.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    for (auto* c : get_children()) propagate_draw(*c, cr);
    return false;
  }
  // Replaces the box's own layout completely, so the packing options given in the constructor have
  // no say in the widths. Columns are placed from left to right with one gap after each.
  void on_size_allocate(Gtk::Allocation& a) override {
    set_allocation(a);
    const auto cells = get_children();
    const auto widths = shares(a.get_width());
    int x = a.get_x();
    for (std::size_t i = 0; i < cells.size(); ++i) {
      Gtk::Allocation c(x, a.get_y(), widths[i], a.get_height());
      cells[i]->size_allocate(c);
      x += widths[i] + gap_;
    }
  }

 private:
  // With the table's parts (63 in all) and five gaps of 12, a row 690 wide has 630 to share: 160,
  // 140, 70, 70, 110 and 80. If the fourth column needs 90, it takes 90, and the other 540 is
  // divided by the remaining 56 parts.
  std::vector<int> shares(int width) const {
    const auto cells = get_children();
    const std::size_t n = std::min(cells.size(), parts_.size());
    std::vector<int> mins(n), out(n);
    for (std::size_t i = 0; i < n; ++i) {
      int nat = 0;
      cells[i]->get_preferred_width(mins[i], nat);
    }
    // Never negative: a row narrower than its gaps has nothing to share, and the columns fall back
    // to their minimums.
    const int free = std::max(0, width - gap_ * std::max(0, int(n) - 1));
    std::vector<bool> atMin(n, false);
    int rest = free, parts = 0;
    // Columns whose part falls short of their minimum take it; the rest share what remains.
    for (bool again = true; again;) {
      again = false;
      rest = free, parts = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (atMin[i]) rest -= mins[i];
        else parts += parts_[i];
      }
      for (std::size_t i = 0; i < n && parts > 0; ++i) {
        // Every column in a pass is tested against the same rest and parts; the columns fixed here
        // only count in the next pass.
        if (!atMin[i] && double(rest) * parts_[i] / parts < mins[i]) atMin[i] = again = true;
      }
    }
    // Whole pixels that add up: each column ends where its running share rounds to.
    double before = 0;
    int placed = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (atMin[i]) {
        out[i] = mins[i];
        continue;
      }
      before += parts > 0 ? double(std::max(0, rest)) * parts_[i] / parts : 0;
      // Rounding the running end and not each width keeps the total exact. In the case with 540
      // over 56 parts, the ends 154, 289, 357, 463 and 540 give widths of 154, 135, 68, 106 and
      // 77, which add up to 540.
      const int end = int(std::lround(before));
      out[i] = end - placed;
      placed = end;
    }
    return out;
  }
  std::vector<int> parts_;
  int gap_;
};

// Columns in the proportion 16 : 14 : 7 : 7 : 11 : 8, 12 apart.
Gtk::Box* tableRow(const std::vector<Gtk::Widget*>& cells) {
  // The header and the rows both go through here. Equal parts and gaps are what make the columns
  // line up, so change the numbers only in this place.
  return Gtk::make_managed<FlexRow>(cells, std::vector<int>{16, 14, 7, 7, 11, 8}, 12);
}

}  // namespace

Gtk::Widget* cellTable(LightningBinder& b, LightningConsole& c) {
  auto* col = tk::column(0);
  std::vector<Gtk::Widget*> heads;
  int i = 0;
  for (const char* h : {"Cell", "Position", "Flashes", "Per min", "Share of window", "Trend"}) {
    auto* t = text(upper(h), HvText::sectionLabel());
    // Flashes, Per min and Trend are aligned to the end, as their values are in the rows below.
    if (i == 2 || i == 3 || i == 5) t->set_halign(Gtk::ALIGN_END);
    heads.push_back(t);
    ++i;
  }
  auto* head = tableRow(heads);
  tk::setKey(*head, "lightning-cell-head");
  // The side margins of 14 match the rows' side padding of 14. If they differ, header and rows
  // divide different widths and the columns no longer line up.
  head->set_margin_start(14), head->set_margin_end(14), head->set_margin_top(10), head->set_margin_bottom(8);
  col->pack_start(*head, false, false);
  auto* rows = keyedRows<CellRowView>(
      b, 0,
      [&c](const StormCell& cell) {
        auto* r = Gtk::make_managed<CellRowView>();
        r->id = cell.id;
        // The painter captures this shared slot and not the row, so it reads the colour
        // updateCellRow stored last.
        auto key = r->key;
        r->dot = Gtk::make_managed<tk::Painted>(tk::Size{6, 6}, [key](cairo_t* cr, double w, double h) {
          tk::setColor(cr, *key);
          cairo_arc(cr, w / 2, h / 2, 3, 0, 2 * 3.14159265358979);
          cairo_fill(cr);
        });
        r->dot->set_valign(Gtk::ALIGN_CENTER);
        auto* first = tk::row(8);
        // Ellipsis with shrink lets the column become narrower than the text, so that a long name
        // doesn't raise the column's minimum and push the others aside.
        r->label = text("", HvText::rowTitle(), {}, {.ellipsize = true, .shrink = true});
        first->pack_start(*r->dot, false, false);
        first->pack_start(*r->label, true, true);
        r->position = text("", HvText::body().withSize(14).withColor(HvColors::neutral400()), {}, {.ellipsize = true, .shrink = true});
        r->count = text("", HvText::body().withSize(14).withColor(HvColors::neutral300()));
        r->count->set_halign(Gtk::ALIGN_END);
        r->rate = text("", HvText::body().withSize(14).withColor(HvColors::neutral300()));
        r->rate->set_halign(Gtk::ALIGN_END);
        auto* shareBox = tk::row(8);
        r->barView = shareBar(3, [bar = r->bar] { return *bar; });
        r->barView->set_valign(Gtk::ALIGN_CENTER);
        r->share = text("", HvText::mono({.size = 14}));
        shareBox->pack_start(*r->barView, true, true);
        shareBox->pack_start(*r->share, false, false);
        auto* trendBox = tk::row(6);
        trendBox->set_halign(Gtk::ALIGN_END);
        // A placeholder state: keyedRows calls the update right after this function returns, so
        // the real trend is set before the row is shown.
        r->trendGlyph = Gtk::make_managed<Glyph>(kFlat, 14, HvColors::neutral600());
        r->trend = text("", HvText::body().withSize(14).withColor(HvColors::neutral500()));
        trendBox->pack_start(*r->trendGlyph, false, false);
        trendBox->pack_start(*r->trend, false, false);
        auto* line = tableRow({first, r->position, r->count, r->rate, shareBox, trendBox});
        r->add(*line);
        r->setPadding(Insets::symmetric(14, 10));
        // The id is copied for the tap handler, which lives as long as the row, while the cell
        // belongs to the frame that is being processed.
        const int id = cell.id;
        r->setOnTap([&c, id] { c.toggleCell(id); });
        // The key uses the label without its first five characters, so "Cell A" becomes
        // "lightning-cell-A". The label must have at least five characters, or substr throws.
        tk::setSemantics(*r, {.key = "lightning-cell-" + cell.label.substr(5), .label = cell.label, .role = tk::Role::button});
        // Rows are added long after the screen was first shown, and GTK 3 widgets start hidden, so
        // a new row has to show itself and its children.
        r->show_all();
        return r;
      },
      [](CellRowView& r, const StormCell& cell, const LightningFrame& f) { updateCellRow(r, cell, f, true); });
  col->pack_start(*rows, false, false);
  auto* empty = text("", HvText::note(), "lightning-cells-empty", {.wrap = true});
  empty->set_margin_start(14), empty->set_margin_top(10), empty->set_margin_bottom(6);
  col->pack_start(*empty, false, false);
  auto* foot = text(kLightningNote, HvText::note(), "lightning-cells-note", {.wrap = true});
  foot->set_margin_start(14), foot->set_margin_end(14), foot->set_margin_top(10), foot->set_margin_bottom(12);
  col->pack_start(*foot, false, false);
  auto* frame = Gtk::make_managed<tk::Surface>(col);
  frame->setLook({.fill = fillStandard(), .border = HvColors::neutral900(), .borderWidth = 1, .corners = Corners::all(8)});
  // Keeps the square row fills inside the rounded corners of the frame.
  frame->setClipChild(true);
  tk::setKey(*frame, "lightning-cell-table");
  b.add([empty](const LightningFrame& f) {
    put(empty, cellTableEmpty(*f.view));
    // The message takes space only while there are no cells; the header and the note below stay in
    // either case.
    empty->set_visible(f.view->cells.empty());
  });
  return frame;
}

Gtk::Widget* cellCards(LightningBinder& b, LightningConsole& c) {
  auto* col = tk::column(8);
  col->pack_start(*text("CELLS IN RANGE", HvText::sectionLabel()), false, false);
  auto* rows = keyedRows<CellRowView>(
      b, 8,
      [&c](const StormCell& cell) {
        // The same row class as in the table, but dot and trend word are left null, and
        // updateCellRow is told to use the wording with units.
        auto* r = Gtk::make_managed<CellRowView>();
        r->id = cell.id;
        auto* lines = tk::column(6);
        auto* first = tk::row(8);
        r->label = text("", HvText::rowTitle(), {}, {.ellipsize = true, .shrink = true});
        r->trendGlyph = Gtk::make_managed<Glyph>(kFlat, 14, HvColors::neutral600());
        r->rate = text("", HvText::mono({.size = 14, .color = HvColors::neutral300()}));
        first->pack_start(*r->label, true, true);
        first->pack_start(*r->trendGlyph, false, false);
        first->pack_start(*r->rate, false, false);
        auto* second = tk::row(8);
        const tk::TextStyle meta = HvText::body().withSize(14).withColor(HvColors::neutral600());
        r->position = text("", meta, {}, {.ellipsize = true, .shrink = true});
        r->count = text("", meta);
        r->share = text("", meta);
        auto* rule = Gtk::make_managed<tk::Painted>(tk::Size{1, 12}, [](cairo_t* cr, double w, double h) {
          tk::setColor(cr, HvColors::neutral800());
          cairo_rectangle(cr, 0, 0, w, h);
          cairo_fill(cr);
        });
        rule->set_valign(Gtk::ALIGN_CENTER);
        // The position may shrink with an ellipsis, so on a narrow card it gives way first, while
        // the count and share keep their full text.
        second->pack_start(*r->position, false, true);
        second->pack_start(*rule, false, false);
        second->pack_start(*r->count, false, false);
        second->pack_end(*r->share, false, false);
        r->barView = shareBar(2, [bar = r->bar] { return *bar; });
        lines->pack_start(*first, false, false);
        lines->pack_start(*second, false, false);
        lines->pack_start(*r->barView, false, false);
        r->add(*lines);
        r->setPadding(Insets::all(12));
        const int id = cell.id;
        r->setOnTap([&c, id] { c.toggleCell(id); });
        tk::setSemantics(*r, {.key = "lightning-cell-" + cell.label.substr(5), .label = cell.label, .role = tk::Role::button});
        r->show_all();
        return r;
      },
      [](CellRowView& r, const StormCell& cell, const LightningFrame& f) { updateCellRow(r, cell, f, false); });
  col->pack_start(*rows, false, false);
  auto* empty = text("", HvText::note(), "lightning-cells-empty");
  col->pack_start(*empty, false, false);
  tk::setKey(*col, "lightning-cell-cards");
  b.add([empty](const LightningFrame& f) {
    put(empty, cellCardsEmpty(*f.view));
    // Keyed rows vanish one by one as cells go; once none is left, this text takes their place.
    empty->set_visible(f.view->cells.empty());
  });
  return col;
}

// ---------------------------------------------------------------- classic: controls

Gtk::Widget* livePill(LightningBinder& b, LightningConsole& c, bool glyphForm, int height) {
  auto* content = tk::row(6);
  // Exactly one of glyph and dot is created, and the pulse comes only with the dot. The frame
  // callback tests these pointers to know which form it is updating.
  Glyph* glyph = nullptr;
  tk::Painted* dot = nullptr;
  std::shared_ptr<Pulse> pulse;
  auto dotColour = std::make_shared<Color>(kGreen);
  if (glyphForm) {
    glyph = Gtk::make_managed<Glyph>(kLive, 14, HvColors::okBright());
    content->pack_start(*glyph, false, false);
  } else {
    // Written by the pulse on each animation step and read by the painter, which multiplies it
    // into the dot's colour. It starts at 0.9, the pulse's resting value.
    auto opacity = std::make_shared<double>(0.9);
    dot = Gtk::make_managed<tk::Painted>(tk::Size{5, 5}, [dotColour, opacity](cairo_t* cr, double w, double h) {
      tk::setColor(cr, dotColour->withOpacity(dotColour->alpha() * *opacity));
      cairo_arc(cr, w / 2, h / 2, 2.5, 0, 2 * 3.14159265358979);
      cairo_fill(cr);
    });
    dot->set_valign(Gtk::ALIGN_CENTER);
    pulse = std::make_shared<Pulse>(*dot, 1600, [opacity, dot](double o) {
      *opacity = o;
      dot->queue_draw();
    });
    content->pack_start(*dot, false, false);
  }
  auto* word = text("Live", HvText::control().withSize(14));
  content->pack_start(*word, false, false);
  content->set_valign(Gtk::ALIGN_CENTER);
  auto* pill = Gtk::make_managed<tk::Surface>(content);
  pill->setPadding(Insets::symmetric(12, 0));
  pill->setMinSize(0, height);
  pill->setOnTap([&c] { c.toggleLive(); });
  tk::setSemantics(*pill, {.key = "lightning-live", .label = "Live", .role = tk::Role::toggle});
  // Captures by value, which also keeps the pulse, a shared pointer, alive for as long as the
  // binder holds this callback.
  b.add([=](const LightningFrame& f) {
    const bool live = f.console.live();
    const Color ink = live ? HvColors::okBright() : HvColors::neutral500();
    put(word, live ? "Live" : "Paused", ink);
    if (glyph) glyph->set(live ? kLive : kPaused, ink);
    if (dot) {
      *dotColour = live ? kGreen : HvColors::neutral600();
      // Does nothing while the state stays the same, so a running pulse is not disturbed by the
      // frames. The redraw after it covers the new colour when animations are turned off.
      pulse->set(live);
      dot->queue_draw();
    }
    pill->setLook({.fill = live ? kGreen.withOpacity(0.14) : tk::kTransparent,
                   .border = live ? kGreen.withOpacity(0.4) : HvColors::neutral800(),
                   .borderWidth = 1,
                   .corners = Corners::stadium(),
                   .hoverTint = HvColors::text().withOpacity(0.06)},
                  false);
    tk::setSemantics(*pill, {.key = "lightning-live", .label = live ? "Live" : "Paused", .role = tk::Role::toggle, .checked = live});
  });
  return pill;
}

Gtk::Widget* windowPicker(LightningBinder& b, LightningConsole& c, bool stretch, int height) {
  auto* r = tk::row(stretch ? 5 : 4);
  // Stretched buttons share the row evenly; otherwise each is as wide as its label.
  r->set_homogeneous(stretch);
  for (int m : LightningConsole::windows) {
    auto* s = segButton(fmt::format("{} min", m), stretch, height, false, [&c, m] { c.setWindow(m); });
    tk::setSemantics(*s, {.key = fmt::format("lightning-window-{}", m), .label = fmt::format("{} min", m), .role = tk::Role::button});
    r->pack_start(*s, stretch, stretch);
    // Each button has its own callback and compares its own value with the console's, so no button
    // needs to know the others and exactly the matching one is lit.
    b.add([s, m](const LightningFrame& f) { segSelect(s, f.console.windowMin() == m, 4); });
  }
  return r;
}

Gtk::Widget* radiusPicker(LightningBinder& b, LightningConsole& c, int height) {
  auto* r = tk::row(4);
  for (int m : LightningConsole::radii) {
    auto* s = segButton(fmt::format("{} mi", m), false, height, true, [&c, m] { c.setRadius(m); });
    tk::setSemantics(*s, {.key = fmt::format("lightning-radius-{}", m), .label = fmt::format("{} mi", m), .role = tk::Role::button});
    r->pack_start(*s, false, false);
    // Up to a height of 24 the corner radius is 12, half the height, which gives pill shapes as in
    // the alarm banner; taller buttons get slightly rounded corners of 4.
    const double radius = height > 24 ? 4 : 12;
    b.add([s, m, radius](const LightningFrame& f) { segSelect(s, f.console.radiusMi() == m, radius); });
  }
  return r;
}

Gtk::Widget* cellFilterChip(LightningBinder& b, LightningConsole& c) {
  auto* content = tk::row(6);
  auto* label = text("", HvText::control().withSize(14).withColor(HvColors::accent200()));
  content->pack_start(*label, false, false);
  content->pack_start(*Gtk::make_managed<Glyph>(kClose, 14, HvColors::accent200()), false, false);
  content->set_valign(Gtk::ALIGN_CENTER);
  auto* chip = Gtk::make_managed<tk::Surface>(content);
  chip->setMinSize(0, 28);
  chip->setPadding(Insets::symmetric(12, 0));
  chip->setLook({.fill = HvColors::accent().withOpacity(0.12), .border = HvColors::accent600(), .borderWidth = 1,
                 .corners = Corners::stadium(), .hoverTint = HvColors::text().withOpacity(0.06)});
  chip->setOnTap([&c] { c.clearCell(); });
  tk::setSemantics(*chip, {.key = "lightning-cell-filter", .role = tk::Role::button});
  chip->set_no_show_all(true);
  b.add([chip, label](const LightningFrame& f) {
    const StormCell* cell = f.view->cell(f.console.selectedCell());
    if (cell) {
      put(label, cell->label);
      tk::setSemantics(*chip, {.key = "lightning-cell-filter", .label = cell->label, .role = tk::Role::button});
      chip->show_all();
    } else {
      chip->hide();
    }
  });
  return chip;
}

// ---------------------------------------------------------------- site pickers

namespace {

constexpr const char* kSitePickerHint = "Choose the place the dashboard measures from";

unsigned placeGlyph(const std::optional<SavedLocation>& p) {
  // The entry with the device's id gets its own glyph. A saved place, or no place at all, gets the
  // pin.
  return p && p->id == SavedLocation::deviceId ? kDevice : kPlace;
}

// One row of the popover (dense) or the sheet.
Gtk::Widget* siteRow(LightningConsole& c, const SavedLocation& place, bool dense, std::function<void()> picked) {
  // Taken once, when the row is made. The lists are built afresh each time a picker opens, so the
  // mark doesn't have to follow the frames.
  const bool watched = c.isWatching(place);
  auto* r = tk::row(8);
  auto* titles = tk::column(2);
  titles->pack_start(*text(place.name, HvText::rowTitle().withColor(watched ? HvColors::accent200() : HvColors::text()), {},
                           {.ellipsize = true, .shrink = true}),
                     false, false);
  // The longer name gets a second line only if it says something the first line doesn't.
  if (place.displayName != place.name) {
    titles->pack_start(*text(place.displayName, HvText::rowMeta(), {}, {.ellipsize = true, .shrink = true}), false, false);
  }
  r->pack_start(*titles, true, true);
  auto* offset = text(siteOffset(c.offsetFromHome(place), false),
                      HvText::mono({.size = 14, .color = watched ? HvColors::accent200() : HvColors::neutral500()}));
  offset->set_valign(Gtk::ALIGN_CENTER);
  r->pack_end(*offset, false, false);
  auto* s = Gtk::make_managed<tk::Surface>(r);
  s->setPadding(Insets::symmetric(12, dense ? 7 : 12));
  s->setLook({.fill = watched ? HvColors::accentRow() : tk::kTransparent, .hoverTint = HvColors::text().withOpacity(0.06)});
  // Drawn on top of the row's content and fill: a 1 px divider at the bottom, and a 3 px accent
  // bar at the left of the watched place.
  s->setPaintOver([watched](cairo_t* cr, double w, double h) {
    tk::setColor(cr, HvColors::neutral900());
    cairo_rectangle(cr, 0, h - 1, w, 1);
    cairo_fill(cr);
    if (watched) {
      tk::setColor(cr, HvColors::accent());
      cairo_rectangle(cr, 0, 0, 3, h);
      cairo_fill(cr);
    }
  });
  // Copied out because the tap handler lives longer than the reference to the place.
  const std::int64_t id = place.id;
  s->setOnTap([&c, id, picked] {
    // The picker is told to close before the site changes. picked comes from the opener, which
    // alone knows whether that means a popover or a sheet.
    picked();
    c.setSite(id);
  });
  tk::setSemantics(*s, {.key = "lightning-site-" + std::to_string(id), .label = place.name, .role = tk::Role::button,
                        .selected = watched});
  return s;
}

void scaleTexts(GtkWidget* w, gpointer scale) {
  // Looks up an existing C++ wrapper without making one, so plain GTK widgets give null and are
  // passed over. The walk still goes on into their children.
  if (auto* t = dynamic_cast<tk::Text*>(Glib::ObjectBase::_get_current_wrapper(G_OBJECT(w)))) {
    t->setTextScale(*static_cast<double*>(scale));
  }
  // Uses forall, which also visits the internal children that a foreach would leave out. The scale
  // is passed along as a pointer and is only read during the walk.
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), scaleTexts, scale);
}

// The content shared by the popover (dense) and the sheet: heading, one row per saved place, and a
// closing sentence. It registers nothing with the binder and shows the places as they are at this
// moment.
Gtk::Widget* siteList(LightningConsole& c, bool dense, std::function<void()> picked) {
  auto* col = tk::column(0);
  auto* label = text("WATCHING FROM", HvText::sectionLabel());
  label->set_margin_start(12), label->set_margin_top(10), label->set_margin_bottom(8);
  col->pack_start(*label, false, false);
  auto* rows = tk::column(0);
  tk::setKey(*rows, "lightning-site-rows");
  for (const auto& place : c.sites()) rows->pack_start(*siteRow(c, place, dense, picked), false, false);
  col->pack_start(*rows, false, false);
  auto* note = text(kSiteSentence, HvText::note(), {}, {.wrap = true});
  note->set_margin_start(12), note->set_margin_end(12), note->set_margin_top(10), note->set_margin_bottom(12);
  col->pack_start(*note, false, false);
  // The popover and the sheet are not under the screen, whose walk scales its own texts.
  if (double scale = textScale(); scale != 1) scaleTexts(GTK_WIDGET(col->gobj()), &scale);
  return col;
}

}  // namespace

namespace {

// The open popover of the site button: deleted with the button, or forgotten when GTK destroys
// it with its window first.
// The site button's popover. GTK owns it: it goes with the button (or its window); a closed one
// is destroyed before the next opens.
struct SitePopover {
  Gtk::Popover* pop = nullptr;  // none once GTK destroyed it
  bool open = false;
  void drop() {
    // Destroying the widget also runs the destroyed handler, which clears the same two fields. The
    // lines after it repeat that, so the holder is empty in either case.
    if (pop) gtk_widget_destroy(GTK_WIDGET(pop->gobj()));
    pop = nullptr;
    // With pop null and open false, the next tap builds a new popover.
    open = false;
  }
  static void destroyed(GtkWidget*, gpointer data) {
    // The holder may already be gone when GTK tears the window down, so it is reached through a
    // weak pointer. An old popover is dropped before a new one is stored, so this never clears the
    // entry of a newer one.
    if (auto h = static_cast<std::weak_ptr<SitePopover>*>(data)->lock()) h->pop = nullptr, h->open = false;
  }
  // GLib calls this when the signal connection goes away, which is the moment the weak pointer
  // allocated in watch can be freed.
  static void release(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<SitePopover>*>(data); }
  // Uses the C signal function because it accepts a destroy notifier, and the notifier is what
  // ties the life of the weak pointer to the connection.
  static void watch(Gtk::Popover* pop, std::weak_ptr<SitePopover> weak) {
    g_signal_connect_data(pop->gobj(), "destroy", G_CALLBACK(&SitePopover::destroyed),
                          new std::weak_ptr<SitePopover>(std::move(weak)), &SitePopover::release, GConnectFlags(0));
  }
};

}  // namespace

// A button that opens the list of places in a popover below it. The tap handler owns the popover's
// holder; the frame callback only keeps the glyph, name and spoken label in step with the current
// home.
Gtk::Widget* sitePickerButton(LightningBinder& b, LightningConsole& c) {
  auto* content = tk::row(8);
  auto* glyph = Gtk::make_managed<Glyph>(kPlace, 16, HvColors::neutral300());
  auto* name = text("", HvText::control().withSize(14), "lightning-site-name", {.ellipsize = true, .shrink = true});
  content->pack_start(*glyph, false, false);
  content->pack_start(*name, true, true);
  content->pack_start(*Gtk::make_managed<Glyph>(kCaret, 12, HvColors::neutral500()), false, false);
  content->set_valign(Gtk::ALIGN_CENTER);
  auto* button = Gtk::make_managed<tk::Surface>(content);
  button->setMinSize(0, 30);
  button->setPadding(Insets::symmetric(10, 0));
  // The open popover; it goes with the button (the holder lives in the button's tap action).
  auto holder = std::make_shared<SitePopover>();
  // Used twice: for the first look, and to restore it when the popover closes.
  auto closedLook = [button] {
    button->setLook({.fill = HvColors::well().withOpacity(0.7), .border = HvColors::border(), .borderWidth = 1,
                     .corners = Corners::all(6), .hoverTint = HvColors::text().withOpacity(0.06)},
                    false);
  };
  closedLook();
  button->setOnTap([&c, button, holder, closedLook] {
    // A tap while the popover is open closes it. popdown leads to the closed signal, and the
    // handler there resets the state and the look.
    if (holder->open && holder->pop) {
      holder->pop->popdown();
      return;
    }
    // A closed popover is let go here, never inside its own signal.
    holder->drop();
    auto* pop = Gtk::make_managed<Gtk::Popover>(*button);
    pop->set_position(Gtk::POS_BOTTOM);
    // The popover's handlers get only a weak pointer. The button's tap action stays the sole
    // owner, so the holder goes away with the button and not with the last handler.
    std::weak_ptr<SitePopover> weak = holder;
    auto* list = siteList(c, true, [weak] {
      if (auto h = weak.lock(); h && h->open && h->pop) h->pop->popdown();
    });
    list->set_size_request(272, -1);
    auto* panel = Gtk::make_managed<tk::Surface>(list);
    panel->setLook({.fill = HvColors::menuFill()});
    pop->add(*panel);
    tk::setKey(*pop, "lightning-site-popover");
    // Holder and flag are set before popup, so the handlers find a complete state however soon the
    // popover closes again.
    holder->pop = pop;
    holder->open = true;
    SitePopover::watch(pop, weak);
    button->setLook({.fill = HvColors::accentRow(), .border = HvColors::accent(), .borderWidth = 1, .corners = Corners::all(6)}, false);
    pop->signal_closed().connect([pop, weak, closedLook] {
      auto h = weak.lock();
      // Reacts only to the popover that is current and still marked open. This ignores a late
      // signal from an earlier one and a second signal from the same one, and the button's look is
      // reset just once.
      if (!h || h->pop != pop || !h->open) return;
      h->open = false;
      closedLook();
    });
    pop->show_all();
    pop->popup();
  });
  // The spoken label is still missing here; it comes with the first frame, together with the
  // place's name.
  tk::setSemantics(*button, {.key = "lightning-site-button", .hint = kSitePickerHint, .role = tk::Role::button});
  b.add([button, glyph, name](const LightningFrame& f) {
    glyph->set(placeGlyph(f.view->home), HvColors::neutral300());
    // Without a home place the button still works and names the gap, so the list can be opened
    // from this state too.
    put(name, f.view->home ? f.view->home->name : "No place saved");
    speak(*button, {.key = "lightning-site-button", .label = siteSpoken(f.view->home), .hint = kSitePickerHint,
                    .role = tk::Role::button});
  });
  return button;
}

// The grab handle and the space above it.
constexpr int kSheetHandleSpace = 8 + 4;

void openSiteSheet(Gtk::Widget& context, LightningConsole& c) {
  // The sheet needs an overlay host above the context widget. Without one the call ends quietly
  // and nothing is opened.
  auto* host = tk::OverlayHost::of(context);
  if (!host) return;
  // The close action is built before showSheet has returned the sheet's id, so it captures this
  // shared slot, which is filled in at the end. It is read only on a tap, when the id is there.
  auto id = std::make_shared<int>(0);
  auto* col = tk::column(0);
  auto* handle = Gtk::make_managed<tk::Painted>(tk::Size{36, 4}, [](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, Corners::stadium(), HvColors::neutral700());
  });
  handle->set_halign(Gtk::ALIGN_CENTER);
  handle->set_margin_top(8);
  col->pack_start(*handle, false, false);
  // The sheet may take the window's whole height, no more: past it the places and the sentence
  // scroll under the handle.
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Lets the scroller ask for the height of its content, so a short list makes a short sheet; only
  // the maximum set below brings in scrolling.
  scroller->set_propagate_natural_height(true);
  // In a host 800 high the list gets 788, after 12 for the handle. The lower bound of 1 keeps the
  // limit valid when the host is tiny or has not been allocated yet.
  scroller->set_max_content_height(std::max(1, host->get_allocated_height() - kSheetHandleSpace));
  scroller->add(*siteList(c, false, [host, id] { host->close(*id); }));
  tk::setKey(*scroller, "lightning-site-scroller");
  col->pack_start(*scroller, false, false);
  auto* sheet = Gtk::make_managed<tk::Surface>(col);
  sheet->setLook({.fill = HvColors::surface(), .corners = Corners{14, 14, 0, 0}});
  tk::setKey(*sheet, "lightning-site-sheet");
  *id = host->showSheet(sheet, tk::ModalStyle{.scrim = HvColors::scrim()});
}

Gtk::Widget* siteBar(LightningBinder& b, LightningConsole& c) {
  auto* content = tk::row(8);
  auto* glyph = Gtk::make_managed<Glyph>(kPlace, 16, HvColors::neutral300());
  auto* name = text("", HvText::control().withSize(14), "lightning-site-name", {.ellipsize = true, .shrink = true});
  auto* offset = text("", HvText::mono({.size = 14}), "lightning-site-offset");
  content->pack_start(*glyph, false, false);
  content->pack_start(*name, true, true);
  content->pack_start(*offset, false, false);
  content->pack_start(*Gtk::make_managed<Glyph>(kCaret, 12, HvColors::neutral500()), false, false);
  content->set_valign(Gtk::ALIGN_CENTER);
  auto* bar = Gtk::make_managed<tk::Surface>(content);
  bar->setMinSize(0, 36);
  bar->setPadding(Insets::symmetric(12, 0));
  bar->setLook({.fill = HvColors::well().withOpacity(0.7), .border = HvColors::border(), .borderWidth = 1,
                .corners = Corners::all(8), .hoverTint = HvColors::text().withOpacity(0.06)});
  // Opens the bottom sheet, where sitePickerButton opens a popover; both show the same siteList.
  bar->setOnTap([bar, &c] { openSiteSheet(*bar, c); });
  tk::setSemantics(*bar, {.key = "lightning-site-bar", .hint = kSitePickerHint, .role = tk::Role::button});
  b.add([bar, glyph, name, offset](const LightningFrame& f) {
    glyph->set(placeGlyph(f.view->home), HvColors::neutral300());
    put(name, f.view->home ? f.view->home->name : "No place saved");
    // The offset can only be asked for when there is a home; without one, siteBarOffset gets an
    // empty optional and decides on the text.
    put(offset, siteBarOffset(f.view->home ? f.console.offsetFromHome(*f.view->home) : std::nullopt));
    // Includes the offset as displayed, so it must come after the put for the offset.
    speak(*bar, {.key = "lightning-site-bar", .label = siteSpoken(f.view->home, offset->text()), .hint = kSitePickerHint,
                 .role = tk::Role::button});
  });
  return bar;
}

// Shown when there is no place to measure from. It takes neither binder nor console, so it never
// changes after it is built; its one action is handed in by the caller.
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
  // A style whose side colour is fully transparent gets a border width of 0, so no space or stroke
  // goes to a line that can't be seen.
  button->setLook({.fill = style.background, .border = style.side, .borderWidth = style.side.a() ? 1.0 : 0.0,
                   .corners = Corners::all(style.radius), .hoverTint = HvColors::text().withOpacity(0.06)});
  button->setPadding(Insets::symmetric(style.padH, style.padV));
  button->setMinSize(static_cast<int>(style.minWidth), static_cast<int>(style.minHeight));
  button->set_halign(Gtk::ALIGN_START);
  button->setOnTap(std::move(onAdd));
  tk::setSemantics(*button, {.key = "lightning-watch-place", .label = "Watch a place", .role = tk::Role::button});
  col->pack_start(*button, false, false);
  col->set_size_request(std::min(380, 380), -1);
  col->set_halign(Gtk::ALIGN_CENTER);
  col->set_valign(Gtk::ALIGN_CENTER);
  tk::setKey(*col, "lightning-no-home");
  return col;
}

// ---------------------------------------------------------------- refreshed look

Gtk::Widget* closestStrikeCard(LightningBinder& b, const RefreshPalette& p) {
  // The inks are worked out once from the palette passed in, so showing another palette means
  // building the card again.
  const Color ink = inkOf(p, RefreshCardTone::primary);
  auto* col = tk::column(6);
  col->pack_start(*refreshEyebrow(p, "Closest strike", ink), false, false);
  tk::TextStyle figureStyle = refreshSerif(40, 500, 1.1, ink);
  // Digits of equal width keep the large figure from shifting sideways when its value changes.
  figureStyle.tabular = true;
  auto* figure = text("", figureStyle, "lightning-closest-figure");
  auto* line = text("", refreshSans(15, 400, 1.4, ink), "lightning-closest-line", {.wrap = true});
  col->pack_start(*figure, false, false);
  col->pack_start(*line, false, false);
  auto* card = refreshCard(p, {.child = col, .tone = RefreshCardTone::primary});
  tk::setSemantics(*card, {.key = "lightning-closest"});
  b.add([=](const LightningFrame& f) {
    put(figure, closestStrikeFigure(*f.view));
    put(line, closestStrikeLine(*f.view));
    // Composed from the two texts just written, so that the spoken sentence and the visible card
    // can't drift apart.
    speak(*card, {.key = "lightning-closest", .label = "Closest strike " + figure->text() + ". " + line->text()});
  });
  return card;
}

Gtk::Widget* alarmStatusCard(LightningBinder& b, const RefreshPalette& p) {
  auto* r = tk::row(16);
  // Starts as not holding, which matches the check glyph the disc is built with. The first frame
  // corrects both if the alarm is already raised.
  auto holding = std::make_shared<bool>(false);
  auto* disc = Gtk::make_managed<tk::Painted>(tk::Size{40, 40}, [holding, p](cairo_t* cr, double w, double h) {
    tk::setColor(cr, *holding ? kAlarmRed : p.primaryContainer);
    cairo_arc(cr, w / 2, h / 2, 20, 0, 2 * 3.14159265358979);
    cairo_fill(cr);
  });
  auto* discGlyph = Gtk::make_managed<Glyph>(kCheck, 20, p.onPrimaryContainer);
  auto* discBox = Gtk::make_managed<Gtk::Overlay>();
  // The disc is the overlay's main child and so sets its size of 40; the glyph is laid over it and
  // centres itself in that area.
  discBox->add(*disc);
  discBox->add_overlay(*discGlyph);
  discBox->set_valign(Gtk::ALIGN_START);
  r->pack_start(*discBox, false, false);
  auto* texts = tk::column(4);
  const Color ink = inkOf(p, RefreshCardTone::outlined);
  auto* title = text("", refreshSans(16, 600, 1.3, ink), "lightning-alarm-title");
  auto* body = text("", refreshSans(15, 400, 1.45, p.onSurfaceMuted), "lightning-alarm-body", {.wrap = true});
  texts->pack_start(*title, false, false);
  texts->pack_start(*body, false, false);
  r->pack_start(*texts, true, true);
  auto* card = refreshCard(p, {.child = r, .tone = RefreshCardTone::outlined});
  b.add([=](const LightningFrame& f) {
    const bool hold = f.view->alarm.raised();
    // The disc's painter reads this flag, so the flag is stored before the redraw is queued, and
    // an unchanged state costs no repaint.
    if (*holding != hold) {
      *holding = hold;
      disc->queue_draw();
    }
    // Changes together with the disc: white on the alarm red, otherwise the palette's ink for its
    // container colour.
    discGlyph->set(hold ? kBolt : kCheck, hold ? tk::kWhite : p.onPrimaryContainer);
    put(title, alarmTitle(*f.view));
    put(body, alarmBody(*f.view));
    // A live region, so the sentence is announced when the alarm's wording changes; speak keeps
    // the ticks in between silent.
    speak(*card, {.key = "lightning-alarm", .label = title->text() + ". " + body->text(), .role = tk::Role::liveRegion});
  });
  return card;
}

Gtk::Widget* refreshProximityPanel(LightningBinder& b, const RefreshPalette& p, bool wide) {
  PlotOptions o = wide ? PlotOptions::large() : PlotOptions::small();
  // Overrides the preset in both forms: axes are left out, and cells and compass appear only in
  // the wide one.
  o.axes = false;
  o.showCells = wide;
  o.compass = wide;
  auto* plot = Gtk::make_managed<ProximityPlot>(o, plotInkOf(p));
  plot->setMaxWidth(wide ? 420 : 300);
  plot->set_halign(Gtk::ALIGN_CENTER);
  tk::setKey(*plot, "lightning-plot");
  auto* col = tk::column(12);
  col->pack_start(*plot, false, false);
  auto* caption = text("Rings at 10, 20, 30 and 40 mi. The dashed ring is your alarm range. Bigger dots carried more "
                       "energy; fainter dots are older.",
                       refreshSans(13, 400, 1.4, p.onSurfaceMuted), {}, {.wrap = true});
  col->pack_start(*caption, false, false);
  auto* card = refreshCard(p, {.child = col, .tone = RefreshCardTone::container});
  tk::setKey(*card, "lightning-proximity");
  const PlotInk ink = plotInkOf(p);
  b.add([plot, ink](const LightningFrame& f) {
    const auto sel = f.console.selectedCell();
    // The ink goes along with each snapshot; the classic panels leave that argument out.
    plot->set(f.view, sel, ink);
    speak(*plot, {.key = "lightning-plot", .label = plotImageLabel(*f.view, sel), .role = tk::Role::image});
  });
  return card;
}

Gtk::Widget* lightningControls(LightningBinder& b, const RefreshPalette& p, LightningConsole& c) {
  // The chips' selection is their look: the block is made again when a choice changes (never on a tick).
  auto* holder = tk::column(0);
  auto shown = std::make_shared<std::string>();
  b.add([holder, shown, p, &c](const LightningFrame&) {
    // The three choices in one string, for example "20/30/true". Any change to one of them gives a
    // different string and rebuilds the block, while a frame that only brings new flashes leaves
    // it alone. A further choice shown here would have to be added to it.
    const std::string now = fmt::format("{}/{}/{}", c.radiusMi(), c.windowMin(), c.live());
    if (now == *shown) return;
    *shown = now;
    // The tapped chip's own handler is what changed the choice.
    for (auto* w : holder->get_children()) {
      holder->remove(*w);
      // Destroying the chip at once would pull it away under its own running handler, so it is
      // only detached now and disposed of later.
      tk::disposeLater(w);
    }
    auto* col = tk::column(0);
    col->pack_start(*refreshSectionHeading(p, "Alarm when lightning is within", 10), false, false);
    std::vector<ChipOption<int>> radii;
    for (int r : LightningConsole::radii) radii.push_back({r, fmt::format("{} mi", r)});
    col->pack_start(*refreshChipGroup<int>(p, radii, c.radiusMi(), [&c](const int& r) { c.setRadius(r); }), false, false);
    auto* note = refreshNote(p, "All clear after 30 minutes with no strike inside that range.");
    note->set_margin_top(8);
    col->pack_start(*note, false, false);
    auto* heading = refreshSectionHeading(p, "Show the last", 10);
    heading->set_margin_top(20);
    col->pack_start(*heading, false, false);
    std::vector<Gtk::Widget*> chips;
    for (int m : LightningConsole::windows) {
      auto* chip = refreshFilterChip(p, fmt::format("{} min", m), c.windowMin() == m, [&c, m] { c.setWindow(m); });
      // selected can be fixed when the chip is made, because a new choice brings a new set of
      // chips.
      tk::setSemantics(*chip, {.key = fmt::format("lightning-window-{}", m), .label = fmt::format("{} min", m),
                               .role = tk::Role::button, .selected = c.windowMin() == m});
      chips.push_back(chip);
    }
    auto* live = refreshFilterChip(p, c.live() ? "Live" : "Paused", c.live(), [&c] { c.toggleLive(); },
                                   c.live() ? kLive : kPaused);
    live->setTooltip(c.live() ? "Pause the plot" : "Resume the live plot");
    tk::setSemantics(*live, {.key = "lightning-live", .label = c.live() ? "Live" : "Paused", .role = tk::Role::toggle,
                             .checked = c.live()});
    chips.push_back(live);
    col->pack_start(*refreshChipWrap(chips), false, false);
    holder->pack_start(*col, false, false);
    // The new chips were made after the screen was shown and would stay hidden without this.
    holder->show_all();
  });
  tk::setKey(*holder, "lightning-controls");
  return holder;
}

namespace {

// Tiles of equal widths, four in a row, or two rows of two when the user's text is more than half
// as large again or when four do not fit the width (a phone's 400 px): never wider than it is
// given. A row is as high as its tallest tile.
class TileRows : public Gtk::Container {
 public:
  // pairs fixes the layout at two columns; otherwise the width decides on each layout. The
  // container has no window of its own and only arranges its children.
  TileRows(int gap, bool pairs) : Glib::ObjectBase("HvLightningTileRows"), gap_(gap), pairs_(pairs) { set_has_window(false); }
  // Detaches the children while the class's own on_remove can still run. Each remove also erases
  // the entry, so the loop ends.
  ~TileRows() override {
    while (!children_.empty()) remove(*children_.front());
  }

 protected:
  GType child_type_vfunc() const override { return Gtk::Widget::get_type(); }
  void forall_vfunc(gboolean, GtkCallback callback, gpointer data) override {
    // Walks over a copy, because a callback may remove the child it is given, which would change
    // the list during the loop.
    const auto copy = children_;
    for (auto* c : copy) callback(c->gobj(), data);
  }
  void on_add(Gtk::Widget* w) override {
    // The list holds plain pointers, and set_parent ties the child to the container. The order of
    // adding is the order of the tiles.
    children_.push_back(w);
    w->set_parent(*this);
    queue_resize();
  }
  void on_remove(Gtk::Widget* w) override {
    auto it = std::find(children_.begin(), children_.end(), w);
    if (it == children_.end()) return;
    // Taken off the list before unparent, which may drop the last reference to the widget;
    // afterwards the pointer could no longer be used.
    children_.erase(it);
    w->unparent();
    queue_resize();
  }
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  // The minimum is always that of two columns, since the layout can fall back to them. With a
  // widest minimum of 70, a widest natural width of 80 and a gap of 8, it asks for at least 148
  // and prefers 344, or 168 when pairs is set.
  void get_preferred_width_vfunc(int& min, int& nat) const override {
    const auto [most, natural] = widest();
    min = 2 * most + gap_;
    nat = pairs_ ? 2 * natural + gap_ : 4 * natural + 3 * gap_;
  }
  void get_preferred_height_vfunc(int& min, int& nat) const override {
    int wm = 0, wn = 0;
    get_preferred_width_vfunc(wm, wn);
    min = nat = layout(wn, nullptr);
  }
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override { min = nat = layout(width, nullptr); }
  void get_preferred_width_for_height_vfunc(int, int& min, int& nat) const override { get_preferred_width_vfunc(min, nat); }
  void on_size_allocate(Gtk::Allocation& a) override {
    set_allocation(a);
    // Allocation uses the same function as measuring, now with a place, so tiles can't end up at
    // heights other than those that were asked for.
    layout(a.get_width(), &a);
  }

 private:
  // The largest minimum and the largest natural width over all tiles. They may come from different
  // tiles, which is fine since all get the same width anyway.
  std::pair<int, int> widest() const {
    int most = 0, natural = 0;
    for (auto* c : children_) {
      int m = 0, n = 0;
      c->get_preferred_width(m, n);
      most = std::max(most, m), natural = std::max(natural, n);
    }
    return {most, natural};
  }
  // Measures when place is null and also positions the tiles when it is not; the result is the
  // total height in either case.
  int layout(int width, const Gtk::Allocation* place) const {
    const int n = static_cast<int>(children_.size());
    // Four columns need four times the widest minimum plus three gaps. With 90 and a gap of 8 that
    // is 384: a width of 400 gives four tiles of 94, and a width of 352 gives two columns of 172.
    const int columns = pairs_ || width < 4 * widest().first + 3 * gap_ ? 2 : 4;
    const int w = std::max(1, (width - (columns - 1) * gap_) / columns);
    int y = 0;
    for (int row = 0; row * columns < n; ++row) {
      int h = 0;
      for (int i = row * columns; i < std::min(n, (row + 1) * columns); ++i) {
        int hm = 0, hn = 0;
        children_[static_cast<std::size_t>(i)]->get_preferred_height_for_width(w, hm, hn);
        // The tallest natural height in the row counts, and every tile of the row is then given
        // that height.
        h = std::max(h, hn);
      }
      // The gap goes in front of every row but the first, so none is left over at the bottom.
      if (row > 0) y += gap_;
      for (int i = row * columns; place && i < std::min(n, (row + 1) * columns); ++i) {
        Gtk::Allocation ca(place->get_x() + (i - row * columns) * (w + gap_), place->get_y() + y, w, h);
        children_[static_cast<std::size_t>(i)]->size_allocate(ca);
      }
      y += h;
    }
    return y;
  }
  int gap_;
  bool pairs_;
  std::vector<Gtk::Widget*> children_;
};

}  // namespace

Gtk::Widget* lightningStats(LightningBinder& b, const RefreshPalette& p) {
  // The text scale is read once, when the grid is built; a later change takes effect only with a
  // new grid.
  auto* grid = Gtk::make_managed<TileRows>(8, textScale() > 1.5);
  // Tile 0 is the strike rate, and tiles 1 to 3 stand for rings 0 to 2 of the snapshot, hence the
  // i - 1 in the callback.
  for (int i = 0; i < 4; ++i) {
    auto* col = tk::column(2);
    auto* v = text("", refreshSerif(24, 600, 1.15, p.onSurface), fmt::format("lightning-stat-{}", i));
    auto* l = text(i == 0 ? "Strike rate" : "", refreshSans(12, 400, 1.3, p.onSurfaceMuted));
    col->pack_start(*v, false, false);
    col->pack_start(*l, false, false);
    auto* tile = Gtk::make_managed<tk::Surface>(col);
    tile->setLook({.fill = p.card, .border = p.outlineVariant, .borderWidth = 1, .corners = Corners::all(20)});
    tile->setPadding(Insets::all(12));
    grid->add(*tile);
    const std::string tileKey = fmt::format("lightning-stat-tile-{}", i);
    tk::setKey(*tile, tileKey);
    b.add([tile, tileKey, v, l, i](const LightningFrame& f) {
      // Each tile is read as one figure, its label with its value.
      if (i == 0) {
        put(v, fmt::format("{}/min", f.view->ratePerMin()));
        speak(*tile, {.key = tileKey,
                      .label = figureSpoken("Strike rate", std::to_string(f.view->ratePerMin()), "/min"),
                      .role = tk::Role::group});
      } else {
        const RingCount& r = f.view->rings[static_cast<std::size_t>(i - 1)];
        put(v, std::to_string(r.count));
        put(l, fmt::format("Within {} mi", r.mi));
        speak(*tile, {.key = tileKey, .label = bandSpoken(r), .role = tk::Role::group});
      }
    });
  }
  tk::setKey(*grid, "lightning-stats");
  return grid;
}

namespace {

// Bars over a row of counts, with an optional tick row; one image for screen readers.
Gtk::Widget* refreshBars(LightningBinder& b, const RefreshPalette& p, int height, double gap,
                         std::function<std::vector<int>(const LightningView&)> values, std::function<bool(int, int)> highlight,
                         std::function<std::string(const LightningView&)> label, const std::vector<std::string>& ticks,
                         const std::string& key) {
  auto* col = tk::column(6);
  // Captures everything by value, the palette and the two functions included, because the painter
  // goes on running long after this builder has returned.
  auto* bars = chart(b, height, [=](cairo_t* cr, double w, double h, const LightningView& v) {
    const auto vals = values(v);
    const int n = static_cast<int>(vals.size());
    // max_element must not be dereferenced on an empty list, so that case takes 1. If all values
    // are zero, the next line does the same, and the division below is safe from zero.
    int scale = vals.empty() ? 1 : *std::max_element(vals.begin(), vals.end());
    if (scale <= 0) scale = 1;
    const double bw = (w - gap * (n - 1)) / n;
    for (int i = 0; i < n; ++i) {
      // On a height of 80, a value of 6 with a maximum of 24 gives 20. Nothing is drawn lower than
      // 3 px, so empty bins remain visible as a base line.
      const double bh = std::clamp(h * vals[static_cast<std::size_t>(i)] / scale, 3.0, h);
      // highlight gets the index and the number of bars, so a caller can mark bars from either
      // end; the others keep the same hue at 0.45 of its alpha.
      const Color c = highlight(i, n) ? p.primary : p.primary.withOpacity(p.primary.alpha() * 0.45);
      bar(cr, i * (bw + gap), h - bh, bw, bh, Corners{4, 4, 0, 0}, c);
    }
  });
  tk::setKey(*bars, key);
  b.add([bars, label, key](const LightningFrame& f) {
    speak(*bars, {.key = key, .label = label(*f.view), .role = tk::Role::image});
  });
  col->pack_start(*bars, false, false);
  if (!ticks.empty()) {
    // The same gap and equal widths as the bars, cut to whole pixels, so each label stands under
    // its own bar.
    auto* r = tk::row(static_cast<int>(gap));
    r->set_homogeneous(true);
    for (const auto& t : ticks) {
      auto* l = text(t, refreshSans(12, 400, 1.2, p.onSurfaceMuted));
      l->set_halign(Gtk::ALIGN_CENTER);
      r->pack_start(*l, true, true);
    }
    col->pack_start(*r, false, false);
  }
  return col;
}

}  // namespace

Gtk::Widget* refreshFlashRate(LightningBinder& b, const RefreshPalette& p, int height) {
  auto* col = tk::column(10);
  auto* heading = text("", refreshSans(13, 600, 1.25, p.onSurfaceMuted, 0.52), "lightning-rate-heading");
  col->pack_start(*heading, false, false);
  col->pack_start(*refreshBars(
                      b, p, height, 3,
                      [](const LightningView& v) { return std::vector<int>(v.rateBins.begin(), v.rateBins.end()); },
                      [](int i, int n) { return i >= n - 2; }, [](const LightningView& v) { return refreshRateLabel(v); },
                      {}, "lightning-rate-bars"),
                  false, false);
  auto* under = tk::row(0);
  auto* left = text("", refreshSans(12, 400, 1.2, p.onSurfaceMuted));
  auto* mid = text("", refreshSans(12, 400, 1.2, p.onSurfaceMuted), "lightning-rate-peak");
  under->pack_start(*left, false, false);
  // Centred on the row as a whole, so it doesn't move when the text at the left changes length.
  under->set_center_widget(*mid);
  under->pack_end(*text("now", refreshSans(12, 400, 1.2, p.onSurfaceMuted)), false, false);
  // The chart's own label says all this.
  tk::setKey(*under, "lightning-rate-under");
  tk::hideFromScreenReaders(*under);
  col->pack_start(*under, false, false);
  b.add([=](const LightningFrame& f) {
    put(heading, upper(refreshRateHeading(*f.view)));
    // Displayed in capitals but spoken in its own case, so that a screen reader meets ordinary
    // words.
    speak(*heading, {.key = "lightning-rate-heading", .label = refreshRateHeading(*f.view), .role = tk::Role::heading});
    put(left, fmt::format("{} min ago", f.view->windowMin));
    put(mid, refreshRatePeak(*f.view));
  });
  return col;
}

Gtk::Widget* refreshEnergy(LightningBinder& b, const RefreshPalette& p, int height) {
  auto* col = tk::column(10);
  col->pack_start(*refreshSectionHeading(p, "Optical energy, femtojoules"), false, false);
  col->pack_start(*refreshBars(
                      b, p, height, 6,
                      [](const LightningView& v) { return std::vector<int>(v.energyBins.begin(), v.energyBins.end()); },
                      [](int i, int) { return i >= 4; }, [](const LightningView& v) { return refreshEnergyLabel(v); },
                      {kEnergyTicks.begin(), kEnergyTicks.end()}, "lightning-energy-bars"),
                  false, false);
  return col;
}

namespace {

// A cell's row in the refreshed list. It differs from CellRowView in its parts and in how
// selection looks: here the whole fill and the ink change, so the last state is remembered.
class RefreshCellRowView : public tk::Surface {
 public:
  RefreshCellRowView() : Glib::ObjectBase("HvLightningRefreshCellRow") {}
  tk::Text *label = nullptr, *rate = nullptr, *detail = nullptr;
  tk::Painted* barView = nullptr;
  // Share, track colour and fill colour, in that order. The painter holds the same pointer and
  // unpacks it on each paint.
  std::shared_ptr<std::tuple<int, Color, Color>> bar = std::make_shared<std::tuple<int, Color, Color>>();
  // Empty until the first update, so that it differs from both true and false and a new row gets
  // its look whatever its state.
  std::optional<bool> selected;
};

}  // namespace

Gtk::Widget* refreshCellList(LightningBinder& b, const RefreshPalette& p, LightningConsole& c) {
  auto* col = tk::column(10);
  col->pack_start(*refreshSectionHeading(p, "Cells in range"), false, false);
  auto* chipBox = tk::column(0);
  col->pack_start(*chipBox, false, false);
  // The label the chip was last built for, or nothing when no chip is there. It is shared, so the
  // callback remembers it from one frame to the next.
  auto chipFor = std::make_shared<std::optional<std::string>>();
  auto* rows = keyedRows<RefreshCellRowView>(
      b, 2,
      [&c, p](const StormCell& cell) {
        auto* r = Gtk::make_managed<RefreshCellRowView>();
        auto* lines = tk::column(6);
        auto* first = tk::row(8);
        r->label = text("", refreshSans(16, 600, 1.3, p.onSurface));
        r->rate = text("", refreshSans(14, 400, 1.3, p.onSurface));
        first->pack_start(*r->label, true, true);
        first->pack_end(*r->rate, false, false);
        r->detail = text("", refreshSans(14, 400, 1.35, p.onSurfaceMuted), {}, {.wrap = true});
        // Captured by the painter in place of the row, so the bar depends only on the data and not
        // on a pointer to its parent.
        auto data = r->bar;
        r->barView = Gtk::make_managed<tk::Painted>(tk::Size{40, 4}, [data](cairo_t* cr, double w, double h) {
          const auto& [share, track, fill] = *data;
          tk::fillRounded(cr, 0, 0, w, h, Corners::all(2), track);
          const double fr = std::clamp(share / 100.0, 0.0, 1.0);
          if (fr > 0) tk::fillRounded(cr, 0, 0, w * fr, h, Corners::all(2), fill);
        });
        lines->pack_start(*first, false, false);
        lines->pack_start(*r->detail, false, false);
        lines->pack_start(*r->barView, false, false);
        r->add(*lines);
        r->setPadding(Insets::symmetric(16, 14));
        // Only a lower limit: when the detail text wraps onto more lines, the row grows.
        r->setMinSize(0, 72);
        const int id = cell.id;
        r->setOnTap([&c, id] { c.toggleCell(id); });
        tk::setSemantics(*r, {.key = "lightning-cell-" + cell.label.substr(5), .role = tk::Role::button});
        r->show_all();
        return r;
      },
      [p](RefreshCellRowView& r, const StormCell& cell, const LightningFrame& f) {
        const bool selected = f.console.selectedCell() == cell.id;
        const bool inside = cell.miles <= f.view->radiusMi;
        // Label, rate and bar take their colour from this ink, so a selected row turns over as a
        // whole, from dark on light tones to the colour meant for the primary fill.
        const Color ink = selected ? p.onPrimary : p.onPrimaryContainer;
        put(r.label, cell.label, ink);
        put(r.rate, refreshCellRate(cell), ink);
        put(r.detail, refreshCellDetail(cell, *f.view), selected ? ink.withOpacity(ink.alpha() * 0.85) : p.onSurfaceMuted);
        // The alarm red wins over the selection, so a cell inside the radius stays recognisable in
        // a selected row. The track is the same ink at 0.15 of its alpha.
        const std::tuple<int, Color, Color> barNow{cell.share, ink.withOpacity(ink.alpha() * 0.15), inside ? kAlarmRed : ink};
        if (*r.bar != barNow) {
          *r.bar = barNow;
          r.barView->queue_draw();
        }
        // The look depends only on the selection, so it is set when that changes and not on every
        // tick.
        if (r.selected != selected) {
          r.selected = selected;
          r.setLook({.fill = selected ? p.primary : p.primaryContainer, .corners = Corners::all(4)}, false);
        }
        tk::setSemantics(r, {.key = "lightning-cell-" + cell.label.substr(5),
                             .label = cell.label + ", " + refreshCellRate(cell) + ". " + refreshCellDetail(cell, *f.view),
                             .role = tk::Role::button,
                             .selected = selected});
      });
  auto* group = Gtk::make_managed<tk::Surface>(rows);
  // The group clips the list to large outer corners of 24, while the rows keep small ones of 4
  // with a gap of 2 between them; together they read as one block.
  group->setLook({.corners = Corners::all(24)});
  group->setClipChild(true);
  col->pack_start(*group, false, false);
  auto* empty = refreshNote(p, "");
  tk::setKey(*empty, "lightning-cells-empty");
  col->pack_start(*empty, false, false);
  auto* hint = refreshNote(p, "Tap a cell to plot only its flashes.");
  col->pack_start(*hint, false, false);
  tk::setKey(*col, "lightning-cell-list");
  b.add([=, &c](const LightningFrame& f) {
    // Found in the snapshot and not just by id: if the selected cell is missing from it, there is
    // no label to show and the chip goes away.
    const StormCell* cell = f.view->cell(c.selectedCell());
    const std::optional<std::string> want = cell ? std::optional(cell->label) : std::nullopt;
    // Compared by label, so the chip is built once per choice. Rebuilding it on each tick would
    // replace it under the user's finger.
    if (want != *chipFor) {
      *chipFor = want;
      // Closing the filter chip is what clears the cell.
      for (auto* w : chipBox->get_children()) {
        chipBox->remove(*w);
        tk::disposeLater(w);
      }
      if (want) {
        auto* chip = refreshFilterChip(p, "Showing only " + *want, true, [&c] { c.clearCell(); }, kClose);
        chip->set_halign(Gtk::ALIGN_START);
        tk::setSemantics(*chip, {.key = "lightning-cell-filter", .label = "Showing only " + *want, .role = tk::Role::button});
        chipBox->pack_start(*chip, false, false);
        chipBox->show_all();
      }
    }
    put(empty, cellCardsEmpty(*f.view));
    empty->set_visible(f.view->cells.empty());
    // Hidden along with the last row, so that only one of the list and the empty note is visible.
    group->set_visible(!f.view->cells.empty());
  });
  return col;
}

Gtk::Widget* refreshFeedStatus(LightningBinder& b, const RefreshPalette& p) {
  auto* col = tk::column(8);
  auto* r = tk::row(8);
  auto colour = std::make_shared<Color>(kAmber);
  auto* dot = Gtk::make_managed<tk::Painted>(tk::Size{8, 8}, [colour](cairo_t* cr, double w, double h) {
    tk::setColor(cr, *colour);
    cairo_arc(cr, w / 2, h / 2, 4, 0, 2 * 3.14159265358979);
    cairo_fill(cr);
  });
  dot->set_valign(Gtk::ALIGN_CENTER);
  auto* line = text("", refreshSans(14, 400, 1.35, p.onSurface), "lightning-feed", {.wrap = true});
  r->pack_start(*dot, false, false);
  r->pack_start(*line, true, true);
  col->pack_start(*r, false, false);
  col->pack_start(*refreshNote(p, kLightningNote), false, false);
  b.add([=](const LightningFrame& f) {
    const LightningFeedStatus s = f.console.feedState();
    put(line, refreshFeedLine(s, *f.view, f.console.live()));
    // Amber for a feed that is off, not connected or capped. Pausing the plot doesn't change the
    // dot; the live state only goes into the line of text.
    const Color want = !(s.enabled && s.connected) || s.capped ? kAmber : p.primary;
    if (*colour != want) {
      *colour = want;
      dot->queue_draw();
    }
  });
  return col;
}

void openRefreshSitePicker(Gtk::Widget& context, LightningConsole& c) {
  // A coroutine lambda without captures: it gets its arguments as parameters, which are stored in
  // the coroutine's frame. Captures would sit in the lambda object, and that is gone when this
  // function returns, while the coroutine still waits for an answer.
  auto run = [](Gtk::Widget& ctx, LightningConsole& console) -> tk::Task<void> {
    SheetBuilder builder = [&console](Gtk::Widget& sheetCtx) -> Gtk::Widget* {
      // The palette comes from the sheet's own context, since the sheet is not built under the
      // widget that opened it.
      const RefreshPalette& p = RefreshTheme::of(sheetCtx);
      auto* list = tk::column(0);
      tk::setKey(*list, "lightning-site-rows");
      for (const auto& place : console.sites()) {
        const bool watched = console.isWatching(place);
        const unsigned glyph = watched ? kCheck : place.id == SavedLocation::deviceId ? kDevice : kPlace;
        // The row's tap action needs the row itself, which exists only after refreshListRow has
        // returned. The slot is null until then and is filled right after the call.
        auto holder = std::make_shared<Gtk::Widget*>(nullptr);
        const std::int64_t id = place.id;
        auto* row = refreshListRow(
            p,
            {.title = place.name,
             .subtitle = place.displayName != place.name ? place.displayName : "",
             .leading = Gtk::make_managed<Glyph>(glyph, 22, p.onSurface),
             .trailing = text(siteOffset(console.offsetFromHome(place), true), refreshSans(14, 400, 1.3, p.onSurfaceMuted)),
             .onTap =
                 [holder, id] {
                   // Closes the sheet with this id as its result, which wakes the waiting
                   // coroutine. The site is not changed here but after the await.
                   if (*holder) closeRefreshSheet(**holder, id);
                 }},
            true);
        *holder = row;
        tk::setSemantics(*row, {.key = "lightning-site-" + std::to_string(id), .label = place.name, .role = tk::Role::button});
        list->pack_start(*row, false, false);
      }
      auto* clipped = Gtk::make_managed<tk::Surface>(list);
      clipped->setLook({.corners = Corners::all(24)});
      clipped->setClipChild(true);
      auto* sheet = refreshSheet(p, "Change place", {clipped, refreshNote(p, kSiteSentence)}, "Watching from");
      tk::setKey(*sheet, "lightning-site-sheet");
      // The sheet is scaled here as one whole, once all its texts are in place.
      if (double scale = textScale(); scale != 1) scaleTextsUnder(*sheet, scale);
      return sheet;
    };
    auto asking = showRefreshSheet<std::int64_t>(ctx, std::move(builder));
    auto picked = co_await std::move(asking);
    // Empty when the sheet was closed without a choice; the site then stays as it is.
    if (picked) console.setSite(*picked);
  };
  // Nobody waits for the result, so the task runs on by itself after this function returns. The
  // console must still be there when the user picks a place.
  run(context, c).detach("refreshed site picker");
}

Gtk::Widget* changePlaceChip(const RefreshPalette& p, LightningConsole& c) {
  auto* chip = refreshFilterChip(p, "Change place", false, nullptr);
  // Set after the chip is made, because the handler passes the chip on as the context for the
  // sheet; that is why the constructor call above gets a null action.
  chip->setOnTap([chip, &c] { openRefreshSitePicker(*chip, c); });
  tk::setSemantics(*chip, {.key = "lightning-change-place", .label = "Change place", .role = tk::Role::button});
  return chip;
}

// The refreshed counterpart of noHomeState. It is just as static, and also leaves the adding of a
// place to the action handed in.
Gtk::Widget* refreshNoHome(const RefreshPalette& p, LightningAction onAdd) {
  auto* col = tk::column(14);
  auto* title = text("Nowhere to watch yet", refreshSerif(26, 500, 1.2, p.onSurface));
  tk::setSemantics(*title, {.label = "Nowhere to watch yet", .role = tk::Role::heading});
  col->pack_start(*title, false, false);
  col->pack_start(*text("The lightning screen measures everything from one place: how far the closest strike is, what is "
                        "inside your alarm range, and when it is clear again. Save a place and it centers on the first one.",
                        refreshSans(15, 400, 1.45, p.onSurfaceMuted), {}, {.wrap = true, .maxWidth = 420}),
                  false, false);
  auto* button = refreshButton(p, {.label = "Watch a place", .onPressed = std::move(onAdd), .key = "lightning-watch-place"});
  button->set_halign(Gtk::ALIGN_START);
  col->pack_start(*button, false, false);
  col->set_size_request(420, -1);
  col->set_halign(Gtk::ALIGN_CENTER);
  col->set_valign(Gtk::ALIGN_CENTER);
  tk::setKey(*col, "lightning-no-home");
  return col;
}

// Gives code outside this file's unnamed namespace access to the walk. The address of the
// parameter is enough, since the walk ends before the function returns.
void scaleTextsUnder(Gtk::Widget& w, double scale) { scaleTexts(GTK_WIDGET(w.gobj()), &scale); }

}  // namespace hv
