/*
 * Switches a set of driving-related features on together and later puts back what was there
 * before. Each public operation that changes state passes through run(), which lets one proceed at
 * a time in order of arrival, then saves the state and notifies listeners. applied_ is the centre
 * of it: an entry says that a feature is in force and holds what restore() needs to undo it.
 * load() brings back a saved session and arms the auto-off timer, and retryPending() catches up on
 * sharing changes that did not go through.
 */
#include "app/data/chase/chase_mode.h"

#include <glib.h>

#include "app/models/json_read.h"
#include "app/models/settings/mode_snapshot.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

// This order is the one in which features are applied, restored and saved.
constexpr HvChaseFeature kFeatures[] = {HvChaseFeature::position, HvChaseFeature::advance, HvChaseFeature::audible,
                                        HvChaseFeature::awake,    HvChaseFeature::distance, HvChaseFeature::locate};

// Fractions of a second are cut: 1500 ms after the epoch gives 1970-01-01T00:00:01.000Z. An end
// time read back can thus be up to a second early.
std::string isoUtc(tk::TimePoint t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  tk::DateTimePtr dt(g_date_time_new_from_unix_utc(ms / 1000));
  gchar* text = g_date_time_format(dt.get(), "%Y-%m-%dT%H:%M:%S");
  std::string out = std::string(text) + ".000Z";
  g_free(text);
  return out;
}

}  // namespace

std::string_view chaseTitle(HvChaseFeature f) {
  switch (f) {
    case HvChaseFeature::position: return "Share my position";
    case HvChaseFeature::advance: return "Advance notifications";
    case HvChaseFeature::audible: return "Warning tone for watches";
    case HvChaseFeature::awake: return "Keep the screen on";
    // The distance here and in the description is plain text, while apply() sets kChaseMiles;
    // change them together.
    case HvChaseFeature::distance: return "Alert distance 50 mi";
    case HvChaseFeature::locate: return "Location every 30 to 60 seconds";
  }
  return "";
}

std::string_view chaseDescription(HvChaseFeature f) {
  switch (f) {
    case HvChaseFeature::position:
      return "Puts you on the spotter map while the app is open, so other spotters and the forecast office can see "
             "where you are.";
    case HvChaseFeature::advance:
      return "Moves every place on Basic to Advance: watches, lightning and special weather statements as well, and "
             "storms caught on the road ahead. Places set to Off stay off.";
    case HvChaseFeature::audible:
      return "Plays the warning tone for watches as well as warnings, on the hazards marked with a siren.";
    case HvChaseFeature::awake:
      return "Stops the screen from locking while Halvane is open, which also keeps your position going to the map.";
    case HvChaseFeature::distance:
      return "Widens the alert distance around your position to 50 miles, so you hear about storms well before you "
             "reach them.";
    case HvChaseFeature::locate: return "Checks where you are far more often, so alerts follow you on the road.";
  }
  return "";
}

std::string_view chaseAutoOffLabel(HvChaseAutoOff a) {
  switch (a) {
    case HvChaseAutoOff::h2: return "2 h";
    case HvChaseAutoOff::h4: return "4 h";
    case HvChaseAutoOff::h8: return "8 h";
    case HvChaseAutoOff::never: return "Never";
  }
  return "";
}

// No duration means no end: startTimer() then leaves endsAt_ empty and arm() sets no timer.
std::optional<std::chrono::hours> chaseAutoOffDuration(HvChaseAutoOff a) {
  switch (a) {
    case HvChaseAutoOff::h2: return std::chrono::hours(2);
    case HvChaseAutoOff::h4: return std::chrono::hours(4);
    case HvChaseAutoOff::h8: return std::chrono::hours(8);
    case HvChaseAutoOff::never: return std::nullopt;
  }
  return std::nullopt;
}

