#pragma once
// One alert beside the map: in the classic look a scrolling column of the alert in plain words
// (grading chips, title, headline, facts, what to do, hazard detail, raw product); in the
// refreshed look the alert detail sheet (phone) or a rounded panel holding the full alert
// column (wide). The look is read where the detail hangs, and a change of it builds it again.
#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/basemap/basemap.h"
#include "app/models/alerts/alert.h"
#include "app/screens/radar_map/map_slots.h"
#include "app/widgets/alerts/alert_view_kit.h"
#include "app/widgets/storms/storm_preview_map.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

// The grading chips' words; none for a value outside the maps (matched exactly, capital first).
std::optional<std::string> severityChip(const std::optional<std::string>& severity);
std::optional<std::string> urgencyChip(const std::optional<std::string>& urgency);
std::optional<std::string> certaintyChip(const std::optional<std::string>& certainty);

// The classic fact rows: label and value, and whether the value is drawn muted.
struct DetailFact {
  std::string label, value;
  bool muted = false;
};
std::vector<DetailFact> alertDetailFacts(const HvAlert& alert);

struct AlertDetailArgs {
  HvAlert alert;
  std::function<void()> close;
  bool sheet = false;               // the phone layouts' bottom sheet, else the wide panel
  std::vector<HvAlert> others;      // searched for alerts also active in the same area
  std::function<void(const HvAlert&)> openOther;
  AlertClock clock = localAlertClock();
  std::shared_ptr<Basemap> basemap;  // under the area map; none: the map draws without it
};

class AlertDetail : public Gtk::Box {
 public:
  explicit AlertDetail(AlertDetailArgs args);
  bool classic() const { return classic_; }

 private:
  void build();
  Gtk::Widget* classicLook();
  Gtk::Widget* refreshedLook();
  AlertDetailArgs args_;
  bool classic_ = false;
  bool built_ = false;
  tk::Subscription themeWatch_;
  // The panel's area map, kept across the rebuilds a new palette brings.
  StormPreviewKeeper areaMap_;
};

// The open alert of the console in the host's form (`compact`: the sheet). The refreshed hosts
// search the ranked alerts in view for others and open them through the console; the classic
// ones search none.
// `basemap` lies under the area map of the wide panel and of the full page the sheet opens.
Gtk::Widget* buildAlertDetail(const MapSlotArgs& args, std::shared_ptr<Basemap> basemap = nullptr);
MapSlots::Factory alertDetailSlot(std::shared_ptr<Basemap> basemap = nullptr);

}  // namespace hv
