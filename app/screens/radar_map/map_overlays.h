#pragma once
// The pieces the map layouts float over the map: the selection cards (one slot each, placed by
// the layout's rule), the refreshed alert pill and chase chip. Each changes in place when the
// console notifies; a card is made again only when its selection changes.
#include <gtkmm/box.h>

#include <optional>
#include <string>
#include <vector>

#include "app/screens/radar_map/keyed_stack.h"
#include "app/screens/radar_map/map_slots.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"

namespace hv {

class HvChaseMode;

// Where the layout stands its cards.
struct CardPlacement {
  double left = 0, top = 0, right = 0, bottom = 0;  // the storm popup's room, and the cards' corner
  std::optional<double> width;                      // fixed width at the right, else spanning
  std::optional<double> coupletWidth;               // the couplet's own width, when it differs
  std::optional<tk::Insets> stormRoom;              // the storm popup's room, when it differs
};

// The cards for the console's selections, in drawing order (storm popup, spotter report, storm
// report, couplet, spotter position, station). Keyed by kind and what is selected, so another
// selection gets a fresh card. A storm whose cell left the scan shows none.
std::vector<Placed> selectionCards(RadarConsole& console, const MapSlots& slots, const MapSlotArgs& base,
                                   const CardPlacement& at);

// The pill's second line when no alert is in view.
std::string alertPillSubtitle(bool loadedOnce, bool hasOpenList, bool failing = false);
// The pill's title without alerts: none are known while the feed has never answered.
inline std::string alertPillTitle(bool loadedOnce, bool failing) {
  return !loadedOnce && failing ? "Alerts unavailable" : "No active alerts";
}

// The refreshed alert pill: the lead alert in view, its tap opens it (or the list when none);
// with two or more alerts and a list action, a zone at its right end opens the list.
class MapAlertPill : public Gtk::Box {
 public:
  MapAlertPill(RadarConsole& console, std::function<void()> openList, std::optional<double> width);
  // Brings it up to date with the console; the chip is made again only when what it shows
  // changes (lead, count, subtitle or minute).
  void update(const RefreshPalette& p);
  bool hasListZone() const { return zone_ != nullptr; }
  int chipsMade() const { return made_; }

 private:
  void tap();
  RadarConsole& console_;
  std::function<void()> openList_;
  std::string shown_;
  Gtk::Widget* chip_ = nullptr;
  Gtk::Widget* zone_ = nullptr;
  Gtk::Overlay* over_ = nullptr;
  int made_ = 0;
};

// "Chase mode on", over the palette's primary colour; opens the chase settings.
tk::Surface* mapChaseChip(const RefreshPalette& p, std::function<void()> open);

// Whether chase mode is on where the widget stands (none without a chase scope).
bool chaseActiveAt(const Gtk::Widget& w);

}  // namespace hv
