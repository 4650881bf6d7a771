#pragma once
// The system tray icon with its tooltip and context menu.
#include <functional>
#include <string>
#include <vector>

#include "toolkit/engine/plugin_registry.h"

namespace tk::desktop {

struct TrayMenuItem {
  std::string label;
  std::string tooltip;
  bool enabled = true;
  bool separator = false;
  std::function<void()> onChosen;

  static TrayMenuItem separatorItem() {
    TrayMenuItem item;
    item.separator = true;
    return item;
  }
};

enum class TrayEvent { primaryClick, secondaryClick };

// Some trays have no tooltip, no title or no menu pop-up of the application's own.
enum class TrayResult { ok, unsupported, failed };

class Tray : public engine::Plugin {
 public:
  static constexpr const char* kName = "tray";

  // An image file (PNG) to show; the icon appears on the first call.
  virtual TrayResult setIcon(const std::string& path) = 0;
  virtual TrayResult setTooltip(const std::string& text) = 0;
  virtual TrayResult setTitle(const std::string& text) = 0;
  virtual TrayResult setMenu(std::vector<TrayMenuItem> items) = 0;
  virtual TrayResult popUpContextMenu() = 0;
  virtual void setVisible(bool visible) = 0;
  // Removes the icon; a later setIcon shows it again.
  virtual void remove() = 0;
  // Clicks on the icon, where the tray reports them; an empty function stops listening.
  virtual void setEventHandler(std::function<void(TrayEvent)> handler) = 0;
  // Whether the user can reach the icon now: a tray host shows it (a StatusNotifierWatcher with a
  // host registered, or an embedded status icon). The handler hears each change.
  virtual bool reachable() const = 0;
  virtual void setReachabilityHandler(std::function<void(bool)> handler) = 0;
};

}  // namespace tk::desktop
