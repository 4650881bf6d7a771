/*
 * Lays out the refreshed map in its wide and phone forms from one class. sync() first brings the
 * arranger, the warning state and the back guards up to date, then passes the stack the elements
 * that wideElements() or phoneElements() lists for the current state. User actions change state_
 * and call update() rather than touching widgets. state_ is shared so that open sheets, the toast
 * and the last warning outlive a layout replaced at the breakpoint. Work that comes from a size
 * allocation or from another object's notification is put off to an idle, because placing elements
 * in the middle of it would re-enter the layout.
 */
#include "app/screens/radar_map/refresh_map_layout.h"

#include <gtkmm/layout.h>
#include <gtkmm/overlay.h>

#include "app/data/map_menu/map_menu.h"
#include "app/data/settings/settings.h"
#include "app/models/alerts/alert_actions.h"
#include "app/models/alerts/alert_link.h"
#include "app/models/alerts/alert_texts.h"
#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/refresh/screen_theme.h"
#include "app/state/radar/live_map_places.h"
#include "app/theme/text.h"
#include "app/widgets/map/map_chrome.h"
#include "app/widgets/map/share_dialog.h"
#include "app/widgets/map/zoom_buttons.h"
#include "app/widgets/shell_chrome.h"
#include "app/widgets/shell_context.h"
#include "app/screens/radar_map/sheet_head.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/runtime/task.h"

namespace hv {

namespace {

constexpr unsigned kCloseIcon = glyph::close;
constexpr double kBar = 79;

// Without a menu the drawer counts as being on the left.
bool drawerAtRight(const HvMapMenu* menu) { return menu && menu->drawerSide() == HvMenuDrawerSide::right; }

// The scrim under the layers panel. While a row of the panel is dragged toward the bar it clears
// (fading on the phone) and lets the pointer through to the bar; the drag over, it is back.
class LayersScrim : public tk::Surface {
 public:
  LayersScrim(Color fill, std::function<void()> close) : Glib::ObjectBase("HvLayersScrim"), close_(std::move(close)) {
    setLook({.fill = fill}, false);
    setOnTap(close_);
    tk::setSemantics(*this, {.key = "refresh-map/layers-scrim", .label = "Close map layers", .role = tk::Role::button});
  }
  // Called at each sync through the element's update hook, so an unchanged value must return early
  // or the fade would start over each time. Clearing may fade; coming back is immediate.
  void setCleared(bool cleared, int fadeMs) {
    if (cleared == cleared_) return;
    cleared_ = cleared;
    setOnTap(cleared ? nullptr : close_);
    // Pass-through is a setting the overlay keeps for its child, so it can be set only while there
    // is a parent. on_parent_changed() makes up for a call that came before.
    if (auto* overlay = dynamic_cast<Gtk::Overlay*>(get_parent())) overlay->set_overlay_pass_through(*this, cleared);
    // A fade still running would go on writing its own opacity over the value set below.
    fade_.stop();
    if (!cleared || fadeMs <= 0) {
      set_opacity(cleared ? 0 : 1);
      return;
    }
    // Opacity runs opposite to progress: a quarter of the way through it is 0.75.
    fade_.start(*this, fadeMs, tk::Curve::linear, [this](double t) { set_opacity(1 - t); });
  }
  bool cleared() const { return cleared_; }

 protected:
  // A scrim made during a drag is cleared before it is put into the overlay, so the setting is
  // applied here once the overlay is known.
  void on_parent_changed(Gtk::Widget* previous) override {
    tk::Surface::on_parent_changed(previous);
    if (auto* overlay = dynamic_cast<Gtk::Overlay*>(get_parent())) overlay->set_overlay_pass_through(*this, cleared_);
  }

