/*
 * Builds theme data from a palette, hands it to widgets through a scope box, and makes the
 * tooltips, snack bars and tap targets. The scope shares one record of palette and data, updated
 * in place by install(); HvThemeScope::of() reads it for a widget, or builds fresh data when the
 * record is absent or out of date. Scrollbars are styled by CSS instead, chosen by a class that
 * install() swaps. A tooltip hangs on its widget as GObject data, which owns it, so the free
 * functions find the same one by its key.
 */
#include "app/theme/hv_theme.h"

#include <atk/atk.h>
#include <fmt/format.h>
#include <gtkmm/cssprovider.h>
#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "app/theme/text_fields.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/style_sheet.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {
constexpr Color kError{0xFFF04A46};

TextStyle plex(double size, double lineHeight, Color c) {
  TextStyle s;
  s.families = kPlexSans;
  s.size = size;
  s.weight = 400;
  s.lineHeight = lineHeight;
  s.color = c;
  return s;
}
}  // namespace

HvThemeData hvTheme(const HvPalette& p) {
  HvThemeData d;
  d.brightness = p.brightness;
  d.scaffoldBackground = d.canvas = p.bg;
  d.fontFamily = "IBM Plex Sans";
  d.scheme = {.primary = p.accent, .onPrimary = p.onAccent, .secondary = p.accentStrong,
              .onSecondary = p.onAccent, .error = kError, .onError = p.onAccent, .surface = p.bg,
              .onSurface = p.text, .outline = p.neutral800};
  d.bodyColor = d.displayColor = p.text;
  d.cursor = d.selectionHandle = p.accent;
  d.selection = p.accent.withOpacity(0.3);
  const HvButtonStyles buttons(p);
  d.textButton = buttons.text();
  d.outlinedButton = buttons.outlined();
  d.filledButton = buttons.filled();
  d.drawer = {.background = p.surface, .barrier = p.scrim, .width = 286};
  d.scrollbar = {.onlyWhileHovered = true, .thickness = 4, .radius = 2, .crossAxisMargin = 2, .thumb = p.neutral800};
  d.snackBar = {.background = p.menuFill(), .action = p.accent300, .border = p.neutral800, .closeIcon = p.neutral400,
                .content = plex(15, 1.4, p.text), .radius = 8, .borderWidth = 1, .floating = true,
                .showClose = true, .insets = {16, 8, 16, 16}};
  d.tooltip = {.fill = p.surface.withOpacity(0.97), .border = p.neutral800, .borderWidth = 1, .radius = 4,
               .text = plex(14, 0, p.neutral300), .wait = std::chrono::milliseconds(600)};
  return d;
}

HvSnackBarTheme refreshSnackBarTheme(const RefreshPalette& p) {
  return {.background = p.primary, .action = p.onPrimary, .border = tk::kTransparent, .closeIcon = p.onPrimary,
          .content = TextStyle{.families = {"IBM Plex Sans", "Roboto", "sans-serif"}, .size = 14, .weight = 400,
                               .lineHeight = 1.45, .color = p.onPrimary},
          .radius = 20, .borderWidth = 0, .floating = true, .showClose = true, .insets = {16, 8, 16, 16}};
}

