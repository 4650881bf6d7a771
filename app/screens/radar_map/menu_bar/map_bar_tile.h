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

class MapBarTile : public Gtk::Overlay {
 public:
  MapBarTile(const RefreshPalette& p, MapBarTileArgs a);
  const std::string& key() const { return args_.key; }
  double width() const { return width_; }
  // The ground's colours: what is painted under the content (none when nothing is).
  std::optional<tk::Color> groundColor() const { return ground_; }
  std::optional<tk::Color> accentColor() const { return accent_; }

  // The screen-reader actions ("Move earlier", ...), kept beside the tile's other semantics.
  void setActions(std::vector<tk::CustomAction> actions);

 private:
  MapBarTileArgs args_;
  double width_ = 54;
  std::optional<tk::Color> ground_, accent_;
};

}  // namespace hv
