/*
 * Fetches the list of satellite frames and picks the one to draw. refresh() asks due() and then
 * runs load(), which swaps in the new list or marks the feed as failed. setReplayAt() fetches
 * nothing; it only moves the choice that frame() makes among the frames already held. Detail, URL
 * options and note all go through frame(), so they agree on the same picture.
 */
#include "app/state/radar/satellite_feed.h"

#include "app/models/radar/replay.h"

#include "toolkit/platform/http_client.h"

namespace hv {

tk::Task<std::optional<SatelliteFrames>> fetchSatelliteFrames(std::string base, tk::Clock& clock,
                                                               tk::CancelToken token) {
  tk::HttpClientOptions options;
  options.connectLimit = std::chrono::seconds(10);
  options.receiveLimit = std::chrono::seconds(10);
  options.clock = &clock;
  tk::HttpClient client(options);
  tk::HttpRequest request;
  request.url = base + "/frames.json";
  request.headers.emplace_back("accept", "application/json");
  auto pending = client.fetch(std::move(request), token);
  auto reply = co_await pending;
  if (!reply || token.cancelled()) co_return std::nullopt;
  try {
    co_return SatelliteFrames::parse(nlohmann::json::parse(reply->body));
  } catch (const nlohmann::json::exception&) {
    co_return std::nullopt;
  }
}

SatelliteFeed::SatelliteFeed(std::string base, tk::Clock& clock) : base_(std::move(base)), clock_(clock) {
  enabled_ = true;
}

void SatelliteFeed::setEnabled(bool on) {
  switchTo(on, [this] { loadedAt_.reset(); });
}

tk::Task<void> SatelliteFeed::load() {
  if (!enabled_ || disposed_) co_return;
  auto alive = alive_;
  const tk::CancelToken token = freshLoad();
  auto pending = fetchSatelliteFrames(base_, clock_, token);
  auto answer = co_await pending;
  // `alive` comes before any member is read, as the feed may have gone during the wait. A
  // cancelled answer must not touch load_, which may belong to a newer load.
  if (!*alive || disposed_ || token.cancelled() || !enabled_) co_return;
  load_.reset();
  // Stamped for failures too, so a failed load also waits out kDueEvery before refresh() tries
  // again. The frames from the last good load stay.
  loadedAt_ = clock_.now();
  if (!answer || !answer->latest) {
    failed_ = true;
  } else {
    failed_ = false;
    latest_ = std::move(answer->latest);
    frames_ = std::move(answer->frames);
    satellite_ = std::move(answer->satellite);
    maxZoom_ = answer->maxZoom;
    detailFrames_ = std::move(answer->detailFrames);
    detailMinZoom_ = answer->detailMinZoom;
    detailMaxZoom_ = answer->detailMaxZoom;
    lightsMaxZoom_ = answer->lightsMaxZoom;
    lights_ = answer->lights;
  }
  notify();
}

tk::Task<void> SatelliteFeed::refresh() {
  if (!due()) co_return;
  auto pending = load();
  co_await pending;
}

bool SatelliteFeed::due() const {
  return enabled_ && (!loadedAt_ || clock_.now() - *loadedAt_ >= kDueEvery);
}

void SatelliteFeed::setReplayAt(std::optional<tk::TimePoint> at) {
  ++replayHandOvers_;
  if (at == replayAt_) return;
  const auto before = frame();
  replayAt_ = at;
  // Two replay times can fall on the same frame; listeners hear only of a changed picture.
  if (frame() != before) notify();
}

std::optional<std::string> SatelliteFeed::frame() const {
  if (replayAt_) {
    // When no frame fits the replay time, the newest one is drawn instead.
    if (auto f = frameAt(frames_, *replayAt_)) return f;
  }
  return latest_;
}

bool SatelliteFeed::hasDetail() const {
  const auto f = frame();
  return f && detailFrames_.count(*f);
}

std::string SatelliteFeed::note() const { return satelliteNote(frame(), satellite_, failed_, clock_.now()); }

}  // namespace hv
