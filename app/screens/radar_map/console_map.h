#pragma once
// The radar map's canvas: it lays the console's state out as one fixed stack of layers on every
// console notification, hands camera changes, taps and hover to the console, applies the
// console's one-shot camera requests after the frame, follows the device while following is
// engaged, and draws the device position (rebuilt alone on a new fix).
//
// Rows whose layers other parts of the application build (satellite, observation fields, radar
// loop and live tiles, wind, radar sites, lightning) come from the ConsoleMapRows factory table;
// a row without a factory is left out of the stack.
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "app/data/basemap/basemap.h"
#include "app/data/level2/sweep_texture.h"
#include "app/screens/radar_map/console_map_rows.h"
#include "app/screens/radar_map/map_marks.h"
#include "app/screens/radar_map/spotter_layers.h"
#include "app/screens/radar_map/storm_layers.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/palette.h"
#include "toolkit/map/layers.h"
#include "toolkit/map/map_view.h"
#include "toolkit/map/vector_band_layer.h"

namespace hv {

class HvDeviceLocation;
class MapFollow;

// The light-or-dark setting of the map for a part of the widget tree: widgets below inherit it;
// without one the classic palette's brightness holds.
class MapLook {
 public:
  static void set(GtkWidget* w, std::optional<HvBrightness> brightness);
  static HvBrightness of(GtkWidget* w);
  static bool lightOf(GtkWidget* w) { return of(w) == HvBrightness::light; }
};
// The colour where no tile is drawn: the classic well of the map look's brightness.
std::uint32_t mapBackground(HvBrightness look);

struct ConsoleMapOptions {
  HvLatLng center{39.5, -98.35};
  double zoom = 4.2;
  tk::map::Padding openingInsets{48, 48, 48, 96};
  tk::map::Padding fitInsets{60, 60, 436, 60};
  bool hoverEnabled = true;
  std::set<std::int64_t> labelAlertIds;
};
// The options a layout gives the one map over the camera (the opening view stays the map's).
struct MapLayoutOptions {
  tk::map::Padding openingInsets, fitInsets;
  bool hoverEnabled = true;
  std::set<std::int64_t> labelAlertIds;
};

// The device position and the follow switch as the map sees them.
class MapDeviceSource {
 public:
  virtual ~MapDeviceSource() = default;
  virtual std::optional<DeviceFix> fix() const = 0;
  virtual bool following() const = 0;
  virtual void stopFollowing() = 0;
  [[nodiscard]] virtual tk::Subscription listenFix(std::function<void()> fn) = 0;
  [[nodiscard]] virtual tk::Subscription listenFollow(std::function<void()> fn) = 0;
};
std::unique_ptr<MapDeviceSource> mapDeviceSource(HvDeviceLocation& device, MapFollow& follow);

// What the map needs from work that lands beside it; empty members leave their rows out.
struct ConsoleMapRows {
  using Factory = std::function<std::shared_ptr<tk::map::Layer>(const MapRow&, tk::map::MapView&)>;
  // For MapRowKind satellite, obsField, radarLoop, radarTiles, wind, radarSites and lightning.
  std::map<MapRowKind, Factory> factories;
  // Fills the radar imagery's part of the state: replay, Level II watches, loop, companions.
  std::function<void(MapStackState&)> radarState;
  std::function<std::optional<tk::TimePoint>()> replayAt;
  std::function<bool()> satelliteHasFrame;
  // The texture holder of a Level II watch's site, or of the mosaic for "mosaic".
  std::function<SweepTextureHolder*(const std::string& site)> level2Holder;
  std::function<std::optional<std::map<std::int64_t, HvLatLng>>(tk::TimePoint)> stormOffsetsAt;
  std::function<std::optional<HvStation>(const tk::map::Camera&, tk::map::ScreenPoint)> barbStationAt;
};

class ConsoleMap {
 public:
  ConsoleMap(RadarConsole& console, tk::map::MapView& view, MapDeviceSource* device, ConsoleMapOptions options = {},
             ConsoleMapRows rows = {}, std::shared_ptr<Basemap> basemap = nullptr,
             std::shared_ptr<SpotterPhotos> photos = nullptr);
  ~ConsoleMap();
  ConsoleMap(const ConsoleMap&) = delete;
  ConsoleMap& operator=(const ConsoleMap&) = delete;

