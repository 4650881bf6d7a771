#pragma once
// The row of menu tiles along the bottom of the refreshed map. A tap runs a tile's action; a
// hold (or, while arranging, a short move) hands the tile to the arranger, and the row shows
// where it would land. The row is made again only when what it shows changes, so a drag that
// stays within one slot costs no widgets.
#include <gtkmm/eventbox.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/radar_map/menu_bar/map_bar_tile.h"
#include "app/screens/radar_map/menu_bar/menu_arranger.h"
#include "toolkit/kit/gestures.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// The screen-reader actions of the tile at `index` of `count`: its tap first (the default), then
// the moves.
std::vector<tk::CustomAction> tileActions(MenuArranger& arranger, const MenuEntry& e, std::size_t index, std::size_t count);

class MapMenuBar : public Gtk::EventBox {
 public:
  MapMenuBar(MenuArranger& arranger, tk::Clock& clock);
  ~MapMenuBar() override;

  // The fitted entries, resolved afresh by the owner on every change it hears.
  void setEntries(std::vector<MenuEntry> entries);
  const std::vector<MenuEntry>& entries() const { return entries_; }
  MapBarTile* tileFor(const std::string& key) const;
  // Shows the tile's tooltip (its spoken text): tiles never show it on hover or a long press, so
  // whoever needs the full text on screen (a label shrunk to fit) asks. False without that tile.
  bool showTooltip(const std::string& key) const;
  // The keys of the row as shown (placeholders included), in order.
  const std::vector<std::string>& rowKeys() const { return rowKeys_; }
  Gtk::Widget& row() { return *row_; }
  int builds() const { return builds_; }

 protected:
  bool on_button_press_event(GdkEventButton* e) override;
  bool on_button_release_event(GdkEventButton* e) override;
  bool on_motion_notify_event(GdkEventMotion* e) override;

 private:
  struct Item {
    std::string key;
    bool placeholder = false;
  };
  std::vector<Item> items() const;
  void refresh();
  void build(const std::vector<Item>& items);
  Gtk::Widget* tileOf(const Item& item, const RefreshPalette& p, std::size_t index, std::size_t count);
  std::optional<std::string> keyAt(double rootX, double rootY) const;
  const MenuEntry* entryOf(const std::string& key) const;
  void startDrag(MenuPoint at);
  // Forgets every tile (the look changed).
  void dropTiles();
  void forget();
  // The press was taken from us (another grab): a cancel.
  void cancel();

  MenuArranger& arranger_;
  tk::HoldDetector hold_;
  std::vector<MenuEntry> entries_;
  tk::Surface* frame_ = nullptr;
  Gtk::Box* row_ = nullptr;
  std::vector<std::pair<std::string, Gtk::Widget*>> tiles_;
  struct Kept {
    std::string look;
    Gtk::Widget* widget = nullptr;
  };
  std::map<std::string, Kept> kept_;  // by key, placeholders apart
  std::vector<std::string> rowKeys_;
  std::string shown_;  // what the row was built from
  int builds_ = 0;
  // The press being followed.
  std::optional<std::string> pressedKey_;
  std::optional<MenuPoint> down_;
  bool dragging_ = false;
  tk::Subscription arrangerSub_, themeWatch_;
};

}  // namespace hv
