#pragma once
// What the map layouts place but do not build themselves: one factory per slot, filled by the
// pieces that own them (the console list, the cards, the menu bar, the status sheet, the search
// row, the layer panes). An empty factory leaves its place empty; the layout around it stands.
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>

#include "app/state/radar/live_map_places.h"
#include "app/state/radar/radar_console.h"
#include "toolkit/kit/widgets.h"

namespace tk::map {
class MapView;
}

namespace hv {

class FollowState;

// Feedback a touch device gives by feel. The desktop has none: the sink only counts, so the
// places that ask for it can be checked.
struct MapHaptics {
  int selectionClicks = 0, mediumImpacts = 0;
  void selectionClick() { ++selectionClicks; }
  void mediumImpact() { ++mediumImpacts; }
};

struct MapSlotArgs {
  RadarConsole& console;
  tk::map::MapView& camera;
  FollowState* follow = nullptr;
  bool compact = false;                // the narrow forms
  std::optional<double> width;         // cards: the fixed width, else the space given
  std::function<void()> close;         // what closing the piece does (cards, panels)
  std::function<void()> raise;         // list heads: the search field took the focus
  std::function<void()> stormPicked;   // list: a storm cell was picked (and flown to)
  std::function<void()> placePicked;   // list head: a place was picked from the search
  std::function<void()> openLayers;    // bars: the all-layers action
  std::optional<std::string> layersFocus;  // layers panel: the pane to open at (none: the list)
  std::function<void()> openList;      // status sheet: the alert list
  // Status sheet: the layout's expanded flag, its changes, and sharing the warned place's warning.
  std::function<bool()> statusExpanded;
  std::function<void()> expandStatus, collapseStatus;
  std::function<void(const MapPlaceStatus&, const HvAlert&)> tellFamily;
  MapHaptics* haptics = nullptr;
  // Picker and storm popup: the chrome over the map's edges they keep clear of, as the layout
  // last placed it (none: the whole map).
  std::function<tk::Insets()> room;
};

struct MapSlots {
  using Factory = std::function<Gtk::Widget*(const MapSlotArgs&)>;
  // The console list: head, source row and list as one column (alerts and storm cells).
  Factory consoleList;
  // The open alert's detail, panel or sheet form by `compact`.
  Factory alertDetail;
  // Selection cards, in drawing order.
  Factory stormPopup, spotterReportCard, lsrCard, coupletCard, spotterPositionCard, stationCard;
  // The pick-one list over the map while the console's picker is open.
  Factory mapPicker;
  // The refreshed menu bar inside its strip, and the panel of every layer.
  Factory menuBar, layersPanel;
  // Refreshed phone: the status sheet, the search row, the place chips, locate and report buttons.
  Factory statusSheet, searchRow, placeChips, locateButton, reportButton;
  // Classic: the layer bar under the map, the chase and count controls, the account button.
  Factory layerBar, chaseButton, countChip, accountButton;
  // The chase mode settings, opened from the chase chip.
  std::function<void(Gtk::Widget& anchor)> openChaseSheet;
};

// A slot's widget that also reads state its layout keeps (not the console's): the layout tells it
// after each of its own updates, and it brings itself up to date if anything it shows changed.
class MapSlotWidget {
 public:
  virtual ~MapSlotWidget() = default;
  virtual void layoutChanged() = 0;
};

// A slot's widget that fills the map and keeps inside margins the layout moves on its updates
// (the storm popup: the phone's sheet rises and falls under it).
class MapRoomWidget {
 public:
  virtual ~MapRoomWidget() = default;
  virtual void keepWithin(tk::Insets room) = 0;
};

// A slot's widget, or none while its factory is empty.
inline Gtk::Widget* fillSlot(const MapSlots::Factory& f, const MapSlotArgs& a) { return f ? f(a) : nullptr; }

}  // namespace hv
