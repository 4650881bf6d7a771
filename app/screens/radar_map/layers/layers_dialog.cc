/*
 * Shows the map's layers with their switches and settings, in whichever form suits the place.
 * openLayersDialog() hands over to the shell's own panel, or puts a LayersDialog on the overlay as
 * a page or a dialog. In the dialog current_ names the section and drilled_ tells a page whether
 * to show that section or the list; select() and back() change them and call rebuild(), while
 * console notices reach it through hold_. rebuild() remakes the body each time, so what must
 * outlast it, such as the switch knobs' positions in knobs_, is kept by the dialog.
 */
#include "app/screens/radar_map/layers/layers_dialog.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/models/icon_glyphs.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/map/pane_route.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr unsigned kCaretLeft = glyph::caretLeft, kCaretRight = glyph::caretRight, kClose = glyph::close;

std::string upper(const std::string& s) {
  // Unlike toupper() this handles whole UTF-8 characters and can change the byte length; the
  // result is ours to free.
  gchar* u = g_utf8_strup(s.c_str(), -1);
  std::string out = u;
  g_free(u);
  return out;
}

tk::TextStyle serif(double size, int weight, Color color) {
  return tk::TextStyle{.families = kNewsreader, .size = size, .weight = weight, .color = color};
}

// A 36 px circle with a ring and a small icon; its text is its tooltip and spoken label.
tk::Surface* roundButton(unsigned icon, const std::string& text, std::function<void()> onTap, const std::string& key) {
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(icon, 14, HvColors::neutral400(), 36);
  auto* b = Gtk::make_managed<tk::Surface>(glyph);
  b->setLook({.border = HvColors::neutral800(), .borderWidth = 1, .corners = tk::Corners::stadium()}, false);
  b->setFixedWidth(36), b->setFixedHeight(36);
  b->setOnTap(std::move(onTap));
  b->setTooltip(text);
  b->set_valign(Gtk::ALIGN_CENTER);
  tk::setSemantics(*b, {.key = key, .label = text, .role = tk::Role::button});
  return b;
}

constexpr int kKnobMs = 120;

// The dialog's small switch: the track in a 52 × 44 hit area.
tk::Surface* layerSwitch(LayerSwitchTrack* track, bool on, const std::string& label, std::function<void()> onTap,
                         const std::string& key) {
  track->set_halign(Gtk::ALIGN_CENTER), track->set_valign(Gtk::ALIGN_CENTER);
  tk::setKey(*track, key + "/track");
  auto* hit = Gtk::make_managed<tk::Surface>(track);
  hit->setFixedWidth(52), hit->setFixedHeight(44);
  hit->setOnTap(std::move(onTap));
  // The label names what a tap will do and checked gives the present state, so a layer that is on
  // reads as "Hide ..." and checked.
  tk::setSemantics(*hit, {.key = key, .label = (on ? "Hide " : "Show ") + label, .role = tk::Role::toggle, .checked = on});
  return hit;
}

// The dialog's size in a host of W × H: a margin all round, and never larger than 760 × 620, so
// that on a large window it stays a dialog over the map rather than a page across it.
std::pair<int, int> dialogSize(double W, double H) {
  // A host of 700 × 500 gives 668 × 452 and one of 1200 × 900 gives 760 × 620; a host smaller than
  // the margins gives 0, not a negative size.
  return {int(std::clamp(W - 32, 0.0, 760.0)), int(std::clamp(H - 48, 0.0, 620.0))};
}

// The page covers the map without a scrim; the dialog dims it and closes on a tap beside it.
tk::ModalStyle modalStyle(bool fullScreen) {
  if (fullScreen) return {.scrim = tk::kTransparent, .dismissOnScrim = false};
  return {.scrim = HvColors::well().withOpacity(0.72), .dismissOnScrim = true};
}

}  // namespace

LayerSwitchTrack::LayerSwitchTrack(bool on, double from, std::function<void(double)> moved)
    : Glib::ObjectBase("HvLayerSwitchTrack"), on_(on), position_(std::clamp(from, 0.0, 1.0)) {
  setMeasure([](int) { return tk::Size{30, 17}; });
  setPaint([this](cairo_t* cr, double, double) {
    // The colours follow the new state at once; only the knob's place is animated.
    const Color fill = on_ ? HvColors::accent().withOpacity(0.30) : tk::kTransparent;
    const Color border = on_ ? HvColors::accent600() : HvColors::neutral700();
    const Color knob = on_ ? HvColors::accent200() : HvColors::neutral600();
    tk::fillRounded(cr, 0, 0, 30, 17, tk::Corners::stadium(), fill);
    tk::strokeRounded(cr, 0, 0, 30, 17, tk::Corners::stadium(), 1, border);
    // The knob travels 15 px: x runs from 2 to 17, where its 11 px end 2 px short of the track's
    // right edge.
    const double x = 2 + position_ * (30 - 2 - 11 - 2);
    tk::fillRounded(cr, x, 3, 11, 11, tk::Corners::stadium(), knob);
  });
  const double to = on ? 1 : 0;
  // Reported even when nothing will move, so the owner knows the position from the start. It has
  // to come before moved is moved into the tween below.
  if (moved) moved(position_);
  if (position_ == to) return;
  const double start = position_;
  // The time shrinks with the way left, so a slide taken up at 0.25 towards 1 lasts 90 ms and
  // keeps its speed.
  tween_.start(*this, int(std::lround(kKnobMs * std::abs(to - start))), tk::Curve::linear,
               [this, start, to, moved = std::move(moved)](double t) {
                 position_ = start + (to - start) * t;
                 if (moved) moved(position_);
                 queue_draw();
               });
}

