/*
 * Shows the status sheet above the menu bar: a tab with the most pressing news, or a card for the
 * warning at one of the user's places, each with loop controls when a loop is given. Free
 * functions decide the wording, the flick's meaning and the seek position, and the sheet turns
 * their answers into widgets. Changes reach refresh, which compares a signature, replaces the
 * content only when it differs and then eases the height from old to new. During that time the
 * height requests and the allocation both follow resizeFrom_. The sheet does not store whether it
 * should be expanded; it asks the host through a callback and reports taps and flicks back.
 */
#include "app/screens/radar_map/menu_bar/map_status_sheet.h"

#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <cmath>

#include "app/models/alerts/alert_actions.h"
#include "app/models/alerts/list_clock.h"
#include "app/data/settings/settings.h"
#include "app/models/settings/settings_values.h"
#include "app/refresh/controls.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/text_scale.h"
#include "app/widgets/shell_icon.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/wrap.h"
#include "toolkit/runtime/handles.h"

namespace hv {

namespace {

constexpr Color kWarningRed{0xFFDC2626}, kWarningButton{0xFFB41F1F}, kAmber{0xFFF59E0B}, kWhite{0xFFFFFFFF};

// Shared by the drawn line and by the height estimate, so a change of size, weight or line height
// reaches both.
tk::TextStyle inWarningStyle(double scale, Color c) { return refreshSans(15 * scale, 600, 1.4, c); }

// Only 1 takes the singular, so 0 reads as "0 warnings on this map".
std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

tk::Painted* dot(double size, Color c) {
  return Gtk::make_managed<tk::Painted>(tk::Size{int(size), int(size)}, [c](cairo_t* cr, double w, double h) {
    tk::setColor(cr, c);
    cairo_arc(cr, w / 2, h / 2, std::min(w, h) / 2, 0, 2 * M_PI);
    cairo_fill(cr);
  });
}

// A filled button swaps the colours: the text takes the sheet's colour on a ground of the normal
// text colour. The other kind is transparent with a 1 px outline.
tk::Surface* cardButton(const RefreshPalette& p, const std::string& label, bool filled, Color sheet,
                        std::function<void()> onTap, std::string key) {
  auto* t = Gtk::make_managed<tk::Text>(label, refreshSans(15, 600, 1.2, filled ? sheet : p.onSurface));
  t->set_halign(Gtk::ALIGN_CENTER), t->set_valign(Gtk::ALIGN_CENTER);
  auto* b = Gtk::make_managed<tk::Surface>(t);
  b->setLook({.fill = filled ? p.onSurface : tk::kTransparent, .border = filled ? tk::kTransparent : p.outline,
              .borderWidth = filled ? 0.0 : 1.0, .corners = tk::Corners::all(10)},
             false);
  b->setPadding(tk::Insets::symmetric(16, 0));
  b->setFixedHeight(44);
  b->setOnTap(std::move(onTap));
  tk::setSemantics(*b, {.key = std::move(key), .label = label, .role = tk::Role::button});
  return b;
}

// A one-line text no wider than `cap`: past it, it ends in an ellipsis.
class CappedText : public tk::Text {
 public:
  CappedText(const std::string& text, tk::TextStyle style, int cap)
      : Glib::ObjectBase("HvCappedText"),
        tk::Text(text, std::move(style), tk::TextOptions{.maxLines = 1, .ellipsize = true, .shrink = true}),
        cap_(cap) {}

 protected:
  void get_preferred_width_vfunc(int& min, int& nat) const override {
    tk::Text::get_preferred_width_vfunc(min, nat);
    // The natural width is capped first and the minimum then held to it, because GTK needs the
    // minimum to be no larger than the natural width. With a cap of 120, a request of 150 and 200
    // becomes 120 and 120.
    nat = std::min(nat, cap_), min = std::min(min, nat);
  }