// Waits until the operations called before this one have ended, and holds the turn until it
// ends: a frame destroyed at any point (queued, handed the turn, or running) lets the next go.
class HvChaseMode::Turn {
 public:
  explicit Turn(HvChaseMode& m) : m_(m) {}
  // The queue and handoff_ hold the address of this object, so it must stay where it is.
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() {
    if (state_ == State::queued) {
      // Leaves the queue, or passTurn() would later hand the turn to a destroyed waiter.
      std::erase(m_.queue_, this);
    } else if (state_ == State::handedOff) {
      // The idle callback is still pending and would resume a destroyed frame, so it is cancelled
      // before the turn moves on.
      m_.handoff_ = nullptr;
      m_.handoffSource_.reset();
      m_.passTurn();
    } else if (state_ == State::held) {
      m_.busy_ = false;  // its work ended with it
      m_.passTurn();
    }
  }
  // The turn is taken at once only when nobody runs and nobody waits; a newcomer cannot overtake
  // the queue.
  bool await_ready() {
    if (m_.running_ || !m_.queue_.empty()) return false;
    m_.running_ = true;
    state_ = State::held;
    return true;
  }
  void await_suspend(std::coroutine_handle<> h) {
    waiter_ = h;
    state_ = State::queued;
    m_.queue_.push_back(this);
  }
  void await_resume() {}
  // The state becomes done before the turn is passed, so the destructor does not pass it a second
  // time.
  void release() {
    if (state_ != State::held) return;
    state_ = State::done;
    m_.passTurn();
  }

 private:
  friend class HvChaseMode;
  // A free turn goes from idle to held directly; otherwise the way is idle, queued, handedOff,
  // held. release() ends it with done.
  enum class State { idle, queued, handedOff, held, done };
  HvChaseMode& m_;
  std::coroutine_handle<> waiter_;
  State state_ = State::idle;
};

// running_ stays true while a turn is being handed over, so an operation arriving in between has
// to queue.
void HvChaseMode::passTurn() {
  if (queue_.empty()) {
    running_ = false;
    return;
  }
  Turn* next = queue_.front();
  queue_.pop_front();
  next->state_ = Turn::State::handedOff;
  handoff_ = next;
  // The waiter resumes from the main loop and not from here, because the caller may be a
  // destructor or an operation that has yet to finish.
  handoffSource_ = tk::idle([this] {
    // Cleared before resuming, since the resumed work may itself hand the turn on.
    Turn* t = std::exchange(handoff_, nullptr);
    handoffSource_.reset();
    t->state_ = Turn::State::held;
    t->waiter_.resume();
  });
}

HvChaseMode::HvChaseMode(HvSettings& settings, HvChaseHooks hooks, tk::PreferenceStore& prefs, tk::Clock& clock)
    : settings_(settings), hooks_(std::move(hooks)), prefs_(prefs), clock_(clock) {
  // Every feature starts as wanted; load() takes out those saved as false.
  for (auto f : kFeatures) wanted_.insert(f);
}

HvChasePositionGate HvChaseMode::positionGate() const {
  if (!hooks_.signedIn()) return HvChasePositionGate::signedOut;
  // An empty answer means the standing is not known yet; a known one is ready whether sharing is
  // on or off.
  if (!hooks_.standingSharing()) return HvChasePositionGate::checking;
  return HvChasePositionGate::ready;
}

// Exceptions are held back until the state is saved and the turn released, then rethrown to the
// caller. Do not await another run() from inside work: it would queue behind the turn its own
// caller holds.
tk::Task<void> HvChaseMode::run(std::function<tk::Task<void>()> work) {
  Turn turn(*this);
  co_await turn;
  busy_ = true;
  notifier_.notify();
  std::exception_ptr error;
  try {
    // work lives in this coroutine's frame, so the captures of a lambda coroutine stay valid until
    // its task ends.
    auto t = work();
    co_await t;
  } catch (...) {
    error = std::current_exception();
  }
  busy_ = false;
  persist();
  turn.release();
  if (error) std::rethrow_exception(error);
}

