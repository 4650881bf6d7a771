#include "app/widgets/map/map_sheet.h"

#include <fmt/format.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/grid.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/refresh/screen_theme.h"
#include "toolkit/kit/text_scale.h"
#include "app/widgets/screen_frame.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/gestures.h"

namespace hv {

std::string mapDistance(bool metric, double km) {
  const double value = metric ? km : km / 1.609344;
  const char* unit = metric ? " km" : " mi";
  // The decimal is chosen before rounding, so 9.96 stays "10.0".
  if (value < 10) return fmt::format("{:.1f}{}", value, unit);
  return fmt::format("{}{}", std::llround(value), unit);
}

namespace {

constexpr unsigned kCloseIcon = glyph::close;
constexpr unsigned kInfoIcon = glyph::info;

// The header's vertical drag: a fast enough downward release closes the sheet.
class SheetHeader : public Gtk::EventBox {
 public:
  SheetHeader(Gtk::Widget& child, std::function<void()> onClose) : onClose_(std::move(onClose)) {
    set_visible_window(false);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
    add(child);
  }

 protected:
  bool on_button_press_event(GdkEventButton* e) override {
    if (e->button != 1) return false;
    drag_.start(e->x_root, e->y_root, e->time);
    return false;
  }
  bool on_motion_notify_event(GdkEventMotion* e) override {
    if (drag_.active()) drag_.move(e->x_root, e->y_root, e->time);
    return false;
  }
  bool on_button_release_event(GdkEventButton* e) override {
    if (e->button != 1 || !drag_.active()) return false;
    const auto [vx, vy] = drag_.end(e->x_root, e->y_root, e->time);
    if (mapSheetFlingCloses(vy) && onClose_) onClose_();
    return false;
  }

 private:
  tk::DragFollow drag_;
  std::function<void()> onClose_;
};

// The body scrolls once the frame would pass 62 % of the window's height.
class SheetBody : public Gtk::ScrolledWindow {
 public:
  SheetBody(Gtk::Widget& frame, Gtk::Widget& header) : frame_(frame), header_(header) {
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    set_propagate_natural_height(true);
  }
  ~SheetBody() override { areaWatch_.disconnect(); }

 protected:
  // Capped when measured, so a sheet opened in a window already shown is never laid out taller
  // than its room first (its header would stand above the window until the next layout).
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    Gtk::ScrolledWindow::get_preferred_height_vfunc(minimum, natural);
    cap(-1, minimum, natural);
  }
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    Gtk::ScrolledWindow::get_preferred_height_for_width_vfunc(width, minimum, natural);
    cap(width, minimum, natural);
  }
  // A window that has changed height since the body was measured measures it again.
  void on_size_allocate(Gtk::Allocation& a) override {
    Gtk::ScrolledWindow::on_size_allocate(a);
    remeasureIfRoomChanged(a.get_width());
  }
  // GTK lays a window out anew at its new size without measuring again what it measured before:
  // a body at its capped height keeps its allocation, so it is not told of the taller window
  // above. The window's own layout tells it.
  void on_realize() override {
    Gtk::ScrolledWindow::on_realize();
    areaWatch_.disconnect();
    if (auto* top = get_toplevel(); top && top->get_is_toplevel()) {
      areaWatch_ = top->signal_size_allocate().connect(
          [this](Gtk::Allocation&) { remeasureIfRoomChanged(get_allocated_width()); }, true);
    }
  }
  void on_unrealize() override {
    areaWatch_.disconnect();
    Gtk::ScrolledWindow::on_unrealize();
  }

