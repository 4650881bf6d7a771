#pragma once
// A D-Bus service played by the test itself: its own connection to the session bus and its own
// thread and main context, so that the code under test may call it synchronously from the main
// thread without waiting on itself.
#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hv::plugins::testing {

class FakeBusService {
 public:
  // Answers a method call from sender: returns the reply (or null for an empty one).
  using Handler =
      std::function<GVariant*(const std::string& sender, const std::string& method, GVariant* parameters)>;

  FakeBusService(std::string busName, std::string objectPath, std::string introspectionXml, Handler handler)
      : bus_name_(std::move(busName)),
        path_(std::move(objectPath)),
        xml_(std::move(introspectionXml)),
        handler_(std::move(handler)) {}
  ~FakeBusService() { stop(); }

  // Calls of the methods for which `hold` answers true are kept and never answered, as a hung
  // service would do. Set before start.
  void holdCalls(std::function<bool(const std::string& method)> hold) { hold_ = std::move(hold); }
  int heldCalls() const { return held_count_.load(); }

  // Connects, exports the object and owns the name; false when any of that failed.
  bool start() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return state_ != State::starting; });
    return state_ == State::running;
  }

  void stop() {
    if (!thread_.joinable()) return;
    // A service that failed to start has ended its loop already.
    if (state_ == State::running) g_main_context_invoke(context_, +[](gpointer d) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(d));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }

  // Emits a signal of the service's interface from its thread.
  void emitSignal(const std::string& interface, const std::string& name, GVariant* parameters) {
    struct Job {
      FakeBusService* self;
      std::string interface, name;
      GVariant* parameters;
    };
    auto* job = new Job{this, interface, name, g_variant_ref_sink(parameters)};
    g_main_context_invoke(context_, +[](gpointer d) -> gboolean {
      auto* j = static_cast<Job*>(d);
      g_dbus_connection_emit_signal(j->self->connection_, nullptr, j->self->path_.c_str(), j->interface.c_str(),
                                    j->name.c_str(), j->parameters, nullptr);
      g_dbus_connection_flush_sync(j->self->connection_, nullptr, nullptr);
      g_variant_unref(j->parameters);
      delete j;
      return G_SOURCE_REMOVE;
    }, job);
  }

 private:
  enum class State { starting, running, failed };

  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    bool ok = connectAndExport();
    if (ok) {
      g_bus_own_name_on_connection(connection_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_REPLACE,
                                   onNameAcquired, onNameLost, this, nullptr);
      g_main_loop_run(loop_);
    } else {
      setState(State::failed);
    }
    for (auto* held : held_) g_object_unref(held);
    held_.clear();
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (info_ != nullptr) g_dbus_node_info_unref(info_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  bool connectAndExport() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return false;
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (connection_ == nullptr) return false;
    info_ = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
    if (info_ == nullptr || info_->interfaces == nullptr || info_->interfaces[0] == nullptr) return false;
    static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
    for (GDBusInterfaceInfo** i = info_->interfaces; *i != nullptr; ++i) {
      if (g_dbus_connection_register_object(connection_, path_.c_str(), *i, &vtable, this, nullptr, nullptr) == 0) {
        return false;
      }
    }
    return true;
  }

  static void onMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeBusService*>(data);
    if (self->hold_ && self->hold_(method)) {
      self->held_.push_back(G_OBJECT(g_object_ref(invocation)));
      ++self->held_count_;
      return;
    }
    GVariant* reply = self->handler_(sender != nullptr ? sender : "", method, parameters);
    g_dbus_method_invocation_return_value(invocation, reply);
  }

  static void onNameAcquired(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<FakeBusService*>(data)->setState(State::running);
  }
  static void onNameLost(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<FakeBusService*>(data);
    if (self->state_ == State::starting) {
      self->setState(State::failed);
      g_main_loop_quit(self->loop_);
    }
  }

  void setState(State s) {
    std::lock_guard lock(mu_);
    state_ = s;
    cv_.notify_all();
  }

  std::string bus_name_, path_, xml_;
  Handler handler_;
  std::function<bool(const std::string&)> hold_;
  std::vector<GObject*> held_;  // unanswered calls; touched on the service's thread only
  std::atomic<int> held_count_{0};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  State state_ = State::starting;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
};

}  // namespace hv::plugins::testing
