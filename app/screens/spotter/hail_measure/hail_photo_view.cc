/*
 * Shows a photo fitted to its area, lets it be zoomed and panned, and turns pointer or key
 * movement on four handles into new photo points. HailHandle passes its deltas to HailPhotoView,
 * whose dragBy works out the point and hands it to onMoved; the screen owns the points, and sync
 * places the controls and the loupe from them. Photo pixels pass through fit, then the zoom and
 * pan, in paintPhoto as in toScreen, so photo, lines and handles agree. Zooming, panning and
 * dragging do nothing until setPhoto has supplied a photo.
 */
#include "app/screens/spotter/hail_measure/hail_photo_view.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>

#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr double kMaxZoom = 8;
constexpr double kHandleBox = 48;
constexpr double kLoupeMagnification = 3;
const Color kShade(0x8C000000);  // the dark translucent stroke under rings and lines

// Strokes the same line twice, 4 wide in the shade and then 1.5 wide in the colour, which leaves a
// dark edge of 1.25 on either side to set it off from a bright photo.
void pairLine(cairo_t* cr, HvHailPoint a, HvHailPoint b, Color colour) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (auto [width, c] : {std::pair{4.0, kShade}, std::pair{1.5, colour}}) {
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_set_line_width(cr, width);
    tk::setColor(cr, c);
    cairo_stroke(cr);
  }
}

}  // namespace

HailPhotoView::HailPhotoView(HailPhotoViewArgs args) : args_(std::move(args)) {
  input_ = Gtk::make_managed<Gtk::EventBox>();
  input_->set_visible_window(false);
  input_->add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::BUTTON_PRESS_MASK |
                     Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::TOUCH_MASK);
  canvas_ = Gtk::make_managed<tk::Painted>(tk::Size{1, 1}, [this](cairo_t* cr, double w, double h) {
    paintPhoto(cr, w, h);
  });
  input_->add(*canvas_);
  put(*input_, tk::Position::fill());

  input_->signal_scroll_event().connect([this](GdkEventScroll* e) {
    double factor = 1;
    if (e->direction == GDK_SCROLL_UP) factor = 1.15;
    else if (e->direction == GDK_SCROLL_DOWN) factor = 1 / 1.15;
    else if (e->direction == GDK_SCROLL_SMOOTH) factor = std::exp(-0.15 * e->delta_y);
    if (factor != 1) zoomAbout(factor, e->x, e->y);
    return true;
  });
  input_->signal_button_press_event().connect([this](GdkEventButton* e) {
    if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return false;
    panning_ = true;
    panX_ = e->x_root;
    panY_ = e->y_root;
    return true;
  });
  input_->signal_motion_notify_event().connect([this](GdkEventMotion* e) {
    if (!panning_) return false;
    panBy(e->x_root - panX_, e->y_root - panY_);
    panX_ = e->x_root;
    panY_ = e->y_root;
    return true;
  });
  input_->signal_button_release_event().connect([this](GdkEventButton*) {
    panning_ = false;
    return false;
  });

  pinch_ = Gtk::GestureZoom::create(*input_);
  pinch_->set_propagation_phase(Gtk::PHASE_BUBBLE);
  pinch_->signal_begin().connect([this](GdkEventSequence*) { pinchLast_ = 1; });
  pinch_->signal_scale_changed().connect([this](double scale) {
    double cx = 0, cy = 0;
    if (!pinch_->get_bounding_box_center(cx, cy) || pinchLast_ <= 0 || scale <= 0) return;
    // The gesture reports its scale since the pinch began, while zoomAbout takes a step: going
    // from 1.2 to 1.5 passes 1.25.
    zoomAbout(scale / pinchLast_, cx, cy);
    pinchLast_ = scale;
  });

  for (int i = 0; i < 4; ++i) {
    const Color c = i < 2 ? args_.referenceColour : args_.stoneColour;
    handles_[i] = Gtk::make_managed<HailHandle>(*this, i, c, std::string(hvHailHandleLabel(args_.kind, i)));
    put(*handles_[i], tk::Position{.left = 0.0, .top = 0.0, .width = kHandleBox, .height = kHandleBox});
    handles_[i]->set_no_show_all(true);
  }
  loupe_ = Gtk::make_managed<tk::Painted>(tk::Size{int(kHvHailLoupeSize), int(kHvHailLoupeSize)},
                                          [this](cairo_t* cr, double w, double h) { paintLoupe(cr, w, h); });
  tk::setKey(*loupe_, "hv.hail.measure.loupe");
  put(*loupe_, tk::Position{.left = 0.0, .top = 0.0, .width = kHvHailLoupeSize, .height = kHvHailLoupeSize}, true);
  loupe_->set_no_show_all(true);
  loupe_->hide();
}

