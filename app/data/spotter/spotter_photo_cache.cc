/*
 * Turns photo addresses into cairo surfaces that can be drawn at once, and remembers the ones that
 * did not work. photo() answers from memory; for an address it has not met it asks allowed(), then
 * either records a failure or starts load(), a coroutine that sends the request and has
 * decodeSpotterPhoto run on the thread pool. The result moves the address from loading_ to ready_
 * or failed_ and notifies the listeners, who can then call photo() again. An address is in at most
 * one of these three, and neither ready_ nor failed_ gives entries up, so a failure lasts as long
 * as the object.
 */
#include "app/data/spotter/spotter_photo_cache.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <optional>

#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/task.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {


namespace {
struct Origin {
  std::string scheme, host;
  int port = -1;
};
// Brings an address to a comparable form: scheme and host in lower case, the port filled in.
// "HTTPS" without a port and "https" with port 443 therefore give equal origins. An address
// without a scheme or host has no origin.
std::optional<Origin> originOf(const std::string& url) {
  tk::UriPtr u(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!u || !g_uri_get_host(u.get()) || !g_uri_get_scheme(u.get())) return std::nullopt;
  if (g_uri_get_userinfo(u.get())) return std::nullopt;  // never credentials in a photo address
  Origin o{tk::adoptString(g_ascii_strdown(g_uri_get_scheme(u.get()), -1)),
           tk::adoptString(g_ascii_strdown(g_uri_get_host(u.get()), -1)), g_uri_get_port(u.get())};
  // GLib reports -1 when the address names no port; a scheme other than http and https keeps it.
  if (o.port == -1) o.port = o.scheme == "https" ? 443 : o.scheme == "http" ? 80 : -1;
  return o;
}
bool loopback(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }
}  // namespace

SpotterPhotos::SpotterPhotos(std::string photoOrigin, tk::HttpClient& http, SpotterPhotoCaps caps)
    : origin_(std::move(photoOrigin)), http_(http), caps_(caps) {}

SpotterPhotos::~SpotterPhotos() {
  *alive_ = false;
  // Comes after the flag is cleared, so a load that resumes because of the cancel already reads
  // false through its own share of alive_ and leaves the members alone.
  token_.cancel();
}

bool SpotterPhotos::allowed(const std::string& url) const {
  const auto want = originOf(origin_), got = originOf(url);
  if (!want || !got) return false;
  if (got->scheme != "https" && !(got->scheme == "http" && loopback(got->host))) return false;
  return got->scheme == want->scheme && got->host == want->host && got->port == want->port;
}

// The pointer is borrowed from ready_ and stays good as long as this object, since map entries do
// not move and a ready address is not loaded again.
cairo_surface_t* SpotterPhotos::photo(const std::string& url) {
  if (auto it = ready_.find(url); it != ready_.end()) return it->second.get();
  if (failed_.count(url) || loading_.count(url)) return nullptr;
  if (!allowed(url)) {
    failed_.insert(url);
    return nullptr;
  }
  load(url);
  return nullptr;
}

tk::CairoSurface decodeSpotterPhoto(const std::string& bytes, int maxSide, int maxSourceSide) {
  tk::GObjectPtr<GdkPixbufLoader> loader = tk::GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  struct Cap {
    int maxSide, maxSourceSide;
    bool tooLarge = false;
  } cap{maxSide, maxSourceSide};
  // The handler is a C callback and cannot capture, so the limits go in and the verdict comes out
  // through cap, which must outlive the write and the close below.
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer p) {
                     auto* c = static_cast<Cap*>(p);
                     if (w <= 0 || h <= 0 || w > c->maxSourceSide || h > c->maxSourceSide) {
                       c->tooLarge = true;
                       // The handler has no return value to stop the loader with, so the picture
                       // is shrunk to one pixel to keep its buffer small, and tooLarge discards it
                       // afterwards.
                       gdk_pixbuf_loader_set_size(l, 1, 1);
                       return;
                     }
                     // Scales down but not up. With maxSide 128, a 512 by 256 picture gets k =
                     // 0.25 and becomes 128 by 64; a 1024 by 2 one would get height 0, which the
                     // lower bound of 1 prevents.
                     const double k = std::min(1.0, static_cast<double>(c->maxSide) / std::max(w, h));
                     gdk_pixbuf_loader_set_size(l, std::max(1, static_cast<int>(w * k)), std::max(1, static_cast<int>(h * k)));
                   }),
                   &cap);
  const bool wrote = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // Closing also ends the parsing, so data that stops too early can show up here although the
  // write succeeded; both results are checked.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!wrote || !closed || !pb || cap.tooLarge) return {};
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  if (w > maxSide || h > maxSide) return {};
  tk::CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  const int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
  const bool alpha = gdk_pixbuf_get_has_alpha(pb);
  const guchar* src = gdk_pixbuf_read_pixels(pb);
  // Cairo requires a flush before its pixels are written directly and mark_dirty after, or it may
  // go on using what it had cached.
  cairo_surface_flush(s.get());
  unsigned char* dst = cairo_image_surface_get_data(s.get());
  const int dstride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(dst + y * dstride);
    for (int x = 0; x < w; ++x) {
      const guchar* p = src + y * stride + x * n;
      const std::uint32_t a = alpha ? p[3] : 255;
      // ARGB32 holds native-endian words with colours already multiplied by alpha: red 200 at
      // alpha 128 is stored as 200 * 128 / 255 = 100.
      row[x] = (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

void SpotterPhotos::load(const std::string& url) {
  loading_.insert(url);
  // Captures nothing and takes all it needs as parameters: those are copied into the coroutine's
  // frame, while captures would be gone once load() returns and the lambda is destroyed.
  auto run = [](SpotterPhotos* self, std::shared_ptr<bool> alive, std::string url, tk::CancelToken token) -> tk::Task<void> {
    tk::HttpRequest req = tk::HttpRequest::get(url);
    req.maxBodyBytes = self->caps_.maxBytes;
    req.removeHeader("Authorization");
    auto sent = self->http_.send(std::move(req), token);
    auto got = co_await sent;
    // After each wait the object may have been destroyed, so the flag is read before self is used
    // again.
    if (!*alive) co_return;
    std::string bytes;
    // The answer must come from the photo host itself, not from wherever a redirect went.
    const bool ok = got.ok() && got.value().status == 200 && got.value().body.size() <= self->caps_.maxBytes &&
                    self->allowed(got.value().url.empty() ? url : got.value().url);
    if (ok) bytes = std::move(got.value().body);
    tk::CairoSurface surface;
    if (ok) {
      // The bytes are moved and the caps copied into the job, so the decoding does not touch self
      // on the worker thread.
      auto decoding = tk::ThreadPool::shared().run(
          [bytes = std::move(bytes), caps = self->caps_] { return decodeSpotterPhoto(bytes, caps.maxSide, caps.maxSourceSide); }, token);
      surface = co_await decoding;
      if (!*alive) co_return;
    }
    self->loading_.erase(url);
    if (surface) {
      self->ready_[url] = std::move(surface);
    } else {
      self->failed_.insert(url);
    }
    self->changes_.notify();
  };
  auto task = run(this, alive_, url, token_);
  std::move(task).detach("spotter photo");
}

}  // namespace hv