 private:
  int cap_;
};

// A surface made in the colours it had last (`from`), turning to its own over 200 ms once shown.
void turnFrom(tk::Surface& s, const tk::SurfaceLook& look, std::optional<Color> from) {
  // With no earlier colour, or the same one, there is nothing to animate and the look is set at
  // once.
  if (!from || *from == look.fill) return s.setLook(look, false);
  tk::SurfaceLook first = look;
  first.fill = *from;
  s.setLook(first, false);
  // The handler has to disconnect itself, but its connection exists only after connect returns.
  // The shared pointer lets the lambda hold a connection that is filled in afterwards.
  auto once = std::make_shared<sigc::connection>();
  *once = s.signal_map().connect([&s, look, once] {
    // Disconnecting first limits the colour change to the first time the surface is mapped; hiding
    // and showing it again does not replay it.
    once->disconnect();
    s.setLook(look, true);
  });
}

// The loop's rail with the played part; a tap or a drag seeks.
class StatusTrack : public Gtk::EventBox {
 public:
  StatusTrack(RadarLoopDriver& loop, int position, int last, Color accent)
      : Glib::ObjectBase("HvStatusTrack"), loop_(loop), last_(last) {
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
    // Position 3 with a last index of 12 fills a quarter of the rail. With a single frame or none,
    // the rail is full and the division by zero is avoided. The fraction is fixed here, so a new
    // position needs a new track.
    const double f = last <= 0 ? 1.0 : std::clamp(double(position) / last, 0.0, 1.0);
    auto* rail = Gtk::make_managed<tk::Painted>(tk::Size{40, 32}, [f, accent](cairo_t* cr, double w, double h) {
      const double y = h / 2 - 2;
      tk::fillRounded(cr, 0, y, w, 4, tk::Corners::all(2), accent.withOpacity(0.25));
      tk::fillRounded(cr, 0, y, w * f, 4, tk::Corners::all(2), accent);
    });
    rail->setMinWidth(1);
    add(*rail);
    tk::setKey(*this, "map-status/track");
  }

 protected:
  bool on_button_press_event(GdkEventButton* e) override {
    if (e->button != 1) return false;
    dragging_ = true;
    return seek(e->x);
  }
  // Motion counts only after a press on the track itself.
  bool on_motion_notify_event(GdkEventMotion* e) override { return dragging_ && seek(e->x); }
  bool on_button_release_event(GdkEventButton*) override {
    dragging_ = false;
    return false;
  }

