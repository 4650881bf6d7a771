#pragma once
// Photos that other people's messages and profiles point at, fetched for drawing: only from the
// configured photo host (scheme, host and port; https unless the host is this machine), no
// credentials sent, the answer capped in bytes while it streams and decoded off the UI thread
// within a pixel cap. A refused or failed photo is remembered and never drawn. The map's spotter
// marks and the report conversations each keep one, with their own caps.
#include <cairo.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/cairo_handles.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

struct SpotterPhotoCaps {
  std::size_t maxBytes = 2u << 20;  // the answer's body
  int maxSide = 128;                // the decoded picture's longer side
  int maxSourceSide = 8192;         // a larger picture is not decoded at all
};

class SpotterPhotos {
 public:
  // The map's caps: small marks over initials.
  static constexpr std::size_t kMaxBytes = SpotterPhotoCaps{}.maxBytes;
  static constexpr int kMaxSide = SpotterPhotoCaps{}.maxSide;
  static constexpr int kMaxSourceSide = SpotterPhotoCaps{}.maxSourceSide;
  SpotterPhotos(std::string photoOrigin, tk::HttpClient& http, SpotterPhotoCaps caps = {});
  ~SpotterPhotos();
  // The decoded photo, or null while it loads (the load starts here), was refused or failed.
  cairo_surface_t* photo(const std::string& url);
  bool refused(const std::string& url) const { return failed_.count(url) > 0; }
  bool allowed(const std::string& url) const;
  const SpotterPhotoCaps& caps() const { return caps_; }
  const std::string& origin() const { return origin_; }
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return changes_.listen(std::move(fn)); }

 private:
  void load(const std::string& url);
  std::string origin_;
  tk::HttpClient& http_;
  SpotterPhotoCaps caps_;
  std::map<std::string, tk::CairoSurface> ready_;
  std::set<std::string> loading_, failed_;
  tk::CancelToken token_;
  tk::Notifier changes_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Decodes image bytes to a surface no larger than maxSide a side; null when they are not an image
// or larger than maxSourceSide. Safe off the UI thread.
tk::CairoSurface decodeSpotterPhoto(const std::string& bytes, int maxSide, int maxSourceSide);

}  // namespace hv
