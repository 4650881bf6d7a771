#pragma once
// The places destination: the saved places in a list and one place's detail, side by side on a
// wide window and one after the other on a narrow one, in the classic or the refreshed look.
#include <gtkmm/box.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/widgets/screen_frame.h"
#include "app/state/alerts/alerts_console.h"
#include "app/state/places/locations_console.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/task.h"

namespace hv {

class SettingsConsole;
class ConditionsConsole;
class RadarConsole;
class Basemap;
class ShellBackGuard;

struct LocationsScreenInputs {
  LocationsConsole& places;
  AlertsConsole& alerts;
  SettingsConsole* settings = nullptr;  // the alert level card and notifications need it
  std::function<void(const SavedLocation&)> showOnMap;
  std::function<void()> onAdd;
  std::function<void()> onMenu;  // opens the shell's drawer (narrow layouts)
  // Each optional: without one its parts of the detail are left out.
  ConditionsConsole* conditions = nullptr;  // current conditions
  RadarConsole* radar = nullptr;            // forecasts and storm cells (its client), the map card's radar
  std::shared_ptr<Basemap> basemap;         // under the previews
  tk::Clock* clock = nullptr;               // the forecast and cells timers (default: the system's)
};

class LocationsScreen : public HvSizedScreen {
 public:
  static constexpr int kWideWidth = kWideWindowWidth;
  static constexpr int kWideHeight = kWideWindowHeight;
  // Wide iff both sides reach the limits; anything else (a size that is no number) is narrow.
  static bool wideFor(double width, double height);

  explicit LocationsScreen(LocationsScreenInputs in);
  ~LocationsScreen() override;

  bool classic() const { return classic_; }
  // How many times the layout was made anew (a console notice alone updates it in place).
  int layouts() const { return layouts_; }

 protected:
  void relayout() override;

 private:
  struct Parts;
  class CardSlot;
  class CardRow;
  void update();
  Gtk::Widget* buildLayout();
  Gtk::Widget* buildList(bool filtered);
  Gtk::Widget* buildDetail(const SavedLocation& place, bool phone);
  void refreshDetail(const SavedLocation& place);
  Gtk::Widget* buildConditions(const SavedLocation& place);
  Gtk::Widget* buildRefreshedNow(const SavedLocation& place);
  Gtk::Widget* buildMapCard(const SavedLocation& place);
  void updateList();
  void fillCard(CardRow& row, const SavedLocation& place, bool selected, bool dense);
  Gtk::Widget* buildEmpty(bool phone);
  std::optional<HvConditions> conditionsOf(std::int64_t id) const;
  // The time the staleness of conditions is judged at.
  tk::TimePoint conditionsNow() const;
  Gtk::Widget* addButton(bool phone);

  LocationsScreenInputs in_;
  bool classic_ = false;
  bool phoneDetail_ = false;
  int layouts_ = 0;
  std::unique_ptr<Parts> parts_;
  // The narrow detail closes on the back action (Escape, Alt+Left, the mouse's back button) once
  // nothing above it is open.
  std::unique_ptr<ShellBackGuard> backGuard_;
  tk::Subscription consoleSub_, themeSub_, conditionsSub_, settingsSub_;
};

// The radar the refreshed map card lays under its place: the live mosaic scan of the console's
// product (a single site's product gives way to the base reflectivity mosaic).
struct PreviewRadar;
PreviewRadar previewRadarOf(const RadarConsole& radar, tk::TimePoint now);

// The builder the shell calls for the places destination.
Gtk::Widget* buildLocationsScreen(LocationsScreenInputs in);

}  // namespace hv
