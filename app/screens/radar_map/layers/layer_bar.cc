/*
 * Builds the bar of layer buttons and keeps it in step with the console. A console notice runs
 * refresh(), which calls build() only when signature() differs from shown_, the text stored by the
 * last build; otherwise only the loop transport is synced. build() asks for measure() after the
 * next frame, since button positions are known only once laid out. measure() counts the layers
 * that are on but out of sight, and a new count in hiddenOn_ leads to another build(), until two
 * counts agree. buttons_ points at the widgets of the latest build, so it is cleared with each
 * one.
 */
#include "app/screens/radar_map/layers/layer_bar.h"

#include <gtkmm/adjustment.h>

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "app/screens/radar_map/layers/layers_dialog.h"
#include "app/screens/radar_map/layers/press_hold.h"
#include "app/theme/palette.h"
#include "app/theme/theme_host.h"
#include "app/widgets/map/hv_controls.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr Color kRadarAccent{0xFF2FD36B};

// A horizontally scrolling strip whose content fades out over its first 14 and last 20 px: a
// button cut by an end fades into the band. The scroll bar stays hidden; the strip scrolls by
// wheel, touchpad and drag.
class FadeStrip : public Gtk::ScrolledWindow {
 public:
  FadeStrip() {
    // An external policy shows no bar yet lets the content be wider than the strip, so a long row
    // of buttons does not force the bar's width.
    set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
    set_shadow_type(Gtk::SHADOW_NONE);
    get_hadjustment()->signal_value_changed().connect(sigc::mem_fun(*this, &Gtk::Widget::queue_draw));
    get_hadjustment()->signal_changed().connect(sigc::mem_fun(*this, &Gtk::Widget::queue_draw));
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    cairo_t* c = cr->cobj();
    const double w = get_allocated_width();
    // Without a width the fade stops would divide by zero.
    if (w <= 0) return Gtk::ScrolledWindow::on_draw(cr);
    // The strip is drawn into a group first, so that the mask fades the finished picture as one.
    cairo_push_group(c);
    Gtk::ScrolledWindow::on_draw(cr);
    cairo_pop_group_to_source(c);
    const auto s = layerBarFadeStops(w);
    cairo_pattern_t* mask = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgba(mask, s[0], 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(mask, s[1], 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(mask, s[2], 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(mask, s[3], 0, 0, 0, 0);
    cairo_mask(c, mask);
    cairo_pattern_destroy(mask);
    // The fades alone leave a cut button looking like a cut word ("se reflectivity"): a chevron
    // in each faded end beyond which more buttons lie says that the strip scrolls.
    auto adj = get_hadjustment();
    const double h = get_allocated_height();
    const bool before = adj->get_value() > adj->get_lower() + 0.5;
    const bool after = adj->get_value() < adj->get_upper() - adj->get_page_size() - 0.5;
    // Drawn after the mask, so the chevrons do not fade with the buttons.
    if (before) layerBarChevron(c, 7, h / 2, -1);
    if (after) layerBarChevron(c, w - 7, h / 2, 1);
    return true;
  }

 private:
  // A chevron 5 wide and 10 high centred on (x, y), pointing left (-1) or right (1).
  static void layerBarChevron(cairo_t* c, double x, double y, int towards) {
    tk::setColor(c, HvColors::neutral500());
    cairo_set_line_width(c, 2);
    cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(c, x - 2.5 * towards, y - 5);
    cairo_line_to(c, x + 2.5 * towards, y);
    cairo_line_to(c, x - 2.5 * towards, y + 5);
    cairo_stroke(c);
  }
};

}  // namespace

// w must be above 0. A strip of 400 gives 0, 0.035, 0.95 and 1; at 20 the raw middle stops would
// be 0.7 and 0, out of order, and the limit of 0.5 brings them together.
std::array<double, 4> layerBarFadeStops(double w) {
  return {0.0, std::min(14 / w, 0.5), std::max(1 - 20 / w, 0.5), 1.0};
}

LayerBar::LayerBar(RadarConsole& console, LayerBarArgs args)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), console_(console), args_(std::move(args)) {
  tk::setKey(*this, "layer-bar");
  transportSlot_ = tk::column(0);
  pack_start(*transportSlot_, false, false);

  strip_ = Gtk::make_managed<FadeStrip>();
  tk::setKey(*strip_, "layer-bar/strip");
  strip_->get_hadjustment()->signal_value_changed().connect([this] { measure(); });
  fixedSlot_ = tk::row(0);
  fixedSlot_->set_margin_top(12), fixedSlot_->set_margin_bottom(12);
  fixedSlot_->set_margin_start(8), fixedSlot_->set_margin_end(12);

  auto* rule = Gtk::make_managed<tk::Painted>(tk::Size{1, 1}, [](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, {}, HvColors::neutral800());
  });
  rule->set_margin_top(12), rule->set_margin_bottom(12);
  auto* line = tk::row(0);
  line->pack_start(*strip_, true, true);
  line->pack_start(*rule, false, false);
  line->pack_start(*fixedSlot_, false, false);
  auto* band = Gtk::make_managed<tk::Surface>(line);
  const bool compact = args_.compact;
  band->setLook({.fill = compact ? HvColors::surface() : HvColors::surface().withOpacity(0.95)}, false);
  band->setPaintOver([](cairo_t* cr, double w, double) { tk::fillRounded(cr, 0, 0, w, 1, {}, HvColors::neutral800()); });
  tk::setKey(*band, "layer-bar/band");
  pack_start(*band, false, false);
  // A change of brightness takes the band's ground and, through the signature, the buttons.
  followRefreshTheme(*this, themeSub_, [this, band, compact] {
    band->setLook({.fill = compact ? HvColors::surface() : HvColors::surface().withOpacity(0.95)}, false);
    refresh();
  });

