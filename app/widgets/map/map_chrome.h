#pragma once
// The refreshed map's floating chrome sits darker and calmer over the map than ordinary cards:
// its colours come from the palette by the rules below, not from the card roles directly.
#include <gtkmm/box.h>

#include <string>

#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"

namespace hv {

struct MapChrome {
  Color panel, sheet, rule, tileOn, nav, muted, handle, tab, tabButton, tabEdge, accent;

  static MapChrome of(const RefreshPalette& p);
  bool operator==(const MapChrome&) const = default;
};

// The chrome of the refreshed theme above the widget (watch it with followRefreshTheme).
MapChrome mapChrome(const Gtk::Widget& w);

inline constexpr const char* kMapCredit = "© OpenStreetMap contributors, © Protomaps";

// The small credits control of the preview maps: an information button that shows or hides the
// credit beside it. With `creditFirst` the credit opens before the button (for the right edge).
class MapCreditToggle : public Gtk::Box {
 public:
  MapCreditToggle(std::string credit, bool creditFirst);
  bool shown() const { return shown_; }
  void toggle();

 private:
  void build();
  void applyShown();
  std::string credit_;
  tk::Surface* button_ = nullptr;
  tk::Surface* credit_box_ = nullptr;
  bool creditFirst_;
  bool shown_ = false;
  tk::Subscription watch_;
};

}  // namespace hv
