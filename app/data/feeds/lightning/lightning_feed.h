#pragma once
// Polls the flash endpoint for the current view and keeps the flashes current: a live map of the
// flashes younger than the lifetime (capped), and a sorted history of up to 70 minutes for replay.
// Generation counters and a single-flight flag, not cancel tokens, make late replies harmless: a
// reply is applied only while its poll (or history load) is the newest and the feed still on.
// UI thread only.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/models/geo.h"
#include "app/models/lightning/flash.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class LightningFeed {
 public:
  using Fetch = std::function<tk::Task<std::optional<FlashHistory>>(GeoBounds, int)>;
  static constexpr std::size_t kHistoryCap = 60000;
  static constexpr std::chrono::seconds kHistorySpan{4200};

  explicit LightningFeed(tk::Clock& clock, std::chrono::seconds ttl = std::chrono::seconds(600),
                         std::size_t maxFlashes = 600);
  LightningFeed(const LightningFeed&) = delete;
  LightningFeed& operator=(const LightningFeed&) = delete;
  ~LightningFeed();

  // The routine poll; and the replay history, which may stay unset.
  Fetch fetchFlashes;
  Fetch fetchHistory;

  void setEnabled(bool on);
  // A feed whose flashes nobody replays (the lightning console's own) keeps no history.
  void setKeepsHistory(bool on) { keepsHistory_ = on; }
  void setBounds(GeoBounds box);
  tk::Task<void> loadHistory();
  // Adds flashes to the history only (the live map is not touched).
  void merge(const std::vector<HvFlash>& flashes);
  void dispose();

  std::chrono::seconds ttl() const { return ttl_; }
  std::size_t maxFlashes() const { return maxFlashes_; }
  // The live flashes in the order they arrived.
  const std::vector<HvFlash>& flashes() const { return live_; }
  std::size_t flashCount() const { return live_.size(); }
  bool capped() const { return live_.size() >= maxFlashes_; }
  // The newest `maxFlashes` remembered flashes with a time in [t - ttl, t], oldest first: a view
  // of the history, valid until the feed next changes.
  // A plain iterator pair: clang 14 cannot check the ranges concepts of libstdc++ 12's deque.
  struct HistoryRange {
    using iterator = std::deque<HvFlash>::const_iterator;
    iterator first, last;
    iterator begin() const { return first; }
    iterator end() const { return last; }
    std::size_t size() const { return std::size_t(last - first); }
    bool empty() const { return first == last; }
    const HvFlash& back() const { return *std::prev(last); }
  };
  HistoryRange heardAt(tk::TimePoint t) const;
  std::optional<tk::TimePoint> heardSince() const;
  std::optional<std::string> error() const;
  bool enabled() const { return enabled_; }
  bool answering() const { return answering_; }
  int failures() const { return failures_; }
  std::size_t historySize() const { return history_.size(); }
  // The view lies inside the box the replay history was loaded for.
  bool historyCoversView() const;
  const std::deque<HvFlash>& history() const { return history_; }
  std::optional<tk::TimePoint> floor() const { return floor_; }

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return changes_.listen(std::move(fn)); }

  // The steps the timers run, for the benchmarks: absorb one reply as a poll would.
  void absorb(const std::vector<HvFlash>& flashes, bool wide);
  void sweep();

 private:
  void schedule(std::chrono::milliseconds delay);
  void poll();
  tk::Task<void> runPoll();
  void disconnect();
  void remember(const HvFlash& flash);
  // Drops the oldest of the live map and of the flashes about to join it, down to the cap.
  void trimLive(std::vector<const HvFlash*>& joining);
  void forget(tk::TimePoint now);
  void notify();

  tk::Clock& clock_;
  std::chrono::seconds ttl_;
  std::size_t maxFlashes_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::vector<HvFlash> live_;
  std::unordered_set<FlashKey, FlashKeyHash> liveIds_;
  std::deque<HvFlash> history_;
  std::unordered_set<FlashKey, FlashKeyHash> historyIds_;

  std::optional<tk::TimePoint> startStamp_, floor_;
  std::optional<GeoBounds> historyBox_;
  std::optional<tk::TimePoint> historySince_, historyLoadedAt_, historyFailedAt_;
  std::uint64_t historyGeneration_ = 0;
  std::optional<GeoBounds> viewBox_, lastWideBox_;
  std::uint64_t pollGeneration_ = 0;
  bool inFlight_ = false;
  bool enabled_ = false, answering_ = false, disposed_ = false, keepsHistory_ = true;
  int failures_ = 0;
  std::optional<std::string> errorText_;
  tk::Timer pollTimer_, sweepTimer_;
  tk::Notifier changes_;
};

// Box a lies inside box b; any comparison with a non-number is false.
bool boxInside(const GeoBounds& a, const GeoBounds& b);

}  // namespace hv