 private:
  // The body's room: 62 % of the screens' area (not of a window with a header bar) less the
  // frame's padding 12 + 20, the 14 above the body and the header (as measured for the body's
  // width until it has been laid out).
  std::optional<int> roomFor(int width) const {
    const auto* top = get_toplevel();
    if (!top || !top->get_is_toplevel() || !top->get_realized()) return std::nullopt;
    const auto area = screenArea(*this);
    if (!area) return std::nullopt;
    int header = header_.get_allocated_height();
    if (!header_.get_realized() || header <= 1) {
      int minimum = 0;
      if (width > 0) header_.get_preferred_height_for_width(width, minimum, header);
      else header_.get_preferred_height(minimum, header);
    }
    return std::max(0, int(0.62 * area->height) - 32 - 14 - header);
  }
  void remeasureIfRoomChanged(int width) {
    const auto room = roomFor(width);
    if (room && *room != room_) {
      room_ = *room;
      queue_resize();
    }
  }
  void cap(int width, int& minimum, int& natural) const {
    if (const auto room = roomFor(width)) {
      room_ = *room;
      // Never below the scrolled window's own least height (its scrollbar's).
      natural = std::max(minimum, std::min(natural, *room));
    }
  }

  mutable int room_ = -1;  // as last measured
  sigc::connection areaWatch_;
  Gtk::Widget& frame_;
  Gtk::Widget& header_;
};

// A fact cell; its tip, when it has one, shows under it for 8 s after a tap.
class FactCell : public tk::Surface {
 public:
  FactCell(const RefreshPalette& p, const std::string& label, const std::string& value,
           const std::optional<std::string>& tip, tk::Clock& clock)
      : Glib::ObjectBase("HvMapFact"), palette_(p), tip_(tip.value_or("")), clock_(clock) {
    auto* col = tk::column(0);
    auto* head = tk::row(0);
    head->pack_start(*Gtk::make_managed<tk::Text>(label, refreshSans(12, 400, 1.3, p.onSurfaceMuted),
                                                  tk::TextOptions{.wrap = true}),
                     false, false);
    if (tip) {
      head->pack_start(*tk::gap(4, 0), false, false);
      auto* icon = Gtk::make_managed<tk::IconGlyph>(kInfoIcon, 13, p.onSurfaceMuted);
      icon->set_valign(Gtk::ALIGN_CENTER);
      head->pack_start(*icon, false, false);
    }
    col->pack_start(*head, false, false);
    col->pack_start(*tk::gap(0, 2), false, false);
    auto valueStyle = refreshSans(17, 600, 1.3, p.onSurface);
    valueStyle.tabular = true;
    col->pack_start(*Gtk::make_managed<tk::Text>(value, valueStyle, tk::TextOptions{.wrap = true}), false, false);
    add(*col);
    setLook({.fill = p.card, .border = p.outlineVariant, .borderWidth = 1, .corners = tk::Corners::all(20)});
    setPadding(tk::Insets::symmetric(14, 12));
    tk::setSemantics(*this, {.key = "map-fact/" + label, .label = label + "\n" + value, .hint = tip_});
    if (tip) setOnTap([this] { showTip(); });
  }
  ~FactCell() override { delete popup_; }

  bool tipShown() const { return popup_ && popup_->get_visible(); }

 private:
  void showTip() {
    if (!popup_) {
      popup_ = new Gtk::Window(Gtk::WINDOW_POPUP);
      auto* text = Gtk::make_managed<tk::Text>(tip_, refreshSans(13, 400, 1.35, palette_.surface),
                                               tk::TextOptions{.wrap = true, .maxWidth = 280});
      auto* box = Gtk::make_managed<tk::Surface>(text);
      box->setLook({.fill = palette_.onSurface.withOpacity(0.92), .corners = tk::Corners::all(8)});
      box->setPadding(tk::Insets::symmetric(10, 6));
      popup_->add(*box);
      if (auto* top = dynamic_cast<Gtk::Window*>(get_toplevel())) popup_->set_transient_for(*top);
    }
    int x = 0, y = 0;
    if (auto win = get_window()) {
      win->get_origin(x, y);
      const auto a = get_allocation();
      x += a.get_x(), y += a.get_y() + a.get_height() + 4;
    }
    popup_->move(x, y);
    popup_->show_all();
    hide_ = clock_.after(std::chrono::seconds(8), [this] { popup_->hide(); });
  }

  RefreshPalette palette_;
  std::string tip_;
  tk::Clock& clock_;
  Gtk::Window* popup_ = nullptr;
  tk::Timer hide_;
};

}  // namespace

