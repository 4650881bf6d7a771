/*
 * Compares the feed's alerts with a set of known ids on each feed change and turns unknown ones
 * into notifications. start subscribes and runs a pass at once; the first pass that finds the feed
 * loaded only records ids, and later ones may post. The callbacks that show wires up share alive_,
 * the flag dispose clears, so a late click or error leaves the object alone.
 */
#include "app/desktop/alerts/alert_toasts.h"

#include "app/widgets/alerts/alert_arrival_host.h"
#include "toolkit/runtime/log.h"

namespace hv {

HvAlertToasts::HvAlertToasts(AlertsConsole& feed, OpenAction open, HvSettings& settings,
                             tk::desktop::DesktopNotifier& notifier, Window window)
    : feed_(feed), open_(std::move(open)), settings_(settings), notifier_(notifier), window_(std::move(window)) {}

HvAlertToasts::~HvAlertToasts() { dispose(); }

void HvAlertToasts::start() {
  if (!*alive_) return;
  feedSub_ = feed_.listen([this] { pass(); });
  pass();
}

void HvAlertToasts::dispose() {
  *alive_ = false;
  feedSub_.reset();
}

std::string HvAlertToasts::toastBody(const ScopedAlert& s) {
  const std::string parts =
      whereAndUntil(s.place ? std::optional(s.place->chipLabel()) : std::nullopt, s.alert.end());
  const auto& headline = s.alert.headline;
  if (!headline || headline->empty()) return parts;
  return parts.empty() ? *headline : parts + "\n" + *headline;
}

void HvAlertToasts::pass() {
  if (!*alive_ || !feed_.loaded()) return;
  const auto list = feed_.all();
  // Alerts already present at the first loaded pass get no toast. An unloaded feed must not seed,
  // or an empty list would be the baseline and the first real load would be announced as new.
  if (!seeded_) {
    seeded_ = true;
    for (const auto& s : list) known_.insert(s.alert.id);
    return;
  }
  for (const auto& s : list) {
    // The id becomes known before kind and settings are checked, so an alert turned down here is
    // not toasted by a later settings change while its id stays known.
    if (!known_.insert(s.alert.id).second) continue;
    const auto kind = s.alert.kind();
    if ((kind == AlertKind::warning || kind == AlertKind::watch) && settings_.shouldAnnounce(s.alert, s.placeId())) {
      show(s);
    }
  }
  // An id that left both the feed and its ended list may come back, and is toasted again then.
  std::set<std::int64_t> keep;
  for (const auto& s : list) keep.insert(s.alert.id);
  for (const auto& s : feed_.gone()) {
    if (known_.count(s.alert.id)) keep.insert(s.alert.id);
  }
  known_ = std::move(keep);
}

void HvAlertToasts::show(const ScopedAlert& s) {
  const std::string id = std::to_string(s.alert.id);
  tk::desktop::Notification n{id, s.alert.event, toastBody(s), "", s.alert.kind() == AlertKind::warning};
  tk::desktop::NotificationCallbacks callbacks;
  // The alert is captured by value, as the click can come long after the list is gone.
  callbacks.onActivate = [this, alive = alive_, s](const std::string& id, const std::string& token) {
    if (!*alive) return;
    if (window_.show) window_.show(token);
    if (open_) open_(s);
    notifier_.close(id);
  };
  callbacks.onClose = [this, alive = alive_](const std::string& id) {
    if (*alive) notifier_.close(id);
  };
  const bool warning = s.alert.isWarning();
  callbacks.onFailed = [this, alive = alive_, warning](const std::string&, const std::string& error) {
    tk::log::debug("{}{}", kPostFailed, error);
    if (!*alive) return;
    // With no toast and no window in sight, the window itself is the announcement.
    if (warning && window_.show && window_.shown && !window_.shown()) window_.show("");
  };
  notifier_.show(n, std::move(callbacks));
}

}  // namespace hv
