#include "toolkit/kit/widgets.h"

#include <gtkmm/box.h>
#include <pango/pangocairo.h>

#include <cmath>

#include "toolkit/kit/text_scale.h"

namespace tk {

namespace {
bool sameStyle(const TextStyle& a, const TextStyle& b) {
  return a.families == b.families && a.size == b.size && a.weight == b.weight && a.lineHeight == b.lineHeight &&
         a.letterSpacing == b.letterSpacing && a.color == b.color && a.tabular == b.tabular && a.italic == b.italic;
}
}  // namespace

// ---- Painted ----

Painted::Painted() : Glib::ObjectBase("TkPainted") {
  set_has_window(false);
  useKitAccessible(*this);
}

Painted::Painted(Size fixed, PaintFn paint) : Glib::ObjectBase("TkPainted") {
  set_has_window(false);
  useKitAccessible(*this);
  paint_ = std::move(paint);
  measure_ = [fixed](int) { return fixed; };
}

Gtk::SizeRequestMode Painted::get_request_mode_vfunc() const {
  return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

void Painted::get_preferred_width_vfunc(int& min, int& nat) const {
  nat = measure_ ? measure_(-1).width : 0;
  min = minWidth_ ? std::min(*minWidth_, nat) : nat;
}

void Painted::get_preferred_height_vfunc(int& min, int& nat) const {
  min = nat = measure_ ? measure_(-1).height : 0;
}

void Painted::get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const {
  min = nat = measure_ ? measure_(width).height : 0;
}

void Painted::get_preferred_width_for_height_vfunc(int, int& min, int& nat) const {
  get_preferred_width_vfunc(min, nat);
}

bool Painted::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (paint_) paint_(cr->cobj(), get_allocated_width(), get_allocated_height());
  return false;
}

// ---- Text ----

Text::Text(std::string text, TextStyle style, TextOptions options)
    : Glib::ObjectBase("TkText"), text_(std::move(text)), style_(std::move(style)), options_(options) {
  setAccessibleText(*this, &text_);
  if (options_.shrink || options_.fit || options_.ellipsize || options_.wrap) minWidth_ = 0;
  measure_ = [this](int forWidth) {
    int w = forWidth;
    if (options_.maxWidth >= 0 && (w < 0 || w > options_.maxWidth)) w = options_.maxWidth;
    const int width = options_.wrap || options_.ellipsize ? w : -1;
    if (auto it = measured_.find(width); it != measured_.end()) return it->second;
    const auto l = layout(width);
    int lw = 0, lh = 0;
    pango_layout_get_pixel_size(l.get(), &lw, &lh);
    if (measured_.size() >= 16) measured_.clear();
    return measured_[width] = Size{lw, lh};
  };
  paint_ = [this](cairo_t* cr, double w, double h) {
    const int width =
        options_.wrap || options_.ellipsize || options_.shrink || options_.align != PANGO_ALIGN_LEFT ? int(w) : -1;
    if (!painted_ || paintedWidth_ != width) {
      painted_ = layout(width);
      paintedWidth_ = width;
    }
    PangoLayout* l = painted_.get();
    if (!options_.wrap && !options_.ellipsize) {
      // One line: let it run, cut at the box's ends. Only there: what reaches above or below
      // the line box is the letters' own (see on_size_allocate).
      pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
      if (options_.shrink) pango_layout_set_width(l, -1);
      const double reach = inkReach();
      cairo_rectangle(cr, 0, -reach, w, h + 2 * reach);
      cairo_clip(cr);
    }
    int lw = 0, lh = 0;
    pango_layout_get_pixel_size(l, &lw, &lh);
    setColor(cr, style_.color);
    if (options_.fit && lw > w) {
      // Scaled about the middle of the box's left edge.
      const double k = w / lw;
      cairo_translate(cr, 0, h / 2);
      cairo_scale(cr, k, k);
      cairo_move_to(cr, 0, -lh / 2.0);
    } else {
      cairo_move_to(cr, 0, std::max(0.0, (h - lh) / 2));
    }
    pango_cairo_show_layout(cr, l);
  };
}

void Text::set(std::string text, TextStyle style) {
  // The same words in the same style (told again on every notice of a console): nothing to lay
  // out or draw again.
  if (text == text_ && sameStyle(style, style_)) return;
  // One line measures the same at every width it is given: when its size stays, so does every
  // answer GTK has kept, and only the paint changes (a clock's figures ticking over).
  const bool oneLine = !options_.wrap && options_.maxLines <= 1;
  const Size before = oneLine ? measure_(-1) : Size{};
  text_ = std::move(text);
  style_ = std::move(style);
  forget();
  if (const Size after = oneLine ? measure_(-1) : Size{};
      oneLine && after.width == before.width && after.height == before.height) {
    queue_draw();
    return;
  }
  queue_resize();
}

void Text::forget() {
  measured_.clear();
  painted_ = {};
}

void Text::on_style_updated() {
  forget();
  // The desktop's text size may be what changed.
  queue_resize();
  Painted::on_style_updated();
}

void Text::on_screen_changed(const Glib::RefPtr<Gdk::Screen>& previous) {
  forget();
  Painted::on_screen_changed(previous);
}

PangoLayoutPtr Text::layout(int width) const {
  TextLayoutOptions o;
  o.width = width;
  // Pango holds the spacing after the last letter against the width, though the text's measured
  // size leaves it out: given exactly that size, a spaced line lost its end (cut with an
  // ellipsis, its last letter pushed out of the box, or its last word wrapped to a line of its
  // own).
  if (width >= 0 && style_.letterSpacing > 0)
    o.width += int(std::ceil(style_.letterSpacing));
  o.ellipsize = options_.ellipsize;
  o.maxLines = options_.maxLines ? options_.maxLines : (options_.wrap ? 0 : 1);
  o.align = options_.align;
  auto* self = const_cast<Text*>(this);
  const double scale = textScale();
  if (scale == 1) return makeTextLayout(self->get_pango_context()->gobj(), text_, style_, o);
  TextStyle scaled = style_;
  scaled.size *= scale;
  return makeTextLayout(self->get_pango_context()->gobj(), text_, scaled, o);
}

double Text::textScale() const {
  // A change of the desktop's text size restyles every widget (on_style_updated), which drops
  // what was measured at the old one.
  return textScale_ ? *textScale_ : tk::textScale(const_cast<Text*>(this)->get_screen()->gobj());
}

int Text::inkReach() const { return int(std::ceil(style_.size * textScale())); }

void Text::on_size_allocate(Gtk::Allocation& a) {
  Painted::on_size_allocate(a);
  // The box is the lines' own height: line height times the lines, as every layout counts it.
  // A line height under the font's own (about 1.3 for the sans, so every 1.0 to 1.25 style)
  // leaves the tails of g, j, p, q, y and _ and the tops of accents outside it; GTK cuts a
  // widget's drawing at its clip, so the clip reaches a font size beyond the box, where they
  // are drawn.
  const int reach = inkReach();
  Gtk::Allocation clip(a.get_x(), a.get_y() - reach, a.get_width(), a.get_height() + 2 * reach);
  set_clip(clip);
}

void Text::setTextScale(double scale) {
  if (!(scale > 0) || textScale_ == scale) return;
  textScale_ = scale;
  forget();
  queue_resize();
}

// ---- IconGlyph ----

IconGlyph::IconGlyph(unsigned codepoint, double size, Color color, double box)
    : Glib::ObjectBase("TkIconGlyph") {
  const double side = box > 0 ? box : size;
  const int s = int(std::ceil(side));
  measure_ = [s](int) { return Size{s, s}; };
  paint_ = [this, codepoint, size, color](cairo_t* cr, double w, double h) {
    const auto owned = makeIconLayout(get_pango_context()->gobj(), codepoint, size);
    PangoLayout* l = owned.get();
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(l, &ink, &logical);
    setColor(cr, color);
    // Centre the em box: icon fonts draw their glyphs on a square em.
    cairo_move_to(cr, (w - logical.width) / 2, (h - logical.height) / 2);
    pango_cairo_show_layout(cr, l);
  };
}

// ---- Surface ----

Surface::Surface() : Glib::ObjectBase("TkSurface") { init(); }

void Surface::init() {
  set_visible_window(false);
  set_above_child(false);
  useKitAccessible(*this);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK |
             Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::KEY_PRESS_MASK);
}

