#pragma once
// Everything the refreshed look shows about one alert in one scrolling column, and the page that
// frames it with a back bar and a "Show on map" bar.
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/endpoints/website.h"
#include "app/models/alerts/alert_texts.h"
#include "app/theme/refresh_palette.h"
#include "app/widgets/alerts/alert_view_kit.h"
#include "toolkit/kit/widgets.h"

namespace hv {

class Basemap;
class StormPreviewKeeper;

// A rounded bar whose fill covers the fraction (clamped to 0..1) from the start edge; hidden
// from screen readers. Track: the palette's container colour when none is given.
tk::Painted* alertsProgressBar(const RefreshPalette& p, double fraction, Color fill, double height,
                               std::optional<Color> track = std::nullopt);
// Label over value, read as one unit.
Gtk::Widget* alertsFact(const RefreshPalette& p, const std::string& label, const std::string& value);
Gtk::Widget* alertsFactsCard(const RefreshPalette& p, const HvAlert& alert, tk::TimePoint now, const AlertClock& clock);

struct AlertsFullAlertArgs {
  HvAlert alert;
  tk::TimePoint now;
  std::vector<HvAlert> alsoActive;
  std::function<void(const HvAlert&)> openAlso;  // none: the rows do nothing
  std::optional<std::string> watchedFor;
  tk::Insets outer = tk::Insets::all(20);
  bool bigHead = true;
  // The column's key is this prefix and the alert id: a new alert starts a new scroll.
  std::string keyPrefix = "alerts-full/";
  AlertClock clock = localAlertClock();
  // "Official NWS record": where it opens, and the host of the record's address (a setting).
  OpenUrl openUrl = openInBrowser();
  std::string apiHost = hvAlertRecordsHost();
  std::shared_ptr<Basemap> basemap;
  // Keeps the area map across rebuilds for the same alert; none: a new map each build.
  StormPreviewKeeper* areaMap = nullptr;
};
Gtk::ScrolledWindow* alertsFullAlert(const RefreshPalette& p, const AlertsFullAlertArgs& a);

struct AlertFullPageArgs {
  AlertsFullAlertArgs full;
  std::function<void()> onBack;
  std::string backLabel = "Back";
  std::function<void()> onShowOnMap;
  double topInset = 0, bottomInset = 0;
};
Gtk::Widget* alertFullPage(const RefreshPalette& p, const AlertFullPageArgs& a);

// Opens the full alert as a new page over the map: now from the map's clock, back and "Show on
// map" both close it (the map behind already shows the alert), and choosing an alert that is also
// active closes it before `openAlert` runs. `onClosed` runs when the page is gone. False when no
// navigator holds `context`.
bool pushAlertFullPage(Gtk::Widget& context, const RefreshPalette& p, HvAlert alert, std::vector<HvAlert> alsoActive,
                       std::function<void(const HvAlert&)> openAlert = nullptr, std::function<void()> onClosed = nullptr,
                       AlertClock clock = localAlertClock(), std::shared_ptr<Basemap> basemap = nullptr);

}  // namespace hv
