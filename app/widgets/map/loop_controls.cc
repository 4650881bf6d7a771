#include "app/widgets/map/loop_controls.h"

#include <algorithm>
#include <cmath>

namespace hv {

namespace {
constexpr double kTrackInset = 8;  // the thumb stays whole at both ends
}

LoopPosition loopPosition(const RadarLoopStatus& s) {
  const int last = std::clamp(s.count - 1, 0, std::max(0, s.count));
  return {last, std::clamp(s.open ? s.index : last, 0, last), s.open ? s.atNewest : true};
}

LoopSlider::LoopSlider(RadarLoopDriver& loop, LoopSliderLook look)
    : Glib::ObjectBase("HvLoopSlider"), loop_(loop), look_(look) {
  set_visible_window(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
  paint_ = Gtk::make_managed<tk::Painted>();
  paint_->setMeasure([this](int) { return tk::Size{60, int(std::ceil(2 * look_.halo))}; });
  paint_->setPaint([this](cairo_t* cr, double w, double h) {
    const double x0 = kTrackInset, x1 = w - kTrackInset, cy = h / 2, th = look_.trackHeight;
    tk::fillRounded(cr, x0, cy - th / 2, std::max(0.0, x1 - x0), th, tk::Corners::all(th / 2), look_.track);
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
  value_ = value, last_ = last, look_ = look;
  tk::Semantics sem = tk::semanticsOf(*this) ? *tk::semanticsOf(*this) : tk::Semantics{};
  sem.label = spokenValue;
  sem.enabled = enabled();
  tk::setSemantics(*this, sem);
  paint_->queue_draw();
}

bool LoopSlider::on_button_press_event(GdkEventButton* e) {
  if (e->button != 1 || !enabled()) return false;
  dragging_ = true;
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
  paint_->queue_draw();
  return false;
}

void LoopSlider::seekAt(double x) {
  const double w = get_allocated_width() - 2 * kTrackInset;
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

}  // namespace hv
