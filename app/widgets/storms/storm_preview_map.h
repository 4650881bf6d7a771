#pragma once
// A small, still map that shows a product in place: the offline vector basemap with the caller's
// polygons, lines, markers and an optional place dot, centred on a point or fitted to a set of
// points. It ignores every gesture and is one image for assistive technology.
#include <gtkmm/overlay.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/map/layers.h"
#include "toolkit/map/map_view.h"

namespace hv {

class Basemap;

inline constexpr tk::map::LatLng kPreviewDefaultCentre{38.5, -96.5};
inline constexpr const char* kPreviewCredit = "\u00a9 OpenStreetMap contributors, \u00a9 Protomaps";

struct StormPreviewMapArgs {
  std::string label;
  std::vector<tk::map::Polygon> polygons;
  std::vector<tk::map::Polyline> lines;
  std::vector<tk::map::Marker> markers;
  std::optional<tk::map::LatLng> placePoint;
  std::optional<tk::map::LatLng> centre;
  double zoom = 4.6;
  std::vector<tk::map::LatLng> fitPoints;
  double fitMaxZoom = 8;
  double height = 240;
  bool bright = false;
  double fitMargin = 28;
  // The offline basemap; without one (or until its theme is ready) only the background and the
  // overlays are drawn.
  std::shared_ptr<Basemap> basemap;
};

// The basemap's combined band over its shared providers, given its theme once that has loaded
// (and only while `alive` holds); none when the basemap has no provider.
std::shared_ptr<tk::map::Layer> previewBasemapBand(Basemap& basemap, bool bright, bool dark, std::weak_ptr<bool> alive);

// Where the map opens: fitted to the points when at least two, else the centre (else the place
// point, else the default centre) at the zoom.
struct PreviewView {
  std::optional<tk::map::GeoBox> fit;
  tk::map::LatLng centre;
  double zoom;
};
PreviewView previewView(const StormPreviewMapArgs& a);

// What decides where a preview opens: the count, first and last of its fitted points, or without
// any, its centre and zoom; after `own`, which a caller showing another product in the same place
// gives (the alert area map gives its alert's id). A preview is made anew only for a new key.
std::string stormPreviewKey(const StormPreviewMapArgs& a, const std::string& own = {});

class StormPreviewMap : public tk::Surface {
 public:
  StormPreviewMap(const RefreshPalette& p, StormPreviewMapArgs args);
  ~StormPreviewMap() override;
  tk::map::MapView& map() { return *map_; }
  const StormPreviewMapArgs& args() const { return args_; }
  // New content under the same camera: the overlays, the label and the colours follow.
  void update(const RefreshPalette& p, StormPreviewMapArgs args);
  // How many times the overlays were laid (1 for a new preview).
  int overlayRuns() const { return overlayRuns_; }

 private:
  void applyCamera();
  void setOverlays(const RefreshPalette& p);
  StormPreviewMapArgs args_;
  std::unique_ptr<tk::map::MapView> map_;
  std::shared_ptr<tk::map::Layer> basemapLayer_;
  int appliedW_ = 0, appliedH_ = 0, overlayRuns_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Keeps a page's preview across the page's rebuilds: while the key stays, the same map (its
// camera and loaded tiles) comes back with the new content; a new key makes a new map. The
// preview is taken out of the page's old content before that is destroyed.
class StormPreviewKeeper {
 public:
  StormPreviewKeeper() = default;
  StormPreviewKeeper(const StormPreviewKeeper&) = delete;
  StormPreviewKeeper& operator=(const StormPreviewKeeper&) = delete;
  ~StormPreviewKeeper();
  // The preview to pack now; it must be packed into a container each time.
  StormPreviewMap* take(const RefreshPalette& p, StormPreviewMapArgs args, const std::string& own = {});
  StormPreviewMap* kept() const { return map_; }

 private:
  void release();
  static void rescue(GtkWidget* parent, gpointer self);
  StormPreviewMap* map_ = nullptr;
  std::string key_;
  bool dark_ = false;
  GtkWidget* parent_ = nullptr;
  gulong parentHandler_ = 0;
  gulong parentSetHandler_ = 0;
};

}  // namespace hv