void HvChaseMode::persist() {
  notifier_.notify();
  nlohmann::ordered_json doc;
  doc["active"] = active_;
  doc["wanted"] = nlohmann::ordered_json::object();
  for (auto f : kFeatures) doc["wanted"][std::string(enumName(f))] = wants(f);
  doc["applied"] = applied_;
  doc["share_restore_pending"] = shareRestorePending_;
  doc["auto_off"] = std::string(enumName(autoOff_));
  // Left out when there is no end time, which load() reads as none.
  if (endsAt_) doc["ends_at"] = isoUtc(*endsAt_);
  prefs_.setString(kStoreKey, doc.dump());
}

// The check of active_ is made when the turn comes, so repeated calls in the same direction change
// nothing.
tk::Task<void> HvChaseMode::setActive(bool on) {
  auto t = run([this, on]() { return on ? turnOn() : turnOff(); });
  co_await t;
}

tk::Task<void> HvChaseMode::turnOn() {
  if (active_) co_return;
  active_ = true;
  for (auto f : kFeatures) {
    if (!wants(f)) continue;
    auto a = apply(f);
    co_await a;
  }
  // Started last, so the period counts from when the features have been applied.
  startTimer();
}

tk::Task<void> HvChaseMode::turnOff() {
  if (!active_) co_return;
  active_ = false;
  stopTimer();
  // Goes through all features, wanted or not; restore() passes over those without an entry.
  for (auto f : kFeatures) {
    auto r = restore(f);
    co_await r;
  }
  message_.reset();
}

tk::Task<void> HvChaseMode::apply(HvChaseFeature f) {
  // Applying twice would overwrite the saved original with the chase value, and restore() could
  // not get back to it.
  if (applied(f)) co_return;
  const std::string name(enumName(f));
  switch (f) {
    case HvChaseFeature::position: {
      auto s = applyShare();
      co_await s;
      break;
    }
    case HvChaseFeature::advance:
      // The old modes are recorded before they are raised, as they cannot be worked out
      // afterwards.
      applied_[name] = settings_.modeSnapshot().toJson();
      settings_.raiseBasicToAdvance();
      break;
    case HvChaseFeature::audible:
      applied_[name] = std::string(enumName(settings_.audibleLevel()));
      settings_.setAudibleLevel(HvAudibleLevel::watchesToo);
      break;
    case HvChaseFeature::awake:
      // Just a marker: undoing this means releasing the lock, with no earlier value to keep.
      applied_[name] = true;
      {
        auto w = wake(true);
        co_await w;
      }
      break;
    case HvChaseFeature::distance:
      applied_[name] = hooks_.deviceRadius();
      hooks_.setDeviceRadius(kChaseMiles);
      break;
    case HvChaseFeature::locate:
      applied_[name] = true;
      hooks_.setFastFixes(true);
      break;
  }
}

// The entry is removed before the undo, so the feature counts as not applied from here on, even if
// the undo fails.
tk::Task<void> HvChaseMode::restore(HvChaseFeature f) {
  if (!applied(f)) co_return;
  const std::string name(enumName(f));
  const nlohmann::ordered_json value = applied_[name];
  applied_.erase(name);
  switch (f) {
    case HvChaseFeature::position:
      // false means that sharing was off and was turned on for this mode; true means it was
      // already on and stays on.
      if (value == false) {
        // Set before the request, so an undo that does not get through is still owed and
        // retryPending() can repeat it.
        shareRestorePending_ = true;
        auto u = undoShare();
        co_await u;
      }
      break;
    case HvChaseFeature::advance:
      if (auto snapshot = HvModeSnapshot::fromJson(value)) settings_.restoreModes(*snapshot);
      break;
    case HvChaseFeature::audible:
      // Undone only if the level is still the one set by apply(); a level chosen since then is
      // kept.
      if (value.is_string() && settings_.audibleLevel() == HvAudibleLevel::watchesToo) {
        if (auto level = enumByName<HvAudibleLevel>(value.get<std::string>())) settings_.setAudibleLevel(*level);
      }
      break;
    case HvChaseFeature::awake: {
      auto w = wake(false);
      co_await w;
      break;
    }
    case HvChaseFeature::distance:
      // The same rule: with 25 saved, a radius still at kChaseMiles goes back to 25, but one
      // changed to 10 stays at 10.
      if (value.is_number_integer() && hooks_.deviceRadius() == kChaseMiles) hooks_.setDeviceRadius(value.get<int>());
      break;
    case HvChaseFeature::locate:
      hooks_.setFastFixes(false);
      break;
  }
}

