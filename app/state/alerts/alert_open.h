#pragma once
// Opening an alert from a notification, the arrival dialog or a list: marked opened (so it is not
// announced again), scoped to its place in the feed, and shown on the alerts destination through
// the `goToAlerts` callback the root state gives (the radar console's destination switch).
#include <functional>

#include "app/state/alerts/alert_arrivals.h"
#include "app/state/alerts/alerts_console.h"

namespace hv {

void openScoped(const ScopedAlert& alert, AlertArrivals& arrivals, AlertsConsole& feed,
                const std::function<void()>& goToAlerts);
// An arrival whose alert has left the feed is opened by id (fetched from the backend).
void openArrival(const AlertArrival& arrival, AlertArrivals& arrivals, AlertsConsole& feed,
                 const std::function<void()>& goToAlerts);

}  // namespace hv