 private:
  // The loop is engaged before it is asked to seek. Without a second frame or a width there is no
  // target, and the event is left unhandled.
  bool seek(double x) {
    const auto frame = statusTrackFrame(x, get_allocated_width(), last_);
    if (!frame) return false;
    loop_.engageLoop();
    loop_.seekLoop(*frame);
    return true;
  }
  RadarLoopDriver& loop_;
  int last_;
  bool dragging_ = false;
};

}  // namespace

// The amber tab colours are mixed into the sheet's own colour, 16 percent for the tab and 28 for
// its button, so they follow the theme; the other two are picked by dark or light.
StatusSheetColors StatusSheetColors::of(const RefreshPalette& p) {
  const Color sheet = MapChrome::of(p).sheet;
  return {tk::lerp(sheet, kAmber, 0.16), tk::lerp(sheet, kAmber, 0.28),
          Color(p.isDark() ? 0xFF4ADE80 : 0xFF16A34A), Color(p.isDark() ? 0xFFFCA5A5 : 0xFFB91C1C)};
}

// Keeps the console's ranking and returns copies, so the result stays usable after the console
// changes.
std::vector<HvAlert> mapWarnings(const RadarConsole& console) {
  std::vector<HvAlert> out;
  for (const auto& a : console.ranked())
    if (a.isWarning()) out.push_back(a);
  return out;
}

std::optional<std::string> statusUntil(const HvAlert& alert, tk::TimePoint now, const AlertClock& ck) {
  const auto end = alert.end();
  if (!end) return std::nullopt;
  // An end exactly at the present moment already counts as ended.
  if (*end <= now) return "Ended " + alertsClockPlain(*end, ck);
  // The days are compared in the clock's time zone, not by elapsed time. At 23:50, an end at 00:30
  // is only 40 minutes away but on another day, so it takes the longer wording.
  const auto a = ck.zone.civil(*end), b = ck.zone.civil(now);
  if (a.year == b.year && a.month == b.month && a.day == b.day) return "Until " + alertsClockPlain(*end, ck);
  return "Until " + alertsWhen(*end, now, ck);
}

// The first match wins: a warning at one of the places, then warnings elsewhere on the map, then
// the quiet state. A place without a warning falls through to the later cases. The sheet's
// signature uses the spoken text and not the title or subtitle, so whatever varies in those must
// also appear there.
StatusTab statusTabFor(const std::optional<MapPlaceStatus>& warned, std::size_t warningsOnMap,
                       std::size_t alertsOnMap, tk::TimePoint now, const AlertClock& ck) {
  if (warned && warned->warning) {
    const HvAlert& a = *warned->warning;
    const std::string title = a.event + " at " + warned->name();
    const auto until = statusUntil(a, now, ck);
    return {StatusTabKind::warning, title, until ? *until + " \u00B7 tap for what to do" : "tap for what to do",
            until ? title + ". " + *until + ". Open for what to do." : title + ". Open for what to do."};
  }
  if (warningsOnMap > 0) {
    const std::string title = plural(warningsOnMap, "warning on this map", "warnings on this map");
    return {StatusTabKind::amber, title, "None at your places", title + ". None at your places. Open the list."};
  }
  const std::string sub = plural(alertsOnMap, "alert on this map", "alerts on this map");
  return {StatusTabKind::quiet, "No warnings at your places", sub,
          "No warnings at your places. " + sub + ". Open the list."};
}

// Negative speed is upwards. The limits are exclusive, so exactly 120 either way does nothing. At
// -300 the warning opens if there is one, otherwise the list; at 200 the sheet collapses only if
// it is expanded.
StatusFlick statusFlick(double v, bool warned, bool expandedShown) {
  if (v < -120) return warned ? StatusFlick::expand : StatusFlick::openList;
  if (v > 120 && expandedShown) return StatusFlick::collapse;
  return StatusFlick::none;
}

// Maps a point on the rail to the nearest frame: x 50 on a width of 200 with last 11 gives 2.75,
// hence frame 3. A drag past either end is clamped to the first or last frame. With fewer than two
// frames there is nothing to seek to.
std::optional<int> statusTrackFrame(double x, double width, int last) {
  if (last < 1 || width <= 0) return std::nullopt;
  const double f = std::clamp(x / width, 0.0, 1.0);
  return int(std::lround(f * last));
}

double statusExpandedHeightFor(const std::optional<HvAlert>& alert, double width, double textScale) {
  constexpr double kBase = 263;
  if (!alert) return kBase;
  const auto line = inWarningLine(*alert);
  if (!line) return kBase;
  // Made on the first call that needs it and shared by later ones.
  static PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  // The width taken off matches the card's layout: margins of 20 on both sides, the 4 px red strip
  // and the 14 px before the texts, 58 in all. The lower bound of 1 keeps a very narrow sheet from
  // giving a zero or negative wrap width. The colour does not affect the measurement.
  auto layout = tk::makeTextLayout(context, *line, inWarningStyle(textScale, Color(0xFF000000)),
                                   {.width = int(std::max(1.0, width - 58))});
  PangoRectangle logical{};
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  // Pango reports extents in its own units, so the height is divided by PANGO_SCALE to get pixels.
  return kBase + 4 + double(logical.height) / PANGO_SCALE;
}

MapStatusSheet::MapStatusSheet(const MapSlotArgs& args, StatusSheetInputs in)
    : console_(args.console), openList_(args.openList), in_(std::move(in)), time_(args.console.clock()) {
  content_ = tk::column(0);
  auto* frame = Gtk::make_managed<tk::Surface>(content_);
  add(*frame);
  tk::setKey(*this, "map-status");
  consoleSub_ = console_.listen([this] { refresh(); });
  if (in_.places) placesSub_ = in_.places->listen([this] { refresh(); });
  followRefreshTheme(*this, themeWatch_, [this, frame] {
    const RefreshPalette& p = RefreshTheme::of(*this);
    frame->setLook({.fill = MapChrome::of(p).sheet, .corners = tk::Corners{20, 20, 0, 0},
                    .shadows = {{.color = Color(0xB8020617), .blur = 28}}},
                   false);
    // The signature does not contain the palette; without clearing it, refresh would keep content
    // in the old colours.
    shown_.clear();
    refresh();
  });
  // Flicks are read before the tabs and buttons see the press, which keep their taps.
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON_MOTION_MASK);
  swipe_ = Gtk::GestureSwipe::create(*this);
  swipe_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  swipe_->signal_swipe().connect([this](double, double vy) { flick(vy); });
  refresh();
}

// Read afresh on each call, so when the inputs leave the clock style open, a change of the user's
// setting is picked up by the next refresh.
AlertClock MapStatusSheet::clock() const {
  return {in_.zone.value_or(HvTimeZone::local()), in_.clock24.value_or(HvSettings::displayClock24)};
}

// Asks for the place status at the moment of the flick, not as it was when the content was built.
// Each callback may be empty, in which case the flick has no effect.
void MapStatusSheet::flick(double v) {
  const auto warned = in_.places ? in_.places->warned() : std::nullopt;
  switch (statusFlick(v, warned && warned->warning, expandedShown_)) {
    case StatusFlick::expand:
      if (in_.onExpand) in_.onExpand();
      break;
    case StatusFlick::openList:
      if (openList_) openList_();
      break;
    case StatusFlick::collapse:
      if (in_.onCollapse) in_.onCollapse();
      break;
    case StatusFlick::none:
      break;
  }
}