ShellLayersHost* ShellLayersHost::maybeOf(const Gtk::Widget& w) { return tk::lookup<ShellLayersHost>(w); }

void provideLayersHost(Gtk::Widget& w, std::function<void(std::optional<std::string>)> openLayers) {
  tk::provide(w, std::make_shared<ShellLayersHost>(ShellLayersHost{std::move(openLayers)}));
}

LayersOpened openLayersDialog(Gtk::Widget& context, RadarConsole& console, std::optional<std::string> key,
                              std::function<void()> done) {
  // The shell's panel is used only outside the classic look and only when a host with a callback
  // is found; otherwise the overlay takes over.
  if (!RefreshTheme::classicOf(context)) {
    if (auto* host = ShellLayersHost::maybeOf(context); host && host->openLayers) {
      if (key) console.layersSection = *key;
      host->openLayers(key);
      // On this path done runs as soon as the panel is asked for, not when it closes.
      if (done) done();
      return LayersOpened::panel;
    }
  }
  auto* overlay = tk::ancestor<tk::OverlayHost>(context);
  if (!overlay) return LayersOpened::none;
  const double W = overlay->get_allocated_width(), H = overlay->get_allocated_height();
  const bool fullScreen = W < kLayersFullScreenBelow;
  if (key) console.layersSection = *key;
  // A page opens straight on a section only when the caller named one; with no key it starts at
  // the list.
  const bool drilled = fullScreen && key.has_value();

  // The dialog needs its close callback before showDialog() has given out the id, so both share
  // this int, filled in below.
  auto id = std::make_shared<int>(0);
  auto close = [overlay, id] { overlay->close(*id); };
  // With no key, layersSection still holds the section chosen last, and the dialog starts on it.
  auto* dialog = Gtk::make_managed<LayersDialog>(console, LayerPanes::of(context), console.layersSection, fullScreen,
                                                 drilled, close);
  auto onResult = [done](std::any) {
    if (done) done();
  };
  if (!fullScreen) {
    const auto [w, h] = dialogSize(W, H);
    dialog->set_size_request(w, h);
  }
  *id = overlay->showDialog(dialog, modalStyle(fullScreen), onResult);
  if (fullScreen) overlay->move(*dialog, tk::Position::fill());
  dialog->follow(*overlay);
  return fullScreen ? LayersOpened::page : LayersOpened::dialog;
}

LayersDialog::LayersDialog(RadarConsole& console, LayerPanes panes, std::string first, bool fullScreen, bool drilled,
                           std::function<void()> close)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      console_(console),
      panes_(std::move(panes)),
      current_(std::move(first)),
      fullScreen_(fullScreen),
      drilled_(drilled),
      close_(std::move(close)) {
  tk::setSemantics(*this, {.key = fullScreen_ ? "layers/page" : "layers/dialog", .label = "Layers"});
  providePaneRoute(*this, [this] {
    if (close_) close_();
  });
  // hold_ has to exist before the subscription below, whose callback uses it.
  hold_ = std::make_unique<PressHold>(*this, [this] { rebuild(); });
  sub_ = console_.listen([this] { hold_->request(); });
  rebuild();
  if (fullScreen_) {
    // Hidden before it is mapped, so no frame at full opacity comes ahead of the fade.
    set_opacity(0);
    signal_map().connect([this] {
      fadeIn_.start(*this, 300, tk::Curve::easeOut, [this](double t) { set_opacity(t); });
    });
  }
}

void LayersDialog::follow(tk::OverlayHost& host) {
  host_ = &host;
  // Tracked: the connection goes with this dialog.
  host.signal_size_allocate().connect(sigc::mem_fun(*this, &LayersDialog::hostResized));
}

