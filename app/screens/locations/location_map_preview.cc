#include "app/screens/locations/location_map_preview.h"

#include <gtkmm/overlay.h>

#include <algorithm>
#include <cmath>

#include "app/data/basemap/basemap.h"
#include "app/models/place_view/place_view.h"
#include "app/state/radar/radar_loop.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "app/widgets/map/map_chrome.h"
#include "app/widgets/storms/storm_preview_map.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/map/vector_band_layer.h"
#include "toolkit/runtime/cairo_handles.h"

namespace hv {
namespace {

using tk::map::LatLng;

constexpr double kMetresPerMile = 1609.344;
constexpr int kBasemapMaxZoom = 13;
// About a dozen previews' worth of tiles (a quarter of a megabyte each at scale 1).
constexpr std::size_t kShelvedTilesAtMost = 48;

std::shared_ptr<tk::map::HttpFetch> previewRadarClient() {
  // A plain client of its own: tile hosts never see the account's bearer.
  static std::weak_ptr<tk::map::HttpFetch> shared;
  auto client = shared.lock();
  if (!client) {
    client = radarTileFetch(6);
    shared = client;
  }
  return client;
}

std::uint32_t argb(tk::Color c) { return c.argb; }

// The basemap band of a preview that is gone, kept for the next preview over the same basemap
// and brightness: it holds the decoded data and the rendered tiles, so a place shown again draws
// its tiles in its first frame instead of decoding and rendering them anew.
struct ShelvedBand {
  std::weak_ptr<Basemap> basemap;
  bool dark = false;
  std::shared_ptr<tk::map::Layer> band;
};

std::vector<ShelvedBand>& bandShelf() {
  static auto* shelf = new std::vector<ShelvedBand>;  // lives as long as the process
  return *shelf;
}

std::shared_ptr<tk::map::Layer> takeBand(const std::shared_ptr<Basemap>& basemap, bool dark) {
  auto& shelf = bandShelf();
  std::erase_if(shelf, [](const ShelvedBand& s) { return s.basemap.expired(); });
  for (auto it = shelf.begin(); it != shelf.end(); ++it) {
    if (it->dark == dark && it->basemap.lock() == basemap) {
      auto band = std::move(it->band);
      shelf.erase(it);
      return band;
    }
  }
  // The theme is set whenever it comes: a band may outlive the preview that asked for it.
  static const auto always = std::make_shared<bool>(true);
  auto band = previewBasemapBand(*basemap, false, dark, always);
  if (band) band->setKey("basemap");
  return band;
}

// The band starts loading what it paints: painted once off screen over about the view it will
// have, its tiles load (and, when decoded already, render) before the first frame instead of at it.
void warmBand(tk::map::Layer& band, const tk::map::Camera& camera, double height) {
  tk::map::Camera guess = camera;
  guess.height = height;
  guess.width = height * 3;
  tk::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  tk::CairoContext cr(cairo_create(surface.get()));
  band.paint({cr.get(), guess, 1});
}

void shelveBand(const std::shared_ptr<Basemap>& basemap, bool dark, std::shared_ptr<tk::map::Layer> band) {
  auto& shelf = bandShelf();
  std::erase_if(shelf, [&](const ShelvedBand& s) { return s.dark == dark && s.basemap.lock() == basemap; });
  // Kept only once it has drawn (a band whose theme failed stays blank), and let go once it has
  // seen many places rather than held for the life of the process.
  const auto* vector = dynamic_cast<const tk::map::VectorBandLayer*>(band.get());
  const std::size_t tiles = vector ? vector->readyTiles() : 0;
  if (tiles > 0 && tiles <= kShelvedTilesAtMost) shelf.push_back({basemap, dark, std::move(band)});
}

// The dashed ring through the 65 Vincenty points, its dashes stretched to whole periods.
void paintRing(cairo_t* cr, const tk::map::Camera& camera, const std::vector<HvLatLng>& ring) {
  if (ring.size() < 2) return;
  double length = 0;
  std::vector<tk::map::ScreenPoint> pts;
  pts.reserve(ring.size());
  for (const auto& p : ring) {
    pts.push_back(camera.project({p.latitude, p.longitude}));
    if (pts.size() > 1) length += std::hypot(pts.back().x - pts[pts.size() - 2].x, pts.back().y - pts[pts.size() - 2].y);
  }
  const auto dashes = place_view::stretchedDashes(length, 5, 5);
  const double pattern[] = {dashes.dash, dashes.gap};
  cairo_save(cr);
  cairo_move_to(cr, pts[0].x, pts[0].y);
  for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
  cairo_set_dash(cr, pattern, 2, 0);
  cairo_set_line_width(cr, 1.4);
  tk::map::setSourceArgb(cr, argb(HvColors::accent300()));
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace

LocationMapPreview::LocationMapPreview(LocationMapPreviewArgs args)
    : Glib::ObjectBase("HvLocationMapPreview"), args_(std::move(args)), map_(std::make_unique<tk::map::MapView>()) {
  map_->setBackground(argb(HvColors::well()));
  std::vector<std::shared_ptr<tk::map::Layer>> layers;
  if (args_.basemap) {
    dark_ = Basemap::currentBrightness() == Brightness::Dark;
    band_ = takeBand(args_.basemap, dark_);
    if (band_) layers.push_back(band_);
  }
  if (args_.radar) {
    tk::map::RasterTileOptions o;
    o.provider = tk::map::templateProvider(args_.radar->urlTemplate, previewRadarClient(), args_.radar->options);
    o.maxNativeZoom = 12;
    o.errorPolicy = tk::map::TileErrorPolicy::clear;
    radar_ = std::make_shared<tk::map::RasterTileLayer>(std::move(o));
    radar_->setKey("radar");
    radar_->setOpacity(0.85);
    layers.push_back(radar_);
  }
  disc_ = std::make_shared<tk::map::CircleLayer>();
  disc_->setKey("radius-disc");
  dot_ = std::make_shared<tk::map::CircleLayer>();
  dot_->setKey("place-dot");
  setOverlays();
  layers.insert(layers.end(), {disc_, ring_, dot_});
  map_->setLayers(std::move(layers));

  Gtk::Widget* mapWidget = Glib::wrap(map_->widget());
  mapWidget->set_can_focus(false);
  // Insensitive: no pointer, wheel or touch reaches the camera.
  mapWidget->set_sensitive(false);
  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  overlay->add(*mapWidget);

  auto* chip = tk::row(6);
  auto* dot = Gtk::make_managed<tk::Painted>(tk::Size{14, 14}, [](cairo_t* cr, double w, double h) {
    tk::setColor(cr, HvColors::accent400().withOpacity(0.35));
    cairo_arc(cr, w / 2, h / 2, 7, 0, 2 * M_PI);
    cairo_fill(cr);
    tk::setColor(cr, HvColors::accent300());
    cairo_arc(cr, w / 2, h / 2, 3, 0, 2 * M_PI);
    cairo_fill(cr);
  });
  dot->set_valign(Gtk::ALIGN_CENTER);
  chip->pack_start(*dot, false, false);
  const std::string chipLine = chipText();
  auto* chipLabel = Gtk::make_managed<tk::Text>(chipLine, HvText::mono({.size = 14, .weight = 400, .color = HvColors::neutral400()}),
                                                tk::TextOptions{.maxLines = 1, .ellipsize = true, .shrink = true});
  tk::setSemantics(*chipLabel, {.key = "place-preview-chip", .label = chipLine});
  chipLabel_ = chipLabel;
  chip->pack_start(*chipLabel, false, true);
  auto* chipBox = Gtk::make_managed<tk::Surface>(chip);
  chipBox->setPadding(tk::Insets::symmetric(8, 4));
  chipBox->setLook({.fill = HvColors::well().withOpacity(0.86), .border = HvColors::neutral800(), .borderWidth = 1,
                    .corners = tk::Corners::all(4)});
  chipBox->set_halign(Gtk::ALIGN_START);
  chipBox->set_valign(Gtk::ALIGN_END);
  chipBox->set_margin_start(10);
  chipBox->set_margin_bottom(9);
  chipBox->set_margin_end(int(std::ceil(args_.chipEndRoom)));
  overlay->add_overlay(*chipBox);

  auto* credits = Gtk::make_managed<MapCreditToggle>(std::string(kPreviewCredit), true);
  credits->set_halign(Gtk::ALIGN_END);
  credits->set_valign(Gtk::ALIGN_START);
  credits->set_margin_top(8);
  credits->set_margin_end(8);
  credits->set_size_request(-1, -1);
  tk::setKey(*credits, "place-preview-credits");
  auto* creditsBox = Gtk::make_managed<tk::Surface>(credits);
  creditsBox->setMaxChildWidth(220);
  creditsBox->set_halign(Gtk::ALIGN_END);
  creditsBox->set_valign(Gtk::ALIGN_START);
  overlay->add_overlay(*creditsBox);
  add(*overlay);

  setLook({.fill = HvColors::well(), .corners = tk::Corners::all(args_.corners)}, false);
  setClipChild(args_.corners > 0);
  setFixedHeight(args_.height);
  tk::setSemantics(*this, {.key = "place-preview-" + std::to_string(args_.place.id),
                           .label = "Map around " + args_.place.name,
                           .role = tk::Role::image});
  // The view is fitted once the size is known, and again only when the shorter side changes.
  mapWidget->signal_size_allocate().connect([this](Gtk::Allocation& a) {
    const int side = std::min(a.get_width(), a.get_height());
    if (side == appliedSide_) return;
    appliedSide_ = side;
    applyCamera();
  });
  applyCamera();
  if (band_) warmBand(*band_, map_->camera(), args_.height);
}

LocationMapPreview::~LocationMapPreview() {
  if (band_) shelveBand(args_.basemap, dark_, std::move(band_));
}

std::string LocationMapPreview::chipText() const {
  return args_.label ? *args_.label : place_view::coordsLine(args_.place.point, 4);
}

void LocationMapPreview::follow(const SavedLocation& place) {
  const bool moved = !(place.point == args_.place.point);
  if (!moved && place.alertRadiusMi == args_.place.alertRadiusMi) return;
  args_.place.point = place.point;
  args_.place.alertRadiusMi = place.alertRadiusMi;
  setOverlays();
  if (moved) {
    applyCamera();
    showChip();
  }
  map_->redraw();
}

void LocationMapPreview::setLabel(std::optional<std::string> label) {
  if (label == args_.label) return;
  args_.label = std::move(label);
  showChip();
}

void LocationMapPreview::showChip() {
  const std::string line = chipText();
  if (line == chipLabel_->text()) return;
  chipLabel_->set(line, chipLabel_->style());
  tk::setSemantics(*chipLabel_, {.key = "place-preview-chip", .label = line});
}

void LocationMapPreview::setOverlays() {
  const LatLng centre{args_.place.point.latitude, args_.place.point.longitude};
  const double metres = args_.place.alertRadiusMi * kMetresPerMile;
  disc_->setCircles({{.center = centre, .radius = metres, .inMetres = true, .fill = argb(HvColors::accent().withOpacity(0.09))}});
  dot_->setCircles({{.center = centre, .radius = 4.5, .fill = argb(HvColors::accent300()), .border = argb(HvColors::bg()), .borderWidth = 1.4}});
  auto ring = std::make_shared<std::vector<HvLatLng>>(place_view::radiusRing(args_.place.point, metres));
  auto fresh = std::make_shared<tk::map::PainterLayer>([ring](cairo_t* cr, const tk::map::Camera& camera) { paintRing(cr, camera, *ring); });
  fresh->setKey("radius-ring");
  if (ring_ && !map_->layers().empty()) {
    auto stack = map_->layers();
    std::replace(stack.begin(), stack.end(), std::static_pointer_cast<tk::map::Layer>(ring_), std::static_pointer_cast<tk::map::Layer>(fresh));
    ring_ = fresh;
    map_->setLayers(std::move(stack));
  } else {
    ring_ = fresh;
  }
}

void LocationMapPreview::applyCamera() {
  const double w = map_->camera().width, h = map_->camera().height;
  const double side = (w > 0 && h > 0) ? std::min(w, h) : args_.height;
  const double zoom = place_view::previewZoom(args_.place.point.latitude, args_.place.alertRadiusMi, side);
  map_->moveTo({args_.place.point.latitude, args_.place.point.longitude}, zoom);
}

}  // namespace hv
