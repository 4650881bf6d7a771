/*
 * Keeps a time-ordered list of radar frames, mounts their tile layers while the loop is open, and
 * moves an index through them on a timer. The console half builds the frame list and hands it to
 * configure before opening or closing the loop, since opening needs two frames or more. Tile
 * progress returns through a posted notification, which may also move the index to a newest frame
 * that was still loading. Frames and layers are joined by key, so a layer survives when its frame
 * changes position.
 */
#include "app/state/radar/radar_loop.h"

#include <gio/gio.h>

#include <algorithm>

#include "app/state/radar/radar_console.h"
#include "toolkit/runtime/task.h"

namespace hv {

std::shared_ptr<tk::map::HttpFetch> radarTileFetch(int connections) {
  // The id the application registered under (its program name too) is the user agent.
  GApplication* app = g_application_get_default();
  const char* id = app != nullptr ? g_application_get_application_id(app) : nullptr;
  // The program name is the second choice when there is no application or it has no id; the
  // literal below is the last.
  if (id == nullptr) id = g_get_prgname();
  return tk::map::makeSoupFetch(id != nullptr ? id : "halvane", connections);
}

RadarLoop::RadarLoop(std::string tilesBase, tk::Clock& clock, std::shared_ptr<tk::map::HttpFetch> client)
    : base_(std::move(tilesBase)), clock_(clock), client_(std::move(client)) {
  // Twelve frames of a few tiles each load side by side; superseded requests are never aborted.
  if (!client_) client_ = radarTileFetch(12);
}

RadarLoop::~RadarLoop() { dispose(); }

const RadarFrameLayer* RadarLoop::layerAt(int i) const {
  if (i < 0 || i >= static_cast<int>(frames_.size())) return nullptr;
  auto it = layers_.find(frames_[i].key);
  return it == layers_.end() ? nullptr : &it->second;
}

bool RadarLoop::readyAt(int i) const {
  const RadarFrameLayer* l = layerAt(i);
  return l && l->ready();
}

bool RadarLoop::missingAt(int i) const {
  const RadarFrameLayer* l = layerAt(i);
  return l && l->missing();
}

void RadarLoop::notify() {
  if (!disposed_) notifier_.notify();
}

void RadarLoop::configure(std::vector<RadarFrame> frames) {
  // An update whose keys match in the same order is dropped whole, even if a time, url or option
  // differs. Anything that must cause a new tile layer therefore has to be part of the key.
  if (disposed_) return;
  auto sameKeys = frames.size() == frames_.size() &&
                  std::equal(frames.begin(), frames.end(), frames_.begin(),
                             [](const RadarFrame& a, const RadarFrame& b) { return a.key == b.key; });
  if (sameKeys) return;
  // Catching up counts as being at the newest, because the index is then held on an older frame
  // only until the tiles arrive.
  const bool wasNewest = catchingUp_ || (!frames_.empty() && index_ == static_cast<int>(frames_.size()) - 1);
  std::optional<std::string> shownKey;
  if (!frames_.empty()) shownKey = frames_[std::clamp(index_, 0, static_cast<int>(frames_.size()) - 1)].key;
  frames_ = std::move(frames);
  const int newest = frames_.empty() ? 0 : static_cast<int>(frames_.size()) - 1;
  // The shown frame is found again by key, as its position shifts when old scans drop off. With A,
  // B, C showing B at 1, a new list B, C, D gives remembered 0, so B stays on screen.
  int remembered = -1;
  for (int i = 0; shownKey && i < static_cast<int>(frames_.size()); ++i) {
    if (frames_[i].key == *shownKey) remembered = i;
  }
  index_ = wasNewest || remembered < 0 ? newest : remembered;
  reconcile();
  // Reconcile has to run first so that the newest frame has a layer to test. From A, B, C showing
  // C, the list B, C, D has newest 2 and remembered 1: the index stays at 1 until D is ready.
  catchingUp_ = false;
  // Keep showing the old newest frame until the new newest one has its tiles.
  if (open_ && wasNewest && remembered >= 0 && remembered != newest && !readyAt(newest)) {
    index_ = remembered;
    catchingUp_ = true;
  }
  notify();
}

// Drops layers whose frame has left the list, then rebuilds the mount queue from scratch. The
// newest missing layer is mounted at once and the others follow one per timer tick, which spreads
// out their tile requests. While closed it only prunes.
void RadarLoop::reconcile() {
  for (auto it = layers_.begin(); it != layers_.end();) {
    bool kept = std::any_of(frames_.begin(), frames_.end(), [&](const RadarFrame& f) { return f.key == it->first; });
    it = kept ? std::next(it) : layers_.erase(it);
  }
  if (!open_) return;
  mountTimer_.reset();
  pending_.clear();
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    if (!layers_.count(it->key)) pending_.push_back(*it);
  }
  if (pending_.empty()) return;
  RadarFrame first = pending_.front();
  pending_.erase(pending_.begin());
  mount(first);
  if (!pending_.empty()) mountTimer_ = clock_.every(kMountEvery, [this] { mountNext(); });
}