Gtk::Widget* mapSheet(const RefreshPalette& p, const MapSheetArgs& a) {
  auto* headerCol = tk::column(0);
  auto* handle = refreshGrabHandle(p);
  handle->set_halign(Gtk::ALIGN_CENTER);
  headerCol->pack_start(*handle, false, false);
  headerCol->pack_start(*tk::gap(0, 10), false, false);

  auto* headRow = tk::row(0);
  auto* titles = tk::column(0);
  // A long eyebrow (a spotter report's, with its age) wraps rather than widen the header past the
  // card and push the close button over its edge.
  titles->pack_start(*refreshEyebrow(p, a.eyebrow, std::nullopt, {.wrap = true}), false, false);
  titles->pack_start(*tk::gap(0, 6), false, false);
  auto* title = Gtk::make_managed<tk::Text>(a.title, refreshSerif(26, 600, 1.1, p.onSurface),
                                            tk::TextOptions{.wrap = true});
  tk::setSemantics(*title, {.label = a.title, .role = tk::Role::heading});
  titles->pack_start(*title, false, false);
  if (a.subtitle && !a.subtitle->empty()) {
    titles->pack_start(*tk::gap(0, 6), false, false);
    titles->pack_start(*Gtk::make_managed<tk::Text>(*a.subtitle, refreshSans(14, 400, 1.3, p.onSurfaceMuted),
                                                    tk::TextOptions{.wrap = true}),
                       false, false);
  }
  headRow->pack_start(*titles, true, true);
  headRow->pack_start(*tk::gap(4, 0), false, false);
  auto* close = refreshIconButton(p, {.icon = kCloseIcon, .tooltip = a.closeTooltip, .onPressed = a.onClose,
                                      .diameter = 48, .iconSize = 20, .key = "map-sheet/close"});
  close->set_valign(Gtk::ALIGN_START);
  headRow->pack_start(*close, false, false);
  headerCol->pack_start(*headRow, false, false);
  auto* header = Gtk::make_managed<SheetHeader>(*headerCol, a.onClose);
  tk::setKey(*header, "map-sheet/header");

  auto* content = tk::column(0);
  content->pack_start(*header, false, false);
  auto* frame = Gtk::make_managed<tk::Surface>(content);
  if (!a.body.empty()) {
    auto* bodyCol = tk::column(14);
    for (auto* w : a.body) bodyCol->pack_start(*w, false, false);
    bodyCol->set_margin_right(8);
    auto* scroller = Gtk::make_managed<SheetBody>(*frame, *header);
    scroller->add(*bodyCol);
    scroller->set_margin_top(14);
    content->pack_start(*scroller, true, true);
  }
  frame->setLook({.fill = p.surface, .corners = tk::Corners::all(28), .shadows = p.sheetShadow()});
  frame->setPadding({20, 12, 12, 20});
  if (a.width) frame->setFixedWidth(*a.width);
  tk::setSemantics(*frame, {.key = "map-sheet", .label = a.title, .role = tk::Role::group});
  provideDefaultStyle(*frame, {.palette = p, .text = refreshSans(15, 400, 1.45, p.onSurface)});
  return frame;
}

Gtk::Widget* mapFact(const RefreshPalette& p, const std::string& label, const std::string& value,
                     const std::optional<std::string>& tip, tk::Clock& clock) {
  return Gtk::make_managed<FactCell>(p, label, value, tip, clock);
}

Gtk::Widget* mapFactGrid(const RefreshPalette& p, const MapFacts& facts, const std::map<std::string, std::string>& tips,
                         tk::Clock& clock) {
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_column_homogeneous(true);
  grid->set_column_spacing(8);
  grid->set_row_spacing(8);
  for (std::size_t i = 0; i < facts.size(); ++i) {
    const auto& [label, value] = facts[i];
    std::optional<std::string> tip;
    if (auto it = tips.find(label); it != tips.end()) tip = it->second;
    grid->attach(*mapFact(p, label, value, tip, clock), int(i % 2), int(i / 2));
  }
  // An odd count leaves the last row's second half empty, at the same width.
  if (facts.size() % 2 == 1) grid->attach(*tk::gap(0, 0), 1, int(facts.size() / 2));
  return grid;
}

