#pragma once
// Saved menu keys turned into the bar's entries, and how many of them fit a given width. The map
// layer table lives with the layers panel; the bar reads it through `MenuLayerTable`, so the two
// never disagree about a layer's labels, glyph or state.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/geo.h"
#include "app/screens/radar_map/menu_entry.h"
#include "app/widgets/shell_icon.h"

namespace hv {

class RadarConsole;
class FollowState;
class HvChaseMode;

struct MenuLayer {
  std::string shortLabel;  // the tile label
  std::string longLabel;   // starts the spoken text
  BarGlyph glyph;
};

// What the bar asks of the map layer table.
struct MenuLayerTable {
  // The row of a layer key; none for a key that names no layer.
  std::function<std::optional<MenuLayer>(std::string_view key)> find;
  // The layer applies to what the console offers now (a wind layer needs a wind field).
  std::function<bool(std::string_view key, const RadarConsole&)> shownIn;
  std::function<bool(std::string_view key, const RadarConsole&)> isOn;
  std::function<void(std::string_view key, RadarConsole&)> toggle;
};

// The spotter report shortcut, present only where filing is offered.
struct MenuReport {
  int waiting = 0;  // drafts in the outbox
  int unread = 0;   // unread in "My reports"; 0 until that inbox was read
  std::function<void(HvLatLng centre)> open;
};

// Everything an entry may read or act on.
struct MenuSources {
  RadarConsole& console;
  std::function<void()> onLayers;
  FollowState* follow = nullptr;         // none: no follow entry
  HvChaseMode* chase = nullptr;          // none: no chase entry
  std::optional<MenuReport> report;      // none: filing not offered
  const MenuLayerTable* layers = nullptr;
};

std::optional<MenuEntry> resolveMenuEntry(const MenuSources& s, const std::string& key);
// Every key in order; keys that resolve to nothing are left out (and stay saved).
std::vector<MenuEntry> resolveMenuEntries(const MenuSources& s, const std::vector<std::string>& keys);
// The label of a key that has no entry at hand (drag ghosts, toasts).
std::string menuLabel(std::string_view key, const MenuLayerTable* layers = nullptr);
// The shortcut keys; every other resolved key is the radar or a layer.
bool isMenuShortcut(std::string_view key);

// A tile's width from its label's laid-out width: 3 px padding each side, never under 54.
double tileWidthFor(double labelWidth);
// The width a tile needs for `label` under the text scale, measured with Pango and kept.
double menuTileWidth(const std::string& label, double textScale);

struct MenuFit {
  std::vector<MenuEntry> shown, hidden;
  // Hidden entries that are on and are the radar or a layer; shortcuts never count.
  int hiddenOn() const;
};

// `reserved` ghost tiles keep 56 px each ahead of the entries.
MenuFit fitMenuEntries(std::vector<MenuEntry> entries, int reserved, double available, double textScale);
// The same, with the tile widths already known (one per entry).
MenuFit fitMenuEntries(std::vector<MenuEntry> entries, int reserved, double available,
                       const std::function<double(const MenuEntry&)>& widthOf);

}  // namespace hv
