#pragma once
// One tropical system: its cone, official and past tracks, coastal watches and warnings and model
// tracks on a map with a switch per layer, what it means for the primary place, the latest
// advisory, the forecast points and the hurricane center's links.
#include <gtkmm/widget.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/models/storms/tropical.h"
#include "app/screens/locations/storm_cells/storm_cell_row.h"

namespace hv {

enum class TropicalLayer { official, cone, past, warnings, models };

// The colour of a watch or warning shape by its label.
HvRgba tropicalAlertColor(const std::optional<std::string>& label);
// A model track's colour and dashes (none: solid), by its exact id.
struct ModelStyle {
  HvRgba color;
  std::vector<double> dashes;
};
ModelStyle tropicalModelStyle(const std::string& id);
// The layers offered for what is loaded, in chip order.
std::vector<TropicalLayer> tropicalOfferedLayers(const TropicalStormDetail* detail, const TropicalModels* models);
// Whether the primary place is marked: some forecast point lies under 1500 miles from it.
bool tropicalMarksPlace(const std::vector<TropicalTrackPoint>& forecast, HvLatLng place);
// Where an advisory link is opened: an https address as it stands, a plain http one on its
// default port over https (the browser opens plain http only to this computer); none for what
// cannot be opened, which is then left out of the list.
std::optional<std::string> tropicalLinkAddress(const std::string& uri);
// The map's spoken label.
std::string tropicalMapLabel(const TropicalStorm& storm, std::size_t pastPositions, std::optional<std::size_t> modelTracks,
                             const std::optional<std::string>& markedPlace);

Gtk::Widget* tropicalDetailPage(const StormCenterScope& scope, const TropicalStorm& storm);

}  // namespace hv