Surface::Surface(Gtk::Widget* child) : Glib::ObjectBase("TkSurface") {
  init();
  if (child) add(*child);
}

void Surface::setLook(const SurfaceLook& look, bool animateFill) {
  const Color from = shownFill_;
  const bool first = look_ == SurfaceLook{} && shownFill_ == kTransparent;
  look_ = look;
  if (!animateFill || first || from == look.fill || !get_mapped()) {
    fillTween_.stop();
    shownFill_ = look.fill;
  } else {
    fillTween_.start(*this, 200, Curve::easeInOut, [this, from](double t) {
      shownFill_ = lerp(from, look_.fill, t);
      queue_draw();
    });
  }
  queue_draw();
}

void Surface::setPadding(Insets p) {
  padding_ = p;
  queue_resize();
}

void Surface::setMinSize(int w, int h) {
  minW_ = w;
  minH_ = h;
  queue_resize();
}

void Surface::setFixedWidth(std::optional<double> w) {
  fixedW_ = w;
  queue_resize();
}

void Surface::setFixedHeight(std::optional<double> h) {
  fixedH_ = h;
  queue_resize();
}

void Surface::setClipChild(bool clip) {
  clipChild_ = clip;
  queue_draw();
}

void Surface::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  set_can_focus(bool(onTap_));
  set_above_child(bool(onTap_));
  updateDim();
}

