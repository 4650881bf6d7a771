#include "toolkit/kit/wrap.h"

#include <algorithm>

#include <gtkmm/scrollbar.h>
#include <gtkmm/viewport.h>

#include "toolkit/kit/dispose.h"

namespace tk {

ChildList::ChildList() { set_has_window(false); }

ChildList::~ChildList() {
  // Children are taken out before the container goes (its own remove must still run), and then
  // deleted: taking out alone keeps them alive.
  while (!children_.empty()) {
    Gtk::Widget* c = children_.front();
    remove(*c);
    disposeLater(c);
  }
}

void ChildList::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  const auto copy = children_;
  for (auto* c : copy) callback(c->gobj(), data);
}

void ChildList::on_add(Gtk::Widget* w) {
  children_.push_back(w);
  w->set_parent(*this);
  queue_resize();
}

void ChildList::on_remove(Gtk::Widget* w) {
  auto it = std::find(children_.begin(), children_.end(), w);
  if (it == children_.end()) return;
  const bool visible = w->get_visible();
  children_.erase(it);
  w->unparent();
  if (visible) queue_resize();
}

void ChildList::get_preferred_height_vfunc(int& min, int& nat) const {
  int wm = 0, wn = 0;
  get_preferred_width_vfunc(wm, wn);
  get_preferred_height_for_width_vfunc(wn, min, nat);
}

Wrap::Wrap(int spacing, int runSpacing)
    : Glib::ObjectBase("TkWrap"), spacing_(spacing), runSpacing_(runSpacing) {}

void Wrap::get_preferred_width_vfunc(int& min, int& nat) const {
  min = nat = 0;
  bool first = true;
  for (auto* c : children_) {
    if (!c->get_visible()) continue;
    int cm = 0, cn = 0;
    c->get_preferred_width(cm, cn);
    min = std::max(min, cm);
    nat += cn + (first ? 0 : spacing_);
    first = false;
  }
}

void Wrap::get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const {
  min = nat = layout(width, nullptr);
}

void Wrap::on_size_allocate(Gtk::Allocation& a) {
  set_allocation(a);
  layout(a.get_width(), &a);
}

int Wrap::layout(int width, const Gtk::Allocation* place) const {
  struct Item {
    Gtk::Widget* c;
    int w, h;
  };
  std::vector<Item> line;
  int y = 0, used = 0, lineH = 0;
  auto endLine = [&] {
    if (place && !line.empty()) {
      const int n = int(line.size());
      const int extra = spread_ && n > 1 ? std::max(0, width - used) : 0;
      int x = 0;
      for (int i = 0; i < n; ++i) {
        // The spare width shared out between the children, the remainder to the first gaps.
        if (i > 0) x += spacing_ + extra / (n - 1) + (i <= extra % (n - 1) ? 1 : 0);
        // A child aligned to the centre or the end keeps to it in a taller line.
        const Gtk::Align along = line[i].c->get_valign();
        const int free = lineH - line[i].h;
        const int dy = along == Gtk::ALIGN_CENTER ? free / 2 : along == Gtk::ALIGN_END ? free : 0;
        line[i].c->size_allocate(Gtk::Allocation(place->get_x() + x, place->get_y() + y + dy, line[i].w, line[i].h));
        x += line[i].w;
      }
    }
    line.clear();
  };
  for (auto* c : children_) {
    if (!c->get_visible()) continue;
    int cm = 0, cn = 0;
    c->get_preferred_width(cm, cn);
    const int w = std::min(cn, std::max(cm, width));
    if (!line.empty() && used + spacing_ + w > width) {
      endLine();
      y += lineH + runSpacing_;
      used = 0;
      lineH = 0;
    }
    if (!line.empty()) used += spacing_;
    int hm = 0, hn = 0;
    c->get_preferred_height_for_width(w, hm, hn);
    line.push_back({c, w, hn});
    used += w;
    lineH = std::max(lineH, hn);
  }
  endLine();
  return y + lineH;
}

void Wrap::setSpread(bool spread) {
  if (spread_ == spread) return;
  spread_ = spread;
  queue_resize();
}

}  // namespace tk

namespace tk {

namespace {

// Never narrower than its children at their natural widths: the view scrolls it instead.
class NaturalRow : public Gtk::Box {
 public:
  explicit NaturalRow(int spacing) : Glib::ObjectBase("TkNaturalRow"), Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, spacing) {}

