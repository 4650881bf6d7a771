#pragma once
// Stand-in until the alerts-core work lands the desktop toasts; it keeps these operations. No
// notification is raised.
#include <functional>

#include "app/state/alerts/alerts_console.h"

namespace hv {

class HvSettings;

class HvAlertToasts {
 public:
  HvAlertToasts(AlertsConsole&, std::function<void(const ScopedAlert&)> openAlert, HvSettings&)
      : openAlert_(std::move(openAlert)) {}
  void start() {}
  void dispose() {}

 private:
  std::function<void(const ScopedAlert&)> openAlert_;
};

}  // namespace hv
