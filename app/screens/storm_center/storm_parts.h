#pragma once
// What the storm center's pages share: the page that keeps choices of its own over the scope's
// data, the busy indicator, the "Show on map" button and colour conversion.
#include <gtkmm/box.h>

#include <cstdint>
#include <string>

#include "app/models/storms/colour.h"
#include "app/screens/locations/storm_cells/storm_cell_row.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/widgets.h"

namespace hv {

// A refreshed page with state of its own: rebuilt on every notice of the data, on a theme change
// and on rebuild(), in the refreshed look whatever the look setting says.
class StormStatePage : public Gtk::Box {
 protected:
  StormStatePage(const char* typeName, const StormCenterScope& scope, const std::string& key);
  virtual Gtk::Widget* build(const RefreshPalette& p) = 0;
  void rebuild();
  // Builds the first content; called by the most derived constructor, once its members stand.
  void start();
  const StormCenterScope& scope_;

 private:
  tk::Rebuild* rebuild_ = nullptr;
};

// A centred, running busy indicator read as `label`.
Gtk::Widget* stormBusy(const std::string& label);
// The full-width primary "Show on map" button: closes the storm center's pages, then applies the
// request.
tk::Surface* stormShowOnMapButton(const RefreshPalette& p, const StormCenterScope& scope, StormMapRequest request,
                                  const std::string& key);
// ARGB of a product colour, its alpha times `opacity`.
std::uint32_t stormArgb(const HvRgba& c, double opacity = 1.0);

}  // namespace hv