 protected:
  void get_preferred_width_vfunc(int& min, int& nat) const override {
    Gtk::Box::get_preferred_width_vfunc(min, nat);
    min = nat;
  }
  void get_preferred_width_for_height_vfunc(int height, int& min, int& nat) const override {
    Gtk::Box::get_preferred_width_for_height_vfunc(height, min, nat);
    min = nat;
  }
};

}  // namespace

SidewaysRow::SidewaysRow(const std::vector<Gtk::Widget*>& children, int spacing, std::array<int, 4> margins)
    : Glib::ObjectBase("TkSidewaysRow") {
  auto* row = Gtk::make_managed<NaturalRow>(spacing);
  for (auto* c : children) {
    c->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*c, false, false);
  }
  row->set_margin_start(margins[0]), row->set_margin_top(margins[1]);
  row->set_margin_end(margins[2]), row->set_margin_bottom(margins[3]);
  // Scrolled across, never asking the parent for the row's width; the bar stays hidden.
  set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  if (auto* bar = get_hscrollbar()) {
    bar->set_no_show_all(true);
    bar->hide();
  }
  set_propagate_natural_height(true);
  set_shadow_type(Gtk::SHADOW_NONE);
  add(*row);
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(get_child())) viewport->set_shadow_type(Gtk::SHADOW_NONE);
  add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
  // The fades follow where the row stands (through a connection that ends with the row).
  get_hadjustment()->signal_value_changed().connect(sigc::mem_fun(*this, &Gtk::Widget::queue_draw));
  get_hadjustment()->signal_changed().connect(sigc::mem_fun(*this, &Gtk::Widget::queue_draw));
}

bool SidewaysRow::on_scroll_event(GdkEventScroll* e) {
  auto adj = get_hadjustment();
  const double range = adj->get_upper() - adj->get_page_size();
  if (range <= 0) return false;
  double step = 0;
  switch (e->direction) {
    case GDK_SCROLL_UP:
    case GDK_SCROLL_LEFT: step = -1; break;
    case GDK_SCROLL_DOWN:
    case GDK_SCROLL_RIGHT: step = 1; break;
    case GDK_SCROLL_SMOOTH: step = e->delta_x != 0 ? e->delta_x : e->delta_y; break;
  }
  adj->set_value(std::clamp(adj->get_value() + step * 48, adj->get_lower(), adj->get_upper() - adj->get_page_size()));
  return true;
}

// A chip cut by the row's end reads as a word cut short ("Adv"): the content fades out at each end
// beyond which more lies, which says that the row goes on.
bool SidewaysRow::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  auto adj = get_hadjustment();
  const double w = get_allocated_width();
  const bool before = adj->get_value() > adj->get_lower() + 0.5;
  const bool after = adj->get_value() < adj->get_upper() - adj->get_page_size() - 0.5;
  if (w <= 2 * kEdgeFade || (!before && !after)) return Gtk::ScrolledWindow::on_draw(cr);
  cairo_t* c = cr->cobj();
  cairo_push_group(c);
  Gtk::ScrolledWindow::on_draw(cr);
  cairo_pop_group_to_source(c);
  cairo_pattern_t* mask = cairo_pattern_create_linear(0, 0, w, 0);
  cairo_pattern_add_color_stop_rgba(mask, 0, 0, 0, 0, before ? 0 : 1);
  cairo_pattern_add_color_stop_rgba(mask, kEdgeFade / w, 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(mask, 1 - kEdgeFade / w, 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(mask, 1, 0, 0, 0, after ? 0 : 1);
  cairo_mask(c, mask);
  cairo_pattern_destroy(mask);
  return true;
}

void SidewaysRow::reveal(Gtk::Widget& child) {
  // Where the child stands in the part of the row in view.
  int x = 0, y = 0;
  if (!child.translate_coordinates(*this, 0, 0, x, y)) return;
  auto adj = get_hadjustment();
  const double page = adj->get_page_size(), w = child.get_allocated_width();
  double value = adj->get_value();
  // Clear of the fade at that end too, unless the row ends there.
  if (x < kEdgeFade) value += x - kEdgeFade;
  else if (x + w > page - kEdgeFade) value += x + w - page + kEdgeFade;
  adj->set_value(std::clamp(value, adj->get_lower(), std::max(adj->get_lower(), adj->get_upper() - page)));
}

}  // namespace tk