// Entry point for every change. It decides between tab and card, skips the work when the signature
// is unchanged, and otherwise rebuilds the content and starts the height change.
void MapStatusSheet::refresh() {
  const auto warned = in_.places ? in_.places->warned() : std::nullopt;
  // The host's wish to expand is not enough: without a warning to show, the sheet falls back to
  // the tab even while the host's flag is still set. This check is also what allows expanded() to
  // dereference the warning.
  const bool wantExpanded = in_.expanded && in_.expanded() && warned && warned->warning;
  const auto now = mapAlertNow();
  const auto tab = statusTabFor(warned, mapWarnings(console_).size(), console_.ranked().size(), now, clock());
  std::string sig = (wantExpanded ? "E" : "C") + tab.spoken + (clock().clock24 ? "|24" : "|12");
  // Two warnings can read the same, but the card's buttons hold a copy of the alert, so a
  // different id must rebuild them.
  if (warned && warned->warning) sig += std::to_string(warned->warning->id);
  if (in_.loop) {
    const auto s = in_.loop->loopStatus();
    sig += fmt::format("|{}{}{}{}/{}/{}", s.open, s.playing, s.atNewest, s.index, s.count, s.ready);
    sig += s.frameTime ? std::to_string(s.frameTime->time_since_epoch().count()) : "";
    // With the loop closed or at its newest frame, the controls show the present time. A coarse
    // slice of it in the signature renews that label now and then without a rebuild on every
    // notification.
    if (!s.open || s.atNewest) sig += std::to_string(now.time_since_epoch().count() / 60'000'000);
  }
  if (sig == shown_) return;
  shown_ = std::move(sig);
  expandedShown_ = wantExpanded;
  const bool mapped = get_mapped();
  // Must be read before the content is replaced. During a running height change it is the height
  // on the way, so a second change continues from there instead of jumping.
  const double from = resizeFrom_ ? heightNow() : double(get_allocated_height());
  for (auto* c : content_->get_children()) content_->remove(*c), delete c;
  const RefreshPalette& p = RefreshTheme::of(*this);
  content_->pack_start(*(wantExpanded ? expanded(p, *warned) : collapsed(p, warned)), false, false);
  content_->show_all();
  // A sheet that is not on screen takes its new height at once, and differences under half a pixel
  // are not animated.
  if (mapped && std::abs(from - contentHeight()) >= 0.5) resizeFrom(from);
}

namespace {
// Fast at first, then slowing: at half the time 1 - 0.5³ = 0.875 of the way is done. The clamp
// holds the result at 1 if a tick comes late.
double easeOutCubic(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return 1 - std::pow(1 - t, 3);
}
}  // namespace

// Measures the child and not the sheet, whose own requests are altered during a height change;
// asking the sheet would feed the animated height back into its target.
double MapStatusSheet::contentHeight() const {
  const Gtk::Widget* child = get_child();
  if (!child) return 0;
  int min = 0, nat = 0;
  // A width of 1 or less means there has been no real allocation yet, so the height is measured
  // without a width.
  if (const int w = get_allocated_width(); w > 1) child->get_preferred_height_for_width(w, min, nat);
  else child->get_preferred_height(min, nat);
  return nat;
}

double MapStatusSheet::heightNow() const { return towards(contentHeight()); }

// Without a running change it returns the target itself. From 100 to 300, half the time gives 100
// + 200 × 0.875 = 275.
double MapStatusSheet::towards(double to) const {
  if (!resizeFrom_) return to;
  const double t = double((time_.monotonic() - resizeStart_).count()) / (kResizeMs * 1000.0);
  return *resizeFrom_ + (to - *resizeFrom_) * easeOutCubic(t);
}

void MapStatusSheet::resizeFrom(double from) {
  // Any earlier run is stopped first. With animations turned off nothing else is set, and the
  // resize below goes straight to the content's height.
  resizeTick_.cancel();
  resizeFrom_.reset();
  if (tk::animationsEnabled()) {
    resizeFrom_ = from;
    resizeStart_ = time_.monotonic();
    resizeTick_ = time_.every(std::chrono::milliseconds(16), [this] {
      // Clearing resizeFrom_ ends the special height requests and allocation; the resize queued
      // after this block then settles the sheet at its content's own height.
      if (time_.monotonic() - resizeStart_ >= std::chrono::milliseconds(kResizeMs)) {
        resizeFrom_.reset();
        resizeTick_.cancel();
      }
      queue_resize();
    });
  }
  queue_resize();
}

