/*
 * Sweeps the backend for the alerts at the saved places and the device's position, and merges the
 * answers into one list with each alert once. Alerts that drop out are kept for a while as ended
 * records. A sweep replaces the list only when every place has answered, and one with places to
 * ask for cancels the sweep before it. The lists and counts are worked out on request from that
 * result, the scope and the kind. Coroutines keep their own alive_ and api_ and check the flag
 * before touching members after a wait.
 */
#include "app/state/alerts/alerts_console.h"

#include <algorithm>
#include <utility>

#include "app/data/gps/device_location.h"
#include "toolkit/runtime/log.h"

namespace hv {

// The set decides alone once it exists. An alert fetched by id has neither set nor place and so
// covers nothing.
bool ScopedAlert::covers(std::int64_t placeId) const {
  if (covering) return covering->count(placeId) > 0;
  return place && place->id == placeId;
}

ScopedAlert ScopedAlert::alsoCovering(std::int64_t placeId) const {
  ScopedAlert out = *this;
  std::set<std::int64_t> ids = covering.value_or(std::set<std::int64_t>{});
  // The own place must join the set, since covers no longer looks at it afterwards. Place 3 also
  // covering 5 gives {3, 5}.
  if (place) ids.insert(place->id);
  ids.insert(placeId);
  out.covering = std::move(ids);
  return out;
}

bool rankBefore(const ScopedAlert& a, const ScopedAlert& b) { return rankBefore(a.alert, b.alert); }

std::vector<ScopedAlert> ranked(std::vector<ScopedAlert> list) {
  std::sort(list.begin(), list.end(), [](const ScopedAlert& a, const ScopedAlert& b) { return rankBefore(a, b); });
  return list;
}

bool endedBefore(const ScopedAlert& a, const ScopedAlert& b) {
  const auto ea = a.alert.end();
  const auto eb = b.alert.end();
  if (ea.has_value() != eb.has_value()) return ea.has_value();  // a missing end goes last
  // The latest end comes first; equal ends fall back to the id, which keeps the order the same
  // from one call to the next.
  if (ea && *ea != *eb) return *ea > *eb;
  return a.alert.id < b.alert.id;
}

namespace {

// An alert that ended early ends when it ended: its row says how long ago, not how long it was
// meant to run.
HvAlert settled(HvAlert alert) {
  // Meant to run until 18:00 but ended at 17:20, it gets 17:20; an end earlier than endedAt is
  // kept.
  if (alert.endedAt && (!alert.end() || *alert.end() > *alert.endedAt)) alert.ends = alert.endedAt;
  return alert;
}

// Without an end time nothing says that it is still in force.
bool overAt(const HvAlert& a, tk::TimePoint now) { return a.endedAt || !a.end() || a.expiredAt(now); }

}  // namespace

bool AlertsConsole::Ended::over(tk::TimePoint now) const { return overAt(scoped.alert, now); }

AlertsConsole::AlertsConsole(HvDeviceLocation* device, SavedLocations& places, std::string apiBase, tk::Clock& clock)
    : device_(device), places_(places), clock_(clock), api_(std::make_shared<HvApi>(std::move(apiBase), &clock)) {
  placesSub_ = places_.listen([this] { placesChanged(); });
  if (device_) {
    // Noted before listening, so deviceChanged has a state to compare with.
    deviceAvailable_ = device_->available();
    deviceSub_ = device_->listen([this] { deviceChanged(); });
  }
}

AlertsConsole::~AlertsConsole() { dispose(); }

void AlertsConsole::dispose() {
  // Waiting coroutines share this flag through their copies, so they see the change even after the
  // console is gone.
  if (!*alive_) return;
  *alive_ = false;
  poll_.cancel();
  tick_.cancel();
  if (sweepToken_) sweepToken_->cancel();
  placesSub_.reset();
  deviceSub_.reset();
  api_->close();
}

tk::Task<void> AlertsConsole::start() {
  if (!*alive_) co_return;
  if (!places_.loaded()) places_.load();
  // The active checks keep a second start from doubling the timers, though it still sweeps.
  if (!poll_.active()) poll_ = clock_.every(kPollEvery, [this] { refresh().detach("alert sweep"); });
  // Relative times ("42 min left") are redrawn by listeners on every notice.
  if (!tick_.active()) tick_ = clock_.every(kTickEvery, [this] { notify(); });
  auto sweep = refresh();
  co_await sweep;
}

std::optional<SavedLocation> AlertsConsole::workOutHere() {
  if (!device_) return std::nullopt;
  auto point = device_->current();
  if (!point) return std::nullopt;
  return SavedLocation::device(*point, places_.deviceRadiusMi());
}

tk::Task<void> AlertsConsole::refresh() {
  auto alive = alive_;
  if (!*alive) co_return;
  auto here = workOutHere();
  std::vector<SavedLocation> places = places_.items();
  if (here) places.push_back(*here);
  if (places.empty()) {
    current_.clear();
    ended_.clear();
    // Without saved places loaded, an empty list is not yet an answer, and AlertArrivals must not
    // take it as its starting point.
    loaded_ = places_.loaded();
    stale_ = false;
    updatedAt_ = clock_.now();
    here_.reset();
    notify();
    co_return;
  }
  here_ = here;
  // The older sweep finds its token cancelled after its wait and leaves, so late answers cannot
  // overwrite newer ones.
  if (sweepToken_) sweepToken_->cancel();
  tk::CancelToken token;
  sweepToken_ = token;

  auto api = api_;
  std::vector<tk::Task<std::optional<std::vector<HvAlert>>>> requests;
  requests.reserve(places.size());
  for (const auto& place : places) {
    // Every request is started before the first is awaited, so they run side by side. Answers are
    // collected in the order of places, which lets index i serve both lists below.
    requests.push_back(api->alertsAt(place.point, token));
    requests.back().start();
  }
  std::vector<std::optional<std::vector<HvAlert>>> answers;
  for (auto& request : requests) {
    auto answer = co_await request;
    answers.push_back(std::move(answer));
  }
  if (!*alive || token.cancelled()) co_return;

  // One missing answer discards the sweep. Merging the rest would make that place's alerts look as
  // if they had ended; instead the old list stays, marked stale.
  if (std::any_of(answers.begin(), answers.end(), [](const auto& a) { return !a.has_value(); })) {
    stale_ = true;
    notify();
    co_return;
  }

  const auto now = clock_.now();
  std::vector<ScopedAlert> merged;
  // Maps an alert's id to its index in merged; an index stays valid while the vector grows.
  std::map<std::int64_t, std::size_t> at;
  for (std::size_t i = 0; i < places.size(); ++i) {
    for (const auto& alert : *answers[i]) {
      auto it = at.find(alert.id);
      if (it == at.end()) {
        at.emplace(alert.id, merged.size());
        // The first place to list an alert remains its place. The device was added last, so a
        // saved place goes before it. An alert at places 4 and 9 becomes one row with place 4,
        // covering both.
        merged.push_back({alert, places[i], std::set<std::int64_t>{places[i].id}});
      } else {
        merged[it->second] = merged[it->second].alsoCovering(places[i].id);
      }
    }
  }
  // Must run while current_ still holds the previous list, which is compared with the new ids. It
  // waits again, hence the second check after it.
  auto asking = askAfterGone(at, now);
  auto latest = co_await asking;
  if (!*alive || token.cancelled()) co_return;
  for (const auto& old : current_) {
    // try_emplace leaves an existing record and its goneAt untouched.
    if (!at.count(old.alert.id)) ended_.try_emplace(old.alert.id, Ended{now, old});
  }
  for (auto& [id, record] : latest) {
    // Follows the loop above so that alerts gone just now have a record to update too.
    if (auto it = ended_.find(id); it != ended_.end()) it->second.scoped.alert = settled(std::move(record));
  }
  for (auto it = ended_.begin(); it != ended_.end();) {
    const bool back = at.count(it->first) > 0;
    // Age counts from the sweep that first missed the alert, not from the alert's own end.
    const bool aged = now - it->second.goneAt > kEndedFor;
    it = back || aged ? ended_.erase(it) : std::next(it);
  }
  current_ = std::move(merged);
  stale_ = false;
  loaded_ = true;
  updatedAt_ = now;
  notify();
}

tk::Task<std::map<std::int64_t, HvAlert>> AlertsConsole::askAfterGone(const std::map<std::int64_t, std::size_t>& listed,
                                                                       tk::TimePoint now) {
  // Gathered before the first wait: the console may be gone by the time the answers come.
  std::vector<std::int64_t> ids;
  // Alerts that left the list before their time may have been ended early or replaced, so their
  // records are asked for again. Those already in ended_ are left to the next loop.
  for (const auto& s : current_) {
    if (listed.count(s.alert.id) || ended_.count(s.alert.id)) continue;
    // One already over by its own record is not asked for. With an end at 18:00 it is asked for at
    // 17:00, but no longer once it has expired.
    if (!overAt(s.alert, now)) ids.push_back(s.alert.id);
  }
  for (const auto& [id, e] : ended_) {
    if (!listed.count(id) && !e.over(now)) ids.push_back(id);
  }
  auto api = api_;
  std::vector<tk::Task<std::optional<HvAlert>>> requests;
  requests.reserve(ids.size());
  for (auto id : ids) {
    requests.push_back(api->alert(std::to_string(id)));
    requests.back().start();
  }
  std::map<std::int64_t, HvAlert> out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // No answer leaves the record held: in force until its own end.
    auto& request = requests[i];
    auto answer = co_await request;
    // An answer carrying another id is dropped rather than filed under the wrong alert.
    if (answer && answer->id == ids[i]) out.emplace(ids[i], std::move(*answer));
  }
  co_return out;
}