void RadarLoop::mountNext() {
  // Frames that have left the list or already have a layer are skipped within the same tick, so a
  // tick is not spent on them.
  while (open_ && !disposed_ && !pending_.empty()) {
    RadarFrame next = pending_.front();
    pending_.erase(pending_.begin());
    bool still = std::any_of(frames_.begin(), frames_.end(), [&](const RadarFrame& f) { return f.key == next.key; });
    if (!still || layers_.count(next.key)) continue;
    mount(next);
    notify();
    break;
  }
  if (pending_.empty() || !open_ || disposed_) mountTimer_.reset();
}

void RadarLoop::mount(const RadarFrame& frame) {
  // The tile provider is shared and may outlive the loop, so its callback checks a weak token
  // before touching this.
  std::weak_ptr<bool> alive = alive_;
  auto tiles = std::make_shared<tk::map::CountingTileProvider>(
      tk::map::templateProvider(base_ + frame.url, client_, frame.options), [this, alive] {
        if (!alive.expired()) queueNotification();
      });
  layers_[frame.key] = RadarFrameLayer{frame, std::move(tiles)};
}

void RadarLoop::queueNotification() {
  // The counting providers already coalesce per provider; this joins the frames' notices.
  if (disposed_ || notifyQueued_) return;
  // Cleared when the posted task runs, so notices from several frames in between lead to a single
  // update.
  notifyQueued_ = true;
  std::weak_ptr<bool> alive = alive_;
  tk::post([this, alive] {
    if (alive.expired()) return;
    notifyQueued_ = false;
    if (disposed_) return;
    // Runs before notify so listeners see the moved index in the same update.
    catchUp();
    notify();
  });
}

void RadarLoop::catchUp() {
  if (catchingUp_ && !frames_.empty() && readyAt(static_cast<int>(frames_.size()) - 1)) {
    catchingUp_ = false;
    index_ = static_cast<int>(frames_.size()) - 1;
  }
}

void RadarLoop::setOpen(bool open) {
  // Closing is accepted with any number of frames, so a list that shrank below two can still be
  // shut.
  if (disposed_ || (open && frames_.size() < 2) || open == open_) return;
  open_ = open;
  catchingUp_ = false;
  if (open_) {
    index_ = static_cast<int>(frames_.size()) - 1;
    reconcile();
  } else {
    advanceTimer_.reset();
    playing_ = false;
    mountTimer_.reset();
    pending_.clear();
    // Closing releases the layers, so reopening mounts them again and starts at the newest frame.
    layers_.clear();
  }
  notify();
}

void RadarLoop::startAdvance(tk::Duration delay) {
  // One-shot timer: each advance must start the next one, or playback stops.
  advanceTimer_ = clock_.after(delay, [this] { advance(); });
}

void RadarLoop::play() {
  if (disposed_ || playing_ || !open_ || frames_.size() < 2) return;
  playing_ = true;
  startAdvance(kFrame);
  notify();
}

void RadarLoop::pause() {
  if (!playing_) return;
  playing_ = false;
  advanceTimer_.reset();
  notify();
}

void RadarLoop::toggle() {
  if (playing_) pause();
  else play();
}

void RadarLoop::advance() {
  if (disposed_ || !playing_ || frames_.empty()) return;
  catchingUp_ = false;
  const int count = static_cast<int>(frames_.size());
  // Scans the service does not have are passed over: the loop plays the frames that exist.
  int next = (index_ + 1) % count;
  // The bound ends the search when the other frames are all missing. With 4 frames at index 3,
  // next starts at 0 and three skips lead back to 3.
  for (int k = 1; k < count && missingAt(next); ++k) next = (next + 1) % count;
  // A missing frame also counts as ready, so it is tested separately. Waiting keeps the current
  // frame and tries again without notifying.
  if (next == index_ || !readyAt(next) || missingAt(next)) {
    startAdvance(kRetry);
    return;
  }
  index_ = next;
  startAdvance(next == count - 1 ? kNewestFrame : kFrame);
  notify();
}