// While the height changes the sheet asks for the height on the way and keeps its content at its
// own height against the bottom edge; its window cuts off what lies above.
void MapStatusSheet::get_preferred_height_vfunc(int& min, int& nat) const {
  Gtk::EventBox::get_preferred_height_vfunc(min, nat);
  // The target is the height just measured, so the animation still ends in the right place if the
  // content's height changes on the way. Setting both values keeps a parent from choosing another
  // height between them.
  if (resizeFrom_) min = nat = int(std::lround(towards(nat)));
}

void MapStatusSheet::get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const {
  Gtk::EventBox::get_preferred_height_for_width_vfunc(width, min, nat);
  if (resizeFrom_) min = nat = int(std::lround(towards(nat)));
}

void MapStatusSheet::on_size_allocate(Gtk::Allocation& a) {
  Gtk::EventBox::on_size_allocate(a);
  // The sheet rests on the menu bar: its shadow falls up and to the sides, never over the bar.
  auto keepAboveBottom = [this, &a] {
    // The clip is the area GTK lets the widget draw in, shadow included. It is only cut at the
    // bottom; the top and sides are kept.
    Gtk::Allocation clip = get_clip();
    const int bottom = a.get_y() + a.get_height();
    if (clip.get_y() + clip.get_height() <= bottom) return;
    clip.set_height(std::max(0, bottom - clip.get_y()));
    set_clip(clip);
  };
  Gtk::Widget* child = get_child();
  if (!resizeFrom_ || !child || !child->get_visible()) return keepAboveBottom();
  int min = 0, nat = 0;
  child->get_preferred_height_for_width(a.get_width(), min, nat);
  // A widget with its own window places its child relative to that window; one without uses its
  // parent's coordinates.
  const int x0 = get_has_window() ? 0 : a.get_x(), y0 = get_has_window() ? 0 : a.get_y();
  // The child's bottom stays on the sheet's bottom. With 150 allocated and content 300 high the
  // child starts at -150 and its upper half is cut off; when shrinking, with 250 for 200, it
  // starts at 50.
  Gtk::Allocation c(x0, y0 + a.get_height() - nat, a.get_width(), nat);
  child->size_allocate(c);
  keepAboveBottom();
}