namespace {

// Doubled braces are literal ones for fmt. With the theme's values the slider is 4 px thick, with
// radius 2 and margin 2. Unhovered it turns transparent but keeps its size, so hovering does not
// shift the layout.
std::string rulesFor(const char* cls, const HvThemeData& t) {
  const auto& s = t.scrollbar;
  return fmt::format(
      ".{0} scrollbar {{ background: none; border: none; padding: 0; min-width: 0; min-height: 0; }}\n"
      ".{0} scrollbar slider {{ min-width: {1}px; min-height: {1}px; border-radius: {2}px; margin: {3}px;"
      " border: none; background-color: {4}; }}\n"
      ".{0} scrollbar:not(:hover) slider {{ background-color: transparent; }}\n",
      cls, s.thickness, s.radius, s.crossAxisMargin, tk::cssColor(s.thumb));
}

const char* classOf(const HvPalette& p) { return p.isDark() ? "hv-classic-dark" : "hv-classic-light"; }

// One provider for the whole screen; a scope picks its palette's rules by style class.
void ensureStockStyles(Gtk::Widget& w) {
  static bool done = false;
  auto screen = w.get_screen();
  // Without a screen done stays false, so the screen-changed handler can try again. It is set
  // before loading, so a sheet that fails to load is not tried a second time.
  if (done || !screen) return;
  done = true;
  auto provider = Gtk::CssProvider::create();
  if (!tk::loadStyleSheet(provider,
                          rulesFor(classOf(HvPalette::dark()), hvTheme(HvPalette::dark())) +
                              rulesFor(classOf(HvPalette::light()), hvTheme(HvPalette::light())),
                          "stock widget")) {
    return;
  }
  Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

HvThemeScope::HvThemeScope(Gtk::Widget& child)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      installed_(std::make_shared<Installed>(Installed{nullptr, {}})) {
  pack_start(child, true, true);
  // The record is shared before it is filled; its null palette makes the first install() run in
  // full.
  tk::provide(*this, installed_);
  hvFollowFieldLooks();
  install();
  followRefreshTheme(*this, watch_, [this] { install(); });
  signal_screen_changed().connect([this](const Glib::RefPtr<Gdk::Screen>&) { ensureStockStyles(*this); });
}

void HvThemeScope::install() {
  const HvPalette& p = HvColors::palette();
  // Palettes are compared by address, so they must be long-lived objects.
  if (installed_->palette == &p) return;
  // The old class is worked out from the record, so this comes before the record is overwritten;
  // left on, it would let both palettes' rules match.
  if (installed_->palette) get_style_context()->remove_class(classOf(*installed_->palette));
  installed_->palette = &p;
  installed_->data = hvTheme(p);
  get_style_context()->add_class(classOf(p));
  ensureStockStyles(*this);
}

HvThemeData HvThemeScope::of(const Gtk::Widget& w) {
  // The palette may change before the scope hears of it: never hand out a stale theme.
  const auto* i = tk::lookup<Installed>(w);
  // A scope still holding the dark theme after a switch to light fails this comparison, and the
  // light theme is built on the spot. The result is a copy, so later changes to the scope do not
  // reach it.
  HvThemeData d = i && i->palette == HvColors::current ? i->data : hvTheme(HvColors::palette());
  if (const auto* look = RefreshTheme::scopeOf(w); look && !look->classic) d.snackBar = refreshSnackBarTheme(look->palette);
  return d;
}

// --- Tooltips ---------------------------------------------------------------------------------

namespace {

// One widget's tip: a wait on timer_, then a popup window, then dismissal on leave, press, unmap
// or destruction. The handlers capture this, so the destructor disconnects them.
class Tooltip {
 public:
  Tooltip(Gtk::Widget& w, tk::Clock& clock, bool onHover) : widget_(w), clock_(clock) {
    w.add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::POINTER_MOTION_MASK |
                 Gdk::BUTTON_PRESS_MASK);
    // Each event is passed on to the widget's own handlers.
    if (onHover) {
      conns_.push_back(w.signal_enter_notify_event().connect(then<GdkEventCrossing>([this] { rest(); }), false));
      // Each move before the tip is up starts the wait over: entering at 0 ms and moving at 400 ms
      // shows it at 1000 ms. Once it is up, movement leaves it alone.
      conns_.push_back(w.signal_motion_notify_event().connect(then<GdkEventMotion>([this] {
        if (!popup_) rest();
      }), false));
    }
    conns_.push_back(w.signal_leave_notify_event().connect(then<GdkEventCrossing>([this] { dismiss(); }), false));
    conns_.push_back(w.signal_button_press_event().connect(then<GdkEventButton>([this] { dismiss(); }), false));
    conns_.push_back(w.signal_unmap().connect([this] { dismiss(); }));
  }
  ~Tooltip() {
    for (auto& c : conns_) c.disconnect();
    dismiss();
  }

  void setText(std::string text) {
    text_ = std::move(text);
    // The label is built with its text, so a visible tip is rebuilt; empty text just closes it.
    if (popup_) {
      dismiss();
      show();
    }
  }
  const std::string& text() const { return text_; }
  Gtk::Window* popup() const { return popup_.get(); }

 private:
  template <class Event>
  static std::function<bool(Event*)> then(std::function<void()> fn) {
    return [fn](Event*) {
      fn();
      return false;
    };
  }
  // The pointer came to rest (again): show after the theme's wait.
  void rest() {
    const auto wait = HvThemeScope::of(widget_).tooltip.wait;
    timer_ = clock_.after(std::chrono::duration_cast<tk::Duration>(wait), [this] { show(); });
  }

 public:
  void show() {
    timer_.cancel();
    // With no text or an unmapped widget no popup is made, which hvShowTooltip() reports as false.
    if (text_.empty() || !widget_.get_mapped()) return;
    const HvTooltipTheme t = HvThemeScope::of(widget_).tooltip;
    auto* label = Gtk::make_managed<tk::Text>(text_, t.text, tk::TextOptions{.wrap = true, .maxWidth = 320});
    auto* box = Gtk::make_managed<tk::Surface>(label);
    box->setLook({.fill = t.fill, .border = t.border, .borderWidth = t.borderWidth,
                  .corners = tk::Corners::all(t.radius)},
                 false);
    box->setPadding(tk::Insets::symmetric(8, 4));
    popup_ = std::make_unique<Gtk::Window>(Gtk::WINDOW_POPUP);
    popup_->set_type_hint(Gdk::WINDOW_TYPE_HINT_TOOLTIP);
    // App-paintable, an alpha visual and the clearing below leave the area outside the rounded
    // corners transparent. The visual has to be set before the window is realised.
    popup_->set_app_paintable(true);
    if (auto visual = popup_->get_screen()->get_rgba_visual()) gtk_widget_set_visual(GTK_WIDGET(popup_->gobj()), visual->gobj());
    // Connected ahead of the default handler, so the clear happens before the child is drawn;
    // returning false lets that drawing follow.
    popup_->signal_draw().connect(
        [](const Cairo::RefPtr<Cairo::Context>& cr) {
          cr->save();
          cr->set_operator(Cairo::OPERATOR_CLEAR);
          cr->paint();
          cr->restore();
          return false;
        },
        false);
    // A popup is sized for the text's narrowest wrap (a word a line) unless told its width: the
    // text's own width up to the wrap limit, and the height that width needs.
    popup_->add(*box);
    box->show_all();
    int minW = 0, natW = 0, minH = 0, natH = 0;
    box->get_preferred_width(minW, natW);
    box->get_preferred_height_for_width(natW, minH, natH);
    box->set_size_request(natW, natH);
    popup_->show_all();
    // Below the widget, centred on it, kept inside the application's window where it fits
    // there (a tip past the window's edge reads as cut off), and on the monitor in any case.
    int ox = 0, oy = 0;
    if (auto win = widget_.get_window()) win->get_origin(ox, oy);
    const auto a = widget_.get_allocation();
    int pw = 0, ph = 0;
    popup_->get_size(pw, ph);
    // Root coordinates with a 4 px gap. With window origin 50, the widget at y 100 and 30 high,
    // and a tip 28 high, below is 50 + 100 + 30 + 4 = 184 and above is 50 + 100 - 28 - 4 = 118.
    const int below = oy + a.get_y() + a.get_height() + 4, above = oy + a.get_y() - ph - 4;
    int x = ox + a.get_x() + a.get_width() / 2 - pw / 2;
    int y = below;
    if (auto win = widget_.get_window()) {
      Gdk::Rectangle area;
      widget_.get_display()->get_monitor_at_window(win)->get_geometry(area);
      Gdk::Rectangle frame = area;
      if (auto top = win->get_toplevel()) top->get_frame_extents(frame);
      // Moves the start back so the end fits: 950 with size 120 in a span of 1000 from 0 gives
      // 880. The inner max keeps the upper bound from falling under lo when the tip is larger than
      // the span, as std::clamp requires; the tip then starts at lo.
      auto within = [&](int at, int size, int lo, int span) { return std::clamp(at, lo, std::max(lo, lo + span - size)); };
      x = within(x, pw, frame.get_x(), frame.get_width());
      // The monitor is applied last, so it wins when the window is partly off screen.
      x = within(x, pw, area.get_x(), area.get_width());
      const int frameBottom = frame.get_y() + frame.get_height(), areaBottom = area.get_y() + area.get_height();
      // Goes above when the tip would cross the nearer bottom edge and there is room on top: below
      // 590 + 28 = 618 passes a window bottom of 600, so above, 530, is used. Without that room it
      // stays below, past the window's edge, unless it would also leave the monitor.
      if (below + ph > std::min(frameBottom, areaBottom) && above >= std::max(frame.get_y(), area.get_y())) y = above;
      else if (below + ph > areaBottom) y = above;
    }
    popup_->move(x, y);
  }

  void dismiss() {
    // Also ends a wait in progress, so a press before the tip appears holds it back until the
    // pointer moves again.
    timer_.cancel();
    popup_.reset();
  }

 private:
  Gtk::Widget& widget_;
  tk::Clock& clock_;
  std::string text_;
  tk::Timer timer_;
  std::unique_ptr<Gtk::Window> popup_;
  std::vector<sigc::connection> conns_;
};

constexpr const char* kTooltipKey = "hv-tooltip";

Tooltip* tooltipOf(const Gtk::Widget& w) {
  return static_cast<Tooltip*>(g_object_get_data(G_OBJECT(const_cast<GtkWidget*>(w.gobj())), kTooltipKey));
}

}  // namespace

namespace {
void attachTooltip(Gtk::Widget& w, const std::string& text, tk::Clock& clock, bool onHover) {
  // The kit draws its own tooltips: GTK's would appear beside them.
  w.set_has_tooltip(false);
  GObject* o = G_OBJECT(w.gobj());
  if (text.empty()) {
    // Replacing the data with null runs the old entry's destroy function, which deletes the
    // Tooltip.
    g_object_set_data(o, kTooltipKey, nullptr);
  } else if (Tooltip* t = tooltipOf(w)) {
    // An existing Tooltip keeps the clock and onHover it was made with; clearing the text first
    // lets new ones take effect.
    t->setText(text);
  } else {
    auto* fresh = new Tooltip(w, clock, onHover);
    fresh->setText(text);
    g_object_set_data_full(o, kTooltipKey, fresh, [](gpointer p) { delete static_cast<Tooltip*>(p); });
  }
}
}  // namespace

void hvTooltip(Gtk::Widget& w, const std::string& text, tk::Clock& clock) {
  attachTooltip(w, text, clock, true);
  // Gives assistive technology the same text; empty text empties the description. The on-demand
  // form sets none.
  atk_object_set_description(gtk_widget_get_accessible(w.gobj()), text.c_str());
}

void hvTooltipOnDemand(Gtk::Widget& w, const std::string& text) { attachTooltip(w, text, tk::Clock::system(), false); }

bool hvShowTooltip(Gtk::Widget& w) {
  Tooltip* t = tooltipOf(w);
  if (!t) return false;
  t->show();
  return t->popup() != nullptr;
}

void hvHideTooltip(Gtk::Widget& w) {
  if (Tooltip* t = tooltipOf(w)) t->dismiss();
}

std::string hvTooltipText(const Gtk::Widget& w) {
  const Tooltip* t = tooltipOf(w);
  return t ? t->text() : std::string();
}

// The window belongs to the Tooltip and goes with the next dismissal or text change, so the
// pointer must not be kept.
Gtk::Window* hvTooltipWindow(const Gtk::Widget& w) {
  const Tooltip* t = tooltipOf(w);
  return t ? t->popup() : nullptr;
}

// --- Snack bars and tap targets ---------------------------------------------------------------

tk::Surface* hvSnackBar(const HvThemeData& theme, const std::string& message, const std::string& action,
                        std::function<void()> onAction, std::function<void()> onClose) {
  const HvSnackBarTheme& s = theme.snackBar;
  auto* r = tk::row(12);
  auto* text = Gtk::make_managed<tk::Text>(message, s.content, tk::TextOptions{.wrap = true});
  text->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*text, true, true);
  if (!action.empty()) {
    TextStyle st = s.content.withColor(s.action).withWeight(600);
    auto* a = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::Text>(action, st));
    a->setPadding(tk::Insets::symmetric(8, 6));
    a->setOnTap(std::move(onAction));
    tk::setSemantics(*a, {.label = action, .role = tk::Role::button});
    r->pack_start(*a, false, false);
  }
  if (s.showClose) {
    // Copied because the drawing callback outlives this call, while s refers to the caller's
    // theme.
    const Color ink = s.closeIcon;
    auto* cross = Gtk::make_managed<tk::Painted>(tk::Size{24, 24}, [ink](cairo_t* cr, double w, double h) {
      tk::setColor(cr, ink);
      cairo_set_line_width(cr, 2);
      // At 24 by 24 the strokes run from (6, 6) to (18, 18) and from (18, 6) to (6, 18).
      cairo_move_to(cr, w / 2 - 6, h / 2 - 6);
      cairo_line_to(cr, w / 2 + 6, h / 2 + 6);
      cairo_move_to(cr, w / 2 + 6, h / 2 - 6);
      cairo_line_to(cr, w / 2 - 6, h / 2 + 6);
      cairo_stroke(cr);
    });
    auto* close = Gtk::make_managed<tk::Surface>(cross);
    close->setMinSize(40, 40);
    close->setOnTap(std::move(onClose));
    tk::setSemantics(*close, {.label = "Dismiss", .role = tk::Role::button});
    r->pack_start(*close, false, false);
  }
  auto* bar = Gtk::make_managed<tk::Surface>(r);
  bar->setLook({.fill = s.background, .border = s.border, .borderWidth = s.borderWidth,
                .corners = tk::Corners::all(s.radius)},
               false);
  bar->setPadding({16, 6, 8, 6});
  bar->set_margin_start(int(s.insets.left));
  bar->set_margin_top(int(s.insets.top));
  bar->set_margin_end(int(s.insets.right));
  bar->set_margin_bottom(int(s.insets.bottom));
  return bar;
}

tk::Surface* hvTapTarget(std::function<void()> onTap, Gtk::Widget* child, double minWidth) {
  child->set_halign(Gtk::ALIGN_CENTER);
  child->set_valign(Gtk::ALIGN_CENTER);
  auto* area = Gtk::make_managed<tk::Surface>(child);
  // Rounded up so a fractional minimum is not undercut: 50.2 gives 51, where int() alone would
  // give 50.
  area->setMinSize(int(std::ceil(minWidth)), 48);
  area->setOnTap(std::move(onTap));
  return area;
}

}  // namespace hv
