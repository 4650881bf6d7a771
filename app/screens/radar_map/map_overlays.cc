/*
 * Turns the console's current selections into placed cards and keeps the floating alert pill in
 * step with its ranked alerts. A card's close and back actions do not remove the widget; they tell
 * the console to show nothing of that kind, so a later call of selectionCards finds no selection
 * and lists no card. The pill reads the console afresh on each update and each tap, and compares a
 * text of what it shows with the last one to decide whether to rebuild its chip. The callbacks
 * hold plain pointers or references to the console, which must therefore outlive the cards and the
 * pill.
 */
#include "app/screens/radar_map/map_overlays.h"

#include <gtkmm/overlay.h>

#include "app/data/chase/chase_mode.h"
#include "app/models/alerts/list_clock.h"
#include "app/refresh/controls.h"
#include "app/screens/radar_map/map_layout_rules.h"
#include "app/widgets/alerts/alert_badges.h"
#include "app/widgets/shell_context.h"
#include "app/widgets/shell_icon.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/semantics.h"

namespace hv {

std::vector<Placed> selectionCards(RadarConsole& console, const MapSlots& slots, const MapSlotArgs& base,
                                   const CardPlacement& at) {
  std::vector<Placed> out;
  // With a width the card hangs from the bottom right corner at that width; without one the left
  // edge is pinned too, so it spans from left to right.
  auto corner = [&](std::optional<double> width) {
    tk::Position p{.right = at.right, .bottom = at.bottom};
    if (width) p.width = width;
    else p.left = at.left;
    return p;
  };
  auto card = [&](const MapSlots::Factory& f, std::string key, std::function<void()> close,
                  std::optional<double> width, tk::Position p) {
    if (!f) return;
    // Each card works on its own copy of the arguments, so its width and close action do not leak
    // into the next card or the caller's base.
    MapSlotArgs a = base;
    a.width = width;
    a.close = close;
    // The back action closes an open card before it leaves the map.
    out.push_back({.key = std::move(key), .at = p, .create = [f, a] { return f(a); }, .back = std::move(close)});
  };
  RadarConsole* c = &console;
  // The popup does not go through card(), so the empty factory has to be ruled out here.
  if (slots.stormPopup && console.storms().byId(console.selectedStormId())) {
    // The popup lies over the whole map, whose camera places the cell, and finds its own place
    // inside the room; the map under it takes the pointer wherever the card is not.
    const tk::Insets room = at.stormRoom.value_or(tk::Insets{at.left, at.top, at.right, at.bottom});
    MapSlotArgs a = base;
    // The popup fills the map and has no left and right edge to span between, so it needs a number
    // even when the layout fixes no width.
    a.width = at.width.value_or(300);
    a.close = [c] { c->showCell(std::nullopt); };
    a.room = [room] { return room; };
    // The key holds just the storm's id, so a moved room does not make a new popup. The room
    // inside the arguments stays as it was at creation; the second callback is what hands a later
    // room to the existing widget, and it passes over a widget that is not a MapRoomWidget.
    out.push_back({"card/storm/" + std::to_string(*console.selectedStormId()), tk::Position::fill(),
                   [f = slots.stormPopup, a] { return f(a); },
                   [room](Gtk::Widget& w) {
                     if (auto* popup = dynamic_cast<MapRoomWidget*>(&w)) popup->keepWithin(room);
                   },
                   true, true, a.close});
  }
  // A selected report must still be in the console's list; one that has dropped out gets no card,
  // though the selection itself is left alone.
  if (console.selectedReportRef() && console.spotterReports().byRef(console.selectedReportRef()))
    card(slots.spotterReportCard, "card/report/" + *console.selectedReportRef(),
         [c] { c->showReport(std::nullopt); }, at.width, corner(at.width));
  if (console.lsr().byId(console.selectedLsrId()))
    card(slots.lsrCard, "card/lsr/" + std::to_string(*console.selectedLsrId()), [c] { c->showLsr(std::nullopt); },
         at.width, corner(at.width));
  if (auto couplet = console.selectedCouplet()) {
    // The couplet's own width wins over the common one; with neither, the card spans.
    const auto w = at.coupletWidth ? at.coupletWidth : at.width;
    card(slots.coupletCard, "card/couplet/" + console.selectedCoupletKey().value_or(""),
         [c] { c->showCouplet(std::nullopt); }, w, corner(w));
  }
  // The spotter and the station come straight from the selection with no lookup in a list, so
  // their cards stay for as long as the selection does.
  if (const auto& s = console.selectedSpotter())
    card(slots.spotterPositionCard, "card/spotter/" + s->handle,
         [c] { c->showSpotterPosition(std::nullopt); }, at.width, corner(at.width));
  if (const auto& s = console.selectedStation())
    card(slots.stationCard, "card/station/" + s->stationId, [c] { c->showStation(std::nullopt); }, at.width,
         corner(at.width));
  return out;
}

// A failing feed changes the words only until the first load; afterwards the line depends on
// whether there is a list to open.
std::string alertPillSubtitle(bool loadedOnce, bool hasOpenList, bool failing) {
  if (!loadedOnce) return failing ? "Could not reach the alert feed" : "Checking the map";
  return hasOpenList ? "Tap to search places and storm cells" : "In view on the map";
}

// Builds just the empty overlay; the pill has no chip until the first update(), which brings the
// palette.
MapAlertPill::MapAlertPill(RadarConsole& console, std::function<void()> openList, std::optional<double> width)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), console_(console), openList_(std::move(openList)) {
  over_ = Gtk::make_managed<Gtk::Overlay>();
  pack_start(*over_, true, true);
  if (width) set_size_request(int(*width), -1);
  tk::setKey(*this, "refresh-map/alert-pill");
}

