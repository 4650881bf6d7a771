/*
 * Fetches current conditions on timers and notifies listeners of changes. One class reads a batch
 * for the saved places into a map by place id; the other reads the device's point while its screen
 * is visited, arming a one-shot timer after each fetch. Both cancel the older token, keep the new
 * one in a member, wait, then check alive_, disposed_ and the token before touching state.
 */
#include "app/state/weather/conditions_console.h"

#include <set>

#include "app/data/places/saved_locations.h"
#include "app/state/places/my_location.h"
#include "toolkit/runtime/log.h"

namespace hv {

ConditionsConsole::ConditionsConsole(SavedLocations& places, tk::Clock& clock, std::string apiBase)
    : places_(places), clock_(clock), api_(std::move(apiBase), &clock) {
  placesSub_ = places_.listen([this] { onPlacesChanged(); });
}

ConditionsConsole::~ConditionsConsole() {
  *alive_ = false;
  if (batch_) batch_->cancel();
}

void ConditionsConsole::notify() {
  if (!disposed_) notifier_.notify();
}

tk::Task<void> ConditionsConsole::start() {
  if (disposed_) co_return;
  // Armed before the recency check, so running() holds even when nothing is fetched: a start 40 s
  // after the last refresh only sets the timer, since 40 < 60.
  if (!timer_.active()) timer_ = clock_.every(kPeriod, [this] { refresh().detach("conditions refresh"); });
  if (lastRefresh_ && clock_.now() - *lastRefresh_ < kRecent) co_return;
  auto pending = refresh();
  co_await pending;
}

void ConditionsConsole::stop() {
  if (keepRunning) return;
  timer_.cancel();
  if (batch_) batch_->cancel();
  batch_.reset();
}

tk::Task<void> ConditionsConsole::refresh() {
  if (disposed_) co_return;
  const std::vector<SavedLocation> asked = places_.items();
  if (batch_) batch_->cancel();
  batch_.reset();
  if (asked.empty()) {
    entries_.clear();
    lastRefresh_ = clock_.now();
    notify();
    co_return;
  }
  const tk::CancelToken token;
  batch_ = token;
  auto alive = alive_;
  // Every place at once: started together, then collected in order.
  std::vector<tk::Task<tk::Result<std::optional<HvConditions>>>> requests;
  requests.reserve(asked.size());
  for (const auto& place : asked) {
    requests.push_back(api_.conditionsAt(place.point, token));
    requests.back().start();
  }
  std::vector<tk::Result<std::optional<HvConditions>>> answers;
  answers.reserve(asked.size());
  for (auto& request : requests) answers.push_back(co_await request);
  // *alive comes first: once it is false, disposed_ can no longer be read. An uncancelled token
  // also means batch_ is still this one, since replacing or clearing it elsewhere cancels it
  // first.
  if (!*alive || disposed_ || token.cancelled()) co_return;
  batch_.reset();
  // A rejected reply ends the refresh untouched; the timer tries again.
  for (const auto& answer : answers) {
    if (!answer) co_return;
  }
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const auto& reading = *answers[i];
    if (!reading) continue;  // failed: the place keeps its entry
    if (reading->usable()) {
      entries_[asked[i].id] = *reading;
    } else {
      entries_.erase(asked[i].id);
    }
  }
  // Places can be removed during the wait, so the list is read again: a reading just stored for a
  // deleted id is dropped here.
  std::set<std::int64_t> saved;
  for (const auto& p : places_.items()) saved.insert(p.id);
  std::erase_if(entries_, [&](const auto& e) { return !saved.count(e.first); });
  lastRefresh_ = clock_.now();
  notify();
}

void ConditionsConsole::onPlacesChanged() {
  if (disposed_) return;
  std::set<std::int64_t> saved;
  for (const auto& p : places_.items()) saved.insert(p.id);
  std::erase_if(entries_, [&](const auto& e) { return !saved.count(e.first); });
  notify();
  if (running()) refresh().detach("conditions refresh after a place change");
}

