/*
 * Turns the text fields of a push message into a history entry and, where the settings allow, a
 * local notification, and drives the platform's registration step. Message handling begins by
 * restoring the stored life-safety set, because the history entry and the notification flags are
 * both judged by it. Fields pass through small readers that give none for a missing, non-text or
 * malformed value, so a bad field costs a detail or a target and not the whole message.
 * Registration is separate: its callers share one State, which lets a single run serve them all.
 */
#include "app/data/push/push.h"

#include <algorithm>
#include <cctype>
#include <coroutine>
#include <stdexcept>

#include "app/data/notification_history/notification_history.h"
#include "app/data/places/saved_locations.h"
#include "app/data/settings/life_safety.h"
#include "app/data/settings/settings.h"
#include "app/models/alerts/alert.h"
#include "app/models/places/saved_location.h"
#include "app/models/storms/outlook.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/secure_random.h"

namespace hv {
namespace {

using nlohmann::json;

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  // Text of nothing but white space has no first position to cut from, so it becomes empty here.
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

std::optional<std::string> text(const json& data, const char* key) {
  auto it = data.find(key);
  // A JSON number counts as absent: an alert id has to arrive as the text "42", not as 42.
  if (it == data.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Trimmed and not empty.
std::optional<std::string> filled(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  auto t = trim(*s);
  return t.empty() ? std::nullopt : std::optional(t);
}

std::string upper(std::string s) {
  // The character is taken as unsigned because toupper is undefined for negative values, which
  // bytes above 127 can be in a plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// A stable 32-bit hash of the text (31-based over bytes).
std::int32_t textHash(std::string_view s) {
  // Unsigned arithmetic wraps when it overflows, where signed would be undefined. "ab" gives 97 *
  // 31 + 98 = 3105; longer text can come out negative after the cast.
  std::uint32_t h = 0;
  for (unsigned char c : s) h = h * 31u + c;
  return static_cast<std::int32_t>(h);
}

// The whole text must be a number: " 42 " and "-7" are read, while "42a", "+" and "" give none.
// The digit check is needed because stoll alone would read "42a" as 42.
std::optional<std::int64_t> integerIn(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  const auto t = trim(*s);
  if (t.empty() || t.size() > 19) return std::nullopt;
  std::size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
  if (i == t.size() || !std::all_of(t.begin() + static_cast<std::ptrdiff_t>(i), t.end(), ::isdigit)) return std::nullopt;
  // Nineteen digits can still be too large for 64 bits, as 9999999999999999999 is; stoll then
  // throws and the result is none.
  try {
    return std::stoll(t);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Two digits come out for each byte. Without random bytes this throws, so no device id or secret
// is ever minted from anything weaker, and callers of the mint functions must expect the
// exception.
std::string hex(std::size_t bytes) {
  auto out = tk::secureRandomHex(bytes);
  if (!out) throw std::runtime_error("no secure random bytes");
  return *out;
}

// An explicit "ref" field wins. Otherwise the reference is the path segment that follows the first
// "r" segment of the link.
std::optional<std::string> reference(const json& data) {
  if (auto ref = filled(text(data, "ref"))) return ref;
  auto link = text(data, "link");
  if (!link) return std::nullopt;
  GUri* uri = g_uri_parse(link->c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return std::nullopt;
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  std::vector<std::string> segments;
  // The path "/r/AB12" splits into "", "r" and "AB12". When no slash is left, min turns the failed
  // find into the end of the path, and the next start lies beyond it, which ends the loop.
  for (std::size_t start = 0; start <= path.size();) {
    const auto end = std::min(path.find('/', start), path.size());
    segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  // Stopping one short keeps the next index valid, so a path that ends in "r" gives none.
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    if (segments[i] == "r") return filled(segments[i + 1]);
  }
  return std::nullopt;
}

// Title and body are each taken from the platform notification first, then from the data fields in
// falling order of preference. A message with neither leaves no entry; with only one of them, the
// title falls back to the app's name or the body to empty text.
void recordInHistory(const HvPushMessage& m, tk::PreferenceStore& store, tk::TimePoint now) {
  const auto& d = m.data;
  std::optional<std::string> title, body;
  if (m.notification) title = filled(m.notification->first);
  if (!title) title = filled(text(d, "title"));
  if (!title) title = filled(text(d, "event"));
  if (m.notification) body = filled(m.notification->second);
  if (!body) body = filled(text(d, "body"));
  if (!body) body = filled(text(d, "headline"));
  if (!title && !body) return;
  auto kind = filled(text(d, "type"));
  if (!kind) kind = filled(text(d, "kind"));
  HvNotificationHistory::record(store,
                                {title.value_or("Halvane"), body.value_or(""), now, kind.value_or("alert"),
                                 HvPushMessages::payloadFor(d), HvPushMessages::isLifeSafetyData(d)},
                                now);
}

}  // namespace

HvPush::HvPush(std::shared_ptr<HvPushPlatform> platform) : platform_(std::move(platform)) {}
HvPush::~HvPush() = default;

tk::Task<void> HvPush::sync() {
  // Local copies keep the state and the platform alive in the coroutine's frame, so the run can
  // finish even if the HvPush is destroyed during a wait.
  auto state = state_;
  auto platform = platform_;
  if (state->running) {
    state->rerun = true;
    struct Finished {
      State& s;
      tk::Subscription sub;
      bool await_ready() const { return !s.running; }
      void await_suspend(std::coroutine_handle<> h) {
        // The waiter is resumed from a posted task, not inside the notification, because resuming
        // lets its frame end and with it the subscription that is being notified.
        sub = s.finished.listen([h] { tk::post([h] { h.resume(); }); });
      }
      void await_resume() {}
    } finished{*state, {}};
    co_await finished;
    co_return;
  }
  state->running = true;
  do {
    // Cleared before the step starts, so a call that arrives during the step is seen by the loop
    // condition. Three calls during one step lead to one further step, not three.
    state->rerun = false;
    auto step = platform->syncStep();
    co_await step;
  } while (state->rerun);
  // The flag must drop before the waiters are told, so that a sync called from then on starts its
  // own run.
  state->running = false;
  state->finished.notify();
}

std::string HvPush::mintDeviceId() { return hex(16); }
std::string HvPush::mintDeviceSecret() { return hex(32); }

// An alert is its bare number; the other kinds carry a prefix. Absent storm-center parts stay as
// empty fields between the colons, so a winter message for place 42 without a storm gives
// "storm-center:winter:42:".
std::string payloadText(const HvPushTarget& target) {
  struct {
    std::string operator()(const HvPushAlert& t) { return std::to_string(t.alertId); }
    std::string operator()(const HvPushStormCenter& t) {
      return "storm-center:" + t.kind + ":" + (t.placeId ? std::to_string(*t.placeId) : "") + ":" +
             t.stormId.value_or("");
    }
    std::string operator()(const HvPushOutlook& t) { return "outlook:" + t.productId; }
    std::string operator()(const HvPushSky& t) { return "sky:" + std::to_string(t.evaluationId); }
    std::string operator()(const HvPushReportFeedback& t) { return "report-feedback:" + t.reference; }
    std::string operator()(const HvPushReport& t) { return "spotter-report:" + t.reference; }
  } visit;
  return std::visit(visit, target);
}

// The message type is tested before the kind, and a recognised type or kind with unusable details
// gives none at once. It does not fall through to the alert id, which is tried only when nothing
// earlier matched.
std::optional<HvPushTarget> HvPushMessages::targetFromData(const json& d) {
  if (!d.is_object()) return std::nullopt;
  const auto type = text(d, "type").value_or("");
  const auto kind = trim(text(d, "kind").value_or(""));
  if (type == "storm_center") {
    if (kind != "tropical" && kind != "winter") return std::nullopt;
    auto storm = filled(text(d, "storm_id"));
    // The sender's literal text "null" stands for no storm.
    if (storm == "null") storm.reset();
    return HvPushStormCenter{kind, storm, integerIn(text(d, "place_id"))};
  }
  if (type == "report_feedback") {
    auto ref = reference(d);
    return ref ? std::optional<HvPushTarget>(HvPushReportFeedback{*ref}) : std::nullopt;
  }
  if (kind == "spotter_remarks_trimmed") {
    auto ref = reference(d);
    return ref ? std::optional<HvPushTarget>(HvPushReport{*ref}) : std::nullopt;
  }
  if (kind == "outlook") {
    const auto product = trim(text(d, "product").value_or(""));
    return outlookProductValid(product) ? std::optional<HvPushTarget>(HvPushOutlook{product}) : std::nullopt;
  }
  if (kind == "sky") {
    auto id = integerIn(text(d, "evaluation_id"));
    return id ? std::optional<HvPushTarget>(HvPushSky{*id}) : std::nullopt;
  }
  auto id = alertIdFrom(text(d, "alert_id"));
  return id ? std::optional<HvPushTarget>(HvPushAlert{*id}) : std::nullopt;
}

std::optional<std::string> HvPushMessages::payloadFor(const json& data) {
  auto t = targetFromData(data);
  return t ? std::optional(payloadText(*t)) : std::nullopt;
}

bool HvPushMessages::isLifeSafetyData(const json& d) {
  // The views point into the three named optionals above the call, which therefore have to outlive
  // it; passing temporaries here would leave the views dangling.
  auto view = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  const auto event = text(d, "event"), phen = text(d, "phenomena"), sig = text(d, "significance");
  return HvLifeSafety::current()->covers(view(event), view(phen), view(sig));
}

std::optional<std::int64_t> HvPushMessages::alertIdFrom(const std::optional<std::string>& s) { return integerIn(s); }

bool HvPushMessages::critical(const json& d) {
  // For a storm message the rung alone decides: "80" is critical, "79" is not, and a missing or
  // unreadable rung counts as 0.
  if (trim(text(d, "kind").value_or("")) == "storm") return integerIn(text(d, "rung")).value_or(0) >= 80;
  if (isLifeSafetyData(d)) return true;
  const auto p = upper(text(d, "phenomena").value_or(""));
  return p == "TO" || p == "SV" || p == "FF" || p == "HU" || p == "SS" || p == "TR";
}

std::string HvPushMessages::alertBody(const json& d) {
  if (auto headline = filled(text(d, "headline"))) return *headline;
  return "In effect for " + text(d, "place").value_or("your area") + ".";
}

// The same kind, place and storm always hash to the same id. A winter message for place 42 without
// a storm hashes "storm-winter-42".
std::int32_t HvPushMessages::stormCenterNotificationId(const json& d) {
  std::string key = "storm-" + text(d, "kind").value_or("") + "-" + text(d, "place_id").value_or("");
  if (auto storm = filled(text(d, "storm_id"))) key += "-" + *storm;
  return textHash(key);
}

tk::desktop::Notification HvPushMessages::setupNotification(HvReachReminder reminder) {
  tk::desktop::Notification n;
  n.id = std::to_string(HvReach::notificationId(reminder));
  n.payload = setupPayload(reminder);
  n.channel = kSetupChannel;
  if (reminder == HvReachReminder::signedOut) {
    n.title = "You are signed out of Halvane";
    n.body = "Sign in again so your places keep their alerts on every device.";
  } else {
    n.title = "Halvane cannot find you for alerts on the move";
    n.body = "Let Halvane use your location all the time to get alerts where you are.";
  }
  return n;
}

void HvPushMessages::showSetup(HvReachReminder reminder, tk::desktop::DesktopNotifier& notifier) {
  notifier.show(setupNotification(reminder), {});
}

void HvPushMessages::handle(const HvPushMessage& m, tk::PreferenceStore& store, tk::desktop::DesktopNotifier& notifier,
                            tk::Clock& clock) {
  try {
    HvLifeSafety::restore(store);
    // The history has its own try block, so a failure to record does not stop the notification.
    try {
      recordInHistory(m, store, clock.now());
    } catch (const std::exception& e) {
      tk::log::debug("{}{}", HvNotificationHistory::kNotKept, e.what());
    }
    // Returns only after recording, so messages shown by the platform still reach the history.
    if (m.notification) return;  // the platform shows it
    const auto& d = m.data;
    HvSettings settings(&store, clock);
    settings.load();
    const auto type = text(d, "type").value_or("");
    const auto kind = trim(text(d, "kind").value_or(""));
    if (type == "storm_center") {
      const auto title = text(d, "title"), body = text(d, "body");
      if (title || body) {
        tk::desktop::Notification n{.id = std::to_string(stormCenterNotificationId(d)),
                                    .title = title.value_or("Halvane"),
                                    .body = body.value_or("")};
        n.payload = payloadFor(d).value_or("");
        n.channel = kStormCenterChannel;
        // Either the user's settings or the message itself can silence it. Storm-center messages
        // do not pass through shouldAnnounce as alerts do.
        n.silent = settings.hushed() || lowerCase(text(d, "silent").value_or("")) == "true";
        notifier.show(n, {});
      }
      return;
    }
    // These have been recorded above and raise no notification here.
    if (type == "report_feedback" || kind == "outlook" || kind == "sky") return;
    const auto event = text(d, "event");
    if (!event) return;
    HvAlert alert;
    // Without a readable id, the hash of the event name stands in, so two such messages for the
    // same event share one notification id. The payload further down has no such fallback and
    // stays empty when the field is absent.
    alert.id = alertIdFrom(text(d, "alert_id")).value_or(textHash(*event));
    alert.event = *event;
    alert.phenomena = text(d, "phenomena");
    alert.significance = text(d, "significance");
    alert.area = text(d, "place").value_or("");
    alert.headline = text(d, "headline");
    if (auto ends = text(d, "ends")) alert.ends = parseIsoTime(*ends);

    std::optional<std::int64_t> placeId;
    if (auto place = filled(text(d, "place"))) {
      SavedLocations places(nullptr, &store);
      places.load();
      int matches = 0;
      for (const auto& p : places.items()) {
        if (lowerCase(p.name) == lowerCase(*place)) {
          ++matches;
          placeId = p.id;
        }
      }
      // The message names its place only by text, so the saved place counts only if exactly one
      // matches, ignoring case. With two places called "Home" the last match is dropped and the
      // settings are asked without a place.
      if (matches != 1) placeId.reset();
    }
    if (!settings.shouldAnnounce(alert, placeId)) return;
    tk::desktop::Notification n{.id = std::to_string(alert.id), .title = alert.event, .body = alertBody(d),
                                .urgent = critical(d)};
    n.payload = text(d, "alert_id").value_or("");
    n.loud = settings.shouldSound(alert);
    n.lifeSafety = isLifeSafetyData(d);
    n.silent = settings.hushes(alert);
    notifier.show(n, {});
  } catch (const std::exception& e) {
    tk::log::debug("{}{}", kNotHandled, e.what());
  }
}

}  // namespace hv
