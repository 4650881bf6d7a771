/*
 * Makes a clean-edged JPEG copy of an image file in a given folder, leaving the source as it was.
 * The size in the header is checked first, then the picture is decoded, turned upright, shrunk if
 * it exceeds the edge and flattened if it has alpha. The result is written under a ".part" name
 * and renamed once complete; if saving or renaming fails, the partial file is removed. Pixbuf owns
 * the picture of every stage, so an early return frees what was made so far.
 */
#include "app/data/spotter/spotter_photos.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <system_error>

#include "toolkit/platform/directories.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/secure_random.h"

namespace hv {

namespace {
constexpr double kMaxPixels = 200e6;

struct PixbufUnref {
  void operator()(GdkPixbuf* p) const {
    if (p) g_object_unref(p);
  }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

tk::Error failed(std::string message) { return tk::makeError(tk::ErrorKind::Invalid, std::move(message)); }
}  // namespace

tk::Result<HvPreparedPhoto> hvPrepareSpotterPhoto(const std::string& source, const std::filesystem::path& dir) {
  return hvPrepareSpotterPhoto(source, dir, kSpotterPhotoEdge, 88);
}

tk::Result<HvPreparedPhoto> hvPrepareSpotterPhoto(const std::string& source, const std::filesystem::path& dir, int edge,
                                                  int quality) {
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(source.c_str(), &width, &height) || width <= 0 || height <= 0) {
    return failed("not an image");
  }
  // Multiplied as double because two int sides can overflow: 50000 by 50000 is 2.5 billion.
  // Exactly 200 million, such as 20000 by 10000, still passes.
  if (static_cast<double>(width) * height > kMaxPixels) return failed("the image is too large");
  GError* error = nullptr;
  Pixbuf loaded(gdk_pixbuf_new_from_file(source.c_str(), &error));
  if (!loaded) {
    // Frees the GError on return; the message is copied into the result before that.
    tk::ErrorPtr owned(error);
    return failed(error ? error->message : "not decodable");
  }
  // Must come before the size is read, as a quarter turn swaps width and height, and before
  // saving, as the orientation tag is not handed on to the new file.
  Pixbuf upright(gdk_pixbuf_apply_embedded_orientation(loaded.get()));
  if (!upright) return failed("not decodable");
  const int w = gdk_pixbuf_get_width(upright.get()), h = gdk_pixbuf_get_height(upright.get());
  Pixbuf fitted;
  if (w > edge || h > edge) {
    // The tighter side decides: 4000 by 3000 with edge 2560 gives min(0.64, 0.853) = 0.64, so 2560
    // by 1920. Adding 0.5 rounds to the nearest pixel, and a very thin picture keeps at least one.
    const double scale = std::min(double(edge) / w, double(edge) / h);
    fitted.reset(gdk_pixbuf_scale_simple(upright.get(), std::max(1, int(w * scale + 0.5)), std::max(1, int(h * scale + 0.5)),
                                         GDK_INTERP_BILINEAR));
  } else {
    // Takes a second reference, because upright and fitted each release one.
    fitted.reset(static_cast<GdkPixbuf*>(g_object_ref(upright.get())));
  }
  // JPEG has no alpha: flatten onto white, straight into a buffer without alpha (copying an
  // alpha image into one is refused and would leave its pixels unwritten).
  if (gdk_pixbuf_get_has_alpha(fitted.get())) {
    const int fw = gdk_pixbuf_get_width(fitted.get()), fh = gdk_pixbuf_get_height(fitted.get());
    Pixbuf rgb(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, fw, fh));
    if (!rgb) return failed("out of memory");
    gdk_pixbuf_fill(rgb.get(), 0xFFFFFFFF);
    // Same size, no offset and scale 1, so each pixel is only blended with the white beneath it,
    // by its own alpha.
    gdk_pixbuf_composite(fitted.get(), rgb.get(), 0, 0, fw, fh, 0, 0, 1, 1, GDK_INTERP_NEAREST, 255);
    fitted = std::move(rgb);
  }
  if (auto made = tk::Directories::ensure(dir); !made) return made.error();
  const std::string name = "photo-" + tk::secureRandomHex(8).value_or("0") + ".jpg";
  const auto target = dir / name;
  // In the same folder as the target, so the rename stays on one filesystem and the final name
  // does not appear on a half-written file.
  const auto part = dir / (name + ".part");
  const std::string q = std::to_string(std::clamp(quality, 1, 100));
  if (!gdk_pixbuf_save(fitted.get(), part.c_str(), "jpeg", &error, "quality", q.c_str(), nullptr)) {
    tk::ErrorPtr owned(error);
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return tk::makeError(tk::ErrorKind::Io, error ? error->message : "not written");
  }
  std::error_code ec;
  std::filesystem::rename(part, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return tk::makeError(tk::ErrorKind::Io, ec.message());
  }
  HvPreparedPhoto out{target.string(), std::nullopt};
  // A time that cannot be read leaves capturedAt empty; the copy is already made and still counts
  // as a success.
  const auto mtime = std::filesystem::last_write_time(source, ec);
  if (!ec) {
    out.capturedAt = std::chrono::time_point_cast<tk::TimePoint::duration>(
        std::chrono::file_clock::to_sys(mtime));
  }
  return out;
}

}  // namespace hv
