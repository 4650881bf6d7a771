#pragma once
// A small, still map of one saved place: its dot and its alert radius as a tinted disc with a
// dashed ring, fitted so the disc spans most of the shorter side, over the offline basemap and,
// when asked, the live radar. A chip names the place's coordinates (or a given label) and the
// credits sit behind their own toggle. The map takes no gesture: it is an illustration.
#include <memory>
#include <optional>
#include <string>

#include "app/models/places/saved_location.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/map/layers.h"
#include "toolkit/map/map_view.h"
#include "toolkit/map/raster_tile_layer.h"

namespace hv {

class Basemap;

// The radar a preview lays over its basemap: an absolute tile address template and its
// parameters, as the live radar layer takes them.
struct PreviewRadar {
  std::string urlTemplate;
  tk::map::TileParams options;
  bool operator==(const PreviewRadar&) const = default;
};

struct LocationMapPreviewArgs {
  SavedLocation place;
  double height = 168;
  std::optional<PreviewRadar> radar;
  std::optional<std::string> label;  // else the coordinates
  // Without one (or until its theme is ready) only the well colour shows under the overlays.
  std::shared_ptr<Basemap> basemap;
  double corners = 0;
  // Room the chip leaves free at the right: a caller's button over that corner stays clear of it,
  // the chip's text cut short first.
  double chipEndRoom = 10;
};

class LocationMapPreview : public tk::Surface {
 public:
  explicit LocationMapPreview(LocationMapPreviewArgs args);
  ~LocationMapPreview() override;

  // The same place moved or with another radius: the dot, disc and ring follow; the view is fitted
  // again only when the point moved, the chip's coordinates with it.
  void follow(const SavedLocation& place);
  // The chip's text: the label, else the coordinates.
  void setLabel(std::optional<std::string> label);
  tk::map::MapView& map() { return *map_; }
  const LocationMapPreviewArgs& args() const { return args_; }
  // The radar layer, none without an overlay.
  tk::map::RasterTileLayer* radarLayer() const { return radar_.get(); }
  std::string chipText() const;

 private:
  void applyCamera();
  void setOverlays();
  void showChip();

  LocationMapPreviewArgs args_;
  std::unique_ptr<tk::map::MapView> map_;
  std::shared_ptr<tk::map::Layer> band_;
  bool dark_ = false;
  std::shared_ptr<tk::map::RasterTileLayer> radar_;
  std::shared_ptr<tk::map::CircleLayer> disc_, dot_;
  std::shared_ptr<tk::map::PainterLayer> ring_;
  tk::Text* chipLabel_ = nullptr;
  int appliedSide_ = 0;
};

}  // namespace hv
