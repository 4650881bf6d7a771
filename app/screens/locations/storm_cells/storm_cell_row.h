#pragma once
// One tracked storm cell near a place, as every list of cells shows it, and the road by which a
// storm product reaches the radar map.
#include <gtkmm/box.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/models/storms/storm_near.h"
#include "app/models/storms/winter.h"
#include "app/theme/refresh_palette.h"

namespace hv {

class Basemap;
class RadarConsole;
class StormCenterData;

// What to show on the radar map: the map centres on the target at the zoom; each present
// optional is applied as well.
struct StormMapRequest {
  HvLatLng target;
  double zoom = 9;
  std::optional<std::int64_t> stormId;
  std::optional<std::int64_t> lsrId;
  std::optional<std::string> outlookProduct;
  std::optional<WinterMapQuery> winter;
};

// What the pages and rows of storm cells read and where their actions lead. The owner of the data
// keeps it alive for as long as the rows it hands it to.
struct StormCenterScope {
  StormCenterData& data;
  std::function<void(const StormMapRequest&)> showOnMap;
  // Opens the detail of one cell; none leaves the rows without that tap.
  std::function<void(std::int64_t stormId)> openCell;
  // Opens a web address in the browser (advisory links); false when it was not opened.
  std::function<bool(const std::string& url)> openLink;
  // Under the pages' preview maps; none draws them without a basemap.
  std::shared_ptr<Basemap> basemap;
};

// Applies a request to the radar console and switches to the radar map: the storm layer (turned
// on when off) with the cell selected, the storm reports with the report selected, the outlook,
// the winter product, then the camera move.
void stormShowOnRadar(RadarConsole& radar, const StormMapRequest& request);

// Closes the storm center's pages of the navigator holding `from` (down to its first page or the
// page named "/storm-center", and that one too), then runs the scope's show-on-map action: so a
// map request from a pushed page lands on the map itself.
void showOnMapFrom(Gtk::Widget& from, const StormCenterScope& scope, const StormMapRequest& request);

// The request of a cell's map button: its position at zoom 9, the cell selected.
StormMapRequest cellMapRequest(const HvStormCell& cell);

// A card (place line, headline, outlook line, tier pill) that opens the cell, and beside it a
// button of the same height that shows the cell on the radar map.
class StormCellRow : public Gtk::Box {
 public:
  StormCellRow(const RefreshPalette& palette, const StormCenterScope& scope, const StormNearCell& cell);

  // The three lines of the card, top to bottom.
  struct Lines {
    std::string place, headline, outlook;
  };
  static Lines linesOf(const StormNearCell& cell, HvUnitSystem units);

 private:
  const StormCenterScope& scope_;
};

}  // namespace hv