  sub_ = console_.listen([this] { refresh(); });
  // measure() gives up while the bar is unmapped, so the count is taken again once it is mapped.
  realized_ = signal_map().connect([this] { measureAfterFrame(); });
  build();
}

LayerBar::~LayerBar() { realized_.disconnect(); }

void LayerBar::open(std::optional<std::string> key) {
  if (args_.open) {
    args_.open(std::move(key));
    return;
  }
  openLayersDialog(*this, console_, std::move(key));
}

// State and texts are fixed as the button is made; a toggle shows once a console notice leads to a
// new build. The tap keeps a pointer to the table's row, so the table must stay in place while the
// button lives.
Gtk::Widget* LayerBar::layerButton(const MapLayer& row) {
  const bool on = row.isOn(console_);
  auto* b = barButton({.glyph = row.glyph,
                       .label = row.shortLabel,
                       .on = on,
                       .onTap = [c = &console_, r = &row] { r->toggle(*c); },
                       .tooltip = row.note.value_or(row.label),
                       .semanticsLabel = (on ? "Hide " : "Show ") + row.label,
                       .accent = row.color,
                       .toggle = true,
                       .compact = args_.compact,
                       .key = "layer-bar/" + row.key});
  buttons_[row.key] = b;
  return b;
}

// Whatever the buttons show has to go in here, or refresh() will miss a change of it. A layer adds
// its key with 1 or 0 for on or off, and a minus when it does not apply: "|key1" or "|key0-".
std::string LayerBar::signature() const {
  // The palette's own address names it: the buttons take its colours.
  std::string s = std::to_string(reinterpret_cast<std::uintptr_t>(&HvColors::palette())) + "|" +
                  radarSourceLabel(console_) + (console_.radarOn() ? "|on" : "|off") +
                  (console_.transportShown() ? "|loop" : "") + "|" + std::to_string(hiddenOn_);
  for (const MapLayer& row : mapLayers()) {
    s += "|" + row.key + (row.isOn(console_) ? "1" : "0") + (row.shownIn(console_) ? "" : "-");
  }
  // The report button files for the view's centre.
  if (const auto c = console_.viewCenter()) s += fmt::format("|{:.6f},{:.6f}", c->latitude, c->longitude);
  return s;
}

// The console notifies of much the bar does not show (a feed's answer, a sweep of the lightning):
// the buttons are made again only when what they show changed; the loop transport follows always.
void LayerBar::refresh() {
  if (signature() != shown_) {
    build();
    return;
  }
  syncTransport();
}

// The transport lives in its own slot, which build() does not empty, so it is the same widget
// across rebuilds of the buttons.
void LayerBar::syncTransport() {
  if (console_.transportShown() && args_.loop) {
    if (!transport_) {
      transport_ = Gtk::make_managed<RadarTransport>(*args_.loop, args_.compact);
      tk::setKey(*transport_, "layer-bar/transport");
      transportSlot_->pack_start(*transport_, false, false);
      transport_->show_all();
    }
    transport_->update();
  } else if (transport_) {
    transportSlot_->remove(*transport_);
    transport_ = nullptr;
  }
}

