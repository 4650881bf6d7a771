#pragma once
// The painted building blocks every screen is made of: leaves painted with Cairo and Pango
// (Painted, Text, IconGlyph) and the decorated container Surface (fill, border, rounded or
// stadium shape, pre-blurred shadows, padding, minimum size, tap with tap-versus-wobble, hover
// tint, press scale, rotation, disabled dimming).
#include <map>
#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>

#include "toolkit/kit/animation.h"
#include "toolkit/kit/gestures.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/runtime/notifier.h"

namespace tk {

struct Size {
  int width = 0, height = 0;
};

// A widget pointer that forgets its widget when GTK finalizes it.
class WeakWidget {
 public:
  WeakWidget() = default;
  explicit WeakWidget(Gtk::Widget* w) { set(w); }
  WeakWidget(const WeakWidget&) = delete;
  WeakWidget& operator=(const WeakWidget&) = delete;
  ~WeakWidget() { set(nullptr); }
  void set(Gtk::Widget* w);
  Gtk::Widget* get() const { return widget_ ? Glib::wrap(widget_) : nullptr; }

 private:
  GtkWidget* widget_ = nullptr;
};

// A leaf without a window, painted by a function and sized by another.
class Painted : public Gtk::Widget {
 public:
  using PaintFn = std::function<void(cairo_t*, double w, double h)>;
  // Natural size for a given width (-1 = unconstrained).
  using MeasureFn = std::function<Size(int forWidth)>;

  Painted();
  Painted(Size fixed, PaintFn paint);
  void setPaint(PaintFn p) { paint_ = std::move(p); queue_draw(); }
  const PaintFn& paint() const { return paint_; }
  void setMeasure(MeasureFn m) { measure_ = std::move(m); queue_resize(); }
  // The smallest width the leaf accepts (defaults to its natural width).
  void setMinWidth(int w) { minWidth_ = w; queue_resize(); }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& min, int& nat) const override;
  void get_preferred_height_vfunc(int& min, int& nat) const override;
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override;
  void get_preferred_width_for_height_vfunc(int height, int& min, int& nat) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

  PaintFn paint_;
  MeasureFn measure_;
  std::optional<int> minWidth_;
};

struct TextOptions {
  int maxLines = 0;        // 0 = any
  bool ellipsize = false;  // cut the last line with an ellipsis
  bool wrap = false;       // wrap at the given width (else one line)
  bool shrink = false;     // may be narrower than its text (then cut)
  bool fit = false;        // one line that may be narrower than its text: then drawn smaller, whole
  PangoAlignment align = PANGO_ALIGN_LEFT;
  int maxWidth = -1;       // wrap within at most this width
};

// Plain text in a style (never markup).
class Text : public Painted {
 public:
  Text(std::string text, TextStyle style, TextOptions options = {});
  void set(std::string text, TextStyle style);
  const std::string& text() const { return text_; }
  const TextStyle& style() const { return style_; }
  // The user's text size for this text: its style's size times the desktop's text scale, unless
  // `setTextScale` fixes another.
  void setTextScale(double scale);
  double textScale() const;

 protected:
  // Fonts or their scale may have changed: measure again.
  void on_style_updated() override;
  void on_screen_changed(const Glib::RefPtr<Gdk::Screen>& previous) override;
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  PangoLayoutPtr layout(int width) const;
  // How far above and below its box the letters may reach.
  int inkReach() const;
  void forget();
  std::string text_;
  TextStyle style_;
  TextOptions options_;
  std::optional<double> textScale_;
  // GTK asks the same sizes many times per layout pass; a layout per question made long lists slow.
  std::map<int, Size> measured_;
  // The layout last painted, for the width it was painted at: a redraw of the same text reuses it.
  PangoLayoutPtr painted_;
  int paintedWidth_ = 0;
};

// One glyph of the icon font, centred in a square box of `box` (default: the glyph size).
class IconGlyph : public Painted {
 public:
  IconGlyph(unsigned codepoint, double size, Color color, double box = 0);
};

struct SurfaceLook {
  Color fill = kTransparent;
  Color border = kTransparent;
  double borderWidth = 0;
  Corners corners;
  Shadows shadows;
  Color hoverTint = kTransparent;  // laid over the fill while the pointer is over a tappable surface
  // Ink that spreads from a press on a tappable surface and fades after the release: from the
  // pointer to the farthest corner, clipped to the shape; or, with a radius, a circle of that
  // radius centred on the surface and free to overhang it.
  Color splash = kTransparent;
  double splashRadius = 0;
  bool operator==(const SurfaceLook&) const = default;
};

struct Insets {
  double left = 0, top = 0, right = 0, bottom = 0;
  static Insets all(double v) { return {v, v, v, v}; }
  static Insets symmetric(double h, double v) { return {h, v, h, v}; }
};

// Subclasses name their own type in their constructor (Glib::ObjectBase("Name")): the most derived
// class decides the GType, and without one the size and draw overrides are not called.