// Returning without an entry in applied_ leaves the feature open, which is what lets
// retryPending() try again.
tk::Task<void> HvChaseMode::applyShare() {
  const auto gate = positionGate();
  if (gate == HvChasePositionGate::signedOut) {
    message_ = "Sign in to share your position. Only signed-in spotters appear on the map.";
    co_return;
  }
  if (gate == HvChasePositionGate::checking) {
    message_ = "Checking your spotter standing.";
    co_return;
  }
  const std::string name(enumName(HvChaseFeature::position));
  if (hooks_.standingSharing().value_or(false)) {
    shareRestorePending_ = false;
    applied_[name] = true;
    message_.reset();
    co_return;
  }
  // An undo is still owed. It is called off without a request, and false makes restore() turn
  // sharing off later.
  if (shareRestorePending_) {
    shareRestorePending_ = false;
    applied_[name] = false;
    message_.reset();
    co_return;
  }
  auto share = hooks_.setShareLocation(true);
  const auto result = co_await share;
  refusedStanding_.reset();
  switch (result.kind) {
    case HvShareResult::Kind::ok:
      applied_[name] = false;
      message_.reset();
      break;
    // No entry is made, so the next retryPending() can repeat the request.
    case HvShareResult::Kind::unreachable:
      message_ = "No signal, so you are not on the map yet. It will be tried again.";
      break;
    case HvShareResult::Kind::refused:
      message_ = result.message.value_or("The server would not turn sharing on.");
      // Remembers the standing in force at the refusal, so the request is not repeated until that
      // changes.
      refusedStanding_ = hooks_.standingSerial ? hooks_.standingSerial() : 0;
      break;
  }
}

tk::Task<void> HvChaseMode::undoShare() {
  // The debt is kept: shareRestorePending_ stays set until the undo can be sent.
  if (!hooks_.signedIn()) co_return;
  auto share = hooks_.setShareLocation(false);
  const auto result = co_await share;
  // A refusal settles the matter as well; only an unreachable server leaves the undo owed.
  if (result.kind != HvShareResult::Kind::unreachable) shareRestorePending_ = false;
}

// A failure is logged and does not stop the other features from being applied or restored.
tk::Task<void> HvChaseMode::wake(bool on) {
  if (!hooks_.wakeLock) co_return;
  auto switched = hooks_.wakeLock(on);
  if (auto error = co_await switched) {
    tk::log::info("chase mode wakelock not {}: {}", on ? "taken" : "released", *error);
  }
}

// Skipped while an operation is at work. undo and redo exclude each other: one needs the mode off
// or position unwanted, the other needs both on.
tk::Task<void> HvChaseMode::retryPending() {
  if (busy_) co_return;
  const bool undo = shareRestorePending_ && (!active_ || !wants(HvChaseFeature::position));
  // After a refusal at serial 4, a serial still at 4 blocks the retry and 5 allows it. Without the
  // hook the block stays until refusedStanding_ is cleared.
  const bool refusedStill =
      refusedStanding_ && (!hooks_.standingSerial || hooks_.standingSerial() == *refusedStanding_);
  const bool redo = active_ && wants(HvChaseFeature::position) && !applied(HvChaseFeature::position) &&
                    positionGate() == HvChasePositionGate::ready && !refusedStill;
  if (!undo && !redo) {
    // Listeners are told even so, because the position gate may have changed.
    notifier_.notify();
    co_return;
  }
  auto t = run([this, undo, redo]() -> tk::Task<void> {
    if (undo) {
      auto u = undoShare();
      co_await u;
    }
    if (redo) {
      auto a = apply(HvChaseFeature::position);
      co_await a;
    }
  });
  co_await t;
}

