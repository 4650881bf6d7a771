#pragma once
// The body of the map's radar pane: the tile products, "Off" and the five Level II moments, the
// tilts of the volume being decoded, the radar or radars drawn and the nearby radars to add or
// take out. Stateless: every row reads the console and every tap is one console operation.
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/widgets/map/pane_ink.h"
#include "toolkit/kit/widgets.h"

namespace hv {

class RadarConsole;
struct RadarSite;
struct RadarCut;

// One selectable row: accent bar and tint when selected, title, note, tag; a check box only when
// `checked` is given. A disabled row ignores taps and mutes its texts.
struct RadarChoice {
  std::string title;
  std::string note;
  std::string tag;  // product slug, moment code or site id; may be empty
  bool selected = false;
  bool enabled = true;
  std::function<void()> onTap;
  std::optional<bool> checked;
  int noteLines = 4;
  tk::Insets outer;
  std::string key;
  // The selection the row had when last drawn: a change tints it over 200 ms.
  std::optional<bool> wasSelected;
};
Gtk::Widget* RadarChoiceRow(const PaneInk& ink, const RadarChoice& choice);

// The "Tilt" header and one chip per cut of the first Level II feed ("radar/tilt/<cut>").
Gtk::Widget* RadarTilts(RadarConsole& console, const PaneInk& ink, tk::Insets outer = {});

// The whole section, rebuilt whenever the console notifies. Keys: "radar/off", "radar/product/<slug>"
// (mosaics), "radar/site-product/<slug>", "radar/level2/<moment>", "radar/site-line", "radar/site-box", "radar/nearby/<id>".
Gtk::Widget* RadarSection(RadarConsole& console, tk::Insets outer = {});

// The elevation a tilt chip names and the chips are ordered by: the cut's elevation, else its
// mean seen elevation, else 0.
double radarTiltAngle(const RadarCut& cut);
// A tilt chip's label: that elevation as "0.5°".
std::string radarTiltLabel(const RadarCut& cut);

// The note of a nearby radar.
std::string nearbySiteNote(const RadarConsole& console, const RadarSite& site);

}  // namespace hv
