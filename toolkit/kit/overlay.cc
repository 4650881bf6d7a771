#include "toolkit/kit/overlay.h"

#include <cmath>

#include "toolkit/kit/dispose.h"
#include "toolkit/kit/scope.h"

namespace tk {

// ---- Sheet ----

Sheet::Sheet(Gtk::Widget& child) : Glib::ObjectBase("TkSheet") {
  set_visible_window(false);
  add(child);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
}

double Sheet::childHeight() const {
  const Gtk::Widget* c = get_child();
  if (!c) return 0;
  int min = 0, nat = 0;
  c->get_preferred_height_for_width(std::max(1, get_allocated_width()), min, nat);
  return nat;
}

void Sheet::setHeight(double h) {
  tween_.stop();
  height_ = h;
  queue_resize();
}

void Sheet::animateTo(double h, int ms, std::function<void()> done) {
  const double from = height_ < 0 ? childHeight() : height_;
  target_ = h;
  tween_.start(*this, ms, Curve::fastOutSlowIn, [this, from, h, done](double t) {
    height_ = from + (h - from) * t;
    queue_resize();
    if (t >= 1 && done) done();
  });
}

Gtk::SizeRequestMode Sheet::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void Sheet::get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const {
  int cmin = 0, cnat = 0;
  if (const Gtk::Widget* c = get_child()) c->get_preferred_height_for_width(width, cmin, cnat);
  min = nat = height_ < 0 ? cnat : int(std::lround(std::max(0.0, height_)));
}

void Sheet::get_preferred_width_for_height_vfunc(int, int& min, int& nat) const {
  min = nat = 0;
  if (const Gtk::Widget* c = get_child()) c->get_preferred_width(min, nat);
}

void Sheet::get_preferred_height_vfunc(int& min, int& nat) const {
  int wmin = 0, wnat = 0;
  get_preferred_width(wmin, wnat);
  get_preferred_height_for_width_vfunc(wnat, min, nat);
}

void Sheet::on_size_allocate(Gtk::Allocation& a) {
  // The child is laid out once, at its full height, never at the part the sheet shows while it
  // rises or is dragged: a scroller squeezed below its scrollbar's least height makes GTK
  // complain. The event box takes the same full box for its input window (what lies below the
  // shown part is off the window's bottom edge); the sheet's own box is the shown part.
  int cmin = 0, cnat = 0;
  if (Gtk::Widget* c = get_child()) c->get_preferred_height_for_width(a.get_width(), cmin, cnat);
  Gtk::Allocation full(a.get_x(), a.get_y(), a.get_width(), std::max(cnat, a.get_height()));
  Gtk::EventBox::on_size_allocate(full);
  set_allocation(a);
}

bool Sheet::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  cairo_t* c = cr->cobj();
  cairo_save(c);
  cairo_rectangle(c, 0, 0, get_allocated_width(), get_allocated_height());
  cairo_clip(c);
  Gtk::EventBox::on_draw(cr);
  cairo_restore(c);
  return false;
}

bool Sheet::on_button_press_event(GdkEventButton* e) {
  if (e->button != 1) return false;
  if (height_ < 0) height_ = get_allocated_height();
  tween_.stop();
  drag_.start(e->x_root, e->y_root, e->time);
  return false;
}

bool Sheet::on_motion_notify_event(GdkEventMotion* e) {
  if (!drag_.active()) return false;
  const auto [dx, dy] = drag_.move(e->x_root, e->y_root, e->time);
  // The sheet follows the finger without animation.
  height_ = std::clamp(height_ - dy, 0.0, childHeight());
  queue_resize();
  return false;
}

bool Sheet::on_button_release_event(GdkEventButton* e) {
  if (!drag_.active()) return false;
  const auto [vx, vy] = drag_.end(e->x_root, e->y_root, e->time);
  const double full = childHeight();
  if ((isFlick(vy) && vy > 0) || height_ < full * 0.5) {
    if (onDismiss_) onDismiss_();
  } else if (height_ != full) {
    animateTo(full);
  }
  return false;
}

// ---- OverlayHost ----

OverlayHost::OverlayHost(Clock& clock) : clock_(clock) {}

void OverlayHost::setContent(Gtk::Widget& content) {
  if (content_) takeOut(*content_);
  content_ = &content;
  put(content, Position::fill());
  // The content stays under every modal layer and bar.
  reorder_overlay(content, 0);
}

OverlayHost* OverlayHost::of(Gtk::Widget& w) { return ancestor<OverlayHost>(w); }

namespace {
Surface* makeScrim(Color c) {
  auto* scrim = Gtk::make_managed<Surface>();
  scrim->setLook({.fill = c}, false);
  return scrim;
}
}  // namespace

int OverlayHost::showSheet(Gtk::Widget* content, ModalStyle style, ResultFn onResult) {
  const int id = nextId_++;
  auto* scrim = makeScrim(style.scrim);
  put(*scrim, Position::fill());
  if (style.dismissOnScrim) scrim->setOnTap([this, id] { close(id); });
  auto* sheet = Gtk::make_managed<Sheet>(*content);
  sheet->setOnDismissDrag([this, id] { close(id); });
  // Centred and no wider than the style allows, at whatever width the window takes later.
  put(*sheet, Position{.left = 0.0, .right = 0.0, .bottom = 0.0, .maxWidth = style.maxWidth});
  scrim->show_all();
  sheet->show_all();
  // Rise from below: start at no height and grow to the content's.
  if (animationsEnabled()) {
    sheet->setHeight(0);
    sheet->animateTo(sheet->childHeight() > 0 ? sheet->childHeight() : 400, 250,
                     [sheet] { sheet->setHeight(-1); });
  }
  modals_.push_back({id, scrim, sheet, content, std::move(onResult)});
  return id;
}

