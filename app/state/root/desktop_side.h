#pragma once
// What the root state needs of the desktop shell. The shell lives above the state layer, so it
// comes in through this interface.
#include <functional>

#include "app/state/alerts/alerts_console.h"

#include "toolkit/runtime/notifier.h"

namespace hv {

class ConditionsConsole;
class SavedLocations;
class HvSettings;

class DesktopSide {
 public:
  virtual ~DesktopSide() = default;
  // Not awaited by the caller: the tray's first drawing may finish later.
  virtual void attach(AlertsConsole& alerts, ConditionsConsole& conditions, SavedLocations& places,
                      std::function<void(const ScopedAlert&)> openAlert, std::function<void()> refresh,
                      HvSettings& settings) = 0;
  virtual void detach() = 0;
  virtual bool hasUpdateChecker() const = 0;
  // The update checker's changes; none when the desktop checks for no updates.
  virtual tk::Notifier* updateChanges() = 0;
};

}  // namespace hv
