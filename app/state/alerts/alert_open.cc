/*
 * Opens an alert in the console and then switches to the alerts destination, taking the feed's own
 * record where it still lists the id.
 */
#include "app/state/alerts/alert_open.h"

namespace hv {

void openScoped(const ScopedAlert& alert, AlertArrivals& arrivals, AlertsConsole& feed,
                const std::function<void()>& goToAlerts) {
  const ScopedAlert held = alert;  // the caller's reference may live in a list these calls replace
  arrivals.markOpened(held.alert.id);
  feed.setScope(held.placeId());
  // Comes after setScope, which drops a selection its new scope does not list.
  feed.open(held);
  if (goToAlerts) goToAlerts();
}

void openArrival(const AlertArrival& arrival, AlertArrivals& arrivals, AlertsConsole& feed,
                 const std::function<void()>& goToAlerts) {
  const auto id = arrival.alert.id;
  for (const auto& s : feed.all()) {
    if (s.alert.id == id) {
      openScoped(s, arrivals, feed, goToAlerts);
      return;
    }
  }
  // Runs first so that the queued arrival can still supply its key.
  arrivals.markOpened(id);
  feed.openById(id).detach("open alert by id");
  if (goToAlerts) goToAlerts();
}

}  // namespace hv
