/*
 * Turns the alerts feed into a queue of news. Each notice of the feed runs a pass, which stamps
 * the listed alerts as seen, queues new warnings and watches, drops waiting arrivals that are over
 * and forgets old keys. The first pass after the feed has loaded only records what is there. The
 * head of the queue is on screen, so passes and insertions leave it in place; dismiss and
 * markOpened are what remove it.
 */
#include "app/state/alerts/alert_arrivals.h"

#include <algorithm>

#include "app/data/alert_sound/alert_sound.h"

namespace hv {

AlertArrivals::AlertArrivals(AlertsConsole& feed, HvSettings& settings, tk::Clock& clock)
    : feed_(feed), settings_(settings), clock_(clock) {}

AlertArrivals::~AlertArrivals() { dispose(); }

void AlertArrivals::start() {
  if (started_ || disposed_) return;
  started_ = true;
  feedSub_ = feed_.listen([this] { pass(); });
  // The feed may have loaded before the subscription, and then no notice is due.
  pass();
}

void AlertArrivals::dispose() {
  disposed_ = true;
  feedSub_.reset();
  tones_.clear();
}

void AlertArrivals::pass() {
  if (disposed_ || !feed_.loaded()) return;
  const auto now = clock_.now();
  const auto list = feed_.all();
  if (!seeded_) {
    // What is in force when the application starts is already known, never announced.
    seeded_ = true;
    for (const auto& s : list) seen_[arrivalKey(s.alert)] = now;
    return;
  }
  bool changed = false;
  for (const auto& s : list) {
    const auto key = arrivalKey(s.alert);
    const bool met = seen_.count(key) > 0;
    // Stamped after the lookup, so `met` speaks of earlier passes. The fresh stamp makes
    // kForgetAfter count from the last sighting, not the first.
    seen_[key] = now;
    const bool told = announced_.count(key) > 0;
    if (told) announced_[key] = now;
    if (met || told) continue;
    // An opened alert stays quiet while its key is the one it was opened with; a missing key
    // quiets every later version of that id.
    if (auto o = opened_.find(s.alert.id); o != opened_.end() && (!o->second || *o->second == key)) continue;
    const auto kind = s.alert.kind();
    if (kind != AlertKind::warning && kind != AlertKind::watch) continue;
    if (!settings_.shouldAnnounce(s.alert, s.placeId())) continue;
    // An alert refused above is already in seen_, so a later change of the settings does not
    // announce it while that key is remembered.
    announced_[key] = now;
    AlertArrival arrival{s.alert, ArrivalSource::sweep,
                         s.place ? std::optional(s.place->chipLabel()) : std::nullopt};
    enqueue(arrival);
    // The tone never holds up the queue; it fails into the debug log on its own.
    if (settings_.shouldSound(s.alert)) {
      if (auto tone = HvAlertSound::announce(clock_)) {
        std::erase_if(tones_, [](const tk::Task<bool>& t) { return t.done(); });
        tones_.push_back(std::move(*tone));
      }
    }
  }

  std::set<std::int64_t> inFeed, ended;
  for (const auto& s : list) inFeed.insert(s.alert.id);
  for (const auto& s : feed_.expired()) ended.insert(s.alert.id);
  auto gone = [&](const AlertArrival& a) {
    return ended.count(a.alert.id) || a.alert.expiredAt(now) ||
           (a.source == ArrivalSource::sweep && !inFeed.count(a.alert.id));
  };
  // The head stays on screen, marked as ended, so the dialog does not vanish under the reader.
  for (std::size_t i = queue_.size(); i-- > 1;) {
    // Walking from the back keeps the remaining indexes valid after an erase. With three entries
    // it visits 2 and 1, not the head.
    if (gone(queue_[i])) {
      queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    }
  }
  // The insert succeeds once per id, so listeners hear of the head's end a single time.
  if (!queue_.empty() && gone(queue_.front()) && endedIds_.insert(queue_.front().alert.id).second) changed = true;

  for (auto* keys : {&announced_, &seen_}) {
    std::erase_if(*keys, [&](const auto& entry) { return now - entry.second > kForgetAfter; });
  }
  std::erase_if(endedIds_, [&](std::int64_t id) {
    return std::none_of(queue_.begin(), queue_.end(), [&](const AlertArrival& a) { return a.alert.id == id; });
  });
  if (changed) notifier_.notify();
}

void AlertArrivals::enqueue(AlertArrival arrival) {
  if (queue_.empty()) {
    queue_.push_back(std::move(arrival));
  } else {
    // Never before the head: the dialog on screen stays put.
    const auto kind = arrival.alert.kind();
    // Placed before the first waiting entry of a later kind, so arrivals of the same kind keep
    // their order.
    auto at = std::find_if(queue_.begin() + 1, queue_.end(), [&](const AlertArrival& a) { return a.alert.kind() > kind; });
    queue_.insert(at, std::move(arrival));
  }
  notifier_.notify();
}

void AlertArrivals::dismiss() {
  if (queue_.empty()) return;
  queue_.erase(queue_.begin());
  notifier_.notify();
}

void AlertArrivals::markOpened(std::int64_t id) {
  std::optional<std::string> key;
  // The key must be read before the queue is thinned below, as an alert gone from the feed may
  // have it only there.
  for (const auto& s : feed_.all()) {
    if (s.alert.id == id) key = arrivalKey(s.alert);
  }
  for (const auto& a : queue_) {
    if (!key && a.alert.id == id) key = arrivalKey(a.alert);
  }
  opened_[id] = key;
  const auto before = queue_.size();
  std::erase_if(queue_, [&](const AlertArrival& a) { return a.alert.id == id; });
  if (queue_.size() != before) notifier_.notify();
}

}  // namespace hv