  // The map drawing on `view`, or none.
  static ConsoleMap* of(tk::map::MapView& view);
  // The layout's own insets, hover and warning labels; lays the stack out again when the labels
  // change, and forgets the hovered alert when hover goes off.
  void setLayoutOptions(const MapLayoutOptions& o);
  // Where the layout's controls lie over the map (view coordinates): warning labels keep clear.
  void setControlAreas(std::vector<tk::map::ScreenBox> areas);
  const std::vector<tk::map::ScreenBox>& controlAreas() const { return controlAreas_; }
  // The warning labels' layer while labels are drawn.
  std::shared_ptr<tk::map::MarkerLayer> warningLabels() const { return labels_.lock(); }

  void rebuild();
  MapStackState stackState();
  const std::vector<MapRow>& rows() const { return rows_; }
  tk::map::MapView& view() { return view_; }
  const std::shared_ptr<Basemap>& basemap() const { return basemap_; }
  // Sets or clears the map look on the view and lays the stack out again (nothing when it is
  // already so).
  void setLook(std::optional<HvBrightness> look);
  ConsoleMapOptions& options() { return options_; }
  bool cameraPlaced() const { return cameraPlaced_; }
  int positionRebuilds() const { return positionRebuilds_; }
  int rebuilds() const { return rebuilds_; }

 private:
  std::shared_ptr<tk::map::Layer> layerFor(const MapRow& row, HvBrightness look);
  std::shared_ptr<tk::map::Layer> band(const MapRow& row, HvBrightness look);
  void requestCamera();
  void rebuildPosition();
  std::vector<tk::map::Marker> stationMarkersFor(MapRowKind kind);
  void regroupStations();
  void onTap(tk::map::ScreenPoint p);
  void onHover(std::optional<tk::map::ScreenPoint> p);
  void onFollow();
  void onMapEvent(const tk::map::MapEvent& e);
  std::optional<tk::TimePoint> replayAt() const { return hooks_.replayAt ? hooks_.replayAt() : std::nullopt; }

  RadarConsole& console_;
  tk::map::MapView& view_;
  MapDeviceSource* device_;
  ConsoleMapOptions options_;
  ConsoleMapRows hooks_;
  std::shared_ptr<Basemap> basemap_;
  std::shared_ptr<tk::map::VectorTileSource> basemapSource_;
  std::map<std::string, HvBrightness> bandLooks_;
  std::optional<std::pair<const HvPalette*, HvBrightness>> coloursShown_;
  using OutlookShown = std::tuple<std::optional<tk::TimePoint>, std::string, std::size_t, const HvPalette*, HvBrightness>;
  std::optional<OutlookShown> outlookShown_;
  std::shared_ptr<SpotterPhotos> photos_;
  std::vector<MapRow> rows_;
  // Made once per rebuild for the rows that share them.
  std::optional<StormLayerData> stormData_;
  std::optional<SpotterReportLayerData> reportData_;
  std::shared_ptr<tk::map::CircleLayer> accuracy_ = std::make_shared<tk::map::CircleLayer>();
  std::shared_ptr<tk::map::MarkerLayer> position_ = std::make_shared<tk::map::MarkerLayer>();
  std::weak_ptr<tk::map::MarkerLayer> labels_;
  std::vector<tk::map::ScreenBox> controlAreas_;
  bool cameraPlaced_ = false;
  std::optional<HvLatLng> lastFollowed_;
  std::optional<tk::map::LatLng> lastCentre_;
  int positionRebuilds_ = 0;
  int rebuilds_ = 0;
  std::vector<tk::Subscription> subs_;
  gulong leaveHandler_ = 0;
  // The look of the tree the canvas hangs in: a change of brightness draws the map anew at once.
  void followTheme();
  tk::Subscription themeSub_;
  gulong hierarchyHandler_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hv
