#pragma once
// The photo area of the hail measuring screen: the photo fitted whole and shown through a view
// transform (wheel or pinch zoom about the pointer, drag to pan), the lines joining the handle
// pairs, the four draggable handles and the loupe under the finger. It draws from the screen's
// one image surface and tells the screen where a handle was dragged; the handle points are the
// screen's (in photo pixels).
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturezoom.h>

#include <array>
#include <functional>

#include "app/models/hail_measurement/hail_measure.h"
#include "toolkit/kit/stack.h"
#include "toolkit/kit/widgets.h"
#include <glibmm/main.h>

namespace hv {

using tk::Color;

class HailHandle;

struct HailPhotoViewArgs {
  HvHailMeasureKind kind = HvHailMeasureKind::coin;
  Color referenceColour, stoneColour;
  const HvHailHandles* handles = nullptr;  // the screen's, read on every draw
  // A handle moved to a new photo point (already kept on the photo).
  std::function<void(int index, HvHailPoint to)> onMoved;
  // A drag started (the index) or ended (-1).
  std::function<void(int index)> onActive;
};

class HailPhotoView : public tk::PositionedStack {
 public:
  explicit HailPhotoView(HailPhotoViewArgs args);
  ~HailPhotoView() override;

  // The screen keeps the surface for as long as the view lives.
  void setPhoto(cairo_surface_t* photo, int width, int height);
  // The handles or the active one changed: move the handle controls, redraw lines and loupe.
  void sync();

  // The fitted scale times the zoom: screen pixels per photo pixel.
  double displayScale() const;
  double zoom() const { return scale_; }
  // A photo point on the area's own coordinates.
  HvHailPoint toScreen(HvHailPoint photo) const;
  // Zooms by `factor` keeping the area point (x, y) where it is; the zoom stays within 1 to 8 and
  // the photo keeps filling what it filled at zoom 1.
  void zoomAbout(double factor, double x, double y);
  void panBy(double dx, double dy);
  int activeHandle() const { return active_; }
  Gtk::Widget* loupe() const;
  HailHandle* handle(int index) const { return handles_[index]; }

  // Handle drags, from the handle controls (pointer deltas in screen pixels).
  void beginDrag(int index);
  void dragBy(int index, double dx, double dy);
  void endDrag();

 protected:
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  struct Fit {
    double f = 0, ox = 0, oy = 0;
  };
  Fit fit() const;
  void paintPhoto(cairo_t* cr, double w, double h);
  void paintLoupe(cairo_t* cr, double w, double h);
  // The photo as `cr`'s target best draws it; kept for the next frame.
  cairo_surface_t* photoFor(cairo_t* cr);
  void forgetShownPhoto();
  void clampPan();
  bool showsReference() const { return args_.kind != HvHailMeasureKind::ar; }

  HailPhotoViewArgs args_;
  cairo_surface_t* photo_ = nullptr;
  cairo_surface_t* shown_ = nullptr;
  int width_ = 0, height_ = 0;
  // The view transform: area point q shows at scale_ * q + (tx_, ty_).
  double scale_ = 1, tx_ = 0, ty_ = 0;
  int active_ = -1;
  Gtk::EventBox* input_ = nullptr;
  tk::Painted* canvas_ = nullptr;
  tk::Painted* loupe_ = nullptr;
  std::array<HailHandle*, 4> handles_{};
  Glib::RefPtr<Gtk::GestureZoom> pinch_;
  double pinchStart_ = 1, pinchLast_ = 1;
  bool panning_ = false;
  double panX_ = 0, panY_ = 0;
  int lastW_ = 0, lastH_ = 0;
  sigc::connection resync_;
};

// One 48 by 48 handle: a ring with a dot, dragged with the pointer or moved with the arrow keys
// (one screen pixel, ten with Shift), announced by its label.
class HailHandle : public Gtk::EventBox {
 public:
  HailHandle(HailPhotoView& view, int index, Color colour, const std::string& label);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* e) override;
  bool on_motion_notify_event(GdkEventMotion* e) override;
  bool on_button_release_event(GdkEventButton* e) override;
  bool on_key_press_event(GdkEventKey* e) override;
  void on_grab_notify(bool wasGrabbed) override;

 private:
  HailPhotoView& view_;
  int index_;
  Color colour_;
  bool dragging_ = false;
  double lastX_ = 0, lastY_ = 0;
};

}  // namespace hv
