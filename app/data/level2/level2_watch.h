#pragma once
// The radar console's record of one watched radar: its feed, the holder of its picture on the
// map, and what the console last asked of it and made from it.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "app/data/level2/level2_feed.h"
#include "app/data/level2/sweep_geometry.h"
#include "app/data/level2/sweep_rasteriser.h"
#include "app/data/level2/sweep_texture.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class Level2Watch {
 public:
  Level2Watch(std::shared_ptr<Level2Feed> feed, std::string site, int cut)
      : site(std::move(site)), feed(std::move(feed)), cut(cut) {}
  Level2Watch(const Level2Watch&) = delete;
  Level2Watch& operator=(const Level2Watch&) = delete;
  ~Level2Watch() { dispose(); }

  std::string site;  // changes when the console gives the watch to another radar
  const std::shared_ptr<Level2Feed> feed;
  SweepTextureHolder texture;
  int cut = 1;                                 // of the chosen product
  std::set<SweepKey> wanted;                   // last given to the feed
  std::optional<SweepRaster> raster;           // the last code raster, kept for combining
  std::optional<SweepBox> bounds;              // the map area of the last image
  int epoch = 0;                               // the console's tilt-change count at that image
  bool rendering = false, renderPending = false;

  // The console's listener on the feed, set once after construction.
  void setOnChanged(std::function<void()> onChanged) {
    if (listening_ || disposed_) throw std::logic_error("a watch's feed listener is set once");
    onChanged_ = feed->changed().listen(std::move(onChanged));
    listening_ = true;
  }
  bool disposed() const { return disposed_; }
  // Stops listening, releases the picture and disposes the feed.
  void dispose() {
    if (disposed_) return;
    disposed_ = true;
    onChanged_.reset();
    texture.dispose();
    if (feed) feed->dispose();
  }

 private:
  tk::Subscription onChanged_;
  bool listening_ = false, disposed_ = false;
};

}  // namespace hv
