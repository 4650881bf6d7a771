/*
 * Keeps two collections of lightning flashes up to date from a polled service: a capped live list
 * in arrival order and a time-sorted history. A timer starts a poll, the poll's reply is absorbed
 * into both collections, and the next poll is armed afterwards; a second timer drops aged flashes.
 * Each collection has a set of keys that must change together with it, since the sets are what
 * keeps duplicates out. Turning the feed off clears both and bumps the generation counters, so
 * replies still under way are ignored.
 */
#include "app/data/feeds/lightning/lightning_feed.h"

#include <algorithm>
#include <exception>

namespace hv {

using namespace std::chrono_literals;

bool boxInside(const GeoBounds& a, const GeoBounds& b) {
  return a.west >= b.west && a.east <= b.east && a.south >= b.south && a.north <= b.north;
}

LightningFeed::LightningFeed(tk::Clock& clock, std::chrono::seconds ttl, std::size_t maxFlashes)
    : clock_(clock), ttl_(ttl), maxFlashes_(maxFlashes) {}

// Coroutines still waiting hold their own copy of this flag and test it before they touch any
// member.
LightningFeed::~LightningFeed() { *alive_ = false; }

void LightningFeed::notify() {
  if (!disposed_) changes_.notify();
}

void LightningFeed::setEnabled(bool on) {
  if (on == enabled_ || disposed_) return;
  enabled_ = on;
  if (on) {
    if (!startStamp_) startStamp_ = clock_.now();
    sweepTimer_ = clock_.every(5s, [this] { sweep(); });
    schedule(1s);
  } else {
    disconnect();
  }
  notify();
}

void LightningFeed::disconnect() {
  pollTimer_.cancel();
  sweepTimer_.cancel();
  // Makes a waiting poll or history load fail its generation check, which is why inFlight_ can be
  // cleared here without that old reply interfering with a later poll.
  ++pollGeneration_;
  ++historyGeneration_;
  inFlight_ = false;
  answering_ = false;
  failures_ = 0;
  errorText_.reset();
  lastWideBox_.reset();
  startStamp_.reset();
  floor_.reset();
  historyBox_.reset();
  historySince_.reset();
  historyLoadedAt_.reset();
  historyFailedAt_.reset();
  live_.clear();
  liveIds_.clear();
  history_.clear();
  historyIds_.clear();
}

void LightningFeed::dispose() {
  if (disposed_) return;
  enabled_ = false;
  disconnect();
  disposed_ = true;
}

void LightningFeed::setBounds(GeoBounds box) {
  viewBox_ = box;
  // Each new box restarts the one-second wait, so a view in motion causes one poll after it
  // settles rather than one per step.
  if (enabled_) schedule(1s);
}

void LightningFeed::schedule(std::chrono::milliseconds delay) {
  pollTimer_.cancel();
  pollTimer_ = clock_.after(delay, [this] { poll(); });
}

void LightningFeed::poll() { runPoll().detach("lightning poll"); }

tk::Task<void> LightningFeed::runPoll() {
  if (!enabled_) co_return;
  if (!fetchFlashes || !viewBox_) {
    schedule(15s);
    co_return;
  }
  // No timer is armed here: the poll under way arms the next one when its reply arrives.
  if (inFlight_) co_return;
  inFlight_ = true;
  const std::uint64_t generation = ++pollGeneration_;
  const GeoBounds box = *viewBox_;
  // Inside the last wide box a short request is enough, as the earlier flashes were already asked
  // for. A view reaching outside it needs the full lifetime: with a ttl of 600 s that is 600 / 60
  // + 1 = 11 minutes, against 5 for a routine poll. The request never exceeds 180 minutes.
  const bool wide = !lastWideBox_ || !boxInside(box, *lastWideBox_);
  const int minutes = wide ? static_cast<int>(std::min<long long>(ttl_.count() / 60 + 1, 180)) : 5;

  // A local copy, because the feed may be destroyed during the wait and alive_ with it.
  auto alive = alive_;
  std::optional<FlashHistory> reply;
  std::optional<std::string> raised;
  try {
    auto pending = fetchFlashes(box, minutes);
    reply = co_await pending;
  } catch (const std::exception& e) {
    raised = e.what();
    reply.reset();
  }
  if (!*alive) co_return;
  // A reply of an older poll must not clear the flag of the poll that replaced it.
  if (generation != pollGeneration_) co_return;
  inFlight_ = false;
  if (!enabled_) co_return;

  if (!reply) {
    ++failures_;
    answering_ = false;
    errorText_ = raised.value_or("the lightning service did not answer");
    notify();
    schedule(15s);
    co_return;
  }
  answering_ = true;
  failures_ = 0;
  errorText_.reset();
  // Recorded only after a good reply, so a failed wide poll is asked wide again.
  if (wide) lastWideBox_ = box;
  absorb(reply->flashes, wide);
  notify();
  // A setBounds during the fetch armed a sooner poll: that one stands.
  if (!pollTimer_.active()) schedule(15s);
}

void LightningFeed::absorb(const std::vector<HvFlash>& flashes, bool wide) {
  const tk::TimePoint now = clock_.now();
  liveIds_.reserve(live_.size() + flashes.size());
  if (keepsHistory_) historyIds_.reserve(history_.size() + flashes.size());
  // The flashes that join the live map, in reply order. They are copied in only once the trim
  // has chosen which of them stay: a big reply would otherwise copy thousands only to drop them.
  std::vector<const HvFlash*> joining;
  joining.reserve(flashes.size());
  for (const HvFlash& f : flashes) {
    // The key set also covers flashes accepted earlier in this same loop, so a repeat within one
    // reply is skipped too.
    if (liveIds_.count(f.key)) continue;
    if (now - f.time > ttl_) continue;
    liveIds_.insert(f.key);
    joining.push_back(&f);
    // The history has its own check because merge() may have brought the flash earlier, or the
    // live list may have trimmed it and let it in again.
    if (keepsHistory_ && historyIds_.insert(f.key).second) remember(f);
  }
  forget(now);
  trimLive(joining);
  live_.reserve(live_.size() + joining.size());
  // A wide reply is backfill, so its flashes keep the heard time they came with; those of a
  // routine poll are marked as heard now.
  for (const HvFlash* f : joining) live_.push_back(wide ? *f : f->heardAt(now));
}

void LightningFeed::remember(const HvFlash& flash) {
  // Replies come mostly in time order, so the walk back from the end is short.
  auto it = history_.end();
  while (it != history_.begin() && std::prev(it)->time > flash.time) --it;
  HvFlash stored = flash;
  // In the history a flash counts as heard when it struck, not when a poll happened to deliver it.
  stored.heardTime = stored.time;
  history_.insert(it, std::move(stored));
}

// Chooses the oldest flashes across both lists without sorting either. With a cap of 600, 590 live
// and 30 joining, drop is 20 and the cut is the 20th oldest time. If 17 flashes are older than the
// cut, 3 of those at exactly that time go as well.
void LightningFeed::trimLive(std::vector<const HvFlash*>& joining) {
  const std::size_t total = live_.size() + joining.size();
  if (total <= maxFlashes_) return;
  const std::size_t drop = total - maxFlashes_;
  // The (drop)th oldest time splits the live map; among flashes of that very time the ones that
  // arrived first leave first.
  std::vector<tk::TimePoint> times;
  times.reserve(total);
  for (const auto& f : live_) times.push_back(f.time);
  for (const auto* f : joining) times.push_back(f->time);
  // Only position drop - 1 has to be right; drop is at least 1 here because of the early return
  // above.
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(drop - 1), times.end());
  const tk::TimePoint cut = times[drop - 1];
  std::size_t older = 0;
  for (const auto& f : live_) older += f.time < cut;
  for (const auto* f : joining) older += f->time < cut;
  std::size_t atCutToDrop = drop - older;
  auto leaves = [&](const HvFlash& f) {
    // The counter falls with each flash dropped at the cut, so this must run once per flash, live
    // list first.
    return f.time < cut || (f.time == cut && atCutToDrop > 0 && atCutToDrop-- > 0);
  };
  std::erase_if(live_, [&](const HvFlash& f) {
    if (!leaves(f)) return false;
    liveIds_.erase(f.key);
    return true;
  });
  std::erase_if(joining, [&](const HvFlash* f) {
    if (!leaves(*f)) return false;
    liveIds_.erase(f->key);
    return true;
  });
}

