#pragma once
// The pane of the alert polygon layer: which kinds and hazard types the map and its list show,
// with the number of alerts of each type in view. Every change goes to the console's alert-type
// filter, which saves it and notifies; the menu keeps only which categories are open.
#include <gtkmm/widget.h>

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/models/alerts/alert.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/widgets.h"

namespace hv {

class AlertTypeFilter;
class RadarConsole;

struct AlertTypeCounts {
  int total = 0;  // every alert in view
  int shown = 0;  // of a shown kind and a type not hidden
  // Alerts of a shown kind by hazard key, hidden types included.
  std::unordered_map<std::string_view, int> byHazard;
  int of(std::string_view key) const {
    auto it = byHazard.find(key);
    return it == byHazard.end() ? 0 : it->second;
  }
};
AlertTypeCounts countAlertTypes(const std::vector<HvAlert>& inView, const AlertTypeFilter& filter);

// The sentence under the menu: what the filter does to the alerts in view.
std::string alertTypeStatus(const AlertTypeFilter& filter, int total, int shown);

// The chevron at the end of a category row: a quarter turn when the category is open. A change
// turns it at an even rate, a whole quarter in 120 ms; a change caught halfway turns back from
// where it stands. `turned` hears each step so a rebuilt menu carries the turn over.
class AlertTypeTwisty : public tk::Painted {
 public:
  AlertTypeTwisty(tk::Color color, bool expanded, double from, std::function<void(double)> turned);
  // 0 closed, 1 open (a quarter turn clockwise).
  double turn() const { return turn_; }

 private:
  double turn_;
  tk::Tween tween_;
};

// Keys: "alert-type/kind/<kind>", "alert-type/<category|group|hazard>/<key>" for a row's label
// and the same with "/box" for its check box and "/twisty" for a category's chevron, "alert-type/status", "alert-type/show-all".
Gtk::Widget* AlertTypeMenu(RadarConsole& console);

}  // namespace hv
