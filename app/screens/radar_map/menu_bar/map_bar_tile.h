#pragma once
// One tile of the map's menu bar: glyph, label, on state and count badge on a painted ground.
// The bar handles the pointer; the tile only shows the state and carries the screen-reader node.
#include <gtkmm/overlay.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/theme/refresh_palette.h"
#include "app/widgets/shell_icon.h"
#include "toolkit/kit/widgets.h"

namespace hv {

inline constexpr double kTileHeight = 57.5;

struct MapBarTileArgs {
  std::string key;
  std::string label;
  std::function<Gtk::Widget*(tk::Color)> glyph;  // used when the key has no glyph of its own
  bool on = false;
  bool arranging = false;
  std::optional<int> badge;
  std::optional<double> width;  // default: what the label needs
};

// The layer colour of a key, none for keys without one.
std::optional<tk::Color> accentFor(std::string_view key, bool dark);
// The shell glyph the bar draws for a key instead of the entry's own.
std::optional<ShellIcon> glyphFor(std::string_view key);

// A named screen-reader action of a tile ("Move earlier", ...).
struct TileAction {
  std::string name;
  std::function<void()> run;
};

class MapBarTile : public Gtk::Overlay {
 public:
  MapBarTile(const RefreshPalette& p, MapBarTileArgs a);
  const std::string& key() const { return args_.key; }
  double width() const { return width_; }
  // The ground's colours: what is painted under the content (none when nothing is).
  std::optional<tk::Color> groundColor() const { return ground_; }
  std::optional<tk::Color> accentColor() const { return accent_; }

  void setActions(std::vector<TileAction> actions) { actions_ = std::move(actions); }
  const std::vector<TileAction>& actions() const { return actions_; }
  // Runs the named action; false when the tile has none of that name.
  bool runAction(std::string_view name) const;

 private:
  MapBarTileArgs args_;
  double width_ = 54;
  std::optional<tk::Color> ground_, accent_;
  std::vector<TileAction> actions_;
};

}  // namespace hv
