/*
 * Turns a stored photo path into a widget that paints the picture, behind a small cache of decoded
 * images. A request makes up to two trips to the pool: the first checks the file and reads its
 * version, the second decodes it if that version is not kept. Answers come back to the UI thread,
 * which alone touches the cache's maps, so they carry no lock. The widget starts from the cache's
 * last picture for its path, then swaps in the answer and redraws.
 */
#include "app/screens/spotter/report/photo/report_photo.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/data/spotter/spotter_api.h"
#include "app/data/spotter/spotter_photo_cache.h"
#include "app/models/icon_glyphs.h"
#include "app/theme/palette.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxSourceSide = 8192;

// The three fields become the cache key, so a change of any of them counts as a new picture.
struct Probe {
  std::string real;
  std::int64_t changed = 0;
  std::uintmax_t size = 0;
};

// The file's version when it is one of ours and a regular image file; none otherwise.
std::optional<Probe> probe(const std::string& path, const fs::path& folder) {
  if (!hvIsOwnSpotterPhoto(path, folder)) return std::nullopt;
  std::error_code ec;
  // The resolved path goes into the key and is the one opened later, so two spellings of one file
  // share an entry. The error_code overloads turn a file that vanishes midway into "none" instead
  // of an exception on a pool thread.
  const auto real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  const auto changed = fs::last_write_time(real, ec);
  if (ec) return std::nullopt;
  const auto size = fs::file_size(real, ec);
  if (ec) return std::nullopt;
  return Probe{real.string(), static_cast<std::int64_t>(changed.time_since_epoch().count()), size};
}

ReportPicture decode(const std::string& real, std::uintmax_t size) {
  // The size comes from the probe, so an oversized file is turned down before it is opened.
  if (size > kSpotterPhotoMaxBytes) return nullptr;
  std::ifstream in(real, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto surface = decodeSpotterPhoto(bytes, ReportPhotoPreviews::kMaxSide, kMaxSourceSide);
  if (!surface) return nullptr;
  return std::make_shared<const tk::CairoSurface>(std::move(surface));
}

}  // namespace

ReportPhotoPreviews& ReportPhotoPreviews::shared() {
  static auto* previews = new ReportPhotoPreviews();  // lives to the end: pool answers may still come
  return *previews;
}

// Two lookups: path to version, then version to picture. Eviction leaves latest_ alone, so the
// second can miss. A kept null, for a file that did not decode, gives the same answer as a miss.
ReportPicture ReportPhotoPreviews::latest(const std::string& path) const {
  const auto v = latest_.find(path);
  if (v == latest_.end()) return nullptr;
  const auto k = kept_.find(v->second);
  return k == kept_.end() ? nullptr : k->second;
}

void ReportPhotoPreviews::request(const std::string& path, const fs::path& folder,
                                  std::function<void(ReportPicture)> done) {
  // Looking at the file is disk work too: it goes to the pool, and only a new version is decoded.
  tk::ThreadPool::shared().submit([path, folder] { return probe(path, folder); },
                                  [this, path, done = std::move(done)](std::optional<Probe> p) mutable {
                                    if (!p) {
                                      // Forgetting the path keeps latest() from offering the old
                                      // picture for a file that no longer passes the check.
                                      latest_.erase(path);
                                      done(nullptr);
                                      return;
                                    }
                                    const Version v{p->real, p->changed, p->size};
                                    if (const auto k = kept_.find(v); k != kept_.end()) {
                                      // order_ must hold each kept version once, or eviction would
                                      // drop a picture that is still listed further up.
                                      order_.remove(v);
                                      order_.push_front(v);
                                      latest_[path] = v;
                                      done(k->second);
                                      return;
                                    }
                                    auto& waiters = waiting_[v];
                                    waiters.push_back(std::move(done));
                                    // The first asker makes the list 1 long and starts the decode;
                                    // a second asker for the same version makes it 2 and just
                                    // waits for that result.
                                    if (waiters.size() > 1) return;  // already being decoded
                                    ++decodes_;
                                    tk::ThreadPool::shared().submit(
                                        [real = p->real, size = p->size] { return decode(real, size); },
                                        [this, v, path](ReportPicture picture) { decoded(v, path, std::move(picture)); });
                                  });
}

