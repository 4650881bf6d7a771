#pragma once
// Desktop notifications (the session's notification server).
#include <functional>
#include <string>

#include "toolkit/engine/plugin_registry.h"

namespace tk::desktop {

struct Notification {
  std::string id;     // the caller's key: showing the same id again replaces that notification
  std::string title;  // plain text
  std::string body;   // plain text: never read as markup
  std::string iconPath;  // absolute path or icon name; empty = none
  bool urgent = false;
  // What a notification raised for a push message carries for a platform that delivers them: the
  // payload its click hands back, its channel, and how it may sound. The session's notification
  // server takes none of them.
  std::string payload;
  std::string channel;
  bool loud = false;        // sounds the warning tone
  bool lifeSafety = false;  // of the always-on life-safety set
  bool silent = false;      // makes no sound at all
};

struct NotificationCallbacks {
  std::function<void(const std::string& id)> onClick;  // the user activated it
  std::function<void(const std::string& id)> onClose;  // it went away, for any reason
  // The user activated it, with the server's activation token (empty when it sent none): the
  // window raised for the click needs it on Wayland. Called instead of onClick when set.
  std::function<void(const std::string& id, const std::string& activationToken)> onActivate;
  // No notification server took it: the reason, as the bus or the server gave it.
  std::function<void(const std::string& id, const std::string& error)> onFailed;
};

class DesktopNotifier : public engine::Plugin {
 public:
  static constexpr const char* kName = "desktop_notifier";

  // Names the application to the notification server; safe to call more than once.
  virtual bool setUp(const std::string& appName) = 0;
  // Shows (or replaces) a notification without waiting for the server: it never blocks the caller.
  // Whether a server took it arrives later (onFailed when none did). Callbacks run on the main
  // loop, never from inside show.
  virtual void show(const Notification& notification, NotificationCallbacks callbacks) = 0;
  // Closes the notification with that id, when it is still shown.
  virtual void close(const std::string& id) = 0;
};

}  // namespace tk::desktop