HailPhotoView::~HailPhotoView() {
  // The idle callback holds this, so it must not outlive the view. photo_ belongs to the screen
  // and is not destroyed here.
  resync_.disconnect();
  forgetShownPhoto();
}

void HailPhotoView::forgetShownPhoto() {
  if (shown_) cairo_surface_destroy(shown_);
  shown_ = nullptr;
}

cairo_surface_t* HailPhotoView::photoFor(cairo_t* cr) {
  // Drawn to an X server, an image in client memory is sent whole with every frame: 48 MB for a
  // 12-megapixel phone photo, each time a handle moves. The server keeps a copy of its own instead.
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE) return photo_;
  // A copy made for another backend or device does not suit this target, so it is dropped and made
  // anew below.
  if (shown_ && (cairo_surface_get_type(shown_) != cairo_surface_get_type(target) ||
                 cairo_surface_get_device(shown_) != cairo_surface_get_device(target))) {
    forgetShownPhoto();
  }
  if (!shown_) {
    shown_ = cairo_surface_create_similar(target, cairo_surface_get_content(photo_), width_, height_);
    // Without a server copy the frame is drawn from photo_ instead, and with shown_ null the next
    // frame tries again.
    if (cairo_surface_status(shown_) != CAIRO_STATUS_SUCCESS) {
      forgetShownPhoto();
      return photo_;
    }
    cairo_t* copy = cairo_create(shown_);
    cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(copy, photo_, 0, 0);
    cairo_paint(copy);
    cairo_destroy(copy);
  }
  return shown_;
}

Gtk::Widget* HailPhotoView::loupe() const { return loupe_; }

void HailPhotoView::setPhoto(cairo_surface_t* photo, int width, int height) {
  // The cached copy holds the previous photo, and photoFor would go on using it for as long as the
  // target matched.
  forgetShownPhoto();
  photo_ = photo;
  width_ = width;
  height_ = height;
  // In the ar kind handles 0 and 1 stay hidden and only the stone pair, 2 and 3, shows; a null
  // photo hides all four.
  for (int i = 0; i < 4; ++i) handles_[i]->set_visible(photo_ && (i >= 2 || showsReference()));
  sync();
}

// Finds the largest scale that shows the whole photo and splits the spare room evenly: 4000 by
// 3000 in an 800 by 800 area gives f 0.2, ox 0 and oy 100. Without a photo size or an allocation f
// stays 0, which paintLoupe tests for before scaling.
HailPhotoView::Fit HailPhotoView::fit() const {
  Fit r;
  const double aw = get_allocated_width(), ah = get_allocated_height();
  if (width_ <= 0 || height_ <= 0 || aw <= 0 || ah <= 0) return r;
  r.f = std::min(aw / width_, ah / height_);
  r.ox = (aw - width_ * r.f) / 2;
  r.oy = (ah - height_ * r.f) / 2;
  return r;
}

double HailPhotoView::displayScale() const { return fit().f * scale_; }

HvHailPoint HailPhotoView::toScreen(HvHailPoint p) const {
  const Fit r = fit();
  return {scale_ * (r.ox + p.x * r.f) + tx_, scale_ * (r.oy + p.y * r.f) + ty_};
}

// Keeps the zoomed area covering the real one: at width 800 and scale 2, tx_ may run from -800 to
// 0, and at scale 1 only 0 is left. Relies on scale_ being at least 1, since std::clamp needs a
// lower bound that is not above the upper one.
void HailPhotoView::clampPan() {
  const double aw = get_allocated_width(), ah = get_allocated_height();
  tx_ = std::clamp(tx_, aw * (1 - scale_), 0.0);
  ty_ = std::clamp(ty_, ah * (1 - scale_), 0.0);
}

// Solves for the pan that leaves the point under (x, y) in place. From scale 1 and tx_ 0, factor 2
// at x 100 gives tx_ = 100 - 2 * 100 = -100, and area point 100 shows at 2 * 100 - 100 = 100
// again. Near an edge clampPan may still shift it.
void HailPhotoView::zoomAbout(double factor, double x, double y) {
  if (!photo_ || !(factor > 0)) return;
  const double next = std::clamp(scale_ * factor, 1.0, kMaxZoom);
  // Taken from the clamped scale, not from factor: at scale 8 a further zoom in gives k 1 and
  // nothing moves.
  const double k = next / scale_;
  tx_ = x - k * (x - tx_);
  ty_ = y - k * (y - ty_);
  scale_ = next;
  clampPan();
  sync();
}

