#pragma once
// The dark map: with the setting on and a light palette, the map and all its chrome take the
// dark variant of the same palette, while the screens beside it keep the light one. The
// subtree gets a theme of its own that follows the one above.
#include <gtkmm/box.h>

#include <memory>

#include "app/theme/theme_host.h"

namespace hv {

// The palette the map's subtree uses.
RefreshPalette darkMapPalette(const RefreshPalette& outer, bool darkMapOn);
// Whether the map itself (basemap style) is drawn dark.
inline bool darkMapLook(const RefreshPalette& outer, bool darkMapOn) { return darkMapOn || outer.isDark(); }

class DarkMap : public Gtk::Box {
 public:
  DarkMap(Gtk::Widget& content, bool on);
  void setOn(bool on);
  bool on() const { return on_; }
  const RefreshPalette& palette() const { return theme_->palette; }

 private:
  void apply();
  std::shared_ptr<RefreshTheme> theme_;
  bool on_;
  tk::Subscription outerWatch_;
};

}  // namespace hv