void Surface::setDimWhenDisabled(bool dim) {
  dimWhenDisabled_ = dim;
  updateDim();
}

void Surface::updateDim() { set_opacity(dimWhenDisabled_ && !onTap_ ? 0.38 : 1.0); }

void Surface::setRotation(double radians) {
  rotation_ = radians;
  queue_draw();
}

void Surface::setTooltip(const std::string& text) {
  if (text.empty()) {
    set_has_tooltip(false);
  } else {
    set_tooltip_text(text);
  }
}

void Surface::setPaintOver(Painted::PaintFn fn) {
  paintOver_ = std::move(fn);
  queue_draw();
}

void Surface::setKeepChildWidth(bool keep) {
  keepChildWidth_ = keep;
  queue_resize();
}

void Surface::setMaxChildWidth(std::optional<double> w, bool centred) {
  maxChildWidth_ = w;
  centreChild_ = centred;
  queue_resize();
}

void Surface::activate() {
  if (onTap_) {
    auto tap = onTap_;  // the action may replace this surface's action or destroy it
    tap();
  }
}

Gtk::SizeRequestMode Surface::get_request_mode_vfunc() const {
  return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

void Surface::get_preferred_width_vfunc(int& min, int& nat) const {
  int cmin = 0, cnat = 0;
  if (const Gtk::Widget* c = get_child(); c && c->get_visible()) c->get_preferred_width(cmin, cnat);
  min = std::max(minW_, int(std::ceil(cmin + padH())));
  nat = std::max(minW_, int(std::ceil(cnat + padH())));
  if (fixedW_) min = nat = int(std::lround(*fixedW_));
}

void Surface::get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const {
  int cmin = 0, cnat = 0;
  int inner = std::max(0, int(width - padH()));
  if (maxChildWidth_) inner = std::min(inner, int(*maxChildWidth_));
  if (const Gtk::Widget* c = get_child(); c && c->get_visible())
    c->get_preferred_height_for_width(inner, cmin, cnat);
  min = std::max(minH_, int(std::ceil(cmin + padV())));
  nat = std::max(minH_, int(std::ceil(cnat + padV())));
  if (fixedH_) min = nat = int(std::lround(*fixedH_));
}

void Surface::get_preferred_width_for_height_vfunc(int, int& min, int& nat) const {
  get_preferred_width_vfunc(min, nat);
}

void Surface::get_preferred_height_vfunc(int& min, int& nat) const {
  int wmin = 0, wnat = 0;
  get_preferred_width_vfunc(wmin, wnat);
  get_preferred_height_for_width_vfunc(wnat, min, nat);
}

// GTK keeps the event box's input window to itself: it is found once among the windows of the
// parent's window by its owner.
GdkWindow* Surface::inputWindow() {
  if (!get_realized()) return nullptr;
  if (!inputWindow_) {
    for (GList* l = gdk_window_peek_children(gtk_widget_get_window(GTK_WIDGET(gobj()))); l; l = l->next) {
      gpointer owner = nullptr;
      gdk_window_get_user_data(GDK_WINDOW(l->data), &owner);
      if (owner == gobj()) {
        inputWindow_ = GDK_WINDOW(l->data);
        break;
      }
    }
  }
  return inputWindow_;
}

void Surface::on_unrealize() {
  inputWindow_ = nullptr;
  Gtk::EventBox::on_unrealize();
}

void Surface::on_size_allocate(Gtk::Allocation& a) {
  // Not the event box's own allocation, which lays the child out over the whole box first: a
  // scrolled child laid out at two widths in one pass is clamped to the shorter content's end.
  set_allocation(a);
  if (GdkWindow* input = inputWindow()) gdk_window_move_resize(input, a.get_x(), a.get_y(), a.get_width(), a.get_height());
  if (Gtk::Widget* c = get_child(); c && c->get_visible()) {
    int width = std::max(1, int(a.get_width() - padH()));
    if (keepChildWidth_) {
      int cmin = 0, cnat = 0;
      c->get_preferred_width(cmin, cnat);
      width = std::max(width, cmin);
    }
    int x = a.get_x() + int(padding_.left);
    if (maxChildWidth_ && width > *maxChildWidth_) {
      if (centreChild_) x += (width - int(*maxChildWidth_)) / 2;
      width = int(*maxChildWidth_);
    }
    int height = std::max(1, int(a.get_height() - padV()));
    if (clipChild_) {
      // Clipped content keeps at least its minimum height (anchored at the top) while the surface
      // folds below it.
      int hmin = 0, hnat = 0;
      c->get_preferred_height_for_width(width, hmin, hnat);
      height = std::max(height, hmin);
    }
    Gtk::Allocation inner(x, a.get_y() + int(padding_.top), width, height);
    c->size_allocate(inner);
  }
  // Shadows and overhanging children (badges) may draw outside the box.
  const int reach = int(std::ceil(shadowReach(look_.shadows))) + 24;
  Gtk::Allocation clip(a.get_x() - reach, a.get_y() - reach, a.get_width() + 2 * reach,
                       a.get_height() + 2 * reach);
  set_clip(clip);
}

bool Surface::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  cairo_t* c = cr->cobj();
  const double w = get_allocated_width(), h = get_allocated_height();
  cairo_save(c);
  if (const double scale = (tap_.pressed() ? pressScale_ : 1.0) * scale_; scale != 1.0) {
    cairo_translate(c, w / 2, h / 2);
    cairo_scale(c, scale, scale);
    cairo_translate(c, -w / 2, -h / 2);
  }
  if (rotation_ != 0) {
    cairo_translate(c, w / 2, h / 2);
    cairo_rotate(c, rotation_);
    cairo_translate(c, -w / 2, -h / 2);
  }
  // A glass over what lies behind it covers its shadows where it stands, and lays its tint with
  // the picture; without a picture, the tint alone.
  int sx = 0, sy = 0;
  if (BackdropSource* behind = backdropAt(w, h, sx, sy)) {
    paintShadowsAround(c, 0, 0, w, h, look_.corners, look_.shadows);
    backdropBlur_.paint(c, *behind, sx, sy, w, h, look_.corners, shownFill_, backdropSigma_);
  } else {
    paintShadows(c, 0, 0, w, h, look_.corners, look_.shadows);
    fillRounded(c, 0, 0, w, h, look_.corners, shownFill_);
  }
  if (hovered_ && onTap_) fillRounded(c, 0, 0, w, h, look_.corners, look_.hoverTint);
  if (splashOpacity_ > 0 && look_.splash.a()) {
    cairo_save(c);
    cairo_new_path(c);
    if (look_.splashRadius > 0) {
      cairo_arc(c, w / 2, h / 2, look_.splashRadius * (0.3 + 0.7 * splashGrowth_), 0, 2 * G_PI);
    } else {
      roundedRect(c, 0, 0, w, h, look_.corners);
      cairo_clip(c);
      const double reach = std::hypot(std::max(splashX_, w - splashX_), std::max(splashY_, h - splashY_));
      cairo_arc(c, splashX_, splashY_, reach * splashGrowth_, 0, 2 * G_PI);
    }
    setColor(c, look_.splash.withOpacity(look_.splash.a() / 255.0 * splashOpacity_));
    cairo_fill(c);
    cairo_restore(c);
  }
  if (clipChild_) {
    cairo_save(c);
    cairo_new_path(c);
    roundedRect(c, 0, 0, w, h, look_.corners);
    cairo_clip(c);
    Gtk::EventBox::on_draw(cr);
    cairo_restore(c);
  } else {
    Gtk::EventBox::on_draw(cr);
  }
  strokeRounded(c, 0, 0, w, h, look_.corners, look_.borderWidth, look_.border);
  if (paintOver_) paintOver_(c, w, h);
  if (has_visible_focus()) {
    strokeRounded(c, -2, -2, w + 4, h + 4,
                  {look_.corners.tl + 2, look_.corners.tr + 2, look_.corners.br + 2, look_.corners.bl + 2},
                  2, look_.border.a() ? look_.border : Color(0x803B82F6));
  }
  cairo_restore(c);
  return false;
}

