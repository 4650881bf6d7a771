/*
 * Each step runs as a coroutine task, started by a timer or by reconcile(), which compares what
 * the session wants with what is running and starts or stops the timer to match. tick() decides
 * whether to publish a position and turns the answer into state that later ticks and reconcile()
 * read. leaveMap() takes the position off, first waiting out any tick in flight. The two meet
 * through busy_, tickDone_ and the withdrawals_ count.
 */
#include "app/data/spotter/spotter_beacon.h"

#include <cmath>

#include "app/data/account/auth.h"
#include "app/data/gps/device_location.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {
using namespace std::chrono_literals;
constexpr auto kStale = 600s;
constexpr double kMoved = 100;  // metres
constexpr tk::Duration kFirstRefusalWait = 60s;
constexpr tk::Duration kLongestRefusalWait = 600s;
}  // namespace

HvSpotterBeacon::HvSpotterBeacon(Deps deps) : deps_(std::move(deps)) {
  if (!deps_.clock) deps_.clock = &tk::Clock::system();
}

HvSpotterBeacon::~HvSpotterBeacon() { dispose(); }

// Holds the task in tasks_ while it runs; finished ones are dropped on the next call.
void HvSpotterBeacon::startTask(tk::Task<void> task) {
  std::erase_if(tasks_, [](const tk::Task<void>& t) { return t.done(); });
  tasks_.push_back(std::move(task));
  tasks_.back().start();
}

bool HvSpotterBeacon::wanted() const {
  if (!deps_.auth || !deps_.auth->signedIn() || !deps_.standing) return false;
  auto [standing, serial] = deps_.standing();
  if (!standing || !standing->shareLocation) return false;
  // After a refusal this stays false until the standing's serial differs from the one stored with
  // the refusal.
  return !refusal_ || serial != refusedStanding_;
}

void HvSpotterBeacon::start() {
  started_ = true;
  reconcile();
}

void HvSpotterBeacon::reconcile() {
  if (!started_ || !deps_.api) return;
  if (refusal_ && deps_.standing && deps_.standing().second != refusedStanding_) refusal_ = false;
  if (!wanted() || paused_) {
    timer_.cancel();
    // A pause only stops the timer: the published position stays up.
    if ((published_ || withdrawPending_) && !paused_) startTask(leaveMap());
    return;
  }
  if (withdrawPending_) startTask(leaveMap());
  if (!timer_.active()) {
    timer_ = deps_.clock->every(deps_.period, [this] { startTask(tick()); });
    // The first sample is taken at once instead of a period later; waitUntil_ can still hold it
    // back.
    startTask(tick());
  }
}

void HvSpotterBeacon::pause() {
  if (!deps_.pauseWithApp) return;
  paused_ = true;
  timer_.cancel();
}

void HvSpotterBeacon::resume() {
  if (!paused_) return;
  paused_ = false;
  reconcile();
}

void HvSpotterBeacon::dispose() {
  timer_.cancel();
  started_ = false;
}

tk::Task<void> HvSpotterBeacon::tick() {
  if (busy_ || paused_ || !wanted()) co_return;
  if (waitUntil_ && now() < *waitUntil_) co_return;
  busy_ = true;
  tickDone_.emplace();
  // Runs on every exit from here on, early returns included, so a waiting leaveMap() is always
  // woken.
  struct Done {
    HvSpotterBeacon* b;
    ~Done() {
      b->busy_ = false;
      if (b->tickDone_) {
        b->tickDone_->finish();
        b->tickDone_.reset();
      }
    }
  } done{this};

  if (!deps_.device->locationPermitted()) {
    if (published_) {
      busy_ = false;  // the withdrawal below must not wait for this tick
      auto leaving = leaveMap();
      co_await std::move(leaving);
    }
    co_return;
  }
  auto point = deps_.device->currentForPublish();
  if (!point) co_return;
  const tk::TimePoint t = now();
  bool moved = !lastPoint_;
  if (lastPoint_) {
    // The fallback turns miles into metres. Rounding comes before the comparison, so 99.5 m
    // becomes 100 and counts as moved, while 99.4 m does not.
    const double metres = std::round(vincentyMetres(*lastPoint_, *point).value_or(milesBetween(*lastPoint_, *point) / 0.000621371192));
    moved = metres >= kMoved;
  }
  const bool stale = !lastSentAt_ || t - *lastSentAt_ >= kStale;
  if (!moved && !stale) co_return;
  auto asking = deps_.auth->accessToken();
  auto token = co_await std::move(asking);
  if (!token) co_return;
  // Remembered before sending: if the count has changed when the answer arrives, a leaveMap() is
  // already waiting for this tick and will do the clearing itself.
  const std::uint64_t withdrawals = withdrawals_;
  auto sending = deps_.api->sendPosition(*token, point->latitude, point->longitude);
  const HvPositionOutcome outcome = co_await std::move(sending);
  switch (outcome.kind) {
    case HvPositionKind::sent:
      published_ = true;
      lastPoint_ = point;
      lastSentAt_ = t;
      waitUntil_.reset();
      refusalWait_ = tk::Duration(0);
      // Landed after the spotter stopped sharing or signed out, and nobody waits to withdraw
      // it: take it off with the token still in hand.
      if (!wanted() && withdrawals == withdrawals_) {
        published_ = false;
        lastPoint_.reset();
        lastSentAt_.reset();
        auto clearing = deps_.api->clearPosition(*token);
        withdrawPending_ = !co_await std::move(clearing);
      }
      break;
    case HvPositionKind::throttled:
      waitUntil_ = t + outcome.wait.value_or(tk::Duration(60s));
      break;
    case HvPositionKind::refused: {
      published_ = false;
      refusal_ = true;
      refusedStanding_ = deps_.standing ? deps_.standing().second : 0;
      timer_.cancel();
      // The server may keep refusing while the standing still says share: pause between rounds.
      refusalWait_ = refusalWait_.count() == 0 ? kFirstRefusalWait : std::min(refusalWait_ * 2, kLongestRefusalWait);
      waitUntil_ = t + refusalWait_;
      if (deps_.refresh) deps_.refresh();
      break;
    }
    case HvPositionKind::unreachable: break;
  }
}

tk::Task<void> HvSpotterBeacon::leaveMap() {
  // Counted before the wait, so that a tick in flight can see this withdrawal.
  ++withdrawals_;
  while (busy_ && tickDone_) {
    // Copied because the tick resets tickDone_ as it ends. The loop checks again in case another
    // tick has begun meanwhile.
    tk::Completion c = *tickDone_;
    auto w = c.wait();
    co_await w;
  }
  if (!published_ && !withdrawPending_) co_return;
  published_ = false;
  // With no last point, the next publication counts as moved and does not wait to go stale.
  lastPoint_.reset();
  lastSentAt_.reset();
  if (!deps_.auth || !deps_.api) co_return;
  auto asking = deps_.auth->accessToken();
  auto token = co_await std::move(asking);
  if (!token) {
    withdrawPending_ = false;  // signed out: it can only be forgotten
    co_return;
  }
  ++clearing_;
  auto clearing = deps_.api->clearPosition(*token);
  // A false answer keeps the withdrawal pending, and the next reconcile() that is not paused
  // retries it.
  withdrawPending_ = !co_await std::move(clearing);
  --clearing_;
}

}  // namespace hv