// Builds the tab form: handle, status tab, loop controls if there is a loop, and a closing rule.
// The handle and the tab lead to the same place, the card when a place is warned and otherwise the
// list.
Gtk::Widget* MapStatusSheet::collapsed(const RefreshPalette& p, const std::optional<MapPlaceStatus>& warned) {
  const MapChrome chrome = MapChrome::of(p);
  const auto colors = StatusSheetColors::of(p);
  const bool isWarned = warned && warned->warning;
  auto* col = tk::column(0);
  // The handle.
  auto* bar = Gtk::make_managed<tk::Painted>(tk::Size{40, 16}, [c = chrome.handle](cairo_t* cr, double w, double) {
    tk::fillRounded(cr, (w - 40) / 2, 6, 40, 4, tk::Corners::all(2), c);
  });
  auto* handle = Gtk::make_managed<tk::Surface>(bar);
  handle->setOnTap(isWarned ? in_.onExpand : openList_);
  tk::setSemantics(*handle, {.key = "map-status/handle", .label = isWarned ? "Open the warning" : "Open the list",
                             .role = tk::Role::button});
  col->pack_start(*handle, false, false);

  const auto tab = statusTabFor(warned, mapWarnings(console_).size(), console_.ranked().size(), mapAlertNow(), clock());
  Color fill, button, ink, border = tk::kTransparent, titleInk, subInk;
  Gtk::Widget* mark = nullptr;
  // The margins make up for the different dot sizes, so the texts start at the same x in the amber
  // and quiet states: 14 + 10 + 11 and 15 + 8 + 12 are both 35.
  int before = 14, after = 11;
  switch (tab.kind) {
    case StatusTabKind::warning:
      fill = kWarningRed, button = kWarningButton, ink = kWhite, titleInk = kWhite, subInk = kWhite;
      mark = shellGlyph(ShellIcon::warning, 19, kWhite, 2.2);
      break;
    case StatusTabKind::amber:
      fill = colors.watchTab, button = colors.watchButton, border = kAmber, ink = p.onSurface;
      titleInk = p.onSurface, subInk = p.onSurfaceMuted;
      mark = dot(10, kAmber);
      break;
    case StatusTabKind::quiet:
      fill = chrome.tab, button = chrome.tabButton, border = chrome.tabEdge, ink = kWhite;
      titleInk = p.onSurface, subInk = p.onSurfaceMuted;
      mark = dot(8, colors.clearOn);
      before = 15, after = 12;
      break;
  }
  auto* r = tk::row(0);
  mark->set_valign(Gtk::ALIGN_CENTER);
  mark->set_margin_start(before), mark->set_margin_end(after);
  r->pack_start(*mark, false, false);
  auto* texts = tk::column(0);
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->set_margin_top(4), texts->set_margin_bottom(4);
  const int titleWeight = tab.kind == StatusTabKind::warning ? 600 : 500;
  texts->pack_start(*Gtk::make_managed<tk::Text>(tab.title, refreshSans(15, titleWeight, 1.3, titleInk),
                                                  tk::TextOptions{.maxLines = 1, .ellipsize = true, .shrink = true}),
                    false, false);
  texts->pack_start(*Gtk::make_managed<tk::Text>(tab.subtitle, refreshSans(12, 400, 1.3, subInk),
                                                  tk::TextOptions{.maxLines = 1, .ellipsize = true, .shrink = true}),
                    false, false);
  r->pack_start(*texts, true, true);
  auto* caret = shellGlyph(ShellIcon::chevronUp, 20, ink);
  caret->set_halign(Gtk::ALIGN_CENTER), caret->set_valign(Gtk::ALIGN_CENTER);
  auto* caretBox = Gtk::make_managed<tk::Surface>(caret);
  turnFrom(*caretBox, {.fill = button, .corners = tk::Corners::all(12)}, tabButton_);
  // Stored only after turnFrom has read the previous colour; the other way round there would be no
  // colour to turn from. The same holds for tabFill_ below.
  tabButton_ = button;
  caretBox->setFixedWidth(48), caretBox->setFixedHeight(48);
  caretBox->set_margin_start(8), caretBox->set_margin_top(2), caretBox->set_margin_bottom(2);
  // A tab with a border leaves one more pixel at the end than one without.
  caretBox->set_margin_end(border == tk::kTransparent ? 4 : 5);
  tk::setKey(*caretBox, "map-status/caret");
  r->pack_start(*caretBox, false, false);
  auto* tabSurface = Gtk::make_managed<tk::Surface>(r);
  // Another tab comes in the colours of the one before and turns to its own.
  turnFrom(*tabSurface,
           {.fill = fill, .border = border, .borderWidth = border == tk::kTransparent ? 0.0 : 1.0,
            .corners = tk::Corners::all(14)},
           tabFill_);
  tabFill_ = fill;
  tabSurface->setMinSize(0, 52);
  tabSurface->setOnTap(tab.kind == StatusTabKind::warning ? in_.onExpand : openList_);
  tk::setSemantics(*tabSurface, {.key = "map-status/tab", .label = tab.spoken, .role = tk::Role::button});
  tabSurface->set_margin_start(12), tabSurface->set_margin_end(12);
  col->pack_start(*tabSurface, false, false);
  if (in_.loop) {
    auto* t = transport(p, false);
    t->set_margin_top(8), t->set_margin_bottom(8);
    col->pack_start(*t, false, false);
  }
  col->pack_start(*Gtk::make_managed<tk::Painted>(tk::Size{1, 1}, [c = chrome.rule](cairo_t* cr, double, double) {
    tk::setColor(cr, c);
    cairo_paint(cr);
  }), false, false);
  return col;
}