void WeakWidget::set(Gtk::Widget* w) {
  GtkWidget* g = w ? w->gobj() : nullptr;
  if (g == widget_) return;
  if (widget_) g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
  widget_ = g;
  if (widget_) g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
}

Surface::~Surface() {
  backdropSub_.reset();
  if (backdrop_) g_object_remove_weak_pointer(G_OBJECT(backdrop_), &backdrop_);
}

void Surface::setBackdrop(GtkWidget* source, double sigma) {
  backdropSub_.reset();
  if (backdrop_) g_object_remove_weak_pointer(G_OBJECT(backdrop_), &backdrop_);
  backdrop_ = source;
  if (backdrop_) g_object_add_weak_pointer(G_OBJECT(backdrop_), &backdrop_);
  backdropSigma_ = sigma;
  if (BackdropSource* painter = backdropSourceOf(G_OBJECT(source))) {
    backdropSub_ = painter->backdropChanged.listen([this](const BackdropArea& area) { backdropChanged(area); });
  }
  queue_draw();
}

// Where this surface lies over the source, in the source's coordinates.
static bool placeOver(GtkWidget* surface, GtkWidget* source, int& x, int& y) {
  return gtk_widget_get_realized(source) && gtk_widget_translate_coordinates(surface, source, 0, 0, &x, &y);
}

