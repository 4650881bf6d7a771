/*
 * Turns the loop status into slider numbers and paints the two transport controls, the frame
 * slider and the play button. Both send presses to the RadarLoopDriver and get their shown state
 * back through set(), which redraws only when something visible changed. The slider also moves its
 * own thumb at once while seeking. Both keep a reference to the driver, so it has to outlive them.
 */
#include "app/widgets/map/loop_controls.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "app/models/icon_glyphs.h"
#include "app/theme/hv_theme.h"

namespace hv {

namespace {
bool sameLook(const LoopSliderLook& a, const LoopSliderLook& b) {
  return a.track == b.track && a.thumb == b.thumb && a.disabledThumb == b.disabledThumb &&
         a.thumbRadius == b.thumbRadius && a.trackHeight == b.trackHeight && a.halo == b.halo;
}
bool sameLook(const LoopPlayLook& a, const LoopPlayLook& b) {
  return a.diameter == b.diameter && a.fill == b.fill && a.ring == b.ring && a.ringWidth == b.ringWidth &&
         a.ink == b.ink && a.iconSize == b.iconSize;
}
}  // namespace

namespace {
constexpr double kTrackInset = 8;  // the thumb stays whole at both ends
constexpr unsigned kPlayIcon = glyph::play, kPauseIcon = glyph::pause;
}

// An open loop of 12 frames with index 15 gives last 11 and position 11; a closed one gives 11 and
// live whatever its index. With count 0 the upper bound is held at 0, so last and position are
// both 0.
LoopPosition loopPosition(const RadarLoopStatus& s) {
  const int last = std::clamp(s.count - 1, 0, std::max(0, s.count));
  return {last, std::clamp(s.open ? s.index : last, 0, last), s.open ? s.atNewest : true};
}

// None until ready reaches count, and none when nothing is missing. With count 12, ready 12 and
// missing 2 the result is 10.
std::optional<int> loopScansKept(const RadarLoopStatus& s) {
  if (!s.open || s.ready < s.count || s.missing <= 0) return std::nullopt;
  return s.count - s.missing;
}

LoopSlider::LoopSlider(RadarLoopDriver& loop, LoopSliderLook look)
    : Glib::ObjectBase("HvLoopSlider"), loop_(loop), look_(look) {
  set_visible_window(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
  paint_ = Gtk::make_managed<tk::Painted>();
  // As high as the halo is wide, so a halo of 14 asks for 28 px and is not cut off during a drag.
  paint_->setMeasure([this](int) { return tk::Size{60, int(std::ceil(2 * look_.halo))}; });
  paint_->setPaint([this](cairo_t* cr, double w, double h) {
    const double x0 = kTrackInset, x1 = w - kTrackInset, cy = h / 2, th = look_.trackHeight;
    tk::fillRounded(cr, x0, cy - th / 2, std::max(0.0, x1 - x0), th, tk::Corners::all(th / 2), look_.track);
    // With last_ at 0 the thumb rests at the left end instead of dividing by zero. At width 216
    // the track runs from 8 to 208, so frame 5 of 10 stands at 108.
    const double tx = x0 + (last_ >= 1 ? double(value_) / last_ : 0) * (x1 - x0);
    if (dragging_ && enabled()) {
      const double r = look_.halo;
      tk::fillRounded(cr, tx - r, cy - r, 2 * r, 2 * r, tk::Corners::stadium(), look_.thumb.withOpacity(0.12));
    }
    const double r = look_.thumbRadius;
    tk::fillRounded(cr, tx - r, cy - r, 2 * r, 2 * r, tk::Corners::stadium(), enabled() ? look_.thumb : look_.disabledThumb);
  });
  add(*paint_);
}

void LoopSlider::set(int value, int last, const std::string& spokenValue, LoopSliderLook look) {
  // Told again on every notice of the console: drawn again only when something shown changed.
  const bool changed = value != value_ || last != last_ || !sameLook(look, look_);
  // Stored before enabled() is read below, since that is derived from last_.
  value_ = value, last_ = last, look_ = look;
  // Starts from the semantics already on the widget, so fields set elsewhere, such as a key,
  // survive the update.
  tk::Semantics sem = tk::semanticsOf(*this) ? *tk::semanticsOf(*this) : tk::Semantics{};
  sem.label = spokenValue;
  sem.enabled = enabled();
  tk::setSemantics(*this, sem);
  if (changed) paint_->queue_draw();
}

bool LoopSlider::on_button_press_event(GdkEventButton* e) {
  if (e->button != 1 || !enabled()) return false;
  dragging_ = true;
  // No frame is -1, so the first seek of a press always goes through, even onto the frame sought
  // last time.
  lastSeek_ = -1;
  seekAt(e->x);
  return true;
}

bool LoopSlider::on_motion_notify_event(GdkEventMotion* e) {
  if (dragging_) seekAt(e->x);
  return dragging_;
}

bool LoopSlider::on_button_release_event(GdkEventButton*) {
  dragging_ = false;
  // Clears the halo, which is painted only while dragging.
  paint_->queue_draw();
  return false;
}

void LoopSlider::seekAt(double x) {
  const double w = get_allocated_width() - 2 * kTrackInset;
  // Clamped, so a drag past either end holds the first or last frame. At width 216, x 133 gives
  // 125 / 200 = 0.625, which over last_ 10 rounds to frame 6.
  const double f = w > 0 ? std::clamp((x - kTrackInset) / w, 0.0, 1.0) : 0;
  const int frame = int(std::lround(f * last_));
  if (frame == lastSeek_) return;  // a move within one frame's stretch asks nothing new
  lastSeek_ = frame;
  loop_.engageLoop();
  loop_.seekLoop(frame);
  // The slider follows at once; the console's notify confirms it.
  value_ = frame;
  paint_->queue_draw();
}

LoopPlayButton::LoopPlayButton(RadarLoopDriver& loop, double targetWidth, double targetHeight, std::string key)
    : key_(std::move(key)) {
  setFixedWidth(targetWidth);
  setFixedHeight(targetHeight);
  // Captures the driver, not the button, and engages the loop before toggling it.
  setOnTap([&loop] {
    loop.engageLoop();
    loop.toggleLoop();
  });
  setPaintOver([this](cairo_t* cr, double w, double h) {
    const double d = look_.diameter, x = (w - d) / 2, y = (h - d) / 2;
    tk::fillRounded(cr, x, y, d, d, tk::Corners::stadium(), look_.fill);
    if (look_.ringWidth > 0) tk::strokeRounded(cr, x, y, d, d, tk::Corners::stadium(), look_.ringWidth, look_.ring);
    const auto layout = tk::makeIconLayout(get_pango_context()->gobj(), playing_ ? kPauseIcon : kPlayIcon, look_.iconSize);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout.get(), &tw, &th);
    tk::setColor(cr, look_.ink);
    cairo_move_to(cr, (w - tw) / 2, (h - th) / 2);
    pango_cairo_show_layout(cr, layout.get());
  });
}

void LoopPlayButton::set(bool playing, LoopPlayLook look, const std::string& label) {
  const bool changed = playing != playing_ || !sameLook(look, look_);
  playing_ = playing;
  look_ = look;
  // The tooltip and semantics below are set on every call, because the label can change while the
  // picture stays the same.
  if (changed) queue_draw();
  hvTooltip(*this, label);
  tk::setSemantics(*this, {.key = key_, .label = label, .role = tk::Role::toggle, .checked = playing});
}

}  // namespace hv
