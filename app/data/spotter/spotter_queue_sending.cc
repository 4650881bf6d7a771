#include "app/data/spotter/spotter_queue.h"

#include <algorithm>
#include <exception>

#include "app/data/account/auth.h"
#include "app/data/spotter/spotter_queue_internals.h"

namespace hv {

using namespace outbox_detail;

namespace {
using namespace std::chrono_literals;
// A report that found no connection is tried again this long after the last such try: the
// backend coming back says nothing to an application left open, and its promise is that the
// report sends itself once it can.
constexpr tk::Duration kOfflineRetry = 60s;
// While another instance holds the send lock, this instance looks again after these waits.
constexpr tk::Duration kOtherSenderFirstWait = 2s;
constexpr tk::Duration kOtherSenderLongestWait = 16s;
}  // namespace

void HvSpotterQueue::otherInstanceSends() {
  const tk::Duration wait =
      otherSenderWaits_ >= 3 ? kOtherSenderLongestWait : kOtherSenderFirstWait * (1 << otherSenderWaits_);
  ++otherSenderWaits_;
  otherSenderUntil_ = now() + wait;
}

void HvSpotterQueue::sendLockTaken() {
  otherSenderWaits_ = 0;
  otherSenderUntil_.reset();
}

void HvSpotterQueue::schedule() {
  retry_.cancel();
  if (disposed_) return;
  std::optional<tk::TimePoint> earliest, lastOffline;
  const auto soonest = [&earliest](tk::TimePoint t) {
    if (!earliest || t < *earliest) earliest = t;
  };
  const auto offline = [&lastOffline](const HvOutboxDelivery& r) {
    if (r.lastFailure == HvSendFailure::offline && !r.nextTryAt && r.lastTriedAt &&
        (!lastOffline || *r.lastTriedAt > *lastOffline))
      lastOffline = r.lastTriedAt;
  };
  for (const auto& d : waiting_) {
    const HvOutboxDelivery r = deliveryOf(d.submissionKey);
    if (r.serverErrors >= kSpotterServerRetryLimit) continue;
    if (r.nextTryAt) soonest(*r.nextTryAt);
    offline(r);
  }
  // Photos that got no answer go on the same back-off.
  for (const auto& j : photoJobs_) {
    if (j->left.empty()) continue;
    if (j->delivery.nextTryAt) soonest(*j->delivery.nextTryAt);
    offline(j->delivery);
  }
  // From the latest try that found no connection: a pass stops at its first such report, so the
  // ones after it keep older tries and would otherwise call for a pass at once, again and again.
  if (lastOffline) soonest(*lastOffline + kOfflineRetry);
  // Another instance is sending: nothing can go before it is done, and looking again sooner only
  // reads the stored outbox again.
  if (otherSenderUntil_ && *otherSenderUntil_ <= now()) otherSenderUntil_.reset();  // looked again since
  if (otherSenderUntil_ && (!earliest || *earliest < *otherSenderUntil_)) earliest = otherSenderUntil_;
  if (!earliest) return;
  const auto wait = std::max(tk::Duration(0), std::chrono::duration_cast<tk::Duration>(*earliest - now()));
  retry_ = clock_->after(wait, [this] {
    run([](HvSpotterQueue* q) -> tk::Task<void> {
      auto f = q->flush();
      co_await std::move(f);
    }(this));
  });
}

tk::Task<HvOutboxSend> HvSpotterQueue::sendOne(HvSpotterDraft draft, std::string token) {
  const std::string key = draft.submissionKey;
  SendLock lock(sendLock_);
  if (!lock.held()) {
    otherInstanceSends();
    co_return HvOutboxSend::beingSent;
  }
  sendLockTaken();
  if (!stillStored(key)) {
    // Filed, refused or discarded by another instance since this one read it.
    std::erase_if(waiting_, [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
    deliveries_.erase(key);
    notify();
    co_return HvOutboxSend::gone;
  }
  auto filing = api_.file(draft, token);
  auto result = co_await std::move(filing);
  if (result.failed) {
    const HvSendFailure f = result.failure.value_or(HvSendFailure::offline);
    setDelivery(key, deliveryOf(key).afterFailure(f, now()));
    auto writing = persist();
    co_await std::move(writing);
    switch (f) {
      case HvSendFailure::serverError: co_return HvOutboxSend::serverError;
      case HvSendFailure::signedOut: co_return HvOutboxSend::signedOut;
      case HvSendFailure::offline: break;
    }
    co_return HvOutboxSend::offline;
  }
  removeWaiting(key);
  setDelivery(key, std::nullopt);
  if (result.value) {
    auto attaching = attachPhotos(draft, result.value->ref, token);
    co_await std::move(attaching);
    co_return HvOutboxSend::sent;
  }
  std::string message;
  if (result.reason == "spotter_required") {
    message = *hvStandingExplanation(result.reason, std::nullopt);
  } else if (result.reason == "eoc_required") {
    message = *hvStandingExplanation(result.reason, std::nullopt);
  } else {
    message = result.message.value_or("The server would not take it.");
  }
  putRefusal({draft, message, result.reason, result.problems, now(), false});
  auto writing = persist();
  co_await std::move(writing);
  co_return HvOutboxSend::refused;
}

tk::Task<void> HvSpotterQueue::exclusive(std::function<tk::Task<void>()> op) {
  while (running_) {
    tk::Completion c = *running_;
    auto w = c.wait();
    co_await w;
  }
  running_.emplace();
  sending_ = true;
  notify();
  std::exception_ptr error;
  try {
    auto work = op();
    co_await std::move(work);
  } catch (...) {
    error = std::current_exception();
  }
  tk::Completion c = *running_;
  running_.reset();
  sending_ = false;
  c.finish();
  schedule();
  notify();
  if (error) std::rethrow_exception(error);
}

tk::Task<int> HvSpotterQueue::flush() {
  if (sending_) co_return 0;
  auto loading = load();
  co_await std::move(loading);
  const auto idle = [this] { return waiting_.empty() && photosLeft() == 0; };
  if (idle()) adoptStored();
  if (idle()) co_return 0;
  auto asking = auth_.accessToken();
  auto token = co_await std::move(asking);
  if (!token) co_return 0;
  if (sending_) co_return 0;
  int count = 0;
  auto pass = [this, &count, &token]() -> tk::Task<void> {
    adoptStored();
    // Photos left by earlier filings; a filing of this pass has just tried its own.
    std::vector<std::string> photoKeys;
    for (const auto& j : photoJobs_) photoKeys.push_back(j->key);
    const auto copy = waiting_;
    bool stop = false;
    for (const auto& d : copy) {
      const std::string& key = d.submissionKey;
      // A report discarded during the pass is not sent.
      if (std::none_of(waiting_.begin(), waiting_.end(), [&key](const HvSpotterDraft& w) { return w.submissionKey == key; })) {
        continue;
      }
      if (d.expired(now())) {
        expire(d);
        continue;
      }
      const HvOutboxDelivery r = deliveryOf(key);
      if (r.serverErrors >= kSpotterServerRetryLimit || (r.nextTryAt && *r.nextTryAt > now())) continue;
      auto sending = sendOne(d, *token);
      const HvOutboxSend outcome = co_await std::move(sending);
      if (outcome == HvOutboxSend::sent) ++count;
      // Another instance holds the send lock: nothing else can go until it lets go.
      if (outcome == HvOutboxSend::offline || outcome == HvOutboxSend::signedOut || outcome == HvOutboxSend::beingSent) {
        stop = true;
        break;
      }
    }
    if (!stop) {
      for (const auto& k : photoKeys) {
        auto uploading = uploadJob(k, *token);
        const auto failure = co_await std::move(uploading);
        if (failure == HvSendFailure::offline || failure == HvSendFailure::signedOut) break;
      }
    }
    auto writing = persist();
    co_await std::move(writing);
  };
  auto running = exclusive(pass);
  co_await std::move(running);
  co_return count;
}

tk::Task<HvOutboxSend> HvSpotterQueue::sendNow(std::string key) {
  auto loading = load();
  co_await std::move(loading);
  auto asking = auth_.accessToken();
  auto token = co_await std::move(asking);
  if (!token) co_return HvOutboxSend::signedOut;
  HvOutboxSend outcome = HvOutboxSend::gone;
  auto op = [this, &key, &token, &outcome]() -> tk::Task<void> {
    auto it = std::find_if(waiting_.begin(), waiting_.end(), [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
    if (it == waiting_.end()) co_return;
    const HvSpotterDraft d = *it;
    if (d.expired(now())) {
      expire(d);
      auto writing = persist();
      co_await std::move(writing);
      outcome = HvOutboxSend::refused;
      co_return;
    }
    auto sending = sendOne(d, *token);
    outcome = co_await std::move(sending);
  };
  auto running = exclusive(op);
  co_await std::move(running);
  co_return outcome;
}

}  // namespace hv