void AlertsConsole::placesChanged() {
  // A scope on a removed place would list nothing more, so it is cleared. The device's id is
  // exempt, as it is not among the saved items.
  if (scope_ && *scope_ != SavedLocation::deviceId) {
    const auto& items = places_.items();
    if (std::none_of(items.begin(), items.end(), [&](const SavedLocation& p) { return p.id == *scope_; })) {
      scope_.reset();
    }
  }
  // Shows the changed places at once, before the sweep has its answers.
  notify();
  refresh().detach("alert sweep");
}

void AlertsConsole::deviceChanged() {
  const bool available = device_->available();
  // Other notices from the device start no sweep; the next sweep reads the position afresh.
  if (available == deviceAvailable_) return;
  deviceAvailable_ = available;
  refresh().detach("alert sweep");
}

std::vector<SavedLocation> AlertsConsole::watching() const {
  std::vector<SavedLocation> out;
  // The device leads this list, although refresh asks for it last.
  if (here_) out.push_back(*here_);
  const auto& items = places_.items();
  out.insert(out.end(), items.begin(), items.end());
  return out;
}

std::vector<ScopedAlert> AlertsConsole::scoped() const {
  if (!scope_) return current_;
  std::vector<ScopedAlert> out;
  for (const auto& s : current_) {
    if (s.covers(*scope_)) out.push_back(s);
  }
  return out;
}