int OverlayHost::showDialog(Gtk::Widget* content, ModalStyle style, ResultFn onResult) {
  const int id = nextId_++;
  auto* scrim = makeScrim(style.scrim);
  put(*scrim, Position::fill());
  if (style.dismissOnScrim) scrim->setOnTap([this, id] { close(id); });
  put(*content, Position::center());
  scrim->show_all();
  content->show_all();
  modals_.push_back({id, scrim, content, content, std::move(onResult)});
  return id;
}

void OverlayHost::close(int id, std::any result) {
  for (auto it = modals_.begin(); it != modals_.end(); ++it) {
    if (it->id != id) continue;
    Modal m = *it;
    modals_.erase(it);
    takeOut(*m.layer);
    takeOut(*m.scrim);
    // Closed for good; the result runs first, and the tap that closed it may be in either.
    disposeLater(m.layer);
    disposeLater(m.scrim);
    if (m.onResult) m.onResult(std::move(result));
    return;
  }
}

bool OverlayHost::closeTopmost() {
  if (modals_.empty()) return false;
  close(modals_.back().id);
  return true;
}

bool OverlayHost::closeContaining(Gtk::Widget& inside, std::any result) {
  for (auto it = modals_.rbegin(); it != modals_.rend(); ++it) {
    for (GtkWidget* p = inside.gobj(); p; p = gtk_widget_get_parent(p)) {
      if (p == it->layer->gobj()) {
        close(it->id, std::move(result));
        return true;
      }
    }
  }
  return false;
}

void OverlayHost::showSnackBar(Gtk::Widget* bar, int ms, double bottom) {
  hideSnackBar();
  snack_ = bar;
  put(*bar, {.left = 16.0, .right = 16.0, .bottom = bottom});
  bar->show_all();
  if (ms > 0) snackTimer_ = clock_.after(Duration(ms), [this] { hideSnackBar(); });
}

void OverlayHost::hideSnackBar() {
  snackTimer_.cancel();
  if (snack_) takeOut(*snack_), disposeLater(snack_);
  snack_ = nullptr;
}

void OverlayHost::showToast(Gtk::Widget* toast, int ms, double bottom) {
  toastTimer_.cancel();
  if (toast_) takeOut(*toast_), disposeLater(toast_);
  toast_ = toast;
  put(*toast, {.bottom = bottom});
  toast->show_all();
  toastTimer_ = clock_.after(Duration(ms), [this] {
    if (toast_) takeOut(*toast_), disposeLater(toast_);
    toast_ = nullptr;
  });
}

// ---- Navigator ----

namespace {
// A page under the top one that shows itself again (a screen rebuilding its frame does) is hidden
// again: it would be drawn, and read out to screen readers, under the page in view.
void keepUnderTop(Navigator& nav, Gtk::Widget& page) {
  page.signal_show().connect(sigc::track_obj(
                                 [&nav, &page] {
                                   if (nav.top() != &page && page.get_parent() == &nav) page.hide();
                                 },
                                 nav),
                             true);
}
}  // namespace

Navigator::Navigator(Gtk::Widget* root) {
  // The navigator shows its pages itself: showing everything around it (a frame built anew does)
  // must not show the pages under the top one.
  show_all();
  set_no_show_all(true);
  if (root) push(root);
}

Navigator* Navigator::of(Gtk::Widget& w) {
  // Skip the navigator that is the widget itself only when asking from inside a page.
  return ancestor<Navigator>(w);
}

void Navigator::push(Gtk::Widget* page, ResultFn onResult) {
  if (!pages_.empty()) pages_.back().page->hide();
  pages_.push_back({page, std::move(onResult)});
  put(*page, Position::fill());
  keepUnderTop(*this, *page);
  page->show_all();
  changes_.notify();
}

void Navigator::setRoot(Gtk::Widget* root) {
  if (pages_.empty()) {
    push(root);
    return;
  }
  Gtk::Widget* old = pages_.front().page;
  if (old == root) return;
  if (old->get_parent() == this) takeOut(*old), disposeLater(old);
  pages_.front().page = root;
  put(*root, Position::fill());
  keepUnderTop(*this, *root);
  // Under the pages above it, in drawing order too, until they are popped.
  reorder_overlay(*root, 0);
  root->show_all();
  if (pages_.size() > 1) root->hide();
}

void Navigator::replace(Gtk::Widget* page, ResultFn onResult) {
  if (pages_.size() <= 1) {
    setRoot(page);
    return;
  }
  Page old = pages_.back();
  pages_.back() = {page, std::move(onResult)};
  takeOut(*old.page);
  disposeLater(old.page);
  put(*page, Position::fill());
  keepUnderTop(*this, *page);
  page->show_all();
  changes_.notify();
  if (old.onResult) old.onResult({});
}

bool Navigator::popTo(const std::function<bool(Gtk::Widget&)>& found) {
  std::size_t at = pages_.size();
  for (std::size_t i = pages_.size() - 1; at == pages_.size() && i-- > 0;)
    if (found(*pages_[i].page)) at = i;
  if (at == pages_.size()) return false;
  while (pages_.size() > at + 1) pop();
  return true;
}

bool Navigator::pop(std::any result) {
  if (pages_.size() <= 1) return false;
  Page top = pages_.back();
  pages_.pop_back();
  takeOut(*top.page);
  // Popped for good, after this event (the page's own back button may be what popped it).
  disposeLater(top.page);
  pages_.back().page->show();
  changes_.notify();
  if (top.onResult) top.onResult(std::move(result));
  return true;
}

}  // namespace tk
