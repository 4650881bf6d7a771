#pragma once
// What a drag of a menu key shows over the map: the remove band with its pill (for drags from
// the bar) and the dragged tile under the pointer. It never takes the pointer; the layouts lay
// it over their whole map area. A move only shifts the floating tile; the pill is made again only
// when its text or colours change.
#include <gtkmm/overlay.h>

#include <functional>
#include <string>

#include "app/screens/radar_map/map_arrangement.h"
#include "app/screens/radar_map/menu_bar/menu_arranger.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"

namespace hv {

class MenuDragOverlay : public Gtk::Overlay {
 public:
  explicit MenuDragOverlay(MenuArranger& arranger);
  // The pill's text, empty while none shows.
  const std::string& pillText() const { return pillText_; }

 private:
  void refresh();
  MenuArranger& arranger_;
  tk::Painted* band_ = nullptr;
  Gtk::Widget* pill_ = nullptr;
  Gtk::Widget* floating_ = nullptr;
  std::string pillText_, pillState_, floatingKey_;
  tk::Subscription sub_, themeWatch_;
};

// The strip shown above the bar while arranging: "Reset" and "Done", over `behind` (the map).
Gtk::Widget* menuEditStrip(const RefreshPalette& p, std::function<void()> onReset, std::function<void()> onDone,
                           const std::string& hint, GtkWidget* behind = nullptr);

// The refreshed layouts' view of the arranger: its state, its overlay and edit strip (resetting
// the menu, "Done" ending the arranging), and the bindings of the hosting layout.
MapArrangement mapArrangementOf(MenuArranger& arranger);

}  // namespace hv