std::optional<HvConditions> ConditionsConsole::conditionsFor(std::int64_t placeId) const {
  auto it = entries_.find(placeId);
  if (it == entries_.end()) return std::nullopt;
  const auto& c = it->second;
  // Age is judged at each call, so an entry can expire without a refresh. One of exactly 7200 s
  // still shows, and one with no observation time is not checked for age.
  if (c.observedAt && clock_.now() - *c.observedAt > kShownFor) return std::nullopt;
  return c;
}

void ConditionsConsole::putReading(std::int64_t placeId, HvConditions reading) {
  entries_[placeId] = std::move(reading);
  notify();
}

void ConditionsConsole::dispose() {
  if (disposed_) return;
  // Must be cleared first, or stop() would return early and leave the timer and batch running.
  keepRunning = false;
  stop();
  disposed_ = true;
  placesSub_.reset();
}

HereConditions::HereConditions(MyLocation& myLocation, tk::Clock& clock, std::string apiBase)
    : myLocation_(myLocation), clock_(clock), api_(std::move(apiBase), &clock) {
  placeSub_ = myLocation_.listen([this] { onPlaceChanged(); });
}

HereConditions::~HereConditions() {
  *alive_ = false;
  if (request_) request_->cancel();
}

void HereConditions::notify() {
  if (!disposed_) notifier_.notify();
}

std::optional<HvLatLng> HereConditions::place() const {
  const auto& p = myLocation_.place();
  if (!p) return std::nullopt;
  return p->point;
}

const std::optional<SavedLocation>& HereConditions::devicePlace() const { return myLocation_.place(); }

void HereConditions::visit() {
  if (disposed_) return;
  visiting_ = true;
  myLocation_.locate();
  schedule();
}

void HereConditions::leave() {
  visiting_ = false;
  // A request in flight is left to finish and its answer is kept; visiting_ being false stops the
  // next timer from being set.
  timer_.cancel();
}

void HereConditions::schedule() {
  timer_.cancel();
  if (!visiting_ || disposed_) return;
  const auto now = clock_.now();
  // Returning soon reuses the last answer: fetched 120 s ago, the timer waits the remaining 180 s.
  if (lastFetch_ && now - *lastFetch_ < kPeriod) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(kPeriod - (now - *lastFetch_));
    timer_ = clock_.after(rest, [this] { schedule(); });
    return;
  }
  auto alive = alive_;
  // The lambda captures nothing and takes self and alive as parameters, which are copied into the
  // coroutine frame; captures would die with the temporary lambda while the coroutine is
  // suspended.
  [](HereConditions* self, std::shared_ptr<bool> alive) -> tk::Task<void> {
    auto pending = self->fetch();
    co_await pending;
    if (!*alive || !self->visiting_ || self->disposed_) co_return;
    self->timer_ = self->clock_.after(kPeriod, [self] { self->schedule(); });
  }(this, alive).detach("here-conditions");
}

void HereConditions::onPlaceChanged() {
  notify();
  // Applies until the first fetch completes; after that a move waits for the regular period.
  if (visiting_ && !lastFetch_ && place()) schedule();
}

tk::Task<void> HereConditions::fetch() {
  const auto point = place();
  if (!point || disposed_) co_return;
  if (request_) request_->cancel();
  const tk::CancelToken token;
  request_ = token;
  loading_ = true;
  notify();
  auto alive = alive_;
  auto pending = api_.conditionsAt(*point, token);
  auto answer = co_await pending;
  if (!*alive || disposed_ || token.cancelled()) co_return;
  request_.reset();
  loading_ = false;
  // Set on failure too, so a failing service is asked again after the period, not at once.
  lastFetch_ = clock_.now();
  if (!answer || !*answer) {
    // A rejected reply counts as no reply, so the screen says the last try failed and the next
    // schedule tries again rather than the fetch staying "loading" for good.
    if (!answer) tk::log::debug("Conditions here: {}", answer.error().describe());
    failed_ = true;
  } else {
    failed_ = false;
    // An unusable reading clears the old one, whereas a failed fetch leaves it in place.
    conditions_ = (*answer)->usable() ? *answer : std::nullopt;
  }
  notify();
}

void HereConditions::dispose() {
  if (disposed_) return;
  leave();
  disposed_ = true;
  if (request_) request_->cancel();
  request_.reset();
  placeSub_.reset();
}

}  // namespace hv
