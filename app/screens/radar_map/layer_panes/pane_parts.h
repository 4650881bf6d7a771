#pragma once
// The small pieces the layer panes are made of: the colour key under a ramp, the selectable chip,
// the status line of an observation field, the text link, and the note style they all write in.
// Every piece is built from the PaneInk of the build that makes it and keeps no state.
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/widgets/map/pane_ink.h"

namespace hv {

class RadarConsole;

// A colour key: stops in ascending value order (at least two), the texts under its ends and,
// when there is one, under its middle.
struct RampKey {
  std::vector<std::pair<double, Color>> stops;
  std::string low, high;
  std::optional<std::string> caption;
};

// Where each stop sits along a left-to-right gradient (0..1); equal ends divide by 1.
std::vector<double> rampPositions(const std::vector<double>& values);
// Paints the gradient of the stops over (x, y, w, h) with rounded corners.
void paintRamp(cairo_t* cr, const std::vector<std::pair<double, Color>>& stops, double x, double y, double w,
               double h, double radius);

// The pane note style: the ink's note, a larger size and line height in the classic look.
TextStyle paneNoteStyle(const PaneInk& ink);
// Where a pane says a text is in the watch colour: the classic palette's, in both looks.
Color paneWatchInk();
// Wrapping plain text (never markup).
Gtk::Widget* wrappedText(const std::string& text, const TextStyle& style);

Gtk::Widget* rampKey(const PaneInk& ink, const RampKey& key);

struct PaneChip {
  std::string label;
  bool selected = false;
  std::function<void()> onTap;
};
Gtk::Widget* paneChipView(const PaneInk& ink, const PaneChip& chip);
// Chips 5 px apart in both directions, wrapping when narrow.
Gtk::Widget* paneChipRow(const PaneInk& ink, const std::vector<PaneChip>& chips);

// The status line of one observation field ("temperature", "pressure", "gust", "rainfall"):
// nothing while the field is off.
Gtk::Widget* fieldNote(RadarConsole& console, const PaneInk& ink, const std::string& layer);

Gtk::Widget* paneLink(const PaneInk& ink, const std::string& label, std::function<void()> onTap);

// 12 mph; 4.5 m/s.
std::string speedText(double value, const std::string& unit);

}  // namespace hv