std::vector<ScopedAlert> AlertsConsole::visible() const {
  // Each alert is copied once, and only when it is listed: a scope change reads this for hundreds.
  std::vector<ScopedAlert> out;
  for (const auto& s : current_) {
    if ((!scope_ || s.covers(*scope_)) && (!kind_ || s.alert.kind() == *kind_)) out.push_back(s);
  }
  return ranked(std::move(out));
}

std::vector<AlertGroup> AlertsConsole::groups() const {
  std::vector<AlertGroup> out;
  auto rows = visible();
  // Kinds read before any row is moved out: a moved-from alert has no kind of its own.
  std::vector<AlertKind> kinds;
  kinds.reserve(rows.size());
  for (const auto& s : rows) kinds.push_back(s.alert.kind());
  for (auto kind : {AlertKind::warning, AlertKind::watch, AlertKind::advisory, AlertKind::statement}) {
    AlertGroup g{kind, {}};
    // Rows come ranked from visible and keep that order within their group. Each is moved at most
    // once, since it has a single kind.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (kinds[i] == kind) g.rows.push_back(std::move(rows[i]));
    }
    if (!g.rows.empty()) out.push_back(std::move(g));
  }
  return out;
}

std::vector<ScopedAlert> AlertsConsole::expired() const {
  std::vector<ScopedAlert> out;
  const auto now = clock_.now();
  for (const auto& [id, e] : ended_) {
    // An alert that has left the list but is not over by its own record is held back here; gone
    // returns it all the same.
    if (e.over(now) && (!scope_ || e.scoped.covers(*scope_))) out.push_back(e.scoped);
  }
  std::sort(out.begin(), out.end(), endedBefore);
  return out;
}