// Builds the card for a warned place. The caller must have checked that the warning is present,
// since it is dereferenced here; refresh does so.
Gtk::Widget* MapStatusSheet::expanded(const RefreshPalette& p, const MapPlaceStatus& warned) {
  const MapChrome chrome = MapChrome::of(p);
  const auto colors = StatusSheetColors::of(p);
  // A copy, because the buttons' callbacks keep it beyond this call.
  const HvAlert alert = *warned.warning;
  auto* col = tk::column(0);
  tk::setKey(*col, "map-status/card");
  auto* bar = Gtk::make_managed<tk::Painted>(tk::Size{40, 18}, [c = chrome.handle](cairo_t* cr, double w, double) {
    tk::fillRounded(cr, (w - 40) / 2, 8, 40, 4, tk::Corners::all(2), c);
  });
  auto* handle = Gtk::make_managed<tk::Surface>(bar);
  handle->setOnTap(in_.onCollapse);
  tk::setSemantics(*handle, {.key = "map-status/handle", .label = "Close the warning", .role = tk::Role::button});
  col->pack_start(*handle, false, false);
  if (in_.loop) {
    auto* t = transport(p, true);
    t->set_margin_top(3), t->set_margin_bottom(4);
    col->pack_start(*t, false, false);
  }
  auto rule = [&](int inset) {
    auto* r = Gtk::make_managed<tk::Painted>(tk::Size{1, 1}, [c = chrome.rule](cairo_t* cr, double, double) {
      tk::setColor(cr, c);
      cairo_paint(cr);
    });
    r->set_margin_start(inset), r->set_margin_end(inset);
    return r;
  };
  col->pack_start(*rule(14), false, false);

  auto* block = tk::row(0);
  block->set_margin_top(10), block->set_margin_start(20), block->set_margin_end(20);
  // The strip asks for a height of 1 and is stretched by the row, so it runs the full height of
  // the texts beside it.
  block->pack_start(*Gtk::make_managed<tk::Painted>(tk::Size{4, 1}, [](cairo_t* cr, double, double) {
    tk::setColor(cr, kWarningRed);
    cairo_paint(cr);
  }), false, false);
  auto* texts = tk::column(0);
  texts->set_margin_start(14);
  // GLib's UTF-8 conversion also handles place names with letters outside ASCII. It returns an
  // allocated string, which adoptString takes over.
  const std::string upper = tk::adoptString(g_utf8_strup(("At " + warned.name() + " \u00B7 right now").c_str(), -1));
  texts->pack_start(*Gtk::make_managed<tk::Text>(upper, refreshSans(12, 600, 1.3, colors.warningSoftOn, 0.72)), false,
                    false);
  auto* event = Gtk::make_managed<tk::Text>(alert.event, refreshSerif(27, 600, 1.15, p.onSurface),
                                            tk::TextOptions{.wrap = true});
  event->set_margin_top(2), event->set_margin_bottom(6);
  texts->pack_start(*event, false, false);
  if (const auto line = inWarningLine(alert)) {
    auto* l = Gtk::make_managed<tk::Text>(*line, inWarningStyle(1, p.onSurface), tk::TextOptions{.wrap = true});
    l->set_margin_bottom(4);
    tk::setKey(*l, "map-status/in-warning");
    texts->pack_start(*l, false, false);
  }
  texts->pack_start(*Gtk::make_managed<tk::Text>(protectiveAction(alert), refreshSans(15, 400, 1.4, p.onSurface),
                                                  tk::TextOptions{.wrap = true}),
                    false, false);
  // The separator appears only when both parts are there. Without an end time the line is the area
  // alone, and with neither it is empty but still packed.
  std::string last;
  const auto until = statusUntil(alert, mapAlertNow(), clock());
  if (until && !until->empty()) last = *until;
  if (!alert.area.empty()) last += (last.empty() ? "" : " \u00B7 ") + alert.area;
  auto* lastLine = Gtk::make_managed<tk::Text>(last, refreshSans(13, 400, 1.3, p.onSurfaceMuted),
                                               tk::TextOptions{.wrap = true});
  lastLine->set_margin_top(7);
  tk::setKey(*lastLine, "map-status/last-line");
  texts->pack_start(*lastLine, false, false);
  block->pack_start(*texts, true, true);
  col->pack_start(*block, false, false);

  // Side by side, on further lines when the width runs short.
  auto* buttons = Gtk::make_managed<tk::Wrap>(11, 8);
  buttons->set_margin_top(14), buttons->set_margin_start(20), buttons->set_margin_end(20);
  RadarConsole& console = console_;
  buttons->append(*cardButton(p, "What to do", true, chrome.sheet, [&console, alert] { console.openAlert(alert); },
                              "map-status/what-to-do"));
  // Copied into a local so that the button's callback owns its own and does not need the sheet.
  auto tell = in_.onTellFamily;
  buttons->append(*cardButton(p, "Tell my family", false, chrome.sheet,
                              [tell, warned, alert] {
                                if (tell) tell(warned, alert);
                              },
                              "map-status/tell-family"));
  col->pack_start(*buttons, false, false);
  auto* end = rule(0);
  end->set_margin_top(15);
  col->pack_start(*end, false, false);
  return col;
}