// Further allocations share a call that is still pending.
void LayersDialog::hostResized(Gtk::Allocation&) {
  // Not while GTK lays the window out: a new size request and position come just after.
  if (!fitPending_) fitPending_ = tk::idle([this] {
    // Resetting fitPending_ may destroy this lambda with its captured pointer, so a local copy is
    // used after it. The reset comes before fit(), so that an allocation caused by the new size
    // can queue another call.
    LayersDialog* self = this;
    self->fitPending_.reset();
    self->fit();
  });
}

void LayersDialog::fit() {
  // Closed and waiting to be deleted: the host has let it go.
  if (!host_ || get_parent() != host_ || fullScreen_) return;
  // The form stays the one it opened in: a dialog keeps its margins inside a resized window, a
  // page keeps covering it.
  const auto [w, h] = dialogSize(host_->get_allocated_width(), host_->get_allocated_height());
  int oldW = 0, oldH = 0;
  get_size_request(oldW, oldH);
  // Asked for only when it changed: a size request queues a new layout, which would bring the
  // host's allocation signal and this call round again.
  if (w != oldW || h != oldH) set_size_request(w, h);
}

void LayersDialog::select(const std::string& key) {
  current_ = key;
  console_.layersSection = key;
  // Only a page hides the list behind the section; a dialog shows both side by side.
  drilled_ = fullScreen_;
  rebuild();
}

// current_ stays, so the list still marks the section just left.
void LayersDialog::back() {
  drilled_ = false;
  rebuild();
}

void LayersDialog::rebuild() {
  // The frame and its head stay while the dialog lives: the console changes several times a frame
  // while Level II loads, and a close button remade each time could miss the click aimed at it.
  if (!headSlot_) {
    auto* col = tk::column(0);
    headSlot_ = tk::column(0);
    bodySlot_ = tk::column(0);
    col->pack_start(*headSlot_, false, false);
    col->pack_start(*bodySlot_, true, true);
    frame_ = Gtk::make_managed<tk::Surface>(col);
    frame_->setClipChild(true);
    pack_start(*frame_, true, true);
  }
  // A resize across the page width turns the dialog into the page and back.
  frame_->setLook({.fill = HvColors::surface(), .corners = tk::Corners::all(fullScreen_ ? 0 : 14)}, false);
  const bool withBack = fullScreen_ && drilled_;
  // The head is remade only when the back button has to come or go.
  if (headWithBack_ != withBack) {
    takeOutChildren(*headSlot_);
    headSlot_->pack_start(*head(withBack), false, false);
    headWithBack_ = withBack;
  }
  takeOutChildren(*bodySlot_);
  if (fullScreen_) {
    bodySlot_->pack_start(*(drilled_ ? pane() : master()), true, true);
  } else {
    auto* body = tk::row(0);
    auto* list = Gtk::make_managed<tk::Surface>(master());
    list->setFixedWidth(236);
    list->setPaintOver([](cairo_t* cr, double w, double h) { tk::fillRounded(cr, w - 1, 0, 1, h, {}, HvColors::neutral800()); });
    body->pack_start(*list, false, false);
    body->pack_start(*pane(), true, true);
    bodySlot_->pack_start(*body, true, true);
  }
  show_all();
}

Gtk::Widget* LayersDialog::head(bool withBack) {
  auto* r = tk::row(0);
  if (withBack) {
    r->pack_start(*roundButton(kCaretLeft, "Back to all layers", [this] { back(); }, "layers/back"), false, false);
    r->pack_start(*tk::gap(14, 0), false, false);
  }
  auto* title = Gtk::make_managed<tk::Text>("Layers", serif(16, 600, HvColors::text()));
  title->set_valign(Gtk::ALIGN_CENTER);
  tk::setSemantics(*title, {.key = "layers/title", .label = "Layers", .role = tk::Role::heading});
  r->pack_start(*title, true, true);
  r->pack_start(*roundButton(kClose, "Close", [this] {
    if (close_) close_();
  }, "layers/close"), false, false);
  auto* s = Gtk::make_managed<tk::Surface>(r);
  s->setPadding({14, 10, 14, 10});
  s->setPaintOver([](cairo_t* cr, double w, double h) { tk::fillRounded(cr, 0, h - 1, w, 1, {}, HvColors::neutral800()); });
  return s;
}

