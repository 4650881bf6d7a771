/*
 * Shows the tray icon through an app indicator where a StatusNotifierWatcher owns its bus name,
 * and through a GtkStatusIcon otherwise. The first setIcon starts a coroutine that asks the
 * session bus and then calls create; until then the title, tooltip and visibility are only stored,
 * and create applies what the backend takes. Separate bus callbacks track the watcher and its
 * host, and recompute folds them with the backend into one reachable flag, reported when it
 * changes. remove goes back to no backend but keeps the stored values, the menu, the bus and the
 * watch, so a later setIcon starts a new decision.
 */
#include "plugins/tray_plugin.h"

#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstring>

#include <memory>
#include <string>
#include <utility>

#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/gio_call.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/task.h"

// The status icon is deprecated in GTK 3 but is the only tray left where no watcher runs.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace {

using hv::plugins::TrayBackend;
using tk::desktop::TrayEvent;
using tk::desktop::TrayMenuItem;
using tk::desktop::TrayResult;

// Whether the reply to NameHasOwner says the watcher's name is taken.
bool ownedIn(tk::VariantPtr reply) {
  // No reply, as after a timeout or a bus error, counts as no watcher and leads to the status
  // icon.
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

class TrayPluginImpl final : public hv::plugins::TrayPlugin {
 public:
  // A new menu starts with a floating reference. Sinking it makes it one this class owns, so the
  // menu outlasts the backends that show it.
  TrayPluginImpl() : menu_(tk::GObjectPtr<GtkMenu>::adopt(GTK_MENU(g_object_ref_sink(gtk_menu_new())))) {}

  ~TrayPluginImpl() override {
    // Cleared first, since remove ends in recompute, which could otherwise call the listener
    // during destruction.
    reach_handler_ = nullptr;
    stopWatching();
    remove();  // also stops a decision in flight
    // The menu goes last, after remove has let go of the indicator that was given it.
    gtk_widget_destroy(GTK_WIDGET(menu_.get()));
  }

  TrayResult setIcon(const std::string& path) override {
    // A tray shows a missing file as a broken image: keep the last icon instead.
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return TrayResult::failed;
    icon_path_ = path;
    if (backend_ == TrayBackend::none) {
      // Which backend depends on the session bus: asked without waiting, the icon shows when
      // it answers.
      if (!deciding_.valid()) {
        // A fresh token, as remove may have cancelled the last one. While a decision runs, further
        // calls only replace icon_path_, which create reads at the end.
        decision_ = tk::CancelToken();
        deciding_ = decideAndCreate(decision_);
        deciding_.start();
      }
      return TrayResult::ok;
    }
    applyIcon();
    return TrayResult::ok;
  }

  TrayResult setTooltip(const std::string& text) override {
    // Stored even where the answer is unsupported, since a later decision may choose the status
    // icon, and create then applies it.
    tooltip_ = text;
    if (backend_ == TrayBackend::indicator) return TrayResult::unsupported;
    if (status_icon_) gtk_status_icon_set_tooltip_text(status_icon_.get(), text.c_str());
    return TrayResult::ok;
  }

  TrayResult setTitle(const std::string& text) override {
    title_ = text;
    if (indicator_) app_indicator_set_title(indicator_.get(), text.c_str());
    if (status_icon_) gtk_status_icon_set_title(status_icon_.get(), text.c_str());
    return TrayResult::ok;
  }

  // Rebuilds the items inside the same GtkMenu, because the indicator is handed that menu only
  // once, in create.
  TrayResult setMenu(std::vector<TrayMenuItem> items) override {
    // The list is a copy, so destroying the items does not disturb the walk, and the list itself
    // must be freed.
    GList* old = gtk_container_get_children(GTK_CONTAINER(menu_.get()));
    for (GList* l = old; l != nullptr; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(old);
    for (auto& item : items) {
      GtkWidget* w = item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.label.c_str());
      if (!item.separator) {
        gtk_widget_set_sensitive(w, item.enabled);
        if (!item.tooltip.empty()) gtk_widget_set_tooltip_text(w, item.tooltip.c_str());
        if (item.onChosen) {
          // The signal connection owns this heap copy: GLib runs the deleting lambda when the
          // handler goes, which happens once a later setMenu destroys the item.
          auto* fn = new std::function<void()>(std::move(item.onChosen));
          g_signal_connect_data(
              w, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) { (*static_cast<std::function<void()>*>(d))(); }),
              fn, +[](gpointer d, GClosure*) { delete static_cast<std::function<void()>*>(d); }, GConnectFlags(0));
        }
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), w);
    }
    // For a GtkMenu this shows the items and does not pop the menu up.
    gtk_widget_show_all(GTK_WIDGET(menu_.get()));
    return TrayResult::ok;
  }

  TrayResult popUpContextMenu() override {
    // The indicator's host shows the menu itself.
    if (backend_ != TrayBackend::statusIcon) return TrayResult::unsupported;
    // With no event given, GTK falls back on the current one, so this belongs in the handling of a
    // click.
    gtk_menu_popup_at_pointer(menu_.get(), nullptr);
    return TrayResult::ok;
  }

  void setVisible(bool visible) override {
    visible_ = visible;
    if (indicator_) {
      // An indicator has no visible flag; the passive status is what hides it.
      app_indicator_set_status(indicator_.get(), visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    }
    if (status_icon_) gtk_status_icon_set_visible(status_icon_.get(), visible);
  }

  void remove() override {
    // Ends a decision still under way, so that a late answer from the bus does not bring the icon
    // back.
    decision_.cancel();
    deciding_ = {};
    if (indicator_) {
      app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
      indicator_ = {};
    }
    if (status_icon_) {
      // Cut before the icon is hidden: hiding may change the embedded state, and that signal would
      // run recompute halfway through.
      g_signal_handlers_disconnect_by_data(status_icon_.get(), this);
      gtk_status_icon_set_visible(status_icon_.get(), FALSE);
      status_icon_ = {};
    }
    // The watcher and host flags stay as they are, since the watch goes on. Without a backend,
    // recompute yields false whatever they say.
    backend_ = TrayBackend::none;
    embedded_ = false;
    recompute();
  }

  void setEventHandler(std::function<void(TrayEvent)> handler) override { handler_ = std::move(handler); }

  bool reachable() const override { return reachable_; }
  void setReachabilityHandler(std::function<void(bool)> handler) override { reach_handler_ = std::move(handler); }

  TrayBackend backend() const override { return backend_; }
  GtkMenu* menu() const override { return menu_.get(); }

 private:
  // Runs in steps across the main loop: get the bus, start the watch, ask whether the watcher's
  // name is owned, then create. The token is checked after each wait, as remove may have run
  // meanwhile. If there is no bus, the question is skipped and the status icon is used.
  tk::Task<> decideAndCreate(tk::CancelToken token) {
    // The session bus is held for the tray's whole life: dropping the last reference and having
    // the indicator fetch it again at once races with its teardown inside GLib.
    if (!bus_) {
      tk::GioCall got([c = token.gcancellable()](GAsyncReadyCallback cb, gpointer d) {
        g_bus_get(G_BUS_TYPE_SESSION, c, cb, d);
      });
      auto res = co_await got;
      if (token.cancelled()) co_return;
      bus_ = tk::GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(res.get(), nullptr));
    }
    // The watch outlives remove, so a second decision finds the id set and adds no other.
    if (bus_ && watch_id_ == 0) startWatching();
    bool watcher = false;
    if (bus_) {
      // The watch reports in its own time and feeds only reachability. The choice of backend rests
      // on this one question, which is given two seconds.
      tk::GioCall asked([bus = bus_.get(), c = token.gcancellable()](GAsyncReadyCallback cb, gpointer d) {
        g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                               G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, c, cb, d);
      });
      auto res = co_await asked;
      if (token.cancelled()) co_return;
      watcher = ownedIn(tk::VariantPtr(g_dbus_connection_call_finish(bus_.get(), res.get(), nullptr)));
    }
    create(watcher);
  }

  void create(bool watcher) {
    if (watcher) {
      // The process id keeps two running instances apart: a program named app with process id 4242
      // becomes app-4242.
      std::string id = std::string(g_get_prgname() != nullptr ? g_get_prgname() : "halvane") + "-" +
                       std::to_string(static_cast<long>(getpid()));
      indicator_ = tk::GObjectPtr<AppIndicator>::adopt(app_indicator_new(id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
      app_indicator_set_menu(indicator_.get(), menu_.get());
      backend_ = TrayBackend::indicator;
    } else {
      tk::log::info("No StatusNotifierWatcher on the session bus; using a status icon for the tray");
      status_icon_ = tk::GObjectPtr<GtkStatusIcon>::adopt(gtk_status_icon_new());
      g_signal_connect(status_icon_.get(), "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer d) {
                         static_cast<TrayPluginImpl*>(d)->emit(TrayEvent::primaryClick);
                       }),
                       this);
      g_signal_connect(status_icon_.get(), "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer d) {
                         static_cast<TrayPluginImpl*>(d)->emit(TrayEvent::secondaryClick);
                       }),
                       this);
      // A tray area can take in or drop the icon at any time, so the state is followed for as long
      // as the icon lives.
      g_signal_connect(status_icon_.get(), "notify::embedded", G_CALLBACK(+[](GtkStatusIcon* icon, GParamSpec*, gpointer d) {
                         auto* self = static_cast<TrayPluginImpl*>(d);
                         self->embedded_ = gtk_status_icon_is_embedded(icon);
                         self->recompute();
                       }),
                       this);
      if (!tooltip_.empty()) gtk_status_icon_set_tooltip_text(status_icon_.get(), tooltip_.c_str());
      backend_ = TrayBackend::statusIcon;
    }
    // The steps from here on act on whichever backend object exists, so they must come after the
    // branches above.
    applyIcon();
    if (!title_.empty()) setTitle(title_);
    // This also turns a new indicator on: it starts out passive and shows only once its status is
    // active.
    setVisible(visible_);
    // Read once by hand, as the signal reports only changes.
    if (status_icon_) embedded_ = gtk_status_icon_is_embedded(status_icon_.get());
    recompute();
  }

  // Follows the watcher on the bus and whether a host has registered with it: an item the
  // watcher holds without a host is shown nowhere.
  void startWatching() {
    // Made before the watch, because watcherAppeared leads to askHost, which passes it to its
    // call. One object serves those calls, so stopWatching can cancel them together.
    cancel_ = tk::GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    watch_id_ = g_bus_watch_name_on_connection(
        bus_.get(), kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar* owner, gpointer d) {
          static_cast<TrayPluginImpl*>(d)->watcherAppeared(owner);
        },
        +[](GDBusConnection*, const gchar*, gpointer d) { static_cast<TrayPluginImpl*>(d)->watcherVanished(); }, this,
        nullptr);
  }

  // Needs bus_ still held, as the unsubscribe goes through it. Ids of zero are skipped, so this
  // also serves a plugin that never reached the bus.
  void stopWatching() {
    if (cancel_) g_cancellable_cancel(cancel_.get());
    if (host_signal_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), host_signal_);
    if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
    host_signal_ = watch_id_ = 0;
  }

  void watcherAppeared(const gchar* owner) {
    watcher_present_ = true;
    if (host_signal_ == 0) {
      // Bound to the owner's unique name, so signals from other senders are left out.
      // watcherVanished drops the subscription, and the next owner gets one of its own.
      host_signal_ = g_dbus_connection_signal_subscribe(
          bus_.get(), owner, kWatcher, nullptr, "/StatusNotifierWatcher", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*, gpointer d) {
            auto* self = static_cast<TrayPluginImpl*>(d);
            // One host arriving settles the matter. One leaving does not, as others may remain, so
            // the property is read again.
            if (g_strcmp0(signal, "StatusNotifierHostRegistered") == 0) {
              self->host_registered_ = true;
              self->recompute();
            } else if (g_strcmp0(signal, "StatusNotifierHostUnregistered") == 0) {
              self->askHost();
            }
          },
          this, nullptr);
    }
    // A host may have registered before the subscription was made, and its signal will not come
    // again.
    askHost();
  }

  // Does not switch backends: an indicator stays in place and becomes reachable again once a
  // watcher and a host return.
  void watcherVanished() {
    watcher_present_ = host_registered_ = false;
    // GLib also calls this at the start of the watch when the name has no owner, and then there is
    // no subscription to drop.
    if (host_signal_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), host_signal_);
    host_signal_ = 0;
    recompute();
  }

  // Reads the watcher's property without blocking. A failure other than a cancel counts as no
  // host, so a watcher that does not answer leaves the indicator unreachable.
  void askHost() {
    g_dbus_connection_call(
        bus_.get(), kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, cancel_.get(),
        +[](GObject* source, GAsyncResult* res, gpointer d) {
          GError* error = nullptr;
          tk::VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error));
          // Must come before d is used, as the object behind it may be destroyed by the time a
          // cancelled call reports back.
          if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            return;  // the plugin is gone
          }
          g_clear_error(&error);
          auto* self = static_cast<TrayPluginImpl*>(d);
          bool host = false;
          if (reply) {
            GVariant* v = nullptr;
            g_variant_get(reply.get(), "(v)", &v);
            // The value arrives boxed in a variant and could be of another type, while
            // g_variant_get_boolean accepts only a boolean.
            host = g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v);
            g_variant_unref(v);
          }
          self->host_registered_ = host;
          self->recompute();
        },
        this);
  }

  // Call this after changing the backend or one of the flags. With an indicator, a watcher
  // appearing alone leaves the result false; the host registering turns it true and calls the
  // handler once, and a second host changes nothing.
  void recompute() {
    const bool now = (backend_ == TrayBackend::indicator && watcher_present_ && host_registered_) ||
                     (backend_ == TrayBackend::statusIcon && embedded_);
    if (now == reachable_) return;
    reachable_ = now;
    if (reach_handler_) {
      // Called through a copy, so the handler may replace or clear itself while it runs.
      auto handler = reach_handler_;
      handler(now);
    }
  }

  void applyIcon() {
    if (indicator_) {
      // The indicator names icons within a theme path: the file's folder and its stem.
      const tk::GCharPtr dir(g_path_get_dirname(icon_path_.c_str()));
      const tk::GCharPtr base(g_path_get_basename(icon_path_.c_str()));
      // Only the last extension goes: /opt/app/tray.dark.png gives the folder /opt/app and the
      // name tray.dark.
      if (char* dot = strrchr(base.get(), '.')) *dot = '\0';
      app_indicator_set_icon_theme_path(indicator_.get(), dir.get());
      app_indicator_set_icon_full(indicator_.get(), base.get(), title_.c_str());
    }
    if (status_icon_) gtk_status_icon_set_from_file(status_icon_.get(), icon_path_.c_str());
  }

  void emit(TrayEvent event) {
    if (handler_) {
      // A copy here too, as the handler may call setEventHandler.
      auto handler = handler_;
      handler(event);
    }
  }

  tk::GObjectPtr<GtkMenu> menu_;
  tk::GObjectPtr<GDBusConnection> bus_;
  tk::CancelToken decision_;
  tk::Task<> deciding_;  // destroyed with the plugin: a late answer goes nowhere
  tk::GObjectPtr<AppIndicator> indicator_;
  tk::GObjectPtr<GtkStatusIcon> status_icon_;
  TrayBackend backend_ = TrayBackend::none;
  // Kept through remove, so that the next create can apply them again.
  std::string icon_path_, tooltip_, title_;
  bool visible_ = true;
  std::function<void(TrayEvent)> handler_;
  static constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
  tk::GObjectPtr<GCancellable> cancel_;
  // Zero means not subscribed; GLib does not hand it out as an id.
  guint watch_id_ = 0, host_signal_ = 0;
  // The first three are the facts recompute combines with the backend; reachable_ is the last
  // outcome, kept so that only changes are reported.
  bool watcher_present_ = false, host_registered_ = false, embedded_ = false, reachable_ = false;
  std::function<void(bool)> reach_handler_;
};

}  // namespace

G_GNUC_END_IGNORE_DEPRECATIONS

void tray_plugin_register_with_registrar(TkPluginRegistrar* registrar) {
  registrar->registrar->registerPlugin(std::make_shared<TrayPluginImpl>());
}
