/*
 * Connects the window manager, notifier, tray and update checker and keeps one record,
 * windowVisible_, of whether the window is hidden. create installs the window and tray handlers,
 * attach later builds the toasts and tray on the application's data, and detach takes the services
 * down again. Window events are passed on as lifecycle states, and a close request becomes a hide
 * or a minimise. Each change of visibility is also told to the tray, whose menu and click action
 * depend on it.
 */
#include "app/desktop/desktop_shell.h"

#include "app/data/endpoints/website.h"

#include "toolkit/runtime/log.h"

namespace hv {

using tk::desktop::WindowEvent;

std::unique_ptr<HvDesktopShell> HvDesktopShell::create(std::shared_ptr<tk::desktop::WindowManager> wm,
                                                       std::shared_ptr<tk::desktop::DesktopNotifier> notifier,
                                                       tk::desktop::AppLifecycle* lifecycle,
                                                       std::shared_ptr<tk::desktop::Tray> tray,
                                                       HvUpdateCheckerOptions updates) {
  if (!wm) return nullptr;
  if (notifier) notifier->setUp("Halvane");
  std::unique_ptr<HvDesktopShell> shell(new HvDesktopShell(wm));
  shell->updates_ = HvUpdateChecker::create(std::move(updates));
  shell->lifecycle_ = lifecycle;
  shell->notifier_ = std::move(notifier);
  shell->trayIcon_ = std::move(tray);
  if (shell->trayIcon_) {
    shell->trayReachable_ = shell->trayIcon_->reachable();
    // This handler and the window listener below hold a raw pointer to the shell, so the
    // destructor has to take both back: the tray and window manager are shared and may outlive it.
    shell->trayIcon_->setReachabilityHandler([s = shell.get()](bool r) { s->setTrayReachable(r); });
  }
  shell->listener_ = wm->addListener([s = shell.get()](WindowEvent e) { s->onWindowEvent(e); });
  // A weak pointer, so that the waiting callback does not itself keep the window manager alive.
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
  if (trayIcon_) trayIcon_->setReachabilityHandler({});
  if (listener_ != 0) wm_->removeListener(listener_);
}

void HvDesktopShell::show() {
  windowVisible_ = true;
  if (tray_) tray_->setWindowVisible(true);
  wm_->show();
  wm_->focus();
}

void HvDesktopShell::show(const std::string& activationToken) {
  // The token has to be in place before show asks for focus.
  if (!activationToken.empty()) wm_->setActivationToken(activationToken);
  show();
}

void HvDesktopShell::hide() {
  windowVisible_ = false;
  if (tray_) tray_->setWindowVisible(false);
  wm_->hide();
}

void HvDesktopShell::onWindowEvent(WindowEvent e) {
  using tk::desktop::AppLifecycleState;
  if (lifecycle_) {
    switch (e) {
      case WindowEvent::shown:
      case WindowEvent::restored:
      case WindowEvent::focused:
        lifecycle_->report(AppLifecycleState::resumed);
        break;
      case WindowEvent::hidden:
      case WindowEvent::minimized:
        lifecycle_->report(AppLifecycleState::hidden);
        break;
      case WindowEvent::destroyed:
        lifecycle_->report(AppLifecycleState::detached);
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
      // Focus shows that the window is up even when something other than show raised it, so the
      // flag and the tray are corrected here.
      windowVisible_ = true;
      if (tray_) tray_->setWindowVisible(true);
      break;
    default:
      break;
  }
}

void HvDesktopShell::setTrayReachable(bool reachable) {
  trayReachable_ = reachable;
  // A hidden window whose tray went away comes back minimised: it is never out of reach.
  if (!reachable && !windowVisible_) {
    // True although the window ends up minimised: the flag means not hidden, and only hide clears
    // it. A second loss of the tray therefore does not run this again.
    windowVisible_ = true;
    if (tray_) tray_->setWindowVisible(true);
    wm_->show();
    wm_->minimize();
  }
}

void HvDesktopShell::attach(AlertsConsole& alerts, ConditionsConsole& conditions, SavedLocations& places,
                            std::function<void(const ScopedAlert&)> openAlert, std::function<void()> refresh,
                            HvSettings& settings) {
  // attached_ is never cleared, so a second attach does nothing, even after detach.
  if (attached_) return;
  attached_ = true;
  openAlert_ = std::move(openAlert);
  auto open = [this](const ScopedAlert& a) { this->openAlert(a); };
  if (notifier_) {
    // The toast shows the window itself (with the click's token) before it opens the alert.
    HvAlertToasts::Window window{[this](const std::string& token) { show(token); },
                                 [this] { return windowVisible_ && wm_->isVisible(); }};
    // The toasts get the bare openAlert_ and not the wrapper above, which would show the window a
    // second time without the token. It is copied, since the member is still needed when the tray
    // opens an alert.
    toasts_ = std::make_unique<HvAlertToasts>(alerts, openAlert_, settings, *notifier_, std::move(window));
    toasts_->start();
  } else {
    tk::log::warning("No notifier plugin: new warnings reach the window only");
  }
  if (trayIcon_) {
    HvTrayActions actions;
    actions.show = [this] { show(); };
    actions.hide = [this] { hide(); };
    actions.refresh = std::move(refresh);
    actions.quit = [this] { quit(); };
    actions.openAlert = open;
    HvTrayUpdates offers;
    if (auto* checker = updates_.get()) {
      offers.offered = [checker]() -> std::optional<HvTrayUpdates::Offer> {
        if (!checker->offered()) return std::nullopt;
        return HvTrayUpdates::Offer{checker->offered()->version, checker->offered()->downloadPage};
      };
      offers.changed = &checker->changed();
      offers.openPage = [](const std::string& page) { hvOpenInBrowser(page); };
    }
    tray_ = std::make_unique<HvTray>(*trayIcon_, places, alerts, conditions, std::move(actions), std::move(offers));
    // The window may have been hidden before attach, so the tray learns the current state before
    // its first draw.
    tray_->setWindowVisible(windowVisible_);
    tray_->start();
  }
  if (updates_) updates_->start();
}

void HvDesktopShell::openAlert(const ScopedAlert& alert) {
  show();
  if (openAlert_) openAlert_(alert);
}

void HvDesktopShell::detach() {
  if (listener_ != 0) wm_->removeListener(listener_);
  // Zero stands for no listener, which keeps the destructor, or a quit after detach, from removing
  // it twice.
  listener_ = 0;
  if (toasts_) toasts_->dispose();
  if (tray_) tray_->dispose();
  // Disposed, not freed: a settings page may still read it until the window goes.
  if (updates_) updates_->dispose();
}

void HvDesktopShell::quit() {
  // The services go first, while the window still exists. Close prevention is then lifted before
  // the window is destroyed.
  detach();
  tk::log::debug("Quit: ending the application");
  wm_->setPreventClose(false);
  wm_->destroy();
}

}  // namespace hv