void HailPhotoView::panBy(double dx, double dy) {
  if (!photo_) return;
  tx_ += dx;
  ty_ += dy;
  clampPan();
  sync();
}

void HailPhotoView::on_size_allocate(Gtk::Allocation& a) {
  tk::PositionedStack::on_size_allocate(a);
  if (a.get_width() != lastW_ || a.get_height() != lastH_) {
    lastW_ = a.get_width();
    lastH_ = a.get_height();
    clampPan();
    // Handles follow the new fit on the next turn: moving children inside an allocation would
    // ask for another one.
    resync_.disconnect();
    resync_ = Glib::signal_idle().connect([this] {
      sync();
      return false;
    });
  }
}

// Brings the controls in line with the points and the view transform, so it has to run after
// either changes. Handle boxes are centred on their points: a point at 100 puts the left edge at
// 76. The loupe shows only while active_ names a handle.
void HailPhotoView::sync() {
  if (photo_ && args_.handles) {
    for (int i = 0; i < 4; ++i) {
      const auto at = toScreen((*args_.handles)[i]);
      move(*handles_[i], tk::Position{.left = at.x - kHandleBox / 2, .top = at.y - kHandleBox / 2,
                                      .width = kHandleBox, .height = kHandleBox});
    }
  }
  if (active_ >= 0 && photo_ && args_.handles) {
    const auto at = toScreen((*args_.handles)[active_]);
    const auto c = hvHailLoupeCentre(at.x, at.y, get_allocated_width(), 0);
    move(*loupe_, tk::Position{.left = c.x - kHvHailLoupeSize / 2, .top = c.y - kHvHailLoupeSize / 2,
                               .width = kHvHailLoupeSize, .height = kHvHailLoupeSize});
    loupe_->show();
    loupe_->queue_draw();
  } else {
    loupe_->hide();
  }
  canvas_->queue_draw();
}

void HailPhotoView::paintPhoto(cairo_t* cr, double w, double h) {
  if (!photo_) return;
  const Fit r = fit();
  cairo_save(cr);
  // Cairo applies the last transform to the points first, so these calls read bottom up in the
  // order toScreen uses: scale by f, add ox and oy, zoom, then pan.
  cairo_translate(cr, tx_, ty_);
  cairo_scale(cr, scale_, scale_);
  cairo_translate(cr, r.ox, r.oy);
  cairo_scale(cr, r.f, r.f);
  cairo_rectangle(cr, 0, 0, width_, height_);
  cairo_set_source_surface(cr, photoFor(cr), 0, 0);
  // Bilinear keeps a frame cheap while dragging over a large photo; the photo is never rescaled
  // into a second surface.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_fill(cr);
  cairo_restore(cr);
  if (!args_.handles) return;
  const auto& hs = *args_.handles;
  // Drawn after the restore, in area coordinates, so the line widths do not grow with the zoom.
  if (showsReference()) pairLine(cr, toScreen(hs[0]), toScreen(hs[1]), args_.referenceColour);
  pairLine(cr, toScreen(hs[2]), toScreen(hs[3]), args_.stoneColour);
}

