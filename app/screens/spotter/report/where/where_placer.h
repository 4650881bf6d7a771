#pragma once
// What both looks' where maps share: the map under a fixed crosshair and the rules that turn its
// moves into the placed point (committed at a gesture's end, at once for the view's own moves;
// the first GPS fix followed once; camera actions only once the map is ready), the live centre
// the marks follow during a move, and the drawing of the crosshair and the marks' dashed line.
#include <cairo.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/models/geo.h"
#include "app/models/spotter_wizard/report_wizard.h"
#include "toolkit/kit/color.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/map/layers.h"
#include "toolkit/map/map_view.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class Basemap;
class HvApi;
class LocationSearch;
class PositionSource;

// What the where maps of both looks take from the screen that shows them beside the wizard.
struct WhereMapServices {
  std::shared_ptr<Basemap> basemap;  // none: the background only
  tk::Clock* clock = nullptr;        // the place search's pauses; the system clock when none
  // Asks the wizard for a GPS fix (locateForReport); none does nothing.
  std::function<tk::Task<void>()> locate;
  PositionSource* position = nullptr;  // the place search's "Use my location"
};

inline constexpr double kWhereMinZoom = 3;
inline constexpr double kWhereMaxZoom = 19;
inline constexpr HvLatLng kWhereDefaultCentre{39.5, -98.35};
inline constexpr double kWhereFollowZoom = 13;   // the first fix, a typed point
inline constexpr double kWhereMyLocationZoom = 14;  // "Back to my location", "It fell here"
inline constexpr double kWhereFellHereMetres = 15;

// Where the map opens: `mapStart` at 13 when a point of the report is known, else at 10; without
// any start the middle of the country at 4.
struct WhereStart {
  HvLatLng centre;
  double zoom;
};
WhereStart whereStart(const HvReportWizard& wizard);

// The instruction over the map; `moved` as the map view holds it.
std::string whereInstruction(const HvReportWizard& wizard, bool moved);
// An own hail report with a fix whose event point is unset or more than 15 m from it.
bool whereOffersFellHere(const HvReportWizard& wizard);

// The two ends of the marks: the point being placed follows the live centre while the map moves.
struct WhereEnds {
  bool placingSpotter = false;
  std::optional<HvLatLng> spotter, event;
};
WhereEnds whereEnds(const HvReportWizard& wizard, const std::optional<HvLatLng>& liveCentre);

// The crosshair in a square of `side`: a circle of 14 s, four ticks from 14 s to 26 s and a dot of
// 2.5 s (s = side / 56), first as a halo and then in ink, with round caps.
void paintWhereCrosshair(cairo_t* cr, double side, tk::Color ink, tk::Color halo, double haloWidth);
// A dashed line of 1.5 px whose 5 px dashes and gaps are stretched to whole periods.
void paintWhereDashes(cairo_t* cr, tk::map::ScreenPoint a, tk::map::ScreenPoint b, tk::Color color);

class WherePlacer {
 public:
  explicit WherePlacer(HvReportWizard& wizard);
  ~WherePlacer();
  WherePlacer(const WherePlacer&) = delete;
  WherePlacer& operator=(const WherePlacer&) = delete;

  tk::map::MapView& map() { return *map_; }
  HvReportWizard& wizard() { return wizard_; }
  bool ready() const { return ready_; }
  bool moved() const { return moved_; }
  const std::optional<HvLatLng>& liveCentre() const { return live_; }

  // The basemap band (none: the background only) under a painter that draws the marks.
  void setLayers(std::shared_ptr<tk::map::Layer> basemap, std::shared_ptr<tk::map::PainterLayer> marks);

  // A gesture of the spotter began (the moved callback).
  std::function<void()> onGestureStart;
  // The live centre changed, or the wizard told of a change: the marks are painted again.
  tk::Notifier changed;

  // Camera actions; each does nothing before the map is ready.
  void zoomBy(int step);
  // To the fix at the current zoom or `minZoom`, whichever is larger; moved turns on.
  void moveToFix(double minZoom);
  // Locates first when there is no fix; moves only when this placer still exists.
  tk::Task<void> toMyLocation(std::function<tk::Task<void>()> locate);
  // Places the point at once and, when ready, moves there at the current zoom or 13.
  void typed(HvLatLng point);
  void picked(HvLatLng point, double zoom);
  void place(HvPlacingPoint kind);

  // Commits made since the placer was built: each is one placeAt.
  int commits() const { return commits_; }

 private:
  void onEvent(const tk::map::MapEvent& e);
  void onWizard();
  void commit();
  void moveTo(HvLatLng point, double zoom);

  HvReportWizard& wizard_;
  std::unique_ptr<tk::map::MapView> map_;
  std::shared_ptr<tk::map::PainterLayer> marks_;
  // A fix held when the map opened is where it opened (or the event placed from it stays): only a
  // fix that arrives later is followed.
  bool fixAtOpen_;
  bool ready_ = false;
  bool moved_ = false;
  int commits_ = 0;
  std::optional<HvLatLng> live_;
  tk::Subscription eventSub_, positionSub_, readySub_, wizardSub_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The pieces both looks build alike: the map's widget under its key, the 56 px crosshair at the
// view's centre (painted by the map's own marks layer, so a press on it is a press on the map),
// the relay bar's place search whose pick moves the map, and a plain text under a key.
Gtk::Widget& whereMapWidget(WherePlacer& placer);
void paintWhereCrosshairAtCentre(cairo_t* cr, const tk::map::Camera& camera, tk::Color ink, tk::Color halo,
                                 double haloWidth);
LocationSearch* whereSearch(HvApi& api, const WhereMapServices& services, WherePlacer& placer);
// The pieces laid over the map (instruction, buttons, place card) each take the room of their
// size at the width they get, never more than the map: GTK's own rule makes a wrapping text as
// tall as at its narrowest, and that piece's window then covers the map and what lies below it,
// taking the presses meant for them.
void keepWhereOverlaysOnTheMap(Gtk::Overlay& stack);
// Shows a typed-coordinates entry kept out of show_all, or hides it.
void showWhereEntry(Gtk::Widget& entry, bool shown);
tk::Text* whereText(const std::string& text, const tk::TextStyle& style, const std::string& key, bool wrap = true);

// The basemap band the where maps draw under their marks, themed for a brightness once its theme
// has loaded (and only while `alive` holds); none without a basemap.
std::shared_ptr<tk::map::Layer> whereBasemapBand(const std::shared_ptr<Basemap>& basemap, bool dark,
                                                 std::weak_ptr<bool> alive);

}  // namespace hv