 private:
  std::function<void()> close_;
  bool cleared_ = false;
  tk::Tween fade_;
};

// The floating frame of a panel or sheet: the palette's sheet shadow, rounded, clipped.
tk::Surface* sheetFrame(const RefreshPalette& p, Gtk::Widget* child, tk::Corners corners, std::string key,
                        std::optional<Color> fill = {}) {
  // Without a fill of its own the frame takes the palette's surface; the alert's sheet passes the
  // card colour instead. The clip keeps the child inside the rounded corners.
  auto* frame = Gtk::make_managed<tk::Surface>(child);
  frame->setLook({.fill = fill.value_or(p.surface), .corners = corners, .shadows = p.sheetShadow()}, false);
  frame->setClipChild(true);
  tk::setKey(*frame, std::move(key));
  return frame;
}

}  // namespace

// The list's motion callback is made before stack_ exists, hence its null check. The palette's
// widgets are left to restyle() and the placed elements to sync(); the body sets up the frame and
// the subscriptions that lead back to them.
RefreshMapLayout::RefreshMapLayout(const MapLayoutInputs& in, const MapLayoutParts& parts,
                                   std::shared_ptr<RefreshMapState> state)
    : MapLayoutBase(in, parts), state_(std::move(state)), listMotion_([this](double h) {
        if (stack_) stack_->reposition("list-sheet", {.left = 0.0, .right = 0.0, .bottom = 0.0, .height = h});
      }) {
  tk::setKey(*this, wide_ ? "refresh-map/wide" : "refresh-map/phone");
  stack_ = Gtk::make_managed<KeyedStack>(&mapCanvas(camera_));
  tk::setKey(*stack_, "refresh-map/stack");
  // The portrait's warning labels keep clear of the chrome.
  coverMapWith(*stack_);
  Gtk::Widget* content = stack_;
  if (wide_) {
    // The list panel: title, national count and the console list, 340 wide.
    auto* panel = tk::column(0);
    panel->set_size_request(340, -1);
    tk::setKey(*panel, "refresh-map/list-panel");
    // Title and count take the map's palette: made in restyle().
    panelHead_ = tk::column(0);
    panel->pack_start(*panelHead_, false, false);
    MapSlotArgs a = slotArgs();
    a.compact = false;
    if (auto* list = fillSlot(parts_.slots.consoleList, a)) panel->pack_start(*list, true, true);
    // Exactly 340, and never sharing the map's spare width: a child asking to expand would
    // otherwise make the whole panel expand beside the map.
    auto* fixed = Gtk::make_managed<tk::Surface>(panel);
    fixed->setFixedWidth(340);
    fixed->set_hexpand(false);
    auto* row = tk::row(0);
    row->pack_start(*fixed, false, false);
    row->pack_start(*stack_, true, true);
    // On the (dark map's) palette background, set once the palette is known.
    ground_ = Gtk::make_managed<tk::Surface>(row);
    content = ground_;
  }
  // With no menu to ask, the map starts dark.
  const bool darkOn = parts_.menu ? parts_.menu->darkMap() : true;
  dark_ = Gtk::make_managed<DarkMap>(*Gtk::make_managed<RefreshScreenTheme>(*content), darkOn);
  pack_start(*dark_, true, true);
  // The map's own theme moves with the dark map setting as well as with the look above.
  if (auto* t = RefreshTheme::scopeOf(*stack_)) darkSub_ = t->changed.listen([this] {
    // The elements hold copies of the palette they were made with, so restyle() has to drop them
    // before update() places new ones.
    restyle();
    update();
  });
  if (parts_.menu) menuSub_ = parts_.menu->listen([this] {
    dark_->setOn(parts_.menu->darkMap());
    update();
  });
  if (parts_.places) placesSub_ = parts_.places->listen([this] { update(); });
  toastSub_ = state_->toastGone.listen([this] { update(); });
  // The three guards start switched off; syncBack() turns them on and off as the state changes.
  layersBack_ = std::make_unique<ShellBackGuard>(*stack_, false, 20, [this] { closeLayers(); });
  listBack_ = std::make_unique<ShellBackGuard>(*stack_, false, 10, [this] { closeList(); });
  statusBack_ = std::make_unique<ShellBackGuard>(*stack_, false, 10, [this] {
    state_->statusExpanded = false;
    update();
  });
  // Every "open the layers" of the controls on this map opens the layout's own panel.
  if (parts_.layersHost) parts_.layersHost(*this, [this](std::optional<std::string> key) { openLayers(std::move(key)); });
  if (parts_.arrangement.listen) arrangeSub_ = parts_.arrangement.listen([this] { update(); });
  hierarchy_ = signal_hierarchy_changed().connect([this](Gtk::Widget*) { watchChase(); });
  watchChase();
  // Takes in a warning that was there before this layout, so the first placement already has the
  // status sheet open for it.
  noteWarning();
}

// Disconnected before the members go: a hierarchy change sent while the base classes are torn down
// would otherwise run watchChase() on a dead layout.
RefreshMapLayout::~RefreshMapLayout() { hierarchy_.disconnect(); }

// The hv:: is needed, as the bare name would find this method itself.
ListHeights RefreshMapLayout::listHeights() const { return hv::listHeights(H_); }

void RefreshMapLayout::openList() {
  state_->list.set(ListSheet::half);
  update();
}

void RefreshMapLayout::closeList() {
  state_->list.set(ListSheet::closed);
  update();
}

// The list is closed as the panel opens, so the two are not up together. The focus becomes part of
// the panel's element key in common(), which is how another focus gives a fresh panel.
void RefreshMapLayout::openLayers(std::optional<std::string> focus) {
  state_->layersOpen = true;
  state_->layersFocus = std::move(focus);
  state_->list.set(ListSheet::closed);
  update();
}

void RefreshMapLayout::closeLayers() {
  state_->layersOpen = false;
  update();
}

// The running timer is cancelled first. Otherwise a second toast shown 1500 ms after the first
// would be cleared after 700 ms by the timer of the first.
void RefreshMapLayout::showToast(std::string text) {
  state_->toastTimer.cancel();
  state_->toast = std::move(text);
  // Kept with the state, which a crossing of the breakpoint hands to the next layout.
  RefreshMapState* state = state_.get();
  // Captures the state and not the layout, so a toast still ends if the layout is replaced within
  // the 2.2 seconds. Whichever layout listens to toastGone by then updates itself.
  state_->toastTimer = clock_.after(std::chrono::milliseconds(2200), [state] {
    state->toast.reset();
    state->toastGone.notify();
  });
  update();
}

// Opens the status sheet once for a new warning. With warning 7 noted, further syncs with 7 return
// early, so a sheet the user has collapsed stays collapsed. When the warning ends the empty key is
// noted without touching the sheet, and a later warning opens it again, even one with the same id.
void RefreshMapLayout::noteWarning() {
  if (!parts_.places) return;
  const auto warned = parts_.places->warned();
  std::optional<std::int64_t> key;
  if (warned && warned->warning) key = warned->warning->id;
  if (key == state_->lastWarningId) return;
  state_->lastWarningId = key;
  if (key) state_->statusExpanded = true;
}

// Picks the point the console treats as near: the warned place, else the first place in the list,
// else none.
void RefreshMapLayout::noteNear() {
  if (!parts_.places) return;
  std::optional<GeoPoint> point;
  const auto warned = parts_.places->warned();
  if (warned && warned->warning) {
    point = GeoPoint{warned->place.point.latitude, warned->place.point.longitude};
  } else {
    const auto all = parts_.places->places();
    if (!all.empty()) point = GeoPoint{all.front().place.point.latitude, all.front().place.point.longitude};
  }
  // The equality test ends the cycle in which setting the point notifies the console and leads
  // back here. While one idle is pending no second is queued; a newer point is compared again at a
  // later sync.
  if (point == console_.nearYou() || nearPending_) return;
  // After the frame: the console notifies, and this layout must not update inside its update.
  nearPending_ = tk::idle([this, point] {
    RefreshMapLayout* self = this;
    self->nearPending_.reset();
    self->console_.setNearYou(point);
  });
}

// Follows the chase scope above the stack, which can differ after the layout is moved in the tree.
// The same scope keeps its subscription, and no scope drops the old one.
void RefreshMapLayout::watchChase() {
  auto* scope = HvChaseScope::maybeOf(*stack_);
  if (scope == chaseScope_) return;
  chaseScope_ = scope;
  // Compared with what the last placement showed, so a notification that leaves the chip as it is
  // costs no update.
  chaseSub_ = scope ? scope->changed.listen([this] {
    // After the loop turn: chase mode may tell its listeners from inside a tap on this map.
    if (chaseActiveAt(*stack_) != chasePlaced_ && !chasePending_) chasePending_ = tk::idle([this] {
      RefreshMapLayout* self = this;
      self->chasePending_.reset();
      self->update();
    });
  })
                    : tk::Subscription{};
}

// For the phone's closed status sheet the base is 79, the reserve 125 and the gap 22, so the
// button's bottom is 226. A sheet measured at 160 raises it to 261.
tk::Position RefreshMapLayout::reportAt() const {
  // The height reserved for the sheet, or the sheet's own when its card needs more.
  const double bottom = reportBase_ + std::max(reportReserved_, statusShown_) + reportGap_;
  // A short window and a tall warning card can leave too little room under the locate button:
  // the report button then stands beside it rather than over it.
  double right = 12;
  const Gtk::Widget* report = stack_->childFor("report");
  // GTK gives a widget without an allocation a height of 1, so up to 1 means unknown. With the
  // locate button ending at 176, a bottom of 226 and a button 56 high, a map of 480 leaves 198 and
  // the button stays at 12. A map of 450 leaves 168, less than the 184 needed, and it moves to 68.
  if (report && report->get_allocated_height() > 1 && H_ - bottom - report->get_allocated_height() < locateBottom_ + 8)
    right += 48 + 8;
  return {.right = right, .bottom = bottom};
}

// The status sheet passes its new height; the report button passes 0, which leaves the known sheet
// height alone and just asks for a new position.
void RefreshMapLayout::placeReportLater(double sheetHeight) {
  if (sheetHeight > 1) statusShown_ = sheetHeight;
  // Several allocations in one pass share a single idle, which reads the latest heights when it
  // runs.
  if (statusPending_) return;
  // After the layout that gave the sheet (it grows with its card, and animates there) or the
  // button its height.
  statusPending_ = tk::idle([this] {
    // Copied out of the capture first, so the rest does not depend on the lambda once its source
    // is reset.
    RefreshMapLayout* self = this;
    self->statusPending_.reset();
    // The button may have been taken away between the allocation and this idle.
    if (!self->stack_->childFor("report")) return;
    const tk::Position at = self->reportAt();
    // An unchanged position must stop here: a reposition can bring another allocation, which calls
    // back into placeReportLater().
    if (at.right == self->reportShownAt_.right && at.bottom == self->reportShownAt_.bottom) return;
    self->reportShownAt_ = at;
    self->stack_->reposition("report", at);
  });
}

// Recolours the ground, makes the panel's head again and empties the stack. It does not fill the
// stack itself, so a caller outside the normal update has to call update() after it.
void RefreshMapLayout::restyle() {
  const RefreshPalette& p = RefreshTheme::of(*stack_);
  if (ground_) ground_->setLook({.fill = p.surface}, false);
  if (panelHead_) {
    for (auto* c : panelHead_->get_children()) panelHead_->remove(*c), delete c;
    auto* head = tk::column(6);
    head->set_margin_start(20), head->set_margin_top(20), head->set_margin_end(12), head->set_margin_bottom(8);
    auto* title = Gtk::make_managed<tk::Text>("Weather Map", refreshSerif(26, 500, 1.15, p.onSurface));
    tk::setSemantics(*title, {.label = "Weather Map", .role = tk::Role::heading});
    head->pack_start(*title, false, false);
    panelCount_ = Gtk::make_managed<NationalCount>(p);
    head->pack_start(*panelCount_, false, false);
    panelHead_->pack_start(*head, false, false);
    panelHead_->show_all();
  }
  // Everything that took colours when it was made goes; the next update makes it again.
  stack_->sync({});
  // These pointed into elements the empty sync has just dropped. The update hooks test them for
  // null, so a stale value would have them write to widgets that are gone.
  pill_ = nullptr;
  transport_ = nullptr;
  sheetCount_ = nullptr;
}

// Gives the back action one target per state. The list and status guards apply to the phone form
// alone, and the status guard gives way while the list is up, so that back closes the list first.
void RefreshMapLayout::syncBack() {
  // An expanded flag without a warning has no open sheet behind it and must not take the back
  // action.
  const bool warned = parts_.places && parts_.places->warned() && parts_.places->warned()->warning;
  layersBack_->update(state_->layersOpen, 20, [this] { closeLayers(); });
  listBack_->update(!wide_ && state_->list.state() != ListSheet::closed, 10, [this] { closeList(); });
  statusBack_->update(!wide_ && state_->statusExpanded && warned && state_->list.state() == ListSheet::closed, 10, [this] {
    state_->statusExpanded = false;
    update();
  });
}

void RefreshMapLayout::bindArranger() {
  const MapArrangement& a = parts_.arrangement;
  // The phone's band runs below the top inset and the search row; the wide one along the top of
  // the map column.
  if (a.bindArea) a.bindArea(stack_, wide_ ? 96 : 76, false);
  // Bound again at each sync, which lets the newest layout take the hooks over from the one it
  // replaces.
  if (a.bindLayout) {
    // A layout replaced at a breakpoint may outlive the binding of its successor for a moment:
    // its hooks then do nothing.
    std::weak_ptr<bool> alive = alive_;
    a.bindLayout(
        [this, alive](const std::string& text) {
          if (alive.lock()) showToast(text);
        },
        [this, alive] {
          if (alive.lock()) closeLayers();
        });
  }
}

// An alert without an end leaves untilText empty, so the shared text is made without a clock time.
void RefreshMapLayout::tellFamily(const MapPlaceStatus& status, const HvAlert& alert) {
  const std::optional<tk::TimePoint> until = alert.end();
  std::optional<std::string> untilText;
  if (until) untilText = alertsClockPlain(*until, AlertClock{HvTimeZone::local(), HvSettings::displayClock24});
  showShareDialog(*this, warningShare(alert.event, status.name(), untilText, protectiveAction(alert),
                                      alertPageUrl(alert.id)));
}

// The order matters: noteWarning() may expand the status sheet, which both syncBack() and
// phoneElements() read afterwards.
void RefreshMapLayout::sync() {
  bindArranger();
  noteWarning();
  noteNear();
  syncBack();
  const RefreshPalette& p = RefreshTheme::of(*stack_);
  // panelCount_ exists in the wide form alone, and only after restyle() has built the head.
  if (panelCount_) panelCount_->set(console_.nationalCount(), !console_.alertsStale());
  stack_->sync(wide_ ? wideElements(p) : phoneElements(p));
}

Placed RefreshMapLayout::menuBar(const RefreshPalette& p, double height) {
  // The bar's strip; the bar itself is its slot's.
  MapSlotArgs a = slotArgs();
  a.openLayers = [this] { openLayers(); };
  // Copied into the lambda like the palette and the arguments, since the stack runs it after this
  // function has returned.
  const auto factory = parts_.slots.menuBar;
  return {"menu-bar", {.left = 0.0, .right = 0.0, .bottom = 0.0, .height = height}, [p, a, factory] {
            auto* strip = Gtk::make_managed<tk::Surface>(fillSlot(factory, a));
            strip->setLook({.fill = MapChrome::of(p).nav}, false);
            tk::setKey(*strip, "refresh-map/menu-bar");
            return strip;
          }};
}

// parts_.loop is dereferenced here without a test; both callers come through a transportShown that
// has checked it.
Placed RefreshMapLayout::transport(const RefreshPalette& p, tk::Position at) {
  return {"transport", at,
          [this, p] {
            transport_ = Gtk::make_managed<ShellTransport>(p, *parts_.loop, std::nullopt, HvTimeZone::local(),
                                                           camera_.widget());
            tk::setKey(*transport_, "refresh-map/transport");
            transport_->update();
            return transport_;
          },
          [this](Gtk::Widget&) {
            // Refreshes the widget that is already there, so playback changes do not rebuild the
            // transport.
            if (transport_) transport_->update();
          }};
}

// Adds what both forms share. barBottom is the height of the menu bar, above which the toast
// floats: 79 + 18 puts it 97 from the bottom.
void RefreshMapLayout::common(std::vector<Placed>& out, const RefreshPalette& p, double barBottom,
                              tk::Position layersAt, tk::Insets pickerRoom) {
  addPicker(out, pickerRoom);
  if (state_->layersOpen) {
    // While a row of the panel is dragged toward the bar, the scrim clears and the panel hides
    // (not removed: the dragged row's gesture lives in it) and neither takes the pointer.
    const bool rowDrag = parts_.arrangement.currentDrag() == MapMenuDrag::fromLayers;
    const int fadeMs = wide_ ? 0 : 120;
    out.push_back({"layers-scrim", tk::Position::fill(),
                   [this, p, rowDrag] {
                     // The wide form keeps a faint scrim at 0.2 so that the map stays readable
                     // beside the panel; the phone uses the palette's full scrim.
                     auto* scrim = Gtk::make_managed<LayersScrim>(wide_ ? p.scrim.withOpacity(0.2) : p.scrim,
                                                                  [this] { closeLayers(); });
                     // Fade time 0: a scrim made while a drag is on starts out cleared, as there
                     // is nothing visible to fade from.
                     scrim->setCleared(rowDrag, 0);
                     return scrim;
                   },
                   [rowDrag, fadeMs](Gtk::Widget& w) { static_cast<LayersScrim&>(w).setCleared(rowDrag, fadeMs); }});
    MapSlotArgs a = slotArgs();
    a.close = [this] { closeLayers(); };
    a.layersFocus = state_->layersFocus;
    // Asked for at another pane, the panel opens afresh there.
    out.push_back({"layers/" + state_->layersFocus.value_or(""), layersAt,
                   [p, a, f = parts_.slots.layersPanel] {
                     return sheetFrame(p, fillSlot(f, a), tk::Corners::all(28), "refresh-map/layers");
                   },
                   [rowDrag](Gtk::Widget& w) { w.set_opacity(rowDrag ? 0.0 : 1.0); }});
  }
  const MapArrangement& arr = parts_.arrangement;
  if (arr.dragOverlay) {
    // Always there and shown by the arranger only while a drag lasts (made during a drag, it would
    // be shown before it is realized); it never takes the pointer.
    out.push_back({"menu-drag", tk::Position::fill(), [f = arr.dragOverlay] { return f(); }, nullptr, true});
  }
  // Held back while the menu is being arranged, but its timer runs on, so a toast can end without
  // having been seen.
  if (state_->toast && !arr.isArranging()) {
    const std::string text = *state_->toast;
    // The text is part of the key, so a different message makes a new widget while the same one
    // keeps its place.
    out.push_back({"toast/" + text, {.left = 16.0, .right = 16.0, .bottom = barBottom + 18}, [p, text] {
                     auto* t = shellToast(p, text);
                     t->set_halign(Gtk::ALIGN_CENTER);
                     tk::setKey(*t, "refresh-map/toast");
                     return t;
                   }});
  }
}

// Callers test arr.editStrip first; calling an empty std::function throws.
Placed RefreshMapLayout::editStrip(const RefreshPalette& p, tk::Position at) {
  return {"menu-edit", at, [this, p, f = parts_.arrangement.editStrip] { return f(p, camera_.widget()); }};
}

// Lists the elements of the wide map column. The list panel is not among them: it was packed
// beside the stack in the constructor.
std::vector<Placed> RefreshMapLayout::wideElements(const RefreshPalette& p) {
  std::vector<Placed> out;
  const double W = W_;
  const MapArrangement& arr = parts_.arrangement;
  const bool editing = arr.isArranging();
  const MapMenuDrag drag = arr.currentDrag();
  const bool transportShown =
      parts_.loop && parts_.loop->transportShown() && !editing && drag == MapMenuDrag::none;
  // transportShown comes first because it proves that parts_.loop is not null.
  const bool replay = transportShown && parts_.loop->replayNote().has_value();
  // The height the transport takes up, which lifts the cards and the opening view above it.
  const double d = wideTransportHeight(transportShown, replay);
  giveMap({.openingInsets = {48, 80, 48, d + kBar + 24}, .fitInsets = {60, 60, 436, 60}, .hoverEnabled = !hvTouch()},
          p.brightness);
  // Remembered for watchChase(), which updates when the live state no longer matches it.
  const bool chase = chasePlaced_ = chaseActiveAt(*stack_);
  // The key changes with chase mode because the update hook refreshes the pill alone; a new key is
  // what adds or removes the chip.
  out.push_back({chase ? "pill-row/chase" : "pill-row", {.left = 20.0, .top = 20.0},
                 [this, p, chase] {
                   auto* r = tk::row(12);
                   pill_ = Gtk::make_managed<MapAlertPill>(console_, nullptr, 360);
                   pill_->update(p);
                   r->pack_start(*pill_, false, false);
                   if (chase) r->pack_start(*mapChaseChip(p, [this] { openChaseSheet(); }), false, false);
                   return r;
                 },
                 [this, p](Gtk::Widget&) {
                   if (pill_) pill_->update(p);
                 }});
  out.push_back({"zoom", {.top = 20.0, .right = 20.0}, [this, p] { return shellZoomButtons(p, camera_); }});
  MapSlotArgs base = slotArgs();
  for (auto& c : selectionCards(console_, parts_.slots, base,
                                {.left = 20, .top = 96, .right = 20, .bottom = d + kBar + 12, .width = 340.0}))
    out.push_back(std::move(c));
  if (transportShown) {
    const auto box = centreBox(W);
    // Sits at 79 + 12 = 91 from the bottom, in the same centred box as the edit strip below. The
    // two cannot meet: this one needs editing to be off, the strip needs it on.
    out.push_back(transport(p, {.left = box.left, .bottom = kBar + 12, .width = box.width}));
  }
  out.push_back(menuBar(p, kBar));
  // The strip steps aside while a row is dragged over from the layers panel.
  if (editing && drag != MapMenuDrag::fromLayers && arr.editStrip) {
    const auto box = centreBox(W);
    out.push_back(editStrip(p, {.left = box.left, .bottom = kBar + 12, .width = box.width}));
  }
  addAlertDetail(out, {.top = 20.0, .right = 20.0, .bottom = 20.0, .width = 380.0}, [p](Gtk::Widget* content) {
    return sheetFrame(p, content, tk::Corners::all(28), "refresh-map/cap-sheet", p.card);
  }, false);
  common(out, p, kBar, {.top = 20.0, .right = 20.0, .bottom = kBar + 12, .width = 420.0});
  return out;
}

// The height goes into the position and not into the content, and the key is fixed, so opening,
// dragging and closing move one and the same sheet.
Placed RefreshMapLayout::listSheet(const RefreshPalette& p, double height) {
  const double full = listHeights().full;
  return {"list-sheet", {.left = 0.0, .right = 0.0, .bottom = 0.0, .height = height}, [this, p, full] {
            auto* col = tk::column(0);
            auto* headCol = tk::column(8);
            auto* grab = refreshGrabHandle(p);
            grab->set_halign(Gtk::ALIGN_CENTER);
            headCol->pack_start(*grab, false, false);
            auto* titleRow = tk::row(8);
            auto* texts = tk::column(4);
            auto* title = Gtk::make_managed<tk::Text>("Alerts and storm cells", refreshSerif(24, 500, 1.2, p.onSurface));
            tk::setSemantics(*title, {.label = "Alerts and storm cells", .role = tk::Role::heading});
            texts->pack_start(*title, false, false);
            sheetCount_ = Gtk::make_managed<NationalCount>(p);
            // A new count is filled at once; the hook at the end keeps it current while the sheet
            // stays.
            sheetCount_->set(console_.nationalCount(), !console_.alertsStale());
            texts->pack_start(*sheetCount_, false, false);
            titleRow->pack_start(*texts, true, true);
            titleRow->pack_start(*refreshIconButton(p, {.icon = kCloseIcon, .tooltip = "Close the alert list",
                                                        .onPressed = [this] { closeList(); },
                                                        .diameter = 48, .iconSize = 20,
                                                        .key = "refresh-map/list-close"}),
                                 false, false);
            headCol->pack_start(*titleRow, false, false);
            headCol->set_margin_start(20), headCol->set_margin_end(12), headCol->set_margin_top(8);
            auto* head = Gtk::make_managed<SheetHead>(
                *headCol, SheetHead::Actions{
                              .tap = [this] {
                                state_->list.tap();
                                update();
                              },
                              .dragStart = [this] { state_->list.dragStart(listHeights()); },
                              .dragUpdate = [this](double dy) {
                                state_->list.dragUpdate(dy, listHeights());
                                update();
                              },
                              .dragEnd = [this] {
                                state_->list.dragEnd(listHeights());
                                update();
                              }});
            tk::setKey(*head, "refresh-map/list-head");
            col->pack_start(*head, false, false);
            MapSlotArgs a = slotArgs();
            a.raise = [this] {
              state_->list.set(ListSheet::full);
              update();
            };
            // Both kinds of pick close the list here, so that the map is free to show what was
            // picked.
            a.stormPicked = a.placePicked = [this] { closeList(); };
            if (auto* list = fillSlot(parts_.slots.consoleList, a)) col->pack_start(*list, true, true);
            // Laid out at the full height, anchored at its top: moving the sheet uncovers more
            // or less of the same list.
            auto* holder = Gtk::make_managed<Gtk::Layout>();
            col->set_size_request(int(W_), int(full));
            holder->put(*col, 0, 0);
            auto* frame = sheetFrame(p, holder, tk::Corners{28, 28, 0, 0}, "refresh-map/list-sheet");
            return frame;
          },
          [this](Gtk::Widget&) {
            if (sheetCount_) sheetCount_->set(console_.nationalCount(), !console_.alertsStale());
          }};
}

// Works out what covers the bottom of the map first, then places the elements clear of it.
// Portrait has the search row, place chips and status sheet; landscape has the menu button with
// the alert pill, the zoom buttons and, when the loop shows it, the transport.
std::vector<Placed> RefreshMapLayout::phoneElements(const RefreshPalette& p) {
  std::vector<Placed> out;
  const double W = W_, H = H_;
  const double T = 0, B = 0;
  const bool portrait = H > W;
  const bool right = drawerAtRight(parts_.menu);
  const auto warned = parts_.places ? parts_.places->warned() : std::nullopt;
  const bool statusOpen = portrait && state_->statusExpanded && warned && warned->warning;
  // An open sheet takes the height reckoned for its warning at this width; a closed one, or one
  // without a reckoner, reserves 125.
  const double s = statusOpen && parts_.statusHeight ? parts_.statusHeight(*warned->warning, W) : 125;
  // A drag counts as not closed even before the sheet has settled, so the transport stays out of
  // its way.
  const bool listClosed = state_->list.state() == ListSheet::closed && !state_->list.dragging();
  const MapArrangement& arr = parts_.arrangement;
  const bool editing = arr.isArranging();
  const MapMenuDrag drag = arr.currentDrag();
  const bool transportShown = !portrait && parts_.loop && parts_.loop->transportShown() && listClosed && !editing &&
                              drag == MapMenuDrag::none;
  // The replay note adds 28 to the bar's 48, giving 76.
  const double transportH = transportShown ? 48 + (parts_.loop->replayNote() ? 28 : 0) : 0;
  const double F = kBar + B, G = F + s;
  // In portrait with the sheet closed this is 79 + 125 = 204. In landscape it is 79 for the bar
  // alone, or 79 + 76 + 12 = 167 with a transport and its replay note.
  const double baseCover = portrait ? G : F + (transportShown ? transportH + 12 : 0);
  const bool detailOpen = console_.detailOpen() && console_.selectedAlert();
  const double o = refreshDetailHeight(H, T);
  const double listH = listMotion_.to(*stack_, state_->list.height(listHeights()), state_->list.dragging());
  // The covering height in order of precedence: the alert's sheet with 16 to spare, then the list
  // while it has any height, else the base. The cards and the picker are placed above it.
  const double A = detailOpen ? o + 16 : listH > 0 ? listH : baseCover;
  // Under the search row, the place chips and the locate button.
  const double D = portrait ? T + 188 : T + 80;
  const bool chase = chasePlaced_ = chaseActiveAt(*stack_);
  MapSlotArgs base = slotArgs();
  // In portrait the map labels the top warning of every place.
  std::set<std::int64_t> labels;
  if (portrait && parts_.places) {
    for (const auto& place : parts_.places->places()) {
      // A set, so one warning that covers several places is labelled once.
      if (place.warning) labels.insert(place.warning->id);
    }
  }
  const double L = 0, R = 0;
  // The opening view clears the base cover; a fit clears the alert's sheet, open or not, with 28
  // to spare.
  giveMap({.openingInsets = {L + 24, D, R + 24, baseCover + 24},
           .fitInsets = {L + 24, D, R + 24, o + 28},
           .hoverEnabled = false,
           .labelAlertIds = std::move(labels)},
          p.brightness);

  if (portrait) {
    // Skips a slot that has no factory. The factory and its arguments are copied, as the lambda
    // outlives this call.
    auto slot = [&](const char* key, const MapSlots::Factory& f, tk::Position at, MapSlotArgs a) {
      if (f) out.push_back({key, at, [f, a] { return f(a); }});
    };
    MapSlotArgs search = base;
    // In the search row this hook opens the navigation drawer. It is set on a copy, so the other
    // slots keep the base arguments.
    search.openList = openDrawer_;
    slot("search-row", parts_.slots.searchRow, {.left = 12.0, .top = T + 12, .right = 12.0}, search);
    slot("place-chips", parts_.slots.placeChips, {.left = 0.0, .top = T + 66, .right = 0.0}, base);
    slot("locate", parts_.slots.locateButton, {.top = T + 128, .right = 12.0}, base);
    // The lower edge of a 48 px button placed at 128, so 176; reportAt() keeps the report button
    // clear of it.
    locateBottom_ = T + 128 + 48;
  } else {
    // The side is in the key because the hook cannot reorder the row: when the drawer changes
    // sides the row is built again.
    out.push_back({right ? "top-row/right" : "top-row/left", {.left = 16.0, .top = T + 12, .right = 16.0},
                   [this, p, right] {
                     auto* r = tk::row(10);
                     auto* fab = shellFab(p, [this] {
                       if (openDrawer_) openDrawer_();
                     });
                     tk::setSemantics(*fab, {.key = "refresh-map/menu", .label = "Open navigation menu",
                                             .role = tk::Role::button});
                     // In landscape this pill is the way to the list, so it gets a tap handler;
                     // the wide form passes none, as its list is already beside the map.
                     pill_ = Gtk::make_managed<MapAlertPill>(console_, [this] { openList(); }, std::nullopt);
                     pill_->update(p);
                     if (right) {
                       r->pack_start(*pill_, true, true);
                       r->pack_start(*fab, false, false);
                     } else {
                       r->pack_start(*fab, false, false);
                       r->pack_start(*pill_, true, true);
                     }
                     return r;
                   },
                   [this, p](Gtk::Widget&) {
                     if (pill_) pill_->update(p);
                   }});
  }
  if (chase) {
    tk::Position at = portrait ? tk::Position{.left = 12.0, .top = T + 128} : tk::Position{.top = D};
    // In landscape the chip goes to the drawer's side, and the zoom buttons below take the
    // opposite one.
    if (!portrait) (right ? at.right : at.left) = right ? 16.0 : 12.0;
    out.push_back({"chase-chip", at, [this, p] { return mapChaseChip(p, [this] { openChaseSheet(); }); }});
  }
  if (!portrait) {
    // Landscape starts at 80, and the chip moves the buttons down to 132.
    tk::Position at{.top = D + (chase ? 52 : 0)};
    (right ? at.left : at.right) = 16.0;
    out.push_back({"zoom", at, [this, p] { return shellZoomButtons(p, camera_); }});
  }
  auto cards = selectionCards(console_, parts_.slots, base, {.left = 12, .top = T + 12, .right = 12, .bottom = A + 12});
  // The cards stand on the status sheet where the report button would: it gives way to an open
  // card (the menu bar keeps its own way to a report).
  const bool cardOpen = !cards.empty();
  // Moving the cards out leaves the vector's size as it was, but cardOpen is taken first so that
  // it does not hang on that.
  for (auto& c : cards) out.push_back(std::move(c));
  if (transportShown) out.push_back(transport(p, {.left = 16.0, .right = 16.0, .bottom = F + 12}));
  // Set before reportAt() is called just below, and kept for the idles that place the button again
  // later.
  reportBase_ = F, reportGap_ = statusOpen ? 14 : 22, reportReserved_ = s;
  // The button shows over the bare map alone: an alert's sheet, a list of any height or an open
  // card hides it.
  if (portrait && parts_.slots.reportButton && !detailOpen && listH == 0 && !cardOpen) {
    // Noted as shown, so the idle after the first allocation does nothing if the position still
    // holds.
    reportShownAt_ = reportAt();
    out.push_back({"report", reportShownAt_, [this, f = parts_.slots.reportButton, base] {
                     Gtk::Widget* report = f(base);
                     if (report)
                       report->signal_size_allocate().connect([this, alive = std::weak_ptr(alive_)](Gtk::Allocation&) {
                         // The button's own height decides whether it fits under the locate
                         // button, and it is known only after this allocation.
                         if (alive.lock()) placeReportLater(0);
                       });
                     return report;
                   }});
  }
  if (portrait && parts_.slots.statusSheet) {
    MapSlotArgs a = base;
    // The sheet may hear the console once more while the screen is being dropped: what it calls
    // back holds the state, not this layout.
    std::weak_ptr<bool> alive = alive_;
    a.openList = [this, alive] {
      if (alive.lock()) openList();
    };
    // Holds the state by shared pointer, so the question can still be answered after this layout
    // has gone.
    a.statusExpanded = [state = state_] { return state->statusExpanded; };
    a.expandStatus = [this, alive] {
      if (!alive.lock()) return;
      state_->statusExpanded = true;
      update();
    };
    a.collapseStatus = [this, alive] {
      if (!alive.lock()) return;
      state_->statusExpanded = false;
      update();
    };
    a.tellFamily = [this, alive](const MapPlaceStatus& status, const HvAlert& alert) {
      if (alive.lock()) tellFamily(status, alert);
    };
    // One sheet open or not: it changes its own height (animated) when told.
    out.push_back({"status", {.left = 0.0, .right = 0.0, .bottom = F},
                   [this, f = parts_.slots.statusSheet, a] {
                     Gtk::Widget* sheet = f(a);
                     if (sheet)
                       sheet->signal_size_allocate().connect([this, alive = std::weak_ptr(alive_)](Gtk::Allocation& al) {
                         // The sheet reports its real height here, which may exceed the reserve or
                         // change step by step while it animates.
                         if (alive.lock()) placeReportLater(al.get_height());
                       });
                     return sheet;
                   },
                   [](Gtk::Widget& w) {
                     // Keeps the sheet and tells it to read statusExpanded again; rebuilding it
                     // would lose the animation. A factory's widget of another type is left alone.
                     if (auto* s = dynamic_cast<MapSlotWidget*>(&w)) s->layoutChanged();
                   }});
  }
  out.push_back(menuBar(p, F));
  if (editing && drag != MapMenuDrag::fromLayers && arr.editStrip)
    out.push_back(editStrip(p, {.left = 16.0, .right = 16.0, .bottom = F + 12}));
  // Placed while it has any height, so a sheet on its way down stays until it has closed.
  if (listH > 0) out.push_back(listSheet(p, listH));
  addAlertDetail(out, {.left = 0.0, .right = 0.0, .bottom = 0.0, .height = o}, [p](Gtk::Widget* content) {
    return sheetFrame(p, content, tk::Corners{28, 28, 0, 0}, "refresh-map/cap-sheet", p.card);
  }, true);
  // The picker keeps below the search row, chips and locate button, and above what covers the
  // bottom (the sheets, the status sheet and the bar).
  common(out, p, F, {.left = 10.0, .top = T + 52, .right = 10.0, .bottom = B + 16}, {.top = D, .bottom = A});
  return out;
}

}  // namespace hv