void Surface::backdropChanged(const BackdropArea& area) {
  // A change under the glass redraws it with the source; one beside it only when the blur reaches.
  GtkWidget* source = GTK_WIDGET(backdrop_);
  int sx = 0, sy = 0;
  if (!source || !get_mapped() || !placeOver(GTK_WIDGET(gobj()), source, sx, sy)) return;
  if (BackdropBlur::reach(sx, sy, get_allocated_width(), get_allocated_height(), backdropSigma_).meets(area))
    queue_draw();
}

BackdropSource* Surface::backdropAt(double w, double h, int& sx, int& sy) {
  GtkWidget* source = GTK_WIDGET(backdrop_);
  BackdropSource* painter = backdropSourceOf(G_OBJECT(source));
  if (!painter || backdropSigma_ <= 0 || w < 1 || h < 1 || !placeOver(GTK_WIDGET(gobj()), source, sx, sy))
    return nullptr;
  return painter;
}

bool Surface::on_button_press_event(GdkEventButton* e) {
  if (!onTap_ || e->type != GDK_BUTTON_PRESS) return false;
  if (e->button != 1) return false;
  tap_.press(e->button, e->x_root, e->y_root);
  startSplash(e->x, e->y);
  queue_draw();
  return true;
}

void Surface::startSplash(double x, double y) {
  if (!look_.splash.a()) return;
  splashFade_.stop();
  splashX_ = x;
  splashY_ = y;
  splashOpacity_ = 1;
  splashGrowth_ = 0;
  splashGrow_.start(*this, 225, Curve::easeOut, [this](double t) {
    splashGrowth_ = t;
    queue_draw();
  });
}

