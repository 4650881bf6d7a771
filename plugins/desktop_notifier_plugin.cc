#include "plugins/desktop_notifier_plugin.h"

#include <libnotify/notify.h>

#include <map>
#include <memory>
#include <utility>

#include "toolkit/platform/desktop/desktop_notifier.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/task.h"

namespace hv::plugins {

std::string notificationBodyText(const std::string& plain, bool serverReadsMarkup) {
  if (!serverReadsMarkup) return plain;
  return tk::adoptString(g_markup_escape_text(plain.c_str(), static_cast<gssize>(plain.size())));
}

}  // namespace hv::plugins

namespace {

using tk::desktop::Notification;
using tk::desktop::NotificationCallbacks;

bool serverReadsMarkup() {
  bool markup = false;
  GList* caps = notify_get_server_caps();
  for (GList* l = caps; l != nullptr; l = l->next) markup = markup || g_strcmp0(static_cast<char*>(l->data), "body-markup") == 0;
  g_list_free_full(caps, g_free);
  return markup;
}

class DesktopNotifierPlugin final : public tk::desktop::DesktopNotifier {
 public:
  ~DesktopNotifierPlugin() override {
    for (auto& [id, entry] : shown_) release(entry.get());
  }

  bool setUp(const std::string& appName) override {
    if (notify_is_initted()) {
      notify_set_app_name(appName.c_str());
      return true;
    }
    return notify_init(appName.c_str());
  }

  bool show(const Notification& n, NotificationCallbacks callbacks) override {
    if (!notify_is_initted() && !setUp(g_get_application_name() != nullptr ? g_get_application_name() : "Halvane")) {
      return false;
    }
    const std::string body = hv::plugins::notificationBodyText(n.body, serverReadsMarkup());
    const char* icon = n.iconPath.empty() ? nullptr : n.iconPath.c_str();
    auto& slot = shown_[n.id];
    if (!slot) {
      slot = std::make_unique<Entry>();
      slot->owner = this;
      slot->id = n.id;
      slot->notification =
          tk::GObjectPtr<NotifyNotification>::adopt(notify_notification_new(n.title.c_str(), body.c_str(), icon));
      g_signal_connect(slot->notification.get(), "closed", G_CALLBACK(onClosed), slot.get());
    } else {
      notify_notification_update(slot->notification.get(), n.title.c_str(), body.c_str(), icon);
    }
    Entry* entry = slot.get();
    entry->callbacks = std::move(callbacks);
    notify_notification_clear_actions(entry->notification.get());
    notify_notification_add_action(entry->notification.get(), "default", "Open", onAction, entry, nullptr);
    notify_notification_set_urgency(entry->notification.get(), n.urgent ? NOTIFY_URGENCY_CRITICAL : NOTIFY_URGENCY_NORMAL);
    if (const char* app = g_get_prgname()) {
      notify_notification_set_hint(entry->notification.get(), "desktop-entry", g_variant_new_string(app));
    }
    GError* error = nullptr;
    if (!notify_notification_show(entry->notification.get(), &error)) {
      tk::log::warning("Could not show a desktop notification: {}", error != nullptr ? error->message : "unknown");
      g_clear_error(&error);
      release(entry);
      shown_.erase(n.id);
      return false;
    }
    return true;
  }

  void close(const std::string& id) override {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    GError* error = nullptr;
    if (!notify_notification_close(it->second->notification.get(), &error)) {
      tk::log::debug("Could not close a desktop notification: {}", error != nullptr ? error->message : "unknown");
      g_clear_error(&error);
    }
  }

 private:
  struct Entry {
    DesktopNotifierPlugin* owner = nullptr;
    std::string id;
    tk::GObjectPtr<NotifyNotification> notification;
    NotificationCallbacks callbacks;
  };

  static void onAction(NotifyNotification*, char* action, gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    if (g_strcmp0(action, "default") != 0) return;
    // Copies: the callback may replace this notification.
    if (entry->callbacks.onActivate) {
      const char* token = notify_notification_get_activation_token(entry->notification.get());
      auto onActivate = entry->callbacks.onActivate;
      onActivate(entry->id, token != nullptr ? token : "");
    } else if (entry->callbacks.onClick) {
      auto onClick = entry->callbacks.onClick;
      onClick(entry->id);
    }
  }

  static void onClosed(NotifyNotification*, gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    DesktopNotifierPlugin* self = entry->owner;
    auto onClose = std::move(entry->callbacks.onClose);
    const std::string id = entry->id;
    self->release(entry);
    self->shown_.erase(id);
    if (onClose) onClose(id);
  }

  // libnotify still touches the notification after its signals return: let go of it on a later turn.
  static void release(Entry* entry) {
    g_signal_handlers_disconnect_by_data(entry->notification.get(), entry);
    notify_notification_clear_actions(entry->notification.get());
    tk::post([held = std::exchange(entry->notification, {})] {});
  }

  std::map<std::string, std::unique_ptr<Entry>> shown_;
};

}  // namespace

void desktop_notifier_plugin_register_with_registrar(TkPluginRegistrar* registrar) {
  registrar->registrar->registerPlugin(std::make_shared<DesktopNotifierPlugin>());
}
