#include "app/screens/locations/place_storm_cells.h"

#include "app/data/settings/settings.h"
#include "app/refresh/controls.h"
#include "app/screens/storm_center/storm_cells_page.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"

namespace hv {

PlaceStormCells::PlaceStormCells(HvApi& api, SavedLocation place, ShowOnMap showOnMap, tk::Duration period, tk::Clock& clock)
    : Glib::ObjectBase("HvPlaceStormCells"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), api_(api), place_(std::move(place)),
      showOnMap_(std::move(showOnMap)), period_(period), clock_(clock) {
  tk::setKey(*this, "place-storm-cells");
  start();
}

PlaceStormCells::~PlaceStormCells() { stop(); }

void PlaceStormCells::show(SavedLocation place) {
  const bool same = place.id == place_.id && place.point == place_.point && place.alertRadiusMi == place_.alertRadiusMi;
  place_ = std::move(place);
  if (same) return;
  stop();
  start();
  rebuild();
}

void PlaceStormCells::start() {
  data_ = std::make_unique<StormCenterData>(api_, std::vector<SavedLocation>{place_}, place_, HvSettings::displayUnits, clock_);
  scope_ = std::make_unique<StormCenterScope>(StormCenterScope{.data = *data_, .showOnMap = showOnMap_});
  // A cell's page reads this block's data, which lives as long as the block does.
  scope_->openCell = [this](std::int64_t id) {
    if (auto* nav = tk::Navigator::of(*this)) nav->push(stormCellPage(*scope_, id));
  };
  dataSub_ = data_->changes().listen([this] { rebuild(); });
  data_->loadCells().detach("loading a place's storm cells");
  timer_ = clock_.every(period_, [this] { data_->loadCells().detach("loading a place's storm cells"); });
}

void PlaceStormCells::stop() {
  timer_.cancel();
  dataSub_ = {};
  if (data_) data_->dispose();
  // Loads still in flight hold the data's own lifeline, not the data: it may go now.
  // The rows hold the scope: they go first.
  clearRows();
  scope_.reset();
  data_.reset();
}

std::vector<StormNearCell> PlaceStormCells::onTrack() const {
  std::vector<StormNearCell> out;
  if (!data_) return out;
  for (const auto& c : data_->cells) {
    if (c.inside || c.reach) out.push_back(c);
  }
  return out;
}

void PlaceStormCells::clearRows() {
  // Destroyed with its screen, the box has no widget left by the time this object goes: GTK has
  // destroyed the rows with it.
  if (!gobj()) return;
  for (auto* c : get_children()) {
    remove(*c);
    delete c;
  }
}

void PlaceStormCells::rebuild() {
  clearRows();
  const auto cells = onTrack();
  if (cells.empty()) return;  // no heading, no space
  const auto& p = RefreshTheme::of(*this);
  auto* col = tk::column(10);
  col->set_margin_top(28);
  col->pack_start(*refreshSectionHeading(p, "Storm cells on track"), false, false);
  for (const auto& c : cells) col->pack_start(*Gtk::make_managed<StormCellRow>(p, *scope_, c), false, false);
  pack_start(*col, false, false);
  show_all();
}

}  // namespace hv