std::vector<ScopedAlert> AlertsConsole::gone() const {
  std::vector<ScopedAlert> out;
  for (const auto& [id, e] : ended_) out.push_back(e.scoped);
  return out;
}

// The pointer leads into current_ or ended_ and lasts only until a sweep changes them, so callers
// should copy what they keep.
const ScopedAlert* AlertsConsole::findKnown(std::int64_t id) const {
  for (const auto& s : current_) {
    if (s.alert.id == id) return &s;
  }
  auto it = ended_.find(id);
  return it == ended_.end() ? nullptr : &it->second.scoped;
}

std::optional<ScopedAlert> AlertsConsole::selected() const {
  if (!selectedId_) return std::nullopt;
  if (const auto* known = findKnown(*selectedId_)) return *known;
  // The fetched record may belong to an earlier selection, so its id is checked. Until a fetch
  // answers there is no selected alert to return.
  if (fetched_ && fetched_->alert.id == *selectedId_) return fetched_;
  return std::nullopt;
}

int AlertsConsole::warningCount() const { return countForKind(AlertKind::warning); }

// Counts over all places, while warningCount follows the scope.
int AlertsConsole::warningsInEffect() const {
  return static_cast<int>(
      std::count_if(current_.begin(), current_.end(), [](const auto& s) { return s.alert.kind() == AlertKind::warning; }));
}

int AlertsConsole::countForScope(std::optional<std::int64_t> placeId) const {
  if (!placeId) return static_cast<int>(current_.size());
  return static_cast<int>(std::count_if(current_.begin(), current_.end(), [&](const auto& s) { return s.covers(*placeId); }));
}

// Leaves kind_ out, so the counts of the other kinds stay the same when one is chosen.
int AlertsConsole::countForKind(std::optional<AlertKind> kind) const {
  return static_cast<int>(std::count_if(current_.begin(), current_.end(), [&](const auto& s) {
    return (!scope_ || s.covers(*scope_)) && (!kind || s.alert.kind() == *kind);
  }));
}

std::vector<ScopedAlert> AlertsConsole::alertsFor(std::int64_t placeId) const {
  std::vector<ScopedAlert> out;
  for (const auto& s : current_) {
    if (s.covers(placeId)) out.push_back(s);
  }
  return ranked(std::move(out));
}

void AlertsConsole::setScope(std::optional<std::int64_t> placeId) {
  scope_ = placeId;
  if (selectedId_) {
    // Only the current list is searched, so a selected alert that has ended or was fetched by id
    // loses its selection on any call.
    const auto list = scoped();
    if (std::none_of(list.begin(), list.end(), [&](const auto& s) { return s.alert.id == *selectedId_; })) {
      selectedId_.reset();
    }
  }
  notify();
}

void AlertsConsole::setKind(std::optional<AlertKind> kind) {
  kind_ = kind;
  notify();
}

void AlertsConsole::open(const ScopedAlert& alert) {
  const auto id = alert.alert.id;
  // Only the id is stored; selected looks up the record, so the reader gets the newest one after a
  // sweep.
  selectedId_ = id;
  readIds_.insert(id);
  notify();
}

tk::Task<void> AlertsConsole::openById(std::int64_t id) {
  auto alive = alive_;
  if (!*alive) co_return;
  // The alert's place is not known from its id alone, and a scope kept from before might leave it
  // out.
  scope_.reset();
  if (const auto* known = findKnown(id)) {
    open(*known);
    co_return;
  }
  selectedId_ = id;
  readIds_.insert(id);
  notify();
  auto api = api_;
  auto pending = api->alert(std::to_string(id));
  auto got = co_await pending;
  // During the wait the reader may have chosen another alert, or a sweep may have brought this one
  // in; the answer is then not needed.
  if (!got || !*alive || selectedId_ != id || findKnown(id)) co_return;
  fetched_ = ScopedAlert{std::move(*got), std::nullopt, std::nullopt};
  notify();
}

void AlertsConsole::close() {
  selectedId_.reset();
  notify();
}

void AlertsConsole::toggleExpired() {
  showEnded_ = !showEnded_;
  notify();
}

}  // namespace hv