// Builds the row with the play button, caption, track and time from one reading of the loop's
// state. It does not update itself; refresh builds a new row when the loop's part of the signature
// changes. in_.loop must be set, which both callers check.
Gtk::Widget* MapStatusSheet::transport(const RefreshPalette& p, bool compact) {
  const MapChrome chrome = MapChrome::of(p);
  RadarLoopDriver& loop = *in_.loop;
  const auto s = loop.loopStatus();
  // Held at 0 for a loop without frames, so the position is never -1.
  const int last = std::max(0, s.count - 1);
  // A closed loop is drawn at its last frame, which fills the rail.
  const int position = s.open ? s.index : last;
  const bool loading = s.open && s.ready < s.count;
  // The frame's own time is used only for an open loop that is not at its newest frame and knows
  // that time; the other cases show the present.
  const tk::TimePoint time = s.open && !s.atNewest && s.frameTime ? *s.frameTime : mapAlertNow();
  const std::string timeText = loading ? fmt::format("Loading {} of {}", s.ready, s.count)
                                       : hvClock(clock().zone.timeOfDay(time), clock().clock24);
  const double side = compact ? 20 : 16;
  auto* r = tk::row(0);
  r->set_size_request(-1, compact ? 32 : 40);
  r->set_margin_start(int(side)), r->set_margin_end(int(side));
  const double d = compact ? 32 : 40;
  const double pause = compact ? 12 : 14;
  // The play triangle is drawn half a pixel to the right. The pause sign is two bars, each a fifth
  // of the width: at 14 px they are 2.8 wide and start at 2.8 and 8.4.
  auto* icon = Gtk::make_managed<tk::Painted>(
      s.playing ? tk::Size{int(pause), int(pause)} : tk::Size{7, 8}, [playing = s.playing, c = p.onSurface](cairo_t* cr, double w, double h) {
        tk::setColor(cr, c);
        if (playing) {
          cairo_rectangle(cr, w * 0.2, 0, w * 0.2, h);
          cairo_rectangle(cr, w * 0.6, 0, w * 0.2, h);
        } else {
          cairo_move_to(cr, 0.5, 0);
          cairo_line_to(cr, w + 0.5, h / 2);
          cairo_line_to(cr, 0.5, h);
          cairo_close_path(cr);
        }
        cairo_fill(cr);
      });
  icon->set_halign(Gtk::ALIGN_CENTER), icon->set_valign(Gtk::ALIGN_CENTER);
  auto* play = Gtk::make_managed<tk::Surface>(icon);
  play->setLook({.fill = chrome.rule, .corners = tk::Corners::stadium()}, false);
  play->setFixedWidth(d), play->setFixedHeight(d);
  play->set_valign(Gtk::ALIGN_CENTER);
  // The loop is engaged before it is toggled, the same order the track uses for seeking. The
  // driver is captured by reference and must outlive the button.
  play->setOnTap([&loop] {
    loop.engageLoop();
    loop.toggleLoop();
  });
  tk::setSemantics(*play, {.key = "map-status/play", .label = s.playing ? "Pause radar loop" : "Play radar loop",
                           .role = tk::Role::toggle, .checked = s.playing});
  r->pack_start(*play, false, false);
  // Short of scans, the loop says how many it plays.
  const auto kept = loopScansKept(s);
  const std::string span = kept ? fmt::format("{} of {} scans", *kept, s.count) : "Radar, last hour";
  // The caps on this text and on the time keep long wording from pushing the track aside; the
  // track takes the width that is left.
  auto* label = Gtk::make_managed<CappedText>(span, refreshSans(13, 400, 1.2, p.onSurfaceMuted), 120);
  label->set_valign(Gtk::ALIGN_CENTER);
  label->set_margin_start(11), label->set_margin_end(11);
  r->pack_start(*label, false, false);
  auto* track = Gtk::make_managed<StatusTrack>(loop, position, last, chrome.accent);
  track->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*track, true, true);
  auto* t = Gtk::make_managed<CappedText>(timeText, refreshSans(13, 400, 1.2, p.onSurface), 110);
  t->set_valign(Gtk::ALIGN_CENTER);
  t->set_margin_start(15);
  // As a live region, the label can be announced by a screen reader without being focused.
  tk::setSemantics(*t, {.key = "map-status/time", .label = "Radar time, " + timeText, .role = tk::Role::liveRegion});
  r->pack_start(*t, false, false);
  return r;
}

// Each call fills the gaps in its own copy of the inputs, so one factory can serve several layouts
// without one host's callbacks reaching another. Callbacks given in the inputs win over the
// layout's.
MapSlots::Factory statusSheetSlot(StatusSheetInputs in) {
  return [in](const MapSlotArgs& a) -> Gtk::Widget* {
    // What the inputs leave open is the hosting layout's: its flag, its changes, its share.
    StatusSheetInputs given = in;
    if (!given.expanded) given.expanded = a.statusExpanded;
    if (!given.onExpand) given.onExpand = a.expandStatus;
    if (!given.onCollapse) given.onCollapse = a.collapseStatus;
    if (!given.onTellFamily) given.onTellFamily = a.tellFamily;
    return Gtk::make_managed<MapStatusSheet>(a, std::move(given));
  };
}

}  // namespace hv