void HailPhotoView::paintLoupe(cairo_t* cr, double w, double h) {
  if (!photo_ || active_ < 0 || !args_.handles) return;
  const double radius = std::min(w, h) / 2;
  const auto p = (*args_.handles)[active_];
  // Magnifies what is on screen, not the raw photo: with fit 0.2 and zoom 2, one photo pixel
  // covers 3 * 0.4 = 1.2 loupe pixels.
  const double m = kLoupeMagnification * displayScale();
  const Color colour = active_ < 2 ? args_.referenceColour : args_.stoneColour;
  cairo_save(cr);
  cairo_arc(cr, w / 2, h / 2, radius, 0, 2 * M_PI);
  cairo_clip(cr);
  tk::setColor(cr, Color(0xFF000000));
  cairo_paint(cr);
  if (m > 0) {
    cairo_translate(cr, w / 2, h / 2);
    cairo_scale(cr, m, m);
    cairo_translate(cr, -p.x, -p.y);
    cairo_rectangle(cr, 0, 0, width_, height_);
    cairo_set_source_surface(cr, photoFor(cr), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  tk::setColor(cr, colour);
  cairo_set_line_width(cr, 1);
  const double cx = w / 2, cy = h / 2;
  // Four arms running from 4 to 12 pixels leave the centre open, so the spot being measured is not
  // covered.
  for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
    cairo_move_to(cr, cx + dx * 4, cy + dy * 4);
    cairo_line_to(cr, cx + dx * 12, cy + dy * 12);
  }
  cairo_stroke(cr);
  cairo_set_line_width(cr, 2);
  cairo_arc(cr, cx, cy, radius - 1, 0, 2 * M_PI);
  cairo_stroke(cr);
}

void HailPhotoView::beginDrag(int index) {
  active_ = index;
  if (args_.onActive) args_.onActive(index);
  sync();
}

// Works from the stored point and only reports the result: the handle stays put until the owner
// has stored the new point and sync runs. Arrow keys come here without beginDrag, so they bring up
// no loupe by themselves.
void HailPhotoView::dragBy(int index, double dx, double dy) {
  if (!photo_ || !args_.handles) return;
  const auto to = hvHailDragged((*args_.handles)[index], dx, dy, displayScale(), width_, height_);
  if (args_.onMoved) args_.onMoved(index, to);
}

void HailPhotoView::endDrag() {
  // A repeated end does nothing, so onActive(-1) runs once per drag.
  if (active_ < 0) return;
  active_ = -1;
  if (args_.onActive) args_.onActive(-1);
  sync();
}

// ---------------------------------------------------------------------------------------------

HailHandle::HailHandle(HailPhotoView& view, int index, Color colour, const std::string& label)
    : Glib::ObjectBase("HvHailHandle"), view_(view), index_(index), colour_(colour) {
  set_visible_window(false);
  set_can_focus(true);
  set_size_request(int(kHandleBox), int(kHandleBox));
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::KEY_PRESS_MASK);
  tk::setSemantics(*this, {.key = "hv.hail.measure.handle." + std::to_string(index), .label = label});
}

bool HailHandle::on_draw(const Cairo::RefPtr<Cairo::Context>& ccr) {
  cairo_t* cr = ccr->cobj();
  const double cx = get_allocated_width() / 2.0, cy = get_allocated_height() / 2.0;
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, 10, 0, 2 * M_PI);
  cairo_set_line_width(cr, 4);
  tk::setColor(cr, kShade);
  cairo_stroke_preserve(cr);
  cairo_set_line_width(cr, 2);
  tk::setColor(cr, colour_);
  cairo_stroke(cr);
  cairo_arc(cr, cx, cy, 1.5, 0, 2 * M_PI);
  cairo_fill(cr);
  if (has_focus()) {
    cairo_set_line_width(cr, 1);
    cairo_arc(cr, cx, cy, 16, 0, 2 * M_PI);
    cairo_stroke(cr);
  }
  return false;
}

bool HailHandle::on_button_press_event(GdkEventButton* e) {
  if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return true;
  dragging_ = true;
  // Root coordinates, because the handle itself moves under the pointer during a drag and
  // positions relative to it would shift along.
  lastX_ = e->x_root;
  lastY_ = e->y_root;
  view_.beginDrag(index_);
  return true;
}

bool HailHandle::on_motion_notify_event(GdkEventMotion* e) {
  if (!dragging_) return false;
  const double dx = e->x_root - lastX_, dy = e->y_root - lastY_;
  lastX_ = e->x_root;
  lastY_ = e->y_root;
  view_.dragBy(index_, dx, dy);
  return true;
}

bool HailHandle::on_button_release_event(GdkEventButton*) {
  if (!dragging_) return false;
  dragging_ = false;
  view_.endDrag();
  return true;
}

void HailHandle::on_grab_notify(bool wasGrabbed) {
  // A grab taken elsewhere (a dialog) cancels the drag.
  if (!wasGrabbed && dragging_) {
    // Cleared here so that a release arriving later does not end the drag a second time.
    dragging_ = false;
    view_.endDrag();
  }
}

bool HailHandle::on_key_press_event(GdkEventKey* e) {
  const double step = (e->state & GDK_SHIFT_MASK) ? 10 : 1;
  double dx = 0, dy = 0;
  switch (e->keyval) {
    case GDK_KEY_Left: dx = -step; break;
    case GDK_KEY_Right: dx = step; break;
    case GDK_KEY_Up: dy = -step; break;
    case GDK_KEY_Down: dy = step; break;
    default: return Gtk::EventBox::on_key_press_event(e);
  }
  view_.dragBy(index_, dx, dy);
  // Returning true keeps the arrow key from also moving the keyboard focus, GTK's usual use of it.
  return true;
}

}  // namespace hv
