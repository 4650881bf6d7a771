#pragma once
// The tray icon: a small badge with the temperature at the home place, coloured like the most
// important alert in force; a tooltip that sums up the place, the sky and the alerts; and a menu
// of the alerts with show or hide, refresh and quit. Redrawn only when what it shows changed.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/state/alerts/alerts_console.h"
#include "app/data/places/saved_locations.h"
#include "app/state/weather/conditions_console.h"
#include "toolkit/platform/desktop/tray.h"

namespace hv {

// "2 warnings, 1 watch in effect".
std::string trayAlertCountLine(const std::vector<ScopedAlert>& alerts);

struct TrayInks {
  std::uint32_t badge;
  std::uint32_t text;
};

class TrayGlyph {
 public:
  static constexpr double kStartPx = 40.96, kStepPx = 2.56, kFloorPx = 21.76;
  static constexpr double kMaxWidth = 56, kMaxHeight = 51.2;
  static TrayInks forAlert(const HvAlert* top);
  // A 64 × 64 PNG; fittedPx, when given, receives the font size the text was drawn at.
  static std::string paint(TrayInks inks, const std::string& text, double* fittedPx = nullptr);
};

// A private folder (0700, unique name) holding the newest icon and the one before it.
class TrayIconFile {
 public:
  TrayIconFile() = default;
  TrayIconFile(const TrayIconFile&) = delete;
  TrayIconFile& operator=(const TrayIconFile&) = delete;
  ~TrayIconFile() { remove(); }
  bool open();
  // The new file's path, or empty when it could not be written.
  std::string write(const std::string& png);
  // Deletes the files and the folder; file-system refusals are ignored.
  void remove();
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_, newest_, previous_;
  int counter_ = 0;
};

struct HvTrayActions {
  std::function<void()> show, hide, refresh, quit;
  std::function<void(const ScopedAlert&)> openAlert;
};

// The update on offer, where the installation checks for one: its version and download page,
// the checker's change notices, and what opens the page (the browser).
struct HvTrayUpdates {
  struct Offer {
    std::string version, page;
  };
  std::function<std::optional<Offer>()> offered;
  tk::Notifier* changed = nullptr;
  std::function<void(const std::string&)> openPage;
};

class HvTray {
 public:
  static constexpr std::size_t kMenuAlerts = 8;

  HvTray(tk::desktop::Tray& tray, SavedLocations& places, AlertsConsole& alerts, ConditionsConsole& conditions,
         HvTrayActions actions, HvTrayUpdates updates = {});
  ~HvTray() { dispose(); }

  void start();
  void setWindowVisible(bool visible);
  bool windowVisible() const { return windowVisible_; }
  void dispose();
  const TrayIconFile& icons() const { return icons_; }

 private:
  struct Snapshot {
    std::optional<std::string> home, temperature, sky;
    std::optional<std::pair<std::int64_t, std::optional<std::string>>> top;
    std::vector<std::int64_t> ids;
    bool windowVisible = true;
    std::optional<std::string> update;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  Snapshot snapshot() const;
  void onChanged();
  void update(bool forced);
  std::vector<tk::desktop::TrayMenuItem> menu(const Snapshot& s, const std::optional<HvConditions>& reading,
                                              const std::vector<ScopedAlert>& alerts);

  tk::desktop::Tray& tray_;
  SavedLocations& places_;
  AlertsConsole& alerts_;
  ConditionsConsole& conditions_;
  HvTrayActions actions_;
  HvTrayUpdates updates_;
  TrayIconFile icons_;
  std::optional<Snapshot> last_;
  bool windowVisible_ = true;
  bool disposed_ = false, started_ = false;
  tk::Subscription placesSub_, alertsSub_, conditionsSub_, updatesSub_;
};

}  // namespace hv