// A container of one child that paints its shape behind it. Sizes: the child plus padding, at
// least the minimum size; a fixed width or height overrides both.
class Surface : public Gtk::EventBox {
 public:
  Surface();
  explicit Surface(Gtk::Widget* child);
  ~Surface() override;

  void setLook(const SurfaceLook& look, bool animateFill = true);
  const SurfaceLook& look() const { return look_; }
  void setPadding(Insets p);
  void setMinSize(int w, int h);
  void setFixedWidth(std::optional<double> w);
  void setFixedHeight(std::optional<double> h);
  // Clips the child to the shape.
  void setClipChild(bool clip);
  // A tap: press and release of the primary button without moving more than the wobble limit.
  // A surface with a tap action takes the pointer and keyboard focus (Enter and space tap too).
  void setOnTap(std::function<void()> onTap);
  bool tappable() const { return bool(onTap_); }
  // Drawn at this opacity while it has no tap action (0 or 1 = never dimmed).
  void setDimWhenDisabled(bool dim);
  void setPressScale(double scale) { pressScale_ = scale; }
  // Drawn scaled about its centre (a lifted tile); input keeps the laid-out box.
  void setScale(double scale) {
    scale_ = scale;
    queue_draw();
  }
  void setRotation(double radians);
  double rotation() const { return rotation_; }
  void setTooltip(const std::string& text);
  // Painted over the child (edges, markers).
  void setPaintOver(Painted::PaintFn fn);
  // Frosted glass: what `source` shows under the surface shows through, blurred with `sigma`,
  // beneath the fill (which should then be translucent). The source paints its own picture for it
  // (tk::BackdropSource); one that does not leaves the fill alone. Redrawn when the source
  // changes within the blur's reach.
  void setBackdrop(GtkWidget* source, double sigma = 16);
  GtkWidget* backdrop() const { return static_cast<GtkWidget*>(backdrop_); }
  const BackdropBlur& backdropBlur() const { return backdropBlur_; }
  // Lays the child out at no less than its minimum width even when the surface is narrower
  // (the rest is clipped): content that must not reflow while the surface's width animates.
  void setKeepChildWidth(bool keep);
  // The child is no wider than this and centred in the rest (or, not centred, at the start).
  void setMaxChildWidth(std::optional<double> w, bool centred = true);

  // Runs `fn` on every notice for as long as the surface lives: updates in place without a rebuild.
  void follow(Notifier& n, std::function<void()> fn) { follows_.push_back(n.listen(std::move(fn))); }

  // Test helper: runs the tap action as a click would.
  void activate();

 protected:
  void get_preferred_width_vfunc(int& min, int& nat) const override;
  void get_preferred_height_vfunc(int& min, int& nat) const override;
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override;
  void get_preferred_width_for_height_vfunc(int height, int& min, int& nat) const override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void on_size_allocate(Gtk::Allocation& a) override;
  void on_unrealize() override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* e) override;
  bool on_button_release_event(GdkEventButton* e) override;
  bool on_motion_notify_event(GdkEventMotion* e) override;
  bool on_enter_notify_event(GdkEventCrossing* e) override;
  bool on_leave_notify_event(GdkEventCrossing* e) override;
  bool on_key_press_event(GdkEventKey* e) override;

 private:
  void init();
  void updateDim();
  GdkWindow* inputWindow();
  double padH() const { return padding_.left + padding_.right; }
  double padV() const { return padding_.top + padding_.bottom; }

  SurfaceLook look_;
  Color shownFill_ = kTransparent;
  Tween fillTween_;
  Insets padding_;
  int minW_ = 0, minH_ = 0;
  std::optional<double> fixedW_, fixedH_;
  bool clipChild_ = false;
  bool keepChildWidth_ = false;
  std::optional<double> maxChildWidth_;
  bool centreChild_ = true;
  GdkWindow* inputWindow_ = nullptr;  // the event box's, while realized
  Painted::PaintFn paintOver_;
  // What lies behind, when it can paint itself for this surface, and where the surface lies over it.
  BackdropSource* backdropAt(double w, double h, int& sx, int& sy);
  void backdropChanged(const BackdropArea& area);
  gpointer backdrop_ = nullptr;  // the source's GtkWidget, cleared by GObject when it goes
  double backdropSigma_ = 0;
  BackdropBlur backdropBlur_;
  Subscription backdropSub_;
  std::function<void()> onTap_;
  bool dimWhenDisabled_ = false;
  double pressScale_ = 1.0;
  double scale_ = 1.0;
  double rotation_ = 0;
  bool hovered_ = false;
  TapTracker tap_;
  void startSplash(double x, double y);
  void endSplash();
  double splashX_ = 0, splashY_ = 0, splashGrowth_ = 0, splashOpacity_ = 0;
  Tween splashGrow_, splashFade_;
  std::vector<Subscription> follows_;
};

// Row and column boxes with a gap, and an empty gap widget.
Gtk::Box* row(int spacing = 0);
Gtk::Box* column(int spacing = 0);
Gtk::Widget* gap(int width, int height);
// A line one pixel thick in `color`, as long as its box lets it grow (a divider between sections).
Gtk::Widget* rule(Color color);

}  // namespace tk
