#pragma once
// Which alerts of the feed are news: a warning or watch not met before (by id and significance,
// so a watch upgraded to a warning counts again), not opened as it is now, and allowed by the announce rule
// for its place. Each becomes an arrival in a queue, most urgent first, that the arrival dialog
// shows one at a time; the tone plays where the sound rule allows.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/data/settings/settings.h"
#include "app/models/alerts/alert.h"
#include "app/models/alerts/alert_arrival.h"
#include "app/state/alerts/alerts_console.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class AlertArrivals final : public ArrivalQueue {
 public:
  static constexpr std::chrono::seconds kForgetAfter{43200};

  AlertArrivals(AlertsConsole& feed, HvSettings& settings, tk::Clock& clock = tk::Clock::system());
  ~AlertArrivals();
  AlertArrivals(const AlertArrivals&) = delete;
  AlertArrivals& operator=(const AlertArrivals&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) override {
    return notifier_.listen(std::move(fn));
  }

  void start();
  const AlertArrival* current() const override { return queue_.empty() ? nullptr : &queue_.front(); }
  int waiting() const override { return queue_.empty() ? 0 : static_cast<int>(queue_.size()) - 1; }
  const std::vector<AlertArrival>& queue() const { return queue_; }
  bool hasEnded(const AlertArrival& arrival) const override { return endedIds_.count(arrival.alert.id) > 0; }
  void dismiss() override;
  void markOpened(std::int64_t id);
  void dispose();

 private:
  void pass();
  void enqueue(AlertArrival arrival);

  AlertsConsole& feed_;
  HvSettings& settings_;
  tk::Clock& clock_;
  tk::Notifier notifier_;
  tk::Subscription feedSub_;
  // Tones still playing or waiting on a player; they go with the arrivals.
  std::vector<tk::Task<bool>> tones_;
  std::map<std::string, tk::TimePoint> announced_, seen_;
  // The key each opened alert had when it was opened (none when it was not at hand): an upgrade
  // of an opened watch is news the reader has not seen.
  std::map<std::int64_t, std::optional<std::string>> opened_;
  std::set<std::int64_t> endedIds_;
  std::vector<AlertArrival> queue_;
  bool seeded_ = false, started_ = false, disposed_ = false;
};

}  // namespace hv
