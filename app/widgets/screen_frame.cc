#include "app/widgets/screen_frame.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <utility>

#include "app/theme/theme_host.h"
#include "app/widgets/shell_root.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/runtime/task.h"

namespace hv {

HvScreenFrame::HvScreenFrame(Gtk::Widget& body) { put(body, tk::Position::fill()); }

namespace {

std::optional<tk::Size> laidOutSize(const Gtk::Widget& w) {
  const int width = w.get_allocated_width(), height = w.get_allocated_height();
  if (width <= 1 || height <= 1) return std::nullopt;
  return tk::Size{width, height};
}

}  // namespace

std::optional<tk::Size> screenArea(const Gtk::Widget& w) {
  const Gtk::Widget* frame = nullptr;
  const Gtk::Widget* top = &w;
  for (const Gtk::Widget* p = &w; p; p = p->get_parent()) {
    if (dynamic_cast<const HvShellRoot*>(p)) return laidOutSize(*p);
    if (!frame && dynamic_cast<const HvScreenFrame*>(p)) frame = p;
    top = p;
  }
  if (frame) return laidOutSize(*frame);
  // A window's own allocation holds its header bar and, drawn by the client, its shadow.
  if (const auto* window = dynamic_cast<const Gtk::Window*>(top)) {
    if (const Gtk::Widget* content = window->get_child()) return laidOutSize(*content);
  }
  return std::nullopt;
}

bool screenIsWide(const Gtk::Widget& screen, int width, int height) {
  if (const auto area = screenArea(screen)) return isWideWindow(area->width, area->height);
  return isWideWindow(width, height);
}

void HvSizedScreen::on_size_allocate(Gtk::Allocation& a) {
  Gtk::Box::on_size_allocate(a);
  const bool wide = screenIsWide(*this, a.get_width(), a.get_height());
  if (laidOut_ && wide == wide_) return;
  wide_ = wide;
  // Never change children while GTK is allocating them: the new layout comes on the next turn.
  relayoutSoon();
}

void HvSizedScreen::relayoutSoon() {
  pendingLayout_ = tk::idle(
      [this] {
        pendingLayout_ = {};
        relayout();
      },
      G_PRIORITY_DEFAULT);
}

void HvSizedScreen::get_preferred_width_vfunc(int& min, int& nat) const {
  Gtk::Box::get_preferred_width_vfunc(min, nat);
  min = 0;
}

void HvSizedScreen::get_preferred_height_vfunc(int& min, int& nat) const {
  Gtk::Box::get_preferred_height_vfunc(min, nat);
  min = 0;
}

void HvScreenFrame::openDrawer(bool endSide) {
  const DrawerBuilder& build = endSide ? end_ : start_;
  if (!build || drawer_) return;
  const Color scrim = RefreshTheme::classicOf(*this) ? HvColors::scrim() : RefreshTheme::of(*this).scrim;
  scrim_ = Gtk::make_managed<tk::Surface>();
  scrim_->setLook({.fill = scrim}, false);
  scrim_->setOnTap([this] { closeDrawer(); });
  tk::setKey(*scrim_, "frame/scrim");
  put(*scrim_, tk::Position::fill());
  // Closed at once, so that a row's destination comes up with the drawer gone; the drawer itself
  // is deleted after the event that closed it (see closeDrawer).
  drawer_ = build([this] { closeDrawer(); });
  tk::Position p{.top = 0.0, .bottom = 0.0};
  (endSide ? p.right : p.left) = 0.0;
  put(*drawer_, p);
  scrim_->show_all();
  drawer_->show_all();
}

void HvScreenFrame::closeDrawer() {
  // A closed drawer would otherwise live on, listening to the consoles. Both go after this event:
  // the tapped scrim or a row of the drawer may be what closes it.
  Gtk::Widget* drawer = std::exchange(drawer_, nullptr);
  tk::Surface* scrim = std::exchange(scrim_, nullptr);
  if (drawer) takeOut(*drawer), tk::disposeLater(drawer);
  if (scrim) takeOut(*scrim), tk::disposeLater(scrim);
}

HvScreenFrame::DrawerBuilder startDrawer(const Gtk::Widget& ctx, HvScreenFrame::DrawerBuilder drawer) {
  return drawerAtEnd(ctx) ? nullptr : std::move(drawer);
}

HvScreenFrame::DrawerBuilder endDrawer(const Gtk::Widget& ctx, HvScreenFrame::DrawerBuilder drawer) {
  return drawerAtEnd(ctx) ? std::move(drawer) : nullptr;
}

void openShellDrawer(HvScreenFrame* frame) {
  if (!frame) return;
  frame->openDrawer(frame->hasEndDrawer());
}

}  // namespace hv
