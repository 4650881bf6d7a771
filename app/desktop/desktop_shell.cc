#include "app/desktop/desktop_shell.h"

#include "toolkit/runtime/log.h"

namespace hv {

using tk::desktop::WindowEvent;

std::unique_ptr<HvDesktopShell> HvDesktopShell::create(std::shared_ptr<tk::desktop::WindowManager> wm,
                                                       std::shared_ptr<tk::desktop::DesktopNotifier> notifier,
                                                       tk::desktop::AppLifecycle* lifecycle) {
  if (!wm) return nullptr;
  if (notifier) notifier->setUp("Halvane");
  std::unique_ptr<HvDesktopShell> shell(new HvDesktopShell(wm));
  shell->lifecycle_ = lifecycle;
  shell->listener_ = wm->addListener([s = shell.get()](WindowEvent e) { s->onWindowEvent(e); });
  wm->whenReadyToShow([w = std::weak_ptr<tk::desktop::WindowManager>(wm)] {
    if (auto m = w.lock()) {
      m->show();
      m->focus();
    }
  });
  wm->setPreventClose(true);
  return shell;
}

HvDesktopShell::~HvDesktopShell() {
  if (listener_ != 0) wm_->removeListener(listener_);
}

void HvDesktopShell::show() {
  windowVisible_ = true;
  wm_->show();
  wm_->focus();
}

void HvDesktopShell::hide() {
  windowVisible_ = false;
  wm_->hide();
}

void HvDesktopShell::onWindowEvent(WindowEvent e) {
  using tk::desktop::AppLifecycleState;
  if (lifecycle_) {
    switch (e) {
      case WindowEvent::shown:
      case WindowEvent::focused:
        lifecycle_->report(AppLifecycleState::resumed);
        break;
      case WindowEvent::hidden:
        lifecycle_->report(AppLifecycleState::hidden);
        break;
      case WindowEvent::blurred:
        lifecycle_->report(AppLifecycleState::inactive);
        break;
      default:
        break;
    }
  }
  switch (e) {
    case WindowEvent::closeRequested:
      // Hidden without a tray, the window could never be brought back.
      if (trayReachable_) {
        hide();
      } else {
        wm_->minimize();
      }
      break;
    case WindowEvent::focused:
      windowVisible_ = true;
      break;
    default:
      break;
  }
}

void HvDesktopShell::attach(AlertsConsole&, ConditionsConsole&, SavedLocations&,
                            std::function<void(const ScopedAlert&)> openAlert, std::function<void()>, HvSettings&) {
  attached_ = true;
  openAlert_ = std::move(openAlert);
}

void HvDesktopShell::openAlert(const ScopedAlert& alert) {
  show();
  if (openAlert_) openAlert_(alert);
}

void HvDesktopShell::detach() {
  if (listener_ != 0) wm_->removeListener(listener_);
  listener_ = 0;
  attached_ = false;
}

void HvDesktopShell::quit() {
  detach();
  wm_->setPreventClose(false);
  wm_->destroy();
}

}  // namespace hv
