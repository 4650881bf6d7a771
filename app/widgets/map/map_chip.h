#pragma once
// The pill chip of the map's panes: an accent edge, tint and label when selected, a neutral edge
// and muted label otherwise. The panel menus and the layer panes each choose its type, padding
// and pointer feedback; both announce it as a button with its selected state.
#include <functional>
#include <string>

#include "app/widgets/map/pane_ink.h"
#include "toolkit/kit/widgets.h"

namespace hv {

struct MapChipForm {
  TextStyle label;              // its colour is the chip's, by selection
  double padY = 5;              // 12 px either side, this above and below
  bool splash = false;          // ink spreading from a press; otherwise a tint under the pointer
};

struct MapChipAnnounce {
  std::string key;
  std::string label;            // spoken; the chip's text when empty
  std::string tooltip;
};

// Announces a chip (this one or another control standing in for it) as a button with its
// selected state; the tooltip, when given, is also shown.
void announceMapChip(tk::Surface& chip, const std::string& label, bool selected, const MapChipAnnounce& announce);

tk::Surface* mapChip(const PaneInk& ink, const MapChipForm& form, const std::string& label, bool selected,
                     std::function<void()> onTap, const MapChipAnnounce& announce = {});

}  // namespace hv
