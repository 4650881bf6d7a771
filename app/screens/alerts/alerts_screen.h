#pragma once
// The alerts destination: the alerts in force for the watched places and the device, narrowed by
// place and kind, and one alert in full. The screen picks wide or narrow by the space it gets
// and the look by the theme; everything it shows is read from the alerts console, every action
// goes to the consoles or the shell's show-on-map action. A console notice (its 20-s tick among
// them) brings the shown layout up to date in place: rows are kept by alert id.
#include <gtkmm/box.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/data/places/saved_locations.h"
#include "app/models/alerts/alert_texts.h"
#include "app/state/alerts/alert_arrivals.h"
#include "app/state/alerts/alerts_console.h"
#include "app/state/places/my_location.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/refresh_palette.h"
#include "app/widgets/alerts/alert_cards.h"
#include "app/widgets/alerts/alert_row.h"
#include "app/widgets/alerts/alert_view_kit.h"
#include "app/widgets/storms/storm_preview_map.h"
#include "toolkit/runtime/task.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class Basemap;
class RawProductText;
class ShellBackGuard;

struct AlertsScreenInputs {
  AlertsConsole& alerts;
  RadarConsole& radar;
  SavedLocations& places;
  MyLocation* myLocation = nullptr;
  // The arrivals queue, told of every alert opened here; none: nothing is told.
  AlertArrivals* arrivals = nullptr;
  std::function<void(const ScopedAlert&)> showOnMap;
  std::function<tk::TimePoint()> clock;  // none: the alerts console's clock
  AlertClock alertClock = localAlertClock();
  std::function<void()> addPlace;  // none: the add-place dialog over the screen
  // The offline basemap under the area maps; none: the maps draw without it.
  std::shared_ptr<Basemap> basemap;
};

enum class AlertsLayoutKind { classicDesktop, classicPhone, refreshedWide, refreshedPhone };

class AlertsScreen : public Gtk::Box {
 public:
  explicit AlertsScreen(AlertsScreenInputs in);
  ~AlertsScreen() override;

  AlertsLayoutKind kind() const { return kind_; }
  // Whole layouts built so far; a notice that only moves times or marks builds none.
  int layoutBuilds() const { return layoutBuilds_; }
  // The instant of the last build or update.
  tk::TimePoint now() const { return now_; }
  bool waitingForPosition() const;
  // Brings what is shown up to date, as a console notice does.
  void update();

 protected:
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  void choose();
  void build();
  void addPlace();
  void showSelected();
  void openAlert(const ScopedAlert& s);
  void classicAddButton(bool wide);
  Gtk::Widget* header(const RefreshPalette& p, bool classic, bool wide);
  Gtk::Widget* emptyState(bool classic);
  std::string listShape() const;
  void updateList(const RefreshPalette& p, bool classic, bool wide);
  void updateDetail(const RefreshPalette& p, bool classic, bool wide);
  void tickDetail(const RefreshPalette& p, bool classic, bool wide, const ScopedAlert& sel);
  Gtk::Widget* makeDetail(const RefreshPalette& p, bool classic, bool wide, const std::optional<ScopedAlert>& sel);
  Gtk::Widget* refreshedPane(const RefreshPalette& p, const std::optional<ScopedAlert>& sel);
  Gtk::Widget* classicPane(const std::optional<ScopedAlert>& sel);
  Gtk::Widget* classicPhoneDetail(const ScopedAlert& sel);
  Gtk::Widget* refreshedPage(const RefreshPalette& p, const ScopedAlert& sel);

  AlertsScreenInputs in_;
  AlertsLayoutKind kind_ = AlertsLayoutKind::refreshedWide;
  bool built_ = false, wide_ = true, lastEmpty_ = false, lastWaiting_ = false;
  int layoutBuilds_ = 0;
  tk::TimePoint now_{};
  tk::Subscription alertsSub_, myLocationSub_, placesSub_, themeWatch_;
  tk::SourcePtr pending_;
  // The parts of the shown layout that updates reach.
  tk::Text* subline_ = nullptr;
  Gtk::Box* filters_ = nullptr;
  tk::KeyedBox* list_ = nullptr;
  Gtk::Box* detail_ = nullptr;
  Gtk::Overlay* layers_ = nullptr;
  Gtk::Widget* upper_ = nullptr;
  Gtk::Box* addSlot_ = nullptr;  // the classic header's add button
  bool addFull_ = false;
  std::string filtersShown_;
  // What the shown list was made from, less the time; while it holds, a notice only brings the
  // kept rows to the new time.
  std::string shape_;
  // An alert's entry in the list and what it shows. Only entries in or near the view are brought
  // up to date at once; the others are marked behind and caught up as they scroll into view, so a
  // tick lays out a screenful of entries rather than all of them.
  struct ListRow {
    std::string key;
    std::shared_ptr<AlertCardArgs> args;
    std::function<void(Gtk::Widget&, const AlertCardArgs&)> apply;
    bool behind = false;
  };
  std::vector<ListRow> rows_;
  Gtk::ScrolledWindow* listScroll_ = nullptr;
  tk::SourcePtr catchUp_;
  std::vector<sigc::connection> listWatch_;  // cut before the list goes, so none reaches a gone screen
  bool nearView(Gtk::Widget& row) const;
  void bringUp(ListRow& row, Gtk::Widget& widget);
  void catchUp();
  std::optional<std::int64_t> detailId_;
  bool detailShown_ = false;
  // The minutes the open detail's relative times were last given for (see tickDetail).
  std::string detailTimes_;
  std::unique_ptr<ShellBackGuard> pageBack_;
  // The open alert's area map, kept while the same alert is rebuilt (the pane's and the page's).
  StormPreviewKeeper paneMap_, pageMap_;
  bool scratchDetail_ = false;
  // The classic pane's raw text, whose open state the next alert in the pane takes.
  RawProductText* paneRaw_ = nullptr;
  bool rawOpen_ = false;
};

// The Alerts destination as the shell's screen builder hands it out.
Gtk::Widget* buildAlertsScreen(AlertsConsole& alerts, RadarConsole& radar, SavedLocations& places,
                               MyLocation* myLocation, AlertArrivals* arrivals,
                               std::function<void(const ScopedAlert&)> showOnMap,
                               std::shared_ptr<Basemap> basemap = nullptr);

// The empty state of every alerts list. locating: sharing is on and no fix has come yet.
Gtk::Widget* noLocationsState(const RefreshPalette& p, bool classic, std::function<void()> onAdd, bool locating);

}  // namespace hv
