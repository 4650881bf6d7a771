#pragma once
// The radar loop: one tile layer per recent scan mounted in the background, newest first, and a
// player that advances only to a frame whose tiles have all arrived (or failed). Hidden frames
// stay mounted so playing never fetches again. UI thread only; timers read the injected clock.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/map/http_fetch.h"
#include "toolkit/map/raster_tile_layer.h"
#include "app/models/radar/loop_status.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

// A plain tile client for one family of radar layers (live or loop), sharing its connections.
std::shared_ptr<tk::map::HttpFetch> radarTileFetch(int connections);

struct RadarFrame {
  std::string key;
  tk::TimePoint time;
  std::string url;  // template relative to the radar tile service's base
  tk::map::TileParams options;
};

struct RadarFrameLayer {
  RadarFrame frame;
  std::shared_ptr<tk::map::CountingTileProvider> tiles;
  bool ready() const { return tiles && tiles->ready(); }
  // Every tile it asked for failed: the service does not have this scan.
  bool missing() const { return ready() && tiles->failed() >= tiles->requested(); }
};

class RadarLoop {
 public:
  static constexpr tk::Duration kFrame = std::chrono::milliseconds(500);
  static constexpr tk::Duration kNewestFrame = std::chrono::milliseconds(1500);
  static constexpr tk::Duration kRetry = std::chrono::milliseconds(500);
  static constexpr tk::Duration kMountEvery = std::chrono::milliseconds(120);

  // `client` null: a plain client of its own with room for a frame's tiles side by side.
  RadarLoop(std::string tilesBase, tk::Clock& clock, std::shared_ptr<tk::map::HttpFetch> client = nullptr);
  ~RadarLoop();
  RadarLoop(const RadarLoop&) = delete;
  RadarLoop& operator=(const RadarLoop&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  void setBase(std::string tilesBase) { base_ = std::move(tilesBase); }

  void configure(std::vector<RadarFrame> frames);
  void setOpen(bool open);
  void play();
  void pause();
  void toggle();
  void seek(int index);
  void dispose();

  RadarLoopStatus status() const;
  // Mounted layers in frame order.
  std::vector<const RadarFrameLayer*> mounted() const;
  const std::vector<RadarFrame>& frames() const { return frames_; }
  int index() const { return index_; }
  bool isOpen() const { return open_; }
  bool playing() const { return playing_; }
  bool catchingUp() const { return catchingUp_; }

 private:
  const RadarFrameLayer* layerAt(int i) const;
  bool readyAt(int i) const;
  bool missingAt(int i) const;
  void reconcile();
  void mount(const RadarFrame& frame);
  void mountNext();
  void queueNotification();
  void catchUp();
  void advance();
  void startAdvance(tk::Duration delay);
  void notify();

  std::string base_;
  tk::Clock& clock_;
  std::shared_ptr<tk::map::HttpFetch> client_;
  tk::Notifier notifier_;
  std::vector<RadarFrame> frames_;
  std::map<std::string, RadarFrameLayer> layers_;
  std::vector<RadarFrame> pending_;  // to mount, newest first
  int index_ = 0;
  bool open_ = false, playing_ = false, catchingUp_ = false;
  std::optional<tk::Timer> advanceTimer_, mountTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool notifyQueued_ = false, disposed_ = false;
};

}  // namespace hv
