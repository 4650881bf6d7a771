#pragma once
// The storm cells on track to one place, from a storm center data of its own that reloads every
// period while the block is shown. With no cell on track the block takes no space at all.
#include <gtkmm/box.h>

#include <functional>
#include <memory>

#include "app/data/api/api.h"
#include "app/models/places/saved_location.h"
#include "app/screens/locations/storm_cells/storm_cell_row.h"
#include "app/state/storms/storm_center_data.h"
#include "toolkit/runtime/clock.h"

namespace hv {

class PlaceStormCells : public Gtk::Box {
 public:
  static constexpr tk::Duration kPeriod = std::chrono::seconds(120);
  using ShowOnMap = std::function<void(const StormMapRequest&)>;

  PlaceStormCells(HvApi& api, SavedLocation place, ShowOnMap showOnMap, tk::Duration period = kPeriod,
                  tk::Clock& clock = tk::Clock::system());
  ~PlaceStormCells() override;

  // The same id, point and radius change nothing (a new name included); anything else starts
  // over with fresh data and loads at once.
  void show(SavedLocation place);
  // The cells listed: inside the alert radius or with a reach time, nearest first.
  std::vector<StormNearCell> onTrack() const;
  const StormCenterData* data() const { return data_.get(); }

 private:
  void start();
  void stop();
  void rebuild();
  void clearRows();

  HvApi& api_;
  SavedLocation place_;
  ShowOnMap showOnMap_;
  tk::Duration period_;
  tk::Clock& clock_;
  std::unique_ptr<StormCenterData> data_;
  std::unique_ptr<StormCenterScope> scope_;
  tk::Subscription dataSub_;
  tk::Timer timer_;
};

}  // namespace hv