// Ranks are read at the moment of the tap, so it opens the present lead even if the chip was drawn
// from an older list. With neither a lead nor a list action it does nothing.
void MapAlertPill::tap() {
  const auto& list = console_.ranked();
  if (auto lead = leadOf(list)) console_.openAlert(list[*lead]);
  else if (openList_) openList_();
}

void MapAlertPill::update(const RefreshPalette& p) {
  const auto& list = console_.ranked();
  const auto lead = leadOf(list);
  const auto now = mapAlertNow();
  const std::string subtitle = alertPillSubtitle(console_.alertsLoaded(), bool(openList_), console_.alertsStale());
  const std::string title = alertPillTitle(console_.alertsLoaded(), console_.alertsStale());
  // What the chip shows: a new chip only when one of these moves.
  const std::string shown = std::to_string(lead ? list[*lead].id : -1) + "|" + std::to_string(list.size()) + "|" +
                            title + "|" + subtitle + "|" +
                            std::to_string(std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count()) +
                            "|" + std::to_string(p.primary.argb) + (lead ? list[*lead].event : "");
  // With no alerts after a load and no list action, the text begins "-1|0|No active alerts|In view
  // on the map|". The minute is in it so that times on the chip move on, and the primary colour so
  // that a palette change rebuilds it.
  if (shown == shown_ && chip_) return;
  shown_ = shown;
  // The chip's own tap may be what changed the list.
  if (chip_) over_->Gtk::Container::remove(*chip_), tk::disposeLater(chip_);
  if (zone_) over_->Gtk::Container::remove(*zone_), tk::disposeLater(zone_);
  // A new zone is made only for two or more alerts, so without this reset the pointer would go on
  // naming a discarded widget and hasListZone() would stay true. The chip needs no reset, as it is
  // replaced just below.
  zone_ = nullptr;
  auto* chip = alertsMapChip(p, {.alerts = list, .now = now, .onTap = [this] { tap(); }, .noAlertSubtitle = subtitle, .noAlertTitle = title});
  chip->setPressScale(0.96);
  chip_ = chip;
  ++made_;
  over_->add(*chip_);
  if (list.size() >= 2 && openList_) {
    auto* zone = Gtk::make_managed<tk::Surface>();
    zone->setOnTap(openList_);
    // The zone lies over the last 64 px of the chip, so a tap there opens the list and not the
    // lead alert. Its label gets the count beside the lead: 2 for three alerts.
    zone->set_halign(Gtk::ALIGN_END);
    zone->set_size_request(64, -1);
    tk::setSemantics(*zone, {.key = "refresh-map/alert-list", .label = alertListZoneLabel(int(list.size()) - 1),
                             .role = tk::Role::button});
    zone_ = zone;
    over_->add_overlay(*zone_);
  }
  // GTK 3 widgets start hidden, so the newly made chip and zone must be shown after every rebuild.
  show_all();
}

tk::Surface* mapChaseChip(const RefreshPalette& p, std::function<void()> open) {
  auto* r = tk::row(8);
  r->pack_start(*shellGlyph(ShellIcon::chase, 18, p.onPrimary, 2.0), false, false);
  r->pack_start(*Gtk::make_managed<tk::Text>("Chase mode on", refreshSans(14, 600, 1.2, p.onPrimary)), false, false);
  auto* chip = Gtk::make_managed<tk::Surface>(r);
  chip->setLook({.fill = p.primary, .corners = tk::Corners::stadium(), .shadows = p.buttonShadow()}, false);
  // There is no vertical padding; the height comes from the minimum of 44.
  chip->setPadding(tk::Insets::symmetric(16, 0));
  chip->setMinSize(0, 44);
  chip->setPressScale(0.96);
  chip->setOnTap(std::move(open));
  tk::setSemantics(*chip, {.key = "chase-mode-chip", .label = "Chase mode is on. Open chase mode settings",
                           .role = tk::Role::button});
  return chip;
}

bool chaseActiveAt(const Gtk::Widget& w) {
  auto* scope = HvChaseScope::maybeOf(w);
  return scope && scope->service.active();
}

}  // namespace hv