// Removes from the front whichever is more: flashes older than the span or those above the cap.
// With 60050 held and 20 too old, 50 go. It relies on the history being sorted by time.
void LightningFeed::forget(tk::TimePoint now) {
  const tk::TimePoint cut = now - kHistorySpan;
  const auto older = std::partition_point(history_.begin(), history_.end(),
                                          [&](const HvFlash& f) { return f.time < cut; });
  const std::size_t i = static_cast<std::size_t>(older - history_.begin());
  const std::size_t over = history_.size() > kHistoryCap ? history_.size() - kHistoryCap : 0;
  const std::size_t drop = std::max(i, over);
  if (drop == 0) return;
  const HvFlash& newestDropped = history_[drop - 1];
  // Set only when the cap removed flashes still within the span: from then on the history is
  // incomplete up to this time, and heardSince() must not promise anything earlier.
  if (!(newestDropped.time < cut)) floor_ = newestDropped.time;
  // The keys are read from the entries, so they must be erased before the entries are.
  for (std::size_t k = 0; k < drop; ++k) historyIds_.erase(history_[k].key);
  history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
}

void LightningFeed::sweep() {
  const tk::TimePoint now = clock_.now();
  std::erase_if(live_, [&](const HvFlash& f) {
    if (now - f.time <= ttl_) return false;
    liveIds_.erase(f.key);
    return true;
  });
  forget(now);
  notify();
}

