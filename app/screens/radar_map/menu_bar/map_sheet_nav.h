#pragma once
// The strip along the bottom of the refreshed map: the menu bar, a divider and the fixed
// "All layers" tile that counts what is on but did not fit. `MapMenuStrip` keeps the bar's
// entries current by itself: the layouts place it once and never rebuild it.
#include <gtkmm/box.h>

#include <functional>
#include <optional>

#include "app/screens/radar_map/map_slots.h"
#include "app/screens/radar_map/menu_bar/map_menu_bar.h"
#include "app/screens/radar_map/menu_bar/menu_entries.h"
#include "toolkit/runtime/handles.h"

namespace hv {

// Spoken label of the "All layers" tile.
std::string allLayersLabel(int hiddenOn);

class MapSheetNav : public Gtk::Box {
 public:
  MapSheetNav(MapMenuBar& bar, std::function<void()> onLayers);
  void setHiddenOn(int hiddenOn);
  int hiddenOn() const { return hiddenOn_; }

 private:
  void build();
  std::function<void()> onLayers_;
  int hiddenOn_ = -1;
  Gtk::Box* slot_ = nullptr;
  tk::Subscription themeWatch_;
};

// What the menu strip reads besides the slot's arguments.
struct MenuBarInputs {
  HvMapMenu& menu;
  MenuArranger& arranger;
  tk::Clock& clock;
  const MenuLayerTable* layers = nullptr;
  // The report shortcut where filing is offered from this widget's place (none: not offered).
  std::function<std::optional<MenuReport>(const Gtk::Widget& context)> report;
  // Tells of changes to what the report shortcut shows (the outbox, the inbox), for as long as
  // the subscription is kept (none: it changes only with the spotter scope).
  std::function<tk::Subscription(std::function<void()>)> listenReport;
  // Told the entries that did not fit on every fit (the layers panel lists them).
  std::function<void(const std::vector<MenuEntry>& hidden)> onFit;
};

class MapMenuStrip : public Gtk::Box {
 public:
  MapMenuStrip(const MapSlotArgs& args, MenuBarInputs in);
  MapMenuBar& bar() { return *bar_; }
  MapSheetNav& nav() { return *nav_; }
  // Resolves and fits the entries again (the strip does it on every change it hears).
  void refresh();

 protected:
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  void listenScopes();
  RadarConsole& console_;
  FollowState* follow_;
  bool compact_;
  std::function<void()> onLayers_;
  MenuBarInputs in_;
  MapMenuBar* bar_ = nullptr;
  MapSheetNav* nav_ = nullptr;
  int width_ = 0;
  tk::SourcePtr refit_;
  tk::Subscription consoleSub_, menuSub_, arrangerSub_, followSub_, chaseSub_, spotterSub_, reportSub_, themeWatch_;
};

// The factory of the `menuBar` slot.
MapSlots::Factory menuBarSlot(MenuBarInputs in);

}  // namespace hv