void RadarLoop::seek(int i) {
  if (disposed_ || frames_.empty()) return;
  i = std::clamp(i, 0, static_cast<int>(frames_.size()) - 1);
  // Seeking to the frame already shown returns before pause, so playback carries on.
  if (i == index_) return;
  pause();
  catchingUp_ = false;
  index_ = i;
  notify();
}

void RadarLoop::dispose() {
  if (disposed_) return;
  // Set first, so the other methods that check it do nothing from here on.
  disposed_ = true;
  advanceTimer_.reset();
  mountTimer_.reset();
  layers_.clear();
  pending_.clear();
  client_.reset();
  *alive_ = false;
}

RadarLoopStatus RadarLoop::status() const {
  RadarLoopStatus s;
  s.count = static_cast<int>(frames_.size());
  s.playable = s.count >= 2;
  s.open = open_;
  s.playing = playing_;
  s.index = index_;
  for (const auto& [key, layer] : layers_) {
    // Missing layers are included in ready too, since missing requires ready.
    s.ready += layer.ready();
    s.missing += layer.missing();
  }
  if (!frames_.empty()) s.frameTime = frames_[std::clamp(index_, 0, s.count - 1)].time;
  s.atNewest = catchingUp_ || index_ == s.count - 1;
  // The span runs between the outermost frames not known to be missing; ones without a layer yet
  // still count. If the first of 10:00, 10:05 and 10:10 is missing, the span is 5 minutes.
  std::vector<tk::TimePoint> kept;
  for (int i = 0; i < s.count; ++i) {
    if (!missingAt(i)) kept.push_back(frames_[i].time);
  }
  if (kept.size() >= 2) {
    s.spanMinutes = static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(kept.back() - kept.front()).count());
  }
  return s;
}

std::vector<const RadarFrameLayer*> RadarLoop::mounted() const {
  std::vector<const RadarFrameLayer*> out;
  for (const RadarFrame& f : frames_) {
    if (auto it = layers_.find(f.key); it != layers_.end()) out.push_back(&it->second);
  }
  return out;
}

}  // namespace hv

// ---- The console's loop ----

namespace hv {

std::vector<RadarFrame> RadarConsole::radarFrames() const {
  std::vector<RadarFrame> frames;
  constexpr std::size_t kMost = 12;
  if (product_.isSite()) {
    // A site loop needs one primary site with no companions and at least two scans; otherwise the
    // empty list makes the loop unplayable.
    if (!primarySite_ || !companionSites_.empty() || scans_.size() < 2) return frames;
    const std::string url = radarTileUrl(product_, &*primarySite_);
    // Keeps the latest scans: with 15, from is 3 and indexes 3 to 14 are used.
    const std::size_t from = scans_.size() > kMost ? scans_.size() - kMost : 0;
    for (std::size_t i = from; i < scans_.size(); ++i) {
      frames.push_back({product_.slug + "/" + primarySite_->id + "@" + scans_[i].stamp, scans_[i].time, url,
                        {{"v", scans_[i].stamp}}});
    }
    return frames;
  }
  // n counts the scans before the live one, so the list holds n + 1 frames. With n at its cap of
  // 11 and live scan 100, it runs from 89 to 100.
  const std::int64_t n = std::min<std::int64_t>(
      {static_cast<std::int64_t>(product_.lags.size()), std::int64_t{catalog_.historyScans} - 1, 11});
  if (n <= 0) return frames;
  const std::int64_t live = catalog_.liveScan(clock_.now());
  const std::string url = radarTileUrl(product_, nullptr);
  for (std::int64_t i = live - n; i <= live; ++i) {
    frames.push_back({product_.slug + "@" + std::to_string(i), radarScanTime(i, catalog_.scanPeriod()), url,
                      {{"s", std::to_string(i)}}});
  }
  return frames;
}

void RadarConsole::syncLoop() {
  loop_.configure(radarFrames());
  // Engagement is dropped when the loop can't play or radar is off, so it does not reopen by
  // itself when frames return.
  if (!loop_.status().playable || !radarOn_) loopEngaged_ = false;
  loop_.setOpen(radarOn_ && loopEngaged_);
}

void RadarConsole::engageLoop() {
  if (loopEngaged_ || !loop_.status().playable) return;
  loopEngaged_ = true;
  syncLoop();
  notifyListeners();
}

bool RadarConsole::transportShown() const {
  return radarOn_ && companionSites_.empty() && loop_.status().playable && !transportHidden_;
}

// With radar on this only shows or hides the transport; with radar off it clears the hidden flag
// before switching radar.
void RadarConsole::togglePlayback() {
  if (radarOn_) {
    transportHidden_ = !transportHidden_;
    notifyListeners();
    return;
  }
  transportHidden_ = false;
  toggleRadar();
}

}  // namespace hv
