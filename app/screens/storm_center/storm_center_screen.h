#pragma once
// The storm center: its hub, one row per product with a live status line, and the screen of one
// section opened by its route. Each owns its data, loads it once when shown and lets it go when
// closed; the pages opened from the hub share the hub's data.
#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/models/places/saved_location.h"
#include "app/screens/locations/storm_cells/storm_cell_row.h"
#include "app/widgets/destination.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class Basemap;
class HvApi;
class RadarConsole;
class SavedLocations;
class StormCenterData;

// The page of one section over the scope's data.
Gtk::Widget* stormSectionPage(const StormCenterScope& scope, StormSection section);

class StormCenterHolder : public Gtk::Box {
 public:
  ~StormCenterHolder() override;
  StormCenterData& data() { return *data_; }
  const StormCenterScope& scope() const { return *scope_; }

 protected:
  StormCenterHolder(const char* typeName, HvApi& api, std::vector<SavedLocation> places,
                    std::optional<SavedLocation> primary, std::function<void(const StormMapRequest&)> showOnMap,
                    tk::Clock& clock, std::shared_ptr<Basemap> basemap);
  void on_map() override;

 private:
  std::unique_ptr<StormCenterData> data_;
  std::unique_ptr<StormCenterScope> scope_;
  bool loaded_ = false;
};

class StormCenterScreen : public StormCenterHolder {
 public:
  StormCenterScreen(HvApi& api, std::vector<SavedLocation> places, std::optional<SavedLocation> primary,
                    std::function<void(const StormMapRequest&)> showOnMap, tk::Clock& clock,
                    std::shared_ptr<Basemap> basemap = nullptr);
  // A page named "/storm-center" over the console's backend client and the saved places.
  static Gtk::Widget* route(const SavedLocations& places, RadarConsole& console, std::shared_ptr<Basemap> basemap = nullptr);

 private:
  void open(StormSection section);
  tk::Subscription hubSub_;
};

class StormSectionScreen : public StormCenterHolder {
 public:
  StormSectionScreen(HvApi& api, std::vector<SavedLocation> places, std::optional<SavedLocation> primary,
                     std::function<void(const StormMapRequest&)> showOnMap, tk::Clock& clock, StormSection section,
                     std::shared_ptr<Basemap> basemap = nullptr);
  // A page named "/storm-center/<section>".
  static Gtk::Widget* route(const SavedLocations& places, RadarConsole& console, StormSection section,
                            std::shared_ptr<Basemap> basemap = nullptr);
};

}  // namespace hv