void LightningFeed::merge(const std::vector<HvFlash>& flashes) {
  bool added = false;
  for (const HvFlash& f : flashes) {
    if (!historyIds_.insert(f.key).second) continue;
    history_.push_back(f);
    added = true;
  }
  if (!added) return;
  // Later code searches the history by time, so the order is restored before forget() runs. The
  // stable sort keeps equal times in their existing order.
  std::stable_sort(history_.begin(), history_.end(), [](const HvFlash& a, const HvFlash& b) { return a.time < b.time; });
  forget(clock_.now());
}

tk::Task<void> LightningFeed::loadHistory() {
  if (!enabled_ || !fetchHistory || !viewBox_) co_return;
  const tk::TimePoint now = clock_.now();
  // A load is reused for ten minutes while the view stays inside its box; after a failure, the
  // check below holds off the next attempt for a minute.
  if (historyBox_ && boxInside(*viewBox_, *historyBox_) && historyLoadedAt_ && now - *historyLoadedAt_ < 600s) {
    co_return;
  }
  if (historyFailedAt_ && now - *historyFailedAt_ < 60s) co_return;
  const GeoBounds v = *viewBox_;
  // Half a view is added on each side so small pans stay covered: longitudes -100 to -98 become
  // -101 to -97. Clamping keeps the box within valid coordinates.
  const double halfWidth = (v.east - v.west) / 2, halfHeight = (v.north - v.south) / 2;
  const GeoBounds box{std::clamp(v.west - halfWidth, -180.0, 180.0), std::clamp(v.south - halfHeight, -90.0, 90.0),
                      std::clamp(v.east + halfWidth, -180.0, 180.0), std::clamp(v.north + halfHeight, -90.0, 90.0)};
  const std::uint64_t generation = ++historyGeneration_;
  auto alive = alive_;
  std::optional<FlashHistory> reply;
  try {
    auto pending = fetchHistory(box, 70);
    reply = co_await pending;
  } catch (const std::exception&) {
    reply.reset();
  }
  // The liveness flag must be tested first, since the other two conditions read members.
  if (!*alive || generation != historyGeneration_ || !enabled_) co_return;
  if (!reply) {
    historyFailedAt_ = clock_.now();
    co_return;
  }
  historyFailedAt_.reset();
  merge(reply->flashes);
  historyBox_ = box;
  historySince_ = reply->since;
  historyLoadedAt_ = clock_.now();
  notify();
}

LightningFeed::HistoryRange LightningFeed::heardAt(tk::TimePoint t) const {
  const auto end = std::partition_point(history_.begin(), history_.end(), [&](const HvFlash& f) { return f.time <= t; });
  const tk::TimePoint from = t - ttl_;
  auto begin = end;
  std::size_t taken = 0;
  // Walking back from t stops at the cap or at the first flash older than the lifetime; the sorted
  // order makes everything before that older still.
  while (begin != history_.begin() && taken < maxFlashes_ && !(std::prev(begin)->time < from)) {
    --begin;
    ++taken;
  }
  return {begin, end};
}

bool LightningFeed::historyCoversView() const {
  return viewBox_ && historyBox_ && boxInside(*viewBox_, *historyBox_);
}

std::optional<tk::TimePoint> LightningFeed::heardSince() const {
  // Starts from when the feed was turned on and moves earlier if the history reaches further back,
  // or if a loaded replay covers the view. The floor then moves it later again where the cap
  // dropped flashes.
  std::optional<tk::TimePoint> value = startStamp_;
  if (value && !history_.empty() && history_.front().time < *value) value = history_.front().time;
  if (historyCoversView() && historySince_) {
    if (!value || *historySince_ < *value) value = historySince_;
  }
  if (!value) return std::nullopt;
  if (floor_ && *floor_ > *value) return floor_;
  return value;
}

std::optional<std::string> LightningFeed::error() const {
  if (enabled_ && answering_) return std::nullopt;
  if (failures_ == 0) return std::nullopt;
  return errorText_.value_or("the feed is unreachable");
}

}  // namespace hv