void ReportPhotoPreviews::decoded(const Version& v, const std::string& asked, ReportPicture picture) {
  // A file that does not decode is kept too, so that it is not read again until it changes.
  kept_[v] = picture;
  order_.remove(v);
  order_.push_front(v);
  latest_[asked] = v;
  // With kKept at 8, a ninth version drops the one at the back. The new one is at the front, so it
  // stays. A widget still showing a dropped picture holds its own reference.
  while (order_.size() > kKept) {
    kept_.erase(order_.back());
    order_.pop_back();
  }
  // The list is taken out and its entry erased before anyone is called, since a callback may call
  // request() again and change waiting_. By then the version is in kept_, so such a request finds
  // it there.
  auto waiters = std::move(waiting_[v]);
  waiting_.erase(v);
  for (auto& w : waiters) w(picture);
}

ReportPhoto::ReportPhoto(const std::string& path, const fs::path& folder, double height, double radius,
                         ReportPhotoLook look)
    : Glib::ObjectBase("HvReportPhoto"), path_(path) {
  const int h = static_cast<int>(height);
  // The width asked for is 1, so the real width comes from the parent through hexpand.
  measure_ = [h](int) { return tk::Size{1, h}; };
  set_hexpand(true);
  paint_ = [this, radius, look](cairo_t* cr, double w, double h) {
    tk::roundedRect(cr, 0, 0, w, h, tk::Corners::all(radius));
    // Clipping first rounds the corners of the ground and the picture alike. While loading, the
    // ground is all that is painted.
    cairo_clip(cr);
    tk::setColor(cr, look.ground);
    cairo_paint(cr);
    if (shown_ == Shown::picture && picture_ && *picture_) {
      cairo_surface_t* s = picture_->get();
      const double pw = cairo_image_surface_get_width(s), ph = cairo_image_surface_get_height(s);
      // Cropped to fill, centred.
      const double k = std::max(w / pw, h / ph);
      // The larger ratio fills both sides. A 960x720 picture in a 480x240 box gives k = max(0.5,
      // 0.33) = 0.5, so it is drawn 480x360 and shifted by (240 - 360) / 2 = -60, losing 60 px at
      // top and bottom. The shift comes before the scale because it is in box pixels.
      cairo_translate(cr, (w - pw * k) / 2, (h - ph * k) / 2);
      cairo_scale(cr, k, k);
      cairo_set_source_surface(cr, s, 0, 0);
      cairo_paint(cr);
    } else if (shown_ == Shown::placeholder) {
      const auto layout = tk::makeIconLayout(get_pango_context()->gobj(), look.glyph, look.glyphSize);
      PangoRectangle ink, logical;
      pango_layout_get_pixel_extents(layout.get(), &ink, &logical);
      tk::setColor(cr, look.mark);
      cairo_move_to(cr, (w - logical.width) / 2, (h - logical.height) / 2);
      pango_cairo_show_layout(cr, layout.get());
    }
  };
  auto& previews = ReportPhotoPreviews::shared();
  // The picture shown last for this path stands in while its file is looked at again, so a step
  // made anew does not flash.
  if (auto seen = previews.latest(path)) {
    picture_ = std::move(seen);
    shown_ = Shown::picture;
  }
  previews.request(path, folder, [this, alive = std::weak_ptr<bool>(alive_)](ReportPicture picture) {
    // The answer may come after the widget is destroyed; alive_ goes with it, so the weak pointer
    // has expired and `this` must not be touched.
    if (alive.expired()) return;
    picture_ = std::move(picture);
    // A null answer also replaces a picture taken from latest(), so a file that has become
    // unreadable ends as the placeholder.
    shown_ = picture_ && *picture_ ? Shown::picture : Shown::placeholder;
    queue_draw();
  });
}

ReportPhoto::~ReportPhoto() { *alive_ = false; }

}  // namespace hv
