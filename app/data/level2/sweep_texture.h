#pragma once
// A finished colour raster as a drawable image (a Cairo ARGB32 surface) with the box it covers,
// and the holder that owns the current image of one map overlay. Each image is several
// megabytes, so a replaced one is released at once. UI thread only.
#include <cairo.h>

#include <cstdint>
#include <memory>

#include "app/data/level2/sweep_rasteriser.h"
#include "toolkit/runtime/cairo_handles.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

struct SweepTextureBounds {
  double south = 0, west = 0, north = 0, east = 0;
};

class SweepTexture {
 public:
  // One pass from the raster's RGBA bytes to premultiplied ARGB32. Throws std::invalid_argument
  // for a code raster or one without pixels: only colour rasters become pictures.
  static std::shared_ptr<SweepTexture> upload(const SweepRaster& raster);

  SweepTexture(const SweepTexture&) = delete;
  SweepTexture& operator=(const SweepTexture&) = delete;
  ~SweepTexture() { dispose(); }

  // Null once disposed.
  cairo_surface_t* image() const { return image_.get(); }
  const SweepTextureBounds& bounds() const { return bounds_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool disposed() const { return disposed_; }
  // The first call releases the image; later calls do nothing.
  void dispose();

  // Surfaces made by upload that are still alive anywhere (a layer's reference included).
  static long liveImages();

 private:
  SweepTexture(tk::CairoSurface image, SweepTextureBounds bounds, int width, int height);
  tk::CairoSurface image_;
  SweepTextureBounds bounds_;
  int width_ = 0, height_ = 0;
  bool disposed_ = false;
};

class SweepTextureHolder {
 public:
  SweepTextureHolder() : changes_(std::make_unique<tk::Notifier>()) {}
  SweepTextureHolder(const SweepTextureHolder&) = delete;
  SweepTextureHolder& operator=(const SweepTextureHolder&) = delete;
  ~SweepTextureHolder() { dispose(); }

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn);
  const std::shared_ptr<SweepTexture>& texture() const { return texture_; }
  bool disposed() const { return disposed_; }

  // The held texture does nothing; otherwise the old one is disposed, the new one kept, and the
  // listeners told (unless the holder is disposed).
  void set(std::shared_ptr<SweepTexture> texture);
  void clear() { set(nullptr); }
  // Uploads and sets the raster's picture. A disposed holder keeps nothing.
  void replaceWith(const SweepRaster& raster);

  // For uploads that complete later: take a ticket when the upload starts and hand it back with
  // the texture. A completion older than the one shown is disposed instead of shown, so a slow
  // upload never puts an older sweep back on the map.
  std::uint64_t beginUpload() { return ++issued_; }
  void completeUpload(std::uint64_t ticket, std::shared_ptr<SweepTexture> texture);

  void dispose();

 private:
  std::shared_ptr<SweepTexture> texture_;
  std::unique_ptr<tk::Notifier> changes_;
  std::uint64_t issued_ = 0, shown_ = 0;
  bool disposed_ = false;
};

}  // namespace hv
