#pragma once
// A desktop notification for every new warning or watch of the feed that the settings announce
// for its place. Keyed by alert id alone: a watch upgraded under its id raises no second toast
// (the arrival dialog announces it again). Activating a toast raises the window with the
// server's activation token, then opens the alert.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/data/settings/settings.h"
#include "app/state/alerts/alerts_console.h"
#include "toolkit/platform/desktop/desktop_notifier.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class HvAlertToasts {
 public:
  using OpenAction = std::function<void(const ScopedAlert&)>;
  // What the desktop shell offers of the window.
  struct Window {
    std::function<void(const std::string& activationToken)> show;  // show and focus
    std::function<bool()> shown;
  };
  static constexpr const char* kPostFailed = "Halvane: could not post a desktop notification: ";

  HvAlertToasts(AlertsConsole& feed, OpenAction open, HvSettings& settings, tk::desktop::DesktopNotifier& notifier,
                Window window);
  ~HvAlertToasts();
  HvAlertToasts(const HvAlertToasts&) = delete;
  HvAlertToasts& operator=(const HvAlertToasts&) = delete;

  void start();
  void dispose();

  // The plain-text body: place label and end time joined by " · ", then the headline.
  static std::string toastBody(const ScopedAlert& alert);

 private:
  void pass();
  void show(const ScopedAlert& alert);

  AlertsConsole& feed_;
  OpenAction open_;
  HvSettings& settings_;
  tk::desktop::DesktopNotifier& notifier_;
  Window window_;
  tk::Subscription feedSub_;
  std::set<std::int64_t> known_;
  bool seeded_ = false;
  // Cleared by dispose; notification callbacks that outlive the service see it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hv
