#pragma once
// The tray icon: a small badge with the temperature at the home place, coloured like the most
// important alert in force; a tooltip that sums up the place, the sky and the alerts; and a menu
// of the alerts with show or hide, refresh and quit. Redrawn only when what it shows changed.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/state/alerts/alerts_console.h"
#include "app/data/places/saved_locations.h"
#include "app/state/weather/conditions_console.h"
#include "toolkit/platform/desktop/tray.h"
#include "toolkit/runtime/cancel_token.h"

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

// A private folder (0700, unique name) holding the newest icon and the one before it. The files
// are written off the UI thread: `writer` hands out the job for the thread pool, and `written`
// takes its result back on the UI thread before the next write is asked for.
class TrayIconFile {
 public:
  TrayIconFile() = default;
  TrayIconFile(const TrayIconFile&) = delete;
  TrayIconFile& operator=(const TrayIconFile&) = delete;
  ~TrayIconFile() { remove(); }
  bool open();
  // The next file's path (empty without a folder) and the job that writes `png` there, flushes
  // it and deletes the file before the newest; the job tells whether the new file was written.
  struct Write {
    std::string path;
    std::function<bool()> job;
  };
  Write writer(std::string png);
  // The job of the last writer ran: its file, when written, becomes the newest.
  void written(const std::string& path, bool ok);
  // Deletes the files and the folder; file-system refusals are ignored. A job still to run
  // writes nothing after this.
  void remove();
  const std::string& dir() const { return dir_; }

 private:
  // What the pool's job and the UI thread's removal share: the folder never goes under a write.
  struct Folder {
    std::mutex mutex;
    bool removed = false;
  };
  std::shared_ptr<Folder> folder_;
  std::string dir_, newest_, previous_, pending_;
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
  // An icon is being written; what it goes with is shown once it is.
  bool drawing() const { return writing_; }
  void dispose();
  const TrayIconFile& icons() const { return icons_; }

 private:
  struct Snapshot {
    std::optional<std::string> home, temperature, sky;
    std::optional<std::pair<std::int64_t, std::optional<std::string>>> top;
    // Each alert and its menu entry: the entry names the place it was found for, which a later
    // sweep may change.
    std::vector<std::pair<std::int64_t, std::string>> entries;
    bool windowVisible = true;
    std::optional<std::string> update;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  // What one update draws, as its snapshot was taken.
  struct Drawn {
    Snapshot snapshot;
    std::vector<ScopedAlert> alerts;
    std::optional<HvConditions> reading;
  };
  Snapshot snapshot() const;
  void onChanged();
  void update(bool forced);
  void show(const Drawn& d, const std::string& icon);
  std::vector<tk::desktop::TrayMenuItem> menu(const Snapshot& s, const std::optional<HvConditions>& reading,
                                              const std::vector<ScopedAlert>& alerts);

  tk::desktop::Tray& tray_;
  SavedLocations& places_;
  AlertsConsole& alerts_;
  ConditionsConsole& conditions_;
  HvTrayActions actions_;
  HvTrayUpdates updates_;
  TrayIconFile icons_;
  // One icon write at a time; what changes meanwhile makes one more update after it.
  bool writing_ = false, again_ = false;
  tk::CancelToken writes_;
  std::optional<Snapshot> last_;
  bool windowVisible_ = true;
  bool disposed_ = false, started_ = false;
  tk::Subscription placesSub_, alertsSub_, conditionsSub_, updatesSub_;
};

}  // namespace hv