void Surface::endSplash() {
  if (splashOpacity_ <= 0) return;
  const double from = splashOpacity_;
  // The ink finishes spreading while it fades.
  if (splashGrow_.running()) {
    const double grown = splashGrowth_;
    splashGrow_.start(*this, 120, Curve::easeOut, [this, grown](double t) {
      splashGrowth_ = grown + (1 - grown) * t;
    });
  }
  splashFade_.start(*this, 200, Curve::linear, [this, from](double t) {
    splashOpacity_ = from * (1 - t);
    queue_draw();
  });
}

bool Surface::on_motion_notify_event(GdkEventMotion* e) {
  if (tap_.pressed()) tap_.move(e->x_root, e->y_root);
  return false;
}

bool Surface::on_button_release_event(GdkEventButton* e) {
  if (!onTap_ || e->button != 1 || !tap_.pressed()) return false;
  const bool inside = e->x >= 0 && e->y >= 0 && e->x < get_allocated_width() && e->y < get_allocated_height();
  const bool tapped = tap_.release(e->button, e->x_root, e->y_root) && inside;
  endSplash();
  queue_draw();
  if (tapped) activate();
  return true;
}

bool Surface::on_enter_notify_event(GdkEventCrossing*) {
  hovered_ = true;
  if (onTap_) queue_draw();
  return false;
}

bool Surface::on_leave_notify_event(GdkEventCrossing*) {
  hovered_ = false;
  if (onTap_) queue_draw();
  return false;
}

bool Surface::on_key_press_event(GdkEventKey* e) {
  if (onTap_ && (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter ||
                 e->keyval == GDK_KEY_space)) {
    activate();
    return true;
  }
  return Gtk::EventBox::on_key_press_event(e);
}

Gtk::Box* row(int spacing) {
  return Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, spacing);
}
Gtk::Box* column(int spacing) {
  return Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, spacing);
}
Gtk::Widget* gap(int width, int height) {
  auto* p = Gtk::make_managed<Painted>(Size{width, height}, nullptr);
  return p;
}

Gtk::Widget* rule(Color color) {
  return Gtk::make_managed<Painted>(Size{1, 1}, [color](cairo_t* cr, double w, double h) {
    setColor(cr, color);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
  });
}

}  // namespace tk