// Returns null for a key that is neither "radar" nor in the layer table, and master() leaves such
// a key out. Radar is handled apart from the table: its state comes from the console and its row
// ends in a caret in place of a switch.
Gtk::Widget* LayersDialog::row(const std::string& key) {
  const bool radar = key == "radar";
  const MapLayer* layer = radar ? nullptr : mapLayer(key);
  if (!radar && !layer) return nullptr;
  const std::string label = radar ? "Radar mosaic" : layer->label;
  const bool on = radar ? console_.radarOn() : layer->isOn(console_);
  const bool selected = current_ == key;
  const SwatchDecoration swatch = swatchDecoration(radar ? std::vector<Color>{} : layer->swatches, on);

  auto* left = tk::row(0);
  auto* box = Gtk::make_managed<tk::Painted>(tk::Size{11, 11}, [swatch](cairo_t* cr, double w, double h) {
    paintSwatch(cr, w, h, swatch);
  });
  box->set_valign(Gtk::ALIGN_CENTER);
  left->pack_start(*box, false, false);
  left->pack_start(*tk::gap(12, 0), false, false);
  auto style = tk::TextStyle{.families = kPlexSans, .size = 15, .lineHeight = 1.25,
                             .color = selected ? HvColors::accent200() : HvColors::neutral300()};
  auto* text = Gtk::make_managed<tk::Text>(label, style, tk::TextOptions{.wrap = true});
  text->set_valign(Gtk::ALIGN_CENTER);
  left->pack_start(*text, true, true);
  auto* button = Gtk::make_managed<tk::Surface>(left);
  button->setPadding({20, 8, 12, 8});
  button->setMinSize(0, 44);
  button->setLook({.fill = selected ? HvColors::accent().withOpacity(0.15) : tk::kTransparent,
                   .hoverTint = HvColors::text().withOpacity(0.07)},
                  false);
  // Tapping the text opens the settings; only the switch at the right turns the layer on or off.
  button->setOnTap([this, key] { select(key); });
  tk::setSemantics(*button, {.key = "layers/row/" + key, .label = label + " settings", .role = tk::Role::button,
                             .selected = selected});

  Gtk::Widget* trailing = nullptr;
  if (radar) {
    auto* caret = Gtk::make_managed<tk::IconGlyph>(kCaretRight, 12, HvColors::neutral600());
    caret->set_halign(Gtk::ALIGN_CENTER), caret->set_valign(Gtk::ALIGN_CENTER);
    trailing = caret;
  } else {
    // A rebuild in the middle of a slide starts the new track where the old one was: turned on and
    // remade at 0.5, the knob has 60 ms left. With no stored position it starts at its end and
    // does not move.
    const auto known = knobs_.find(key);
    auto* track = Gtk::make_managed<LayerSwitchTrack>(on, known == knobs_.end() ? (on ? 1.0 : 0.0) : known->second,
                                                      [this, key](double at) { knobs_[key] = at; });
    trailing = layerSwitch(track, on, layer->label, [c = &console_, layer] { layer->toggle(*c); }, "layers/switch/" + key);
  }
  auto* right = tk::column(0);
  // The same width as the switch's hit area, so the radar row's caret lines up with the switches.
  right->set_size_request(52, -1);
  right->pack_start(*trailing, true, false);
  auto* r = tk::row(0);
  r->pack_start(*button, true, true);
  r->pack_start(*right, false, false);
  return r;
}

Gtk::Widget* LayersDialog::master() {
  auto* col = tk::column(0);
  col->set_margin_top(12), col->set_margin_bottom(12);
  for (const LayerGroup& g : shownGroupsFor(console_)) {
    auto style = serif(14, 500, HvColors::neutral500());
    style.letterSpacing = 1.26;
    auto* title = Gtk::make_managed<tk::Text>(upper(g.title), style);
    title->set_margin_start(20), title->set_margin_top(10), title->set_margin_bottom(4);
    // Only the drawn title is in capitals; the spoken one keeps the group's own spelling.
    tk::setSemantics(*title, {.label = g.title, .role = tk::Role::heading});
    col->pack_start(*title, false, false);
    for (const auto& key : g.keys) {
      if (auto* r = row(key)) col->pack_start(*r, false, false);
    }
  }
  return scrolls_.view(*col, "layers/list");
}

Gtk::Widget* LayersDialog::pane() {
  const MapLayer* layer = mapLayer(current_);
  const std::string title = current_ == "radar" ? "Radar mosaic" : layer ? layer->label : "";
  auto* col = tk::column(0);
  col->set_margin_start(20), col->set_margin_end(20), col->set_margin_top(18), col->set_margin_bottom(24);
  auto* t = Gtk::make_managed<tk::Text>(title, serif(17, 600, HvColors::text()));
  tk::setSemantics(*t, {.key = "layers/pane-title", .label = title, .role = tk::Role::heading});
  col->pack_start(*t, false, false);
  col->pack_start(*tk::gap(0, 8), false, false);
  // The result is dereferenced at once, so layerPaneFor() has to return a widget for any key that
  // current_ can hold.
  col->pack_start(*layerPaneFor(current_, console_, panes_, PaneInk()), false, false);
  // Each section has its own key here, while the list always goes by the same one.
  return scrolls_.view(*col, "layers-pane-" + current_);
}

}  // namespace hv
