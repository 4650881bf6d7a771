#include "app/screens/radar_map/radar_map_screen.h"

#include <glibmm/main.h>

#include "app/refresh/screen_theme.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/map/zoom_buttons.h"
#include "app/widgets/screen_frame.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/stack.h"

namespace hv {

MapLayoutKind mapLayoutKind(bool classic, bool wide) {
  if (classic) return wide ? MapLayoutKind::classicDesktop : MapLayoutKind::classicPhone;
  return wide ? MapLayoutKind::refreshedWide : MapLayoutKind::refreshedPhone;
}

Gtk::Widget& mapCanvas(tk::map::MapView& camera) {
  GtkWidget* w = camera.widget();
  if (GtkWidget* parent = gtk_widget_get_parent(w)) gtk_container_remove(GTK_CONTAINER(parent), w);
  return *Glib::wrap(w);
}

MapCanvasStack::MapCanvasStack(tk::map::MapView& camera) {
  // The canvas is the main child: as one overlay among the controls its window covered the
  // control put right after it.
  add(mapCanvas(camera));
  signal_get_child_position().connect(
      [this](Gtk::Widget* child, Gdk::Rectangle& out) {
        auto it = positions_.find(child);
        if (it == positions_.end()) return false;
        out = tk::PositionedStack::place(*child, it->second, get_allocated_width(), get_allocated_height());
        return true;
      },
      false);
}

void MapCanvasStack::put(Gtk::Widget& control, tk::Position p) {
  positions_[&control] = p;
  add_overlay(control);
}

Gtk::Widget* bareMapLayout(MapLayoutKind kind, const MapLayoutInputs& in) {
  auto* root = Gtk::make_managed<MapCanvasStack>(in.camera);
  auto& stack = *root;
  const bool classic = kind == MapLayoutKind::classicDesktop || kind == MapLayoutKind::classicPhone;
  if (classic) {
    stack.put(*mapZoomButtons(in.camera), {.left = 14.0, .bottom = 14.0});
    if (in.follow) {
      stack.put(*Gtk::make_managed<FollowLocationButton>(*in.follow, 34,
                                                         [c = &in.console] { c->openReceiverSettings(); }),
                {.left = 14.0, .top = 14.0});
    }
  } else {
    stack.put(*shellZoomButtons(in.palette, in.camera), {.right = 16.0, .bottom = 16.0});
  }
  return root;
}

RadarMapScreen::RadarMapScreen(RadarConsole& console, FollowState* follow, MapLayoutBuilder layouts, tk::Clock& clock)
    : Glib::ObjectBase("HvRadarMapScreen"),
      console_(console),
      follow_(follow),
      layouts_(std::move(layouts)),
      camera_(std::make_unique<tk::map::MapView>(clock)) {
  tk::setKey(*this, "radar-map-screen");
  followRefreshTheme(*this, themeWatch_, [this] { choose(); });
}

RadarMapScreen::~RadarMapScreen() {
  pending_.reset();
  // Leaving the map stops following; the camera goes after its canvas has left the layout.
  if (follow_) follow_->disengage();
  canvas_.reset();
  GtkWidget* w = camera_->widget();
  if (GtkWidget* parent = gtk_widget_get_parent(w)) gtk_container_remove(GTK_CONTAINER(parent), w);
  camera_.reset();
}

void RadarMapScreen::on_size_allocate(Gtk::Allocation& a) {
  Gtk::Box::on_size_allocate(a);
  // The area the shell gives its screens decides, as it decides whether the shell shows its rail
  // beside the map: the window's own size holds a header bar.
  const bool wide = screenIsWide(*this, a.get_width(), a.get_height());
  if (wide != wide_ || !built_) {
    wide_ = wide;
    // Not while GTK is laying this out: the layout is swapped just after.
    if (!pending_) pending_ = tk::idle([this] { choose(); });
  }
}

void RadarMapScreen::choose() {
  pending_.reset();
  if (!get_parent()) return;
  const auto kind = mapLayoutKind(RefreshTheme::classicOf(*this), wide_);
  if (built_ && kind == kind_) return;
  build(kind);
}

void RadarMapScreen::build(MapLayoutKind kind) {
  kind_ = kind;
  built_ = true;
  // Take the canvas out before the old layout goes, so the camera's widget outlives it.
  mapCanvas(*camera_);
  for (auto* c : get_children()) remove(*c), delete c;
  const bool wide = kind == MapLayoutKind::classicDesktop || kind == MapLayoutKind::refreshedWide;
  std::function<void()> openDrawer;
  if (!wide) openDrawer = [this] { openShellDrawer(tk::ancestor<HvScreenFrame>(*this)); };
  layout_ = layouts_(kind, MapLayoutInputs{console_, *camera_, follow_, openDrawer, wide, RefreshTheme::of(*this)});
  const bool classic = kind == MapLayoutKind::classicDesktop || kind == MapLayoutKind::classicPhone;
  // The frame's ground: the classic background, or the refreshed palette's.
  auto* ground = Gtk::make_managed<tk::Surface>(layout_);
  ground->setLook({.fill = classic ? HvColors::bg() : RefreshTheme::of(*this).surface});
  Gtk::Widget* content = ground;
  if (!classic) content = Gtk::make_managed<RefreshScreenTheme>(*ground);
  pack_start(*content, true, true);
  show_all();
}

}  // namespace hv
