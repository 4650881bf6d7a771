#pragma once
// Ties the application to the desktop: the window manager and notifier made ready before the
// first frame, the window shown and focused once it can be, and the close button turned into
// hiding while a tray icon can bring the window back (minimising otherwise, so the window is
// never out of reach). Only quit really ends the application.
#include <functional>
#include <memory>

#include "app/desktop/alerts/alert_toasts.h"
#include "app/desktop/tray.h"
#include "app/desktop/update_checker.h"
#include "app/state/root/desktop_side.h"
#include "toolkit/platform/desktop/app_lifecycle.h"
#include "toolkit/platform/desktop/desktop_notifier.h"
#include "toolkit/platform/desktop/window_manager.h"

namespace hv {

class HvDesktopShell final : public DesktopSide {
 public:
  // Everything up to prevent-close; the window is shown when it becomes ready.
  static std::unique_ptr<HvDesktopShell> create(std::shared_ptr<tk::desktop::WindowManager> wm,
                                                std::shared_ptr<tk::desktop::DesktopNotifier> notifier,
                                                tk::desktop::AppLifecycle* lifecycle = nullptr,
                                                std::shared_ptr<tk::desktop::Tray> tray = nullptr,
                                                HvUpdateCheckerOptions updates = {});
  ~HvDesktopShell() override;

  void show();
  // Shows with the activation token a notification click carried (empty: none).
  void show(const std::string& activationToken);
  void hide();
  void quit();

  void attach(AlertsConsole& alerts, ConditionsConsole& conditions, SavedLocations& places,
              std::function<void(const ScopedAlert&)> openAlert, std::function<void()> refresh,
              HvSettings& settings) override;
  void detach() override;
  bool hasUpdateChecker() const override { return updates_ != nullptr; }
  tk::Notifier* updateChanges() override { return updates_ ? &updates_->changed() : nullptr; }
  // Only an AppImage install checks for updates; none otherwise and after quit or detach.
  HvUpdateChecker* updateChecker() const { return updates_.get(); }

  // Whether a tray icon can bring a hidden window back; set by the tray as it learns it.
  void setTrayReachable(bool reachable);
  bool windowVisible() const { return windowVisible_; }
  HvTray* tray() const { return tray_.get(); }
  // The open-alert action handed to the toasts and the tray: show first, then open.
  void openAlert(const ScopedAlert& alert);

 private:
  explicit HvDesktopShell(std::shared_ptr<tk::desktop::WindowManager> wm) : wm_(std::move(wm)) {}
  void onWindowEvent(tk::desktop::WindowEvent e);

  std::shared_ptr<tk::desktop::WindowManager> wm_;
  std::shared_ptr<tk::desktop::DesktopNotifier> notifier_;
  tk::desktop::AppLifecycle* lifecycle_ = nullptr;
  tk::desktop::WindowManager::ListenerId listener_ = 0;
  std::function<void(const ScopedAlert&)> openAlert_;
  std::shared_ptr<tk::desktop::Tray> trayIcon_;
  std::unique_ptr<HvAlertToasts> toasts_;
  std::unique_ptr<HvTray> tray_;
  std::unique_ptr<HvUpdateChecker> updates_;
  bool trayReachable_ = false;
  bool windowVisible_ = true;
  bool attached_ = false;
};

}  // namespace hv
