/*
 * Converts colour rasters into Cairo images and controls which one a map overlay currently holds.
 * SweepTexture::upload() checks the raster, copies its pixels and counts the surface;
 * SweepTextureHolder orders finished uploads by ticket, disposes the replaced image and notifies
 * its listeners.
 */
#include "app/data/level2/sweep_texture.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace hv {
namespace {

std::atomic<long> liveSurfaces{0};
cairo_user_data_key_t liveKey;

// Cairo calls this when the surface itself is destroyed, which is later than dispose() if someone
// else still holds a reference.
void surfaceGone(void*) { liveSurfaces.fetch_sub(1, std::memory_order_relaxed); }

}  // namespace

SweepTexture::SweepTexture(tk::CairoSurface image, SweepTextureBounds bounds, int width, int height)
    : image_(std::move(image)), bounds_(bounds), width_(width), height_(height) {}

std::shared_ptr<SweepTexture> SweepTexture::upload(const SweepRaster& raster) {
  if (raster.isCodes || !raster.colors) throw std::invalid_argument("only colour rasters can be uploaded");
  const int w = raster.width, h = raster.height;
  // Widened before multiplying, so a large width and height cannot overflow int.
  if (w <= 0 || h <= 0 || raster.colors->size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {
    throw std::invalid_argument("the raster's pixels do not fill its size");
  }
  tk::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  // Counted before the callback is attached, so a decrement cannot come before its increment.
  liveSurfaces.fetch_add(1, std::memory_order_relaxed);
  // Cairo drops user data that is null, destroy callback included: store the key itself.
  cairo_surface_set_user_data(surface.get(), &liveKey, &liveKey, surfaceGone);

  cairo_surface_flush(surface.get());
  auto* base = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const std::uint8_t* src = reinterpret_cast<const std::uint8_t*>(raster.colors->data());
  for (int y = 0; y < h; ++y) {
    // Cairo's stride may be wider than w * 4, while the source rows are packed without padding.
    auto* row = reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(y) * stride);
    const std::uint8_t* s = src + static_cast<std::size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x, s += 4) {
      const std::uint32_t a = s[3];
      if (a == 255) {
        row[x] = 0xFF000000u | (std::uint32_t{s[0]} << 16) | (std::uint32_t{s[1]} << 8) | s[2];
      } else if (a == 0) {
        row[x] = 0;
      } else {  // the palettes never make these, but premultiplied is what Cairo reads
        // The 127 rounds to nearest: colour 100 at alpha 128 gives (12800 + 127) / 255 = 50.
        auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        row[x] = (a << 24) | (pm(s[0]) << 16) | (pm(s[1]) << 8) | pm(s[2]);
      }
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return std::shared_ptr<SweepTexture>(
      new SweepTexture(std::move(surface), {raster.south, raster.west, raster.north, raster.east}, w, h));
}

void SweepTexture::dispose() {
  if (disposed_) return;
  disposed_ = true;
  image_.reset();
}

long SweepTexture::liveImages() { return liveSurfaces.load(std::memory_order_relaxed); }

tk::Subscription SweepTextureHolder::listen(std::function<void()> fn) {
  if (!changes_) return {};
  return changes_->listen(std::move(fn));
}

void SweepTextureHolder::set(std::shared_ptr<SweepTexture> texture) {
  // Without this check, setting the held texture again would dispose the very image being kept.
  if (texture == texture_) return;
  if (texture_) texture_->dispose();
  texture_ = std::move(texture);
  if (!disposed_ && changes_) changes_->notify();
}

void SweepTextureHolder::replaceWith(const SweepRaster& raster) {
  if (disposed_) return;
  // If upload() throws, the ticket is spent but shown_ and the current picture stay as they were.
  const auto ticket = beginUpload();
  completeUpload(ticket, SweepTexture::upload(raster));
}

void SweepTextureHolder::completeUpload(std::uint64_t ticket, std::shared_ptr<SweepTexture> texture) {
  // If ticket 2 completes first, shown_ becomes 2 and ticket 1 is then disposed. Tickets start at
  // 1, so the first completion passes.
  if (disposed_ || ticket <= shown_) {
    if (texture) texture->dispose();
    return;
  }
  shown_ = ticket;
  set(std::move(texture));
}

void SweepTextureHolder::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (texture_) texture_->dispose();
  texture_.reset();
  // With the notifier gone, listen() returns an empty subscription.
  changes_.reset();
}

}  // namespace hv