void LayerBar::build() {
  const bool compact = args_.compact;
  const std::string source = radarSourceLabel(console_);
  const bool transportShown = console_.transportShown();
  // measure() stores the new count before it calls here, so the text already holds it and the next
  // notice causes no further build for it.
  shown_ = signature();
  buttons_.clear();

  auto* buttons = tk::row(4);
  buttons->set_margin_start(16), buttons->set_margin_end(12);
  buttons->set_margin_top(12), buttons->set_margin_bottom(12);
  const auto& rows = mapLayers();
  // The table's first layer goes ahead of the radar buttons without a shownIn() test, so the table
  // must not be empty; the loop below starts at 1 to leave it out.
  buttons->pack_start(*layerButton(rows.front()), false, false);
  buttons->pack_start(*barButton({.glyph = BarGlyph::radar,
                                  .label = "NEXRAD",
                                  .detail = source,
                                  .on = console_.radarOn(),
                                  .onTap = [this] { open(std::string("radar")); },
                                  .tooltip = "Radar source and product",
                                  .semanticsLabel = "Radar source and product, currently " + source,
                                  .accent = kRadarAccent,
                                  .compact = compact,
                                  .key = "layer-bar/radar"}),
                      false, false);
  buttons->pack_start(*barButton({.glyph = BarGlyph::play,
                                  .label = "Playback",
                                  .on = transportShown,
                                  .onTap = [c = &console_] { c->togglePlayback(); },
                                  .tooltip = console_.radarOn() ? "The radar loop" : "Turns radar on, then opens the loop",
                                  .semanticsLabel = transportShown ? "Hide the radar loop" : "Show the radar loop",
                                  .compact = compact,
                                  .key = "layer-bar/playback"}),
                      false, false);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].shownIn(console_)) buttons->pack_start(*layerButton(rows[i]), false, false);
  }
  // A scrolled window wraps plain content in a viewport at the first add. Later builds swap only
  // the viewport's child, so the strip and its adjustment stay.
  if (auto* viewport = strip_->get_child()) {
    if (auto* bin = dynamic_cast<Gtk::Bin*>(viewport); bin && bin->get_child()) {
      Gtk::Widget* old = bin->get_child();
      bin->remove();
      // A tap on one of these buttons can lead here through a console notice, so the old row is
      // not destroyed on the spot while its handler may still be running.
      tk::disposeLater(old);
    }
    static_cast<Gtk::Bin*>(viewport)->add(*buttons);
  } else {
    strip_->add(*buttons);
  }

  takeOutChildren(*fixedSlot_);
  if (args_.reportButton) {
    if (auto* report = args_.reportButton()) {
      report->set_valign(Gtk::ALIGN_START);
      // The gap goes with the button: where filing is not offered "All layers" stands alone.
      report->set_margin_end(4);
      fixedSlot_->pack_start(*report, false, false);
    }
  }
  const int n = hiddenOn_;
  fixedSlot_->pack_start(
      *barButton({.glyph = BarGlyph::stack,
                  .label = "All layers",
                  .onTap = [this] { open(std::nullopt); },
                  .tooltip = "All layers and their settings",
                  .semanticsLabel = n > 0 ? "All layers and their settings. " + std::to_string(n) +
                                                " on and scrolled out of view"
                                          : "All layers and their settings",
                  .badge = n,
                  .compact = compact,
                  .key = "layer-bar/all"}),
      false, false);

  syncTransport();
  show_all();
  measureAfterFrame();
}

void LayerBar::measureAfterFrame() {
  frame_.wait(*this, [this] { measure(); });  // without a clock yet: measured once mapped
}

void LayerBar::measure() {
  // GTK widgets start with an allocation of 1 × 1, so a width of 1 or less means not laid out yet.
  if (!get_mapped() || strip_->get_allocated_width() <= 1) return;
  const double left = 0, right = strip_->get_allocated_width();
  const double scrolled = strip_->get_hadjustment()->get_value();
  int count = 0;
  for (const MapLayer& row : mapLayers()) {
    if (!row.isOn(console_) || !row.shownIn(console_)) continue;
    auto it = buttons_.find(row.key);
    Gtk::Widget* b = it == buttons_.end() ? nullptr : it->second;
    if (!b || !b->get_mapped() || b->get_allocated_width() <= 1) {
      ++count;
      continue;
    }
    // The button's place in the scrolled content, less the scroll: measured while the strip is
    // being scrolled, before its viewport has moved.
    const double x = b->get_allocation().get_x() - scrolled;
    const double w = b->get_allocated_width();
    // A button counts as hidden when less than half shows. In a strip of 300, one of 100 at x =
    // 250 shows 50 and is seen; at 260 it shows 40 and is counted. Well outside the strip the
    // result is negative and also counts.
    const double visible = std::min(x + w, right) - std::max(x, left);
    if (visible < w / 2) ++count;
  }
  // An unchanged count ends here, which stops build() and measure() from calling for each other
  // without end.
  if (count == hiddenOn_) return;
  hiddenOn_ = count;
  build();
}

Gtk::Widget* buildLayerBar(const MapSlotArgs& a, RadarLoopDriver* loop,
                           std::function<Gtk::Widget*(const MapSlotArgs&)> reportButton) {
  LayerBarArgs args{.compact = a.compact, .loop = loop};
  // Wrapped only when set: build() tests args_.reportButton, and a wrapper round an empty function
  // would pass that test and throw when called. The slot arguments are captured by value, as the
  // button is made again at later builds.
  if (reportButton) args.reportButton = [reportButton, a] { return reportButton(a); };
  return Gtk::make_managed<LayerBar>(a.console, std::move(args));
}

}  // namespace hv