tk::Task<void> HvChaseMode::setWanted(HvChaseFeature feature, bool on) {
  auto t = run([this, feature, on]() -> tk::Task<void> {
    if (on) {
      wanted_.insert(feature);
    } else {
      wanted_.erase(feature);
    }
    if (feature == HvChaseFeature::position && !on) message_.reset();
    // While the mode is off the choice is only saved; turnOn() acts on it later.
    if (!active_) co_return;
    auto w = on ? apply(feature) : restore(feature);
    co_await w;
  });
  co_await t;
}

tk::Task<void> HvChaseMode::setAutoOff(HvChaseAutoOff choice) {
  auto t = run([this, choice]() -> tk::Task<void> {
    autoOff_ = choice;
    // A new choice counts from now, not from when the mode began: choosing 4 h at 13:00 ends it at
    // 17:00.
    if (active_) startTimer();
    co_return;
  });
  co_await t;
}

// Drops the sharing state without undoing it on the server, so a later turnOff() sends no request
// on behalf of another account. The other features keep their entries.
tk::Task<void> HvChaseMode::forgetAccount() {
  auto t = run([this]() -> tk::Task<void> {
    applied_.erase(std::string(enumName(HvChaseFeature::position)));
    shareRestorePending_ = false;
    refusedStanding_.reset();
    message_.reset();
    co_return;
  });
  co_await t;
}

void HvChaseMode::startTimer() {
  stopTimer();
  const auto d = chaseAutoOffDuration(autoOff_);
  if (d) endsAt_ = clock_.now() + *d;
  arm();
}

void HvChaseMode::stopTimer() {
  timer_.cancel();
  endsAt_.reset();
}

// Works from the absolute end time, so it also suits a restart. With an end at 14:00, a load at
// 13:30 waits 30 minutes and one at 14:10 turns the mode off at once.
void HvChaseMode::arm() {
  timer_.cancel();
  if (!active_ || !endsAt_) return;
  const auto left = std::chrono::duration_cast<tk::Duration>(*endsAt_ - clock_.now());
  if (left > tk::Duration::zero()) {
    timer_ = clock_.after(left, [this] { setActive(false).detach("chase mode auto-off"); });
  } else {
    setActive(false).detach("chase mode auto-off");
  }
}

// Unreadable or missing text leaves the defaults. Fields are checked one by one, so a bad one does
// not spoil the rest.
void HvChaseMode::load() {
  auto text = prefs_.getString(kStoreKey);
  auto doc = text ? nlohmann::ordered_json::parse(*text, nullptr, false) : nlohmann::ordered_json();
  if (doc.is_object()) {
    active_ = doc.value("active", nlohmann::ordered_json()) == true;
    if (auto w = doc.find("wanted"); w != doc.end() && w->is_object()) {
      for (auto f : kFeatures) {
        auto e = w->find(std::string(enumName(f)));
        // Only an explicit false removes a feature; one absent from the saved text stays wanted.
        if (e != w->end() && *e == false) wanted_.erase(f);
      }
    }
    if (auto a = doc.find("applied"); a != doc.end() && a->is_object()) {
      for (const auto& [k, v] : a->items()) {
        // Names that match no feature are dropped.
        if (enumByName<HvChaseFeature>(k)) applied_[k] = v;
      }
    }
    shareRestorePending_ = doc.value("share_restore_pending", nlohmann::ordered_json()) == true;
    if (auto n = doc.find("auto_off"); n != doc.end() && n->is_string()) {
      if (auto choice = enumByName<HvChaseAutoOff>(n->get<std::string>())) autoOff_ = *choice;
    }
    if (auto e = doc.find("ends_at"); e != doc.end() && e->is_string()) {
      if (auto t = jsonread::instant(e->get<std::string>())) endsAt_ = tk::TimePoint(t->time_since_epoch());
    }
  }
  // The wake lock and the fast fixes are requested again for the new session; the entries in
  // applied_ stay, so restore() can still undo them.
  if (active_ && applied(HvChaseFeature::awake)) wake(true).detach("chase mode wakelock");
  if (active_ && applied(HvChaseFeature::locate)) hooks_.setFastFixes(true);
  // arm() and not startTimer(), which would begin a full new period on every start.
  arm();
  notifier_.notify();
}

}  // namespace hv
