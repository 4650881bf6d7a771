#pragma once
// The pane of the outlook layer: one chip per published outlook, which issuance is drawn and
// whether it is current, the legend of the drawn risk categories and the catalog's state. It
// reads the console's outlook feed; a chip goes through the console.
#include <gtkmm/widget.h>

#include <vector>

#include "app/models/storms/outlook.h"
#include "app/widgets/map/pane_ink.h"

namespace hv {

class OutlookFeed;
class RadarConsole;

// Keys: "outlook/chip/<product>", "outlook/note", "outlook/status", "outlook/legend".
Gtk::Widget* OutlookMenu(RadarConsole& console);
// The legend rows of the drawn areas, highest risk first.
Gtk::Widget* OutlookLegendRows(const OutlookFeed& feed, const PaneInk& ink);
// One 16 x 10 swatch: the area's colours (opaque #7A8B96 when it names neither), or the hatch
// of a significant area (#12181D lines).
Gtk::Widget* outlookSwatch(const HvOutlookArea& area, const PaneInk& ink);

}  // namespace hv