Gtk::Widget* mapSheetNote(const RefreshPalette& p, const std::string& text) {
  return Gtk::make_managed<tk::Text>(text, refreshSans(14, 400, 1.45, p.onSurfaceMuted), tk::TextOptions{.wrap = true});
}

// The button row.

MapButtonRow::MapButtonRow(std::vector<Gtk::Widget*> buttons) : Glib::ObjectBase("HvMapButtonRow") {
  set_has_window(false);
  for (auto* b : buttons) add(*b);
}

MapButtonRow::~MapButtonRow() {
  // Taken out while this container's remove can still run, then deleted (taken out alone keeps them).
  while (!children_.empty()) {
    Gtk::Widget* c = children_.front();
    remove(*c);
    tk::disposeLater(c);
  }
}

bool MapButtonRow::sideBySideAt(int width) const {
  return children_.size() >= 2 && mapButtonsSideBySide(width, scale_.value_or(tk::textScale()));
}

void MapButtonRow::on_add(Gtk::Widget* w) {
  children_.push_back(w);
  // Each button takes the whole place it is given, in either arrangement.
  w->set_halign(Gtk::ALIGN_FILL);
  w->set_parent(*this);
}

void MapButtonRow::on_remove(Gtk::Widget* w) {
  const bool visible = w->get_visible();
  w->unparent();
  std::erase(children_, w);
  if (visible) queue_resize();
}

void MapButtonRow::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  for (auto* c : std::vector<Gtk::Widget*>(children_)) callback(c->gobj(), data);
}

Gtk::SizeRequestMode MapButtonRow::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void MapButtonRow::get_preferred_width_vfunc(int& min, int& nat) const {
  // Stacked is always possible, so the widest button is the minimum.
  min = nat = 0;
  int sum = 0;
  for (auto* c : children_) {
    int cm = 0, cn = 0;
    c->get_preferred_width(cm, cn);
    min = std::max(min, cm);
    sum += cn;
  }
  nat = std::max(min, sum + kGap * std::max(0, int(children_.size()) - 1));
}

int MapButtonRow::heightAt(int width) const {
  int h = 0;
  if (sideBySideAt(width)) {
    const int n = int(children_.size());
    const int each = std::max(0, (width - kGap * (n - 1)) / n);
    for (auto* c : children_) {
      int cm = 0, cn = 0;
      c->get_preferred_height_for_width(each, cm, cn);
      h = std::max(h, cn);
    }
    return h;
  }
  for (auto* c : children_) {
    int cm = 0, cn = 0;
    c->get_preferred_height_for_width(width, cm, cn);
    h += cn;
  }
  return h + kGap * std::max(0, int(children_.size()) - 1);
}

void MapButtonRow::get_preferred_height_vfunc(int& min, int& nat) const {
  int wm = 0, wn = 0;
  get_preferred_width_vfunc(wm, wn);
  min = nat = heightAt(wm);
}

void MapButtonRow::get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const {
  min = nat = heightAt(width);
}

void MapButtonRow::get_preferred_width_for_height_vfunc(int, int& min, int& nat) const {
  get_preferred_width_vfunc(min, nat);
}

void MapButtonRow::on_size_allocate(Gtk::Allocation& a) {
  set_allocation(a);
  const int n = int(children_.size());
  if (sideBySideAt(a.get_width())) {
    // Equal widths; the last takes the pixels left by rounding. Tops aligned.
    const int each = (a.get_width() - kGap * (n - 1)) / n;
    int x = a.get_x();
    for (int i = 0; i < n; ++i) {
      const int w = i == n - 1 ? a.get_x() + a.get_width() - x : each;
      int cm = 0, cn = 0;
      children_[i]->get_preferred_height_for_width(w, cm, cn);
      Gtk::Allocation ca(x, a.get_y(), w, cn);
      children_[i]->size_allocate(ca);
      x += w + kGap;
    }
    return;
  }
  int y = a.get_y();
  for (auto* c : children_) {
    int cm = 0, cn = 0;
    c->get_preferred_height_for_width(a.get_width(), cm, cn);
    Gtk::Allocation ca(a.get_x(), y, a.get_width(), cn);
    c->size_allocate(ca);
    y += cn + kGap;
  }
}

}  // namespace hv
