#pragma once
// The conditions destination: what is happening where the device is. The device place with the
// age of the last conditions fetch, its alerts, the storm cells on track to it, a small map and
// the nearest station's reading, in the refreshed look. While shown, the conditions here are
// kept fetched (at most every 300 s); once it is gone nothing more is asked.
#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/geo.h"
#include "app/models/places/saved_location.h"
#include "app/state/alerts/alerts_console.h"
#include "app/state/weather/conditions_console.h"
#include "app/widgets/screen_frame.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class Basemap;
class PlaceStormCells;
class RadarConsole;

struct ConditionsScreenInputs {
  HereConditions& here;
  AlertsConsole& alerts;
  RadarConsole& radar;                                    // the cells' client, the map card's radar, the map
  std::function<void(const SavedLocation&)> showPlace;    // the map card's "Open on map"
  std::function<void()> onMenu;                           // opens the shell's drawer (narrow layout)
  std::shared_ptr<Basemap> basemap;                       // under the map card
  tk::Clock* clock = nullptr;                             // the cells' timer (default: the system's)
};

// "41.600, -93.600 · Updated 5m ago": the position with 3 decimals, then how fresh the
// conditions are: "Updating" while the first fetch runs, "Not updated yet" before any, else the
// age of the last completed fetch, failed or not.
std::string conditionsPositionLine(HvLatLng point, bool loading, bool hasConditions, std::optional<tk::TimePoint> lastFetch,
                                   bool failed, tk::TimePoint now);

class ConditionsScreen : public HvSizedScreen {
 public:
  explicit ConditionsScreen(ConditionsScreenInputs in);
  ~ConditionsScreen() override;

  // Wide iff both sides reach 900 by 600; anything else is narrow.
  static bool wideFor(double width, double height);
  int layouts() const { return layouts_; }

 protected:
  void on_map() override;
  void on_unmap() override;
  void relayout() override;

 private:
  void update();
  Gtk::Widget* buildContent();
  Gtk::Widget* buildPlace(const SavedLocation& place);
  tk::Rebuild* section(std::function<Gtk::Widget*()> build);

  ConditionsScreenInputs in_;
  bool visiting_ = false;
  int layouts_ = 0;
  // What the content was built for: the device place's point and radius, or none.
  std::string shownKey_;
  tk::Rebuild* content_ = nullptr;
  std::vector<tk::Rebuild*> sections_;
  PlaceStormCells* cells_ = nullptr;
  tk::Subscription hereSub_, alertsSub_, themeSub_;
};

Gtk::Widget* buildConditionsScreen(ConditionsScreenInputs in);

}  // namespace hv
