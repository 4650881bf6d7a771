#pragma once
// The colour legend of a tile radar product under the radar section: its name and unit, the ramp
// and three value labels, in the pane ink of the current look.
#include <gtkmm/widget.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/models/radar/radar_catalog.h"
#include "app/widgets/map/pane_ink.h"

namespace hv {

struct RadarRamp {
  std::function<std::string(double)> format;
  std::vector<std::pair<double, Color>> stops;  // ascending
  std::string unit;

  // Velocity for the velocity products, reflectivity for every other.
  static const RadarRamp& forProduct(const RadarProduct& product);
  static const RadarRamp& reflectivity();
  static const RadarRamp& velocity();
  // The labels under the two ends and the middle.
  std::vector<std::string> labels() const;
};

inline constexpr int kRadarLegendWidth = 196;
Gtk::Widget* radarLegend(const PaneInk& ink, const RadarProduct& product);

}  // namespace hv
