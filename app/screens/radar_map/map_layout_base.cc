/*
 * Runs the update cycle of the map layouts: a console notify, a theme change or a new size leads
 * to update, which stores the measured width and height and then calls the subclass's sync.
 * Helpers add the alert detail and the picker to the list of placed elements, and pass options and
 * covered areas to the map over the camera. The builder at the end picks the layout class for a
 * kind.
 */
#include "app/screens/radar_map/map_layout_base.h"

#include "app/screens/radar_map/desktop_layout.h"
#include "app/screens/radar_map/phone_layout.h"
#include "app/screens/radar_map/refresh_map_layout.h"
#include "app/theme/theme_host.h"
#include "toolkit/runtime/task.h"

namespace hv {

MapLayoutBase::MapLayoutBase(const MapLayoutInputs& in, const MapLayoutParts& parts)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      console_(in.console),
      camera_(in.camera),
      follow_(in.follow),
      openDrawer_(in.openDrawer),
      wide_(in.wide),
      parts_(parts),
      clock_(parts.clock ? *parts.clock : tk::Clock::system()) {
  consoleSub_ = console_.listen([this] { update(); });
  followRefreshTheme(*this, themeWatch_, [this] {
    // A layout without a parent skips the theme change. Otherwise restyle comes before update, so
    // that the update works on elements already marked for the new colours.
    if (!get_parent()) return;
    restyle();
    update();
  });
}

MapLayoutBase::~MapLayoutBase() = default;

MapSlotArgs MapLayoutBase::slotArgs() const {
  MapSlotArgs a{console_, camera_, follow_};
  a.compact = !wide_;
  a.haptics = parts_.haptics;
  return a;
}

void MapLayoutBase::addAlertDetail(std::vector<Placed>& out, tk::Position at,
                                   std::function<Gtk::Widget*(Gtk::Widget*)> frame, bool compact) const {
  if (!console_.detailOpen() || !console_.selectedAlert()) return;
  MapSlotArgs a = slotArgs();
  a.compact = compact;
  // Captures the console's address and not this, so closing does not go through the layout.
  a.close = [c = &console_] { c->clearSelection(); };
  out.push_back({"cap/" + std::to_string(console_.selectedAlert()->id), at,
                 [a, frame = std::move(frame), f = parts_.slots.alertDetail] { return frame(fillSlot(f, a)); }});
}

void MapLayoutBase::addPicker(std::vector<Placed>& out, tk::Insets room) const {
  if (!parts_.slots.mapPicker) return;
  *pickerRoom_ = room;
  MapSlotArgs a = slotArgs();
  // The room is read through the shared pointer at call time, so a picker kept from an earlier
  // update sees the new insets once layoutChanged tells it to look.
  a.room = [r = pickerRoom_] { return *r; };
  out.push_back({"picker", tk::Position::fill(), [f = parts_.slots.mapPicker, a] { return f(a); },
                 [](Gtk::Widget& w) {
                   if (auto* s = dynamic_cast<MapSlotWidget*>(&w)) s->layoutChanged();
                 },
                 true});
}

void MapLayoutBase::giveMap(const MapLayoutOptions& o, std::optional<HvBrightness> look) const {
  ConsoleMap* map = ConsoleMap::of(camera_);
  if (!map) return;
  map->setLayoutOptions(o);
  map->setLook(look);
}

void MapLayoutBase::coverMapWith(KeyedStack& stack) {
  stack.onPlaced([this, &stack] {
    ConsoleMap* map = ConsoleMap::of(camera_);
    if (!map) return;
    std::vector<tk::map::ScreenBox> areas;
    for (Gtk::Widget* w : stack.covering()) {
      int x = 0, y = 0;
      // A widget whose position cannot be expressed in the camera's coordinates is left out of the
      // covered areas.
      if (!gtk_widget_translate_coordinates(w->gobj(), camera_.widget(), 0, 0, &x, &y)) continue;
      areas.push_back({double(x), double(y), double(w->get_allocated_width()), double(w->get_allocated_height())});
    }
    map->setControlAreas(std::move(areas));
  });
}

void MapLayoutBase::update() {
  Gtk::Widget& m = measured();
  // Stored before sync, which may place its elements by these measures.
  W_ = m.get_allocated_width();
  H_ = m.get_allocated_height();
  ++updates_;
  sync();
}

void MapLayoutBase::on_size_allocate(Gtk::Allocation& a) {
  Gtk::Box::on_size_allocate(a);
  Gtk::Widget& m = measured();
  // W_ and H_ are those of the last update, so an allocation that leaves the measured box alone
  // queues nothing.
  if (m.get_allocated_width() == int(W_) && m.get_allocated_height() == int(H_)) return;
  // Not while GTK is laying out: positions change just after.
  if (!pending_) pending_ = tk::idle([this] {
    // Resetting pending_ may destroy this closure and its captures, so the pointer is first copied
    // to a local. Clearing it before update also lets a size change during the update queue
    // another turn.
    MapLayoutBase* self = this;
    self->pending_.reset();
    self->update();
  });
}

MapLayoutBuilder mapLayouts(MapLayoutParts parts) {
  auto refreshed = std::make_shared<RefreshMapState>();
  return [parts, refreshed](MapLayoutKind kind, const MapLayoutInputs& in) -> Gtk::Widget* {
    switch (kind) {
      case MapLayoutKind::classicDesktop: return Gtk::make_managed<DesktopLayout>(in, parts);
      case MapLayoutKind::classicPhone: return Gtk::make_managed<PhoneLayout>(in, parts);
      case MapLayoutKind::refreshedWide:
      case MapLayoutKind::refreshedPhone: return Gtk::make_managed<RefreshMapLayout>(in, parts, refreshed);
    }
    return nullptr;
  };
}

}  // namespace hv
